#pragma once
// A file that replaces its target only once it is complete: written as a temporary file beside
// the target, flushed to disk and renamed over it, so that a failed write, or a crash, leaves the
// old file whole and a reader sees the old file or the new one, never a part.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <sys/types.h>

class ReplacingFile {
public:
    enum class Rename { Durable, Atomic };

    // mode is the new file's permissions (before the umask) when the target does not exist; an
    // existing target's permissions carry over. A Durable rename is flushed to disk with its
    // folder, so the new file survives a crash too; an Atomic one spares that second wait, and a
    // crash may then leave the old file.
    explicit ReplacingFile(const QString& target, mode_t mode = 0666,
                           Rename rename = Rename::Durable);
    ~ReplacingFile(); // removes the temporary file unless committed
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Each answers 0 or the errno of the failure. open fails with EISDIR for a folder and with
    // EACCES for a target that may not be written.
    int open();
    int write(const char* data, std::size_t size);
    int commit();

private:
    void discard();

    QByteArray target_;
    QByteArray temp_;
    mode_t mode_;
    Rename rename_;
    int fd_ = -1;
};
