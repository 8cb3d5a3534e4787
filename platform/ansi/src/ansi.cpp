/*
 * Converts between 8-bit Windows-1252 text and UTF-16, one unit per byte. Bytes below 0x80 and
 * from 0xA0 up keep their code; 0x80..0x9F go through kHigh, indexed by the byte minus 0x80.
 * toByte searches that table in reverse and gives -1 for units the page lacks, which fromUtf16
 * writes as "?". trim and upperCase work on the bytes alone.
 */
#include "ansi/ansi.h"

#include <array>

namespace ansi {
namespace {

// 0x80..0x9F of Windows-1252; the undefined bytes keep their own code.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Returns int so that -1 can mean the page has no byte for u.
int toByte(char16_t u) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return u;
    for (std::size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == u)
            return static_cast<int>(0x80 + i);
    return -1;
}

bool isHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

} // namespace

char16_t charToUtf16(unsigned char c) {
    if (c >= 0x80 && c < 0xA0)
        return kHigh[c - 0x80];
    return c;
}

std::u16string toUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    // The output always has exactly as many units as the input has bytes.
    for (char c : text)
        out.push_back(charToUtf16(static_cast<unsigned char>(c)));
    return out;
}

AnsiString fromUtf16(std::u16string_view text) {
    // Written in place: a page of a megabyte or more comes through here.
    AnsiString out(text.size(), '\0');
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (u < 0x80) {
            out[n++] = static_cast<char>(u);
            continue;
        }
        // A surrogate without its partner falls through to toByte, which finds no byte, so it also
        // becomes "?".
        if (isHighSurrogate(u) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            out[n++] = '?';
            ++i;
            continue;
        }
        const int b = toByte(u);
        out[n++] = b < 0 ? '?' : static_cast<char>(b);
    }
    out.resize(n);
    return out;
}

QString toQString(std::string_view text) {
    const std::u16string wide = toUtf16(text);
    return QString(reinterpret_cast<const QChar*>(wide.data()),
                   static_cast<qsizetype>(wide.size()));
}

AnsiString fromQString(const QString& text) {
    return fromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                         static_cast<std::size_t>(text.size())));
}

} // namespace ansi

namespace ansi {

AnsiString trim(std::string_view text) {
    std::size_t b = 0, e = text.size();
    // Code 32 or less includes NUL, tab, newline and space. Text made only of these ends with b
    // equal to e and gives an empty string.
    while (b < e && static_cast<unsigned char>(text[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32)
        --e;
    return AnsiString(text.substr(b, e - b));
}

AnsiString upperCase(std::string_view text) {
    AnsiString out(text);
    // Without a branch, so that the loop runs many bytes at a time.
    for (char& c : out)
        c = static_cast<char>(c - (static_cast<unsigned char>(c - 'a') < 26 ? 32 : 0));
    return out;
}

} // namespace ansi
