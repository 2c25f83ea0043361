// The miniport drivers that answer the "SCSIDISK" and "CMD_IDE " requests for the drives on
// their SCSI ports, driven with requests written out byte by byte here, apart from the engine's
// builders.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "platform/device.h"
#include "sim/devices/ata_drive.h"
#include "sim/devices/ata_physical_drive.h"
#include "sim/devices/scsi_disk_miniport.h"
#include "sim/devices/silicon_image_miniport.h"
#include "sim/machine.h"

namespace {

using namespace platform;
using Bytes = std::vector<std::uint8_t>;

constexpr DWORD kScsiMiniport = 0x4D008;

void Put32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A miniport request of `size` bytes: SRB_IO_CONTROL with the signature, the control code
// and a length of what follows the header.
Bytes MiniportRequest(std::size_t size, std::string_view signature, std::uint32_t controlCode) {
    Bytes request(size);
    Put32(request, 0, 28);
    std::copy(signature.begin(), signature.end(), request.begin() + 4);
    Put32(request, 16, controlCode);
    Put32(request, 24, static_cast<std::uint32_t>(size - 28));
    return request;
}

// A "SCSIDISK" request: SENDCMDINPARAMS at 28 with its registers at 32 and the target id at 40.
Bytes ScsiDisk(std::uint32_t controlCode, sim::AtaTaskFile r, std::uint8_t targetId) {
    Bytes request = MiniportRequest(557, "SCSIDISK", controlCode);
    Put32(request, 28, 512);
    const std::uint8_t registers[] = {r.features, r.count, r.lbaLow, r.lbaMid, r.lbaHigh, r.device, r.command};
    std::copy(std::begin(registers), std::end(registers), request.begin() + 32);
    request[40] = targetId;
    return request;
}

sim::AtaDrive::Blocks MarkedBlocks() {
    sim::AtaDrive::Blocks blocks;
    blocks.identify.fill(0x11);
    blocks.smartData.fill(0x22);
    blocks.thresholds.fill(0x33);
    return blocks;
}

class MiniportControllerTest : public ::testing::Test {
protected:
    MiniportControllerTest() : active_(machine_) {}

    // Port 1 with the personality, and the drive at that position of it.
    void AddPort(std::shared_ptr<sim::PortPersonality> personality) {
        controller_ = machine_.storage().AddController(
            {sim::ControllerKind::Scsi, L"Storage Controller", L"PCI\\VEN_1095&DEV_3112\\4&1"}, 1);
        machine_.storage().Port(controller_)->SetPersonality(std::move(personality));
    }
    void AddDrive(std::shared_ptr<sim::AtaDrive> drive, sim::DiskPosition position) {
        machine_.storage().AddDisk(std::make_shared<sim::AtaPhysicalDrive>(std::move(drive)), controller_, position);
    }

    // Sends one request to "\\.\Scsi1:" in place, with `inSize` bytes of it as input.
    bool Send(DWORD code, Bytes& request, DWORD inSize, DWORD& returned) {
        ScopedHandle port(CreateFileW(L"\\\\.\\scsi1:", GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0));
        if (!port) return false;
        return DeviceIoControl(port.get(), code, request.data(), inSize, request.data(),
                               static_cast<DWORD>(request.size()), &returned) != FALSE;
    }
    bool Send(Bytes& request, DWORD& returned) {
        return Send(kScsiMiniport, request, static_cast<DWORD>(request.size()), returned);
    }

