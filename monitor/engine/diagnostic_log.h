// The diagnostic log: a trace of discovery and probing steps in a file beside the program.
// Every step builds its line; whether the line reaches the file (and a message box) is the
// log mode's choice, which is off in this program.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/types.h"

namespace oculon {

// 0: off; 1: append each line to the log file; 2: append it and show it in a message box.
inline constexpr int DiagnosticLogMode = 0;

// Writes one step of the process-wide log.
void WriteDiagnosticLine(std::wstring message);

// Milliseconds since the system started: GetTickCount64 where the system has it, else the
// 32-bit tick count.
std::uint64_t ReadTickCount();

// The tick function of ReadTickCount, looked up by name on first use.
class TickSource {
public:
    std::uint64_t Read();

private:
    using TickCount64Function = std::uint64_t(PLATFORM_STDCALL*)();
    std::once_flag lookupOnce_;
    TickCount64Function tickCount64_ = nullptr;
};

// One log's state: its time base, its file and its mode. The process has one, behind
// WriteDiagnosticLine; tests make their own to run the other modes.
class DiagnosticLog {
public:
    DiagnosticLog(int mode, TickSource& ticks);

    // Returns the line as built (time, message, line feed), whatever the mode wrote of it.
    std::wstring Write(std::wstring message);

private:
    void FindLogFileAndDeleteOld();

    const int mode_;
    TickSource& ticks_;
    std::once_flag startOnce_;
    std::uint32_t startTick_ = 0;
    std::once_flag firstCallOnce_;
    std::wstring logPath_;  // empty: the program's path leaves no room for a log of its own
};

// The log behind WriteDiagnosticLine, in the mode of this program.
DiagnosticLog& ProcessDiagnosticLog();

}  // namespace oculon
