// The strings the main dialog sends to the page for one drive record: the status sheet's eight
// and the attribute table's cells, from hand-made records and from a real drive read through
// the interpretation.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/page_cells.h"
#include "drive_records.h"
#include "engine/interpretation/disk_status.h"

namespace {

using namespace oculon;
using Strings = std::vector<std::wstring>;

// Raw bytes are written from RawValue[0] upwards, lowest first, so {0x10, 0x27} reads as 0x2710,
// which is 10000.
SMART_ATTRIBUTE Attribute(BYTE id, BYTE current, BYTE worst, std::initializer_list<BYTE> raw = {}) {
    SMART_ATTRIBUTE attribute;
    attribute.Id = id;
    attribute.CurrentValue = current;
    attribute.WorstValue = worst;
    std::size_t i = 0;
    for (const BYTE byte : raw) attribute.RawValue[i++] = byte;
    return attribute;
}

// The cells of table row r (from 1) of a CToJSSmartInfo argument list.
Strings Row(const Strings& arguments, int row, int cells) {
    // Argument 0 is the layout code, so row r starts at 1 + (r - 1) * cells: row 3 of a six-cell
    // table starts at index 13.
    const auto first = arguments.begin() + 1 + (row - 1) * cells;
    return Strings(first, first + cells);
}

TEST(PageCells, RawValuesAreTheUnsignedNumberOfTheSixBytesLowestFirst) {
    struct Case {
        BYTE bytes[6];
        std::uint64_t value;
        const wchar_t* cell;
    };
    // The 0x80 in byte 3 checks that the top bit of the low 32 bits is not taken as a sign, and
    // the 0x01 in byte 4 that the value carries past 32 bits.
    const Case cases[] = {
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFFFFFull, L"281474976710655"},
        {{0x00, 0x00, 0x00, 0x80, 0x00, 0x00}, 0x80000000ull, L"2147483648"},
        {{0x00, 0x00, 0x00, 0x00, 0x01, 0x00}, 0x100000000ull, L"4294967296"},
        {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, 0x060504030201ull, L"6618611909121"},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0, L"0"},
    };
    for (const Case& c : cases) {
        const BYTE* b = c.bytes;
        EXPECT_EQ(MakeRawValue48(b[0], b[1], b[2], b[3], b[4], b[5]), c.value);

        // Without an interface type set, the record takes the ATA layout, whose sixth cell is the
        // raw value; the NVMe layout has it in the third cell.
        ATA_SMART_INFO asi;
        asi.Attribute[0].Id = 5;
        std::memcpy(asi.Attribute[0].RawValue, c.bytes, 6);
        asi.AttributeCount = 1;
        EXPECT_EQ(Row(SmartInfoArguments(asi), 1, 6)[5], c.cell);
        asi.InterfaceType = INTERFACE_TYPE_NVME;
        EXPECT_EQ(Row(SmartInfoArguments(asi), 1, 3)[2], c.cell);
    }
}

TEST(PageCells, AtaNamesGoByTheAttributeIdAndOtherIdsHaveNone) {
    const std::pair<BYTE, const wchar_t*> named[] = {
        {1, L"Raw Read Error Rate"},          {3, L"Spin Up Time"},
        {4, L"Start Stop Count"},             {5, L"Reallocated Sector Count"},
        {7, L"Seek Error Rate"},              {9, L"Power On Hours"},
        {10, L"Spin Retry Count"},            {11, L"Calibration Retry Count"},
        {12, L"Power Cycle Count"},           {192, L"Power-Off Retract Count"},
        {193, L"Load Cycle Count"},           {194, L"Temperature Celsius"},
        {196, L"Reallocated Event Count"},    {197, L"Current Pending Sector Count"},
        {198, L"Offline Uncorrectable"},      {199, L"UDMA CRC Error Count"},
        {200, L"Multi Zone Error Rate"},
    };
    for (const auto& [id, name] : named) EXPECT_STREQ(AtaAttributeName(id), name) << int{id};
    // Unnamed ids sit right beside named ones, and 190 and 195 are ids the real drive below also
    // reports without a name.
    for (const BYTE id : {0, 2, 6, 8, 13, 190, 195, 201, 231, 255}) EXPECT_STREQ(AtaAttributeName(id), L"") << int{id};
}

