/*
 * Checks the credits picture and the animation that draws it. The board table must hold
 * CreditsCount tiles, each a single capital letter or digit, that spell only known words and form
 * one connected group. CreditsAnimation must place and then remove each tile through the board
 * callbacks it is given. A Fixture stands in for the board with a map of squares, logs every write
 * with the fake clock's time, counts pumps and lets a test stop a run through its running flag.
 * Scripted random picks let the pause tests trace exact square choices and timings.
 */
#include "creditsfakes.h"
#include "quarnel/credits.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

using namespace quarnel;

namespace {

using creditstest::FakeClock;
using creditstest::FakeRandom;

// One logged board write: the square, the text written and the fake clock's reading at that
// moment, so a test can tell a placement from the pause that follows it.
struct Write {
    int column;
    int row;
    AnsiString text;
    std::uint32_t at;
};

struct Fixture {
    FakeClock clock;
    FakeRandom random;
    // Keyed by (column, row); a missing key reads as an empty text, so the board starts empty
    // unless a test seeds squares.
    std::map<std::pair<int, int>, AnsiString> squares;
    std::vector<Write> writes;
    // The animation's pump callback adds to pumps and then runs onPump, while running is what its
    // still-wanted check returns. A test can therefore turn running off from inside a chosen pump.
    int pumps = 0;
    bool running = true;
    std::function<void()> onPump;

    // The lambdas capture this, so the returned animation must not outlive the fixture. Place and
    // remove both go through the same read and write callbacks.
    CreditsAnimation animation() {
        return CreditsAnimation(
            clock, random,
            {[this](int c, int r) {
                 const auto it = squares.find({c, r});
                 return it == squares.end() ? AnsiString() : it->second;
             },
             [this](int c, int r, const AnsiString& text) {
                 squares[{c, r}] = text;
                 // Writes are logged even when the text is empty, so removals show up in writes
                 // while letters() stops counting them.
                 writes.push_back({c, r, text, clock.now});
             }},
            [this] {
                ++pumps;
                if (onPump)
                    onPump();
            },
            [this] { return running; });
    }
    // Counts squares whose text is not empty; a square cleared to "" stays in the map but no
    // longer counts.
    int letters() const {
        int n = 0;
        for (const auto& [square, text] : squares)
            n += !text.empty();
        return n;
    }
};

// Collects every run of two or more adjacent tiles along each row (across) or down each column. A
// lone tile is dropped, since it spells no word in that direction.
std::vector<AnsiString> runsOf(bool across) {
    std::vector<AnsiString> runs;
    for (int line = 0; line < BoardSize; ++line) {
        AnsiString run;
        // The loop goes one step past the last square and treats it as empty, so a run that
        // reaches the edge is still flushed: a word ending in the last column is pushed at i ==
        // BoardSize.
        for (int i = 0; i <= BoardSize; ++i) {
            const std::string_view tile =
                i == BoardSize ? "" : (across ? CreditsBoard[line][i] : CreditsBoard[i][line]);
            if (!tile.empty()) {
                run += tile;
                continue;
            }
            if (run.size() > 1)
                runs.push_back(run);
            run.clear();
        }
    }
    return runs;
}

} // namespace

TEST(CreditsBoard, SeventyEightTilesLaidAsWordsOfOneConnectedBoard) {
    int tiles = 0;
    std::pair<int, int> first{-1, -1};
    for (int r = 0; r < BoardSize; ++r)
        for (int c = 0; c < BoardSize; ++c) {
            // The table is indexed [row][column], the same order that runsOf and the flood fill
            // use.
            const std::string_view tile = CreditsBoard[r][c];
            if (tile.empty())
                continue;
            ASSERT_EQ(tile.size(), 1u) << c << ", " << r;
            EXPECT_TRUE((tile[0] >= 'A' && tile[0] <= 'Z') || (tile[0] >= '0' && tile[0] <= '9'))
                << c << ", " << r;
            ++tiles;
            if (first.first < 0)
                first = {c, r};
        }
    EXPECT_EQ(tiles, CreditsCount);

    // Every run of two or more tiles either way is one of the picture's words.
    const std::set<AnsiString> words = {
        "THANKS", "SOURCE", "GRATITUDE", "TEAM",    "ALSO", "SHARE", "PLAYER",   "TESTS",
        "TIPS",   "GAME",   "QUARNEL",   "CREDITS", "THE",  "BUILT", "VELLACOR", "SUPPORT"};
    for (bool across : {true, false})
        for (const AnsiString& run : runsOf(across))
            EXPECT_TRUE(words.count(run)) << run << (across ? " across" : " down");

    // And the tiles hang together as on a board.
    std::set<std::pair<int, int>> reached{first};
    std::vector<std::pair<int, int>> todo{first};
    while (!todo.empty()) {
        const auto [c, r] = todo.back();
        todo.pop_back();
        for (const auto& [dc, dr] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
            const int nc = c + dc;
            const int nr = r + dr;
            if (onBoard(nc, nr) && !CreditsBoard[nr][nc].empty() && reached.insert({nc, nr}).second)
                todo.push_back({nc, nr});
        }
    }
    EXPECT_EQ(reached.size(), static_cast<std::size_t>(CreditsCount));
}

