// The monitor's main window in the GTK host: the real dialog with the real page, driven with
// real pointer and key input.
#include <gtest/gtest.h>

#include "app/oculon_app.h"
#include "app/oculon_dlg.h"
#include "res/resource.h"
#include "sim/machine.h"

#include "gtk_test_support.h"
#include "open_dialog.h"
#include "testing.h"
#include "stale_private_folders.h"
#include "x_windows.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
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

// The main dialog whose page's init runs no discovery, to show the window as it opens.
class WithoutDiscovery : public COculonDlg {
public:
    static const platform::DispatchMap* GetThisDispatchMap() {
        static const platform::DispatchMapEntry entries[] = {
            platform::MapDispatchFunction(L"init", &WithoutDiscovery::IgnoreInit),
        };
        static const platform::DispatchMap map{&COculonDlg::GetThisDispatchMap, entries};
        return &map;
    }
    const platform::DispatchMap* GetDispatchMap() const override { return GetThisDispatchMap(); }

    void IgnoreInit(const wchar_t*) {}
};

class MainWindow : public ::testing::Test {
protected:
    MainWindow() : active_(machine_) {}

    sim::Machine machine_;
    sim::ScopedActiveMachine active_;
};

TEST_F(MainWindow, OpensWithTheDriveListAndTheFullProgressBarOverThePage) {
    OpenDialog<WithoutDiscovery> open;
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
    PumpUntil([&] { return open.dialog.calls.size() >= 4; });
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
    // The browser asks for its menu when the button goes down; a menu that is up when the button
    // comes up may take that as a choice, so the button stays down while the test looks.
    const SignalCount asked(WEBKIT_TYPE_WEB_VIEW, "context-menu");
    for (const char* where : {".band", ".menu a", "#table1"}) {
        const int before = asked.count();
        MovePointer(ElementCentre(open.view, where));
        PressButton(3);
        EXPECT_TRUE(PumpUntil([&] { return asked.count() > before; })) << where;
        EXPECT_EQ(VisibleMenuCount(), 0) << where;
        ReleaseButton(3);
    }

    OpenDialog<PermissiveDlg> permissive;  // the browser's own menu, where the hook lets it
    ASSERT_TRUE(permissive.ready);
    MovePointer(ElementCentre(permissive.view, ".band"));
    PressButton(3);
    EXPECT_TRUE(PumpUntil([] { return VisibleMenuCount() == 1; }));
    PressKey(XK_Escape);
    ReleaseKey(XK_Escape);
    PumpUntil([] { return VisibleMenuCount() == 0; });
    ReleaseButton(3);
}

// The key-downs that reach the page's script, as key codes with Ctrl marked.
constexpr const char* kRecordKeys =
    "window.keysSeen = []; window.stillLoaded = true;"
    "document.addEventListener('keydown', function (e) { window.keysSeen.push((e.ctrlKey ? 'ctrl+' : '') + e.keyCode); });";

// F5, A, then Ctrl+B, and what of them reached the page. A last Z, which always reaches it and
// comes after the others, tells when the page has seen them all.
std::vector<std::string> PressKeysInPage(WebKitWebView* view) {
    RunInPage(view, kRecordKeys);
    gtk_widget_grab_focus(GTK_WIDGET(view));
    for (unsigned key : {XK_F5, XK_a}) {
        PressKey(key);
        ReleaseKey(key);
    }
    PressKey(XK_Control_L);
    PressKey(XK_b);
    ReleaseKey(XK_b);
    ReleaseKey(XK_Control_L);
    PressKey(XK_z);
    ReleaseKey(XK_z);
    if (!WaitInPage(view, "return window.keysSeen[window.keysSeen.length - 1] === '90';")) return {};
    std::vector<std::string> seen = RunInPage(view, "return window.keysSeen;").get<std::vector<std::string>>();
    seen.pop_back();
    return seen;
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
    ASSERT_TRUE(open.ShowStatusSheet());

    for (const char* what : {".band", "#table1 p:nth-of-type(3)", "#table1 img"}) {
        SCOPED_TRACE(what);
        const ScreenPoint before = open.Origin();
        const ScreenPoint from = ElementCentre(open.view, what);
        const int moves = open.dialog.moves;
        Drag(from, {from.x + 60, from.y + 40}, [&] { return open.dialog.moves > moves; });
        // The move starts where the page begins its selection or drag, a few pixels on. Without
        // a window manager GTK moves the window itself, and may do so after the button is up.
        const auto moved = [&](ScreenPoint after) {
            return std::abs(after.x - before.x - 52) <= 9 && std::abs(after.y - before.y - 34) <= 7;
        };
        PumpUntil([&] { return moved(open.Origin()); });
        const ScreenPoint after = open.Origin();
        EXPECT_NEAR(after.x - before.x, 52, 9);
        EXPECT_NEAR(after.y - before.y, 34, 7);
        EXPECT_EQ(open.Page("return window.getSelection().toString();"), "");
    }
}

