#pragma once
// A clock and a random source for the credits that make a run instant and repeatable.

#include "quarnel/credits.h"

#include <deque>
#include <functional>
#include <random>

namespace creditstest {

// Time passes only while a pause waits, one millisecond per look at the clock.
class FakeClock final : public quarnel::CreditsClock {
public:
    explicit FakeClock(std::uint32_t start = 1000) : now(start) {}
    std::uint32_t TickCount() override { return now; }
    void Idle() override {
        ++now;
        if (onIdle)
            onIdle();
    }
    std::uint32_t now;
    std::function<void()> onIdle;
};

// Scripted picks first, then a fixed sequence.
class FakeRandom final : public quarnel::CreditsRandom {
public:
    void Randomize() override { ++seeds; }
    int Random(int range) override {
        if (!script.empty()) {
            const int value = script.front();
            script.pop_front();
            return value;
        }
        return std::uniform_int_distribution<int>(0, range - 1)(generator);
    }
    std::deque<int> script;
    std::mt19937 generator{12345};
    int seeds = 0;
};

} // namespace creditstest
