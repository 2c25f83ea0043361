#include "sim/devices/usb_nvme_bridge.h"

#include "sim/devices/nvme_layer.h"
#include "sim/devices/scsi_pass_through.h"

#include <algorithm>

#include "wire_fields.h"

namespace sim {
namespace {

using wire::Le16;
using wire::Le32;

// The data moved, in the SCSI_PASS_THROUGH header of a 32-bit caller.
constexpr std::size_t kDataTransferLengthField = 12;

constexpr std::uint32_t kAllNamespaces = 0xFFFFFFFF;
constexpr std::uint8_t kLogHealth = 0x02;

using Bytes = std::span<const std::uint8_t>;

struct FixedByte {
    std::uint8_t position, value;
};

// The byte of a two-request family's block that tells the request sending the command from
// the data-in request that runs it.
struct TwoRequests {
    std::uint8_t stepByte, commandOut, dataIn;
};

// The chip's decoding of its family's command blocks: their length and the bytes it checks,
// whether the command comes in a request of its own, and where the chip reads the command.
struct CdbFormat {
    NvmeBridgeFamily family;
    std::string_view name;
    std::size_t length = 0;
    std::span<const FixedByte> fixed;
    std::optional<TwoRequests> twoRequests = std::nullopt;        // none: one data-in request
    std::optional<std::uint8_t> kindByte = std::nullopt;          // alike in both requests of a pair
    std::optional<std::uint8_t> transferLengthAt = std::nullopt;  // 16 bits, the transfer's length
    bool logAsLongAsTransfer = false;                             // the log's length is the data-in's
    // The command of the command-out request (or of the one data-in request), or none.
    std::optional<NvmeCommand> (*readCommand)(Bytes cdb, Bytes dataOut) = nullptr;
};

// The log is read from every namespace, anything else from none.
std::uint32_t NamespaceOf(std::uint8_t opcode) { return opcode == kNvmeAdminGetLogPage ? kAllNamespaces : 0; }

// JMicron: A1h with 80h (command block out) or 82h (data in), the rest fixed; the command
// block is a submission queue entry behind a signature.
namespace jmicron {
constexpr std::uint8_t kSignature[] = {'N', 'V', 'M', 'E'};
constexpr std::size_t kCommand = 8;  // a submission queue entry
constexpr std::size_t kBlockSize = 512;

std::optional<NvmeCommand> ReadCommand(Bytes, Bytes dataOut) {
    if (dataOut.size() < kBlockSize || !std::equal(std::begin(kSignature), std::end(kSignature), dataOut.begin())) {
        return std::nullopt;
    }
    return NvmeCommand{dataOut[kCommand], Le32(dataOut, kCommand + 4), Le32(dataOut, kCommand + 40)};
}
}  // namespace jmicron

// Samsung: SECURITY PROTOCOL OUT (B5h) with the parameters, then IN (A2h) for the data, both
// of protocol FEh; the protocol-specific code tells identify (5) from the log (6).
namespace samsung {
constexpr std::uint8_t kKind = 3;
constexpr std::uint8_t kIdentify = 0x05;
constexpr std::uint8_t kLog = 0x06;
constexpr std::size_t kParametersSize = 8;
constexpr std::size_t kCnsOrLogId = 0;
constexpr std::size_t kNamespaceId = 4;

std::optional<NvmeCommand> ReadCommand(Bytes cdb, Bytes dataOut) {
    if (dataOut.size() < kParametersSize) return std::nullopt;
    std::uint8_t opcode = 0;
    if (cdb[kKind] == kIdentify) {
        opcode = kNvmeAdminIdentify;
    } else if (cdb[kKind] == kLog) {
        opcode = kNvmeAdminGetLogPage;
    } else {
        return std::nullopt;
    }
    return NvmeCommand{opcode, Le32(dataOut, kNamespaceId), dataOut[kCnsOrLogId]};
}
}  // namespace samsung

// ASMedia: E6h, the opcode, and bytes 0 and 2 of command dword 10.
namespace asmedia {
constexpr std::size_t kNvmeOpcode = 1;
constexpr std::size_t kCdw10Byte0 = 3;
constexpr std::size_t kCdw10Byte2 = 7;

std::optional<NvmeCommand> ReadCommand(Bytes cdb, Bytes) {
    const std::uint8_t opcode = cdb[kNvmeOpcode];
    return NvmeCommand{opcode, NamespaceOf(opcode), cdb[kCdw10Byte0] | (std::uint32_t{cdb[kCdw10Byte2]} << 16)};
}
}  // namespace asmedia

// Realtek: E4h, the transfer length (16 bits, little-endian), the opcode and the CNS; its
// log is always the health log.
namespace realtek {
constexpr std::uint8_t kLength = 1;
constexpr std::size_t kNvmeOpcode = 3;
constexpr std::size_t kCns = 4;

std::optional<NvmeCommand> ReadCommand(Bytes cdb, Bytes) {
    const std::uint8_t opcode = cdb[kNvmeOpcode];
    if (opcode == kNvmeAdminGetLogPage) return NvmeCommand{opcode, kAllNamespaces, kLogHealth};
    return NvmeCommand{opcode, 0, cdb[kCns]};
}
}  // namespace realtek

constexpr FixedByte kJMicronFixed[] = {{0, 0xA1}, {2, 0x00}, {3, 0x00}, {4, 0x02}, {5, 0x00},  {6, 0x00},
                                       {7, 0x00}, {8, 0x00}, {9, 0x00}, {10, 0x00}, {11, 0x00}};
constexpr FixedByte kSamsungFixed[] = {{1, 0xFE}, {2, 0x00}};
constexpr FixedByte kASMediaFixed[] = {{0, 0xE6}};
constexpr FixedByte kRealtekFixed[] = {{0, 0xE4}};

constexpr CdbFormat kFormats[] = {
    {.family = NvmeBridgeFamily::Samsung, .name = "samsung", .length = 16, .fixed = kSamsungFixed,
     .twoRequests = TwoRequests{0, 0xB5, 0xA2}, .kindByte = samsung::kKind, .logAsLongAsTransfer = true,
     .readCommand = &samsung::ReadCommand},
    {.family = NvmeBridgeFamily::JMicron, .name = "jmicron", .length = 12, .fixed = kJMicronFixed,
     .twoRequests = TwoRequests{1, 0x80, 0x82}, .readCommand = &jmicron::ReadCommand},
    {.family = NvmeBridgeFamily::ASMedia, .name = "asmedia", .length = 16, .fixed = kASMediaFixed,
     .readCommand = &asmedia::ReadCommand},
    {.family = NvmeBridgeFamily::Realtek, .name = "realtek", .length = 16, .fixed = kRealtekFixed,
     .transferLengthAt = realtek::kLength, .logAsLongAsTransfer = true, .readCommand = &realtek::ReadCommand},
};

const CdbFormat& FormatOf(NvmeBridgeFamily family) {
    for (const CdbFormat& format : kFormats) {
        if (format.family == family) return format;
    }
    return kFormats[0];
}

bool IsOfFormat(const CdbFormat& format, Bytes cdb, std::uint32_t transferLength) {
    if (cdb.size() != format.length) return false;
    for (const FixedByte& fixed : format.fixed) {
        if (cdb[fixed.position] != fixed.value) return false;
    }
    return !format.transferLengthAt || Le16(cdb, *format.transferLengthAt) == transferLength;
}

}  // namespace

std::optional<NvmeBridgeFamily> NvmeBridgeFamilyByName(std::string_view name) {
    for (const CdbFormat& format : kFormats) {
        if (format.name == name) return format.family;
    }
    return std::nullopt;
}

// What one command block asks: a command to keep for the next request, or one to run now.
struct UsbNvmeBridgeLayer::Decoded {
    enum class Step { Keep, Run } step = Step::Run;
    NvmeCommand command;
    std::uint8_t kind = 0;
};

UsbNvmeBridgeLayer::UsbNvmeBridgeLayer(NvmeBridgeFamily family, std::shared_ptr<NvmeDrive> drive)
    : family_(family), drive_(std::move(drive)), media_(NvmeMedia(*drive_)) {}

StorageIdentity UsbNvmeBridgeLayer::Identity() const {
    const NvmeIdentifyTexts texts = ReadIdentifyTexts(drive_->OwnData().controller);
    const auto cut = [](const std::string& text, std::size_t first, std::size_t length) {
        std::string part = first < text.size() ? text.substr(first, length) : std::string();
        while (!part.empty() && part.back() == ' ') part.pop_back();
        return part;
    };
    return {cut(texts.model, 0, 8), cut(texts.model, 8, 16), cut(texts.firmware, 0, 4), std::nullopt, StorageBus::Usb};
}

std::optional<UsbNvmeBridgeLayer::Decoded> UsbNvmeBridgeLayer::Decode(std::span<const std::uint8_t> cdb,
                                                                      std::span<const std::uint8_t> dataOut,
                                                                      bool dataIn, std::uint32_t transferLength) {
    const CdbFormat& format = FormatOf(family_);
    if (!IsOfFormat(format, cdb, transferLength)) return std::nullopt;
    const std::uint8_t kind = format.kindByte ? cdb[*format.kindByte] : 0;
    Decoded decoded;
    if (format.twoRequests) {
        const TwoRequests& steps = *format.twoRequests;
        if (cdb[steps.stepByte] == steps.commandOut && !dataIn) {
            const auto command = format.readCommand(cdb, dataOut);
            if (!command) return std::nullopt;
            return Decoded{Decoded::Step::Keep, *command, kind};
        }
        if (cdb[steps.stepByte] != steps.dataIn || !dataIn || !pending_ || pendingKind_ != kind) return std::nullopt;
        decoded.command = *pending_;
    } else {
        const auto command = dataIn ? format.readCommand(cdb, dataOut) : std::nullopt;
        if (!command) return std::nullopt;
        decoded.command = *command;
    }
    if (format.logAsLongAsTransfer && decoded.command.opcode == kNvmeAdminGetLogPage) {
        decoded.command.cdw10 = (decoded.command.cdw10 & 0xFF) | ((transferLength / 4 - 1) << 16);
    }
    return decoded;
}

IoResult UsbNvmeBridgeLayer::Control(DWORD code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    if (code != kIoctlScsiPassThrough) return IoResult::Failure(platform::ERROR_INVALID_FUNCTION);
    const auto request = DecodeScsiPassThrough(in, out);
    if (!request) return IoResult::Failure(platform::ERROR_INVALID_PARAMETER);
    using Direction = ScsiPassThroughRequest::Direction;
    const bool dataIn = request->direction == Direction::In;

    ScsiCompletion completion;
    NvmeReply reply;
    bool sentBlock = false;
    std::lock_guard lock(mutex_);
    // Each command block of these bridges names its data phase; one without a phase is not theirs.
    const auto decoded = request->direction == Direction::Unspecified
                             ? std::nullopt
                             : Decode(request->cdb, request->dataOut, dataIn, request->transferLength);
    if (!decoded) {
        completion = ScsiCompletion::CheckCondition(kSenseIllegalRequest);
    } else if (decoded->step == Decoded::Step::Keep) {
        pending_ = decoded->command;
        pendingKind_ = decoded->kind;
        sentBlock = true;
    } else {
        pending_.reset();
        reply = drive_->Execute(decoded->command);
        if (!reply.Ok()) {
            completion = ScsiCompletion::CheckCondition(kSenseIllegalRequest);
        } else if (!(knobs_.AppliesTo(code) && knobs_.withoutData)) {
            completion.dataIn = reply.data;
        }
    }
    DWORD returned = CompleteScsiPassThrough(*request, completion, out);
    // The bridge took the whole command block it was sent.
    if (sentBlock) wire::PutLe32(out, kDataTransferLengthField, request->transferLength);
    if (knobs_.AppliesTo(code) && knobs_.returnedBytes) returned = *knobs_.returnedBytes;
    return IoResult::Success(returned);
}

UsbNvmeBridge::UsbNvmeBridge(NvmeBridgeFamily family, std::shared_ptr<NvmeDrive> drive)
    : UsbNvmeBridge(std::make_shared<UsbNvmeBridgeLayer>(family, std::move(drive))) {}

UsbNvmeBridge::UsbNvmeBridge(std::shared_ptr<UsbNvmeBridgeLayer> bridge) : PhysicalDisk(bridge), bridge_(bridge.get()) {}

}  // namespace sim
