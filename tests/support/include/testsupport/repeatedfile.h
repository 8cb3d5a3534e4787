#pragma once
// Large files for the tests and figures of file loads, written fast: a unit of bytes repeated to
// a total size (the last copy cut short).

#include <QByteArray>
#include <QFile>
#include <QString>
#include <algorithm>

namespace testsupport {

inline bool writeRepeated(const QString& path, const QByteArray& unit, qint64 total) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk;
    while (chunk.size() < (1 << 20))
        chunk += unit;
    for (qint64 written = 0; written < total; written += chunk.size())
        if (file.write(chunk.constData(), std::min<qint64>(chunk.size(), total - written)) < 0)
            return false;
    return true;
}

} // namespace testsupport
