// The NVMe transports against the simulated drive behind each of its fronts: the bytes of
// every request, the success tests, the retries and fallbacks, and every handle closed.
#include <cstring>

#include "nvme_fixture.h"

namespace {

using namespace nvme_test;
using platform::BYTE;
using platform::FALSE;
using platform::TRUE;

// A block of `size` zeros with little-endian fields and byte strings at their offsets.
struct Field {
    // A Field is one run of bytes that BlockOf places at an offset.
    std::size_t offset;
    Bytes bytes;
};
// The bytes are little-endian, lowest first: 0x12345678 becomes 78h 56h 34h 12h.
Field U32(std::size_t offset, std::uint32_t value) {
    return {offset, {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                     static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)}};
}
// The bytes are the text's characters without its terminating zero.
Field Text(std::size_t offset, const char* text) { return {offset, Bytes(text, text + std::strlen(text))}; }
// Fields are copied in order, so a later one overwrites an earlier one where they overlap; every
// field must end within size.
Bytes BlockOf(std::size_t size, std::initializer_list<Field> fields) {
    Bytes block(size);
    for (const Field& field : fields) std::copy(field.bytes.begin(), field.bytes.end(), block.begin() + field.offset);
    return block;
}
// The range from offset for size bytes must lie within bytes.
Bytes Slice(const Bytes& bytes, std::size_t offset, std::size_t size) {
    return Bytes(bytes.begin() + offset, bytes.begin() + offset + size);
}

// The storage protocol query as the drive's driver must receive it.
Bytes StorageQuery(std::uint32_t dataType, std::uint32_t value, std::uint32_t subValue) {
    // 4144 is 48 header bytes plus a 4096-byte data area, and the answer's data starts at offset
    // 48. The tests pass data type 1 with value 1 for the controller identify and 2 with 2 for the
    // health log; subValue names the namespace.
    return BlockOf(4144, {U32(0, 49), U32(8, 3), U32(12, dataType), U32(16, value), U32(20, subValue), U32(24, 40),
                          U32(28, 4096)});
}

class StorageQueryTest : public NvmeTest {};

TEST_F(StorageQueryTest, IdentifySendsTheProtocolQueryAndTakesTheDataAtOffset48) {
    const auto drive = MakeDrive();
    AddPhysicalDrive(2, drive);
    BYTE identify[4096] = {};
    // The 4096 bytes of the answer's data area land in the caller's buffer.
    ASSERT_EQ(Closed(smart_.DoIdentifyDeviceNVMeStorageQuery(2, identify)), TRUE);
    EXPECT_EQ(ToBytes(identify, 4096), ToBytes(drive->OwnData().controller));

    // The physical drive gets one handle, opened for reading and writing with shared access.
    const auto opens = Opens();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].target, L"\\\\.\\PhysicalDrive2");
    EXPECT_EQ(opens[0].access, platform::GENERIC_READ | platform::GENERIC_WRITE);
    EXPECT_EQ(opens[0].shareMode, platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE);
    EXPECT_EQ(opens[0].disposition, platform::OPEN_EXISTING);
    EXPECT_EQ(opens[0].flags, platform::FILE_ATTRIBUTE_NORMAL);
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The input and output buffers are the same 4144 bytes.
    EXPECT_EQ(requests[0].code, kStorageQueryProperty);
    EXPECT_EQ(requests[0].inSize, 4144u);
    EXPECT_EQ(requests[0].outSize, 4144u);
    EXPECT_EQ(requests[0].input, StorageQuery(1, 1, 0));
}

TEST_F(StorageQueryTest, IdentifyFailsWithoutAnAnswerOrWithZeros) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"no drive", [] {}},
        {"a driver without protocol queries",
         [&] { AddPhysicalDrive(2, MakeDrive())->SetProtocolQuerySupported(false); }},
        {"the request fails", [&] { AddPhysicalDrive(2, MakeDrive()), FailRequests(kStorageQueryProperty); }},
        {"controller data of zeros", [&] { AddPhysicalDrive(2, MakeDrive({{}, {}, HandMadeHealthLog()})); }},
    };
    for (const Case& c : cases) {
        // Each case starts with no drive and no faults, so one case's drive or failure does not
        // carry into the next.
        machine_.RemoveDevice(L"\\\\.\\PhysicalDrive2");
        machine_.faults().Clear();
        c.arrange();
        BYTE identify[4096];
        // A 5Ah fill shows whether a failed identify wrote anything into the caller's buffer.
        std::memset(identify, 0x5A, sizeof(identify));
        // Every case fails and leaves the buffer untouched, including an answer whose controller
        // block is all zeros although the request itself succeeded.
        EXPECT_EQ(Closed(smart_.DoIdentifyDeviceNVMeStorageQuery(2, identify)), FALSE) << c.what;
        EXPECT_EQ(ToBytes(identify, 4096), Bytes(4096, 0x5A)) << c.what << ": the caller's buffer changed";
    }
    // A null buffer fails with no drive installed.
    EXPECT_EQ(smart_.DoIdentifyDeviceNVMeStorageQuery(2, nullptr), FALSE);
    // Also when the drive would answer: there is nowhere to put its data.
    machine_.RemoveDevice(L"\\\\.\\PhysicalDrive2");
    AddPhysicalDrive(2, MakeDrive());
    // With a drive present, a null buffer still fails.
    EXPECT_EQ(Closed(smart_.DoIdentifyDeviceNVMeStorageQuery(2, nullptr)), FALSE);
}

