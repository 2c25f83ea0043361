// The input of the WMI values target, read and written: a list of records, each an object of one
// of the classes the engine queries, or an association between two objects given before it.
//   object       class (the byte's low bits index kClasses; bit 7 clear), property count (low
//                4 bits), then each property: name (index into kProperties), type (index into
//                kTypes), and its value: a text as a length byte and that many Latin-1
//                characters, a byte array as a 16-bit length and its bytes, an integer as 8 bytes
//   association  bit 7 set, then the antecedent's index and the dependent's index: the pair
//                joined by the association class of the antecedent's class
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/wmi.h"

namespace fuzz::wmi_input {

struct ClassEntry {
    const wchar_t* nameSpace;
    const wchar_t* name;
    const wchar_t* association;  // the class that joins it to the devices behind it
};

inline constexpr std::array<ClassEntry, 8> kClasses = {{
    {L"root\\cimv2", L"Win32_PnPSignedDriver", L"Win32_PnPDevice"},
    {L"root\\cimv2", L"Win32_IDEController", L"Win32_IDEControllerDevice"},
    {L"root\\cimv2", L"Win32_SCSIController", L"Win32_SCSIControllerDevice"},
    {L"root\\cimv2", L"Win32_USBController", L"Win32_USBControllerDevice"},
    {L"root\\cimv2", L"Win32_PnPEntity", L"Win32_PnPDevice"},
    {L"root\\cimv2", L"Win32_DiskDrive", L"Win32_PnPDevice"},
    {L"root\\WMI", L"MSStorageDriver_FailurePredictData", L"Win32_PnPDevice"},
    {L"root\\WMI", L"MSStorageDriver_FailurePredictThresholds", L"Win32_PnPDevice"},
}};

inline constexpr std::array<const wchar_t*, 17> kProperties = {
    L"Name",         L"DeviceID",     L"DriverVersion", L"DeviceName",       L"InstanceName", L"VendorSpecific",
    L"Active",       L"Caption",      L"Size",          L"Model",            L"FirmwareRevision", L"SCSIPort",
    L"SCSITargetId", L"SCSIBus",      L"MediaType",     L"InterfaceType",    L"PNPDeviceID"};

inline constexpr std::array<platform::VARTYPE, 8> kTypes = {
    platform::VT_EMPTY, platform::VT_NULL,  platform::VT_BSTR,
    platform::VT_I4,    platform::VT_BOOL,  platform::VT_ARRAY | platform::VT_UI1,
    platform::VT_I8,    7 /* VT_DATE: a type the engine reads nothing of */};

inline constexpr std::uint8_t kAssociationRecord = 0x80;
inline constexpr std::size_t kDiskDrive = 5;  // Win32_DiskDrive in kClasses

struct Property {
    std::uint8_t name;
    std::uint8_t type;
    std::wstring text;               // VT_BSTR
    std::vector<std::uint8_t> bytes;  // the byte array
    std::int64_t integer = 0;
};

// Writes an object record.
inline void PutObject(std::vector<std::uint8_t>& input, std::uint8_t classIndex, const std::vector<Property>& properties) {
    input.push_back(classIndex);
    input.push_back(static_cast<std::uint8_t>(properties.size()));
    for (const Property& p : properties) {
        input.push_back(p.name);
        input.push_back(p.type);
        const platform::VARTYPE type = kTypes[p.type % kTypes.size()];
        if (type == platform::VT_BSTR) {
            input.push_back(static_cast<std::uint8_t>(p.text.size()));
            for (const wchar_t c : p.text) input.push_back(static_cast<std::uint8_t>(c));
        } else if (type == (platform::VT_ARRAY | platform::VT_UI1)) {
            input.push_back(static_cast<std::uint8_t>(p.bytes.size()));
            input.push_back(static_cast<std::uint8_t>(p.bytes.size() >> 8));
            input.insert(input.end(), p.bytes.begin(), p.bytes.end());
        } else {
            for (int i = 0; i < 8; ++i) input.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(p.integer) >> (8 * i)));
        }
    }
}

inline void PutAssociation(std::vector<std::uint8_t>& input, std::uint8_t antecedent, std::uint8_t dependent) {
    input.insert(input.end(), {kAssociationRecord, antecedent, dependent});
}

}  // namespace fuzz::wmi_input
