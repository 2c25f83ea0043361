// The failure-prediction blocks that storage drivers publish in root\WMI: which instance
// belongs to a drive, and which value holds a usable block.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/types.h"
#include "platform/wmi.h"

namespace oculon {

// The query of the data blocks (thresholds FALSE) or of the threshold blocks.
const wchar_t* FailurePredictQuery(platform::BOOL thresholds);

// True when the upper-case instance name is the drive's: it begins with the PNP device id,
// followed by "_" or by nothing, so that "...&0&1" never takes the block of "...&0&10_0".
bool FailurePredictInstanceMatches(std::wstring_view upperInstanceName, std::wstring_view pnpDeviceId);

// The first 512 bytes of a VendorSpecific value; none unless it is a byte array
// (VT_ARRAY | VT_UI1) of at least 512 elements.
std::optional<std::span<const std::uint8_t, 512>> FailurePredictBlock(const platform::WmiValue& vendorSpecific);

}  // namespace oculon
