// The template controls of a dialog as GTK widgets: combo box, progress bar, push button and
// static text or icon. Each answers the messages of its Windows class and notifies its dialog
// as the Windows control does.
#pragma once

#include <memory>

#include "../ui/dialog_template.h"
#include "native_window.h"

namespace platform::gtk {

class DialogWindow;

// The control for a template item, null for a class this backend does not make.
std::unique_ptr<NativeWindow> CreateControl(DialogWindow& dialog, const ui::DialogItemTemplate& item);

// True for a push button that is the dialog's default.
bool IsDefaultButton(const ui::DialogItemTemplate& item);

}  // namespace platform::gtk
