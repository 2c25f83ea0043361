// The disk driver of an internal ATA drive behind "\\.\PhysicalDriveN": it answers the ATA
// pass-through request, the two SMART requests and the failure prediction request, and reads
// and writes sectors.
#pragma once

#include <memory>

#include "sim/devices/ata_drive.h"
#include "sim/devices/device.h"

namespace sim {

class AtaPhysicalDrive : public Device {
public:
    explicit AtaPhysicalDrive(std::shared_ptr<AtaDrive> drive);

    AtaDrive& Drive() { return *drive_; }
    ReplyKnobs& Knobs() { return knobs_; }
    // Drivers older than the ATA pass-through know only the SMART requests.
    void SetAtaPassThroughSupported(bool supported) { ataPassThroughSupported_ = supported; }
    // The identify that comes back through the pass-through has an empty model field.
    void SetEmptyModelOnPassThrough(bool empty) { emptyModelOnPassThrough_ = empty; }

    IoResult Control(DWORD code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override;
    IoResult Read(std::uint64_t offset, std::span<std::uint8_t> out) override;
    IoResult Write(std::uint64_t offset, std::span<const std::uint8_t> in) override;

private:
    IoResult AtaPassThrough(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);
    IoResult SmartRequest(DWORD code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out);
    IoResult PredictFailure(std::span<std::uint8_t> out);
    IoResult Reply(DWORD code, DWORD bytes) const;

    std::shared_ptr<AtaDrive> drive_;
    ReplyKnobs knobs_;
    bool ataPassThroughSupported_ = true;
    bool emptyModelOnPassThrough_ = false;
};

}  // namespace sim
