/*
 * Checks the drive rating of RateDisk against hand-built SMART records. Each StatusCase describes
 * a drive by its kind, vendor family, attribute entries and life-related flags. RatedRecord turns
 * a case into an ATA_SMART_INFO, and the test compares the rating with the case's expected status.
 * Two sweeps run every attribute id through the hard-disk and SSD threshold rules and through the
 * per-family life table, with the local predicates RatesHardDisk and IsLifeAttribute giving the
 * expected answer. The remaining tests cover the confirmation flags, a count past thirty entries,
 * and the NVMe rules, which read the critical warning, spare and life instead of thresholds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/interpretation/disk_status.h"
#include "engine/interpretation/smart_attributes.h"
#include "smart_blocks.h"

namespace {

using namespace oculon;

// One attribute and its matching threshold entry. current is written as both the current and the
// worst value. raw is split little-endian over six raw bytes, so any bits above 48 are dropped;
// 0xFFFFFFFFFFFF fills all six bytes exactly.
struct Entry {
    std::uint8_t id;
    std::uint8_t current;
    std::uint8_t threshold = 0;
    std::uint64_t raw = 0;
};

enum Kind { kHardDisk, kSsd };

// The trailing fields default to 0 so that table rows spell out only what they need. Positional
// values after status fill unit, rawValue, rawValueIncrement, attributeE9 and thresholdIgnored in
// that order, so a trailing 0, 0, 0, 0, 1 sets only thresholdIgnored.
struct StatusCase {
    const char* what;
    Kind kind;
    int family;
    std::vector<Entry> entries;
    int status;
    int unit = 0;
    int rawValue = 0;           // FlagLifeRawValue
    int rawValueIncrement = 0;  // FlagLifeRawValueIncrement
    int attributeE9 = 0;        // FlagLifeAttributeE9
    int thresholdIgnored = 0;
};

// Starts from the unknown defaults, then sets a model and both confirmation flags, so only the
// case's own values decide the rating.
ATA_SMART_INFO RatedRecord(const StatusCase& c) {
    ATA_SMART_INFO r;
    ApplyNewRecordValues(r);
    r.Model = L"TEST";
    r.IsSmartCorrect = 1;
    r.IsThresholdCorrect = 1;
    r.IsSsd = c.kind == kSsd;
    r.DiskVendorId = c.family;
    r.HostReadsWritesUnit = c.unit;
    r.FlagLifeRawValue = c.rawValue;
    r.FlagLifeRawValueIncrement = c.rawValueIncrement;
    r.FlagLifeAttributeE9 = c.attributeE9;
    r.IsThresholdIgnored = c.thresholdIgnored;
    // Each entry fills Attribute and Threshold at the same index, which keeps every threshold
    // paired with its attribute. AttributeCount advances once per entry.
    for (const Entry& e : c.entries) {
        SMART_ATTRIBUTE& a = r.Attribute[r.AttributeCount];
        a.Id = e.id;
        a.CurrentValue = e.current;
        a.WorstValue = e.current;
        // Example: raw 0x100 gives RawValue[0] = 0x00 and RawValue[1] = 0x01, which is what the
        // "SandForce 0x01 with raw byte 1" row relies on.
        for (int k = 0; k < 6; ++k) a.RawValue[k] = static_cast<std::uint8_t>(e.raw >> (8 * k));
        r.Threshold[r.AttributeCount].Id = e.id;
        r.Threshold[r.AttributeCount].ThresholdValue = e.threshold;
        ++r.AttributeCount;
    }
    return r;
}

// Each row holds a description, kind, family, entries as {id, current, threshold, raw}, the
// expected status and then the optional trailing fields. The rows expect the following. A hard
// disk is GOOD only once a tested id such as 0x05 passes. A current value equal to its threshold
// passes, and a zero threshold never fails. A failing listed id gives BAD even without a tested
// entry. A repeated nonzero id gives UNKNOWN even after a failure, while repeated id 0x00 does
// not.
const StatusCase kAtaCases[] = {
    {"no attributes", kHardDisk, DISK_VENDOR_GENERAL, {}, DISK_STATUS_UNKNOWN},
    {"thresholds pass, nothing tested", kHardDisk, DISK_VENDOR_GENERAL, {{0x01, 100, 50}}, DISK_STATUS_UNKNOWN},
    {"0x05 tests a hard disk", kHardDisk, DISK_VENDOR_GENERAL, {{0x01, 100, 50}, {0x05, 100, 36, 0xFFFFFFFFFFFF}},
     DISK_STATUS_GOOD},
    {"0xC5 tests a hard disk", kHardDisk, DISK_VENDOR_GENERAL, {{0xC5, 100, 0}}, DISK_STATUS_GOOD},
    {"0xC6 tests a hard disk", kHardDisk, DISK_VENDOR_GENERAL, {{0xC6, 100, 0}}, DISK_STATUS_GOOD},
    {"0x0E is not rated", kHardDisk, DISK_VENDOR_GENERAL, {{0x0E, 10, 50}, {0x05, 100, 36}}, DISK_STATUS_GOOD},
    {"0x0D below threshold", kHardDisk, DISK_VENDOR_GENERAL, {{0x0D, 10, 50}, {0x05, 100, 36}}, DISK_STATUS_BAD},
    {"bad without a tested entry", kHardDisk, DISK_VENDOR_GENERAL, {{0x03, 10, 50}}, DISK_STATUS_BAD},
    {"at the threshold passes", kHardDisk, DISK_VENDOR_GENERAL, {{0x0D, 50, 50}, {0x05, 100, 36}}, DISK_STATUS_GOOD},
    {"a zero threshold never fails", kHardDisk, DISK_VENDOR_GENERAL, {{0x0D, 0, 0}, {0x05, 100, 36}}, DISK_STATUS_GOOD},
    {"0xC2 is not rated", kHardDisk, DISK_VENDOR_GENERAL, {{0xC2, 10, 50}}, DISK_STATUS_UNKNOWN},
    {"0xC2 is not rated on an SSD", kSsd, DISK_VENDOR_SSD, {{0xC2, 10, 50}}, DISK_STATUS_GOOD},
    {"0xFE on a hard disk", kHardDisk, DISK_VENDOR_GENERAL, {{0xFE, 1, 2}, {0x05, 100}}, DISK_STATUS_BAD},
    {"0xBE is not rated on a hard disk", kHardDisk, DISK_VENDOR_GENERAL, {{0xBE, 1, 2}, {0x05, 100}}, DISK_STATUS_GOOD},
    {"0xD2 is not rated on a hard disk", kHardDisk, DISK_VENDOR_GENERAL, {{0xD2, 1, 2}, {0x05, 100}}, DISK_STATUS_GOOD},

    {"SSD below threshold", kSsd, DISK_VENDOR_SSD, {{0x01, 10, 50}}, DISK_STATUS_BAD},
    {"SSD any id is rated", kSsd, DISK_VENDOR_SSD, {{0xBE, 10, 50}}, DISK_STATUS_BAD},
    {"SSD ignoring thresholds", kSsd, DISK_VENDOR_INDILINX, {{0x01, 10, 50}}, DISK_STATUS_GOOD, 0, 0, 0, 0, 1},
    {"SSD without thresholds", kSsd, DISK_VENDOR_SSD, {{0x01, 10, 0}}, DISK_STATUS_UNKNOWN},
    {"SSD: 0x05 does not test", kSsd, DISK_VENDOR_SSD, {{0x05, 100, 0}}, DISK_STATUS_UNKNOWN},
    {"SandForce idle 0x01", kSsd, DISK_VENDOR_SANDFORCE, {{0x01, 0, 50, 0}}, DISK_STATUS_GOOD},
    {"SandForce 0x01 with a raw count", kSsd, DISK_VENDOR_SANDFORCE, {{0x01, 0, 50, 1}}, DISK_STATUS_BAD},
    {"SandForce 0x01 with raw byte 1", kSsd, DISK_VENDOR_SANDFORCE, {{0x01, 0, 50, 0x100}}, DISK_STATUS_BAD},
    {"idle 0x01 only for SandForce", kSsd, DISK_VENDOR_SSD, {{0x01, 0, 50, 0}}, DISK_STATUS_BAD},

    {"duplicate id", kHardDisk, DISK_VENDOR_GENERAL, {{0x05, 100}, {0x09, 100}, {0x05, 100}}, DISK_STATUS_UNKNOWN},
    {"duplicate after a failure", kHardDisk, DISK_VENDOR_GENERAL, {{0x05, 1, 50}, {0x05, 100}}, DISK_STATUS_UNKNOWN},
    {"two empty ids are no duplicate", kHardDisk, DISK_VENDOR_GENERAL, {{0x00, 100}, {0x00, 100}, {0x05, 100}},
     DISK_STATUS_GOOD},

    // Life attributes.
    {"JMicron life 0", kSsd, DISK_VENDOR_JMICRON, {{0xE7, 0}}, DISK_STATUS_BAD},
    {"JMicron life 150", kSsd, DISK_VENDOR_JMICRON, {{0xE7, 150}}, DISK_STATUS_GOOD},
    {"JMicron life below threshold", kSsd, DISK_VENDOR_JMICRON, {{0xE7, 50, 60}}, DISK_STATUS_BAD, 0, 0, 0, 0, 1},
    // The life passes at its threshold and fails one below it; the threshold test of the
    // attribute itself is ignored, or compares C, which is above both.
    {"life at its threshold", kSsd, DISK_VENDOR_JMICRON, {{0xE7, 50, 50}}, DISK_STATUS_GOOD, 0, 0, 0, 0, 1},
    {"life one below its threshold", kSsd, DISK_VENDOR_JMICRON, {{0xE7, 50, 51}}, DISK_STATUS_BAD, 0, 0, 0, 0, 1},
    {"counted-up life at its threshold", kSsd, DISK_VENDOR_SKHYNIX, {{0xE7, 100, 60, 40}}, DISK_STATUS_GOOD, 0, 0, 1},
    {"counted-up life one below its threshold", kSsd, DISK_VENDOR_SKHYNIX, {{0xE7, 100, 61, 40}}, DISK_STATUS_BAD, 0,
     0, 1},
    {"JMicron raw life, threshold not compared", kSsd, DISK_VENDOR_JMICRON, {{0xE7, 50, 60, 30}}, DISK_STATUS_GOOD,
     0, 1, 0, 0, 1},
    {"raw life 0", kSsd, DISK_VENDOR_JMICRON, {{0xE7, 50, 0, 0}}, DISK_STATUS_BAD, 0, 1},
    {"life counted up from raw", kSsd, DISK_VENDOR_SKHYNIX, {{0xE7, 50, 0, 100}}, DISK_STATUS_BAD, 0, 0, 1},
    {"life counted up beyond 100", kSsd, DISK_VENDOR_SKHYNIX, {{0xE7, 50, 0, 120}}, DISK_STATUS_BAD, 0, 0, 1},
    {"Seagate 0xE7 is no life attribute", kSsd, DISK_VENDOR_SEAGATE, {{0xE7, 0}}, DISK_STATUS_UNKNOWN},
    {"Kingston 0xA9 with unit 4", kSsd, DISK_VENDOR_KINGSTON, {{0xA9, 0}}, DISK_STATUS_BAD, 4},
    {"Kingston 0xA9 with unit 5", kSsd, DISK_VENDOR_KINGSTON, {{0xA9, 0}}, DISK_STATUS_UNKNOWN, 5},
    {"Silicon Motion 0xA9 is no life attribute", kSsd, DISK_VENDOR_SILICON_MOTION, {{0xA9, 0}}, DISK_STATUS_UNKNOWN},
    {"Kioxia 0xAD reads C itself", kSsd, DISK_VENDOR_KIOXIA, {{0xAD, 100}}, DISK_STATUS_GOOD},
    {"Toshiba 0xAD is no life attribute", kSsd, DISK_VENDOR_TOSHIBA, {{0xAD, 0}}, DISK_STATUS_UNKNOWN},
    {"Samsung 0xB1", kSsd, DISK_VENDOR_SAMSUNG, {{0xB1, 5, 10}}, DISK_STATUS_BAD, 0, 0, 0, 0, 1},
    {"Micron 0xCA", kSsd, DISK_VENDOR_MICRON, {{0xCA, 0}}, DISK_STATUS_BAD},
    {"Plextor 0xE8", kSsd, DISK_VENDOR_PLEXTOR, {{0xE8, 99}}, DISK_STATUS_GOOD},
    {"Intel 0xE9", kSsd, DISK_VENDOR_INTEL, {{0xE9, 0}}, DISK_STATUS_BAD},
    {"0xE9 by the flag", kSsd, DISK_VENDOR_SANDISK, {{0xE9, 0}}, DISK_STATUS_BAD, 5, 0, 0, 1},
    {"0xE9 without the flag", kSsd, DISK_VENDOR_SANDISK, {{0xE9, 0}}, DISK_STATUS_UNKNOWN, 5},
    {"hard disk life attribute", kHardDisk, DISK_VENDOR_GENERAL, {{0xE7, 0}}, DISK_STATUS_UNKNOWN},

    // WDC and SanDisk wear.
    {"WDC worn out", kSsd, DISK_VENDOR_WDC, {{0xE6, 100, 0, 100 << 8}}, DISK_STATUS_BAD, 5},
    {"WDC 99 percent used", kSsd, DISK_VENDOR_WDC, {{0xE6, 100, 0, 99 << 8}}, DISK_STATUS_GOOD, 5},
    {"WDC hundredths worn out", kSsd, DISK_VENDOR_WDC, {{0xE6, 100, 0, 10000}}, DISK_STATUS_BAD, 4},
    {"WDC hundredths", kSsd, DISK_VENDOR_WDC, {{0xE6, 100, 0, 9999}}, DISK_STATUS_GOOD, 4},
    {"wear ignores the threshold", kSsd, DISK_VENDOR_SANDISK, {{0xE6, 100, 100, 50 << 8}}, DISK_STATUS_GOOD, 1},
};

// All rows run inside one test, so each failure message carries the row's what text to identify
// the row.
TEST(DiskStatus, AtaRules) {
    for (const StatusCase& c : kAtaCases) {
        EXPECT_EQ(RateDisk(RatedRecord(c)), c.status) << c.what;
    }
}

// The attributes whose threshold rates a hard disk.
struct IdRange {
    // Both bounds are inclusive.
    int first, last;
};
// Ids outside these ranges, such as 0x0E, 0xC2, 0xBE and 0xD2 from the table, leave a hard disk
// untested even when below threshold.
constexpr IdRange kHardDiskRatedIds[] = {
    {0x01, 0x0D}, {0x16, 0x16}, {0xBB, 0xBD}, {0xBF, 0xC1}, {0xC3, 0xD1}, {0xD3, 0xD4},
    {0xDC, 0xE4}, {0xE6, 0xE7}, {0xF0, 0xF0}, {0xFA, 0xFA}, {0xFE, 0xFE},
};

// Linear scan over the ranges; returns true as soon as one range contains the id.
bool RatesHardDisk(int id) {
    for (const IdRange& range : kHardDiskRatedIds) {
        if (id >= range.first && id <= range.last) return true;
    }
    return false;
}

// Every id from 0x00 to 0xFF gets one failing entry, with current 10 under threshold 50. The
// counter is an int so that the loop ends after 0xFF; a uint8_t counter would wrap to 0 and never
// stop.
TEST(DiskStatus, WhichThresholdsRateTheDrive) {
    for (int id = 0x00; id <= 0xFF; ++id) {
        const Entry failing = {static_cast<std::uint8_t>(id), 10, 50};
        // A hard disk fails only by its listed ids; the others leave it untested.
        const StatusCase hardDisk = {"", kHardDisk, DISK_VENDOR_GENERAL, {failing}, 0};
        EXPECT_EQ(RateDisk(RatedRecord(hardDisk)), RatesHardDisk(id) ? DISK_STATUS_BAD : DISK_STATUS_UNKNOWN)
            << "hard disk, id " << std::hex << id;
        // An SSD fails by any id but the temperature, whose threshold still marks it tested.
        const StatusCase ssd = {"", kSsd, DISK_VENDOR_SSD, {failing}, 0};
        EXPECT_EQ(RateDisk(RatedRecord(ssd)), id == 0xC2 ? DISK_STATUS_GOOD : DISK_STATUS_BAD)
            << "SSD, id " << std::hex << id;
    }
}

// The attribute that holds a family's remaining life; unit -1 is any unit.
struct LifeRow {
    // The attribute id that holds the remaining life for the listed families.
    int id;
    std::vector<int> families;
    // Left at -1, the row matches any host read/write unit. Otherwise it matches only that unit,
    // as with Kingston 0xA9 at unit 4.
    int unit = -1;
};

// A family may hold its life in more than one id. Kingston uses 0xA9 only at unit 4 but 0xE7 at
// any unit, Realtek uses 0xA9 and 0xE7, and SK hynix uses 0xE7 and 0xE9.
const LifeRow kLifeRows[] = {
    {0xA9, {DISK_VENDOR_REALTEK}},
    {0xA9, {DISK_VENDOR_KINGSTON}, 4},
    {0xAD, {DISK_VENDOR_KIOXIA}},
    {0xB1, {DISK_VENDOR_SAMSUNG}},
    {0xBB, {DISK_VENDOR_MTRON}},
    {0xCA, {DISK_VENDOR_MICRON, DISK_VENDOR_MICRON_MU02, DISK_VENDOR_INTEL_DC}},
    {0xD1, {DISK_VENDOR_INDILINX}},
    {0xE7, {DISK_VENDOR_JMICRON, DISK_VENDOR_SANDFORCE, DISK_VENDOR_SANDISK, DISK_VENDOR_CORSAIR, DISK_VENDOR_KINGSTON,
            DISK_VENDOR_REALTEK, DISK_VENDOR_SKHYNIX, DISK_VENDOR_SSSTC, DISK_VENDOR_APACER, DISK_VENDOR_MAXIOTEK,
            DISK_VENDOR_YMTC, DISK_VENDOR_SCY}},
    {0xE8, {DISK_VENDOR_PLEXTOR}},
    {0xE9, {DISK_VENDOR_INTEL, DISK_VENDOR_OCZ, DISK_VENDOR_OCZ_VECTOR, DISK_VENDOR_SKHYNIX}},
};

// With the E9 flag set, 0xE9 counts as a life attribute for any family. Otherwise a row must match
// the id and the family, and its unit must be -1 or equal to the given unit. Example: Kingston,
// 0xA9, unit 5 finds only the unit-4 row and returns false, matching the table's "Kingston 0xA9
// with unit 5" case.
bool IsLifeAttribute(int id, int family, int unit, bool e9Flag) {
    if (id == 0xE9 && e9Flag) return true;
    for (const LifeRow& row : kLifeRows) {
        const bool ofFamily = std::find(row.families.begin(), row.families.end(), family) != row.families.end();
        if (row.id == id && ofFamily && (row.unit < 0 || row.unit == unit)) return true;
    }
    return false;
}

TEST(DiskStatus, WhichAttributeHoldsEachFamilysLife) {
    // One attribute at life 0 without a threshold: only a life attribute tests it, and fails it.
    for (int family = 0; family < DISK_VENDOR_COUNT; ++family) {
        // NVMe records are rated by their own rules, tested in NvmeRules, so that family is
        // skipped.
        if (family == DISK_VENDOR_NVME) continue;
        // Every unit between the two constants is covered, because a life row can depend on the
        // unit.
        for (int unit = HOST_RW_UNIT_NONE; unit <= HOST_RW_UNIT_1GB; ++unit) {
            for (const int e9Flag : {0, 1}) {
                // One record is built per family, unit and flag. The inner loop then rewrites only
                // the single entry's id, in both Attribute and Threshold so the two stay paired.
                StatusCase c = {"", kSsd, family, {{0x00, 0}}, 0, unit};
                c.attributeE9 = e9Flag;
                ATA_SMART_INFO r = RatedRecord(c);
                for (int id = 0x00; id <= 0xFF; ++id) {
                    r.Attribute[0].Id = static_cast<std::uint8_t>(id);
                    r.Threshold[0].Id = static_cast<std::uint8_t>(id);
                    // For WDC and SanDisk, 0xE6 goes to the wear rule, which the table's wear rows
                    // show depends on the raw bytes rather than on the current value, so current 0
                    // does not fail it.
                    const bool wear = id == 0xE6 && (family == DISK_VENDOR_WDC || family == DISK_VENDOR_SANDISK);
                    int expected = DISK_STATUS_UNKNOWN;
                    if (wear) {
                        expected = DISK_STATUS_GOOD;  // the wear test reads the raw bytes, all 0 here
                    } else if (IsLifeAttribute(id, family, unit, e9Flag)) {
                        expected = DISK_STATUS_BAD;
                    }
                    EXPECT_EQ(RateDisk(r), expected)
                        << "family " << family << " unit " << unit << " E9 flag " << e9Flag << " id " << std::hex << id;
                }
            }
        }
    }
}

// Starts from a GOOD hard disk and changes one flag at a time. Each step keeps the earlier
// changes, so the SSD step still runs with IsThresholdCorrect at 0.
TEST(DiskStatus, AtaRecordsAreRatedOnlyWithConfirmedData) {
    const StatusCase good = {"", kHardDisk, DISK_VENDOR_GENERAL, {{0x05, 100, 36}}, DISK_STATUS_GOOD};
    ATA_SMART_INFO r = RatedRecord(good);
    ASSERT_EQ(RateDisk(r), DISK_STATUS_GOOD);
    r.IsSmartCorrect = 0;
    EXPECT_EQ(RateDisk(r), DISK_STATUS_UNKNOWN);
    r.IsSmartCorrect = 1;
    r.IsThresholdCorrect = 0;
    EXPECT_EQ(RateDisk(r), DISK_STATUS_UNKNOWN);  // a hard disk needs its thresholds
    r.IsSsd = 1;
    r.Threshold[0].ThresholdValue = 10;
    EXPECT_EQ(RateDisk(r), DISK_STATUS_GOOD);  // an SSD does not
    // Every other flag is now acceptable, so this flag alone is what turns the result UNKNOWN.
    r.IsSmartUnreliable = 1;
    EXPECT_EQ(RateDisk(r), DISK_STATUS_UNKNOWN);
}

TEST(DiskStatus, ACountPastThirtyRatesTheThirtyEntriesOnly) {
    StatusCase full = {"", kHardDisk, DISK_VENDOR_GENERAL, {{0x05, 100, 10}}, DISK_STATUS_GOOD};
    // Produces thirty entries: 0x05 first, then ids 0x42 up to 0x5E, each passing with current 100
    // over threshold 10.
    for (std::uint8_t id = 0x42; full.entries.size() < 30; ++id) full.entries.push_back({id, 100, 10});
    ATA_SMART_INFO r = RatedRecord(full);
    ASSERT_EQ(RateDisk(r), DISK_STATUS_GOOD);
    // Past the last entry lies the first threshold entry, whose id 0x05 would count twice.
    r.AttributeCount = 31;
    // GOOD rather than UNKNOWN shows that rating stops after thirty entries. Reading a
    // thirty-first slot would meet 0x05 again, and by the duplicate rule the result would be
    // UNKNOWN.
    EXPECT_EQ(RateDisk(r), DISK_STATUS_GOOD);
}

// The record gets ids 1 to 15 and no thresholds. The critical warning goes in raw byte 0 of the
// first slot, the spare in the third and the spare threshold in the fourth, while life comes from
// the Life field.
TEST(DiskStatus, NvmeRules) {
    struct NvmeCase {
        const wchar_t* model;
        std::uint8_t criticalWarning, spare, spareThreshold;
        int life;
        int status;
    };
    // The rows expect BAD for a nonzero critical warning or for spare below its threshold. They
    // expect CAUTION for spare equal to its threshold or for life 0 or -1, and GOOD for life 1.
    // Models starting with VMware, QEMU or Parallels are UNKNOWN whatever their values, but "NVMe
    // VMware" and lowercase "vmware" are rated normally.
    const NvmeCase cases[] = {
        {L"Samsung SSD 970", 0, 100, 10, 99, DISK_STATUS_GOOD},
        {L"Samsung SSD 970", 0, 100, 10, 1, DISK_STATUS_GOOD},
        {L"Samsung SSD 970", 0, 100, 10, 0, DISK_STATUS_CAUTION},
        {L"Samsung SSD 970", 0, 100, 10, -1, DISK_STATUS_CAUTION},
        {L"Samsung SSD 970", 0, 10, 10, 99, DISK_STATUS_CAUTION},
        {L"Samsung SSD 970", 0, 5, 10, 99, DISK_STATUS_BAD},
        {L"Samsung SSD 970", 1, 100, 10, 99, DISK_STATUS_BAD},
        {L"VMware Virtual NVMe Disk", 1, 5, 10, 0, DISK_STATUS_UNKNOWN},
        {L"QEMU NVMe Ctrl", 0, 100, 10, 99, DISK_STATUS_UNKNOWN},
        {L"Parallels NVMe", 0, 100, 10, 99, DISK_STATUS_UNKNOWN},
        {L"NVMe VMware", 1, 100, 10, 99, DISK_STATUS_BAD},
        {L"vmware", 1, 100, 10, 99, DISK_STATUS_BAD},
    };
    for (const NvmeCase& c : cases) {
        ATA_SMART_INFO r;
        ApplyNewRecordValues(r);
        r.DiskVendorId = DISK_VENDOR_NVME;
        r.Model = c.model;
        r.AttributeCount = 15;
        for (int i = 0; i < 15; ++i) r.Attribute[i].Id = static_cast<std::uint8_t>(i + 1);
        r.Attribute[0].RawValue[0] = c.criticalWarning;
        r.Attribute[2].RawValue[0] = c.spare;
        r.Attribute[3].RawValue[0] = c.spareThreshold;
        r.Life = c.life;
        // int{} makes the spare byte print as a number rather than as a character.
        EXPECT_EQ(RateDisk(r), c.status) << c.model << " spare " << int{c.spare} << " life " << c.life;
    }
}

}  // namespace
