// An event connection of a COM object (a connection point advised with a sink), for the
// browser host's events of the WebBrowser control and of its document. Include it after the
// platform headers.
#pragma once

#include "ui_windows.h"

namespace platform::win32 {

// The connection point of `events` on `source`, advised with `sink` (its cookie in `cookie`):
// null, and no reference kept, when the source has no such point or the advice is refused.
::IConnectionPoint* Connect(::IUnknown* source, REFIID events, ::IDispatch* sink, ::DWORD& cookie);

// Ends the advice of a point that Connect gave and lets it go; nothing for a null point.
void Disconnect(::IConnectionPoint*& point, ::DWORD cookie);

}  // namespace platform::win32
