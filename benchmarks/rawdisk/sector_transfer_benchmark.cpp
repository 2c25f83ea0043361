// Throughput of ReadSectors and WriteSectors on the simulated disk, for runs of 1, 40, 41 and
// 4000 sectors, clean and with one bad sector in every chunk; beside them, a plain loop of
// 20,480-byte requests on one open handle, the limit for requests of that size.
//
// Run the optimised build (the Debug build's figures say little):
//   cmake --preset release && cmake --build --preset bench && build/release/benchmarks/rawdisk_benchmark
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/device.h"
#include "rawdisk/sector_transfer.h"
#include "sim/machine.h"
#include "sim/devices/physical_disk.h"

namespace {

constexpr platform::DWORD kSector = 512;
constexpr platform::LONG kChunk = 40;
constexpr std::uint64_t kDiskSectors = 8192;
constexpr const char* kDrive = "\\\\.\\PhysicalDrive1";

enum class Media { Clean, BadSectorPerChunk };

// A machine with one written disk; every bad sector lies inside the run's chunks, one each.
class Bench {
public:
    Bench(platform::LONG runSectors, Media media, bool forWrites) : active_(machine_) {
        disk_->Media().SetBytes(0, std::vector<std::uint8_t>(kDiskSectors * kSector, 0x5A));
        if (media == Media::BadSectorPerChunk) {
            for (platform::LONG start = 0; start < runSectors; start += kChunk) {
                const platform::LONG length = std::min(kChunk, runSectors - start);
                const std::uint64_t bad = static_cast<std::uint64_t>(start + std::min<platform::LONG>(17, length - 1));
                forWrites ? disk_->AddUnwritableSector(bad) : disk_->AddUnreadableSector(bad);
            }
        }
        machine_.AddDevice(L"\\\\.\\PhysicalDrive1", disk_);
    }

    // The simulator records every call; the record is dropped after each run.
    void EndRun() { machine_.trace().Clear(); }

private:
    sim::Machine machine_;
    sim::ScopedActiveMachine active_;
    std::shared_ptr<sim::PhysicalDisk> disk_ =
        std::make_shared<sim::PhysicalDisk>(std::make_shared<sim::DiskImage>(kDiskSectors));
};

void ReadSectors(benchmark::State& state) {
    const auto sectors = static_cast<platform::LONG>(state.range(0));
    Bench bench(sectors, static_cast<Media>(state.range(1)), false);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(sectors) * kSector);
    for (auto _ : state) {
        benchmark::DoNotOptimize(trackio::ReadSectors(kDrive, sectors, 0, buffer.data()));
        bench.EndRun();
    }
    state.SetBytesProcessed(state.iterations() * sectors * kSector);
}

void WriteSectors(benchmark::State& state) {
    const auto sectors = static_cast<platform::LONG>(state.range(0));
    Bench bench(sectors, static_cast<Media>(state.range(1)), true);
    const std::vector<std::uint8_t> buffer(static_cast<std::size_t>(sectors) * kSector, 0xA5);
    for (auto _ : state) {
        benchmark::DoNotOptimize(trackio::WriteSectors(kDrive, sectors, 0, buffer.data()));
        bench.EndRun();
    }
    state.SetBytesProcessed(state.iterations() * sectors * kSector);
}

// 4000 sectors in 100 positioned requests of 20,480 bytes, on a handle opened once.
template <bool kWrite>
void PlainChunkLoop(benchmark::State& state) {
    constexpr platform::LONG kSectors = 4000;
    Bench bench(kSectors, Media::Clean, kWrite);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kSectors) * kSector, 0xA5);
    platform::ScopedHandle disk(platform::CreateFileA(kDrive, kWrite ? platform::GENERIC_WRITE : platform::GENERIC_READ,
                                                      platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE,
                                                      platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL));
    constexpr platform::DWORD kBytes = kChunk * kSector;
    for (auto _ : state) {
        for (platform::LONG start = 0; start < kSectors; start += kChunk) {
            platform::LONG high = 0;
            platform::SetFilePointer(disk.get(), start * static_cast<platform::LONG>(kSector), &high,
                                     platform::FILE_BEGIN);
            platform::DWORD done = 0;
            std::uint8_t* at = buffer.data() + static_cast<std::size_t>(start) * kSector;
            benchmark::DoNotOptimize(kWrite ? platform::WriteFile(disk.get(), at, kBytes, &done)
                                            : platform::ReadFile(disk.get(), at, kBytes, &done));
        }
        bench.EndRun();
    }
    state.SetBytesProcessed(state.iterations() * kSectors * kSector);
}

void RunArguments(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"sectors", "bad"});
    for (const int media : {0, 1}) {
        for (const int sectors : {1, 40, 41, 4000}) benchmark->Args({sectors, media});
    }
}

BENCHMARK(ReadSectors)->Apply(RunArguments);
BENCHMARK(WriteSectors)->Apply(RunArguments);
BENCHMARK(PlainChunkLoop<false>)->Name("PlainChunkLoop/read");
BENCHMARK(PlainChunkLoop<true>)->Name("PlainChunkLoop/write");

}  // namespace

BENCHMARK_MAIN();