TEST(CreditsAnimation, PlacesEachTileOnceThenEmptiesTheBoard) {
    Fixture f;
    CreditsAnimation animation = f.animation();
    EXPECT_EQ(animation.place(), CreditsCount);
    // Randomize is called once per pass: one seed for place, and a second for remove below.
    EXPECT_EQ(f.random.seeds, 1);
    ASSERT_EQ(f.writes.size(), static_cast<std::size_t>(CreditsCount));
    std::set<std::pair<int, int>> placed;
    for (const Write& w : f.writes) {
        EXPECT_EQ(w.text, CreditsBoard[w.row][w.column]);
        EXPECT_TRUE(placed.insert({w.column, w.row}).second) << "placed twice";
    }

    // Clearing the log makes the later size check count only the removal writes.
    f.writes.clear();
    EXPECT_EQ(animation.remove(), CreditsCount);
    EXPECT_EQ(f.random.seeds, 2);
    EXPECT_EQ(f.letters(), 0);
    EXPECT_EQ(f.writes.size(), static_cast<std::size_t>(CreditsCount));
}

TEST(CreditsAnimation, PausesAfterCreditsPicksOnlyWhilePlacingAfterEveryPickWhileRemoving) {
    Fixture f;
    // Row 0, column 0 holds no tile: no pause, no pump. Row 0, column 3 holds T: placed, then
    // 24 ms. The same square again: no placement, still 24 ms.
    f.squares[{3, 1}] = "I";
    std::vector<std::uint32_t> pumpTimes;
    f.onPump = [&] {
        pumpTimes.push_back(f.clock.now);
        if (pumpTimes.size() == 2)
            f.running = false;
    };
    // After the second pump running turns false, so place stops after the third pick, having
    // placed one tile.
    f.random.script = {0, 0, 0, 3, 0, 3};
    const std::uint32_t start = f.clock.now;
    EXPECT_EQ(f.animation().place(), 1);
    // FakeClock advances only while a pause idles, one tick per look, so each 24 ms pause moves it
    // by exactly 24. That gives start+24 after the placement and start+48 after the repeat pick of
    // the same square.
    EXPECT_EQ(pumpTimes, (std::vector<std::uint32_t>{start + 24, start + 48}));
    ASSERT_EQ(f.writes.size(), 1u);
    // The placement is written before its pause, at the start time.
    EXPECT_EQ(f.writes[0].at, start);

    // Removing: an empty square and a lettered one each cost 3 ms.
    Fixture g;
    g.squares[{5, 5}] = "Z";
    g.random.script = {0, 0, 5, 5};
    EXPECT_EQ(g.animation().remove(), 1);
    EXPECT_EQ(g.pumps, 2);
    // Two picks pausing 3 ms each, from the fake clock's default start of 1000, end at 1006.
    EXPECT_EQ(g.clock.now, 1000u + 6);
}

TEST(CreditsAnimation, PausesKeepTheirLengthWhenTheTickCountWraps) {
    // From 0xFFFFFFF0 the clock passes 0 and ends at 8, and the unsigned subtraction 8 -
    // 0xFFFFFFF0 still gives 24.
    for (const std::uint32_t start : {0xFFFFFFF0u, 0xFFFFFFFFu, 0u}) {
        FakeClock clock(start);
        waitTicks(clock, clock.TickCount(), 24);
        EXPECT_EQ(static_cast<std::uint32_t>(clock.now - start), 24u) << start;
    }
}

TEST(CreditsAnimation, StopsAtOnceWhenNoLongerWanted) {
    Fixture f;
    f.onPump = [&] {
        // The check runs on every pump, so running turns false at the first pump after the tenth
        // write.
        if (f.writes.size() == 10)
            f.running = false;
    };
    CreditsAnimation animation = f.animation();
    EXPECT_EQ(animation.place(), 10);
    // With running already false, remove returns 0 and the ten placed letters stay.
    EXPECT_EQ(animation.remove(), 0);
    EXPECT_EQ(f.letters(), 10);
}

TEST(CreditsAnimation, UserLettersKeepTheirSquaresAndCountAsRemovals) {
    Fixture f;
    // A letter on a credits square and one outside the picture.
    f.squares[{7, 3}] = "X";
    f.squares[{0, 0}] = "Y";
    CreditsAnimation animation = f.animation();
    // The user's X already fills one credits square, so that tile is never written and only
    // CreditsCount - 1 are placed.
    EXPECT_EQ(animation.place(), CreditsCount - 1);
    // The extra parentheses keep the comma inside std::pair{7, 3} from splitting the macro's
    // arguments.
    EXPECT_EQ(f.squares[(std::pair{7, 3})], "X");
    // 79 lettered squares: 78 removals leave one.
    EXPECT_EQ(animation.remove(), CreditsCount);
    EXPECT_EQ(f.letters(), 1);
}
