/*
 * Puts an ATA drive behind a USB bridge layer of the given family and builds the disk on that
 * layer.
 */
#include "sim/devices/usb_ata_bridge.h"

namespace sim {

UsbAtaBridge::UsbAtaBridge(BridgeFamily family, std::shared_ptr<AtaDrive> drive)
    : UsbAtaBridge(std::make_shared<AtaBridgeLayer>(family, std::move(drive), StorageBus::Usb)) {}

UsbAtaBridge::UsbAtaBridge(std::shared_ptr<AtaBridgeLayer> bridge) : PhysicalDisk(bridge), bridge_(bridge.get()) {}

}  // namespace sim
