// The text rules of discovery, without a device: the WMI disk loop's decisions and fix-ups,
// the storage descriptor texts, the byte-order check, the record order and the letter masks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/ata_smart.h"
#include "engine/discovery/physical_scan_rules.h"
#include "engine/discovery/wmi_disk_rules.h"

namespace {

using namespace oculon;

// The cases fix how the trailing digits are read. Leading zeros are accepted ("007" gives 7), and
// a bare number without the path prefix is taken. An empty text, no digits, anything above 255 and
// a run of digits too long for any integer all give -1.
TEST(WmiDiskRulesTest, DriveNumberIsTheWholeTrailingNumberUpTo255) {
    const struct {
        const wchar_t* deviceId;
        int expected;
    } cases[] = {
        {L"\\\\.\\PHYSICALDRIVE0", 0},     {L"\\\\.\\PHYSICALDRIVE3", 3},   {L"\\\\.\\PHYSICALDRIVE12", 12},
        {L"\\\\.\\PHYSICALDRIVE105", 105}, {L"\\\\.\\PHYSICALDRIVE255", 255}, {L"\\\\.\\PHYSICALDRIVE256", -1},
        {L"\\\\.\\PHYSICALDRIVE007", 7},   {L"\\\\.\\PHYSICALDRIVE", -1},   {L"", -1},
        {L"7", 7},                         {L"\\\\.\\PHYSICALDRIVE99999999999999999999", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(DriveNumberOfDeviceId(c.deviceId), c.expected) << c.deviceId;
}

// Removable or missing media makes a target only when flagRemovableTargets is set or the rule
// takes the model on its own, as with the two USB sticks here. Every such target is marked
// removableTarget, while fixed media makes a target that is not removable. The lowercase model
// shows that the model match is case sensitive.
TEST(WmiDiskRulesTest, MediaTypeMakesATargetUnlessRemovableOrMissing) {
    const struct {
        const wchar_t* model;
        const wchar_t* mediaType;
        bool flagRemovableTargets;
        bool target;
        bool removableTarget;
    } cases[] = {
        {L"ST3500418AS", L"fixed hard disk media", false, true, false},
        {L"Generic Flash Disk USB Device", L"removable media", false, false, false},
        {L"SanDisk Extreme USB Device", L"removable media", false, true, true},
        {L"Kingston DT Ultimate USB Device", L"", false, true, true},
        {L"Generic Flash Disk USB Device", L"removable media", true, true, true},
        {L"ST3500418AS", L"", false, false, false},
        {L"sandisk extreme", L"removable media", false, false, false},  // case counts
    };
    for (const auto& c : cases) {
        const MediaTypeDecision decision = DecideByMediaType(c.model, c.mediaType, c.flagRemovableTargets);
        EXPECT_EQ(decision.target, c.target) << c.model << " / " << c.mediaType;
        EXPECT_EQ(decision.removableTarget, c.removableTarget) << c.model << " / " << c.mediaType;
    }
}

// The interface numbers seen here are 0 for IDE or an empty interface text, 3 for USB or UASP, 4
// for IEEE 1394 and 6 for NVMe. NVMe is recognised from the model text or a VEN_NVME in the PnP
// id. Behind USB or UASP it sets isNVMe while the type stays 3. A model that is only " USB Device"
// does not count as a USB name.
TEST(WmiDiskRulesTest, InterfaceDecisionByInterfaceTextModelAndPnpId) {
    const struct {
        const wchar_t* interfaceTypeWmi;
        const wchar_t* model;
        const wchar_t* pnpDeviceId;
        bool isUasp;
        int interfaceType;
        bool isNVMe;
        bool alwaysTarget;
    } cases[] = {
        {L"IDE", L"ST3500418AS", L"IDE\\DISKST3500418AS", false, 0, false, true},
        {L"SCSI", L"Samsung SSD 970 EVO Plus 1TB", L"SCSI\\DISK&VEN_NVME&PROD_SAMSUNG", false, 6, true, false},
        {L"SCSI", L"NVMe Samsung SSD 980", L"SCSI\\DISK&VEN_SAMSUNG", false, 6, true, false},
        {L"USB", L"WDC WD5000AAKS USB Device", L"USBSTOR\\DISK&VEN_WDC", false, 3, false, false},
        {L"SCSI", L"WDC WD5000AAKS USB Device", L"", false, 3, false, false},
        {L"SCSI", L" USB Device", L"", false, 0, false, true},  // at the start it names nothing
        {L"SCSI", L"ASM2362 NVMe", L"SCSI\\DISK&VEN_ASMT", true, 3, true, false},
        {L"USB", L"Realtek RTL9210", L"USBSTOR\\DISK&VEN_NVME&PROD_RTL9210", false, 3, true, false},
        {L"1394", L"Maxtor OneTouch", L"SBP2\\MAXTOR", false, 4, false, false},
        {L"SCSI", L"Maxtor OneTouch IEEE 1394 SBP2 Device", L"", false, 4, false, false},
        {L"1394", L"NVMe over 1394", L"", false, 4, false, false},  // 1394 is decided first
        {L"", L"ST3500418AS", L"", false, 0, false, true},
    };
    for (const auto& c : cases) {
        const InterfaceDecision decision = DecideInterface(c.interfaceTypeWmi, c.model, c.pnpDeviceId, c.isUasp);
        SCOPED_TRACE(testing::Message() << c.interfaceTypeWmi << " / " << c.model);
        EXPECT_EQ(decision.interfaceType, c.interfaceType);
        EXPECT_EQ(decision.isNVMe, c.isNVMe);
        EXPECT_EQ(decision.alwaysTarget, c.alwaysTarget);
        // A decision that is not alwaysTarget carries a log text, and an always-target one carries
        // none.
        EXPECT_EQ(decision.logText == nullptr, c.alwaysTarget);
    }
}

// The size is the byte count divided by 1,000,000, less a reserve of 49. So 500105249280 gives
// 500105 - 49 = 500056, 49000000 gives exactly 0, and 48999999 gives 48 - 49, below zero, so
// nullopt. Text that is not only digits, and results beyond 64 bits or the int range, give
// nullopt, while 2147483696999999 lands exactly on 2147483647.
TEST(WmiDiskRulesTest, WmiSizeInMegabytesLessTheReserveNeverNegative) {
    EXPECT_EQ(WmiDiskSizeMb(L"500105249280"), 500056);
    EXPECT_EQ(WmiDiskSizeMb(L"49000000"), 0);
    EXPECT_EQ(WmiDiskSizeMb(L"48999999"), std::nullopt);
    EXPECT_EQ(WmiDiskSizeMb(L"0"), std::nullopt);
    EXPECT_EQ(WmiDiskSizeMb(L""), std::nullopt);
    EXPECT_EQ(WmiDiskSizeMb(L"-500105249280"), std::nullopt);
    EXPECT_EQ(WmiDiskSizeMb(L"500 GB"), std::nullopt);
    EXPECT_EQ(WmiDiskSizeMb(L"500105249280 bytes"), std::nullopt);
    EXPECT_EQ(WmiDiskSizeMb(L"99999999999999999999"), std::nullopt);  // beyond 64 bits
    EXPECT_EQ(WmiDiskSizeMb(L"9223372036854775807"), std::nullopt);   // beyond 32 bits of megabytes
    EXPECT_EQ(WmiDiskSizeMb(L"2147483696999999"), 2147483647);

    // Of the samples, zero and sizes from 1000 to 9999 are taken. Small nonzero sizes, 10000 and
    // more, and negatives are not.
    for (const int size : {0, 1000, 5000, 9999}) EXPECT_TRUE(TakesWmiDiskSize(size)) << size;
    for (const int size : {1, 500, 999, 10000, 20000, -1}) EXPECT_FALSE(TakesWmiDiskSize(size)) << size;
}

// The ATA, SATA Disk and SCSI Disk Device endings and an opening "NVMe " are removed. " USB
// Device" stays for DecideExternalKind to handle.
TEST(WmiDiskRulesTest, ModelLosesTheNamesWindowsAppends) {
    EXPECT_EQ(WithoutDiskDeviceSuffixes(L"ST3500418AS ATA Device"), L"ST3500418AS");
    EXPECT_EQ(WithoutDiskDeviceSuffixes(L"INTEL SSDSA2CW120G3 SATA Disk Device"), L"INTEL SSDSA2CW120G3");
    EXPECT_EQ(WithoutDiskDeviceSuffixes(L"NVMe Samsung SSD 980 SCSI Disk Device"), L"Samsung SSD 980");
    EXPECT_EQ(WithoutDiskDeviceSuffixes(L"WDC WD5000AAKS USB Device"), L"WDC WD5000AAKS USB Device");
}

// DecideExternalKind edits the model through its reference. A USB decision strips " USB Device", a
// 1394 one strips " IEEE 1394 SBP2 Device", and a UASP decision leaves the text as it was. The
// interface text "USB" alone is enough for Usb.
TEST(WmiDiskRulesTest, ExternalKindRemovesOnlyWhatItsRuleTests) {
    std::wstring uasp = L"ASM1153 USB Device";
    EXPECT_EQ(DecideExternalKind(uasp, L"SCSI", true), ExternalKind::Uasp);
    EXPECT_EQ(uasp, L"ASM1153 USB Device");

    std::wstring usb = L"WDC WD5000AAKS USB Device";
    EXPECT_EQ(DecideExternalKind(usb, L"USB", false), ExternalKind::Usb);
    EXPECT_EQ(usb, L"WDC WD5000AAKS");

    std::wstring byInterface = L"WDC WD5000AAKS";
    EXPECT_EQ(DecideExternalKind(byInterface, L"USB", false), ExternalKind::Usb);

    std::wstring firewire = L"Maxtor OneTouch IEEE 1394 SBP2 Device";
    EXPECT_EQ(DecideExternalKind(firewire, L"SCSI", false), ExternalKind::Ieee1394);
    EXPECT_EQ(firewire, L"Maxtor OneTouch");

    std::wstring internal = L"ST3500418AS";
    EXPECT_EQ(DecideExternalKind(internal, L"IDE", false), ExternalKind::None);

    // ExternalInterfaceText puts the kind's name before the base text in parentheses, and for None
    // it returns the base text unchanged.
    EXPECT_EQ(ExternalInterfaceText(ExternalKind::Uasp, L"Serial ATA"), L"UASP (Serial ATA)");
    EXPECT_EQ(ExternalInterfaceText(ExternalKind::Usb, L"Serial ATA"), L"USB (Serial ATA)");
    EXPECT_EQ(ExternalInterfaceText(ExternalKind::Ieee1394, L"Parallel ATA"), L"IEEE 1394 (Parallel ATA)");
    EXPECT_EQ(ExternalInterfaceText(ExternalKind::None, L"Serial ATA"), L"Serial ATA");
}

// Blanks are removed before the cut. "WDC WD5000AAKS-00TMA0" becomes "WDCWD5000AAKS-00TMA0", and
// its first eight characters are "WDCWD500". A text shorter than eight after that is kept whole.
TEST(WmiDiskRulesTest, ModelKeyIsTheFirstEightCharactersWithoutBlanks) {
    EXPECT_EQ(ModelKey(L"WDC WD5000AAKS-00TMA0"), L"WDCWD500");
    EXPECT_EQ(ModelKey(L"  ST 3 5"), L"ST35");
    EXPECT_EQ(ModelKey(L""), L"");
}

TEST(PhysicalScanRulesTest, DescriptorTextsStayWithinTheReturnedBytes) {
    std::vector<std::uint8_t> bytes(64, 0);
    const char product[] = "ST3500418AS";
    // sizeof counts the terminating zero, so twelve bytes go in at offset 40 and the text ends at
    // byte 51.
    std::copy(product, product + sizeof(product), bytes.begin() + 40);
    EXPECT_EQ(DescriptorText(bytes, 40), "ST3500418AS");
    // Offset 0 gives "" here only because byte 0 is zero. Offsets at or past the end, up to the
    // largest 32-bit one, give "" without reading outside the span.
    EXPECT_EQ(DescriptorText(bytes, 0), "");
    EXPECT_EQ(DescriptorText(bytes, 64), "");
    EXPECT_EQ(DescriptorText(bytes, 0xFFFFFFFFu), "");
    // Without its zero the text ends with the bytes returned.
    EXPECT_EQ(DescriptorText(std::span(bytes).first(45), 40), "ST350");
}

// Each sample opens with a model prefix whose neighbouring characters are swapped in pairs, as "DW
// C" is to "WDC ".
TEST(PhysicalScanRulesTest, SwappedModelsAreRecognisedByTheirStart) {
    for (const wchar_t* model : {L"DW CDW05A0AAKS", L"iHatih", L"ASSMNU", L"aMtxro", L"OTHSBI", L"UFIJST"}) {
        EXPECT_TRUE(LooksByteSwapped(model)) << model;
    }
    // An unswapped name, an empty text, a swapped prefix that is not at the start and one cut
    // short are all rejected.
    for (const wchar_t* model : {L"WDC WD5000AAKS", L"", L"xDW C", L"DW"}) EXPECT_FALSE(LooksByteSwapped(model)) << model;
}

// The port goes into byte 28 of CsmiPhyEntity, the byte by which the sort orders RAID members;
// these tests mark RAID members with PhysicalDriveId -1.
ATA_SMART_INFO Record(int physicalDriveId, std::uint8_t port = 0, const wchar_t* model = L"") {
    ATA_SMART_INFO record;
    record.PhysicalDriveId = physicalDriveId;
    record.CsmiPhyEntity[28] = port;
    record.Model = model;
    return record;
}

// Records with PhysicalDriveId -1 come first, ordered by port, then the others by drive number.
// Records with equal keys keep the order they came in, as the two port-0 models show.
TEST(PhysicalScanRulesTest, RaidMembersFirstByPortThenDrivesByNumberEqualOnesInTheirOrder) {
    std::vector<ATA_SMART_INFO> records;
    records.push_back(Record(3));
    records.push_back(Record(-1, 2));
    records.push_back(Record(0));
    records.push_back(Record(-1, 0, L"first on port 0"));
    records.push_back(Record(-1, 200));
    records.push_back(Record(-1, 0, L"second on port 0"));
    SortDiskRecords(records);
    std::vector<std::pair<int, int>> order;
    for (const auto& record : records) order.emplace_back(record.PhysicalDriveId, record.CsmiPhyEntity[28]);
    EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{-1, 0}, {-1, 0}, {-1, 2}, {-1, 200}, {0, 0}, {3, 0}}));
    EXPECT_EQ(records[0].Model, L"first on port 0");
    EXPECT_EQ(records[1].Model, L"second on port 0");

