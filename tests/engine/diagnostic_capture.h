// The engine's log as tests read it.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace oculon {

// Collects the lines of the process-wide log while it lives, so that tests can read the steps
// of the engine whatever the mode. The library oculon_diagnostic_capture, which only test
// programs link, brings it with a WriteDiagnosticLine that hands each line to it.
class ScopedDiagnosticCapture {
public:
    ScopedDiagnosticCapture();
    ~ScopedDiagnosticCapture();
    ScopedDiagnosticCapture(const ScopedDiagnosticCapture&) = delete;
    ScopedDiagnosticCapture& operator=(const ScopedDiagnosticCapture&) = delete;

    // The lines as built: time, message, line feed.
    std::vector<std::wstring> Lines() const;
    // The message of each line, without its time and line feed.
    std::vector<std::wstring> Messages() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::wstring> lines_;
};

}  // namespace oculon