TEST_F(StorageQueryTest, HealthLogIsAskedForNamespaceZeroThenForAllNamespaces) {
    const auto drive = MakeDrive();
    AddPhysicalDrive(0, drive);
    oculon::ATA_SMART_INFO record;
    // The first request asks for namespace 0, and the log lands in SmartReadData.
    ASSERT_EQ(Closed(smart_.GetSmartAttributeNVMeStorageQuery(0, record)), TRUE);
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_EQ(Requests()[0].input, StorageQuery(2, 2, 0));
    EXPECT_EQ(ToBytes(record.SmartReadData, 512), ToBytes(drive->OwnData().healthLog));

    // A controller that takes only FFFFFFFFh for its own log: the first request fails.
    machine_.trace().Clear();
    // The drive now refuses the log for namespace 0, so the transport has to retry with namespace
    // FFFFFFFFh.
    drive->SetHealthLogForNamespaceZero(false);
    oculon::ATA_SMART_INFO retried;
    ASSERT_EQ(Closed(smart_.GetSmartAttributeNVMeStorageQuery(0, retried)), TRUE);
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].result);
    EXPECT_EQ(requests[1].input, StorageQuery(2, 2, 0xFFFFFFFF));
    EXPECT_EQ(ToBytes(retried.SmartReadData, 512), ToBytes(drive->OwnData().healthLog));
}

TEST_F(StorageQueryTest, HealthLogThatFailsTwiceStillCopiesTheDataArea) {
    AddPhysicalDrive(0, MakeDrive());
    // Both the namespace-0 request and its retry fail.
    FailRequests(kStorageQueryProperty);
    oculon::ATA_SMART_INFO record;
    std::memset(record.SmartReadData, 0x77, 512);
    EXPECT_EQ(Closed(smart_.GetSmartAttributeNVMeStorageQuery(0, record)), FALSE);
    EXPECT_EQ(Requests().size(), 2u);
    // Even so, SmartReadData takes the answer's data area, zeros here, in place of its 77h fill,
    // and the call returns FALSE.
    EXPECT_EQ(ToBytes(record.SmartReadData, 512), Bytes(512, 0));
}

// The Intel NVMe miniport request for one command (opcode, namespace id, dword 10).
Bytes IntelMiniportRequest(std::uint8_t opcode, std::uint32_t nsid, std::uint32_t cdw10) {
    // The block is 4248 bytes: a header with the miniport signature, then the command with the
    // opcode at 52, the namespace id at 56 and dword 10 at 92, then the 4096-byte data area.
    // Offset 0 holds 28, and offset 24 holds 4220, which is 4248 minus those 28.
    return BlockOf(4248, {U32(0, 28), Text(4, "NvmeMini"), U32(12, 40), U32(16, 0xE0002000), U32(24, 4220),
                          {52, {opcode}}, U32(56, nsid), U32(92, cdw10), U32(132, 2), U32(140, 4096),
                          U32(148, 4248)});
}

class IntelMiniportTest : public NvmeTest {
protected:
    std::shared_ptr<sim::NvmeDrive> Install(sim::NvmeDrive::Data data = HandMadeDrive()) {
        auto drive = MakeDrive(std::move(data));
        // Drive 1 answers through SCSI port 3, so its commands go to \\.\SCSI3:.
        AddBehindIntelMiniport(1, drive, 3);
        return drive;
    }
};

