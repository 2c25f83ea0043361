/*
 * Forwards dialog, window-show and timer calls to Windows, casting this layer's handle and
 * callback types to the native ones.
 */
#include "platform/hidden_dialog.h"

#include <windows.h>

namespace platform {
namespace {

// Our procedure types are Windows' own, so they pass as they are.
::DLGPROC Native(platform::DLGPROC procedure) { return reinterpret_cast<::DLGPROC>(procedure); }

}  // namespace

// Returns the modeless dialog's window, or null on failure; the dialog procedure receives
// initParam with its WM_INITDIALOG message.
HWND CreateDialogParamA(HMODULE instance, const char* templateName, HWND owner, platform::DLGPROC procedure,
                        platform::LPARAM initParam) {
    return ::CreateDialogParamA(static_cast<::HINSTANCE>(instance), templateName, static_cast<::HWND>(owner),
                                Native(procedure), initParam);
}

// Runs a modal loop that returns only once the dialog procedure calls EndDialog; the value passed
// there becomes this call's result.
platform::INT_PTR DialogBoxParamA(HMODULE instance, const char* templateName, HWND owner, platform::DLGPROC procedure,
                                  platform::LPARAM initParam) {
    return ::DialogBoxParamA(static_cast<::HINSTANCE>(instance), templateName, static_cast<::HWND>(owner),
                             Native(procedure), initParam);
}

BOOL EndDialog(HWND dialog, platform::INT_PTR result) { return ::EndDialog(static_cast<::HWND>(dialog), result); }

BOOL ShowWindow(HWND window, int command) { return ::ShowWindow(static_cast<::HWND>(window), command); }

// The timer procedure is reinterpreted like the dialog procedure, so its signature must match
// Windows' TIMERPROC.
platform::UINT_PTR SetTimer(HWND window, platform::UINT_PTR id, UINT elapse, platform::TIMERPROC timerProcedure) {
    return ::SetTimer(static_cast<::HWND>(window), id, elapse, reinterpret_cast<::TIMERPROC>(timerProcedure));
}

BOOL KillTimer(HWND window, platform::UINT_PTR id) { return ::KillTimer(static_cast<::HWND>(window), id); }

}  // namespace platform