// The page cancels a selection itself, except where the WebBrowser control could make a text
// range: the body, buttons and edit elements keep theirs (and do not move the window). Drags of
// every element the page's own body cancels.
TEST_F(MainWindow, SelectionsGoOnOnlyWhereTheBrowserCouldMakeATextRange) {
    OpenDialog<COculonDlg> open;
    ASSERT_TRUE(open.ready);
    ASSERT_TRUE(open.ShowStatusSheet());
    open.Page("const field = document.createElement('input'); field.id = 'field'; document.body.appendChild(field);"
              "const area = document.createElement('textarea'); area.id = 'area'; document.body.appendChild(area);");
    struct Case {
        const char* element;
        const char* cancelled;
    };
    const Case cases[] = {
        {"#table1 p", "true"},        {".band", "true"},   {"#table1 img", "true"}, {"body", "false"},
        {"#table1 button", "false"}, {"#field", "false"}, {"#area", "false"},
    };
    for (const Case& c : cases) {
        const std::string script = std::string("const event = new Event('selectstart', {bubbles: true, cancelable: true});"
                                               "document.querySelector('") + c.element + "').dispatchEvent(event);"
                                   "return String(event.defaultPrevented);";
        EXPECT_EQ(open.Page(script), c.cancelled) << c.element;
    }
}

// What a test sees of the About box, from inside its modal loop.
struct AboutBoxSeen {
    GtkWindow* owner = nullptr;
    GtkWindow* about = nullptr;
    bool inspected = false;
    bool modal = false;
    std::vector<std::string> labels;
};

// Reads the About box once it is on the screen, keeps a picture of it and clicks its OK button.
gboolean InspectAndCloseAboutBox(gpointer data) {
    auto* seen = static_cast<AboutBoxSeen*>(data);
    seen->inspected = true;
    seen->modal = gtk_window_get_modal(seen->about);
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
    walk(gtk_bin_get_child(GTK_BIN(seen->about)));
    gdk_display_sync(gdk_display_get_default());
    SaveWindowPicture(GTK_WIDGET(seen->about), ArtifactPath("about-box.png"));
    if (ok != nullptr) {
        gtk_button_clicked(GTK_BUTTON(ok));
    } else {
        gtk_window_close(seen->about);
    }
    return G_SOURCE_REMOVE;
}

// A window of the owner came on the screen: once it has been drawn, it is read and closed.
gboolean OnWindowMapped(GSignalInvocationHint*, guint, const GValue* values, gpointer data) {
    auto* seen = static_cast<AboutBoxSeen*>(data);
    GtkWidget* widget = GTK_WIDGET(g_value_get_object(&values[0]));
    if (seen->about != nullptr || !GTK_IS_WINDOW(widget) || gtk_window_get_transient_for(GTK_WINDOW(widget)) != seen->owner) {
        return TRUE;
    }
    seen->about = GTK_WINDOW(widget);
    g_signal_connect_after(widget, "draw", G_CALLBACK(+[](GtkWidget* window, cairo_t*, AboutBoxSeen* seen) -> gboolean {
                               g_signal_handlers_disconnect_by_data(window, seen);
                               g_idle_add(&InspectAndCloseAboutBox, seen);
                               return FALSE;
                           }),
                           seen);
    gtk_widget_queue_draw(widget);
    return TRUE;
}