TEST_F(IntelMiniportTest, TheScsiPathIsTheDrivesPort) {
    Install();
    // GetScsiPath reads the drive's port number with an address query and builds the port's device
    // path from it.
    EXPECT_EQ(Closed(oculon::CAtaSmart::GetScsiPath(L"\\\\.\\PhysicalDrive1")), L"\\\\.\\SCSI3:");
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].code, kScsiGetAddress);
    EXPECT_EQ(requests[0].inSize, 0u);
    // The address query takes no input and expects 8 bytes back.
    EXPECT_EQ(requests[0].outSize, 8u);
    EXPECT_EQ(Opens()[0].flags, platform::FILE_ATTRIBUTE_NORMAL);
    // A device that does not tell its address has no port path.
    AddPhysicalDrive(4, MakeDrive());
    // A plain physical drive does not answer the address query, and drive 9 does not exist; both
    // give an empty path.
    EXPECT_EQ(Closed(oculon::CAtaSmart::GetScsiPath(L"\\\\.\\PhysicalDrive4")), L"");
    EXPECT_EQ(Closed(oculon::CAtaSmart::GetScsiPath(L"\\\\.\\PhysicalDrive9")), L"");
    // Nor does one whose answer stops before its port number.
    machine_.faults().Inject({.call = "DeviceIoControl", .code = kScsiGetAddress, .replyBytes = 4});
    EXPECT_EQ(Closed(oculon::CAtaSmart::GetScsiPath(L"\\\\.\\PhysicalDrive1")), L"");
}

TEST_F(IntelMiniportTest, IdentifyAndHealthLogGoToThePortWithTheirCommands) {
    const auto drive = Install();
    BYTE identify[4096] = {};
    ASSERT_EQ(Closed(smart_.DoIdentifyDeviceNVMeIntel(1, identify)), TRUE);
    EXPECT_EQ(ToBytes(identify, 4096), ToBytes(drive->OwnData().controller));
    oculon::ATA_SMART_INFO record;
    ASSERT_EQ(Closed(smart_.GetSmartAttributeNVMeIntel(1, record)), TRUE);
    EXPECT_EQ(ToBytes(record.SmartReadData, 512), ToBytes(drive->OwnData().healthLog));

    const auto requests = Requests();
    // Each operation queries the drive's address first and then sends its command to the port,
    // which makes four requests in all.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1].target, L"\\\\.\\SCSI3:");
    EXPECT_EQ(requests[1].code, kScsiMiniport);
    EXPECT_EQ(requests[1].outSize, 4248u);
    // Opcode 06h is identify; dword 10 of 1 asks for the controller data, with namespace 0.
    EXPECT_EQ(requests[1].input, IntelMiniportRequest(0x06, 0, 1));
    // Opcode 02h reads a log page for all namespaces. Dword 10 of 0x007F0002 asks for log 2 with
    // 7Fh in the upper half, a zero-based count of 128 dwords, which is the 512 bytes of the log.
    EXPECT_EQ(requests[3].input, IntelMiniportRequest(0x02, 0xFFFFFFFF, 0x007F0002));
    // A drive that answers, but nowhere to put its data.
    EXPECT_EQ(Closed(smart_.DoIdentifyDeviceNVMeIntel(1, nullptr)), FALSE);
}

TEST_F(IntelMiniportTest, SamsungFallbackAsksForTheLogWithADwordCountOfZero) {
    const auto drive = Install();
    oculon::ATA_SMART_INFO record;
    ASSERT_EQ(Closed(smart_.GetSmartAttributeNVMeSamsung2(1, record)), TRUE);
    // Dword 10 of 0x00000002 has a zero-based count of 0, so it asks for one dword, 4 bytes, of
    // the log.
    EXPECT_EQ(Requests().back().input, IntelMiniportRequest(0x02, 0xFFFFFFFF, 0x00000002));
    // The drive answers the one dword asked for.
    Bytes expected(512);
    std::copy_n(drive->OwnData().healthLog.begin(), 4, expected.begin());
    EXPECT_EQ(ToBytes(record.SmartReadData, 512), expected);
}

TEST_F(IntelMiniportTest, AnswerWithoutBytesInItsFirst512IsNoAnswer) {
    sim::NvmeDrive::Data data = HandMadeDrive();
    // Only the first 512 bytes of the controller block decide whether anything came back; a set
    // byte at 600 does not count.
    std::fill_n(data.controller.begin(), 512, std::uint8_t{0});
    data.controller[600] = 1;
    // A log of zeros is refused on this path too, and the record keeps its 77h fill.
    data.healthLog = {};
    Install(data);
    BYTE identify[4096];
    std::memset(identify, 0x5A, sizeof(identify));
    EXPECT_EQ(Closed(smart_.DoIdentifyDeviceNVMeIntel(1, identify)), FALSE);
    EXPECT_EQ(ToBytes(identify, 4096), Bytes(4096, 0x5A));
    oculon::ATA_SMART_INFO record;
    std::memset(record.SmartReadData, 0x77, 512);
    EXPECT_EQ(Closed(smart_.GetSmartAttributeNVMeIntel(1, record)), FALSE);
    EXPECT_EQ(ToBytes(record.SmartReadData, 512), Bytes(512, 0x77));
}

