/*
 * Turns a dialog template into a fixed-size GTK window and handles the window-level messages. The
 * constructor builds the window, an overlay for the client area, the title bar with an optional
 * system menu, and the template's controls, then hooks close and key events. User actions arrive
 * as GTK signals and go back through Send, so the close box, Escape and the system menu's Close
 * all end as the IDCANCEL command. RunModal and EndModal share modalLoop_ and modalEnded_, and
 * Destroy deletes the object, which RunModal detects through a flag on its own stack. SystemMenu
 * keeps its entries in items_ and rebuilds its GTK menu from them on each append.
 */
#include "dialog_window.h"

#include <cmath>
#include <mutex>

#include "controls.h"
#include "icons.h"
#include "platform/message_box.h"
#include "platform/text.h"

namespace platform::gtk {
namespace {

constexpr int kBaseUnitX = 6;
constexpr int kBaseUnitY = 13;

// MulDiv: the product divided and rounded half away from zero.
int MulDiv(int value, int numerator, int denominator) {
    // Worked: 10 units across give 10 * 6 / 4 = 15 pixels; 12 units down give 12 * 13 / 8 = 19.5,
    // which rounds to 20.
    return static_cast<int>(std::lround(static_cast<double>(value) * numerator / denominator));
}

// Template controls are drawn small, as the dialog font is.
void InstallDialogStyle() {
    // call_once adds the CSS once per process however many dialogs are made, and its rules reach
    // only widgets inside the class set on each dialog's overlay.
    static std::once_flag once;
    std::call_once(once, [] {
        GtkCssProvider* provider = gtk_css_provider_new();
        gtk_css_provider_load_from_data(provider,
            ".win32-dialog-client * { font-size: 8pt; }"
            ".win32-dialog-client entry { min-height: 0; padding-top: 2px; padding-bottom: 2px; }"
            ".win32-dialog-client button { min-height: 0; padding: 2px 6px; }"
            ".win32-dialog-client progressbar trough, .win32-dialog-client progressbar progress { min-height: 8px; }",
            -1, nullptr);
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        // The screen keeps its own reference to the provider, so dropping this one leaves the
        // style in force.
        g_object_unref(provider);
    });
}

}  // namespace

int DialogUnitsToPixelsX(int units) { return MulDiv(units, kBaseUnitX, 4); }
int DialogUnitsToPixelsY(int units) { return MulDiv(units, kBaseUnitY, 8); }

// --- SystemMenu ---------------------------------------------------------------------------

SystemMenu::SystemMenu(DialogWindow& dialog) : dialog_(dialog), menu_(gtk_menu_new()) {
    g_object_ref_sink(menu_);
    // Registering lets FromHandle tell a live menu from a stale HMENU; the destructor unregisters
    // before it destroys the menu.
    RegisterHandle(this);
}

SystemMenu::~SystemMenu() {
    UnregisterHandle(this);
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
}

SystemMenu* SystemMenu::FromHandle(HMENU handle) {
    // A handle that was never registered, or whose menu is gone, gives null.
    return IsLiveHandle(handle) ? static_cast<SystemMenu*>(handle) : nullptr;
}

void SystemMenu::Append(Item item) {
    items_.push_back(std::move(item));
    // Each append rebuilds every entry, so the index stored in an entry always matches items_.
    Rebuild();
}

bool SystemMenu::Choose(std::wstring_view text) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu_));
    GtkMenuItem* chosen = nullptr;
    for (GList* child = children; child != nullptr; child = child->next) {
        auto* index = static_cast<std::size_t*>(g_object_get_data(G_OBJECT(child->data), "item-index"));
        // There is no break, so when several entries share the text the last one is chosen;
        // separators carry no index and never match.
        if (index != nullptr && items_[*index].text == text) chosen = GTK_MENU_ITEM(child->data);
    }
    g_list_free(children);
    if (chosen == nullptr) return false;
    // Activation runs OnActivate as a click does, which sends WM_SYSCOMMAND.
    gtk_menu_item_activate(chosen);
    return true;
}

