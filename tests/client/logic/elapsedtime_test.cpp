#include "quarnel/elapsedtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

using quarnel::elapsedTimeText;
using quarnel::TDateTime;

namespace {
constexpr double SecondsPerDay = 86400;
// A mid-afternoon date-time, so that the fraction of a day carries real rounding error.
constexpr TDateTime Start = 46000.6;
} // namespace

TEST(ElapsedTime, FromDateTimes) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0 (s) 0 (ms)"},
        {0.25, "0 (s) 250 (ms)"},
        {75.5, "15 (s) 500 (ms)"},
        {120, "0 (s) 0 (ms)"},
        {1.0004, "1 (s) 0 (ms)"},
        {59.9996, "0 (s) 0 (ms)"}, // rounds up to a whole minute
        {3599.999, "59 (s) 999 (ms)"},
        {SecondsPerDay + 3.5, "3 (s) 500 (ms)"}, // only the part within one day
        {-0.25, "0 (s) 250 (ms)"},               // a clock that went back
    };
    for (const auto& c : cases)
        EXPECT_EQ(elapsedTimeText(Start, Start + c.seconds / SecondsPerDay), c.text)
            << c.seconds << " s";

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(elapsedTimeText(Start, nan), "0 (s) 0 (ms)");
    EXPECT_EQ(elapsedTimeText(-inf, inf), "0 (s) 0 (ms)");
    // Far beyond any whole number of milliseconds: reduced to the day before it is converted
    // (1e300 days is 16192512 ms past a whole day), either way round.
    EXPECT_EQ(elapsedTimeText(0, 1e300), "52 (s) 512 (ms)");
    EXPECT_EQ(elapsedTimeText(1e300, 0), "52 (s) 512 (ms)");
}

TEST(ElapsedTime, FromMilliseconds) {
    const struct {
        std::int64_t ms;
        const char* text;
    } cases[] = {
        {0, "0 (s) 0 (ms)"},       {7, "0 (s) 7 (ms)"},
        {999, "0 (s) 999 (ms)"},   {1000, "1 (s) 0 (ms)"},
        {61001, "1 (s) 1 (ms)"},   {86400000 + 1500, "1 (s) 500 (ms)"},
        {-1500, "1 (s) 500 (ms)"}, {std::numeric_limits<std::int64_t>::min(), "55 (s) 808 (ms)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(elapsedTimeText(c.ms), c.text) << c.ms << " ms";
}
