#include "sim/devices/ata_bridge_layer.h"

#include <algorithm>

#include "sim/devices/ata_port_layer.h"

namespace sim {
namespace {

constexpr std::size_t kBlockSize = 512;

// How a family's command block tells whether, and how much, data comes from the drive.
enum class DataPhase {
    SatProtocol,  // the protocol byte (PIO data-in or non-data), blocks in the count register
    CountBlocks,  // blocks in the count register
    FlagByte,     // one byte: 1 data-in, 0 none
    AsRequested,  // the transfer length of the request
};

struct FixedByte {
    std::uint8_t position, value;
};

struct RegisterAt {
    std::uint8_t features, count, lbaLow, lbaMid, lbaHigh, device, command;
};

// The chip's decoding of its family's command block: its length, the bytes it checks, where
// it takes the ATA registers from, and how it learns the data phase.
struct CdbFormat {
    BridgeFamily family;
    std::string_view name;
    std::size_t length;
    std::span<const FixedByte> fixed;
    RegisterAt registers;
    DataPhase dataPhase;
    std::uint8_t phaseByte;  // the protocol byte or the flag byte
};

constexpr FixedByte kSatFixed[] = {{0, 0xA1}, {2, 0x0E}};
constexpr FixedByte kAsm1352rFixed[] = {{0, 0xA1}, {1, 0x1C}, {2, 0x0E}};
constexpr FixedByte kSunplusFixed[] = {{0, 0xF8}, {1, 0x00}, {2, 0x22}, {3, 0x10}, {4, 0x01}};
constexpr FixedByte kIoDataFixed[] = {{0, 0xE3}, {1, 0x00}};
constexpr FixedByte kLogitecFixed[] = {{0, 0xE0}, {1, 0x00}, {9, 0x4C}};
constexpr FixedByte kBridgePrFixed[] = {{0, 0xD8}, {1, 0x15}, {2, 0x00}, {4, 0x06}, {5, 0x7B},
                                        {6, 0x00}, {7, 0x00}, {8, 0x02}, {9, 0x00}};
constexpr FixedByte kJMicronFixed[] = {{0, 0xDF}, {1, 0x10}, {2, 0x00}, {3, 0x02}, {4, 0x00}};
constexpr FixedByte kCypressFixed[] = {{0, 0x24}, {1, 0x24}, {2, 0x00}, {3, 0xBE}, {5, 0x00}};

constexpr CdbFormat kFormats[] = {
    {BridgeFamily::Sat, "sat", 12, kSatFixed, {3, 4, 5, 6, 7, 8, 9}, DataPhase::SatProtocol, 1},
    {BridgeFamily::Asm1352r, "asm1352r", 12, kAsm1352rFixed, {3, 4, 5, 6, 7, 8, 9}, DataPhase::CountBlocks, 0},
    {BridgeFamily::Sunplus, "sunplus", 12, kSunplusFixed, {5, 6, 7, 8, 9, 10, 11}, DataPhase::AsRequested, 0},
    {BridgeFamily::IoData, "io-data", 12, kIoDataFixed, {2, 3, 4, 5, 6, 7, 8}, DataPhase::AsRequested, 0},
    {BridgeFamily::Logitec, "logitec", 10, kLogitecFixed, {2, 3, 4, 5, 6, 7, 8}, DataPhase::AsRequested, 0},
    {BridgeFamily::BridgePr, "bridge-pr", 16, kBridgePrFixed, {3, 10, 11, 12, 13, 14, 15}, DataPhase::AsRequested, 0},
    {BridgeFamily::JMicron, "jmicron", 12, kJMicronFixed, {5, 6, 7, 8, 9, 10, 11}, DataPhase::AsRequested, 0},
    {BridgeFamily::Cypress, "cypress", 16, kCypressFixed, {6, 7, 8, 9, 10, 11, 12}, DataPhase::FlagByte, 4},
};

const CdbFormat& FormatOf(BridgeFamily family) {
    for (const CdbFormat& format : kFormats) {
        if (format.family == family) return format;
    }
    return kFormats[0];
}

// SAT protocols of the protocol byte (bits 4 to 1).
constexpr std::uint8_t kProtocolNonData = 3;
constexpr std::uint8_t kProtocolPioDataIn = 4;

struct Decoded {
    AtaTaskFile command;
    std::size_t dataBytes = 0;  // what the block says the drive sends
};

// The ATA command in a command block, or none when the block is not of this family.
std::optional<Decoded> Decode(const CdbFormat& format, std::span<const std::uint8_t> cdb, DWORD transferLength) {
    if (cdb.size() != format.length) return std::nullopt;
    for (const FixedByte& fixed : format.fixed) {
        if (cdb[fixed.position] != fixed.value) return std::nullopt;
    }
    const RegisterAt& at = format.registers;
    Decoded decoded;
    decoded.command = {cdb[at.features], cdb[at.count],  cdb[at.lbaLow], cdb[at.lbaMid],
                       cdb[at.lbaHigh],  cdb[at.device], cdb[at.command]};
    switch (format.dataPhase) {
        case DataPhase::SatProtocol: {
            const std::uint8_t protocol = (cdb[format.phaseByte] >> 1) & 0x0F;
            if (protocol == kProtocolNonData) break;
            if (protocol != kProtocolPioDataIn) return std::nullopt;
            decoded.dataBytes = std::size_t{decoded.command.count} * kBlockSize;
            if (decoded.dataBytes == 0) return std::nullopt;
            break;
        }
        case DataPhase::CountBlocks: decoded.dataBytes = std::size_t{decoded.command.count} * kBlockSize; break;
        case DataPhase::FlagByte:
            if (cdb[format.phaseByte] > 1) return std::nullopt;
            decoded.dataBytes = cdb[format.phaseByte] == 1 ? transferLength : 0;
            break;
        case DataPhase::AsRequested: decoded.dataBytes = transferLength; break;
    }
    return decoded;
}

std::string Cut(const std::string& text, std::size_t first, std::size_t length) {
    if (first >= text.size()) return {};
    std::string part = text.substr(first, length);
    while (!part.empty() && part.back() == ' ') part.pop_back();
    return part;
}

}  // namespace

std::optional<BridgeFamily> BridgeFamilyByName(std::string_view name) {
    for (const CdbFormat& format : kFormats) {
        if (format.name == name) return format.family;
    }
    return std::nullopt;
}

AtaBridgeLayer::AtaBridgeLayer(BridgeFamily family, std::shared_ptr<AtaDrive> drive, StorageBus bus)
    : family_(family), drive_(std::move(drive)), bus_(bus) {}

StorageIdentity AtaBridgeLayer::Identity() const {
    const AtaIdentifyTexts texts = ReadIdentifyTexts(drive_->OwnBlocks().identify);
    return {Cut(texts.model, 0, 8), Cut(texts.model, 8, 16), Cut(texts.firmware, 0, 4), std::nullopt, bus_};
}

IoResult AtaBridgeLayer::Control(DWORD code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    // The bus's storage driver knows no ATA or SMART request of its own.
    if (code != kIoctlScsiPassThrough) return IoResult::Failure(platform::ERROR_INVALID_FUNCTION);
    const auto request = DecodeScsiPassThrough(in, out);
    if (!request) return IoResult::Failure(platform::ERROR_INVALID_PARAMETER);

    ScsiCompletion completion;
    AtaReply reply;
    const auto decoded = Decode(FormatOf(family_), request->cdb, request->transferLength);
    // The commands the chip carries only bring data in: a block it does not know, a data phase
    // that goes out, or a transfer length other than the block's, is an invalid field. (Real
    // chips differ in how they end a mismatched data phase; a check condition is the strict
    // answer.)
    const bool dataGoesIn = request->transferLength == 0 || request->direction == ScsiPassThroughRequest::Direction::In;
    if (!decoded || !dataGoesIn || decoded->dataBytes != request->transferLength) {
        completion = ScsiCompletion::CheckCondition(kSenseIllegalRequest, kAscInvalidFieldInCdb);
    } else {
        reply = drive_->Execute(decoded->command);
        if (reply.outcome == AtaReply::Outcome::NoAnswer) return IoResult::Failure(platform::ERROR_IO_DEVICE);
        // A drive that fails the command, or whose data phase is not the one the block
        // announced, ends the command with a check condition.
        const bool phaseMatches = reply.MovesData() == (decoded->dataBytes > 0);
        if (reply.outcome == AtaReply::Outcome::Aborted || !phaseMatches) {
            completion = ScsiCompletion::CheckCondition(kSenseAbortedCommand);
        } else if (!(knobs_.AppliesTo(code) && knobs_.withoutData)) {
            completion.dataIn = std::span<const std::uint8_t>(reply.data).first(std::min(reply.data.size(), decoded->dataBytes));
        }
    }
    DWORD returned = CompleteScsiPassThrough(*request, completion, out);
    if (knobs_.AppliesTo(code) && knobs_.returnedBytes) returned = *knobs_.returnedBytes;
    return IoResult::Success(returned);
}

IoResult AtaBridgeLayer::Read(std::uint64_t offset, std::span<std::uint8_t> out) { return drive_->Read(offset, out); }

IoResult AtaBridgeLayer::Write(std::uint64_t offset, std::span<const std::uint8_t> in) {
    return drive_->Write(offset, in);
}

}  // namespace sim
