// What discovery learns from WMI about the storage path before it enumerates the disks: the AMD
// RAID driver's version, the devices behind IDE, SCSI and USB controllers, and a text map of the
// controllers for the log. None of it sends a command to a device.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ata_smart.h"
#include "platform/wmi.h"

namespace oculon {

// The controller map as a text tree: one entry per controller with its devices; a controller
// that is already listed as a device of the entry before it (an IDE channel) nests under it.
class ControllerMapText {
public:
    void OpenController(std::wstring name, const wchar_t* kindTag);
    void AddDevice(std::wstring name);
    std::wstring Join() const;

private:
    struct Device {
        std::wstring name;
        std::vector<std::wstring> nested;
    };
    struct Entry {
        std::wstring name;
        std::wstring kindTag;
        std::vector<Device> devices;
    };
    std::vector<Entry> entries_;
    std::optional<std::size_t> nestUnder_;  // the device line the current controller's devices go under
};

// Ten times the version of a driver version text, from its decimal digits: "9.2.0.120" gives
// 92, "10.0" gives 100, a text without leading digits gives 0.
int DriverVersionTimesTen(std::wstring_view version);

// The chip number at the start of a Silicon Image controller's name once every
// "Silicon Image SiI " is removed; 0 without leading digits.
std::uint32_t SiliconImageChipNumber(std::wstring_view controllerName);

// The vendor and product ids in the tokens of a USB device id ("USB\VID_152D&PID_0578\...").
struct UsbIds {
    int vendorId = 0;
    int productId = 0;
};
UsbIds UsbIdsOfDeviceId(std::wstring_view deviceId);

// The phases, each on the connected root\cimv2 services. False when the top-level query failed:
// discovery then drops every later WMI phase. What a phase throws ends that phase alone, with
// its "EX:" line; what it had entered until then stays.
bool QuerySignedDrivers(platform::WmiServices& services, int& amdRaidDriverVersion);
bool MapIdeControllers(CAtaSmart& smart, platform::WmiServices& services, ControllerMapText& map);
bool MapScsiControllers(CAtaSmart& smart, platform::WmiServices& services, ControllerMapText& map);
void LogControllerMap(CAtaSmart& smart, const ControllerMapText& map);
bool MapUsbControllers(CAtaSmart& smart, platform::WmiServices& services);

// The four phases in their order, the controller map logged after the SCSI phase, as Init runs
// them; false when a top-level query failed, which ends the phases there.
bool MapControllers(CAtaSmart& smart, platform::WmiServices& services, int& amdRaidDriverVersion);

}  // namespace oculon
