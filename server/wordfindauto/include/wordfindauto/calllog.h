#pragma once
// The log rows of the calls of IQuillbox: each call adds one row at its start and gives it its
// end time when its work is done. The log window implements TCallLog; tests record the rows.

#include "ansi/ansi.h"

#include <QDateTime>
#include <QLocale>

namespace vellacor {

// The markers of ImageList1 that the rows show.
enum TLogImage : int {
    imgRack = 0,      // GetWordRack (yellow)
    imgSelection = 1, // GetWordSelection (green)
    imgFound = 2,     // IsValidWord, the word found (magenta)
    imgAttached = 3,  // GetWordAttached (blue)
    imgNotFound = 4,  // IsValidWord, until the word is found (red)
};

class TCallLog {
public:
    virtual ~TCallLog() = default;
    // Adds a row at the end: its image, its caption (column "Selection"), its first sub-item
    // (column "Rack") and its second (column "Time"). Returns the row's number.
    virtual int AddRow(int image, const AnsiString& caption, const AnsiString& rack,
                       const AnsiString& startTime) = 0;
    virtual void SetRowImage(int row, int image) = 0;
    // Adds the row's third sub-item (column "End time").
    virtual void SetRowEndTime(int row, const AnsiString& endTime) = 0;
};

// Where the rows go; nullptr (no log) until the log window is made.
TCallLog* CallLog();
void SetCallLog(TCallLog* log);

// A date and time as the log shows it: the short date, a blank and the long time to the
// second (without a time zone); only the date at exactly midnight.
AnsiString DateTimeText(const QDateTime& when, const QLocale& locale);
// The current local date and time in the user's formats.
AnsiString NowText();

} // namespace vellacor
