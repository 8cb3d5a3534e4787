// The grid's file save and load: the board through a file, the board's size after files of other
// shapes, the errors, files that are no boards refused at once and within little memory, and saves
// that fail leaving the old file as it was, that write in place where no file can be made beside
// the old one or where it has other links, and that clear what a killed save left.

#include "advgrid/advgrid.h"
#include "advgrid/csvtext.h"
#include "automation/replacingfile.h"
#include "testsupport/repeatedfile.h"
#include "testsupport/vclapp.h"
#include "vcl/exceptions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace advgrid;

namespace {

// Ends the test program with a message when the scope outlives its time: a load that waits for
// good fails the test instead of hanging it.
class Watchdog {
public:
    explicit Watchdog(unsigned seconds) {
        previous_ = std::signal(SIGALRM, [](int) {
            static const char message[] = "watchdog: a load did not return\n";
            (void)!::write(2, message, sizeof message - 1);
            ::_exit(1);
        });
        ::alarm(seconds);
    }
    ~Watchdog() {
        ::alarm(0);
        std::signal(SIGALRM, previous_);
    }

private:
    void (*previous_)(int) = nullptr;
};

// While it lives, the process may map only extra bytes beyond what it has mapped now, so a load
// that would take far more memory than a file's size fails to allocate instead. Not under
// AddressSanitizer, which maps its shadow and ends the process on a failed allocation.
class AddressSpaceBudget {
public:
    explicit AddressSpaceBudget(rlim_t extra) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
        return;
#endif
#endif
        std::ifstream statm("/proc/self/statm");
        rlim_t pages = 0;
        if (!(statm >> pages) || ::getrlimit(RLIMIT_AS, &saved_) != 0)
            return;
        rlimit budget = saved_;
        budget.rlim_cur = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + extra;
        set_ = ::setrlimit(RLIMIT_AS, &budget) == 0;
    }
    ~AddressSpaceBudget() {
        if (set_)
            ::setrlimit(RLIMIT_AS, &saved_);
    }

private:
    rlimit saved_{};
    bool set_ = false;
};

// While it lives, the process acts as the user nobody when it runs as root, so that a file's and
// a folder's permissions refuse what they refuse any user; as another user it changes nothing.
class Unprivileged {
public:
    Unprivileged() {
        if (::geteuid() != 0)
            return;
        group_ = ::getegid();
        dropped_ = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
        if (!dropped_)
            (void)!::setegid(group_);
    }
    ~Unprivileged() {
        if (dropped_)
            (void)!(::seteuid(0) == 0 && ::setegid(group_) == 0);
    }
    bool ok() const { return dropped_ || ::geteuid() != 0; }

private:
    gid_t group_ = 0;
    bool dropped_ = false;
};

bool writeRepeated(const AnsiString& file, const QByteArray& unit, qint64 total) {
    return testsupport::writeRepeated(QString::fromStdString(file), unit, total);
}

