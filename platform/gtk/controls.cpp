/*
 * Builds the GTK widgets behind a dialog template's combo box, progress bar, push button and
 * static items, and answers the Windows messages sent to them. CreateControl picks a class by the
 * item's class name, and each class wraps one widget in a ControlWindow that holds a sunk
 * reference to that widget and a reference to the dialog. GTK signals come back through static
 * handlers that turn a user's action into WM_COMMAND or WM_NOTIFY sent to the dialog. Each derived
 * destructor disconnects its handlers before the base destructor drops the widget reference, so a
 * late signal never reaches a destroyed object.
 */
#include "controls.h"

#include <algorithm>
#include <cwchar>

#include "dialog_window.h"
#include "icons.h"
#include "platform/text.h"

namespace platform::gtk {
namespace {

class ControlWindow : public NativeWindow {
public:
    ControlWindow(DialogWindow& dialog, GtkWidget* widget, int id) : dialog_(dialog), widget_(widget) {
        id_ = id;
        // Sinking the floating reference makes this object an owner, so the widget stays alive
        // until the destructor's unref, whether or not it sits in the overlay.
        g_object_ref_sink(widget_);
    }
    ~ControlWindow() override { g_object_unref(widget_); }

    GtkWidget* widget() const override { return widget_; }

protected:
    // The control id goes in the low word and the notification code in the high word, with the
    // control's handle as lParam; the id is cut to 16 bits.
    void NotifyCommand(UINT code) { dialog_.Send(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id_), static_cast<WORD>(code)), reinterpret_cast<LPARAM>(handle())); }
    LRESULT Notify(NMHDR& header) { return dialog_.Send(WM_NOTIFY, static_cast<WPARAM>(id_), reinterpret_cast<LPARAM>(&header)); }

    DialogWindow& dialog_;
    GtkWidget* widget_;
};

// CBS_DROPDOWN: an editable combo box. Typing changes only the edit text; only a choice in the
// list notifies the dialog, and changes the program makes notify nothing.
class ComboBoxWindow : public ControlWindow {
public:
    ComboBoxWindow(DialogWindow& dialog, int id, bool editable)
        : ControlWindow(dialog, editable ? gtk_combo_box_text_new_with_entry() : gtk_combo_box_text_new(), id) {
        g_signal_connect(widget_, "changed", G_CALLBACK(&ComboBoxWindow::OnChanged), this);
    }
    ~ComboBoxWindow() override { g_signal_handlers_disconnect_by_data(widget_, this); }

    LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case CB_ADDSTRING: {
                const auto* text = reinterpret_cast<const wchar_t*>(lParam);
                // A null lParam adds an empty item rather than failing.
                const std::wstring item = text ? text : L"";
                // Appending under Quietly keeps the change from notifying; items_ keeps the wide
                // text, so reads need no conversion back.
                Quietly([&] { gtk_combo_box_text_append_text(combo(), WideToUtf8(item).c_str()); });
                items_.push_back(item);
                // The new item's index: with two items already added, the third returns 2.
                return static_cast<LRESULT>(items_.size() - 1);
            }
            case CB_GETCOUNT: return static_cast<LRESULT>(items_.size());
            // The GTK active index is the selection, and it is -1 while no list entry is chosen.
            case CB_GETCURSEL: return gtk_combo_box_get_active(GTK_COMBO_BOX(widget_));
            case CB_SETCURSEL: {
                // Going through intptr_t turns a wParam of (WPARAM)-1 into the int -1, which the
                // range test then rejects.
                const auto index = static_cast<int>(static_cast<std::intptr_t>(wParam));
                const bool inRange = index >= 0 && static_cast<std::size_t>(index) < items_.size();
                Quietly([&] {
                    gtk_combo_box_set_active(GTK_COMBO_BOX(widget_), inRange ? index : -1);
                    // An out-of-range index, -1 included, clears the selection and empties the
                    // edit text, and the call answers CB_ERR.
                    if (!inRange) ClearEditText();
                });
                return inRange ? index : CB_ERR;
            }
            case CB_RESETCONTENT:
                // The GTK list, the edit text and items_ are all emptied, so indexes in items_ and
                // in the widget stay matched.
                Quietly([&] {
                    gtk_combo_box_text_remove_all(combo());
                    ClearEditText();
                });
                items_.clear();
                return 0;
            case CB_GETLBTEXTLEN: {
                const auto index = static_cast<std::size_t>(wParam);
                // The length is in wchar_t units without the terminator; an index past the end
                // gives CB_ERR.
                return index < items_.size() ? static_cast<LRESULT>(items_[index].size()) : CB_ERR;
            }
            case CB_GETLBTEXT: {
                const auto index = static_cast<std::size_t>(wParam);
                if (index >= items_.size() || lParam == 0) return CB_ERR;
                auto* buffer = reinterpret_cast<wchar_t*>(lParam);
                // Copies the terminator as well, so the buffer must hold size() + 1 wide
                // characters while the reply excludes it: "Red" writes four characters and returns
                // 3.
                std::wmemcpy(buffer, items_[index].c_str(), items_[index].size() + 1);
                return static_cast<LRESULT>(items_[index].size());
            }
            default: return ControlWindow::DefaultProc(message, wParam, lParam);
        }
    }