    sim::Machine machine_;
    sim::ScopedActiveMachine active_;
    std::shared_ptr<sim::AtaDrive> drive_ = std::make_shared<sim::AtaDrive>(MarkedBlocks());
    sim::StorageTopology::ControllerId controller_ = 0;
};

TEST_F(MiniportControllerTest, ScsiDiskDriverRefusesWhatIsNotOneOfItsRequests) {
    AddPort(std::make_shared<sim::ScsiDiskMiniport>());
    AddDrive(drive_, {.path = 1, .target = 0});
    const sim::AtaTaskFile identify{0, 0, 0, 0, 0, 0, 0xEC};
    struct Case {
        const char* what;
        std::function<void(Bytes&)> change;
        DWORD error;
    };
    const Case cases[] = {
        {"another driver's signature", [](Bytes& r) { r[4] = 'X'; }, ERROR_INVALID_FUNCTION},
        {"an unknown control code", [](Bytes& r) { Put32(r, 16, 0x1B0505); }, ERROR_INVALID_FUNCTION},
        {"no room for the answer", [](Bytes& r) { Put32(r, 24, 527); }, ERROR_INVALID_PARAMETER},
        {"registers of another command", [](Bytes& r) { r[38] = 0xB0; }, ERROR_INVALID_PARAMETER},
        {"no drive at the target id", [](Bytes& r) { r[40] = 1; }, ERROR_IO_DEVICE},
    };
    for (const Case& c : cases) {
        Bytes request = ScsiDisk(0x1B0501, identify, 0);
        c.change(request);
        DWORD returned = 0;
        EXPECT_FALSE(Send(request, returned)) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // The input may be shorter than the request when the output holds it.
    Bytes request = ScsiDisk(0x1B0501, identify, 0);
    DWORD returned = 0;
    ASSERT_TRUE(Send(kScsiMiniport, request, 60, returned));
    EXPECT_EQ(returned, 557u);
    EXPECT_EQ(Bytes(request.begin() + 44, request.begin() + 556), Bytes(512, 0x11));
}

TEST_F(MiniportControllerTest, ScsiDiskDriverAnswersEachCommandOfItsDrives) {
    AddPort(std::make_shared<sim::ScsiDiskMiniport>());
    AddDrive(std::make_shared<sim::AtaDrive>(sim::AtaDrive::Blocks{}), {.path = 0, .target = 0});
    AddDrive(drive_, {.path = 2, .target = 3});
    auto smart = [](std::uint8_t feature) { return sim::AtaTaskFile{feature, 1, 1, 0x4F, 0xC2, 0, 0xB0}; };

    DWORD returned = 0;
    Bytes request = ScsiDisk(0x1B0502, smart(0xD0), 3);
    ASSERT_TRUE(Send(request, returned));
    EXPECT_EQ(returned, 557u);
    EXPECT_EQ(request[28] | (request[29] << 8), 512) << "cBufferSize of SENDCMDOUTPARAMS";
    EXPECT_EQ(Bytes(request.begin() + 44, request.begin() + 556), Bytes(512, 0x22));
    request = ScsiDisk(0x1B0503, smart(0xD1), 3);
    ASSERT_TRUE(Send(request, returned));
    EXPECT_EQ(Bytes(request.begin() + 44, request.begin() + 556), Bytes(512, 0x33));

    // A read the drive refuses: the driver's error and no data, the request succeeds.
    drive_->SetSmartEnabled(false);
    request = ScsiDisk(0x1B0502, smart(0xD0), 3);
    ASSERT_TRUE(Send(request, returned));
    EXPECT_EQ(request[32], 1) << "SMART_IDE_ERROR";
    EXPECT_EQ(request[33], 0x04) << "ABRT";
    EXPECT_EQ(Bytes(request.begin() + 44, request.begin() + 556), Bytes(512, 0));
    request = ScsiDisk(0x1B0504, smart(0xD8), 3);
    ASSERT_TRUE(Send(request, returned));
    EXPECT_TRUE(drive_->SmartEnabled());

    // The SMART feature must be the one of the control code.
    request = ScsiDisk(0x1B0503, smart(0xD0), 3);
    EXPECT_FALSE(Send(request, returned));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// "CMD_IDE ": the port number at 28, the identify data at 52; the controller's port is the path
// the drive sits on.
TEST_F(MiniportControllerTest, SiliconImageDriverIdentifiesTheDriveOnAPort) {
    AddPort(std::make_shared<sim::SiliconImageMiniport>());
    AddDrive(drive_, {.path = 1});
    auto identify = [](std::uint16_t port) {
        Bytes request = MiniportRequest(564, "CMD_IDE ", 0x42008);
        request[28] = static_cast<std::uint8_t>(port);
        request[29] = static_cast<std::uint8_t>(port >> 8);
        request[30] = 1;
        return request;
    };
    DWORD returned = 0;
    Bytes request = identify(1);
    ASSERT_TRUE(Send(request, returned));
    EXPECT_EQ(returned, 564u);
    EXPECT_EQ(Bytes(request.begin() + 52, request.end()), Bytes(512, 0x11));

    const struct {
        const char* what;
        Bytes request;
        DWORD error;
    } refused[] = {
        {"no drive on the port", identify(0x0101), ERROR_IO_DEVICE},
        {"another signature", MiniportRequest(564, "CMD_IDE_", 0x42008), ERROR_INVALID_FUNCTION},
        {"another control code", MiniportRequest(564, "CMD_IDE ", 0x42009), ERROR_INVALID_FUNCTION},
        {"no room for the data", MiniportRequest(563, "CMD_IDE ", 0x42008), ERROR_INVALID_PARAMETER},
    };
    for (auto c : refused) {
        EXPECT_FALSE(Send(c.request, returned)) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    drive_->SetAsleep(true);
    request = identify(1);
    EXPECT_FALSE(Send(request, returned));
    EXPECT_EQ(GetLastError(), ERROR_IO_DEVICE);
}

}  // namespace
