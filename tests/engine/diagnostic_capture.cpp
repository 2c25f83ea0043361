// The process-wide log as the tests see it: WriteDiagnosticLine writes as the program's does and
// hands each line to the capture that lives. Linked as objects, it takes the place of the
// engine's own WriteDiagnosticLine, which the linker then leaves out.
#include <functional>
#include <mutex>

#include "diagnostic_capture.h"

#include "engine/diagnostic_log.h"

namespace oculon {
namespace {

using LineObserver = std::function<void(const std::wstring& line)>;

class CaptureSlot {
public:
    void Set(LineObserver observer) {
        std::lock_guard lock(mutex_);
        observer_ = std::move(observer);
    }

    void Deliver(const std::wstring& line) {
        std::lock_guard lock(mutex_);
        if (observer_) observer_(line);
    }

private:
    std::mutex mutex_;
    LineObserver observer_;
};

CaptureSlot& Slot() {
    static CaptureSlot slot;
    return slot;
}

}  // namespace

void WriteDiagnosticLine(std::wstring message) { Slot().Deliver(ProcessDiagnosticLog().Write(std::move(message))); }

ScopedDiagnosticCapture::ScopedDiagnosticCapture() {
    Slot().Set([this](const std::wstring& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    });
}

ScopedDiagnosticCapture::~ScopedDiagnosticCapture() { Slot().Set({}); }

std::vector<std::wstring> ScopedDiagnosticCapture::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::wstring> ScopedDiagnosticCapture::Messages() const {
    std::vector<std::wstring> messages;
    for (const std::wstring& line : Lines()) {
        const std::size_t start = line.find(L' ');
        std::wstring message = start == std::wstring::npos ? line : line.substr(start + 1);
        if (!message.empty() && message.back() == L'\n') message.pop_back();
        messages.push_back(std::move(message));
    }
    return messages;
}

}  // namespace oculon
