// The MegaRAID transport against a simulated controller with physical disks, and against a
// stand-in whose replies a test sets, for the rules that decide when a reply counts.
#include "engine/wire/megaraid_layouts.h"
#include "engine/transports/megaraid_transport.h"

#include "ata_transport_fixture.h"
#include "platform/device.h"
#include "sim/devices/megaraid_miniport.h"

namespace {

using namespace ata_transport_test;
using platform::BYTE;
using platform::DWORD;

constexpr DWORD kScsiMiniport = 0x4D008;

// The ATA PASS-THROUGH (12) blocks the disks take.
const Bytes kIdentifyBlock{0xA1, 0x08, 0x0E, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xEC, 0x00, 0x00};
const Bytes kReadDataBlock{0xA1, 0x08, 0x0E, 0xD0, 0x01, 0x00, 0x4F, 0xC2, 0x00, 0xB0, 0x00, 0x00};
const Bytes kReadThresholdsBlock{0xA1, 0x08, 0x0E, 0xD1, 0x01, 0x00, 0x4F, 0xC2, 0x00, 0xB0, 0x00, 0x00};
const Bytes kEnableBlock{0xA1, 0x08, 0x0E, 0xD8, 0x01, 0x00, 0x4F, 0xC2, 0x00, 0xB0, 0x00, 0x00};

// "LSILOGIC" with time-out and control code 0 and the header's length, then the frame at 28.
Bytes LsiRequest(std::uint32_t length, Bytes frame) {
    return BytesAt(4284, {{0, {28}}, {4, TextBytes("LSILOGIC")}, {24, LeBytes(length)}, {28, frame}});
}

// Frame of a SCSI command to a physical disk: command 04h, status FFh, the target, block
// length 12, flags 0010h (data from the device), data length 512, the block at 32.
Bytes PassThroughFrame(BYTE target, const Bytes& cdb) {
    return BytesAt(44, {{0, {0x04, 0x00, 0xFF, 0x00, target, 0x00, 12}}, {16, {0x10, 0x00}}, {20, LeBytes(512)},
                        {32, cdb}});
}

class MegaRaidTransportTest : public AtaTransportTest {
protected:
    MegaRaidTransportTest() {
        drive_ = std::make_shared<sim::AtaDrive>(RealDriveBlocks("WDC_WD2500JS-75NCB3--10.02E04"));
        megaRaid_->AddDisk({.deviceId = 0x0107, .drive = drive_});
        port_ = AddScsiController(6, megaRaid_);
        std::fill(std::begin(record_.SmartReadData), std::end(record_.SmartReadData), BYTE{0x5A});
        std::fill(std::begin(record_.SmartReadThreshold), std::end(record_.SmartReadThreshold), BYTE{0x5A});
    }

    std::shared_ptr<sim::MegaRaidMiniport> megaRaid_ = std::make_shared<sim::MegaRaidMiniport>();
    std::shared_ptr<sim::ScsiPort> port_;
    BYTE identify_[512] = {};
    oculon::ATA_SMART_INFO record_;
};

TEST_F(MegaRaidTransportTest, EachCommandTravelsInOneFrameToTheDisk) {
    drive_->SetSmartEnabled(false);
    // A device id above 255 reaches the frame as its low 8 bits.
    ASSERT_EQ(Closed(smart_.SendPassThroughMegaRaid(6, 0x07, identify_, kIdentifyBlock.data())), platform::TRUE);
    ASSERT_EQ(Closed(smart_.SendPassThroughMegaRaid(6, 0x07, nullptr, kEnableBlock.data())), platform::TRUE);
    EXPECT_TRUE(drive_->SmartEnabled());
    ASSERT_EQ(Closed(smart_.GetSmartAttributeMegaRaid(6, 0x0107, record_)), platform::TRUE);
    ASSERT_EQ(Closed(smart_.SendPassThroughMegaRaid(6, 0x07, record_.SmartReadThreshold, kReadThresholdsBlock.data())),
              platform::TRUE);
    EXPECT_EQ(ToBytes(identify_), ToBytes(drive_->OwnBlocks().identify));
    EXPECT_EQ(ToBytes(record_.SmartReadData), ToBytes(drive_->OwnBlocks().smartData));
    EXPECT_GT(record_.AttributeCount, 0) << "the data went through FillSmartData";
    EXPECT_EQ(ToBytes(record_.SmartReadThreshold), ToBytes(drive_->OwnBlocks().thresholds));

    const Bytes expected[] = {
        LsiRequest(700, PassThroughFrame(0x07, kIdentifyBlock)),
        LsiRequest(700, PassThroughFrame(0x07, kEnableBlock)),  // a 512-byte read, as every frame
        LsiRequest(700, PassThroughFrame(0x07, kReadDataBlock)),
        LsiRequest(700, PassThroughFrame(0x07, kReadThresholdsBlock)),
    };
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), std::size(expected));
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].target, L"\\\\.\\Scsi6:");
        EXPECT_EQ(requests[i].code, kScsiMiniport);
        EXPECT_EQ(requests[i].inSize, 4284u);
        EXPECT_EQ(requests[i].outSize, 4284u);
        EXPECT_EQ(requests[i].input, expected[i]) << "request " << i;
    }
    EXPECT_TRUE(Log().empty());

    // The blocks the record builder sends through the pass-through are these.
    using oculon::AtaOperation;
    const std::pair<AtaOperation, Bytes> blocks[] = {{AtaOperation::IdentifyDevice, kIdentifyBlock},
                                                     {AtaOperation::SmartReadData, kReadDataBlock},
                                                     {AtaOperation::SmartReadThresholds, kReadThresholdsBlock},
                                                     {AtaOperation::SmartEnableOperations, kEnableBlock}};
    for (const auto& [operation, block] : blocks) {
        const auto& engineBlock = oculon::MegaRaidAtaCommandBlock(operation);
        EXPECT_EQ(Bytes(engineBlock.begin(), engineBlock.end()), block);
    }
}

