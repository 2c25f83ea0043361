// Controllers as SCSI port devices: their targets, the plain port's refusals, and a
// personality that answers miniport requests for the drives on the port.
#include "platform/volume.h"
#include "sim/devices/scsi_port.h"
#include "stack_fixture.h"

namespace {

using namespace stack_test;
using namespace platform;

// SRB_IO_CONTROL: HeaderLength 28, Signature at 4, Timeout at 12, ControlCode at 16, Length at
// 24; the miniport's bytes follow.
Bytes MiniportRequest(const char (&signature)[9], std::uint32_t controlCode, std::uint32_t length) {
    // The buffer is the 28-byte header followed by `length` zero bytes for the miniport. For a
    // length of 4 + 512 it is 544 bytes long.
    Bytes in(28 + length);
    in[0] = 28;
    // Only the signature's eight characters are copied, not its terminating zero, so they fill
    // offsets 4 through 11.
    std::copy(signature, signature + 8, in.begin() + 4);
    // Only the low byte of Timeout is set, so a timeout of 2 is what reaches the miniport.
    in[12] = 2;
    // ControlCode and Length are written little-endian, one byte per pass. Length counts only the
    // bytes after the header.
    for (int i = 0; i < 4; ++i) {
        in[16 + i] = static_cast<std::uint8_t>(controlCode >> (8 * i));
        in[24 + i] = static_cast<std::uint8_t>(length >> (8 * i));
    }
    return in;
}

// A miniport that answers one private request: the identify data of the drive at the target
// id in the request's first byte, as a vendor's driver would.
class IdentifyByTarget : public sim::PortPersonality {
public:
    sim::IoResult Miniport(sim::ScsiPort& port, const sim::MiniportRequest& request) override {
        // Recorded before any check, so a test can tell whether a request reached the miniport at
        // all, whether refused or answered.
        seen = request;
        if (request.signature != "TESTDISK" || request.controlCode != 7) {
            return sim::IoResult::Failure(ERROR_INVALID_FUNCTION);
        }
        // Only path 0 is searched. The target id is the first byte after the 28-byte header.
        const auto disk = port.Target(0, request.in[28]);
        // An empty target, or a target with no ATA drive beneath it, is refused with this class's
        // own error.
        if (disk == nullptr || disk->LowerLayer()->Ata() == nullptr) return sim::IoResult::Failure(ERROR_DEV_NOT_EXIST);
        const sim::AtaBlock& identify = disk->LowerLayer()->Ata()->OwnBlocks().identify;
        // The identify block lands 32 bytes into the output, and the count 32 + 512 = 544 reported
        // below covers it.
        std::copy(identify.begin(), identify.end(), request.out.begin() + 32);
        return sim::IoResult::Success(32 + 512);
    }
    static constexpr DWORD ERROR_DEV_NOT_EXIST = 55;
    sim::MiniportRequest seen;
};

TEST_F(StackTest, AControllerIsAPortDeviceWithItsDrivesOnTheirTargets) {
    // The fixture's SATA controller has a port reachable by the DOS name Scsi0:, while the USB
    // host controller has none.
    const auto port = machine_.storage().Port(sata_);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(machine_.FindDevice(L"\\\\.\\Scsi0:"), port);
    EXPECT_EQ(machine_.storage().Port(usb_), nullptr) << "a USB host controller is no SCSI port";
    const auto targets = port->Targets();
    ASSERT_EQ(targets.size(), 1u);
    // ScsiAddress reads port, path, target, lun: port 0, path 0, and target 1 where the fixture
    // added the internal drive.
    EXPECT_EQ(targets[0].first, (sim::ScsiAddress{0, 0, 1, 0}));
    EXPECT_EQ(targets[0].second, internal_);
    EXPECT_EQ(port->Target(0, 1), internal_);
    EXPECT_EQ(port->Target(0, 0), nullptr);
    EXPECT_EQ(port->NtName(), L"\\Device\\Ide\\IdePort0");

    // A second drive at a target of its own; the port numbers of later controllers go on.
    auto second = std::make_shared<sim::AtaPhysicalDrive>(RealDrive(kUsbModel));
    // Path 1, target 0 gives the address {0, 1, 0, 0} checked below, which is distinct from the
    // first drive's.
    machine_.storage().AddDisk(second, sata_, {.path = 1, .target = 0}, 7);
    EXPECT_EQ(port->Target(1, 0), second);
    EXPECT_EQ(second->Address(), (sim::ScsiAddress{0, 1, 0, 0}));
    const auto scsi = machine_.storage().AddController({sim::ControllerKind::Scsi, L"LSI Adapter", L"PCI\\VEN_1000\\1"});
    // The SATA port holds 0 and the USB storage driver 1, so the next controller's port is 2.
    EXPECT_EQ(machine_.storage().Port(scsi)->Number(), 2) << "port 1 is the USB storage driver's";
    // A SCSI-kind controller is named under RaidPort, where the IDE-kind one above was an IdePort.
    EXPECT_EQ(machine_.storage().Port(scsi)->NtName(), L"\\Device\\RaidPort2");
}

TEST_F(StackTest, APlainPortDriverRefusesMiniportRequests) {
    const Bytes request = MiniportRequest("SCSIDISK", 0x1B0501, 529);
    // With no personality set, the port answers a miniport request with ERROR_INVALID_FUNCTION.
    const Answer plain = Send(L"\\\\.\\Scsi0:", kScsiMiniport, request, request.size());
    EXPECT_FALSE(plain.ok);
    EXPECT_EQ(plain.error, ERROR_INVALID_FUNCTION);
    // The port device is no disk: a geometry request to it is refused the same way.
    EXPECT_EQ(Send(L"\\\\.\\Scsi0:", kGetDriveGeometry, {}, 24).error, ERROR_INVALID_FUNCTION);
}

TEST_F(StackTest, APersonalityAnswersMiniportRequestsForTheDrivesOfItsPort) {
    auto personality = std::make_shared<IdentifyByTarget>();
    // From here on the port hands miniport requests that pass its header checks to this
    // personality.
    machine_.storage().Port(sata_)->SetPersonality(personality);
    Bytes request = MiniportRequest("TESTDISK", 7, 4 + 512);
    // Target id 1, where the fixture put the internal drive.
    request[28] = 1;
    const Answer answer = Send(L"\\\\.\\Scsi0:", kScsiMiniport, request, request.size());
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(Bytes(answer.out.begin() + 32, answer.out.begin() + 544), Identify());
    // Both values come from the header MiniportRequest wrote: Timeout 2, and Length 4 + 512 = 516.
    EXPECT_EQ(personality->seen.timeout, 2u);
    EXPECT_EQ(personality->seen.length, 516u);
    // No drive sits at target 3.
    request[28] = 3;
    EXPECT_EQ(Send(L"\\\\.\\Scsi0:", kScsiMiniport, request, request.size()).error, IdentifyByTarget::ERROR_DEV_NOT_EXIST);
    // A request with another signature reaches the personality, which refuses it as a plain port
    // would.
    const Bytes other = MiniportRequest("SCSIDISK", 0x1B0501, 529);
    EXPECT_EQ(Send(L"\\\\.\\Scsi0:", kScsiMiniport, other, other.size()).error, ERROR_INVALID_FUNCTION);

    // The port driver checks the header before any miniport sees the request.
    personality->seen = {};
    Bytes otherHeader = request;
    // HeaderLength becomes 24 instead of 28.
    otherHeader[0] = 24;
    EXPECT_EQ(Send(L"\\\\.\\Scsi0:", kScsiMiniport, otherHeader, otherHeader.size()).error, 1306u);  // revision mismatch
    // Twenty bytes cannot hold the 28-byte header.
    EXPECT_EQ(Send(L"\\\\.\\Scsi0:", kScsiMiniport, Bytes(request.begin(), request.begin() + 20), 20).error,
              ERROR_INVALID_PARAMETER);
    Bytes tooLong = request;
    // Byte 25 is Length's second byte. With the low byte still 0x04, Length becomes 0x4004, or
    // 16388, far beyond the 516 bytes that follow the header.
    tooLong[25] = 0x40;  // Length of 16 KiB in a buffer of 572 bytes
    EXPECT_EQ(Send(L"\\\\.\\Scsi0:", kScsiMiniport, tooLong, tooLong.size()).error, ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(personality->seen.signature.empty());
}

TEST_F(StackTest, AControllerWithoutItsScsiNameIsReachedThroughADosNameOfItsOwn) {
    const auto silicon = machine_.storage().AddController(
        {sim::ControllerKind::Scsi, L"Silicon Image SiI 3112 SATARaid Controller", L"PCI\\VEN_1095&DEV_3112\\4&1"}, 4,
        L"\\Device\\Scsi\\SI31121", false);
    const auto port = machine_.storage().Port(silicon);
    // The false argument leaves the controller without a Scsi4: name, even though its port number
    // is 4.
    EXPECT_EQ(machine_.FindDevice(L"\\\\.\\Scsi4:"), nullptr);
    // DDD_RAW_TARGET_PATH maps the new DOS name straight to the controller's NT name, so both the
    // lookup and CreateFileW reach the port through it.
    ASSERT_TRUE(DefineDosDeviceW(DDD_RAW_TARGET_PATH, L"tempBusSil3112", L"\\Device\\Scsi\\SI31121"));
    EXPECT_EQ(machine_.FindDevice(L"\\\\.\\tempBusSil3112"), port);
    ScopedHandle opened(CreateFileW(L"\\\\.\\tempBusSil3112", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0));
    EXPECT_TRUE(opened.valid());
}

}  // namespace
