/*
 * Checks the dialog layer: exception box text, message box flag decoding, real Qt message, input
 * and file dialogs on the offscreen screen, unattended mode, and the DialogRecorder hook that
 * stands in for real boxes. A test that drives a real box calls onModal just before the blocking
 * call, so its action runs from inside the box's own modal loop. SetUp clears any hook and sets
 * AUTOMATION_UNATTENDED to "0" so real boxes appear. TearDown clears both again, so a recorder or
 * setting cannot leak into later tests.
 */
#include "testsupport/dialogrecorder.h"
#include "testsupport/vclapp.h"
#include "vcl/dialogs.h"
#include "vcl/exceptions.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

#include <QFile>
#include <cstdio>
#include <functional>
#include <unistd.h>

using namespace vcl;
using Kind = DialogRecorder::Kind;

namespace {

class DialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::testApplication().setTitle("Plovette");
        setDialogHook(nullptr);
        qputenv("AUTOMATION_UNATTENDED", "0"); // real boxes on the offscreen screen
    }
    void TearDown() override {
        setDialogHook(nullptr);
        qunsetenv("AUTOMATION_UNATTENDED");
    }
};

// What the process writes to its error stream while work runs.
QByteArray stderrOf(const std::function<void()>& work) {
    // Flushed first so output buffered before work is not captured.
    std::fflush(stderr);
    char name[] = "/tmp/dialogs_test_XXXXXX";
    const int file = ::mkstemp(name);
    // The original descriptor 2 is kept so it can be put back after work.
    const int saved = ::dup(2);
    ::dup2(file, 2);
    work();
    // Flushed again so everything work wrote reaches the temporary file before descriptor 2 is
    // restored.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    // Reopened by name, which starts reading from the beginning rather than at the shared
    // descriptor's end.
    QFile f(QString::fromLocal8Bit(name));
    f.open(QIODevice::ReadOnly);
    const QByteArray text = f.readAll();
    ::close(file);
    ::unlink(name);
    return text;
}

// Runs action on the modal window that the next box opens, from inside the box's own loop.
void onModal(std::function<void(QWidget*)> action) {
    // A zero-delay single shot runs on the next pass of whatever loop is running, which is the
    // box's modal loop when the box opens right after this call. ASSERT_NE only leaves the lambda,
    // not the test.
    QTimer::singleShot(0, [action] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        action(modal);
    });
}

TEST_F(DialogsTest, ExceptionBoxAddsFullStopWhenLastByteSortsAfterIt) {
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {
        {"abc", "abc."},  {"abc.", "abc."},        {"abc!", "abc!"}, // "!" sorts before "."
        {"abc)", "abc)"}, {"x?", "x?."},           {"C:\\twx.txt", "C:\\twx.txt."},
        {"/", "/."},      {"caf\xE9", "caf\xE9."}, // bytes compare unsigned
        {"", ""},
    };
    // The cases give the rule: a full stop is added only when the last byte compares above '.' as
    // unsigned. So "abc", "x?", "/" and "caf\xE9" get one, "!" and ")" sort below and stay as they
    // are, and an empty message stays empty.
    for (const auto& c : cases) {
        DialogRecorder recorder;
        ShowException(Exception(c.message));
        ASSERT_EQ(recorder.calls().size(), 1u) << c.message;
        EXPECT_EQ(recorder.calls()[0].kind, Kind::ExceptionBox);
        EXPECT_EQ(recorder.calls()[0].text, c.shown) << c.message;
        EXPECT_EQ(recorder.calls()[0].caption, "Plovette");
    }
}

TEST_F(DialogsTest, ExceptionBoxTextByKindOfException) {
    const struct {
        std::exception_ptr error;
        const char* shown;
    } cases[] = {
        {std::make_exception_ptr(EDBEditError("Invalid input value.  Use escape key to abandon "
                                              "changes")),
         "Invalid input value.  Use escape key to abandon changes."},
        {std::make_exception_ptr(EOleSysError("", static_cast<HRESULT>(0x800706BA))),
         "The RPC server is unavailable."},
        {std::make_exception_ptr(std::runtime_error("disk full")), "disk full."},
        {std::make_exception_ptr(42), "Unknown exception."},
    };
    // An empty EOleSysError message is replaced by a text taken from its HRESULT; an exception not
    // derived from std::exception shows "Unknown exception.".
    for (const auto& c : cases) {
        DialogRecorder recorder;
        ShowException(c.error);
        ASSERT_EQ(recorder.callsOf(Kind::ExceptionBox).size(), 1u);
        EXPECT_EQ(recorder.calls()[0].text, c.shown);
    }
}

