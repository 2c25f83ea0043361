// The WMI part of a machine file: objects and associations of its own, and overrides and
// removals of the derived ones.
#include "context.h"
#include "platform/text.h"

namespace sim::machine_file {
namespace {

using platform::WmiValue;

// Maps a type name used in the file to its VARTYPE and to the inclusive range that WholeNumberIn
// checks.
struct TypeName {
    std::string_view name;
    platform::VARTYPE type;
    std::int64_t min;
    std::uint64_t max;
};
// The minimum and maximum of each entry are the limits of that fixed-width integer. The maximums
// are held as uint64 so that UINT64_MAX fits.
constexpr TypeName kIntegerTypes[] = {
    {"i1", platform::VT_I1, INT8_MIN, INT8_MAX},      {"i2", platform::VT_I2, INT16_MIN, INT16_MAX},
    {"i4", platform::VT_I4, INT32_MIN, INT32_MAX},    {"i8", platform::VT_I8, INT64_MIN, INT64_MAX},
    {"ui1", platform::VT_UI1, 0, UINT8_MAX},          {"ui2", platform::VT_UI2, 0, UINT16_MAX},
    {"ui4", platform::VT_UI4, 0, UINT32_MAX},         {"ui8", platform::VT_UI8, 0, UINT64_MAX},
};

// Bytes are appended as they are checked, so a failure can leave some bytes in the vector. The
// callers return a failure in that case and do not use the partial result.
bool ByteList(const json& value, std::vector<std::uint8_t>& bytes) {
    if (!value.is_array()) return false;
    for (const json& byte : value) {
        if (!WholeNumberIn(byte, 0, 255)) return false;
        bytes.push_back(byte.get<std::uint8_t>());
    }
    return true;
}

// Plain JSON values have fixed types: text becomes BSTR, true and false become BOOL 1 and 0, null
// becomes NULL, an array becomes a byte array, and a number becomes I4 only when it is whole and
// fits in 32 bits. Any other value is read as {"type", "value"}, so 3000000000 fails as a plain
// number but passes as {"type": "ui4", "value": 3000000000}.
std::optional<WmiValue> TypedValue(Fields& fields, const std::string& property, const json& value) {
    WmiValue result;
    // Reports the problem under the property name and returns nullopt, which converts to the empty
    // optional result.
    const auto fail = [&](std::string_view problem) {
        fields.Fail(property, problem);
        return std::nullopt;
    };
    if (value.is_string()) return WmiValue{platform::VT_BSTR, platform::Utf8ToWide(value.get<std::string>()), 0, {}};
    if (value.is_boolean()) return WmiValue{platform::VT_BOOL, {}, value.get<bool>() ? 1 : 0, {}};
    if (value.is_null()) return WmiValue{platform::VT_NULL, {}, 0, {}};
    if (value.is_number()) {
        if (!WholeNumberIn(value, INT32_MIN, INT32_MAX)) {
            return fail("must be a whole number from -2147483648 to 2147483647, or {\"type\": ..., \"value\": ...}");
        }
        return WmiValue{platform::VT_I4, {}, value.get<std::int64_t>(), {}};
    }
    if (value.is_array()) {
        result.type = static_cast<platform::VARTYPE>(platform::VT_ARRAY | platform::VT_UI1);
        if (!ByteList(value, result.bytes)) return fail("must list bytes (whole numbers from 0 to 255)");
        return result;
    }
    // {"type": ..., "value": ...}
    const auto type = value.find("type");
    const auto typed = value.find("value");
    // A missing or non-string "type" leaves typeName empty. An empty name matches none of the
    // names below.
    const std::string typeName = type != value.end() && type->is_string() ? type->get<std::string>() : std::string();
    // Rejects a third key, and also two keys when neither is "value". A lone key other than
    // "value" reaches the "needs a value" failure further down.
    if (value.size() > 2 || (value.size() == 2 && typed == value.end())) return fail("takes only \"type\" and \"value\"");
    if (typeName == "empty" || typeName == "null") {
        if (typed != value.end()) return fail("of type \"" + typeName + "\" takes no \"value\"");
        return WmiValue{typeName == "empty" ? platform::VT_EMPTY : platform::VT_NULL, {}, 0, {}};
    }
    if (typed == value.end()) return fail("needs a \"value\" of its \"type\"");
    // A "bstr" or "bool" type whose value has the wrong JSON kind is not matched here and falls
    // through to the last failure.
    if (typeName == "bstr" && typed->is_string()) return WmiValue{platform::VT_BSTR, platform::Utf8ToWide(typed->get<std::string>()), 0, {}};
    if (typeName == "bool" && typed->is_boolean()) return WmiValue{platform::VT_BOOL, {}, typed->get<bool>() ? 1 : 0, {}};
    if (typeName == "bytes") {
        result.type = static_cast<platform::VARTYPE>(platform::VT_ARRAY | platform::VT_UI1);
        if (ByteList(*typed, result.bytes)) return result;
        return fail("of type \"bytes\" must list whole numbers from 0 to 255");
    }
    for (const TypeName& integer : kIntegerTypes) {
        if (typeName != integer.name) continue;
        if (!WholeNumberIn(*typed, integer.min, integer.max)) {
            return fail("of type \"" + typeName + "\" must be a whole number from " + std::to_string(integer.min) +
                        " to " + std::to_string(integer.max));
        }
        // Unsigned values are held as their bits.
        result.type = integer.type;
        // For example, a ui8 value of 18446744073709551615 is stored as -1.
        result.integer = typed->is_number_unsigned() ? static_cast<std::int64_t>(typed->get<std::uint64_t>())
                                                     : typed->get<std::int64_t>();
        return result;
    }
    return fail("has a \"type\" that is not one of i1, i2, i4, i8, ui1, ui2, ui4, ui8, bool, bstr, bytes, null, empty, "
                "or a \"value\" that is not of that type");
}

// An absent field is accepted and adds nothing. Each value is reported under "field.name", such as
// "set.Caption". Reading stops at the first bad value, and the properties before it stay appended.
bool Properties(Fields& fields, const char* field, std::vector<std::pair<std::wstring, WmiValue>>& properties) {
    const json* object = nullptr;
    if (!fields.Object(field, object)) return false;
    if (object == nullptr) return true;
    for (const auto& [name, value] : object->items()) {
        const auto typed = TypedValue(fields, std::string(field) + "." + name, value);
        if (!typed) return false;
        properties.emplace_back(platform::Utf8ToWide(name), *typed);
    }
    return true;
}

// The namespace defaults to root\cimv2 when the entry gives none.
struct Target {
    std::wstring nameSpace = kWmiCimv2;
    std::wstring className;
};

// The namespace is optional and starts from the target's current value. Only the two namespaces
// compared with WmiNamesEqual are accepted. The text is stored as written rather than replaced
// with the constant. The class only has to be text.
bool LoadTarget(Fields& fields, Target& target) {
    std::string nameSpace = platform::WideToUtf8(target.nameSpace);
    std::string className;
    if (!fields.Text("namespace", nameSpace) || !fields.Required("class") || !fields.Text("class", className)) return false;
    if (!WmiNamesEqual(platform::Utf8ToWide(nameSpace), kWmiCimv2) && !WmiNamesEqual(platform::Utf8ToWide(nameSpace), kWmiRootWmi)) {
        return fields.Fail("namespace", "must be \"root\\cimv2\" or \"root\\WMI\"");
    }
    target.nameSpace = platform::Utf8ToWide(nameSpace);
    target.className = platform::Utf8ToWide(className);
    return true;
}

// {"DeviceID": "..."}: the one property and text that choose the objects.
bool LoadWhere(Fields& fields, std::wstring& property, std::wstring& value) {
    const json* where = nullptr;
    if (!fields.Required("where") || !fields.Object("where", where)) return false;
    // The object must have exactly one key, and its value must be text, so a number such as
    // {"Index": 0} is rejected.
    if (where->size() != 1 || !where->begin()->is_string()) {
        return fields.Fail("where", "must name one property and its text, such as {\"DeviceID\": \"...\"}");
    }
    property = platform::Utf8ToWide(where->begin().key());
    value = platform::Utf8ToWide(where->begin()->get<std::string>());
    return true;
}

// Reads a nested {"class", "deviceId"} object through a Fields whose place is the parent's place
// plus "." and the field name. Done is called on that nested object.
bool LoadEnd(Fields& fields, const char* field, std::wstring& className, std::wstring& key) {
    const json* object = nullptr;
    if (!fields.Required(field) || !fields.Object(field, object)) return false;
    Fields end(fields.problems(), *object, fields.Place() + "." + field);
    std::string classText;
    std::string keyText;
    if (!end.Required("class") || !end.Text("class", classText) || !end.Required("deviceId") ||
        !end.Text("deviceId", keyText) || !end.Done()) {
        return false;
    }
    className = platform::Utf8ToWide(classText);
    key = platform::Utf8ToWide(keyText);
    return true;
}

// Runs each on every element, then calls that element's Done. It stops at the first element where
// either step fails.
template <typename Each>
bool ForEach(Fields& wmi, const char* field, Each each) {
    const json* list = nullptr;
    if (!wmi.List(field, list)) return false;
    auto elements = Elements(wmi, field, list);
    if (!elements) return false;
    for (Fields& element : *elements) {
        if (!each(element) || !element.Done()) return false;
    }
    return true;
}

}  // namespace

// An absent "wmi" is accepted and changes nothing. Derivation is on unless "derive" is false, and
// it is set before any section is read. The sections load in the order objects, associations,
// override and remove. Because && short-circuits, a failing section leaves later sections unread
// and skips wmi.Done. Repository changes made before a failure stay in place.
bool LoadWmi(LoadContext& context, Fields& top) {
    const json* object = nullptr;
    if (!top.Object("wmi", object)) return false;
    if (object == nullptr) return true;
    Fields wmi(context.problems, *object, "wmi");
    WmiRepository& repository = context.machine.wmi();
    bool derive = true;
    if (!wmi.Boolean("derive", derive)) return false;
    repository.SetDerivationEnabled(derive);
    return ForEach(wmi, "objects",
                   [&](Fields& fields) {
                       Target target;
                       WmiObjectData data;
                       if (!LoadTarget(fields, target) || !Properties(fields, "properties", data.properties)) return false;
                       data.nameSpace = target.nameSpace;
                       data.className = target.className;
                       repository.Add(std::move(data));
                       return true;
                   }) &&
           ForEach(wmi, "associations",
                   [&](Fields& fields) {
                       Target target;
                       WmiAssociationData data;
                       if (!LoadTarget(fields, target) || !LoadEnd(fields, "antecedent", data.antecedentClass, data.antecedentKey) ||
                           !LoadEnd(fields, "dependent", data.dependentClass, data.dependentKey)) {
                           return false;
                       }
                       data.nameSpace = target.nameSpace;
                       data.assocClass = target.className;
                       repository.Add(std::move(data));
                       return true;
                   }) &&
           ForEach(wmi, "override",
                   [&](Fields& fields) {
                       Target target;
                       std::wstring property;
                       std::wstring value;
                       std::vector<std::pair<std::wstring, WmiValue>> set;
                       const json* removed = nullptr;
                       if (!LoadTarget(fields, target) || !LoadWhere(fields, property, value) ||
                           !Properties(fields, "set", set) || !fields.List("removeProperties", removed)) {
                           return false;
                       }
                       // Each property in "set" is written to the objects whose where-property has
                       // the given text. All of these writes happen before any removals.
                       for (auto& [name, typed] : set) {
                           repository.Override(target.nameSpace, target.className, property, value, name, std::move(typed));
                       }
                       if (removed == nullptr) return true;
                       // Names are checked one at a time, so removals of earlier names have
                       // already been applied when a later non-text entry fails.
                       for (const json& name : *removed) {
                           if (!name.is_string()) return fields.Fail("removeProperties", "must list property names");
                           repository.RemoveProperty(target.nameSpace, target.className, property, value,
                                                     platform::Utf8ToWide(name.get<std::string>()));
                       }
                       return true;
                   }) &&
           ForEach(wmi, "remove",
                   [&](Fields& fields) {
                       Target target;
                       std::wstring property;
                       std::wstring value;
                       if (!LoadTarget(fields, target) || !LoadWhere(fields, property, value)) return false;
                       repository.Remove(target.nameSpace, target.className, property, value);
                       return true;
                   }) &&
           wmi.Done();
}

}  // namespace sim::machine_file
