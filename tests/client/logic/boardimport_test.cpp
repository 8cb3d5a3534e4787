// The board import from HTML source: finding the board table, walking its tags square by square,
// and reading a tile's letter from one tag.

#include "quarnel/boardimport.h"

#include <gtest/gtest.h>
#include <map>

using namespace quarnel;

namespace {

using Squares = std::map<std::pair<int, int>, AnsiString>; // (col, row) -> text

struct Walk {
    Squares squares;
    int pumps = 0;
    bool result = false;
};

Walk walk(const AnsiString& table, const char* openTag) {
    Walk w;
    w.result = ImportBoardTags(
        table, openTag, ">",
        [&](int col, int row, const AnsiString& text) {
            w.squares[{col, row}] = text;
        },
        [&] { ++w.pumps; });
    return w;
}

AnsiString tile(const char* open, char letter) {
    return AnsiString(open) + " SRC=\"IMAGES/TILES/" + letter + ".GIF\">";
}

AnsiString marker(const char* open, const char* marker) {
    return AnsiString(open) + " SRC=\"IMAGES" + marker + ".GIF\">";
}

// n tags: a tile on every seventh square (letters A, B, ... in turn), markers elsewhere.
AnsiString tags(const char* open, int n) {
    AnsiString text;
    for (int i = 0; i < n; ++i)
        text += i % 7 == 0 ? tile(open, static_cast<char>('A' + i / 7 % 26))
                           : marker(open, EmptyTileMarkers[i % EmptyTileMarkers.size()]);
    return text;
}

AnsiString page(const AnsiString& boardTable) {
    return "<html><body><table class=\"frame\"><tr><td>menu</td></tr></table>"
           "<TABLE ID=\"board\">" +
           boardTable + "</TABLE></body></html>";
}

} // namespace

TEST(BoardImportTest, ParseTileTag) {
    struct Case {
        const char* tag;
        const char* letter;
    } const cases[] = {
        {" SRC=\"IMAGES/TILES/Q.GIF\"", "Q"},
        {" CLASS=\"T\" SRC=\"/A/B/C/TILES/XY.PNG\" ALT=\"\"",
         "X"},                                             // the last "/", the first letter
        {" SRC=\"TILES/E.GIF\" SRC=\"TILES/F.GIF\"", "E"}, // the first SRC
        {" SRC=\"TILES/TX.GIF\"", "T"},                    // "/TX" is no marker
        {" SRC=\"IMAGES/TILES/\"", ""},                    // no "."
        {" SRC=\"IMAGES/TILES/.GIF\"", "T"}, // "/" at the end has no character after it
        {" SRC=\"Q.GIF\"", ""},              // no "/"
        {" SRC=\"/.GIF\"", ""},
        {" SRC=\"IMAGES/TILES/Q.GIF", ""}, // no closing quotation mark
        {" SRC=IMAGES/TILES/Q.GIF", ""},   // no quotation mark after SRC=
        {" SRC='IMAGES/TILES/Q.GIF'", ""},
        {"", ""},
        {" SRC=\"IMAGES/TILES/q.GIF\"", "q"}, // the table is upper-cased before, not here
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseTileTag(c.tag), c.letter) << c.tag;

    // Any marker anywhere, even beside a tile's name.
    for (const char* m : EmptyTileMarkers) {
        EXPECT_EQ(ParseTileTag(AnsiString(" SRC=\"IMAGES") + m + "/TILES/Q.GIF\""), "") << m;
        EXPECT_EQ(ParseTileTag(AnsiString(" ALT=\"") + m + "\" SRC=\"TILES/Q.GIF\""), "") << m;
    }
}

