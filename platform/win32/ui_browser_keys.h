// The dialog loop's question to the browser of an HTML dialog: does it take this key?
#pragma once

#include "ui_windows.h"

namespace platform::win32 {

// True when the message is a key for the dialog's browser and the browser has processed it.
bool TranslateBrowserKey(::HWND dialog, ::MSG* message);

}  // namespace platform::win32
