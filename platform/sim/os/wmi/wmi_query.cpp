/*
 * Answers one WQL query against a WmiContents snapshot. RunQuery checks the language and parses
 * with ParseWql. A select then copies every object of the class in the namespace, trimmed to the
 * listed properties; an associators query follows associations from one source object to the
 * objects at their other ends. A class exists when it is in a fixed per-namespace list or when
 * some object of it is present, so a listed class with no objects gives an empty answer, not an
 * error.
 */
#include "wmi_query.h"

#include <algorithm>
#include <span>

#include "wql_parser.h"

namespace sim::wmi {
namespace {

using platform::WBEM_E_INVALID_CLASS;
using platform::WBEM_E_INVALID_QUERY;
using platform::WBEM_E_INVALID_QUERY_TYPE;

// The classes of Windows' own namespaces that the system asks for; a class exists too when the
// repository holds an object of it.
const wchar_t* const kCimv2Classes[] = {
    L"Win32_DiskDrive",       L"Win32_PnPEntity",      L"Win32_PnPSignedDriver",
    L"Win32_IDEController",   L"Win32_SCSIController", L"Win32_USBController",
};
const wchar_t* const kRootWmiClasses[] = {
    L"MSStorageDriver_FailurePredictData",
    L"MSStorageDriver_FailurePredictThresholds",
};

// Pairs a namespace name with the classes known there even when the repository holds no objects of
// them.
struct NamespaceSchema {
    const wchar_t* name;
    std::span<const wchar_t* const> classes;
};
const NamespaceSchema kNamespaces[] = {
    {kWmiCimv2, kCimv2Classes},
    {kWmiRootWmi, kRootWmiClasses},
};

// The objects that take part in associations are keyed by their DeviceID.
constexpr std::wstring_view kAssociationKey = L"DeviceID";

bool ClassExists(const WmiContents& contents, std::wstring_view nameSpace, std::wstring_view className) {
    for (const NamespaceSchema& schema : kNamespaces) {
        if (!WmiNamesEqual(schema.name, nameSpace)) continue;
        if (std::ranges::any_of(schema.classes, [&](const wchar_t* name) { return WmiNamesEqual(name, className); })) {
            return true;
        }
    }
    return std::ranges::any_of(contents.objects, [&](const WmiObjectData& object) {
        return WmiNamesEqual(object.nameSpace, nameSpace) && WmiNamesEqual(object.className, className);
    });
}

// Only a text value can serve as a key; names and values compare case-insensitively.
bool HasKey(const WmiObjectData& object, std::wstring_view property, std::wstring_view value) {
    const platform::WmiValue* key = object.Find(property);
    return key != nullptr && key->IsText() && WmiNamesEqual(key->text, value);
}

// Returns the first match in repository order, so later duplicates are never reached.
const WmiObjectData* FindObject(const WmiContents& contents, std::wstring_view nameSpace, std::wstring_view className,
                                std::wstring_view keyProperty, std::wstring_view keyValue) {
    for (const WmiObjectData& object : contents.objects) {
        if (WmiNamesEqual(object.nameSpace, nameSpace) && WmiNamesEqual(object.className, className) &&
            HasKey(object, keyProperty, keyValue)) {
            return &object;
        }
    }
    return nullptr;
}

QueryAnswer Select(const WmiContents& contents, std::wstring_view nameSpace, const SelectQuery& query) {
    // An unknown class in the namespace is an error, while a known class with no objects succeeds
    // with an empty list.
    if (!ClassExists(contents, nameSpace, query.className)) return {WBEM_E_INVALID_CLASS, {}};
    QueryAnswer answer;
    for (const WmiObjectData& object : contents.objects) {
        if (!WmiNamesEqual(object.nameSpace, nameSpace) || !WmiNamesEqual(object.className, query.className)) continue;
        WmiObjectData selected = object;
        // An empty property list means SELECT *. Listed names that an object lacks are ignored,
        // and kept properties stay in the object's order, not the list's.
        if (!query.properties.empty()) {
            std::erase_if(selected.properties, [&](const auto& property) {
                return std::ranges::none_of(query.properties,
                                            [&](const std::wstring& name) { return WmiNamesEqual(name, property.first); });
            });
        }
        answer.objects.push_back(std::move(selected));
    }
    return answer;
}

QueryAnswer Associators(const WmiContents& contents, std::wstring_view nameSpace, const AssociatorsQuery& query) {
    QueryAnswer answer;
    // A missing source object gives an empty answer with success, not an error. Only this check
    // uses the query's key property; association ends are matched by key value alone.
    if (FindObject(contents, nameSpace, query.sourceClass, query.keyProperty, query.keyValue) == nullptr) return answer;
    for (const WmiAssociationData& association : contents.associations) {
        if (!WmiNamesEqual(association.nameSpace, nameSpace)) continue;
        if (query.filter == AssociatorsQuery::Filter::AssocClass &&
            !WmiNamesEqual(association.assocClass, query.filterClass)) {
            continue;
        }
        // The object at the other end, whichever end the source is.
        const std::wstring* farClass = nullptr;
        const std::wstring* farKey = nullptr;
        // If the source sits at both ends, the antecedent branch wins, so the dependent end is the
        // one reported.
        if (WmiNamesEqual(association.antecedentClass, query.sourceClass) &&
            WmiNamesEqual(association.antecedentKey, query.keyValue)) {
            farClass = &association.dependentClass;
            farKey = &association.dependentKey;
        } else if (WmiNamesEqual(association.dependentClass, query.sourceClass) &&
                   WmiNamesEqual(association.dependentKey, query.keyValue)) {
            farClass = &association.antecedentClass;
            farKey = &association.antecedentKey;
        } else {
            continue;
        }
        if (query.filter == AssociatorsQuery::Filter::ResultClass && !WmiNamesEqual(*farClass, query.filterClass)) {
            continue;
        }
        // The far object is looked up by DeviceID; an association whose far end has no such object
        // adds nothing.
        const WmiObjectData* found = FindObject(contents, nameSpace, *farClass, kAssociationKey, *farKey);
        if (found == nullptr) continue;
        // Two associations leading to the same class and DeviceID add that object only once.
        const bool already = std::ranges::any_of(answer.objects, [&](const WmiObjectData& object) {
            return WmiNamesEqual(object.className, found->className) && HasKey(object, kAssociationKey, *farKey);
        });
        if (!already) answer.objects.push_back(*found);
    }
    return answer;
}

}  // namespace

bool NamespaceExists(const WmiContents& contents, std::wstring_view nameSpace) {
    // A listed namespace exists even when empty; any other namespace exists only while some object
    // is in it.
    if (std::ranges::any_of(kNamespaces, [&](const NamespaceSchema& schema) { return WmiNamesEqual(schema.name, nameSpace); })) {
        return true;
    }
    return std::ranges::any_of(contents.objects,
                               [&](const WmiObjectData& object) { return WmiNamesEqual(object.nameSpace, nameSpace); });
}

QueryAnswer RunQuery(const WmiContents& contents, std::wstring_view nameSpace, std::wstring_view language,
                     std::wstring_view query) {
    // The language name compares case-insensitively, so "wql" is accepted.
    if (!WmiNamesEqual(language, L"WQL")) return {WBEM_E_INVALID_QUERY_TYPE, {}};
    const std::optional<WqlQuery> parsed = ParseWql(query);
    if (!parsed) return {WBEM_E_INVALID_QUERY, {}};
    if (const auto* select = std::get_if<SelectQuery>(&*parsed)) return Select(contents, nameSpace, *select);
    // ParseWql yields only a select or an associators query, so this get always finds its
    // alternative.
    return Associators(contents, nameSpace, std::get<AssociatorsQuery>(*parsed));
}

}  // namespace sim::wmi
