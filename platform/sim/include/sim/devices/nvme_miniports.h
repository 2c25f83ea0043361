// Vendor NVMe drivers of a SCSI port "\\.\ScsiN:", reached by miniport requests: the Intel NVMe
// miniport ("NvmeMini"), the driver of one NVMe controller, which answers for the NVMe drive on
// its port, and Intel Rapid Storage Technology ("IntelNvm"), which reaches the NVMe drives on
// its port by the path, target and lun its request names. Each decodes the NVMe command of its
// request and hands the drive's answer back. They attach to the port of the controller whose
// drives they serve:
//
//     const auto intel = storage.AddController({sim::ControllerKind::Scsi, L"Intel(R) NVMe Controller",
//                                               L"PCI\\VEN_8086&DEV_F1A8&SUBSYS_390A8086&REV_03\\4&1A2B3C4D&0&00E8"});
//     storage.Port(intel)->SetPersonality(std::make_shared<sim::IntelNvmeMiniport>());
//     storage.AddDisk(std::make_shared<sim::NvmePhysicalDrive>(drive, sim::NvmeMedia(*drive)), intel);
#pragma once

#include "sim/devices/scsi_port.h"

namespace sim {

class IntelNvmeMiniport : public PortPersonality {
public:
    IoResult Miniport(ScsiPort& port, const MiniportRequest& request) override;
};

class IntelRstMiniport : public PortPersonality {
public:
    IoResult Miniport(ScsiPort& port, const MiniportRequest& request) override;
};

}  // namespace sim
