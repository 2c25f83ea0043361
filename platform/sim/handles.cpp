/*
 * Maps handle values to kernel objects under one mutex, tagging each with its thread's owner
 * process id so CloseOwnedBy can drop one process's handles at once.
 */
#include "sim/handles.h"

#include <vector>

namespace sim {
namespace {

// Each thread keeps its own owner id; handles added from a thread that never set one get owner 0.
thread_local platform::DWORD threadOwner = 0;

}  // namespace

void HandleTable::SetThreadOwner(platform::DWORD processId) { threadOwner = processId; }

void HandleTable::CloseOwnedBy(platform::DWORD processId) {
    std::vector<std::shared_ptr<KernelObject>> closed;  // released outside the lock
    // The guard is declared after closed, so it unlocks first and the moved objects are destroyed
    // once the mutex is free.
    std::lock_guard lock(mutex_);
    for (auto entry = objects_.begin(); entry != objects_.end();) {
        if (entry->second.owner == processId) {
            closed.push_back(std::move(entry->second.object));
            entry = objects_.erase(entry);
        } else {
            ++entry;
        }
    }
}

platform::HANDLE HandleTable::Add(std::shared_ptr<KernelObject> object) {
    std::lock_guard lock(mutex_);
    const std::uintptr_t value = next_;
    next_ += 4;  // handle values are multiples of four, as on Windows
    objects_.emplace(value, Entry{std::move(object), threadOwner});
    return reinterpret_cast<platform::HANDLE>(value);
}

std::shared_ptr<KernelObject> HandleTable::Find(platform::HANDLE handle) const {
    std::lock_guard lock(mutex_);
    const auto found = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
    return found == objects_.end() ? nullptr : found->second.object;
}

bool HandleTable::Close(platform::HANDLE handle) {
    std::lock_guard lock(mutex_);
    // False for a handle that is unknown or already closed.
    return objects_.erase(reinterpret_cast<std::uintptr_t>(handle)) == 1;
}

std::size_t HandleTable::OpenCount() const {
    std::lock_guard lock(mutex_);
    return objects_.size();
}

}  // namespace sim
