// A storage controller as the SCSI port device "\\.\ScsiN:" that its port driver creates,
// with the physical drives on its targets. A plain port driver answers no miniport request;
// what a vendor's miniport driver answers through it (the SCSI miniport "SCSIDISK" requests
// by target id, a Silicon Image controller's "CMD_IDE " requests by port and bus, CSMI with its
// phys and RAID sets, MegaRAID with its physical disks, the Intel NVMe and RST requests) is a
// personality that attaches to the port:
//
//     port->SetPersonality(std::make_shared<MyMiniport>(...));
//
// The port checks the SRB_IO_CONTROL header of IOCTL_SCSI_MINIPORT as the port driver does and
// hands the request to the personality, which finds the drive it addresses among the port's
// targets (Target(), Targets()) and reaches the device below that drive's disk class layer
// (PhysicalDisk::Lower(), DiskLowerLayer::Ata() or Nvme()). Devices that are not physical
// drives (RAID members behind CSMI or MegaRAID) belong to their personality.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/devices/device.h"
#include "sim/devices/physical_disk.h"
#include "sim/devices/storage_types.h"

namespace sim {

// How a controller shows in WMI: Win32_IDEController, Win32_SCSIController, Win32_USBController
// or Win32_1394Controller, with the interface type of its disks ("IDE", "SCSI", "USB", "1394").
enum class ControllerKind { Ide, Scsi, Usb, Ieee1394 };

// The PCI Express link of a controller as its PCI device properties give it: speeds as the
// link generation (1: 2.5 GT/s, 2: 5 GT/s, ...), widths as lanes; the most the controller can,
// and what it trained to. 0: the controller reports no such property.
struct PcieLink {
    std::uint32_t maxSpeed = 0;
    std::uint32_t maxWidth = 0;
    std::uint32_t currentSpeed = 0;
    std::uint32_t currentWidth = 0;
};

// The controller as Windows lists it.
struct ControllerInfo {
    ControllerKind kind = ControllerKind::Ide;
    std::wstring name;         // WMI Name, e.g. "Standard SATA AHCI Controller"
    std::wstring deviceId;     // PnP device instance id: WMI DeviceID and PNPDeviceID
    std::wstring driverVersion = L"10.0.19041.1";  // of its signed driver; empty: none listed
    PcieLink pcieLink = {};    // the link properties of its PnP device
};

// One IOCTL_SCSI_MINIPORT request, its SRB_IO_CONTROL header decoded.
struct MiniportRequest {
    std::string signature;  // the 8 signature bytes
    DWORD timeout = 0;
    DWORD controlCode = 0;
    DWORD length = 0;                       // bytes after the header
    std::span<const std::uint8_t> in;       // the whole input, header included
    std::span<std::uint8_t> out;            // the whole output
};

class ScsiPort;

class PortPersonality {
public:
    virtual ~PortPersonality() = default;
    // Answers a miniport request on `port`, or refuses it as the driver would
    // (ERROR_INVALID_FUNCTION for a signature or control code it does not know).
    virtual IoResult Miniport(ScsiPort& port, const MiniportRequest& request) = 0;
    // Any other request to the port device; a plain port driver knows none here.
    virtual IoResult Control(ScsiPort& port, DWORD code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out);
};

class ScsiPort : public Device {
public:
    // Port n of "\\.\Scsin:"; its device is `ntName` (by default the port driver's own,
    // "\Device\Ide\IdePortn" or "\Device\RaidPortn").
    ScsiPort(std::uint8_t number, ControllerInfo info, std::wstring ntName = {});

    std::uint8_t Number() const { return number_; }
    const ControllerInfo& Info() const { return info_; }
    const std::wstring& NtName() const { return ntName_; }

    void SetPersonality(std::shared_ptr<PortPersonality> personality);
    std::shared_ptr<PortPersonality> Personality() const;

    // The drives on its targets; the machine attaches them as it places drives on the port.
    void Attach(const ScsiAddress& address, std::shared_ptr<PhysicalDisk> disk);
    void Detach(const std::shared_ptr<PhysicalDisk>& disk);
    std::shared_ptr<PhysicalDisk> Target(std::uint8_t path, std::uint8_t target, std::uint8_t lun = 0) const;
    std::vector<std::pair<ScsiAddress, std::shared_ptr<PhysicalDisk>>> Targets() const;

    IoResult Control(DWORD code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override;

private:
    IoResult Miniport(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);

    const std::uint8_t number_;
    const ControllerInfo info_;
    const std::wstring ntName_;
    mutable std::mutex mutex_;
    std::shared_ptr<PortPersonality> personality_;
    std::map<std::uint32_t, std::shared_ptr<PhysicalDisk>> targets_;  // key: path, target, lun
};

}  // namespace sim