// The About box from the system menu; its OK button closes it and the main window goes on.
TEST_F(MainWindow, AboutBoxOpensFromTheSystemMenuAndClosesWithOk) {
    OpenDialog<COculonDlg> open;
    ASSERT_TRUE(open.ready);

    // The program's main window owns the About box.
    oculon::g_App.m_pMainWnd = &open.dialog;
    AboutBoxSeen seen;
    seen.owner = GTK_WINDOW(open.window);
    const guint mapEvent = g_signal_lookup("map-event", GTK_TYPE_WIDGET);
    const gulong hook = g_signal_add_emission_hook(mapEvent, 0, &OnWindowMapped, &seen, nullptr);
    // The About box runs modally inside the choice; the hook above closes it.
    ASSERT_TRUE(gtktest::ChooseSystemMenuItem(open.dialog.m_hWnd, L"&About Oculon..."));
    g_signal_remove_emission_hook(mapEvent, hook);
    EXPECT_TRUE(seen.inspected);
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

// The main dialog, closed as the user closes it once it is on the screen: with the close box (a
// close request of the window manager) or with the system menu's Close.
class ClosedOnceShown : public COculonDlg {
public:
    explicit ClosedOnceShown(bool useMenu) : useMenu_(useMenu) {}

    platform::BOOL OnInitDialog() override {
        const platform::BOOL result = COculonDlg::OnInitDialog();
        g_signal_connect(gtktest::WindowOf(m_hWnd), "map-event",
                         G_CALLBACK(+[](GtkWidget*, GdkEvent*, ClosedOnceShown* self) -> gboolean {
                             g_idle_add(&ClosedOnceShown::Close, self);
                             return FALSE;
                         }),
                         this);
        return result;
    }

private:
    static gboolean Close(gpointer data) {
        auto* self = static_cast<ClosedOnceShown*>(data);
        if (self->useMenu_) {
            gtktest::ChooseSystemMenuItem(self->m_hWnd, L"&Close");
        } else {
            gtk_window_close(gtktest::WindowOf(self->m_hWnd));
        }
        return G_SOURCE_REMOVE;
    }

    bool useMenu_;
};

TEST_F(MainWindow, TheCloseBoxAndTheSystemMenusCloseEndTheModalDialog) {
    for (const bool useMenu : {false, true}) {
        SCOPED_TRACE(useMenu ? "the system menu" : "the close box");
        ClosedOnceShown dialog(useMenu);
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

// Starts the monitor program with the environment (null: the test's own).
GPid StartMonitor(char** environment) {
    char* argv[] = {const_cast<char*>(OCULON_PROGRAM), nullptr};
    GPid pid = 0;
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, argv, environment, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, &error)) {
        ADD_FAILURE() << (error ? error->message : "");
        if (error != nullptr) g_error_free(error);
        return 0;
    }
    return pid;
}

// The program's window once it is on the screen; 0 when none came.
Window MonitorWindow(Display* display) {
    Window window = 0;
    const auto onScreen = [&] {
        window = testsupport::FindTopLevelWindow(display, "Quillmont Oculon");
        XWindowAttributes attributes{};
        gdk_x11_display_error_trap_push(gdk_display_get_default());
        const bool viewable = window != 0 && XGetWindowAttributes(display, window, &attributes) != 0 &&
                              attributes.map_state == IsViewable;
        gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
        return viewable;
    };
    return PumpUntil(onScreen) ? window : 0;
}

TEST(MonitorProgram, ClosingItsWindowEndsTheProcess) {
    const GPid pid = StartMonitor(nullptr);
    ASSERT_NE(pid, 0);
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    const Window window = MonitorWindow(display);
    int status = -1;
    if (window != 0) {
        testsupport::AskToClose(display, window);
        PumpUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; });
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

// The private folders in `temporary` that a program marked as its own.
std::vector<std::filesystem::path> MarkedFolders(const std::filesystem::path& temporary) {
    std::vector<std::filesystem::path> marked;
    for (const auto& entry : std::filesystem::directory_iterator(temporary)) {
        if (demo::MarkOf(entry.path())) marked.push_back(entry.path());
    }
    return marked;
}

// A program killed outright leaves its private folder behind, marked as the killed process's;
// the next start removes it.
TEST(MonitorProgram, TheFolderOfAProgramKilledOutrightGoesAtItsNextStart) {
    // The programs' temporary folder, and their environment that names it.
    struct Temporary {
        Temporary() {
            gchar* made = g_dir_make_tmp("monitor-program-XXXXXX", nullptr);
            if (made != nullptr) folder = made;
            g_free(made);
            environment = g_environ_setenv(g_get_environ(), "TMPDIR", folder.c_str(), TRUE);
        }
        ~Temporary() {
            g_strfreev(environment);
            if (!folder.empty()) std::filesystem::remove_all(folder);
        }
        std::filesystem::path folder;
        gchar** environment = nullptr;
    } programs;
    ASSERT_FALSE(programs.folder.empty());
    const std::filesystem::path& temporary = programs.folder;
    gchar** environment = programs.environment;
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());

    const GPid killed = StartMonitor(environment);
    const bool shown = killed != 0 && MonitorWindow(display) != 0;
    const std::vector<std::filesystem::path> left = MarkedFolders(temporary);
    if (killed != 0) {
        kill(killed, SIGKILL);
        waitpid(killed, nullptr, 0);
        g_spawn_close_pid(killed);
    }
    EXPECT_TRUE(shown) << "the program showed no window";
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(demo::MarkOf(left[0])->pid, killed);
    EXPECT_TRUE(std::filesystem::exists(left[0]));

    ASSERT_TRUE(PumpUntil([&] { return testsupport::FindTopLevelWindow(display, "Quillmont Oculon") == 0; }));
    const GPid next = StartMonitor(environment);
    const Window window = next != 0 ? MonitorWindow(display) : 0;
    EXPECT_NE(window, 0u) << "the next start showed no window";
    EXPECT_FALSE(std::filesystem::exists(left[0]));
    EXPECT_EQ(MarkedFolders(temporary).size(), 1u) << "the next start's own";
    int status = -1;
    if (window != 0) {
        testsupport::AskToClose(display, window);
        PumpUntil([&] { return waitpid(next, &status, WNOHANG) == next; });
    }
    if (status == -1 && next != 0) {
        kill(next, SIGKILL);
        waitpid(next, &status, 0);
    }
    if (next != 0) g_spawn_close_pid(next);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(MarkedFolders(temporary).empty());
}

}  // namespace
