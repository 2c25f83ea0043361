// Short form of an internal ATA drive behind "\\.\PhysicalDriveN": the disk class layer over
// an ATA port (AtaPortLayer) with the drive. Added to a machine at a PhysicalDriveN path, it
// sits on the machine's standard SATA controller.
#pragma once

#include <memory>

#include "sim/devices/ata_drive.h"
#include "sim/devices/ata_port_layer.h"
#include "sim/devices/physical_disk.h"

namespace sim {

class AtaPhysicalDrive : public PhysicalDisk {
public:
    explicit AtaPhysicalDrive(std::shared_ptr<AtaDrive> drive);

    AtaPortLayer& Port() { return *port_; }
    AtaDrive& Drive() { return port_->Drive(); }
    ReplyKnobs& Knobs() { return port_->Knobs(); }
    void SetAtaPassThroughSupported(bool supported) { port_->SetAtaPassThroughSupported(supported); }
    void SetEmptyModelOnPassThrough(bool empty) { port_->SetEmptyModelOnPassThrough(empty); }

private:
    AtaPhysicalDrive(std::shared_ptr<AtaPortLayer> port);

    AtaPortLayer* port_;
};

}  // namespace sim
