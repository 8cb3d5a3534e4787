/*
 * Loads the word list file into a shared, read-only index and keeps one finder object built over
 * it. readAndIndex reads the whole file and indexes it; PrefetchWordData starts that on another
 * thread, and LoadWordData takes that result when the path matches or else reads in place. A
 * failed read still installs an empty list and the finder before EFOpenError is raised.
 * FreeWordData drops both.
 */
#include "wordfindauto/worddata.h"

#include "automation/exceptions.h"
#include "wordfindauto/wordfindauto.h"
#include "wordsearch/memory.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>
#include <fcntl.h>
#include <future>
#include <new>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace vellacor {
namespace {

TWordText loadedList;
ComPtr<TQuillbox> sharedFinder;

const TWordText& emptyList() {
    // Built once on first use and shared by every failed load.
    static const TWordText empty =
        std::make_shared<const wordsearch::WordIndex>(std::vector<AnsiString>{});
    return empty;
}

// The whole file, or nothing when it cannot be opened or read; std::length_error or
// std::bad_alloc for one too large to hold.
std::optional<std::string> readWholeFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    std::string bytes;
    struct stat info {};
    // Only regular files are read; a directory or pipe gives nothing.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (ok) {
        // The size from fstat only sizes the buffer; the loop below still reads to end of file.
        wordsearch::reserveWritable(bytes, static_cast<std::size_t>(info.st_size));
        char buffer[1 << 16];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // Zero bytes means end of file; a negative count other than EINTR fails the whole
                // read.
                ok = n == 0;
                break;
            }
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
    }
    if (!ok)
        return std::nullopt;
    return bytes;
}

} // namespace

const TWordText& WordList() {
    return loadedList;
}

const AnsiString& WordText() {
    static const AnsiString none;
    // Before any load, or after FreeWordData, this is an empty string.
    return loadedList ? loadedList->text() : none;
}

TQuillbox* SharedFinder() {
    return sharedFinder.get();
}

TQuillbox* EnsureSharedFinder(TWordText text) {
    // Only the first call creates the finder; later calls ignore text, so an existing finder keeps
    // its earlier list.
    if (!sharedFinder)
        sharedFinder = TQuillbox::CreateWithText(std::move(text));
    return sharedFinder.get();
}

QString WordListPath(const QString& programPath) {
    // For example, "/opt/app/server" gives "/opt/app/twx.txt".
    return QFileInfo(programPath).absolutePath() + QStringLiteral("/twx.txt");
}

TWordText WordTextFromBytes(std::string bytes) {
    return std::make_shared<const wordsearch::WordIndex>(
        wordsearch::WordIndex::fromFileBytes(std::move(bytes)));
}

namespace {

struct ReadList {
    TWordText list; // null when the file could not be read
    std::optional<AnsiString> failure;
};

ReadList readAndIndex(const QString& path) {
    const AnsiString shownPath = ansi::fromQString(path);
    try {
        std::optional<std::string> bytes = readWholeFile(path);
        if (!bytes)
            return {nullptr, "Cannot open file " + shownPath};
        return {WordTextFromBytes(std::move(*bytes)), std::nullopt};
    } catch (const std::length_error&) {
    } catch (const std::bad_alloc&) {
    }
    // Reached only from the two catches: the file's size or the index would not fit in memory.
    return {nullptr, "Word list too large: " + shownPath};
}

struct Prefetch {
    QString path;
    std::future<ReadList> result;
};
std::optional<Prefetch> prefetched;

} // namespace

void PrefetchWordData(const QString& path) {
    // Replacing an earlier prefetch destroys its future, which waits for that read to finish.
    prefetched.emplace(Prefetch{path, std::async(std::launch::async, readAndIndex, path)});
}

void LoadWordData(const QString& path) {
    // The path must match exactly; otherwise the prefetched read is waited for and discarded.
    ReadList read =
        prefetched && prefetched->path == path ? prefetched->result.get() : readAndIndex(path);
    prefetched.reset();
    loadedList = read.list ? read.list : emptyList();
    EnsureSharedFinder(loadedList);
    if (read.failure)
        throw EFOpenError(*read.failure);
}

void FreeWordData() {
    sharedFinder.reset();
    loadedList.reset();
}

} // namespace vellacor
