/*
 * Parses the two WQL forms the simulation answers, SELECT list or * FROM class and ASSOCIATORS OF
 * {Class.Key=literal} WHERE AssocClass or ResultClass = class. A Reader moves one cursor through
 * the text. Any deviation, trailing text included, yields nullopt, and a query is returned only
 * after the whole text is read. Keywords compare case-insensitively.
 */
#include "wql_parser.h"

#include "platform/text.h"

namespace sim::wmi {
namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }
// Names start with an ASCII letter or underscore and may continue with digits, so
// "Win32_PnPEntity" is one name and "32bit" is none.
bool IsNameStart(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || c == L'_'; }
bool IsNamePart(wchar_t c) { return IsNameStart(c) || (c >= L'0' && c <= L'9'); }

// Reads the query from left to right; every read either takes what it asks for or fails.
class Reader {
public:
    explicit Reader(std::wstring_view text) : text_(text) {}

    // Trailing blanks are skipped first, so blanks after the last token are allowed.
    bool AtEnd() {
        SkipBlanks();
        return at_ == text_.size();
    }
    // Reports whether any blank was consumed, which lets callers demand at least one.
    bool SkipBlanks() {
        const std::size_t start = at_;
        while (at_ < text_.size() && IsBlank(text_[at_])) ++at_;
        return at_ > start;
    }
    // No blanks are skipped: the character must come next.
    bool Take(wchar_t c) {
        if (at_ == text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    std::optional<std::wstring> Name() {
        if (at_ == text_.size() || !IsNameStart(text_[at_])) return std::nullopt;
        const std::size_t start = at_;
        while (at_ < text_.size() && IsNamePart(text_[at_])) ++at_;
        return std::wstring(text_.substr(start, at_ - start));
    }
    // A keyword is a whole name: "FROMX" is not "FROM".
    bool Keyword(std::wstring_view keyword) {
        const std::size_t start = at_;
        // Restores the cursor on a mismatch, so ParseWql can try SELECT and then ASSOCIATORS from
        // the same place.
        const auto name = Name();
        if (name && platform::EqualsIgnoreAsciiCase(*name, keyword)) return true;
        at_ = start;
        return false;
    }
    // Blanks, then a keyword, then at least one blank.
    bool KeywordThenBlank(std::wstring_view keyword) {
        SkipBlanks();
        return Keyword(keyword) && SkipBlanks();
    }
    // A single-quoted literal takes everything up to the next single quote, with no escapes. A
    // double-quoted literal allows only backslash-backslash and backslash-quote, each giving the
    // second character. An unterminated literal or any other escape fails.
    std::optional<std::wstring> Literal() {
        if (Take(L'\'')) {
            const std::size_t end = text_.find(L'\'', at_);
            if (end == std::wstring_view::npos) return std::nullopt;
            std::wstring value(text_.substr(at_, end - at_));
            at_ = end + 1;
            return value;
        }
        if (!Take(L'"')) return std::nullopt;
        std::wstring value;
        while (at_ < text_.size()) {
            const wchar_t c = text_[at_++];
            if (c == L'"') return value;
            if (c == L'\\') {
                if (at_ == text_.size() || (text_[at_] != L'\\' && text_[at_] != L'"')) return std::nullopt;
                value += text_[at_++];
            } else {
                value += c;
            }
        }
        return std::nullopt;
    }

private:
    std::wstring_view text_;
    std::size_t at_ = 0;
};

std::optional<WqlQuery> ParseSelect(Reader& reader) {
    SelectQuery query;
    reader.SkipBlanks();
    // Properties are names separated by commas with optional blanks; an empty item or a trailing
    // comma fails at Name.
    if (!reader.Take(L'*')) {
        for (;;) {
            reader.SkipBlanks();
            auto property = reader.Name();
            if (!property) return std::nullopt;
            query.properties.push_back(std::move(*property));
            reader.SkipBlanks();
            if (!reader.Take(L',')) break;
        }
    }
    // Blanks before FROM are optional, so "SELECT*FROM Win32_DiskDrive" parses, but at least one
    // blank must follow FROM.
    if (!reader.KeywordThenBlank(L"FROM")) return std::nullopt;
    auto className = reader.Name();
    // Only blanks may follow the class name, so a WHERE clause is refused.
    if (!className || !reader.AtEnd()) return std::nullopt;
    query.className = std::move(*className);
    return query;
}

// {Class.Key=literal}, with no blank inside the braces but those of the literal.
std::optional<WqlQuery> ParseAssociators(Reader& reader) {
    AssociatorsQuery query;
    if (!reader.KeywordThenBlank(L"OF") || !reader.Take(L'{')) return std::nullopt;
    auto sourceClass = reader.Name();
    if (!sourceClass || !reader.Take(L'.')) return std::nullopt;
    auto keyProperty = reader.Name();
    if (!keyProperty || !reader.Take(L'=')) return std::nullopt;
    auto keyValue = reader.Literal();
    if (!keyValue || !reader.Take(L'}')) return std::nullopt;
    // A blank is required between '}' and WHERE, and another after WHERE.
    if (!reader.SkipBlanks() || !reader.KeywordThenBlank(L"WHERE")) return std::nullopt;
    if (reader.Keyword(L"AssocClass")) {
        query.filter = AssociatorsQuery::Filter::AssocClass;
    } else if (reader.Keyword(L"ResultClass")) {
        query.filter = AssociatorsQuery::Filter::ResultClass;
    } else {
        return std::nullopt;
    }
    // Blanks on either side of '=' are optional.
    reader.SkipBlanks();
    if (!reader.Take(L'=')) return std::nullopt;
    reader.SkipBlanks();
    auto filterClass = reader.Name();
    if (!filterClass || !reader.AtEnd()) return std::nullopt;
    query.sourceClass = std::move(*sourceClass);
    query.keyProperty = std::move(*keyProperty);
    query.keyValue = std::move(*keyValue);
    query.filterClass = std::move(*filterClass);
    return query;
}

}  // namespace

std::optional<WqlQuery> ParseWql(std::wstring_view text) {
    Reader reader(text);
    reader.SkipBlanks();
    // Leading blanks are allowed and the keyword needs no blank after it; each form's parser
    // decides what may follow.
    if (reader.Keyword(L"SELECT")) return ParseSelect(reader);
    if (reader.Keyword(L"ASSOCIATORS")) return ParseAssociators(reader);
    return std::nullopt;
}

}  // namespace sim::wmi
