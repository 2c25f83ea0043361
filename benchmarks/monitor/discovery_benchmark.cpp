// One discovery (CAtaSmart::Init) of a simulated machine with 1, 8 and 64 internal ATA drives
// made from the real drives of the fixtures, each with a serial number of its own, on SATA
// controllers of eight drives, with WMI running. Beside it, the time the simulated devices
// themselves spend answering the same requests, replayed straight to them: what discovery adds
// to that is the engine's own cost and the simulator's platform layer (trace, handles, WMI).
//
// Counters: per_drive is the time of one discovery per drive; requests_per_drive the device
// requests per drive, against minimum_per_drive, the fewest that discovery sends for ATA drives
// that WMI reports: the geometry request of the wake-up reads (drives 0 to 55 only), the
// identify, two attribute reads and the threshold read.
//
//   cmake --preset release && cmake --build --preset bench --target discovery_benchmark &&
//   build/release/benchmarks/discovery_benchmark
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "engine/ata_smart.h"
#include "sim/devices/ata_physical_drive.h"
#include "sim/devices/storage_topology.h"
#include "sim/machine.h"

namespace {

constexpr int kWokenDrives = 56;

// The identify, two attribute reads and the threshold read, and the wake-up reads' geometry
// request for the drives they reach.
double MinimumRequestsPerDrive(int drives) {
    return (4.0 * drives + std::min(drives, kWokenDrives)) / drives;
}
constexpr int kDrivesPerController = 8;

std::filesystem::path RealDrivesFolder() {
    return std::filesystem::path(OCULON_TEST_DATA_DIR) / "drives" / "ata-libatasmart" / "drives";
}

sim::AtaBlock ReadBlock(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    sim::AtaBlock block{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), block.size()), block.begin());
    return block;
}

// The real drives whose identify data the engine takes, each once.
std::vector<sim::AtaDrive::Blocks> RealDrives() {
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : std::filesystem::directory_iterator(RealDrivesFolder())) {
        if (entry.is_directory()) folders.push_back(entry.path());
    }
    std::sort(folders.begin(), folders.end());
    std::vector<sim::AtaDrive::Blocks> drives;
    for (const auto& folder : folders) {
        drives.push_back({ReadBlock(folder / "identify.bin"), ReadBlock(folder / "smart.bin"),
                          ReadBlock(folder / "thresholds.bin")});
    }
    return drives;
}

// A serial number of its own (words 10 to 19, byte pairs swapped), so that no two drives are
// taken for one; the checksum follows when the block carries one.
sim::AtaDrive::Blocks WithSerial(sim::AtaDrive::Blocks blocks, int number) {
    std::string serial = "BENCH" + std::to_string(number);
    serial.resize(20, ' ');
    for (std::size_t i = 0; i < serial.size(); i += 2) {
        blocks.identify[20 + i] = static_cast<std::uint8_t>(serial[i + 1]);
        blocks.identify[20 + i + 1] = static_cast<std::uint8_t>(serial[i]);
    }
    if (blocks.identify[510] == 0xA5) {
        const unsigned sum = std::accumulate(blocks.identify.begin(), blocks.identify.begin() + 511, 0u);
        blocks.identify[511] = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
    }
    return blocks;
}

class DiscoveryMachine {
public:
    explicit DiscoveryMachine(int drives) : active_(machine_) {
        const std::vector<sim::AtaDrive::Blocks> real = RealDrives();
        sim::StorageTopology& storage = machine_.storage();
        sim::StorageTopology::ControllerId controller = 0;
        for (int drive = 0; drive < drives; ++drive) {
            if (drive % kDrivesPerController == 0) {
                const std::wstring id = L"PCI\\VEN_8086&DEV_A102&SUBSYS_86941043&REV_31\\3&11583659&0&" +
                                        std::to_wstring(drive / kDrivesPerController);
                controller = storage.AddController({sim::ControllerKind::Ide, L"Standard SATA AHCI Controller", id});
            }
            const auto blocks = WithSerial(real[static_cast<std::size_t>(drive) % real.size()], drive);
            sim::DiskPosition position;
            position.target = static_cast<std::uint8_t>(drive % kDrivesPerController);
            storage.AddDisk(std::make_shared<sim::AtaPhysicalDrive>(std::make_shared<sim::AtaDrive>(blocks)), controller,
                            position, drive);
        }
    }

    sim::Machine& machine() { return machine_; }

private:
    sim::Machine machine_;
    sim::ScopedActiveMachine active_;
};

// One request as the trace recorded it.
struct Request {
    std::wstring device;
    platform::DWORD code;
    std::vector<std::uint8_t> input;
    platform::DWORD outSize;
};

std::vector<Request> DeviceRequests(const sim::Trace& trace) {
    std::vector<Request> requests;
    for (const sim::TraceEntry& entry : trace.Calls("DeviceIoControl")) {
        requests.push_back({entry.target, entry.code, entry.input, entry.outSize});
    }
    return requests;
}

void Discovery(benchmark::State& state) {
    const int drives = static_cast<int>(state.range(0));
    DiscoveryMachine bench(drives);
    oculon::CAtaSmart smart;
    std::size_t requests = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        smart.Init(1, 0, 0, 0, 1, 0);
        state.PauseTiming();
        found = smart.vars.size();
        requests = bench.machine().trace().Count("DeviceIoControl");
        bench.machine().trace().Clear();
        state.ResumeTiming();
    }
    if (found != static_cast<std::size_t>(drives)) state.SkipWithError("discovery did not find every drive");
    state.counters["drives_found"] = static_cast<double>(found);
    state.counters["per_drive"] =
        benchmark::Counter(drives, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["requests_per_drive"] = static_cast<double>(requests) / drives;
    state.counters["minimum_per_drive"] = MinimumRequestsPerDrive(drives);
}

// The requests of one discovery, sent straight to the simulated devices: their own share.
void DeviceAnswers(benchmark::State& state) {
    const int drives = static_cast<int>(state.range(0));
    DiscoveryMachine bench(drives);
    oculon::CAtaSmart smart;
    smart.Init(1, 0, 0, 0, 1, 0);
    const std::vector<Request> requests = DeviceRequests(bench.machine().trace());
    std::vector<std::shared_ptr<sim::Device>> devices;
    for (const Request& request : requests) devices.push_back(bench.machine().FindDevice(request.device));
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        for (std::size_t i = 0; i < requests.size(); ++i) {
            if (devices[i] == nullptr) continue;
            std::vector<std::uint8_t> in = requests[i].input;
            out.assign(requests[i].outSize, 0);
            benchmark::DoNotOptimize(devices[i]->Control(requests[i].code, in, out));
        }
    }
    state.counters["per_drive"] =
        benchmark::Counter(drives, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["requests_per_drive"] = static_cast<double>(requests.size()) / drives;
}

BENCHMARK(Discovery)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(DeviceAnswers)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
