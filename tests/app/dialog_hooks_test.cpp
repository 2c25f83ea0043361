// The main dialog's maps and browser-host hooks, on their inputs, without a window on the
// screen: a recording window stands in where a handler messages its window.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/oculon_dlg.h"
#include "dispatch_recorder.h"
#include "res/resource.h"
#include "sim/machine.h"
#include "testing.h"

namespace {

using namespace platform;
using oculon::COculonDlg;
using platform::gtk::testing::MessageRecorder;

class MainDialogHooks : public ::testing::Test {
protected:
    // The machine is made active in the constructor's initializer, after machine_ is built,
    // because members are constructed in declaration order.
    MainDialogHooks() : active_(machine_) {}
    // The tests point m_hWnd at a recording window that lives only inside the test body, so the
    // handle is cleared before the dialog itself is destroyed.
    ~MainDialogHooks() override { dialog_.m_hWnd = nullptr; }

    sim::Machine machine_;
    sim::ScopedActiveMachine active_;
    testsupport::RecordsDispatch<COculonDlg> dialog_;
};

// Only key-down messages for F5 and Ctrl return S_OK and stay out of the browser. Key-up, system
// key-down, other keys and character messages, even for F5, return S_FALSE.
TEST_F(MainDialogHooks, TranslateAcceleratorKeepsF5AndCtrlKeyDownsFromTheBrowser) {
    struct Case {
        UINT message;
        WPARAM key;
        HRESULT expected;
    };
    const Case cases[] = {
        {WM_KEYDOWN, VK_F5, S_OK},           {WM_KEYDOWN, VK_CONTROL, S_OK},   {WM_KEYUP, VK_F5, S_FALSE},
        {WM_KEYUP, VK_CONTROL, S_FALSE},     {WM_SYSKEYDOWN, VK_F5, S_FALSE},  {WM_KEYDOWN, VK_F1, S_FALSE},
        {WM_KEYDOWN, 0x75 /* F6 */, S_FALSE}, {WM_KEYDOWN, VK_SHIFT, S_FALSE}, {WM_KEYDOWN, 'R', S_FALSE},
        {WM_KEYDOWN, VK_ESCAPE, S_FALSE},    {0x0102 /* WM_CHAR */, VK_F5, S_FALSE},
    };
    for (const Case& c : cases) {
        // The message is zeroed, so message and wParam are the only fields each case changes.
        MSG message{};
        message.message = c.message;
        message.wParam = c.key;
        EXPECT_EQ(dialog_.TranslateAccelerator(&message, nullptr, 0), c.expected)
            << "message " << c.message << " key " << c.key;
    }
    // A null message pointer also returns S_FALSE.
    EXPECT_EQ(dialog_.TranslateAccelerator(nullptr, nullptr, 0), S_FALSE);
}

// Only get_isTextEdit is overridden. It writes its answer only when the stored result succeeds, so
// the E_FAIL case leaves the caller's variable unwritten.
class FakeElement final : public IHTMLElement {
public:
    FakeElement(HRESULT result, VARIANT_BOOL textEdit) : result_(result), textEdit_(textEdit) {}
    HRESULT get_isTextEdit(VARIANT_BOOL* result) override {
        if (SUCCEEDED(result_)) *result = textEdit_;
        return result_;
    }

private:
    HRESULT result_;
    VARIANT_BOOL textEdit_;
};

TEST_F(MainDialogHooks, SelectStartGoesOnOnlyInTextEditElementsAndElseMovesTheWindow) {
    struct Case {
        const char* what;
        HRESULT answer;
        VARIANT_BOOL textEdit;
        HRESULT expected;
        bool moves;
    };
    // The last case passes 1. That value is nonzero but is not VARIANT_TRUE, and the dialog still
    // treats the element as plain content.
    const Case cases[] = {
        {"an edit element", S_OK, VARIANT_TRUE, S_OK, false},
        {"plain content", S_OK, VARIANT_FALSE, S_FALSE, true},
        {"a failed question", E_FAIL, VARIANT_TRUE, S_FALSE, true},
        {"an answer other than VARIANT_TRUE", S_OK, 1, S_FALSE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MessageRecorder window;
        dialog_.m_hWnd = window.handle();
        FakeElement element(c.answer, c.textEdit);
        EXPECT_EQ(dialog_.OnPageSelectStart(&element), c.expected);
        // To move the window, the dialog sends one WM_NCLBUTTONDOWN with HTCAPTION, as if the
        // title bar were pressed.
        if (c.moves) {
            ASSERT_EQ(window.messages().size(), 1u);
            EXPECT_EQ(window.messages()[0].message, WM_NCLBUTTONDOWN);
            EXPECT_EQ(window.messages()[0].wParam, HTCAPTION);
            EXPECT_EQ(window.messages()[0].lParam, 0);
        } else {
            EXPECT_TRUE(window.messages().empty());
        }
    }
}

TEST_F(MainDialogHooks, NoContextMenuAndThePageMayCallTheDialog) {
    POINT point{10, 10};
    // Each context-menu kind returns S_OK, which reports the menu as handled, so none is shown.
    for (DWORD menu : {0u, 1u, 2u, 4u, 5u}) EXPECT_EQ(dialog_.ShowContextMenu(menu, &point, nullptr, nullptr), S_OK);
    EXPECT_EQ(dialog_.IsExternalDispatchSafe(), TRUE);
}

TEST_F(MainDialogHooks, DispatchMapHasTheFourPageRequestsInOrder) {
    const std::vector<std::wstring> names = {L"init", L"FillSmartInfo", L"FillDiskStatus", L"DoRefresh"};
    // Dispatch ids are 1-based positions in the map, so the fourth name gets id 4.
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(dialog_.GetDispatchId(names[i]), static_cast<DISPID>(i + 1));
        EXPECT_EQ(dialog_.GetDispatchName(static_cast<DISPID>(i + 1)), names[i]);
    }
    // Id 5 lies past the four entries and has no name.
    EXPECT_EQ(dialog_.GetDispatchName(5), L"");
    // A lookup ignores case but still needs the exact name, so "Init2" is unknown.
    EXPECT_EQ(dialog_.GetDispatchId(L"INIT"), 1);  // automation names ignore case
    EXPECT_EQ(dialog_.GetDispatchId(L"Init2"), DISPID_UNKNOWN);
    EXPECT_EQ(dialog_.GetDispatchId(L"CToJSDiskStatus"), DISPID_UNKNOWN);
}

TEST_F(MainDialogHooks, EachPageRequestReachesTheDialogWithItsArgument) {
    // The dialog rejects even a valid id until EnableAutomation is called.
    EXPECT_EQ(dialog_.InvokeDispatch(1, L"aa"), DISP_E_MEMBERNOTFOUND);  // before automation is enabled
    dialog_.EnableAutomation();
    EXPECT_EQ(dialog_.GetIDispatch(), &dialog_);
    EXPECT_EQ(dialog_.InvokeDispatch(dialog_.GetDispatchId(L"init"), L"aa"), S_OK);
    EXPECT_EQ(dialog_.InvokeDispatch(dialog_.GetDispatchId(L"FillSmartInfo"), L"test"), S_OK);
    EXPECT_EQ(dialog_.InvokeDispatch(dialog_.GetDispatchId(L"FillDiskStatus"), L"1"), S_OK);
    EXPECT_EQ(dialog_.InvokeDispatch(dialog_.GetDispatchId(L"DoRefresh"), L"bb"), S_OK);
    // Ids 0 and 5 fall outside the map.
    EXPECT_EQ(dialog_.InvokeDispatch(0, L"x"), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(dialog_.InvokeDispatch(5, L"x"), DISP_E_MEMBERNOTFOUND);
    const std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {L"init", L"aa"}, {L"FillSmartInfo", L"test"}, {L"FillDiskStatus", L"1"}, {L"DoRefresh", L"bb"}};
    // The recorder keeps only calls that returned S_OK, so the three rejected calls are not in the
    // list.
    EXPECT_EQ(dialog_.calls, expected);
}

TEST_F(MainDialogHooks, EventMapTakesSelectStartThenDragStartOnEveryTag) {
    const auto map = dialog_.GetDHtmlEventMap();
    // The map holds 180 entries: 90 tags times two events. All select-start entries come first,
    // and entry i uses tag i % 90, so entry 95 is drag-start on tag 5.
    ASSERT_EQ(map.size(), 180u);
    const DHtmlEventHandler handler = MapDHtmlTagEvent<&COculonDlg::OnPageSelectStart>(0, L"").handler;
    for (std::size_t i = 0; i < map.size(); ++i) {
        EXPECT_EQ(map[i].event, i < 90 ? DISPID_HTMLELEMENTEVENTS_ONSELECTSTART : DISPID_HTMLELEMENTEVENTS_ONDRAGSTART);
        EXPECT_STREQ(map[i].tag, kDHtmlAllTags[i % 90]);
        // Both events on every tag share the OnPageSelectStart handler.
        EXPECT_TRUE(map[i].handler == handler);
    }
    EXPECT_STREQ(kDHtmlAllTags.front(), L"a");
    EXPECT_STREQ(kDHtmlAllTags.back(), L"xmp");

    // A page event reaches the handler through the map, whatever the case of the tag.
    MessageRecorder window;
    dialog_.m_hWnd = window.handle();
    FakeElement element(S_OK, VARIANT_FALSE);
    // "IMG" reaches the lowercase "img" entry. The element is not a text edit, so the result is
    // S_FALSE and one move message is sent.
    EXPECT_EQ(dialog_.OnPageEvent(DISPID_HTMLELEMENTEVENTS_ONDRAGSTART, L"IMG", &element), S_FALSE);
    EXPECT_EQ(window.messages().size(), 1u);
    // "section" has no entry in the map, so the event returns S_OK and sends nothing.
    EXPECT_EQ(dialog_.OnPageEvent(DISPID_HTMLELEMENTEVENTS_ONSELECTSTART, L"section", &element), S_OK);  // no entry
    EXPECT_EQ(window.messages().size(), 1u);
}

TEST_F(MainDialogHooks, MessageMapRoutesTheDialogsMessages) {
    MessageRecorder window;
    dialog_.m_hWnd = window.handle();

    // The progress bar's custom draw asks for the default drawing.
    NMHDR draw{nullptr, IDC_PROGRESS, NM_CUSTOMDRAW};
    // The progress bar's custom draw is answered directly, and nothing is sent to the window.
    EXPECT_EQ(dialog_.WindowProc(WM_NOTIFY, IDC_PROGRESS, reinterpret_cast<LPARAM>(&draw)), CDRF_DODEFAULT);
    EXPECT_TRUE(window.messages().empty());

    // System commands other than the About entry get the system's handling.
    dialog_.WindowProc(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    // SC_MINIMIZE is passed on to the window unchanged, as the one recorded WM_SYSCOMMAND.
    ASSERT_EQ(window.messages().size(), 1u);
    EXPECT_EQ(window.messages()[0].message, WM_SYSCOMMAND);
    EXPECT_EQ(window.messages()[0].wParam, SC_MINIMIZE);

    // Notifications of other controls are not the dialog's.
    NMHDR other{nullptr, IDC_DRIVE_LIST, NM_CUSTOMDRAW};
    dialog_.WindowProc(WM_NOTIFY, IDC_DRIVE_LIST, reinterpret_cast<LPARAM>(&other));
    // The drive list's notification is passed on as well, which brings the count to two.
    EXPECT_EQ(window.messages().size(), 2u);
}

}  // namespace