TEST_F(DialogsTest, HandleExceptionShowsTheExceptionBeingHandled) {
    DialogRecorder recorder;
    try {
        throw EFOpenError("Cannot open file /opt/vellacor/twx.txt");
    } catch (...) {
        // HandleException reads the exception being handled, so it has to be called inside the
        // catch block.
        HandleException();
    }
    ASSERT_EQ(recorder.calls().size(), 1u);
    EXPECT_EQ(recorder.calls()[0].text, "Cannot open file /opt/vellacor/twx.txt.");
}

TEST_F(DialogsTest, ButtonsAndDefaultFromFlags) {
    const struct {
        unsigned flags;
        std::vector<int> buttons;
        int defaultButton;
    } cases[] = {
        {MB_OK, {IDOK}, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, {IDOK, IDCANCEL}, IDCANCEL},
        {MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 | MB_TASKMODAL, {IDYES, IDNO}, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, {IDYES, IDNO, IDCANCEL}, IDCANCEL},
        {MB_YESNO | MB_DEFBUTTON3, {IDYES, IDNO}, IDYES}, // no third button: the first
        {MB_ICONEXCLAMATION, {IDOK}, IDOK},
    };
    for (const auto& c : cases) {
        // Icon and modality bits do not change the buttons; MB_DEFBUTTON3 with only two buttons
        // falls back to the first.
        EXPECT_EQ(messageBoxButtons(c.flags), c.buttons) << c.flags;
        EXPECT_EQ(messageBoxDefault(c.flags), c.defaultButton) << c.flags;
    }
}

TEST_F(DialogsTest, RealMessageBoxShowsFlagsAndReturnsThePressedButton) {
    const struct {
        unsigned flags;
        QMessageBox::Icon icon;
        int buttonCount;
        QMessageBox::StandardButton defaultButton;
        int enterResult;
    } cases[] = {
        {MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 | MB_TASKMODAL, QMessageBox::Warning, 2,
         QMessageBox::No, IDNO},
        {MB_OK | MB_ICONERROR, QMessageBox::Critical, 1, QMessageBox::Ok, IDOK},
        {MB_OKCANCEL | MB_ICONQUESTION, QMessageBox::Question, 2, QMessageBox::Ok, IDOK},
        {MB_YESNOCANCEL | MB_ICONINFORMATION | MB_DEFBUTTON3, QMessageBox::Information, 3,
         QMessageBox::Cancel, IDCANCEL},
        {MB_OK, QMessageBox::NoIcon, 1, QMessageBox::Ok, IDOK},
    };
    for (const auto& c : cases) {
        // c is captured by reference, which holds because MessageBox blocks until the lambda has
        // clicked a button.
        onModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->windowTitle(), "Caption");
            // CRLF becomes LF and the byte \xE9 becomes U+00E9, so message bytes are read as
            // Latin-1.
            EXPECT_EQ(box->text(), "First line\n\nSecond \u00e9");
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            EXPECT_EQ(box->icon(), c.icon);
            EXPECT_EQ(box->buttons().size(), c.buttonCount);
            EXPECT_EQ(box->standardButton(box->defaultButton()), c.defaultButton);
            // Clicking the default button must give enterResult from the case.
            box->defaultButton()->click();
        });
        EXPECT_EQ(MessageBox("First line\r\n\r\nSecond \xE9", "Caption", c.flags), c.enterResult);
    }
}

