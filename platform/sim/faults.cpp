/*
 * Keeps a list of injected faults that simulated calls consume: Inject adds, Clear empties, and
 * each Take variant locks the mutex and asks Match for the first live fault of its kind whose
 * call, target and code fit. Failure faults return an error or throw bad_alloc, short-reply faults
 * give a byte count, and error-after-success faults give an error to report after a call that
 * succeeded.
 */
#include "sim/faults.h"

#include <new>

#include "platform/text.h"

namespace sim {

void Faults::Inject(Fault fault) {
    std::lock_guard lock(mutex_);
    faults_.push_back(std::move(fault));
}

void Faults::Clear() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

// The kind goes by priority: a fault with replyBytes counts as a short reply even if
// errorAfterSuccess is also set.
Faults::Kind Faults::KindOf(const Fault& fault) {
    if (fault.replyBytes) return Kind::ShortReply;
    if (fault.errorAfterSuccess) return Kind::ErrorAfterSuccess;
    return Kind::Failure;
}

Fault* Faults::Match(std::string_view call, std::wstring_view target, std::optional<DWORD> code, Kind kind) {
    for (Fault& fault : faults_) {
        if (fault.call != call || fault.count == 0 || KindOf(fault) != kind) continue;
        if (!fault.target.empty() && !platform::EqualsIgnoreAsciiCase(fault.target, target)) continue;
        if (fault.code && (!code || *fault.code != *code)) continue;
        // Skip lets the first matches pass: with skip 2 and count 1, the third matching call takes
        // the fault.
        if (fault.skip > 0) {
            --fault.skip;
            continue;
        }
        if (fault.count != Fault::kForever) --fault.count;
        return &fault;
    }
    return nullptr;
}

std::optional<DWORD> Faults::Take(std::string_view call, std::wstring_view target,
                                  std::optional<DWORD> code) {
    std::lock_guard lock(mutex_);
    const Fault* fault = Match(call, target, code, Kind::Failure);
    if (fault == nullptr) return std::nullopt;
    if (fault->throws) throw std::bad_alloc();
    return fault->error;
}

std::optional<DWORD> Faults::TakeShortReply(std::string_view call, std::wstring_view target,
                                            std::optional<DWORD> code) {
    std::lock_guard lock(mutex_);
    const Fault* fault = Match(call, target, code, Kind::ShortReply);
    if (fault == nullptr) return std::nullopt;
    return fault->replyBytes;
}

std::optional<DWORD> Faults::TakeErrorAfterSuccess(std::string_view call, std::wstring_view target) {
    std::lock_guard lock(mutex_);
    const Fault* fault = Match(call, target, std::nullopt, Kind::ErrorAfterSuccess);
    if (fault == nullptr) return std::nullopt;
    return fault->errorAfterSuccess;
}

}  // namespace sim