TEST_F(IntelMiniportTest, NoPortNoRequest) {
    AddPhysicalDrive(1, MakeDrive());  // tells no address
    BYTE identify[4096] = {};
    EXPECT_EQ(Closed(smart_.DoIdentifyDeviceNVMeIntel(1, identify)), FALSE);
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].code, kScsiGetAddress);
    // Only the physical drive is opened; without a port no miniport request is sent.
    EXPECT_EQ(Opens().size(), 1u);
}

// The Intel RST request for one command to the drive at `pathId`.
Bytes RstRequest(std::uint8_t pathId, std::uint8_t opcode, std::uint32_t nsid, std::uint32_t cdw10) {
    // The block is 4260 bytes: a 164-byte header and command, then the 4096-byte data area, whose
    // offset 164 is at 116 and length at 120. Offset 28 holds 1 and the path id, the opcode is at
    // 32, the namespace id at 36 and dword 10 at 72. The 4232 at 24 is 4260 minus the 28 at 0.
    return BlockOf(4260, {U32(0, 28), Text(4, "IntelNvm"), U32(12, 10), U32(16, 0xF0002808), U32(24, 4232),
                          {28, {1, pathId}}, {32, {opcode}}, U32(36, nsid), U32(72, cdw10), U32(116, 164),
                          U32(120, 4096)});
}

class IntelRstTest : public NvmeTest {
protected:
    std::shared_ptr<sim::NvmeDrive> Install(sim::NvmeDrive::Data data = HandMadeDrive()) {
        auto drive = MakeDrive(std::move(data));
        // Drive 1 sits at path 1 on RST port 2.
        AddBehindRst(1, drive, 2, 1);
        return drive;
    }
};

TEST_F(IntelRstTest, IdentifyAsksForTheNamespaceThenTheControllerInOneBuffer) {
    const auto drive = Install();
    BYTE identify[4096] = {};
    // -7 is a value the identify must overwrite with the namespace size.
    int size = -7;
    ASSERT_EQ(Closed(smart_.DoIdentifyDeviceNVMeIntelRst(1, -1, -1, identify, &size)), TRUE);
    EXPECT_EQ(ToBytes(identify, 4096), ToBytes(drive->OwnData().controller));
    EXPECT_EQ(size, 1000204);

    const auto opens = Opens();
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[1].target, L"\\\\.\\Scsi2:");
    // The port is opened with flags 0, unlike the physical drive, which gets
    // FILE_ATTRIBUTE_NORMAL.
    EXPECT_EQ(opens[1].flags, 0u);
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].code, kScsiGetAddress);
    EXPECT_EQ(requests[1].code, kScsiMiniport);
    EXPECT_EQ(requests[1].inSize, 4260u);
    // The first request identifies namespace 1, with dword 10 of 0, at path 1.
    EXPECT_EQ(requests[1].input, RstRequest(1, 0x06, 1, 0));
    // The second request: the controller's command, the data area zeroed, the rest as the
    // first answer left it.
    const Bytes& second = requests[2].input;
    // Command bytes 32 to 95 match a controller identify: namespace 0 and dword 10 of 1.
    EXPECT_EQ(Slice(second, 32, 64), Slice(RstRequest(1, 0x06, 0, 1), 32, 64));
    EXPECT_EQ(Slice(second, 0, 32), Slice(requests[1].input, 0, 32));
    EXPECT_EQ(Slice(second, 164, 4096), Bytes(4096, 0));
    // A drive that answers, but nowhere to put its data; a namespace size nobody asked for.
    EXPECT_EQ(Closed(smart_.DoIdentifyDeviceNVMeIntelRst(1, -1, -1, nullptr, &size)), FALSE);
    // A null size pointer still succeeds; the namespace size is simply not stored.
    EXPECT_EQ(Closed(smart_.DoIdentifyDeviceNVMeIntelRst(1, -1, -1, identify, nullptr)), TRUE);
}

