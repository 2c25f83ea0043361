// Vendor NVMe drivers on a SCSI port "\\.\ScsiN:", reached by miniport requests: the Intel
// NVMe miniport (one drive, "NvmeMini") and Intel Rapid Storage Technology (drives by path id,
// "IntelNvm"). Each decodes the NVMe command of its request and hands the drive's answer back.
#pragma once

#include <map>
#include <memory>

#include "sim/devices/device.h"
#include "sim/devices/nvme_drive.h"

namespace sim {

class IntelNvmeMiniport : public Device {
public:
    explicit IntelNvmeMiniport(std::shared_ptr<NvmeDrive> drive);

    IoResult Control(DWORD code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override;

private:
    std::shared_ptr<NvmeDrive> drive_;
};

class IntelRstPort : public Device {
public:
    void Attach(std::uint8_t pathId, std::shared_ptr<NvmeDrive> drive);

    IoResult Control(DWORD code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override;

private:
    std::map<std::uint8_t, std::shared_ptr<NvmeDrive>> drives_;
};

}  // namespace sim
