// The WQL shapes the machine's WMI answers, and nothing more: a select list or * from one
// class, and ASSOCIATORS OF one object path with a single AssocClass or ResultClass filter.
// Anything else is not parsed, so a wrongly built query fails instead of matching by luck.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace sim::wmi {

struct SelectQuery {
    std::wstring className;
    std::vector<std::wstring> properties;  // empty: every property (*)
};

struct AssociatorsQuery {
    enum class Filter { AssocClass, ResultClass };
    std::wstring sourceClass;
    std::wstring keyProperty;
    std::wstring keyValue;  // the key as the path means it, its escapes undone
    Filter filter = Filter::AssocClass;
    std::wstring filterClass;
};

using WqlQuery = std::variant<SelectQuery, AssociatorsQuery>;

// Keywords compare without regard to case. In an object path a key between double quotes
// takes the escapes \\ and \" (any other backslash is refused); one between single quotes is
// read as it stands. None: the text is no query of these shapes.
std::optional<WqlQuery> ParseWql(std::wstring_view text);

}  // namespace sim::wmi
