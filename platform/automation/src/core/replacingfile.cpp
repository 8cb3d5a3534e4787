#include "automation/replacingfile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A temporary file's name: the target's, ".tmp.", the writer's process id, "." and a random
// number in hex. The id tells whether its writer still runs.
QByteArray temporaryName(const QByteArray& target) {
    return target + ".tmp." + QByteArray::number(::getpid()) + '.' +
           QByteArray::number(QRandomGenerator::global()->generate(), 16);
}

// The writer's process id of a name that temporaryName gave for a target named base, else 0.
pid_t writerOf(std::string_view name, std::string_view base) {
    const std::string_view tmp = ".tmp.";
    if (name.size() <= base.size() + tmp.size() || name.substr(0, base.size()) != base ||
        name.substr(base.size(), tmp.size()) != tmp)
        return 0;
    name.remove_prefix(base.size() + tmp.size());
    const std::size_t dot = name.find('.');
    if (dot == 0 || dot == std::string_view::npos || dot > 9 || dot + 1 == name.size() ||
        name.size() - dot - 1 > 8)
        return 0;
    pid_t pid = 0;
    for (char c : name.substr(0, dot)) {
        if (c < '0' || c > '9')
            return 0;
        pid = pid * 10 + (c - '0');
    }
    for (char c : name.substr(dot + 1))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return 0;
    return pid;
}

} // namespace

ReplacingFile::ReplacingFile(const QString& target, mode_t mode, Rename rename, InPlace inPlace)
    : target_(QFile::encodeName(target)), mode_(mode), rename_(rename), inPlace_(inPlace) {}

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
    removeStaleTemporaries();
    const bool replacing = existing.st_mode != 0;
    if (inPlace_ == InPlace::WhereNeeded && replacing && existing.st_nlink > 1)
        return openInPlace();
    for (int attempt = 0; fd_ < 0; ++attempt) {
        temp_ = temporaryName(target_);
        // A new file gets mode under the umask, as any file made by open.
        fd_ = ::open(temp_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                     replacing ? 0600 : mode_);
        if (fd_ < 0 && (errno != EEXIST || attempt > 8)) {
            const int error = errno;
            temp_.clear();
            if (inPlace_ == InPlace::WhereNeeded &&
                (error == EACCES || error == EPERM || error == EROFS))
                return openInPlace();
            return error;
        }
    }
    // Held while the file is written, so that no one takes it for one left behind.
    (void)::flock(fd_, LOCK_EX | LOCK_NB);
    if (replacing && ::fchmod(fd_, existing.st_mode & 07777) != 0) {
        const int error = errno;
        discard();
        return error;
    }
    return 0;
}

int ReplacingFile::openInPlace() {
    fd_ = ::open(target_.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode_);
    if (fd_ < 0)
        return errno;
    writingInPlace_ = true;
    return 0;
}

void ReplacingFile::removeStaleTemporaries() const {
    const QFileInfo target(QFile::decodeName(target_));
    const QByteArray base = QFile::encodeName(target.fileName());
    DIR* folder = ::opendir(QFile::encodeName(target.absolutePath()).constData());
    if (!folder)
        return;
    const int dir = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        const pid_t writer = writerOf(entry->d_name, std::string_view(base.constData(),
                                                                      base.size()));
        // A writer that still runs may still be writing; one of this process is a save that
        // handles window messages while it writes.
        if (writer <= 0 || writer == ::getpid() || ::kill(writer, 0) == 0 || errno != ESRCH)
            continue;
        const int fd = ::openat(dir, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info {};
        // Only this user's files, and none that a writer holds (one whose process id this
        // system does not show, such as one in another container).
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            (void)::unlinkat(dir, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(folder);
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
    if (writingInPlace_)
        return error;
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
