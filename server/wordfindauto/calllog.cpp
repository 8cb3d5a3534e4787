#include "calllog.h"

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
    // The user's formats, read once: every row of a run is written alike.
    static const Formats formats(QLocale::system());
    return format(QDateTime::currentDateTime(), formats);
}

} // namespace vellacor
