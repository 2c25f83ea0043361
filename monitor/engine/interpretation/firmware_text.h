// Tests and numbers on the texts a drive reports about itself. Comparisons are exact and
// ASCII-only; numbers read the same whatever the locale.
#pragma once

#include <initializer_list>
#include <string_view>

namespace oculon {

bool BeginsWith(std::wstring_view text, std::wstring_view prefix);
bool BeginsWithAny(std::wstring_view text, std::initializer_list<std::wstring_view> prefixes);
bool Contains(std::wstring_view text, std::wstring_view part);
bool ContainsAny(std::wstring_view text, std::initializer_list<std::wstring_view> parts);

// The decimal integer at the start of a text: leading blanks and one sign are allowed and
// reading stops at the first character that is not a digit; 0 when there is no digit.
// Values beyond the 32-bit range saturate.
int ParseLeadingInteger(std::wstring_view text);

// The decimal number at the start of a text: leading blanks, one sign, digits and one
// decimal point; 0 when the text does not start with a number.
double ParseLeadingDecimal(std::wstring_view text);

}  // namespace oculon