TEST_F(IntelRstTest, NamespaceSizeUsesTheFormattedLbaFormat) {
    struct Case {
        const char* what;
        sim::NvmeIdentifyBlock ns;
        int size;  // -7: left as it was
    };
    // The size is in whole millions of bytes. 1,953,525,168 blocks of 512 bytes and 244,190,646
    // blocks of 4096 bytes both make 1,000,204,886,016 bytes, so 1000204; 1,000,000 blocks of
    // 65536 bytes give 65536. Exponents 9, 12 and 16 are used, while 8, 17, 64 and 255 leave -7. A
    // format byte of 0x11 picks format 1.
    const Case cases[] = {
        {"512-byte blocks of format 0", Namespace(1953525168, {9, 12}, 0), 1000204},
        {"4 KiB blocks of format 1 in use", Namespace(244190646, {9, 12}, 1), 1000204},
        {"4 KiB blocks of format 0", Namespace(244190646, {12}, 0), 1000204},
        {"format bits above 3 ignored", Namespace(244190646, {9, 12}, 0x11), 1000204},
        {"64 KiB blocks", Namespace(1000000, {16}), 65536},
        {"exponent 8", Namespace(1000000, {8}), -7},
        {"exponent 17", Namespace(1000000, {17}), -7},
        {"exponent 64", Namespace(1000000, {64}), -7},
        {"exponent 255", Namespace(1000000, {255}), -7},
        {"the real namespace, 4 KiB blocks in use", RealDrive().namespaces[0], 1073},
    };
    for (const Case& c : cases) {
        sim::NvmeDrive::Data data = HandMadeDrive();
        data.namespaces = {c.ns};
        Install(data);
        BYTE identify[4096] = {};
        int size = -7;
        EXPECT_EQ(Closed(smart_.DoIdentifyDeviceNVMeIntelRst(1, -1, -1, identify, &size)), TRUE) << c.what;
        EXPECT_EQ(size, c.size) << c.what;
    }
}

TEST_F(IntelRstTest, AFailedNamespaceIdentifyLeavesTheSizeAndStillAsksTheController) {
    sim::NvmeDrive::Data data = HandMadeDrive();
    data.namespaces.clear();  // namespace 1 is refused
    const auto drive = Install(data);
    BYTE identify[4096] = {};
    int size = 123;
    ASSERT_EQ(Closed(smart_.DoIdentifyDeviceNVMeIntelRst(1, -1, -1, identify, &size)), TRUE);
    EXPECT_EQ(size, 123);
    EXPECT_EQ(ToBytes(identify, 4096), ToBytes(drive->OwnData().controller));
    // There are three requests: the address query, the refused namespace identify and the
    // controller identify.
    EXPECT_EQ(Requests().size(), 3u);
    EXPECT_FALSE(Requests()[1].result);
    // No size wanted at all.
    EXPECT_EQ(Closed(smart_.DoIdentifyDeviceNVMeIntelRst(1, -1, -1, identify, nullptr)), TRUE);
}

TEST_F(IntelRstTest, WithoutADriveNumberTheGivenPortAndPathAreUsedWithoutAnAddressQuery) {
    const auto drive = MakeDrive();
    AddBehindRst(3, drive, 2, 5);
    BYTE identify[4096] = {};
    int size = 0;
    // Drive -1 means no address query is made; port 2 and path 0x105 are used as given, and the
    // identify still reaches the drive at path 5.
    ASSERT_EQ(Closed(smart_.DoIdentifyDeviceNVMeIntelRst(-1, 2, 0x105, identify, &size)), TRUE);
    oculon::ATA_SMART_INFO record;
    ASSERT_EQ(Closed(smart_.GetSmartAttributeNVMeIntelRst(-1, 2, 5, record)), TRUE);
    EXPECT_EQ(ToBytes(record.SmartReadData, 512), ToBytes(drive->OwnData().healthLog));
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& request : requests) EXPECT_EQ(request.code, kScsiMiniport);
    // The log request carries path id 5, as the call gave it.
    EXPECT_EQ(requests[2].input, RstRequest(5, 0x02, 0xFFFFFFFF, 0x007F0002));
}

