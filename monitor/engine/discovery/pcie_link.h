// The PCIe link of the storage controller that serves an NVMe drive.
#pragma once

#include <cstdint>

namespace oculon {

// Link values of a controller as Windows reports them (speed: the PCIe generation; width: the
// lanes); 0 where there is no value.
struct PcieLinkInfo {
    std::uint32_t MaxLinkSpeed = 0;
    std::uint32_t MaxLinkWidth = 0;
    std::uint32_t CurrentLinkSpeed = 0;
    std::uint32_t CurrentLinkWidth = 0;

    friend bool operator==(const PcieLinkInfo&, const PcieLinkInfo&) = default;
};

}  // namespace oculon
