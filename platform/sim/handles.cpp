#include "sim/handles.h"

namespace sim {

platform::HANDLE HandleTable::Add(std::shared_ptr<KernelObject> object) {
    std::lock_guard lock(mutex_);
    const std::uintptr_t value = next_;
    next_ += 4;  // handle values are multiples of four, as on Windows
    objects_.emplace(value, std::move(object));
    return reinterpret_cast<platform::HANDLE>(value);
}

std::shared_ptr<KernelObject> HandleTable::Find(platform::HANDLE handle) const {
    std::lock_guard lock(mutex_);
    const auto found = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
    return found == objects_.end() ? nullptr : found->second;
}

bool HandleTable::Close(platform::HANDLE handle) {
    std::lock_guard lock(mutex_);
    return objects_.erase(reinterpret_cast<std::uintptr_t>(handle)) == 1;
}

std::size_t HandleTable::OpenCount() const {
    std::lock_guard lock(mutex_);
    return objects_.size();
}

}  // namespace sim
