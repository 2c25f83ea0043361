// IOCTL_SCSI_PASS_THROUGH as the port driver hands it to a device that takes SCSI command
// blocks (a USB bridge, later a USB-NVMe bridge): the SCSI_PASS_THROUGH header of a 32-bit
// caller decoded and checked from the simulator's own offsets, and the writing of the answer
// (SCSI status, the data moved, sense data).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "sim/devices/device.h"

namespace sim {

inline constexpr DWORD kIoctlScsiPassThrough = 0x0004D004;

// SCSI status and sense keys of a command that was not carried out.
inline constexpr std::uint8_t kScsiStatusGood = 0x00;
inline constexpr std::uint8_t kScsiStatusCheckCondition = 0x02;
inline constexpr std::uint8_t kSenseIllegalRequest = 0x05;
inline constexpr std::uint8_t kSenseAbortedCommand = 0x0B;
inline constexpr std::uint8_t kAscNone = 0x00;
inline constexpr std::uint8_t kAscInvalidFieldInCdb = 0x24;

struct ScsiPassThroughRequest {
    enum class Direction : std::uint8_t { Out = 0, In = 1, Unspecified = 2 };

    std::span<const std::uint8_t> cdb;
    Direction direction = Direction::In;
    std::uint32_t transferLength = 0;
    std::uint32_t dataOffset = 0;
    std::uint8_t senseLength = 0;
    std::uint32_t senseOffset = 0;
    // The bytes a data-out request sends, inside the input.
    std::span<const std::uint8_t> dataOut;
};

// The request, or none when the port driver refuses it (ERROR_INVALID_PARAMETER): a header
// of another size, a command block of 0 or more than 16 bytes, an unknown direction, or data
// or sense areas that lie outside the buffers.
std::optional<ScsiPassThroughRequest> DecodeScsiPassThrough(std::span<const std::uint8_t> in,
                                                            std::span<const std::uint8_t> out);

// How the device ended the command.
struct ScsiCompletion {
    std::uint8_t status = kScsiStatusGood;
    std::uint8_t senseKey = 0;
    std::uint8_t asc = kAscNone;
    std::span<const std::uint8_t> dataIn;  // what the device sends, cut to the transfer length

    static ScsiCompletion CheckCondition(std::uint8_t senseKey, std::uint8_t asc = kAscNone) {
        return {kScsiStatusCheckCondition, senseKey, asc, {}};
    }
};

// Writes the status, the data and, for a check condition, fixed-format sense data into the
// output, and gives the count of bytes returned: the header and the data area up to the data
// moved, the sense area when it was filled.
DWORD CompleteScsiPassThrough(const ScsiPassThroughRequest& request, const ScsiCompletion& completion,
                              std::span<std::uint8_t> out);

}  // namespace sim
