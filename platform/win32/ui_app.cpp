// Start of the program on Windows: the class library's entry, the common controls and the
// control container.
#include "platform/app.h"

#include "ui_windows.h"

namespace {

bool oleInitialized = false;

}  // namespace

namespace platform {

BOOL CWinApp::InitInstance() {
    // Restart support: the restart manager may start the program again after an update or a
    // hang, without arguments.
    if (m_dwRestartManagerSupportFlags & AFX_RESTART_MANAGER_SUPPORT_RESTART) {
        ::RegisterApplicationRestart(nullptr, 0);
    }
    return 1;
}

int AfxWinMain() {
    CWinApp* app = AfxGetApp();
    if (app == nullptr) return 1;
    if (app->InitInstance()) {
        ::MSG message;
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    const int code = app->ExitInstance();
    if (oleInitialized) ::OleUninitialize();
    return code;
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* controls) {
    if (controls == nullptr) return 0;
    ::INITCOMMONCONTROLSEX native{controls->dwSize, controls->dwICC};
    return ::InitCommonControlsEx(&native);
}

// The WebBrowser control is an OLE control: hosting it needs OLE on this thread.
void AfxEnableControlContainer() {
    if (!oleInitialized) oleInitialized = SUCCEEDED(::OleInitialize(nullptr));
}

}  // namespace platform

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return platform::AfxWinMain(); }
