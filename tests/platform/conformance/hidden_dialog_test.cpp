// A dialog from the program's template run modally, with its window timer.
#include "fixture.h"
#include "platform/clock.h"
#include "platform/hidden_dialog.h"
#include "platform/module.h"

namespace conformance {
namespace {

using namespace platform;

int paints = 0;
int ticks = 0;

INT_PTR PLATFORM_STDCALL CountingDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            EXPECT_EQ(lParam, 77);
            EXPECT_NE(SetTimer(dialog, 2, 50, nullptr), 0u);
            break;
        case WM_PAINT:
            ++paints;
            ShowWindow(dialog, SW_HIDE);
            break;
        case WM_TIMER:
            if (wParam == 2 && ++ticks == 3) {
                EXPECT_TRUE(KillTimer(dialog, 2));
                EXPECT_FALSE(KillTimer(dialog, 2));
                EndDialog(dialog, 7);
            }
            break;
        default:
            break;
    }
    return FALSE;
}

TEST_F(PlatformConformance, AModalDialogsTimerTicksUntilTheDialogEnds) {
    paints = 0;
    ticks = 0;
    const DWORD before = GetTickCount();
    EXPECT_EQ(DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(101), nullptr, CountingDialog, 77), 7);
    EXPECT_EQ(ticks, 3);
    EXPECT_GE(GetTickCount() - before, 120u);
    EXPECT_EQ(paints, 1);  // shown as its loop started; hidden by the first paint
}

TEST_F(PlatformConformance, ADialogWithoutItsTemplateIsNotCreated) {
    EXPECT_EQ(DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(999), nullptr, CountingDialog, 0), -1);
    EXPECT_EQ(CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(999), nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

}  // namespace
}  // namespace conformance
