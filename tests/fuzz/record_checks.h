// What every drive record promises, whatever its drive or driver answered: counts, enumerations
// and derived values in their ranges.
#pragma once

#include <string>

#include "engine/ata_smart.h"
#include "engine/interpretation/disk_status.h"
#include "engine/interpretation/identify_texts.h"
#include "engine/interpretation/power_on_time.h"
#include "engine/interpretation/smart_attributes.h"
#include "fuzz_support.h"

namespace fuzz {

// The identity texts of ATA identify data fit their fields, in either byte order: serial number
// 20 bytes, firmware revision 8, model 40.
inline void CheckAtaTexts(const oculon::ATA_SMART_INFO& r) {
    FUZZ_CHECK(r.SerialNumber.size() <= 20 && r.FirmwareRev.size() <= 8 && r.Model.size() <= 40);
    FUZZ_CHECK(r.SerialNumberReverse.size() <= 20 && r.FirmwareRevReverse.size() <= 8 && r.ModelReverse.size() <= 40);
}

inline void CheckAtaRecord(const oculon::ATA_SMART_INFO& r) {
    using namespace oculon;
    FUZZ_CHECK(r.IsNVMeRecord == 0);
    CheckAtaTexts(r);
    FUZZ_CHECK(r.AttributeCount >= 0 && r.AttributeCount <= kMaxAttributes);
    for (int i = 0; i < r.AttributeCount; ++i) FUZZ_CHECK(r.Attribute[i].Id != 0);
    FUZZ_CHECK(r.TransferModeType >= TRANSFER_MODE_UNKNOWN && r.TransferModeType < TRANSFER_MODE_COUNT);
    FUZZ_CHECK(r.MeasuredTimeUnitType >= POWER_ON_UNIT_NONE && r.MeasuredTimeUnitType <= POWER_ON_UNIT_HOURS_OFFSET);
    FUZZ_CHECK(r.Temperature == -1000 || (r.Temperature >= 0 && r.Temperature <= 99));
    // Above 100 only where a family's current value is taken as it stands.
    FUZZ_CHECK(r.Life >= -1 && r.Life <= 255);
    FUZZ_CHECK(r.HostReadsWritesUnit >= HOST_RW_UNIT_NONE && r.HostReadsWritesUnit <= HOST_RW_UNIT_1GB);
    if (r.IsSmartRead) {
        FUZZ_CHECK(r.DiskVendorId >= DISK_VENDOR_GENERAL && r.DiskVendorId < DISK_VENDOR_COUNT);
        FUZZ_CHECK(r.DiskVendorId != DISK_VENDOR_NVME);
        FUZZ_CHECK(!r.SmartKeyName.empty());
        FUZZ_CHECK(r.DiskVendorCode == kDiskVendorCodes[r.DiskVendorId]);
    }
    // Only NVMe drives are ever rated "Caution".
    const DiskStatus status = RateDisk(r);
    FUZZ_CHECK(status == DISK_STATUS_UNKNOWN || status == DISK_STATUS_GOOD || status == DISK_STATUS_BAD);
}

// The texts of Identify Controller data fit their fields; the 15 pseudo attributes are there
// with their ids once the health log was read.
inline void CheckNvmeRecord(const oculon::ATA_SMART_INFO& r) {
    using namespace oculon;
    FUZZ_CHECK(r.IsNVMeRecord == 1);
    FUZZ_CHECK(r.SerialNumber.size() <= 20 && r.Model.size() <= 40 && r.FirmwareRev.size() <= 8);
    FUZZ_CHECK(r.AttributeCount == 0 || r.AttributeCount == 15);
    for (int i = 0; i < r.AttributeCount; ++i) FUZZ_CHECK(r.Attribute[i].Id == i + 1);
    FUZZ_CHECK(r.Temperature == -1000 || (r.Temperature >= -273 && r.Temperature <= 100));
    FUZZ_CHECK(r.Life == -1 || (r.Life >= 0 && r.Life <= 100));
    if (r.AttributeCount == 15) {
        FUZZ_CHECK(r.DiskVendorId == DISK_VENDOR_NVME);
        FUZZ_CHECK(r.MajorVersion.starts_with(L"NVM Express "));
        for (const std::wstring* link : {&r.MaxTransferMode, &r.CurrentTransferMode}) {
            FUZZ_CHECK(*link == L"----" || link->starts_with(L"PCIe "));
        }
    }
    const DiskStatus status = RateDisk(r);
    FUZZ_CHECK(status >= DISK_STATUS_UNKNOWN && status <= DISK_STATUS_BAD);
}

}  // namespace fuzz
