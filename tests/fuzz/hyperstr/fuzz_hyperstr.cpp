// Drives the token scan and the wildcard match with arbitrary bytes: the scan must cut the text
// into pieces that put it back together and end, and the match must agree with a plain recursive
// matcher.

#include "hyperstr/hyperstr.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

bool isDelim(const std::string& delims, char c) {
    return delims.find(c) != std::string::npos;
}

void checkTokenScan(const std::string& text, const std::string& delims, int start) {
    int cursor = start;
    std::string rebuilt;
    const bool fromStart = start == 1;
    // Each call either ends the scan or moves the cursor on, so the text bounds the calls.
    for (std::size_t calls = 0;; ++calls) {
        check(calls <= text.size() + 1);
        const int before = cursor;
        const std::string token = hyperstr::NextToken(text, delims, cursor);
        if (token.empty()) {
            check(cursor == 0);
            const bool inside = before >= 1 && static_cast<std::size_t>(before) <= text.size();
            if (inside && !delims.empty()) {
                for (std::size_t i = static_cast<std::size_t>(before) - 1; i < text.size(); ++i)
                    check(isDelim(delims, text[i]));
                rebuilt += text.substr(static_cast<std::size_t>(before) - 1);
            }
            break;
        }
        check(before >= 1 && static_cast<std::size_t>(before) <= text.size());
        // The token stands right after the delimiters at the cursor.
        std::size_t at = static_cast<std::size_t>(before) - 1;
        while (at < text.size() && isDelim(delims, text[at]))
            rebuilt += text[at++];
        check(text.compare(at, token.size(), token) == 0);
        rebuilt += token;
        // No delimiter outside a quoted stretch inside the token.
        bool quoted = false;
        for (char c : token) {
            check(quoted || !isDelim(delims, c));
            if (c == '"')
                quoted = !quoted;
        }
        const std::size_t end = at + token.size();
        if (cursor == 0) {
            check(end == text.size());
            break;
        }
        check(end < text.size() && isDelim(delims, text[end]) && !quoted);
        check(static_cast<std::size_t>(cursor) == end + 2);
        rebuilt += text[end];
    }
    if (fromStart && !delims.empty())
        check(rebuilt == text);
}

unsigned char fold(unsigned char c) {
    return c >= 'a' && c <= 'z' ? c - 32 : c;
}
bool letter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool digit(unsigned char c) {
    return c >= '0' && c <= '9';
}

bool one(unsigned char m, unsigned char c, bool ignoreCase) {
    switch (m) {
    case '?':
        return true;
    case '#':
        return digit(c);
    case '@':
        return letter(c);
    case '$':
        return letter(c) || digit(c);
    case '~':
        return !letter(c) && !digit(c) && c != ' ';
    default:
        return ignoreCase ? fold(m) == fold(c) : m == c;
    }
}

// Tries every length for every star; the memo only keeps it from taking exponential time.
struct Reference {
    const std::string& text;
    const std::string& mask;
    bool ignoreCase;
    std::vector<signed char> memo;

    bool at(std::size_t t, std::size_t m) {
        if (m == mask.size())
            return true;
        signed char& seen = memo[t * (mask.size() + 1) + m];
        if (seen >= 0)
            return seen;
        bool r;
        if (mask[m] == '*')
            r = at(t, m + 1) || (t < text.size() && at(t + 1, m));
        else
            r = t < text.size() &&
                one(static_cast<unsigned char>(mask[m]), static_cast<unsigned char>(text[t]),
                    ignoreCase) &&
                at(t + 1, m + 1);
        seen = r;
        return r;
    }
};

bool referenceMatch(const std::string& text, const std::string& mask, bool ignoreCase) {
    if (text.empty() || mask.empty())
        return false;
    Reference ref{text, mask, ignoreCase,
                  std::vector<signed char>((text.size() + 1) * (mask.size() + 1), -1)};
    return ref.at(0, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const bool ignoreCase = in.ConsumeBool();
    const int start = in.ConsumeBool() ? 1 : in.ConsumeIntegral<int>();
    const std::string small = in.ConsumeRandomLengthString(64);
    const std::string text = in.ConsumeRandomLengthString(512);

    checkTokenScan(text, small, 1);
    checkTokenScan(text, small, start);
    checkTokenScan(text, "\n\r ", 1);

    check(hyperstr::WildMatch(text, small, ignoreCase) == referenceMatch(text, small, ignoreCase));
    check(hyperstr::WildMatch(small, text, ignoreCase) == referenceMatch(small, text, ignoreCase));
    return 0;
}