TEST_F(IntelRstTest, HealthLogOfZerosIsTakenAndFailuresLeaveTheRecord) {
    sim::NvmeDrive::Data data = HandMadeDrive();
    // An all-zero log is accepted and copied on this path, unlike behind the Intel miniport.
    data.healthLog = {};
    Install(data);
    oculon::ATA_SMART_INFO record;
    std::memset(record.SmartReadData, 0x77, 512);
    EXPECT_EQ(Closed(smart_.GetSmartAttributeNVMeIntelRst(1, -1, -1, record)), TRUE);
    EXPECT_EQ(ToBytes(record.SmartReadData, 512), Bytes(512, 0));

    // The address cannot be read, the port does not open, the request fails.
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"no address", [&] { FailRequests(kScsiGetAddress); }},
        {"no port",
         [&] {
             machine_.faults().Inject({.call = "CreateFile", .target = L"\\\\.\\Scsi2:", .count = sim::Fault::kForever,
                                       .error = platform::ERROR_FILE_NOT_FOUND});
         }},
        {"the request fails", [&] { FailRequests(kScsiMiniport); }},
    };
    for (const Case& c : cases) {
        machine_.faults().Clear();
        c.arrange();
        // The trace is cleared after arranging, so Opens counts only this case's calls.
        machine_.trace().Clear();
        std::memset(record.SmartReadData, 0x77, 512);
        BYTE identify[4096];
        std::memset(identify, 0x5A, sizeof(identify));
        int size = 9;
        EXPECT_EQ(Closed(smart_.GetSmartAttributeNVMeIntelRst(1, -1, -1, record)), FALSE) << c.what;
        EXPECT_EQ(Closed(smart_.DoIdentifyDeviceNVMeIntelRst(1, -1, -1, identify, &size)), FALSE) << c.what;
        EXPECT_EQ(ToBytes(record.SmartReadData, 512), Bytes(512, 0x77)) << c.what;
        EXPECT_EQ(ToBytes(identify, 4096), Bytes(4096, 0x5A)) << c.what;
        EXPECT_EQ(size, 9) << c.what;
        if (std::string(c.what) == "no address") {
            EXPECT_EQ(Opens().size(), 2u) << "only the physical drive, once per operation";
        }
    }
}

// One SCSI pass-through request of a bridge exchange as the bridge must receive it: the
// 44-byte header, sense and data at the bridge's offsets, and what the data area holds.
struct BridgeRequestBytes {
    // These are the command block length, the sense length and the direction flag: 0 where the
    // request sends its data area, as the first JMicron and Samsung requests do, and 1 where it
    // receives the answer.
    std::uint8_t cdbLength, senseLength, dataIn;
    // These give the bytes moved and where the sense and data areas start within the request.
    std::uint32_t transfer, senseOffset, dataOffset;
    Bytes cdb;
    Bytes dataSent;  // the start of the data area
};

// The request size is dataOffset plus transfer, so JMicron's identify read is 68 + 4096 = 4164
// bytes. The header's first byte is 44, and the command block starts at 28.
Bytes BridgeInput(const BridgeRequestBytes& r) {
    Bytes input = BlockOf(r.dataOffset + r.transfer,
                          {{0, {44}}, {6, {r.cdbLength, r.senseLength, r.dataIn}}, U32(12, r.transfer), U32(16, 2),
                           U32(20, r.dataOffset), U32(24, r.senseOffset), {28, r.cdb}});
    std::copy(r.dataSent.begin(), r.dataSent.end(), input.begin() + r.dataOffset);
    return input;
}

// The command bytes are zero-padded or cut to length.
Bytes Cdb(std::initializer_list<std::uint8_t> bytes, std::size_t length) {
    Bytes cdb(bytes);
    cdb.resize(length);
    return cdb;
}

// These are the parameter blocks that the first JMicron request sends, one for identify and one
// for the log.
const Bytes kJMicronIdentifyBlock = BlockOf(512, {Text(0, "NVME"), {8, {0x06}}, U32(48, 1)});
const Bytes kJMicronLogBlock =
    BlockOf(512, {Text(0, "NVME"), {8, {0x02}}, {10, {0x56}}, U32(12, 0xFFFFFFFF), {33, {0x40, 0x7A}},
                  U32(48, 0x007F0002)});

struct BridgeCase {
    sim::NvmeBridgeFamily family;
    const char* name;
    std::vector<BridgeRequestBytes> identify;
    std::vector<BridgeRequestBytes> healthLog;
};