// Where nobody can answer (offscreen, or started by the activator) a box answers with its
// default button at once and its text goes to the error stream.
TEST_F(DialogsTest, AnUnattendedBoxAnswersItsDefaultAtOnceAndWritesItsText) {
    bool opened = false;
    // Scheduled once; if any box opened a modal window, this would record it when processEvents
    // runs it below.
    QTimer::singleShot(0, [&] { opened = QApplication::activeModalWidget() != nullptr; });
    // Both unset and "1" count as unattended; only the "0" from SetUp gives real boxes.
    for (const char* setting : {"", "1"}) {
        SCOPED_TRACE(setting);
        if (*setting)
            qputenv("AUTOMATION_UNATTENDED", setting);
        else
            qunsetenv("AUTOMATION_UNATTENDED");
        int answer = 0;
        const QByteArray text = stderrOf([&] {
            answer =
                MessageBox("Close?\r\nReally \xE9", "COM Server Warning", MB_YESNO | MB_DEFBUTTON2);
        });
        EXPECT_EQ(answer, IDNO);
        // Written as "caption: text" with CRLF turned into LF; endsWith allows for other output
        // before it.
        EXPECT_TRUE(text.endsWith("COM Server Warning: Close?\nReally \u00e9\n"))
            << text.constData();
        // An unattended InputBox returns its default text.
        EXPECT_EQ(InputBox("Plovette", "Name?", "old"), "old");
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(opened);
}

TEST_F(DialogsTest, RealMessageBoxLetsTimersRunWhileItIsOpen) {
    int ticks = 0;
    QTimer timer;
    timer.setInterval(1);
    // Counts ticks while the box is open and clicks Yes on the third, which can only happen if
    // timers run inside the box's loop.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (++ticks == 3)
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                box->button(QMessageBox::Yes)->click();
    });
    // The timer is started from inside the box's loop, so all three ticks happen while the box is
    // open.
    onModal([&](QWidget*) { timer.start(); });
    EXPECT_EQ(MessageBox("Close?", "COM Server Warning", MB_YESNO | MB_DEFBUTTON2), IDYES);
    EXPECT_EQ(ticks, 3);
}

