/*
 * Parses DIALOGEX dialog templates and string-table blocks from the program's resources. Reader
 * reads little-endian fields and fails for good once a read would pass the end: later reads give
 * zero or empty and ok() stays false, so the parser reads every field unchecked and tests ok()
 * once. Items start on 4-byte boundaries, class atoms become predefined class names, and UTF-16
 * text becomes wide text.
 */
#include "dialog_template.h"

#include "platform/resources.h"

namespace platform::ui {
namespace {

// Reads the template's fields in order, each within the data.
class Reader {
public:
    explicit Reader(std::span<const unsigned char> data) : data_(data) {}

    bool ok() const { return ok_; }

    WORD Word() {
        if (!Need(2)) return 0;
        const WORD value = static_cast<WORD>(data_[offset_] | (data_[offset_ + 1] << 8));
        offset_ += 2;
        return value;
    }
    DWORD Dword() {
        const DWORD low = Word();
        // Low word first; it is read in its own statement so the order of the two reads is fixed.
        return low | (static_cast<DWORD>(Word()) << 16);
    }
    short Short() { return static_cast<short>(Word()); }
    BYTE Byte() {
        if (!Need(1)) return 0;
        return data_[offset_++];
    }

    // A zero-terminated UTF-16 string.
    std::wstring String() {
        const std::size_t start = offset_;
        std::size_t units = 0;
        while (ok_ && Word() != 0) ++units;
        return ok_ ? Utf16ToWide(data_.data() + start, units) : std::wstring();
    }

    // A string, or 0xFFFF and an ordinal (then `ordinal` is set and the text is empty).
    std::wstring StringOrOrdinal(int* ordinal) {
        if (!Need(2)) return {};
        if (data_[offset_] == 0xFF && data_[offset_ + 1] == 0xFF) {
            Word();
            *ordinal = Word();
            return {};
        }
        return String();
    }

    void Skip(std::size_t count) {
        if (Need(count)) offset_ += count;
    }
    // Pads to the next multiple of 4: from offset 22 it skips 2 bytes, from 24 none.
    void AlignToDword() { Skip((4 - offset_ % 4) % 4); }

private:
    bool Need(std::size_t count) {
        // Written as size minus offset so it cannot overflow; the offset never passes the size,
        // since each advance is checked here first.
        if (!ok_ || data_.size() - offset_ < count) ok_ = false;
        return ok_;
    }

    std::span<const unsigned char> data_;
    std::size_t offset_ = 0;
    bool ok_ = true;
};

// The predefined window classes that templates give by atom.
std::wstring ClassByAtom(int atom) {
    switch (atom) {
        case 0x80: return L"Button";
        case 0x81: return L"Edit";
        case 0x82: return L"Static";
        case 0x83: return L"ListBox";
        case 0x84: return L"ScrollBar";
        case 0x85: return L"ComboBox";
        default: return {};
    }
}

}  // namespace

std::wstring Utf16ToWide(const unsigned char* data, std::size_t units) {
    std::wstring text;
    text.reserve(units);
    for (std::size_t i = 0; i < units; ++i) {
        const char32_t unit = static_cast<char32_t>(data[2 * i] | (data[2 * i + 1] << 8));
        if constexpr (sizeof(wchar_t) == 2) {
            text.push_back(static_cast<wchar_t>(unit));
        } else if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units) {
            const char32_t low = static_cast<char32_t>(data[2 * i + 2] | (data[2 * i + 3] << 8));
            if (low >= 0xDC00 && low < 0xE000) {
                text.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
                ++i;
            } else {
                text.push_back(static_cast<wchar_t>(0xFFFD));
            }
        } else if (unit >= 0xD800 && unit < 0xE000) {
            text.push_back(static_cast<wchar_t>(0xFFFD));
        } else {
            text.push_back(static_cast<wchar_t>(unit));
        }
    }
    return text;
}

std::optional<DialogTemplate> ParseDialogTemplate(std::span<const unsigned char> data) {
    Reader in(data);
    if (in.Word() != 1 || in.Word() != 0xFFFF) return std::nullopt;  // version 1, DIALOGEX
    DialogTemplate dialog;
    in.Dword();  // help id
    dialog.exStyle = in.Dword();
    dialog.style = in.Dword();
    const WORD itemCount = in.Word();
    dialog.x = in.Short();
    dialog.y = in.Short();
    dialog.cx = in.Short();
    dialog.cy = in.Short();
    int ordinal = -1;
    in.StringOrOrdinal(&ordinal);  // menu
    in.StringOrOrdinal(&ordinal);  // window class
    dialog.title = in.String();
    if (dialog.style & DS_SETFONT) {
        dialog.pointSize = in.Word();
        in.Word();  // weight
        in.Byte();  // italic
        in.Byte();  // character set
        dialog.fontName = in.String();
    }
    // Stops at the first failed read; the ok() check below then refuses the whole template.
    for (WORD i = 0; i < itemCount && in.ok(); ++i) {
        in.AlignToDword();
        DialogItemTemplate item;
        in.Dword();  // help id
        item.exStyle = in.Dword();
        item.style = in.Dword();
        item.x = in.Short();
        item.y = in.Short();
        item.cx = in.Short();
        item.cy = in.Short();
        item.id = in.Dword();
        int classAtom = -1;
        item.className = in.StringOrOrdinal(&classAtom);
        // An unknown atom gives an empty class name.
        if (classAtom >= 0) item.className = ClassByAtom(classAtom);
        item.text = in.StringOrOrdinal(&item.textResource);
        // A word counting the bytes of the item's creation data, which are skipped.
        in.Skip(in.Word());  // creation data
        dialog.items.push_back(std::move(item));
    }
    if (!in.ok()) return std::nullopt;
    return dialog;
}

std::optional<DialogTemplate> LoadDialogTemplate(UINT id) {
    return ParseDialogTemplate(LoadResourceData(L"DIALOG", static_cast<int>(id)));
}

std::optional<std::wstring> StringFromTableBlock(std::span<const unsigned char> block, UINT id) {
    std::size_t offset = 0;
    for (UINT index = 0; index < 16; ++index) {
        // Each entry is a unit count and then that many UTF-16 units; for id 35 the loop skips
        // entries 0 to 2 and reads entry 3.
        if (offset + 2 > block.size()) return std::nullopt;
        const std::size_t units = block[offset] | (block[offset + 1] << 8);
        offset += 2;
        if (offset + units * 2 > block.size()) return std::nullopt;
        if (index == id % 16) {
            // A zero-length entry means the id has no string, so it gives none rather than empty
            // text.
            if (units == 0) return std::nullopt;
            return Utf16ToWide(block.data() + offset, units);
        }
        offset += units * 2;
    }
    return std::nullopt;
}

}  // namespace platform::ui
