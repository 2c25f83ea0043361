/*
 * Simulates a CSMI miniport by answering IOCTL buffers in place. Miniport first checks that the
 * request carries one of the CSMI signatures, then hands the system buffer to the handler matched
 * by both control code and signature. Each handler reads and writes fields at fixed offsets
 * counted from the buffer start, past a 28-byte header, and reports its outcome in the header's
 * return code while the request itself succeeds. AddPhy and AddRaidSet build the shared state.
 * Raid sets hold indices into the phy list, and StpPassThrough finds a phy by its attached phy
 * identifier, port and SAS address, then runs the ATA command on that phy's drive.
 */
#include "sim/devices/csmi_miniport.h"

#include <algorithm>

#include "miniport_buffer.h"
#include "wire_fields.h"

namespace sim {
namespace {

using wire::Le32;
using wire::PutLe32;

// Each code counts only under its own signature in kCodes, so code 10 sent with "CSMISAS" passes
// the signature check but gets kStatusBadControlCode.
constexpr DWORD kGetDriverInfo = 1;
constexpr DWORD kGetRaidInfo = 10;
constexpr DWORD kGetRaidConfig = 11;
constexpr DWORD kGetPhyInfo = 20;
constexpr DWORD kStpPassThrough = 25;

// Return codes of the header.
constexpr std::uint32_t kStatusSuccess = 0;
constexpr std::uint32_t kStatusFailed = 1;
constexpr std::uint32_t kStatusBadControlCode = 2;
constexpr std::uint32_t kStatusInvalidParameter = 3;

// Every field offset below counts from the start of the buffer, so the fields of each structure
// begin at byte 28.
constexpr std::size_t kHeaderSize = 28;

// CSMI_SAS_DRIVER_INFO: the name and the description, 81 bytes each.
constexpr std::size_t kDriverName = kHeaderSize;
// The description follows the 81-byte name, at 28 + 81 = 109.
constexpr std::size_t kDriverDescription = kDriverName + 81;
// A driver-info buffer needs 28 + 174 = 202 bytes; a shorter one is answered with
// kStatusInvalidParameter.
constexpr std::size_t kDriverInfoSize = kHeaderSize + 174;
constexpr std::string_view kDriverDescriptionText = "Simulated CSMI RAID driver";

// CSMI_SAS_RAID_INFO.
constexpr std::size_t kNumRaidSets = kHeaderSize;
constexpr std::size_t kMaxDrivesPerSet = kHeaderSize + 4;
constexpr std::size_t kMaxRaidSets = kHeaderSize + 8;
constexpr std::size_t kMaxPhysicalDrives = kHeaderSize + 36;
constexpr std::size_t kRaidInfoSize = kHeaderSize + 100;

// CSMI_SAS_RAID_CONFIG and its CSMI_SAS_RAID_DRIVES entries.
constexpr std::size_t kRaidSetIndex = kHeaderSize;
constexpr std::size_t kRaidDriveCount = kHeaderSize + 15;
// Drive entries start at byte 64 and are 136 bytes each, so the second entry sits at 200.
constexpr std::size_t kRaidDrives = kHeaderSize + 36;
constexpr std::size_t kRaidDriveSize = 136;
constexpr std::size_t kDriveModel = 0;
constexpr std::size_t kDriveFirmware = 40;
constexpr std::size_t kDriveSerialNumber = 48;
constexpr std::size_t kDriveSasAddress = 88;

// CSMI_SAS_PHY_INFO: the count, then 32 entities of a CSMI_SAS_IDENTIFY of the phy, its port,
// link fields and the CSMI_SAS_IDENTIFY of the attached device.
constexpr std::size_t kPhyCount = kHeaderSize;
constexpr std::size_t kPhyEntities = kHeaderSize + 4;
constexpr std::size_t kPhyEntitySize = 64;
constexpr std::size_t kPhyEntityCapacity = 32;
// 32 + 32 * 64 = 2080 bytes; the buffer must hold all 32 entities even when fewer phys exist.
constexpr std::size_t kPhyInfoSize = kPhyEntities + kPhyEntityCapacity * kPhyEntitySize;
constexpr std::size_t kEntityPortIdentifier = 28;
// The attached device's identify starts 36 bytes into each 64-byte entity, and the kIdentify
// offsets are relative to it. kIdentifyPhyIdentifier is also used from the entity start, for the
// phy's own identify.
constexpr std::size_t kEntityAttached = 36;
constexpr std::size_t kIdentifyDeviceType = 0;
constexpr std::size_t kIdentifyTargetProtocol = 3;
constexpr std::size_t kIdentifySasAddress = 12;
constexpr std::size_t kIdentifyPhyIdentifier = 20;
constexpr std::uint8_t kEndDevice = 0x10;
constexpr std::uint8_t kProtocolSata = 0x01;

// CSMI_SAS_STP_PASSTHRU_BUFFER.
constexpr std::size_t kStpPhyIdentifier = kHeaderSize;
constexpr std::size_t kStpPortIdentifier = kHeaderSize + 1;
constexpr std::size_t kStpSasAddress = kHeaderSize + 4;
constexpr std::size_t kStpCommandFis = kHeaderSize + 16;
constexpr std::size_t kStpFlags = kHeaderSize + 36;
constexpr std::size_t kStpDataLength = kHeaderSize + 40;
constexpr std::size_t kStpStatusFis = kHeaderSize + 48;
constexpr std::size_t kStpDataBytes = kHeaderSize + 132;
// Data starts at byte 164, and the announced data length must fit into buffer.size() - 164.
constexpr std::size_t kStpData = kHeaderSize + 136;
constexpr std::uint32_t kStpRead = 0x01;
constexpr std::uint8_t kFisRegisterHostToDevice = 0x27;
constexpr std::uint8_t kFisRegisterDeviceToHost = 0x34;
// The pass-through refuses a host-to-device FIS whose byte 1 lacks this bit.
constexpr std::uint8_t kFisCommandBit = 0x80;

// An identify text field (words `first` on), with the bytes of each word swapped back.
void PutIdentifyText(const AtaBlock& identify, std::size_t firstWord, std::size_t length,
                     std::span<std::uint8_t> out) {
    // ATA identify strings keep two characters per 16-bit word, with the first character in the
    // high byte, so each byte pair is swapped. For word 27, out[0] = identify[55] and out[1] =
    // identify[54]. With an odd length, the last byte is not written.
    for (std::size_t i = 0; i + 1 < length; i += 2) {
        out[i] = identify[2 * firstWord + i + 1];
        out[i + 1] = identify[2 * firstWord + i];
    }
}

void PutText(std::span<std::uint8_t> out, std::string_view text, std::size_t capacity) {
    // Copies at most capacity - 1 bytes, e.g. 80 of an 81-byte field; the field's last byte and
    // anything after the text stay as the buffer had them.
    std::copy_n(text.begin(), std::min(text.size(), capacity - 1), out.begin());
}

// CSMI drivers report their own errors in the header's return code and the request succeeds;
// which code each refusal gets is assumed, not seen on a real machine.
IoResult Answer(std::span<std::uint8_t> buffer, std::uint32_t returnCode = kStatusSuccess) {
    // The whole buffer size is reported as returned, whatever the return code.
    PutLe32(buffer, miniport::kReturnCode, returnCode);
    return IoResult::Success(static_cast<DWORD>(buffer.size()));
}

}  // namespace

CsmiMiniport::CsmiMiniport(std::string driverName) : driverName_(std::move(driverName)) {}

// The order of AddPhy calls sets each phy's index, which raid-set members refer to and which
// PhyInfo reports as the phy identifier.
void CsmiMiniport::AddPhy(CsmiPhy phy) { phys_.push_back(std::move(phy)); }

// Members are indices into the phy list. They are resolved with at() when RaidConfig runs, which
// throws std::out_of_range for an index with no phy.
void CsmiMiniport::AddRaidSet(std::vector<std::size_t> memberPhys) { raidSets_.push_back(std::move(memberPhys)); }

IoResult CsmiMiniport::Miniport(ScsiPort&, const MiniportRequest& request) {
    struct Code {
        DWORD controlCode;
        std::string_view signature;
        IoResult (CsmiMiniport::*answer)(std::span<std::uint8_t>) const;
    };
    static constexpr Code kCodes[] = {
        {kGetDriverInfo, "CSMIALL", &CsmiMiniport::DriverInfo},
        {kGetRaidInfo, "CSMIARY", &CsmiMiniport::RaidInfo},
        {kGetRaidConfig, "CSMIARY", &CsmiMiniport::RaidConfig},
        {kGetPhyInfo, "CSMISAS", &CsmiMiniport::PhyInfo},
        {kStpPassThrough, "CSMISAS", &CsmiMiniport::StpPassThrough},
    };
    // A request whose signature matches none in the table fails as an invalid function, without a
    // return code being written.
    const bool csmiSignature = std::any_of(std::begin(kCodes), std::end(kCodes), [&](const Code& code) {
        return miniport::SignatureIs(request, code.signature);
    });
    if (!csmiSignature) return IoResult::Failure(platform::ERROR_INVALID_FUNCTION);
    // Within the buffer, the handler needs both the control code and the signature to match;
    // otherwise the header gets kStatusBadControlCode.
    return miniport::InSystemBuffer(request, [&](std::span<std::uint8_t> buffer) {
        for (const Code& code : kCodes) {
            if (code.controlCode == request.controlCode && miniport::SignatureIs(request, code.signature)) {
                return (this->*code.answer)(buffer);
            }
        }
        return Answer(buffer, kStatusBadControlCode);
    });
}

IoResult CsmiMiniport::DriverInfo(std::span<std::uint8_t> buffer) const {
    if (buffer.size() < kDriverInfoSize) return Answer(buffer, kStatusInvalidParameter);
    PutText(buffer.subspan(kDriverName), driverName_, 81);
    PutText(buffer.subspan(kDriverDescription), kDriverDescriptionText, 81);
    return Answer(buffer);
}

IoResult CsmiMiniport::RaidInfo(std::span<std::uint8_t> buffer) const {
    if (buffer.size() < kRaidInfoSize) return Answer(buffer, kStatusInvalidParameter);
    std::size_t largestSet = 0;
    // Unless maxDrivesPerSet_ is set, the largest set's size is reported; sets of 2 and 3 drives
    // give 3.
    for (const auto& set : raidSets_) largestSet = std::max(largestSet, set.size());
    PutLe32(buffer, kNumRaidSets, static_cast<std::uint32_t>(raidSets_.size()));
    PutLe32(buffer, kMaxDrivesPerSet, maxDrivesPerSet_.value_or(static_cast<std::uint32_t>(largestSet)));
    // The maximum number of sets is reported as the number of sets currently defined.
    PutLe32(buffer, kMaxRaidSets, static_cast<std::uint32_t>(raidSets_.size()));
    PutLe32(buffer, kMaxPhysicalDrives, maxPhysicalDrives_.value_or(static_cast<std::uint32_t>(phys_.size())));
    return Answer(buffer);
}

IoResult CsmiMiniport::RaidConfig(std::span<std::uint8_t> buffer) const {
    // The set index is read from the first field after the header and checked against the set
    // count before any indexing. The buffer must reach byte 64 even when no drive entry fits.
    if (buffer.size() < kRaidDrives || Le32(buffer, kRaidSetIndex) >= raidSets_.size()) {
        return Answer(buffer, kStatusInvalidParameter);
    }
    const std::vector<std::size_t>& members = raidSets_[Le32(buffer, kRaidSetIndex)];
    // Everything after the 4-byte set index is zeroed, so fields and entries not written below
    // read as zero.
    std::fill(buffer.begin() + kRaidSetIndex + 4, buffer.end(), std::uint8_t{0});
    // The count is the full member count, cast to a byte, even when fewer entries fit below.
    buffer[kRaidDriveCount] = static_cast<std::uint8_t>(members.size());
    // As many drive entries as the buffer holds.
    for (std::size_t i = 0; i < members.size(); ++i) {
        const std::size_t at = kRaidDrives + i * kRaidDriveSize;
        // A 300-byte buffer holds the entry at 64 (ending at 200); the entry at 200 would end at
        // 336, so the loop stops there.
        if (at + kRaidDriveSize > buffer.size()) break;
        const CsmiPhy& phy = phys_.at(members[i]);
        const std::span<std::uint8_t> entry = buffer.subspan(at, kRaidDriveSize);
        // A phy without a drive keeps blank model, firmware and serial fields but still gets its
        // SAS address.
        if (phy.drive != nullptr) {
            const AtaBlock& identify = phy.drive->OwnBlocks().identify;
            // Identify words 27, 23 and 10 hold the model (40 bytes), firmware (8) and serial
            // number (20).
            PutIdentifyText(identify, 27, 40, entry.subspan(kDriveModel));
            PutIdentifyText(identify, 23, 8, entry.subspan(kDriveFirmware));
            PutIdentifyText(identify, 10, 20, entry.subspan(kDriveSerialNumber));
        }
        std::copy(phy.attachedSasAddress.begin(), phy.attachedSasAddress.end(), entry.begin() + kDriveSasAddress);
    }
    return Answer(buffer);
}

IoResult CsmiMiniport::PhyInfo(std::span<std::uint8_t> buffer) const {
    if (buffer.size() < kPhyInfoSize) return Answer(buffer, kStatusInvalidParameter);
    std::fill(buffer.begin() + kPhyCount, buffer.end(), std::uint8_t{0});
    // The count is the total number of phys, even above 32; only the first 32 get entities.
    buffer[kPhyCount] = static_cast<std::uint8_t>(phys_.size());
    for (std::size_t i = 0; i < std::min(phys_.size(), kPhyEntityCapacity); ++i) {
        const CsmiPhy& phy = phys_[i];
        const std::span<std::uint8_t> entity = buffer.subspan(kPhyEntities + i * kPhyEntitySize, kPhyEntitySize);
        // A phy's own identifier is its index in the phy list.
        entity[kIdentifyPhyIdentifier] = static_cast<std::uint8_t>(i);
        entity[kEntityPortIdentifier] = phy.portIdentifier;
        const std::span<std::uint8_t> attached = entity.subspan(kEntityAttached);
        // Only phys with a drive are marked as SATA end devices. Others keep type and protocol at
        // zero but still report port, SAS address and attached phy identifier.
        if (phy.drive != nullptr) {
            attached[kIdentifyDeviceType] = kEndDevice;
            attached[kIdentifyTargetProtocol] = kProtocolSata;
        }
        std::copy(phy.attachedSasAddress.begin(), phy.attachedSasAddress.end(),
                  attached.begin() + kIdentifySasAddress);
        attached[kIdentifyPhyIdentifier] = phy.attachedPhyIdentifier;
    }
    return Answer(buffer);
}

// Matches on the attached phy identifier rather than the list index, along with port and SAS
// address. The first match in order of addition wins.
const CsmiPhy* CsmiMiniport::FindPhy(std::uint8_t phyIdentifier, std::uint8_t portIdentifier,
                                       std::span<const std::uint8_t> sasAddress) const {
    for (const CsmiPhy& phy : phys_) {
        if (phy.attachedPhyIdentifier == phyIdentifier && phy.portIdentifier == portIdentifier &&
            std::equal(sasAddress.begin(), sasAddress.end(), phy.attachedSasAddress.begin())) {
            return &phy;
        }
    }
    return nullptr;
}

IoResult CsmiMiniport::StpPassThrough(std::span<std::uint8_t> buffer) const {
    // The second test runs only once the first has shown buffer.size() >= 164, so the subtraction
    // cannot wrap.
    if (buffer.size() < kStpData || Le32(buffer, kStpDataLength) > buffer.size() - kStpData) {
        return Answer(buffer, kStatusInvalidParameter);
    }
    // The 20-byte command FIS sits at byte 44.
    const std::span<const std::uint8_t> fis = buffer.subspan(kStpCommandFis, 20);
    if (fis[0] != kFisRegisterHostToDevice || (fis[1] & kFisCommandBit) == 0) {
        return Answer(buffer, kStatusInvalidParameter);
    }
    const CsmiPhy* phy =
        FindPhy(buffer[kStpPhyIdentifier], buffer[kStpPortIdentifier], buffer.subspan(kStpSasAddress, 8));
    // An address that matches no phy, or a phy with no drive, gets kStatusFailed and an untouched
    // status FIS.
    if (phy == nullptr || phy->drive == nullptr) {
        return Answer(buffer, kStatusFailed);
    }
    // FIS bytes 3, 12, 4, 5, 6, 7 and 2 are passed in that order. In a host-to-device register FIS
    // these are features, count, LBA low, mid and high, device and command.
    const AtaTaskFile command{fis[3], fis[12], fis[4], fis[5], fis[6], fis[7], fis[2]};
    const AtaReply reply = phy->drive->Execute(command);
    if (reply.outcome == AtaReply::Outcome::NoAnswer) {
        return Answer(buffer, kStatusFailed);
    }
    const std::uint32_t dataLength = Le32(buffer, kStpDataLength);
    const bool reads = (Le32(buffer, kStpFlags) & kStpRead) != 0;
    // A command whose data the request has no room or no direction for fails its protocol.
    const bool completes = reply.outcome == AtaReply::Outcome::Done &&
                           (!reply.MovesData() || (reads && dataLength >= reply.data.size()));
    std::uint32_t moved = 0;
    // Copying cannot overrun: the reply size is at most dataLength, which was checked to fit after
    // byte 164.
    if (completes && reply.MovesData()) {
        moved = static_cast<std::uint32_t>(reply.data.size());
        std::copy(reply.data.begin(), reply.data.end(), buffer.begin() + kStpData);
    }
    const std::span<std::uint8_t> status = buffer.subspan(kStpStatusFis, 20);
    status[0] = kFisRegisterDeviceToHost;
    // Byte 2 of the device-to-host FIS is the status register and byte 3 is the error register.
    status[2] = completes ? kAtaStatusReady : kAtaStatusError;
    status[3] = completes ? 0 : kAtaErrorAbort;
    PutLe32(buffer, kStpDataBytes, moved);
    return Answer(buffer);
}

}  // namespace sim
