/*
 * Implements the 1-based string routines on AnsiString by converting each position to a 0-based
 * index, checking it with inText before any access. positionAfter turns an index back into the
 * position after it, and gives 0 when an int cannot hold that position. maskCharMatches holds
 * WildMatch's character classes. TextBetween is built on two SearchFrom calls.
 */
#include "hyperstr/hyperstr.h"

#include <algorithm>
#include <climits>
#include <cstddef>

namespace hyperstr {
namespace {

// A 1-based position just after index i (0-based), or 0 when an int cannot hold it; texts of
// 2 GiB and more are not something the programs handle.
int positionAfter(std::size_t i) {
    // E.g. i = 4 (position 5) gives 6, the position of the next character.
    return i + 2 > static_cast<std::size_t>(INT_MAX) ? 0 : static_cast<int>(i + 2);
}

bool inText(const AnsiString& text, int pos) {
    // Valid positions run from 1 to the length; an empty text has none.
    return pos >= 1 && static_cast<std::size_t>(pos) <= text.size();
}

bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
bool isLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
unsigned char foldAscii(unsigned char c) {
    // Only lowercase ASCII is folded, to uppercase; other bytes are compared as they are.
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c;
}

bool maskCharMatches(unsigned char m, unsigned char c, bool ignoreCase) {
    switch (m) {
    case '?':
        return true;
    case '#':
        return isDigit(c);
    case '@':
        return isLetter(c);
    case '$':
        return isLetter(c) || isDigit(c);
    case '~':
        // E.g. '-' or '.' matches, a space does not.
        return !isLetter(c) && !isDigit(c) && c != ' ';
    default:
        // Never sees '*': WildMatch handles it before calling here.
        return ignoreCase ? foldAscii(m) == foldAscii(c) : m == c;
    }
}

} // namespace

AnsiString NextToken(const AnsiString& text, const AnsiString& delims, int& cursor) {
    if (!inText(text, cursor) || delims.empty()) {
        cursor = 0;
        return {};
    }
    const auto isDelim = [&](char c) { return delims.find(c) != AnsiString::npos; };
    std::size_t i = static_cast<std::size_t>(cursor) - 1;
    while (i < text.size() && isDelim(text[i]))
        ++i;
    if (i == text.size()) {
        cursor = 0;
        return {};
    }
    const std::size_t start = i;
    bool quoted = false;
    while (i < text.size()) {
        const char c = text[i];
        if (!quoted && isDelim(c))
            break;
        // The quote toggles only after the delimiter test, so an unquoted '"' that is also a
        // delimiter ends the token.
        if (c == '"')
            quoted = !quoted;
        ++i;
    }
    // E.g. text "ab,cd", delims "," and cursor 1: the token is "ab", i = 2, and the cursor becomes
    // 4, on 'c'.
    cursor = i < text.size() ? positionAfter(i) : 0;
    return text.substr(start, i - start);
}

int CountCharFrom(const AnsiString& text, char c, int start) {
    if (!inText(text, start))
        return 0;
    return static_cast<int>(std::count(text.begin() + (start - 1), text.end(), c));
}

int CharPosFrom(const AnsiString& text, char c, int start) {
    if (!inText(text, start))
        return 0;
    const std::size_t at = text.find(c, static_cast<std::size_t>(start) - 1);
    return at == AnsiString::npos ? 0 : static_cast<int>(at + 1);
}

bool WildMatch(const AnsiString& text, const AnsiString& mask, bool ignoreCase) {
    if (text.empty() || mask.empty())
        return false;
    std::size_t t = 0, m = 0;
    // The last '*' passed and the text position its run currently ends at.
    std::size_t starMask = AnsiString::npos, starText = 0;
    for (;;) {
        if (m == mask.size())
            return true;
        // A '*' first matches nothing; starText records where its run ends, so a later mismatch
        // can lengthen it.
        if (mask[m] == '*') {
            starMask = m++;
            starText = t;
            continue;
        }
        if (t < text.size() && maskCharMatches(static_cast<unsigned char>(mask[m]),
                                               static_cast<unsigned char>(text[t]), ignoreCase)) {
            ++m;
            ++t;
            continue;
        }
        // On a mismatch the last star's run takes one more text character and the mask resumes
        // after the star. E.g. text "abc", mask "*c": 'c' fails on 'a' and on 'b', then matches at
        // t = 2, and the used-up mask gives true.
        if (starMask == AnsiString::npos || starText >= text.size())
            return false;
        t = ++starText;
        m = starMask + 1;
    }
}

int DeleteChars(AnsiString& text, int index, int count) {
    const std::size_t len = text.size();
    if (len == 0 || count <= 0 || !inText(text, index))
        return static_cast<int>(len);
    const std::size_t at = static_cast<std::size_t>(index) - 1;
    // Clamped to the end, e.g. "abcdef" with index 5 and count 10: removed = 2, the text becomes
    // "abcd  " and 4 is returned.
    const std::size_t removed = std::min(static_cast<std::size_t>(count), len - at);
    std::copy(text.begin() + static_cast<std::ptrdiff_t>(at + removed), text.end(),
              text.begin() + static_cast<std::ptrdiff_t>(at));
    std::fill(text.end() - static_cast<std::ptrdiff_t>(removed), text.end(), ' ');
    return static_cast<int>(len - removed);
}

int SearchFrom(const AnsiString& text, const AnsiString& pattern, int start) {
    if (pattern.empty() || !inText(text, start))
        return 0;
    const std::size_t from = static_cast<std::size_t>(start) - 1;
    // Without '?' a plain find does the work.
    if (pattern.find('?') == AnsiString::npos) {
        const std::size_t at = text.find(pattern, from);
        return at == AnsiString::npos ? 0 : static_cast<int>(at + 1);
    }
    if (pattern.size() > text.size())
        return 0;
    for (std::size_t at = from; at + pattern.size() <= text.size(); ++at) {
        std::size_t k = 0;
        // Only '?' in the pattern is a wildcard; a '?' in the text must meet '?' or a '?' in the
        // pattern.
        while (k < pattern.size() && (pattern[k] == '?' || pattern[k] == text[at + k]))
            ++k;
        if (k == pattern.size())
            return static_cast<int>(at + 1);
    }
    return 0;
}

AnsiString TextBetween(const AnsiString& text, const AnsiString& open, const AnsiString& close,
                       int& pos) {
    // pos must lie below the length, so the last position, with no room for both markers after it,
    // answers empty.
    if (pos <= 0 || static_cast<std::size_t>(pos) >= text.size() || open.empty() || close.empty()) {
        pos = 0;
        return {};
    }
    const int opening = SearchFrom(text, open, pos);
    if (opening == 0) {
        pos = 0;
        return {};
    }
    // segment is the first index after the open marker; when it is past the end, no close search
    // is made.
    const std::size_t segment = static_cast<std::size_t>(opening) - 1 + open.size(); // 0-based
    const int closing =
        segment < text.size() ? SearchFrom(text, close, static_cast<int>(segment + 1)) : 0;
    if (closing == 0) {
        pos = 0;
        return {};
    }
    const std::size_t closeAt = static_cast<std::size_t>(closing) - 1;
    const std::size_t after = closeAt + close.size(); // 0-based index of the next character
    // E.g. text "[a]", open "[", close "]", pos 1: the open marker is at 1 and the close at 3, pos
    // becomes 4 and "a" is returned. The next call then fails the range check and answers empty.
    pos = after + 1 > static_cast<std::size_t>(INT_MAX) ? 0 : static_cast<int>(after + 1);
    return text.substr(segment, closeAt - segment);
}

} // namespace hyperstr
