// The simulated ATA drive and the devices in front of it, driven with requests written out
// byte by byte here, apart from the engine's builders.
#include <gtest/gtest.h>

#include <vector>

#include "platform/device.h"
#include "sim/devices/ata_drive.h"
#include "sim/devices/ata_physical_drive.h"
#include "sim/machine.h"
#include "sim/devices/usb_ata_bridge.h"

namespace {

using namespace platform;
using Bytes = std::vector<std::uint8_t>;

constexpr DWORD kScsiPassThrough = 0x4D004;
constexpr DWORD kAtaPassThrough = 0x4D02C;
constexpr DWORD kSmartSend = 0x7C084;
constexpr DWORD kSmartReceive = 0x7C088;

sim::AtaDrive::Blocks MarkedBlocks() {
    sim::AtaDrive::Blocks blocks;
    blocks.identify.fill(0x11);
    blocks.smartData.fill(0x22);
    blocks.thresholds.fill(0x33);
    return blocks;
}

sim::AtaTaskFile Identify(std::uint8_t device = 0xA0) { return {0, 0, 0, 0, 0, device, 0xEC}; }
sim::AtaTaskFile Smart(std::uint8_t feature, std::uint8_t device = 0xA0) {
    return {feature, 1, 1, 0x4F, 0xC2, device, 0xB0};
}

TEST(AtaDrive, AnswersItsCommandsAndKeepsItsState) {
    sim::AtaDrive drive(MarkedBlocks());
    using Outcome = sim::AtaReply::Outcome;

    EXPECT_EQ(drive.Execute(Identify()).data, Bytes(512, 0x11));
    EXPECT_EQ(drive.Execute(Smart(0xD0)).data, Bytes(512, 0x22));
    EXPECT_EQ(drive.Execute(Smart(0xD1)).data, Bytes(512, 0x33));
    // SMART commands need their key in the cylinder registers; unknown commands abort.
    EXPECT_EQ(drive.Execute({0xD0, 1, 1, 0x00, 0xC2, 0xA0, 0xB0}).outcome, Outcome::Aborted);
    EXPECT_EQ(drive.Execute({0, 0, 0, 0, 0, 0xA0, 0x25}).outcome, Outcome::Aborted);

    // Reads need SMART enabled; the enable command turns it on.
    drive.SetSmartEnabled(false);
    EXPECT_EQ(drive.Execute(Smart(0xD0)).outcome, Outcome::Aborted);
    EXPECT_EQ(drive.Execute(Smart(0xD1)).outcome, Outcome::Aborted);
    const sim::AtaReply enable = drive.Execute(Smart(0xD8));
    EXPECT_EQ(enable.outcome, Outcome::Done);
    EXPECT_TRUE(enable.data.empty());
    EXPECT_TRUE(drive.SmartEnabled());

    // Only the positions it answers at.
    EXPECT_EQ(drive.Execute(Identify(0xB0)).outcome, Outcome::NoAnswer);
    drive.SetAnswersAt(false, true);
    EXPECT_EQ(drive.Execute(Identify(0xA0)).outcome, Outcome::NoAnswer);
    EXPECT_EQ(drive.Execute(Identify(0xB0)).outcome, Outcome::Done);

    // Queued blocks come first, one per read.
    sim::AtaBlock changed{};
    changed.fill(0x44);
    drive.QueueSmartData(changed);
    EXPECT_EQ(drive.Execute(Smart(0xD0, 0xB0)).data, Bytes(512, 0x44));
    EXPECT_EQ(drive.Execute(Smart(0xD0, 0xB0)).data, Bytes(512, 0x22));
}

TEST(AtaDrive, SleepsUntilItsFirstSectorIsRead) {
    sim::AtaDrive drive(MarkedBlocks());
    drive.SetAsleep(true);
    EXPECT_EQ(drive.Execute(Identify()).outcome, sim::AtaReply::Outcome::NoAnswer);
    std::vector<std::uint8_t> sector(512);
    ASSERT_TRUE(drive.Read(512, sector).ok);
    EXPECT_TRUE(drive.Asleep());
    ASSERT_TRUE(drive.Read(0, sector).ok);
    EXPECT_FALSE(drive.Asleep());
    EXPECT_EQ(drive.Execute(Identify()).outcome, sim::AtaReply::Outcome::Done);
}

TEST(AtaDrive, MediaHasTheCapacityOfItsIdentify) {
    sim::AtaDrive::Blocks blocks;
    blocks.identify[83 * 2 + 1] = 0x04;  // word 83 bit 10: 48-bit addresses
    blocks.identify[100 * 2] = 0xB0;     // words 100-103: 0x1D1C59B0 sectors
    blocks.identify[100 * 2 + 1] = 0x59;
    blocks.identify[101 * 2] = 0x1C;
    blocks.identify[101 * 2 + 1] = 0x1D;
    EXPECT_EQ(sim::AtaDrive(blocks).Media()->SectorCount(), 0x1D1C59B0u);
}

class AtaFrontTest : public ::testing::Test {
protected:
    AtaFrontTest() : active_(machine_) {}

