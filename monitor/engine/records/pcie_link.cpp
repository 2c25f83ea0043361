// The PCIe link of the storage controller above a physical drive, for the NVMe record: its
// instance id through WMI, its link values from the present SCSI adapter devices.
#include "engine/records/pcie_link.h"

#include <memory>
#include <new>
#include <string>

#include "engine/ata_smart.h"
#include "platform/module.h"
#include "platform/setup_api.h"
#include "platform/wmi.h"
#include "engine/wmi/wmi_reading.h"

namespace oculon {
namespace {

using platform::DWORD;

// Rejects any id holding a single quote, a closing brace, a C0 control character (below 0x20), DEL
// or a C1 control (0x7F to 0x9F); an empty id passes, since the loop never runs.
bool FitsEntityQuery(std::wstring_view id) {
    for (const wchar_t c : id) {
        if (c == L'\'' || c == L'}' || c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    }
    return true;
}

// The instance id of device node devInst, or empty.
std::wstring DeviceInstanceId(platform::DEVINST devInst) {
    // The buffer is zeroed and its last element is forced to zero, so the returned text always
    // stops inside the buffer even if the call filled it completely. On failure the result is
    // empty.
    wchar_t id[platform::MAX_DEVICE_ID_LEN] = {};
    if (platform::CM_Get_Device_IDW(devInst, id, platform::MAX_DEVICE_ID_LEN, 0) != platform::CR_SUCCESS) return {};
    id[platform::MAX_DEVICE_ID_LEN - 1] = L'\0';
    return id;
}

// The first byte of a property's value, 0 when it cannot be read.
std::uint32_t FirstByteOf(platform::SetupDiGetDevicePropertyWFunction getProperty, platform::HDEVINFO set,
                          platform::SP_DEVINFO_DATA& device, const platform::DEVPROPKEY& key, std::uint8_t* buffer,
                          DWORD bufferSize) {
    platform::DEVPROPTYPE type = 0;
    DWORD required = 0;
    // The required size and the property type are ignored. A value that cannot be read, or does
    // not fit in the buffer, gives 0. Otherwise only its first byte is used, so results range from
    // 0 to 255.
    if (!getProperty(set, &device, &key, &type, buffer, bufferSize, &required, 0)) return 0;
    return buffer[0];
}

}  // namespace

// The drive number is not checked. For example, 2 gives a DeviceID of \\.\PhysicalDrive2, and -1
// would give PhysicalDrive-1.
std::wstring DiskDriveEntityQuery(int physicalDriveId) {
    return L"ASSOCIATORS OF {Win32_DiskDrive.DeviceID='\\\\.\\PhysicalDrive" + std::to_wstring(physicalDriveId) +
           L"'} WHERE ResultClass=Win32_PnPEntity";
}

std::optional<std::wstring> EntityControllerQuery(std::wstring_view entityId) {
    if (!FitsEntityQuery(entityId)) return std::nullopt;
    return L"ASSOCIATORS OF {Win32_PnPEntity.DeviceID='" + std::wstring(entityId) +
           L"'} WHERE AssocClass=Win32_SCSIControllerDevice";
}

// Reads every object the enumerator yields, and each text DeviceID overwrites the last, so the
// final one wins. The result is empty when the query gives no enumerator, no object has a text
// DeviceID, or an allocation fails.
std::wstring CAtaSmart::GetWmiDeviceId(platform::WmiServices& services, const std::wstring& query) {
    std::wstring result;
    try {
        const std::unique_ptr<platform::WmiEnumerator> enumerator = ExecWql(services, query);
        if (enumerator == nullptr) return {};
        // This lookup keeps rules of its own: objects are taken as long as any come, and a value
        // counts once its Get succeeded.
        for (;;) {
            std::unique_ptr<platform::WmiObject> object;
            DWORD returned = 0;
            if (platform::FAILED(enumerator->Next(kWmiNextTimeoutMs, object, returned)) || returned == 0 || !object) {
                break;
            }
            platform::WmiValue value;
            if (platform::SUCCEEDED(object->Get(L"DeviceID", value)) && value.HasValue() && value.IsText()) {
                result = value.text;
            }
        }
    } catch (const std::bad_alloc&) {
        return {};
    }
    return result;
}

// Walks disk to PnP entity to SCSI controller over one connection. Any empty step, or an entity id
// that cannot go into the second query, ends the walk with an empty id.
std::wstring CAtaSmart::GetStorageControllerId(int physicalDriveId) {
    try {
        const WmiNamespaceConnection wmi =
            ConnectWmiNamespace(L"\\\\.\\root\\cimv2", platform::WBEM_FLAG_CONNECT_USE_MAX_WAIT);
        if (wmi.services == nullptr) return {};
        const std::wstring entityId = GetWmiDeviceId(*wmi.services, DiskDriveEntityQuery(physicalDriveId));
        if (entityId.empty()) return {};
        const auto controllerQuery = EntityControllerQuery(entityId);
        if (!controllerQuery) return {};
        return GetWmiDeviceId(*wmi.services, *controllerQuery);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

// Compares each present SCSI adapter's instance id with controllerDeviceId exactly, which is
// case-sensitive, and stops at the first match. If there is no match, including when
// controllerDeviceId is empty, all four values stay 0.
PcieLinkInfo CAtaSmart::GetPcieLinkInfo(const std::wstring& controllerDeviceId) {
    PcieLinkInfo link;
    const platform::ScopedDeviceInfoSet set(
        platform::SetupDiGetClassDevsW(&platform::GUID_DEVCLASS_SCSIADAPTER, nullptr, nullptr, platform::DIGCF_PRESENT));
    if (!set) return link;

    platform::SP_DEVINFO_DATA controller{};
    bool found = false;
    for (DWORD index = 0;; ++index) {
        platform::SP_DEVINFO_DATA device{};
        device.cbSize = sizeof(device);
        if (!platform::SetupDiEnumDeviceInfo(set.get(), index, &device)) break;
        const std::wstring id = DeviceInstanceId(device.DevInst);
        if (!id.empty() && id == controllerDeviceId) {
            controller = device;
            found = true;
            break;
        }
    }
    if (!found) return link;

    // The property reader is looked up at run time in the module loaded as Setupapi.dll. When it
    // is not found, the link stays all zero.
    const auto getProperty = reinterpret_cast<platform::SetupDiGetDevicePropertyWFunction>(
        platform::GetProcAddress(platform::GetModuleHandleW(L"Setupapi.dll"), "SetupDiGetDevicePropertyW"));
    if (getProperty == nullptr) return link;

    // One buffer serves all four reads, because each read uses only byte 0 of its own result.
    std::uint8_t buffer[1024] = {};
    link.MaxLinkWidth = FirstByteOf(getProperty, set.get(), controller, platform::DEVPKEY_PciDevice_MaxLinkWidth,
                                    buffer, sizeof(buffer));
    link.MaxLinkSpeed = FirstByteOf(getProperty, set.get(), controller, platform::DEVPKEY_PciDevice_MaxLinkSpeed,
                                    buffer, sizeof(buffer));
    link.CurrentLinkWidth = FirstByteOf(getProperty, set.get(), controller,
                                        platform::DEVPKEY_PciDevice_CurrentLinkWidth, buffer, sizeof(buffer));
    link.CurrentLinkSpeed = FirstByteOf(getProperty, set.get(), controller,
                                        platform::DEVPKEY_PciDevice_CurrentLinkSpeed, buffer, sizeof(buffer));
    return link;
}

// For example, speed 3 and width 4 give "PCIe 3.0 x4". Either value being 0 gives "----".
std::wstring CAtaSmart::FormatPcieLink(std::uint32_t speed, std::uint32_t width) {
    if (speed == 0 || width == 0) return L"----";
    return L"PCIe " + std::to_wstring(speed) + L".0 x" + std::to_wstring(width);
}

}  // namespace oculon