void SystemMenu::Rebuild() {
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu_));
    // Destroying the old entries also frees their stored indexes through the destroy function set
    // below.
    for (GList* child = children; child != nullptr; child = child->next) gtk_widget_destroy(GTK_WIDGET(child->data));
    g_list_free(children);

    for (std::size_t i = 0; i < items_.size(); ++i) {
        GtkWidget* entry = (items_[i].flags & MF_SEPARATOR)
                               ? gtk_separator_menu_item_new()
                               : gtk_menu_item_new_with_mnemonic(MnemonicLabel(items_[i].text).c_str());
        if (!(items_[i].flags & MF_SEPARATOR)) {
            // The entry owns a heap copy of its index in items_, deleted with the entry;
            // OnActivate and Choose read it back.
            g_object_set_data_full(G_OBJECT(entry), "item-index", new std::size_t(i),
                                   [](gpointer data) { delete static_cast<std::size_t*>(data); });
            g_signal_connect(entry, "activate", G_CALLBACK(&SystemMenu::OnActivate), this);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_), entry);
        gtk_widget_show(entry);
    }
}

void SystemMenu::OnActivate(GtkMenuItem* menuItem, SystemMenu* self) {
    const auto* index = static_cast<std::size_t*>(g_object_get_data(G_OBJECT(menuItem), "item-index"));
    if (index == nullptr) return;
    // wParam is the entry's id, such as SC_CLOSE for the Close entry, which DefaultProc turns into
    // WM_CLOSE.
    self->dialog_.Send(WM_SYSCOMMAND, static_cast<WPARAM>(self->items_[*index].id), 0);
}

// --- DialogWindow -------------------------------------------------------------------------

DialogWindow::DialogWindow(const ui::DialogTemplate& dialogTemplate, DialogWindow* parent)
    : style_(dialogTemplate.style) {
    InstallDialogStyle();
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(window_);
    // Not resizable, since the controls sit at fixed pixel offsets computed from dialog units.
    gtk_window_set_resizable(window(), FALSE);
    gtk_window_set_title(window(), WideToUtf8(dialogTemplate.title).c_str());
    if (parent != nullptr) {
        // With a parent the window is its transient dialog, centered over it; without one it is
        // centered on the screen.
        gtk_window_set_transient_for(window(), parent->window());
        gtk_window_set_type_hint(window(), GDK_WINDOW_TYPE_HINT_DIALOG);
        gtk_window_set_position(window(), GTK_WIN_POS_CENTER_ON_PARENT);
    } else {
        gtk_window_set_position(window(), GTK_WIN_POS_CENTER);
    }

    overlay_ = gtk_overlay_new();
    gtk_style_context_add_class(gtk_widget_get_style_context(overlay_), "win32-dialog-client");
    // The overlay, not the window, gets the template size, so the title bar adds to the window's
    // height.
    gtk_widget_set_size_request(overlay_, DialogUnitsToPixelsX(dialogTemplate.cx), DialogUnitsToPixelsY(dialogTemplate.cy));
    // The event box is the overlay's base child until SetClientContent replaces it.
    content_ = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(overlay_), content_);
    gtk_container_add(GTK_CONTAINER(window_), overlay_);
    gtk_widget_show(content_);
    gtk_widget_show(overlay_);

    // Made before BuildTitleBar, which adds the menu button only when systemMenu_ exists.
    if (style_ & ui::WS_SYSMENU) systemMenu_ = std::make_unique<SystemMenu>(*this);
    BuildTitleBar(dialogTemplate);
    AddControls(dialogTemplate);

    // Connected last, once every widget the handlers touch exists.
    g_signal_connect(window_, "delete-event", G_CALLBACK(&DialogWindow::OnDeleteEvent), this);
    g_signal_connect(window_, "key-press-event", G_CALLBACK(&DialogWindow::OnKeyEvent), this);
    g_signal_connect(window_, "key-release-event", G_CALLBACK(&DialogWindow::OnKeyEvent), this);
}

