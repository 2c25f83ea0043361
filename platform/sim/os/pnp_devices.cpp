#include "sim/os/pnp_devices.h"

namespace sim {

PnpDevice PnpDevice::ScsiAdapter(std::wstring instanceId) {
    PnpDevice device;
    device.setupClass = platform::GUID_DEVCLASS_SCSIADAPTER;
    device.instanceId = std::move(instanceId);
    return device;
}

PnpDevice& PnpDevice::WithPcieLink(std::uint32_t maxSpeed, std::uint32_t maxWidth, std::uint32_t currentSpeed,
                                   std::uint32_t currentWidth) {
    const std::pair<platform::DEVPROPKEY, std::uint32_t> values[] = {
        {platform::DEVPKEY_PciDevice_MaxLinkSpeed, maxSpeed},
        {platform::DEVPKEY_PciDevice_MaxLinkWidth, maxWidth},
        {platform::DEVPKEY_PciDevice_CurrentLinkSpeed, currentSpeed},
        {platform::DEVPKEY_PciDevice_CurrentLinkWidth, currentWidth},
    };
    for (const auto& [key, value] : values) {
        if (value == 0) continue;
        properties.push_back({key, platform::DEVPROP_TYPE_UINT32,
                              {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                               static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)}});
    }
    return *this;
}

const DeviceProperty* PnpDevice::Find(const platform::DEVPROPKEY& key) const {
    for (const DeviceProperty& property : properties) {
        if (platform::SameGuid(property.key.fmtid, key.fmtid) && property.key.pid == key.pid) return &property;
    }
    return nullptr;
}

platform::DEVINST PnpDevices::Add(PnpDevice device) {
    std::lock_guard lock(mutex_);
    devices_.push_back(std::move(device));
    return static_cast<platform::DEVINST>(devices_.size());
}

std::vector<std::pair<platform::DEVINST, PnpDevice>> PnpDevices::Present(const platform::GUID& setupClass) const {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<platform::DEVINST, PnpDevice>> present;
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        if (devices_[i].present && platform::SameGuid(devices_[i].setupClass, setupClass)) {
            present.emplace_back(static_cast<platform::DEVINST>(i + 1), devices_[i]);
        }
    }
    return present;
}

std::optional<PnpDevice> PnpDevices::Find(platform::DEVINST devInst) const {
    std::lock_guard lock(mutex_);
    if (devInst == 0 || devInst > devices_.size()) return std::nullopt;
    return devices_[devInst - 1];
}

}  // namespace sim
