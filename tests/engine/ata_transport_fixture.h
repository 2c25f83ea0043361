// A simulated machine with one ATA drive for the tests of the engine's ATA transports, and
// what those tests read back: the requests in the trace, the log lines, the open handles.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/ata_smart.h"
#include "diagnostic_capture.h"
#include "engine/diagnostic_log.h"
#include "sim/devices/ata_drive.h"
#include "sim/devices/ata_physical_drive.h"
#include "sim/devices/scsi_port.h"
#include "sim/machine.h"

namespace ata_transport_test {

using Bytes = std::vector<std::uint8_t>;

inline constexpr platform::DWORD kScsiPassThrough = 0x4D004;
inline constexpr platform::DWORD kAtaPassThrough = 0x4D02C;
inline constexpr platform::DWORD kSmartSendDriveCommand = 0x7C084;
inline constexpr platform::DWORD kSmartRcvDriveData = 0x7C088;

// A block of `size` zeros with the given bytes written at their offsets.
inline Bytes BytesAt(std::size_t size, std::initializer_list<std::pair<std::size_t, Bytes>> parts) {
    Bytes bytes(size);
    for (const auto& [offset, part] : parts) std::copy(part.begin(), part.end(), bytes.begin() + offset);
    return bytes;
}

// A little-endian field of `width` bytes.
inline Bytes LeBytes(std::uint64_t value, std::size_t width = 4) {
    Bytes bytes(width);
    for (std::size_t i = 0; i < width; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return bytes;
}

inline Bytes TextBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Blocks whose bytes tell them apart, with a model field that is not empty.
inline sim::AtaDrive::Blocks MarkedBlocks() {
    sim::AtaDrive::Blocks blocks;
    for (std::size_t i = 0; i < blocks.identify.size(); ++i) {
        blocks.identify[i] = static_cast<std::uint8_t>(0x40 + i % 61);
        blocks.smartData[i] = static_cast<std::uint8_t>(0x80 + i % 67);
        blocks.thresholds[i] = static_cast<std::uint8_t>(0x10 + i % 71);
    }
    return blocks;
}

// The real drives of the fixtures, one folder each with identify.bin, smart.bin and
// thresholds.bin.
inline std::filesystem::path RealDrivesFolder() {
    return std::filesystem::path(OCULON_TEST_DATA_DIR) / "drives" / "ata-libatasmart" / "drives";
}

inline std::vector<std::string> RealDriveNames() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(RealDrivesFolder())) {
        if (entry.is_directory()) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline sim::AtaBlock ReadBlockFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    sim::AtaBlock block{};
    EXPECT_EQ(bytes.size(), block.size()) << file;
    std::copy_n(bytes.begin(), std::min(bytes.size(), block.size()), block.begin());
    return block;
}

inline sim::AtaDrive::Blocks RealDriveBlocks(const std::string& name) {
    const std::filesystem::path folder = RealDrivesFolder() / name;
    return {ReadBlockFile(folder / "identify.bin"), ReadBlockFile(folder / "smart.bin"),
            ReadBlockFile(folder / "thresholds.bin")};
}

inline Bytes ToBytes(const sim::AtaBlock& block) { return Bytes(block.begin(), block.end()); }
inline Bytes ToBytes(const std::uint8_t* bytes, std::size_t size = 512) { return Bytes(bytes, bytes + size); }

class AtaTransportTest : public ::testing::Test {
protected:
    AtaTransportTest() : active_(machine_) {}

    // Checks that the operation just run left no handle open, and passes its result on.
    template <typename Result>
    Result Closed(Result result) {
        EXPECT_EQ(machine_.handles().OpenCount(), 0u) << "a handle was left open";
        return result;
    }

    std::vector<sim::TraceEntry> Requests() { return machine_.trace().Calls("DeviceIoControl"); }
    std::vector<platform::DWORD> RequestCodes() {
        std::vector<platform::DWORD> codes;
        for (const sim::TraceEntry& entry : Requests()) codes.push_back(entry.code);
        return codes;
    }
    std::vector<std::wstring> Log() const { return log_.Messages(); }
    std::vector<std::wstring> LogSince(std::size_t lines) const {
        const std::vector<std::wstring> all = Log();
        return std::vector<std::wstring>(all.begin() + static_cast<std::ptrdiff_t>(std::min(lines, all.size())), all.end());
    }

    void SetPassThrough(int ataPassThrough, int ataPassThroughSmart) {
        smart_.IsAtaPassThrough = ataPassThrough;
        smart_.IsAtaPassThroughSmart = ataPassThroughSmart;
    }

    // A SCSI controller at "\\.\ScsiN:" whose miniport driver is `personality`.
    std::shared_ptr<sim::ScsiPort> AddScsiController(std::uint8_t port, std::shared_ptr<sim::PortPersonality> personality,
                                                     std::wstring ntName = {}, bool linked = true) {
        sim::StorageTopology& storage = machine_.storage();
        scsiController_ = storage.AddController({sim::ControllerKind::Scsi, L"RAID Controller",
                                             L"PCI\\VEN_1000&DEV_0079\\4&" + std::to_wstring(port)},
                                            port, std::move(ntName), linked);
        storage.Port(scsiController_)->SetPersonality(std::move(personality));
        return storage.Port(scsiController_);
    }
    // A physical drive over the ATA drive on the last controller added, at that position.
    void AddDriveToController(std::shared_ptr<sim::AtaDrive> drive, sim::DiskPosition position, int physicalDriveId) {
        machine_.storage().AddDisk(std::make_shared<sim::AtaPhysicalDrive>(std::move(drive)), scsiController_,
                                   std::move(position), physicalDriveId);
    }

    void FailRequests(platform::DWORD code, int count = sim::Fault::kForever) {
        machine_.faults().Inject({.call = "DeviceIoControl", .code = code, .count = count});
    }

    sim::Machine machine_;
    sim::ScopedActiveMachine active_;
    oculon::ScopedDiagnosticCapture log_;
    oculon::CAtaSmart smart_;  // Windows 10: both pass-through switches on
    std::shared_ptr<sim::AtaDrive> drive_ = std::make_shared<sim::AtaDrive>(MarkedBlocks());
    sim::StorageTopology::ControllerId scsiController_ = 0;
};

}  // namespace ata_transport_test