DialogWindow::~DialogWindow() {
    // Tells a running RunModal that this object is gone, so it returns without touching members.
    if (destroyedInModalLoop_ != nullptr) *destroyedInModalLoop_ = true;
    // Disconnected first so that no further delete or key event reaches this object while it is
    // torn down.
    g_signal_handlers_disconnect_by_data(window_, this);
    // The controls go before the window; their destructors disconnect their own handlers and drop
    // their widget references.
    controls_.clear();
    gtk_widget_destroy(window_);
    g_object_unref(window_);
    systemMenu_.reset();
}

DialogWindow* DialogWindow::FromHandle(HWND handle) {
    // Null for a handle of any other kind of window.
    return dynamic_cast<DialogWindow*>(NativeWindow::FromHandle(handle));
}

void DialogWindow::BuildTitleBar(const ui::DialogTemplate& dialogTemplate) {
    GtkWidget* bar = gtk_header_bar_new();
    gtk_header_bar_set_title(GTK_HEADER_BAR(bar), WideToUtf8(dialogTemplate.title).c_str());
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), (style_ & ui::WS_SYSMENU) != 0);
    // Buttons named after the colon sit at the end of the bar; minimize appears only with
    // WS_MINIMIZEBOX.
    gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(bar),
                                         (style_ & ui::WS_MINIMIZEBOX) ? ":minimize,close" : ":close");
    if (systemMenu_) {
        GtkWidget* button = gtk_menu_button_new();
        gtk_widget_set_tooltip_text(button, "System menu");
        menuButtonImage_ = gtk_image_new_from_icon_name("open-menu-symbolic", GTK_ICON_SIZE_MENU);
        gtk_button_set_image(GTK_BUTTON(button), menuButtonImage_);
        gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
        // The entries run Minimize (with WS_MINIMIZEBOX), a separator, then Close, and their ids
        // come back in WM_SYSCOMMAND.
        if (style_ & ui::WS_MINIMIZEBOX) systemMenu_->Append({MF_STRING, SC_MINIMIZE, L"Mi&nimize"});
        systemMenu_->Append({MF_SEPARATOR, 0, L""});
        systemMenu_->Append({MF_STRING, SC_CLOSE, L"&Close"});
        gtk_menu_button_set_popup(GTK_MENU_BUTTON(button), systemMenu_->widget());
        gtk_header_bar_pack_start(GTK_HEADER_BAR(bar), button);
    }
    gtk_widget_show_all(bar);
    gtk_window_set_titlebar(window(), bar);
}

void DialogWindow::AddControls(const ui::DialogTemplate& dialogTemplate) {
    for (const ui::DialogItemTemplate& item : dialogTemplate.items) {
        std::unique_ptr<NativeWindow> control = CreateControl(*this, item);
        if (!control) continue;
        GtkWidget* widget = control->widget();
        gtk_widget_set_halign(widget, GTK_ALIGN_START);
        gtk_widget_set_valign(widget, GTK_ALIGN_START);
        gtk_widget_set_margin_start(widget, DialogUnitsToPixelsX(item.x));
        gtk_widget_set_margin_top(widget, DialogUnitsToPixelsY(item.y));
        // A combo box's height in the template includes its dropped-down list.
        const bool combo = EqualsIgnoreAsciiCase(item.className, L"ComboBox");
        // A combo box gets -1, GTK's natural height, since its template height includes the
        // dropped-down list.
        gtk_widget_set_size_request(widget, DialogUnitsToPixelsX(item.cx), combo ? -1 : DialogUnitsToPixelsY(item.cy));
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), widget);
        // Items without WS_VISIBLE are still added and stay hidden until shown.
        if (item.style & ui::WS_VISIBLE) gtk_widget_show_all(widget);
        // When several items are default push buttons, the last one ends as both defaultButton_
        // and the window's default.
        if (IsDefaultButton(item)) {
            defaultButton_ = control.get();
            gtk_widget_set_can_default(widget, TRUE);
            gtk_window_set_default(window(), widget);
        }
        controls_.push_back(std::move(control));
    }
}

