// Arbitrary Identify Controller, Identify Namespace and health-log blocks through the NVMe
// transports and AddDiskNVMe: a seeded random loop, bounded in iterations and time, run under
// the sanitizers by the host-asan build. Some blocks carry printable texts and plausible
// values, so that the rules past the texts are reached too.
#include <chrono>
#include <random>

#include "engine/interpretation/disk_status.h"
#include "nvme_fixture.h"

namespace {

using namespace nvme_test;
using oculon::ATA_SMART_INFO;

// The fixed seed makes every run draw the same blocks, so the iteration named by the scoped trace
// can be replayed; the loop ends at whichever limit comes first.
constexpr std::uint32_t kSeed = 0x4E564D45;
constexpr int kIterations = 3000;
constexpr auto kTimeLimit = std::chrono::seconds(60);

class RandomBlocks {
public:
    explicit RandomBlocks(std::uint32_t seed) : random_(seed) {}

    sim::NvmeDrive::Data Next() {
        sim::NvmeDrive::Data data;
        Fill(data.controller);
        data.namespaces.resize(1);
        Fill(data.namespaces[0]);
        Fill(data.healthLog);
        if (Chance(2)) {
            // Printable texts of any length, with or without a zero before the field's end.
            for (std::size_t i = 4; i < 72; ++i) data.controller[i] = static_cast<std::uint8_t>(0x20 + Below(0x5F));
            // A single zero byte at a random place among bytes 4 to 71 cuts short the serial,
            // model or firmware text it lands in.
            if (Chance(2)) data.controller[4 + Below(68)] = 0;
        }
        // The low four bits of byte 26 choose which LBA format entry the next step writes; the
        // entries start at byte 128, four bytes apiece.
        if (Chance(2)) data.namespaces[0][26] = static_cast<std::uint8_t>(Below(16));
        // The size exponent of the chosen format gets 0 to 19, which covers values on both sides
        // of the exponents the namespace-size rule accepts.
        if (Chance(2)) data.namespaces[0][128 + 4 * (data.namespaces[0][26] & 0x0F) + 2] = static_cast<std::uint8_t>(Below(20));
        // A temperature of 200 to 399 K crosses the 373 K limit, above which the record reports
        // -1000.
        if (Chance(2)) PutLe(data.healthLog.data(), 1, 200 + Below(200), 2);
        // A percentage used of 0 to 109 goes past 100, where life stays at 0.
        if (Chance(3)) data.healthLog[5] = static_cast<std::uint8_t>(Below(110));
        // All-FFh bytes from offset 32 on push the 128-bit counters to their largest values, where
        // the products wrap.
        if (Chance(4)) std::fill(data.healthLog.begin() + 32, data.healthLog.end(), std::uint8_t{0xFF});
        return data;
    }

    int CommandType() { return static_cast<int>(Below(24)); }
    bool Chance(int oneIn) { return random_() % oneIn == 0; }

private:
    template <std::size_t N>
    void Fill(std::array<std::uint8_t, N>& block) {
        // A third of the blocks are mostly zeros: each byte is random only about one time in 16,
        // so the checks for all-zero answers are reached.
        const bool sparse = Chance(3);
        for (auto& byte : block) byte = sparse && !Chance(16) ? 0 : static_cast<std::uint8_t>(random_());
    }
    std::size_t Below(std::size_t n) { return random_() % n; }

    std::mt19937 random_;
};

void CheckRecord(const ATA_SMART_INFO& r) {
    // A record has either no pseudo-attributes or all 15, numbered 1 to 15 in order.
    ASSERT_TRUE(r.AttributeCount == 0 || r.AttributeCount == 15);
    ASSERT_TRUE(r.Temperature == -1000 || (r.Temperature >= -272 && r.Temperature <= 100)) << r.Temperature;
    ASSERT_TRUE(r.Life == -1 || (r.Life >= 0 && r.Life <= 100)) << r.Life;
    ASSERT_LE(r.SerialNumber.size(), 20u);
    ASSERT_LE(r.Model.size(), 40u);
    ASSERT_LE(r.FirmwareRev.size(), 8u);
    ASSERT_EQ(r.IsNVMeRecord, 1);
    for (int i = 0; i < r.AttributeCount; ++i) ASSERT_EQ(r.Attribute[i].Id, i + 1);
    const oculon::DiskStatus status = oculon::RateDisk(r);
    ASSERT_GE(status, oculon::DISK_STATUS_UNKNOWN);
    ASSERT_LE(status, oculon::DISK_STATUS_BAD);
}

class NvmeFuzzTest : public NvmeTest {};

TEST_F(NvmeFuzzTest, ArbitraryBlocksKeepTheRecordSound) {
    RandomBlocks blocks(kSeed);
    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    int iteration = 0;
    for (; iteration < kIterations && std::chrono::steady_clock::now() < deadline; ++iteration) {
        SCOPED_TRACE(testing::Message() << "seed " << kSeed << " iteration " << iteration);
        const auto drive = MakeDrive(blocks.Next());
        // Half of the drives sit behind an Intel miniport port and half behind an RST port, so
        // both transports see the same kind of random data.
        const auto front = blocks.Chance(2) ? AddBehindIntelMiniport(0, drive, 1) : AddBehindRst(0, drive, 2, 0);
        front->SetProtocolQuerySupported(true);
        platform::BYTE identify[4096] = {};
        int size = 0;
        // The results of both identify calls are ignored; only the sanitizers and the final handle
        // count judge them. The RST call's size then goes to AddDiskNVMe.
        smart_.DoIdentifyDeviceNVMeIntelRst(0, -1, -1, identify, &size);
        smart_.DoIdentifyDeviceNVMeStorageQuery(0, identify);

        // With an empty list the model-and-serial duplicate check cannot refuse the drive, so
        // FALSE is a failure.
        smart_.vars.clear();
        if (smart_.AddDiskNVMe(0, -1, -1, -1, 0, blocks.CommandType(), drive->OwnData().controller.data(), &size,
                               L"") != platform::TRUE) {
            FAIL() << "an empty list takes every drive";
        }
        CheckRecord(smart_.vars.back());
        // A failed ASSERT inside CheckRecord returns only from that function, so this line is what
        // ends the loop at the first failure.
        if (HasFatalFailure()) return;
        machine_.trace().Clear();
    }
    // Every handle opened in any iteration must be closed by now.
    EXPECT_EQ(machine_.handles().OpenCount(), 0u);
    // Reports how many iterations ran, which is fewer than kIterations when the time limit ended
    // the loop.
    RecordProperty("iterations", iteration);
}

}  // namespace
