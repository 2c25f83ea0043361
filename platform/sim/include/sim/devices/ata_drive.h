// A virtual ATA drive: what it answers to the ATA commands that reach it, whatever device
// (the physical-drive driver, a USB bridge, a controller) stands in front of it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "sim/devices/device.h"
#include "sim/devices/disk_image.h"

namespace sim {

using AtaBlock = std::array<std::uint8_t, 512>;

// The registers of one ATA command as the drive receives them.
struct AtaTaskFile {
    std::uint8_t features = 0;
    std::uint8_t count = 0;
    std::uint8_t lbaLow = 0;
    std::uint8_t lbaMid = 0;
    std::uint8_t lbaHigh = 0;
    std::uint8_t device = 0;
    std::uint8_t command = 0;
};

struct AtaReply {
    enum class Outcome {
        Done,      // the command completed; data holds what it moves to the host, if anything
        Aborted,   // the drive refused it (error register ABRT)
        NoAnswer,  // no device at that position, or the drive sleeps: the command times out
    };
    Outcome outcome = Outcome::Done;
    std::vector<std::uint8_t> data;

    bool MovesData() const { return outcome == Outcome::Done && !data.empty(); }
};

// ATA status and error register values of a completed and of an aborted command.
inline constexpr std::uint8_t kAtaStatusReady = 0x50;
inline constexpr std::uint8_t kAtaStatusError = 0x51;
inline constexpr std::uint8_t kAtaErrorAbort = 0x04;

class AtaDrive {
public:
    struct Blocks {
        AtaBlock identify{};
        AtaBlock smartData{};
        AtaBlock thresholds{};
    };

    // The drive's media is a sparse disk of the capacity its identify data gives.
    explicit AtaDrive(const Blocks& blocks);

    // Runs one command.
    AtaReply Execute(const AtaTaskFile& command);

    // Sector access to the media; reading sector 0 wakes the drive.
    IoResult Read(std::uint64_t offset, std::span<std::uint8_t> out);
    IoResult Write(std::uint64_t offset, std::span<const std::uint8_t> in);

    // Which device positions of the channel answer (0xA0: first, 0xB0: second).
    void SetAnswersAt(bool first, bool second);
    void SetSmartEnabled(bool enabled);
    bool SmartEnabled() const;
    // A sleeping drive answers no command until sector 0 is read.
    void SetAsleep(bool asleep);
    bool Asleep() const;
    // The next reads of the SMART data (or thresholds) answer these blocks, one per read, before
    // the drive's own block again.
    void QueueSmartData(const AtaBlock& block);
    void QueueThresholds(const AtaBlock& block);

    const Blocks& OwnBlocks() const { return blocks_; }
    std::shared_ptr<DiskImage> Media() const { return media_; }

private:
    AtaReply Smart(const AtaTaskFile& command);
    static AtaReply Data(const AtaBlock& block);
    static AtaBlock Next(std::deque<AtaBlock>& queue, const AtaBlock& own);

    mutable std::mutex mutex_;
    const Blocks blocks_;
    std::shared_ptr<DiskImage> media_;
    bool answersFirst_ = true;
    bool answersSecond_ = false;
    bool smartEnabled_ = true;
    bool asleep_ = false;
    std::deque<AtaBlock> queuedSmartData_;
    std::deque<AtaBlock> queuedThresholds_;
};

// What the device in front of a drive does to its replies, for tests of the callers' checks.
struct ReplyKnobs {
    std::optional<DWORD> code;           // the control code they apply to; empty: every request
    bool withoutData = false;            // the request succeeds but moves no data
    std::optional<DWORD> returnedBytes;  // the byte count reported instead of the true one

    bool AppliesTo(DWORD requestCode) const { return !code || *code == requestCode; }
};

}  // namespace sim
