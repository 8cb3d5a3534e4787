// File|Open, Save and Save As through the window: the board and the caption after each, the
// dialogs' settings and their last names, Save on an untitled board, the error boxes, and the
// window's messages handled while a file is read.

#include "advgrid/advgrid.h"
#include "vcl/application.h"
#include "formtest.h"

#include <QAction>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

using namespace quarnel;
using guitest::q;
using Kind = vcl::DialogRecorder::Kind;

class BoardFilesTest : public QObject {
    Q_OBJECT

private:
    guitest::FormFixture w;
    std::unique_ptr<QTemporaryDir> dir;

    advgrid::TAdvStringGrid* board() const { return w.child<advgrid::TAdvStringGrid>("Board"); }
    // Builds the absolute path of a file inside this test's temporary folder, which init makes
    // anew for each test.
    AnsiString path(const char* name) const { return dir->filePath(name).toStdString(); }
    static QByteArray read(const AnsiString& file) {
        QFile f(q(file));
        // Returns an empty array when the file cannot be opened, so a file that was never written
        // compares equal to an empty QByteArray.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void write(const AnsiString& file, const QByteArray& bytes) {
        QFile f(q(file));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The answer is queued before the trigger because the file dialog opens inside the action's
    // handler and takes that queued name as the user's choice.
    void saveAs(const AnsiString& file) {
        w.recorder->answerFileDialog(file);
        w.action("SaveAs1")->trigger();
    }
    void open(const AnsiString& file) {
        w.recorder->answerFileDialog(file);
        w.action("Open1")->trigger();
    }
    // Gives each recorded exception box as "caption: text", in the order they were shown, so one
    // comparison checks both the count and the wording.
    QStringList errorBoxes() const {
        QStringList texts;
        for (const auto& call : w.callsOf(Kind::ExceptionBox))
            texts << q(call.caption + ": " + call.text);
        return texts;
    }

private slots:
    // The form and the folder are both fresh per test, so file names, dialog history and recorded
    // calls never carry over between tests.
    void init() {
        QVERIFY(w.open());
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }
    // The form is closed before the folder is removed, so it no longer uses any file inside it.
    void cleanup() {
        w.close();
        dir.reset();
    }

    void saveAsThenOpenGivesTheBoardBackWithTheCaption() {
        board()->setCells(3, 0, "C");
        board()->setCells(4, 0, "A");
        board()->setCells(5, 0, "T");
        board()->setCells(14, 14, "Z");
        const AnsiString file = path("game.gam");
        saveAs(file);
        QCOMPARE(w.form->windowTitle(), q("Plovette [" + file + "]"));
        QCOMPARE(w.form->fileName(), file);
        // Squares 0 to 2 of row 0 are empty, so they are written as quoted empty strings, while
        // letters are written bare.
        QVERIFY(read(file).startsWith("\"\",\"\",\"\",C,A,T,\"\""));

        // The save dialog as the form has it, starting empty.
        auto dialogs = w.callsOf(Kind::FileDialog);
        QCOMPARE(dialogs.size(), 1u);
        // The Save As dialog is recorded with flag 1; the Open dialog checked below is recorded
        // with flag 0.
        QCOMPARE(dialogs[0].flags, 1u);
        QCOMPARE(dialogs[0].text, "");
        QCOMPARE(dialogs[0].caption, "Pelmora files (*.gam)|*.gam");
        QCOMPARE(dialogs[0].defaultText, "gam");

        w.action("New1")->trigger();
        QCOMPARE(w.form->windowTitle(), q("Plovette [untitled]"));
        QCOMPARE(w.form->fileName(), "");
        QCOMPARE(board()->Cells(3, 0), "");
        open(file);
        QCOMPARE(w.form->windowTitle(), q("Plovette [" + file + "]"));
        QCOMPARE(w.form->fileName(), file);
        for (int row = 0; row < 15; ++row)
            for (int col = 0; col < 15; ++col) {
                // Example: column 4 of row 0 gives "CAT"[1], the letter A; square (14,14) gives Z;
                // every other square is empty.
                const AnsiString expected = row == 0 && col >= 3 && col <= 5
                                                ? AnsiString(1, "CAT"[col - 3])
                                            : row == 14 && col == 14 ? "Z"
                                                                     : "";
                QCOMPARE(board()->Cells(col, row), expected);
            }
        dialogs = w.callsOf(Kind::FileDialog);
        QCOMPARE(dialogs.size(), 2u);
        QCOMPARE(dialogs[1].flags, 0u);
        QCOMPARE(dialogs[1].caption, "Pelmora files (*.gam)|*.gam");
        QCOMPARE(dialogs[1].defaultText, "gam");

        // Each dialog starts with the name chosen in it last.
        saveAs(path("other.gam"));
        open(file);
        dialogs = w.callsOf(Kind::FileDialog);
        // Dialog 2 (Save As) starts with the name chosen in Save As 0, and dialog 3 (Open) with
        // the name chosen in Open 1; the two dialogs keep separate histories.
        QCOMPARE(dialogs[2].text, file);
        QCOMPARE(dialogs[3].text, file);
        saveAs(path("third.gam"));
        QCOMPARE(w.callsOf(Kind::FileDialog)[4].text, path("other.gam"));
        QVERIFY(errorBoxes().isEmpty());
    }

    void saveWritesTheCurrentFileOnlyWhenThereIsOne() {
        // Untitled: nothing at all.
        board()->setCells(0, 0, "A");
        w.action("Save1")->trigger();
        // On an untitled board, Save shows no dialog and no box, and writes no file into the
        // folder.
        QVERIFY(w.recorder->calls().empty());
        QVERIFY(QDir(dir->path()).isEmpty());

        // After Open, to the opened file, with caption and name kept.
        const AnsiString opened = path("opened.gam");
        write(opened, "B,C\r\nD,E\r\n");
        open(opened);
        // A file with two lines gives two rows.
        QCOMPARE(board()->RowCount(), 2);
        board()->setCells(1, 1, "Q");
        w.action("Save1")->trigger();
        // Save pads each row to 15 columns: the 2 values read from the file plus 13 quoted empty
        // strings, each row ending in CRLF.
        QCOMPARE(
            read(opened),
            QByteArray("B,C,\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n"
                       "D,Q,\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n"));
        QCOMPARE(w.form->fileName(), opened);

        // After Save As, to the file just named.
        const AnsiString named = path("named.gam");
        saveAs(named);
        board()->setCells(0, 0, "Z");
        w.action("Save1")->trigger();
        QVERIFY(read(named).startsWith("Z,C,"));
        QVERIFY(read(opened).startsWith("B,C,"));
        // Both Saves reused a known name, so the only dialogs shown were the Open and the Save As.
        QCOMPARE(w.callsOf(Kind::FileDialog).size(), 2u);
    }

    void errorsAndCancelLeaveNameCaptionAndBoard() {
        const AnsiString kept = path("kept.gam");
        write(kept, "K,L\r\nM,N\r\n");
        open(kept);
        const QString caption = w.form->windowTitle();
        board()->setCells(5, 1, "X");

        const AnsiString missing = path("missing.gam");
        open(missing);
        const AnsiString nowhere = path("no/folder/game.gam");
        saveAs(nowhere);
        QCOMPARE(errorBoxes(), (QStringList{q("Plovette: Cannot open file " + missing + "."),
                                            q("Plovette: Cannot create file " + nowhere + ".")}));
        w.recorder->clear();
        // The recorder was cleared, so no answer is queued; the comments mark both dialogs as
        // cancelled.
        w.action("Open1")->trigger();   // cancelled
        w.action("SaveAs1")->trigger(); // cancelled
        QCOMPARE(w.callsOf(Kind::FileDialog).size(), 2u);
        QVERIFY(errorBoxes().isEmpty());

        QCOMPARE(w.form->windowTitle(), caption);
        QCOMPARE(w.form->fileName(), kept);
        QCOMPARE(board()->Cells(0, 0), "K");
        QCOMPARE(board()->Cells(5, 1), "X");
        QCOMPARE(board()->RowCount(), 2);
        // The failed Save As and the cancelled one leave the opened file's bytes untouched.
        QCOMPARE(read(kept), QByteArray("K,L\r\nM,N\r\n"));
    }

    void filesOfOddShapesGiveAMessageOrABoardNeverACrash() {
        // 50 MB of every byte value in turn: its first Ctrl-Z ends it.
        QByteArray binary(50 * 1024 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < binary.size(); ++i)
            binary[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
        const AnsiString big = path("binary.gam");
        write(big, binary);
        open(big);
        QVERIFY(errorBoxes().isEmpty());
        // Reading stops at the first 0x1A byte, which comes early in the pattern, so at most two
        // rows are loaded.
        QVERIFY(board()->RowCount() <= 2);

        // Without Ctrl-Z, its 200,000 lines are refused with a message before any change.
        binary.replace('\x1A', '\x1B');
        write(big, binary);
        board()->setCells(0, 0, "A");
        open(big);
        QCOMPARE(errorBoxes(), QStringList{q("Plovette: Cannot open file " + big +
                                             ": more than 1000000 cells.")});
        // The refusal comes before the board changes, so the letter typed just before is still
        // there.
        QCOMPARE(board()->Cells(0, 0), "A");
        // The recorder is cleared so that later errorBoxes() calls show only new boxes.
        w.recorder->clear();

        // 8 MB in one line: one square holds it all.
        const AnsiString line = path("line.gam");
        // Without any line break the whole file is one row holding one square.
        write(line, QByteArray(8 * 1024 * 1024, 'x'));
        open(line);
        QVERIFY(errorBoxes().isEmpty());
        QCOMPARE(board()->RowCount(), 1);
        QCOMPARE(board()->Cells(0, 0).size(), std::size_t(8 * 1024 * 1024));

        // Beyond 64 MB: refused unread.
        const AnsiString huge = path("huge.gam");
        write(huge, QByteArray(65 * 1024 * 1024, 'x'));
        // 65 MB is above the 64 MB limit, so the file is refused before it is read.
        open(huge);
        QCOMPARE(errorBoxes(),
                 QStringList{q("Plovette: Cannot open file " + huge + ": larger than 64 MB.")});
        // The refused open keeps the name of the last file that loaded.
        QCOMPARE(w.form->fileName(), line);
    }

    void windowMessagesAreHandledWhileAFileIsRead() {
        const AnsiString file = path("pump.gam");
        QByteArray text;
        for (int row = 0; row < 15; ++row)
            text += "A,B,C\r\n";
        write(file, text);
        bool reading = false;
        int rowsWhenHandled = -1;
        // The zero-delay timer can only fire if Open handles pending messages during the read; it
        // records a result only while reading is true, so -1 means it never ran inside the read.
        QTimer::singleShot(0, w.form.get(), [&] {
            if (reading)
                rowsWhenHandled = board()->Cells(0, 14) == "A" ? 15 : 0;
        });
        reading = true;
        open(file);
        reading = false;
        // It ran inside the read, before the last line was in.
        QCOMPARE(rowsWhenHandled, 0);
        // After Open returns, the last row is complete.
        QCOMPARE(board()->Cells(2, 14), "C");
    }
};

int main(int argc, char** argv) {
    vcl::Application application(argc, argv);
    // This title is the "Plovette" seen in the window captions and in the captions of the error
    // boxes checked above.
    application.setTitle("Plovette");
    BoardFilesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "boardfiles_test.moc"
