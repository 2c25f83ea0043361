// The PCIe link of the storage controller that serves an NVMe drive, and the WMI queries that
// find the controller of a physical drive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// The query of the PnP entity of "\\.\PhysicalDrive<n>".
std::wstring DiskDriveEntityQuery(int physicalDriveId);

// The query of the SCSI controller of a PnP entity, with the entity id put in as it is; none
// for an id holding a quote, a closing brace or a control character, which would change what
// the query asks.
std::optional<std::wstring> EntityControllerQuery(std::wstring_view entityId);

}  // namespace oculon
