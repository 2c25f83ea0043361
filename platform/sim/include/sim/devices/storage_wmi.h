// The WMI objects of the machine's storage, derived from its topology, so that a machine is
// described once: in root\cimv2 Win32_DiskDrive per physical drive, the controllers
// (Win32_IDEController, Win32_SCSIController, Win32_USBController, Win32_1394Controller) with
// their device associations, Win32_PnPEntity for controllers, bus devices and drives,
// Win32_PnPSignedDriver per controller, Win32_PnPDevice between each drive and its entity; in
// root\WMI the failure-prediction data and thresholds of the drives whose driver publishes
// them. Tests and machine files override and remove these through the repository.
#pragma once

#include <string>

#include "sim/devices/storage_topology.h"
#include "sim/os/wmi_repository.h"

namespace sim {

void DeriveStorageWmi(const StorageTopology& storage, WmiContents& contents);

// The PnP device instance id the derivation gives a drive (Win32_DiskDrive.PNPDeviceID).
std::wstring DiskPnpDeviceId(const StorageTopology::DiskView& disk, const ControllerInfo& controller);

}  // namespace sim
