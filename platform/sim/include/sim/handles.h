// The machine's handle table: every open object a handle stands for.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/types.h"

namespace sim {

// Base of every object a handle can stand for (device, process, event, ...).
class KernelObject {
public:
    virtual ~KernelObject() = default;
};

class HandleTable {
public:
    platform::HANDLE Add(std::shared_ptr<KernelObject> object);
    std::shared_ptr<KernelObject> Find(platform::HANDLE handle) const;
    template <typename T>
    std::shared_ptr<T> FindAs(platform::HANDLE handle) const {
        return std::dynamic_pointer_cast<T>(Find(handle));
    }
    // False when the handle is not open.
    bool Close(platform::HANDLE handle);
    std::size_t OpenCount() const;

private:
    mutable std::mutex mutex_;
    std::uintptr_t next_ = 0x100;
    std::map<std::uintptr_t, std::shared_ptr<KernelObject>> objects_;
};

}  // namespace sim
