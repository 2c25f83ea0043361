/*
 * Records each message box on the simulated machine, traces its text and type, and returns the
 * machine's preset answer without waiting for a user.
 */
#include "platform/message_box.h"
#include "sim/machine.h"

namespace platform {

int AfxMessageBox(std::wstring_view text, UINT type, UINT) {
    sim::Machine& machine = sim::ActiveMachine();
    machine.RecordMessageBox({std::wstring(text), type});
    sim::TraceEntry entry;
    entry.call = "MessageBox";
    entry.text = std::wstring(text);
    entry.flags = type;
    entry.result = TRUE;
    machine.trace().Add(std::move(entry));
    return machine.MessageBoxAnswer();
}

}  // namespace platform
