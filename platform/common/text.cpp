/*
 * Converts between wide strings and UTF-8, and does case work that changes ASCII letters only.
 * WideToUtf8 reads wchar_t as UTF-16 when it is two bytes wide, joining surrogate pairs, and as
 * code points otherwise. Utf8ToWide decodes byte sequences and writes them out as UTF-16 pairs or
 * single code points by the same width test. Both directions write U+FFFD for anything they cannot
 * decode instead of failing, so neither emits a lone surrogate.
 */
#include "platform/text.h"

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Encodes one code point in 1 to 4 bytes by its range; e.g. U+00E9 is below 0x800 and becomes 0xC3
// 0xA9. Callers pass only values up to 0x10FFFF, which keeps the four-byte lead byte within
// 0xF0–0xF4.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// With a two-byte wchar_t, a code point from U+10000 up is split into a surrogate pair: U+1F600
// minus 0x10000 is 0xF600, giving 0xD83D then 0xDE00. With a four-byte wchar_t every code point is
// stored as is.
void AppendWide(std::wstring& out, char32_t c) {
    if constexpr (sizeof(wchar_t) == 2) {
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (c >> 10));
            out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
            return;
        }
    }
    out += static_cast<wchar_t>(c);
}

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

}  // namespace

std::string WideToUtf8(std::wstring_view text) {
    std::string out;
    // One byte per character is only a lower bound; longer encodings grow the string.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = static_cast<char32_t>(text[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            // Keeps 16 bits, so sign bits of a signed wchar_t cannot reach the code point.
            c &= 0xFFFF;
            // A high surrogate is joined with the next unit only if that unit is a low surrogate;
            // otherwise it stays alone and is replaced below.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
                const char32_t low = static_cast<char32_t>(text[i + 1]) & 0xFFFF;
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
        }
        // Lone surrogates, and values beyond U+10FFFF (possible with a four-byte wchar_t), become
        // U+FFFD.
        if (IsSurrogate(c) || c > 0x10FFFF) c = kReplacement;
        AppendUtf8(out, c);
    }
    return out;
}

std::wstring Utf8ToWide(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int length = 0;
        char32_t c = 0;
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            c = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            c = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            c = lead & 0x07;
        }
        // A lead byte that fits no pattern, such as a stray continuation byte or 0xF8 and above,
        // leaves length 0. A sequence cut off by the end of the text is invalid too.
        bool valid = length > 0 && i + length <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) valid = false;
            c = (c << 6) | (next & 0x3F);
        }
        // Smallest code point each length may encode, indexed by length. A smaller value is an
        // overlong form: 0xC0 0x80 decodes to 0, but two bytes need at least 0x80.
        static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (valid && (c < kMinimum[length] || c > 0x10FFFF || IsSurrogate(c))) valid = false;
        // On any error only the lead byte is consumed and one U+FFFD is written, so decoding
        // resumes at the next byte: "\xE2\x28" gives U+FFFD, then '('.
        if (!valid) {
            AppendWide(out, kReplacement);
            ++i;
            continue;
        }
        AppendWide(out, c);
        i += length;
    }
    return out;
}

// Only a–z change; accented and other non-ASCII letters are returned as they are.
wchar_t AsciiToUpper(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c; }
char AsciiToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::wstring AsciiUpper(std::wstring_view text) {
    std::wstring out(text);
    for (wchar_t& c : out) c = AsciiToUpper(c);
    return out;
}

std::string AsciiUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = AsciiToUpper(c);
    return out;
}

// Lengths must match first; then each position is compared after a–z are folded to upper case.
bool EqualsIgnoreAsciiCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiToUpper(a[i]) != AsciiToUpper(b[i])) return false;
    }
    return true;
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiToUpper(a[i]) != AsciiToUpper(b[i])) return false;
    }
    return true;
}

}  // namespace platform
