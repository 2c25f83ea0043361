/*
 * Checks the drive record type. The tests cover its zeroed construction and the unknown values set
 * by ApplyNewRecordValues. They also check that copies and assignments keep texts independent and
 * that attribute and threshold entries keep their byte layout. The last tests cover the
 * model-serial key builder and the tables of command-type and vendor-family codes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/ata_smart.h"
#include "engine/drive_record.h"

namespace {

using oculon::ATA_SMART_INFO;
using oculon::CAtaSmart;

// Expects every field to be zero or empty before any builder has run on the record.
TEST(DriveRecord, DefaultRecordIsAllZeroAndEmpty) {
    const auto record = std::make_unique<ATA_SMART_INFO>();
    for (const auto byte : record->IdentifyDevice) ASSERT_EQ(byte, 0);
    EXPECT_EQ(record->Temperature, 0);
    EXPECT_EQ(record->Life, 0);
    EXPECT_EQ(record->MeasuredPowerOnHours, 0);
    EXPECT_EQ(record->HostWrites, 0);
    EXPECT_EQ(record->LogicalSectorSize, 0);
    EXPECT_EQ(record->TemperatureMultiplier, 0.0);
    EXPECT_EQ(record->Target, 0);
    EXPECT_TRUE(record->Model.empty());
    EXPECT_TRUE(record->SmartKeyName.empty());
}

// The expected unknown values are -1 for counters and hours, -1000 for temperature, a multiplier
// of 1 and 512-byte sectors. The power-cycle and attribute counts stay 0.
TEST(DriveRecord, BuildersStartFromTheUnknownValues) {
    ATA_SMART_INFO record;
    oculon::ApplyNewRecordValues(record);
    EXPECT_EQ(record.Temperature, -1000);
    EXPECT_EQ(record.TemperatureMultiplier, 1.0);
    EXPECT_EQ(record.LogicalSectorSize, 512);
    EXPECT_EQ(record.PhysicalSectorSize, 512);
    for (const int value : {record.Life, record.MeasuredPowerOnHours, record.DetectedPowerOnHours,
                            record.PowerOnRawValue, record.PowerOnStartRawValue, record.HostWrites,
                            record.HostReads, record.GBytesErased, record.NandWrites, record.WearLevelingCount}) {
        EXPECT_EQ(value, -1);
    }
    EXPECT_EQ(record.PowerCycleCount, 0);
    EXPECT_EQ(record.AttributeCount, 0);
}

// Checks both the copy constructor and copy assignment: editing the text of a copy must leave the
// original's text unchanged.
TEST(DriveRecord, CopiesOwnTheirTexts) {
    ATA_SMART_INFO original;
    original.Model = L"WDC WD5000AAKS-00TMA0";
    original.SerialNumber = L"WD-WCAPW1234567";
    original.IdentifyDevice[54] = 0x44;
    original.Attribute[3].RawValue[5] = 0x7F;
    {
        auto copy = std::make_unique<ATA_SMART_INFO>(original);
        EXPECT_EQ(copy->Model, original.Model);
        EXPECT_EQ(copy->IdentifyDevice[54], 0x44);
        EXPECT_EQ(copy->Attribute[3].RawValue[5], 0x7F);
        copy->Model = L"changed";
    }
    EXPECT_EQ(original.Model, L"WDC WD5000AAKS-00TMA0");

    ATA_SMART_INFO assigned;
    assigned = original;
    assigned.SerialNumber += L"X";
    EXPECT_EQ(original.SerialNumber, L"WD-WCAPW1234567");
    EXPECT_EQ(assigned.Model, original.Model);
}

TEST(DriveRecord, EntriesKeepTheAtaByteLayout) {
    // The first twelve bytes form an attribute entry: id, little-endian two-byte flags, current,
    // worst, six raw bytes and a reserved byte. The next twelve form a threshold entry: id,
    // threshold and ten reserved bytes.
    const std::uint8_t block[24] = {0x09, 0x32, 0x00, 0x64, 0x5A, 0x10, 0x27, 0, 0, 0, 0, 0xEE,
                                    0xC2, 0x21, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    oculon::SMART_ATTRIBUTE attribute;
    std::memcpy(&attribute, block, 12);
    EXPECT_EQ(attribute.Id, 0x09);
    const std::uint16_t flags = attribute.StatusFlags;  // packed: no reference to the member
    EXPECT_EQ(flags, 0x0032);
    EXPECT_EQ(attribute.CurrentValue, 100);
    EXPECT_EQ(attribute.WorstValue, 90);
    EXPECT_EQ(attribute.RawValue[0], 0x10);
    EXPECT_EQ(attribute.RawValue[1], 0x27);
    EXPECT_EQ(attribute.Reserved, 0xEE);

    oculon::SMART_THRESHOLD threshold;
    std::memcpy(&threshold, block + 12, 12);
    EXPECT_EQ(threshold.Id, 0xC2);
    EXPECT_EQ(threshold.ThresholdValue, 0x21);
    EXPECT_EQ(threshold.Reserved[9], 10);
}

TEST(DriveRecord, ModelSerialKeyDropsFileNameCharacters) {
    struct Case {
        const wchar_t* model;
        const wchar_t* serial;
        const wchar_t* key;
    };
    const Case cases[] = {
        {L"A/B", L"1:2*3", L"AB123"},
        {L"", L"", L""},
        {L"Model", L"Serial", L"ModelSerial"},
        {L"\\/:*?\"<>|", L"|><\"?*:/\\", L""},
        {L"  spaced  ", L"s.n-1", L"  spaced  s.n-1"},
    };
    for (const Case& c : cases) EXPECT_EQ(CAtaSmart::BuildModelSerialKey(c.model, c.serial), c.key) << c.model;
}

TEST(DriveRecord, ShortCodesOfCommandTypes) {
    using namespace oculon;
    // Indexed by the command type; the two bridges of the 16-byte command block share "pr".
    const wchar_t* const expected[] = {L"un", L"pd", L"sm", L"si", L"sa", L"sp", L"io", L"lo", L"pr", L"jm", L"cy", L"pr",
                                       L"cs", L"cp", L"wm", L"ns", L"ni", L"sq", L"nj", L"na", L"nr", L"nt", L"mr"};
    // Pinning the count makes this test fail if a command type is added without extending both the
    // code table and this list.
    ASSERT_EQ(CMD_TYPE_COUNT, 23);
    ASSERT_EQ(std::size(expected), kCommandTypeCodes.size());
    for (std::size_t type = 0; type < std::size(expected); ++type) {
        EXPECT_STREQ(kCommandTypeCodes[type], expected[type]) << "command type " << type;
    }
    // Spot-checks one of the two shared "pr" codes and the last entry by their enum names rather
    // than by index.
    EXPECT_STREQ(kCommandTypeCodes[CMD_TYPE_ASM1352R], L"pr");
    EXPECT_STREQ(kCommandTypeCodes[CMD_TYPE_MEGARAID], L"mr");
}

TEST(DriveRecord, KeyNamesAndCodesOfVendorFamilies) {
    using namespace oculon;
    // Every family, as the family table gives it: the usual key text and the two-letter code.
    const struct {
        const wchar_t* key;
        const wchar_t* code;
    } expected[DISK_VENDOR_COUNT] = {
        {L"Smart", L""},          {L"SmartSsd", L""},          {L"SmartMtron", L"mt"},
        {L"SmartIndlinx", L"ix"}, {L"SmartJMicron60x", L"jm"}, {L"SmartIntel", L"il"},
        {L"SmartSamsung", L"sg"}, {L"SmartSandForce", L"sf"},  {L"SmartMicron", L"mi"},
        {L"SmartOcz", L"oz"},     {L"SmartSeagate", L"st"},    {L"SmartWdc", L"wd"},
        {L"SmartPlextor", L"px"}, {L"SmartSanDisk", L"sd"},    {L"SmartOczVector", L"oz"},
        {L"SmartToshiba", L"to"}, {L"SmartCorsair", L"co"},    {L"SmartKingston", L"ki"},
        {L"SmartMicronMU02", L"m2"}, {L"SmartNVMe", L"nv"},    {L"SmartRealtek", L"re"},
        {L"SmartSKhynix", L"sk"}, {L"SmartKioxia", L"ki"},     {L"SmartSsstc", L"ss"},
        {L"SmartIntelDc", L"id"}, {L"SmartApacer", L"ap"},     {L"SmartSiliconMotion", L"sm"},
        {L"SmartPhison", L"ph"},  {L"SmartMarvell", L"ma"},    {L"SmartMaxiotek", L"mk"},
        {L"SmartYmtc", L"ym"},    {L"SmartScy", L"sc"},
    };
    for (int family = 0; family < DISK_VENDOR_COUNT; ++family) {
        EXPECT_STREQ(kDiskVendorKeyNames[family], expected[family].key) << family;
        EXPECT_STREQ(kDiskVendorCodes[family], expected[family].code) << family;
    }
    // Pins two enum values, so a reordered family enum is caught even when both tables move along
    // with it.
    EXPECT_EQ(DISK_VENDOR_KIOXIA, 22);
    EXPECT_EQ(DISK_VENDOR_SCY, 31);
}

}  // namespace
