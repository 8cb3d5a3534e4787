#include "quarnel/elapsedtime.h"

#include <cmath>
#include <string>

namespace quarnel {

namespace {
constexpr std::int64_t MSecsPerDay = 24 * 60 * 60 * 1000;
}

AnsiString elapsedTimeText(TDateTime start, TDateTime end) {
    // A date-time's time of day is the magnitude of its fraction, so a clock that went back
    // still gives a duration. Reduce in floating point first: no conversion can overflow.
    double ms = std::round(std::fabs(end - start) * static_cast<double>(MSecsPerDay));
    if (!std::isfinite(ms))
        ms = 0;
    ms = std::fmod(ms, static_cast<double>(MSecsPerDay));
    return elapsedTimeText(static_cast<std::int64_t>(ms));
}

AnsiString elapsedTimeText(std::int64_t milliseconds) {
    std::int64_t withinDay = milliseconds % MSecsPerDay;
    if (withinDay < 0)
        withinDay = -withinDay;
    const std::int64_t seconds = withinDay / 1000 % 60;
    const std::int64_t millis = withinDay % 1000;
    return std::to_string(seconds) + " (s) " + std::to_string(millis) + " (ms)";
}

} // namespace quarnel
