#pragma once
// The system's ANSI code page, Windows-1252. The programs keep their texts as 8-bit strings of
// that page and convert at the automation boundary and at the widgets.

#include <QString>
#include <string>
#include <string_view>

using AnsiString = std::string;

namespace ansi {

// Every byte maps to one UTF-16 unit; the five bytes that the page leaves undefined map to the
// control characters of the same code, as the system does.
std::u16string toUtf16(std::string_view text);

// A unit that the page cannot hold becomes "?"; a surrogate pair counts as one character.
AnsiString fromUtf16(std::u16string_view text);

QString toQString(std::string_view text);
AnsiString fromQString(const QString& text);

char16_t charToUtf16(unsigned char c);

} // namespace ansi

namespace ansi {

// The text without its leading and trailing characters of code 32 or less.
AnsiString trim(std::string_view text);
// Upper-cases the ASCII letters a to z only; every other byte stays.
AnsiString upperCase(std::string_view text);

} // namespace ansi
