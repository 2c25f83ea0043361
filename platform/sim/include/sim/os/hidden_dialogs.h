// The dialogs that programs create from their templates, with their visibility and window
// timers. A modal dialog's message loop runs on its thread and is driven by the virtual clock:
// its timers fire when the clock reaches them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "platform/hidden_dialog.h"
#include "sim/os/clock.h"

namespace sim {

using platform::DWORD;

struct DialogTimer {
    platform::UINT elapse = 0;
    std::uint64_t due = 0;
};

// Everything in it changes under the clock's lock.
struct HiddenDialog {
    platform::HWND window = nullptr;
    DWORD processId = 0;
    std::thread::id thread;  // the thread that created it
    platform::WORD templateId = 0;
    platform::HWND owner = nullptr;
    platform::DLGPROC procedure = nullptr;
    bool modal = false;

    bool visible = false;
    int timesShown = 0;
    bool needsPaint = false;
    bool ended = false;
    platform::INT_PTR result = 0;
    bool destroyed = false;
    std::map<platform::UINT_PTR, DialogTimer> timers;
};

class HiddenDialogs {
public:
    explicit HiddenDialogs(VirtualClock& clock) : clock_(clock) {}
    HiddenDialogs(const HiddenDialogs&) = delete;
    HiddenDialogs& operator=(const HiddenDialogs&) = delete;

    // The dialog templates of the running program's resources.
    void AddTemplate(platform::WORD id);
    bool HasTemplate(platform::WORD id) const;

    // Every dialog created so far, in order; copies of their state.
    std::vector<HiddenDialog> Dialogs() const;

    // For the platform calls, under the clock's lock.
    std::shared_ptr<HiddenDialog> CreateLocked(DWORD processId, platform::WORD templateId, platform::HWND owner,
                                               platform::DLGPROC procedure, bool modal);
    std::shared_ptr<HiddenDialog> FindLocked(platform::HWND window) const;
    // What Windows does to a process's windows when it ends, and to a thread's when it ends.
    void DestroyOwnedBy(DWORD processId);
    void DestroyCreatedBy(std::thread::id thread);

private:
    void DestroyWhere(const std::function<bool(const HiddenDialog&)>& matches);

    VirtualClock& clock_;
    std::set<platform::WORD> templates_;  // under the clock's lock
    std::vector<std::shared_ptr<HiddenDialog>> dialogs_;
    std::uintptr_t nextWindow_ = 0x00010010;
};

}  // namespace sim
