// The grid's file save and load: the board through a file, the board's size after files of other
// shapes, the errors, and a save that fails leaving the old file as it was.

#include "advgrid/advgrid.h"
#include "testsupport/vclapp.h"
#include "vcl/exceptions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

using namespace advgrid;

namespace {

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

    if (geteuid() != 0) {
        const AnsiString locked = path("locked.gam");
        write(locked, "A,B\r\n");
        QFile::setPermissions(QString::fromStdString(locked), QFileDevice::WriteOwner);
        EXPECT_EQ(errorOf([&] { grid->LoadFromCsvFile(locked); }),
                  "EAdvGridError: Cannot open file " + locked);
    }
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

    // A folder where no file can be made leaves it too.
    if (geteuid() != 0) {
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        EXPECT_EQ(errorOf([&] { grid->SaveToCsvFile(file); }),
                  "EAdvGridError: Cannot create file " + file);
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner);
        EXPECT_EQ(read(file), old);
    }
}

} // namespace