    template <typename Front>
    std::shared_ptr<Front> Add(std::shared_ptr<Front> front) {
        machine_.AddDevice(L"\\\\.\\PhysicalDrive3", front);
        return front;
    }

    // Sends one request on a handle of its own; returns the output and the returned count.
    bool Send(DWORD code, const Bytes& in, Bytes& out, DWORD& returned) {
        ScopedHandle drive(CreateFileW(L"\\\\.\\PhysicalDrive3", GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0));
        if (!drive) return false;
        if (out.size() < in.size()) out.resize(in.size());
        std::copy(in.begin(), in.end(), out.begin());
        return DeviceIoControl(drive.get(), code, out.data(), static_cast<DWORD>(in.size()), out.data(),
                               static_cast<DWORD>(out.size()), &returned) != FALSE;
    }

    sim::Machine machine_;
    sim::ScopedActiveMachine active_;
    std::shared_ptr<sim::AtaDrive> drive_ = std::make_shared<sim::AtaDrive>(MarkedBlocks());
};

// SENDCMDINPARAMS: buffer size, then IDEREGS at 4.
Bytes SmartIn(std::uint32_t bufferSize, sim::AtaTaskFile r, std::size_t size = 33) {
    Bytes in(size);
    in[0] = static_cast<std::uint8_t>(bufferSize);
    in[1] = static_cast<std::uint8_t>(bufferSize >> 8);
    const std::uint8_t registers[] = {r.features, r.count, r.lbaLow, r.lbaMid, r.lbaHigh, r.device, r.command};
    std::copy(std::begin(registers), std::end(registers), in.begin() + 4);
    return in;
}

TEST_F(AtaFrontTest, DiskDriverAnswersTheSmartRequests) {
    Add(std::make_shared<sim::AtaPhysicalDrive>(drive_));
    Bytes out(528);
    DWORD returned = 0;
    ASSERT_TRUE(Send(kSmartReceive, SmartIn(512, {0, 1, 1, 0, 0, 0xA0, 0xEC}), out, returned));
    EXPECT_EQ(returned, 528u);
    EXPECT_EQ(out[0] | (out[1] << 8), 512);
    EXPECT_EQ(Bytes(out.begin() + 16, out.end()), Bytes(512, 0x11));

    // A command the drive refuses: the request succeeds with the driver's error and no data.
    drive_->SetSmartEnabled(false);
    ASSERT_TRUE(Send(kSmartReceive, SmartIn(512, Smart(0xD0)), out, returned));
    EXPECT_EQ(returned, 16u);
    EXPECT_EQ(out[4], 1);     // SMART_IDE_ERROR
    EXPECT_EQ(out[5], 0x04);  // ABRT

    Bytes status(16);
    ASSERT_TRUE(Send(kSmartSend, SmartIn(0, Smart(0xD8), 32), status, returned));
    EXPECT_EQ(returned, 16u);
    EXPECT_TRUE(drive_->SmartEnabled());

    // Each request carries only its own commands, and a data request needs room for the data.
    EXPECT_FALSE(Send(kSmartSend, SmartIn(512, Smart(0xD0)), out, returned));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(Send(kSmartReceive, SmartIn(0, Smart(0xD8)), out, returned));
    Bytes small(100);
    EXPECT_FALSE(Send(kSmartReceive, SmartIn(512, Smart(0xD0)), small, returned));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    // A drive that does not answer times the request out.
    drive_->SetAnswersAt(false, false);
    EXPECT_FALSE(Send(kSmartReceive, SmartIn(512, Smart(0xD0)), out, returned));
    EXPECT_EQ(GetLastError(), ERROR_IO_DEVICE);
}

// ATA_PASS_THROUGH_EX of a 32-bit caller: Length at 0, AtaFlags at 2, DataTransferLength at
// 8, DataBufferOffset at 20, CurrentTaskFile at 32; the data at 44.
Bytes PassThroughIn(sim::AtaTaskFile r, std::uint32_t length) {
    Bytes in(44 + length);
    in[0] = 40;
    in[2] = length > 0 ? 2 : 0;
    in[8] = static_cast<std::uint8_t>(length);
    in[9] = static_cast<std::uint8_t>(length >> 8);
    in[20] = 44;
    const std::uint8_t registers[] = {r.features, r.count, r.lbaLow, r.lbaMid, r.lbaHigh, r.device, r.command};
    std::copy(std::begin(registers), std::end(registers), in.begin() + 32);
    if (length > 0) in[44] = 0xCF;
    return in;
}

TEST_F(AtaFrontTest, DiskDriverAnswersTheAtaPassThrough) {
    auto disk = Add(std::make_shared<sim::AtaPhysicalDrive>(drive_));
    Bytes out;
    DWORD returned = 0;
    ASSERT_TRUE(Send(kAtaPassThrough, PassThroughIn(Identify(), 512), out, returned));
    EXPECT_EQ(returned, 556u);
    EXPECT_EQ(out[32 + 6], sim::kAtaStatusReady);
    EXPECT_EQ(Bytes(out.begin() + 44, out.end()), Bytes(512, 0x11));

    // Refused by the drive: success, the error in the task file, nothing moved.
    ASSERT_TRUE(Send(kAtaPassThrough, PassThroughIn({0, 0, 0, 0, 0, 0xA0, 0x25}, 512), out, returned));
    EXPECT_EQ(returned, 40u);
    EXPECT_EQ(out[32], sim::kAtaErrorAbort);
    EXPECT_EQ(out[32 + 6], sim::kAtaStatusError);

    // The knobs: no data, another count, an identify without its model.
    disk->Knobs().withoutData = true;
    ASSERT_TRUE(Send(kAtaPassThrough, PassThroughIn(Identify(), 512), out, returned));
    EXPECT_EQ(returned, 40u);
    disk->Knobs() = {.returnedBytes = 100};
    ASSERT_TRUE(Send(kAtaPassThrough, PassThroughIn(Identify(), 512), out, returned));
    EXPECT_EQ(returned, 100u);
    disk->Knobs() = {};
    disk->SetEmptyModelOnPassThrough(true);
    ASSERT_TRUE(Send(kAtaPassThrough, PassThroughIn(Identify(), 512), out, returned));
    EXPECT_EQ(out[44 + 53], 0x11);
    EXPECT_EQ(Bytes(out.begin() + 44 + 54, out.begin() + 44 + 94), Bytes(40, 0));
    EXPECT_EQ(out[44 + 94], 0x11);

    // A header of another size, and an older driver without the request.
    Bytes wrongLength = PassThroughIn(Identify(), 512);
    wrongLength[0] = 48;
    EXPECT_FALSE(Send(kAtaPassThrough, wrongLength, out, returned));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    disk->SetAtaPassThroughSupported(false);
    EXPECT_FALSE(Send(kAtaPassThrough, PassThroughIn(Identify(), 512), out, returned));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
}

// SCSI_PASS_THROUGH of a 32-bit caller: Length 44 at 0, ScsiStatus at 2, CdbLength at 6,
// SenseInfoLength at 7, DataIn at 8, DataTransferLength at 12, DataBufferOffset at 20,
// SenseInfoOffset at 24, the command block at 28; sense at 48, data at 80.
Bytes ScsiIn(const Bytes& cdb, std::uint32_t length) {
    Bytes in(44);
    in[0] = 44;
    in[6] = static_cast<std::uint8_t>(cdb.size());
    in[7] = 24;
    in[8] = 1;
    in[12] = static_cast<std::uint8_t>(length);
    in[13] = static_cast<std::uint8_t>(length >> 8);
    in[20] = 80;
    in[24] = 48;
    std::copy(cdb.begin(), cdb.end(), in.begin() + 28);
    return in;
}

TEST_F(AtaFrontTest, BridgeAnswersOnlyItsOwnCommandBlocks) {
    Add(std::make_shared<sim::UsbAtaBridge>(sim::BridgeFamily::Sat, drive_));
    Bytes out(592);
    DWORD returned = 0;
    const Bytes satIdentify = {0xA1, 0x08, 0x0E, 0x00, 0x01, 0x00, 0x00, 0x00, 0xA0, 0xEC, 0x00, 0x00};
    ASSERT_TRUE(Send(kScsiPassThrough, ScsiIn(satIdentify, 512), out, returned));
    EXPECT_EQ(returned, 592u);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(Bytes(out.begin() + 80, out.end()), Bytes(512, 0x11));

    // Another family's block, and a SAT block whose count does not give the transfer length:
    // a check condition, with the sense and no data.
    const Bytes jmicronIdentify = {0xDF, 0x10, 0x00, 0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xA0, 0xEC};
    Bytes satCountZero = satIdentify;
    satCountZero[4] = 0;
    for (const Bytes& refused : {jmicronIdentify, satCountZero}) {
        out.assign(592, 0);
        ASSERT_TRUE(Send(kScsiPassThrough, ScsiIn(refused, 512), out, returned));
        EXPECT_EQ(returned, 80u);
        EXPECT_EQ(out[2], sim::kScsiStatusCheckCondition);
        EXPECT_EQ(out[48 + 2], sim::kSenseIllegalRequest);
        EXPECT_EQ(out[80], 0);
    }

    // No ATA or SMART request reaches a drive behind USB.
    Bytes smartOut(528);
    EXPECT_FALSE(Send(kSmartReceive, SmartIn(512, {0, 1, 1, 0, 0, 0xA0, 0xEC}), smartOut, returned));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    EXPECT_FALSE(Send(kAtaPassThrough, PassThroughIn(Identify(), 512), smartOut, returned));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
}

TEST_F(AtaFrontTest, BridgeReportsWhatTheDriveRefused) {
    auto bridge = Add(std::make_shared<sim::UsbAtaBridge>(sim::BridgeFamily::IoData, drive_));
    drive_->SetSmartEnabled(false);
    Bytes out(592);
    DWORD returned = 0;
    const Bytes readData = {0xE3, 0x00, 0xD0, 0x00, 0x00, 0x4F, 0xC2, 0xA0, 0xB0, 0x00, 0x00, 0x00};
    ASSERT_TRUE(Send(kScsiPassThrough, ScsiIn(readData, 512), out, returned));
    EXPECT_EQ(out[2], sim::kScsiStatusCheckCondition);
    EXPECT_EQ(out[48 + 2], sim::kSenseAbortedCommand);
    EXPECT_EQ(returned, 80u);

    drive_->SetSmartEnabled(true);
    bridge->Knobs() = {.returnedBytes = 591};
    ASSERT_TRUE(Send(kScsiPassThrough, ScsiIn(readData, 512), out, returned));
    EXPECT_EQ(returned, 591u);
    EXPECT_EQ(out[80], 0x22);

    // Sector reads reach the drive's media and wake it.
    drive_->SetAsleep(true);
    ScopedHandle handle(CreateFileW(L"\\\\.\\PhysicalDrive3", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0));
    std::uint8_t sector[512];
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(handle.get(), sector, sizeof(sector), &read));
    EXPECT_EQ(read, 512u);
    EXPECT_FALSE(drive_->Asleep());
}

}  // namespace