// A controller whose every reply is the request with the frame status, the frame's data
// length and the returned count a test gives; the data area is marked.
class ScriptedController : public sim::PortPersonality {
public:
    DWORD returned = 4284;
    std::uint8_t status = 0;
    std::uint32_t dataLength = 512;

    sim::IoResult Miniport(sim::ScsiPort&, const sim::MiniportRequest& request) override {
        const std::span<std::uint8_t> out = request.out;
        out[28 + 2] = status;
        for (std::size_t i = 0; i < 4; ++i) out[28 + 20 + i] = static_cast<std::uint8_t>(dataLength >> (8 * i));
        std::fill(out.begin() + 188, out.end(), std::uint8_t{0x77});
        return sim::IoResult::Success(returned);
    }
};

TEST_F(MegaRaidTransportTest, ReplyCountsOnlyWithStatusZeroAndAllItsData) {
    auto scripted = std::make_shared<ScriptedController>();
    port_->SetPersonality(scripted);
    const struct {
        const char* what;
        DWORD returned;
        std::uint8_t status;
        std::uint32_t dataLength;
        bool counts;
    } cases[] = {
        {"the whole buffer", 4284, 0, 512, true},
        {"the frame and the data", 700, 0, 512, true},
        {"one data byte short", 699, 0, 512, false},
        {"a frame status", 4284, 0x2D, 512, false},
        {"less than the frame's data length field", 67, 0, 0, false},
        {"the frame without the data area", 68, 0, 0, false},
        {"the header and no data", 188, 0, 0, true},
        {"a data length far beyond the count", 4284, 0, 0xFFFFFF00u, false},
        // 188 + FFFFFFFFh is 187 in 32 bits, below the count.
        {"a data length that would wrap the count", 4284, 0, 0xFFFFFFFFu, false},
    };
    for (const auto& c : cases) {
        scripted->returned = c.returned;
        scripted->status = c.status;
        scripted->dataLength = c.dataLength;
        std::fill(std::begin(record_.SmartReadData), std::end(record_.SmartReadData), BYTE{0x5A});
        EXPECT_EQ(Closed(smart_.SendPassThroughMegaRaid(6, 7, record_.SmartReadData, kReadDataBlock.data())),
                  c.counts ? 1 : 0)
            << c.what;
        const Bytes copied = c.counts && c.dataLength > 0 ? Bytes(512, 0x77) : Bytes(512, 0x5A);
        EXPECT_EQ(ToBytes(record_.SmartReadData), copied) << c.what;
    }
    FailRequests(kScsiMiniport);
    scripted->returned = 4284;
    EXPECT_EQ(Closed(smart_.GetSmartAttributeMegaRaid(6, 7, record_)), platform::FALSE);
}

