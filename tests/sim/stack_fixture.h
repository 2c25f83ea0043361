// A machine with a storage stack for the simulator's own tests, whose requests are written out
// byte by byte here, apart from the engine's builders: a SATA controller with a real drive at
// target 1 ("\\.\PhysicalDrive0") and a USB controller with another real drive behind a SAT
// bridge ("\\.\PhysicalDrive1").
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/device.h"
#include "sim/devices/ata_physical_drive.h"
#include "sim/devices/usb_ata_bridge.h"
#include "sim/machine.h"

namespace stack_test {

using Bytes = std::vector<std::uint8_t>;
using platform::DWORD;

// Copies at most one block's worth of the file. A shorter file leaves the rest of the block zero,
// and a missing file gives an all-zero block with no error reported.
inline sim::AtaBlock RealBlock(const std::string& drive, const char* file) {
    std::ifstream in(std::filesystem::path(OCULON_TEST_DATA_DIR) / "drives" / "ata-libatasmart" / "drives" / drive / file,
                     std::ios::binary);
    const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    sim::AtaBlock block{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), block.size()), block.begin());
    return block;
}

inline std::shared_ptr<sim::AtaDrive> RealDrive(const std::string& name) {
    // The three blocks go in the order identify, SMART data, thresholds, each from the file of
    // that name.
    return std::make_shared<sim::AtaDrive>(sim::AtaDrive::Blocks{RealBlock(name, "identify.bin"),
                                                                 RealBlock(name, "smart.bin"),
                                                                 RealBlock(name, "thresholds.bin")});
}

// These are directory names under the drives' test data, passed to RealDrive.
inline constexpr const char* kInternalModel = "SAMSUNG_HD501LJ--CR100-12";
inline constexpr const char* kUsbModel = "WDC_WD5000AAKS--00TMA0-12.01C01";

// The result of one Send. ok mirrors DeviceIoControl's success, error is GetLastError on failure
// and 0 otherwise, returned is the count the device reported, and out is the whole shared buffer.
struct Answer {
    bool ok = false;
    DWORD error = 0;
    DWORD returned = 0;
    Bytes out;
};

// One request on a handle of its own; the output buffer starts as the input, as the
// callers' shared buffers do.
inline Answer Send(const std::wstring& path, DWORD code, const Bytes& in, std::size_t outSize) {
    Answer answer;
    platform::ScopedHandle device(platform::CreateFileW(path.c_str(), platform::GENERIC_READ | platform::GENERIC_WRITE,
                                                        platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE,
                                                        platform::OPEN_EXISTING, 0));
    // If the path cannot be opened, ok stays false and out stays empty, so callers that check only
    // error still learn why.
    if (!device) {
        answer.error = platform::GetLastError();
        return answer;
    }
    // The buffer is sized for the larger of input and output so the input always fits, yet
    // DeviceIoControl is told only outSize, which lets tests pass short buffers. For example, a
    // geometry request with no input and 24 gives 24 zero bytes.
    answer.out.assign(std::max(outSize, in.size()), 0);
    std::copy(in.begin(), in.end(), answer.out.begin());
    answer.ok = platform::DeviceIoControl(device.get(), code, answer.out.data(), static_cast<DWORD>(in.size()),
                                          answer.out.data(), static_cast<DWORD>(outSize), &answer.returned) != 0;
    answer.error = answer.ok ? 0 : platform::GetLastError();
    return answer;
}

// Reads a little-endian 32-bit value, and at + 3 must lie inside the buffer. The top byte is cast
// first because a byte promoted to int and shifted by 24 would overflow for values of 0x80 and up.
inline std::uint32_t Le32(const Bytes& bytes, std::size_t at) {
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// The zero-terminated text at the offset that the 32-bit field at `field` gives; empty for 0.
inline std::string TextAt(const Bytes& bytes, std::size_t field) {
    const std::uint32_t offset = Le32(bytes, field);
    if (offset == 0) return {};
    // Reads from the offset up to the first zero byte, so a zero must lie inside the buffer past
    // the offset.
    return std::string(reinterpret_cast<const char*>(bytes.data() + offset));
}

inline constexpr DWORD kGetDriveGeometry = 0x70000;
inline constexpr DWORD kQueryProperty = 0x2D1400;
inline constexpr DWORD kPredictFailure = 0x2D1100;
inline constexpr DWORD kGetScsiAddress = 0x41018;
inline constexpr DWORD kScsiPassThrough = 0x4D004;
inline constexpr DWORD kScsiMiniport = 0x4D008;
inline constexpr DWORD kAtaPassThrough = 0x4D02C;
inline constexpr DWORD kSmartReceive = 0x7C088;

class StackTest : public ::testing::Test {
protected:
    // machine_ is declared before active_, so it is built first and active_ can take it;
    // destruction runs in reverse, so active_ goes first. internal_ and external_ are already
    // built by their initializers when the body runs.
    StackTest() : active_(machine_) {
        sim::StorageTopology& storage = machine_.storage();
        // The SATA controller is added first and takes port 0, and the USB controller follows it.
        sata_ = storage.AddController({sim::ControllerKind::Ide, L"Standard SATA AHCI Controller",
                                       L"PCI\\VEN_8086&DEV_A102&SUBSYS_86941043&REV_31\\3&11583659&0&B8"});
        // Target 1 leaves target 0 free, which other tests rely on.
        storage.AddDisk(internal_, sata_, {.target = 1});
        usb_ = storage.AddController({sim::ControllerKind::Usb, L"USB xHCI Compliant Host Controller",
                                      L"PCI\\VEN_8086&DEV_A12F&SUBSYS_86941043&REV_31\\3&11583659&0&A0"});
        // This vendor id, product id and serial reappear in the bridge's USB and USBSTOR PnP ids.
        storage.AddDisk(external_, usb_, {.usb = sim::UsbDeviceInfo{.vendorId = 0x152D, .productId = 0x0578, .serial = L"0123"}});
    }

    // The identify block of the internal drive.
    Bytes Identify() const {
        // Reads from the ATA layer below the physical drive, so the block is the drive's own and
        // not an answer of the stack.
        const sim::AtaBlock& identify = internal_->LowerLayer()->Ata()->OwnBlocks().identify;
        return Bytes(identify.begin(), identify.end());
    }

    sim::Machine machine_;
    sim::ScopedActiveMachine active_;
    std::shared_ptr<sim::AtaPhysicalDrive> internal_ = std::make_shared<sim::AtaPhysicalDrive>(RealDrive(kInternalModel));
    std::shared_ptr<sim::UsbAtaBridge> external_ =
        std::make_shared<sim::UsbAtaBridge>(sim::BridgeFamily::Sat, RealDrive(kUsbModel));
    sim::StorageTopology::ControllerId sata_ = 0;
    sim::StorageTopology::ControllerId usb_ = 0;
    const std::wstring internalPath_ = L"\\\\.\\PhysicalDrive0";
    const std::wstring externalPath_ = L"\\\\.\\PhysicalDrive1";
};

}  // namespace stack_test
