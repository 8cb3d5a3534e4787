// Help|Index and Help|About... through the window: the help window with the shipped help file,
// the silent failure for a file that cannot be read as help, the message for a file without the
// topic, and the About box's content, the same at every showing.

#include "formtest.h"
#include "quarnel/frmAbout.h"
#include "vcl/application.h"
#include "vcl/dialogs.h"
#include "winhelp/winhelp.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTreeView>
#include <cstdlib>

using namespace quarnel;
using guitest::q;
using Kind = vcl::DialogRecorder::Kind;

namespace {

// Returns the first top-level widget named "WinHelp", or nullptr when there is none, so cleanup
// can check that HELP_QUIT removed it.
QWidget* helpWindow() {
    for (QWidget* widget : QApplication::allWidgets())
        if (widget->objectName() == QLatin1String("WinHelp") && widget->isWindow())
            return widget;
    return nullptr;
}

// Every component of the About box: name, class, geometry, text, font and picture size.
QStringList describe(const QWidget& box) {
    // The first line holds the box's title and size. After it comes one line for each named
    // descendant, so the list's order and content both take part in the comparison.
    QStringList lines{
        QStringLiteral("%1 %2x%3").arg(box.windowTitle()).arg(box.width()).arg(box.height())};
    // findChildren searches the whole tree, so widgets nested in Panel1 are listed too. Children
    // without a name are skipped.
    for (const QWidget* child : box.findChildren<QWidget*>()) {
        if (child->objectName().isEmpty())
            continue;
        QString text;
        // Labels add their pixmap size when they have one, and buttons add " default" when they
        // are the default button. Any other widget adds no text.
        if (const auto* label = qobject_cast<const QLabel*>(child))
            text = label->text() + (label->pixmap().isNull() ? QString()
                                                             : QStringLiteral(" picture %1x%2")
                                                                   .arg(label->pixmap().width())
                                                                   .arg(label->pixmap().height()));
        else if (const auto* button = qobject_cast<const QPushButton*>(child))
            text = button->text() + (button->isDefault() ? QStringLiteral(" default") : QString());
        const QRect g = child->geometry();
        // For example, the OK button gives "OKButton QPushButton 111,180 75x25 Arial 11px OK
        // default": %9 is " bold" or empty, and %10 is the text.
        lines << QStringLiteral("%1 %2 %3,%4 %5x%6 %7 %8px%9 %10")
                     .arg(child->objectName(),
                          QString::fromLatin1(child->metaObject()->className()))
                     .arg(g.x())
                     .arg(g.y())
                     .arg(g.width())
                     .arg(g.height())
                     .arg(child->font().family())
                     .arg(child->font().pixelSize())
                     .arg(child->font().bold() ? QStringLiteral(" bold") : QString(), text);
    }
    return lines;
}

} // namespace

class HelpAboutTest : public QObject {
    Q_OBJECT

private:
    guitest::FormFixture w;
    // A new temporary folder is made for each test, so files written by one row do not carry over
    // to the next.
    std::unique_ptr<QTemporaryDir> dir;

    // The help file is set on the application before Index1 is triggered, because the action reads
    // it from there.
    void index(const AnsiString& helpFile) {
        vcl::application()->setHelpFile(helpFile);
        w.action("Index1")->trigger();
    }

private slots:
    void init() {
        QVERIFY(w.open());
        dir = std::make_unique<QTemporaryDir>();
    }
    void cleanup() {
        // HELP_QUIT closes any help window, so the check that follows holds and the next test
        // starts without one.
        winhelp::WinHelp(w.form.get(), {}, winhelp::HELP_QUIT);
        QVERIFY(!helpWindow());
        w.close();
    }

    void helpShowsTheContentsAndTheTopic() {
        index(QUARNEL_HELP_FILE);
        // With a readable file that has the topic, no dialog of any kind is recorded.
        QVERIFY(w.recorder->calls().empty());
        QWidget* help = helpWindow();
        QVERIFY(help);
        QVERIFY(help->isVisible());
        auto* topic = help->findChild<QTextBrowser*>(QStringLiteral("topic"));
        QCOMPARE(topic->documentTitle(), QStringLiteral("Getting started"));
        QVERIFY(topic->toPlainText().contains(QStringLiteral("Server name...")));
        auto* contents = help->findChild<QTreeView*>(QStringLiteral("contents"));
        // The contents arrive after the window shows, so this polls until the model has its single
        // root.
        QTRY_VERIFY(contents->model() && contents->model()->rowCount() == 1);
        const QModelIndex top = contents->model()->index(0, 0);
        QCOMPARE(top.data().toString(), QStringLiteral("Quarnel help"));
        QCOMPARE(contents->model()->rowCount(top), 7);
        QCOMPARE(help->windowTitle(), QStringLiteral("Quarnel help"));
        // The topic asked for stays when the contents come in.
        QTest::qWait(50);
        QCOMPARE(topic->documentTitle(), QStringLiteral("Getting started"));

        // A page of the contents.
        const QModelIndex files = contents->model()->index(4, 0, top);
        QCOMPARE(files.data().toString(), QStringLiteral("Board files"));
        // Emitting the view's clicked signal directly opens that page, just as a user's click
        // would.
        contents->clicked(files);
        QCOMPARE(topic->documentTitle(), QStringLiteral("Board files"));
    }

