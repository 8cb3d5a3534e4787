#include "wordfindauto/calllog.h"

#include <limits>

namespace vellacor {
namespace {

TCallLog* installedLog = nullptr;

// The long time format without its time zone: runs of "t" outside quoted text go, with the
// blanks before them.
QString withoutTimeZone(const QString& format) {
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't') {
            while (i + 1 < format.size() && format[i + 1] == u't')
                ++i;
            while (!out.isEmpty() && out.back().isSpace())
                out.chop(1);
            continue;
        }
        out += c;
    }
    return out.trimmed();
}

struct Formats {
    QLocale locale;
    QString date;
    QString time;
    explicit Formats(const QLocale& l)
        : locale(l), date(l.dateFormat(QLocale::ShortFormat)),
          time(withoutTimeZone(l.timeFormat(QLocale::LongFormat))) {}
};

AnsiString format(const QDateTime& when, const Formats& f) {
    QString text = f.locale.toString(when.date(), f.date);
    if (when.time() != QTime(0, 0))
        text += u' ' + f.locale.toString(when.time(), f.time);
    return ansi::fromQString(text);
}

// The user's locale; a machine left in the C locale gets the United States English formats, whose
// numeric short date fits the log's time columns.
QLocale userLocale() {
    const QLocale system = QLocale::system();
    if (system.language() == QLocale::C)
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return system;
}

} // namespace

TCallLog* CallLog() {
    return installedLog;
}

void SetCallLog(TCallLog* log) {
    installedLog = log;
}

AnsiString DateTimeText(const QDateTime& when, const QLocale& locale) {
    return format(when, Formats(locale));
}

AnsiString NowText() {
    // The user's formats, read once: every row of a run is written alike. The text changes once
    // a second, so it is made once a second; only in the second of midnight does the
    // millisecond decide (the date alone at exactly 00:00:00.000).
    static const Formats formats(userLocale());
    static qint64 cachedSecond = std::numeric_limits<qint64>::min();
    static bool midnightSecond = false;
    static AnsiString cached;
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    const qint64 second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    if (second == cachedSecond && !midnightSecond)
        return cached;
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(ms);
    const QTime time = now.time();
    cachedSecond = second;
    midnightSecond = time.hour() == 0 && time.minute() == 0 && time.second() == 0;
    cached = format(now, formats);
    return cached;
}

} // namespace vellacor
