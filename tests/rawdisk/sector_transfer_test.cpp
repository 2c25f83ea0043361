#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/device.h"
#include "rawdisk/sector_transfer.h"
#include "rawdisk/trackio.h"
#include "sim/machine.h"
#include "sim/devices/physical_disk.h"

namespace {

using namespace platform;
using trackio::ReadSectors;
using trackio::WriteSectors;

constexpr DWORD kSector = 512;
constexpr const char* kDrive = "\\\\.\\PhysicalDrive1";

std::uint8_t PatternByte(std::uint64_t sector, std::size_t offset) {
    return static_cast<std::uint8_t>(sector * 13 + offset + 1);
}

std::vector<std::uint8_t> Pattern(std::uint64_t first, std::size_t sectors) {
    std::vector<std::uint8_t> bytes(sectors * kSector);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = PatternByte(first + i / kSector, i % kSector);
    return bytes;
}

// The pattern with one sector of the run left as zeros, as a read that could not read it leaves it.
std::vector<std::uint8_t> PatternWithZeroSector(std::uint64_t first, std::size_t sectors, std::size_t zeroSector) {
    std::vector<std::uint8_t> bytes = Pattern(first, sectors);
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(zeroSector * kSector), kSector, std::uint8_t{0});
    return bytes;
}

std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& bytes, std::size_t sector, std::size_t sectors = 1) {
    return {bytes.begin() + static_cast<std::ptrdiff_t>(sector * kSector),
            bytes.begin() + static_cast<std::ptrdiff_t>((sector + sectors) * kSector)};
}

// One transfer as the disk saw it: its first sector, its length in sectors and its result.
struct Request {
    std::uint64_t sector;
    std::uint64_t sectors;
    bool ok;
    bool operator==(const Request&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Request& r) {
    return out << "{" << r.sector << ", " << r.sectors << ", " << (r.ok ? "ok" : "failed") << "}";
}

class SectorTransferTest : public ::testing::Test {
protected:
    static constexpr std::uint64_t kDiskSectors = 512;

    SectorTransferTest() : active_(machine_) { ResetDisk(); }
    ~SectorTransferTest() override {
        // Every call closes what it opened, whatever became of it.
        EXPECT_EQ(machine_.handles().OpenCount(), 0u);
        EXPECT_EQ(machine_.trace().Count("CloseHandle"), OpenedHandles());
    }

    std::size_t OpenedHandles() {
        std::size_t opened = 0;
        for (const auto& entry : machine_.trace().Calls("CreateFile")) opened += entry.result ? 1 : 0;
        return opened;
    }

    // The transfers of one kind, each checked to come right after the positioning at its start.
    std::vector<Request> Requests(const char* call) {
        std::vector<Request> requests;
        const auto entries = machine_.trace().Entries();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].call != call) continue;
            EXPECT_GT(i, 0u);
            if (i > 0) {
                EXPECT_EQ(entries[i - 1].call, "SetFilePointer");
                EXPECT_TRUE(entries[i - 1].result);
                EXPECT_EQ(entries[i - 1].position, entries[i].position);
            }
            requests.push_back({entries[i].position / kSector, entries[i].length / kSector, entries[i].result != 0});
        }
        return requests;
    }

    // A fresh drive 1 holding the pattern, and an empty trace.
    void ResetDisk() {
        disk_ = std::make_shared<sim::PhysicalDisk>(std::make_shared<sim::DiskImage>(kDiskSectors));
        disk_->Media().SetBytes(0, Pattern(0, kDiskSectors));
        machine_.AddDevice(L"\\\\.\\PhysicalDrive1", disk_);
        machine_.trace().Clear();
    }

    std::vector<std::uint8_t> DiskBytes(std::uint64_t sector, std::size_t sectors) const {
        return disk_->Media().Bytes(sector * kSector, sectors * kSector);
    }

    sim::Machine machine_;
    sim::ScopedActiveMachine active_;
    std::shared_ptr<sim::PhysicalDisk> disk_;
};

// Runs of up to 40 sectors are one request; longer runs go in 40-sector chunks and a final
// partial chunk.
struct ChunkCase {
    LONG count;
    std::vector<Request> requests;  // relative to the first sector
};