TEST_F(DialogsTest, RealInputBoxTakesAtMost255CharactersAndCancelGivesTheDefault) {
    onModal([](QWidget* modal) {
        EXPECT_EQ(modal->windowTitle(), "Plovette");
        ASSERT_NE(modal->findChild<QLabel*>(), nullptr);
        EXPECT_EQ(modal->findChild<QLabel*>()->text(),
                  "Name of the server where the Vellacor is located");
        auto* edit = modal->findChild<QLineEdit*>("inputBoxEdit");
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), "");
        // 300 characters are typed but only 255 are returned.
        QTest::keyClicks(edit, QString(300, QChar('s')));
        QTest::keyClick(edit, Qt::Key_Return);
    });
    EXPECT_EQ(InputBox("Plovette", "Name of the server where the Vellacor is located", ""),
              AnsiString(255, 's'));

    // Escape cancels, so the result is the default whatever was typed, both for an empty and for a
    // non-empty default.
    for (const char* defaultText : {"", "old"}) {
        onModal([](QWidget* modal) {
            QTest::keyClicks(modal->findChild<QLineEdit*>("inputBoxEdit"), "typed");
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        EXPECT_EQ(InputBox("Plovette", "Name?", defaultText), defaultText);
    }
}

TEST_F(DialogsTest, InputBoxThroughTheHook) {
    DialogRecorder recorder;
    recorder.answerInputBox("  alpha ");
    // nullopt is queued as a cancel, so the second call returns its default "". The third finds
    // the queue empty and also cancels, returning "kept".
    recorder.answerInputBox(std::nullopt);
    EXPECT_EQ(InputBox("Plovette", "Name?", ""), "  alpha ");
    EXPECT_EQ(InputBox("Plovette", "Name?", ""), "");
    EXPECT_EQ(InputBox("Plovette", "Name?", "kept"), "kept"); // queue empty: cancelled
    ASSERT_EQ(recorder.callsOf(Kind::InputBox).size(), 3u);
    // The third call's record holds the caption, prompt and default it was given.
    const DialogRecorder::Call& call = recorder.calls()[2];
    EXPECT_EQ(call.caption, "Plovette");
    EXPECT_EQ(call.text, "Name?");
    EXPECT_EQ(call.defaultText, "kept");
}

TEST_F(DialogsTest, InformationDialog) {
    DialogRecorder recorder;
    ShowMessage("There is no text on the Clipboard");
    ASSERT_EQ(recorder.calls().size(), 1u);
    EXPECT_EQ(recorder.calls()[0].kind, Kind::MessageBox);
    EXPECT_EQ(recorder.calls()[0].text, "There is no text on the Clipboard");
    EXPECT_EQ(recorder.calls()[0].caption, "Information");
    // ShowMessage always uses the caption "Information" with an OK button and the information
    // icon.
    EXPECT_EQ(recorder.calls()[0].flags, MB_OK | MB_ICONINFORMATION);
}

TEST_F(DialogsTest, ApplicationErrorText) {
    // The address is written as 16 zero-padded hex digits, a CRLF separates the two lines, and the
    // message gets a full stop.
    EXPECT_EQ(applicationErrorText("EOleSysError", "vellacor", reinterpret_cast<void*>(0x1A2B3C),
                                   "Class not registered"),
              "Exception EOleSysError in module vellacor at 00000000001A2B3C.\r\n"
              "Class not registered.");
    // A message already ending in "." is not given a second one.
    EXPECT_EQ(applicationErrorText("Exception", "vellacor", nullptr, "Done."),
              "Exception Exception in module vellacor at 0000000000000000.\r\nDone.");
    // Unlike the exception box, any last character but "." gets one.
    EXPECT_EQ(applicationErrorText("Exception", "m", nullptr, "Why!"),
              "Exception Exception in module m at 0000000000000000.\r\nWhy!.");
}

TEST_F(DialogsTest, ApplicationErrorBoxForAnException) {
    DialogRecorder recorder;
    ShowApplicationError(
        std::make_exception_ptr(EOleRegistrationError("Error creating system registry entry")));
    ASSERT_EQ(recorder.calls().size(), 1u);
    const DialogRecorder::Call& call = recorder.calls()[0];
    EXPECT_EQ(call.caption, "Application Error");
    EXPECT_EQ(call.flags, MB_OK | MB_ICONERROR);
    // The module is the test binary and the address varies between runs, so only the prefix and
    // suffix are checked.
    EXPECT_EQ(call.text.rfind("Exception EOleRegistrationError in module vcl_test at ", 0), 0u)
        << call.text;
    EXPECT_TRUE(call.text.ends_with(".\r\nError creating system registry entry.")) << call.text;
}

TEST_F(DialogsTest, RecorderAnswersFromItsQueueAndThenWithTheDefault) {
    DialogRecorder recorder;
    // Queued answers are used in order; the third box finds the queue empty and answers its
    // default, IDNO from MB_DEFBUTTON2.
    recorder.answerMessageBox(IDYES);
    recorder.answerMessageBox(IDCANCEL);
    std::vector<AnsiString> seenWhileShown;
    recorder.whileShown = [&](const DialogRecorder::Call& call) {
        seenWhileShown.push_back(call.text);
    };
    EXPECT_EQ(MessageBox("one", "c", MB_YESNO | MB_DEFBUTTON2), IDYES);
    EXPECT_EQ(MessageBox("two", "c", MB_YESNOCANCEL), IDCANCEL);
    EXPECT_EQ(MessageBox("three", "c", MB_YESNO | MB_DEFBUTTON2), IDNO);
    Beep();
    MessageBeep(0x30);
    EXPECT_EQ(recorder.beeps(), 2);
    EXPECT_EQ(recorder.callsOf(Kind::MessageBox).size(), 3u);
    // whileShown also runs for Beep and MessageBeep, each with empty text, which gives five
    // entries.
    EXPECT_EQ(seenWhileShown, (std::vector<AnsiString>{"one", "two", "three", "", ""}));
}

TEST_F(DialogsTest, RecorderPutsBackTheHookItReplaced) {
    DialogRecorder outer;
    {
        DialogRecorder inner;
        // A new recorder installs itself as the hook; its destructor restores the one it replaced,
        // so the inner Beep is not counted by outer.
        EXPECT_EQ(&dialogHook(), &inner);
        Beep();
    }
    EXPECT_EQ(&dialogHook(), &outer);
    Beep();
    EXPECT_EQ(outer.beeps(), 1);
}

TEST_F(DialogsTest, FileDialogsKeepTheirLastNameAndShowTheirSettings) {
    TSaveDialog saver;
    // Each "description|patterns" pair becomes one Qt filter, with semicolons turned into spaces
    // and the patterns in parentheses.
    saver.Filter = "Pelmora files (*.gam)|*.gam|Text files|*.txt;*.csv";
    saver.DefaultExt = "gam";
    const QString folder = QDir::tempPath();
    onModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(dialog->nameFilters(),
                  (QStringList{"Pelmora files (*.gam)", "Text files (*.txt *.csv)"}));
        EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("gam"));
        dialog->setDirectory(folder);
        // The name has no extension, so DefaultExt adds ".gam".
        dialog->selectFile(QStringLiteral("board")); // no extension: the default one is added
        static_cast<QDialog*>(dialog)->accept();     // as the dialog's own button
    });
    ASSERT_TRUE(saver.Execute());
    EXPECT_EQ(saver.FileName, QDir(folder).filePath("board.gam").toStdString());

    // Cancel keeps the name; the next showing starts with it.
    onModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        // The next showing preselects the last accepted name.
        EXPECT_EQ(dialog->selectedFiles().value(0), QDir(folder).filePath("board.gam"));
        dialog->reject();
    });
    EXPECT_FALSE(saver.Execute());
    EXPECT_EQ(saver.FileName, QDir(folder).filePath("board.gam").toStdString());

    // An open dialog takes a name that names no file.
    TOpenDialog opener;
    opener.Filter = "Pelmora files (*.gam)|*.gam";
    onModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
        dialog->setDirectory(folder);
        dialog->selectFile(QStringLiteral("no-such-board.gam"));
        static_cast<QDialog*>(dialog)->accept(); // as the dialog's own button
    });
    ASSERT_TRUE(opener.Execute());
    EXPECT_EQ(opener.FileName, QDir(folder).filePath("no-such-board.gam").toStdString());
}