private:
    GtkComboBoxText* combo() const { return GTK_COMBO_BOX_TEXT(widget_); }

    void ClearEditText() {
        // Only a box made with an entry has an entry child; for a plain list box this does
        // nothing.
        if (GtkWidget* entry = gtk_bin_get_child(GTK_BIN(widget_)); GTK_IS_ENTRY(entry)) {
            gtk_entry_set_text(GTK_ENTRY(entry), "");
        }
    }

    // Runs the change with quiet_ raised so OnChanged ignores the signals it emits; a counter
    // rather than a flag keeps nested calls quiet until the outermost one ends.
    template <class Change>
    void Quietly(Change change) {
        ++quiet_;
        change();
        --quiet_;
    }

    static void OnChanged(GtkComboBox* box, ComboBoxWindow* self) {
        // An active index below zero means no list entry is chosen, so a change of the edit text
        // alone is dropped.
        if (self->quiet_ > 0 || gtk_combo_box_get_active(box) < 0) return;
        self->NotifyCommand(CBN_SELCHANGE);
    }

    std::vector<std::wstring> items_;  // the list's texts, as the program gave them
    int quiet_ = 0;
};

// msctls_progress32: a range (0 to 100 at first) and a position within it. Before each paint
// the dialog gets NM_CUSTOMDRAW and may take the drawing over.
class ProgressWindow : public ControlWindow {
public:
    ProgressWindow(DialogWindow& dialog, int id) : ControlWindow(dialog, gtk_progress_bar_new(), id) {
        g_signal_connect(widget_, "draw", G_CALLBACK(&ProgressWindow::OnDraw), this);
        Update();
    }
    ~ProgressWindow() override { g_signal_handlers_disconnect_by_data(widget_, this); }

    LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case PBM_SETRANGE: {
                // The old range is packed as the reply, the lower bound in the low word and the
                // upper in the high word.
                const LRESULT previous = MAKELPARAM(static_cast<WORD>(lower_), static_cast<WORD>(upper_));
                lower_ = static_cast<short>(LOWORD(static_cast<UINT_PTR>(lParam)));
                // Through short, each word is signed: a high word of 0xFFFF gives an upper bound
                // of -1.
                upper_ = static_cast<short>(HIWORD(static_cast<UINT_PTR>(lParam)));
                // std::clamp needs its upper bound not below its lower, hence the max; for a range
                // set to 50..20 the bounds are 50..50 and the position becomes 50.
                position_ = std::clamp(position_, lower_, std::max(lower_, upper_));
                Update();
                return previous;
            }
            case PBM_SETPOS: {
                const int previous = position_;
                position_ = std::clamp(static_cast<int>(static_cast<std::intptr_t>(wParam)), lower_, std::max(lower_, upper_));
                Update();
                return previous;
            }
            case PBM_GETPOS: return position_;
            // A nonzero wParam asks for the lower bound, zero for the upper.
            case PBM_GETRANGE: return wParam ? lower_ : upper_;
            default: return ControlWindow::DefaultProc(message, wParam, lParam);
        }
    }