const ChunkCase kChunkCases[] = {
    {0, {{0, 0, true}}},
    {1, {{0, 1, true}}},
    {40, {{0, 40, true}}},
    {41, {{0, 40, true}, {40, 1, true}}},
    {80, {{0, 40, true}, {40, 40, true}}},
    {123, {{0, 40, true}, {40, 40, true}, {80, 40, true}, {120, 3, true}}},
};

std::vector<Request> Shifted(std::vector<Request> requests, std::uint64_t first) {
    for (Request& request : requests) request.sector += first;
    return requests;
}

TEST_F(SectorTransferTest, ReadsGoInChunksOfFortySectors) {
    constexpr std::uint64_t kFirst = 7;
    for (const ChunkCase& c : kChunkCases) {
        SCOPED_TRACE(c.count);
        machine_.trace().Clear();
        std::vector<std::uint8_t> buffer(c.count * kSector);
        EXPECT_NE(ReadSectors(kDrive, c.count, kFirst, buffer.data()), 0);
        EXPECT_EQ(buffer, Pattern(kFirst, c.count));
        EXPECT_EQ(Requests("ReadFile"), Shifted(c.requests, kFirst));
        // One positioning for each request and none that precedes no transfer.
        EXPECT_EQ(machine_.trace().Count("SetFilePointer"), c.requests.size());

        const auto opens = machine_.trace().Calls("CreateFile");
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_EQ(opens[0].target, L"\\\\.\\PhysicalDrive1");
        EXPECT_EQ(opens[0].access, GENERIC_READ);
        EXPECT_EQ(opens[0].shareMode, FILE_SHARE_READ | FILE_SHARE_WRITE);
        EXPECT_EQ(opens[0].disposition, OPEN_EXISTING);
        EXPECT_EQ(opens[0].flags, FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ(machine_.trace().Count("CloseHandle"), 1u);
    }
}

TEST_F(SectorTransferTest, WritesGoInChunksOfFortySectors) {
    constexpr std::uint64_t kFirst = 300;
    for (const ChunkCase& c : kChunkCases) {
        SCOPED_TRACE(c.count);
        machine_.trace().Clear();
        const std::vector<std::uint8_t> data = Pattern(1000 + c.count, c.count);
        EXPECT_NE(WriteSectors(kDrive, c.count, kFirst, data.data()), 0);
        EXPECT_EQ(DiskBytes(kFirst, c.count), data);
        EXPECT_EQ(Requests("WriteFile"), Shifted(c.requests, kFirst));
        EXPECT_EQ(machine_.trace().Count("SetFilePointer"), c.requests.size());
        EXPECT_EQ(DiskBytes(kFirst + c.count, 1), Pattern(kFirst + c.count, 1));  // nothing beyond the run

        const auto opens = machine_.trace().Calls("CreateFile");
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_EQ(opens[0].access, GENERIC_WRITE);
        EXPECT_EQ(opens[0].shareMode, FILE_SHARE_READ | FILE_SHARE_WRITE);
    }
}

TEST_F(SectorTransferTest, AShortReadWithABadSectorReadsTheOthersSinglyAndFails) {
    disk_->AddUnreadableSector(24);
    std::vector<std::uint8_t> buffer(10 * kSector, 0xCC);
    EXPECT_EQ(ReadSectors(kDrive, 10, 20, buffer.data()), 0);

    EXPECT_EQ(buffer, PatternWithZeroSector(20, 10, 4));
    std::vector<Request> requests{{20, 10, false}};
    for (std::uint64_t s = 20; s < 30; ++s) requests.push_back({s, 1, s != 24});
    EXPECT_EQ(Requests("ReadFile"), requests);
}

TEST_F(SectorTransferTest, TheResultOfALongReadIsThatOfItsLastFullChunk) {
    struct Case {
        LONG count;
        std::uint64_t badSector;  // relative to the first sector
        bool result;
    };
    const Case cases[] = {
        {80, 5, true},    // the first chunk was retried; the last one read cleanly
        {80, 45, false},  // the last chunk failed, though its retry read all but one sector
        {90, 5, true},
    };
    constexpr std::uint64_t kFirst = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " with bad sector " << c.badSector);
        ResetDisk();
        disk_->AddUnreadableSector(kFirst + c.badSector);

        std::vector<std::uint8_t> buffer(c.count * kSector, 0xCC);
        EXPECT_EQ(ReadSectors(kDrive, c.count, kFirst, buffer.data()) != 0, c.result);
        EXPECT_EQ(buffer, PatternWithZeroSector(kFirst, c.count, c.badSector));
        const std::uint64_t badChunk = c.badSector / 40;
        const auto reads = machine_.trace().Calls("ReadFile");
        EXPECT_EQ(reads.size(), (static_cast<std::size_t>(c.count) + 39) / 40 + 40);
        EXPECT_EQ(reads[badChunk].length, 40 * kSector);
        EXPECT_FALSE(reads[badChunk].result);
    }
}

