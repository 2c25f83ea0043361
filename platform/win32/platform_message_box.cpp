/*
 * Shows a message box owned by the active window, captioned with the running program's file name.
 */
#include "platform/message_box.h"

#include <string>

#include <windows.h>

namespace platform {
namespace {

// The class library's caption: the program's file name without its extension.
std::wstring ApplicationName() {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A zero length means failure and MAX_PATH means the name was cut short; both give an empty
    // caption.
    std::wstring name(path, length < MAX_PATH ? length : 0);
    const std::size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos) name.erase(0, slash + 1);
    const std::size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos) name.resize(dot);
    return name;
}

}  // namespace

// The third argument is ignored.
int AfxMessageBox(std::wstring_view text, UINT type, UINT) {
    const std::wstring message(text);
    return ::MessageBoxW(::GetActiveWindow(), message.c_str(), ApplicationName().c_str(), type);
}

}  // namespace platform
