/*
 * Tests check CAtaSmart::FillSmartData, which unpacks the raw SMART read block into attribute
 * slots and derives power-on time, power cycles, temperature and per-family values. They also
 * cover ApplyVendorValueRules in both of its variants, and CAtaSmart::FillSmartThreshold, which
 * pairs threshold entries with the attributes already read. Records come from NewRecord.
 * PutAttributes and PutThresholds lay entries into the read buffers at offset 2 in 12-byte steps.
 * Every threshold test runs FillSmartData first, because matching walks the attribute list it
 * builds. Two table sweeps check the vendor rules: one checks the formula of each rule, and one
 * checks which members each rule writes for every family, unit, E9 flag and id.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/ata_smart.h"
#include "engine/interpretation/power_on_time.h"
#include "engine/interpretation/smart_attributes.h"
#include "smart_blocks.h"

namespace {

using namespace oculon;
using namespace test;

// Entries with id 0 take no slot, so the two real entries pack into slots 0 and 1 and the count is
// 2.
TEST(FillSmartData, SkipsEmptyEntriesAndCountsTheRest) {
    const auto record = NewRecord();
    // An entry is given as {id, current, worst, raw}; the power-on raw of 1234 comes straight from
    // the 0x09 entry, since the default family and unit apply no offset or conversion.
    PutAttributes(*record, {{0x00}, {0x05, 100, 100, 7}, {0x00}, {0x09, 98, 98, 1234}});
    EXPECT_TRUE(CAtaSmart::FillSmartData(*record));
    ASSERT_EQ(record->AttributeCount, 2);
    EXPECT_EQ(record->Attribute[0].Id, 0x05);
    EXPECT_EQ(record->Attribute[0].RawValue[0], 7);
    EXPECT_EQ(record->Attribute[1].Id, 0x09);
    EXPECT_EQ(record->Attribute[1].CurrentValue, 98);
    EXPECT_EQ(static_cast<int>(record->Attribute[1].StatusFlags), 0x0003);  // packed: read by value
    EXPECT_EQ(record->PowerOnRawValue, 1234);
    // The empty entries after the last one were copied into the next free slot.
    EXPECT_EQ(record->Attribute[2].Id, 0);
}

// A block with no non-zero id makes the read fail. The stale count of 7 is reset to 0, and
// Temperature and PowerOnRawValue go back to -1000 and -1, the starting values the later cases
// compare against.
TEST(FillSmartData, BlockWithoutAttributesIsAFailedRead) {
    const auto record = NewRecord();
    record->AttributeCount = 7;
    EXPECT_FALSE(CAtaSmart::FillSmartData(*record));
    EXPECT_EQ(record->AttributeCount, 0);
    EXPECT_EQ(record->Temperature, -1000);
    EXPECT_EQ(record->PowerOnRawValue, -1);
}

// The loop stops after 30 entries even when the buffer holds more.
TEST(FillSmartData, ReadsAllThirtyEntries) {
    const auto record = NewRecord();
    // Entry i starts at byte 2 + 12 * i; its first byte is the id, so ids 1 to 30 fill every
    // entry.
    for (int i = 0; i < 30; ++i) record->SmartReadData[2 + 12 * i] = static_cast<std::uint8_t>(i + 1);
    record->SmartReadData[2 + 12 * 30] = 0xBE;  // beyond the entries: not read
    // Offset 5 within an entry is its first raw byte. An entry read as id 0xBE with raw 40 would
    // set Temperature to 40, so the -1000 below shows entry 31 is never read.
    record->SmartReadData[2 + 12 * 30 + 5] = 40;
    EXPECT_TRUE(CAtaSmart::FillSmartData(*record));
    EXPECT_EQ(record->AttributeCount, 30);
    EXPECT_EQ(record->Attribute[29].Id, 30);
    EXPECT_EQ(record->Temperature, -1000);
}

// measuredUnit and detectedUnit are the record's units before the read. raw, detectedUnitAfter,
// measuredHours and detectedHours are the values expected after it.
struct PowerOnCase {
    const wchar_t* model;
    int family;
    int measuredUnit;
    int detectedUnit;
    AttributeEntry entry;
    int raw, detectedUnitAfter, measuredHours, detectedHours;
};

// Trace of the third case: raw 0xDA753 + 10 has 0xDA753 taken off, giving PowerOnRawValue 10. The
// detected unit becomes 6 and both hour counts are 10. Raw 0xD9FFF stays under the point where the
// offset starts and is kept as is. Raw 0xDA000 is past that point but under the offset, and gives
// 0. For the model string, only the mixed-case form takes the offset; the upper-case one is
// divided as a plain count, so (0xDA753 + 600) / 60 hours. With unit 2, 7200 gives 120 hours; with
// unit 5, 60 gives 10 hours.
TEST(FillSmartData, PowerOnTimeWithTheIntelOffset) {
    const PowerOnCase cases[] = {
        {L"TEST", DISK_VENDOR_GENERAL, 1, 0, {0x09, 99, 99, 0xD9FFF}, 0xD9FFF, 0, 0xD9FFF, 0},
        {L"TEST", DISK_VENDOR_GENERAL, 1, 0, {0x09, 99, 99, 0xDA000}, 0, 6, 0, 0},
        {L"TEST", DISK_VENDOR_GENERAL, 1, 0, {0x09, 99, 99, 0xDA753 + 10}, 10, 6, 10, 10},
        // Raw byte 3 is dropped by the offset.
        {L"TEST", DISK_VENDOR_GENERAL, 1, 0, {0x09, 99, 99, 0x010DA753 + 10}, 10, 6, 10, 10},
        {L"INTEL SSDSA2", DISK_VENDOR_GENERAL, 2, 0, {0x09, 99, 99, 0xDA753 + 600}, 0xDA753 + 600, 0,
         (0xDA753 + 600) / 60, 0},
        {L"Intel SSDSA2", DISK_VENDOR_GENERAL, 2, 0, {0x09, 99, 99, 0xDA753 + 600}, 600, 6, 10, 600},
        {L"Intel SSDSA2", DISK_VENDOR_GENERAL, 2, 0, {0x09, 99, 99, 0xD9FFF}, 0xD9FFF, 0, 0xD9FFF / 60, 0},
        // A unit with the offset takes it off whatever the count.
        {L"TEST", DISK_VENDOR_GENERAL, 6, 6, {0x09, 99, 99, 100}, 0, 6, 0, 0},
        {L"TEST", DISK_VENDOR_GENERAL, 2, 0, {0x09, 99, 99, 7200}, 7200, 0, 120, 0},
        {L"TEST", DISK_VENDOR_GENERAL, 5, 5, {0x09, 99, 99, 60}, 60, 5, 10, 10},
        // The raw count keeps its low 32 bits; the conversion reads them unsigned.
        {L"TEST", DISK_VENDOR_GENERAL, 2, 0, {0x09, 99, 99, 0xFFFFFFFF}, -1, 0, 71582788, 0},
        {L"TEST", DISK_VENDOR_GENERAL, 3, 0, {0x09, 99, 99, 0x1200000240}, 0x240, 0, 4, 0},
        // Indilinx counts in the normalized bytes.
        {L"TEST", DISK_VENDOR_INDILINX, 1, 0, {0x09, 0x34, 0x12, 0xDA753 + 1}, 0x1234, 0, 0x1234, 0},
    };
    for (const PowerOnCase& c : cases) {
        // Each case gets a fresh record, so a detected unit set by one case cannot leak into the
        // next.
        const auto record = NewRecord(c.model, c.family);
        record->MeasuredTimeUnitType = c.measuredUnit;
        record->DetectedTimeUnitType = c.detectedUnit;
        PutAttributes(*record, {c.entry});
        CAtaSmart::FillSmartData(*record);
        // The trace names the model and raw value in any failure, because many cases share a model
        // string.
        SCOPED_TRACE(testing::Message() << c.model << " raw " << std::hex << c.entry.raw);
        EXPECT_EQ(record->PowerOnRawValue, c.raw);
        EXPECT_EQ(record->DetectedTimeUnitType, c.detectedUnitAfter);
        EXPECT_EQ(record->MeasuredPowerOnHours, c.measuredHours);
        EXPECT_EQ(record->DetectedPowerOnHours, c.detectedHours);
    }
}

// For the default family the count is the low 32 bits of the raw value read as signed, so
// 0x80000001 becomes -2147483647.
TEST(FillSmartData, PowerCycles) {
    const auto general = NewRecord();
    PutAttributes(*general, {{0x0C, 0x34, 0x12, 0x80000001}});
    CAtaSmart::FillSmartData(*general);
    EXPECT_EQ(general->PowerCycleCount, -2147483647);

    // For this family the count is built from the normalized bytes, worst as the high byte and
    // current as the low byte: 0x12 and 0x34 give 0x1234.
    const auto indilinx = NewRecord(L"TEST", DISK_VENDOR_INDILINX);
    PutAttributes(*indilinx, {{0x0C, 0x34, 0x12, 0x80000001}});
    CAtaSmart::FillSmartData(*indilinx);
    EXPECT_EQ(indilinx->PowerCycleCount, 0x1234);
}

// before is the Temperature set on the record before the read; after is the value expected once
// the read is done.
struct TemperatureCase {
    const wchar_t* model;
    double multiplier;
    int before;
    std::uint8_t id;
    std::uint64_t raw;
    int after;
};

// For 0xBE, only raw byte 0 counts: 0x0A0B0C63 gives 0x63, which is 99. Raw 0 and raw 100 leave
// the value alone. For 0xC2 with raw 0, a prior 120 is reset to -1000 but a prior 42 is kept. The
// first listed model maps 71 to 7 and 0x0100 (256) to 25, and keeps 70. A model one letter apart
// keeps 71. A factor of 0.5 turns 71 into 35. A factor of 2.0 leaves 71 as it is.
TEST(FillSmartData, TemperatureFromBEAndC2) {
    const TemperatureCase cases[] = {
        {L"TEST", 1.0, -1000, 0xBE, 0, -1000},
        {L"TEST", 1.0, -1000, 0xBE, 100, -1000},
        {L"TEST", 1.0, 120, 0xBE, 100, 120},  // 0xBE does not check what it leaves
        {L"TEST", 1.0, -1000, 0xBE, 1, 1},
        {L"TEST", 1.0, -1000, 0xBE, 0x0A0B0C63, 99},
        {L"TEST", 1.0, -1000, 0xC2, 0, -1000},
        {L"TEST", 1.0, 120, 0xC2, 0, -1000},
        {L"TEST", 1.0, 42, 0xC2, 0, 42},
        {L"TEST", 1.0, -1000, 0xC2, 0x002E0017, 23},  // only raw byte 0
        {L"TEST", 1.0, -1000, 0xC2, 100, -1000},
        {L"TEST", 1.0, -1000, 0xC2, 255, -1000},
        {L"SAMSUNG SV0802N", 1.0, -1000, 0xC2, 71, 7},
        {L"SAMSUNG SV0802N", 1.0, -1000, 0xC2, 70, 70},
        {L"SAMSUNG SV0802N", 1.0, -1000, 0xC2, 0x0100, 25},
        {L"SAMSUNG SV0802N", 1.0, -1000, 0xC2, 1000, -1000},
        {L"SAMSUNG SV0802N", 1.0, -1000, 0xC2, 999, 99},
        {L"SAMSUNG SP0802N", 1.0, -1000, 0xC2, 71, 71},
        {L"TEST", 0.5, -1000, 0xC2, 71, 35},
        {L"TEST", 2.0, -1000, 0xC2, 71, 71},
        {L"TEST", 0.5, -1000, 0xC2, 250, -1000},  // 125 after the factor
    };
    for (const TemperatureCase& c : cases) {
        const auto record = NewRecord(c.model);
        record->TemperatureMultiplier = c.multiplier;
        record->Temperature = c.before;
        PutAttributes(*record, {{c.id, 100, 100, c.raw}});
        CAtaSmart::FillSmartData(*record);
        EXPECT_EQ(record->Temperature, c.after) << c.model << " " << std::hex << int{c.id} << " raw " << c.raw;
    }
}

// No id has priority: whichever temperature entry comes later in the block sets the value, as the
// swapped order shows.
TEST(FillSmartData, LaterTemperatureEntryWins) {
    const auto record = NewRecord();
    PutAttributes(*record, {{0xC2, 100, 100, 30}, {0xBE, 100, 100, 40}});
    CAtaSmart::FillSmartData(*record);
    EXPECT_EQ(record->Temperature, 40);
    PutAttributes(*record, {{0xBE, 100, 100, 40}, {0xC2, 100, 100, 30}});
    CAtaSmart::FillSmartData(*record);
    EXPECT_EQ(record->Temperature, 30);
}

// ---- vendor value rules ----

constexpr int kUntouched = 24301;

// whileReading and classified are compared against the member named by member. kUntouched in
// either field means the rule must not write that member in that variant.
struct ValueCase {
    int family;
    int unit;
    int flags;
    AttributeEntry entry;
    int ATA_SMART_INFO::*member;
    int whileReading;  // FillSmartData with the family already set
    int classified;    // the classification's pass
};

// Short names for the members the tables check, as pointers to member, so that one table row can
// name its target field.
constexpr auto Life = &ATA_SMART_INFO::Life;
constexpr auto HostWrites = &ATA_SMART_INFO::HostWrites;
constexpr auto HostReads = &ATA_SMART_INFO::HostReads;
constexpr auto NandWrites = &ATA_SMART_INFO::NandWrites;
constexpr auto GBytesErased = &ATA_SMART_INFO::GBytesErased;
constexpr auto Wear = &ATA_SMART_INFO::WearLevelingCount;
constexpr auto Temperature = &ATA_SMART_INFO::Temperature;

// Dividing by two of these, a shift by 21, is the step several rules use. For example, 0xE8 with
// (5 * kMiB * 2) + 1 gives 5 host writes.
constexpr std::uint64_t kMiB = 1ull << 20;
constexpr std::uint64_t kBig = 0x123456789ABCull;  // a 48-bit counter

// Worked rows: 0xAD takes 100 off the current value, so 150 gives 50, and 99 or 201 give -1. 0xE1
// shifts raw right by 5, so (3 << 5) | 7 gives 3. 0x64 keeps the low 32 bits, so 0x100000005 gives
// 5. 0xF1 for one family picks its shift from the unit: 1 gives >> 21, 3 gives >> 6, 4 gives >> 5,
// and 5 gives the low 32 bits. Units 9 and -3 show a value outside the table falls through to the
// branch for any other unit.
const ValueCase kValueCases[] = {
    {DISK_VENDOR_SANDFORCE, 0, kNoFlags, {0x64, 100, 100, 0x100000005}, GBytesErased, 5, 5},
    {DISK_VENDOR_GENERAL, 0, kNoFlags, {0x64, 100, 100, 5}, GBytesErased, kUntouched, kUntouched},
    {DISK_VENDOR_SSD, 0, kNoFlags, {0x64, 100, 100, 5}, GBytesErased, kUntouched, kUntouched},

    // 0xA9: life by the source flags.
    {DISK_VENDOR_REALTEK, 0, kNoFlags, {0xA9, 90, 90, 10}, Life, 90, 90},
    {DISK_VENDOR_REALTEK, 0, kRawValue, {0xA9, 90, 90, 10}, Life, 10, 10},
    {DISK_VENDOR_REALTEK, 0, kRawValue | kRawValueIncrement, {0xA9, 90, 90, 10}, Life, 90, 90},
    {DISK_VENDOR_REALTEK, 0, kRawValueIncrement, {0xA9, 90, 90, 101}, Life, -1, -1},
    {DISK_VENDOR_SILICON_MOTION, 0, kNoFlags, {0xA9, 101, 101, 0}, Life, -1, -1},
    {DISK_VENDOR_KINGSTON, 4, kNoFlags, {0xA9, 80, 80, 0}, Life, 80, 80},
    {DISK_VENDOR_KINGSTON, 5, kNoFlags, {0xA9, 80, 80, 0}, Life, kUntouched, kUntouched},

    // 0xAD: life counted from 100.
    {DISK_VENDOR_TOSHIBA, 0, kNoFlags, {0xAD, 99}, Life, -1, -1},
    {DISK_VENDOR_TOSHIBA, 0, kNoFlags, {0xAD, 150}, Life, 50, 50},
    {DISK_VENDOR_TOSHIBA, 0, kNoFlags, {0xAD, 200}, Life, 100, 100},
    {DISK_VENDOR_TOSHIBA, 0, kNoFlags, {0xAD, 201}, Life, -1, -1},
    {DISK_VENDOR_KIOXIA, 4, kNoFlags, {0xAD, 100}, Life, 0, 0},

    {DISK_VENDOR_SAMSUNG, 0, kNoFlags, {0xB1, 97, 97, 0x80000002}, Wear, -2147483646, -2147483646},
    {DISK_VENDOR_SAMSUNG, 0, kNoFlags, {0xB1, 97, 97, 12}, Life, 97, 97},
    {DISK_VENDOR_SAMSUNG, 0, kNoFlags, {0xB1, 101, 97, 12}, Life, -1, -1},
    {DISK_VENDOR_MTRON, 0, kNoFlags, {0xBB, 88}, Life, 88, 88},
    {DISK_VENDOR_OCZ_VECTOR, 0, kNoFlags, {0xC6, 100, 100, 0x100000007}, HostReads, 7, 7},
    {DISK_VENDOR_OCZ_VECTOR, 0, kNoFlags, {0xC7, 100, 100, 0x100000008}, HostWrites, 8, 8},
    {DISK_VENDOR_MICRON, 0, kNoFlags, {0xCA, 77}, Life, 77, 77},
    {DISK_VENDOR_MICRON_MU02, 0, kNoFlags, {0xCA, 76}, Life, 76, 76},
    {DISK_VENDOR_INTEL_DC, 0, kNoFlags, {0xCA, 75}, Life, 75, 75},
    {DISK_VENDOR_INDILINX, 0, kNoFlags, {0xD1, 74}, Life, 74, 74},
    {DISK_VENDOR_INTEL, 0, kNoFlags, {0xE1, 100, 100, (3 << 5) | 7}, HostWrites, 3, 3},
    // Low 32 bits of a 43-bit result.
    {DISK_VENDOR_INTEL, 0, kNoFlags, {0xE1, 100, 100, 0xFFFFFFFFFFFF}, HostWrites, -1, -1},

    // 0xE6: the two variants differ.
    {DISK_VENDOR_WDC, 5, kNoFlags, {0xE6, 100, 100, 10 << 8}, Life, 90, -1},
    {DISK_VENDOR_WDC, 5, kRawByte1, {0xE6, 100, 100, 10 << 8}, Life, 90, 90},
    {DISK_VENDOR_SANDISK, 1, kRawHundredths, {0xE6, 100, 100, 2550}, Life, 75, 75},
    {DISK_VENDOR_SANDISK, 1, kRawHundredths, {0xE6, 100, 100, 20000}, Life, -1, -1},
    {DISK_VENDOR_SANDISK, 5, kAttributeE9, {0xE6, 150, 150, 10 << 8}, Life, 90, 150},
    {DISK_VENDOR_SANDISK, 5, kRawByte1, {0xE6, 100, 100, 200 << 8}, Life, -1, -1},

    // 0xE7: SCY only after classification.
    {DISK_VENDOR_JMICRON, 0, kNoFlags, {0xE7, 95, 95, 3}, Life, 95, 95},
    {DISK_VENDOR_SEAGATE, 5, kRawValue, {0xE7, 95, 95, 3}, Life, 3, 3},
    {DISK_VENDOR_PHISON, 5, kRawValueIncrement, {0xE7, 95, 95, 3}, Life, 97, 97},
    {DISK_VENDOR_YMTC, 1, kNoFlags, {0xE7, 95}, Life, 95, 95},
    {DISK_VENDOR_SCY, 4, kNoFlags, {0xE7, 95}, Life, kUntouched, 95},
    {DISK_VENDOR_INTEL, 0, kNoFlags, {0xE7, 95}, Life, kUntouched, kUntouched},

    {DISK_VENDOR_OCZ, 0, kNoFlags, {0xE8, 100, 100, (5 * kMiB * 2) + 1}, HostWrites, 5, 5},
    {DISK_VENDOR_PLEXTOR, 0, kNoFlags, {0xE8, 93}, Life, 93, 93},

    // 0xE9.
    {DISK_VENDOR_JMICRON, 0, kNoFlags, {0xE9, 100, 100, 6 * 2 * kMiB}, NandWrites, 6, 6},
    {DISK_VENDOR_MAXIOTEK, 1, kNoFlags, {0xE9, 100, 100, kBig}, NandWrites, int(kBig >> 21), int(kBig >> 21)},
    {DISK_VENDOR_INTEL, 0, kNoFlags, {0xE9, 98, 98, 40}, Life, 98, 98},
    {DISK_VENDOR_SKHYNIX, 5, kRawValue, {0xE9, 98, 98, 40}, Life, 40, 40},
    {DISK_VENDOR_OCZ_VECTOR, 0, kRawValue, {0xE9, 98, 98, 140}, Life, -1, -1},
    {DISK_VENDOR_SEAGATE, 5, kNoFlags, {0xE9, 100, 100, 0x100000009}, NandWrites, 9, 9},
    {DISK_VENDOR_YMTC, 1, kNoFlags, {0xE9, 100, 100, 0x10000000A}, NandWrites, 10, kUntouched},
    {DISK_VENDOR_SANDISK, 5, kAttributeE9, {0xE9, 88, 88, 11}, Life, 88, 88},
    {DISK_VENDOR_SANDISK, 5, kAttributeE9, {0xE9, 88, 88, 11}, NandWrites, kUntouched, kUntouched},
    {DISK_VENDOR_SANDISK, 5, kNoFlags, {0xE9, 88, 88, 11}, NandWrites, 11, 11},
    {DISK_VENDOR_SANDISK, 1, kNoFlags, {0xE9, 88, 88, 11}, NandWrites, kUntouched, kUntouched},

    {DISK_VENDOR_KINGSTON, 5, kNoFlags, {0xEA, 100, 100, 12}, NandWrites, 12, 12},
    {DISK_VENDOR_SKHYNIX, 5, kNoFlags, {0xEA, 100, 100, 12}, NandWrites, 12, 12},
    {DISK_VENDOR_SKHYNIX, 1, kNoFlags, {0xEA, 100, 100, 12}, NandWrites, kUntouched, kUntouched},
    {DISK_VENDOR_INTEL_DC, 0, kNoFlags, {0xEB, 100, 100, 13 << 5}, HostWrites, 13, 13},

    // Host writes, 0xF1.
    {DISK_VENDOR_SSD, 0, kNoFlags, {0xF1, 100, 100, kBig}, HostWrites, kUntouched, kUntouched},
    {DISK_VENDOR_SSD, 1, kNoFlags, {0xF1, 100, 100, kBig}, HostWrites, int(kBig >> 21), int(kBig >> 21)},
    {DISK_VENDOR_SSD, 2, kNoFlags, {0xF1, 100, 100, (3 << 10) + 5}, HostWrites, 3, 3},
    {DISK_VENDOR_SSD, 3, kNoFlags, {0xF1, 100, 100, kBig}, HostWrites, int(kBig >> 6), int(kBig >> 6)},
    {DISK_VENDOR_SSD, 4, kNoFlags, {0xF1, 100, 100, kBig}, HostWrites, int(kBig >> 5), int(kBig >> 5)},
    {DISK_VENDOR_SSD, 5, kNoFlags, {0xF1, 100, 100, kBig}, HostWrites, int(kBig & 0xFFFFFFFF), int(kBig & 0xFFFFFFFF)},
    {DISK_VENDOR_APACER, 1, kNoFlags, {0xF1, 100, 100, kBig}, HostWrites, int(kBig >> 21), int(kBig >> 21)},
    {DISK_VENDOR_KIOXIA, 4, kNoFlags, {0xF1, 100, 100, kBig}, HostWrites, int(kBig >> 5), int(kBig >> 5)},
    {DISK_VENDOR_SAMSUNG, 5, kNoFlags, {0xF1, 100, 100, kBig}, HostWrites, int(kBig & 0xFFFFFFFF), int(kBig & 0xFFFFFFFF)},
    {DISK_VENDOR_SAMSUNG, 0, kNoFlags, {0xF1, 100, 100, kBig}, HostWrites, int(kBig >> 21), int(kBig >> 21)},
    {DISK_VENDOR_TOSHIBA, 5, kNoFlags, {0xF1, 100, 100, kBig}, HostWrites, int(kBig & 0xFFFFFFFF), int(kBig & 0xFFFFFFFF)},
    {DISK_VENDOR_TOSHIBA, 0, kNoFlags, {0xF1, 100, 100, kBig}, HostWrites, int(kBig >> 5), int(kBig >> 5)},
    {DISK_VENDOR_SANDFORCE, 3, kNoFlags, {0xF1, 100, 100, kBig}, HostWrites, int(kBig >> 6), int(kBig >> 6)},
    {DISK_VENDOR_PHISON, 2, kNoFlags, {0xF1, 100, 100, kBig}, HostWrites, int(kBig >> 10), int(kBig >> 10)},
    {DISK_VENDOR_SCY, 5, kNoFlags, {0xF1, 100, 100, kBig}, HostWrites, int(kBig & 0xFFFFFFFF), int(kBig & 0xFFFFFFFF)},
    {DISK_VENDOR_WDC, 0, kNoFlags, {0xF1, 100, 100, kBig}, HostWrites, int(kBig & 0xFFFFFFFF), int(kBig & 0xFFFFFFFF)},
    {DISK_VENDOR_INTEL_DC, 0, kNoFlags, {0xF1, 100, 100, 14 << 5}, NandWrites, 14, 14},
    {DISK_VENDOR_INTEL_DC, 0, kNoFlags, {0xF1, 100, 100, 14 << 5}, HostWrites, kUntouched, kUntouched},
    {DISK_VENDOR_GENERAL, 5, kNoFlags, {0xF1, 100, 100, 14}, HostWrites, kUntouched, kUntouched},

    // Host reads, 0xF2.
    {DISK_VENDOR_SSD, 2, kNoFlags, {0xF2, 100, 100, kBig}, HostReads, kUntouched, kUntouched},
    {DISK_VENDOR_SSD, 3, kNoFlags, {0xF2, 100, 100, kBig}, HostReads, int(kBig >> 6), int(kBig >> 6)},
    {DISK_VENDOR_SSD, 5, kNoFlags, {0xF2, 100, 100, kBig}, HostReads, int(kBig & 0xFFFFFFFF), int(kBig & 0xFFFFFFFF)},
    {DISK_VENDOR_JMICRON, 0, kNoFlags, {0xF2, 100, 100, kBig}, HostReads, int(kBig >> 21), int(kBig >> 21)},
    {DISK_VENDOR_APACER, 1, kNoFlags, {0xF2, 100, 100, kBig}, HostReads, kUntouched, kUntouched},
    {DISK_VENDOR_SILICON_MOTION, 1, kNoFlags, {0xF2, 100, 100, kBig}, HostReads, int(kBig >> 5), int(kBig >> 5)},
    {DISK_VENDOR_SANDISK, 1, kNoFlags, {0xF2, 100, 100, kBig}, HostReads, int(kBig >> 21), int(kBig >> 21)},
    {DISK_VENDOR_SANDISK, 5, kNoFlags, {0xF2, 100, 100, kBig}, HostReads, int(kBig & 0xFFFFFFFF), int(kBig & 0xFFFFFFFF)},
    {DISK_VENDOR_SAMSUNG, 0, kNoFlags, {0xF2, 100, 100, kBig}, HostReads, int(kBig >> 21), int(kBig >> 21)},
    {DISK_VENDOR_SAMSUNG, 5, kNoFlags, {0xF2, 100, 100, kBig}, HostReads, int(kBig & 0xFFFFFFFF), int(kBig & 0xFFFFFFFF)},
    {DISK_VENDOR_TOSHIBA, 5, kNoFlags, {0xF2, 100, 100, kBig}, HostReads, int(kBig & 0xFFFFFFFF), int(kBig & 0xFFFFFFFF)},
    {DISK_VENDOR_TOSHIBA, 4, kNoFlags, {0xF2, 100, 100, kBig}, HostReads, int(kBig >> 5), int(kBig >> 5)},
    {DISK_VENDOR_KINGSTON, 4, kNoFlags, {0xF2, 100, 100, kBig}, HostReads, int(kBig >> 5), int(kBig >> 5)},
    {DISK_VENDOR_KINGSTON, 2, kNoFlags, {0xF2, 100, 100, kBig}, HostReads, int(kBig & 0xFFFFFFFF), int(kBig & 0xFFFFFFFF)},
    {DISK_VENDOR_PHISON, 5, kNoFlags, {0xF2, 100, 100, kBig}, HostReads, kUntouched, kUntouched},
    {DISK_VENDOR_MICRON, 0, kNoFlags, {0xF2, 91, 91, kBig}, Life, kUntouched, 91},
    {DISK_VENDOR_MICRON, 0, kNoFlags, {0xF2, 91, 91, kBig}, HostReads, kUntouched, kUntouched},

    {DISK_VENDOR_INTEL, 0, kNoFlags, {0xF3, 100, 100, 15 << 5}, NandWrites, 15, 15},
    {DISK_VENDOR_YMTC, 1, kNoFlags, {0xF3, 100, 100, 41}, Temperature, 41, 41},
    {DISK_VENDOR_YMTC, 1, kNoFlags, {0xF3, 100, 100, 100}, Temperature, -1000, -1000},

    // 0xF5: the two variants differ except for Micron.
    {DISK_VENDOR_MICRON, 0, kNoFlags, {0xF5, 100, 100, kBig}, NandWrites, int(kBig >> 17), int(kBig >> 17)},
    {DISK_VENDOR_MICRON_MU02, 4, kNoFlags, {0xF5, 100, 100, 0x0300FFFFFFE0}, NandWrites, -1, int(0x0300FFFFFFE0 >> 5)},
    {DISK_VENDOR_SILICON_MOTION, 5, kNoFlags, {0xF5, 100, 100, 16 << 5}, NandWrites, 16, 16},
    {DISK_VENDOR_SCY, 4, kNoFlags, {0xF5, 100, 100, 0x0000FFFFFFFF}, NandWrites, 0, 0x07FFFFFF},
    {DISK_VENDOR_KINGSTON, 4, kNoFlags, {0xF5, 100, 100, 17 << 5}, NandWrites, 17, 17},
    {DISK_VENDOR_KINGSTON, 5, kNoFlags, {0xF5, 100, 100, 17 << 5}, NandWrites, kUntouched, kUntouched},

    {DISK_VENDOR_MICRON_MU02, 4, kNoFlags, {0xF6, 100, 100, 18 * 2 * kMiB}, HostWrites, 18, 18},
    {DISK_VENDOR_WDC, 5, kNoFlags, {0xF9, 100, 100, 19}, NandWrites, 19, 19},
    {DISK_VENDOR_SANDISK, 5, kNoFlags, {0xF9, 100, 100, 19}, NandWrites, 19, 19},
    {DISK_VENDOR_SANDISK, 1, kNoFlags, {0xF9, 100, 100, 19}, NandWrites, kUntouched, kUntouched},
    {DISK_VENDOR_OCZ_VECTOR, 0, kNoFlags, {0xF9, 100, 100, 20 << 16}, NandWrites, 20, 20},
    {DISK_VENDOR_REALTEK, 5, kNoFlags, {0xFA, 100, 100, 21}, NandWrites, 21, 21},

    // A unit outside the table counts as "any other unit".
    {DISK_VENDOR_SANDFORCE, 9, kNoFlags, {0xF1, 100, 100, kBig}, HostWrites, int(kBig & 0xFFFFFFFF), int(kBig & 0xFFFFFFFF)},
    {DISK_VENDOR_SSD, -3, kNoFlags, {0xF1, 100, 100, kBig}, HostWrites, kUntouched, kUntouched},
};

// The target member is set to kUntouched before the entry is placed, so an expectation of
// kUntouched proves the rule skipped it. The model string "TEST" keeps any model-specific handling
// out of the result.
std::unique_ptr<ATA_SMART_INFO> RecordFor(const ValueCase& c) {
    auto record = NewRecord(L"TEST", c.family);
    record->HostReadsWritesUnit = c.unit;
    SetLifeFlags(*record, c.flags);
    (*record).*c.member = kUntouched;
    PutAttributes(*record, {c.entry});
    return record;
}

// Each case runs twice on separate records. The first path goes through FillSmartData. The second
// path calls ApplyVendorValueRules alone with the Classification variant. Where whileReading and
// classified differ, the rule is specific to one variant.
TEST(VendorValueRules, EachRuleInBothVariants) {
    for (const ValueCase& c : kValueCases) {
        SCOPED_TRACE(testing::Message() << "family " << c.family << " unit " << c.unit << " flags " << c.flags
                                        << " id " << std::hex << int{c.entry.id});
        const auto reading = RecordFor(c);
        CAtaSmart::FillSmartData(*reading);
        EXPECT_EQ((*reading).*c.member, c.whileReading) << "while reading";

        const auto classified = RecordFor(c);
        SMART_ATTRIBUTE attribute;
        // The single entry sits at offset 2, where PutAttributes wrote it; copying one
        // SMART_ATTRIBUTE's worth of bytes rebuilds it without running FillSmartData.
        std::memcpy(&attribute, classified->SmartReadData + 2, sizeof attribute);
        ApplyVendorValueRules(*classified, attribute, ValueRuleVariant::Classification);
        EXPECT_EQ((*classified).*c.member, c.classified) << "classified";
    }
}

// Which member each vendor rule writes, for which families and, where the rule names them,
// units; the formulas are checked above.
enum class InVariant { Both, ReadingOnly, ClassifiedOnly };
// Any ignores FlagLifeAttributeE9. Set and Clear make a row apply only when the flag is set or
// clear.
enum class WithE9Flag { Any, Set, Clear };

// A row states that the rule for id writes member for every listed family. An empty units list
// matches any unit. variant and e9 narrow the cases where the row applies.
struct WriteRow {
    int id;
    int ATA_SMART_INFO::*member;
    std::vector<int> families;
    std::vector<int> units = {};  // none: any unit
    InVariant variant = InVariant::Both;
    WithE9Flag e9 = WithE9Flag::Any;
};

// The families for which 0xE7 writes Life in both variants; the family kept to classification has
// its own row.
const std::vector<int> kLifeE7Families = {
    DISK_VENDOR_JMICRON, DISK_VENDOR_SANDFORCE, DISK_VENDOR_SEAGATE, DISK_VENDOR_SANDISK, DISK_VENDOR_CORSAIR,
    DISK_VENDOR_KINGSTON, DISK_VENDOR_REALTEK, DISK_VENDOR_SKHYNIX, DISK_VENDOR_SSSTC, DISK_VENDOR_APACER,
    DISK_VENDOR_PHISON, DISK_VENDOR_MAXIOTEK, DISK_VENDOR_YMTC};

// The families for which 0xF1 writes HostWrites whatever the unit. The family tied to units 1 to 5
// has a separate row, because under any other unit it writes nothing.
const std::vector<int> kHostWritesFamilies = {
    DISK_VENDOR_JMICRON, DISK_VENDOR_APACER, DISK_VENDOR_INTEL, DISK_VENDOR_PLEXTOR, DISK_VENDOR_KIOXIA,
    DISK_VENDOR_SILICON_MOTION, DISK_VENDOR_SAMSUNG, DISK_VENDOR_SANDISK, DISK_VENDOR_TOSHIBA, DISK_VENDOR_SANDFORCE,
    DISK_VENDOR_SEAGATE, DISK_VENDOR_WDC, DISK_VENDOR_OCZ_VECTOR, DISK_VENDOR_CORSAIR, DISK_VENDOR_KINGSTON,
    DISK_VENDOR_MICRON_MU02, DISK_VENDOR_REALTEK, DISK_VENDOR_SKHYNIX, DISK_VENDOR_SSSTC, DISK_VENDOR_PHISON,
    DISK_VENDOR_MARVELL, DISK_VENDOR_MAXIOTEK, DISK_VENDOR_YMTC, DISK_VENDOR_SCY};

// The families for which 0xF2 writes HostReads whatever the unit; the unit-bound family writes
// only for units 1, 3, 4 and 5, and not for 2.
const std::vector<int> kHostReadsFamilies = {
    DISK_VENDOR_JMICRON, DISK_VENDOR_INTEL, DISK_VENDOR_PLEXTOR, DISK_VENDOR_SILICON_MOTION, DISK_VENDOR_SAMSUNG,
    DISK_VENDOR_SANDISK, DISK_VENDOR_TOSHIBA, DISK_VENDOR_SANDFORCE, DISK_VENDOR_SEAGATE, DISK_VENDOR_WDC,
    DISK_VENDOR_OCZ_VECTOR, DISK_VENDOR_CORSAIR, DISK_VENDOR_KINGSTON, DISK_VENDOR_MICRON_MU02, DISK_VENDOR_REALTEK,
    DISK_VENDOR_SKHYNIX, DISK_VENDOR_SSSTC, DISK_VENDOR_MARVELL, DISK_VENDOR_MAXIOTEK, DISK_VENDOR_YMTC,
    DISK_VENDOR_SCY};

// Several rows can share an id, such as 0xB1 writing both Wear and Life. ExpectedWrites ORs
// together every matching row, so the expected set is the union of all of them.
const WriteRow kWriteRows[] = {
    {0x64, GBytesErased, {DISK_VENDOR_SANDFORCE}},
    {0xA9, Life, {DISK_VENDOR_REALTEK, DISK_VENDOR_SILICON_MOTION}},
    {0xA9, Life, {DISK_VENDOR_KINGSTON}, {4}},
    {0xAD, Life, {DISK_VENDOR_TOSHIBA, DISK_VENDOR_KIOXIA}},
    {0xB1, Wear, {DISK_VENDOR_SAMSUNG}},
    {0xB1, Life, {DISK_VENDOR_SAMSUNG}},
    {0xBB, Life, {DISK_VENDOR_MTRON}},
    {0xC6, HostReads, {DISK_VENDOR_OCZ_VECTOR}},
    {0xC7, HostWrites, {DISK_VENDOR_OCZ_VECTOR}},
    {0xCA, Life, {DISK_VENDOR_MICRON, DISK_VENDOR_MICRON_MU02, DISK_VENDOR_INTEL_DC}},
    {0xD1, Life, {DISK_VENDOR_INDILINX}},
    {0xE1, HostWrites, {DISK_VENDOR_INTEL}},
    {0xE6, Life, {DISK_VENDOR_WDC, DISK_VENDOR_SANDISK}},
    {0xE7, Life, kLifeE7Families},
    {0xE7, Life, {DISK_VENDOR_SCY}, {}, InVariant::ClassifiedOnly},
    {0xE8, HostWrites, {DISK_VENDOR_OCZ}},
    {0xE8, Life, {DISK_VENDOR_PLEXTOR}},
    {0xE9, NandWrites, {DISK_VENDOR_JMICRON, DISK_VENDOR_MAXIOTEK}},
    {0xE9, Life, {DISK_VENDOR_INTEL, DISK_VENDOR_OCZ, DISK_VENDOR_OCZ_VECTOR, DISK_VENDOR_SKHYNIX}},
    {0xE9, NandWrites, {DISK_VENDOR_SEAGATE, DISK_VENDOR_WDC, DISK_VENDOR_PLEXTOR, DISK_VENDOR_KINGSTON, DISK_VENDOR_SSSTC}},
    {0xE9, NandWrites, {DISK_VENDOR_YMTC}, {}, InVariant::ReadingOnly},
    {0xE9, Life, {DISK_VENDOR_SANDISK}, {}, InVariant::Both, WithE9Flag::Set},
    {0xE9, NandWrites, {DISK_VENDOR_SANDISK}, {5}, InVariant::Both, WithE9Flag::Clear},
    {0xEA, NandWrites, {DISK_VENDOR_SEAGATE, DISK_VENDOR_KINGSTON}},
    {0xEA, NandWrites, {DISK_VENDOR_SKHYNIX}, {5}},
    {0xEB, HostWrites, {DISK_VENDOR_INTEL_DC}},
    {0xF1, HostWrites, {DISK_VENDOR_SSD}, {1, 2, 3, 4, 5}},
    {0xF1, HostWrites, kHostWritesFamilies},
    {0xF1, NandWrites, {DISK_VENDOR_INTEL_DC}},
    {0xF2, HostReads, {DISK_VENDOR_SSD}, {1, 3, 4, 5}},
    {0xF2, HostReads, kHostReadsFamilies},
    {0xF2, Life, {DISK_VENDOR_MICRON}, {}, InVariant::ClassifiedOnly},
    {0xF3, NandWrites, {DISK_VENDOR_INTEL}},
    {0xF3, Temperature, {DISK_VENDOR_YMTC}},
    {0xF5, NandWrites, {DISK_VENDOR_MICRON, DISK_VENDOR_MICRON_MU02, DISK_VENDOR_SILICON_MOTION, DISK_VENDOR_SCY}},
    {0xF5, NandWrites, {DISK_VENDOR_KINGSTON}, {4}},
    {0xF6, HostWrites, {DISK_VENDOR_MICRON, DISK_VENDOR_MICRON_MU02}},
    {0xF9, NandWrites, {DISK_VENDOR_INTEL, DISK_VENDOR_WDC, DISK_VENDOR_REALTEK, DISK_VENDOR_OCZ_VECTOR}},
    {0xF9, NandWrites, {DISK_VENDOR_SANDISK}, {5}},
    {0xFA, NandWrites, {DISK_VENDOR_REALTEK}},
};

// The position of each member here is its bit in the written masks: Life is bit 0 and Temperature
// is bit 6. A member left out of this list is never checked.
constexpr int ATA_SMART_INFO::*kWrittenMembers[] = {Life, HostWrites, HostReads, NandWrites, GBytesErased, Wear,
                                                    Temperature};

// A linear search is enough, since each list holds fewer than thirty values.
bool Includes(const std::vector<int>& values, int value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// The members the rules write for one attribute id, one bit per entry of kWrittenMembers.
int ExpectedWrites(int id, int family, int unit, bool e9Flag, ValueRuleVariant variant) {
    // Rows marked ReadingOnly apply only to the FillSmartData variant; rows marked ClassifiedOnly
    // apply only to the other variant.
    const bool reading = variant == ValueRuleVariant::FillSmartData;
    int written = 0;
    for (const WriteRow& row : kWriteRows) {
        // A row must match both the id and the family before its unit, variant and flag filters
        // are looked at.
        if (row.id != id || !Includes(row.families, family)) continue;
        if (!row.units.empty() && !Includes(row.units, unit)) continue;
        if ((row.variant == InVariant::ReadingOnly && !reading) || (row.variant == InVariant::ClassifiedOnly && reading)) {
            continue;
        }
        if ((row.e9 == WithE9Flag::Set && !e9Flag) || (row.e9 == WithE9Flag::Clear && e9Flag)) continue;
        // Pointers to member compare equal only when they name the same field, which picks the bit
        // for the row's member.
        for (std::size_t m = 0; m < std::size(kWrittenMembers); ++m) {
            if (kWrittenMembers[m] == row.member) written |= 1 << m;
        }
    }
    return written;
}

// The sweep covers both variants, every family below DISK_VENDOR_COUNT, every unit from
// HOST_RW_UNIT_NONE to HOST_RW_UNIT_1GB, both flag states and all 256 ids. Any write with no row,
// or any row with no write, fails the test.
TEST(VendorValueRules, WhichMemberEachRuleWritesForEachFamily) {
    SMART_ATTRIBUTE attribute{};
    // A current and worst value of 50 means a rule that copies the normalized value writes 50, not
    // kUntouched.
    attribute.CurrentValue = 50;
    attribute.WorstValue = 50;
    const std::uint8_t raw[6] = {0x37, 0x9A, 0x78, 0x56, 0x34, 0x12};  // no formula gives kUntouched from it
    std::memcpy(attribute.RawValue, raw, sizeof raw);
    // One record is reused across the whole sweep; ApplyNewRecordValues gives it the starting
    // values once.
    ATA_SMART_INFO r;
    ApplyNewRecordValues(r);
    for (const ValueRuleVariant variant : {ValueRuleVariant::FillSmartData, ValueRuleVariant::Classification}) {
        for (int family = 0; family < DISK_VENDOR_COUNT; ++family) {
            for (int unit = HOST_RW_UNIT_NONE; unit <= HOST_RW_UNIT_1GB; ++unit) {
                for (const bool e9Flag : {false, true}) {
                    r.DiskVendorId = family;
                    r.HostReadsWritesUnit = unit;
                    r.FlagLifeAttributeE9 = e9Flag;
                    for (int id = 0x00; id <= 0xFF; ++id) {
                        // Only the seven tracked members are reset for each id, and only they are
                        // compared, so other fields may carry values across ids.
                        for (const auto member : kWrittenMembers) r.*member = kUntouched;
                        attribute.Id = static_cast<std::uint8_t>(id);
                        ApplyVendorValueRules(r, attribute, variant);
                        int written = 0;
                        for (std::size_t m = 0; m < std::size(kWrittenMembers); ++m) {
                            if (r.*kWrittenMembers[m] != kUntouched) written |= 1 << m;
                        }
                        EXPECT_EQ(written, ExpectedWrites(id, family, unit, e9Flag, variant))
                            << (variant == ValueRuleVariant::FillSmartData ? "reading" : "classified") << ", family "
                            << family << " unit " << unit << " E9 flag " << e9Flag << " id " << std::hex << id;
                    }
                }
            }
        }
    }
}

// Both 0xE9 entries feed Life for this family, and the second one read, with current value 80, is
// the one that stays.
TEST(VendorValueRules, LaterEntryOverwritesEarlierOne) {
    const auto record = NewRecord(L"TEST", DISK_VENDOR_INTEL);
    PutAttributes(*record, {{0xE9, 90}, {0xE9, 80}});
    CAtaSmart::FillSmartData(*record);
    EXPECT_EQ(record->Life, 80);
}

// ---- thresholds ----

TEST(FillSmartThreshold, MatchesThresholdsToAttributesById) {
    // Attribute slots hold ids 1, 5, 9 and 5, while the threshold entries come in another order.
    // Each slot takes the threshold entry with its own id. The entry with id 0 and the 0xC2 entry
    // match no slot.
    const auto record = NewRecord();
    PutAttributes(*record, {{0x01}, {0x05}, {0x09}, {0x05}});
    CAtaSmart::FillSmartData(*record);
    PutThresholds(*record, {{0x09, 0}, {0x05, 36}, {0xC2, 99}, {0x00, 77}, {0x01, 6}});
    // Byte 2 + 12 + 5 is the sixth byte of the second threshold entry. After the id and the
    // threshold value, that byte is Reserved[3].
    record->SmartReadThreshold[2 + 12 + 5] = 0xAB;  // reserved bytes are copied with the entry

    EXPECT_TRUE(CAtaSmart::FillSmartThreshold(*record));
    EXPECT_EQ(record->Threshold[0].Id, 0x01);
    EXPECT_EQ(record->Threshold[0].ThresholdValue, 6);
    EXPECT_EQ(record->Threshold[1].ThresholdValue, 36);
    EXPECT_EQ(record->Threshold[1].Reserved[3], 0xAB);
    // A threshold value of 0 still counts as a match, so the slot takes the id.
    EXPECT_EQ(record->Threshold[2].Id, 0x09);
    EXPECT_EQ(record->Threshold[3].Id, 0x05);  // the id occurs twice: both get it
    EXPECT_EQ(record->Threshold[3].ThresholdValue, 36);
    // Slot 4 is past the four attributes, so nothing fills it and its id stays 0.
    EXPECT_EQ(record->Threshold[4].Id, 0);  // 0xC2 has no attribute
}

// The first record fails because its only threshold id, 0x09, matches none of its attributes.
TEST(FillSmartThreshold, NoMatchingEntryFails) {
    const auto record = NewRecord();
    PutAttributes(*record, {{0x01}, {0x05}});
    CAtaSmart::FillSmartData(*record);
    PutThresholds(*record, {{0x09, 10}});
    EXPECT_FALSE(CAtaSmart::FillSmartThreshold(*record));

    // FillSmartData never runs on this record, so it has no attributes to match and the call fails
    // even though the threshold id exists.
    const auto empty = NewRecord();
    PutThresholds(*empty, {{0x01, 10}});
    EXPECT_FALSE(CAtaSmart::FillSmartThreshold(*empty));
}

// The threshold slots are cleared on each call. Without that, slot 1 would keep the id 0x05 and
// the value 36 after the drive moved 0xC2 into that slot.
TEST(FillSmartThreshold, SecondReadingDoesNotKeepThresholdsOfOtherAttributes) {
    const auto record = NewRecord();
    PutAttributes(*record, {{0x01}, {0x05}});
    // The two blocks are separate buffers, so placing the thresholds before FillSmartData runs
    // does not change the result.
    PutThresholds(*record, {{0x01, 51}, {0x05, 36}});
    CAtaSmart::FillSmartData(*record);
    ASSERT_TRUE(CAtaSmart::FillSmartThreshold(*record));

    // The drive now reports another attribute in slot 1, one without a threshold entry.
    PutAttributes(*record, {{0x01}, {0xC2}});
    CAtaSmart::FillSmartData(*record);
    EXPECT_TRUE(CAtaSmart::FillSmartThreshold(*record));
    EXPECT_EQ(record->Threshold[0].ThresholdValue, 51);
    EXPECT_EQ(record->Threshold[1].Id, 0);
    EXPECT_EQ(record->Threshold[1].ThresholdValue, 0);
}

TEST(FillSmartThreshold, ACountPastThirtyMatchesTheThirtyEntriesOnly) {
    const auto record = NewRecord();
    for (int i = 0; i < 30; ++i) record->SmartReadData[2 + 12 * i] = static_cast<std::uint8_t>(i + 1);
    CAtaSmart::FillSmartData(*record);
    // The count is set past the thirty entries, yet the matching still reads only the thirty entry
    // slots.
    record->AttributeCount = 31;
    PutThresholds(*record, {{0x01, 6}});
    // The members that follow the threshold entries are not slots of the list.
    record->IsSmartRead = 1;
    record->IsSmartCorrect = 1;

    EXPECT_TRUE(CAtaSmart::FillSmartThreshold(*record));
    EXPECT_EQ(record->Threshold[0].ThresholdValue, 6);
    EXPECT_EQ(record->IsSmartRead, 1);
    EXPECT_EQ(record->IsSmartCorrect, 1);
}

TEST(FillSmartThreshold, MicronKeepsThresholdsInTheVendorByte) {
    // The fifth entry field lands in the byte this family reads as a threshold. An entry whose
    // byte is 0, as for 0x01, gets no slot. The 10 of entry 0x05 becomes its threshold.
    const auto record = NewRecord(L"C300-CTFDDAC128MAG", DISK_VENDOR_MICRON);
    PutAttributes(*record, {{0x01, 100, 100, 0, 0}, {0x05, 100, 100, 0, 10}, {0xAA, 100, 100, 0, 0}});
    CAtaSmart::FillSmartData(*record);
    EXPECT_TRUE(CAtaSmart::FillSmartThreshold(*record));
    EXPECT_EQ(record->Threshold[0].Id, 0);
    EXPECT_EQ(record->Threshold[1].Id, 0x05);
    EXPECT_EQ(record->Threshold[1].ThresholdValue, 10);

    // A threshold block that matches wins over the vendor bytes.
    PutThresholds(*record, {{0xAA, 3}});
    EXPECT_TRUE(CAtaSmart::FillSmartThreshold(*record));
    EXPECT_EQ(record->Threshold[1].Id, 0);
    EXPECT_EQ(record->Threshold[2].ThresholdValue, 3);

    // Other families do not read the vendor byte.
    const auto other = NewRecord(L"TEST", DISK_VENDOR_SSD);
    PutAttributes(*other, {{0x05, 100, 100, 0, 10}});
    CAtaSmart::FillSmartData(*other);
    EXPECT_FALSE(CAtaSmart::FillSmartThreshold(*other));
}

}  // namespace
