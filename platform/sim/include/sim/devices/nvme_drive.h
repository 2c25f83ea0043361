// A virtual NVMe drive: what its controller answers to the admin commands that reach it,
// whatever stands in front of it (the storage driver, a vendor miniport, a USB bridge).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace sim {

using NvmeIdentifyBlock = std::array<std::uint8_t, 4096>;
using NvmeLogBlock = std::array<std::uint8_t, 512>;

// The fields of an admin command that the drive reads.
struct NvmeCommand {
    std::uint8_t opcode = 0;
    std::uint32_t namespaceId = 0;
    std::uint32_t cdw10 = 0;
};

inline constexpr std::uint8_t kNvmeAdminGetLogPage = 0x02;
inline constexpr std::uint8_t kNvmeAdminIdentify = 0x06;

// Status codes of the generic command status type.
inline constexpr std::uint16_t kNvmeStatusSuccess = 0x00;
inline constexpr std::uint16_t kNvmeStatusInvalidOpcode = 0x01;
inline constexpr std::uint16_t kNvmeStatusInvalidField = 0x02;
inline constexpr std::uint16_t kNvmeStatusInvalidNamespace = 0x0B;

struct NvmeReply {
    std::uint16_t status = kNvmeStatusSuccess;
    std::vector<std::uint8_t> data;  // what the command moves to the host

    bool Ok() const { return status == kNvmeStatusSuccess; }
};

class NvmeDrive {
public:
    struct Data {
        NvmeIdentifyBlock controller{};
        std::vector<NvmeIdentifyBlock> namespaces;  // namespace ids 1, 2, ...
        NvmeLogBlock healthLog{};
    };

    explicit NvmeDrive(Data data);

    // Runs one command. Identify answers 4096 bytes (CNS 1: the controller; CNS 0: the
    // namespace named); Get Log Page answers the dword count of the command, the health log
    // padded with zeros.
    NvmeReply Execute(const NvmeCommand& command);

    // The next reads of the health log answer these blocks, one per read, before its own again.
    void QueueHealthLog(const NvmeLogBlock& block);
    // Some controllers take only FFFFFFFFh, not 0, as the namespace of the controller's log.
    void SetHealthLogForNamespaceZero(bool accepted);

    const Data& OwnData() const { return data_; }

private:
    NvmeReply Identify(const NvmeCommand& command) const;
    NvmeReply GetLogPage(const NvmeCommand& command);

    mutable std::mutex mutex_;
    const Data data_;
    std::deque<NvmeLogBlock> queuedHealthLogs_;
    bool healthLogForNamespaceZero_ = true;
};

}  // namespace sim
