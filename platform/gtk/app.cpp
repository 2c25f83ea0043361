// Start of the program on the GTK host.
#include "platform/app.h"

#include <gtk/gtk.h>

#include <cstdio>

namespace platform {

BOOL CWinApp::InitInstance() { return TRUE; }

// A program that asks for the message loop runs until its main window is gone.
int AfxWinMain() {
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fputs("No display to open a window on: set DISPLAY, or run the program under xvfb-run.\n", stderr);
        return 1;
    }
    CWinApp* app = AfxGetApp();
    if (app == nullptr) return 1;
    if (app->InitInstance()) {
        while (app->m_pMainWnd != nullptr && app->m_pMainWnd->m_hWnd != nullptr) gtk_main_iteration();
    }
    return app->ExitInstance();
}

// GTK has its widgets and draws them in the system's style: there is nothing to register.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* controls) { return controls != nullptr; }

// The browser is a widget like any other here.
void AfxEnableControlContainer() {}

}  // namespace platform
