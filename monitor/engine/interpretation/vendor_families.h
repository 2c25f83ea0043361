// Drive vendor families: which SSD controller family an ATA drive belongs to, from its model,
// firmware and the ids of the attributes it reports. CAtaSmart::ClassifySsdVendor (declared in
// ata_smart.h) decides it; these are the predicates it asks, some of which also set the
// family's key text, counter unit or life-source flags.
#pragma once

#include "engine/drive_record.h"
#include "platform/types.h"

namespace oculon {

platform::BOOL IsSsdModel(const ATA_SMART_INFO& asi);
platform::BOOL IsSeagateDisk(ATA_SMART_INFO& asi);
platform::BOOL IsSamsungSsd(ATA_SMART_INFO& asi);
platform::BOOL IsMicronMu02(ATA_SMART_INFO& asi);
platform::BOOL IsMicronSsd(ATA_SMART_INFO& asi);
platform::BOOL IsOczSsd(ATA_SMART_INFO& asi);
platform::BOOL IsOczVectorSsd(ATA_SMART_INFO& asi);
platform::BOOL IsSanDiskSsd(ATA_SMART_INFO& asi);
platform::BOOL IsKingstonSsd(ATA_SMART_INFO& asi);
platform::BOOL IsSkHynixSsd(ATA_SMART_INFO& asi);
platform::BOOL IsSiliconMotionSsd(ATA_SMART_INFO& asi);

}  // namespace oculon
