// The times in the rows of the call log.

#include "wordfindauto/calllog.h"

#include <QDateTime>
#include <QLocale>

#include <gtest/gtest.h>

// Each row formats a time on 5 March 2024 in one locale: exactly midnight drops the time, while
// one millisecond past midnight still prints 12:00:00 AM. So the test tells a zero time from a
// sub-second one, and the en_GB row shows that locale's four-digit year.
TEST(VellacorLogTimes, ShortDateBlankLongTimeAndOnlyTheDateAtMidnight) {
    const QDate day(2024, 3, 5);
    const struct {
        const char* locale;
        QTime time;
        const char* text;
    } cases[] = {
        {"en_US", QTime(14, 7, 9), "3/5/24 2:07:09 PM"},
        {"en_US", QTime(0, 0, 1), "3/5/24 12:00:01 AM"},
        {"en_US", QTime(0, 0), "3/5/24"},
        {"en_US", QTime(0, 0, 0, 1), "3/5/24 12:00:00 AM"},
        {"de_DE", QTime(14, 7, 9), "05.03.24 14:07:09"},
        {"de_DE", QTime(0, 0), "05.03.24"},
        {"en_GB", QTime(23, 59, 59), "05/03/2024 23:59:59"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vellacor::DateTimeText(QDateTime(day, c.time), QLocale(c.locale)), c.text)
            << c.locale;
}
