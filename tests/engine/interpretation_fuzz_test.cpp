// Arbitrary identify, data and threshold blocks through the interpretation path, and through
// AddDisk from drives of a simulated machine: seeded random loops, bounded in iterations and
// time. Half the blocks carry model texts and attribute signatures that the family rules look
// for, so that the vendor paths are reached too, and half of the identify blocks have sound
// geometry, so that records are added. Run under the sanitizers by the host-asan build.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "drive_pipeline.h"
#include "engine/interpretation/disk_status.h"
#include "engine/interpretation/identify_texts.h"
#include "engine/interpretation/power_on_time.h"
#include "engine/interpretation/smart_attributes.h"
#include "sim/devices/ata_physical_drive.h"
#include "sim/devices/usb_ata_bridge.h"
#include "sim/machine.h"

namespace {

using namespace oculon;

constexpr std::uint32_t kSeed = 0x0C0105;
// Every build runs all iterations; the time limit only keeps a very slow machine from hanging.
constexpr int kIterations = 10000;
constexpr auto kTimeLimit = std::chrono::seconds(60);

const char* const kModels[] = {
    "WDC WDS500G2B0A", "ST500 BarraCuda", "STT_FTM", "ZA240", "Seagate", "MTRON", "ADATA SU700", "INTEL SSDSCKHB",
    "INTEL SSDSC2CW120A3", "Intel SSD", "SAMSUNG SV0802N", "SAMSUNG HM", "SAMSUNG MZ-7", "Micron_M600", "CT500MX500SSD1",
    "Crucial", "C300-", "SandForce", "OCZ-TRION", "OCZ-VERTEX3", "ocz", "Panasonic RP-SSB", "CV8-", "LITEON",
    "SanDisk X600 2280", "SanDisk G1001", "SanDisk SDSSDP", "SanDisk", "KINGSTON SA400", "KINGSTON SUV400",
    "KINGSTON KC600", "TOSHIBA", "Corsair Performance Pro", "SK hynix SC401", "HFS TND", "HFS TNF", "KIOXIA", "TS",
    "ADATA SX950", "SSD", "Maxio", "Apacer", "ZHITAI", "SCY", "ADATA SP580", "FUJITSU", "HITACHI_DK", "MAXTOR 6H",
    "Maxtor", "CFD_CSSD-S6TM128NMPQ", "PLEXTOR PX-128M2P", "SSD G2 Series", "Solid",
};

const char* const kFirmware[] = {"MU01", "MU02", "S9FM", "FW01", "AP", "VM21", "1.05", "1.06", "-25", "3.6.5", "X"};

const std::vector<std::vector<std::uint8_t>> kSignatures = {
    {0x01, 0x05, 0x09, 0x0C, 0x64, 0x66, 0x67, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xB1, 0xB7, 0xBB},
    {0x01, 0x02, 0x03, 0x05, 0x07, 0x08, 0x09, 0x0A, 0x0C, 0xA7, 0xA8, 0xA9, 0xAA, 0xAD, 0xAF},
    {0x01, 0x09, 0x0C, 0xB8, 0xC3, 0xC4},
    {0x0C, 0x09, 0xC2, 0xE5, 0xE8, 0xE9},
    {0x05, 0x09, 0x0C, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xB2, 0xB4},
    {0x01, 0x05, 0x09, 0x0C, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xB5, 0xB7},
    {0x01, 0x05, 0x09, 0x0C, 0x0D, 0x64, 0xAA},
    {0x05, 0x09, 0x0C, 0xAB, 0xAE, 0xC3, 0xC4, 0xC5, 0xC6},
    {0x01, 0x05, 0x09, 0x0C, 0xA1, 0xA2, 0xA3, 0xA4, 0xA6, 0xA7},
    {0x01, 0x09, 0x0C, 0xA8, 0xAA, 0xAD, 0xC0, 0xDA, 0xE7, 0xF1},
    {0x05, 0x09, 0x0C, 0xA7, 0xA8, 0xA9},
    {0x05, 0x09, 0x0C, 0xA4, 0xA5, 0xA6, 0xA7},
    {0xBB},
    {0x09, 0x0C, 0xBE, 0xC2, 0xE6, 0xE7, 0xE9, 0xF1, 0xF2, 0xF3, 0xF5, 0xF9},
};

class Blocks {
public:
    explicit Blocks(std::uint32_t seed) : random_(seed) {}

    // New blocks; the identify block stays as it was unless newIdentify.
    void Next(bool newIdentify = true) {
        for (auto* block : {data_, thresholds_}) {
            for (int i = 0; i < 512; ++i) block[i] = Byte();
        }
        if (newIdentify) NextIdentify();
        if (Chance(2)) {
            const auto& ids = kSignatures[Below(kSignatures.size())];
            for (std::size_t i = 0; i < ids.size(); ++i) data_[2 + 12 * i] = ids[i];
        }
        if (Chance(4)) {
            data_[400] = Chance(2) ? 'T' : 'S';
            data_[401] = Chance(2) ? 'S' : 'M';
        }
        if (Chance(2)) {
            // Thresholds for the attributes that are there, some of them missing.
            for (int i = 0; i < 30; ++i) thresholds_[2 + 12 * i] = Chance(4) ? 0 : data_[2 + 12 * i];
        }
        if (Chance(3)) {
            // Empty entries between the others.
            for (int i = 0; i < 30; ++i) {
                if (Chance(3)) data_[2 + 12 * i] = 0;
            }
        }
        multiplier_ = Chance(8) ? 0.5 : 1.0;
    }

