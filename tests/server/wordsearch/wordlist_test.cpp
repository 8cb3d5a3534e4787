#include "fixtures.h"

#include <QString>

#include <random>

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

// The load reads a line of 1 to 15 capitals and CR LF as one block when 17 bytes are left, and
// every other line byte by byte; a list whose arrays take a megabyte or more is held in an arena,
// whose pages past the index go back after the load.
// Lines at the edges of the block read, and next to lines of the other kind, must load as the
// lines they are.
TEST(WordListFile, PlainLinesLoadAsTheLinesTheyAre) {
    using namespace std::string_literals;
    const std::string l15 = "ABCDEFGHIJKLMNZ", l16 = l15 + "Y", l17 = l16 + "X";
    // Lines enough after a case that its lines have 17 bytes to read.
    const std::string tail = "ONE\r\nTWO\r\nTHREE\r\nFOUR\r\nFIVE\r\n";
    std::mt19937 random(7);
    const auto word = [&](std::size_t minLength, std::size_t maxLength) {
        std::string w(std::uniform_int_distribution<std::size_t>(minLength, maxLength)(random),
                      'A');
        for (char& c : w)
            c = static_cast<char>('A' + random() % 26);
        return w;
    };
    // Long lists: plain lines only, with repeats; and every second line of another kind.
    std::string plainList, mixedList;
    const std::vector<std::string> odd = {"ice cream", "Cat", "A\"B", "\"",        " ",
                                          "",          l16,   l17,    "D\xC9J\xC0"};
    const std::vector<std::string> oddEnds = {"\r\n", "\n", "\r"};
    for (std::size_t i = 0; i < 70000; ++i) {
        plainList += (i % 7 == 3 ? l15.substr(0, 1 + i % 15) : word(1, 15)) + "\r\n";
        mixedList += word(1, 15) + "\r\n" + odd[i % odd.size()] + oddEnds[i % oddEnds.size()];
    }
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"15, 16 and 17 letters", l15 + "\r\n" + l16 + "\r\n" + l17 + "\r\n" + l15 + "\r\n" + tail},
        {"1 letter, and A and Z", "A\r\nZ\r\nAZ\r\n" + tail},
        {"a last line with fewer than 17 bytes left", l17 + "\r\nCAT\r\n"},
        {"15 letters with exactly 17 bytes left", l17 + "\r\n" + l15 + "\r\n"},
        {"15 letters with 16 bytes left", l17 + "\r\n" + l15 + "\r"},
        {"no line end at the end", "CAT\r\nDOG"},
        {"letters then CR alone, LF alone, LF CR", "CAT\rDOG\nEMU\n\rFOX\r\n" + tail},
        {"letters then a space or a zero byte", "CAT DOG\r\nEMU\r\nFOX\0GNU\r\n" + tail},
        {"lower case", "cat\r\nCat\r\ncaT\r\n" + tail},
        {"a quote open across plain lines", "\"AB\r\nCD\r\nEF\"\r\nGH\r\n" + tail},
        {"a quote open to the end", "AB\"\r\nCD\r\n" + tail},
        {"plain lines after a line end that is written out", "ZOO\nCAT\r\n" + l15 + "\r\n" + tail},
        {"a long list of plain lines", plainList},
        {"a long list, every second line plain", mixedList},
        {"a long list written out from its first line", "\n" + plainList},
    };
    const std::vector<std::string> racks = {"CAT", "ZY##", "ABCDEFGHIJKLMNZ", "EOSTR#", "AE"};
    const std::vector<std::string> patterns = {"???", "A?????????????Z", "?BCDEFGHIJKLMN?"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Words lines = SplitWordListLines(c.bytes);
        const AnsiString text = JoinWordText(lines);
        const WordIndex index = WordIndex::fromFileBytes(c.bytes);
        ASSERT_EQ(index.text(), text);
        ASSERT_EQ(index.lineCount(), lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
            ASSERT_EQ(index.line(i), lines[i]) << i;
        for (const std::string& rack : racks)
            for (int option = -1; option <= foFromRackExact; ++option)
                EXPECT_EQ(index.findRackWords(rack, option), FindRackWords(text, rack, option))
                    << rack << " / " << option;
        for (const std::string& pattern : patterns)
            EXPECT_EQ(index.findPatternWords(pattern, "ABC#"),
                      FindPatternWords(text, pattern, "ABC#"))
                << pattern;
        // The reference lookup is slow on a long list: a sample of its lines there.
        const std::size_t step = lines.size() > 100 ? 997 : 1;
        for (std::size_t i = 0; i < lines.size(); i += step) {
            AnsiString lower = lines[i];
            for (char& ch : lower)
                if (ch >= 'A' && ch <= 'Z')
                    ch = static_cast<char>(ch + 32);
            for (const AnsiString& w : {lines[i], lower, lines[i] + "S"})
                EXPECT_EQ(index.findLine(w), FindLineIgnoreCase(lines, w)) << w;
        }
    }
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
