// AddDiskNVMe and the interpretation of the NVMe identify data and health log: the real
// captures of the fixtures, hand-made logs at the rules' edges, and the record's limits.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/interpretation/disk_status.h"
#include "engine/records/nvme_record.h"
#include "nvme_fixture.h"

namespace {

using namespace nvme_test;
using oculon::ATA_SMART_INFO;
using platform::FALSE;
using platform::TRUE;

class NvmeRecordTest : public NvmeTest {
protected:
    // The drive on the storage query of physical drive 0; AddDiskNVMe with its controller data.
    platform::BOOL AddOverStorageQuery(sim::NvmeDrive::Data data, const int* diskSize = nullptr) {
        const auto drive = MakeDrive(data);
        AddPhysicalDrive(0, drive);
        // The drive's own controller block is passed as the identify data, so the record's texts
        // come from the same bytes the simulated drive serves.
        return Closed(smart_.AddDiskNVMe(0, -1, -1, -1, 0, oculon::CMD_TYPE_NVME_STORAGE_QUERY,
                                         drive->OwnData().controller.data(), diskSize, L""));
    }

    // The record of a hand-made drive whose log is changed by `edit`.
    const ATA_SMART_INFO& RecordWithLog(const std::function<void(sim::NvmeLogBlock&)>& edit) {
        // The list is cleared first so that the hand-made drive, whose model and serial are fixed,
        // is not refused as a duplicate of the previous case's record.
        smart_.vars.clear();
        sim::NvmeDrive::Data data = HandMadeDrive();
        edit(data.healthLog);
        EXPECT_EQ(AddOverStorageQuery(data), TRUE);
        // The reference points into smart_.vars and is valid only until the next call, which
        // clears the list, so each case reads it before calling again.
        return smart_.vars.back();
    }
};

TEST_F(NvmeRecordTest, RealCapturesGiveWhatNvmeCliReadsFromThem) {
    ASSERT_EQ(AddOverStorageQuery(RealDrive()), TRUE);
    ASSERT_EQ(smart_.vars.size(), 1u);
    const ATA_SMART_INFO& r = smart_.vars[0];
    EXPECT_EQ(r.Model, L"ABCDEFGHIJKL-000GG");
    EXPECT_EQ(r.SerialNumber, L"S5L0NYZM9A0014");
    EXPECT_EQ(r.FirmwareRev, L"MPKD0P21");
    EXPECT_EQ(r.ModelSerial, L"ABCDEFGHIJKL-000GGS5L0NYZM9A0014");
    EXPECT_EQ(r.MajorVersion, L"NVM Express 1.3");
    EXPECT_EQ(r.IsTrimSupported, 1);  // ONCS FFh
    EXPECT_EQ(r.IsVolatileWriteCache, 0);
    EXPECT_EQ(r.Temperature, 41);  // 314 K
    EXPECT_EQ(r.Life, 100);        // 0% used
    EXPECT_EQ(r.HostReads, 0);     // 1,044 units of 512,000 bytes are under 1 GiB
    EXPECT_EQ(r.HostWrites, 0);
    EXPECT_EQ(r.PowerCycleCount, 4);
    EXPECT_EQ(r.MeasuredPowerOnHours, 408);
    EXPECT_EQ(r.DetectedPowerOnHours, 408);
    ASSERT_EQ(r.AttributeCount, 15);
    // These are the raw values of the 15 pseudo-attributes, each the low six bytes of its
    // health-log field read little-endian. For example, 314 is the temperature in kelvins and 1044
    // is the read count behind a HostReads of 0.
    const std::uint64_t raws[15] = {0, 314, 98, 10, 0, 1044, 15, 1027083, 1905, 0, 4, 408, 1, 0, 0};
    for (int i = 0; i < 15; ++i) {
        std::uint64_t raw = 0;
        // The six raw bytes are put together little-endian, lowest first.
        for (int b = 0; b < 6; ++b) raw |= std::uint64_t{r.Attribute[i].RawValue[b]} << (8 * b);
        EXPECT_EQ(r.Attribute[i].Id, i + 1);
        EXPECT_EQ(raw, raws[i]) << "entry " << i + 1;
    }
    // The record keeps unchanged copies of the 4096-byte identify block and the 512-byte health
    // log.
    EXPECT_EQ(ToBytes(r.IdentifyDevice, 4096), ToBytes(RealDrive().controller));
    EXPECT_EQ(ToBytes(r.SmartReadData, 512), ToBytes(RealDrive().healthLog));
    EXPECT_EQ(r.Interface, L"NVM Express");
    EXPECT_EQ(r.SmartKeyName, L"SmartNVMe");
    EXPECT_EQ(r.DiskVendorId, oculon::DISK_VENDOR_NVME);
    EXPECT_EQ(r.DiskVendorCode, L"nv");
    EXPECT_EQ(r.InterfaceType, oculon::INTERFACE_TYPE_NVME);
    EXPECT_EQ(r.CommandType, oculon::CMD_TYPE_NVME_STORAGE_QUERY);
    EXPECT_EQ(r.CommandTypeString, L"sq");
    // COM is not set up on this thread, so there is no WMI and the controller's link is unknown.
    EXPECT_EQ(r.MaxTransferMode, L"----");
    EXPECT_EQ(r.CurrentTransferMode, L"----");
    for (const int flag : {r.IsSmartRead, r.IsSmartCorrect, r.IsThresholdCorrect, r.IsSmartSupported, r.IsSsd,
                           r.IsNVMeRecord, r.NominalMediaRotationRate, r.HostReadsWritesUnit}) {
        EXPECT_EQ(flag, 1);
    }
    EXPECT_EQ(r.LogicalSectorSize, 512);
    EXPECT_EQ(r.TemperatureMultiplier, 1.0);
    for (const int unknown : {r.PowerOnRawValue, r.PowerOnStartRawValue, r.GBytesErased, r.NandWrites,
                              r.WearLevelingCount}) {
        EXPECT_EQ(unknown, -1);
    }
    // The values of the real capture rate the disk as good.
    EXPECT_EQ(smart_.GetDiskStatus(0), oculon::DISK_STATUS_GOOD);
}

TEST_F(NvmeRecordTest, TemperatureIsKelvinsLess273WithinItsRange) {
    // 0 K gives -1000, and so do values past 373 K such as 374 and 65535. In between the result is
    // kelvins minus 273, so 310 gives 37 and 1 gives -272.
    const std::pair<int, int> cases[] = {{0, -1000}, {1, -272}, {250, -23}, {273, 0}, {310, 37},
                                         {373, 100}, {374, -1000}, {65535, -1000}};
    for (const auto& [kelvins, celsius] : cases) {
        const ATA_SMART_INFO& r = RecordWithLog([&](sim::NvmeLogBlock& log) { PutLe(log.data(), 1, kelvins, 2); });
        EXPECT_EQ(r.Temperature, celsius) << kelvins << " K";
        // The raw bytes of attribute 2 keep the kelvins even where the temperature is refused:
        // 65535 gives FFh FFh.
        EXPECT_EQ(r.Attribute[1].RawValue[0], kelvins & 0xFF);
        EXPECT_EQ(r.Attribute[1].RawValue[1], kelvins >> 8);
    }
}

TEST_F(NvmeRecordTest, LifeIsWhatIsNotUsedAndNeverBelowZero) {
    // Life is 100 minus the percentage used and stays at 0 from 100 upward, so 255 gives 0 rather
    // than -155.
    const std::pair<int, int> cases[] = {{0, 100}, {3, 97}, {100, 0}, {101, 0}, {255, 0}};
    for (const auto& [used, life] : cases) {
        const ATA_SMART_INFO& r = RecordWithLog([&](sim::NvmeLogBlock& log) { log[5] = static_cast<std::uint8_t>(used); });
        EXPECT_EQ(r.Life, life) << used << "% used";
        // Attribute 5 holds the used percentage itself, not the life.
        EXPECT_EQ(r.Attribute[4].RawValue[0], used);
    }
}

TEST_F(NvmeRecordTest, CountersAtTheirLimits) {
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint64_t low, high;  // the low and high 64 bits of the 128-bit counter
        int ATA_SMART_INFO::*member;
        int expected;
    };
    // Reads and writes count units of 512,000 bytes and are reported in GiB. 2097 units are
    // 1,073,664,000 bytes, which is under 2^30, so the result is 0; 2098 units are 1,074,176,000
    // bytes, so the result is 1. The high 64 bits never count. 2^40 units give 2^40 × 512000 /
    // 2^30 = 524,288,000.
    const Case cases[] = {
        {"reads just under 1 GiB", 32, 2097, 0, &ATA_SMART_INFO::HostReads, 0},
        {"reads just over 1 GiB", 32, 2098, 0, &ATA_SMART_INFO::HostReads, 1},
        {"reads with high bits", 32, 2098, ~0ull, &ATA_SMART_INFO::HostReads, 1},
        {"writes of 2^40 units", 48, 1ull << 40, 0, &ATA_SMART_INFO::HostWrites, 524288000},
        // The product wraps at 64 bits: (2^64 - 512000) >> 30 keeps 32 set bits.
        {"writes of the largest count", 48, ~0ull, ~0ull, &ATA_SMART_INFO::HostWrites, -1},
        {"hours of 32 bits", 128, 0xFFFFFFFF, 0, &ATA_SMART_INFO::MeasuredPowerOnHours, -1},
        {"hours above 32 bits", 128, 0x1'0000'0007ull, 5, &ATA_SMART_INFO::DetectedPowerOnHours, 7},
        {"cycles of 31 bits", 112, 0x7FFFFFFF, 1, &ATA_SMART_INFO::PowerCycleCount, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        const ATA_SMART_INFO& r = RecordWithLog([&](sim::NvmeLogBlock& log) {
            PutLe(log.data(), c.offset, c.low, 8);
            PutLe(log.data(), c.offset + 8, c.high, 8);
        });
        // Hours and cycles keep only the low 32 bits of the low half, read as an int. So
        // 0xFFFFFFFF hours give -1 and 0x1'0000'0007 gives 7, and a 31-bit cycle count passes even
        // with its high half set.
        EXPECT_EQ(r.*c.member, c.expected) << c.what;
    }
}

TEST_F(NvmeRecordTest, PseudoAttributesCarryTheLowBytesOfEachField) {
    sim::NvmeLogBlock log{};
    // Each log byte holds its own offset, so every raw byte shows which log byte it came from.
    for (std::size_t i = 0; i < log.size(); ++i) log[i] = static_cast<std::uint8_t>(i);
    oculon::SMART_ATTRIBUTE entries[15];
    // Every byte of each entry starts as EEh, so the memcmp also proves that the converter clears
    // the flags, the values, the reserved byte and the raw bytes past each field's width.
    for (auto& entry : entries) {
        entry.StatusFlags = 0xEEEE;
        entry.CurrentValue = entry.WorstValue = entry.Reserved = 0xEE;
        std::fill(std::begin(entry.RawValue), std::end(entry.RawValue), std::uint8_t{0xEE});
    }
    oculon::CAtaSmart::ConvertNvmeHealthLog(log.data(), entries);
    // These are the offset and width of the field behind each entry: the one- and two-byte fields
    // at the start of the log, then the low six bytes of ten 16-byte counters from offset 32.
    const std::pair<std::size_t, std::size_t> fields[15] = {{0, 1},   {1, 2},   {3, 1},   {4, 1},   {5, 1},
                                                            {32, 6},  {48, 6},  {64, 6},  {80, 6},  {96, 6},
                                                            {112, 6}, {128, 6}, {144, 6}, {160, 6}, {176, 6}};
    for (int i = 0; i < 15; ++i) {
        oculon::SMART_ATTRIBUTE expected{};
        expected.Id = static_cast<std::uint8_t>(i + 1);
        for (std::size_t b = 0; b < fields[i].second; ++b) {
            expected.RawValue[b] = static_cast<std::uint8_t>(fields[i].first + b);
        }
        EXPECT_EQ(std::memcmp(&entries[i], &expected, sizeof(expected)), 0) << "entry " << i + 1;
    }
}

// Serial, model and firmware occupy 20, 40 and 8 bytes from offsets 4, 24 and 64. Each text ends
// at its first zero byte or at the end of its field, and it loses trailing white space but not
// leading spaces. FFh bytes are kept, each as the wide character FFh.
TEST_F(NvmeRecordTest, IdentifyTextsStayWithinTheirFields) {
    struct Case {
        const char* what;
        std::function<void(sim::NvmeIdentifyBlock&)> edit;
        std::wstring serial, model, firmware;
    };
    const Case cases[] = {
        {"leading spaces stay, trailing go",
         [](sim::NvmeIdentifyBlock& b) {
             std::fill_n(b.begin() + 4, 20, std::uint8_t{0});
             PutText(b.data(), 4, "  AB12    ");
         },
         L"  AB12", L"Virtual NVMe SSD 1TB", L"FW1.0"},
        {"a model of spaces", [](sim::NvmeIdentifyBlock& b) { std::fill_n(b.begin() + 24, 40, std::uint8_t{' '}); },
         L"SN-0001", L"", L"FW1.0"},
        {"fields without a zero end at the field",
         [](sim::NvmeIdentifyBlock& b) {
             PutText(b.data(), 4, "ABCDEFGHIJKLMNOPQRST");
             PutText(b.data(), 64, "12345678");
             // Byte 72 lies just past the firmware field, so a reading that ran on past the field
             // would pick up the X.
             b[72] = 'X';
         },
         L"ABCDEFGHIJKLMNOPQRST", L"Virtual NVMe SSD 1TB", L"12345678"},
        {"a text ends at its first zero byte",
         [](sim::NvmeIdentifyBlock& b) {
             PutText(b.data(), 64, "AB");
             // The zero cuts the firmware to two characters even though the bytes after it still
             // hold the hand-made text.
             b[66] = 0;
         },
         L"SN-0001", L"Virtual NVMe SSD 1TB", L"AB"},
        {"trailing white space of any kind", [](sim::NvmeIdentifyBlock& b) { PutText(b.data(), 64, "FW\t\r\n   "); },
         L"SN-0001", L"Virtual NVMe SSD 1TB", L"FW"},
        {"an all-FFh answer",
         [](sim::NvmeIdentifyBlock& b) { std::fill(b.begin(), b.end(), std::uint8_t{0xFF}); },
         std::wstring(20, L'\xFF'), std::wstring(40, L'\xFF'), std::wstring(8, L'\xFF')},
    };
    for (const Case& c : cases) {
        sim::NvmeIdentifyBlock identify = HandMadeController();
        c.edit(identify);
        ATA_SMART_INFO r;
        // Each case uses a fresh record, so it sees only what its own block gives.
        oculon::ApplyNvmeIdentify(r, identify);
        EXPECT_EQ(r.SerialNumber, c.serial) << c.what;
        EXPECT_EQ(r.Model, c.model) << c.what;
        EXPECT_EQ(r.FirmwareRev, c.firmware) << c.what;
    }
}

// Trim is bit 2 of the low byte of the optional NVM command support (byte 520), the volatile
// write cache bit 0 of byte 525; the bytes beside them count for nothing.
TEST_F(NvmeRecordTest, TrimAndVolatileWriteCacheComeFromTheirOwnBits) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::size_t, std::uint8_t>> bytes;  // set once bytes 519 to 526 are cleared
        int trim;
        int writeCache;
    };
    const Case cases[] = {
        {"both bits", {{520, 0x04}, {525, 0x01}}, 1, 1},
        {"trim alone", {{520, 0x04}}, 1, 0},
        {"the write cache alone", {{525, 0x01}}, 0, 1},
        {"every other bit of both bytes", {{520, 0xFB}, {525, 0xFE}}, 0, 0},
        {"the bytes beside them", {{519, 0xFF}, {521, 0xFF}, {524, 0xFF}, {526, 0xFF}}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        smart_.vars.clear();
        sim::NvmeDrive::Data data = HandMadeDrive();
        // Clearing bytes 519 to 526 removes the hand-made drive's own bits, so each case holds
        // exactly the bits it lists.
        std::fill(data.controller.begin() + 519, data.controller.begin() + 527, std::uint8_t{0});
        for (const auto& [offset, value] : c.bytes) data.controller[offset] = value;
        ASSERT_EQ(AddOverStorageQuery(data), TRUE);
        EXPECT_EQ(smart_.vars.back().IsTrimSupported, c.trim);
        EXPECT_EQ(smart_.vars.back().IsVolatileWriteCache, c.writeCache);
    }
}

