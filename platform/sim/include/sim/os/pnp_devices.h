// The machine's Plug and Play devices as the device installation functions see them: each
// with its setup class, its instance id, whether it is present, and its typed properties.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/setup_api.h"

namespace sim {

struct DeviceProperty {
    platform::DEVPROPKEY key{};
    platform::DEVPROPTYPE type = platform::DEVPROP_TYPE_EMPTY;
    std::vector<std::uint8_t> value;
};

struct PnpDevice {
    platform::GUID setupClass{};
    std::wstring instanceId;
    bool present = true;
    std::vector<DeviceProperty> properties;

    // A SCSI adapter (a storage controller) and the PCI link properties it reports, as
    // 32-bit values; 0 leaves that property out.
    static PnpDevice ScsiAdapter(std::wstring instanceId);
    PnpDevice& WithPcieLink(std::uint32_t maxSpeed, std::uint32_t maxWidth, std::uint32_t currentSpeed,
                            std::uint32_t currentWidth);
    const DeviceProperty* Find(const platform::DEVPROPKEY& key) const;
};

class PnpDevices {
public:
    // The device node number of the device, which CM_Get_Device_IDW takes.
    platform::DEVINST Add(PnpDevice device);

    // The present devices of a class, in the order they were added, with their node numbers.
    std::vector<std::pair<platform::DEVINST, PnpDevice>> Present(const platform::GUID& setupClass) const;
    std::optional<PnpDevice> Find(platform::DEVINST devInst) const;

private:
    mutable std::mutex mutex_;
    std::vector<PnpDevice> devices_;  // node n is devices_[n - 1]
};

}  // namespace sim
