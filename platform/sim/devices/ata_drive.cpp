/*
 * Simulates an ATA drive that answers task-file commands and serves sector reads and writes from a
 * disk image. Execute takes the mutex and then dispatches: IDENTIFY DEVICE returns the identify
 * block, SMART goes to Smart, and any other opcode is aborted. A sleeping drive, or one that does
 * not answer at the selected device position, gives no answer at all. SMART data and threshold
 * reads first hand out blocks queued by QueueSmartData and QueueThresholds, in order, and then
 * fall back to the drive's own blocks. The media size comes from the identify data passed in at
 * construction, and a successful read at offset 0 wakes the drive.
 */
#include "sim/devices/ata_drive.h"

namespace sim {
namespace {

constexpr std::uint8_t kIdentifyDevice = 0xEC;
constexpr std::uint8_t kSmart = 0xB0;
constexpr std::uint8_t kSmartReadData = 0xD0;
constexpr std::uint8_t kSmartReadThresholds = 0xD1;
constexpr std::uint8_t kSmartEnableOperations = 0xD8;
constexpr std::uint8_t kSmartDisableOperations = 0xD9;
constexpr std::uint8_t kSmartKeyLow = 0x4F;
constexpr std::uint8_t kSmartKeyHigh = 0xC2;
// Bit 4 of the device register selects the second device, so Execute checks answersSecond_ instead
// of answersFirst_.
constexpr std::uint8_t kDeviceSelectBit = 0x10;

// Identify words are little-endian: word w is byte 2w plus byte 2w+1 shifted up 8, so word 83 is
// read from bytes 166 and 167.
std::uint64_t Word(const AtaBlock& identify, std::size_t word) {
    return identify[2 * word] | (static_cast<std::uint64_t>(identify[2 * word + 1]) << 8);
}

// The addressable sectors the identify data reports: LBA48, LBA28, then cylinders, heads
// and sectors; a drive that reports none gets a small media.
std::uint64_t SectorCount(const AtaBlock& identify) {
    // Bit 10 of word 83 marks 48-bit addressing.
    const bool lba48 = (Word(identify, 83) & (1u << 10)) != 0;
    if (lba48) {
        // 48 bits, so that the size in bytes cannot wrap.
        const std::uint64_t sectors =
            Word(identify, 100) | (Word(identify, 101) << 16) | (Word(identify, 102) << 32);
        // An LBA48 count of zero falls through to the LBA28 count instead of giving an empty disk.
        if (sectors != 0) return sectors;
    }
    const std::uint64_t lba28 = Word(identify, 60) | (Word(identify, 61) << 16);
    if (lba28 != 0) return lba28;
    // For example, 1024 cylinders, 16 heads and 63 sectors give 1032192 sectors; a zero in any
    // word makes the product zero and selects the 2048-sector fallback.
    const std::uint64_t chs = Word(identify, 1) * Word(identify, 3) * Word(identify, 6);
    return chs != 0 ? chs : 2048;
}

}  // namespace

AtaDrive::AtaDrive(const Blocks& blocks)
    : blocks_(blocks), media_(std::make_shared<DiskImage>(SectorCount(blocks.identify))) {}

AtaReply AtaDrive::Execute(const AtaTaskFile& command) {
    std::lock_guard lock(mutex_);
    const bool second = (command.device & kDeviceSelectBit) != 0;
    // Callers treat NoAnswer as a device error; the sleep flag is cleared only by a read at offset
    // 0 or by SetAsleep.
    if (asleep_ || !(second ? answersSecond_ : answersFirst_)) return {AtaReply::Outcome::NoAnswer, {}};
    switch (command.command) {
        case kIdentifyDevice: return Data(blocks_.identify);
        case kSmart: return Smart(command);
        default: return {AtaReply::Outcome::Aborted, {}};
    }
}

// Runs with mutex_ already held by Execute, so it changes smartEnabled_ and the queues without
// locking again.
AtaReply AtaDrive::Smart(const AtaTaskFile& command) {
    // Every SMART command carries the key in the cylinder registers.
    if (command.lbaMid != kSmartKeyLow || command.lbaHigh != kSmartKeyHigh) {
        return {AtaReply::Outcome::Aborted, {}};
    }
    switch (command.features) {
        // Enable and disable work whatever the current state and return Done with no data.
        case kSmartEnableOperations: smartEnabled_ = true; return {AtaReply::Outcome::Done, {}};
        case kSmartDisableOperations: smartEnabled_ = false; return {AtaReply::Outcome::Done, {}};
        case kSmartReadData:
            // A read while SMART is disabled breaks out of the switch into the abort at the end.
            if (!smartEnabled_) break;
            // Each read takes one queued block, if any, so queued blocks come out in the order
            // they were queued.
            return Data(Next(queuedSmartData_, blocks_.smartData));
        case kSmartReadThresholds:
            if (!smartEnabled_) break;
            return Data(Next(queuedThresholds_, blocks_.thresholds));
        default: break;
    }
    return {AtaReply::Outcome::Aborted, {}};
}

AtaReply AtaDrive::Data(const AtaBlock& block) {
    return {AtaReply::Outcome::Done, std::vector<std::uint8_t>(block.begin(), block.end())};
}

// The queue is first in, first out, and the own block is never changed.
AtaBlock AtaDrive::Next(std::deque<AtaBlock>& queue, const AtaBlock& own) {
    if (queue.empty()) return own;
    const AtaBlock block = queue.front();
    queue.pop_front();
    return block;
}

IoResult AtaDrive::Read(std::uint64_t offset, std::span<std::uint8_t> out) {
    const IoResult result = media_->Read(offset, out);
    // Only a successful read that starts at offset 0 and moves at least one byte wakes the drive;
    // the lock is taken only for the flag, after the media read.
    if (result.ok && offset == 0 && result.bytes > 0) {
        std::lock_guard lock(mutex_);
        asleep_ = false;
    }
    return result;
}

IoResult AtaDrive::Write(std::uint64_t offset, std::span<const std::uint8_t> in) { return media_->Write(offset, in); }

// The two flags match the device select bit that Execute checks: first for bit 4 clear, second for
// bit 4 set.
void AtaDrive::SetAnswersAt(bool first, bool second) {
    std::lock_guard lock(mutex_);
    answersFirst_ = first;
    answersSecond_ = second;
}

void AtaDrive::SetSmartEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    smartEnabled_ = enabled;
}

bool AtaDrive::SmartEnabled() const {
    std::lock_guard lock(mutex_);
    return smartEnabled_;
}

void AtaDrive::SetAsleep(bool asleep) {
    std::lock_guard lock(mutex_);
    asleep_ = asleep;
}

bool AtaDrive::Asleep() const {
    std::lock_guard lock(mutex_);
    return asleep_;
}

// Queued blocks are handed out one per SMART READ DATA, ahead of the drive's own block.
void AtaDrive::QueueSmartData(const AtaBlock& block) {
    std::lock_guard lock(mutex_);
    queuedSmartData_.push_back(block);
}

void AtaDrive::QueueThresholds(const AtaBlock& block) {
    std::lock_guard lock(mutex_);
    queuedThresholds_.push_back(block);
}

}  // namespace sim