TEST_F(NvmeRecordTest, VersionTextShowsMajorAndMinor) {
    const std::tuple<std::uint16_t, std::uint8_t, const wchar_t*> cases[] = {
        {0, 0, L"NVM Express 1.0/1.1"}, {0, 3, L"NVM Express 1.0/1.1"}, {1, 4, L"NVM Express 1.4"},
        {2, 0, L"NVM Express 2.0"},     {0x0102, 255, L"NVM Express 258.255"},
    };
    for (const auto& [major, minor, text] : cases) {
        sim::NvmeIdentifyBlock identify{};
        PutLe(identify.data(), 82, major, 2);
        identify[81] = minor;
        identify[80] = 9;  // the tertiary number is not shown
        EXPECT_EQ(oculon::NvmeVersionText(identify), text);
    }
}

TEST_F(NvmeRecordTest, RecordWithoutAHealthLogKeepsItsIdentity) {
    // No device answers the log; a switched-off storage query and an unknown type read none.
    struct Case {
        const char* what;
        int commandType;
        int storageQuery;
        std::size_t requests;
    };
    // A failing log read sends two requests, first for namespace 0 and then for all namespaces.
    // With the storage query off, or with another command type, the log is never asked for.
    const Case cases[] = {
        {"log read fails", oculon::CMD_TYPE_NVME_STORAGE_QUERY, 1, 2},
        {"storage query off", oculon::CMD_TYPE_NVME_STORAGE_QUERY, 0, 0},
        {"another command type", oculon::CMD_TYPE_PHYSICAL_DRIVE, 1, 0},
    };
    for (const Case& c : cases) {
        smart_.vars.clear();
        machine_.trace().Clear();
        smart_.IsNVMeStorageQuery = c.storageQuery;
        AddPhysicalDrive(0, MakeDrive())->SetProtocolQuerySupported(false);
        const sim::NvmeIdentifyBlock identify = HandMadeController();
        // An odd size shows that TotalDiskSize is copied from the caller as given.
        const int size = 512110;
        ASSERT_EQ(Closed(smart_.AddDiskNVMe(0, 1, 2, 3, 0x42, c.commandType, identify.data(), &size, L"PNP\\ID")),
                  TRUE)
            << c.what;
        EXPECT_EQ(Requests().size(), c.requests) << c.what;
        const ATA_SMART_INFO& r = smart_.vars.back();
        EXPECT_EQ(r.Model, L"Virtual NVMe SSD 1TB") << c.what;
        EXPECT_EQ(r.SerialNumber, L"SN-0001");
        EXPECT_EQ(r.FirmwareRev, L"FW1.0");
        EXPECT_EQ(r.TotalDiskSize, 512110);
        EXPECT_EQ(r.PnpDeviceId, L"PNP\\ID");
        // The drive, port, target, bus and target byte given to AddDiskNVMe reach the record
        // unchanged.
        EXPECT_EQ(std::make_tuple(r.PhysicalDriveId, r.ScsiPort, r.ScsiTargetId, r.ScsiBus, int{r.Target}),
                  std::make_tuple(0, 1, 2, 3, 0x42));
        // Without a log the readings keep their unknown values; for the power cycle count that
        // value is 0, not -1.
        EXPECT_EQ(r.Temperature, -1000);
        EXPECT_EQ(r.Life, -1);
        EXPECT_EQ(r.HostReads, -1);
        EXPECT_EQ(r.HostWrites, -1);
        EXPECT_EQ(r.MeasuredPowerOnHours, -1);
        EXPECT_EQ(r.DetectedPowerOnHours, -1);
        EXPECT_EQ(r.PowerCycleCount, 0);
        EXPECT_EQ(r.AttributeCount, 0);
        EXPECT_EQ(r.DiskVendorId, 0);
        // Interface, version, transfer modes and key name all stay empty when no log was read.
        EXPECT_EQ(r.Interface + r.MajorVersion + r.MaxTransferMode + r.CurrentTransferMode + r.SmartKeyName, L"");
        EXPECT_EQ(r.IsNVMeRecord, 1);
    }
}

