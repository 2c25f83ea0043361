/*
 * A list of trace entries guarded by one mutex, so several threads may add and read it; every
 * reader returns a copy or a count, never a reference into the list.
 */
#include "sim/trace.h"

namespace sim {

void Trace::Add(TraceEntry entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
}

std::vector<TraceEntry> Trace::Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

// Entries whose call name matches exactly, in the order they were added.
std::vector<TraceEntry> Trace::Calls(std::string_view call) const {
    std::lock_guard lock(mutex_);
    std::vector<TraceEntry> found;
    for (const TraceEntry& entry : entries_) {
        if (entry.call == call) found.push_back(entry);
    }
    return found;
}

std::size_t Trace::Count(std::string_view call) const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const TraceEntry& entry : entries_) {
        if (entry.call == call) ++count;
    }
    return count;
}

void Trace::Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

}  // namespace sim
