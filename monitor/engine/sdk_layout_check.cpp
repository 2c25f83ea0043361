// Windows builds only: the engine's layouts of the drive data must match what the SDK
// declares. The engine's headers come first; <windows.h> defines some of their names as macros.
#include "engine/drive_record.h"

#include <windows.h>
#include <winioctl.h>

namespace {

using oculon::ATA_SMART_INFO;
using oculon::SMART_ATTRIBUTE;
using oculon::SMART_THRESHOLD;

// The SDK has no type for one attribute or threshold entry, only the block sizes: the 30
// entries of 12 bytes after the 2-byte revision must fit the blocks it declares, and the
// record's blocks must be exactly those.
constexpr std::size_t kRevisionBytes = 2;
static_assert(kRevisionBytes + oculon::kMaxAttributes * sizeof(SMART_ATTRIBUTE) < READ_ATTRIBUTE_BUFFER_SIZE);
static_assert(kRevisionBytes + oculon::kMaxAttributes * sizeof(SMART_THRESHOLD) < READ_THRESHOLD_BUFFER_SIZE);
static_assert(sizeof(ATA_SMART_INFO{}.SmartReadData) == READ_ATTRIBUTE_BUFFER_SIZE);
static_assert(sizeof(ATA_SMART_INFO{}.SmartReadThreshold) == READ_THRESHOLD_BUFFER_SIZE);
static_assert(sizeof(ATA_SMART_INFO{}.IdentifyDevice) >= IDENTIFY_BUFFER_SIZE);
static_assert(sizeof(ATA_SMART_INFO{}.Attribute) == oculon::kMaxAttributes * 12);

}  // namespace
