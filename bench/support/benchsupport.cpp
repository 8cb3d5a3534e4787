/*
 * Gives the benchmarks one nanosecond clock from CLOCK_MONOTONIC, the stamp a scripted twin leaves
 * in events.log, and a message handler that drops one offscreen remark and passes all others on.
 */
#include "benchsupport.h"

#include <QFile>

#include <ctime>

namespace benchsupport {

qint64 monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

qint64 twinShownAt(const QString& home, qint64 pid) {
    QFile events(home + "/events.log");
    if (!events.open(QIODevice::ReadOnly))
        return 0;
    // Matches lines of the form "<pid> shown <ns>" and returns the number after the last space of
    // the first match, so "4211 shown 987654321" gives 987654321.
    const QByteArray prefix = QByteArray::number(pid) + " shown ";
    for (const QByteArray& line : events.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(line.lastIndexOf(' ') + 1).toLongLong();
    return 0;
}

void quietOffscreenPlatform() {
    qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            // Messages without that text go to qt_message_output, Qt's default output.
            if (!message.contains(QLatin1String("propagateSizeHints")))
                qt_message_output(type, context, message);
        });
}

} // namespace benchsupport
