/*
 * Animates a fixed letter layout onto a board and then off it again. CreditsAnimation draws random
 * squares from an injected CreditsRandom and reads and writes them through CreditsBoardAccess. It
 * paces each step with an injected CreditsClock through waitTicks and calls pump after each step
 * so the caller can handle events. The caller's running check ends either loop early.
 * SystemCreditsClock and SystemCreditsRandom are the real-time implementations; place and remove
 * each return how many squares they changed.
 */
#include "quarnel/credits.h"

#include <chrono>
#include <thread>

namespace quarnel {

// clang-format off
const std::array<std::array<std::string_view, BoardSize>, BoardSize> CreditsBoard = {{
    {"",  "",  "",  "T", "",  "",  "",  "",  "",  "",  "",  "",  "",  "",  "" },
    {"",  "",  "",  "I", "",  "",  "",  "",  "T", "H", "A", "N", "K", "S", "" },
    {"",  "",  "",  "P", "",  "",  "",  "",  "H", "",  "L", "",  "",  "U", "" },
    {"",  "",  "",  "S", "O", "U", "R", "C", "E", "",  "S", "",  "",  "P", "" },
    {"",  "",  "",  "",  "",  "",  "",  "R", "",  "",  "O", "",  "",  "P", "" },
    {"",  "",  "",  "",  "",  "Q", "",  "E", "",  "",  "",  "",  "",  "O", "" },
    {"",  "",  "",  "",  "",  "U", "",  "D", "",  "B", "",  "V", "",  "R", "" },
    {"",  "",  "",  "G", "R", "A", "T", "I", "T", "U", "D", "E", "",  "T", "" },
    {"",  "",  "",  "A", "",  "R", "",  "T", "",  "I", "",  "L", "",  "",  "" },
    {"T", "E", "A", "M", "",  "N", "",  "S", "",  "L", "",  "L", "",  "",  "" },
    {"E", "",  "",  "E", "",  "E", "",  "",  "",  "T", "",  "A", "L", "S", "O"},
    {"S", "",  "",  "",  "",  "L", "",  "",  "",  "",  "",  "C", "",  "",  "" },
    {"T", "",  "",  "",  "",  "",  "",  "",  "",  "",  "",  "O", "",  "",  "" },
    {"S", "H", "A", "R", "E", "",  "P", "L", "A", "Y", "E", "R", "",  "",  "" },
    {"",  "",  "",  "",  "",  "",  "",  "",  "",  "",  "",  "",  "",  "",  "" },
}};
// clang-format on

std::uint32_t SystemCreditsClock::TickCount() {
    using namespace std::chrono;
    // Truncating the steady-clock milliseconds to 32 bits makes the count wrap, which waitTicks
    // tolerates.
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SystemCreditsClock::Idle() {
    // The pause handles no messages, but it need not spin a core either.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void SystemCreditsRandom::Randomize() {
    // Seeding from the wall clock gives each place or remove run its own square order, since both
    // seed on entry.
    generator_.seed(static_cast<std::mt19937::result_type>(
        std::chrono::system_clock::now().time_since_epoch().count()));
}

int SystemCreditsRandom::Random(int range) {
    // Uniform over 0..range-1, so range must be at least 1 for the bounds to be ordered.
    return std::uniform_int_distribution<int>(0, range - 1)(generator_);
}

// The caller notes the start tick, so work done before the call counts toward the pause; e.g.
// noted 4294967290 and now 10 give 16 ms elapsed.
void waitTicks(CreditsClock& clock, std::uint32_t noted, std::uint32_t ms) {
    // Unsigned subtraction is modulo 2^32, so a wrap of the tick count shortens no pause.
    while (static_cast<std::uint32_t>(clock.TickCount() - noted) < ms)
        clock.Idle();
}

CreditsAnimation::CreditsAnimation(CreditsClock& clock, CreditsRandom& random,
                                   CreditsBoardAccess board, std::function<void()> pump,
                                   std::function<bool()> running)
    : clock_(clock), random_(random), board_(std::move(board)), pump_(std::move(pump)),
      running_(std::move(running)) {}

// CreditsBoard is indexed [row][column] while read takes (column, row); true while any square that
// has a layout letter is still blank on the board.
bool CreditsAnimation::creditsSquareEmpty() const {
    for (int r = 0; r < BoardSize; ++r)
        for (int c = 0; c < BoardSize; ++c)
            if (!CreditsBoard[r][c].empty() && board_.read(c, r).empty())
                return true;
    return false;
}

// Scans the whole board, not just layout squares, so remove also clears letters that place did not
// write.
bool CreditsAnimation::anyLetter() const {
    for (int r = 0; r < BoardSize; ++r)
        for (int c = 0; c < BoardSize; ++c)
            if (!board_.read(c, r).empty())
                return true;
    return false;
}

// Draws that land on a blank layout square retry at once with no pause or pump, while draws on an
// already filled letter square still pause. The loop stops after CreditsCount placements, once
// every letter square is filled, or when running turns false.
int CreditsAnimation::place() {
    random_.Randomize();
    int placed = 0;
    while (placed < CreditsCount && creditsSquareEmpty() && running_()) {
        const int row = random_.Random(BoardSize);
        const int column = random_.Random(BoardSize);
        const std::string_view tile = CreditsBoard[row][column];
        if (tile.empty())
            continue;
        // The tick is taken before the write, so the write's own time is part of PlacePauseMs.
        const std::uint32_t noted = clock_.TickCount();
        if (board_.read(column, row).empty()) {
            board_.write(column, row, AnsiString(tile));
            ++placed;
        }
        waitTicks(clock_, noted, PlacePauseMs);
        pump_();
    }
    return placed;
}

// Every draw pauses RemovePauseMs and pumps, even one that hits a blank square; the loop stops
// after CreditsCount removals, on an empty board, or when running turns false.
int CreditsAnimation::remove() {
    random_.Randomize();
    int removed = 0;
    while (removed < CreditsCount && anyLetter() && running_()) {
        const int row = random_.Random(BoardSize);
        const int column = random_.Random(BoardSize);
        if (!board_.read(column, row).empty()) {
            board_.write(column, row, AnsiString());
            ++removed;
        }
        waitTicks(clock_, clock_.TickCount(), RemovePauseMs);
        pump_();
    }
    return removed;
}

} // namespace quarnel