NativeWindow* DialogWindow::Control(int id) const {
    for (const auto& control : controls_) {
        // Returns the first control with the id; when ids repeat, the later ones are not found.
        if (control->id() == id) return control.get();
    }
    return nullptr;
}

void DialogWindow::SetClientContent(GtkWidget* content) {
    // Removing drops the overlay's reference to the old base, so that widget is destroyed unless
    // the caller holds another reference.
    gtk_container_remove(GTK_CONTAINER(overlay_), content_);
    content_ = content;
    gtk_container_add(GTK_CONTAINER(overlay_), content_);
    gtk_widget_show(content_);
}

void DialogWindow::OpenUriOutside(const std::string& uri) {
    if (uriLauncher_) {
        // A launcher set by SetUriLauncher replaces the GTK call entirely.
        uriLauncher_(uri);
        return;
    }
    // No error is asked for, so a failure to open is not reported.
    gtk_show_uri_on_window(window(), uri.c_str(), GDK_CURRENT_TIME, nullptr);
}

LRESULT DialogWindow::DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SETICON: {
            auto* icon = reinterpret_cast<HICON>(lParam);
            // Any wParam other than ICON_BIG sets the small icon; the reply is that slot's
            // previous icon, null the first time.
            HICON& slot = wParam == ICON_BIG ? bigIcon_ : smallIcon_;
            HICON previous = slot;
            slot = icon;
            if (wParam == ICON_BIG) {
                // An HICON here is the GdkPixbuf itself, as LoadIconPixbuf returns it.
                gtk_window_set_icon(window(), static_cast<GdkPixbuf*>(icon));
            } else if (menuButtonImage_ != nullptr) {
                if (GdkPixbuf* small = IconPixbuf(static_cast<GdkPixbuf*>(icon), kSmallIconSize)) {
                    gtk_image_set_from_pixbuf(GTK_IMAGE(menuButtonImage_), small);
                    g_object_unref(small);
                }
            }
            return reinterpret_cast<LRESULT>(previous);
        }
        case WM_NCLBUTTONDOWN:
            // Only a press on the caption starts a move; other hit-test codes do nothing.
            if (wParam == HTCAPTION) BeginMoveWithPointer();
            return 0;
        case WM_SYSCOMMAND:
            // Masking off the low four bits finds the command whatever those bits hold.
            switch (static_cast<UINT>(wParam) & 0xFFF0) {
                // Close goes through WM_CLOSE, so a handler of either message can intercept it.
                case SC_CLOSE: Send(WM_CLOSE, 0, 0); break;
                case SC_MINIMIZE: gtk_window_iconify(window()); break;
                default: break;
            }
            return 0;
        case WM_CLOSE:
            // The dialog manager turns a close into the Cancel command.
            Send(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            return 0;
        default: return NativeWindow::DefaultProc(message, wParam, lParam);
    }
}

// The move follows the pointer while its first button stays down, as a press on the caption
// does; when the button is already up there is nothing to move.
void DialogWindow::BeginMoveWithPointer() {
    GdkWindow* gdkWindow = gtk_widget_get_window(window_);
    // The window has no GdkWindow until it is realized, and then there is nothing to move.
    if (gdkWindow == nullptr) return;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdkWindow));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return;
    GdkModifierType state{};
    // The state is read against the root window only for its button mask; the position comes next.
    gdk_window_get_device_position(gdk_screen_get_root_window(gdk_window_get_screen(gdkWindow)), pointer,
                                   nullptr, nullptr, &state);
    if (!(state & GDK_BUTTON1_MASK)) return;
    int x = 0;
    int y = 0;
    // The pointer's root coordinates are what gtk_window_begin_move_drag takes.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window(), 1, x, y, GDK_CURRENT_TIME);
}