    test::DriveBlocks Get() const { return {identify_, data_, thresholds_}; }
    double Multiplier() const { return multiplier_; }

    std::uint8_t Byte() { return static_cast<std::uint8_t>(random_()); }
    std::size_t Below(std::size_t n) { return random_() % n; }
    bool Chance(int oneIn) { return random_() % oneIn == 0; }

private:
    void NextIdentify() {
        for (int i = 0; i < 512; ++i) identify_[i] = Byte();
        if (Chance(2)) PutText(54, 40, kModels[Below(std::size(kModels))]);
        if (Chance(2)) PutText(46, 8, kFirmware[Below(std::size(kFirmware))]);
        if (Chance(2)) PutWord(80, static_cast<std::uint16_t>(1u << Below(16)));
        if (Chance(2)) PutWord(82, 0x0001);
        if (Chance(3)) PutWord(217, 1);
        if (Chance(2)) {
            PutWord(1, static_cast<std::uint16_t>(1 + Below(0x3FFF)));
            PutWord(3, static_cast<std::uint16_t>(1 + Below(16)));
            PutWord(6, static_cast<std::uint16_t>(1 + Below(63)));
        }
        if (Chance(4)) std::fill_n(identify_ + 20, 20, Chance(2) ? 0 : ' ');  // no serial number
        if (Chance(2)) {
            // A checksum that adds up.
            identify_[510] = 0xA5;
            unsigned sum = 0;
            for (int i = 0; i < 511; ++i) sum += identify_[i];
            identify_[511] = static_cast<std::uint8_t>(-sum);
        }
    }

    void PutWord(int word, std::uint16_t value) {
        identify_[2 * word] = static_cast<std::uint8_t>(value);
        identify_[2 * word + 1] = static_cast<std::uint8_t>(value >> 8);
    }

    // Identify texts are stored with the bytes of each word swapped; the rest of the field
    // keeps its random bytes, so texts get arbitrary tails.
    void PutText(int offset, int size, const std::string& text) {
        for (int i = 0; i < size && i < static_cast<int>(text.size()); ++i) {
            identify_[offset + (i ^ 1)] = static_cast<std::uint8_t>(text[i]);
        }
    }

