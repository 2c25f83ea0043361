// Dialogs from the program's templates that a program keeps out of sight: create, run modally
// on the calling thread, end, show or hide, and their window timers.
#pragma once

#include <cstdint>

#include "platform/show_commands.h"
#include "platform/types.h"

namespace platform {

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;

// A dialog procedure: TRUE for a message it handled.
using DLGPROC = INT_PTR(PLATFORM_STDCALL*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
using TIMERPROC = void(PLATFORM_STDCALL*)(HWND window, UINT message, UINT_PTR id, DWORD time);

// A template named by its number.
inline const char* MAKEINTRESOURCEA(WORD id) {
    return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(id));
}

// Messages.
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_TIMER = 0x0113;

inline constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;

// A modeless dialog; `procedure` may be null. Null when the template is missing.
HWND CreateDialogParamA(HMODULE instance, const char* templateName, HWND owner, DLGPROC procedure,
                        LPARAM initParam);
// Runs the dialog's message loop on the calling thread until EndDialog; gives EndDialog's
// result, or -1 when the dialog cannot be created. The dialog is shown as its loop starts.
INT_PTR DialogBoxParamA(HMODULE instance, const char* templateName, HWND owner, DLGPROC procedure,
                        LPARAM initParam);
BOOL EndDialog(HWND dialog, INT_PTR result);
BOOL ShowWindow(HWND window, int command);

// A timer of the window: WM_TIMER with the id every `elapse` milliseconds until it is killed;
// setting an existing id starts its period anew. No timer procedure is supported.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC timerProcedure);
BOOL KillTimer(HWND window, UINT_PTR id);

}  // namespace platform
