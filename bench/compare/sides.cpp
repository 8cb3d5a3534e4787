/*
 * Measures two sides of one job in turns and reports them. comparePair takes one unrecorded sample
 * of each side, then for each round one sample of base and then one of subject, and prints both
 * medians with the ratio subject / base. Sides usually make their samples with microsecondsEach.
 */
#include "sides.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace benchcompare {
namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    // For an odd count the middle value is taken; for an even count, the mean of the two middle
    // values, so {1, 2, 3, 4} gives 2.5.
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

void comparePair(const std::string& title, const std::string& unit, const Side& base,
                 const Side& subject, int rounds) {
    base.sample();
    subject.sample();
    std::vector<double> a, b;
    for (int r = 0; r < rounds; ++r) {
        a.push_back(base.sample());
        b.push_back(subject.sample());
    }
    const double ma = median(a), mb = median(b);
    std::printf("%s (%d rounds)\n  %-46s %12.1f %s\n  %-46s %12.1f %s   x%.2f\n", title.c_str(),
                rounds, base.name.c_str(), ma, unit.c_str(), subject.name.c_str(), mb, unit.c_str(),
                ma > 0 ? mb / ma : 0.0);
    std::fflush(stdout);
}

double microsecondsEach(int count, const std::function<void()>& job) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        job();
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(t1 - t0).count() / count;
}

} // namespace benchcompare
