// Dialog templates of the program's resources (the DIALOGEX form the resource compiler
// writes) and the text fields inside resources.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/ui_types.h"

namespace platform::ui {

// Window and control styles the backends read from templates.
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
inline constexpr DWORD DS_SETFONT = 0x00000040;
inline constexpr DWORD CBS_TYPEMASK = 0x00000003;
inline constexpr DWORD CBS_DROPDOWNLIST = 0x00000003;
inline constexpr DWORD SS_TYPEMASK = 0x0000001F;
inline constexpr DWORD SS_ICON = 0x00000003;
inline constexpr DWORD SS_NOPREFIX = 0x00000080;
inline constexpr DWORD BS_TYPEMASK = 0x0000000F;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x00000001;

struct DialogItemTemplate {
    DWORD id = 0;  // 0xFFFFFFFF for IDC_STATIC
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    std::wstring className;  // predefined classes by name: Button, Edit, Static, ListBox, ScrollBar, ComboBox
    std::wstring text;
    int textResource = -1;  // a text given as a resource id (the icon of an SS_ICON control)
};

struct DialogTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::wstring title;
    WORD pointSize = 0;
    std::wstring fontName;
    std::vector<DialogItemTemplate> items;
};

// None for data that is not a whole DIALOGEX template.
std::optional<DialogTemplate> ParseDialogTemplate(std::span<const unsigned char> data);
std::optional<DialogTemplate> LoadDialogTemplate(UINT id);

// UTF-16 little-endian units of a resource as wide text.
std::wstring Utf16ToWide(const unsigned char* data, std::size_t units);

// The string of a string-table block (16 counted strings) at position index % 16.
std::optional<std::wstring> StringFromTableBlock(std::span<const unsigned char> block, UINT id);

}  // namespace platform::ui
