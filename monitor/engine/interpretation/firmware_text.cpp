/*
 * Prefix and substring tests on wide texts, plus two readers that take the number at the start of
 * a text. Both readers skip blanks and one sign through SkipBlanksAndSign and then consume digits.
 * ParseLeadingInteger accumulates in 64 bits and saturates at the int range. ParseLeadingDecimal
 * copies the digits and at most one point into a narrow string and hands it to std::from_chars, so
 * the result does not depend on the locale.
 */
#include "engine/interpretation/firmware_text.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

namespace oculon {
namespace {

// Space, plus the control characters from tab through carriage return.
bool IsBlank(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Skips leading blanks and reads an optional sign; returns true for a minus.
bool SkipBlanksAndSign(std::wstring_view text, std::size_t& i) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    return negative;
}

}  // namespace

bool BeginsWith(std::wstring_view text, std::wstring_view prefix) { return text.starts_with(prefix); }

// Prefixes are tried in list order; an empty list gives false.
bool BeginsWithAny(std::wstring_view text, std::initializer_list<std::wstring_view> prefixes) {
    for (const std::wstring_view prefix : prefixes) {
        if (text.starts_with(prefix)) return true;
    }
    return false;
}

bool Contains(std::wstring_view text, std::wstring_view part) { return text.find(part) != std::wstring_view::npos; }

bool ContainsAny(std::wstring_view text, std::initializer_list<std::wstring_view> parts) {
    for (const std::wstring_view part : parts) {
        if (Contains(text, part)) return true;
    }
    return false;
}

int ParseLeadingInteger(std::wstring_view text) {
    std::size_t i = 0;
    const bool negative = SkipBlanksAndSign(text, i);
    std::int64_t magnitude = 0;
    // The bound is 2147483648 after a minus, so INT_MIN can be reached, and INT_MAX otherwise. For
    // example, "-2147483649" stops at 2147483648 and returns INT_MIN.
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(INT_MIN) : INT_MAX;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        magnitude = magnitude * 10 + (text[i] - L'0');
        // Stopping at the bound keeps magnitude far from 64-bit overflow, however many digits
        // follow.
        if (magnitude >= limit) {
            magnitude = limit;
            break;
        }
    }
    return static_cast<int>(negative ? -magnitude : magnitude);
}

double ParseLeadingDecimal(std::wstring_view text) {
    std::size_t i = 0;
    const bool negative = SkipBlanksAndSign(text, i);
    std::string number;
    bool point = false;
    // Reading stops at the first character that is not a digit or the first point, so "1.2.3"
    // reads as 1.2 and "1e5" reads as 1.
    for (; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (IsDigit(c)) {
            number += static_cast<char>(c);
        } else if (c == L'.' && !point) {
            point = true;
            number += '.';
        } else {
            break;
        }
    }
    double value = 0.0;
    // The copied text holds only digits and at most one point, so the fixed format parses all of
    // it. A text with no leading digits or point leaves the copy empty, and the parse fails.
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::fixed);
    if (error == std::errc::result_out_of_range) {
        // Too many digits for a double: huge unless every digit before the point is zero.
        const bool large = number.find_first_of("123456789") < number.find('.');
        value = large ? HUGE_VAL : 0.0;
    } else if (error != std::errc() || end == number.data()) {
        return 0.0;
    }
    return negative ? -value : value;
}

}  // namespace oculon