// Three attributes out of the table's order, one of them unknown, and then unused rows.
TEST(PageCells, AtaTableHas17RowsOfSixCellsNamedByTheirIds) {
    ATA_SMART_INFO asi;
    asi.InterfaceType = INTERFACE_TYPE_SATA;
    // Thresholds are matched to attributes by index, so Threshold[1] gives the 45 shown in the row
    // of id 190.
    asi.Attribute[0] = Attribute(9, 98, 97, {0x10, 0x27});
    asi.Attribute[1] = Attribute(190, 64, 50, {0x24});
    asi.Attribute[2] = Attribute(1, 200, 199);
    asi.Threshold[0].ThresholdValue = 0;
    asi.Threshold[1].ThresholdValue = 45;
    asi.Threshold[2].ThresholdValue = 51;
    asi.AttributeCount = 3;

    const Strings arguments = SmartInfoArguments(asi);
    // 103 is the layout code plus 17 rows of six cells; layout code 2 marks the ATA table.
    ASSERT_EQ(arguments.size(), 103u);
    EXPECT_EQ(arguments[0], L"2");
    EXPECT_EQ(Row(arguments, 1, 6), (Strings{L"9", L"Power On Hours", L"98", L"97", L"0", L"10000"}));
    // The unknown id 190 keeps an empty name cell; its raw byte 0x24 shows as 36.
    EXPECT_EQ(Row(arguments, 2, 6), (Strings{L"190", L"", L"64", L"50", L"45", L"36"}));
    EXPECT_EQ(Row(arguments, 3, 6), (Strings{L"1", L"Raw Read Error Rate", L"200", L"199", L"51", L"0"}));
    for (int row = 4; row <= 17; ++row) {
        // Unused positions show as id 0 with zero values, not as missing rows.
        EXPECT_EQ(Row(arguments, row, 6), (Strings{L"0", L"", L"0", L"0", L"0", L"0"})) << "row " << row;
    }
}

// Rows follow positions, not the count: an entry past AttributeCount shows as it is stored.
TEST(PageCells, RowsShowTheEntryAtTheirPositionWhateverTheCount) {
    ATA_SMART_INFO asi;
    asi.Attribute[16] = Attribute(200, 100, 100, {7});
    asi.Threshold[16].ThresholdValue = 3;
    // Index 17 would be an eighteenth row, so it leaves the argument count at 103 and does not
    // show.
    asi.Attribute[17] = Attribute(5, 1, 1);  // past the table
    asi.AttributeCount = 0;
    const Strings arguments = SmartInfoArguments(asi);
    ASSERT_EQ(arguments.size(), 103u);
    EXPECT_EQ(Row(arguments, 17, 6), (Strings{L"200", L"Multi Zone Error Rate", L"100", L"100", L"3", L"7"}));
}

TEST(PageCells, NvmeTableHas15RowsOfIdNameAndRawValue) {
    ATA_SMART_INFO asi;
    asi.InterfaceType = INTERFACE_TYPE_NVME;
    for (int i = 0; i < 15; ++i) asi.Attribute[i] = Attribute(static_cast<BYTE>(i + 1), 0, 0, {static_cast<BYTE>(i * 3)});
    // Row 2 gets the two-byte raw value 0x013A instead of the pattern i * 3.
    asi.Attribute[1].RawValue[0] = 0x3A;  // 314 kelvins
    asi.Attribute[1].RawValue[1] = 0x01;
    asi.AttributeCount = 15;

    const Strings arguments = SmartInfoArguments(asi);
    // 46 is the layout code plus 15 rows of three cells; layout code 1 marks the NVMe table.
    ASSERT_EQ(arguments.size(), 46u);
    EXPECT_EQ(arguments[0], L"1");
    const wchar_t* names[] = {L"Critical Warning", L"Composite Temperature", L"Available Spare",
                              L"Available Spare Threshold", L"Percentage Used", L"Data Units Read",
                              L"Data Units Written", L"Host Read Commands", L"Host Write Commands",
                              L"Controller Busy Time", L"Power Cycles", L"Power On Hours", L"Unsafe Shutdowns",
                              L"Media and Data Integrity Errors", L"Number of Error Information Log Entries"};
    for (int row = 1; row <= 15; ++row) {
        const std::wstring raw = row == 2 ? L"314" : std::to_wstring((row - 1) * 3);
        EXPECT_EQ(Row(arguments, row, 3), (Strings{std::to_wstring(row), names[row - 1], raw})) << "row " << row;
        EXPECT_STREQ(NvmeAttributeName(row), names[row - 1]);
    }
    // Names exist only for the ids 1 to 15; the ids on either side of that range give empty
    // strings.
    EXPECT_STREQ(NvmeAttributeName(0), L"");
    EXPECT_STREQ(NvmeAttributeName(16), L"");
}

