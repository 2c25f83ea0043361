/*
 * Simulates an NVMe drive's admin commands. Identify returns the stored controller block or a
 * namespace block. Get Log Page returns the health log: the next queued one while any are queued,
 * else the stored one. Each successful Get Log Page consumes one queued log. The queue and the
 * namespace-zero switch share one mutex, so a sequence of readings can be fed while requests
 * arrive.
 */
#include "sim/devices/nvme_drive.h"

#include <algorithm>

namespace sim {
namespace {

constexpr std::uint8_t kCnsNamespace = 0x00;
constexpr std::uint8_t kCnsController = 0x01;
constexpr std::uint8_t kLogHealth = 0x02;
constexpr std::uint32_t kAllNamespaces = 0xFFFFFFFF;
// Identify Controller byte 261 (log page attributes), bit 0: a health log per namespace.
constexpr std::size_t kLogPageAttributes = 261;

NvmeReply Failed(std::uint16_t status) { return {status, {}}; }

}  // namespace

NvmeDrive::NvmeDrive(Data data) : data_(std::move(data)) {}

NvmeReply NvmeDrive::Execute(const NvmeCommand& command) {
    switch (command.opcode) {
        case kNvmeAdminIdentify: return Identify(command);
        case kNvmeAdminGetLogPage: return GetLogPage(command);
        default: return Failed(kNvmeStatusInvalidOpcode);
    }
}

NvmeReply NvmeDrive::Identify(const NvmeCommand& command) const {
    const auto cns = static_cast<std::uint8_t>(command.cdw10);
    if (cns == kCnsController) return {kNvmeStatusSuccess, {data_.controller.begin(), data_.controller.end()}};
    if (cns != kCnsNamespace) return Failed(kNvmeStatusInvalidField);
    // Namespace ids are one-based: id 1 is namespaces[0], and 0 or any id past the count is
    // refused.
    if (command.namespaceId == 0 || command.namespaceId > data_.namespaces.size()) {
        return Failed(kNvmeStatusInvalidNamespace);
    }
    const NvmeIdentifyBlock& block = data_.namespaces[command.namespaceId - 1];
    return {kNvmeStatusSuccess, {block.begin(), block.end()}};
}

NvmeReply NvmeDrive::GetLogPage(const NvmeCommand& command) {
    if (static_cast<std::uint8_t>(command.cdw10) != kLogHealth) return Failed(kNvmeStatusInvalidField);
    const std::uint32_t nsid = command.namespaceId;
    std::lock_guard lock(mutex_);
    const bool perNamespace = (data_.controller[kLogPageAttributes] & 1) != 0;
    // The all-namespaces id is always accepted, id 0 only when switched on, and ids 1 to the count
    // only when bit 0 of the controller's log page attributes is set.
    const bool valid = nsid == kAllNamespaces || (nsid == 0 && healthLogForNamespaceZero_) ||
                       (perNamespace && nsid >= 1 && nsid <= data_.namespaces.size());
    // A refused id 0 fails as an invalid field, any other refused id as an invalid namespace.
    if (!valid) return Failed(nsid == 0 ? kNvmeStatusInvalidField : kNvmeStatusInvalidNamespace);

    NvmeLogBlock log = data_.healthLog;
    if (!queuedHealthLogs_.empty()) {
        log = queuedHealthLogs_.front();
        queuedHealthLogs_.pop_front();
    }
    // The dword count is zero-based.
    const std::size_t bytes = ((std::size_t{command.cdw10} >> 16) + 1) * 4;
    // Bits 16 and up of cdw10 hold that count, so a count of 127 asks for 512 bytes.
    NvmeReply reply{kNvmeStatusSuccess, std::vector<std::uint8_t>(bytes)};
    // A reply longer than the log stays zero past it; a shorter one cuts the log.
    std::copy_n(log.begin(), std::min(bytes, log.size()), reply.data.begin());
    return reply;
}

void NvmeDrive::QueueHealthLog(const NvmeLogBlock& block) {
    std::lock_guard lock(mutex_);
    queuedHealthLogs_.push_back(block);
}

void NvmeDrive::SetHealthLogForNamespaceZero(bool accepted) {
    std::lock_guard lock(mutex_);
    healthLogForNamespaceZero_ = accepted;
}

}  // namespace sim