// A dialog ended before it is shown (in WM_INITDIALOG) never appears.
void DialogWindow::ShowIfTemplateVisible() {
    if ((style_ & ui::WS_VISIBLE) && !modalEnded_) gtk_widget_show(window_);
}

INT_PTR DialogWindow::RunModal() {
    // When EndModal already ran, for example in WM_INITDIALOG, its result returns without the
    // window ever showing.
    if (modalEnded_) return modalResult_;
    // Modal to its owner; a dialog without one keeps the title bar of a main window.
    if (gtk_window_get_transient_for(window()) != nullptr) gtk_window_set_modal(window(), TRUE);
    gtk_widget_show(window_);
    // A handler inside the loop may destroy the window, and this object with it.
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // The flag lives on this stack so it can still be read after the object is deleted; the
    // destructor sets it through destroyedInModalLoop_.
    bool destroyed = false;
    modalLoop_ = loop;
    destroyedInModalLoop_ = &destroyed;
    g_main_loop_run(loop);
    // loop is a local, so it is released even when this object is gone.
    g_main_loop_unref(loop);
    // Once destroyed, members must not be touched, so -1 returns before the resets below.
    if (destroyed) return -1;
    modalLoop_ = nullptr;
    destroyedInModalLoop_ = nullptr;
    return modalResult_;
}

void DialogWindow::EndModal(INT_PTR result) {
    // A second EndModal keeps the first result.
    if (modalEnded_) return;
    modalEnded_ = true;
    modalResult_ = result;
    gtk_widget_hide(window_);
    // Without a running loop, modalEnded_ makes a later RunModal return at once.
    if (modalLoop_ != nullptr) g_main_loop_quit(modalLoop_);
}

void DialogWindow::Destroy() {
    // A WM_DESTROY handler that calls Destroy again returns here instead of deleting twice.
    if (destroying_) return;
    destroying_ = true;
    Send(WM_DESTROY, 0, 0);
    // Quitting lets RunModal return, and the delete below sets its destroyed flag, so it answers
    // -1.
    if (modalLoop_ != nullptr) g_main_loop_quit(modalLoop_);
    // Controls are detached before the dialog, then the object deletes itself; no caller may use
    // it afterward.
    for (auto& control : controls_) control->DetachObject();
    DetachObject();
    delete this;
}

gboolean DialogWindow::OnDeleteEvent(GtkWidget*, GdkEvent*, DialogWindow* self) {
    self->Send(WM_SYSCOMMAND, SC_CLOSE, 0);
    // TRUE keeps GTK from destroying the window; closing instead goes through WM_SYSCOMMAND
    // SC_CLOSE, WM_CLOSE and the IDCANCEL command, where the program decides.
    return TRUE;
}

gboolean DialogWindow::OnKeyEvent(GtkWidget*, GdkEventKey* event, DialogWindow* self) {
    // The filter sees presses and releases alike; only presses go on to the Escape and Enter
    // handling.
    if (self->keyFilter_ && self->keyFilter_(event)) return TRUE;
    if (event->type != GDK_KEY_PRESS) return FALSE;
    if (event->keyval == GDK_KEY_Escape) {
        self->Send(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return TRUE;
    }
    if ((event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter) && self->defaultButton_ != nullptr) {
        // Activating the default button emits its clicked signal, so the dialog gets that button's
        // BN_CLICKED.
        gtk_widget_activate(self->defaultButton_->widget());
        return TRUE;
    }
    // FALSE passes every other key on to the focused widget.
    return FALSE;
}

}  // namespace platform::gtk
