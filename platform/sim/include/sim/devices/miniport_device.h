// A SCSI port device "\\.\ScsiN:" whose miniport driver answers IOCTL_SCSI_MINIPORT: the port
// checks the SRB_IO_CONTROL header against the buffers, as the SCSI port driver does, and hands
// the request to the miniport, which answers by its signature and control code.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include <string_view>

#include "sim/devices/ata_drive.h"
#include "sim/devices/device.h"

namespace sim {

inline constexpr DWORD kIoctlScsiMiniport = 0x0004D008;

using SrbSignature = std::array<char, 8>;

class MiniportDevice : public Device {
public:
    struct Request {
        SrbSignature signature{};
        DWORD controlCode = 0;
        // The header and the Length bytes after it, as the miniport sees the system buffer.
        std::span<std::uint8_t> buffer;
    };

    IoResult Control(DWORD code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) final;

    // returnedBytes replaces the count the port reports for a request that succeeds.
    ReplyKnobs& Knobs() { return knobs_; }

protected:
    // The miniport's answer; the bytes returned count from the start of the header.
    virtual IoResult Miniport(const Request& request) = 0;

    // The return code field of the header, which CSMI drivers set.
    static void SetReturnCode(const Request& request, std::uint32_t returnCode);

private:
    ReplyKnobs knobs_;
};

// An 8-byte signature from a text of at most eight characters, padded with zeros.
SrbSignature MakeSignature(std::string_view text);

}  // namespace sim