TEST_F(MegaRaidTransportTest, CopyNeverPassesTheCallersBlock) {
    auto scripted = std::make_shared<ScriptedController>();
    scripted->dataLength = 600;
    port_->SetPersonality(scripted);
    BYTE buffer[520];
    std::fill(std::begin(buffer), std::end(buffer), BYTE{0x5A});
    EXPECT_EQ(Closed(smart_.SendPassThroughMegaRaid(6, 7, buffer, kReadDataBlock.data())), platform::TRUE);
    EXPECT_EQ(ToBytes(buffer, 512), Bytes(512, 0x77));
    EXPECT_EQ(ToBytes(buffer + 512, 8), Bytes(8, 0x5A));

    // Nor does the list fetch pass the list it is given, whatever length the frame reports.
    scripted->dataLength = 2000;
    Bytes list(2048, 0x5A);
    {
        platform::ScopedHandle port(oculon::CAtaSmart::GetCsmiHandle(6));
        EXPECT_EQ(oculon::GetMegaRaidPhysicalDiskList(port.get(), std::span(list).first(1024)), 1024u);
    }
    EXPECT_EQ(Bytes(list.begin(), list.begin() + 1024), Bytes(1024, 0x77));
    EXPECT_EQ(Bytes(list.begin() + 1024, list.end()), Bytes(1024, 0x5A));
}

TEST_F(MegaRaidTransportTest, FailuresLeaveTheRecordAsItWas) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        int port = 6;
        int deviceId = 0x0107;
    };
    const Case cases[] = {
        {"no such port", [] {}, 7},
        {"no disk with that id", [] {}, 6, 0x0108},
        {"the port cannot be opened", [&] { machine_.faults().Inject({.call = "CreateFile", .count = sim::Fault::kForever}); }},
        {"the drive refuses the read", [&] { drive_->SetSmartEnabled(false); }},
        {"the drive does not answer", [&] { drive_->SetAsleep(true); }},
    };
    for (const Case& c : cases) {
        machine_.faults().Clear();
        drive_->SetSmartEnabled(true);
        drive_->SetAsleep(false);
        c.arrange();
        EXPECT_EQ(Closed(smart_.GetSmartAttributeMegaRaid(c.port, c.deviceId, record_)), platform::FALSE) << c.what;
        EXPECT_EQ(ToBytes(record_.SmartReadData), Bytes(512, 0x5A)) << c.what;
    }
    machine_.faults().Clear();
    machine_.trace().Clear();
    EXPECT_EQ(Closed(smart_.SendPassThroughMegaRaid(6, 7, identify_, nullptr)), platform::FALSE);
    EXPECT_TRUE(machine_.trace().Entries().empty()) << "no command block, no open";
}

// Frame of the controller command: command 05h, status 0, the list's size as data length,
// operation code 02010000h at 24; the header's length is the list's size and 188.
TEST_F(MegaRaidTransportTest, PhysicalDiskListComesInTheControllerCommand) {
    for (std::uint16_t id = 0; id < 50; ++id) megaRaid_->AddDisk({.deviceId = static_cast<std::uint16_t>(0x200 + id)});
    platform::ScopedHandle port(oculon::CAtaSmart::GetCsmiHandle(6));
    Bytes list(1024, 0x5A);
    ASSERT_TRUE(oculon::GetMegaRaidPhysicalDiskList(port.get(), list));
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].inSize, 4284u);
    EXPECT_EQ(requests[0].input,
              LsiRequest(1024 + 188, BytesAt(28, {{0, {0x05}}, {20, LeBytes(1024)}, {24, LeBytes(0x02010000)}})));
    // 51 entries of 24 bytes do not fit: the list gives its whole size and what fits.
    const std::uint32_t total = 8 + 51 * 24;
    EXPECT_EQ(Bytes(list.begin(), list.begin() + 8), BytesAt(8, {{0, LeBytes(total)}, {4, LeBytes(51)}}));
    EXPECT_EQ(Bytes(list.begin() + 8, list.begin() + 10), (Bytes{0x07, 0x01}));

    Bytes whole(total);
    ASSERT_TRUE(oculon::GetMegaRaidPhysicalDiskList(port.get(), whole));
    EXPECT_EQ(Bytes(whole.end() - 24, whole.end() - 22), (Bytes{0x31, 0x02}));
    // A list larger than the request can carry does not come back.
    Bytes tooLarge(4096);
    EXPECT_FALSE(oculon::GetMegaRaidPhysicalDiskList(port.get(), tooLarge));
}

}  // namespace