    std::mt19937 random_;
    std::uint8_t identify_[512];
    std::uint8_t data_[512];
    std::uint8_t thresholds_[512];
    double multiplier_ = 1.0;
};

void CheckRecord(const ATA_SMART_INFO& r) {
    ASSERT_GE(r.AttributeCount, 0);
    ASSERT_LE(r.AttributeCount, 30);
    for (int i = 0; i < r.AttributeCount; ++i) ASSERT_NE(r.Attribute[i].Id, 0);
    ASSERT_GE(r.TransferModeType, TRANSFER_MODE_UNKNOWN);
    ASSERT_LE(r.TransferModeType, TRANSFER_MODE_SATA_600);
    ASSERT_GE(r.MeasuredTimeUnitType, POWER_ON_UNIT_HOURS);
    ASSERT_LE(r.MeasuredTimeUnitType, POWER_ON_UNIT_HOURS_OFFSET);
    ASSERT_TRUE(r.Temperature == -1000 || (r.Temperature >= 0 && r.Temperature < 100)) << r.Temperature;
    ASSERT_GE(r.Life, -1);
    ASSERT_LE(r.Life, 255);
    ASSERT_GE(r.HostReadsWritesUnit, HOST_RW_UNIT_NONE);
    ASSERT_LE(r.HostReadsWritesUnit, HOST_RW_UNIT_1GB);
    if (r.IsSmartRead) {
        ASSERT_GE(r.DiskVendorId, DISK_VENDOR_GENERAL);
        ASSERT_LT(r.DiskVendorId, DISK_VENDOR_COUNT);
        ASSERT_NE(r.DiskVendorId, DISK_VENDOR_NVME);
        ASSERT_FALSE(r.SmartKeyName.empty());
        ASSERT_EQ(r.DiskVendorCode, kDiskVendorCodes[r.DiskVendorId]);
    }
    const DiskStatus status = RateDisk(r);
    ASSERT_TRUE(status == DISK_STATUS_UNKNOWN || status == DISK_STATUS_GOOD || status == DISK_STATUS_BAD) << status;
}

TEST(InterpretationFuzz, ArbitraryBlocksKeepTheRecordSound) {
    Blocks blocks(kSeed);
    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    int iteration = 0;
    for (; iteration < kIterations && std::chrono::steady_clock::now() < deadline; ++iteration) {
        blocks.Next();
        const auto record = test::ReadDrive(blocks.Get(), blocks.Multiplier());
        SCOPED_TRACE(testing::Message() << "seed " << kSeed << " iteration " << iteration);
        CheckRecord(*record);

        // The repeat read of a classified record, and thresholds read again.
        CAtaSmart::FillSmartData(*record);
        CAtaSmart::FillSmartThreshold(*record);
        CAtaSmart::ClassifySsdVendor(*record);
        CheckRecord(*record);
        if (HasFatalFailure()) return;
    }
    RecordProperty("iterations", iteration);
}

// The roads a drive of the fuzz loop is reached on, and the command types it is added with:
// mostly its own, sometimes another or none at all.
const int kCommandTypes[] = {CMD_TYPE_PHYSICAL_DRIVE, CMD_TYPE_SAT,    CMD_TYPE_JMICRON, CMD_TYPE_CYPRESS,
                             CMD_TYPE_UNKNOWN,        CMD_TYPE_WMI,    CMD_TYPE_MEGARAID, CMD_TYPE_NVME_INTEL,
                             CMD_TYPE_COUNT,          -1,              1000};

std::shared_ptr<sim::Device> FrontOf(int commandType, const std::shared_ptr<sim::AtaDrive>& drive) {
    switch (commandType) {
        case CMD_TYPE_SAT: return std::make_shared<sim::UsbAtaBridge>(sim::BridgeFamily::Sat, drive);
        case CMD_TYPE_JMICRON: return std::make_shared<sim::UsbAtaBridge>(sim::BridgeFamily::JMicron, drive);
        case CMD_TYPE_CYPRESS: return std::make_shared<sim::UsbAtaBridge>(sim::BridgeFamily::Cypress, drive);
        default: return std::make_shared<sim::AtaPhysicalDrive>(drive);
    }
}

TEST(InterpretationFuzz, ArbitraryDrivesKeepTheDriveListSound) {
    sim::Machine machine;
    sim::ScopedActiveMachine active(machine);
    CAtaSmart smart;
    Blocks blocks(kSeed + 1);
    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    int iteration = 0;
    for (; iteration < kIterations && std::chrono::steady_clock::now() < deadline; ++iteration) {
        SCOPED_TRACE(testing::Message() << "seed " << kSeed + 1 << " iteration " << iteration);
        // Now and then the same identity again under another number, to meet the duplicate rule.
        blocks.Next(!blocks.Chance(4));
        const test::DriveBlocks drive = blocks.Get();
        sim::AtaDrive::Blocks own;
        std::copy_n(drive.identify, 512, own.identify.begin());
        std::copy_n(drive.data, 512, own.smartData.begin());
        std::copy_n(drive.thresholds, 512, own.thresholds.begin());
        auto ata = std::make_shared<sim::AtaDrive>(own);
        ata->SetAnswersAt(true, blocks.Chance(2));
        ata->SetSmartEnabled(!blocks.Chance(4));
        if (blocks.Chance(4)) ata->QueueSmartData({});

        const int commandType = kCommandTypes[blocks.Below(std::size(kCommandTypes))];
        const int number = static_cast<int>(blocks.Below(4));
        machine.AddDevice(L"\\\\.\\PhysicalDrive" + std::to_wstring(number), FrontOf(commandType, ata));
        machine.trace().Clear();
        if (blocks.Chance(64)) smart.vars.clear();

        std::array<std::uint8_t, 512> identify;
        std::copy_n(drive.identify, 512, identify.begin());
        const std::size_t before = smart.vars.size();
        const BYTE target = blocks.Chance(2) ? 0xA0 : 0xB0;
        const platform::BOOL added =
            smart.AddDisk(number, -1, -1, -1, target, commandType, identify.data(), 0, nullptr, L"");

        ASSERT_TRUE(std::equal(identify.begin(), identify.end(), drive.identify)) << "the caller's bytes changed";
        ASSERT_LE(smart.vars.size(), 64u);
        if (!added) {
            ASSERT_EQ(smart.vars.size(), before);
        } else {
            // Appended, or put in the place of the same drive found before.
            ASSERT_TRUE(smart.vars.size() == before + 1 || smart.vars.size() == before);
            const ATA_SMART_INFO& r = smart.vars.back();
            ASSERT_TRUE(std::equal(identify.begin(), identify.end(), r.IdentifyDevice));
            ASSERT_EQ(r.CommandType, commandType);
            ASSERT_FALSE(r.Model.empty());
            ASSERT_FALSE(r.FirmwareRev.empty());
            ASSERT_TRUE(r.Cylinders > 0 && r.Cylinders <= 0x3FFF && r.Heads > 0 && r.Heads <= 16 && r.Sectors > 0 &&
                        r.Sectors <= 63);
            ASSERT_EQ(r.IsIdentifyIncorrect, 0);
            CheckRecord(r);
        }
        if (HasFatalFailure()) return;
    }
    RecordProperty("iterations", iteration);
}

}  // namespace
