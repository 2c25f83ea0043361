#include "sim/devices/usb_ata_bridge.h"

#include <algorithm>
#include <array>

#include "wire_fields.h"

namespace sim {
namespace {

using wire::Le16;
using wire::Le32;

constexpr DWORD kScsiPassThrough = 0x0004D004;

// SCSI_PASS_THROUGH of a 32-bit caller.
namespace spt {
constexpr std::size_t kLength = 0;
constexpr std::size_t kScsiStatus = 2;
constexpr std::size_t kCdbLength = 6;
constexpr std::size_t kSenseInfoLength = 7;
constexpr std::size_t kDataIn = 8;
constexpr std::size_t kDataTransferLength = 12;
constexpr std::size_t kDataBufferOffset = 20;
constexpr std::size_t kSenseInfoOffset = 24;
constexpr std::size_t kCdb = 28;
constexpr std::size_t kCdbCapacity = 16;
constexpr std::size_t kSize = 44;
constexpr std::uint8_t kDataInFlag = 1;  // SCSI_IOCTL_DATA_IN
}  // namespace spt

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

// Fixed-format sense data: response code, sense key, additional length, ASC, ASCQ.
void PutSense(std::span<std::uint8_t> out, std::size_t offset, std::size_t length, std::uint8_t key,
              std::uint8_t asc) {
    std::array<std::uint8_t, 18> sense{};
    sense[0] = 0x70;
    sense[2] = key;
    sense[7] = 10;
    sense[12] = asc;
    std::copy_n(sense.begin(), std::min(length, sense.size()), out.begin() + offset);
}

constexpr std::uint8_t kAscInvalidFieldInCdb = 0x24;
constexpr std::uint8_t kAscNone = 0x00;

}  // namespace

std::optional<BridgeFamily> BridgeFamilyByName(std::string_view name) {
    for (const CdbFormat& format : kFormats) {
        if (format.name == name) return format.family;
    }
    return std::nullopt;
}

UsbAtaBridge::UsbAtaBridge(BridgeFamily family, std::shared_ptr<AtaDrive> drive)
    : family_(family), drive_(std::move(drive)) {}

IoResult UsbAtaBridge::Control(DWORD code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    // USB storage knows no ATA or SMART request of its own.
    if (code != kScsiPassThrough) return IoResult::Failure(platform::ERROR_INVALID_FUNCTION);
    if (in.size() < spt::kSize || out.size() < spt::kSize || Le16(in, spt::kLength) != spt::kSize) {
        return IoResult::Failure(platform::ERROR_INVALID_PARAMETER);
    }
    const std::size_t cdbLength = in[spt::kCdbLength];
    const std::size_t senseLength = in[spt::kSenseInfoLength];
    const std::uint32_t transferLength = Le32(in, spt::kDataTransferLength);
    const std::uint32_t dataOffset = Le32(in, spt::kDataBufferOffset);
    const std::uint32_t senseOffset = Le32(in, spt::kSenseInfoOffset);
    const bool dataFits = transferLength == 0 || (dataOffset >= spt::kSize && dataOffset <= out.size() &&
                                                  transferLength <= out.size() - dataOffset);
    const bool senseFits = senseLength == 0 || (senseOffset >= spt::kSize && senseOffset <= out.size() &&
                                                senseLength <= out.size() - senseOffset);
    if (cdbLength == 0 || cdbLength > spt::kCdbCapacity || !dataFits || !senseFits ||
        (transferLength > 0 && in[spt::kDataIn] != spt::kDataInFlag)) {
        return IoResult::Failure(platform::ERROR_INVALID_PARAMETER);
    }

    std::uint8_t status = 0;
    std::uint8_t senseKey = 0;
    std::uint8_t asc = kAscNone;
    DWORD moved = 0;
    const auto decoded = Decode(FormatOf(family_), in.subspan(spt::kCdb, cdbLength), transferLength);
    if (!decoded) {
        status = kScsiStatusCheckCondition;
        senseKey = kSenseIllegalRequest;
        asc = kAscInvalidFieldInCdb;
    } else {
        const AtaReply reply = drive_->Execute(decoded->command);
        if (reply.outcome == AtaReply::Outcome::NoAnswer) return IoResult::Failure(platform::ERROR_IO_DEVICE);
        // A drive that fails the command, or whose data phase is not the one the block
        // announced, ends the command with a check condition.
        const bool phaseMatches = reply.MovesData() == (decoded->dataBytes > 0);
        if (reply.outcome == AtaReply::Outcome::Aborted || !phaseMatches) {
            status = kScsiStatusCheckCondition;
            senseKey = kSenseAbortedCommand;
        } else if (!(knobs_.AppliesTo(code) && knobs_.withoutData)) {
            moved = static_cast<DWORD>(std::min<std::size_t>({reply.data.size(), decoded->dataBytes, transferLength}));
            std::copy_n(reply.data.begin(), moved, out.begin() + dataOffset);
        }
    }

    out[spt::kScsiStatus] = status;
    wire::PutLe32(out, spt::kDataTransferLength, moved);
    std::size_t returned = std::max<std::size_t>(spt::kSize, std::min<std::size_t>(dataOffset, out.size()) + moved);
    if (status == kScsiStatusCheckCondition && senseLength > 0) {
        PutSense(out, senseOffset, senseLength, senseKey, asc);
        returned = std::max<std::size_t>(returned, senseOffset + senseLength);
    }
    if (knobs_.AppliesTo(code) && knobs_.returnedBytes) returned = *knobs_.returnedBytes;
    return IoResult::Success(static_cast<DWORD>(returned));
}

IoResult UsbAtaBridge::Read(std::uint64_t offset, std::span<std::uint8_t> out) { return drive_->Read(offset, out); }

IoResult UsbAtaBridge::Write(std::uint64_t offset, std::span<const std::uint8_t> in) {
    return drive_->Write(offset, in);
}

}  // namespace sim
