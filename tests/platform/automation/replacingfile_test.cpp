// The file that replaces its target once complete: what an existing target keeps, links, folders,
// what is left after a failure or without a commit, the writes in place where a new file would
// not do, and the temporary files of killed writers cleared by the next one.

#include "automation/replacingfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

void put(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

mode_t modeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

int replace(const QString& path, const QByteArray& bytes,
            ReplacingFile::Rename rename = ReplacingFile::Rename::Durable,
            ReplacingFile::InPlace inPlace = ReplacingFile::InPlace::Never) {
    ReplacingFile file(path, 0666, rename, inPlace);
    if (const int error = file.open())
        return error;
    if (const int error = file.write(bytes.constData(), static_cast<std::size_t>(bytes.size())))
        return error;
    return file.commit();
}

} // namespace

TEST(ReplacingFile, ReplacesKeepingPermissionsAndLinks) {
    QTemporaryDir dir;
    const QString target = dir.filePath("board.gam");
    put(target, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    EXPECT_EQ(replace(target, "new"), 0);
    EXPECT_EQ(contents(target), "new");
    EXPECT_EQ(modeOf(target), 0640u);

    // A link stays a link; the file it names gets the new text.
    const QString link = dir.filePath("link.gam");
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_EQ(replace(link, "through the link", ReplacingFile::Rename::Atomic), 0);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(contents(target), "through the link");

    // A new file: the umask applies to the mode asked for.
    const mode_t mask = ::umask(022);
    EXPECT_EQ(replace(dir.filePath("fresh.gam"), "x"), 0);
    ::umask(mask);
    EXPECT_EQ(modeOf(dir.filePath("fresh.gam")), 0644u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST(ReplacingFile, FailuresAndAbandonedWritesLeaveNothingBehind) {
    QTemporaryDir dir;
    EXPECT_EQ(replace(dir.path(), "x"), EISDIR);
    EXPECT_EQ(replace(dir.filePath("no/folder/x.gam"), "x"), ENOENT);

    const QString target = dir.filePath("kept.gam");
    put(target, "old");
    {
        ReplacingFile file(target);
        ASSERT_EQ(file.open(), 0);
        ASSERT_EQ(file.write("half", 4), 0);
        // No commit: the old file stays and the temporary one goes.
    }
    EXPECT_EQ(contents(target), "old");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.gam"});

    ReplacingFile unopened(target);
    EXPECT_EQ(unopened.write("x", 1), EBADF);
    EXPECT_EQ(unopened.commit(), EBADF);
}

TEST(ReplacingFile, InPlaceOnlyWhereAskedAndNeeded) {
    using InPlace = ReplacingFile::InPlace;
    struct Case {
        InPlace inPlace;
        bool secondLink;
        bool writesInPlace;
        const char* otherName; // what the second link holds after the write
    } const cases[] = {
        {InPlace::Never, true, false, "old"},  // replaced: the other name keeps the old file
        {InPlace::WhereNeeded, true, true, "new"},
        {InPlace::WhereNeeded, false, false, nullptr},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString target = dir.filePath("board.gam");
        const QString other = dir.filePath("other.gam");
        put(target, "old");
        if (c.secondLink)
            ASSERT_EQ(::link(QFile::encodeName(target).constData(),
                             QFile::encodeName(other).constData()),
                      0);
        ReplacingFile file(target, 0666, ReplacingFile::Rename::Atomic, c.inPlace);
        ASSERT_EQ(file.open(), 0);
        EXPECT_EQ(file.writesInPlace(), c.writesInPlace);
        ASSERT_EQ(file.write("new", 3), 0);
        ASSERT_EQ(file.commit(), 0);
        EXPECT_EQ(contents(target), "new");
        if (c.otherName)
            EXPECT_EQ(contents(other), c.otherName);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(),
                  c.secondLink ? 2 : 1);
    }
}

TEST(ReplacingFile, ClearsOnlyWhatKilledWritersOfItsTargetLeft) {
    QTemporaryDir dir;
    const QString target = dir.filePath("board.gam");
    put(target, "old");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ReplacingFile file(target);
        if (file.open() == 0 && file.write("half", 4) == 0)
            ::raise(SIGKILL); // killed mid-way: no destructor, no commit
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const QString dead = QString::number(child);
    const QStringList killed =
        QDir(dir.path()).entryList({"board.gam.tmp." + dead + ".*"}, QDir::Files);
    ASSERT_EQ(killed.size(), 1);

    // A writer with a dead process id that still holds its file (one of another container).
    const QString held = dir.filePath("board.gam.tmp." + dead + ".ff");
    put(held, "held");
    const int holder = ::open(QFile::encodeName(held).constData(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    // A running process's, another target's, and names of another shape.
    const QStringList others{"board.gam.tmp." + QString::number(::getppid()) + ".1a",
                             "other.gam.tmp." + dead + ".1a", "board.gam.tmp." + dead + ".1A",
                             "board.gam.tmp." + dead, "board.gam.tmp.x" + dead + ".1a",
                             "xboard.gam.tmp." + dead + ".1a"};
    for (const QString& name : others)
        put(dir.filePath(name), "someone's");
    // This process's writer of the same target, still open while another writes.
    ReplacingFile running(target);
    ASSERT_EQ(running.open(), 0);

    EXPECT_EQ(replace(target, "new"), 0);
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_FALSE(left.contains(killed.front()));
    EXPECT_TRUE(left.contains(QFileInfo(held).fileName()));
    for (const QString& name : others)
        EXPECT_TRUE(left.contains(name)) << name.toStdString();
    ::close(holder);

    // The running writer's file was kept: it commits as well.
    ASSERT_EQ(running.write("last", 4), 0);
    EXPECT_EQ(running.commit(), 0);
    EXPECT_EQ(contents(target), "last");

    // Once no one holds it, the dead writer's file goes at the next write, unless another
    // user's: a file of another user is never taken.
    if (::geteuid() == 0) {
        const QString foreign = dir.filePath("board.gam.tmp." + dead + ".ee");
        put(foreign, "theirs");
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        EXPECT_EQ(replace(target, "newer"), 0);
        EXPECT_TRUE(QFileInfo::exists(foreign));
    } else {
        EXPECT_EQ(replace(target, "newer"), 0);
    }
    EXPECT_FALSE(QFileInfo::exists(held));
}
