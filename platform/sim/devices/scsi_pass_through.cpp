/*
 * Decodes a 32-bit caller's SCSI pass-through request from its input and output buffers, and later
 * writes the completion back into the output. DecodeScsiPassThrough checks the fixed header and
 * the data and sense areas, and it returns nothing if any field is bad. CompleteScsiPassThrough
 * then copies data, status and fixed-format sense to the offsets the decoded request holds. It
 * does no bounds checks of its own, so the request must have been decoded against an output buffer
 * of the same size.
 */
#include "sim/devices/scsi_pass_through.h"

#include <algorithm>
#include <array>

#include "wire_fields.h"

namespace sim {
namespace {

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
// The header ends where the CDB's 16 bytes end: 28 + 16 = 44.
constexpr std::size_t kSize = 44;
constexpr std::uint8_t kLastDirection = 2;  // SCSI_IOCTL_DATA_UNSPECIFIED
}  // namespace spt

// An empty area fits anywhere; otherwise it must start at or after the header and end inside the
// buffer, e.g. in a 300-byte buffer, offset 44 with length 256 fits and length 257 does not.
// Checking the offset first keeps the subtraction from wrapping.
bool AreaFits(std::size_t offset, std::size_t length, std::size_t bufferSize) {
    return length == 0 || (offset >= spt::kSize && offset <= bufferSize && length <= bufferSize - offset);
}

}  // namespace

std::optional<ScsiPassThroughRequest> DecodeScsiPassThrough(std::span<const std::uint8_t> in,
                                                            std::span<const std::uint8_t> out) {
    // The length field must name exactly the 44-byte layout, so a header of any other size is
    // rejected.
    if (in.size() < spt::kSize || out.size() < spt::kSize || wire::Le16(in, spt::kLength) != spt::kSize) {
        return std::nullopt;
    }
    ScsiPassThroughRequest request;
    const std::size_t cdbLength = in[spt::kCdbLength];
    // Only a CDB of 1 to 16 bytes and a direction of 0 to 2 are accepted.
    if (cdbLength == 0 || cdbLength > spt::kCdbCapacity || in[spt::kDataIn] > spt::kLastDirection) return std::nullopt;
    request.cdb = in.subspan(spt::kCdb, cdbLength);
    request.direction = static_cast<ScsiPassThroughRequest::Direction>(in[spt::kDataIn]);
    request.transferLength = wire::Le32(in, spt::kDataTransferLength);
    request.dataOffset = wire::Le32(in, spt::kDataBufferOffset);
    request.senseLength = in[spt::kSenseInfoLength];
    request.senseOffset = wire::Le32(in, spt::kSenseInfoOffset);
    // Data going out must be in the input; data coming in and sense must fit the output.
    const bool sends = request.direction == ScsiPassThroughRequest::Direction::Out;
    if (!AreaFits(request.dataOffset, request.transferLength, sends ? in.size() : out.size()) ||
        !AreaFits(request.senseOffset, request.senseLength, out.size())) {
        return std::nullopt;
    }
    if (sends && request.transferLength > 0) request.dataOut = in.subspan(request.dataOffset, request.transferLength);
    return request;
}

DWORD CompleteScsiPassThrough(const ScsiPassThroughRequest& request, const ScsiCompletion& completion,
                              std::span<std::uint8_t> out) {
    // Only what the caller asked for is copied back: 600 bytes of reply with a transfer length of
    // 512 moves 512, and the length field is rewritten to that count.
    const std::size_t moved = std::min<std::size_t>(completion.dataIn.size(), request.transferLength);
    if (moved > 0) std::copy_n(completion.dataIn.begin(), moved, out.begin() + request.dataOffset);
    out[spt::kScsiStatus] = completion.status;
    wire::PutLe32(out, spt::kDataTransferLength, static_cast<std::uint32_t>(moved));
    // The returned count covers the header and the data area, e.g. data at 48 with 512 bytes moved
    // gives 560.
    std::size_t returned = std::max<std::size_t>(spt::kSize, std::min<std::size_t>(request.dataOffset, out.size()) + moved);
    if (completion.status == kScsiStatusCheckCondition && request.senseLength > 0) {
        // Fixed format: response code, sense key, additional length, ASC.
        std::array<std::uint8_t, 18> sense{};
        sense[0] = 0x70;
        sense[2] = completion.senseKey;
        // Eight header bytes plus an additional length of 10 make the 18 bytes of the array.
        sense[7] = 10;
        sense[12] = completion.asc;
        std::copy_n(sense.begin(), std::min<std::size_t>(request.senseLength, sense.size()),
                    out.begin() + request.senseOffset);
        returned = std::max<std::size_t>(returned, request.senseOffset + request.senseLength);
    }
    return static_cast<DWORD>(returned);
}

}  // namespace sim
