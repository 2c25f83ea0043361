// The ATA port below the disk class layer of an internal drive (the IDE or AHCI port driver):
// it carries the ATA pass-through request and the two SMART requests to its ATA drive, answers
// failure prediction from the drive's SMART data, and reports the drive's identify texts for
// the device descriptor. It knows no SCSI pass-through.
#pragma once

#include <atomic>
#include <memory>

#include "sim/devices/ata_drive.h"
#include "sim/devices/disk_lower_layer.h"

namespace sim {

class AtaPortLayer : public DiskLowerLayer {
public:
    // `bus` is what the descriptor reports: Sata for an AHCI port, Ata for an IDE channel.
    explicit AtaPortLayer(std::shared_ptr<AtaDrive> drive, StorageBus bus = StorageBus::Sata);

    AtaDrive& Drive() { return *drive_; }
    // Set between requests, not while one runs.
    ReplyKnobs& Knobs() { return knobs_; }
    // Drivers older than the ATA pass-through know only the SMART requests.
    void SetAtaPassThroughSupported(bool supported) { ataPassThroughSupported_ = supported; }
    // The identify that comes back through the pass-through has an empty model field.
    void SetEmptyModelOnPassThrough(bool empty) { emptyModelOnPassThrough_ = empty; }
    // Whether the driver publishes the drive's SMART blocks through WMI failure prediction.
    void SetPublishesFailurePrediction(bool publishes) { publishesFailurePrediction_ = publishes; }

    std::shared_ptr<DiskImage> Media() const override { return drive_->Media(); }
    StorageIdentity Identity() const override;
    IoResult Control(DWORD code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override;
    IoResult PredictFailure(std::span<std::uint8_t> out) override;
    IoResult Read(std::uint64_t offset, std::span<std::uint8_t> out) override;
    IoResult Write(std::uint64_t offset, std::span<const std::uint8_t> in) override;
    std::shared_ptr<AtaDrive> Ata() const override { return drive_; }
    std::optional<PublishedFailurePrediction> FailurePrediction() const override;

private:
    IoResult AtaPassThrough(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);
    IoResult SmartRequest(DWORD code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out);
    IoResult Reply(DWORD code, DWORD bytes) const;

    std::shared_ptr<AtaDrive> drive_;
    StorageBus bus_;
    ReplyKnobs knobs_;
    std::atomic<bool> ataPassThroughSupported_ = true;
    std::atomic<bool> emptyModelOnPassThrough_ = false;
    std::atomic<bool> publishesFailurePrediction_ = true;
};

// The identify texts of an ATA drive as its drivers report them: words swapped back into
// byte order, trailing blanks removed (leading ones too, for the serial number).
struct AtaIdentifyTexts {
    std::string model;
    std::string firmware;
    std::string serial;
};
AtaIdentifyTexts ReadIdentifyTexts(const AtaBlock& identify);

}  // namespace sim
