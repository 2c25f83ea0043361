// A driver whose every reply is taken from the fuzz input, for the parsers of what drivers hand
// back. Each control request takes one record from the input:
//   flags      bit 0: the request fails; bits 1-2: its error (invalid function, not supported,
//              I/O device error, more data: the last still hands back its bytes); bit 3: a
//              returned count follows the bytes (else the whole output buffer comes back)
//   offset     16 bits, where the reply's bytes go in the output buffer (which starts as the
//              request, as a buffered transfer does)
//   length     16 bits, then that many bytes; what falls past the buffer is dropped
//   returned   16 bits when bit 3 is set, at most the buffer's size
// Once the input is used up, every request fails as not supported.
//
// RecordReply writes what a simulated driver answered as such a record, so that seeds are real
// replies (see the seed maker).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <span>
#include <vector>

#include "fuzz_support.h"
#include "platform/types.h"
#include "sim/devices/device.h"
#include "sim/machine.h"

namespace fuzz {

inline constexpr std::array<platform::DWORD, 4> kReplyErrors = {
    platform::ERROR_INVALID_FUNCTION, platform::ERROR_NOT_SUPPORTED, platform::ERROR_IO_DEVICE,
    platform::ERROR_MORE_DATA};

class ReplyDevice : public sim::Device {
public:
    void Reset(Input* input) {
        input_ = input;
        requests_ = 0;
        lastReply_.clear();
    }

    sim::IoResult Control(platform::DWORD, std::span<const std::uint8_t>, std::span<std::uint8_t> out) override {
        ++requests_;
        if (input_ == nullptr || input_->Empty()) return sim::IoResult::Failure(platform::ERROR_NOT_SUPPORTED);
        const std::uint8_t flags = input_->TakeByte();
        const std::size_t offset = input_->TakeLe16();
        const std::vector<std::uint8_t> bytes = input_->Take(input_->TakeLe16());
        if (offset < out.size()) {
            std::copy_n(bytes.begin(), std::min(bytes.size(), out.size() - offset), out.begin() + static_cast<std::ptrdiff_t>(offset));
        }
        const auto whole = static_cast<platform::DWORD>(out.size());
        const platform::DWORD returned = (flags & 0x08) != 0 ? std::min<platform::DWORD>(input_->TakeLe16(), whole) : whole;
        lastReply_.assign(out.begin(), out.begin() + returned);
        if ((flags & 0x01) == 0) return sim::IoResult::Success(returned);
        const platform::DWORD error = kReplyErrors[(flags >> 1) & 0x03];
        if (error == platform::ERROR_MORE_DATA) return sim::IoResult::Overflow(returned, error);
        return sim::IoResult::Failure(error);
    }

    std::size_t Requests() const { return requests_; }
    // The bytes the last request handed back.
    const std::vector<std::uint8_t>& LastReply() const { return lastReply_; }

private:
    Input* input_ = nullptr;
    std::size_t requests_ = 0;
    std::vector<std::uint8_t> lastReply_;
};

// The machine of a target: one device at `path` whose replies each input gives, active for the
// whole run.
class ReplyMachine {
public:
    explicit ReplyMachine(const std::wstring& path) : active_(machine_) { machine_.AddDevice(path, device_); }

    sim::Machine& Machine() { return machine_; }
    ReplyDevice& Device() { return *device_; }

    // The device answers from this input until the next Begin.
    void Begin(Input& input) {
        device_->Reset(&input);
        machine_.trace().Clear();
    }

private:
    sim::Machine machine_;
    sim::ScopedActiveMachine active_;
    std::shared_ptr<ReplyDevice> device_ = std::make_shared<ReplyDevice>();
};

inline void PutLe16(std::vector<std::uint8_t>& seed, std::size_t value) {
    const auto clamped = static_cast<std::uint16_t>(std::min<std::size_t>(value, 0xFFFF));
    seed.push_back(static_cast<std::uint8_t>(clamped));
    seed.push_back(static_cast<std::uint8_t>(clamped >> 8));
}

// One record for a reply: the bytes from the first to the last that differ from the request.
inline void RecordReply(std::vector<std::uint8_t>& seed, const sim::IoResult& result,
                        std::span<const std::uint8_t> request, std::span<const std::uint8_t> reply) {
    std::uint8_t flags = 0x08;
    if (!result.ok) {
        const auto* known = std::find(kReplyErrors.begin(), kReplyErrors.end(), result.error);
        flags |= 0x01 | static_cast<std::uint8_t>((known == kReplyErrors.end() ? 2 : known - kReplyErrors.begin()) << 1);
    }
    std::size_t first = 0, last = 0;
    for (std::size_t i = 0; i < reply.size(); ++i) {
        if (i < request.size() && reply[i] == request[i]) continue;
        if (last == 0) first = i;
        last = i + 1;
    }
    seed.push_back(flags);
    PutLe16(seed, first);
    PutLe16(seed, last - std::min(first, last));
    seed.insert(seed.end(), reply.begin() + static_cast<std::ptrdiff_t>(first), reply.begin() + static_cast<std::ptrdiff_t>(std::max(first, last)));
    PutLe16(seed, result.bytes);
}

// A device that passes every request to another and records its replies.
class RecordingDevice : public sim::Device {
public:
    RecordingDevice(std::shared_ptr<sim::Device> inner, std::vector<std::uint8_t>& seed)
        : inner_(std::move(inner)), seed_(seed) {}

    platform::DWORD Open(platform::DWORD access, platform::DWORD shareMode, platform::DWORD disposition) override {
        return inner_->Open(access, shareMode, disposition);
    }
    sim::IoResult Control(platform::DWORD code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override {
        const std::vector<std::uint8_t> request(out.begin(), out.end());
        const sim::IoResult result = inner_->Control(code, in, out);
        RecordReply(seed_, result, request, out);
        return result;
    }

private:
    std::shared_ptr<sim::Device> inner_;
    std::vector<std::uint8_t>& seed_;
};

}  // namespace fuzz