TEST_F(NvmeRecordTest, AtMost64RecordsAndNoDuplicateByModelAndSerial) {
    AddPhysicalDrive(0, MakeDrive());
    const sim::NvmeIdentifyBlock identify = HandMadeController();
    // 63 placeholder records leave room for exactly one more before the limit of 64.
    smart_.vars.resize(63);
    ASSERT_EQ(Closed(smart_.AddDiskNVMe(0, -1, -1, -1, 0, oculon::CMD_TYPE_NVME_STORAGE_QUERY, identify.data(),
                                        nullptr, L"")),
              TRUE);
    EXPECT_EQ(smart_.vars.size(), 64u);
    machine_.trace().Clear();
    const sim::NvmeIdentifyBlock other = HandMadeController("SN-0002");
    // A 65th drive is refused even with a new serial, and no record is added.
    EXPECT_EQ(smart_.AddDiskNVMe(0, -1, -1, -1, 0, oculon::CMD_TYPE_NVME_STORAGE_QUERY, other.data(), nullptr, L""),
              FALSE);
    EXPECT_EQ(smart_.vars.size(), 64u);

    // The same drive again, over any transport, adds nothing and reads nothing.
    smart_.vars.erase(smart_.vars.begin(), smart_.vars.begin() + 62);
    for (const int commandType : {oculon::CMD_TYPE_NVME_STORAGE_QUERY, oculon::CMD_TYPE_NVME_INTEL_RST}) {
        EXPECT_EQ(smart_.AddDiskNVMe(0, -1, -1, -1, 0, commandType, identify.data(), nullptr, L""), FALSE);
    }
    // Nor does an identify that is missing.
    EXPECT_EQ(smart_.AddDiskNVMe(0, -1, -1, -1, 0, oculon::CMD_TYPE_NVME_STORAGE_QUERY, nullptr, nullptr, L""), FALSE);
    EXPECT_EQ(smart_.vars.size(), 2u);
    // Refused calls open nothing and send nothing.
    EXPECT_TRUE(machine_.trace().Entries().empty());
    // Another serial number is another drive.
    EXPECT_EQ(Closed(smart_.AddDiskNVMe(0, -1, -1, -1, 0, oculon::CMD_TYPE_NVME_STORAGE_QUERY, other.data(), nullptr,
                                        L"")),
              TRUE);
}

