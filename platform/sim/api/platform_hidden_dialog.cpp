// Dialogs from templates and their timers, on the simulated machine's clock.
#include <memory>

#include "os/blocking.h"
#include "platform/hidden_dialog.h"
#include "platform/module.h"
#include "sim/machine.h"

namespace platform {
namespace {

using sim::Finish;
using sim::HiddenDialog;

// SetTimer raises any shorter elapse to this value.
constexpr UINT kMinimumTimerElapse = 10;  // USER_TIMER_MINIMUM

// The window handle goes into the trace's position, so a test can match calls on the same dialog.
sim::TraceEntry Entry(const char* call, HWND window) {
    sim::TraceEntry entry;
    entry.call = call;
    entry.position = reinterpret_cast<std::uintptr_t>(window);
    return entry;
}

// A template of the program's own resources, named by number.
bool TemplateId(HMODULE instance, const char* templateName, WORD* id) {
    // Only numeric template IDs, 1 to 0xFFFF, of the program's own module are accepted. A value
    // above 0xFFFF is a string name and is refused, as is any other module.
    const auto value = reinterpret_cast<std::uintptr_t>(templateName);
    if (instance != GetModuleHandleW(nullptr) || value == 0 || value > 0xFFFF) return false;
    *id = static_cast<WORD>(value);
    return true;
}

// Registers the dialog under the calling process. An unknown template, or a null from
// CreateLocked, is traced as ERROR_RESOURCE_NAME_NOT_FOUND and gives nullptr. On success the trace
// position is the new window.
std::shared_ptr<HiddenDialog> Create(const char* call, HMODULE instance, const char* templateName, HWND owner,
                                     DLGPROC procedure, bool modal) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry = Entry(call, nullptr);
    WORD id = 0;
    std::shared_ptr<HiddenDialog> dialog;
    if (TemplateId(instance, templateName, &id)) {
        entry.code = id;
        const DWORD processId = machine.processes().Current().id;
        // CreateLocked runs inside clock().Change, the same wrapper the other calls here use when
        // they change the dialog table.
        machine.clock().Change([&] { dialog = machine.hiddenDialogs().CreateLocked(processId, id, owner, procedure, modal); });
    }
    if (dialog == nullptr) return Finish<std::shared_ptr<HiddenDialog>>(machine, entry, nullptr, ERROR_RESOURCE_NAME_NOT_FOUND);
    entry.position = reinterpret_cast<std::uintptr_t>(dialog->window);
    return Finish(machine, entry, dialog, ERROR_SUCCESS);
}

// The procedure is called after any clock().Change has returned, so it can call EndDialog,
// ShowWindow or SetTimer itself. A dialog without a procedure answers FALSE.
INT_PTR Send(const HiddenDialog& dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return dialog.procedure != nullptr ? dialog.procedure(dialog.window, message, wParam, lParam) : FALSE;
}

// What the loop has to do next: paint, a timer that is due, or nothing yet.
struct Work {
    bool paint = false;
    std::optional<UINT_PTR> timer;
};

// Painting wins over timers. Among due timers the earliest due wins, and a tie keeps the first
// found. Example: timers 1 due at 50 and 2 due at 40 with now 60 give timer 2; with now 30 neither
// is due and no work is returned.
Work NextWork(HiddenDialog& dialog, std::uint64_t now) {
    Work work;
    if (dialog.visible && dialog.needsPaint) {
        work.paint = true;
        return work;
    }
    std::optional<std::uint64_t> earliest;
    for (const auto& [id, timer] : dialog.timers) {
        if (timer.due <= now && (!earliest || timer.due < *earliest)) {
            earliest = timer.due;
            work.timer = id;
        }
    }
    return work;
}

}  // namespace

// Modeless: the dialog stays hidden, and so is never painted, until ShowWindow shows it.
HWND CreateDialogParamA(HMODULE instance, const char* templateName, HWND owner, DLGPROC procedure, LPARAM initParam) {
    const auto dialog = Create("CreateDialogParam", instance, templateName, owner, procedure, false);
    if (dialog == nullptr) return nullptr;
    Send(*dialog, WM_INITDIALOG, 0, initParam);
    return dialog->window;
}

