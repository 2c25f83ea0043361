/*
 * Reads one JSON object through Fields, which records every field name it is asked about so Done
 * can refuse the rest. Optional readers leave the value untouched when the field is absent and
 * fail only on a wrong type or range. Every failure goes to the shared Problems, which keeps only
 * the first message and always returns false so callers can return Fail directly. Elements gives
 * each list element its own Fields, placed under the parent.
 */
#include "fields.h"

namespace sim::machine_file {

// Later problems are dropped; file "m.json", place "controllers[0]", field "kind" and "is missing"
// give m.json: controllers[0]: "kind" is missing.
bool Problems::Fail(std::string_view place, std::string_view field, std::string_view problem) {
    if (message_.empty()) {
        message_ = file_ + ": ";
        // Appended piece by piece: g++ 12 at -O3 takes a literal + std::string for an overlap
        // (-Wrestrict).
        if (!place.empty()) message_.append(place).append(": ");
        if (!field.empty()) message_.append("\"").append(field).append("\" ");
        message_.append(problem);
    }
    return false;
}

// Unsigned and signed JSON integers are checked on separate paths so neither comparison mixes
// signs; floats and non-numbers fail. -3 with min 0 fails, 300 with max 255 fails.
bool WholeNumberIn(const json& value, std::int64_t min, std::uint64_t max) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return number <= max && (min <= 0 || number >= static_cast<std::uint64_t>(min));
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number < 0) return number >= min;
        return static_cast<std::uint64_t>(number) <= max && number >= min;
    }
    return false;
}

Fields::Fields(Problems& problems, const json& object, std::string place)
    : problems_(problems), object_(object), place_(std::move(place)) {}

const json* Fields::Find(const char* field) {
    // Recorded even when the field is absent, so Has, Raw and each reader count as asking.
    asked_.insert(field);
    const auto found = object_.find(field);
    return found == object_.end() ? nullptr : &*found;
}

bool Fields::Has(const char* field) { return Find(field) != nullptr; }

// Present gives true; absent records "is missing" and gives false.
bool Fields::Required(const char* field) { return Has(field) || Fail(field, "is missing"); }

bool Fields::Text(const char* field, std::string& value) {
    const json* found = Find(field);
    if (found == nullptr) return true;
    if (!found->is_string()) return Fail(field, "must be a text");
    value = found->get<std::string>();
    return true;
}

bool Fields::Boolean(const char* field, bool& value) {
    const json* found = Find(field);
    if (found == nullptr) return true;
    if (!found->is_boolean()) return Fail(field, "must be true or false");
    value = found->get<bool>();
    return true;
}

bool Fields::Range(const char* field, std::int64_t min, std::uint64_t max) {
    return Fail(field, "must be a whole number from " + std::to_string(min) + " to " + std::to_string(max));
}

// An absent field leaves index as it is. Non-strings never match; after a miss the message lists
// every name, as "ide", "scsi", "usb" or "1394".
bool Fields::Choice(const char* field, const std::vector<std::string_view>& names, std::size_t& index) {
    const json* found = Find(field);
    if (found == nullptr) return true;
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (found->is_string() && found->get<std::string>() == names[i]) {
            index = i;
            return true;
        }
        list.append(i == 0 ? "" : i + 1 == names.size() ? " or " : ", ").append("\"").append(names[i]).append("\"");
    }
    return Fail(field, "must be " + list);
}

bool Fields::Object(const char* field, const json*& object) {
    object = Find(field);
    if (object != nullptr && !object->is_object()) return Fail(field, "must be an object ({...})");
    return true;
}

bool Fields::List(const char* field, const json*& list) {
    list = Find(field);
    if (list != nullptr && !list->is_array()) return Fail(field, "must be a list ([...])");
    return true;
}

// Each field not asked about fails; only the first such problem is kept.
bool Fields::Done() {
    for (const auto& [name, value] : object_.items()) {
        if (!asked_.contains(name)) return Fail(name, "is not a field of this part of a machine file");
    }
    return true;
}

// A null list gives no elements. Places extend the parent's, including any Name suffix:
// controllers[0] ("Disk A").disks[0].
std::optional<std::vector<Fields>> Elements(Fields& parent, const char* field, const json* list) {
    std::vector<Fields> elements;
    if (list == nullptr) return elements;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const std::string place =
            (parent.Place().empty() ? "" : parent.Place() + ".") + field + "[" + std::to_string(i) + "]";
        if (!(*list)[i].is_object()) {
            parent.problems().Fail(place, "", "must be an object ({...})");
            return std::nullopt;
        }
        elements.emplace_back(parent.problems(), (*list)[i], place);
    }
    return elements;
}

}  // namespace sim::machine_file
