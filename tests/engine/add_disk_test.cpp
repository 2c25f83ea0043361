// Adding an ATA drive: from identify data to a record at the end of the drive list, with the
// S.M.A.R.T. reads of the drive's road seen in the simulated machine's trace.
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "ata_transport_fixture.h"
#include "engine/interpretation/disk_status.h"
#include "engine/interpretation/identify_texts.h"
#include "engine/interpretation/power_on_time.h"
#include "sim/devices/ata_physical_drive.h"
#include "sim/devices/usb_ata_bridge.h"
#include "smart_blocks.h"

namespace {

using namespace ata_transport_test;
using oculon::ATA_SMART_INFO;
using platform::BYTE;
using platform::FALSE;
using platform::TRUE;
using sim::BridgeFamily;

// Checks how AddDisk turns a drive's identify block into a record appended to smart_.vars, and
// which S.M.A.R.T. requests it sends on the way. Most tests fill the fixture's identify, data and
// threshold fields, install a simulated drive behind the physical-drive driver or a USB bridge
// with Install, call Reset so the trace and log hold only what follows, then call Add and read the
// new record with Last. Features turns the recorded requests into their ATA feature values, and
// BuilderLog returns the record builder's log lines. Together they show the order of read,
// confirming read, thresholds and enable. Table-driven tests repeat the install, reset and add
// cycle for each case, so one case's requests and records do not reach the next.
constexpr int kReadData = 0xD0;
// These are the feature register values of the ATA SMART command as Features reports them. 0xD0
// reads the attribute block, 0xD1 reads the threshold block and 0xD8 enables S.M.A.R.T.
constexpr int kReadThresholds = 0xD1;
constexpr int kEnable = 0xD8;

// The road to a drive: the device in front of it, the command type that names it, and where
// its requests carry the ATA feature register.
struct Road {
    const char* name;
    int commandType;
    std::optional<BridgeFamily> bridge;  // none: the physical-drive driver
    std::size_t cdbFeature;              // positions in a bridge's command block
    std::size_t cdbDevice;
    // This is the prefix of the record's CommandTypeString. AddDisk appends 1 for target 0xA0 and
    // 2 for 0xB0, so SAT at 0xB0 gives sa2.
    const wchar_t* code;
};

// The physical-drive road has no bridge, so its command-block positions are never read. Features
// uses them only for SCSI pass-through requests.
const Road kPhysicalDrive{"physical drive", oculon::CMD_TYPE_PHYSICAL_DRIVE, std::nullopt, 0, 0, L"pd"};
// Feature and device offsets differ per bridge family. Features adds cdbFeature to 28, where the
// recorded SCSI pass-through input holds the command block, so for Cypress the feature value is
// byte 34. ASM1352R shares the pr code with the D8h bridge.
const Road kBridges[] = {
    {"SAT", oculon::CMD_TYPE_SAT, BridgeFamily::Sat, 3, 8, L"sa"},
    {"Sunplus", oculon::CMD_TYPE_SUNPLUS, BridgeFamily::Sunplus, 5, 10, L"sp"},
    {"IO-DATA", oculon::CMD_TYPE_IO_DATA, BridgeFamily::IoData, 2, 7, L"io"},
    {"Logitec", oculon::CMD_TYPE_LOGITEC, BridgeFamily::Logitec, 2, 7, L"lo"},
    {"D8h", oculon::CMD_TYPE_BRIDGE_PR, BridgeFamily::BridgePr, 3, 14, L"pr"},
    {"JMicron", oculon::CMD_TYPE_JMICRON, BridgeFamily::JMicron, 5, 10, L"jm"},
    {"Cypress", oculon::CMD_TYPE_CYPRESS, BridgeFamily::Cypress, 6, 11, L"cy"},
    {"ASM1352R", oculon::CMD_TYPE_ASM1352R, BridgeFamily::Asm1352r, 3, 8, L"pr"},
};
// This is a reference to the first table entry, the SAT bridge, so it names the same object the
// bridge loop visits.
const Road& kSat = kBridges[0];
// These are copies of one driver-based road and one bridge-based road, which several tests loop
// over to run each check both ways.
const Road kBothRoads[] = {kPhysicalDrive, kSat};

// A sound Serial ATA hard disk of 2 TB that reports S.M.A.R.T. support.
test::IdentifyBlock SoundIdentify() {
    test::IdentifyBlock id;
    // Serial, firmware and model go at words 10, 23 and 27, with 10, 4 and 20 words of room. The
    // Reverse strings in the first test show that the builder swaps each byte pair back.
    id.Text(10, 10, "SN-0001");
    id.Text(23, 4, "1.00");
    id.Text(27, 20, "TESTDISK 2000");
    // The geometry is 16383 cylinders, 16 heads and 63 sectors per track. Raising any of them by
    // one, as IdentifyDataThatIsNotSound does, makes the builder drop the drive.
    id.Word(1, 16383);
    id.Word(3, 16);
    id.Word(6, 63);
    id.Word(21, 0x4000);
    // 0x0FFFFFFF is the top of the 28-bit count. Alone it gives 268,435,455 × 512 bytes, which is
    // 137,438 MB, and the record reports 137,389. With 48-bit support the count at word 100
    // decides the total instead.
    id.DoubleWord(60, 0x0FFFFFFF);
    id.Word(63, 0x0407);
    id.Word(76, 0x010E);  // 1.5, 3 and 6 Gbit/s, NCQ
    id.Word(80, 0x01F0);  // ATA8-ACS
    id.Word(81, 0x0028);
    id.Word(82, 0x0001);  // S.M.A.R.T.
    id.Word(83, 0x4400);  // 48-bit addresses
    id.Word(88, 0x407F);
    // 3,907,029,168 sectors of 512 bytes come to 2,000,398 decimal MB, and the record reports
    // TotalDiskSize 2,000,349.
    id.DoubleWord(100, 3'907'029'168u);
    id.Word(106, 0x4000);
    id.Word(217, 7200);
    // The checksum is sealed over the block so the sound drive passes the check. The case that
    // bumps byte 511 shows that a bad sum still adds the drive, with IsChecksumError set.
    id.SealChecksum();
    return id;
}

// Fills an ATA_SMART_INFO's SmartReadData with the entries and copies the first block.size() bytes
// into a simulated block. The drive then answers with bytes laid out the way the record parser
// reads them.
sim::AtaBlock DataBlock(std::initializer_list<test::AttributeEntry> entries) {
    auto record = std::make_unique<ATA_SMART_INFO>();
    test::PutAttributes(*record, entries);
    record->SmartReadData[0] = 0x10;
    sim::AtaBlock block{};
    std::memcpy(block.data(), record->SmartReadData, block.size());
    return block;
}

sim::AtaBlock ThresholdBlock(std::initializer_list<test::ThresholdEntry> entries) {
    auto record = std::make_unique<ATA_SMART_INFO>();
    test::PutThresholds(*record, entries);
    record->SmartReadThreshold[0] = 0x10;
    sim::AtaBlock block{};
    std::memcpy(block.data(), record->SmartReadThreshold, block.size());
    return block;
}

// The fourth field of each entry is the raw value. The raws give the first test its 1234 power-on
// hours (0x09), 77 power cycles (0x0C) and 38 degrees (0xC2).
const sim::AtaBlock kSoundData = DataBlock({{0x01, 100, 100, 0},
                                            {0x05, 100, 100, 0},
                                            {0x09, 99, 99, 1234},
                                            {0x0C, 100, 100, 77},
                                            {0xC2, 38, 30, 38}});
// Each entry is an attribute id and its threshold. The first test finds 36 at index 1, the entry
// for 0x05.
const sim::AtaBlock kSoundThresholds = ThresholdBlock({{0x01, 51}, {0x05, 36}});
// The same number of attributes under other ids.
const sim::AtaBlock kOtherIds = DataBlock({{0x01}, {0x03}, {0x04}, {0x07}, {0x0A}});

// Adds drive installation, the AddDisk call and trace readers to AtaTransportTest. Its identify_,
// data_ and thresholds_ fields are what the next Install hands the drive, so tests edit them
// before installing.
class AddDiskTest : public AtaTransportTest {
protected:
    // Builds the drive from the current identify_, data_ and thresholds_ and registers its front
    // device under \\.\PhysicalDriveN. The default number 3 matches Add's default, so AddDisk
    // opens the drive just installed.
    std::shared_ptr<sim::AtaDrive> Install(const Road& road, int number = 3) {
        sim::AtaDrive::Blocks blocks{identify_.bytes, data_, thresholds_};
        auto drive = std::make_shared<sim::AtaDrive>(blocks);
        drive->SetAnswersAt(true, true);
        std::shared_ptr<sim::Device> front;
        // A bridge wraps the drive in its family's SCSI command blocks. Without a bridge, the
        // drive sits behind the physical-drive driver, which takes ATA pass-through and SMART
        // requests.
        if (road.bridge) {
            front = std::make_shared<sim::UsbAtaBridge>(*road.bridge, drive);
        } else {
            front = std::make_shared<sim::AtaPhysicalDrive>(drive);
        }
        machine_.AddDevice(L"\\\\.\\PhysicalDrive" + std::to_wstring(number), front);
        return drive;
    }

    // AddDisk as the probe calls it for a drive it identified, and a check that the caller's
    // bytes were not changed and no handle was left open.
    platform::BOOL Add(int commandType = oculon::CMD_TYPE_PHYSICAL_DRIVE, BYTE target = 0xA0, int number = 3) {
        // This copy is taken before the call, so any write by the builder into the caller's buffer
        // shows as a mismatch below.
        const test::IdentifyBlock passed = identify_;
        const platform::BOOL result = Closed(
            smart_.AddDisk(number, -1, -1, -1, target, commandType, identify_.bytes.data(), 0, nullptr, L""));
        EXPECT_EQ(identify_.bytes, passed.bytes) << "the caller's identify bytes changed";
        return result;
    }

    // Returns the record just added. Callers check Add's result first, since back() on an empty
    // list has nothing to return.
    const ATA_SMART_INFO& Last() const { return smart_.vars.back(); }

    // The feature register of each device request: read data, read thresholds or enable.
    std::vector<int> Features(const Road& road) {
        // Each request type keeps the feature at its own offset: byte 32 of an ATA pass-through
        // input, byte 4 of a SMART request, and byte 28 plus cdbFeature of a SCSI pass-through.
        // Any other request code fails the test instead of being skipped.
        std::vector<int> features;
        for (const sim::TraceEntry& request : Requests()) {
            switch (request.code) {
                case kAtaPassThrough: features.push_back(request.input.at(32)); break;
                case kSmartRcvDriveData:
                case kSmartSendDriveCommand: features.push_back(request.input.at(4)); break;
                case kScsiPassThrough: features.push_back(request.input.at(28 + road.cdbFeature)); break;
                default: ADD_FAILURE() << "request " << request.code;
            }
        }
        return features;
    }

    // An empty list, trace and log for the next case of a table.
    void Reset() {
        // Tests call this after Install, so the trace, the fault list and the log start counting
        // at AddDisk. Faults injected for one case would otherwise carry into the next.
        smart_.vars.clear();
        machine_.trace().Clear();
        machine_.faults().Clear();
        logStart_ = Log().size();
    }

    // The lines of the record builder since the last Reset, without the physical-drive
    // transport's own.
    std::vector<std::wstring> BuilderLog() const {
        std::vector<std::wstring> lines;
        // The physical-drive transport writes its own SendAtaCommandPd lines. Dropping them leaves
        // only the lines of the record builder.
        for (const std::wstring& line : LogSince(logStart_)) {
            if (!line.starts_with(L"SendAtaCommandPd")) lines.push_back(line);
        }
        return lines;
    }

    test::IdentifyBlock identify_ = SoundIdentify();
    sim::AtaBlock data_ = kSoundData;
    sim::AtaBlock thresholds_ = kSoundThresholds;
    // This is the log size at the last Reset; BuilderLog reads only the lines after it.
    std::size_t logStart_ = 0;
};

TEST_F(AddDiskTest, ConfirmedReadsMakeACompleteRecordAtTheEndOfTheList) {
    Install(kPhysicalDrive);
    // Two placeholder records go in first, so the size check of 3 proves the new record is
    // appended at the end and not put at index 0.
    smart_.vars.resize(2);
    BYTE phyEntity[64];
    // The bytes run 1 to 64, each distinct, so a shifted or partial copy into CsmiPhyEntity would
    // not match.
    for (int i = 0; i < 64; ++i) phyEntity[i] = static_cast<BYTE>(i + 1);
    ASSERT_EQ(Closed(smart_.AddDisk(3, 5, 6, 7, 0xA0, oculon::CMD_TYPE_PHYSICAL_DRIVE, identify_.bytes.data(), 0,
                                    phyEntity, L"SCSI\\DISK&VEN_TEST")),
              TRUE);
    ASSERT_EQ(smart_.vars.size(), 3u);
    const ATA_SMART_INFO& r = Last();

    EXPECT_EQ(ToBytes(r.IdentifyDevice), ToBytes(identify_.bytes.data()));
    EXPECT_EQ(ToBytes(r.CsmiPhyEntity, 64), ToBytes(phyEntity, 64));
    EXPECT_EQ(std::vector<int>({r.PhysicalDriveId, r.ScsiPort, r.ScsiTargetId, r.ScsiBus, r.SiliconImageType}),
              std::vector<int>({3, 5, 6, 7, 0}));
    EXPECT_EQ(r.PnpDeviceId, L"SCSI\\DISK&VEN_TEST");
    EXPECT_EQ(r.Target, 0xA0);
    EXPECT_EQ(r.CommandType, oculon::CMD_TYPE_PHYSICAL_DRIVE);
    // Target 0xA0 gives the suffix 1.
    EXPECT_EQ(r.CommandTypeString, L"pd1");

    EXPECT_EQ(r.Model, L"TESTDISK 2000");
    EXPECT_EQ(r.SerialNumber, L"SN-0001");
    EXPECT_EQ(r.FirmwareRev, L"1.00");
    // Each Reverse string is the field in the drive's raw byte order, with trailing blanks
    // dropped. TE ST DI SK becomes ET TS ID KS, and SN-0001 becomes NS 0- 00 followed by 1 and a
    // blank, giving NS0-00 1.
    EXPECT_EQ(r.ModelReverse, L"ETTSIDKS2 00 0");
    EXPECT_EQ(r.SerialNumberReverse, L"NS0-00 1");
    EXPECT_EQ(r.FirmwareRevReverse, L".100");
    EXPECT_EQ(r.ModelSerial, L"TESTDISK 2000SN-0001");
    // Word 80 of 0x01F0 has bits 4 to 8 set, and bit 8 marks ATA8-ACS, so AtaMajorVersion is 8.
    EXPECT_EQ(r.MajorVersion, L"ATA8-ACS");
    EXPECT_EQ(r.AtaMajorVersion, 8);
    EXPECT_EQ(r.MinorVersion, L"ATA8-ACS version 6");
    EXPECT_EQ(r.Interface, L"Serial ATA");
    // Word 76 lists 6 Gbit/s as the fastest speed, which the record names SATA/600.
    EXPECT_EQ(r.MaxTransferMode, L"SATA/600");
    EXPECT_EQ(r.TransferModeType, 12);
    EXPECT_EQ(r.MeasuredTimeUnitType, oculon::POWER_ON_UNIT_HOURS);
    EXPECT_EQ(r.NominalMediaRotationRate, 7200);
    EXPECT_EQ(r.BufferSize, 0x4000 * 512);
    // 3,907,029,168 × 512 gives 2,000,398,934,016 bytes, which is 2,000,398 decimal MB, and the
    // expected size is 49 less.
    EXPECT_EQ(r.TotalDiskSize, 2'000'349);
    EXPECT_EQ(r.IsChecksumError, 0);
    EXPECT_EQ(r.IsIdentifyIncorrect, 0);

    EXPECT_EQ(r.IsSmartRead, 1);
    // These flags are 1 because both data reads agreed and the thresholds came back. The later
    // tests that break either condition expect 0 here.
    EXPECT_EQ(r.IsSmartCorrect, 1);
    EXPECT_EQ(r.IsThresholdCorrect, 1);
    EXPECT_EQ(r.AttributeCount, 5);
    EXPECT_EQ(r.Threshold[1].ThresholdValue, 36);
    EXPECT_EQ(r.Temperature, 38);
    // Both hour counts come from the raw 1234 of attribute 0x09, read in hours as
    // MeasuredTimeUnitType states.
    EXPECT_EQ(r.MeasuredPowerOnHours, 1234);
    EXPECT_EQ(r.PowerOnStartRawValue, 1234);
    EXPECT_EQ(r.PowerCycleCount, 77);
    EXPECT_EQ(r.DiskVendorId, oculon::DISK_VENDOR_GENERAL);
    EXPECT_EQ(r.SmartKeyName, L"Smart");
    EXPECT_EQ(r.Life, -1);
    EXPECT_EQ(oculon::RateDisk(r), oculon::DISK_STATUS_GOOD);

    // Read, confirming read, thresholds; no enable.
    EXPECT_EQ(Features(kPhysicalDrive), std::vector<int>({kReadData, kReadData, kReadThresholds}));
    // All three requests went out as ATA pass-through, so the driver's SMART requests were never
    // needed.
    EXPECT_EQ(RequestCodes(), std::vector<platform::DWORD>(3, kAtaPassThrough));
    // The builder logs step 1 as the first read goes out and step 1A after the confirming read. A
    // disagreement adds step 2 lines, as the next tests show.
    EXPECT_EQ(BuilderLog(), std::vector<std::wstring>({L"GetSmartAttributePd(3) - 1", L"GetSmartAttributePd(3) - 1A"}));
}

TEST_F(AddDiskTest, EveryBridgeFamilyReadsThroughItsOwnCommandBlocksAtBothTargets) {
    for (const Road& road : kBridges) {
        // These are the two ATA device values, and each must reach the bridge's device byte at
        // cdbDevice.
        for (const BYTE target : {BYTE{0xA0}, BYTE{0xB0}}) {
            SCOPED_TRACE(testing::Message() << road.name << " at " << int{target});
            Install(road);
            Reset();
            ASSERT_EQ(Add(road.commandType, target), TRUE);
            const ATA_SMART_INFO& r = Last();
            EXPECT_EQ(r.CommandTypeString, std::wstring(road.code) + (target == 0xB0 ? L"2" : L"1"));
            EXPECT_EQ(r.Target, target);
            EXPECT_EQ(r.IsSmartCorrect, 1);
            EXPECT_EQ(r.IsThresholdCorrect, 1);
            EXPECT_EQ(r.Temperature, 38);
            // Every bridge request is a SCSI pass-through carrying the family's own command block.
            EXPECT_EQ(RequestCodes(), std::vector<platform::DWORD>(3, kScsiPassThrough));
            EXPECT_EQ(Features(road), std::vector<int>({kReadData, kReadData, kReadThresholds}));
            // The device byte of each command block, at 28 plus cdbDevice in the recorded input,
            // holds the target.
            for (const sim::TraceEntry& request : Requests()) EXPECT_EQ(request.input.at(28 + road.cdbDevice), target);
            // The bridge log names the road's code in brackets and gives the drive number only on
            // its first line.
            EXPECT_EQ(BuilderLog(),
                      std::vector<std::wstring>({L"GetSmartAttributeSat(3) - 1 [" + std::wstring(road.code) + L"]",
                                                 L"GetSmartAttributeSat - 1A"}));
        }
    }
}

TEST_F(AddDiskTest, ReadingsThatDisagreeEnableSmartAndAreReadAgain) {
    // Both roads log the id mismatch between the first two reads and then a second pass. The SAT
    // lines leave out the drive number after the first line.
    const std::map<std::string, std::vector<std::wstring>> expectedLog = {
        {"physical drive",
         {L"GetSmartAttributePd(3) - 1", L"asi1->Attribute[i].Id != asi2->Attribute[i].Id",
          L"GetSmartAttributePd(3) - 2", L"GetSmartAttributePd(3) - 2A"}},
        {"SAT",
         {L"GetSmartAttributeSat(3) - 1 [sa]", L"GetSmartAttributeSat - 1A",
          L"asi1->Attribute[i].Id != asi2->Attribute[i].Id", L"GetSmartAttributeSat - 2",
          L"GetSmartAttributeSat - 2A"}},
    };
    for (const Road& road : kBothRoads) {
        SCOPED_TRACE(road.name);
        const auto drive = Install(road);
        Reset();
        // The first two reads answer with these queued blocks, which have the same count but
        // different ids at indices 1 to 4, so the comparison fails on an id. Later reads return
        // the sound data, as the temperature of 38 shows.
        drive->QueueSmartData(kSoundData);
        drive->QueueSmartData(kOtherIds);
        ASSERT_EQ(Add(road.commandType), TRUE);
        EXPECT_EQ(Last().IsSmartCorrect, 1);
        EXPECT_EQ(Last().IsThresholdCorrect, 1);
        EXPECT_EQ(Last().Temperature, 38);
        // The first pass still fetches the thresholds before the enable. The second pass then
        // repeats the read, the confirming read and the thresholds.
        EXPECT_EQ(Features(road), std::vector<int>({kReadData, kReadData, kReadThresholds, kEnable, kReadData,
                                                    kReadData, kReadThresholds}));
        EXPECT_EQ(BuilderLog(), expectedLog.at(road.name));
    }
}

TEST_F(AddDiskTest, ADriveThatAnswersOnlyTheFirstReadIsAddedWithoutConfirmedValues) {
    for (const Road& road : kBothRoads) {
        SCOPED_TRACE(road.name);
        Install(road);
        Reset();
        // The first DeviceIoControl goes through and every later one fails, so only the first data
        // read succeeds.
        machine_.faults().Inject({.call = "DeviceIoControl", .skip = 1, .count = sim::Fault::kForever});
        ASSERT_EQ(Add(road.commandType), TRUE);
        const ATA_SMART_INFO& r = Last();
        // The unconfirmed read still counts as read and keeps its 5 attributes. Temperature -1000,
        // hours -1 and a count of 0 show that no value was taken from it, and the rating is
        // unknown.
        EXPECT_EQ(r.IsSmartRead, 1);
        EXPECT_EQ(r.IsSmartCorrect, 0);
        EXPECT_EQ(r.IsThresholdCorrect, 0);
        EXPECT_EQ(r.AttributeCount, 5);
        EXPECT_EQ(r.Temperature, -1000);
        EXPECT_EQ(std::vector<int>({r.MeasuredPowerOnHours, r.DetectedPowerOnHours, r.PowerOnRawValue,
                                    r.PowerOnStartRawValue, r.PowerCycleCount}),
                  std::vector<int>({-1, -1, -1, -1, 0}));
        EXPECT_EQ(oculon::RateDisk(r), oculon::DISK_STATUS_UNKNOWN);
        // The confirming read, the thresholds and the enable are tried and fail; the
        // physical drive tries its SMART requests after each failed pass-through.
        const std::vector<int> tried = road.bridge ? std::vector<int>({kReadData, kReadData, kReadThresholds, kEnable})
                                                   : std::vector<int>({kReadData, kReadData, kReadData, kReadThresholds,
                                                                       kReadThresholds, kEnable, kEnable});
        EXPECT_EQ(Features(road), tried);
    }
}

TEST_F(AddDiskTest, SmartThatIsOffIsEnabledAndRead) {
    for (const Road& road : kBothRoads) {
        SCOPED_TRACE(road.name);
        const auto drive = Install(road);
        Reset();
        // This drive refuses data reads until S.M.A.R.T. is enabled. The builder answers the first
        // refused read with an enable and then starts the read again.
        drive->SetSmartEnabled(false);
        ASSERT_EQ(Add(road.commandType), TRUE);
        EXPECT_TRUE(drive->SmartEnabled());
        EXPECT_EQ(Last().IsSmartCorrect, 1);
        EXPECT_EQ(Last().IsThresholdCorrect, 1);
        EXPECT_EQ(Last().MeasuredPowerOnHours, 1234);
        // The physical drive's pass-through carries the refused read without failing.
        EXPECT_EQ(Features(road), std::vector<int>({kReadData, kEnable, kReadData, kReadData, kReadThresholds}));
    }
}

TEST_F(AddDiskTest, AttributesAreReadWhenSupportedForcedOrSearchedFor) {
    struct Case {
        const char* name;
        std::uint16_t word82;
        std::uint32_t words60;
        int extendedSearch;
        bool read;
    };
    // A words60 value of 0x01100003 makes the builder read without word 82 support and sets
    // IsSmartReadForced. The extended-search flag also reads without that support.
    const Case cases[] = {
        {"supported", 0x0001, 0x0FFFFFFF, 0, true},
        {"not supported", 0x0000, 0x0FFFFFFF, 0, false},
        {"forced by words 60-61", 0x0000, 0x01100003, 0, true},
        {"extended search", 0x0000, 0x0FFFFFFF, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        identify_.Word(82, c.word82);
        identify_.DoubleWord(60, c.words60);
        Install(kPhysicalDrive);
        Reset();
        smart_.FlagExtendedSearch = c.extendedSearch;
        ASSERT_EQ(Add(), TRUE);
        EXPECT_EQ(Last().IsSmartReadForced, c.words60 == 0x01100003 ? 1 : 0);
        // A read is the usual three requests. Without one, nothing is sent, and the record is
        // still added with an unknown temperature and rating.
        EXPECT_EQ(Requests().size(), c.read ? 3u : 0u);
        EXPECT_EQ(Last().IsSmartCorrect, c.read ? 1 : 0);
        EXPECT_EQ(Last().Temperature, c.read ? 38 : -1000);
        EXPECT_EQ(oculon::RateDisk(Last()), c.read ? oculon::DISK_STATUS_GOOD : oculon::DISK_STATUS_UNKNOWN);
    }
}

TEST_F(AddDiskTest, ThresholdsThatRepeatTheDataAreNotTrustedOnThePhysicalDrive) {
    // An Indilinx drive's blocks may be alike; a bridge is not suspected of mixing them up.
    const sim::AtaBlock indilinx = DataBlock({{0x01}, {0x09}, {0x0C}, {0xB8}, {0xC3}, {0xC4}});
    struct Case {
        const char* name;
        const Road& road;
        const char* model;
        const sim::AtaBlock& data;
        bool trusted;
    };
    // Only the hard disk on the physical drive is distrusted. The Indilinx model, and any drive
    // behind a bridge, keep identical blocks as valid thresholds.
    const Case cases[] = {
        {"hard disk", kPhysicalDrive, "TESTDISK 2000", kSoundData, false},
        {"Indilinx", kPhysicalDrive, "INDILINX SSD", indilinx, true},
        {"behind a bridge", kSat, "TESTDISK 2000", kSoundData, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        identify_.Text(27, 20, c.model);
        // The threshold block is a byte-for-byte copy of the data block, which is the mix-up the
        // builder checks for.
        data_ = c.data;
        thresholds_ = c.data;
        Install(c.road);
        Reset();
        ASSERT_EQ(Add(c.road.commandType), TRUE);
        EXPECT_EQ(Last().IsSmartCorrect, c.trusted ? 1 : 0);
        EXPECT_EQ(Last().IsThresholdCorrect, c.trusted ? 1 : 0);
        // A distrusted read also clears IsSmartRead, unlike the failed confirmation earlier, and
        // the log records the comparison once.
        EXPECT_EQ(Last().IsSmartRead, c.trusted ? 1 : 0);
        const std::vector<std::wstring> log = BuilderLog();
        EXPECT_EQ(std::count(log.begin(), log.end(), L"asi.SmartReadData == asi.SmartReadThreshold"),
                  c.trusted ? 0 : 1);
    }
}

TEST_F(AddDiskTest, TheListHoldsAtMost64Records) {
    Install(kPhysicalDrive);
    // With 64 records already present, AddDisk returns FALSE before any request or log line and
    // leaves the list as it was.
    smart_.vars.resize(64);
    EXPECT_EQ(Add(), FALSE);
    EXPECT_EQ(smart_.vars.size(), 64u);
    EXPECT_TRUE(Requests().empty());
    EXPECT_TRUE(Log().empty());

    // At 63 records the drive takes the last free place.
    smart_.vars.resize(63);
    EXPECT_EQ(Add(), TRUE);
    EXPECT_EQ(smart_.vars.size(), 64u);
    EXPECT_EQ(Last().Model, L"TESTDISK 2000");
}

TEST_F(AddDiskTest, WithoutIdentifyDataNothingIsAddedOrChanged) {
    Install(kPhysicalDrive);
    // A RAID member that a drive of the same model and serial would take over.
    ATA_SMART_INFO member;
    member.Model = L"TESTDISK 2000";
    member.SerialNumber = L"SN-0001";
    member.PhysicalDriveId = -1;
    member.CommandType = oculon::CMD_TYPE_CSMI;
    smart_.vars = {member};
    smart_.CsmiMode = oculon::CSMI_MODE_ALL;

    // The member's model and serial match the drive, and CSMI mode ALL is set. The null identify
    // pointer still stops AddDisk before any comparison, so the member keeps -1 and its CSMI type.
    EXPECT_EQ(Closed(smart_.AddDisk(3, -1, -1, -1, 0xA0, oculon::CMD_TYPE_PHYSICAL_DRIVE, nullptr, 0, nullptr, L"")),
              FALSE);
    ASSERT_EQ(smart_.vars.size(), 1u);
    EXPECT_EQ(smart_.vars[0].PhysicalDriveId, -1);
    EXPECT_EQ(smart_.vars[0].CommandType, oculon::CMD_TYPE_CSMI);
    EXPECT_TRUE(Requests().empty());
    EXPECT_TRUE(Log().empty());
}

TEST_F(AddDiskTest, TheSameDriveFoundTwice) {
    // The new drive is TESTDISK 2000 / SN-0001 under drive number 3.
    struct Earlier {
        const wchar_t* model;
        const wchar_t* serial;
        int physicalDriveId;
        const wchar_t* wmiModel;
    };
    struct Case {
        const char* name;
        Earlier earlier;
        const char* newSerial;  // null: SN-0001
        int csmiMode;
        bool confirmed;  // the new drive's attributes are confirmed
        bool added;
        std::vector<int> drives;  // PhysicalDriveId of the records afterwards, an unrelated one first
    };
    // An earlier record with a WMI model keeps its place, and the new drive is dropped. One
    // without a WMI model is replaced when the new reads are confirmed. Serials compare
    // case-sensitively, and blank serials match only under the same drive number.
    const Case cases[] = {
        {"found by WMI first", {L"TESTDISK 2000", L"SN-0001", 1, L"TESTDISK 2000"}, nullptr, 0, true, false, {9, 1}},
        {"found by number first", {L"TESTDISK 2000", L"SN-0001", 1, L""}, nullptr, 0, true, true, {9, 3}},
        {"found by number first, not confirmed", {L"TESTDISK 2000", L"SN-0001", 1, L""}, nullptr, 0, false, false,
         {9, 1}},
        {"another serial", {L"TESTDISK 2000", L"SN-0002", 1, L"TESTDISK 2000"}, nullptr, 0, true, true, {9, 1, 3}},
        {"a serial in another case", {L"TESTDISK 2000", L"sn-0001", 1, L""}, nullptr, 0, true, true, {9, 1, 3}},
        {"two enclosures without serial", {L"TESTDISK 2000", L"", 1, L""}, "", 0, true, true, {9, 1, 3}},
        {"two enclosures without serial, one by WMI", {L"TESTDISK 2000", L"", 1, L"TESTDISK 2000"}, "", 0, true, true,
         {9, 1, 3}},
        {"without serial under the same number", {L"TESTDISK 2000", L"", 3, L""}, "", 0, true, true, {9, 3}},
        {"a RAID member", {L"TESTDISK 2000", L"SN-0001", -1, L""}, nullptr, oculon::CSMI_MODE_NONE, true, false,
         {9, 3}},
        {"a RAID member without serial", {L"TESTDISK 2000", L"", -1, L""}, "", oculon::CSMI_MODE_NONE, true, false,
         {9, 3}},
        {"a CSMI member", {L"TESTDISK 2000", L"SN-0001", -1, L""}, nullptr, oculon::CSMI_MODE_ALL, true, true, {9, 3}},
        {"a CSMI member, not confirmed", {L"TESTDISK 2000", L"SN-0001", -1, L""}, nullptr, oculon::CSMI_MODE_ALL, false,
         false, {9, 3}},
    };
    // For a CSMI member, a false added with drives {9, 3} means the member took number 3. With
    // CsmiMode ALL and confirmed reads, the member is removed instead and the new record follows
    // the unrelated one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sound block is restored for each case, so a serial set by one case does not carry
        // into the next.
        identify_ = SoundIdentify();
        if (c.newSerial != nullptr) identify_.Text(10, 10, c.newSerial);
        const auto drive = Install(kPhysicalDrive);
        Reset();
        smart_.CsmiMode = c.csmiMode;
        if (!c.confirmed) {
            // Both passes disagree.
            for (int pass = 0; pass < 2; ++pass) {
                drive->QueueSmartData(kSoundData);
                drive->QueueSmartData(kOtherIds);
            }
        }

        ATA_SMART_INFO unrelated;
        unrelated.Model = L"OTHER DISK";
        unrelated.PhysicalDriveId = 9;
        ATA_SMART_INFO earlier;
        earlier.Model = c.earlier.model;
        earlier.SerialNumber = c.earlier.serial;
        earlier.PhysicalDriveId = c.earlier.physicalDriveId;
        earlier.WmiModel = c.earlier.wmiModel;
        // Drive number -1 marks the earlier record as found through CSMI, so it is given the CSMI
        // command type and the cs code.
        if (earlier.PhysicalDriveId == -1) {
            earlier.CommandType = oculon::CMD_TYPE_CSMI;
            earlier.CommandTypeString = L"cs";
        }
        smart_.vars = {unrelated, earlier};

        EXPECT_EQ(Add(), c.added ? TRUE : FALSE);
        std::vector<int> drives;
        for (const ATA_SMART_INFO& r : smart_.vars) drives.push_back(r.PhysicalDriveId);
        EXPECT_EQ(drives, c.drives);
        if (c.added) {
            EXPECT_EQ(Last().CommandTypeString, L"pd1");
        }

        // A CSMI member that is also this physical drive is marked so while it stays.
        const bool relabelled = c.csmiMode == oculon::CSMI_MODE_ALL;
        if (relabelled && !c.added) {
            EXPECT_EQ(smart_.vars[1].CommandType, oculon::CMD_TYPE_CSMI_PHYSICAL_DRIVE);
            EXPECT_EQ(smart_.vars[1].CommandTypeString, L"cp");
        }
        const std::vector<std::wstring> log = BuilderLog();
        // The relabel is logged in both CSMI_MODE_ALL cases, including the one where the new
        // record then replaces the member.
        EXPECT_EQ(std::count(log.begin(), log.end(), L"vars[i].CommandType = CMD_TYPE_CSMI_PHYSICAL_DRIVE"),
                  relabelled ? 1 : 0);
    }
}

TEST_F(AddDiskTest, IdentifyDataThatIsNotSound) {
    struct Case {
        const char* name;
        std::function<void(test::IdentifyBlock&)> change;
        bool added;
        bool read;  // the S.M.A.R.T. data was read on the way
        std::vector<std::wstring> log;
        std::function<void(const ATA_SMART_INFO&)> check;
    };
    // Identify strings store their bytes swapped within each word. Byte 20 holds the serial's
    // second character, byte 56 the model's fourth and byte 63 its ninth. A DEL as the first
    // control character, or zero heads, stops the builder before it reads or logs. A blank model
    // or firmware stops it with one log line. Geometry out of range is found only after the reads,
    // so the drive is read and then dropped.
    const Case cases[] = {
        {"a DEL first in the serial number", [](test::IdentifyBlock& id) { id.bytes[20] = 0x7F; }, false, false, {},
         nullptr},
        {"a DEL in the model after its carriage return",
         [](test::IdentifyBlock& id) {
             // The model's fourth character becomes a carriage return and its ninth, the blank,
             // becomes DEL. The record shows the return as a blank and keeps the DEL, because only
             // the first control character of a field is replaced.
             id.bytes[54 + 2] = '\r';
             id.bytes[54 + 9] = 0x7F;
         },
         true, true, {L"GetSmartAttributePd(3) - 1", L"GetSmartAttributePd(3) - 1A"},
         [](const ATA_SMART_INFO& r) {
             EXPECT_EQ(r.Model, L"TES DISK\x7F" L"2000");
             EXPECT_EQ(r.ModelReverse, L"ET SIDKS2\x7F" L"00 0");
             EXPECT_EQ(r.IdentifyDevice[56], '\r');  // the record keeps the bytes as sent
         }},
        {"only the first control character of a field",
         [](test::IdentifyBlock& id) {
             // The serial's second character becomes 0x01 and its third 0x02. The first turns into
             // a blank and the second stays, so SN-0001 reads S, blank, 0x02, 0001.
             id.bytes[20] = 0x01;
             id.bytes[23] = 0x02;
         },
         true, true, {L"GetSmartAttributePd(3) - 1", L"GetSmartAttributePd(3) - 1A"},
         [](const ATA_SMART_INFO& r) { EXPECT_EQ(r.SerialNumber, L"S \x02" L"0001"); }},
        {"a model of blanks", [](test::IdentifyBlock& id) { id.Text(27, 20, ""); }, false, false,
         {L"asi.Model.IsEmpty() || asi.FirmwareRev.IsEmpty()"}, nullptr},
        {"no firmware revision", [](test::IdentifyBlock& id) { std::fill_n(id.bytes.begin() + 46, 8, 0); }, false,
         false, {L"asi.Model.IsEmpty() || asi.FirmwareRev.IsEmpty()"}, nullptr},
        {"no heads", [](test::IdentifyBlock& id) { id.Word(3, 0); }, false, false, {}, nullptr},
        {"cylinders above 16383", [](test::IdentifyBlock& id) { id.Word(1, 0x4000); }, false, true,
         {L"GetSmartAttributePd(3) - 1", L"GetSmartAttributePd(3) - 1A"}, nullptr},
        {"17 heads", [](test::IdentifyBlock& id) { id.Word(3, 17); }, false, true,
         {L"GetSmartAttributePd(3) - 1", L"GetSmartAttributePd(3) - 1A"}, nullptr},
        {"64 sectors per track", [](test::IdentifyBlock& id) { id.Word(6, 64); }, false, true,
         {L"GetSmartAttributePd(3) - 1", L"GetSmartAttributePd(3) - 1A"}, nullptr},
        {"a checksum that does not add up", [](test::IdentifyBlock& id) { ++id.bytes[511]; }, true, true,
         {L"GetSmartAttributePd(3) - 1", L"GetSmartAttributePd(3) - 1A"},
         [](const ATA_SMART_INFO& r) { EXPECT_EQ(r.IsChecksumError, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        identify_ = SoundIdentify();
        c.change(identify_);
        Install(kPhysicalDrive);
        Reset();
        EXPECT_EQ(Add(), c.added ? TRUE : FALSE);
        EXPECT_EQ(smart_.vars.size(), c.added ? 1u : 0u);
        EXPECT_EQ(Requests().size(), c.read ? 3u : 0u);
        EXPECT_EQ(BuilderLog(), c.log);
        if (c.added && c.check) c.check(Last());
    }
}

TEST_F(AddDiskTest, ClampedGeometryIsKeptOnlyByTheExtendedSearchBelowTheBridgeTypes) {
    // 16384 cylinders and 255 heads and sectors all exceed the geometry the builder accepts.
    identify_.Word(1, 0x4000);
    identify_.Word(3, 255);
    identify_.Word(6, 255);
    for (const Road& road : kBothRoads) {
        SCOPED_TRACE(road.name);
        Install(road);
        Reset();
        smart_.FlagExtendedSearch = 1;
        // Under extended search, only command types numbered below CMD_TYPE_SAT keep such a drive.
        // The SAT road reads it and then drops it.
        const bool kept = road.commandType < oculon::CMD_TYPE_SAT;
        ASSERT_EQ(Add(road.commandType), kept ? TRUE : FALSE);
        EXPECT_EQ(Requests().size(), 3u);
        if (!kept) continue;
        const ATA_SMART_INFO& r = Last();
        EXPECT_EQ(r.IsIdentifyIncorrect, 1);
        // The record holds the geometry clamped to 16383, 16 and 63, with IsIdentifyIncorrect set.
        EXPECT_EQ(std::vector<int>({r.Cylinders, r.Heads, r.Sectors}), std::vector<int>({16383, 16, 63}));
        EXPECT_EQ(oculon::IdentifyWord(r, 1), 0x4000);  // the record keeps the word as sent
    }
}

TEST_F(AddDiskTest, CapacitiesFromTheGeometryAndTheSectorCounts) {
    struct Case {
        const char* name;
        std::uint16_t cylinders, heads, sectors;
        std::uint32_t words60;
        bool lba48;
        std::uint64_t lba48Sectors;
        std::uint16_t word106;
        int chs, lba28, lba48Size, total;
        std::uint64_t numberOfSectors;
        int logical, physical;
    };
    // Most sizes are the decimal MB of sectors × 512, less 49. For example, 16,514,064 sectors
    // make 8455 MB, stored as 8406. 97,657 sectors make 50,000,384 bytes, 50 MB, giving an LBA28
    // size of 1, while 97,656 sectors drop to 49 MB and a size of 0. The exact 1000 MB geometry is
    // expected to stay at 1000.
    const Case cases[] = {
        {"8455 MB of cylinders, heads and sectors", 16383, 16, 63, 0, false, 0, 0, 8406, 0, 0, 8406, 16'514'064, 512,
         512},
        {"1000 MB exactly", 15625, 5, 25, 0, false, 0, 0, 1000, 0, 0, 1000, 1'953'125, 512, 512},
        {"LBA28 just below 50 MB", 16383, 16, 63, 97'656, false, 0, 0, 8406, 0, 0, 8406, 16'514'064, 512, 512},
        {"LBA28 just at 50 MB", 16383, 16, 63, 97'657, false, 0, 0, 8406, 1, 0, 8406, 97'657, 512, 512},
        {"2 TB", 16383, 16, 63, 0x0FFFFFFF, true, 3'907'029'168u, 0, 8406, 137'389, 2'000'349, 2'000'349,
         3'907'029'168u, 512, 512},
        {"LBA48 not supported", 16383, 16, 63, 0x0FFFFFFF, false, 3'907'029'168u, 0, 8406, 137'389, 0, 137'389,
         0x0FFFFFFF, 512, 512},
        {"LBA48 agreeing below the 28-bit limit", 16383, 16, 63, 195'371'568, true, 195'371'568, 0, 8406, 99'981,
         99'981, 99'981, 195'371'568, 512, 512},
        {"LBA48 disagreeing below the 28-bit limit", 16383, 16, 63, 195'371'568, true, 234'441'648, 0, 8406, 99'981, 0,
         119'985, 234'441'648, 512, 512},
        {"28-bit words above their limit", 16383, 16, 63, 0x10000000, true, 3'907'029'168u, 0, 8406, 0, 2'000'349, 0,
         3'907'029'168u, 512, 512},
        {"4 KiB physical sectors", 16383, 16, 63, 0x0FFFFFFF, true, 3'907'029'168u, 0x6003, 8406, 137'389, 2'000'349,
         2'000'349, 3'907'029'168u, 512, 4096},
        {"4 KiB logical sectors", 16383, 16, 63, 0x0FFFFFFF, true, 488'378'646, 0x5000, 8406, 137'389, 2'000'349,
         2'000'349, 488'378'646, 4096, 4096},
        {"sector sizes without their signature", 16383, 16, 63, 0x0FFFFFFF, true, 3'907'029'168u, 0x2003, 8406,
         137'389, 2'000'349, 2'000'349, 3'907'029'168u, 512, 512},
        // 1,152,921,504,606 MB, of which the size keeps the low 32 bits less 49.
        {"the largest 48-bit count of 4 KiB sectors", 16383, 16, 63, 0x0FFFFFFF, true, 0xFFFF'FFFF'FFFFull, 0x5000, 8406,
         137'389, 1'870'269'229, 1'870'269'229, 0xFFFF'FFFF'FFFFull, 4096, 4096},
        // 2,147,483,650 MB reads as a negative int, and is still the larger size: sizes compare unsigned.
        {"a size past 2^31 MB", 16383, 16, 63, 0x0FFFFFFF, true, 4'194'304'100'000ull, 0, 8406, 137'389,
         -2'147'483'646, -2'147'483'646, 4'194'304'100'000ull, 512, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        identify_ = SoundIdentify();
        // No drive is installed in this test. With word 82 clear, the size checks below use only
        // the identify block.
        identify_.Word(82, 0);  // nothing to read
        identify_.Word(1, c.cylinders);
        identify_.Word(3, c.heads);
        identify_.Word(6, c.sectors);
        identify_.DoubleWord(60, c.words60);
        identify_.Word(83, c.lba48 ? 0x4400 : 0x4000);
        // The 48-bit count spans words 100 to 103: the low 32 bits go to words 100-101 and bits 32
        // to 47 to word 102.
        identify_.DoubleWord(100, static_cast<std::uint32_t>(c.lba48Sectors));
        identify_.Word(102, static_cast<std::uint16_t>(c.lba48Sectors >> 32));
        identify_.Word(106, c.word106);
        Reset();
        ASSERT_EQ(Add(), TRUE);
        const ATA_SMART_INFO& r = Last();
        EXPECT_EQ(r.DiskSizeChs, c.chs);
        EXPECT_EQ(r.DiskSizeLba28, c.lba28);
        EXPECT_EQ(r.DiskSizeLba48, c.lba48Size);
        // TotalDiskSize follows a supported 48-bit count even where DiskSizeLba48 is 0. For
        // example, 234,441,648 sectors are 120,034 MB and give a total of 119,985. 28-bit words
        // above their limit set both the 28-bit size and the total to 0.
        EXPECT_EQ(r.TotalDiskSize, c.total);
        EXPECT_EQ(r.NumberOfSectors, c.numberOfSectors);
        EXPECT_EQ(r.Lba28Sectors, c.words60 & 0x0FFFFFFF);
        // Sector sizes are taken from word 106 only when it has bit 0x4000. 0x6003 gives 4096-byte
        // physical sectors and 0x5000 gives 4096-byte logical ones, while 0x2003 leaves both at
        // 512.
        EXPECT_EQ(r.LogicalSectorSize, c.logical);
        EXPECT_EQ(r.PhysicalSectorSize, c.physical);
    }
}

TEST_F(AddDiskTest, FeatureFlagsCountFromTheMajorVersionThatDefinesThem) {
    enum Flag : int {
        kSmart = 1 << 0, kApm = 1 << 1, kApmOn = 1 << 2, kAam = 1 << 3, kAamOn = 1 << 4, kLba48 = 1 << 5,
        kNcq = 1 << 6, kNvCache = 1 << 7, kTrim = 1 << 8, kSsd = 1 << 9, kDeviceSleep = 1 << 10,
    };
    const auto flagsOf = [](const ATA_SMART_INFO& r) {
        return (r.IsSmartSupported ? kSmart : 0) | (r.IsApmSupported ? kApm : 0) | (r.IsApmEnabled ? kApmOn : 0) |
               (r.IsAamSupported ? kAam : 0) | (r.IsAamEnabled ? kAamOn : 0) | (r.IsLba48Supported ? kLba48 : 0) |
               (r.IsNcqSupported ? kNcq : 0) | (r.IsNvCacheSupported ? kNvCache : 0) |
               (r.IsTrimSupported ? kTrim : 0) | (r.IsSsd ? kSsd : 0) | (r.IsDeviceSleepSupported ? kDeviceSleep : 0);
    };
    struct Case {
        std::uint16_t word80;
        int flags;
    };
    const int all = kSmart | kApm | kApmOn | kAam | kAamOn | kLba48 | kNcq | kNvCache | kTrim | kSsd | kDeviceSleep;
    // Word 80 sets one bit per supported major version. SMART and APM count from ATA-3, AAM and
    // LBA48 from ATA-5, NCQ from ATA-6 and the rest from ATA-7, and 0x0FE0 keeps them all.
    const Case cases[] = {
        {0x0004, 0},  // ATA-2
        {0x0008, kSmart | kApm | kApmOn},
        {0x0020, kSmart | kApm | kApmOn | kAam | kAamOn | kLba48},
        {0x0040, kSmart | kApm | kApmOn | kAam | kAamOn | kLba48 | kNcq},
        {0x0080, all},
        {0x0FE0, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "word 80 " << std::hex << c.word80);
        identify_ = SoundIdentify();
        identify_.Word(80, c.word80);
        identify_.Word(82, 0x0000);  // the drive is not read; support is only recorded
        identify_.Word(83, 0x4608);  // APM, AAM, LBA48
        identify_.Word(86, 0x0208);  // APM and AAM on
        identify_.Word(76, 0x0106);
        identify_.Word(78, 0x0100);
        identify_.Word(168, 0x0003);
        identify_.Word(169, 0x0001);
        identify_.Word(214, 0x0001);
        identify_.DoubleWord(215, 0xFFFFFFFF);  // 2 TiB of cache: the bytes need 64 bits
        identify_.Word(217, 0x0001);
        Reset();
        ASSERT_EQ(Add(), TRUE);
        const ATA_SMART_INFO& r = Last();
        // The first pass has word 82 clear, so the S.M.A.R.T. bit is left out of this check and
        // tested in the second pass.
        EXPECT_EQ(flagsOf(r), c.flags & ~kSmart);
        // Rotation rate, form factor and NV cache size are filled in only from ATA-7 on, the same
        // versions that record the SSD flag.
        const bool seven = (c.flags & kSsd) != 0;
        EXPECT_EQ(r.NominalMediaRotationRate, seven ? 1 : 0);
        EXPECT_EQ(r.FormFactor, seven ? L"2.5 inch" : L"");
        EXPECT_EQ(r.NvCacheSize, seven ? 0xFFFFFFFFull * 512 : 0u);

        // Word 82's S.M.A.R.T. bit counts from version 3 on.
        identify_.Word(82, 0x0001);
        Reset();
        ASSERT_EQ(Add(), TRUE);
        EXPECT_EQ(flagsOf(Last()) & kSmart, c.flags & kSmart);
    }
}

TEST_F(AddDiskTest, RotationRatesAndFormFactors) {
    struct Case {
        std::uint16_t word217, word168;
        int rate;
        const wchar_t* formFactor;
    };
    // A rate of 1 (an SSD) and rates from 0x0401 to 0xFFFE are kept, while 0x0400 and 0xFFFF read
    // as 0. The form factor comes from the low four bits of word 168, so 0xFFF3 reads as 2.5 inch,
    // the same as 3.
    const Case cases[] = {
        {0x0000, 0x0000, 0, L""},          {0x0001, 0x0001, 1, L"5.25 inch"}, {0x0400, 0x0002, 0, L"3.5 inch"},
        {0x0401, 0x0004, 0x0401, L"1.8 inch"}, {0xFFFE, 0x0005, 0xFFFE, L"< 1.8 inch"}, {0xFFFF, 0x0006, 0, L""},
        {5400, 0xFFF3, 5400, L"2.5 inch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "words 217 and 168: " << c.word217 << ", " << c.word168);
        identify_.Word(82, 0);
        identify_.Word(217, c.word217);
        identify_.Word(168, c.word168);
        Reset();
        ASSERT_EQ(Add(), TRUE);
        EXPECT_EQ(Last().NominalMediaRotationRate, c.rate);
        // IsSsd is set only when word 217 is exactly 1.
        EXPECT_EQ(Last().IsSsd, c.word217 == 1 ? 1 : 0);
        EXPECT_EQ(Last().FormFactor, c.formFactor);
    }
}

// Attribute 0x09 with a raw count of hours and 0xC2 with a raw temperature of 61.
sim::AtaBlock HoursAndTemperature(std::uint64_t hours) {
    return DataBlock({{0x09, 100, 100, hours}, {0xC2, 100, 100, 61}});
}

TEST_F(AddDiskTest, ModelAndFirmwareRules) {
    const sim::AtaBlock sandForce = DataBlock(
        {{0x01}, {0x05}, {0x09, 100, 100, 10}, {0x0C}, {0x0D}, {0x64}, {0xAA}, {0xC2, 100, 100, 61}});
    const sim::AtaBlock sandForceOther =
        DataBlock({{0x01}, {0x05}, {0x09, 100, 100, 10}, {0x0C}, {0xAB}, {0xAC}, {0xC2, 100, 100, 61}});
    // The Intel offset is taken off the raw count as it is read; hours still beyond it lose it
    // once more.
    constexpr std::uint64_t kIntelOffset = 894'803;
    struct Case {
        const char* model;
        const char* firmware;
        sim::AtaBlock data;
        double multiplier;
        int temperature;
        int unreliable;
        int hours;
        int maxtorMinute;
    };
    // ADATA firmware 3.4.6 halves the temperature: 61 × 0.5 = 30.5, read as 30. The OCZ models
    // with SandForce attribute ids, and SSD G2 Series 3.6.5, are marked unreliable. Only the 6Y
    // Maxtor counts minutes, so 600 raw becomes 10 hours.
    const Case cases[] = {
        {"ADATA SSD S510", "3.4.6", HoursAndTemperature(10), 0.5, 30, 0, 10, 0},
        {"ADATA SSD S510", "3.4.7", HoursAndTemperature(10), 1.0, 61, 0, 10, 0},
        {"OCZ-VERTEX3", "2.02", sandForce, 1.0, 61, 1, 10, 0},
        {"OCZ-VERTEX3", "2.02", HoursAndTemperature(10), 1.0, 61, 0, 10, 0},  // not of the SandForce family
        {"OCZ-VERTEX2", "1.27", sandForceOther, 1.0, 61, 1, 10, 0},
        {"SSD G2 Series", "3.6.5", HoursAndTemperature(10), 1.0, 61, 1, 10, 0},
        {"Intel X25", "1.00", HoursAndTemperature(2 * kIntelOffset + 1), 1.0, 61, 0, 1, 0},
        {"Intel X25", "1.00", HoursAndTemperature(2 * kIntelOffset), 1.0, 61, 0, 894'803, 0},
        {"INTEL X25", "1.00", HoursAndTemperature(2 * kIntelOffset + 1), 1.0, 61, 0, 894'804, 0},
        {"Maxtor 6Y080P0", "YAR41BW0", HoursAndTemperature(600), 1.0, 61, 0, 10, 1},
        {"Maxtor 6L080P0", "YAR41BW0", HoursAndTemperature(600), 1.0, 61, 0, 600, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " " << c.firmware);
        identify_ = SoundIdentify();
        identify_.Text(27, 20, c.model);
        identify_.Text(23, 4, c.firmware);
        identify_.Word(76, 0);  // Parallel ATA, where Maxtor counts minutes
        data_ = c.data;
        Install(kPhysicalDrive);
        Reset();
        ASSERT_EQ(Add(), TRUE);
        const ATA_SMART_INFO& r = Last();
        EXPECT_EQ(r.TemperatureMultiplier, c.multiplier);
        EXPECT_EQ(r.Temperature, c.temperature);
        EXPECT_EQ(r.IsSmartUnreliable, c.unreliable);
        EXPECT_EQ(r.MeasuredPowerOnHours, c.hours);
        EXPECT_EQ(r.IsMaxtorMinute, c.maxtorMinute);
        // Unreliable data makes the rating unknown even though both reads agreed.
        if (c.unreliable) {
            EXPECT_EQ(oculon::RateDisk(r), oculon::DISK_STATUS_UNKNOWN);
        }
    }
}

TEST_F(AddDiskTest, CommandTypesAndTheirCodes) {
    struct Case {
        int commandType;
        BYTE target;
        const wchar_t* code;
        bool readable;  // a road that reads ATA S.M.A.R.T. data
    };
    // Types 23, -1 and 1000 are outside the known set and get an empty code. pd, sa and pr add the
    // target suffix, while the other codes appear without one.
    const Case cases[] = {
        {oculon::CMD_TYPE_UNKNOWN, 0xA0, L"un", false},
        {oculon::CMD_TYPE_PHYSICAL_DRIVE, 0xA0, L"pd1", true},
        {oculon::CMD_TYPE_PHYSICAL_DRIVE, 0xB0, L"pd2", true},
        {oculon::CMD_TYPE_SCSI_MINIPORT, 0xB0, L"sm", true},
        {oculon::CMD_TYPE_SILICON_IMAGE, 0xA0, L"si", true},
        {oculon::CMD_TYPE_SAT, 0xB0, L"sa2", true},
        {oculon::CMD_TYPE_BRIDGE_PR, 0xA0, L"pr1", true},
        {oculon::CMD_TYPE_ASM1352R, 0xB0, L"pr2", true},
        {oculon::CMD_TYPE_CSMI, 0xA0, L"cs", true},
        {oculon::CMD_TYPE_WMI, 0xA0, L"wm", true},
        {oculon::CMD_TYPE_NVME_SAMSUNG, 0xA0, L"ns", false},
        {oculon::CMD_TYPE_NVME_INTEL_RST, 0xB0, L"nt", false},
        {oculon::CMD_TYPE_MEGARAID, 0xA0, L"mr", true},
        {23, 0xA0, L"", false},
        {-1, 0xB0, L"", false},
        {1000, 0xA0, L"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "command type " << c.commandType << " at " << int{c.target});
        // Without S.M.A.R.T. support nothing is read, and every type gets its record.
        identify_.Word(82, 0);
        Reset();
        ASSERT_EQ(Add(c.commandType, c.target), TRUE);
        EXPECT_EQ(Last().CommandType, c.commandType);
        EXPECT_EQ(Last().CommandTypeString, c.code);

        // With it, a type without an ATA road is refused before any request.
        identify_.Word(82, 1);
        Reset();
        // NVMe and unknown types have no ATA read. With word 82 set, AddDisk refuses them without
        // sending a request.
        EXPECT_EQ(Add(c.commandType, c.target), c.readable ? TRUE : FALSE);
        if (!c.readable) {
            EXPECT_TRUE(Requests().empty());
        }
    }
}

}  // namespace
