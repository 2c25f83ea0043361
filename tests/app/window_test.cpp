// The monitor's main window in the GTK host: the real dialog with the real page, driven with
// real pointer and key input.
#include <gtest/gtest.h>

#include "app/oculon_app.h"
#include "app/oculon_dlg.h"
#include "res/resource.h"
#include "sim/machine.h"

#include "dispatch_recorder.h"
#include "gtk_test_support.h"
#include "testing.h"
#include "x_windows.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <sys/wait.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace testsupport;
using nlohmann::json;
using oculon::COculonDlg;
namespace gtktest = platform::gtk::testing;

// The main dialog with the browser's own context menu and keys, to show what the hooks keep away.
class PermissiveDlg : public COculonDlg {
public:
    platform::HRESULT ShowContextMenu(platform::DWORD, platform::POINT*, platform::IUnknown*, platform::IDispatch*) override {
        return platform::S_FALSE;
    }
    platform::HRESULT TranslateAccelerator(platform::MSG*, const platform::GUID*, platform::DWORD) override {
        return platform::S_FALSE;
    }
};

template <class Dialog>
class OpenDialog {
public:
    OpenDialog() {
        created = dialog.Create(IDD_OCULON_DIALOG);
        view = gtktest::WebViewOf(dialog.m_hWnd);
        window = GTK_WIDGET(gtktest::WindowOf(dialog.m_hWnd));
        ready = created && view != nullptr && WaitForPage(view) && PumpUntil([&] { return !dialog.calls.empty(); }, 5s);
    }
    ~OpenDialog() { dialog.DestroyWindow(); }

    json Page(const std::string& body) { return RunInPage(view, body); }
    ScreenPoint Origin() const { return WindowOrigin(window); }

    RecordsDispatch<Dialog> dialog;  // with the page's requests that reached it
    bool created = false;
    bool ready = false;
    WebKitWebView* view = nullptr;
    GtkWidget* window = nullptr;
};

class MainWindow : public ::testing::Test {
protected:
    MainWindow() : active_(machine_) {}

    sim::Machine machine_;
    sim::ScopedActiveMachine active_;
};

TEST_F(MainWindow, OpensWithTheDriveListAndTheFullProgressBarOverThePage) {
    OpenDialog<COculonDlg> open;
    ASSERT_TRUE(open.ready);
    GtkWindow* window = GTK_WINDOW(open.window);
    EXPECT_STREQ(gtk_window_get_title(window), "Quillmont Oculon");
    EXPECT_FALSE(gtk_window_get_resizable(window));
    EXPECT_NE(gtk_window_get_icon(window), nullptr);

    // 558 x 301 dialog units of MS Shell Dlg 8 pt; the controls at their template positions.
    GtkAllocation page;
    gtk_widget_get_allocation(GTK_WIDGET(open.view), &page);
    EXPECT_EQ(std::make_pair(page.width, page.height), std::make_pair(837, 489));
    auto placement = [&](int id) {
        GtkWidget* control = gtktest::ControlWidget(open.dialog.m_hWnd, id);
        int x = -1;
        int y = -1;
        gtk_widget_translate_coordinates(control, GTK_WIDGET(open.view), 0, 0, &x, &y);
        return std::vector<int>{x, y, gtk_widget_get_allocated_width(control), gtk_widget_get_allocated_height(control),
                                gtk_widget_is_visible(control)};
    };
    const std::vector<int> combo = placement(IDC_DRIVE_LIST);
    EXPECT_EQ(std::vector<int>(combo.begin(), combo.begin() + 3), (std::vector<int>{482, 63, 345}));
    EXPECT_EQ(combo[4], 1);
    EXPECT_EQ(placement(IDC_PROGRESS), (std::vector<int>{197, 364, 623, 10, 1}));
    EXPECT_TRUE(GTK_IS_ENTRY(gtk_bin_get_child(GTK_BIN(gtktest::ControlWidget(open.dialog.m_hWnd, IDC_DRIVE_LIST)))));

    int lower = -1;
    int upper = -1;
    open.dialog.m_ProgressBar.GetRange(lower, upper);
    EXPECT_EQ(std::make_pair(lower, upper), std::make_pair(0, 100));
    EXPECT_EQ(open.dialog.m_ProgressBar.GetPos(), 100);
    EXPECT_EQ(open.dialog.m_SelectedDisk, 0);
    EXPECT_EQ(open.dialog.m_CurrentView, 1);

    const std::vector<std::wstring> menu = gtktest::SystemMenuTexts(open.dialog.m_hWnd);
    ASSERT_GE(menu.size(), 2u);
    EXPECT_EQ(menu[menu.size() - 2], L"");
    EXPECT_EQ(menu.back(), L"&About Oculon...");
}

