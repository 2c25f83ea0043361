/*
 * Turns GDK key events into Windows key messages. VirtualKeyFromKeyval maps a keyval by the ranges
 * first and then by the single entries, and KeyMessage builds the MSG, with its lParam bits, from
 * the event.
 */
#include "key_messages.h"

namespace platform::gtk {
namespace {

struct KeyRange {
    guint first;
    guint last;
    WPARAM firstKey;
};

constexpr KeyRange kKeyRanges[] = {
    {GDK_KEY_a, GDK_KEY_z, 'A'},
    {GDK_KEY_A, GDK_KEY_Z, 'A'},
    {GDK_KEY_0, GDK_KEY_9, '0'},
    {GDK_KEY_KP_0, GDK_KEY_KP_9, 0x60},
    {GDK_KEY_F1, GDK_KEY_F24, VK_F1},
};

struct Key {
    guint keyval;
    WPARAM key;
};

constexpr Key kKeys[] = {
    {GDK_KEY_BackSpace, VK_BACK},   {GDK_KEY_Tab, VK_TAB},          {GDK_KEY_ISO_Left_Tab, VK_TAB},
    {GDK_KEY_Return, VK_RETURN},    {GDK_KEY_KP_Enter, VK_RETURN},  {GDK_KEY_Shift_L, VK_SHIFT},
    {GDK_KEY_Shift_R, VK_SHIFT},    {GDK_KEY_Control_L, VK_CONTROL}, {GDK_KEY_Control_R, VK_CONTROL},
    {GDK_KEY_Alt_L, VK_MENU},       {GDK_KEY_Alt_R, VK_MENU},       {GDK_KEY_Escape, VK_ESCAPE},
    {GDK_KEY_space, VK_SPACE},      {GDK_KEY_Page_Up, 0x21},        {GDK_KEY_Page_Down, 0x22},
    {GDK_KEY_End, 0x23},            {GDK_KEY_Home, 0x24},           {GDK_KEY_Left, 0x25},
    {GDK_KEY_Up, 0x26},             {GDK_KEY_Right, 0x27},          {GDK_KEY_Down, 0x28},
    {GDK_KEY_Insert, 0x2D},         {GDK_KEY_Delete, 0x2E},
};

}  // namespace

WPARAM VirtualKeyFromKeyval(guint keyval) {
    for (const KeyRange& range : kKeyRanges) {
        // A range maps linearly from its first key: GDK_KEY_c is two past GDK_KEY_a, so it gives
        // 'A' + 2, which is 'C'; lower and upper case share codes.
        if (keyval >= range.first && keyval <= range.last) return range.firstKey + (keyval - range.first);
    }
    for (const Key& key : kKeys) {
        if (key.keyval == keyval) return key.key;
    }
    // A keyval in neither table gives 0.
    return 0;
}

MSG KeyMessage(HWND window, const GdkEventKey& event) {
    const bool down = event.type == GDK_KEY_PRESS;
    const WPARAM key = VirtualKeyFromKeyval(event.keyval);
    // Holding Alt, or pressing Alt itself, makes a system key message.
    const bool system = (event.state & GDK_MOD1_MASK) != 0 || key == VK_MENU;
    MSG message{};
    message.hwnd = window;
    message.message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    message.wParam = key;
    // Repeat count 1, the scan code, the Alt context bit and, for a release, the previous-state
    // and transition bits.
    DWORD bits = 1 | ((static_cast<DWORD>(event.hardware_keycode > 8 ? event.hardware_keycode - 8 : 0) & 0xFF) << 16);
    if (system) bits |= 1u << 29;
    if (!down) bits |= (1u << 30) | (1u << 31);
    // Through int32_t, a release's bit 31 makes the value negative, so it sign-extends into a
    // wider LPARAM.
    message.lParam = static_cast<LPARAM>(static_cast<std::int32_t>(bits));
    message.time = event.time;
    return message;
}

}  // namespace platform::gtk