    // Equal keys keep their order in a list of any length, not only in a short one.
    std::vector<ATA_SMART_INFO> many;
    // Every fourth record is drive 7 and the rest are RAID members on ports 0 to 2, so long runs
    // of equal keys appear. Model holds each record's index so their order can be checked after
    // the sort.
    for (int i = 0; i < 64; ++i) {
        many.push_back(Record(i % 4 == 0 ? 7 : -1, static_cast<std::uint8_t>(i % 3), std::to_wstring(i).c_str()));
    }
    SortDiskRecords(many);
    for (std::size_t i = 1; i < many.size(); ++i) {
        // Only neighbours that the comparison calls equal are checked, and among them the earlier
        // index must stay first.
        if (CompareDiskRecords(many[i - 1], many[i]) != 0) continue;
        EXPECT_LT(std::stoi(many[i - 1].Model), std::stoi(many[i].Model)) << "records " << i - 1 << " and " << i;
    }

    // Port 255 sorts after port 0, so ports compare as unsigned bytes, and a RAID member comes
    // before drive 0 whatever its port.
    EXPECT_LT(CompareDiskRecords(Record(-1, 255), Record(0)), 0);
    EXPECT_GT(CompareDiskRecords(Record(-1, 255), Record(-1, 0)), 0);
    // Ids at both ends of the int range must compare in their true order, which subtracting one id
    // from the other would not give.
    EXPECT_GT(CompareDiskRecords(Record(2147483647), Record(-2147483647 - 1)), 0);
}