TEST_F(MainWindow, PageRequestsArriveAtTheDialogWithTheirArguments) {
    OpenDialog<COculonDlg> open;
    ASSERT_TRUE(open.ready);
    open.Page("document.querySelectorAll('.menu a')[0].click(); document.querySelectorAll('.menu a')[1].click();"
              "refresh(); window.external.NoSuchMethod('x');");
    EXPECT_EQ(open.Page("try { window.external.init(); return 'called'; } catch (e) { return e.name; }"), "TypeError");
    PumpUntil([&] { return open.dialog.calls.size() >= 4; }, 2s);
    PumpFor(100ms);
    const std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {L"init", L"aa"}, {L"FillDiskStatus", L"1"}, {L"FillSmartInfo", L"test"}, {L"DoRefresh", L"bb"}};
    EXPECT_EQ(open.dialog.calls, expected);
}

TEST_F(MainWindow, ChoosingADriveInTheListReachesTheDialog) {
    OpenDialog<COculonDlg> open;
    ASSERT_TRUE(open.ready);
    COculonDlg& dialog = open.dialog;
    EXPECT_EQ(dialog.m_DiskCombo.AddString(L"WDC WD10EZEX-08WN4A0"), 0);
    EXPECT_EQ(dialog.m_DiskCombo.AddString(L"Samsung SSD 860 EVO 500GB"), 1);
    EXPECT_EQ(dialog.m_DiskCombo.GetCount(), 2);
    EXPECT_EQ(dialog.m_DiskCombo.GetLBText(1), L"Samsung SSD 860 EVO 500GB");

    dialog.m_SelectedDisk = 7;
    EXPECT_EQ(dialog.m_DiskCombo.SetCurSel(0), 0);  // the program's own choice notifies nothing
    EXPECT_EQ(dialog.m_SelectedDisk, 7);

    GtkWidget* combo = gtktest::ControlWidget(dialog.m_hWnd, IDC_DRIVE_LIST);
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 1);  // as the user picks it from the list
    EXPECT_EQ(dialog.m_SelectedDisk, 1);
    EXPECT_EQ(dialog.m_DiskCombo.GetCurSel(), 1);

    gtk_entry_set_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(combo))), "typed");  // typing changes nothing
    EXPECT_EQ(dialog.m_SelectedDisk, 1);
    EXPECT_EQ(dialog.m_DiskCombo.GetCurSel(), -1);

    EXPECT_EQ(dialog.m_DiskCombo.SetCurSel(5), platform::CB_ERR);
    dialog.m_DiskCombo.ResetContent();
    EXPECT_EQ(dialog.m_DiskCombo.GetCount(), 0);
    EXPECT_EQ(dialog.m_SelectedDisk, 1);
}

TEST_F(MainWindow, RightClickShowsNoMenu) {
    OpenDialog<COculonDlg> open;
    ASSERT_TRUE(open.ready);
    for (const char* where : {".band", ".menu a", "#table1"}) {
        Click(ElementCentre(open.view, where), 3);
        PumpFor(300ms);
        EXPECT_EQ(VisibleMenuCount(), 0) << where;
    }

    OpenDialog<PermissiveDlg> permissive;  // the browser's own menu, where the hook lets it
    ASSERT_TRUE(permissive.ready);
    Click(ElementCentre(permissive.view, ".band"), 3);
    EXPECT_TRUE(PumpUntil([] { return VisibleMenuCount() == 1; }, 3s));
    PressKey(XK_Escape);
    ReleaseKey(XK_Escape);
    PumpUntil([] { return VisibleMenuCount() == 0; }, 2s);
}

// The key-downs that reach the page's script, as key codes with Ctrl marked.
constexpr const char* kRecordKeys =
    "window.keysSeen = []; window.stillLoaded = true;"
    "document.addEventListener('keydown', function (e) { window.keysSeen.push((e.ctrlKey ? 'ctrl+' : '') + e.keyCode); });";

std::vector<std::string> PressKeysInPage(WebKitWebView* view) {
    RunInPage(view, kRecordKeys);
    gtk_widget_grab_focus(GTK_WIDGET(view));
    PumpFor(100ms);
    for (unsigned key : {XK_F5, XK_a}) {
        PressKey(key);
        ReleaseKey(key);
    }
    PressKey(XK_Control_L);
    PressKey(XK_b);
    ReleaseKey(XK_b);
    ReleaseKey(XK_Control_L);
    PumpFor(300ms);
    return RunInPage(view, "return window.keysSeen;").get<std::vector<std::string>>();
}

