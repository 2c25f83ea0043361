/*
 * Stores injected WMI faults under one mutex and hands a fault to calls that match its call kind
 * and target. A fault first lets skip matching calls pass, then fires count times, or without end
 * when count is kForever.
 */
#include "sim/os/wmi_faults.h"

#include "sim/os/wmi_repository.h"

namespace sim {
namespace {

// A count of zero marks a spent fault; an empty target matches every target.
bool Matches(const WmiFault& fault, WmiFault::Call call, std::wstring_view target) {
    return fault.call == call && fault.count != 0 && (fault.target.empty() || WmiNamesEqual(fault.target, target));
}

void CountOne(WmiFault& fault) {
    if (fault.count != WmiFault::kForever) --fault.count;
}

}  // namespace

void WmiFaults::Inject(WmiFault fault) {
    std::lock_guard lock(mutex_);
    faults_.push_back(std::move(fault));
}

void WmiFaults::Clear() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

std::optional<WmiFault> WmiFaults::Take(WmiFault::Call call, std::wstring_view target) {
    std::lock_guard lock(mutex_);
    for (WmiFault& fault : faults_) {
        if (!Matches(fault, call, target)) continue;
        if (fault.skip > 0) {
            --fault.skip;
            continue;
        }
        // The first matching fault in injection order fires, and the caller gets a copy with its
        // count already reduced.
        CountOne(fault);
        return fault;
    }
    return std::nullopt;
}

std::vector<WmiFault> WmiFaults::TakeForEnumerator(std::wstring_view query) {
    std::lock_guard lock(mutex_);
    std::vector<WmiFault> given;
    // Every matching Next fault fires at once here, and skip is not consulted.
    for (WmiFault& fault : faults_) {
        if (!Matches(fault, WmiFault::Call::Next, query)) continue;
        CountOne(fault);
        given.push_back(fault);
    }
    return given;
}

}  // namespace sim
