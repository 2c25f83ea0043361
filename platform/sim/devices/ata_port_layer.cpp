/*
 * Emulates the ATA side of a Windows storage port driver, answering ATA pass-through and the SMART
 * send and receive requests, building a failure-prediction buffer, and passing sector reads and
 * writes through to an AtaDrive. Control picks a handler by code. Each handler checks the caller's
 * byte layout, runs one task file on the drive, then writes back status, data and a byte count.
 * knobs_ can replace the returned byte count or drop the data for the codes it applies to.
 * Identity and the published prediction are taken from the drive's own blocks, never from queued
 * ones.
 */
#include "sim/devices/ata_port_layer.h"

#include <algorithm>

#include "wire_fields.h"

namespace sim {
namespace {

using wire::Le16;
using wire::Le32;

constexpr DWORD kAtaPassThrough = 0x0004D02C;
constexpr DWORD kSmartSendDriveCommand = 0x0007C084;
constexpr DWORD kSmartRcvDriveData = 0x0007C088;

// ATA_PASS_THROUGH_EX of a 32-bit caller.
namespace apt {
// Offsets in the 32-bit ATA_PASS_THROUGH_EX layout, used both for the request in `in` and for the
// reply written to `out`; a 40-byte Length is how the 32-bit layout is recognized.
constexpr std::size_t kLength = 0;
constexpr std::size_t kAtaFlags = 2;
constexpr std::size_t kDataTransferLength = 8;
constexpr std::size_t kDataBufferOffset = 20;
constexpr std::size_t kCurrentTaskFile = 32;
constexpr std::size_t kSize = 40;
constexpr std::uint16_t kFlagDataIn = 0x02;
}  // namespace apt

// Task file and IDEREGS order: features, count, number, cylinder low, cylinder high, device,
// command (or status), reserved.
AtaTaskFile DecodeRegisters(std::span<const std::uint8_t> bytes, std::size_t at) {
    // Reads seven bytes from at and ignores the reserved eighth; callers check the size first, at
    // least 40 bytes for offset 32 and 32 bytes for offset 4.
    return {bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3], bytes[at + 4], bytes[at + 5], bytes[at + 6]};
}

// SENDCMDINPARAMS and SENDCMDOUTPARAMS, byte-packed.
namespace smart {
// SENDCMDINPARAMS has cBufferSize at 0 and the registers at 4, with its buffer starting at 32;
// SENDCMDOUTPARAMS has cBufferSize at 0, the driver error and IDE error at 4 and 5, and its data
// at 16.
constexpr std::size_t kInBufferSize = 0;
constexpr std::size_t kInRegisters = 4;
constexpr std::size_t kInSizeWithoutBuffer = 32;
constexpr std::size_t kOutBufferSize = 0;
constexpr std::size_t kOutDriverError = 4;
constexpr std::size_t kOutIdeError = 5;
constexpr std::size_t kOutData = 16;
constexpr std::uint8_t kDriverIdeError = 1;  // SMART_IDE_ERROR
}  // namespace smart

// STORAGE_PREDICT_FAILURE: PredictFailure, then the vendor bytes.
namespace predict {
// A 4-byte PredictFailure field followed by 512 vendor bytes gives 516.
constexpr std::size_t kVendorSpecific = 4;
constexpr std::size_t kSize = 516;
}  // namespace predict

constexpr std::uint8_t kIdentifyDevice = 0xEC;
constexpr std::uint8_t kSmart = 0xB0;
constexpr std::size_t kBlockSize = 512;
// Bytes 54 to 93 are the 40 model bytes of words 27 to 46.
constexpr std::size_t kModelFirst = 54;  // identify words 27 to 46
constexpr std::size_t kModelEnd = 94;
// SMART READ DATA with the key in the cylinder registers and device 0xA0, whose bit 4 is clear, so
// it goes to the first device.
constexpr AtaTaskFile kSmartReadData = {0xD0, 1, 1, 0x4F, 0xC2, 0xA0, kSmart};

bool IsSmartFeature(std::uint8_t features, std::initializer_list<std::uint8_t> allowed) {
    return std::find(allowed.begin(), allowed.end(), features) != allowed.end();
}

// Identify text of words [first, first + count): each word's two bytes swapped back.
std::string IdentifyText(const AtaBlock& identify, std::size_t first, std::size_t count) {
    // ATA strings keep the first character in the high byte, so a word stored as bytes 'T','S'
    // becomes "ST".
    std::string text;
    for (std::size_t word = first; word < first + count; ++word) {
        text += static_cast<char>(identify[2 * word + 1]);
        text += static_cast<char>(identify[2 * word]);
    }
    // When there is no NUL, find returns npos and min keeps the whole text; otherwise the text is
    // cut at the first NUL, and trailing spaces are then removed.
    text.resize(std::min(text.find('\0'), text.size()));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

AtaIdentifyTexts ReadIdentifyTexts(const AtaBlock& identify) {
    // Words 27, 23 and 10 on are the identify data's 40-byte model, 8-byte firmware and 20-byte
    // serial fields.
    AtaIdentifyTexts texts{IdentifyText(identify, 27, 20), IdentifyText(identify, 23, 4), IdentifyText(identify, 10, 10)};
    // Serial numbers are often padded in front; a serial made only of spaces becomes empty,
    // because npos is limited to the size.
    texts.serial.erase(0, std::min(texts.serial.find_first_not_of(' '), texts.serial.size()));
    return texts;
}

AtaPortLayer::AtaPortLayer(std::shared_ptr<AtaDrive> drive, StorageBus bus) : drive_(std::move(drive)), bus_(bus) {}

StorageIdentity AtaPortLayer::Identity() const {
    const AtaIdentifyTexts texts = ReadIdentifyTexts(drive_->OwnBlocks().identify);
    // No vendor field is given; the whole model text stands as the product.
    return {std::nullopt, texts.model, texts.firmware, texts.serial, bus_};
}

IoResult AtaPortLayer::Control(DWORD code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    switch (code) {
        case kAtaPassThrough:
            // With ataPassThroughSupported_ off, this code fails the same way as an unknown code.
            if (!ataPassThroughSupported_) return IoResult::Failure(platform::ERROR_INVALID_FUNCTION);
            return AtaPassThrough(in, out);
        case kSmartRcvDriveData:
        case kSmartSendDriveCommand: return SmartRequest(code, in, out);
        default: return IoResult::Failure(platform::ERROR_INVALID_FUNCTION);
    }
}

// The knob replaces only the reported byte count, and only for codes it applies to; what was
// written to the buffer stays.
IoResult AtaPortLayer::Reply(DWORD code, DWORD bytes) const {
    if (knobs_.AppliesTo(code) && knobs_.returnedBytes) bytes = *knobs_.returnedBytes;
    return IoResult::Success(bytes);
}

IoResult AtaPortLayer::AtaPassThrough(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    // Both buffers must hold the 40-byte structure, and Length must be exactly 40, so the 48-byte
    // 64-bit layout is refused.
    if (in.size() < apt::kSize || out.size() < apt::kSize || Le16(in, apt::kLength) != apt::kSize) {
        return IoResult::Failure(platform::ERROR_INVALID_PARAMETER);
    }
    const bool dataIn = (Le16(in, apt::kAtaFlags) & apt::kFlagDataIn) != 0;
    const std::uint32_t length = Le32(in, apt::kDataTransferLength);
    const std::uint32_t dataOffset = Le32(in, apt::kDataBufferOffset);
    // Data must be data-in and fit in out after the header; the subtraction cannot wrap because
    // dataOffset is checked against out.size() first. For example, with out of 552 bytes and
    // offset 40, length 512 passes and 513 fails.
    if (length > 0 && (!dataIn || dataOffset < apt::kSize || dataOffset > out.size() ||
                       length > out.size() - dataOffset)) {
        return IoResult::Failure(platform::ERROR_INVALID_PARAMETER);
    }

    const AtaTaskFile command = DecodeRegisters(in, apt::kCurrentTaskFile);
    AtaReply reply = drive_->Execute(command);
    // With no answer, nothing is written to out.
    if (reply.outcome == AtaReply::Outcome::NoAnswer) return IoResult::Failure(platform::ERROR_IO_DEVICE);
    // A command that has data for a caller who asked for none fails its protocol.
    if (reply.MovesData() && length == 0) reply.outcome = AtaReply::Outcome::Aborted;

    // The reply task file reuses the request's register order in out: error at byte 0, status at
    // byte 6; the other register bytes keep whatever out held.
    std::uint8_t* taskFile = out.data() + apt::kCurrentTaskFile;
    DWORD moved = 0;
    if (reply.outcome == AtaReply::Outcome::Aborted) {
        taskFile[0] = kAtaErrorAbort;
        taskFile[6] = kAtaStatusError;
    } else {
        taskFile[0] = 0;
        taskFile[6] = kAtaStatusReady;
        if (!(knobs_.AppliesTo(kAtaPassThrough) && knobs_.withoutData)) {
            // Only this path blanks the model. The reply data is a fresh copy made by
            // AtaDrive::Data, so the drive's own identify block and the SMART receive path keep
            // the full model.
            if (emptyModelOnPassThrough_ && command.command == kIdentifyDevice && reply.data.size() >= kModelEnd) {
                std::fill(reply.data.begin() + kModelFirst, reply.data.begin() + kModelEnd, std::uint8_t{0});
            }
            // Data is cut to the caller's length; a 512-byte identify into a 256-byte request
            // moves 256.
            moved = static_cast<DWORD>(std::min<std::size_t>(reply.data.size(), length));
            std::copy_n(reply.data.begin(), moved, out.begin() + dataOffset);
        }
    }
    // DataTransferLength is rewritten to the bytes actually moved, so it is 0 after an abort or
    // with withoutData.
    wire::PutLe32(out, apt::kDataTransferLength, moved);
    // The count ends at the last data byte, for example 40 + 512 = 552, or is just the 40-byte
    // header when nothing moved.
    return Reply(kAtaPassThrough, moved > 0 ? dataOffset + moved : static_cast<DWORD>(apt::kSize));
}

IoResult AtaPortLayer::SmartRequest(DWORD code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    // The 32 bytes before the input buffer must be present; the registers are read from offset 4.
    if (in.size() < smart::kInSizeWithoutBuffer) return IoResult::Failure(platform::ERROR_INVALID_PARAMETER);
    const AtaTaskFile command = DecodeRegisters(in, smart::kInRegisters);
    const bool receives = code == kSmartRcvDriveData;
    // The driver passes on only the commands that belong to each request.
    const bool accepted =
        receives ? command.command == kIdentifyDevice ||
                       (command.command == kSmart && IsSmartFeature(command.features, {0xD0, 0xD1}))
                 : command.command == kSmart && IsSmartFeature(command.features, {0xD8, 0xD9});
    // A command that does not belong to the request, such as SMART enable sent through receive, is
    // refused before the drive sees it.
    if (!accepted) return IoResult::Failure(platform::ERROR_INVALID_PARAMETER);
    // Receive needs the 16-byte header plus a 512-byte block in out and a declared input
    // cBufferSize of at least 512; send needs only the header.
    const std::size_t needed = smart::kOutData + (receives ? kBlockSize : 0);
    if (out.size() < needed || (receives && Le32(in, smart::kInBufferSize) < kBlockSize)) {
        return IoResult::Failure(platform::ERROR_INSUFFICIENT_BUFFER);
    }

    const AtaReply reply = drive_->Execute(command);
    if (reply.outcome == AtaReply::Outcome::NoAnswer) return IoResult::Failure(platform::ERROR_IO_DEVICE);
    // Only the header is cleared, and the data area changes only when a block is copied.
    std::fill(out.begin(), out.begin() + smart::kOutData, std::uint8_t{0});
    if (reply.outcome == AtaReply::Outcome::Aborted) {
        // An aborted command still succeeds as a request, returning 16 bytes with SMART_IDE_ERROR
        // and the ATA abort bit in the header.
        out[smart::kOutDriverError] = smart::kDriverIdeError;
        out[smart::kOutIdeError] = kAtaErrorAbort;
        return Reply(code, smart::kOutData);
    }
    // Enable and disable bring no data, so they report just the 16-byte header.
    if (!reply.MovesData() || (knobs_.AppliesTo(code) && knobs_.withoutData)) return Reply(code, smart::kOutData);
    // With data, cBufferSize becomes 512 and the count is 16 + 512 = 528.
    wire::PutLe32(out, smart::kOutBufferSize, kBlockSize);
    std::copy_n(reply.data.begin(), std::min(reply.data.size(), kBlockSize), out.begin() + smart::kOutData);
    return Reply(code, static_cast<DWORD>(smart::kOutData + kBlockSize));
}

// The class driver reads the drive's SMART data for the prediction; the prediction itself is
// left at 0, as no caller reads it.
IoResult AtaPortLayer::PredictFailure(std::span<std::uint8_t> out) {
    // 516 bytes are needed.
    if (out.size() < predict::kSize) return IoResult::Failure(platform::ERROR_INSUFFICIENT_BUFFER);
    // This read consumes a queued SMART data block if one is waiting; a drive that is asleep, not
    // answering or has SMART disabled returns no data, which ends as a device error.
    const AtaReply reply = drive_->Execute(kSmartReadData);
    if (!reply.MovesData()) return IoResult::Failure(platform::ERROR_IO_DEVICE);
    // Zeroing the whole structure leaves PredictFailure at 0 before the vendor bytes are copied in
    // at offset 4.
    std::fill_n(out.begin(), predict::kSize, std::uint8_t{0});
    std::copy_n(reply.data.begin(), std::min(reply.data.size(), kBlockSize), out.begin() + predict::kVendorSpecific);
    return IoResult::Success(static_cast<DWORD>(predict::kSize));
}

IoResult AtaPortLayer::Read(std::uint64_t offset, std::span<std::uint8_t> out) { return drive_->Read(offset, out); }

IoResult AtaPortLayer::Write(std::uint64_t offset, std::span<const std::uint8_t> in) {
    return drive_->Write(offset, in);
}

std::optional<PublishedFailurePrediction> AtaPortLayer::FailurePrediction() const {
    // Nothing is published unless the layer is set to publish and SMART is enabled on the drive.
    if (!publishesFailurePrediction_ || !drive_->SmartEnabled()) return std::nullopt;
    const AtaDrive::Blocks& blocks = drive_->OwnBlocks();
    return PublishedFailurePrediction{blocks.smartData, blocks.thresholds};
}

}  // namespace sim