INT_PTR DialogBoxParamA(HMODULE instance, const char* templateName, HWND owner, DLGPROC procedure, LPARAM initParam) {
    sim::Machine& machine = sim::ActiveMachine();
    const auto dialog = Create("DialogBoxParam", instance, templateName, owner, procedure, true);
    if (dialog == nullptr) return -1;
    Send(*dialog, WM_INITDIALOG, 0, initParam);
    // The dialog manager shows a modal dialog as its loop starts.
    machine.clock().Change([&] {
        if (dialog->ended || dialog->visible) return;
        dialog->visible = true;
        dialog->needsPaint = true;
        ++dialog->timesShown;
    });
    // Each pass waits in sim::Block until the dialog ends, needs painting or has a timer due. The
    // work is chosen and the timer rescheduled inside Block's last callback. WM_PAINT and WM_TIMER
    // are sent only after Block returns, so the procedure can end the dialog or change its timers.
    for (;;) {
        Work work;
        bool ended = false;
        const sim::BlockResult result = sim::Block(
            machine,
            [&](std::uint64_t now) {
                if (dialog->ended) return true;
                const Work next = NextWork(*dialog, now);
                return next.paint || next.timer.has_value();
            },
            [&]() -> std::optional<std::uint64_t> {
                std::optional<std::uint64_t> earliest;
                machine.clock().Change([&] {
                    for (const auto& [id, timer] : dialog->timers) {
                        if (!earliest || timer.due < *earliest) earliest = timer.due;
                    }
                });
                return earliest;
            }(),
            [&] {
                ended = dialog->ended;
                if (ended) return;
                const std::uint64_t now = machine.clock().NowLocked();
                work = NextWork(*dialog, now);
                if (work.paint) dialog->needsPaint = false;  // the default processing validates it
                // The next tick counts from now, not from the old due time. Example: elapse 100,
                // due at 200 and served at 250, fires next at 350, so missed ticks are not
                // replayed.
                if (work.timer) dialog->timers[*work.timer].due = now + dialog->timers[*work.timer].elapse;
            });
        if (result == sim::BlockResult::Exiting) break;  // the thread would be gone with its process
        // Nothing was picked on a timeout, so the loop asks again with a freshly computed earliest
        // due time.
        if (result == sim::BlockResult::TimedOut) continue;
        if (ended) break;
        if (work.paint) Send(*dialog, WM_PAINT, 0, 0);
        if (work.timer) Send(*dialog, WM_TIMER, *work.timer, 0);
    }
    // Stays -1 when the loop left through Exiting without EndDialog.
    INT_PTR dialogResult = -1;
    machine.clock().Change([&] {
        if (dialog->ended) dialogResult = dialog->result;
        dialog->destroyed = true;
        dialog->visible = false;
        dialog->timers.clear();
    });
    return dialogResult;
}

// Only marks the dialog ended and hidden. DialogBoxParamA's loop sees ended on its next check and
// does the teardown; a modeless dialog is just left ended.
BOOL EndDialog(HWND window, INT_PTR result) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry = Entry("EndDialog", window);
    bool found = false;
    machine.clock().Change([&] {
        if (auto dialog = machine.hiddenDialogs().FindLocked(window)) {
            found = true;
            dialog->ended = true;
            dialog->result = result;
            dialog->visible = false;
        }
    });
    return Finish(machine, entry, found ? TRUE : FALSE, found ? ERROR_SUCCESS : ERROR_INVALID_WINDOW_HANDLE);
}

// Any command other than SW_HIDE shows the window. Showing a hidden window asks for a paint and
// counts one more show.
BOOL ShowWindow(HWND window, int command) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry = Entry("ShowWindow", window);
    entry.code = static_cast<DWORD>(command);
    bool found = false;
    bool wasVisible = false;
    machine.clock().Change([&] {
        auto dialog = machine.hiddenDialogs().FindLocked(window);
        if (dialog == nullptr) return;
        found = true;
        wasVisible = dialog->visible;
        const bool show = command != SW_HIDE;
        if (show && !dialog->visible) {
            dialog->needsPaint = true;
            ++dialog->timesShown;
        }
        dialog->visible = show;
    });
    if (!found) return Finish(machine, entry, FALSE, ERROR_INVALID_WINDOW_HANDLE);
    // The result is whether the window was visible before, not a success flag.
    Finish(machine, entry, TRUE, ERROR_SUCCESS);
    return wasVisible ? TRUE : FALSE;
}

// Only timers that post WM_TIMER to the dialog are kept; a timer procedure is refused with
// ERROR_NOT_SUPPORTED. Setting an id that exists replaces its period and restarts it from now. The
// result is the id, or 1 for id 0.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC timerProcedure) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry = Entry("SetTimer", window);
    entry.code = static_cast<DWORD>(id);
    entry.length = elapse;
    if (timerProcedure != nullptr) return Finish<UINT_PTR>(machine, entry, 0, ERROR_NOT_SUPPORTED);
    bool found = false;
    machine.clock().Change([&] {
        auto dialog = machine.hiddenDialogs().FindLocked(window);
        if (dialog == nullptr) return;
        found = true;
        const UINT period = elapse < kMinimumTimerElapse ? kMinimumTimerElapse : elapse;
        // Example: elapse 5 at now 1000 stores period 10, due at 1010.
        dialog->timers[id] = sim::DialogTimer{period, machine.clock().NowLocked() + period};
    });
    if (!found) return Finish<UINT_PTR>(machine, entry, 0, ERROR_INVALID_WINDOW_HANDLE);
    return Finish<UINT_PTR>(machine, entry, id != 0 ? id : 1, ERROR_SUCCESS);
}

BOOL KillTimer(HWND window, UINT_PTR id) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry = Entry("KillTimer", window);
    entry.code = static_cast<DWORD>(id);
    bool killed = false;
    machine.clock().Change([&] {
        // erase returns 1 only when the timer existed, so an unknown window and an unknown id both
        // fail.
        if (auto dialog = machine.hiddenDialogs().FindLocked(window)) killed = dialog->timers.erase(id) == 1;
    });
    constexpr DWORD kInvalidTimerId = 1402;
    return Finish(machine, entry, killed ? TRUE : FALSE, killed ? ERROR_SUCCESS : kInvalidTimerId);
}

}  // namespace platform
