// The grid's delimited text without widgets: the writer's lines, the reader's lines, delimiter and
// fields, and a board written and read back.

#include "advgrid/csvtext.h"

#include <gtest/gtest.h>

using namespace advgrid;
using Lines = std::vector<std::vector<AnsiString>>;

namespace {

// Fifteen fields of one board row: the given letters from column 0, then empty squares.
std::vector<AnsiString> row(std::vector<AnsiString> letters) {
    letters.resize(15);
    return letters;
}

AnsiString written(const Lines& board) {
    AnsiString text;
    for (const auto& fields : board)
        text += csvLine(fields);
    return text;
}

} // namespace

TEST(CsvTextTest, WriterFields) {
    struct Case {
        std::vector<AnsiString> fields;
        AnsiString line;
    } const cases[] = {
        {{"", "", ""}, "\"\",\"\",\"\"\r\n"},
        {{"A", "", "Q"}, "A,\"\",Q\r\n"},
        {{"x,y"}, "\"x,y\"\r\n"},
        {{"a\r\nb,c"}, "\"a\nb,c\"\r\n"},                   // CR LF reduced to LF inside quotes
        {{"say \"hi\", then"}, "\"say \"hi\", then\"\r\n"}, // quotation marks written singly
        {{" a \r\nb"}, " a \r\nb\r\n"},                     // no comma: as it stands
    };
    for (const Case& c : cases)
        EXPECT_EQ(csvLine(c.fields), c.line) << c.line;
}

TEST(CsvTextTest, Lines) {
    using Views = std::vector<std::string_view>;
    EXPECT_EQ(csvLines(""), Views{});
    EXPECT_EQ(csvLines("A"), Views{"A"});
    EXPECT_EQ(csvLines("A\r\n"), Views{"A"});
    EXPECT_EQ(csvLines("A\r\n\r\n"), (Views{"A", ""}));
    EXPECT_EQ(csvLines("A\rB\r\nC"), (Views{"A", "B", "C"}));
    EXPECT_EQ(csvLines("A\nB\n"), Views{"A\nB\n"}); // LF alone is a character
    EXPECT_EQ(csvLines("A\r\n\nB"), (Views{"A", "\nB"}));
    EXPECT_EQ(csvLines("A\r\nB\x1A"
                       "C\r\nD"),
              (Views{"A", "B"})); // Ctrl-Z ends the text
    EXPECT_EQ(csvLines("\x1A"
                       "A"),
              Views{});
}

TEST(CsvTextTest, Delimiter) {
    struct Case {
        const char* line1;
        const char* line2;
        char delimiter;
    } const cases[] = {
        {"A,B,C", "D,E,F", ','},
        {"A;B;C", "D;E;F", ';'},
        {"A#B", "C#D", '#'},
        {"A\tB", "C\tD", '\t'},
        {"A|B", "C|D", '|'},
        {"A|B;C", "D|E;F", ';'},     // equal counts: the earlier candidate
        {"A;B;C|D", "E;F;G|H", ';'}, // the larger count
        {"A|B|C;D", "E|F|G;H", '|'}, // a later candidate with more
        {"A,B,C", "D,E", '\0'},      // counts differ
        {"A,B", "", '\0'},           // one line: its second counts as empty
        {"A,,B", "C,,D", '\0'},      // adjacent commas are not single
        {"A,,", "B,,", ','},         // the last character counts even after another
        {",A", ",B", ','},           // the first character has nothing before it
        {"", "", '\0'},
    };
    for (const Case& c : cases)
        EXPECT_EQ(csvDelimiter(c.line1, c.line2), c.delimiter) << c.line1 << " / " << c.line2;
}

