/*
 * Keeps what callers put into the simulated WMI repository and builds a fresh WmiContents from it
 * on each Contents call. The deriver's objects come first when enabled, then added objects and
 * associations, then every recorded edit replayed in order. Edits are stored rather than applied,
 * so they also reach derived objects and objects added after the edit. Every mutator and Contents
 * take the same mutex.
 */
#include "sim/os/wmi_repository.h"

#include <algorithm>
#include <cwctype>

namespace sim {

// Lengths must match first; then characters compare through towupper, which follows the current C
// locale.
bool WmiNamesEqual(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towupper(static_cast<std::wint_t>(x)) == std::towupper(static_cast<std::wint_t>(y));
           });
}

// Returns the first property whose name matches case-insensitively, or null.
const platform::WmiValue* WmiObjectData::Find(std::wstring_view property) const {
    for (const auto& [name, value] : properties) {
        if (WmiNamesEqual(name, property)) return &value;
    }
    return nullptr;
}

// An existing property keeps its spelling and position and only its value changes; a new property
// is appended under the given spelling.
void WmiObjectData::Set(std::wstring_view property, platform::WmiValue value) {
    for (auto& [name, current] : properties) {
        if (WmiNamesEqual(name, property)) {
            current = std::move(value);
            return;
        }
    }
    properties.emplace_back(std::wstring(property), std::move(value));
}

void WmiRepository::SetDeriver(Deriver deriver) {
    std::lock_guard lock(mutex_);
    deriver_ = std::move(deriver);
}

// With derivation off, Contents holds only the added objects and associations, with edits still
// applied.
void WmiRepository::SetDerivationEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    derivationEnabled_ = enabled;
}

void WmiRepository::Add(WmiObjectData object) {
    std::lock_guard lock(mutex_);
    added_.objects.push_back(std::move(object));
}

void WmiRepository::Add(WmiAssociationData association) {
    std::lock_guard lock(mutex_);
    added_.associations.push_back(std::move(association));
}

// The edit is only recorded. At Contents time every object matching namespace, class and key gets
// the property, appended if absent.
void WmiRepository::Override(std::wstring nameSpace, std::wstring className, std::wstring keyProperty,
                             std::wstring keyValue, std::wstring property, platform::WmiValue value) {
    std::lock_guard lock(mutex_);
    edits_.push_back({Edit::Kind::SetProperty, std::move(nameSpace), std::move(className), std::move(keyProperty),
                      std::move(keyValue), std::move(property), std::move(value)});
}

void WmiRepository::RemoveProperty(std::wstring nameSpace, std::wstring className, std::wstring keyProperty,
                                   std::wstring keyValue, std::wstring property) {
    std::lock_guard lock(mutex_);
    edits_.push_back({Edit::Kind::RemoveProperty, std::move(nameSpace), std::move(className), std::move(keyProperty),
                      std::move(keyValue), std::move(property), {}});
}

void WmiRepository::Remove(std::wstring nameSpace, std::wstring className, std::wstring keyProperty,
                           std::wstring keyValue) {
    std::lock_guard lock(mutex_);
    edits_.push_back({Edit::Kind::RemoveObject, std::move(nameSpace), std::move(className), std::move(keyProperty),
                      std::move(keyValue), {}, {}});
}

namespace {

bool Matches(const WmiObjectData& object, std::wstring_view nameSpace, std::wstring_view className,
             std::wstring_view keyProperty, std::wstring_view keyValue) {
    if (!WmiNamesEqual(object.nameSpace, nameSpace) || !WmiNamesEqual(object.className, className)) return false;
    const platform::WmiValue* key = object.Find(keyProperty);
    // An object whose key property is missing or not text never matches.
    return key != nullptr && key->IsText() && WmiNamesEqual(key->text, keyValue);
}

// True when either end of the association is this class and key within the namespace.
bool Names(const WmiAssociationData& association, std::wstring_view nameSpace, std::wstring_view className,
           std::wstring_view keyValue) {
    if (!WmiNamesEqual(association.nameSpace, nameSpace)) return false;
    return (WmiNamesEqual(association.antecedentClass, className) && WmiNamesEqual(association.antecedentKey, keyValue)) ||
           (WmiNamesEqual(association.dependentClass, className) && WmiNamesEqual(association.dependentKey, keyValue));
}

}  // namespace

WmiContents WmiRepository::Contents() const {
    std::lock_guard lock(mutex_);
    WmiContents contents;
    // The deriver fills an empty snapshot, so added objects always follow derived ones.
    if (derivationEnabled_ && deriver_) deriver_(contents);
    contents.objects.insert(contents.objects.end(), added_.objects.begin(), added_.objects.end());
    contents.associations.insert(contents.associations.end(), added_.associations.begin(), added_.associations.end());
    // Edits apply in recorded order to the full snapshot. An Override recorded after a Remove of
    // the same object finds nothing. A Remove also removes a matching object added after it, since
    // all adds come before all edits.
    for (const Edit& edit : edits_) {
        auto matches = [&](const WmiObjectData& object) {
            return Matches(object, edit.nameSpace, edit.className, edit.keyProperty, edit.keyValue);
        };
        switch (edit.kind) {
            case Edit::Kind::SetProperty:
                for (WmiObjectData& object : contents.objects) {
                    if (matches(object)) object.Set(edit.property, edit.value);
                }
                break;
            case Edit::Kind::RemoveProperty:
                for (WmiObjectData& object : contents.objects) {
                    if (!matches(object)) continue;
                    std::erase_if(object.properties,
                                  [&](const auto& property) { return WmiNamesEqual(property.first, edit.property); });
                }
                break;
            case Edit::Kind::RemoveObject: {
                // Associations name their ends by DeviceID, whatever property chose the objects.
                std::vector<std::wstring> removedKeys;
                // Keys are gathered before erasing, because the objects are still needed for their
                // DeviceID. An object without a text DeviceID leaves its associations in place.
                for (const WmiObjectData& object : contents.objects) {
                    if (!matches(object)) continue;
                    const platform::WmiValue* key = object.Find(L"DeviceID");
                    if (key != nullptr && key->IsText()) removedKeys.push_back(key->text);
                }
                std::erase_if(contents.objects, matches);
                std::erase_if(contents.associations, [&](const WmiAssociationData& association) {
                    return std::any_of(removedKeys.begin(), removedKeys.end(), [&](const std::wstring& key) {
                        // An association is dropped when either end names the edit's class
                        // together with one of the removed DeviceIDs.
                        return Names(association, edit.nameSpace, edit.className, key);
                    });
                });
                break;
            }
        }
    }
    return contents;
}

}  // namespace sim
