/*
 * Builds diagnostic lines stamped with the milliseconds since the log's first write and, depending
 * on the mode, appends them to a .log file named after the program and shows them in a message
 * box. One TickSource is looked up once and supplies the ticks to both ReadTickCount and the
 * process log. On its first write, a log fixes its start tick, then finds its file path and
 * deletes what is already there, whatever the mode.
 */
#include "engine/diagnostic_log.h"

#include <algorithm>
#include <cstdio>

#include "platform/clock.h"
#include "platform/file.h"
#include "platform/message_box.h"
#include "platform/module.h"
#include "platform/text.h"
#include "platform/types.h"

namespace oculon {
namespace {

TickSource& ProcessTickSource() {
    static TickSource ticks;
    return ticks;
}

// "%08d ": at least eight digits, zero-padded after the sign.
std::wstring FormatElapsed(std::int32_t elapsed) {
    char text[16];
    std::snprintf(text, sizeof(text), "%08d ", static_cast<int>(elapsed));
    // Every character of the formatted text is ASCII, so each char widens to the same wide
    // character.
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

// The file as the C run time's text mode writes it: UTF-8, each line feed as CR LF.
std::string EncodeForFile(const std::wstring& line) {
    std::string bytes;
    for (const char c : platform::WideToUtf8(line)) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    return bytes;
}

}  // namespace

std::uint64_t TickSource::Read() {
    std::call_once(lookupOnce_, [this] {
        const platform::HMODULE kernel = platform::GetModuleHandleW(L"kernel32");
        if (kernel != nullptr) {
            tickCount64_ = reinterpret_cast<TickCount64Function>(platform::GetProcAddress(kernel, "GetTickCount64"));
        }
    });
    if (tickCount64_ != nullptr) return tickCount64_();
    return platform::GetTickCount();
}

std::uint64_t ReadTickCount() { return ProcessTickSource().Read(); }

DiagnosticLog& ProcessDiagnosticLog() {
    static DiagnosticLog log(DiagnosticLogMode, ProcessTickSource());
    return log;
}

DiagnosticLog::DiagnosticLog(int mode, TickSource& ticks) : mode_(mode), ticks_(ticks) {}

void DiagnosticLog::FindLogFileAndDeleteOld() {
    wchar_t path[platform::MAX_PATH] = {};
    const platform::DWORD length = platform::GetModuleFileNameW(nullptr, path, platform::MAX_PATH);
    // A path that fills the buffer was cut: the log would not be the program's own.
    if (length == 0 || length >= platform::MAX_PATH) return;

    std::wstring logPath(path, length);
    const std::size_t nameStart = logPath.find_last_of(L"\\/");
    const std::size_t dot = logPath.rfind(L'.');
    // A dot only ends the extension when it follows the last separator: "C:\a.b\prog" gives
    // "C:\a.b\prog.log".
    if (dot != std::wstring::npos && (nameStart == std::wstring::npos || dot > nameStart)) logPath.resize(dot);
    logPath += L".log";
    // A path this long leaves logPath_ empty, so no line goes to a file.
    if (logPath.size() >= platform::MAX_PATH) return;

    logPath_ = std::move(logPath);
    platform::DeleteFileW(logPath_.c_str());
}

std::wstring DiagnosticLog::Write(std::wstring message) {
    std::call_once(startOnce_, [this] { startTick_ = static_cast<std::uint32_t>(ticks_.Read()); });
    // The 32-bit difference wraps: a start of 4294967000 and a reading of 296 give 592.
    const auto elapsed = static_cast<std::int32_t>(static_cast<std::uint32_t>(ticks_.Read()) - startTick_);

    std::wstring line = FormatElapsed(elapsed) + message + L"\n";
    // Removing every CR first means EncodeForFile turns each line feed into exactly one CR LF,
    // even where the message brought its own "\r\n".
    std::erase(line, L'\r');

    std::call_once(firstCallOnce_, [this] { FindLogFileAndDeleteOld(); });

    if (mode_ == 0) return line;
    if (!logPath_.empty()) {
        const std::string bytes = EncodeForFile(line);
        platform::AppendToFile(logPath_.c_str(), bytes.data(), bytes.size());
    }
    if (mode_ == 2) platform::AfxMessageBox(line, platform::MB_OK);
    return line;
}

}  // namespace oculon
