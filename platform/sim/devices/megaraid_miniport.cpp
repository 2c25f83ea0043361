/*
 * Simulates a RAID controller's miniport for requests with its expected signature and control code
 * 0. Each request carries a firmware frame at byte 28 and data from byte 188. Miniport checks that
 * the announced data fits, then dispatches on the frame's command byte: physical-disk SCSI I/O
 * runs an ATA PASS-THROUGH (12) CDB on the disk's drive, and a DCMD returns the physical-disk
 * list. Outcomes go into the frame's status bytes and data length, and the count returned covers
 * the frame plus the data. Disks come from AddDisk, and their order sets the slot numbers in the
 * list.
 */
#include "sim/devices/megaraid_miniport.h"

#include <algorithm>

#include "miniport_buffer.h"
#include "wire_fields.h"

namespace sim {
namespace {

using wire::Le16;
using wire::Le32;
using wire::PutLe32;

// The frame after the header, as the firmware reads it.
constexpr std::size_t kFrame = 28;
constexpr std::size_t kCommand = kFrame + 0;
constexpr std::size_t kCommandStatus = kFrame + 2;
constexpr std::size_t kScsiStatus = kFrame + 3;
constexpr std::size_t kTargetId = kFrame + 4;
constexpr std::size_t kCdbLength = kFrame + 6;
constexpr std::size_t kFlags = kFrame + 16;
constexpr std::size_t kDataLength = kFrame + 20;
constexpr std::size_t kOpcode = kFrame + 24;
constexpr std::size_t kCdb = kFrame + 32;
// Data starts at byte 188, past the header and the frame.
constexpr std::size_t kData = 188;

constexpr std::uint8_t kPhysicalDiskScsiIo = 0x04;
constexpr std::uint8_t kDcmd = 0x05;
// The only DCMD opcode answered; any other gets kStatusInvalidDcmd.
constexpr std::uint32_t kGetPhysicalDiskList = 0x02010000;
// A request that announces data but lacks this flag is refused by PhysicalDiskCommand.
constexpr std::uint16_t kDirectionRead = 0x0010;

// Frame status values.
constexpr std::uint8_t kStatusOk = 0x00;
constexpr std::uint8_t kStatusInvalidCommand = 0x01;
constexpr std::uint8_t kStatusInvalidDcmd = 0x02;
constexpr std::uint8_t kStatusInvalidParameter = 0x03;
constexpr std::uint8_t kStatusDeviceNotFound = 0x0C;
constexpr std::uint8_t kStatusScsiDoneWithError = 0x2D;
constexpr std::uint8_t kScsiCheckCondition = 0x02;

// The physical-disk list: its size, its count, then 24-byte entries.
constexpr std::size_t kListHeaderSize = 8;
constexpr std::size_t kListEntrySize = 24;
constexpr std::size_t kEntryDeviceId = 0;
constexpr std::size_t kEntryEnclosureDeviceId = 2;
constexpr std::size_t kEntrySlotNumber = 5;
constexpr std::size_t kEntryScsiDeviceType = 6;

// ATA PASS-THROUGH (12): opcode, protocol, transfer fields, then the registers.
constexpr std::uint8_t kAtaPassThrough12 = 0xA1;
constexpr std::uint8_t kProtocolNonData = 3;
constexpr std::uint8_t kProtocolPioDataIn = 4;

// The firmware answers with the frame and the data it moved; which status each refusal gets,
// and that the count returned ends with the data, are assumed, not seen on a real machine.
IoResult FrameAnswer(std::span<std::uint8_t> buffer, std::uint8_t status, std::uint32_t moved) {
    // Status and data length are rewritten in place, and the count returned is 188 plus the bytes
    // moved, e.g. 700 for 512.
    buffer[kCommandStatus] = status;
    PutLe32(buffer, kDataLength, moved);
    return IoResult::Success(static_cast<DWORD>(kData + moved));
}

}  // namespace

void MegaRaidMiniport::AddDisk(MegaRaidDisk disk) { disks_.push_back(std::move(disk)); }

IoResult MegaRaidMiniport::Miniport(ScsiPort&, const MiniportRequest& request) {
    // A wrong signature or any nonzero code fails the request itself, not through frame status.
    if (!miniport::SignatureIs(request, "LSILOGIC") || request.controlCode != 0) {
        return IoResult::Failure(platform::ERROR_INVALID_FUNCTION);
    }
    return miniport::InSystemBuffer(request, [&](std::span<std::uint8_t> buffer) {
        // A buffer shorter than 188 bytes fails as an invalid parameter, with no frame written.
        if (buffer.size() < kData) return IoResult::Failure(platform::ERROR_INVALID_PARAMETER);
        // The data must fit what the request holds after its frame.
        if (Le32(buffer, kDataLength) > buffer.size() - kData) return FrameAnswer(buffer, kStatusInvalidParameter, 0);
        // The data-length check above has shown buffer.size() >= 188, so its subtraction cannot
        // wrap.
        switch (buffer[kCommand]) {
            case kPhysicalDiskScsiIo: return PhysicalDiskCommand(buffer);
            case kDcmd: return ControllerCommand(buffer);
            default: return FrameAnswer(buffer, kStatusInvalidCommand, 0);
        }
    });
}

IoResult MegaRaidMiniport::PhysicalDiskCommand(std::span<std::uint8_t> buffer) const {
    const auto disk = std::find_if(disks_.begin(), disks_.end(), [&](const MegaRaidDisk& d) {
        // Only the low byte of deviceId is compared, so ids 0x0005 and 0x0105 both match target 5;
        // the first disk added wins.
        return static_cast<std::uint8_t>(d.deviceId) == buffer[kTargetId];
    });
    if (disk == disks_.end()) return FrameAnswer(buffer, kStatusDeviceNotFound, 0);
    const std::uint32_t dataLength = Le32(buffer, kDataLength);
    const std::span<const std::uint8_t> cdb = buffer.subspan(kCdb, 12);
    // The protocol is bits 1 to 4 of CDB byte 1; 0x08 gives 4, PIO data-in.
    const std::uint8_t protocol = (cdb[1] >> 1) & 0x0F;
    const bool ataPassThrough = buffer[kCdbLength] == 12 && cdb[0] == kAtaPassThrough12 &&
                                (protocol == kProtocolNonData || protocol == kProtocolPioDataIn);
    // Refused with check condition: a CDB length other than 12, another opcode or protocol, a disk
    // without a drive, or data announced without the read direction.
    if (!ataPassThrough || disk->drive == nullptr ||
        (dataLength > 0 && (Le16(buffer, kFlags) & kDirectionRead) == 0)) {
        buffer[kScsiStatus] = kScsiCheckCondition;
        return FrameAnswer(buffer, kStatusScsiDoneWithError, 0);
    }
    // CDB bytes 3 to 9 are features, count, LBA low, mid and high, device and command in an ATA
    // PASS-THROUGH (12).
    const AtaTaskFile command{cdb[3], cdb[4], cdb[5], cdb[6], cdb[7], cdb[8], cdb[9]};
    const AtaReply reply = disk->drive->Execute(command);
    // A 512-byte reply to a frame announcing 256 bytes fails, and nothing is copied.
    if (reply.outcome != AtaReply::Outcome::Done || (reply.MovesData() && dataLength < reply.data.size())) {
        buffer[kScsiStatus] = kScsiCheckCondition;
        return FrameAnswer(buffer, kStatusScsiDoneWithError, 0);
    }
    // A command that moves less than the frame announced ends short, without error.
    const auto moved = static_cast<std::uint32_t>(reply.data.size());
    // The copy fits: the reply size is at most dataLength, which was checked to fit after byte
    // 188.
    std::copy(reply.data.begin(), reply.data.end(), buffer.begin() + kData);
    buffer[kScsiStatus] = 0;
    return FrameAnswer(buffer, kStatusOk, moved);
}

IoResult MegaRaidMiniport::ControllerCommand(std::span<std::uint8_t> buffer) const {
    if (Le32(buffer, kOpcode) != kGetPhysicalDiskList) return FrameAnswer(buffer, kStatusInvalidDcmd, 0);
    // The whole list is built first: 8 header bytes plus 24 per disk, so 80 bytes for 3 disks.
    std::vector<std::uint8_t> list(kListHeaderSize + disks_.size() * kListEntrySize);
    PutLe32(list, 0, static_cast<std::uint32_t>(list.size()));
    PutLe32(list, 4, static_cast<std::uint32_t>(disks_.size()));
    for (std::size_t i = 0; i < disks_.size(); ++i) {
        const std::span<std::uint8_t> entry = std::span(list).subspan(kListHeaderSize + i * kListEntrySize);
        entry[kEntryDeviceId] = static_cast<std::uint8_t>(disks_[i].deviceId);
        // The device id is stored low byte first. The enclosure id is 0xFFFF, and the slot number
        // is the disk's index.
        entry[kEntryDeviceId + 1] = static_cast<std::uint8_t>(disks_[i].deviceId >> 8);
        entry[kEntryEnclosureDeviceId] = 0xFF;
        entry[kEntryEnclosureDeviceId + 1] = 0xFF;
        entry[kEntrySlotNumber] = static_cast<std::uint8_t>(i);
        entry[kEntryScsiDeviceType] = disks_[i].scsiDeviceType;
    }
    // A buffer too small for the whole list gets its start, which gives the size to ask for.
    const auto moved = static_cast<std::uint32_t>(std::min<std::size_t>(list.size(), Le32(buffer, kDataLength)));
    // With a data length of 8, a 3-disk list copies only its header, whose first field reads 80.
    std::copy_n(list.begin(), moved, buffer.begin() + kData);
    return FrameAnswer(buffer, kStatusOk, moved);
}

}  // namespace sim
