#pragma once
// The credits that play on the board: a fixed picture of words laid like tiles, placed square by
// square at random and then taken away again, with the clock and the random source injectable.

#include "ansi/ansi.h"
#include "quarnel/scoring.h"

#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <string_view>

namespace quarnel {

// Row by row like the board: CreditsBoard[row][column]; "" where no tile lies.
extern const std::array<std::array<std::string_view, BoardSize>, BoardSize> CreditsBoard;
inline constexpr int CreditsCount = 78; // the tiles of CreditsBoard

inline constexpr std::uint32_t PlacePauseMs = 24;
inline constexpr std::uint32_t RemovePauseMs = 3;

// The millisecond tick count, which wraps at 2^32.
class CreditsClock {
public:
    virtual ~CreditsClock() = default;
    virtual std::uint32_t TickCount() = 0;
    // Called between two readings of a pause that has not ended yet.
    virtual void Idle() = 0;
};

// Picks rows and columns.
class CreditsRandom {
public:
    virtual ~CreditsRandom() = default;
    // Seeds the generator from the clock.
    virtual void Randomize() = 0;
    // Uniformly from 0 to range - 1.
    virtual int Random(int range) = 0;
};

// The real ones: the system's millisecond tick and a generator seeded from the time of day.
class SystemCreditsClock final : public CreditsClock {
public:
    std::uint32_t TickCount() override;
    void Idle() override;
};
class SystemCreditsRandom final : public CreditsRandom {
public:
    void Randomize() override;
    int Random(int range) override;

private:
    std::mt19937 generator_;
};

// Waits until the tick count, modulo 2^32, has moved on by at least ms since noted.
void waitTicks(CreditsClock& clock, std::uint32_t noted, std::uint32_t ms);

// The animation's two phases over a board it reads and writes through callbacks. pump handles
// the pending window messages once; running tells whether the animation is still wanted (File|New
// says no).
struct CreditsBoardAccess {
    BoardText read;
    std::function<void(int column, int row, const AnsiString& text)> write;
};

class CreditsAnimation {
public:
    CreditsAnimation(CreditsClock& clock, CreditsRandom& random, CreditsBoardAccess board,
                     std::function<void()> pump, std::function<bool()> running);

    // Places the picture's tiles on empty squares until all are placed, none of their squares is
    // empty or the animation is no longer wanted. Returns the number placed.
    int place();
    // Empties lettered squares until 78 are emptied, the board is empty or the animation is no
    // longer wanted. Returns the number emptied.
    int remove();

private:
    bool creditsSquareEmpty() const;
    bool anyLetter() const;

    CreditsClock& clock_;
    CreditsRandom& random_;
    CreditsBoardAccess board_;
    std::function<void()> pump_;
    std::function<bool()> running_;
};

} // namespace quarnel
