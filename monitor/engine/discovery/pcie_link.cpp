// The PCIe link of the storage controller above a physical drive: its instance id through WMI,
// its link values from the present SCSI adapter devices.
#include "engine/discovery/pcie_link.h"

#include <memory>
#include <new>
#include <string>

#include "engine/ata_smart.h"
#include "platform/module.h"
#include "platform/setup_api.h"
#include "platform/wmi.h"

namespace oculon {
namespace {

using platform::DWORD;

// Each Next call on a query waits at most 10 seconds for one more result.
constexpr platform::LONG kNextTimeoutMs = 10000;

// An entity id is put into the second query as it is: a quote, a closing brace or a control
// character in it would change what the query asks.
bool FitsEntityQuery(const std::wstring& id) {
    // Rejects a quote, a closing brace, C0 controls, DEL and C1 controls; backslashes and ordinary
    // letters pass. An id that contains a quote makes GetStorageControllerId return empty.
    for (const wchar_t c : id) {
        if (c == L'\'' || c == L'}' || c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    }
    return true;
}

// The instance id of device node devInst, or empty.
std::wstring DeviceInstanceId(platform::DEVINST devInst) {
    wchar_t id[platform::MAX_DEVICE_ID_LEN] = {};
    if (platform::CM_Get_Device_IDW(devInst, id, platform::MAX_DEVICE_ID_LEN, 0) != platform::CR_SUCCESS) return {};
    // The last slot is forced to a terminator, so the returned text ends inside the buffer even if
    // the call filled it.
    id[platform::MAX_DEVICE_ID_LEN - 1] = L'\0';
    return id;
}

// The first byte of a property's value, 0 when it cannot be read.
std::uint32_t FirstByteOf(platform::SetupDiGetDevicePropertyWFunction getProperty, platform::HDEVINFO set,
                          platform::SP_DEVINFO_DATA& device, const platform::DEVPROPKEY& key, std::uint8_t* buffer,
                          DWORD bufferSize) {
    platform::DEVPROPTYPE type = 0;
    DWORD required = 0;
    // When the read fails, the result is 0 rather than whatever an earlier read left in the shared
    // buffer. When it succeeds, only the first byte counts: a width of 16 reads as 16.
    if (!getProperty(set, &device, &key, &type, buffer, bufferSize, &required, 0)) return 0;
    return buffer[0];
}

}  // namespace

// Runs the query and reads DeviceID from every result. Each text value overwrites the one before,
// so the last result wins. The result is empty when the query fails, when nothing matches or when
// an allocation fails; other exceptions pass through to the caller.
std::wstring CAtaSmart::GetWmiDeviceId(platform::WmiServices& services, const std::wstring& query) {
    std::wstring result;
    try {
        std::unique_ptr<platform::WmiEnumerator> enumerator;
        if (platform::FAILED(services.ExecQuery(L"WQL", query,
                                                platform::WBEM_FLAG_FORWARD_ONLY | platform::WBEM_FLAG_RETURN_IMMEDIATELY,
                                                enumerator)) ||
            !enumerator) {
            return {};
        }
        for (;;) {
            std::unique_ptr<platform::WmiObject> object;
            DWORD returned = 0;
            // The loop ends on a failed call, on zero objects returned or on a null object.
            if (platform::FAILED(enumerator->Next(kNextTimeoutMs, object, returned)) || returned == 0 || !object) break;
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

// Opens its own locator and connection on each call, then walks two associations: from the disk to
// its PnP entity, then from that entity to its SCSI controller. For drive 2, the first query names
// PhysicalDrive2. Any failed step returns empty.
std::wstring CAtaSmart::GetStorageControllerId(int physicalDriveId) {
    try {
        std::unique_ptr<platform::WmiLocator> locator;
        if (platform::FAILED(platform::CreateWmiLocator(locator)) || !locator) return {};
        std::unique_ptr<platform::WmiServices> services;
        if (platform::FAILED(
                locator->ConnectServer(L"\\\\.\\root\\cimv2", platform::WBEM_FLAG_CONNECT_USE_MAX_WAIT, services)) ||
            !services || platform::FAILED(services->SetProxyBlanket())) {
            return {};
        }
        const std::wstring entityId = GetWmiDeviceId(
            *services, L"ASSOCIATORS OF {Win32_DiskDrive.DeviceID='\\\\.\\PhysicalDrive" +
                           std::to_wstring(physicalDriveId) + L"'} WHERE ResultClass=Win32_PnPEntity");
        if (entityId.empty() || !FitsEntityQuery(entityId)) return {};
        return GetWmiDeviceId(*services, L"ASSOCIATORS OF {Win32_PnPEntity.DeviceID='" + entityId +
                                             L"'} WHERE AssocClass=Win32_SCSIControllerDevice");
    } catch (const std::bad_alloc&) {
        return {};
    }
}

// Looks through the present SCSI adapter devices for the one whose instance id equals
// controllerDeviceId exactly. It then reads four PCI link properties from that device. If the set,
// the device or the property function cannot be had, all four values stay 0.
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
        // An empty id never matches, so an empty controllerDeviceId finds nothing.
        if (!id.empty() && id == controllerDeviceId) {
            controller = device;
            found = true;
            break;
        }
    }
    if (!found) return link;

    // The property function is looked up at run time in a Setupapi.dll that is already loaded; the
    // module is not loaded here.
    const auto getProperty = reinterpret_cast<platform::SetupDiGetDevicePropertyWFunction>(
        platform::GetProcAddress(platform::GetModuleHandleW(L"Setupapi.dll"), "SetupDiGetDevicePropertyW"));
    if (getProperty == nullptr) return link;

    // One buffer serves all four reads, because each read takes only its first byte.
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

std::wstring CAtaSmart::FormatPcieLink(std::uint32_t speed, std::uint32_t width) {
    // Speed 3 and width 4 give "PCIe 3.0 x4"; a zero in either value gives "----".
    if (speed == 0 || width == 0) return L"----";
    return L"PCIe " + std::to_wstring(speed) + L".0 x" + std::to_wstring(width);
}

}  // namespace oculon
