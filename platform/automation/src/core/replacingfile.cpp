#include "automation/replacingfile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ReplacingFile::ReplacingFile(const QString& target, mode_t mode, Rename rename)
    : target_(QFile::encodeName(target)), mode_(mode), rename_(rename) {}

ReplacingFile::~ReplacingFile() {
    discard();
}

void ReplacingFile::discard() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!temp_.isEmpty())
        ::unlink(temp_.constData());
    temp_.clear();
}

int ReplacingFile::open() {
    struct stat existing {};
    if (::stat(target_.constData(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode))
            return EISDIR;
        // A file that may not be written is not replaced behind its back.
        if (::access(target_.constData(), W_OK) != 0)
            return errno;
        // A link stays a link: its file is the one replaced.
        char resolved[PATH_MAX];
        if (::realpath(target_.constData(), resolved))
            target_ = resolved;
    }
    const bool replacing = existing.st_mode != 0;
    for (int attempt = 0; fd_ < 0; ++attempt) {
        temp_ = target_ + ".tmp." + QByteArray::number(::getpid()) + '.' +
                QByteArray::number(QRandomGenerator::global()->generate(), 16);
        // A new file gets mode under the umask, as any file made by open.
        fd_ = ::open(temp_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                     replacing ? 0600 : mode_);
        if (fd_ < 0 && (errno != EEXIST || attempt > 8)) {
            const int error = errno;
            temp_.clear();
            return error;
        }
    }
    if (replacing && ::fchmod(fd_, existing.st_mode & 07777) != 0) {
        const int error = errno;
        discard();
        return error;
    }
    return 0;
}

int ReplacingFile::write(const char* data, std::size_t size) {
    if (fd_ < 0)
        return EBADF;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd_, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int ReplacingFile::commit() {
    if (fd_ < 0)
        return EBADF;
    int error = ::fsync(fd_) == 0 ? 0 : errno;
    const int closed = ::close(fd_);
    fd_ = -1;
    if (!error && closed != 0)
        error = errno;
    if (!error && ::rename(temp_.constData(), target_.constData()) != 0)
        error = errno;
    if (error) {
        discard();
        return error;
    }
    temp_.clear();
    if (rename_ == Rename::Atomic)
        return 0;
    // The rename itself reaches the disk with the folder.
    const QByteArray folder =
        QFile::encodeName(QFileInfo(QFile::decodeName(target_)).absolutePath());
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return 0;
}
