// Dialogs from the program's template: one run modally with its window timer, and an invisible
// owner made without a procedure.
#include "fixture.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/hidden_dialog.h"
#include "platform/module.h"
#include "platform/sync.h"
#include "platform/thread.h"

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

// What a service's user-interface thread sees of its dialogs: an owner made without a
// procedure, and the modal dialog over it.
struct OwnedDialogs {
    HWND owner = nullptr;
    BOOL ownerWasVisible = TRUE;
    INT_PTR modalResult = 0;
    bool ownerOutlivedTheModal = false;
};

DWORD PLATFORM_STDCALL RunOwnedDialogs(void* parameter) {
    OwnedDialogs& seen = *static_cast<OwnedDialogs*>(parameter);
    const HMODULE program = GetModuleHandleA(nullptr);
    seen.owner = CreateDialogParamA(program, MAKEINTRESOURCEA(101), nullptr, nullptr, 0);
    if (seen.owner == nullptr) return 1;
    seen.ownerWasVisible = ShowWindow(seen.owner, SW_HIDE);
    seen.modalResult = DialogBoxParamA(program, MAKEINTRESOURCEA(101), seen.owner, CountingDialog, 77);
    // A window that takes a timer exists.
    seen.ownerOutlivedTheModal = SetTimer(seen.owner, 5, 1000, nullptr) != 0 && KillTimer(seen.owner, 5);
    return 0;
}

TEST_F(PlatformConformance, AnInvisibleOwnerDialogLivesAsLongAsItsThread) {
    ticks = 0;
    OwnedDialogs seen;
    const ScopedHandle thread(CreateThread(nullptr, 0, &RunOwnedDialogs, &seen, 0, nullptr));
    ASSERT_NE(thread.get(), nullptr);
    ASSERT_EQ(WaitForSingleObject(thread.get(), INFINITE), WAIT_OBJECT_0);
    ASSERT_NE(seen.owner, nullptr);
    EXPECT_FALSE(seen.ownerWasVisible);  // its template lacks WS_VISIBLE
    EXPECT_EQ(seen.modalResult, 7);
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(seen.ownerOutlivedTheModal);
    // The windows of a thread go when it ends. Wine reports ERROR_INVALID_HANDLE for them.
    EXPECT_EQ(SetTimer(seen.owner, 5, 1000, nullptr), 0u);
    if (!env->IsWine()) {
        EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    }
}

TEST_F(PlatformConformance, ADialogWithoutItsTemplateIsNotCreated) {
    EXPECT_EQ(DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(999), nullptr, CountingDialog, 0), -1);
    EXPECT_EQ(CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(999), nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

}  // namespace
}  // namespace conformance