void chmodOrFail(const QString& path, mode_t mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

class CsvFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::testApplication();
        ASSERT_TRUE(dir.isValid());
        grid = std::make_unique<TAdvStringGrid>();
    }

    AnsiString path(const char* name) const { return dir.filePath(name).toStdString(); }
    static void write(const AnsiString& file, const QByteArray& bytes) {
        QFile f(QString::fromStdString(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QByteArray read(const AnsiString& file) {
        QFile f(QString::fromStdString(file));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static AnsiString errorOf(const std::function<void()>& run) {
        try {
            run();
        } catch (const Exception& e) {
            return AnsiString(e.className()) + ": " + e.message();
        } catch (const std::exception& e) {
            return AnsiString("std::exception: ") + e.what();
        }
        return "no error";
    }
    void fill(const char* letters) {
        for (int i = 0; letters[i]; ++i)
            grid->setCells(i % 15, i / 15 % 15, AnsiString(1, letters[i]));
    }

    QTemporaryDir dir;
    std::unique_ptr<TAdvStringGrid> grid;
};

TEST_F(CsvFileTest, BoardThroughAFileAndBack) {
    fill("CAT");
    grid->setCells(7, 7, "Q");
    grid->setCells(14, 14, "Z");
    const AnsiString file = path("board.gam");
    grid->SaveToCsvFile(file);
    const QByteArray bytes = read(file);
    EXPECT_EQ(bytes.count("\r\n"), 15);
    EXPECT_TRUE(bytes.startsWith("C,A,T,\"\",\"\","));
    EXPECT_TRUE(bytes.endsWith(",Z\r\n"));

    TAdvStringGrid other;
    other.setCells(1, 1, "X"); // replaced by the file's empty square
    other.LoadFromCsvFile(file);
    EXPECT_EQ(other.RowCount(), 15);
    EXPECT_EQ(other.ColCount(), 15);
    for (int row = 0; row < 15; ++row)
        for (int col = 0; col < 15; ++col)
            ASSERT_EQ(other.Cells(col, row), grid->Cells(col, row)) << col << "," << row;
}

TEST_F(CsvFileTest, BoardSizeFollowsTheFile) {
    const AnsiString file = path("shape.gam");
    AnsiString fifteen;
    for (int i = 0; i < 15; ++i)
        fifteen += "\"\",A\r\n";

    // Sixteen lines: a sixteenth row, which a save writes too.
    write(file, QByteArray::fromStdString(fifteen + "\r\n"));
    grid->LoadFromCsvFile(file);
    EXPECT_EQ(grid->RowCount(), 16);
    grid->SaveToCsvFile(file);
    EXPECT_EQ(read(file).count("\r\n"), 16);

    // Ten lines hide the rows after them, which keep their text; fifteen show them again.
    grid->setCells(5, 12, "K");
    write(file, QByteArray::fromStdString(fifteen.substr(0, 60)));
    grid->LoadFromCsvFile(file);
    EXPECT_EQ(grid->RowCount(), 10);
    EXPECT_EQ(grid->Cells(5, 12), "");
    write(file, QByteArray::fromStdString(fifteen));
    grid->LoadFromCsvFile(file);
    EXPECT_EQ(grid->RowCount(), 15);
    EXPECT_EQ(grid->Cells(5, 12), "K");
    EXPECT_EQ(grid->Cells(1, 12), "A");

    // A short line leaves the rest of its row; a wide one grows the columns, which never shrink.
    grid->setCells(9, 0, "M");
    write(file,
          QByteArray("B,C\r\n") + QByteArray(99, ',') + "W\r\n" + QByteArray(99, ',') + "V\r\n");
    grid->LoadFromCsvFile(file);
    EXPECT_EQ(grid->RowCount(), 3);
    EXPECT_EQ(grid->ColCount(), 15); // line 1 and 2 disagree: no delimiter, one field each
    EXPECT_EQ(grid->Cells(0, 0), "B,C");
    EXPECT_EQ(grid->Cells(9, 0), "M");
    write(file, QByteArray(99, ',') + "W\r\n" + QByteArray(99, ',') + "V\r\n");
    grid->LoadFromCsvFile(file);
    EXPECT_EQ(grid->ColCount(), 15); // adjacent commas: still no delimiter
    QByteArray wide;
    for (int line = 0; line < 2; ++line) {
        for (int i = 0; i < 99; ++i)
            wide += "x,";
        wide += "W\r\n";
    }
    write(file, wide);
    grid->LoadFromCsvFile(file);
    EXPECT_EQ(grid->ColCount(), 100);
    EXPECT_EQ(grid->Cells(99, 1), "W");
    write(file, "A,B\r\nC,D\r\n");
    grid->LoadFromCsvFile(file);
    EXPECT_EQ(grid->ColCount(), 100);

    // An empty file changes no square and shows one row.
    grid->setCells(3, 0, "E");
    write(file, "");
    grid->LoadFromCsvFile(file);
    EXPECT_EQ(grid->RowCount(), 1);
    EXPECT_EQ(grid->Cells(3, 0), "E");
}

TEST_F(CsvFileTest, FilesThatCannotBeOpenedOrMade) {
    grid->setCells(0, 0, "A");
    const AnsiString missing = path("missing.gam");
    EXPECT_EQ(errorOf([&] { grid->LoadFromCsvFile(missing); }),
              "EAdvGridError: Cannot open file " + missing);
    EXPECT_EQ(errorOf([&] { grid->LoadFromCsvFile(dir.path().toStdString()); }),
              "EAdvGridError: Cannot open file " + dir.path().toStdString());
    const AnsiString nowhere = path("no/such/folder.gam");
    EXPECT_EQ(errorOf([&] { grid->SaveToCsvFile(nowhere); }),
              "EAdvGridError: Cannot create file " + nowhere);
    EXPECT_EQ(errorOf([&] { grid->SaveToCsvFile(dir.path().toStdString()); }),
              "EAdvGridError: Cannot create file " + dir.path().toStdString());
    EXPECT_EQ(grid->Cells(0, 0), "A");
    EXPECT_EQ(grid->RowCount(), 15);

    // Files far beyond a board are refused before any square changes.
    const AnsiString tall = path("tall.gam");
    write(tall, QByteArray(1000001, '\r'));
    EXPECT_EQ(errorOf([&] { grid->LoadFromCsvFile(tall); }),
              "EAdvGridError: Cannot open file " + tall + ": more than 1000000 cells");
    EXPECT_EQ(grid->RowCount(), 15);
    EXPECT_EQ(grid->Cells(0, 0), "A");

}

TEST_F(CsvFileTest, FailedSaveLeavesTheOldFileByteForByte) {
    const AnsiString file = path("kept.gam");
    const QByteArray old = "old board\r\nwhole\r\n";
    write(file, old);
    fill("ABCDEFGHIJKLMNOPQRSTUVWXYZ");

    // A write that fails part way: files may grow to 100 bytes only.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const AnsiString error = errorOf([&] { grid->SaveToCsvFile(file); });
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(error.rfind("EInOutError: ", 0), 0u) << error;
    EXPECT_EQ(read(file), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"kept.gam"});
}

TEST_F(CsvFileTest, FilesThatAreNoBoardsAreRefusedAtOnceWithinLittleMemory) {
    grid->setCells(0, 0, "A");
    const AnsiString fifo = path("fifo.gam");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const AnsiString fifoLink = path("fifo-link.gam");
    ASSERT_TRUE(QFile::link(QString::fromStdString(fifo), QString::fromStdString(fifoLink)));
    const AnsiString crs = path("cr.gam");
    ASSERT_TRUE(writeRepeated(crs, "\r", 63 << 20));
    const AnsiString fields = path("fields.gam"); // 1000 fields a line, 25000 lines
    ASSERT_TRUE(writeRepeated(fields, QByteArray("A,").repeated(999) + "A\r\n", 50000000));
    const AnsiString huge = path("huge.gam"); // sparse
    write(huge, "");
    ASSERT_EQ(::truncate(huge.c_str(), (64 << 20) + 1), 0);

    struct Case {
        AnsiString file;
        const char* why;
    } const cases[] = {
        {fifo, ": not a regular file"},
        {fifoLink, ": not a regular file"},
        {"/dev/zero", ": not a regular file"},
        {crs, ": more than 1000000 cells"},
        {fields, ": more than 1000000 cells"},
        {huge, ": larger than 64 MB"},
    };
    for (const Case& c : cases) {
        AnsiString error;
        {
            const Watchdog watchdog(20);
            const AddressSpaceBudget budget(256 << 20);
            error = errorOf([&] { grid->LoadFromCsvFile(c.file); });
        }
        EXPECT_EQ(error, "EAdvGridError: Cannot open file " + c.file + c.why);
        EXPECT_EQ(grid->Cells(0, 0), "A") << c.file;
        EXPECT_EQ(grid->RowCount(), 15) << c.file;
        EXPECT_EQ(grid->ColCount(), 15) << c.file;
    }
}

TEST_F(CsvFileTest, LinksAndBinaryBytesAreReadAsTheReaderCutsThem) {
    // A link to a board file reads the file.
    const AnsiString board = path("board.gam");
    write(board, "A,B\r\nC,D\r\n");
    const AnsiString link = path("link.gam");
    ASSERT_TRUE(QFile::link(QString::fromStdString(board), QString::fromStdString(link)));
    grid->LoadFromCsvFile(link);
    EXPECT_EQ(grid->RowCount(), 2);
    EXPECT_EQ(grid->Cells(1, 1), "D");

    // Every byte value, on lines of varied length: the board takes the size the reader gives.
    QByteArray bytes;
    for (int i = 0; i < 4096; ++i)
        bytes += static_cast<char>((i * 37 + i / 256) % 256);
    const AnsiString binary = path("binary.gam");
    write(binary, bytes);
    const CsvText text = parseCsv(std::string_view(bytes.constData(), bytes.size()));
    std::size_t widest = 0;
    for (const auto& line : text.lines)
        widest = std::max(widest, line.size());
    grid->LoadFromCsvFile(binary);
    EXPECT_EQ(grid->RowCount(), static_cast<int>(std::max<std::size_t>(text.lines.size(), 1)));
    EXPECT_EQ(grid->ColCount(), static_cast<int>(std::max<std::size_t>(widest, 15)));
}

TEST_F(CsvFileTest, UnreadableFilesAndClosedFoldersAsAUser) {
    // The folders are made here and opened to every user, so that nobody reaches them.
    chmodOrFail(dir.path(), 0755);
    const QString closed = dir.filePath("closed");
    ASSERT_TRUE(QDir().mkdir(closed));
    const AnsiString writable = (closed + "/writable.gam").toStdString();
    const QByteArray old = "old board\r\n";
    write(writable, old);
    chmodOrFail(QString::fromStdString(writable), 0666);
    const AnsiString readOnly = (closed + "/read-only.gam").toStdString();
    write(readOnly, old);
    chmodOrFail(QString::fromStdString(readOnly), 0444);
    const AnsiString unreadable = path("unreadable.gam");
    write(unreadable, "A,B\r\n");
    chmodOrFail(QString::fromStdString(unreadable), 0200);
    chmodOrFail(closed, 0555);
    grid->setCells(0, 0, "A");
    grid->setCells(14, 14, "Z");

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    AnsiString unreadableError, savedError, newError, readOnlyError, fullError;
    {
        const Unprivileged user;
        if (!user.ok())
            GTEST_SKIP() << "cannot act as an unprivileged user";
        unreadableError = errorOf([&] { grid->LoadFromCsvFile(unreadable); });
        // The writable file of a closed folder is written in place.
        savedError = errorOf([&] { grid->SaveToCsvFile(writable); });
        newError = errorOf([&] { grid->SaveToCsvFile((closed + "/new.gam").toStdString()); });
        readOnlyError = errorOf([&] { grid->SaveToCsvFile(readOnly); });
        // An in-place save that fails part way says so.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = 100;
        setrlimit(RLIMIT_FSIZE, &small);
        fullError = errorOf([&] { grid->SaveToCsvFile(writable); });
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
    }
    chmodOrFail(closed, 0755);

    EXPECT_EQ(unreadableError, "EAdvGridError: Cannot open file " + unreadable);
    EXPECT_EQ(grid->Cells(1, 0), "");
    EXPECT_EQ(savedError, "no error");
    EXPECT_EQ(newError, "EAdvGridError: Cannot create file " + closed.toStdString() + "/new.gam");
    EXPECT_EQ(readOnlyError, "EAdvGridError: Cannot create file " + readOnly);
    EXPECT_EQ(read(readOnly), old);
    EXPECT_EQ(fullError.rfind("EInOutError: ", 0), 0u) << fullError;
    EXPECT_EQ(read(writable).size(), 100);
    EXPECT_EQ(QDir(closed).entryList(QDir::Files | QDir::Hidden, QDir::Name).join(' '),
              "read-only.gam writable.gam");
}

TEST_F(CsvFileTest, SaveKeepsEveryHardLinkOfTheFile) {
    const AnsiString file = path("board.gam");
    write(file, "old board\r\n");
    const AnsiString other = path("other-name.gam");
    ASSERT_EQ(::link(file.c_str(), other.c_str()), 0);
    fill("CAT");
    grid->SaveToCsvFile(file);
    EXPECT_TRUE(read(file).startsWith("C,A,T,"));
    EXPECT_EQ(read(other), read(file));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_nlink, 2u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(CsvFileTest, SaveRemovesWhatAKilledSaveOfTheSameFileLeft) {
    const AnsiString file = path("board.gam");
    write(file, "old board\r\n");
    // A save killed after its temporary file was made and part written.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ReplacingFile save(QString::fromStdString(file), 0666, ReplacingFile::Rename::Atomic,
                           ReplacingFile::InPlace::WhereNeeded);
        if (save.open() == 0 && save.write("C,A,", 4) == 0)
            ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const QString left = "board.gam.tmp." + QString::number(child) + ".*";
    ASSERT_EQ(QDir(dir.path()).entryList({left}, QDir::Files | QDir::Hidden).size(), 1);

    // Names that are not this save's leftovers stay: another file's, a running process's, and
    // one of another shape.
    const QString kept[] = {"other.gam.tmp." + QString::number(child) + ".1a2b",
                            "board.gam.tmp." + QString::number(::getppid()) + ".1a2b",
                            "board.gam.tmp.notes"};
    for (const QString& name : kept)
        write(dir.filePath(name).toStdString(), "someone's");
    fill("CAT");
    grid->SaveToCsvFile(file);
    EXPECT_TRUE(read(file).startsWith("C,A,T,"));
    QStringList expected{"board.gam"};
    for (const QString& name : kept)
        expected << name;
    expected.sort();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name).join(' '),
              expected.join(' '));
}

} // namespace
