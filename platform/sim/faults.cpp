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

std::optional<DWORD> Faults::Take(std::string_view call, std::wstring_view target,
                                  std::optional<DWORD> code) {
    std::lock_guard lock(mutex_);
    for (Fault& fault : faults_) {
        if (fault.call != call || fault.count == 0) continue;
        if (!fault.target.empty() && !platform::EqualsIgnoreAsciiCase(fault.target, target)) continue;
        if (fault.code && (!code || *fault.code != *code)) continue;
        if (fault.skip > 0) {
            --fault.skip;
            continue;
        }
        if (fault.count != Fault::kForever) --fault.count;
        if (fault.throws) throw std::bad_alloc();
        return fault.error;
    }
    return std::nullopt;
}

}  // namespace sim
