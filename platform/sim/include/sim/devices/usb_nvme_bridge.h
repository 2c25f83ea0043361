// A USB-to-NVMe bridge in front of an NVMe drive, behind "\\.\PhysicalDriveN": below the disk
// class layer it answers only the SCSI pass-through request, and only its own family's vendor
// command blocks, which it turns into one NVMe admin command. Samsung and JMicron bridges take
// the command in a data-out request and hand its data back on the data-in request that follows.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include <mutex>

#include "sim/devices/ata_drive.h"  // ReplyKnobs
#include "sim/devices/disk_lower_layer.h"
#include "sim/devices/nvme_drive.h"
#include "sim/devices/physical_disk.h"

namespace sim {

enum class NvmeBridgeFamily { Samsung, JMicron, ASMedia, Realtek };

// The family of a machine file's name for it ("samsung", "jmicron", "asmedia", "realtek").
std::optional<NvmeBridgeFamily> NvmeBridgeFamilyByName(std::string_view name);

// The bridge below the disk class layer: the USB storage driver passes on only the SCSI
// pass-through request. The chip answers SCSI INQUIRY with the drive's model cut into vendor
// (8 characters) and product (16), and its firmware's first 4 characters.
class UsbNvmeBridgeLayer : public DiskLowerLayer {
public:
    UsbNvmeBridgeLayer(NvmeBridgeFamily family, std::shared_ptr<NvmeDrive> drive);

    NvmeDrive& Drive() { return *drive_; }
    // Set between requests, not while one runs.
    ReplyKnobs& Knobs() { return knobs_; }

    std::shared_ptr<DiskImage> Media() const override { return media_; }
    StorageIdentity Identity() const override;
    IoResult Control(DWORD code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override;
    std::shared_ptr<NvmeDrive> Nvme() const override { return drive_; }

private:
    struct Decoded;
    std::optional<Decoded> Decode(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> dataOut,
                                  bool dataIn, std::uint32_t transferLength);

    NvmeBridgeFamily family_;
    std::shared_ptr<NvmeDrive> drive_;
    std::shared_ptr<DiskImage> media_;
    ReplyKnobs knobs_;
    std::mutex mutex_;                    // the command a two-request bridge keeps between them
    std::optional<NvmeCommand> pending_;  // the command of the last data-out request
    std::uint8_t pendingKind_ = 0;        // Samsung: the protocol-specific code it came with
};

// Short form: the disk class layer over the bridge, at "\\.\PhysicalDriveN". Added to a
// machine, it sits on the machine's standard USB controller.
class UsbNvmeBridge : public PhysicalDisk {
public:
    UsbNvmeBridge(NvmeBridgeFamily family, std::shared_ptr<NvmeDrive> drive);

    UsbNvmeBridgeLayer& Bridge() { return *bridge_; }
    NvmeDrive& Drive() { return bridge_->Drive(); }
    ReplyKnobs& Knobs() { return bridge_->Knobs(); }

private:
    explicit UsbNvmeBridge(std::shared_ptr<UsbNvmeBridgeLayer> bridge);

    UsbNvmeBridgeLayer* bridge_;
};

}  // namespace sim
