// The simulated NVMe drive and the devices in front of it, driven with requests written out
// byte by byte here, apart from the engine's builders: what each answers and what it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

#include "platform/types.h"
#include "sim/devices/nvme_drive.h"
#include "sim/devices/nvme_miniports.h"
#include "sim/devices/nvme_physical_drive.h"
#include "sim/devices/scsi_port.h"
#include "sim/devices/usb_nvme_bridge.h"

namespace {

using namespace platform;
using Bytes = std::vector<std::uint8_t>;

// Tests the simulated NVMe drive and the devices in front of it with requests built byte by byte.
// The drive's Execute answers Identify and health-log commands. NvmePhysicalDrive turns storage
// protocol queries into those commands and reports an optional SCSI address. ScsiPort
// personalities route miniport requests to the NVMe drive at a path or target. UsbNvmeBridge turns
// vendor SCSI CDBs, sometimes as a command request followed by a data request, into drive
// commands. Send passes one buffer as both input and output, so the devices write their answers
// over the request.
constexpr DWORD kScsiPassThrough = 0x4D004;
constexpr DWORD kScsiMiniport = 0x4D008;
constexpr DWORD kGetAddress = 0x41018;
constexpr DWORD kQueryProperty = 0x2D1400;
constexpr DWORD kAtaPassThrough = 0x4D02C;

// Writes value little-endian at offset, which must leave four bytes inside the buffer.
void Put32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
std::uint32_t Get32(const Bytes& bytes, std::size_t offset) {
    // The top byte is widened before the 24-bit shift so that a byte of 0x80 or more does not
    // shift into the sign bit of int.
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 | std::uint32_t{bytes[offset + 3]} << 24;
}

// Fills each block with its own byte, 0x10, 0x22 or 0x33, so that a test can tell which block came
// back.
sim::NvmeDrive::Data MarkedData() {
    sim::NvmeDrive::Data data;
    data.controller.fill(0x10);  // byte 261 bit 0 clear: no log per namespace
    // A single namespace, so namespace ID 1 is valid and 2 or more is not.
    data.namespaces = {sim::NvmeIdentifyBlock{}};
    data.namespaces[0].fill(0x22);
    data.healthLog.fill(0x33);
    return data;
}

// A request sent with its buffer as input and output, as the engine sends them.
struct Answer {
    sim::IoResult result;
    Bytes out;
};
Answer Send(sim::Device& device, DWORD code, const Bytes& in) {
    // out starts as a copy of in, so untouched bytes of the answer keep the request's values.
    Answer answer{{}, in};
    answer.result = device.Control(code, in, answer.out);
    return answer;
}

TEST(NvmeDrive, AnswersIdentifyAndTheHealthLogAsAControllerDoes) {
    sim::NvmeDrive drive(MarkedData());
    // Opcode 0x06 is Identify: CNS 1 returns the controller block, and CNS 0 with namespace 1
    // returns that namespace.
    EXPECT_EQ(drive.Execute({0x06, 0, 1}).data, Bytes(4096, 0x10));
    EXPECT_EQ(drive.Execute({0x06, 1, 0}).data, Bytes(4096, 0x22));
    EXPECT_EQ(drive.Execute({0x06, 0, 0}).status, sim::kNvmeStatusInvalidNamespace);
    EXPECT_EQ(drive.Execute({0x06, 2, 0}).status, sim::kNvmeStatusInvalidNamespace);
    EXPECT_EQ(drive.Execute({0x06, 0, 2}).status, sim::kNvmeStatusInvalidField);
    EXPECT_EQ(drive.Execute({0x09, 0, 0}).status, sim::kNvmeStatusInvalidOpcode);

    // The dword count is zero-based; past the log's 512 bytes come zeros.
    EXPECT_EQ(drive.Execute({0x02, 0xFFFFFFFF, 0x007F0002}).data, Bytes(512, 0x33));
    EXPECT_EQ(drive.Execute({0x02, 0xFFFFFFFF, 0x00000002}).data, Bytes(4, 0x33));
    Bytes long_log(4096);
    std::fill_n(long_log.begin(), 512, std::uint8_t{0x33});
    EXPECT_EQ(drive.Execute({0x02, 0, 0x03FF0002}).data, long_log);
    EXPECT_EQ(drive.Execute({0x02, 0xFFFFFFFF, 0x007F0003}).status, sim::kNvmeStatusInvalidField);
    // Namespace 1 is refused because byte 261 bit 0 of the controller block is clear.
    EXPECT_EQ(drive.Execute({0x02, 1, 0x007F0002}).status, sim::kNvmeStatusInvalidNamespace);
    // After this, namespace 0 is refused as well.
    drive.SetHealthLogForNamespaceZero(false);
    EXPECT_EQ(drive.Execute({0x02, 0, 0x007F0002}).status, sim::kNvmeStatusInvalidField);

    sim::NvmeLogBlock changed{};
    changed.fill(0x44);
    // The queued log is answered once, and then the drive's own log returns.
    drive.QueueHealthLog(changed);
    EXPECT_EQ(drive.Execute({0x02, 0xFFFFFFFF, 0x007F0002}).data, Bytes(512, 0x44));
    EXPECT_EQ(drive.Execute({0x02, 0xFFFFFFFF, 0x007F0002}).data, Bytes(512, 0x33));
}

// The storage protocol query: property 49, standard query, NVMe, data type, value, sub-value.
Bytes ProtocolQuery(std::uint32_t dataType, std::uint32_t value, std::uint32_t subValue, std::uint32_t offset = 40,
                    std::uint32_t length = 4096, std::uint32_t protocol = 3) {
    // The protocol data starts at byte 8, and offset counts from there, so the returned data sits
    // at 8 + offset. With the defaults the buffer is 8 + 40 + 4096 + 8 bytes.
    Bytes in(8 + offset + length + 8);
    Put32(in, 0, 49);
    Put32(in, 8, protocol);
    Put32(in, 12, dataType);
    Put32(in, 16, value);
    Put32(in, 20, subValue);
    Put32(in, 24, offset);
    Put32(in, 28, length);
    return in;
}

// Takes bytes by value, so the caller's buffer is left whole.
Bytes Truncated(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

TEST(NvmePhysicalDrive, ProtocolQueriesReachTheDriveAndBadOnesAreRefused) {
    auto drive = std::make_shared<sim::NvmeDrive>(MarkedData());
    sim::NvmePhysicalDrive front(drive, std::make_shared<sim::DiskImage>(64));
    Answer identify = Send(front, kQueryProperty, ProtocolQuery(1, 1, 0));
    ASSERT_TRUE(identify.result.ok);
    // The answer covers the header, the protocol data and the 4096 data bytes, but not the
    // trailing eight.
    EXPECT_EQ(identify.result.bytes, 8u + 40 + 4096);
    // The answer begins with 48, the size of the header and protocol data that come before the
    // returned data.
    EXPECT_EQ(Get32(identify.out, 0), 48u);
    EXPECT_EQ(Bytes(identify.out.begin() + 48, identify.out.begin() + 48 + 4096), Bytes(4096, 0x10));
    Answer ns = Send(front, kQueryProperty, ProtocolQuery(1, 0, 1));
    EXPECT_EQ(Bytes(ns.out.begin() + 48, ns.out.begin() + 52), Bytes(4, 0x22));
    // Data type 2 is a log query: value 2 names the log and sub-value 0xFFFFFFFF the namespace,
    // with 512 bytes of data.
    Answer log = Send(front, kQueryProperty, ProtocolQuery(2, 2, 0xFFFFFFFF, 40, 512));
    EXPECT_EQ(Bytes(log.out.begin() + 48, log.out.begin() + 560), Bytes(512, 0x33));

    struct Case {
        const char* what;
        Bytes in;
        DWORD error;
    };
    // Offset 32 puts the data inside the 40 bytes of protocol data. Namespace 5 does not exist,
    // and the drive's status comes back as ERROR_IO_DEVICE.
    const Case cases[] = {
        {"too short", Truncated(ProtocolQuery(1, 1, 0), 40), ERROR_INVALID_PARAMETER},
        {"not NVMe", ProtocolQuery(1, 1, 0, 40, 4096, 2), ERROR_NOT_SUPPORTED},
        {"data inside the protocol data", ProtocolQuery(1, 1, 0, 32), ERROR_INVALID_PARAMETER},
        {"identify shorter than 4096", ProtocolQuery(1, 1, 0, 40, 512), ERROR_INVALID_PARAMETER},
        {"an unknown data type", ProtocolQuery(3, 1, 0), ERROR_NOT_SUPPORTED},
        {"a namespace that is not there", ProtocolQuery(1, 0, 5), ERROR_IO_DEVICE},
    };
    for (const Case& c : cases) {
        const Answer answer = Send(front, kQueryProperty, c.in);
        EXPECT_FALSE(answer.result.ok) << c.what;
        EXPECT_EQ(answer.result.error, c.error) << c.what;
    }
    Bytes small = ProtocolQuery(1, 1, 0);
    // The input is whole, but the output span is cut to 100 bytes, too few for the 4096 bytes of
    // data.
    sim::IoResult result = front.Control(kQueryProperty, small, std::span(small).first(100));
    EXPECT_EQ(result.error, ERROR_INVALID_PARAMETER) << "an output too small for the data";

    // The device property stays the disk's; ATA requests are not the NVMe driver's.
    Bytes device(12 + 40);
    EXPECT_TRUE(Send(front, kQueryProperty, device).result.ok);
    EXPECT_EQ(Send(front, kAtaPassThrough, Bytes(556)).result.error, ERROR_INVALID_FUNCTION);
    front.SetProtocolQuerySupported(false);
    EXPECT_EQ(Send(front, kQueryProperty, ProtocolQuery(1, 1, 0)).result.error, ERROR_NOT_SUPPORTED);
}

TEST(NvmePhysicalDrive, TellsItsScsiAddressWhenItHasOne) {
    sim::NvmePhysicalDrive front(std::make_shared<sim::NvmeDrive>(MarkedData()), std::make_shared<sim::DiskImage>(64));
    // Without a SetScsiAddress call the front end has no address and refuses the request.
    EXPECT_EQ(Send(front, kGetAddress, Bytes(8)).result.error, ERROR_INVALID_FUNCTION);
    front.SetScsiAddress(sim::ScsiAddress{4, 1, 2, 3});
    const Answer answer = Send(front, kGetAddress, Bytes(8));
    ASSERT_TRUE(answer.result.ok);
    // Length 8, then port, path, target and LUN.
    EXPECT_EQ(answer.out, (Bytes{8, 0, 0, 0, 4, 1, 2, 3}));
    EXPECT_EQ(Send(front, kGetAddress, Bytes(7)).result.error, ERROR_INSUFFICIENT_BUFFER);
}

// Builds the 28-byte SRB_IO_CONTROL header: header length, 8-byte signature, control code at 16,
// and at 24 the bytes after the header. For 4248 bytes that length is 4220.
Bytes SrbRequest(std::size_t size, const char* signature, std::uint32_t controlCode) {
    Bytes in(size);
    Put32(in, 0, 28);
    std::memcpy(in.data() + 4, signature, 8);
    Put32(in, 16, controlCode);
    Put32(in, 24, static_cast<std::uint32_t>(size - 28));
    return in;
}

// Command fields sit at fixed offsets: opcode at 52, namespace at 56, cdw10 at 92, direction 2 at
// 132, data length at 140 and return length at 148. The data follows at 152.
Bytes IntelMiniport(std::uint8_t opcode, std::uint32_t nsid, std::uint32_t cdw10) {
    Bytes in = SrbRequest(4248, "NvmeMini", 0xE0002000);
    in[52] = opcode;
    Put32(in, 56, nsid);
    Put32(in, 92, cdw10);
    Put32(in, 132, 2);
    Put32(in, 140, 4096);
    Put32(in, 148, 4248);
    return in;
}

// A SCSI port with a vendor's driver, and NVMe drives of the NVMe driver on its targets.
struct NvmePort {
    // The port is number 3 with a controller description. The personality decides which miniport
    // requests the port answers.
    explicit NvmePort(std::shared_ptr<sim::PortPersonality> personality)
        : port(3, {sim::ControllerKind::Scsi, L"Intel(R) NVMe Controller", L"PCI\\VEN_8086&DEV_F1A8\\4&1"}) {
        port.SetPersonality(std::move(personality));
    }
    void Attach(const sim::ScsiAddress& address, sim::NvmeDrive::Data data) {
        auto drive = std::make_shared<sim::NvmeDrive>(std::move(data));
        // Each NVMe drive is wrapped in an NvmePhysicalDrive over a small image, unlike the plain
        // PhysicalDisk that some tests attach directly.
        port.Attach(address, std::make_shared<sim::NvmePhysicalDrive>(drive, std::make_shared<sim::DiskImage>(64)));
    }

    sim::ScsiPort port;
};

TEST(IntelNvmeMiniport, CarriesTheCommandToTheDriveOnItsPortAndRefusesOtherRequests) {
    NvmePort intel(std::make_shared<sim::IntelNvmeMiniport>());
    // Fails with 55 while no NVMe drive is on the port.
    EXPECT_EQ(Send(intel.port, kScsiMiniport, IntelMiniport(0x06, 0, 1)).result.error, 55u) << "no drive yet";
    // A disk that is no NVMe drive is not the driver's.
    intel.port.Attach({3, 0, 0, 0}, std::make_shared<sim::PhysicalDisk>(std::make_shared<sim::DiskImage>(64)));
    // The plain disk at target 0 is passed over, and the NVMe drive at target 1 answers.
    intel.Attach({3, 0, 1, 0}, MarkedData());
    const Answer identify = Send(intel.port, kScsiMiniport, IntelMiniport(0x06, 0, 1));
    ASSERT_TRUE(identify.result.ok);
    EXPECT_EQ(identify.result.bytes, 4248u);
    EXPECT_EQ(Bytes(identify.out.begin() + 152, identify.out.end()), Bytes(4096, 0x10));
    // A failed command completes with its status and no data.
    const Answer failed = Send(intel.port, kScsiMiniport, IntelMiniport(0x06, 7, 0));
    // The request itself succeeds; the NVMe status is reported inside the answer.
    ASSERT_TRUE(failed.result.ok);
    // The status is read from bit 17 upward of the dword at 128.
    EXPECT_EQ(Get32(failed.out, 128) >> 17, sim::kNvmeStatusInvalidNamespace);
    // The data area stays as the request left it, all zeros.
    EXPECT_EQ(Bytes(failed.out.begin() + 152, failed.out.end()), Bytes(4096, 0));

    auto edited = [](std::size_t offset, std::uint32_t value) {
        Bytes in = IntelMiniport(0x06, 0, 1);
        Put32(in, offset, value);
        return in;
    };
    Bytes tooShort = Truncated(IntelMiniport(0x06, 0, 1), 100);
    // Length is set to match the 100 bytes so that only the missing data is at fault.
    Put32(tooShort, 24, 100 - 28);
    const std::tuple<const char*, Bytes, DWORD> refused[] = {
        {"signature", edited(4, 0x41414141), ERROR_INVALID_FUNCTION},
        {"control code", edited(16, 0xE0002001), ERROR_INVALID_FUNCTION},
        {"length", edited(24, 4000), ERROR_INVALID_PARAMETER},
        {"direction", edited(132, 1), ERROR_INVALID_PARAMETER},
        {"data past the buffer", edited(140, 8192), ERROR_INVALID_PARAMETER},
        {"return length", edited(148, 9000), ERROR_INVALID_PARAMETER},
        {"too short for the data", tooShort, ERROR_INVALID_PARAMETER},
        {"header length", edited(0, 24), 1306u},  // the port's own check
    };
    for (const auto& [what, in, error] : refused) {
        EXPECT_EQ(Send(intel.port, kScsiMiniport, in).result.error, error) << what;
    }
    // The same bytes under the pass-through code are not a miniport request.
    EXPECT_EQ(Send(intel.port, kScsiPassThrough, IntelMiniport(0x06, 0, 1)).result.error, ERROR_INVALID_FUNCTION);
}

Bytes Rst(std::uint8_t pathId, std::uint8_t opcode, std::uint32_t nsid, std::uint32_t cdw10) {
    // Version 1 at 28, path at 29, target at 30, opcode at 32, namespace at 36 and cdw10 at 72.
    // Parameter length 164 at 116 is also where the data starts, and the data length is at 120.
    // The header length field becomes 4232.
    Bytes in = SrbRequest(4260, "IntelNvm", 0xF0002808);
    in[28] = 1;
    in[29] = pathId;
    in[32] = opcode;
    Put32(in, 36, nsid);
    Put32(in, 72, cdw10);
    Put32(in, 116, 164);
    Put32(in, 120, 4096);
    return in;
}

TEST(IntelRstMiniport, ReachesTheNvmeDriveAtThePathOfItsRequestAndRefusesTheRest) {
    NvmePort rst(std::make_shared<sim::IntelRstMiniport>());
    rst.Attach({3, 2, 0, 0}, MarkedData());
    rst.Attach({3, 1, 1, 0}, MarkedData());
    rst.port.Attach({3, 4, 0, 0}, std::make_shared<sim::PhysicalDisk>(std::make_shared<sim::DiskImage>(64)));
    // Identify of namespace 1 on the drive at path 2, target 0.
    const Answer ns = Send(rst.port, kScsiMiniport, Rst(2, 0x06, 1, 0));
    ASSERT_TRUE(ns.result.ok);
    EXPECT_EQ(ns.result.bytes, 4260u);
    EXPECT_EQ(Bytes(ns.out.begin() + 164, ns.out.end()), Bytes(4096, 0x22));
    // Unlike IntelNvmeMiniport, this personality fails the request when the drive reports a bad
    // namespace.
    EXPECT_EQ(Send(rst.port, kScsiMiniport, Rst(2, 0x06, 3, 0)).result.error, ERROR_IO_DEVICE);

    Bytes target = Rst(1, 0x06, 0, 1);
    // Target 1 reaches the drive attached at path 1, target 1.
    target[30] = 1;
    EXPECT_TRUE(Send(rst.port, kScsiMiniport, target).result.ok) << "the drive at path 1, target 1";
    Bytes version = Rst(2, 0x06, 0, 1);
    version[28] = 2;
    Bytes parameters = Rst(2, 0x06, 0, 1);
    Put32(parameters, 116, 152);
    Bytes data = Rst(2, 0x06, 0, 1);
    Put32(data, 120, 8192);
    Bytes length = Rst(2, 0x06, 0, 1);
    Put32(length, 24, 4000);
    const std::tuple<const char*, Bytes, DWORD> refused[] = {
        {"no drive at path 1, target 0", Rst(1, 0x06, 0, 1), 55u},
        {"no NVMe drive at path 4", Rst(4, 0x06, 0, 1), 55u},
        {"a version of the request not known", version, ERROR_INVALID_PARAMETER},
        {"the parameters' length", parameters, ERROR_INVALID_PARAMETER},
        {"data past the buffer", data, ERROR_INVALID_PARAMETER},
        {"length", length, ERROR_INVALID_PARAMETER},
        {"the Intel NVMe miniport's request", IntelMiniport(0x06, 0, 1), ERROR_INVALID_FUNCTION},
    };
    for (const auto& [what, in, error] : refused) EXPECT_EQ(Send(rst.port, kScsiMiniport, in).result.error, error) << what;
    Bytes small = Rst(2, 0x06, 0, 1);
    // Output cut to 1000 bytes, short of 164 + 4096.
    EXPECT_EQ(rst.port.Control(kScsiMiniport, small, std::span(small).first(1000)).error, ERROR_INVALID_PARAMETER)
        << "an output too small for the data";
}

// A SCSI pass-through request of a 32-bit caller with sense at 48 and data at 80.
Bytes Spt(std::initializer_list<std::uint8_t> cdb, bool dataIn, std::uint32_t length, const Bytes& data = {}) {
    // Header fields: length 44, CDB length at 6, sense length 24 at 7, direction at 8, transfer
    // length at 12 and timeout at 16. The data offset is 80 at 20, the sense offset 48 at 24, and
    // the CDB starts at 28. The device writes the SCSI status at byte 2.
    Bytes in(80 + length);
    in[0] = 44;
    in[6] = static_cast<std::uint8_t>(cdb.size());
    in[7] = 24;
    in[8] = dataIn ? 1 : 0;
    Put32(in, 12, length);
    Put32(in, 16, 2);
    Put32(in, 20, 80);
    Put32(in, 24, 48);
    std::copy(cdb.begin(), cdb.end(), in.begin() + 28);
    std::copy(data.begin(), data.end(), in.begin() + 80);
    return in;
}

// SCSI status values GOOD and CHECK CONDITION, read from byte 2 of the answer.
constexpr std::uint8_t kGood = 0, kCheckCondition = 2;

TEST(UsbNvmeBridge, TwoRequestBridgesNeedTheirCommandFirst) {
    auto drive = std::make_shared<sim::NvmeDrive>(MarkedData());
    sim::UsbNvmeBridge jmicron(sim::NvmeBridgeFamily::JMicron, drive);
    const std::initializer_list<std::uint8_t> dataIn = {0xA1, 0x82, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
    const std::initializer_list<std::uint8_t> commandOut = {0xA1, 0x80, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
    // The data request comes before any command request, so there is nothing to transfer.
    EXPECT_EQ(Send(jmicron, kScsiPassThrough, Spt(dataIn, true, 4096)).out[2], kCheckCondition) << "no command yet";
    Bytes block(512);
    std::memcpy(block.data(), "NVMX", 4);
    block[8] = 0x06;
    block[48] = 1;
    // The block's signature is "NVMX", not "NVME", so the bridge refuses it.
    EXPECT_EQ(Send(jmicron, kScsiPassThrough, Spt(commandOut, false, 512, block)).out[2], kCheckCondition);
    block[3] = 'E';
    // A correct block sent in the data-in direction is refused.
    EXPECT_EQ(Send(jmicron, kScsiPassThrough, Spt(commandOut, true, 512, block)).out[2], kCheckCondition)
        << "a command block sent as data in";
    EXPECT_EQ(Send(jmicron, kScsiPassThrough, Spt(commandOut, false, 512, block)).out[2], kGood);
    const Answer answer = Send(jmicron, kScsiPassThrough, Spt(dataIn, true, 4096));
    EXPECT_EQ(answer.out[2], kGood);
    EXPECT_EQ(Bytes(answer.out.begin() + 80, answer.out.end()), Bytes(4096, 0x10));
    // Each command block serves one data transfer.
    EXPECT_EQ(Send(jmicron, kScsiPassThrough, Spt(dataIn, true, 4096)).out[2], kCheckCondition) << "used up";

    sim::UsbNvmeBridge samsung(sim::NvmeBridgeFamily::Samsung, drive);
    const Bytes logParameters = {0x02, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(Send(samsung, kScsiPassThrough,
                   Spt({0xB5, 0xFE, 0, 6, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0}, false, 512, logParameters))
                  .out[2],
              kGood);
    // The fourth CDB byte, 5, does not match the 6 of the pending command, so the bridge refuses
    // the data request.
    EXPECT_EQ(Send(samsung, kScsiPassThrough, Spt({0xA2, 0xFE, 0, 5, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, true, 4096))
                  .out[2],
              kCheckCondition)
        << "identify data after a log command";
    EXPECT_EQ(Send(samsung, kScsiPassThrough,
                   Spt({0xB5, 0xFE, 0, 6, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0}, false, 512, logParameters))
                  .out[2],
              kGood);
    const Answer log =
        Send(samsung, kScsiPassThrough, Spt({0xA2, 0xFE, 0, 6, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, true, 512));
    EXPECT_EQ(Bytes(log.out.begin() + 80, log.out.end()), Bytes(512, 0x33));
}

TEST(UsbNvmeBridge, OneRequestBridgesCheckTheirBlocks) {
    auto drive = std::make_shared<sim::NvmeDrive>(MarkedData());
    sim::UsbNvmeBridge asmedia(sim::NvmeBridgeFamily::ASMedia, drive);
    sim::UsbNvmeBridge realtek(sim::NvmeBridgeFamily::Realtek, drive);
    // The whole command is in one CDB, with no command request before it.
    const Answer a = Send(asmedia, kScsiPassThrough, Spt({0xE6, 0x02, 0, 0x02, 0, 0, 0, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0}, true, 512));
    EXPECT_EQ(a.out[2], kGood);
    EXPECT_EQ(Bytes(a.out.begin() + 80, a.out.end()), Bytes(512, 0x33));
    // This CDB form is refused by the ASMedia-family bridge, though the Realtek-family bridge
    // below accepts its own form of it.
    EXPECT_EQ(Send(asmedia, kScsiPassThrough, Spt({0xE4, 0, 0x02, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true, 512))
                  .out[2],
              kCheckCondition);
    const Answer r = Send(realtek, kScsiPassThrough, Spt({0xE4, 0, 0x10, 0x06, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true, 4096));
    EXPECT_EQ(Bytes(r.out.begin() + 80, r.out.end()), Bytes(4096, 0x10));
    // The CDB asks for the identify data, but the transfer length is 512 instead of the 4096 it
    // needs.
    EXPECT_EQ(Send(realtek, kScsiPassThrough, Spt({0xE4, 0, 0x10, 0x06, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true, 512))
                  .out[2],
              kCheckCondition)
        << "a length that is not the transfer's";
    EXPECT_EQ(Send(realtek, kAtaPassThrough, Bytes(556)).result.error, ERROR_INVALID_FUNCTION);
    Bytes badDirection = Spt({0xE4, 0, 0x02, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true, 512);
    badDirection[8] = 2;  // unspecified: the port driver passes it on, the bridge refuses the block
    EXPECT_EQ(Send(realtek, kScsiPassThrough, badDirection).out[2], kCheckCondition);
    badDirection[8] = 3;
    // Direction 3 is refused by the port driver before the bridge sees the request.
    EXPECT_EQ(Send(realtek, kScsiPassThrough, badDirection).result.error, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(sim::NvmeBridgeFamilyByName("asmedia"), sim::NvmeBridgeFamily::ASMedia);
    // Names are lowercase family names, and any name that is not a family gives nullopt.
    EXPECT_EQ(sim::NvmeBridgeFamilyByName("sat"), std::nullopt);
}

}  // namespace
