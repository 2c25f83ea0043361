// A simulated machine for the tests of the engine's NVMe transports and record builder: NVMe
// drive data (hand-made or the real captures of the fixtures), the drive behind each of its
// fronts, and what the tests read back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/ata_smart.h"
#include "diagnostic_capture.h"
#include "engine/diagnostic_log.h"
#include "platform/device.h"
#include "sim/devices/nvme_drive.h"
#include "sim/devices/nvme_miniports.h"
#include "sim/devices/nvme_physical_drive.h"
#include "sim/devices/usb_nvme_bridge.h"
#include "sim/machine.h"

namespace nvme_test {

using Bytes = std::vector<std::uint8_t>;

inline constexpr platform::DWORD kScsiPassThrough = 0x4D004;
inline constexpr platform::DWORD kScsiMiniport = 0x4D008;
inline constexpr platform::DWORD kScsiGetAddress = 0x41018;
inline constexpr platform::DWORD kStorageQueryProperty = 0x2D1400;

inline void PutText(std::uint8_t* block, std::size_t offset, const std::string& text) {
    std::copy(text.begin(), text.end(), block + offset);
}

inline void PutLe(std::uint8_t* block, std::size_t offset, std::uint64_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) block[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Identify Controller data with space-padded texts, version 1.4, trim and a write cache.
inline sim::NvmeIdentifyBlock HandMadeController(const std::string& serial = "SN-0001",
                                                 const std::string& model = "Virtual NVMe SSD 1TB") {
    sim::NvmeIdentifyBlock block{};
    std::fill(block.begin() + 4, block.begin() + 72, std::uint8_t{' '});
    PutText(block.data(), 4, serial);
    PutText(block.data(), 24, model);
    PutText(block.data(), 64, "FW1.0");
    block[81] = 4;
    block[82] = 1;
    block[520] = 0x04;
    block[525] = 0x01;
    return block;
}

// Identify Namespace data: the block count and the LBA formats (exponents), with `inUse` the
// formatted one.
inline sim::NvmeIdentifyBlock Namespace(std::uint64_t blocks, std::vector<std::uint8_t> exponents,
                                        std::uint8_t inUse = 0) {
    sim::NvmeIdentifyBlock block{};
    PutLe(block.data(), 0, blocks, 8);
    PutLe(block.data(), 8, blocks, 8);
    block[25] = static_cast<std::uint8_t>(exponents.size() - 1);
    block[26] = inUse;
    for (std::size_t i = 0; i < exponents.size(); ++i) block[128 + 4 * i + 2] = exponents[i];
    return block;
}

// A health log at 310 K with 3% used and counters that tell the fields apart.
inline sim::NvmeLogBlock HandMadeHealthLog() {
    sim::NvmeLogBlock log{};
    PutLe(log.data(), 1, 310, 2);
    log[3] = 100;
    log[4] = 10;
    log[5] = 3;
    for (std::size_t field = 32; field < 192; field += 16) PutLe(log.data(), field, 1000 + field, 8);
    return log;
}

inline sim::NvmeDrive::Data HandMadeDrive() {
    return {HandMadeController(), {Namespace(1953525168, {9, 12})}, HandMadeHealthLog()};
}

inline std::filesystem::path RealNvmeFolder() {
    return std::filesystem::path(OCULON_TEST_DATA_DIR) / "drives" / "nvme-ecclesia";
}

template <std::size_t N>
std::array<std::uint8_t, N> ReadBlock(const std::string& name) {
    std::ifstream in(RealNvmeFolder() / name, std::ios::binary);
    const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::array<std::uint8_t, N> block{};
    EXPECT_EQ(bytes.size(), N) << name;
    std::copy_n(bytes.begin(), std::min(bytes.size(), N), block.begin());
    return block;
}

// The captured controller, namespace and log (not of one drive, but each real).
inline sim::NvmeDrive::Data RealDrive() {
    sim::NvmeDrive::Data data;
    data.controller = ReadBlock<4096>("PM1733-class.id-ctrl.bin");
    data.namespaces.assign(8, ReadBlock<4096>("PM1733-class.id-ns-8.bin"));
    data.healthLog = ReadBlock<512>("unnamed-ssd.smart-log.bin");
    return data;
}

template <std::size_t N>
Bytes ToBytes(const std::array<std::uint8_t, N>& block) {
    return Bytes(block.begin(), block.end());
}
inline Bytes ToBytes(const std::uint8_t* bytes, std::size_t size) { return Bytes(bytes, bytes + size); }

class NvmeTest : public ::testing::Test {
protected:
    NvmeTest() : active_(machine_) {}

    // Checks that the operation just run left no handle (nor device information set) open.
    template <typename Result>
    Result Closed(Result result) {
        EXPECT_EQ(machine_.handles().OpenCount(), 0u) << "a handle was left open";
        return result;
    }

    std::shared_ptr<sim::NvmeDrive> MakeDrive(sim::NvmeDrive::Data data = HandMadeDrive()) {
        return std::make_shared<sim::NvmeDrive>(std::move(data));
    }

    // The drive behind the NVMe disk driver of physical drive `number`, on SCSI port `port`.
    std::shared_ptr<sim::NvmePhysicalDrive> AddPhysicalDrive(int number, std::shared_ptr<sim::NvmeDrive> drive,
                                                             std::optional<sim::ScsiAddress> address = std::nullopt) {
        auto front = std::make_shared<sim::NvmePhysicalDrive>(std::move(drive),
                                                              std::make_shared<sim::DiskImage>(2048));
        front->SetScsiAddress(address);
        machine_.AddDevice(L"\\\\.\\PhysicalDrive" + std::to_wstring(number), front);
        return front;
    }

    // The drive behind the NVMe driver of physical drive `number`, on the controller of SCSI
    // port `port` whose vendor driver is the Intel NVMe miniport, or Intel RST with the drive
    // at path `path`. That controller is made the first time; its driver passes no NVMe
    // protocol query.
    std::shared_ptr<sim::NvmePhysicalDrive> AddBehindIntelMiniport(int number, std::shared_ptr<sim::NvmeDrive> drive,
                                                                   std::uint8_t port) {
        return AddBehindVendorDriver(number, std::move(drive), port, {},
                                     {sim::ControllerKind::Scsi, L"Intel(R) NVMe Controller",
                                      L"PCI\\VEN_8086&DEV_F1A8&SUBSYS_390A8086&REV_03\\4&1C3D5E7F&0&00E" +
                                          std::to_wstring(port)},
                                     std::make_shared<sim::IntelNvmeMiniport>());
    }
    std::shared_ptr<sim::NvmePhysicalDrive> AddBehindRst(int number, std::shared_ptr<sim::NvmeDrive> drive,
                                                         std::uint8_t port, std::uint8_t path) {
        return AddBehindVendorDriver(number, std::move(drive), port, {.path = path},
                                     {sim::ControllerKind::Scsi, L"Intel(R) Chipset SATA/PCIe RST Premium Controller",
                                      L"PCI\\VEN_8086&DEV_A102&SUBSYS_86941043&REV_31\\3&11583659&0&B" +
                                          std::to_wstring(port)},
                                     std::make_shared<sim::IntelRstMiniport>());
    }

    std::shared_ptr<sim::UsbNvmeBridge> AddBridge(int number, sim::NvmeBridgeFamily family,
                                                  std::shared_ptr<sim::NvmeDrive> drive) {
        auto bridge = std::make_shared<sim::UsbNvmeBridge>(family, std::move(drive));
        machine_.AddDevice(L"\\\\.\\PhysicalDrive" + std::to_wstring(number), bridge);
        return bridge;
    }

    std::shared_ptr<sim::NvmePhysicalDrive> AddBehindVendorDriver(int number, std::shared_ptr<sim::NvmeDrive> drive,
                                                                  std::uint8_t port, sim::DiskPosition position,
                                                                  sim::ControllerInfo controller,
                                                                  std::shared_ptr<sim::PortPersonality> miniport) {
        sim::StorageTopology& storage = machine_.storage();
        std::optional<sim::StorageTopology::ControllerId> id;
        for (const auto& view : storage.Controllers()) {
            if (view.port && view.port->Number() == port) id = view.id;
        }
        if (!id) {
            id = storage.AddController(std::move(controller), port);
            storage.Port(*id)->SetPersonality(std::move(miniport));
        }
        auto front = std::make_shared<sim::NvmePhysicalDrive>(std::move(drive), std::make_shared<sim::DiskImage>(2048));
        front->SetProtocolQuerySupported(false);
        storage.AddDisk(front, *id, position, number);
        return front;
    }

    std::vector<sim::TraceEntry> Requests() { return machine_.trace().Calls("DeviceIoControl"); }
    std::vector<sim::TraceEntry> Opens() { return machine_.trace().Calls("CreateFile"); }
    std::vector<std::wstring> Log() const { return log_.Messages(); }

    void FailRequests(platform::DWORD code, int count = sim::Fault::kForever, int skip = 0) {
        machine_.faults().Inject({.call = "DeviceIoControl", .code = code, .skip = skip, .count = count});
    }

    sim::Machine machine_;
    sim::ScopedActiveMachine active_;
    oculon::ScopedDiagnosticCapture log_;
    oculon::CAtaSmart smart_;
};

}  // namespace nvme_test