TEST_F(NvmeRecordTest, InterfaceIsUsbBehindTheUsbBridgesOnly) {
    // The loop steps through every command type from the Samsung bridge to Intel RST. Each type
    // gets its own serial so none is a duplicate. Drive 7 has no device, so no log is read, yet
    // the record is still added.
    for (int commandType = oculon::CMD_TYPE_NVME_SAMSUNG; commandType <= oculon::CMD_TYPE_NVME_INTEL_RST; ++commandType) {
        const sim::NvmeIdentifyBlock identify = HandMadeController("SN-" + std::to_string(commandType));
        ASSERT_EQ(Closed(smart_.AddDiskNVMe(7, -1, -1, -1, 0, commandType, identify.data(), nullptr, L"")), TRUE);
        const bool usb = commandType == oculon::CMD_TYPE_NVME_JMICRON || commandType == oculon::CMD_TYPE_NVME_ASMEDIA ||
                         commandType == oculon::CMD_TYPE_NVME_REALTEK;
        EXPECT_EQ(smart_.vars.back().InterfaceType, usb ? oculon::INTERFACE_TYPE_USB : oculon::INTERFACE_TYPE_NVME)
            << commandType;
        // CommandTypeString is the code that kCommandTypeCodes holds for that type.
        EXPECT_EQ(smart_.vars.back().CommandTypeString, oculon::kCommandTypeCodes[commandType]);
    }
}