TEST_F(DialogsTest, RecorderAnswersFileDialogsAndShowsModalForms) {
    DialogRecorder recorder;
    TOpenDialog opener;
    opener.Filter = "F|*.f";
    opener.DefaultExt = "f";
    // One queued name, so the first Execute accepts it and the second finds the queue empty and
    // cancels while FileName keeps "/tmp/a.f".
    recorder.answerFileDialog(AnsiString("/tmp/a.f"));
    EXPECT_TRUE(opener.Execute());
    EXPECT_FALSE(opener.Execute()); // the queue is empty: cancelled
    EXPECT_EQ(opener.FileName, "/tmp/a.f");
    const auto calls = recorder.callsOf(Kind::FileDialog);
    ASSERT_EQ(calls.size(), 2u);
    // A file dialog's record holds the current FileName as text, the Filter as caption, DefaultExt
    // as defaultText and flags 0.
    EXPECT_EQ(calls[1].text, "/tmp/a.f");
    EXPECT_EQ(calls[1].caption, "F|*.f");
    EXPECT_EQ(calls[1].defaultText, "f");
    EXPECT_EQ(calls[1].flags, 0u);

    QDialog form;
    form.setObjectName("Form");
    form.setWindowTitle("Caption");
    bool shownDuring = false;
    // Runs while the form is shown; accepting it here ends ShowModal with Accepted.
    recorder.whileShown = [&](const DialogRecorder::Call& call) {
        if (call.kind != Kind::ModalForm)
            return;
        shownDuring = form.isVisible();
        form.accept();
    };
    EXPECT_EQ(ShowModal(form), QDialog::Accepted);
    EXPECT_TRUE(shownDuring);
    EXPECT_FALSE(form.isVisible());
    recorder.whileShown = nullptr;
    // With no whileShown to answer, the recorder closes the form itself, which gives Rejected.
    EXPECT_EQ(ShowModal(form), QDialog::Rejected); // left open: closed as by its close button
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(recorder.callsOf(Kind::ModalForm).back().caption, "Caption");
    // A modal form's record holds its window title as caption and its object name as text.
    EXPECT_EQ(recorder.callsOf(Kind::ModalForm).back().text, "Form");
}

} // namespace
