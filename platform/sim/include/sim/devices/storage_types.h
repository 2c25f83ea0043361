// Values that the layers of the simulated storage stack share: the bus a device sits on, the
// texts a driver reports for it, and its address on a SCSI port.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sim {

// The bus of a device as the storage descriptor gives it (STORAGE_BUS_TYPE values).
enum class StorageBus : std::uint32_t {
    Scsi = 1,
    Ata = 3,
    Ieee1394 = 4,
    Usb = 7,
    Sata = 11,
    Nvme = 17,
};

// What the driver below the disk class layer reports of its device for the device
// descriptor: 8-bit texts (none: the descriptor's offset stays 0) and the bus.
struct StorageIdentity {
    std::optional<std::string> vendor;
    std::optional<std::string> product;
    std::optional<std::string> revision;
    std::optional<std::string> serial;
    StorageBus bus = StorageBus::Ata;
};

// Where a device sits on a SCSI port (IOCTL_SCSI_GET_ADDRESS): the port n of "\\.\Scsin:", the
// bus (path id), the target and the logical unit.
struct ScsiAddress {
    std::uint8_t port = 0;
    std::uint8_t path = 0;
    std::uint8_t target = 0;
    std::uint8_t lun = 0;

    friend bool operator==(const ScsiAddress&, const ScsiAddress&) = default;
};

}  // namespace sim
