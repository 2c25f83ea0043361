// The class library's modal message box.
#pragma once

#include <string_view>

#include "platform/types.h"

namespace platform {

inline constexpr UINT MB_OK = 0x00000000u;
inline constexpr UINT MB_OKCANCEL = 0x00000001u;
inline constexpr UINT MB_YESNO = 0x00000004u;
inline constexpr UINT MB_ICONERROR = 0x00000010u;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Shows the text with the application's name as caption and returns when the user closes it.
int AfxMessageBox(std::wstring_view text, UINT type, UINT helpContext = 0);

}  // namespace platform