// JMicron and Samsung send a parameter block first and read the answer in a second request, while
// ASMedia and Realtek read in a single request. Sense and data sit at 44 and 68 for JMicron and
// Samsung, and at 48 and 80 for the other two.
std::vector<BridgeCase> BridgeCases() {
    using F = sim::NvmeBridgeFamily;
    return {
        {F::JMicron,
         "JMicron",
         {{12, 24, 0, 512, 44, 68, Cdb({0xA1, 0x80, 0, 0, 0x02}, 12), kJMicronIdentifyBlock},
          {12, 24, 1, 4096, 44, 68, Cdb({0xA1, 0x82, 0, 0, 0x02}, 12), kJMicronIdentifyBlock}},
         {{12, 24, 0, 512, 44, 68, Cdb({0xA1, 0x80, 0, 0, 0x02}, 12), kJMicronLogBlock},
          {12, 24, 1, 512, 44, 68, Cdb({0xA1, 0x82, 0, 0, 0x02}, 12), {}}}},
        {F::Samsung,
         "Samsung",
         {{16, 24, 0, 4096, 44, 68, Cdb({0xB5, 0xFE, 0, 0x05, 0, 0, 0, 0, 0, 0x40}, 16), {0x01}},
          {16, 24, 1, 4096, 44, 68, Cdb({0xA2, 0xFE, 0, 0x05, 0, 0, 0, 0, 0x01, 0}, 16), {}}},
         {{16, 24, 0, 512, 44, 68, Cdb({0xB5, 0xFE, 0, 0x06, 0, 0, 0, 0, 0, 0x40}, 16), {0x02, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
          {16, 24, 1, 512, 44, 68, Cdb({0xA2, 0xFE, 0, 0x06, 0, 0, 0, 0, 0x01, 0}, 16), {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}}}},
        {F::ASMedia,
         "ASMedia",
         {{16, 24, 1, 4096, 48, 80, Cdb({0xE6, 0x06, 0, 0x01}, 16), {}}},
         {{16, 24, 1, 512, 48, 80, Cdb({0xE6, 0x02, 0, 0x02, 0, 0, 0, 0x7F}, 16), {}}}},
        {F::Realtek,
         "Realtek",
         {{16, 32, 1, 4096, 48, 80, Cdb({0xE4, 0x00, 0x10, 0x06, 0x01}, 16), {}}},
         {{16, 32, 1, 512, 48, 80, Cdb({0xE4, 0x00, 0x02, 0x02, 0x00}, 16), {}}}},
    };
}

struct BridgeOperations {
    platform::BOOL (oculon::CAtaSmart::*identify)(int, BYTE*);
    platform::BOOL (oculon::CAtaSmart::*healthLog)(int, oculon::ATA_SMART_INFO&);
};

// Realtek leaves the switch so that the closing return covers it; every family maps to its own
// identify and log methods.
BridgeOperations OperationsOf(sim::NvmeBridgeFamily family) {
    using C = oculon::CAtaSmart;
    switch (family) {
        case sim::NvmeBridgeFamily::Samsung: return {&C::DoIdentifyDeviceNVMeSamsung, &C::GetSmartAttributeNVMeSamsung};
        case sim::NvmeBridgeFamily::JMicron: return {&C::DoIdentifyDeviceNVMeJMicron, &C::GetSmartAttributeNVMeJMicron};
        case sim::NvmeBridgeFamily::ASMedia: return {&C::DoIdentifyDeviceNVMeASMedia, &C::GetSmartAttributeNVMeASMedia};
        case sim::NvmeBridgeFamily::Realtek: break;
    }
    return {&C::DoIdentifyDeviceNVMeRealtek, &C::GetSmartAttributeNVMeRealtek};
}

class UsbNvmeBridgeTest : public NvmeTest {
protected:
    platform::BOOL Identify(sim::NvmeBridgeFamily family, BYTE* identify) {
        // Calls the family's identify method on physical drive 3 through the member pointer.
        return Closed((smart_.*OperationsOf(family).identify)(3, identify));
    }
    platform::BOOL HealthLog(sim::NvmeBridgeFamily family, oculon::ATA_SMART_INFO& record) {
        return Closed((smart_.*OperationsOf(family).healthLog)(3, record));
    }

    // Each request must be a SCSI pass-through whose input and output sizes both equal the
    // expected block, and whose bytes match it exactly.
    void ExpectRequests(const std::vector<BridgeRequestBytes>& expected, const char* what) {
        const auto requests = Requests();
        ASSERT_EQ(requests.size(), expected.size()) << what;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const Bytes input = BridgeInput(expected[i]);
            EXPECT_EQ(requests[i].code, kScsiPassThrough) << what;
            EXPECT_EQ(requests[i].inSize, input.size()) << what << " request " << i + 1;
            EXPECT_EQ(requests[i].outSize, input.size()) << what << " request " << i + 1;
            EXPECT_EQ(requests[i].input, input) << what << " request " << i + 1;
        }
    }
};

TEST_F(UsbNvmeBridgeTest, EachBridgeCarriesIdentifyAndTheHealthLogInItsOwnRequests) {
    for (const BridgeCase& c : BridgeCases()) {
        const auto drive = MakeDrive();
        AddBridge(3, c.family, drive);
        // Clearing after AddBridge keeps the setup calls out of the request list.
        machine_.trace().Clear();
        BYTE identify[4096] = {};
        ASSERT_EQ(Identify(c.family, identify), TRUE) << c.name;
        EXPECT_EQ(ToBytes(identify, 4096), ToBytes(drive->OwnData().controller)) << c.name;
        ExpectRequests(c.identify, c.name);
        // Each bridge is reached through the physical drive's own handle.
        EXPECT_EQ(Opens()[0].target, L"\\\\.\\PhysicalDrive3");

        machine_.trace().Clear();
        oculon::ATA_SMART_INFO record;
        ASSERT_EQ(HealthLog(c.family, record), TRUE) << c.name;
        EXPECT_EQ(ToBytes(record.SmartReadData, 512), ToBytes(drive->OwnData().healthLog)) << c.name;
        ExpectRequests(c.healthLog, c.name);
    }
    // Of the bridge operations only the Realtek log read names itself in the log.
    EXPECT_EQ(Log(), std::vector<std::wstring>{L"GetSmartAttributeNVMeRealtek"});
}

TEST_F(UsbNvmeBridgeTest, AnUnchangedJMicronBlockIsNoAnswer) {
    auto bridge = AddBridge(3, sim::NvmeBridgeFamily::JMicron, MakeDrive());
    // The bridge answers without writing data, so the JMicron identify gets its block back as it
    // was sent.
    bridge->Knobs() = {.withoutData = true};
    BYTE identify[4096];
    std::memset(identify, 0x5A, sizeof(identify));
    EXPECT_EQ(Identify(sim::NvmeBridgeFamily::JMicron, identify), FALSE);
    // On failure the identify buffer is zeroed rather than left with its 5Ah fill.
    EXPECT_EQ(ToBytes(identify, 4096), Bytes(4096, 0));
    // The log's second request starts from zeros, so nothing came back there either.
    oculon::ATA_SMART_INFO record;
    EXPECT_EQ(HealthLog(sim::NvmeBridgeFamily::JMicron, record), FALSE);
}

TEST_F(UsbNvmeBridgeTest, AnswersOfZerosAndRefusedRequestsAreNoAnswer) {
    for (const BridgeCase& c : BridgeCases()) {
        // The drive's controller block, namespace and log are all zeros.
        AddBridge(3, c.family, MakeDrive({{}, {}, {}}));
        BYTE identify[4096];
        std::memset(identify, 0x5A, sizeof(identify));
        EXPECT_EQ(Identify(c.family, identify), FALSE) << c.name;
        EXPECT_EQ(ToBytes(identify, 4096), Bytes(4096, 0)) << c.name;
        oculon::ATA_SMART_INFO record;
        std::memset(record.SmartReadData, 0x77, 512);
        EXPECT_EQ(HealthLog(c.family, record), FALSE) << c.name;
        // Identify zeroes its buffer when it fails, but the log read leaves SmartReadData as it
        // was.
        EXPECT_EQ(ToBytes(record.SmartReadData, 512), Bytes(512, 0x77)) << c.name;
    }
    // A bridge of another family refuses the blocks with a check condition; the Samsung log
    // read then still has its parameter bytes (FFh) in the data area, which is no answer.
    for (const BridgeCase& bridge : BridgeCases()) {
        AddBridge(3, bridge.family, MakeDrive());
        // Each family's requests are sent to every other family's bridge.
        for (const BridgeCase& sent : BridgeCases()) {
            if (sent.family == bridge.family) continue;
            BYTE identify[4096] = {};
            oculon::ATA_SMART_INFO record;
            EXPECT_EQ(Identify(sent.family, identify), FALSE) << sent.name << " to " << bridge.name;
            EXPECT_EQ(HealthLog(sent.family, record), FALSE) << sent.name << " to " << bridge.name;
        }
    }
}

TEST_F(UsbNvmeBridgeTest, FailuresOfTheDriveOrTheRequestGiveFalse) {
    for (const BridgeCase& c : BridgeCases()) {
        machine_.faults().Clear();
        // Removing the drive first means the first identify finds nothing to open.
        machine_.RemoveDevice(L"\\\\.\\PhysicalDrive3");
        BYTE identify[4096];
        EXPECT_EQ(Identify(c.family, identify), FALSE) << c.name << ": no drive";
        EXPECT_EQ(Identify(c.family, nullptr), FALSE) << c.name;
        AddBridge(3, c.family, MakeDrive());
        machine_.trace().Clear();
        // A null buffer is refused before any handle is opened.
        EXPECT_EQ(Identify(c.family, nullptr), FALSE) << c.name;
        EXPECT_TRUE(Opens().empty()) << c.name << ": a null buffer opens nothing";
        // The last request of the exchange fails.
        FailRequests(kScsiPassThrough, 1, static_cast<int>(c.identify.size()) - 1);
        EXPECT_EQ(Identify(c.family, identify), FALSE) << c.name;
        // The failed exchange still leaves the caller's buffer zeroed.
        EXPECT_EQ(ToBytes(identify, 4096), Bytes(4096, 0)) << c.name;
    }
}

}  // namespace
