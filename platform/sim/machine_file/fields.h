// The checked reading of a machine file: every value is read through Fields, which knows
// where in the file it is ("controllers[0].disks[1]"), checks each field's type and range,
// refuses fields it was not asked about, and words the first problem for the person who
// wrote the file, naming the file, the place and the field.
#pragma once

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace sim::machine_file {

using nlohmann::json;

// Whether a value is a whole number from min to max.
bool WholeNumberIn(const json& value, std::int64_t min, std::uint64_t max);

// The first problem of one load.
class Problems {
public:
    explicit Problems(std::string file) : file_(std::move(file)) {}

    bool Fail(std::string_view place, std::string_view field, std::string_view problem);
    bool Failed() const { return !message_.empty(); }
    const std::string& Message() const { return message_; }
    const std::string& File() const { return file_; }

private:
    std::string file_;
    std::string message_;
};

class Fields {
public:
    Fields(Problems& problems, const json& object, std::string place);

    const std::string& Place() const { return place_; }
    // The place with the name of what it describes, for the messages that follow.
    void Name(std::string_view name) { place_ += " (" + std::string(name) + ")"; }
    bool Has(const char* field);

    // Optional fields: absent, the value stays as it is. False when the field is wrong.
    bool Text(const char* field, std::string& value);
    bool Boolean(const char* field, bool& value);
    template <typename T>
    bool Number(const char* field, T& value, T min = std::numeric_limits<T>::min(), T max = std::numeric_limits<T>::max()) {
        const json* found = Find(field);
        if (found == nullptr) return true;
        if (!WholeNumberIn(*found, static_cast<std::int64_t>(min), static_cast<std::uint64_t>(max))) {
            return Range(field, static_cast<std::int64_t>(min), static_cast<std::uint64_t>(max));
        }
        value = found->get<T>();
        return true;
    }
    // A choice among names; `index` gets the position of the name in `names`.
    bool Choice(const char* field, const std::vector<std::string_view>& names, std::size_t& index);
    // Sub-objects and lists, each element read through its own Fields.
    bool Object(const char* field, const json*& object);
    bool List(const char* field, const json*& list);
    bool Required(const char* field);

    // The field itself, for the few readers that take it apart themselves; counts as asked.
    const json* Raw(const char* field) { return Find(field); }

    // Fails on every field that was not asked about.
    bool Done();
    bool Fail(std::string_view field, std::string_view problem) { return problems_.Fail(place_, field, problem); }

    Problems& problems() { return problems_; }

private:
    const json* Find(const char* field);
    bool Range(const char* field, std::int64_t min, std::uint64_t max);

    Problems& problems_;
    const json& object_;
    std::string place_;
    std::set<std::string> asked_;
};

// The elements of a list, each an object at "place[i]".
std::optional<std::vector<Fields>> Elements(Fields& parent, const char* field, const json* list);

}  // namespace sim::machine_file