TEST_F(MainWindow, F5AndCtrlKeyDownsNeverReachThePage) {
    OpenDialog<COculonDlg> open;
    ASSERT_TRUE(open.ready);
    EXPECT_EQ(PressKeysInPage(open.view), (std::vector<std::string>{"65", "ctrl+66"}));
    EXPECT_EQ(open.Page("return window.stillLoaded === true;"), true);  // not reloaded
    EXPECT_EQ(open.dialog.calls.size(), 1u);

    OpenDialog<PermissiveDlg> permissive;
    ASSERT_TRUE(permissive.ready);
    EXPECT_EQ(PressKeysInPage(permissive.view), (std::vector<std::string>{"116", "65", "ctrl+17", "ctrl+66"}));
}

TEST_F(MainWindow, DraggingPageContentMovesTheWindow) {
    OpenDialog<COculonDlg> open;
    ASSERT_TRUE(open.ready);
    bool done = false;
    open.dialog.CallPageFunction(L"CToJSDiskStatus",
                                 std::vector<std::wstring>{L"30", L"1", L"Model", L"Serial", L"FW", L"SATA", L" | ", L"C:"},
                                 [&](platform::HRESULT, const std::wstring&) { done = true; });
    ASSERT_TRUE(PumpUntil([&] { return done; }));
    ASSERT_TRUE(WaitForPage(open.view));

    for (const char* what : {".band", "#table1 p:nth-of-type(3)", "#table1 img"}) {
        SCOPED_TRACE(what);
        const ScreenPoint before = open.Origin();
        const ScreenPoint from = ElementCentre(open.view, what);
        Drag(from, {from.x + 60, from.y + 40});
        const ScreenPoint after = open.Origin();
        // The move starts where the page begins its selection or drag, a few pixels on.
        EXPECT_NEAR(after.x - before.x, 52, 9);
        EXPECT_NEAR(after.y - before.y, 34, 7);
        EXPECT_EQ(open.Page("return window.getSelection().toString();"), "");
    }
}

// The About box from the system menu; its OK button closes it and the main window goes on.
TEST_F(MainWindow, AboutBoxOpensFromTheSystemMenuAndClosesWithOk) {
    OpenDialog<COculonDlg> open;
    ASSERT_TRUE(open.ready);

    // The program's main window owns the About box.
    oculon::g_App.m_pMainWnd = &open.dialog;
    struct Seen {
        GtkWindow* main;
        bool found = false;
        std::vector<std::string> labels;
        bool modal = false;
        int checks = 0;
    } seen{GTK_WINDOW(open.window), false, {}, false, 0};
    g_timeout_add(100, +[](gpointer data) -> gboolean {
        auto* seen = static_cast<Seen*>(data);
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item != nullptr; item = item->next) {
            GtkWindow* about = GTK_WINDOW(item->data);
            if (gtk_window_get_transient_for(about) != seen->main || !gtk_widget_get_visible(GTK_WIDGET(about))) continue;
            seen->found = true;
            seen->modal = gtk_window_get_modal(about);
            GtkWidget* ok = nullptr;
            std::function<void(GtkWidget*)> walk = [&](GtkWidget* widget) {
                if (GTK_IS_LABEL(widget)) seen->labels.push_back(gtk_label_get_text(GTK_LABEL(widget)));
                if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)) &&
                    std::strcmp(gtk_button_get_label(GTK_BUTTON(widget)), "OK") == 0) {
                    ok = widget;
                }
                if (GTK_IS_CONTAINER(widget)) {
                    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
                    for (GList* child = children; child != nullptr; child = child->next) walk(GTK_WIDGET(child->data));
                    g_list_free(children);
                }
            };
            walk(gtk_bin_get_child(GTK_BIN(about)));
            PumpFor(200ms);
            SaveWindowPicture(GTK_WIDGET(about), ArtifactPath("about-box.png"));
            if (ok != nullptr) gtk_button_clicked(GTK_BUTTON(ok));
            else gtk_window_close(about);
        }
        g_list_free(windows);
        if (seen->found || ++seen->checks > 50) return G_SOURCE_REMOVE;
        return G_SOURCE_CONTINUE;
    }, &seen);

    // The About box runs modally inside the choice; the timer above closes it.
    ASSERT_TRUE(gtktest::ChooseSystemMenuItem(open.dialog.m_hWnd, L"&About Oculon..."));
    EXPECT_TRUE(seen.found);
    EXPECT_TRUE(seen.modal);
    EXPECT_NE(std::find(seen.labels.begin(), seen.labels.end(), "Oculon, Version 1.0"), seen.labels.end());
    EXPECT_EQ(seen.labels.size(), 3u);  // the version, the notice and the button's label

    EXPECT_TRUE(gtk_widget_get_visible(open.window));
    EXPECT_EQ(open.Page("return document.getElementById('table1').childNodes.length;"), 0);
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
        const bool owned = gtk_window_get_transient_for(GTK_WINDOW(item->data)) == GTK_WINDOW(open.window);
        EXPECT_FALSE(owned && gtk_widget_get_visible(GTK_WIDGET(item->data)));
    }
    g_list_free(windows);
    oculon::g_App.m_pMainWnd = nullptr;
}

