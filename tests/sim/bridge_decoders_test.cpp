// The bridge chips' decoding of every family's command blocks, pinned with the blocks written
// out byte by byte: each command at each device position reaches the drive, and every block of
// another family, a block with a checked byte or its data-phase flag wrong, a wrong data phase
// and a wrong transfer length are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "sim/devices/ata_bridge_layer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using sim::BridgeFamily;

// The one control code the bridge answers in these tests; the last test shows a different code
// refused as an unknown function.
constexpr platform::DWORD kScsiPassThrough = 0x4D004;

// Indexes both FamilyBlocks::blocks and, for the three reads, the expected contents in the first
// test, so its order must match both tables.
enum Command { kIdentify, kReadData, kReadThresholds, kEnable };

// One family's four command blocks in Command order, kept as text for Cdb to parse; name only
// labels failures.
struct FamilyBlocks {
    BridgeFamily family;
    const char* name;
    const char* blocks[4];  // hexadecimal, T the device position
};

// The order matters: the last test takes SAT as entry 0 and JMicron as entry 5. Block lengths
// differ by family, from Logitec's 10 bytes to Prolific's and Cypress's 16. SAT and ASM1352R
// blocks differ only in byte 1 (08 or 06 against 1C), so that byte alone must tell those two
// families apart.
constexpr FamilyBlocks kFamilies[] = {
    {BridgeFamily::Sat, "SAT",
     {"A1 08 0E 00 01 00 00 00 T EC 00 00", "A1 08 0E D0 01 01 4F C2 T B0 00 00", "A1 08 0E D1 01 01 4F C2 T B0 00 00",
      "A1 06 0E D8 00 01 4F C2 T B0 00 00"}},
    {BridgeFamily::Sunplus, "Sunplus",
     {"F8 00 22 10 01 00 01 00 00 00 T EC", "F8 00 22 10 01 D0 01 00 4F C2 T B0", "F8 00 22 10 01 D1 01 01 4F C2 T B0",
      "F8 00 22 10 01 D8 01 00 4F C2 T B0"}},
    {BridgeFamily::IoData, "IO-DATA",
     {"E3 00 00 01 01 00 00 T EC 00 00 00", "E3 00 D0 00 00 4F C2 T B0 00 00 00", "E3 00 D1 00 00 4F C2 T B0 00 00 00",
      "E3 00 D8 00 00 4F C2 T B0 00 00 00"}},
    {BridgeFamily::Logitec, "Logitec",
     {"E0 00 00 00 00 00 00 T EC 4C", "E0 00 D0 00 00 4F C2 T B0 4C", "E0 00 D1 00 00 4F C2 T B0 4C",
      "E0 00 D8 00 00 4F C2 T B0 4C"}},
    {BridgeFamily::BridgePr, "PROLIFIC",
     {"D8 15 00 00 06 7B 00 00 02 00 01 00 00 00 T EC", "D8 15 00 D0 06 7B 00 00 02 00 01 00 4F C2 T B0",
      "D8 15 00 D1 06 7B 00 00 02 00 01 01 4F C2 T B0", "D8 15 00 D8 06 7B 00 00 02 00 01 00 4F C2 T B0"}},
    {BridgeFamily::JMicron, "JMicron",
     {"DF 10 00 02 00 00 01 00 00 00 T EC", "DF 10 00 02 00 D0 01 01 4F C2 T B0", "DF 10 00 02 00 D1 01 01 4F C2 T B0",
      "DF 10 00 02 00 D8 01 01 4F C2 T B0"}},
    {BridgeFamily::Cypress, "Cypress",
     {"24 24 00 BE 01 00 00 01 00 00 00 T EC 00 00 00", "24 24 00 BE 01 00 D0 00 00 4F C2 T B0 00 00 00",
      "24 24 00 BE 01 00 D1 00 00 4F C2 T B0 00 00 00", "24 24 00 BE 00 00 D8 00 00 4F C2 T B0 00 00 00"}},
    {BridgeFamily::Asm1352r, "ASM1352R",
     {"A1 1C 0E 00 01 00 00 00 T EC 00 00", "A1 1C 0E D0 01 01 4F C2 T B0 00 00", "A1 1C 0E D1 01 01 4F C2 T B0 00 00",
      "A1 1C 0E D8 00 01 4F C2 T B0 00 00"}},
};