TEST_F(SectorTransferTest, AFailedFinalPartialChunkIsNotRetriedAndFailsTheRead) {
    disk_->AddUnreadableSector(185);
    std::vector<std::uint8_t> buffer(90 * kSector, 0xCC);
    EXPECT_EQ(ReadSectors(kDrive, 90, 100, buffer.data()), 0);
    EXPECT_EQ(Slice(buffer, 0, 80), Pattern(100, 80));
    // The failed request left its part of the buffer as it was.
    EXPECT_EQ(Slice(buffer, 80, 10), std::vector<std::uint8_t>(10 * kSector, 0xCC));
    EXPECT_EQ(Requests("ReadFile"), (std::vector<Request>{{100, 40, true}, {140, 40, true}, {180, 10, false}}));
}

TEST_F(SectorTransferTest, AShortWriteThatFailsGivesTheResultOfItsLastSingleWrite) {
    struct Case {
        LONG count;  // from sector 20
        std::uint64_t badSector;
        bool result;
    };
    // 40 sectors are still one short run, whose last single write decides.
    for (const Case c : {Case{10, 24, true}, Case{10, 29, false}, Case{40, 24, true}, Case{40, 59, false}}) {
        SCOPED_TRACE(testing::Message() << c.count << " sectors, bad sector " << c.badSector);
        ResetDisk();
        disk_->AddUnwritableSector(c.badSector);

        const std::uint64_t end = 20 + static_cast<std::uint64_t>(c.count);
        const std::vector<std::uint8_t> data(c.count * kSector, 0x5A);
        EXPECT_EQ(WriteSectors(kDrive, c.count, 20, data.data()) != 0, c.result);
        const auto written = DiskBytes(20, c.count);
        for (std::uint64_t s = 20; s < end; ++s) {
            // The bad sector keeps what it held; the others were written singly.
            EXPECT_EQ(Slice(written, s - 20), s == c.badSector ? Pattern(s, 1) : Slice(data, s - 20)) << s;
        }
        const auto writes = machine_.trace().Calls("WriteFile");
        ASSERT_EQ(writes.size(), c.count + 1u);
        EXPECT_EQ(writes[0].length, c.count * kSector);
        EXPECT_EQ(writes[c.count].position, (end - 1) * kSector);
    }
}

TEST_F(SectorTransferTest, ALongWriteIgnoresItsSingleWritesAndGivesItsLastChunksResult) {
    disk_->AddUnwritableSector(110);
    disk_->AddUnwritableSector(150);
    const std::vector<std::uint8_t> data(80 * kSector, 0x3C);
    // The retry of the first chunk writes all but sector 110; the second chunk's failure decides.
    EXPECT_EQ(WriteSectors(kDrive, 80, 100, data.data()), 0);
    EXPECT_EQ(DiskBytes(110, 1), Pattern(110, 1));
    EXPECT_EQ(DiskBytes(109, 1), Slice(data, 9));
    EXPECT_EQ(DiskBytes(151, 1), Slice(data, 51));
    EXPECT_EQ(machine_.trace().Count("WriteFile"), 2u + 80u);
}

TEST_F(SectorTransferTest, PathsOfMoreThanNineteenCharactersAreRefusedUnopened) {
    machine_.AddDevice(L"\\\\.\\PhysicalDrive12", disk_);
    machine_.AddDevice(L"\\\\.\\PhysicalDrive123", disk_);
    std::vector<std::uint8_t> buffer(kSector);

    EXPECT_NE(ReadSectors("\\\\.\\PhysicalDrive12", 1, 3, buffer.data()), 0);  // 19 characters
    EXPECT_EQ(buffer, Pattern(3, 1));
    EXPECT_NE(WriteSectors("\\\\.\\PhysicalDrive12", 1, 3, buffer.data()), 0);
    EXPECT_EQ(machine_.trace().Count("CreateFile"), 2u);

    EXPECT_EQ(ReadSectors("\\\\.\\PhysicalDrive123", 1, 3, buffer.data()), 0);  // 20 characters
    EXPECT_EQ(WriteSectors("\\\\.\\PhysicalDrive123", 1, 3, buffer.data()), 0);
    EXPECT_EQ(ReadSectors(nullptr, 1, 3, buffer.data()), 0);
    EXPECT_EQ(machine_.trace().Count("CreateFile"), 2u);
}

