// The file that replaces its target once complete: what an existing target keeps, links, folders,
// and what is left after a failure or without a commit.

#include "automation/replacingfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>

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
            ReplacingFile::Rename rename = ReplacingFile::Rename::Durable) {
    ReplacingFile file(path, 0666, rename);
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