// Turns a block's text into bytes. Each space-separated token is read as hexadecimal, except T,
// which becomes target; for SAT's identify block and target 0xB0 this gives twelve bytes with 0xB0
// at index 8. Each token is cut to its low byte, and a token that is not hexadecimal makes
// std::stoul throw.
Bytes Cdb(const char* text, std::uint8_t target) {
    Bytes cdb;
    std::istringstream in(text);
    std::string byte;
    while (in >> byte) cdb.push_back(byte == "T" ? target : static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
    return cdb;
}

// SCSI_PASS_THROUGH of a 32-bit caller with its sense area at 48 and its data at 80: Length 44,
// ScsiStatus at 2, CdbLength at 6, SenseInfoLength at 7, DataIn at 8, DataTransferLength at
// 12, DataBufferOffset at 20, SenseInfoOffset at 24, the command block at 28.
Bytes Request(const Bytes& cdb, std::uint32_t transferLength, std::uint8_t dataIn = 1) {
    // The buffer holds the 44-byte header with the block, the sense area at 48 and the data area
    // from 80, so its size is 80 plus the transfer length. It starts all zero, and later checks
    // rely on that to see that no data moved.
    Bytes in(80 + transferLength);
    in[0] = 44;
    in[6] = static_cast<std::uint8_t>(cdb.size());
    // 24 sense bytes end at 72, before the data at 80.
    in[7] = 24;
    in[8] = dataIn;
    // Only the low two bytes of the length are set; bytes 14 and 15 stay zero, which is enough for
    // every length used here (at most 1024).
    in[12] = static_cast<std::uint8_t>(transferLength);
    in[13] = static_cast<std::uint8_t>(transferLength >> 8);
    in[20] = 80;
    in[24] = 48;
    // The longest block copied here is 16 bytes, which ends exactly at offset 44, the end of the
    // header.
    std::copy(cdb.begin(), cdb.end(), in.begin() + 28);
    return in;
}

// Reads a reply at the same offsets Request wrote: the SCSI status at 2, the byte at offset 2 of
// the sense area at 48, and the data area from 80 to the end.
struct Reply {
    sim::IoResult result;
    Bytes out;
    std::uint8_t status() const { return out[2]; }
    std::uint8_t senseKey() const { return out[48 + 2]; }
    Bytes data() const { return Bytes(out.begin() + 80, out.end()); }
};

// The output starts as a copy of the whole request, so the device writes into a buffer that
// already holds the header and a zeroed data area. Only the first inSize bytes go in as input; 44
// hands over the header and block alone.
Reply Send(sim::AtaBridgeLayer& bridge, const Bytes& in, std::size_t inSize) {
    Reply reply;
    reply.out = in;
    reply.result = bridge.Control(kScsiPassThrough, std::span(in).first(inSize), reply.out);
    return reply;
}

// Fills each block with its own byte, 0x11, 0x22 and 0x33 in Command order, so a read shows which
// block came back.
sim::AtaDrive::Blocks MarkedBlocks() {
    sim::AtaDrive::Blocks blocks;
    blocks.identify.fill(0x11);
    blocks.smartData.fill(0x22);
    blocks.thresholds.fill(0x33);
    return blocks;
}

TEST(BridgeDecoders, EachFamilyCarriesItsFourCommandsToTheDeviceTheBlockNames) {
    const Bytes expected[] = {Bytes(512, 0x11), Bytes(512, 0x22), Bytes(512, 0x33)};
    for (const FamilyBlocks& family : kFamilies) {
        // Both device positions are tried, and the drive answers only at the chosen one, so a
        // block that named the wrong position would not reach it.
        for (const std::uint8_t target : {std::uint8_t{0xA0}, std::uint8_t{0xB0}}) {
            SCOPED_TRACE(std::string(family.name) + (target == 0xA0 ? " at A0" : " at B0"));
            auto drive = std::make_shared<sim::AtaDrive>(MarkedBlocks());
            drive->SetAnswersAt(target == 0xA0, target == 0xB0);
            // Starting with SMART off lets the enable command show an effect.
            drive->SetSmartEnabled(false);
            sim::AtaBridgeLayer bridge(family.family, drive);

            // Enable first: the reads need SMART on.
            const Reply enable = Send(bridge, Request(Cdb(family.blocks[kEnable], target), 0), 44);
            ASSERT_TRUE(enable.result.ok);
            EXPECT_EQ(enable.status(), 0);
            // With no transfer, 80 bytes come back: the header, the sense area and the gap before
            // the data.
            EXPECT_EQ(enable.result.bytes, 80u);
            EXPECT_TRUE(drive->SmartEnabled());
            for (const Command command : {kIdentify, kReadData, kReadThresholds}) {
                const Reply reply = Send(bridge, Request(Cdb(family.blocks[command], target), 512), 44);
                ASSERT_TRUE(reply.result.ok) << command;
                EXPECT_EQ(reply.status(), 0) << command;
                // 592 is the 80 bytes up to the data area plus 512 data bytes.
                EXPECT_EQ(reply.result.bytes, 592u) << command;
                EXPECT_EQ(reply.data(), expected[command]) << command;
            }
            // The other device position has no drive: the command times out.
            const std::uint8_t other = target == 0xA0 ? 0xB0 : 0xA0;
            // An absent drive gives a failed call with ERROR_IO_DEVICE, not a check condition
            // inside a successful reply.
            const Reply absent = Send(bridge, Request(Cdb(family.blocks[kIdentify], other), 512), 44);
            EXPECT_FALSE(absent.result.ok);
            EXPECT_EQ(absent.result.error, platform::ERROR_IO_DEVICE);
        }
    }
}

TEST(BridgeDecoders, EachFamilyRefusesTheBlocksOfEveryOtherFamily) {
    for (const FamilyBlocks& family : kFamilies) {
        auto drive = std::make_shared<sim::AtaDrive>(MarkedBlocks());
        sim::AtaBridgeLayer bridge(family.family, drive);
        for (const FamilyBlocks& other : kFamilies) {
            if (other.family == family.family) continue;
            for (const Command command : {kIdentify, kReadData, kReadThresholds, kEnable}) {
                SCOPED_TRACE(std::string(family.name) + " given " + other.name + " block " + std::to_string(command));
                // Reads go with 512 data bytes and the enable with none, as the owning family
                // would send them, so only the block itself is foreign.
                const Reply reply = Send(bridge, Request(Cdb(other.blocks[command], 0xA0), command == kEnable ? 0 : 512), 44);
                // A refused block is still a successful call; the refusal travels as a check
                // condition with illegal-request sense.
                ASSERT_TRUE(reply.result.ok);
                EXPECT_EQ(reply.status(), sim::kScsiStatusCheckCondition);
                EXPECT_EQ(reply.senseKey(), sim::kSenseIllegalRequest);
                EXPECT_EQ(reply.result.bytes, 80u);
                // The data area was zero in the request, so any nonzero byte means data reached
                // the buffer.
                EXPECT_EQ(reply.data(), Bytes(reply.out.size() - 80, 0)) << "nothing moved";
            }
        }
    }
}

// The bytes of each family's blocks that its chip checks, by position: any other value there
// is not a block of the family.
struct CheckedBytes {
    BridgeFamily family;
    // Offsets into the parsed block. Cypress's byte 4, which differs between its reads and its
    // enable, is left to the data-phase test.
    std::vector<std::size_t> positions;
};

// Prolific leaves out byte 3, the byte that differs between its four blocks, and the bytes after
// 9. Sunplus's checked bytes are its first five, F8 00 22 10 01.
const CheckedBytes kCheckedBytes[] = {
    {BridgeFamily::Sat, {0, 2}},
    {BridgeFamily::Sunplus, {0, 1, 2, 3, 4}},
    {BridgeFamily::IoData, {0, 1}},
    {BridgeFamily::Logitec, {0, 1, 9}},
    {BridgeFamily::BridgePr, {0, 1, 2, 4, 5, 6, 7, 8, 9}},
    {BridgeFamily::JMicron, {0, 1, 2, 3, 4}},
    {BridgeFamily::Cypress, {0, 1, 2, 3, 5}},
    {BridgeFamily::Asm1352r, {0, 1, 2}},
};

// Expects the family to be in kFamilies; every family the tests below pass in is listed there.
const FamilyBlocks& BlocksOf(BridgeFamily family) {
    return *std::find_if(std::begin(kFamilies), std::end(kFamilies),
                         [&](const FamilyBlocks& f) { return f.family == family; });
}

// Sends one request and expects a check condition with illegal-request sense and an untouched data
// area. Unlike the cross-family test, it does not check the returned byte count.
void ExpectRefused(sim::AtaBridgeLayer& bridge, const Bytes& cdb, std::uint32_t transferLength) {
    const Reply reply = Send(bridge, Request(cdb, transferLength), 44);
    ASSERT_TRUE(reply.result.ok);
    EXPECT_EQ(reply.status(), sim::kScsiStatusCheckCondition);
    EXPECT_EQ(reply.senseKey(), sim::kSenseIllegalRequest);
    EXPECT_EQ(reply.data(), Bytes(reply.out.size() - 80, 0)) << "nothing moved";
}

TEST(BridgeDecoders, EachFamilyRefusesItsBlocksWithAnyCheckedByteChanged) {
    for (const CheckedBytes& checked : kCheckedBytes) {
        const FamilyBlocks& family = BlocksOf(checked.family);
        auto drive = std::make_shared<sim::AtaDrive>(MarkedBlocks());
        sim::AtaBridgeLayer bridge(family.family, drive);
        for (const Command command : {kIdentify, kReadData, kReadThresholds, kEnable}) {
            for (const std::size_t position : checked.positions) {
                SCOPED_TRACE(std::string(family.name) + " block " + std::to_string(command) + " byte " +
                             std::to_string(position));
                Bytes cdb = Cdb(family.blocks[command], 0xA0);
                // Flipping the lowest bit always yields a different value one bit from the right
                // one; SAT's A1 becomes A0 and its 0E becomes 0F.
                cdb[position] ^= 0x01;
                // The transfer length stays the one the unchanged block wants, so the flipped byte
                // is the only fault in the request.
                ExpectRefused(bridge, cdb, command == kEnable ? 0 : 512);
            }
        }
    }
}

TEST(BridgeDecoders, ABlockWhoseDataPhaseFlagIsWrongIsRefused) {
    struct Case {
        const char* what;
        BridgeFamily family;
        Command command;
        std::size_t position;
        std::uint8_t value;
    };
    // Each case overwrites one byte of a valid block. SAT's identify carries 08 in byte 1 and its
    // enable carries 06, so 06 on identify marks a read as non-data. ASM1352R's and Cypress's
    // identify blocks carry 01 in byte 4, and Cypress's enable carries 00 there.
    const Case cases[] = {
        {"SAT read as non-data", BridgeFamily::Sat, kIdentify, 1, 0x06},
        {"SAT read as PIO data-out", BridgeFamily::Sat, kIdentify, 1, 0x0A},
        {"SAT read as DMA", BridgeFamily::Sat, kReadData, 1, 0x0C},
        {"SAT non-data command as PIO data-in of no blocks", BridgeFamily::Sat, kEnable, 1, 0x08},
        {"ASM1352R read of no blocks", BridgeFamily::Asm1352r, kIdentify, 4, 0x00},
        {"Cypress read without its data flag", BridgeFamily::Cypress, kIdentify, 4, 0x00},
        {"Cypress read with a flag of 2", BridgeFamily::Cypress, kReadThresholds, 4, 0x02},
        {"Cypress non-data command with a flag of 2", BridgeFamily::Cypress, kEnable, 4, 0x02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto drive = std::make_shared<sim::AtaDrive>(MarkedBlocks());
        sim::AtaBridgeLayer bridge(c.family, drive);
        Bytes cdb = Cdb(BlocksOf(c.family).blocks[c.command], 0xA0);
        cdb[c.position] = c.value;
        // The length is still the command's usual one, so the rewritten byte alone makes the
        // request wrong.
        ExpectRefused(bridge, cdb, c.command == kEnable ? 0 : 512);
    }
}

TEST(BridgeDecoders, AWrongDataPhaseOrTransferLengthIsRefused) {
    auto drive = std::make_shared<sim::AtaDrive>(MarkedBlocks());
    sim::AtaBridgeLayer sat(BridgeFamily::Sat, drive);
    // kFamilies[0] is SAT. Its identify block moves 512 bytes in the first test, so a 1024-byte
    // request disagrees with it.
    const Bytes identify = Cdb(kFamilies[0].blocks[kIdentify], 0xA0);
    const Bytes enable = Cdb(kFamilies[0].blocks[kEnable], 0xA0);
    // Appending one zero byte gives a 13-byte block, one more than SAT's 12.
    Bytes longer = identify;
    longer.push_back(0x00);
    struct Case {
        const char* what;
        Bytes in;
        std::uint8_t senseKey;
    };
    const Case checkConditions[] = {
        {"a count that is not the transfer length", Request(identify, 1024), sim::kSenseIllegalRequest},
        {"data going out for a command that reads", Request(identify, 512, 0), sim::kSenseIllegalRequest},
        {"a non-data command with a transfer", Request(enable, 512), sim::kSenseIllegalRequest},
        {"a data-in command without a transfer", Request(identify, 0), sim::kSenseIllegalRequest},
        {"a block one byte longer than the family's", Request(longer, 512), sim::kSenseIllegalRequest},
    };
    for (const Case& c : checkConditions) {
        SCOPED_TRACE(c.what);
        // Here the whole buffer, data area included, goes in as input rather than only the 44-byte
        // header.
        const Reply reply = Send(sat, c.in, c.in.size());
        ASSERT_TRUE(reply.result.ok);
        EXPECT_EQ(reply.status(), sim::kScsiStatusCheckCondition);
        EXPECT_EQ(reply.senseKey(), c.senseKey);
    }

    // A family whose block takes its length from the request: a drive that sends no data for
    // a block that wants some aborts.
    sim::AtaBridgeLayer jmicron(BridgeFamily::JMicron, drive);
    // kFamilies[5] is JMicron. For SAT, a non-data command with a transfer is refused as an
    // illegal request; for JMicron, the same mismatch reaches the drive and comes back as an
    // aborted command.
    const Reply enableWithData = Send(jmicron, Request(Cdb(kFamilies[5].blocks[kEnable], 0xA0), 512), 44);
    EXPECT_EQ(enableWithData.status(), sim::kScsiStatusCheckCondition);
    EXPECT_EQ(enableWithData.senseKey(), sim::kSenseAbortedCommand);

    // What the port driver refuses before the chip sees it.
    Bytes unknownDirection = Request(identify, 512, 3);
    // 17 is one more than the 16-byte block field holds.
    Bytes longCdb = Request(identify, 512);
    longCdb[6] = 17;
    // 48 instead of 44, the header length Request writes.
    Bytes otherHeader = Request(identify, 512);
    otherHeader[0] = 48;
    // Data at 200 would need bytes up to 712, past the 592-byte buffer.
    Bytes dataOutside = Request(identify, 512);
    dataOutside[20] = 200;
    for (const Bytes& in : {unknownDirection, longCdb, otherHeader, dataOutside}) {
        // These requests fail as calls with invalid parameter instead of returning a check
        // condition, because the chip never sees them.
        const Reply reply = Send(sat, in, 44);
        EXPECT_FALSE(reply.result.ok);
        EXPECT_EQ(reply.result.error, platform::ERROR_INVALID_PARAMETER);
    }
    Bytes out(600);
    // A different control code on the same bridge is refused as an unknown function; 600 bytes is
    // more than the largest reply here needs.
    EXPECT_EQ(sat.Control(0x4D02C, identify, out).error, platform::ERROR_INVALID_FUNCTION);
}

}  // namespace
