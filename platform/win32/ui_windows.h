// The Windows and browser headers for the UI layer's Windows backend. Include it after the
// platform headers. The Windows headers define several of the class library's member names as
// macros (SendMessage, TranslateAccelerator, ...); they are undone here, and the backend calls
// the wide-character functions by their own names.
#pragma once

#include <windows.h>

#include <commctrl.h>
#include <exdisp.h>
#include <exdispid.h>
#include <mshtmdid.h>
#include <mshtmhst.h>
#include <mshtml.h>
#include <ole2.h>
#include <shellapi.h>

#undef AppendMenu
#undef DefWindowProc
#undef LoadIcon
#undef LoadString
#undef SendMessage
#undef TranslateAccelerator