// Only the interface type chooses the NVMe table: an NVMe drive behind a USB bridge is shown as
// the bridge presents it.
TEST(PageCells, OnlyAnNvmeInterfaceGetsTheNvmeLayout) {
    struct Case {
        int interfaceType;
        int commandType;
        std::size_t size;
    };
    const Case cases[] = {
        {INTERFACE_TYPE_NVME, CMD_TYPE_NVME_STORAGE_QUERY, 46}, {INTERFACE_TYPE_NVME, CMD_TYPE_UNKNOWN, 46},
        {INTERFACE_TYPE_USB, CMD_TYPE_NVME_JMICRON, 103},       {INTERFACE_TYPE_UNKNOWN, CMD_TYPE_NVME_INTEL, 103},
        {INTERFACE_TYPE_PATA, CMD_TYPE_PHYSICAL_DRIVE, 103},    {INTERFACE_TYPE_SATA, CMD_TYPE_SAT, 103},
        {INTERFACE_TYPE_IEEE1394, CMD_TYPE_SAT, 103},
    };
    for (const Case& c : cases) {
        ATA_SMART_INFO asi;
        asi.InterfaceType = c.interfaceType;
        asi.CommandType = c.commandType;
        EXPECT_EQ(SmartInfoArguments(asi).size(), c.size) << c.interfaceType << "/" << c.commandType;
    }
}

// An NVMe drive behind a USB bridge keeps the ATA layout, but each row carries the name of the
// health entry it holds: ids 9 and 12 are host write commands and power-on hours, not the ATA
// attributes of those ids.
TEST(PageCells, AnNvmeRecordInTheAtaLayoutNamesItsRowsAsTheNvmeTableDoes) {
    for (const int interfaceType : {INTERFACE_TYPE_USB, INTERFACE_TYPE_IEEE1394, INTERFACE_TYPE_UNKNOWN}) {
        SCOPED_TRACE(interfaceType);
        ATA_SMART_INFO asi;
        asi.InterfaceType = interfaceType;
        asi.IsNVMeRecord = 1;
        // Each raw value is its index, so row 9 holds 8 and row 12 holds 11, while current, worst
        // and threshold stay 0.
        for (int i = 0; i < 15; ++i) asi.Attribute[i] = Attribute(static_cast<BYTE>(i + 1), 0, 0, {static_cast<BYTE>(i)});
        asi.AttributeCount = 15;

        const Strings arguments = SmartInfoArguments(asi);
        ASSERT_EQ(arguments.size(), 103u);
        EXPECT_EQ(arguments[0], L"2");
        EXPECT_EQ(Row(arguments, 1, 6), (Strings{L"1", L"Critical Warning", L"0", L"0", L"0", L"0"}));
        EXPECT_EQ(Row(arguments, 9, 6), (Strings{L"9", L"Host Write Commands", L"0", L"0", L"0", L"8"}));
        EXPECT_EQ(Row(arguments, 12, 6), (Strings{L"12", L"Power On Hours", L"0", L"0", L"0", L"11"}));
        // Every one of the 15 rows takes its name from the NVMe table, whatever name the ATA table
        // has for that id.
        for (int row = 1; row <= 15; ++row) EXPECT_EQ(Row(arguments, row, 6)[1], NvmeAttributeName(row)) << "row " << row;
        // The two rows past the 15 health entries stay empty.
        for (const int row : {16, 17}) EXPECT_EQ(Row(arguments, row, 6), (Strings{L"0", L"", L"0", L"0", L"0", L"0"}));
    }
}