// Each drive from 0 to 255 holds a mask with bit n for letter n, where 0 is A. Set ignores drives
// and letters outside those ranges, and Mask returns 0 for them.
TEST(PhysicalScanRulesTest, LetterMasksAndTheirTextsInRecords) {
    DriveLetterMasks masks;
    masks.Set(0, 2);
    masks.Set(0, 4);
    masks.Set(1, 4);
    masks.Set(255, 25);
    masks.Set(256, 3);  // beyond the masks: nothing
    masks.Set(1, 26);   // beyond Z: nothing
    // Letters 2 and 4, C and E, give 0b10100, which is 20.
    EXPECT_EQ(masks.Mask(0), 0b10100u);
    EXPECT_EQ(masks.Mask(1), 0b10000u);
    EXPECT_EQ(masks.Mask(255), 1u << 25);
    EXPECT_EQ(masks.Mask(256), 0u);
    EXPECT_EQ(masks.Mask(-1), 0u);

    ATA_SMART_INFO record;
    // ApplyDriveLetters copies the mask into DriveLetterMap and lists its letters in letter order
    // as "X:" entries joined by single spaces.
    ApplyDriveLetters(record, masks.Mask(0));
    EXPECT_EQ(record.DriveLetterMap, 20);
    EXPECT_EQ(record.DriveMap, L"C: E:");

    ATA_SMART_INFO none;
    ApplyDriveLetters(none, 0);
    EXPECT_EQ(none.DriveLetterMap, 0);
    EXPECT_EQ(none.DriveMap, L"");

    ATA_SMART_INFO all;
    ApplyDriveLetters(all, (1u << 26) - 1);
    // Twenty-six two-character letters and twenty-five spaces make 77 characters, which is 26 * 3
    // - 1.
    EXPECT_EQ(all.DriveMap.size(), 26u * 3 - 1);
    EXPECT_TRUE(all.DriveMap.starts_with(L"A: B:"));
    EXPECT_TRUE(all.DriveMap.ends_with(L"Y: Z:"));
}

// The Reverse texts replace model, serial and firmware, and ModelSerial is rebuilt from the new
// model and serial. The expectation shows the serial's slash dropped there, while its hyphen and
// the model's blank stay.
TEST(PhysicalScanRulesTest, UnswappedTextsReplaceTheSwappedOnesWithTheirKey) {
    ATA_SMART_INFO record;
    record.Model = L"DW CDW05A0AAKS";
    record.ModelReverse = L"WDC WD5000AAKS";
    record.SerialNumber = L"MW-CAWF1234";
    record.SerialNumberReverse = L"WD-WCAW/1234";
    record.FirmwareRev = L"2.10C0C1";
    record.FirmwareRevReverse = L"12.01C01";
    TakeUnswappedTexts(record);
    EXPECT_EQ(record.Model, L"WDC WD5000AAKS");
    EXPECT_EQ(record.SerialNumber, L"WD-WCAW/1234");
    EXPECT_EQ(record.FirmwareRev, L"12.01C01");
    EXPECT_EQ(record.ModelSerial, L"WDC WD5000AAKSWD-WCAW1234");
}

}  // namespace