    void helpFilesThatCannotBeReadFailSilently_data() {
        // A null array means no file is written at all. QByteArray("") is empty but not null, so
        // that row writes an empty file.
        QTest::addColumn<QByteArray>("bytes"); // empty: no such file
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("empty") << QByteArray("");
        // The explicit length of 21 keeps the leading zero byte, which would otherwise end the
        // string.
        QTest::newRow("not a help file") << QByteArray("\x00\x01 not sqlite at all", 21);
        QTest::newRow("cut short") << [] {
            QFile good(QStringLiteral(QUARNEL_HELP_FILE));
            // This takes the first 3000 bytes of the real file. If that file cannot be opened, the
            // row is null and acts like the missing case.
            return good.open(QIODevice::ReadOnly) ? good.read(3000) : QByteArray();
        }();
    }
    void helpFilesThatCannotBeReadFailSilently() {
        QFETCH(QByteArray, bytes);
        const QString file = dir->filePath(QStringLiteral("QUARNEL.HLP"));
        if (!bytes.isNull()) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        index(file.toStdString());
        QVERIFY(w.recorder->calls().empty());
        // Either no help window was made, or it stays hidden.
        QVERIFY(!helpWindow() || !helpWindow()->isVisible());

        // A folder of that name neither.
        index(dir->path().toStdString());
        QVERIFY(w.recorder->calls().empty());
    }

    void helpFileWithoutTheTopic() {
        index(NOTOPIC_HELP_FILE);
        const auto boxes = w.callsOf(Kind::MessageBox);
        QCOMPARE(boxes.size(), 1u);
        QCOMPARE(boxes[0].text, "Help file not found!");
        QCOMPARE(boxes[0].caption, "Quarnel");
        QCOMPARE(boxes[0].flags, unsigned(vcl::MB_OK | vcl::MB_ICONEXCLAMATION));
        // The contents were shown: the window with the file's first page.
        QVERIFY(helpWindow() && helpWindow()->isVisible());
        auto* topic = helpWindow()->findChild<QTextBrowser*>(QStringLiteral("topic"));
        // The first page loads later, so the title is polled.
        QTRY_COMPARE(topic->documentTitle(), QStringLiteral("A help file without the topic"));
    }

    void aboutBoxShowsTheSameContentEveryTime() {
        QStringList seen[2];
        int shown = 0;
        int results[2] = {-1, -1};
        // The hook runs while each modal form is up. shown selects which slot of seen the
        // description goes into.
        w.recorder->whileShown = [&](const vcl::DialogRecorder::Call& call) {
            if (call.kind != Kind::ModalForm)
                return;
            // If Qt reports no active modal widget, the global AboutBox is used instead.
            QWidget* box = QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                             : AboutBox.data();
            QVERIFY(box && box->isVisible());
            seen[shown] = describe(*box);
            // Centred on the screen (to within the window frame's width, which the platform
            // adds around the box), at a size that cannot change, with no maximize button.
            const QRect screen = box->screen()->availableGeometry();
            const QPoint off = box->geometry().center() - screen.center();
            // The frame's width is the allowed slack for centring, since the platform adds it
            // around the client area.
            const int frame = box->frameGeometry().width() - box->width();
            QVERIFY2(std::abs(off.x()) <= frame && std::abs(off.y()) <= frame,
                     qPrintable(QStringLiteral("box at %1,%2 on a screen of %3x%4")
                                    .arg(box->x())
                                    .arg(box->y())
                                    .arg(screen.width())
                                    .arg(screen.height())));
            // Equal minimum and maximum sizes keep the box at a fixed size.
            QCOMPARE(box->minimumSize(), QSize(298, 213));
            QCOMPARE(box->maximumSize(), QSize(298, 213));
            QVERIFY(!(box->windowFlags() & Qt::WindowMaximizeButtonHint));
            // The first time OK closes it, the second the title bar's close button.
            if (shown++ == 0)
                QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("OKButton")),
                                  Qt::LeftButton);
            else
                box->close();
            QVERIFY(!box->isVisible());
        };
        w.action("About1")->trigger();
        // result() is read once trigger returns, which is after the modal box has closed.
        results[0] = AboutBox->result();
        w.action("About1")->trigger();
        results[1] = AboutBox->result();
        QCOMPARE(shown, 2);
        // The second showing must describe exactly the same as the first.
        QCOMPARE(seen[1], seen[0]);
        // OK closes the box with its modal result; the close button without it.
        QCOMPARE(results[0], int(QDialog::Accepted));
        QCOMPARE(results[1], int(QDialog::Rejected));
        QCOMPARE(w.callsOf(Kind::ModalForm)[0].caption, "About");
        const QStringList expected{
            "About 298x213",
            "Panel1 QFrame 8,8 281x161 Arial 11px ",
            "ProgramIcon QLabel 8,8 57x41 Arial 11px  picture 32x32",
            "Bevel1 QFrame 5,5 38x38 Arial 11px ",
            "ProductName QLabel 104,16 98x22 Arial 19px bold Plovette",
            "Label1 QLabel 117,48 48x16 Arial 13px bold Ver. 2.0",
            "Comments QLabel 8,72 265x81 Arial 11px Lay the letters of your board, type your rack, "
            "and Vellacor finds the words that fit, with their points. Board files keep a game "
            "for later; a board shown on a web page comes in from its source.",
            "OKButton QPushButton 111,180 75x25 Arial 11px OK default",
        };
        QCOMPARE(seen[0], expected);
        auto* comments = AboutBox->findChild<QLabel*>(QStringLiteral("Comments"));
        QVERIFY(comments->wordWrap());
        QVERIFY(comments->alignment() & Qt::AlignHCenter);
    }
};

int main(int argc, char** argv) {
    // The application object has to exist before qExec builds any widget through init.
    vcl::Application application(argc, argv);
    application.setTitle("Plovette");
    HelpAboutTest test;
    // qExec runs init and cleanup around each private slot and returns the number of failures.
    return QTest::qExec(&test, argc, argv);
}

#include "helpabout_test.moc"
