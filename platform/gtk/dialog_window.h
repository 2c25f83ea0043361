// A dialog of a template as a fixed-size GTK window: the client area is an overlay whose base
// is empty (or the browser of an HTML dialog) with the template's controls laid over it at
// their template positions. The title bar carries the system menu, the minimize box (when
// the template has one) and the close box; the close box and a close request of the window
// manager send WM_SYSCOMMAND SC_CLOSE, as on Windows.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../ui/dialog_template.h"
#include "native_window.h"

namespace platform::gtk {

// Dialog units of "MS Shell Dlg" 8 pt at 96 dpi: a base unit is 6 pixels across and 13 high;
// a dialog unit is a quarter of it across and an eighth of it down.
int DialogUnitsToPixelsX(int units);
int DialogUnitsToPixelsY(int units);

class DialogWindow;

// The system menu (HMENU): the system's entries and those the program appends, shown from the
// menu button at the start of the title bar. Choosing an entry sends WM_SYSCOMMAND.
class SystemMenu {
public:
    struct Item {
        UINT flags;
        UINT_PTR id;
        std::wstring text;
    };

    explicit SystemMenu(DialogWindow& dialog);
    ~SystemMenu();
    SystemMenu(const SystemMenu&) = delete;
    SystemMenu& operator=(const SystemMenu&) = delete;

    HMENU handle() { return this; }
    static SystemMenu* FromHandle(HMENU handle);

    void Append(Item item);
    const std::vector<Item>& items() const { return items_; }
    GtkWidget* widget() const { return menu_; }
    // Chooses the entry with this text, as a click on it does. False when there is none.
    bool Choose(std::wstring_view text);

private:
    void Rebuild();
    static void OnActivate(GtkMenuItem* menuItem, SystemMenu* self);

    DialogWindow& dialog_;
    std::vector<Item> items_;
    GtkWidget* menu_;
};

class DialogWindow : public NativeWindow {
public:
    DialogWindow(const ui::DialogTemplate& dialogTemplate, DialogWindow* parent);
    ~DialogWindow() override;

    static DialogWindow* FromHandle(HWND handle);

    GtkWidget* widget() const override { return window_; }
    GtkWindow* window() const { return GTK_WINDOW(window_); }
    LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    NativeWindow* Control(int id) const;
    SystemMenu* systemMenu() { return systemMenu_.get(); }

    // Fills the client area below the controls (the browser of an HTML dialog).
    void SetClientContent(GtkWidget* content);
    GtkWidget* clientContent() const { return content_; }

    // Sees each key of the window first; true keeps it from the focused widget.
    using KeyFilter = std::function<bool(GdkEventKey* event)>;
    void SetKeyFilter(KeyFilter filter) { keyFilter_ = std::move(filter); }

    // Opens an address outside the dialog, in the system's browser. A launcher set here takes
    // its place: tests must see the address without a browser being started, and starting one
    // is the desktop's job, so this is the narrowest place to watch it.
    using UriLauncher = std::function<void(const std::string& uri)>;
    void SetUriLauncher(UriLauncher launcher) { uriLauncher_ = std::move(launcher); }
    void OpenUriOutside(const std::string& uri);

    void ShowIfTemplateVisible();
    // EndModal's result, or -1 when the window is destroyed before that.
    INT_PTR RunModal();
    void EndModal(INT_PTR result);
    // WM_DESTROY to the bound object, then the objects of the window and its controls are
    // unbound and the window is gone (this object too).
    void Destroy();

private:
    void BuildTitleBar(const ui::DialogTemplate& dialogTemplate);
    void AddControls(const ui::DialogTemplate& dialogTemplate);
    void BeginMoveWithPointer();
    static gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, DialogWindow* self);
    static gboolean OnKeyEvent(GtkWidget*, GdkEventKey* event, DialogWindow* self);

    GtkWidget* window_ = nullptr;
    GtkWidget* overlay_ = nullptr;
    GtkWidget* content_ = nullptr;
    GtkWidget* menuButtonImage_ = nullptr;
    DWORD style_ = 0;
    std::vector<std::unique_ptr<NativeWindow>> controls_;
    NativeWindow* defaultButton_ = nullptr;
    std::unique_ptr<SystemMenu> systemMenu_;
    HICON bigIcon_ = nullptr;
    HICON smallIcon_ = nullptr;
    KeyFilter keyFilter_;
    UriLauncher uriLauncher_;
    GMainLoop* modalLoop_ = nullptr;
    bool* destroyedInModalLoop_ = nullptr;
    bool modalEnded_ = false;
    INT_PTR modalResult_ = 0;
    bool destroying_ = false;
};

}  // namespace platform::gtk
