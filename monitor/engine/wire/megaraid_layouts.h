// The MegaRAID requests: an "LSILOGIC" miniport request that carries one firmware frame,
// either a SCSI command to one physical disk or a controller command, with room for 4096
// bytes of returned data. No field is pointer-sized, so every build sends the same bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/wire/ata_command.h"
#include "engine/wire/miniport_layouts.h"
#include "platform/types.h"

namespace oculon {

inline constexpr SrbSignature kMegaRaidSignature = MakeSrbSignature("LSILOGIC");

// Frame commands and the controller command that lists the physical disks.
inline constexpr std::uint8_t kMegaRaidPhysicalDiskScsiCommand = 0x04;
inline constexpr std::uint8_t kMegaRaidControllerCommand = 0x05;
inline constexpr DWORD kMegaRaidGetPhysicalDiskList = 0x02010000;
inline constexpr std::uint16_t kMegaRaidFlagDataFromDevice = 0x0010;

namespace layout {

struct MegaRaidFrame {
    static constexpr std::size_t Command = 0;
    static constexpr std::size_t CommandStatus = 2;
    static constexpr std::size_t ScsiStatus = 3;
    static constexpr std::size_t TargetId = 4;
    static constexpr std::size_t Lun = 5;
    static constexpr std::size_t CdbLength = 6;
    static constexpr std::size_t Flags = 16;        // 16 bits
    static constexpr std::size_t Timeout = 18;      // 16 bits
    static constexpr std::size_t DataLength = 20;   // 32 bits
    static constexpr std::size_t Opcode = 24;       // 32 bits, controller commands
    static constexpr std::size_t Cdb = 32;          // 12 bytes, disk commands
    static constexpr std::size_t CdbSize = 12;
    static constexpr std::size_t size = Cdb + 16;
};
static_assert(MegaRaidFrame::size == 48);

struct MegaRaidRequest {
    static constexpr std::size_t frame = SrbIoControl::size;
    static constexpr std::size_t data = 188;
    static constexpr std::size_t dataCapacity = 4096;
    static constexpr std::size_t size = data + dataCapacity;
    // The header's length of a disk command, which moves one block.
    static constexpr std::size_t passThroughLength = data + 512;
    // The least reply that holds a frame's status and data length.
    static constexpr std::size_t shortestReply = frame + 40;
};
static_assert(MegaRaidRequest::frame + MegaRaidFrame::size <= MegaRaidRequest::data);
static_assert(MegaRaidRequest::size == 4284 && MegaRaidRequest::passThroughLength == 700);
static_assert(MegaRaidRequest::shortestReply == 68);

// The physical-disk list the controller returns: its whole size, its number of entries, then
// the entries.
struct MegaRaidPhysicalDiskList {
    static constexpr std::size_t TotalSize = 0;  // 32 bits
    static constexpr std::size_t Count = 4;      // 32 bits
    static constexpr std::size_t Entries = 8;
    static constexpr std::size_t EntrySize = 24;
    static constexpr std::size_t EntryDeviceId = 0;        // 16 bits
    static constexpr std::size_t EntryScsiDeviceType = 6;  // 0: a direct-access disk
};

}  // namespace layout

using MegaRaidCommandBlock = std::array<std::uint8_t, layout::MegaRaidFrame::CdbSize>;
using MegaRaidBytes = std::array<std::uint8_t, layout::MegaRaidRequest::size>;

// The ATA PASS-THROUGH (12) block of each operation, as the disks behind the controller take it.
const MegaRaidCommandBlock& MegaRaidAtaCommandBlock(AtaOperation operation);

// A SCSI command to the physical disk with that device id, announcing a 512-byte read.
MegaRaidBytes BuildMegaRaidPassThrough(std::uint8_t deviceId, std::span<const std::uint8_t, 12> commandBlock);

// The controller command that returns the physical-disk list into a buffer of listSize bytes.
MegaRaidBytes BuildMegaRaidPhysicalDiskList(DWORD listSize);

// The data length of a reply that counts: the request succeeded, the frame's status and data
// length came back, the status is 0, and the data it reports came back too. None otherwise.
std::optional<DWORD> MegaRaidReplyDataLength(platform::BOOL result, DWORD returned, const MegaRaidBytes& reply);

}  // namespace oculon
