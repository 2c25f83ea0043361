// The main dialog (or a variant of it) open on the screen with its page loaded and the page's
// first request answered, for tests that drive the window.
#pragma once

#include "app/oculon_dlg.h"
#include "res/resource.h"

#include "dispatch_recorder.h"
#include "gtk_test_support.h"
#include "testing.h"

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// A dialog that records the page's requests and counts the window moves it asks for.
template <class Dialog>
class WatchedDialog : public RecordsDispatch<Dialog> {
public:
    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override {
        if (message == platform::WM_NCLBUTTONDOWN) ++moves;
        return RecordsDispatch<Dialog>::WindowProc(message, wParam, lParam);
    }

    int moves = 0;
};

template <class Dialog>
class OpenDialog {
public:
    // `beforePage` runs once the dialog is created, before its page loads and asks for init.
    explicit OpenDialog(const std::function<void(OpenDialog&)>& beforePage = {}) {
        created = dialog.Create(IDD_OCULON_DIALOG);
        view = platform::gtk::testing::WebViewOf(dialog.m_hWnd);
        window = GTK_WIDGET(platform::gtk::testing::WindowOf(dialog.m_hWnd));
        if (created && view != nullptr && beforePage) beforePage(*this);
        ready = created && view != nullptr && WaitForPage(view) && PumpUntil([&] { return !dialog.calls.empty(); });
    }
    ~OpenDialog() { dialog.DestroyWindow(); }

    nlohmann::json Page(const std::string& body) { return RunInPage(view, body); }
    ScreenPoint Origin() const { return WindowOrigin(window); }

    // The status sheet of a good drive, drawn.
    bool ShowStatusSheet() {
        bool done = false;
        dialog.CallPageFunction(L"CToJSDiskStatus",
                                std::vector<std::wstring>{L"30", L"1", L"Model", L"Serial", L"FW", L"SATA", L" | ", L"C:"},
                                [&](platform::HRESULT, const std::wstring&) { done = true; });
        return PumpUntil([&] { return done; }) && WaitForPage(view);
    }

    WatchedDialog<Dialog> dialog;
    bool created = false;
    bool ready = false;
    WebKitWebView* view = nullptr;
    GtkWidget* window = nullptr;
};

}  // namespace testsupport
