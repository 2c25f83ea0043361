// Console output of the simulated machine's programs: each process's standard output and
// error are kept as if they were redirected to files.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "os/blocking.h"
#include "platform/console.h"
#include "sim/machine.h"

namespace platform {
namespace {

// Formats printf-style arguments in two passes, first to measure and then to write, and appends
// the text to the current process's error or output text. It returns the character count, or the
// negative result of a failed measuring pass, which appends nothing.
int Append(bool toErrors, const char* format, std::va_list arguments) {
    std::va_list copy;
    // The measuring pass consumes a va_list, so it works on a copy and leaves `arguments` unread
    // for the writing pass.
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length < 0) return length;
    // One extra byte holds the terminator that vsnprintf writes, and the resize cuts it off again.
    // For example, "%d" of 42 measures 2, fills 3 bytes and keeps 2.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.resize(static_cast<std::size_t>(length));
    sim::Process& process = sim::ActiveMachine().processes().Current();
    // Appends from the process's threads happen under its lock.
    std::lock_guard lock(process.mutex);
    (toErrors ? process.errors : process.output) += text;
    return length;
}

}  // namespace

// The pointer stays valid only while the current process's start record keeps the string.
const char* GetCommandLineA() { return sim::ActiveMachine().processes().Current().start.commandLine.c_str(); }

BOOL FreeConsole() {
    sim::Machine& machine = sim::ActiveMachine();
    sim::Process& process = machine.processes().Current();
    {
        std::lock_guard lock(process.mutex);
        process.consoleAttached = false;
    }
    sim::TraceEntry entry;
    entry.call = "FreeConsole";
    return sim::Finish(machine, entry, TRUE, ERROR_SUCCESS);
}

int PrintStandardOutput(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    const int length = Append(false, format, arguments);
    va_end(arguments);
    return length;
}

int PrintStandardError(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    const int length = Append(true, format, arguments);
    va_end(arguments);
    return length;
}

BOOL AfxWinInit(HMODULE, HMODULE, const char* commandLine, int showCommand) {
    sim::Machine& machine = sim::ActiveMachine();
    sim::TraceEntry entry;
    entry.call = "AfxWinInit";
    entry.text = sim::Widen(commandLine);
    entry.code = static_cast<DWORD>(showCommand);
    // An injected AfxWinInit fault makes the call fail with that error; otherwise it succeeds and
    // only traces the call.
    if (const auto fault = machine.faults().Take("AfxWinInit", L"")) return sim::Finish(machine, entry, FALSE, *fault);
    return sim::Finish(machine, entry, TRUE, ERROR_SUCCESS);
}

}  // namespace platform