TEST(CsvTextTest, Fields) {
    struct Case {
        const char* line;
        char delimiter;
        std::vector<AnsiString> fields;
    } const cases[] = {
        {"A,B,C", ',', {"A", "B", "C"}},
        {"\"\",A,\"\"", ',', {"", "A", ""}},
        {"A,,B", ',', {"A", "", "B"}},
        {"A,B,", ',', {"A", "B"}}, // nothing after a final delimiter
        {"A,\"", ',', {"A", ""}},  // a single quotation mark: an empty last field
        {"\"x,y\",Z", ',', {"x,y", "Z"}},
        {"\"a\"\"b\",c", ',', {"a\"b", "c"}}, // runs of quotation marks reduced
        {"\"ab,c", ',', {"", "c"}},           // no closing mark: empty, then on at the delimiter
        {"\"ab\"x,c", ',', {"ab", "c"}}, // text after the closing mark up to the delimiter dropped
        {"\"a\nb\",c", ',', {"a\r\nb", "c"}}, // LF becomes CR LF
        {"A|B;C", ';', {"A|B", "C"}},
        {"\"AB\"\"C\"", '\0', {"AB\"C"}}, // no delimiter: the whole line
        {"A,,,B", '\0', {"A,,,B"}},
        {"\"", '\0', {""}},
        {"", ',', {}},
        {"", '\0', {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(csvFields(c.line, c.delimiter), c.fields) << c.line;
}

TEST(CsvTextTest, FilesOfEveryShape) {
    const AnsiString fourteenCommas(14, ',');
    struct Case {
        const char* name;
        AnsiString bytes;
        Lines lines;
    } const cases[] = {
        {"semicolons", "A;B;C\r\nD;E;F\r\n", {{"A", "B", "C"}, {"D", "E", "F"}}},
        {"nothing between commas",
         "A" + fourteenCommas + "B\r\nC" + fourteenCommas + "D\r\n",
         {{"A" + fourteenCommas + "B"}, {"C" + fourteenCommas + "D"}}},
        {"one line", "\"A\"\"\"B,C\"\r\n", {{"A\"B,C"}}},
        // One line: its first quotation mark dropped, runs made one, each LF a CR LF.
        {"LF only", "\"\",A\n\"\",B\n", {{"\",A\r\n\",B\r\n"}}},
        {"semicolon before bar", "A|B;C\r\nD|E;F\r\n", {{"A|B", "C"}, {"D|E", "F"}}},
        {"comma then quotation mark", "A,\"\r\nB,C\r\n", {{"A", ""}, {"B", "C"}}},
        {"empty", "", {}},
        {"empty line in between",
         "A,B\r\nC,D\r\n\r\nE,F",
         {{"A", "B"}, {"C", "D"}, {}, {"E", "F"}}},
        {"empty second line: no delimiter", "A,B\r\n\r\nC,D\r\n", {{"A,B"}, {}, {"C,D"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseCsv(c.bytes).lines, c.lines) << c.name;
}

TEST(CsvTextTest, BoardWrittenReadsBackTheSame) {
    Lines board(15, row({}));
    board[0] = row({"", "", "", "C", "A", "T"});
    board[7][7] = "Q";
    board[14][14] = "Z";
    const AnsiString text = written(board);
    EXPECT_EQ(text.substr(0, text.find("\r\n") + 2),
              "\"\",\"\",\"\",C,A,T,\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n");
    EXPECT_EQ(parseCsv(text).lines, board);

    // An extra line end makes a sixteenth, empty line.
    EXPECT_EQ(parseCsv(text + "\r\n").lines.size(), 16u);
}

TEST(CsvTextTest, SquareWithACommaInOneRowOnlyReadsBackWithoutDelimiter) {
    Lines board(15, row({}));
    board[0][2] = "x,y";
    const CsvText read = parseCsv(written(board));
    ASSERT_EQ(read.lines.size(), 15u);
    for (const auto& fields : read.lines)
        EXPECT_EQ(fields.size(), 1u);
    // The whole line, its first and last quotation marks dropped and each run of them made one.
    AnsiString expected = "\"";
    for (int i = 0; i < 14; ++i)
        expected += ",\"";
    EXPECT_EQ(read.lines[1][0], expected);
}

// The shape counted as the bytes arrive is the one the reader builds, however the text is cut
// into the pieces read, and what it counts before the end never passes the final count, so a
// refusal on the way is one that the whole text would give.
TEST(CsvTextTest, ShapeCountedAsTheTextArrivesIsTheReadersShape) {
    const char* const texts[] = {
        "",
        "A",
        "A,B,C",                          // one line: its second counts as empty, no delimiter
        "A,B\r\nC,D,E",                   // counts differ: no delimiter
        "A,B,C\r\nD,E,F\r\nG\r\nH,I,J,K,L", // a later line wider than the first two
        "A;B\r\nC;D\r\n\r\n;;;;;;\r\n",
        "\"x,y\",Z\r\n\"a\"\"b\",c,d\r\n\"ab,c\r\n", // quoted fields, runs, no closing mark
        "A,\"\r\nB,\"\r\n\"\r\n",           // a lone quotation mark at the end of a line
        "A,B\rC,D\r\n\nE,F,G\n,H\r",        // a CR alone, an LF at a line's start and inside
        "A,B\r\nC,D\x1A,E,F,G\r\nH,I,J,K", // Ctrl-Z ends the text
        "\x1A",
        "A|B;C\r\nD|E;F\r\nG|H|I;J",
        "\r\r\r\n\r",
        "A,B,\r\nC,D,\r\n,,,,",             // nothing after a final delimiter
    };
    for (const std::string_view text : texts) {
        const CsvText read = parseCsv(text);
        std::size_t widest = 0;
        for (const auto& fields : read.lines)
            widest = std::max(widest, fields.size());
        const std::vector<std::string_view> lines = csvLines(text);
        const char delimiter = csvDelimiter(lines.empty() ? "" : lines[0],
                                            lines.size() < 2 ? "" : lines[1]);
        CsvReader reader(text);
        std::vector<AnsiString> fields;
        for (std::size_t i = 0; i < read.lines.size(); ++i) {
            ASSERT_TRUE(reader.next(fields)) << text;
            EXPECT_EQ(fields, read.lines[i]) << text;
            EXPECT_EQ(csvFieldCount(lines[i], delimiter), fields.size()) << text;
            EXPECT_EQ(csvFieldCount(lines[i], delimiter, 2), std::min<std::size_t>(fields.size(), 2))
                << text;
        }
        EXPECT_FALSE(reader.next(fields)) << text;
        // Whole, byte by byte, and in pieces of three.
        for (const std::size_t step : {text.size() + 1, std::size_t{1}, std::size_t{3}}) {
            CsvShape shape;
            for (std::size_t end = step; end < text.size(); end += step) {
                shape.scan(text.substr(0, end), false);
                ASSERT_LE(shape.lines(), read.lines.size()) << text << " at " << end;
                ASSERT_LE(shape.widest(), widest) << text << " at " << end;
            }
            shape.scan(text, true);
            EXPECT_EQ(shape.lines(), read.lines.size()) << text << " in steps of " << step;
            EXPECT_EQ(shape.widest(), widest) << text << " in steps of " << step;
        }
        // Lines wider than the count goes count as that wide.
        CsvShape narrow(2);
        narrow.scan(text, true);
        EXPECT_EQ(narrow.lines(), read.lines.size()) << text;
        EXPECT_EQ(narrow.widest(), std::min<std::size_t>(widest, 2)) << text;
    }
}
