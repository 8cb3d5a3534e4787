/*
 * Checks conversion between 8-bit text in the ANSI code page and UTF-16 or QString, in both
 * directions. Each byte maps to one UTF-16 unit and back. A character the code page lacks becomes
 * a question mark. trim and upperCase also work byte by byte.
 */
#include "ansi/ansi.h"

#include <gtest/gtest.h>

namespace {

TEST(Ansi, EveryByteSurvivesTheRoundTrip) {
    for (int b = 0; b < 256; ++b) {
        const AnsiString byte(1, static_cast<char>(b));
        const std::u16string wide = ansi::toUtf16(byte);
        // Exactly one unit per byte, including bytes the code page leaves undefined, so the
        // mapping can be inverted.
        ASSERT_EQ(wide.size(), 1u) << b;
        EXPECT_EQ(ansi::fromUtf16(wide), byte) << b;
        EXPECT_EQ(ansi::fromQString(ansi::toQString(byte)), byte) << b;
    }
}

TEST(Ansi, HighBytesAreTheCodePagesCharacters) {
    struct Case {
        unsigned char byte;
        char16_t unit;
    };
    const Case cases[] = {
        {0x80, u'\u20AC'}, // euro sign
        {0x81, u'\u0081'}, // undefined: keeps its code
        {0x8A, u'\u0160'}, {0x93, u'\u201C'}, {0x9F, u'\u0178'},
        {0xA0, u'\u00A0'}, {0xE9, u'\u00E9'}, {0xFF, u'\u00FF'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ansi::charToUtf16(c.byte), c.unit) << int(c.byte);
        EXPECT_EQ(ansi::fromUtf16(std::u16string(1, c.unit)),
                  AnsiString(1, static_cast<char>(c.byte)));
    }
}

TEST(Ansi, UnmappableCharactersBecomeQuestionMarks) {
    struct Case {
        std::u16string wide;
        AnsiString narrow;
    };
    const Case cases[] = {
        {u"caf\u00E9", "caf\xE9"},
        {u"\u0416", "?"},                 // Cyrillic
        {u"a\u4E2Db", "a?b"},             // CJK
        {u"\U0001F600", "?"},             // a surrogate pair is one character
        {u"x\xD800y", "x?y"},             // a lone surrogate
        {u"\u20AC1", "\x80" "1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ansi::fromUtf16(c.wide), c.narrow);
    // The sharp s and the euro sign have code page bytes; the Greek omega has none and becomes a
    // question mark.
    EXPECT_EQ(ansi::fromQString(QString::fromUtf8("Stra\xC3\x9F" "e \xE2\x82\xAC \xCE\xA9")),
              "Stra\xDF" "e \x80 ?");
}

TEST(Ansi, TrimAndUpperCase) {
    EXPECT_EQ(ansi::trim(" \t\r\n ab c\x01 "), "ab c");
    EXPECT_EQ(ansi::trim(" \x7F "), "\x7F"); // only codes 32 and below are trimmed
    EXPECT_EQ(ansi::trim("   "), "");
    EXPECT_EQ(ansi::trim(""), "");
    // 0xE9 is not an ASCII letter, so it is left as it is.
    EXPECT_EQ(ansi::upperCase("abc#xyz\xE9?z"), "ABC#XYZ\xE9?Z"); // ASCII letters only
}

} // namespace
