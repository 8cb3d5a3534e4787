#pragma once
// Two ways of doing one job, measured in turns: a round takes one sample of each, so both see
// the same load of a shared machine; the line printed gives their medians and the ratio.

#include <functional>
#include <string>

namespace benchcompare {

struct Side {
    std::string name;
    std::function<double()> sample; // one measurement, in the pair's unit
};

// Runs a warm-up round, then rounds of base and subject in turns, and prints the two medians
// and subject / base.
void comparePair(const std::string& title, const std::string& unit, const Side& base,
                 const Side& subject, int rounds);

// Microseconds that job takes, spread over count runs of it.
double microsecondsEach(int count, const std::function<void()>& job);

} // namespace benchcompare
