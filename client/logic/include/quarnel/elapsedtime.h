#pragma once
// The elapsed-time text of a query: seconds within the minute and milliseconds.

#include "ansi/ansi.h"

#include <cstdint>

namespace quarnel {

// The platform's date-time: days since its epoch, the fraction being the time of day.
using TDateTime = double;

// "<s> (s) <ms> (ms)" of the time from start to end, rounded to whole milliseconds; only the
// part within one day counts, and of that only the seconds within the minute.
AnsiString elapsedTimeText(TDateTime start, TDateTime end);
AnsiString elapsedTimeText(std::int64_t milliseconds);

} // namespace quarnel
