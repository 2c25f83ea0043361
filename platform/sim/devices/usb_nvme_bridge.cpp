#include "sim/devices/usb_nvme_bridge.h"

#include "sim/devices/nvme_layer.h"
#include "sim/devices/scsi_pass_through.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "wire_fields.h"

namespace sim {
namespace {

using wire::Le16;
using wire::Le32;

// The data moved, in the SCSI_PASS_THROUGH header of a 32-bit caller.
constexpr std::size_t kDataTransferLengthField = 12;

constexpr std::uint32_t kAllNamespaces = 0xFFFFFFFF;
constexpr std::uint8_t kLogHealth = 0x02;

// A Get Log Page of the health log as long as the transfer.
NvmeCommand HealthLogCommand(std::uint32_t transferLength) {
    return {kNvmeAdminGetLogPage, kAllNamespaces, kLogHealth | ((transferLength / 4 - 1) << 16)};
}

// JMicron: A1h with 80h (command block out) or 82h (data in), the rest fixed.
namespace jmicron {
constexpr std::uint8_t kCommandOut = 0x80;
constexpr std::uint8_t kDataIn = 0x82;
constexpr std::uint8_t kFixed[] = {0xA1, 0, 0x00, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0};
constexpr std::size_t kCdbLength = 12;
constexpr std::uint8_t kSignature[] = {'N', 'V', 'M', 'E'};
constexpr std::size_t kCommand = 8;  // a submission queue entry
constexpr std::size_t kBlockSize = 512;
}  // namespace jmicron

// Samsung: SECURITY PROTOCOL OUT (B5h) with the parameters, then IN (A2h) for the data, both
// of protocol FEh; the protocol-specific code tells identify (5) from the log (6).
namespace samsung {
constexpr std::uint8_t kOut = 0xB5;
constexpr std::uint8_t kIn = 0xA2;
constexpr std::uint8_t kProtocol = 0xFE;
constexpr std::uint8_t kIdentify = 0x05;
constexpr std::uint8_t kLog = 0x06;
constexpr std::size_t kCdbLength = 16;
constexpr std::size_t kCnsOrLogId = 0;
constexpr std::size_t kNamespaceId = 4;
}  // namespace samsung

// ASMedia: E6h, the opcode, and bytes 0 and 2 of command dword 10.
namespace asmedia {
constexpr std::uint8_t kOpcode = 0xE6;
constexpr std::size_t kNvmeOpcode = 1;
constexpr std::size_t kCdw10Byte0 = 3;
constexpr std::size_t kCdw10Byte2 = 7;
constexpr std::size_t kCdbLength = 16;
}  // namespace asmedia

// Realtek: E4h, the transfer length (16 bits, little-endian), the opcode and the CNS.
namespace realtek {
constexpr std::uint8_t kOpcode = 0xE4;
constexpr std::size_t kLength = 1;
constexpr std::size_t kNvmeOpcode = 3;
constexpr std::size_t kCns = 4;
constexpr std::size_t kCdbLength = 16;
}  // namespace realtek

}  // namespace

std::optional<NvmeBridgeFamily> NvmeBridgeFamilyByName(std::string_view name) {
    if (name == "samsung") return NvmeBridgeFamily::Samsung;
    if (name == "jmicron") return NvmeBridgeFamily::JMicron;
    if (name == "asmedia") return NvmeBridgeFamily::ASMedia;
    if (name == "realtek") return NvmeBridgeFamily::Realtek;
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
    Decoded decoded;
    switch (family_) {
        case NvmeBridgeFamily::JMicron: {
            if (cdb.size() != jmicron::kCdbLength) return std::nullopt;
            for (std::size_t i = 0; i < cdb.size(); ++i) {
                if (i != 1 && cdb[i] != jmicron::kFixed[i]) return std::nullopt;
            }
            if (cdb[1] == jmicron::kCommandOut && !dataIn) {
                if (dataOut.size() < jmicron::kBlockSize ||
                    !std::equal(std::begin(jmicron::kSignature), std::end(jmicron::kSignature), dataOut.begin())) {
                    return std::nullopt;
                }
                decoded.step = Decoded::Step::Keep;
                decoded.command = {dataOut[jmicron::kCommand], Le32(dataOut, jmicron::kCommand + 4),
                                   Le32(dataOut, jmicron::kCommand + 40)};
                return decoded;
            }
            if (cdb[1] == jmicron::kDataIn && dataIn && pending_) {
                decoded.command = *pending_;
                return decoded;
            }
            return std::nullopt;
        }
        case NvmeBridgeFamily::Samsung: {
            if (cdb.size() != samsung::kCdbLength || cdb[1] != samsung::kProtocol || cdb[2] != 0) return std::nullopt;
            const std::uint8_t kind = cdb[3];
            if (kind != samsung::kIdentify && kind != samsung::kLog) return std::nullopt;
            if (cdb[0] == samsung::kOut && !dataIn && dataOut.size() >= 8) {
                decoded.step = Decoded::Step::Keep;
                decoded.kind = kind;
                const std::uint32_t value = dataOut[samsung::kCnsOrLogId];
                decoded.command = kind == samsung::kIdentify
                                      ? NvmeCommand{kNvmeAdminIdentify, Le32(dataOut, samsung::kNamespaceId), value}
                                      : NvmeCommand{kNvmeAdminGetLogPage, Le32(dataOut, samsung::kNamespaceId), value};
                return decoded;
            }
            if (cdb[0] == samsung::kIn && dataIn && pending_ && pendingKind_ == kind) {
                decoded.command = *pending_;
                // The log is read as long as the data-in transfer.
                if (kind == samsung::kLog) decoded.command.cdw10 = (decoded.command.cdw10 & 0xFF) | ((transferLength / 4 - 1) << 16);
                return decoded;
            }
            return std::nullopt;
        }
        case NvmeBridgeFamily::ASMedia: {
            if (cdb.size() != asmedia::kCdbLength || cdb[0] != asmedia::kOpcode || !dataIn) return std::nullopt;
            const std::uint32_t cdw10 = cdb[asmedia::kCdw10Byte0] | (std::uint32_t{cdb[asmedia::kCdw10Byte2]} << 16);
            const std::uint8_t opcode = cdb[asmedia::kNvmeOpcode];
            decoded.command = {opcode, opcode == kNvmeAdminGetLogPage ? kAllNamespaces : 0, cdw10};
            return decoded;
        }
        case NvmeBridgeFamily::Realtek: {
            if (cdb.size() != realtek::kCdbLength || cdb[0] != realtek::kOpcode || !dataIn ||
                Le16(cdb, realtek::kLength) != transferLength) {
                return std::nullopt;
            }
            const std::uint8_t opcode = cdb[realtek::kNvmeOpcode];
            if (opcode == kNvmeAdminGetLogPage) {
                decoded.command = HealthLogCommand(transferLength);
            } else {
                decoded.command = {opcode, 0, cdb[realtek::kCns]};
            }
            return decoded;
        }
    }
    return std::nullopt;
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