TEST_F(MainWindow, TheCloseBoxAndTheSystemMenusCloseEndTheModalDialog) {
    for (const bool useMenu : {false, true}) {
        COculonDlg dialog;
        struct Closer {
            COculonDlg* dialog;
            bool useMenu;
        } closer{&dialog, useMenu};
        g_timeout_add(700, +[](gpointer data) -> gboolean {
            auto* closer = static_cast<Closer*>(data);
            if (closer->useMenu) {
                gtktest::ChooseSystemMenuItem(closer->dialog->m_hWnd, L"&Close");
            } else {
                gtk_window_close(gtktest::WindowOf(closer->dialog->m_hWnd));  // as the window manager asks
            }
            return G_SOURCE_REMOVE;
        }, &closer);
        EXPECT_EQ(dialog.DoModal(), platform::IDCANCEL);
        EXPECT_EQ(dialog.m_hWnd, nullptr);
        EXPECT_EQ(dialog.m_DiskCombo.m_hWnd, nullptr);
    }
}

// A dialog of the main template (visible from the start) that ends or destroys itself while it
// starts, or destroys itself from inside its modal loop; it counts the times it is shown.
class EndsEarly : public platform::CDialog {
public:
    enum class How { EndAtStart, DestroyAtStart, DestroyInItsLoop };
    explicit EndsEarly(How how) : CDialog(IDD_OCULON_DIALOG), how_(how) {}

    platform::BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        g_signal_connect(gtktest::WindowOf(m_hWnd), "show", G_CALLBACK(+[](GtkWidget*, int* shows) { ++*shows; }),
                         &shows);
        switch (how_) {
            case How::EndAtStart: EndDialog(platform::IDOK); break;
            case How::DestroyAtStart: DestroyWindow(); break;
            case How::DestroyInItsLoop:
                g_idle_add(+[](gpointer self) -> gboolean {
                    static_cast<EndsEarly*>(self)->DestroyWindow();
                    return G_SOURCE_REMOVE;
                }, this);
                break;
        }
        return TRUE;
    }

    int shows = 0;

private:
    How how_;
};

TEST_F(MainWindow, ADialogEndedWhileItStartsIsNeverShown) {
    using How = EndsEarly::How;
    struct Case {
        const char* what;
        How how;
        bool modal;
        platform::INT_PTR result;  // of DoModal, or of Create
        int shows;
    };
    const Case cases[] = {
        {"modal, ended", How::EndAtStart, true, platform::IDOK, 0},
        {"modal, destroyed", How::DestroyAtStart, true, -1, 0},
        {"modeless, destroyed", How::DestroyAtStart, false, FALSE, 0},
        {"modal, destroyed in its loop", How::DestroyInItsLoop, true, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EndsEarly dialog(c.how);
        EXPECT_EQ(c.modal ? dialog.DoModal() : dialog.Create(IDD_OCULON_DIALOG), c.result);
        EXPECT_EQ(dialog.shows, c.shows);
        EXPECT_EQ(dialog.m_hWnd, nullptr);
    }
}

TEST(MonitorProgram, ClosingItsWindowEndsTheProcess) {
    char* argv[] = {const_cast<char*>(OCULON_PROGRAM), nullptr};
    GPid pid = 0;
    GError* error = nullptr;
    ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, &error))
        << (error ? error->message : "");

    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    Window window = 0;
    PumpUntil([&] { return (window = testsupport::FindTopLevelWindow(display, "Quillmont Oculon")) != 0; }, 20s);
    int status = -1;
    if (window != 0) {
        PumpFor(1500ms);  // the page loads and asks for its data
        XEvent close{};
        close.xclient.type = ClientMessage;
        close.xclient.window = window;
        close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        close.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &close);
        XFlush(display);
        PumpUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 15s);
    }
    if (status == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << (window == 0 ? "the program showed no window" : "the program did not end when its window closed");
    }
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    g_spawn_close_pid(pid);
}

}  // namespace
