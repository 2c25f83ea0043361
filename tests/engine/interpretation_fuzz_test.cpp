// Arbitrary identify, data and threshold blocks through the interpretation path: a seeded
// random loop, bounded in iterations and time. Half the blocks carry model texts and attribute
// signatures that the family rules look for, so that the vendor paths are reached too. Run
// under the sanitizers by the host-asan build.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "drive_pipeline.h"
#include "engine/disk_status.h"
#include "engine/identify_texts.h"
#include "engine/power_on_time.h"
#include "engine/smart_attributes.h"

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

    void Next() {
        for (auto* block : {identify_, data_, thresholds_}) {
            for (int i = 0; i < 512; ++i) block[i] = Byte();
        }
        if (Chance(2)) PutText(54, 40, kModels[Below(std::size(kModels))]);
        if (Chance(2)) PutText(46, 8, kFirmware[Below(std::size(kFirmware))]);
        if (Chance(2)) PutWord(80, static_cast<std::uint16_t>(1u << Below(16)));
        if (Chance(2)) PutWord(82, 0x0001);
        if (Chance(3)) PutWord(217, 1);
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

private:
    std::uint8_t Byte() { return static_cast<std::uint8_t>(random_()); }
    std::size_t Below(std::size_t n) { return random_() % n; }
    bool Chance(int oneIn) { return random_() % oneIn == 0; }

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

}  // namespace
