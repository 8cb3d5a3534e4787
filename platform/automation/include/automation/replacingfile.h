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
    // Where a temporary file would not do, WhereNeeded writes the target itself instead, emptied
    // and then written (so a failure part way leaves the part written): when the folder lets no
    // file be made but the target may be written, and when the target has another hard link,
    // which a new file renamed over it would part from the old one. Never fails there instead.
    enum class InPlace { Never, WhereNeeded };

    // mode is the new file's permissions (before the umask) when the target does not exist; an
    // existing target's permissions carry over. A Durable rename is flushed to disk with its
    // folder, so the new file survives a crash too; an Atomic one spares that second wait, and a
    // crash may then leave the old file.
    explicit ReplacingFile(const QString& target, mode_t mode = 0666,
                           Rename rename = Rename::Durable, InPlace inPlace = InPlace::Never);
    ~ReplacingFile(); // removes the temporary file unless committed
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Each answers 0 or the errno of the failure. open fails with EISDIR for a folder and with
    // EACCES for a target that may not be written. open first removes the temporary files of
    // this target that writers killed before their commit left behind.
    int open();
    int write(const char* data, std::size_t size);
    int commit();

    // After open: whether the target itself is written.
    bool writesInPlace() const { return writingInPlace_; }

private:
    void discard();
    int openInPlace();
    void removeStaleTemporaries() const;

    QByteArray target_;
    QByteArray temp_;
    mode_t mode_;
    Rename rename_;
    InPlace inPlace_;
    bool writingInPlace_ = false;
    int fd_ = -1;
};
