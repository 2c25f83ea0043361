/*
 * Rates one drive record as unknown, good, caution or bad. RateDisk sends NVMe records to
 * RateNvme, which reads a few raw bytes from the first attribute slots, and every other record to
 * RateAta, which walks the attributes beside their matching thresholds. RateAta lets a hard disk
 * fail a threshold only for ids in kHardDiskThresholdIds. It reads remaining life from the
 * attribute that kLifeAttributes names for the record's family and unit. Both read the attribute
 * and threshold arrays as they were filled for the record, so a record is rated only after its
 * SMART data and thresholds have been read.
 */
#include "engine/interpretation/disk_status.h"

#include <algorithm>

#include "engine/ata_smart.h"
#include "engine/interpretation/firmware_text.h"
#include "engine/interpretation/smart_attributes.h"
#include "engine/wire/little_endian.h"

namespace oculon {
namespace {

// Both ends are inclusive: {0xBB, 0xBD} covers 0xBB, 0xBC and 0xBD.
struct IdRange {
    BYTE first, last;
};

// Attributes whose threshold rates a hard disk.
constexpr IdRange kHardDiskThresholdIds[] = {
    {0x01, 0x0D}, {0x16, 0x16}, {0xBB, 0xBD}, {0xBF, 0xC1}, {0xC3, 0xD1}, {0xD3, 0xD4},
    {0xDC, 0xE4}, {0xE6, 0xE7}, {0xF0, 0xF0}, {0xFA, 0xFA}, {0xFE, 0xFE},
};

// True when id lies in any range: 0x05 falls in {0x01, 0x0D} and is rated, while 0xC2 falls
// between {0xBF, 0xC1} and {0xC3, 0xD1} and is not.
bool RatesHardDisk(BYTE id) {
    return std::any_of(std::begin(kHardDiskThresholdIds), std::end(kHardDiskThresholdIds),
                       [id](const IdRange& range) { return id >= range.first && id <= range.last; });
}

// The attribute that holds each family's remaining life.
struct LifeAttribute {
    BYTE id;
    FamilySet families;
    int unit = -1;  // -1: any unit
};

// 0xA9 has two rows: DISK_VENDOR_REALTEK in any unit, and DISK_VENDOR_KINGSTON only with the 32 MB
// host read/write unit. IsLifeAttribute also accepts 0xE9 for any family whose FlagLifeAttributeE9
// is set.
const LifeAttribute kLifeAttributes[] = {
    {0xA9, Families({DISK_VENDOR_REALTEK})},
    {0xA9, Families({DISK_VENDOR_KINGSTON}), HOST_RW_UNIT_32MB},
    {0xAD, Families({DISK_VENDOR_KIOXIA})},
    {0xB1, Families({DISK_VENDOR_SAMSUNG})},
    {0xBB, Families({DISK_VENDOR_MTRON})},
    {0xCA, Families({DISK_VENDOR_MICRON, DISK_VENDOR_MICRON_MU02, DISK_VENDOR_INTEL_DC})},
    {0xD1, Families({DISK_VENDOR_INDILINX})},
    {0xE7, Families({DISK_VENDOR_JMICRON, DISK_VENDOR_SANDFORCE, DISK_VENDOR_SANDISK, DISK_VENDOR_CORSAIR,
                     DISK_VENDOR_KINGSTON, DISK_VENDOR_REALTEK, DISK_VENDOR_SKHYNIX, DISK_VENDOR_SSSTC,
                     DISK_VENDOR_APACER, DISK_VENDOR_MAXIOTEK, DISK_VENDOR_YMTC, DISK_VENDOR_SCY})},
    {0xE8, Families({DISK_VENDOR_PLEXTOR})},
    {0xE9, Families({DISK_VENDOR_INTEL, DISK_VENDOR_OCZ, DISK_VENDOR_OCZ_VECTOR, DISK_VENDOR_SKHYNIX})},
};

// The E9 flag is checked first and needs no family match. A table row matches only when its id,
// its family and its unit (or any unit) all match.
bool IsLifeAttribute(const ATA_SMART_INFO& asi, BYTE id) {
    if (id == 0xE9 && asi.FlagLifeAttributeE9) return true;
    return std::any_of(std::begin(kLifeAttributes), std::end(kLifeAttributes), [&](const LifeAttribute& life) {
        return life.id == id && InFamilySet(life.families, asi.DiskVendorId) &&
               (life.unit < 0 || life.unit == asi.HostReadsWritesUnit);
    });
}

DiskStatus RateNvme(const ATA_SMART_INFO& asi) {
    // Records whose model begins with one of these prefixes are never rated.
    if (BeginsWithAny(asi.Model, {L"Parallels", L"VMware", L"QEMU"})) return DISK_STATUS_UNKNOWN;
    // Only raw byte 0 of slots 0, 2 and 3 is read.
    const BYTE criticalWarning = asi.Attribute[0].RawValue[0];
    const BYTE availableSpare = asi.Attribute[2].RawValue[0];
    const BYTE spareThreshold = asi.Attribute[3].RawValue[0];
    // Checks run in this order: any critical warning bit is bad, then spare below threshold is
    // bad, then spare equal to threshold is caution (spare 10 and threshold 10 give caution), and
    // finally a life of 0 or less is caution.
    if (criticalWarning != 0) return DISK_STATUS_BAD;
    if (availableSpare < spareThreshold) return DISK_STATUS_BAD;
    if (availableSpare == spareThreshold) return DISK_STATUS_CAUTION;
    return asi.Life <= 0 ? DISK_STATUS_CAUTION : DISK_STATUS_GOOD;
}

DiskStatus RateAta(const ATA_SMART_INFO& asi) {
    // No rating without correct SMART data, without correct thresholds on a hard disk (an SSD may
    // lack them), or when the data is marked unreliable.
    if (!asi.IsSmartCorrect || !(asi.IsSsd || asi.IsThresholdCorrect) || asi.IsSmartUnreliable) {
        return DISK_STATUS_UNKNOWN;
    }
    // bad collects any failing check and overrides everything at the end. tested records that some
    // attribute gave a usable reading; without one the verdict is unknown rather than good.
    bool bad = false;
    bool tested = false;
    const bool wearFamily = asi.DiskVendorId == DISK_VENDOR_WDC || asi.DiskVendorId == DISK_VENDOR_SANDISK;
    const int count = ValidAttributeCount(asi);
    for (int i = 0; i < count; ++i) {
        const SMART_ATTRIBUTE& a = asi.Attribute[i];
        const int current = a.CurrentValue;
        const int threshold = asi.Threshold[i].ThresholdValue;

        // A drive that reports an attribute twice cannot be rated.
        if (a.Id != 0 && std::any_of(asi.Attribute, asi.Attribute + i, [&](const SMART_ATTRIBUTE& earlier) {
                return earlier.Id == a.Id;
            })) {
            return DISK_STATUS_UNKNOWN;
        }

        // A DISK_VENDOR_SANDFORCE attribute 0x01 whose current value and first two raw bytes are
        // all 0 is not compared with its threshold.
        const bool sandForceIdle =
            asi.DiskVendorId == DISK_VENDOR_SANDFORCE && a.Id == 0x01 && current == 0 && a.RawValue[0] == 0 &&
            a.RawValue[1] == 0;
        // A threshold of 0 is never failed, and attribute 0xC2 is never rated by threshold. A hard
        // disk fails only for ids in kHardDiskThresholdIds; an SSD fails for any id unless
        // IsThresholdIgnored is set.
        if (a.Id != 0xC2 && !sandForceIdle && threshold != 0 && current < threshold) {
            if (!asi.IsSsd && RatesHardDisk(a.Id)) bad = true;
            if (asi.IsSsd && !asi.IsThresholdIgnored) bad = true;
        }
        // An SSD counts as tested once any attribute has a nonzero threshold. A hard disk counts
        // as tested only when 0x05, 0xC5 or 0xC6 is present.
        if (asi.IsSsd && threshold != 0) tested = true;
        if (!asi.IsSsd && (a.Id == 0x05 || a.Id == 0xC5 || a.Id == 0xC6)) tested = true;

        if (wearFamily && a.Id == 0xE6) {
            tested = true;
            // Used life comes from the low 16 raw bits in hundredths with the 32 MB unit (raw
            // 10000 gives 100), otherwise from raw byte 1 in percent. Using 100 or more is bad.
            const int used = asi.HostReadsWritesUnit == HOST_RW_UNIT_32MB ? ReadLe16(a.RawValue, 0) / 100
                                                                           : a.RawValue[1];
            if (std::max(100 - used, 0) == 0) bad = true;
        } else if (IsLifeAttribute(asi, a.Id)) {
            tested = true;
            // Life starts as the current value. With FlagLifeRawValueIncrement it becomes 100
            // minus raw byte 0 (raw 30 gives 70); with FlagLifeRawValue it is raw byte 0 itself.
            int life = current;
            if (asi.FlagLifeRawValueIncrement) {
                life = 100 - a.RawValue[0];
            } else if (asi.FlagLifeRawValue) {
                life = a.RawValue[0];
            }
            life = std::clamp(life, 0, 100);
            // After clamping to 0..100, a life of 0 is bad. A threshold above life is also bad,
            // unless life came from the raw value.
            if (life == 0 || (!asi.FlagLifeRawValue && threshold > life)) bad = true;
        }
    }
    if (bad) return DISK_STATUS_BAD;
    return tested ? DISK_STATUS_GOOD : DISK_STATUS_UNKNOWN;
}

}  // namespace

DiskStatus RateDisk(const ATA_SMART_INFO& asi) {
    // The choice rests on the vendor id alone.
    return asi.DiskVendorId == DISK_VENDOR_NVME ? RateNvme(asi) : RateAta(asi);
}

std::uint32_t CAtaSmart::GetDiskStatus(int index) {
    // An empty list gives unknown instead of reaching the bounds check.
    if (vars.empty()) return DISK_STATUS_UNKNOWN;
    // Out of range: the array's bounds check throws, as the callers expect.
    return RateDisk(vars.at(static_cast<std::size_t>(index)));
}

}  // namespace oculon
