#include "fixtures.h"

#include <QString>

using namespace wordsearch;
using namespace wordsearch::testing;

TEST(WordListLines, FollowTheLineEndRules) {
    using namespace std::string_literals;
    struct Case {
        std::string bytes;
        Words lines;
    };
    const std::vector<Case> cases = {
        {"CAT\r\nDOG\r\n", {"CAT", "DOG"}},
        {"CAT\nDOG\n", {"CAT", "DOG"}},
        {"CAT\rDOG\r", {"CAT", "DOG"}},
        {"CAT\r\nDOG", {"CAT", "DOG"}},
        {"CAT\n\rDOG", {"CAT", "", "DOG"}},
        {"CAT\r\n\r\nDOG\r\n", {"CAT", "", "DOG"}},
        {"\r\nCAT", {"", "CAT"}},
        {"\n", {""}},
        {"\r\r", {"", ""}},
        {"", {}},
        {"CAT\r\nD\0G\r\nEGG\r\n"s, {"CAT", "D"}},
        {"\0CAT"s, {}},
        {" CAT \r\nice cream\r\n", {" CAT ", "ice cream"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(SplitWordListLines(c.bytes), c.lines);
        // The index made straight from the bytes holds the same lines and joined text.
        const WordIndex index = WordIndex::fromFileBytes(c.bytes);
        Words lines;
        for (std::size_t i = 0; i < index.lineCount(); ++i)
            lines.emplace_back(index.line(i));
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(index.text(), JoinWordText(c.lines));
    }
    EXPECT_EQ(JoinWordText({"CAT", "", "DOG"}), "CAT\r\n\r\nDOG\r\n");
    EXPECT_EQ(JoinWordText({}), "");
}

TEST(WholeLineLookup, IgnoresCaseOnWholeLines) {
    struct Case {
        Words lines;
        AnsiString word;
        int index;
    };
    const std::vector<Case> cases = {
        {{"CAT", "DOG"}, "dog", 1},
        {{"CAT", "DOG"}, "DOGS", -1},
        {{"CAT", "DOG"}, "DOG ", -1},
        {{"CAT ", "DOG"}, "cat ", 0},
        {{"CAT", "", "DOG"}, "", 1},
        {{"CAT", "DOG"}, "", -1},
        {{"DOG", "dog", "DOG"}, "Dog", 0},
        {{}, "CAT", -1},
        {{"ICE CREAM"}, "ice cream", 0},
        {{"ICE CREAM"}, "ICE", -1},
        // Windows-1252 letters fold too: é/É, š/Š, ÿ/Ÿ; ß has no single upper-case partner.
        {{"CAF\xC9"}, "caf\xE9", 0},
        {{"\x8A"}, "\x9A", 0},
        {{"\x9F"}, "\xFF", 0},
        {{"SS"}, "\xDF", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.lines) + " / " + c.word);
        EXPECT_EQ(BothForms(c.lines).line(c.word), c.index);
    }
}

// The fast lookup folds byte by byte; that must agree with the locale comparison for every pair
// of bytes, which also settles it for longer strings of equal length. Lists in rising and falling
// order find the first and the last byte of each class of equal bytes.
TEST(WholeLineLookup, FoldsEveryByteAsTheLocaleComparisonDoes) {
    for (const bool rising : {true, false}) {
        Words lines;
        for (int b = 0; b < 256; ++b)
            lines.emplace_back(1, static_cast<char>(rising ? b : 255 - b));
        const WordIndex index(lines);
        for (int a = 0; a < 256; ++a) {
            const AnsiString word(1, static_cast<char>(a));
            int expected = -1;
            for (int i = 0; i < 256 && expected < 0; ++i)
                if (QString::compare(ansi::toQString(word), ansi::toQString(lines[i]),
                                     Qt::CaseInsensitive) == 0)
                    expected = i;
            EXPECT_EQ(index.findLine(word), expected) << "byte " << a;
            EXPECT_EQ(FindLineIgnoreCase(lines, word), expected) << "byte " << a;
        }
    }
}