TEST_F(SectorTransferTest, CountsOutsideTheInterfaceAreRefusedUnopened) {
    std::vector<std::uint8_t> buffer(kSector, 0xCC);
    EXPECT_EQ(ReadSectors(kDrive, -1, 0, buffer.data()), 0);
    EXPECT_EQ(WriteSectors(kDrive, -40, 0, buffer.data()), 0);
    // 2^23 sectors are 2^32 bytes, more than a 32-bit size holds.
    EXPECT_EQ(ReadSectors(kDrive, 1 << 23, 0, buffer.data()), 0);
    EXPECT_EQ(WriteSectors(kDrive, std::numeric_limits<LONG>::max(), 0, buffer.data()), 0);
    EXPECT_EQ(ReadSectors(kDrive, 1, 0, nullptr), 0);
    EXPECT_EQ(machine_.trace().Count("CreateFile"), 0u);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(kSector, 0xCC));

    // The largest count that fits gets as far as the open.
    EXPECT_EQ(ReadSectors("\\\\.\\PhysicalDrive9", (1 << 23) - 1, 0, buffer.data()), 0);
    EXPECT_EQ(machine_.trace().Count("CreateFile"), 1u);
}

TEST_F(SectorTransferTest, ADeviceThatDoesNotOpenGivesZeroAndNothingElse) {
    std::vector<std::uint8_t> buffer(kSector);
    EXPECT_EQ(ReadSectors("\\\\.\\PhysicalDrive7", 1, 0, buffer.data()), 0);
    machine_.faults().Inject({.call = "CreateFile", .target = L"\\\\.\\PhysicalDrive1", .error = ERROR_ACCESS_DENIED});
    EXPECT_EQ(WriteSectors(kDrive, 1, 0, buffer.data()), 0);
    EXPECT_EQ(machine_.trace().Count("SetFilePointer"), 0u);
    EXPECT_EQ(machine_.trace().Count("CloseHandle"), 0u);
}

TEST_F(SectorTransferTest, ARefusedPositionFailsItsRequestWithoutATransfer) {
    disk_->AddRefusedPosition(140);
    std::vector<std::uint8_t> buffer(81 * kSector, 0xCC);
    // The second chunk cannot be positioned: it is read singly, and its first sector, whose
    // position is refused again, stays zero; the final sector follows as usual.
    EXPECT_EQ(ReadSectors(kDrive, 81, 100, buffer.data()), 0);
    EXPECT_EQ(buffer, PatternWithZeroSector(100, 81, 40));

    std::vector<Request> reads{{100, 40, true}};
    for (std::uint64_t s = 141; s < 180; ++s) reads.push_back({s, 1, true});
    reads.push_back({180, 1, true});
    EXPECT_EQ(Requests("ReadFile"), reads);
    const auto refused = machine_.trace().Calls("SetFilePointer");
    EXPECT_EQ(std::count_if(refused.begin(), refused.end(), [](const auto& e) { return !e.result; }), 2);

    // A refused final partial chunk fails the write and writes nothing.
    machine_.trace().Clear();
    const std::vector<std::uint8_t> data(41 * kSector, 0x99);
    EXPECT_EQ(WriteSectors(kDrive, 41, 100, data.data()), 0);
    EXPECT_EQ(DiskBytes(140, 1), Pattern(140, 1));
    EXPECT_EQ(Requests("WriteFile"), (std::vector<Request>{{100, 40, true}}));
}

