/*
 * Decodes a buffered SCSI miniport request. It checks the control code and the SRB_IO_CONTROL
 * header, then copies the input into one system buffer sized for the larger of input and output.
 * The subclass's Miniport gets the header plus Length bytes of that buffer. The bytes it reports
 * are copied back to the output.
 */
#include "sim/devices/miniport_device.h"

#include <algorithm>
#include <vector>

#include "wire_fields.h"

namespace sim {
namespace {

// SRB_IO_CONTROL, as the port driver reads it.
constexpr std::size_t kHeaderLength = 0;
constexpr std::size_t kSignature = 4;
constexpr std::size_t kControlCode = 16;
constexpr std::size_t kReturnCode = 20;
constexpr std::size_t kLength = 24;
constexpr std::size_t kHeaderSize = 28;

}  // namespace

IoResult MiniportDevice::Control(DWORD code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    if (code != kIoctlScsiMiniport) return IoResult::Failure(platform::ERROR_INVALID_FUNCTION);
    if (in.size() < kHeaderSize) return IoResult::Failure(platform::ERROR_INVALID_PARAMETER);
    if (wire::Le32(in, kHeaderLength) != kHeaderSize) return IoResult::Failure(platform::ERROR_REVISION_MISMATCH);
    // The sum is taken in 64 bits so a Length near 2^32 cannot wrap past the check below; a Length
    // of 100 gives 128.
    const std::uint64_t length = std::uint64_t{kHeaderSize} + wire::Le32(in, kLength);
    // One system buffer holds the input and the answer; the request must fit one of them.
    if (length > std::max(in.size(), out.size())) return IoResult::Failure(platform::ERROR_INSUFFICIENT_BUFFER);

    std::vector<std::uint8_t> system(std::max(in.size(), out.size()));
    std::copy(in.begin(), in.end(), system.begin());
    Request request;
    std::copy_n(in.begin() + kSignature, request.signature.size(), request.signature.begin());
    request.controlCode = wire::Le32(in, kControlCode);
    request.buffer = std::span(system).first(static_cast<std::size_t>(length));
    IoResult answer = Miniport(request);
    if (!answer.ok) return answer;
    // A knob can replace the reported count before the cap to the output size below.
    if (knobs_.AppliesTo(code) && knobs_.returnedBytes) answer.bytes = *knobs_.returnedBytes;
    answer.bytes = std::min<DWORD>(answer.bytes, static_cast<DWORD>(out.size()));
    std::copy_n(system.begin(), answer.bytes, out.begin());
    return answer;
}

void MiniportDevice::SetReturnCode(const Request& request, std::uint32_t returnCode) {
    // The code is written into the system buffer, so it reaches the caller only if the reported
    // count covers bytes 20 to 23.
    wire::PutLe32(request.buffer, kReturnCode, returnCode);
}

SrbSignature MakeSignature(std::string_view text) {
    SrbSignature signature{};
    std::copy_n(text.begin(), std::min(text.size(), signature.size()), signature.begin());
    return signature;
}

}  // namespace sim
