/*
 * Models one numbered storage port: it maps path/target/lun addresses to attached disks and routes
 * device control requests. The miniport control code is checked here as an SRB_IO_CONTROL header
 * and handed to the port's personality as a MiniportRequest. Every other code goes to the
 * personality's Control, and with no personality both paths fail with ERROR_INVALID_FUNCTION. The
 * personality and the target map share one mutex, and readers get copies, so callers never hold
 * the lock while they use them.
 */
#include "sim/devices/scsi_port.h"

#include <algorithm>

#include "wire_fields.h"

namespace sim {
namespace {

constexpr DWORD kScsiMiniport = 0x0004D008;  // IOCTL_SCSI_MINIPORT
constexpr DWORD kErrorRevisionMismatch = 1306;

// SRB_IO_CONTROL.
namespace srb {
constexpr std::size_t kHeaderLength = 0;
constexpr std::size_t kSignature = 4;
constexpr std::size_t kSignatureSize = 8;
constexpr std::size_t kTimeout = 12;
constexpr std::size_t kControlCode = 16;
constexpr std::size_t kLength = 24;
constexpr std::size_t kSize = 28;
}  // namespace srb

// Packs the three bytes into one map key, e.g. path 1, target 2, lun 3 give 0x010203; Targets
// unpacks it the same way.
std::uint32_t TargetKey(std::uint8_t path, std::uint8_t target, std::uint8_t lun) {
    return (std::uint32_t{path} << 16) | (std::uint32_t{target} << 8) | lun;
}

// Used only when the constructor is given an empty name.
std::wstring DefaultNtName(std::uint8_t number, ControllerKind kind) {
    return (kind == ControllerKind::Ide ? L"\\Device\\Ide\\IdePort" : L"\\Device\\RaidPort") + std::to_wstring(number);
}

}  // namespace

// The default for personalities that handle no ordinary control codes.
IoResult PortPersonality::Control(ScsiPort&, DWORD, std::span<const std::uint8_t>, std::span<std::uint8_t>) {
    return IoResult::Failure(platform::ERROR_INVALID_FUNCTION);
}

ScsiPort::ScsiPort(std::uint8_t number, ControllerInfo info, std::wstring ntName)
    : number_(number),
      info_(std::move(info)),
      ntName_(ntName.empty() ? DefaultNtName(number, info_.kind) : std::move(ntName)) {}

void ScsiPort::SetPersonality(std::shared_ptr<PortPersonality> personality) {
    std::lock_guard lock(mutex_);
    personality_ = std::move(personality);
}

// Returns a copy of the pointer, so the personality stays alive through a call even if
// SetPersonality replaces it meanwhile.
std::shared_ptr<PortPersonality> ScsiPort::Personality() const {
    std::lock_guard lock(mutex_);
    return personality_;
}

void ScsiPort::Attach(const ScsiAddress& address, std::shared_ptr<PhysicalDisk> disk) {
    std::lock_guard lock(mutex_);
    // A second disk at the same address replaces the first.
    targets_[TargetKey(address.path, address.target, address.lun)] = std::move(disk);
}

void ScsiPort::Detach(const std::shared_ptr<PhysicalDisk>& disk) {
    std::lock_guard lock(mutex_);
    // Removes every address the disk is attached at, not just one.
    std::erase_if(targets_, [&](const auto& entry) { return entry.second == disk; });
}

std::shared_ptr<PhysicalDisk> ScsiPort::Target(std::uint8_t path, std::uint8_t target, std::uint8_t lun) const {
    std::lock_guard lock(mutex_);
    const auto found = targets_.find(TargetKey(path, target, lun));
    return found == targets_.end() ? nullptr : found->second;
}

// A snapshot built under the lock; the port number in each address is this port's own, since the
// key does not store it.
std::vector<std::pair<ScsiAddress, std::shared_ptr<PhysicalDisk>>> ScsiPort::Targets() const {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<ScsiAddress, std::shared_ptr<PhysicalDisk>>> targets;
    for (const auto& [key, disk] : targets_) {
        targets.push_back({{number_, static_cast<std::uint8_t>(key >> 16), static_cast<std::uint8_t>(key >> 8),
                            static_cast<std::uint8_t>(key)},
                           disk});
    }
    return targets;
}

IoResult ScsiPort::Control(DWORD code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    if (code == kScsiMiniport) return Miniport(in, out);
    const std::shared_ptr<PortPersonality> personality = Personality();
    if (!personality) return IoResult::Failure(platform::ERROR_INVALID_FUNCTION);
    return personality->Control(*this, code, in, out);
}

// The port driver's checks of the header come before any miniport sees the request. The errors
// are the port drivers' statuses as documented (a wrong header length is a revision mismatch);
// none was seen on a real machine.
IoResult ScsiPort::Miniport(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    if (in.size() < srb::kSize) return IoResult::Failure(platform::ERROR_INVALID_PARAMETER);
    // The header length field must be exactly 28 bytes.
    if (wire::Le32(in, srb::kHeaderLength) != srb::kSize) return IoResult::Failure(kErrorRevisionMismatch);
    MiniportRequest request;
    request.length = wire::Le32(in, srb::kLength);
    // Widened to 64 bits so that a length near 2^32 cannot wrap the sum; the payload must fit
    // whichever of the input or output is larger.
    if (std::uint64_t{srb::kSize} + request.length > std::max(in.size(), out.size())) {
        return IoResult::Failure(platform::ERROR_INVALID_PARAMETER);
    }
    // A plain port driver: its miniport knows no private request, which the port reports as an
    // invalid request (ERROR_INVALID_FUNCTION; assumed, not seen on a real machine).
    const std::shared_ptr<PortPersonality> personality = Personality();
    if (!personality) return IoResult::Failure(platform::ERROR_INVALID_FUNCTION);
    // The signature is the 8 bytes at offset 4, copied as they are.
    request.signature.assign(in.begin() + srb::kSignature, in.begin() + srb::kSignature + srb::kSignatureSize);
    request.timeout = wire::Le32(in, srb::kTimeout);
    request.controlCode = wire::Le32(in, srb::kControlCode);
    request.in = in;
    request.out = out;
    return personality->Miniport(*this, request);
}

}  // namespace sim
