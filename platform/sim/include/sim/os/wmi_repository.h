// The machine's WMI repository: the objects of its namespaces with their typed properties and
// the association instances between them. Most objects are derived from the machine's devices
// each time a query looks (the deriver); tests and machine files add objects of their own and
// override or remove any object by a property value.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/wmi.h"

namespace sim {

inline constexpr const wchar_t* kWmiCimv2 = L"root\\cimv2";
inline constexpr const wchar_t* kWmiRootWmi = L"root\\WMI";

// One object: its namespace, class and properties in the class's order. Names compare
// without regard to case, as WMI compares them.
struct WmiObjectData {
    std::wstring nameSpace;
    std::wstring className;
    std::vector<std::pair<std::wstring, platform::WmiValue>> properties;

    const platform::WmiValue* Find(std::wstring_view property) const;
    void Set(std::wstring_view property, platform::WmiValue value);
};

// One instance of an association class (Win32_IDEControllerDevice, Win32_PnPDevice, ...):
// the antecedent and the dependent, each named by its class and its key value (DeviceID).
struct WmiAssociationData {
    std::wstring nameSpace;
    std::wstring assocClass;
    std::wstring antecedentClass;
    std::wstring antecedentKey;
    std::wstring dependentClass;
    std::wstring dependentKey;
};

struct WmiContents {
    std::vector<WmiObjectData> objects;
    std::vector<WmiAssociationData> associations;
};

class WmiRepository {
public:
    using Deriver = std::function<void(WmiContents&)>;

    // The derivation of objects from the machine's devices, run on every look.
    void SetDeriver(Deriver deriver);
    // Turns the derived objects off; only added objects remain.
    void SetDerivationEnabled(bool enabled);

    void Add(WmiObjectData object);
    void Add(WmiAssociationData association);

    // Applied to derived and added objects alike, in the order given: the objects of `className`
    // whose `keyProperty` equals `keyValue` (without regard to case) get `property` set, or are
    // removed with every association that names them.
    void Override(std::wstring nameSpace, std::wstring className, std::wstring keyProperty, std::wstring keyValue,
                  std::wstring property, platform::WmiValue value);
    void RemoveProperty(std::wstring nameSpace, std::wstring className, std::wstring keyProperty,
                        std::wstring keyValue, std::wstring property);
    void Remove(std::wstring nameSpace, std::wstring className, std::wstring keyProperty, std::wstring keyValue);

    // What a query sees now.
    WmiContents Contents() const;

private:
    struct Edit {
        enum class Kind { SetProperty, RemoveProperty, RemoveObject };
        Kind kind;
        std::wstring nameSpace, className, keyProperty, keyValue, property;
        platform::WmiValue value;
    };

    mutable std::mutex mutex_;
    Deriver deriver_;
    bool derivationEnabled_ = true;
    WmiContents added_;
    std::vector<Edit> edits_;
};

// Case-insensitive comparison of WMI names and keys.
bool WmiNamesEqual(std::wstring_view a, std::wstring_view b);

}  // namespace sim
