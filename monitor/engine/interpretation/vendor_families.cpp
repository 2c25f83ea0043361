/*
 * Sorts an ATA drive into a vendor family and sets the family-dependent fields of its record:
 * vendor id, vendor code, SMART key text, host read/write unit and life-source flags.
 * ClassifySsdVendor first settles whether the drive is an SSD; every other drive gets the general
 * family. For an SSD it walks kFamilyRules in order, and the first predicate that returns true
 * decides the family. A predicate tests model text, firmware text or the leading attribute ids,
 * and some also write the key, unit and flags themselves, even when they return false. After a
 * match, ApplyVendorValueRules runs over every valid attribute.
 */
#include "engine/interpretation/vendor_families.h"

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/ata_smart.h"
#include "engine/interpretation/firmware_text.h"
#include "platform/text.h"
#include "engine/interpretation/smart_attributes.h"

namespace oculon {
namespace {

using Ids = std::initializer_list<BYTE>;

// The record's attributes begin with exactly these ids, in this order.
bool HasSignature(const ATA_SMART_INFO& asi, Ids ids) {
    // A signature longer than the valid attribute count fails at once, so indexing never passes
    // the entries the record holds. The test is on a prefix: attributes after the last listed id
    // are not checked. For example, a 6-id signature against a record with 5 valid attributes
    // returns false.
    if (static_cast<int>(ids.size()) > ValidAttributeCount(asi)) return false;
    int i = 0;
    for (const BYTE id : ids) {
        if (asi.Attribute[i++].Id != id) return false;
    }
    return true;
}

// Returns true on the first signature that matches as a prefix. An empty list of signatures gives
// false.
bool HasAnySignature(const ATA_SMART_INFO& asi, std::initializer_list<Ids> signatures) {
    for (const Ids& ids : signatures) {
        if (HasSignature(asi, ids)) return true;
    }
    return false;
}

// The Micron and OCZ tests compare an upper-cased model.
std::wstring UpperModel(const ATA_SMART_INFO& asi) { return platform::AsciiUpper(asi.Model); }

// ---- the families without a named predicate ----

platform::BOOL IsWdc(ATA_SMART_INFO& asi) { return BeginsWith(asi.Model, L"WDC "); }

// The single-attribute test reads AttributeCount directly rather than ValidAttributeCount.
platform::BOOL IsMtron(ATA_SMART_INFO& asi) {
    return (asi.AttributeCount == 1 && asi.Attribute[0].Id == 0xBB) || BeginsWith(asi.Model, L"MTRON");
}

// An ADATA SU700 model matches by name even when its attribute list differs from the signature.
platform::BOOL IsJMicron66x(ATA_SMART_INFO& asi) {
    return HasSignature(asi, {0x01, 0x02, 0x03, 0x05, 0x07, 0x08, 0x09, 0x0A, 0x0C, 0xA7, 0xA8, 0xA9, 0xAA, 0xAD, 0xAF}) ||
           BeginsWith(asi.Model, L"ADATA SU700");
}

platform::BOOL IsJMicron61x(ATA_SMART_INFO& asi) {
    return HasSignature(asi, {0x01, 0x02, 0x03, 0x05, 0x07, 0x08, 0x09, 0x0A, 0x0C, 0xA8, 0xAF, 0xC0, 0xC2});
}

platform::BOOL IsIndilinx(ATA_SMART_INFO& asi) { return HasSignature(asi, {0x01, 0x09, 0x0C, 0xB8, 0xC3, 0xC4}); }

platform::BOOL IsJMicron60x(ATA_SMART_INFO& asi) { return HasSignature(asi, {0x0C, 0x09, 0xC2, 0xE5, 0xE8, 0xE9}); }

platform::BOOL IsIntelDc(ATA_SMART_INFO& asi) { return Contains(asi.Model, L"INTEL SSDSCKHB"); }

// Any model containing INTEL matches here. Models containing INTEL SSDSCKHB never reach this rule,
// because the Intel DC rule comes before it in the table.
platform::BOOL IsIntel(ATA_SMART_INFO& asi) {
    return Contains(asi.Model, L"INTEL") || HasAnySignature(asi, {
                                                {0x03, 0x04, 0x05, 0x09, 0x0C, 0xC0, 0xE8, 0xE9},
                                                {0x03, 0x04, 0x05, 0x09, 0x0C, 0xC0, 0xE1},
                                                {0x03, 0x04, 0x05, 0x09, 0x0C, 0xAA, 0xAB, 0xAC},
                                            });
}

platform::BOOL IsSandForce(ATA_SMART_INFO& asi) {
    return Contains(asi.Model, L"SandForce") ||
           HasAnySignature(asi, {{0x01, 0x05, 0x09, 0x0C, 0x0D, 0x64, 0xAA}, {0x01, 0x05, 0x09, 0x0C, 0xAB, 0xAC}});
}

platform::BOOL IsSsstc(ATA_SMART_INFO& asi) { return ContainsAny(asi.Model, {L"CV8-", L"CVB-", L"ER2-"}); }

platform::BOOL IsPlextor(ATA_SMART_INFO& asi) {
    return BeginsWithAny(asi.Model, {L"PLEXTOR", L"LITEON", L"CV6-CQ", L"CSSD-S6T128NM3PQ", L"CSSD-S6T256NM3PQ"}) ||
           HasSignature(asi, {0x01, 0x05, 0x09, 0x0C, 0xB1, 0xB2, 0xB5, 0xB6});
}

platform::BOOL IsToshiba(ATA_SMART_INFO& asi) { return BeginsWith(asi.Model, L"TOSHIBA"); }
platform::BOOL IsCorsair(ATA_SMART_INFO& asi) { return BeginsWith(asi.Model, L"Corsair"); }

platform::BOOL IsRealtek(ATA_SMART_INFO& asi) {
    return HasSignature(asi, {0x01, 0x05, 0x09, 0x0C, 0xA1, 0xA2, 0xA3, 0xA4, 0xA6, 0xA7});
}

platform::BOOL IsKioxia(ATA_SMART_INFO& asi) { return Contains(asi.Model, L"KIOXIA"); }

platform::BOOL IsPhison(ATA_SMART_INFO& asi) {
    return HasAnySignature(asi, {{0x01, 0x09, 0x0C, 0xA8, 0xAA, 0xAD, 0xC0, 0xDA, 0xE7, 0xF1},
                                 {0x01, 0x09, 0x0C, 0xA8, 0xAA, 0xAD, 0xC0, 0xC2, 0xDA, 0xE7, 0xF1}});
}

platform::BOOL IsMarvell(ATA_SMART_INFO& asi) {
    return HasAnySignature(asi, {{0x05, 0x09, 0x0C, 0xA4, 0xA5, 0xA6, 0xA7}, {0x05, 0x09, 0x0C, 0xA1, 0xA4, 0xA5, 0xA6, 0xA7}});
}

platform::BOOL IsMaxiotekBySignature(ATA_SMART_INFO& asi) { return HasSignature(asi, {0x05, 0x09, 0x0C, 0xA7, 0xA8, 0xA9}); }
platform::BOOL IsMaxiotekByModel(ATA_SMART_INFO& asi) { return BeginsWith(asi.Model, L"Maxio"); }

platform::BOOL IsApacer(ATA_SMART_INFO& asi) {
    // A firmware revision beginning with AP, SF or PN matches whatever the model, but only for
    // drives that every earlier rule rejected.
    return BeginsWith(asi.Model, L"Apacer") || BeginsWithAny(asi.FirmwareRev, {L"AP", L"SF", L"PN"});
}

platform::BOOL IsYmtc(ATA_SMART_INFO& asi) { return Contains(asi.Model, L"ZHITAI"); }
platform::BOOL IsScy(ATA_SMART_INFO& asi) { return BeginsWith(asi.Model, L"SCY"); }

// ---- what some families set once they match ----

void SetWdcUnit(ATA_SMART_INFO& asi) {
    // This is the WDC rule's follow-up step. A model containing SA530 gets 16MB units, and every
    // other WDC model gets 1GB.
    asi.HostReadsWritesUnit = Contains(asi.Model, L"SA530") ? HOST_RW_UNIT_16MB : HOST_RW_UNIT_1GB;
}

void IgnoreThresholds(ATA_SMART_INFO& asi) { asi.IsThresholdIgnored = 1; }
void MarkSandForce(ATA_SMART_INFO& asi) { asi.IsSandForce = 1; }
void ReadLifeFromRaw(ATA_SMART_INFO& asi) { asi.FlagLifeRawValue = 1; }

// For the two exception shapes (model "SSD…" with firmware "FW…", or model "WT200…"),
// FlagLifeRawValue is left as it was, not cleared.
void SetSiliconMotionLife(ATA_SMART_INFO& asi) {
    const bool exception =
        (BeginsWith(asi.Model, L"SSD") && BeginsWith(asi.FirmwareRev, L"FW")) || BeginsWith(asi.Model, L"WT200");
    if (!exception) asi.FlagLifeRawValue = 1;
}

void SetPhisonLifeAndUnit(ATA_SMART_INFO& asi) {
    asi.FlagLifeRawValue = 1;
    // Firmware beginning with S9 gives 1MB units and any other gives 1GB. This runs after the
    // rule's unit field, so it has the last word on the unit.
    asi.HostReadsWritesUnit = BeginsWith(asi.FirmwareRev, L"S9") ? HOST_RW_UNIT_1MB : HOST_RW_UNIT_1GB;
}

// ---- the classification table ----

constexpr int kUnitUnchanged = -1;

// A row of the classification table. Only family and matches are required; the defaults leave the
// key to SetFamily, keep the unit as it is and run no follow-up.
struct FamilyRule {
    DiskVendor family;
    platform::BOOL (*matches)(ATA_SMART_INFO&);  // may itself set key, unit and flags
    const wchar_t* key = nullptr;                // nullptr: the family's first key text
    // True when the predicate itself writes SmartKeyName, as IsSeagateDisk, IsSanDiskSsd and
    // IsKingstonSsd do. Classification then sets only the id and code, so the predicate's key
    // survives.
    bool keyFromPredicate = false;
    // When set, this overwrites whatever unit the predicate wrote.
    int unit = kUnitUnchanged;
    // This runs after the unit override, so it can replace both the unit and the flags.
    void (*then)(ATA_SMART_INFO&) = nullptr;
};

// In order; the first family that matches is the drive's.
const FamilyRule kFamilyRules[] = {
    {DISK_VENDOR_WDC, IsWdc, nullptr, false, kUnitUnchanged, SetWdcUnit},
    {DISK_VENDOR_SEAGATE, IsSeagateDisk, nullptr, true},
    {DISK_VENDOR_MTRON, IsMtron},
    {DISK_VENDOR_JMICRON, IsJMicron66x, L"SmartJMicron66x"},
    {DISK_VENDOR_JMICRON, IsJMicron61x, L"SmartJMicron61x"},
    {DISK_VENDOR_INDILINX, IsIndilinx, nullptr, false, kUnitUnchanged, IgnoreThresholds},
    {DISK_VENDOR_JMICRON, IsJMicron60x, L"SmartJMicron60x", false, kUnitUnchanged, IgnoreThresholds},
    {DISK_VENDOR_INTEL_DC, IsIntelDc},
    {DISK_VENDOR_INTEL, IsIntel},
    {DISK_VENDOR_SAMSUNG, IsSamsungSsd},
    {DISK_VENDOR_MICRON_MU02, IsMicronMu02},
    {DISK_VENDOR_MICRON, IsMicronSsd},
    {DISK_VENDOR_SANDFORCE, IsSandForce, nullptr, false, kUnitUnchanged, MarkSandForce},
    {DISK_VENDOR_OCZ, IsOczSsd},
    {DISK_VENDOR_OCZ_VECTOR, IsOczVectorSsd},
    {DISK_VENDOR_SSSTC, IsSsstc},
    {DISK_VENDOR_PLEXTOR, IsPlextor},
    {DISK_VENDOR_SANDISK, IsSanDiskSsd, nullptr, true},
    {DISK_VENDOR_KINGSTON, IsKingstonSsd, nullptr, true},
    {DISK_VENDOR_TOSHIBA, IsToshiba},
    {DISK_VENDOR_CORSAIR, IsCorsair},
    {DISK_VENDOR_REALTEK, IsRealtek, nullptr, false, HOST_RW_UNIT_1GB},
    {DISK_VENDOR_SKHYNIX, IsSkHynixSsd},
    {DISK_VENDOR_KIOXIA, IsKioxia, nullptr, false, HOST_RW_UNIT_32MB},
    {DISK_VENDOR_SILICON_MOTION, IsSiliconMotionSsd, nullptr, false, kUnitUnchanged, SetSiliconMotionLife},
    {DISK_VENDOR_PHISON, IsPhison, nullptr, false, kUnitUnchanged, SetPhisonLifeAndUnit},
    {DISK_VENDOR_MARVELL, IsMarvell, nullptr, false, HOST_RW_UNIT_1GB},
    {DISK_VENDOR_MAXIOTEK, IsMaxiotekBySignature, nullptr, false, HOST_RW_UNIT_512B},
    {DISK_VENDOR_MAXIOTEK, IsMaxiotekByModel, nullptr, false, HOST_RW_UNIT_512B},
    {DISK_VENDOR_APACER, IsApacer, nullptr, false, HOST_RW_UNIT_512B, ReadLifeFromRaw},
    {DISK_VENDOR_YMTC, IsYmtc, nullptr, false, HOST_RW_UNIT_512B},
    {DISK_VENDOR_SCY, IsScy, nullptr, false, HOST_RW_UNIT_32MB},
};

// family indexes kDiskVendorKeyNames and kDiskVendorCodes, so it must be a valid DiskVendor below
// the arrays' size.
void SetFamily(ATA_SMART_INFO& asi, DiskVendor family, const wchar_t* key) {
    asi.DiskVendorId = family;
    asi.SmartKeyName = key != nullptr ? key : kDiskVendorKeyNames[family];
    asi.DiskVendorCode = kDiskVendorCodes[family];
}

// Only entries within ValidAttributeCount are passed on, using the Classification variant of the
// rules.
void ApplyClassifiedValues(ATA_SMART_INFO& asi) {
    const int count = ValidAttributeCount(asi);
    for (int i = 0; i < count; ++i) ApplyVendorValueRules(asi, asi.Attribute[i], ValueRuleVariant::Classification);
}

// A first matching line of a family's model sub-table gives its key, unit and life source.
struct ModelLine {
    std::array<std::wstring_view, 7> containsAny;  // none given: any model
    // A second text that must also appear in the model; nullptr skips this test.
    const wchar_t* alsoContains;
    const wchar_t* key;
    // Written on every match, replacing any earlier unit.
    int unit;
    // A pointer to an int member of the record that is set to 1 on a match. It is never cleared,
    // and nullptr leaves the flags alone.
    int ATA_SMART_INFO::*flag;  // set to 1, or none
};

// The model contains one of the line's texts; a line that gives none holds for any model.
bool LineMatches(std::wstring_view model, const std::array<std::wstring_view, 7>& parts) {
    // Empty views are the unused slots of the fixed array. given records whether the line names
    // any text at all, so a line written as {} returns true for every model.
    bool given = false;
    for (const std::wstring_view part : parts) {
        if (part.empty()) continue;
        given = true;
        if (Contains(model, part)) return true;
    }
    return !given;
}

// The first line the model matches gives the key text, the unit and a life-source flag.
template <std::size_t N>
bool ApplyFirstMatchingLine(ATA_SMART_INFO& asi, const ModelLine (&lines)[N]) {
    // Lines are tried in order. Only the first match writes key, unit and flag; with no match the
    // record is left untouched and the result is false.
    for (const ModelLine& line : lines) {
        const bool matches = LineMatches(asi.Model, line.containsAny) &&
                             (line.alsoContains == nullptr || Contains(asi.Model, line.alsoContains));
        if (!matches) continue;
        asi.SmartKeyName = line.key;
        asi.HostReadsWritesUnit = line.unit;
        if (line.flag != nullptr) asi.*line.flag = 1;
        return true;
    }
    return false;
}

}  // namespace

// Decides by model text alone. ClassifySsdVendor also accepts a record whose IsSsd is already
// nonzero.
platform::BOOL IsSsdModel(const ATA_SMART_INFO& asi) {
    const bool ssd =
        BeginsWithAny(asi.Model, {L"OCZ", L"SPCC", L"PATRIOT", L"PHOTOFAST", L"STT_FTM", L"Super Talent"}) ||
        ContainsAny(asi.Model, {L"Solid", L"SSD", L"SiliconHardDisk"});
    return ssd;
}

// The IronWolf signature is tried first and wins over the model tests. Otherwise the model must
// begin with Seagate, ZA, or ST but not STT; all of these get 1GB units.
platform::BOOL IsSeagateDisk(ATA_SMART_INFO& asi) {
    if (HasSignature(asi, {0x01, 0x05, 0x09, 0x0C, 0x64, 0x66, 0x67, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xB1, 0xB7, 0xBB})) {
        asi.SmartKeyName = L"SmartSeagateIronWolf";
        asi.HostReadsWritesUnit = HOST_RW_UNIT_1GB;
        return platform::TRUE;
    }
    const std::wstring& model = asi.Model;
    if (!(BeginsWith(model, L"Seagate") || (BeginsWith(model, L"ST") && !BeginsWith(model, L"STT")) ||
          BeginsWith(model, L"ZA"))) {
        return platform::FALSE;
    }
    asi.HostReadsWritesUnit = HOST_RW_UNIT_1GB;
    if (Contains(model, L"BarraCuda")) {
        asi.SmartKeyName = L"SmartSeagateBarraCuda";
        asi.FlagLifeRawValue = 1;
    } else {
        asi.SmartKeyName = L"SmartSeagate";
        // Unlike BarraCuda, a plain Seagate model containing HM or FP has FlagLifeRawValue
        // explicitly cleared to 0.
        asi.FlagLifeRawValue = ContainsAny(model, {L"HM", L"FP"}) ? 0 : 1;
    }
    return platform::TRUE;
}

// The first signature sets 1GB units and keeps the table's default key. When called from
// ClassifySsdVendor, IsSsd is already nonzero, so the model test there reduces to SAMSUNG or MZ-.
platform::BOOL IsSamsungSsd(ATA_SMART_INFO& asi) {
    if (HasSignature(asi, {0x05, 0x09, 0x0C, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xB2, 0xB4})) {
        asi.HostReadsWritesUnit = HOST_RW_UNIT_1GB;
        return platform::TRUE;
    }
    const bool samsung = HasAnySignature(asi, {
                             {0x05, 0x09, 0x0C, 0xB1, 0xB3, 0xB5, 0xB6},
                             {0x09, 0x0C, 0xB2, 0xB3, 0xB4},
                             {0x09, 0x0C, 0xB1, 0xB2, 0xB3, 0xB4, 0xB7},
                             {0x09, 0x0C, 0xAF, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4},
                         }) ||
                         (ContainsAny(asi.Model, {L"SAMSUNG", L"MZ-"}) && asi.IsSsd);
    return samsung;
}

// The model is upper-cased first. A Crucial-style name whose firmware begins with MU01 is rejected
// here; if its model begins with MTFD, IsMicronSsd, the next rule, then takes it.
platform::BOOL IsMicronMu02(ATA_SMART_INFO& asi) {
    const std::wstring model = UpperModel(asi);
    if (BeginsWithAny(model, {L"MICRON_M600", L"MICRON M600", L"MICRON_M550", L"MICRON M550", L"MICRON_M510",
                              L"MICRON M510", L"MICRON_M500", L"MICRON M500", L"MICRON_1300", L"MICRON 1300",
                              L"MICRON_1100", L"MICRON 1100"})) {
        asi.HostReadsWritesUnit = HOST_RW_UNIT_512B;
        return platform::TRUE;
    }
    const bool crucialName = ContainsAny(model, {L"M500SSD", L"MX500SSD", L"BX500SSD", L"MX300SSD", L"BX300SSD",
                                                 L"MX200SSD", L"BX200SSD", L"MX100SSD", L"BX100SSD"}) ||
                             BeginsWith(model, L"MTFD");
    if (crucialName && !BeginsWith(asi.FirmwareRev, L"MU01")) {
        asi.HostReadsWritesUnit = HOST_RW_UNIT_32MB;
        return platform::TRUE;
    }
    return platform::FALSE;
}

// Writes no unit, so the record keeps whatever unit it had when this rule was reached.
platform::BOOL IsMicronSsd(ATA_SMART_INFO& asi) {
    const std::wstring model = UpperModel(asi);
    const bool micron =
        HasSignature(asi, {0x01, 0x05, 0x09, 0x0C, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xB5, 0xB7}) ||
        BeginsWithAny(model, {L"P600", L"C600", L"M6-", L"M600", L"P500", L"C500", L"M5-", L"M500", L"P400", L"C400",
                              L"M4-", L"M400", L"P300", L"C300", L"M3-", L"M300"}) ||
        (BeginsWith(model, L"CT") && Contains(model, L"SSD")) ||
        BeginsWithAny(model, {L"CRUCIAL", L"MICRON", L"MTFD"});
    return micron;
}

// The model must begin with OCZ and also either begin with OCZ-TRION or carry the listed
// signature.
platform::BOOL IsOczSsd(ATA_SMART_INFO& asi) {
    const std::wstring model = UpperModel(asi);
    const bool ocz = BeginsWith(model, L"OCZ") &&
                     (BeginsWith(model, L"OCZ-TRION") || HasSignature(asi, {0x01, 0x03, 0x04, 0x05, 0x09, 0x0C, 0xE8, 0xE9}));
    return ocz;
}

// Because this rule runs after IsOczSsd, it takes every OCZ model that IsOczSsd rejected. An OCZ
// model that matched the earlier SandForce rule never gets here.
platform::BOOL IsOczVectorSsd(ATA_SMART_INFO& asi) {
    const bool vector = HasSignature(asi, {0x05, 0x09, 0x0C, 0xAB, 0xAE, 0xC3, 0xC4, 0xC5, 0xC6}) ||
                        BeginsWithAny(UpperModel(asi), {L"PANASONIC RP-SSB", L"OCZ"});
    return vector;
}

// Returns true for every model containing SanDisk. For example, an X600 model without 2280 misses
// the first line and falls through to the final {} line: SmartSanDiskGb, 1GB units,
// FlagLifeRawByte1.
platform::BOOL IsSanDiskSsd(ATA_SMART_INFO& asi) {
    if (!Contains(asi.Model, L"SanDisk")) return platform::FALSE;
    static const ModelLine kLines[] = {
        {{L"X600"}, L"2280", L"SmartSanDiskGb", HOST_RW_UNIT_512B, &ATA_SMART_INFO::FlagLifeRawByte1},
        {{L"X400", L"X300"}, nullptr, L"SmartSanDiskGb", HOST_RW_UNIT_512B, &ATA_SMART_INFO::FlagLifeRawByte1},
        {{L"X110", L"SD5"}, nullptr, L"SmartSanDiskGb", HOST_RW_UNIT_512B, &ATA_SMART_INFO::FlagLifeRawByte1},
        {{L"iSSD P4"}, nullptr, L"SmartSanDiskGb", HOST_RW_UNIT_512B, nullptr},
        {{L"G1001"}, nullptr, L"SmartSanDiskGb", HOST_RW_UNIT_1GB, &ATA_SMART_INFO::FlagLifeAttributeE9},
        {{L"SSD U100", L"SSD U110", L"SSD i100", L"SSD i110", L"SDSSDP", L"SDSSDRC", L"pSSD"}, nullptr,
         L"SmartSanDisk", HOST_RW_UNIT_512B, &ATA_SMART_INFO::FlagLifeRawHundredths},
        {{}, nullptr, L"SmartSanDiskGb", HOST_RW_UNIT_1GB, &ATA_SMART_INFO::FlagLifeRawByte1},
    };
    // The result is not needed, because the last line names no text and always matches.
    ApplyFirstMatchingLine(asi, kLines);
    return platform::TRUE;
}

// Unlike SanDisk, a KINGSTON model matching no line returns false, and classification moves on to
// the later rules.
platform::BOOL IsKingstonSsd(ATA_SMART_INFO& asi) {
    if (!Contains(asi.Model, L"KINGSTON")) return platform::FALSE;
    static const ModelLine kLines[] = {
        {{L"SM2280", L"SEDC400", L"SKC310", L"SHSS", L"SUV300", L"SKC400"}, nullptr, L"SmartKingston",
         HOST_RW_UNIT_1GB, nullptr},
        {{L"SA400"}, nullptr, L"SmartKingstonSA400", HOST_RW_UNIT_1GB, &ATA_SMART_INFO::FlagLifeRawValue},
        {{L"KC600"}, nullptr, L"SmartKingstonKC600", HOST_RW_UNIT_32MB, nullptr},
        {{L"DC500"}, nullptr, L"SmartKingstonDC500", HOST_RW_UNIT_1GB, nullptr},
        {{L"SUV400", L"SUV500"}, nullptr, L"SmartKingstonSuv", HOST_RW_UNIT_1GB, nullptr},
    };
    return ApplyFirstMatchingLine(asi, kLines) ? platform::TRUE : platform::FALSE;
}

// Unit and flags are written on every call, even when the result is false. For example, a
// non-hynix SSD that reaches the Silicon Motion rule keeps the 1GB unit set here, since that rule
// sets no unit. The generic fallback does overwrite the unit.
platform::BOOL IsSkHynixSsd(ATA_SMART_INFO& asi) {
    const std::wstring& model = asi.Model;
    const bool hynix = Contains(model, L"SK hynix") || BeginsWithAny(model, {L"HFS", L"SHG"});
    // These settings are made whatever the answer; a later family may replace the unit.
    const bool hfs = Contains(model, L"HFS");
    // TND and MND are tested before TNF. A model containing HFS together with both sets of texts
    // takes the increment branch.
    if (hfs && ContainsAny(model, {L"TND", L"MND"})) {
        asi.FlagLifeRawValueIncrement = 1;
        asi.HostReadsWritesUnit = HOST_RW_UNIT_1GB;
    } else if (hfs && Contains(model, L"TNF")) {
        asi.FlagLifeRawValue = 1;
        asi.HostReadsWritesUnit = HOST_RW_UNIT_1GB;
    } else if (ContainsAny(model, {L"SC311", L"SC401"})) {
        asi.FlagLifeRawValue = 1;
        asi.HostReadsWritesUnit = HOST_RW_UNIT_512B;
    } else {
        asi.HostReadsWritesUnit = HOST_RW_UNIT_1GB;
    }
    return hynix;
}

platform::BOOL IsSiliconMotionSsd(ATA_SMART_INFO& asi) {
    // Two bytes at offset 400 of the raw SMART read buffer must read TS or SM. This mark is
    // consulted only for models beginning with TS.
    const BYTE* mark = asi.SmartReadData + 400;
    const bool markedTs = (mark[0] == 'T' && mark[1] == 'S') || (mark[0] == 'S' && mark[1] == 'M');
    const bool siliconMotion = HasAnySignature(asi, {
                                   {0x01, 0x05, 0x09, 0x0C, 0xA0, 0xA1, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7},
                                   {0x01, 0x05, 0x09, 0x0C, 0xA0, 0xA1, 0xA3, 0x94, 0x95, 0x96, 0x97},
                                   {0x01, 0x05, 0x09, 0x0C, 0x94, 0x95, 0x96, 0x97, 0x9F, 0xA0, 0xA1},
                               }) ||
                               (BeginsWith(asi.Model, L"TS") && markedTs) || BeginsWith(asi.Model, L"ADATA SX950");
    return siliconMotion;
}

// A model recognised by IsSsdModel sets IsSsd. A non-SSD gets the general family and classified
// values but keeps its unit unchanged.
void CAtaSmart::ClassifySsdVendor(ATA_SMART_INFO& asi) {
    if (IsSsdModel(asi)) {
        asi.IsSsd = 1;
    } else if (!asi.IsSsd) {
        SetFamily(asi, DISK_VENDOR_GENERAL, nullptr);
        ApplyClassifiedValues(asi);
        return;
    }

    // Predicates of rules that return false may already have written unit, key or flags before a
    // later rule matches.
    for (const FamilyRule& rule : kFamilyRules) {
        if (!rule.matches(asi)) continue;
        // The predicate has already written SmartKeyName, so SetFamily is bypassed to avoid
        // replacing it with the default key.
        if (rule.keyFromPredicate) {
            asi.DiskVendorId = rule.family;
            asi.DiskVendorCode = kDiskVendorCodes[rule.family];
        } else {
            SetFamily(asi, rule.family, rule.key);
        }
        // The unit override comes after the predicate and before the follow-up step, so then has
        // the final say.
        if (rule.unit != kUnitUnchanged) asi.HostReadsWritesUnit = rule.unit;
        if (rule.then != nullptr) rule.then(asi);
        ApplyClassifiedValues(asi);
        return;
    }

    // An SSD of no known family gets no vendor values here.
    asi.HostReadsWritesUnit = BeginsWith(asi.Model, L"ADATA SP580") ? HOST_RW_UNIT_512B : HOST_RW_UNIT_NONE;
    // Unlike the other two paths, ApplyClassifiedValues is not run here.
    SetFamily(asi, DISK_VENDOR_SSD, nullptr);
}

}  // namespace oculon
