// Short form of a drive behind a USB-to-ATA bridge at "\\.\PhysicalDriveN": the disk class
// layer over a bridge of one family (AtaBridgeLayer) with the drive. Added to a machine at a
// PhysicalDriveN path, it sits on the machine's standard USB controller.
#pragma once

#include <memory>

#include "sim/devices/ata_bridge_layer.h"
#include "sim/devices/ata_drive.h"
#include "sim/devices/physical_disk.h"

namespace sim {

class UsbAtaBridge : public PhysicalDisk {
public:
    UsbAtaBridge(BridgeFamily family, std::shared_ptr<AtaDrive> drive);

    AtaBridgeLayer& Bridge() { return *bridge_; }
    BridgeFamily Family() const { return bridge_->Family(); }
    AtaDrive& Drive() { return bridge_->Drive(); }
    ReplyKnobs& Knobs() { return bridge_->Knobs(); }

private:
    explicit UsbAtaBridge(std::shared_ptr<AtaBridgeLayer> bridge);

    AtaBridgeLayer* bridge_;
};

}  // namespace sim
