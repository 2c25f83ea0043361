// The machine's Plug and Play devices as the device installation functions see them: each
// with its setup class, its instance id, whether it is present, and its typed properties. Most
// are derived from the machine's devices (see storage_pnp.h); a test adds devices of its own.
#pragma once

#include <cstdint>
#include <functional>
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
    // The devices of the machine's hardware (its storage controllers), derived on every look,
    // in an order that only grows.
    using Deriver = std::function<std::vector<PnpDevice>()>;
    void SetDeriver(Deriver deriver);

    // A device of a test's own, after the derived ones; its device node number, which
    // CM_Get_Device_IDW takes.
    platform::DEVINST Add(PnpDevice device);

    // The devices of a class, every one or the present ones, derived before added, with their
    // node numbers.
    std::vector<std::pair<platform::DEVINST, PnpDevice>> OfClass(const platform::GUID& setupClass,
                                                                 bool presentOnly) const;
    std::optional<PnpDevice> Find(platform::DEVINST devInst) const;

private:
    // Derived devices are numbered from here, added ones from 1, so that neither moves the other.
    static constexpr platform::DEVINST kFirstDerivedNode = 0x10000;

    std::vector<std::pair<platform::DEVINST, PnpDevice>> AllLocked() const;

    mutable std::mutex mutex_;
    Deriver deriver_;
    std::vector<PnpDevice> added_;  // node n is added_[n - 1]
};

}  // namespace sim
