/*
 * Models Plug and Play devices for the simulated machine, each with a setup class, an instance id
 * and typed properties held as raw bytes. PnpDevices serves devices from two sources: those an
 * optional deriver computes again on each query and those added explicitly. It numbers both, so
 * lookups by DEVINST find either kind.
 */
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
        // Zero means not reported: that property is left out instead of being stored as 0.
        if (value == 0) continue;
        // The value is stored as four little-endian bytes, so 16 becomes 16, 0, 0, 0.
        properties.push_back({key, platform::DEVPROP_TYPE_UINT32,
                              {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                               static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)}});
    }
    return *this;
}

const DeviceProperty* PnpDevice::Find(const platform::DEVPROPKEY& key) const {
    for (const DeviceProperty& property : properties) {
        // A key matches on both fmtid and pid; with duplicates the first one added wins.
        if (platform::SameGuid(property.key.fmtid, key.fmtid) && property.key.pid == key.pid) return &property;
    }
    return nullptr;
}

void PnpDevices::SetDeriver(Deriver deriver) {
    std::lock_guard lock(mutex_);
    deriver_ = std::move(deriver);
}

platform::DEVINST PnpDevices::Add(PnpDevice device) {
    std::lock_guard lock(mutex_);
    added_.push_back(std::move(device));
    // Added devices are numbered from 1 in order of addition, so the returned DEVINST is the
    // device's 1-based position.
    return static_cast<platform::DEVINST>(added_.size());
}

std::vector<std::pair<platform::DEVINST, PnpDevice>> PnpDevices::AllLocked() const {
    std::vector<std::pair<platform::DEVINST, PnpDevice>> all;
    if (deriver_) {
        // The deriver is called again under the mutex on every query, so derived devices follow
        // current state; their numbers start at kFirstDerivedNode.
        std::vector<PnpDevice> derived = deriver_();
        for (std::size_t i = 0; i < derived.size(); ++i) {
            all.emplace_back(kFirstDerivedNode + static_cast<platform::DEVINST>(i), std::move(derived[i]));
        }
    }
    for (std::size_t i = 0; i < added_.size(); ++i) all.emplace_back(static_cast<platform::DEVINST>(i + 1), added_[i]);
    return all;
}

std::vector<std::pair<platform::DEVINST, PnpDevice>> PnpDevices::OfClass(const platform::GUID& setupClass,
                                                                         bool presentOnly) const {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<platform::DEVINST, PnpDevice>> members = AllLocked();
    std::erase_if(members, [&](const auto& member) {
        return (presentOnly && !member.second.present) || !platform::SameGuid(member.second.setupClass, setupClass);
    });
    return members;
}

std::optional<PnpDevice> PnpDevices::Find(platform::DEVINST devInst) const {
    std::lock_guard lock(mutex_);
    for (auto& [node, device] : AllLocked()) {
        // Moving out is fine because AllLocked returned a fresh vector.
        if (node == devInst) return std::move(device);
    }
    return std::nullopt;
}

}  // namespace sim