private:
    void Update() {
        // An empty or reversed range divides by 1, so a 50..50 range at position 50 shows 0; a
        // range of 0..200 at position 50 shows a quarter.
        const double span = upper_ > lower_ ? upper_ - lower_ : 1;
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(widget_), (position_ - lower_) / span);
    }

    static gboolean OnDraw(GtkWidget*, cairo_t*, ProgressWindow* self) {
        NMCUSTOMDRAW draw{};
        draw.hdr = {self->handle(), static_cast<UINT_PTR>(self->id_), NM_CUSTOMDRAW};
        draw.dwDrawStage = CDDS_PREPAINT;
        // True from the draw handler stops GTK from drawing the bar itself, so a reply with
        // CDRF_SKIPDEFAULT leaves the painting to the dialog; the notification carries only the
        // prepaint stage, with no rectangle or device context.
        return (self->Notify(draw.hdr) & CDRF_SKIPDEFAULT) != 0;
    }

    int lower_ = 0;
    int upper_ = 100;
    int position_ = 0;
};

class StaticWindow : public ControlWindow {
public:
    using ControlWindow::ControlWindow;
};

class ButtonWindow : public ControlWindow {
public:
    ButtonWindow(DialogWindow& dialog, int id, const std::wstring& text)
        : ControlWindow(dialog, gtk_button_new_with_mnemonic(MnemonicLabel(text).c_str()), id) {
        g_signal_connect(widget_, "clicked", G_CALLBACK(&ButtonWindow::OnClicked), this);
    }
    ~ButtonWindow() override { g_signal_handlers_disconnect_by_data(widget_, this); }

private:
    static void OnClicked(GtkButton*, ButtonWindow* self) { self->NotifyCommand(BN_CLICKED); }
};

GtkWidget* StaticWidget(const ui::DialogItemTemplate& item) {
    if ((item.style & ui::SS_TYPEMASK) == ui::SS_ICON) {
        // The item's text resource is the icon id. IconPixbuf returns a new reference at
        // kIconSize, which the image references on its own, so this one is dropped; the shared
        // LoadIconPixbuf result is not. An id with no icon gives an empty image.
        GdkPixbuf* icon = IconPixbuf(LoadIconPixbuf(static_cast<UINT>(item.textResource)), kIconSize);
        GtkWidget* image = icon ? gtk_image_new_from_pixbuf(icon) : gtk_image_new();
        if (icon) g_object_unref(icon);
        gtk_widget_set_halign(image, GTK_ALIGN_START);
        gtk_widget_set_valign(image, GTK_ALIGN_START);
        return image;
    }
    // With SS_NOPREFIX the text is shown as given; otherwise it passes through MnemonicLabel for a
    // mnemonic label.
    GtkWidget* label = (item.style & ui::SS_NOPREFIX) ? gtk_label_new(WideToUtf8(item.text).c_str())
                                                      : gtk_label_new_with_mnemonic(MnemonicLabel(item.text).c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_widget_set_valign(label, GTK_ALIGN_START);
    return label;
}

}  // namespace

bool IsDefaultButton(const ui::DialogItemTemplate& item) {
    // Class names are compared without regard to ASCII case, as in CreateControl.
    return EqualsIgnoreAsciiCase(item.className, L"Button") && (item.style & ui::BS_TYPEMASK) == ui::BS_DEFPUSHBUTTON;
}

std::unique_ptr<NativeWindow> CreateControl(DialogWindow& dialog, const ui::DialogItemTemplate& item) {
    const int id = static_cast<int>(static_cast<std::int32_t>(item.id));
    if (EqualsIgnoreAsciiCase(item.className, L"ComboBox")) {
        // Any style but CBS_DROPDOWNLIST gets an editable box with an entry.
        return std::make_unique<ComboBoxWindow>(dialog, id, (item.style & ui::CBS_TYPEMASK) != ui::CBS_DROPDOWNLIST);
    }
    if (EqualsIgnoreAsciiCase(item.className, L"msctls_progress32")) return std::make_unique<ProgressWindow>(dialog, id);
    if (EqualsIgnoreAsciiCase(item.className, L"Button")) return std::make_unique<ButtonWindow>(dialog, id, item.text);
    if (EqualsIgnoreAsciiCase(item.className, L"Static")) return std::make_unique<StaticWindow>(dialog, StaticWidget(item), id);
    // An unknown class gives null, and AddControls skips that item.
    return nullptr;
}

}  // namespace platform::gtk