TEST(PageCells, StatusSheetStringsComeFromTheRecordAsStored) {
    ATA_SMART_INFO asi;
    // With the values of a new record, the temperature reads -1000 and both transfer modes are
    // empty, so the transfer cell is just the separator.
    ApplyNewRecordValues(asi);
    // Markup and quotes pass through unchanged: showing them as text is left to the page, as the
    // page tests check.
    asi.Model = L"<b>Model</b> \"quoted\" & 'single'";
    asi.SerialNumber = L"S0MUJ1NQ110060";
    asi.FirmwareRev = L"CR100-12";
    asi.Interface = L"Serial ATA";
    asi.DriveMap = L"C: D:";
    EXPECT_EQ(DiskStatusArguments(asi, DISK_STATUS_CAUTION),
              (Strings{L"-1000", L"2", L"<b>Model</b> \"quoted\" & 'single'", L"S0MUJ1NQ110060", L"CR100-12",
                       L"Serial ATA", L" | ", L"C: D:"}));

    asi.Temperature = 47;
    asi.CurrentTransferMode = L"SATA/300";
    asi.MaxTransferMode = L"SATA/600";
    const Strings arguments = DiskStatusArguments(asi, DISK_STATUS_BAD);
    EXPECT_EQ(arguments[0], L"47");
    // The status is sent as its number: caution gives 2, bad 3 and good 1.
    EXPECT_EQ(arguments[1], L"3");
    // The transfer cell joins the current and the maximum mode with " | ".
    EXPECT_EQ(arguments[6], L"SATA/300 | SATA/600");
    asi.Temperature = -5;
    EXPECT_EQ(DiskStatusArguments(asi, DISK_STATUS_UNKNOWN)[0], L"-5");
    EXPECT_EQ(DiskStatusArguments(asi, DISK_STATUS_GOOD)[1], L"1");
}

// The demo machine's first drive lists its seek-time attribute (8) before its power-on hours (9).
TEST(PageCells, RealDriveShowsEachAttributeBesideItsOwnName) {
    const std::unique_ptr<ATA_SMART_INFO> asi = testsupport::FixtureDrive("SAMSUNG_HD501LJ--CR100-12");
    // Asserted because every later step reads through the pointer.
    ASSERT_NE(asi, nullptr);

    // The rating comes from the interpretation, and this drive rates good, so the status cell is
    // 1; its drive map is empty.
    const Strings status = DiskStatusArguments(*asi, RateDisk(*asi));
    EXPECT_EQ(status, (Strings{L"47", L"1", L"SAMSUNG HD501LJ", L"S0MUJ1NQ110060", L"CR100-12", L"Serial ATA",
                               asi->CurrentTransferMode + L" | " + asi->MaxTransferMode, L""}));
    // The transfer modes were read from the drive, not left as the empty separator of a new
    // record.
    EXPECT_NE(status[6], L" | ");

    const Strings arguments = SmartInfoArguments(*asi);
    ASSERT_EQ(arguments.size(), 103u);
    const Strings expected[] = {
        {L"1", L"Raw Read Error Rate", L"100", L"100", L"51", L"20"},
        {L"3", L"Spin Up Time", L"100", L"100", L"15", L"7360"},
        {L"4", L"Start Stop Count", L"100", L"100", L"0", L"114"},
        {L"5", L"Reallocated Sector Count", L"100", L"100", L"10", L"1"},
        {L"7", L"Seek Error Rate", L"253", L"253", L"51", L"0"},
        {L"8", L"", L"253", L"253", L"15", L"0"},
        {L"9", L"Power On Hours", L"100", L"100", L"0", L"7326"},
        {L"10", L"Spin Retry Count", L"253", L"253", L"51", L"0"},
        {L"11", L"Calibration Retry Count", L"253", L"253", L"0", L"0"},
        {L"12", L"Power Cycle Count", L"100", L"100", L"0", L"88"},
        {L"13", L"", L"100", L"100", L"0", L"1018108425"},
        {L"187", L"", L"253", L"253", L"0", L"65536"},
        {L"188", L"", L"253", L"253", L"0", L"0"},
        {L"190", L"", L"53", L"50", L"0", L"47"},
        {L"194", L"Temperature Celsius", L"97", L"88", L"0", L"47"},
        {L"195", L"", L"100", L"100", L"0", L"1018108425"},
        {L"196", L"Reallocated Event Count", L"100", L"100", L"0", L"1"},
    };
    for (int row = 1; row <= 17; ++row) EXPECT_EQ(Row(arguments, row, 6), expected[row - 1]) << "row " << row;
}

}  // namespace
