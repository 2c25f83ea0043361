// Interpretation of an ATA drive's S.M.A.R.T. blocks: the attribute and threshold lists and
// the values derived from them. CAtaSmart::FillSmartData and CAtaSmart::FillSmartThreshold
// (declared in ata_smart.h) are the entry points; the vendor value rules are shared with the
// family classification.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "engine/drive_record.h"

namespace oculon {

// Unit of a drive's host read and write counters.
enum HostReadsWritesUnit : int {
    HOST_RW_UNIT_NONE = 0,  // not classified
    HOST_RW_UNIT_512B = 1,
    HOST_RW_UNIT_1MB = 2,
    HOST_RW_UNIT_16MB = 3,
    HOST_RW_UNIT_32MB = 4,
    HOST_RW_UNIT_1GB = 5,
};

// The vendor value rules come in two variants that differ in five rows: the one that runs
// while the attributes are read, and the one that runs after the family classification.
enum class ValueRuleVariant { FillSmartData, Classification };

// Applies the vendor value rules of the record's family, unit and life-source flags to one
// attribute entry.
void ApplyVendorValueRules(ATA_SMART_INFO& record, const SMART_ATTRIBUTE& attribute, ValueRuleVariant variant);

// A set of vendor families, one bit per DISK_VENDOR_* value.
using FamilySet = std::uint32_t;

constexpr FamilySet Families(std::initializer_list<DiskVendor> families) {
    FamilySet set = 0;
    for (const DiskVendor family : families) set |= FamilySet{1} << family;
    return set;
}

inline bool InFamilySet(FamilySet set, int family) {
    return family >= 0 && family < DISK_VENDOR_COUNT && ((set >> family) & 1u);
}

// AttributeCount limited to the entries the record can hold.
int ValidAttributeCount(const ATA_SMART_INFO& record);

}  // namespace oculon
