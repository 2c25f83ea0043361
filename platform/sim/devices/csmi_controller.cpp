/*
 * Simulates a RAID miniport that answers CSMI requests on driver information, RAID sets, RAID
 * configuration, phys and STP pass-through. Miniport matches the request's signature and control
 * code against a table of five entries, sets the header return code to success, and calls the
 * matching handler, which may overwrite that code. Phys are held in a list, and RAID sets name
 * phys by their index in it. STP pass-through finds a phy by its attached identifiers and sends
 * the command FIS's registers to that phy's drive. Each answer reports the whole buffer as
 * returned; failures reach the caller only through the header's return code, except for an unknown
 * signature.
 */
#include "sim/devices/csmi_controller.h"

#include <algorithm>

#include "wire_fields.h"

namespace sim {
namespace {

using wire::Le32;
using wire::PutLe32;

// Control codes are read only within their signature family, so the same number under another
// signature is not a match.
constexpr DWORD kGetDriverInfo = 1;
constexpr DWORD kGetRaidInfo = 10;
constexpr DWORD kGetRaidConfig = 11;
constexpr DWORD kGetPhyInfo = 20;
constexpr DWORD kStpPassThrough = 25;

// Return codes of the header.
constexpr std::uint32_t kStatusSuccess = 0;
// These values go into the header's return code through SetReturnCode.
constexpr std::uint32_t kStatusFailed = 1;
constexpr std::uint32_t kStatusBadControlCode = 2;
constexpr std::uint32_t kStatusInvalidParameter = 3;

// Every CSMI buffer begins with a 28-byte header, and every field offset below counts from the
// start of the buffer.
constexpr std::size_t kHeaderSize = 28;

// CSMI_SAS_DRIVER_INFO: the name and the description, 81 bytes each.
constexpr std::size_t kDriverName = kHeaderSize;
// The description follows the 81-byte name at 28 + 81 = 109. The 174 bytes after the header also
// cover fields after the two texts, which are left as the caller sent them.
constexpr std::size_t kDriverDescription = kDriverName + 81;
constexpr std::size_t kDriverInfoSize = kHeaderSize + 174;
constexpr std::string_view kDriverDescriptionText = "Simulated CSMI RAID driver";

// CSMI_SAS_RAID_INFO.
constexpr std::size_t kNumRaidSets = kHeaderSize;
// Fields of the RAID info at header offsets 0, 4, 8 and 36, in a 100-byte body.
constexpr std::size_t kMaxDrivesPerSet = kHeaderSize + 4;
constexpr std::size_t kMaxRaidSets = kHeaderSize + 8;
constexpr std::size_t kMaxPhysicalDrives = kHeaderSize + 36;
constexpr std::size_t kRaidInfoSize = kHeaderSize + 100;

// CSMI_SAS_RAID_CONFIG and its CSMI_SAS_RAID_DRIVES entries.
constexpr std::size_t kRaidSetIndex = kHeaderSize;
// The drive count is one byte at header + 15, and drive entries start at header + 36 = 64, 136
// bytes each.
constexpr std::size_t kRaidDriveCount = kHeaderSize + 15;
constexpr std::size_t kRaidDrives = kHeaderSize + 36;
constexpr std::size_t kRaidDriveSize = 136;
// Offsets within one drive entry: model at 0, firmware at 40, serial number at 48 and SAS address
// at 88.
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
// 28 + 4 + 32 × 64 = 2080 bytes.
constexpr std::size_t kPhyInfoSize = kPhyEntities + kPhyEntityCapacity * kPhyEntitySize;
// Within an entity, the phy's own identify is at 0, its port identifier at 28 and the attached
// device's identify at 36.
constexpr std::size_t kEntityPortIdentifier = 28;
constexpr std::size_t kEntityAttached = 36;
constexpr std::size_t kIdentifyDeviceType = 0;
constexpr std::size_t kIdentifyTargetProtocol = 3;
constexpr std::size_t kIdentifySasAddress = 12;
constexpr std::size_t kIdentifyPhyIdentifier = 20;
// These mark the attached device as an end device speaking SATA.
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
constexpr std::size_t kStpData = kHeaderSize + 136;
constexpr std::uint32_t kStpRead = 0x01;
// Register FIS types host-to-device 0x27 and device-to-host 0x34; bit 7 of byte 1 marks a command
// rather than a control update.
constexpr std::uint8_t kFisRegisterHostToDevice = 0x27;
constexpr std::uint8_t kFisRegisterDeviceToHost = 0x34;
constexpr std::uint8_t kFisCommandBit = 0x80;

// An identify text field (words `first` on), with the bytes of each word swapped back.
void PutIdentifyText(const AtaBlock& identify, std::size_t firstWord, std::size_t length,
                     std::span<std::uint8_t> out) {
    // Writes whole words only, so an odd length leaves the last byte alone; unlike IdentifyText,
    // no trimming is done, so padding and NULs are copied as they are.
    for (std::size_t i = 0; i + 1 < length; i += 2) {
        out[i] = identify[2 * firstWord + i + 1];
        out[i + 1] = identify[2 * firstWord + i];
    }
}

void PutText(std::span<std::uint8_t> out, std::string_view text, std::size_t capacity) {
    // Copies at most capacity - 1 bytes and leaves the rest of the field as it was.
    std::copy_n(text.begin(), std::min(text.size(), capacity - 1), out.begin());
}

// Success with the full buffer length, whatever return code the header holds.
IoResult Answer(const MiniportDevice::Request& request) { return IoResult::Success(static_cast<DWORD>(request.buffer.size())); }

}  // namespace

CsmiController::CsmiController(std::string driverName) : driverName_(std::move(driverName)) {}

void CsmiController::AddPhy(CsmiPhy phy) { phys_.push_back(std::move(phy)); }

void CsmiController::AddRaidSet(std::vector<std::size_t> memberPhys) { raidSets_.push_back(std::move(memberPhys)); }

IoResult CsmiController::Miniport(const Request& request) {
    struct Code {
        DWORD controlCode;
        std::string_view signature;
        IoResult (CsmiController::*answer)(const Request&) const;
    };
    static constexpr Code kCodes[] = {
        {kGetDriverInfo, "CSMIALL", &CsmiController::DriverInfo},
        {kGetRaidInfo, "CSMIARY", &CsmiController::RaidInfo},
        {kGetRaidConfig, "CSMIARY", &CsmiController::RaidConfig},
        {kGetPhyInfo, "CSMISAS", &CsmiController::PhyInfo},
        {kStpPassThrough, "CSMISAS", &CsmiController::StpPassThrough},
    };
    // An unknown signature fails the request itself. A known one with an unmatched code gets
    // BadControlCode in the header: "CSMIARY" with code 20 fails this way, because 20 belongs to
    // "CSMISAS".
    const bool csmiSignature = std::any_of(std::begin(kCodes), std::end(kCodes), [&](const Code& code) {
        return request.signature == MakeSignature(code.signature);
    });
    if (!csmiSignature) return IoResult::Failure(platform::ERROR_INVALID_FUNCTION);
    for (const Code& code : kCodes) {
        if (code.controlCode == request.controlCode && request.signature == MakeSignature(code.signature)) {
            // Success is set before the handler, so handlers write a return code only when they
            // refuse.
            SetReturnCode(request, kStatusSuccess);
            return (this->*code.answer)(request);
        }
    }
    SetReturnCode(request, kStatusBadControlCode);
    return Answer(request);
}

IoResult CsmiController::DriverInfo(const Request& request) const {
    // A short buffer gets InvalidParameter in the header but still returns success with the
    // buffer's size.
    if (request.buffer.size() < kDriverInfoSize) {
        SetReturnCode(request, kStatusInvalidParameter);
        return Answer(request);
    }
    PutText(request.buffer.subspan(kDriverName), driverName_, 81);
    PutText(request.buffer.subspan(kDriverDescription), kDriverDescriptionText, 81);
    return Answer(request);
}

IoResult CsmiController::RaidInfo(const Request& request) const {
    if (request.buffer.size() < kRaidInfoSize) {
        SetReturnCode(request, kStatusInvalidParameter);
        return Answer(request);
    }
    // Max drives per set defaults to the largest set's size and max physical drives to the phy
    // count, unless maxDrivesPerSet_ or maxPhysicalDrives_ is set; max RAID sets always equals the
    // current set count.
    std::size_t largestSet = 0;
    for (const auto& set : raidSets_) largestSet = std::max(largestSet, set.size());
    PutLe32(request.buffer, kNumRaidSets, static_cast<std::uint32_t>(raidSets_.size()));
    PutLe32(request.buffer, kMaxDrivesPerSet, maxDrivesPerSet_.value_or(static_cast<std::uint32_t>(largestSet)));
    PutLe32(request.buffer, kMaxRaidSets, static_cast<std::uint32_t>(raidSets_.size()));
    PutLe32(request.buffer, kMaxPhysicalDrives, maxPhysicalDrives_.value_or(static_cast<std::uint32_t>(phys_.size())));
    return Answer(request);
}

IoResult CsmiController::RaidConfig(const Request& request) const {
    const std::span<std::uint8_t> buffer = request.buffer;
    // The buffer must reach the first drive entry at 64 bytes, and the caller's set index at
    // offset 28 must name an added set.
    if (buffer.size() < kRaidDrives || Le32(buffer, kRaidSetIndex) >= raidSets_.size()) {
        SetReturnCode(request, kStatusInvalidParameter);
        return Answer(request);
    }
    const std::vector<std::size_t>& members = raidSets_[Le32(buffer, kRaidSetIndex)];
    // Everything after the index is cleared, including entry space beyond the entries written.
    std::fill(buffer.begin() + kRaidSetIndex + 4, buffer.end(), std::uint8_t{0});
    // The count is the full member count even when fewer entries fit, and it keeps only the low 8
    // bits.
    buffer[kRaidDriveCount] = static_cast<std::uint8_t>(members.size());
    // As many drive entries as the buffer holds.
    for (std::size_t i = 0; i < members.size(); ++i) {
        const std::size_t at = kRaidDrives + i * kRaidDriveSize;
        // For example, a 200-byte buffer (64 + 136) holds exactly one entry, and the loop stops at
        // the first that does not fit.
        if (at + kRaidDriveSize > buffer.size()) break;
        // at throws std::out_of_range if a set names a phy index that was never added.
        const CsmiPhy& phy = phys_.at(members[i]);
        const std::span<std::uint8_t> entry = buffer.subspan(at, kRaidDriveSize);
        // A phy without a drive still gets its SAS address, but its text fields stay zero.
        if (phy.drive != nullptr) {
            const AtaBlock& identify = phy.drive->OwnBlocks().identify;
            // Forty model bytes from word 27, eight firmware bytes from word 23 and twenty serial
            // bytes from word 10; the rest of the larger serial field stays zero.
            PutIdentifyText(identify, 27, 40, entry.subspan(kDriveModel));
            PutIdentifyText(identify, 23, 8, entry.subspan(kDriveFirmware));
            PutIdentifyText(identify, 10, 20, entry.subspan(kDriveSerialNumber));
        }
        std::copy(phy.attachedSasAddress.begin(), phy.attachedSasAddress.end(), entry.begin() + kDriveSasAddress);
    }
    return Answer(request);
}

IoResult CsmiController::PhyInfo(const Request& request) const {
    const std::span<std::uint8_t> buffer = request.buffer;
    if (buffer.size() < kPhyInfoSize) {
        SetReturnCode(request, kStatusInvalidParameter);
        return Answer(request);
    }
    // The phy count is the total, even above 32, but only the first 32 entities are written, and
    // the list index serves as each phy's own identifier.
    std::fill(buffer.begin() + kPhyCount, buffer.end(), std::uint8_t{0});
    buffer[kPhyCount] = static_cast<std::uint8_t>(phys_.size());
    for (std::size_t i = 0; i < std::min(phys_.size(), kPhyEntityCapacity); ++i) {
        const CsmiPhy& phy = phys_[i];
        const std::span<std::uint8_t> entity = buffer.subspan(kPhyEntities + i * kPhyEntitySize, kPhyEntitySize);
        entity[kIdentifyPhyIdentifier] = static_cast<std::uint8_t>(i);
        entity[kEntityPortIdentifier] = phy.portIdentifier;
        const std::span<std::uint8_t> attached = entity.subspan(kEntityAttached);
        // Without a drive, device type and protocol stay zero while the address and attached phy
        // identifier are still filled.
        if (phy.drive != nullptr) {
            attached[kIdentifyDeviceType] = kEndDevice;
            attached[kIdentifyTargetProtocol] = kProtocolSata;
        }
        std::copy(phy.attachedSasAddress.begin(), phy.attachedSasAddress.end(),
                  attached.begin() + kIdentifySasAddress);
        attached[kIdentifyPhyIdentifier] = phy.attachedPhyIdentifier;
    }
    return Answer(request);
}

// Matches on the attached phy identifier, not the list index, plus the port and the attached SAS
// address compared over sasAddress's length; the first phy that matches is returned.
const CsmiPhy* CsmiController::FindPhy(std::uint8_t phyIdentifier, std::uint8_t portIdentifier,
                                       std::span<const std::uint8_t> sasAddress) const {
    for (const CsmiPhy& phy : phys_) {
        if (phy.attachedPhyIdentifier == phyIdentifier && phy.portIdentifier == portIdentifier &&
            std::equal(sasAddress.begin(), sasAddress.end(), phy.attachedSasAddress.begin())) {
            return &phy;
        }
    }
    return nullptr;
}

IoResult CsmiController::StpPassThrough(const Request& request) const {
    const std::span<std::uint8_t> buffer = request.buffer;
    // The declared data length must fit after offset 164; the subtraction cannot wrap because the
    // size was checked first.
    if (buffer.size() < kStpData || Le32(buffer, kStpDataLength) > buffer.size() - kStpData) {
        SetReturnCode(request, kStatusInvalidParameter);
        return Answer(request);
    }
    const std::span<const std::uint8_t> fis = buffer.subspan(kStpCommandFis, 20);
    // Only a host-to-device register FIS with the command bit set is carried.
    if (fis[0] != kFisRegisterHostToDevice || (fis[1] & kFisCommandBit) == 0) {
        SetReturnCode(request, kStatusInvalidParameter);
        return Answer(request);
    }
    const CsmiPhy* phy =
        FindPhy(buffer[kStpPhyIdentifier], buffer[kStpPortIdentifier], buffer.subspan(kStpSasAddress, 8));
    if (phy == nullptr || phy->drive == nullptr) {
        SetReturnCode(request, kStatusFailed);
        return Answer(request);
    }
    // Register FIS bytes: command at 2, features at 3, LBA low, mid and high at 4 to 6, device at
    // 7 and count at 12, placed in task-file order.
    const AtaTaskFile command{fis[3], fis[12], fis[4], fis[5], fis[6], fis[7], fis[2]};
    const AtaReply reply = phy->drive->Execute(command);
    // With no answer, the status FIS and data are left untouched.
    if (reply.outcome == AtaReply::Outcome::NoAnswer) {
        SetReturnCode(request, kStatusFailed);
        return Answer(request);
    }
    const std::uint32_t dataLength = Le32(buffer, kStpDataLength);
    const bool reads = (Le32(buffer, kStpFlags) & kStpRead) != 0;
    // A command whose data the request has no room or no direction for fails its protocol.
    const bool completes = reply.outcome == AtaReply::Outcome::Done &&
                           (!reply.MovesData() || (reads && dataLength >= reply.data.size()));
    std::uint32_t moved = 0;
    if (completes && reply.MovesData()) {
        moved = static_cast<std::uint32_t>(reply.data.size());
        std::copy(reply.data.begin(), reply.data.end(), buffer.begin() + kStpData);
    }
    // Only the type, status and error bytes of the status FIS are written; the others keep the
    // caller's values.
    const std::span<std::uint8_t> status = buffer.subspan(kStpStatusFis, 20);
    status[0] = kFisRegisterDeviceToHost;
    status[2] = completes ? kAtaStatusReady : kAtaStatusError;
    status[3] = completes ? 0 : kAtaErrorAbort;
    // The moved count is the whole reply, which always fits because completing required the data
    // length to cover it.
    PutLe32(buffer, kStpDataBytes, moved);
    return Answer(request);
}

}  // namespace sim