TEST_F(NvmeRecordTest, EachTransportReadsItsOwnHealthLog) {
    // A Samsung bridge that refuses the log: the Samsung fallback over the drive's port answers.
    auto drive = MakeDrive();
    AddBehindIntelMiniport(1, drive, 3);
    ASSERT_EQ(Closed(smart_.AddDiskNVMe(1, -1, -1, -1, 0, oculon::CMD_TYPE_NVME_SAMSUNG,
                                        drive->OwnData().controller.data(), nullptr, L"")),
              TRUE);
    // The temperature sits in bytes 1 and 2, inside the one dword the fallback reads, so it comes
    // out right.
    EXPECT_EQ(smart_.vars.back().Temperature, 37);
    EXPECT_EQ(smart_.vars.back().Life, 100);  // one dword of the log came back
    // The last request went to the port named by the miniport's address query, not to the physical
    // drive.
    EXPECT_EQ(machine_.trace().Calls("DeviceIoControl").back().target, L"\\\\.\\SCSI3:");

    // Every log read of its own transport, each with a log that tells it apart.
    struct Case {
        int commandType;
        std::function<void(std::shared_ptr<sim::NvmeDrive>)> install;
    };
    const Case cases[] = {
        {oculon::CMD_TYPE_NVME_INTEL, [&](auto d) { AddBehindIntelMiniport(4, d, 6); }},
        {oculon::CMD_TYPE_NVME_INTEL_RST, [&](auto d) { AddBehindRst(4, d, 7, 2); }},
        {oculon::CMD_TYPE_NVME_SAMSUNG, [&](auto d) { AddBridge(4, sim::NvmeBridgeFamily::Samsung, d); }},
        {oculon::CMD_TYPE_NVME_JMICRON, [&](auto d) { AddBridge(4, sim::NvmeBridgeFamily::JMicron, d); }},
        {oculon::CMD_TYPE_NVME_ASMEDIA, [&](auto d) { AddBridge(4, sim::NvmeBridgeFamily::ASMedia, d); }},
        {oculon::CMD_TYPE_NVME_REALTEK, [&](auto d) { AddBridge(4, sim::NvmeBridgeFamily::Realtek, d); }},
    };
    // Each case raises the temperature by one kelvin, from 301 to 306, so a log read over the
    // wrong transport, or one left over from an earlier case, would show.
    int kelvins = 300;
    for (const Case& c : cases) {
        sim::NvmeDrive::Data data = HandMadeDrive();
        // A serial of its own in each case keeps the record from being refused as a duplicate.
        data.controller = HandMadeController("SN-" + std::to_string(c.commandType));
        PutLe(data.healthLog.data(), 1, ++kelvins, 2);
        auto d = MakeDrive(data);
        c.install(d);
        ASSERT_EQ(Closed(smart_.AddDiskNVMe(4, -1, -1, -1, 0, c.commandType, data.controller.data(), nullptr, L"")),
                  TRUE);
        EXPECT_EQ(smart_.vars.back().Temperature, kelvins - 273) << c.commandType;
        EXPECT_EQ(smart_.vars.back().AttributeCount, 15) << c.commandType;
    }
}

}  // namespace