TEST_F(SectorTransferTest, SectorsBeforeTheStartOfTheDiskAreNeverTransferred) {
    // The read export widens its first sector with its sign: the run starts at sector -1.
    std::vector<std::uint8_t> buffer(2 * kSector, 0xCC);
    EXPECT_EQ(readPhysicalDisk(kDrive, -1, 2, buffer.data()), 0);
    EXPECT_EQ(Slice(buffer, 0), std::vector<std::uint8_t>(kSector, 0));
    EXPECT_EQ(Slice(buffer, 1), Pattern(0, 1));
    EXPECT_EQ(Requests("ReadFile"), (std::vector<Request>{{0, 1, true}}));
    EXPECT_EQ(machine_.trace().Calls("SetFilePointer")[0].error, ERROR_NEGATIVE_SEEK);

    // A sector whose byte offset no 64-bit position holds is not positioned at all.
    machine_.trace().Clear();
    EXPECT_EQ(writePhysicalDisk(kDrive, 0, 0x01000000, 1, buffer.data()), 0);  // sector 2^56
    EXPECT_EQ(machine_.trace().Count("SetFilePointer"), 0u);
    EXPECT_EQ(machine_.trace().Count("WriteFile"), 0u);
    // Nor is one far below the start, whose byte offset would wrap round to sector 3.
    EXPECT_EQ(writePhysicalDisk(kDrive, 3, 0xFF800000, 1, buffer.data()), 0);  // sector 3 - 2^55
    EXPECT_EQ(machine_.trace().Count("SetFilePointer"), 0u);
    EXPECT_EQ(machine_.trace().Count("WriteFile"), 0u);
    EXPECT_EQ(DiskBytes(3, 1), Pattern(3, 1));
}

TEST_F(SectorTransferTest, TheExportsReachFarSectors) {
    // Sparse in memory: 2^32 + 8 sectors, 2 TiB.
    auto far = std::make_shared<sim::PhysicalDisk>(std::make_shared<sim::DiskImage>((std::uint64_t{1} << 32) + 8));
    machine_.AddDevice(L"\\\\.\\PhysicalDrive2", far);
    const std::vector<std::uint8_t> data = Pattern(77, 2);
    std::vector<std::uint8_t> buffer(2 * kSector);

    // The highest sector the read export reaches is 2^31 - 1.
    far->Media().SetBytes(std::uint64_t{0x7FFFFFFF} * kSector, data);
    EXPECT_NE(readPhysicalDisk("\\\\.\\PhysicalDrive2", 0x7FFFFFFF, 2, buffer.data()), 0);
    EXPECT_EQ(buffer, data);
    EXPECT_EQ(machine_.trace().Calls("ReadFile").back().position, std::uint64_t{0x7FFFFFFF} * kSector);

    // The write export takes the sector in two halves, low half first.
    EXPECT_NE(writePhysicalDisk("\\\\.\\PhysicalDrive2", 5, 1, 2, data.data()), 0);
    const std::uint64_t sector = (std::uint64_t{1} << 32) + 5;
    EXPECT_EQ(machine_.trace().Calls("WriteFile").back().position, sector * kSector);
    EXPECT_EQ(far->Media().Bytes(sector * kSector, 2 * kSector), data);
}

TEST_F(SectorTransferTest, ARequestCutShortAtTheEndOfTheDiskCountsAsFailed) {
    std::vector<std::uint8_t> buffer(10 * kSector, 0xCC);
    // Sectors 508 to 511 exist, 512 to 517 do not.
    EXPECT_EQ(ReadSectors(kDrive, 10, kDiskSectors - 4, buffer.data()), 0);
    std::vector<std::uint8_t> expected(10 * kSector, 0);
    std::copy_n(Pattern(kDiskSectors - 4, 4).begin(), 4 * kSector, expected.begin());
    EXPECT_EQ(buffer, expected);
    EXPECT_EQ(machine_.trace().Count("ReadFile"), 11u);
}

// A write that runs past the last sector moves only the sectors the disk has: the bulk write
// failed, the single writes follow, and the last of them, beyond the end, gives the result.
TEST_F(SectorTransferTest, AWriteCutShortAtTheEndOfTheDiskCountsAsFailed) {
    const std::vector<std::uint8_t> data = Pattern(1000, 10);
    EXPECT_EQ(WriteSectors(kDrive, 10, kDiskSectors - 4, data.data()), 0);
    EXPECT_EQ(DiskBytes(kDiskSectors - 4, 4), Slice(data, 0, 4));
    const std::vector<Request> writes = Requests("WriteFile");
    ASSERT_EQ(writes.size(), 11u);
    EXPECT_EQ(writes[0].sectors, 10u);
    EXPECT_EQ(writes[10].sector, kDiskSectors + 5);
    EXPECT_EQ(writes[10].sectors, 1u);
}

}  // namespace
