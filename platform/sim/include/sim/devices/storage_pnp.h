// The Plug and Play devices of the machine's storage, derived from its topology, so that a
// machine is described once: each controller is a present device of its setup class (an IDE
// controller of the hard disk controllers, a SCSI controller of the SCSI adapters, a USB or
// IEEE 1394 host controller of its bus), under its device instance id, with the PCI link
// properties its PCIe link gives.
#pragma once

#include <vector>

#include "sim/devices/storage_topology.h"
#include "sim/os/pnp_devices.h"

namespace sim {

std::vector<PnpDevice> DeriveStoragePnpDevices(const StorageTopology& storage);

}  // namespace sim
