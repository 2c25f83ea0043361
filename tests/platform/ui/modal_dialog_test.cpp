// Modal dialogs of the UI layer on Windows: EndDialog while the dialog is being made ends it
// before it is ever shown, with that result; a later EndDialog ends the running loop.
#include "platform/dialog.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

constexpr UINT kShownByStyle = 201;  // WS_VISIBLE template
constexpr UINT kShownByLoop = 202;   // extended template without WS_VISIBLE
constexpr UINT kEndNow = WM_USER + 1;  // wParam: the result
constexpr INT_PTR kLoopRan = -2;

enum class EndIn { InitDialog, Loop };

class EndingDialog : public platform::CDialog {
public:
    EndingDialog(UINT templateId, EndIn when, int result) : CDialog(templateId), when_(when), result_(result) {}

    bool shown = false;

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        if (when_ == EndIn::InitDialog) {
            EndDialog(result_);
            // Should the loop run after all, this ends it instead of leaving the test waiting.
            ::PostMessageW(Window(), kEndNow, static_cast<WPARAM>(kLoopRan), 0);
        } else {
            ::PostMessageW(Window(), kEndNow, static_cast<WPARAM>(result_), 0);
        }
        return TRUE;
    }

    platform::LRESULT WindowProc(UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override {
        if ((message == WM_SHOWWINDOW && wParam) || ::IsWindowVisible(Window())) shown = true;
        if (message == kEndNow) {
            EndDialog(static_cast<int>(wParam));
            return 0;
        }
        return CDialog::WindowProc(message, wParam, lParam);
    }

private:
    ::HWND Window() const { return static_cast<::HWND>(m_hWnd); }

    EndIn when_;
    int result_;
};

struct Case {
    const char* name;
    UINT templateId;
    EndIn when;
    int result;
    bool shown;
};

TEST(ModalDialog, EndsWithTheResultOfEndDialogAndIsShownOnlyWhenItRuns) {
    const Case cases[] = {
        {"ended in WM_INITDIALOG, visible template", kShownByStyle, EndIn::InitDialog, 42, false},
        {"ended in WM_INITDIALOG, hidden template", kShownByLoop, EndIn::InitDialog, 43, false},
        {"ended in its loop, visible template", kShownByStyle, EndIn::Loop, 7, true},
        {"ended in its loop, hidden template", kShownByLoop, EndIn::Loop, 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EndingDialog dialog(c.templateId, c.when, c.result);
        EXPECT_EQ(dialog.DoModal(), c.result);
        EXPECT_EQ(dialog.shown, c.shown);
        EXPECT_EQ(dialog.m_hWnd, nullptr);
    }
}

}  // namespace