TEST(BoardImportTest, FindBoardTable) {
    int pumps = 0;
    const auto find = [&](const AnsiString& source) {
        return FindBoardTable(source, [&] { ++pumps; });
    };
    // The board as the only table: the first table is never examined.
    EXPECT_EQ(find("<table><img src=\"tiles/a.gif\"></table>"), "");
    // The second table mentioning TILES/ (in any case), upper-cased, from after "<TABLE".
    EXPECT_EQ(find("<table>x</table><table id=b><img src=\"Tiles/a.gif\"></table>"),
              " ID=B><IMG SRC=\"TILES/A.GIF\"><");
    // Tables without TILES/ are passed over, each with a pump.
    pumps = 0;
    EXPECT_EQ(find("<table>1</table><table>2</table><table>3</table><table>TILES/</table>"),
              ">TILES/<");
    EXPECT_EQ(pumps, 3);
    // Nested tables are not matched: the first "/TABLE>" ends the segment.
    EXPECT_EQ(find("<table>1</table><table><table>TILES/x</table>y</table>"), "><TABLE>TILES/X<");
    // An empty table ends the search, as does the end of the source.
    EXPECT_EQ(find("<table>1</table><TABLE/TABLE><table>TILES/</table>"), "");
    EXPECT_EQ(find("<table>1</table><table>no board</table>"), "");
    EXPECT_EQ(find("<table>1</table><table>TILES/ unclosed"), "");
    EXPECT_EQ(find(""), "");
}

TEST(BoardImportTest, WalkOfTheTags) {
    // 225 tags lay every tile letter in row order.
    const AnsiString full = tags("<INPUT", 225);
    Walk w = walk(full, "<INPUT");
    EXPECT_TRUE(w.result);
    EXPECT_EQ(w.pumps, 225);
    EXPECT_EQ(w.squares.size(), 33u); // every seventh of 225
    EXPECT_EQ((w.squares[{0, 0}]), "A");
    EXPECT_EQ((w.squares[{7, 0}]), "B");
    EXPECT_EQ((w.squares[{14, 14}]), "G"); // tag 224 = 7 * 32: the 33rd letter, 'A' + 32 % 26

    // The other opening tag finds nothing in it: one walk over an empty tag, then the end.
    w = walk(full, "<IMG");
    EXPECT_FALSE(w.result);
    EXPECT_TRUE(w.squares.empty());
    EXPECT_EQ(w.pumps, 1);

    // 210 tags succeed without touching row 14; 209 fail with their letters laid.
    w = walk(tags("<IMG", 210), "<IMG");
    EXPECT_TRUE(w.result);
    for (const auto& [square, text] : w.squares)
        EXPECT_LT(square.second, 14);
    w = walk(tags("<IMG", 209), "<IMG");
    EXPECT_FALSE(w.result);
    EXPECT_EQ((w.squares[{1, 13}]), "C"); // tag 196, the 29th letter

    // Tags after the 225th lay nothing.
    w = walk(tags("<IMG", 10000), "<IMG");
    EXPECT_TRUE(w.result);
    EXPECT_EQ(w.pumps, 10000);
    EXPECT_EQ(w.squares.size(), 33u);
}

TEST(BoardImportTest, EmptyTagEndsTheWalkExceptAsTheFirst) {
    // An empty tag in the middle ends the walk at that square.
    AnsiString table = tags("<IMG", 20) + "<IMG>" + tile("<IMG", 'Z');
    Walk w = walk(table, "<IMG");
    EXPECT_FALSE(w.result);
    EXPECT_EQ(w.pumps, 20);
    EXPECT_EQ(w.squares.count({6, 1}), 0u); // the Z after it is not laid

    // An empty first tag is walked over like any tag that shows no letter.
    w = walk("<IMG>" + tags("<IMG", 224), "<IMG");
    EXPECT_TRUE(w.result);
    EXPECT_EQ(w.pumps, 225);
    EXPECT_EQ((w.squares[{1, 0}]), "A");
}

TEST(BoardImportTest, WholePagesThroughBothSteps) {
    // Lower-case page and tile names: the upper-cased table gives upper-case letters.
    AnsiString board;
    for (int i = 0; i < 225; ++i)
        board += i == 17 ? "<img src=\"pics/tiles/k.gif\">" : "<img src=\"pics/empty.gif\">";
    const AnsiString table = FindBoardTable(page(board), [] {});
    Walk w = walk(table, "<INPUT");
    EXPECT_FALSE(w.result);
    w = walk(table, "<IMG");
    EXPECT_TRUE(w.result);
    ASSERT_EQ(w.squares.size(), 1u);
    EXPECT_EQ((w.squares[{2, 1}]), "K");
}
