// A volume with a drive letter, "\\.\X:": the extents it has on the machine's physical drives
// (IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS) and the drive type of its root.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/types.h"
#include "sim/devices/device.h"

namespace sim {

struct DiskExtent {
    DWORD diskNumber = 0;  // n of "\\.\PhysicalDriven"
    std::uint64_t startingOffset = 0;
    std::uint64_t length = 0;
};

class VolumeDevice : public Device {
public:
    // `driveType` is a DRIVE_* value.
    VolumeDevice(wchar_t letter, platform::UINT driveType, std::vector<DiskExtent> extents);

    wchar_t Letter() const { return letter_; }
    platform::UINT DriveType() const { return driveType_; }
    std::vector<DiskExtent> Extents() const;
    void SetExtents(std::vector<DiskExtent> extents);

    IoResult Control(DWORD code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override;

private:
    const wchar_t letter_;
    const platform::UINT driveType_;
    mutable std::mutex mutex_;
    std::vector<DiskExtent> extents_;
};

}  // namespace sim
