#include "advgrid/editmask.h"

#include <gtest/gtest.h>

using advgrid::EditMask;

namespace {

TEST(EditMaskTest, OneUpperCaseLetter) {
    const std::optional<EditMask> mask = EditMask::parse(">L<");
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->length(), 1);
    const struct {
        char16_t typed;
        std::optional<char16_t> kept;
    } cases[] = {
        {u'q', u'Q'},
        {u'Q', u'Q'},
        {u'\u00e9', u'\u00c9'}, // e acute: a letter of the code page
        {u'\u00ff', u'\u0178'}, // y diaeresis: its capital is in the code page too
        {u'\u00b5', u'\u00b5'}, // micro sign: its capital is not, so it stays
        {u'\u00df', u'\u00df'}, // sharp s has no one-character capital
        {u'7', std::nullopt},
        {u'#', std::nullopt},
        {u'?', std::nullopt},
        {u' ', std::nullopt},
        {u'\u0436', std::nullopt}, // a Cyrillic letter cannot be stored in 8-bit text
        {u'\xd83d', std::nullopt}, // half of a surrogate pair
    };
    for (const auto& c : cases) {
        const std::optional<QChar> kept = mask->accept(0, QChar(c.typed));
        if (c.kept)
            EXPECT_EQ(kept, QChar(*c.kept)) << int(c.typed);
        else
            EXPECT_FALSE(kept) << int(c.typed);
    }
    EXPECT_FALSE(mask->accept(1, QChar(u'a')));
    EXPECT_FALSE(mask->isComplete(""));
    EXPECT_TRUE(mask->isComplete("Q"));
    EXPECT_TRUE(mask->fits("Q"));
    EXPECT_FALSE(mask->fits("q"));
    EXPECT_FALSE(mask->fits("QQ"));
    EXPECT_FALSE(mask->fits("7"));
    EXPECT_TRUE(mask->fits(""));
}

TEST(EditMaskTest, CaseSwitchesAndOptionalPositions) {
    const std::optional<EditMask> mask = EditMask::parse("L<L<>Ll");
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->length(), 4);
    EXPECT_EQ(mask->accept(0, QChar(u'a')), QChar(u'a'));
    EXPECT_EQ(mask->accept(1, QChar(u'A')), QChar(u'a'));
    EXPECT_EQ(mask->accept(2, QChar(u'B')), QChar(u'B'));
    EXPECT_TRUE(mask->isComplete("aaB"));
    EXPECT_FALSE(mask->isComplete("aa"));
}

TEST(EditMaskTest, EmptyAndUnsupportedMasks) {
    const std::optional<EditMask> empty = EditMask::parse("");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
    for (const char* mask : {"000", ">L<;1;_", "!L", "a"})
        EXPECT_FALSE(EditMask::parse(mask)) << mask;
}

} // namespace
