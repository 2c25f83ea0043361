/*
 * Decodes the SMART attribute and threshold blocks into a drive record. FillSmartData copies each
 * nonzero entry of SmartReadData into the packed Attribute array. For each attribute it applies
 * the fixed rules for power-on time, power cycles and temperature, then every matching row of
 * kValueRules. FillSmartThreshold then places each SmartReadThreshold entry into the Threshold
 * slot whose attribute has the same id, so it needs the attributes and count that FillSmartData
 * left. A value rule names a record member by pointer plus a formula over the attribute, and
 * matches on id, family, host read/write unit, requested variant and the E9 life flag.
 */
#include "engine/interpretation/smart_attributes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>

#include "engine/ata_smart.h"
#include "engine/interpretation/firmware_text.h"
#include "engine/interpretation/power_on_time.h"
#include "engine/wire/little_endian.h"

namespace oculon {
namespace {

constexpr int kBlockHeaderSize = 2;  // the structure revision before the entries
// Bytes per entry in both the attribute block and the threshold block; entry i starts at byte 2 +
// 12 * i.
constexpr int kEntrySize = 12;

// Intel SSDs count hours from this start value; raw counts from kIntelOffsetThreshold on are
// taken to carry it.
constexpr std::int64_t kIntelPowerOnStart = 894803;
// 0xDA000 is 892928, which is 1875 below the start value.
constexpr std::uint32_t kIntelOffsetThreshold = 0xDA000;

// Written as the temperature whenever a reading is 100 or more.
constexpr int kUnknownTemperature = -1000;
constexpr int kTemperatureLimit = 100;

// ---- raw value readings ----

int R16(const SMART_ATTRIBUTE& a) { return ReadLe16(a.RawValue, 0); }

// The low three raw bytes, little-endian; the Intel start value is subtracted from this.
std::uint32_t R24(const SMART_ATTRIBUTE& a) { return static_cast<std::uint32_t>(ReadLe(a.RawValue, 0, 3)); }

std::uint32_t R32(const SMART_ATTRIBUTE& a) { return ReadLe32(a.RawValue, 0); }

// The low six raw bytes, little-endian; the shifting formulas divide this by powers of two.
std::uint64_t R48(const SMART_ATTRIBUTE& a) { return ReadLe(a.RawValue, 0, 6); }

// A derived member keeps the low 32 bits of its value, as a signed number.
int Low32(std::int64_t value) { return static_cast<int>(static_cast<std::uint32_t>(value)); }

// ---- formulas of the vendor value rules; nullopt writes nothing ----

using Value = std::optional<std::int64_t>;
using Formula = Value (*)(const ATA_SMART_INFO&, const SMART_ATTRIBUTE&);

// Life outside 0..100 becomes -1: both 101 and -3 give -1.
std::int64_t LifeOrUnknown(std::int64_t life) { return life < 0 || life > 100 ? -1 : life; }

Value Raw32(const ATA_SMART_INFO&, const SMART_ATTRIBUTE& a) { return R32(a); }
// The value is read as signed first, so 0xFFFFFFE0 gives -32 / 32 = -1.
Value SignedRaw32Div32(const ATA_SMART_INFO&, const SMART_ATTRIBUTE& a) {
    return static_cast<std::int32_t>(R32(a)) / 32;
}
Value Raw48Shr5(const ATA_SMART_INFO&, const SMART_ATTRIBUTE& a) { return static_cast<std::int64_t>(R48(a) >> 5); }
Value Raw48Shr16(const ATA_SMART_INFO&, const SMART_ATTRIBUTE& a) { return static_cast<std::int64_t>(R48(a) >> 16); }
Value Raw48Shr17(const ATA_SMART_INFO&, const SMART_ATTRIBUTE& a) { return static_cast<std::int64_t>(R48(a) >> 17); }
Value Raw48Shr21(const ATA_SMART_INFO&, const SMART_ATTRIBUTE& a) { return static_cast<std::int64_t>(R48(a) >> 21); }

// Whole gigabytes of a counter in the record's host read/write unit.
Value GigabytesByUnit(const ATA_SMART_INFO& r, const SMART_ATTRIBUTE& a) {
    // Every branch yields units of 2^30 bytes: 512 B >> 21, 1 MB >> 10, 16 MB >> 6 and 32 MB >> 5.
    // For example, 64 counts of 32 MB give 2. Unit none, or a value not listed, writes nothing.
    switch (r.HostReadsWritesUnit) {
    case HOST_RW_UNIT_512B: return static_cast<std::int64_t>(R48(a) >> 21);
    case HOST_RW_UNIT_1MB: return static_cast<std::int64_t>(R48(a) >> 10);
    case HOST_RW_UNIT_16MB: return static_cast<std::int64_t>(R48(a) >> 6);
    case HOST_RW_UNIT_32MB: return static_cast<std::int64_t>(R48(a) >> 5);
    case HOST_RW_UNIT_1GB: return R32(a);
    default: return std::nullopt;
    }
}

Value LifeFromCurrent(const ATA_SMART_INFO&, const SMART_ATTRIBUTE& a) {
    // Above 100 is unknown; 0..100 is life as it stands.
    return a.CurrentValue > 100 ? -1 : a.CurrentValue;
}

Value LifeBySourceFlags(const ATA_SMART_INFO& r, const SMART_ATTRIBUTE& a) {
    // This follows the same source choice as RateAta: raw byte 0 is used life with
    // FlagLifeRawValueIncrement (raw 30 gives 70), or remaining life with FlagLifeRawValue, and
    // otherwise the current value is used.
    std::int64_t life = a.CurrentValue;
    if (r.FlagLifeRawValueIncrement) {
        life = 100 - a.RawValue[0];
    } else if (r.FlagLifeRawValue) {
        life = a.RawValue[0];
    }
    return LifeOrUnknown(life);
}

// Toshiba and Kioxia count life from 100 up.
Value LifeAbove100(const ATA_SMART_INFO&, const SMART_ATTRIBUTE& a) {
    // Current 150 gives 50; any value outside 100..200 gives -1.
    return a.CurrentValue >= 100 && a.CurrentValue <= 200 ? a.CurrentValue - 100 : -1;
}

Value LifeFromRawOrCurrent(const ATA_SMART_INFO& r, const SMART_ATTRIBUTE& a) {
    // Above 100 gives -1, whichever source was read.
    const std::int64_t life = r.FlagLifeRawValue ? a.RawValue[0] : a.CurrentValue;
    return life > 100 ? -1 : life;
}

// Wear of WDC and SanDisk drives as read with the attributes: used hundredths or percent.
Value WearLifeWhileReading(const ATA_SMART_INFO& r, const SMART_ATTRIBUTE& a) {
    // With FlagLifeRawHundredths, the low 16 raw bits are hundredths of a percent used: raw 2500
    // means 25 used and life 75. Otherwise raw byte 1 is percent used. More than 100 used gives
    // -1.
    const std::int64_t used = r.FlagLifeRawHundredths ? R16(a) / 100 : a.RawValue[1];
    return LifeOrUnknown(100 - used);
}

// The same after classification, which knows where the family keeps it.
Value WearLifeClassified(const ATA_SMART_INFO& r, const SMART_ATTRIBUTE& a) {
    // The flags are tried in order (hundredths, byte 1, E9); with none set the result is -1.
    std::int64_t life = -1;
    if (r.FlagLifeRawHundredths) {
        life = 100 - R16(a) / 100;
    } else if (r.FlagLifeRawByte1) {
        life = 100 - a.RawValue[1];
    } else if (r.FlagLifeAttributeE9) {
        life = a.CurrentValue;  // not limited to 100
    }
    return life < 0 ? -1 : life;
}

Value TemperatureFromRaw0(const ATA_SMART_INFO& r, const SMART_ATTRIBUTE& a) {
    // A raw byte 0 of 0 keeps the record's present temperature. A result of 100 or more, from
    // either source, becomes kUnknownTemperature.
    const std::int64_t temperature = a.RawValue[0] != 0 ? a.RawValue[0] : r.Temperature;
    return temperature >= kTemperatureLimit ? kUnknownTemperature : temperature;
}

// ---- the rule table ----

// Units 0 to 5 by their bit; every other value shares the last bit.
using UnitSet = std::uint8_t;
constexpr int kOtherUnitBit = 6;
// All seven bits: units 0 to 5 plus the shared bit for every other value.
constexpr UnitSet kAnyUnit = 0x7F;

constexpr UnitSet Units(std::initializer_list<int> units) {
    UnitSet set = 0;
    // Example: Units({1, 3}) is 0b1010.
    for (const int unit : units) set |= static_cast<UnitSet>(1u << unit);
    return set;
}
// The complement stays within the seven bits, so UnitsOtherThan({HOST_RW_UNIT_1GB}) still holds
// unit none and every value outside 0 to 5.
constexpr UnitSet UnitsOtherThan(std::initializer_list<int> units) { return kAnyUnit & ~Units(units); }

bool InUnitSet(UnitSet set, int unit) {
    // Every value outside HOST_RW_UNIT_NONE..HOST_RW_UNIT_1GB tests bit 6, so no set can tell such
    // values apart.
    const int bit = unit >= HOST_RW_UNIT_NONE && unit <= HOST_RW_UNIT_1GB ? unit : kOtherUnitBit;
    return (set >> bit) & 1u;
}

// The pass a rule runs in: both passes, only while FillSmartData reads the attributes, or only in
// a call asking for ValueRuleVariant::Classification.
enum class Variants { Both, FillSmartDataOnly, ClassificationOnly };
enum class E9Flag { Any, Set, Clear };  // FlagLifeAttributeE9

// One row of kValueRules. When it applies, the formula's value goes into the int member the
// pointer names. Units, variants and e9 default to any unit, both passes and either flag state.
struct ValueRule {
    BYTE id;
    FamilySet families;
    int ATA_SMART_INFO::*member;
    Formula formula;
    UnitSet units = kAnyUnit;
    Variants variants = Variants::Both;
    E9Flag e9 = E9Flag::Any;
};

using enum Variants;

// Short names for the member column of the rule table.
constexpr auto GBytesErased = &ATA_SMART_INFO::GBytesErased;
constexpr auto Life = &ATA_SMART_INFO::Life;
constexpr auto WearLevelingCount = &ATA_SMART_INFO::WearLevelingCount;
constexpr auto HostReads = &ATA_SMART_INFO::HostReads;
constexpr auto HostWrites = &ATA_SMART_INFO::HostWrites;
constexpr auto NandWrites = &ATA_SMART_INFO::NandWrites;
constexpr auto Temperature = &ATA_SMART_INFO::Temperature;

// Families whose host counters follow the unit for the small units and are whole gigabytes
// otherwise.
constexpr FamilySet kHostWritesByUnit = Families({
    DISK_VENDOR_SANDFORCE, DISK_VENDOR_SEAGATE, DISK_VENDOR_WDC, DISK_VENDOR_OCZ_VECTOR, DISK_VENDOR_CORSAIR,
    DISK_VENDOR_KINGSTON, DISK_VENDOR_MICRON_MU02, DISK_VENDOR_REALTEK, DISK_VENDOR_SKHYNIX, DISK_VENDOR_SSSTC,
    DISK_VENDOR_PHISON, DISK_VENDOR_MARVELL, DISK_VENDOR_MAXIOTEK, DISK_VENDOR_YMTC, DISK_VENDOR_SCY});
// Reads use the same families, minus DISK_VENDOR_PHISON.
constexpr FamilySet kHostReadsByUnit = kHostWritesByUnit & ~Families({DISK_VENDOR_PHISON});

// Families whose life is attribute 0xE7 by the source flags.
constexpr FamilySet kLifeE7 = Families({
    DISK_VENDOR_JMICRON, DISK_VENDOR_SANDFORCE, DISK_VENDOR_SEAGATE, DISK_VENDOR_SANDISK, DISK_VENDOR_CORSAIR,
    DISK_VENDOR_KINGSTON, DISK_VENDOR_REALTEK, DISK_VENDOR_SKHYNIX, DISK_VENDOR_SSSTC, DISK_VENDOR_APACER,
    DISK_VENDOR_PHISON, DISK_VENDOR_MAXIOTEK, DISK_VENDOR_YMTC});

// Every rule whose id, family, unit, variant and flag match is applied, in this order.
const ValueRule kValueRules[] = {
    {0x64, Families({DISK_VENDOR_SANDFORCE}), GBytesErased, Raw32},
    {0xA9, Families({DISK_VENDOR_REALTEK, DISK_VENDOR_SILICON_MOTION}), Life, LifeBySourceFlags},
    {0xA9, Families({DISK_VENDOR_KINGSTON}), Life, LifeBySourceFlags, Units({HOST_RW_UNIT_32MB})},
    {0xAD, Families({DISK_VENDOR_TOSHIBA, DISK_VENDOR_KIOXIA}), Life, LifeAbove100},
    {0xB1, Families({DISK_VENDOR_SAMSUNG}), WearLevelingCount, Raw32},
    {0xB1, Families({DISK_VENDOR_SAMSUNG}), Life, LifeFromCurrent},
    {0xBB, Families({DISK_VENDOR_MTRON}), Life, LifeFromCurrent},
    {0xC6, Families({DISK_VENDOR_OCZ_VECTOR}), HostReads, Raw32},
    {0xC7, Families({DISK_VENDOR_OCZ_VECTOR}), HostWrites, Raw32},
    {0xCA, Families({DISK_VENDOR_MICRON, DISK_VENDOR_MICRON_MU02, DISK_VENDOR_INTEL_DC}), Life, LifeFromCurrent},
    {0xD1, Families({DISK_VENDOR_INDILINX}), Life, LifeFromCurrent},
    {0xE1, Families({DISK_VENDOR_INTEL}), HostWrites, Raw48Shr5},
    {0xE6, Families({DISK_VENDOR_WDC, DISK_VENDOR_SANDISK}), Life, WearLifeWhileReading, kAnyUnit, FillSmartDataOnly},
    {0xE6, Families({DISK_VENDOR_WDC, DISK_VENDOR_SANDISK}), Life, WearLifeClassified, kAnyUnit, ClassificationOnly},
    {0xE7, kLifeE7, Life, LifeBySourceFlags},
    {0xE7, Families({DISK_VENDOR_SCY}), Life, LifeBySourceFlags, kAnyUnit, ClassificationOnly},
    {0xE8, Families({DISK_VENDOR_OCZ}), HostWrites, Raw48Shr21},
    {0xE8, Families({DISK_VENDOR_PLEXTOR}), Life, LifeFromCurrent},
    {0xE9, Families({DISK_VENDOR_JMICRON, DISK_VENDOR_MAXIOTEK}), NandWrites, Raw48Shr21},
    {0xE9, Families({DISK_VENDOR_INTEL, DISK_VENDOR_OCZ, DISK_VENDOR_OCZ_VECTOR, DISK_VENDOR_SKHYNIX}), Life,
     LifeFromRawOrCurrent},
    {0xE9, Families({DISK_VENDOR_SEAGATE, DISK_VENDOR_WDC, DISK_VENDOR_PLEXTOR, DISK_VENDOR_KINGSTON, DISK_VENDOR_SSSTC}),
     NandWrites, Raw32},
    {0xE9, Families({DISK_VENDOR_YMTC}), NandWrites, Raw32, kAnyUnit, FillSmartDataOnly},
    {0xE9, Families({DISK_VENDOR_SANDISK}), Life, LifeFromCurrent, kAnyUnit, Both, E9Flag::Set},
    {0xE9, Families({DISK_VENDOR_SANDISK}), NandWrites, Raw32, Units({HOST_RW_UNIT_1GB}), Both, E9Flag::Clear},
    {0xEA, Families({DISK_VENDOR_SEAGATE, DISK_VENDOR_KINGSTON}), NandWrites, Raw32},
    {0xEA, Families({DISK_VENDOR_SKHYNIX}), NandWrites, Raw32, Units({HOST_RW_UNIT_1GB})},
    {0xEB, Families({DISK_VENDOR_INTEL_DC}), HostWrites, Raw48Shr5},

    // Host writes.
    {0xF1, Families({DISK_VENDOR_SSD}), HostWrites, GigabytesByUnit, UnitsOtherThan({HOST_RW_UNIT_NONE})},
    {0xF1, Families({DISK_VENDOR_JMICRON, DISK_VENDOR_APACER}), HostWrites, Raw48Shr21},
    {0xF1, Families({DISK_VENDOR_INTEL, DISK_VENDOR_PLEXTOR, DISK_VENDOR_KIOXIA, DISK_VENDOR_SILICON_MOTION}), HostWrites,
     Raw48Shr5},
    {0xF1, Families({DISK_VENDOR_SAMSUNG, DISK_VENDOR_SANDISK}), HostWrites, Raw32, Units({HOST_RW_UNIT_1GB})},
    {0xF1, Families({DISK_VENDOR_SAMSUNG, DISK_VENDOR_SANDISK}), HostWrites, Raw48Shr21,
     UnitsOtherThan({HOST_RW_UNIT_1GB})},
    {0xF1, Families({DISK_VENDOR_TOSHIBA}), HostWrites, Raw32, Units({HOST_RW_UNIT_1GB})},
    {0xF1, Families({DISK_VENDOR_TOSHIBA}), HostWrites, Raw48Shr5, UnitsOtherThan({HOST_RW_UNIT_1GB})},
    {0xF1, kHostWritesByUnit, HostWrites, GigabytesByUnit,
     Units({HOST_RW_UNIT_512B, HOST_RW_UNIT_1MB, HOST_RW_UNIT_16MB, HOST_RW_UNIT_32MB})},
    {0xF1, kHostWritesByUnit, HostWrites, Raw32,
     UnitsOtherThan({HOST_RW_UNIT_512B, HOST_RW_UNIT_1MB, HOST_RW_UNIT_16MB, HOST_RW_UNIT_32MB})},
    {0xF1, Families({DISK_VENDOR_INTEL_DC}), NandWrites, Raw48Shr5},

    // Host reads.
    {0xF2, Families({DISK_VENDOR_SSD}), HostReads, GigabytesByUnit,
     Units({HOST_RW_UNIT_512B, HOST_RW_UNIT_16MB, HOST_RW_UNIT_32MB, HOST_RW_UNIT_1GB})},
    {0xF2, Families({DISK_VENDOR_JMICRON}), HostReads, Raw48Shr21},
    {0xF2, Families({DISK_VENDOR_INTEL, DISK_VENDOR_PLEXTOR, DISK_VENDOR_SILICON_MOTION}), HostReads, Raw48Shr5},
    {0xF2, Families({DISK_VENDOR_SAMSUNG, DISK_VENDOR_SANDISK}), HostReads, Raw32, Units({HOST_RW_UNIT_1GB})},
    {0xF2, Families({DISK_VENDOR_SAMSUNG, DISK_VENDOR_SANDISK}), HostReads, Raw48Shr21,
     UnitsOtherThan({HOST_RW_UNIT_1GB})},
    {0xF2, Families({DISK_VENDOR_TOSHIBA}), HostReads, Raw32, Units({HOST_RW_UNIT_1GB})},
    {0xF2, Families({DISK_VENDOR_TOSHIBA}), HostReads, Raw48Shr5, UnitsOtherThan({HOST_RW_UNIT_1GB})},
    {0xF2, kHostReadsByUnit, HostReads, GigabytesByUnit, Units({HOST_RW_UNIT_512B, HOST_RW_UNIT_16MB, HOST_RW_UNIT_32MB})},
    {0xF2, kHostReadsByUnit, HostReads, Raw32,
     UnitsOtherThan({HOST_RW_UNIT_512B, HOST_RW_UNIT_16MB, HOST_RW_UNIT_32MB})},
    {0xF2, Families({DISK_VENDOR_MICRON}), Life, LifeFromCurrent, kAnyUnit, ClassificationOnly},

    {0xF3, Families({DISK_VENDOR_INTEL}), NandWrites, Raw48Shr5},
    {0xF3, Families({DISK_VENDOR_YMTC}), Temperature, TemperatureFromRaw0},
    {0xF5, Families({DISK_VENDOR_MICRON}), NandWrites, Raw48Shr17},
    {0xF5, Families({DISK_VENDOR_MICRON_MU02, DISK_VENDOR_SILICON_MOTION, DISK_VENDOR_SCY}), NandWrites, Raw48Shr5,
     kAnyUnit, ClassificationOnly},
    {0xF5, Families({DISK_VENDOR_KINGSTON}), NandWrites, Raw48Shr5, Units({HOST_RW_UNIT_32MB}), ClassificationOnly},
    {0xF5, Families({DISK_VENDOR_MICRON_MU02, DISK_VENDOR_SILICON_MOTION, DISK_VENDOR_SCY}), NandWrites,
     SignedRaw32Div32, kAnyUnit, FillSmartDataOnly},
    {0xF5, Families({DISK_VENDOR_KINGSTON}), NandWrites, SignedRaw32Div32, Units({HOST_RW_UNIT_32MB}),
     FillSmartDataOnly},
    {0xF6, Families({DISK_VENDOR_MICRON, DISK_VENDOR_MICRON_MU02}), HostWrites, Raw48Shr21},
    {0xF9, Families({DISK_VENDOR_INTEL, DISK_VENDOR_WDC, DISK_VENDOR_REALTEK}), NandWrites, Raw32},
    {0xF9, Families({DISK_VENDOR_SANDISK}), NandWrites, Raw32, Units({HOST_RW_UNIT_1GB})},
    {0xF9, Families({DISK_VENDOR_OCZ_VECTOR}), NandWrites, Raw48Shr16},
    {0xFA, Families({DISK_VENDOR_REALTEK}), NandWrites, Raw32},
};

// Every condition must hold. A rule marked for one variant is skipped in the other, and Both runs
// in either.
bool RuleApplies(const ValueRule& rule, const ATA_SMART_INFO& record, BYTE id, ValueRuleVariant variant) {
    if (rule.id != id) return false;
    if (!InFamilySet(rule.families, record.DiskVendorId)) return false;
    if (!InUnitSet(rule.units, record.HostReadsWritesUnit)) return false;
    if (rule.variants == FillSmartDataOnly && variant != ValueRuleVariant::FillSmartData) return false;
    if (rule.variants == ClassificationOnly && variant != ValueRuleVariant::Classification) return false;
    if (rule.e9 == E9Flag::Set && !record.FlagLifeAttributeE9) return false;
    if (rule.e9 == E9Flag::Clear && record.FlagLifeAttributeE9) return false;
    return true;
}

// ---- the rules that do not depend on the family ----

void ApplyPowerOnTime(ATA_SMART_INFO& record, const SMART_ATTRIBUTE& a) {
    std::int64_t raw = 0;
    // These records keep the count in the worst and current bytes: worst 2 and current 10 give
    // 522.
    if (record.DiskVendorId == DISK_VENDOR_INDILINX) {
        raw = a.WorstValue * 256 + a.CurrentValue;
    } else {
        raw = R32(a);
        // The start value applies when the measured unit already says so. It also applies when the
        // 32-bit raw is at least 892928 and either the unit is hours or the model begins with the
        // tested prefix, compared case-sensitively.
        const bool intelOffset =
            record.MeasuredTimeUnitType == POWER_ON_UNIT_HOURS_OFFSET ||
            (R32(a) >= kIntelOffsetThreshold &&
             (record.MeasuredTimeUnitType == POWER_ON_UNIT_HOURS || BeginsWith(record.Model, L"Intel")));
        if (intelOffset) {
            record.DetectedTimeUnitType = POWER_ON_UNIT_HOURS_OFFSET;
            // The start value is subtracted from the low 24 bits, never going below 0: raw 894903
            // gives 100.
            raw = std::max<std::int64_t>(R24(a) - kIntelPowerOnStart, 0);
        }
    }
    // Both hour values use units already stored in the record, so they must be set before
    // FillSmartData runs. The offset unit converts as plain hours.
    record.PowerOnRawValue = Low32(raw);
    record.MeasuredPowerOnHours = ConvertPowerOnHours(record.PowerOnRawValue, record.MeasuredTimeUnitType);
    record.DetectedPowerOnHours = ConvertPowerOnHours(record.PowerOnRawValue, record.DetectedTimeUnitType);
}

void ApplyPowerCycles(ATA_SMART_INFO& record, const SMART_ATTRIBUTE& a) {
    // Same byte layout as the power-on time for these records; all others keep the low 32 raw
    // bits.
    record.PowerCycleCount =
        record.DiskVendorId == DISK_VENDOR_INDILINX ? a.WorstValue * 256 + a.CurrentValue : Low32(R32(a));
}

void ApplyTemperatureBE(ATA_SMART_INFO& record, const SMART_ATTRIBUTE& a) {
    // Only 1 to 99 replace the temperature; 0 and anything from 100 up keep the earlier value.
    if (a.RawValue[0] >= 1 && a.RawValue[0] <= 99) record.Temperature = a.RawValue[0];
}

void ApplyTemperatureC2(ATA_SMART_INFO& record, const SMART_ATTRIBUTE& a) {
    // Example for the tenths case: raw bytes 0x2C and 0x01 give 300, which is 30 degrees.
    if (BeginsWith(record.Model, L"SAMSUNG SV") && (a.RawValue[1] != 0 || a.RawValue[0] > 70)) {
        // These drives report tenths of a degree.
        record.Temperature = R16(a) / 10;
    } else if (a.RawValue[0] != 0) {
        if (record.TemperatureMultiplier < 1.0) {
            // The factor is 1.0 or 0.5: the product of a raw byte always fits.
            record.Temperature = static_cast<int>(a.RawValue[0] * record.TemperatureMultiplier);
        } else {
            record.Temperature = a.RawValue[0];
        }
    }
    // This check runs even when this attribute wrote nothing, so an earlier temperature of 100 or
    // more also becomes kUnknownTemperature here.
    if (record.Temperature >= kTemperatureLimit) record.Temperature = kUnknownTemperature;
}

void ApplyFixedRules(ATA_SMART_INFO& record, const SMART_ATTRIBUTE& a) {
    // Ids 0x09, 0x0C, 0xBE and 0xC2 get this handling for every family. When 0xBE and 0xC2 both
    // set a temperature, the one later in the block wins.
    switch (a.Id) {
    case 0x09: ApplyPowerOnTime(record, a); break;
    case 0x0C: ApplyPowerCycles(record, a); break;
    case 0xBE: ApplyTemperatureBE(record, a); break;
    case 0xC2: ApplyTemperatureC2(record, a); break;
    default: break;
    }
}

}  // namespace

void ApplyVendorValueRules(ATA_SMART_INFO& record, const SMART_ATTRIBUTE& attribute, ValueRuleVariant variant) {
    // Matching rules apply in table order, so a later rule writing the same member wins. A nullopt
    // result writes nothing.
    for (const ValueRule& rule : kValueRules) {
        if (!RuleApplies(rule, record, attribute.Id, variant)) continue;
        // Only the low 32 bits are stored: 0x100000005 becomes 5 and 0xFFFFFFFF becomes -1.
        if (const Value value = rule.formula(record, attribute)) record.*rule.member = Low32(*value);
    }
}

// Turns AttributeCount into a safe loop bound: -3 gives 0, and anything above kMaxAttributes gives
// kMaxAttributes.
int ValidAttributeCount(const ATA_SMART_INFO& record) { return std::clamp(record.AttributeCount, 0, kMaxAttributes); }

platform::BOOL CAtaSmart::FillSmartData(ATA_SMART_INFO& asi) {
    // Reset first, so a block with no entries leaves a count of 0.
    asi.AttributeCount = 0;
    int j = 0;
    // SmartReadData must hold the 2-byte header followed by kMaxAttributes entries of 12 bytes.
    for (int i = 0; i < kMaxAttributes; ++i) {
        // An empty entry is copied too; the next entry overwrites its slot.
        SMART_ATTRIBUTE& attribute = asi.Attribute[j];
        // The entry is copied byte for byte into the attribute's layout.
        std::memcpy(&attribute, asi.SmartReadData + kBlockHeaderSize + kEntrySize * i, kEntrySize);
        if (attribute.Id == 0) continue;
        // Fixed rules run before vendor rules for each attribute, in block order, so a later
        // attribute can overwrite a value an earlier one set.
        ApplyFixedRules(asi, attribute);
        ApplyVendorValueRules(asi, attribute, ValueRuleVariant::FillSmartData);
        ++j;
    }
    asi.AttributeCount = j;
    // FALSE when every entry had id 0.
    return j > 0 ? platform::TRUE : platform::FALSE;
}

platform::BOOL CAtaSmart::FillSmartThreshold(ATA_SMART_INFO& asi) {
    // The count and the Attribute ids left by FillSmartData are read here.
    const int attributeCount = ValidAttributeCount(asi);
    // A slot that finds no threshold below must not keep the one of an earlier reading.
    for (int j = 0; j < attributeCount; ++j) asi.Threshold[j] = SMART_THRESHOLD{};

    int count = 0;
    for (int i = 0; i < kMaxAttributes; ++i) {
        SMART_THRESHOLD threshold;
        // Same layout as the attribute block: entry i is at byte 2 + 12 * i.
        std::memcpy(&threshold, asi.SmartReadThreshold + kBlockHeaderSize + kEntrySize * i, kEntrySize);
        if (threshold.Id == 0) continue;
        // Every slot with this id receives the threshold and adds to count, so an id held in two
        // slots counts twice.
        for (int j = 0; j < attributeCount; ++j) {
            if (asi.Attribute[j].Id == threshold.Id) {
                asi.Threshold[j] = threshold;
                ++count;
            }
        }
    }

    // Micron drives without a threshold block keep each threshold in the attribute's vendor byte.
    if (asi.DiskVendorId == DISK_VENDOR_MICRON && count == 0) {
        // Each slot whose vendor byte is nonzero takes that byte as its threshold: a Reserved of
        // 10 gives that slot's id a threshold of 10.
        for (int k = 0; k < kMaxAttributes; ++k) {
            if (asi.Attribute[k].Reserved == 0) continue;
            asi.Threshold[k].Id = asi.Attribute[k].Id;
            asi.Threshold[k].ThresholdValue = asi.Attribute[k].Reserved;
            ++count;
        }
    }
    // FALSE when no threshold was placed.
    return count > 0 ? platform::TRUE : platform::FALSE;
}

}  // namespace oculon
