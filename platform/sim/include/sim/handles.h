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

    // Handles belong to the process of the thread that opened them; a process's handles are
    // closed when it ends. The test's own threads belong to process 0.
    static void SetThreadOwner(platform::DWORD processId);
    void CloseOwnedBy(platform::DWORD processId);

private:
    struct Entry {
        std::shared_ptr<KernelObject> object;
        platform::DWORD owner = 0;
    };
    mutable std::mutex mutex_;
    std::uintptr_t next_ = 0x100;
    std::map<std::uintptr_t, Entry> objects_;
};

}  // namespace sim
