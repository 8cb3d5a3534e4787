// The Edit menu through the window: the import from the clipboard's HTML source with each of its
// answers, cut, copy and paste on the active edit (and on nothing else), and the upper-casing of
// the two edits when the focus leaves them.

#include "advgrid/advgrid.h"
#include "formtest.h"
#include "vcl/application.h"
#include "vcl/dialogs.h"

#include <QAction>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

using namespace quarnel;
using guitest::q;
using Kind = vcl::DialogRecorder::Kind;

namespace {

// n tags: tile pictures on the squares of the letters, marker pictures elsewhere.
QString tags(const char* openTag, int n, const std::map<int, char>& tiles) {
    QString board;
    for (int i = 0; i < n; ++i) {
        const auto tile = tiles.find(i);
        board += QString::fromLatin1(openTag) +
                 (tile != tiles.end()
                      ? QStringLiteral(" src=\"/img/tiles/%1.gif\">").arg(QChar(tile->second))
                      : QStringLiteral(" src=\"/img/dl.gif\">"));
    }
    return board;
}

// A page with a frame table and a board table of these tags.
QString page(const QString& boardTags) {
    return QStringLiteral("<html><table><tr><td>site</td></tr></table><table class=board>") +
           boardTags + QStringLiteral("</table></html>");
}

QString page(const char* openTag, int n, const std::map<int, char>& tiles) {
    return page(tags(openTag, n, tiles));
}

} // namespace

class EditCommandsTest : public QObject {
    Q_OBJECT

private:
    guitest::FormFixture w;

    advgrid::TAdvStringGrid* board() const { return w.child<advgrid::TAdvStringGrid>("Board"); }
    QLineEdit* rack() const { return w.child<QLineEdit>("edRack"); }
    QLineEdit* findWord() const { return w.child<QLineEdit>("edFindWord"); }
    static QClipboard* clipboard() { return QGuiApplication::clipboard(); }
    void focus(QWidget* widget) {
        widget->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), widget);
    }
    void ctrl(Qt::Key key) {
        QTest::keyClick(QApplication::focusWidget(), key, Qt::ControlModifier);
    }
    std::vector<vcl::DialogRecorder::Call> boxes() const {
        std::vector<vcl::DialogRecorder::Call> shown;
        for (const auto& call : w.recorder->calls())
            if (call.kind == Kind::MessageBox || call.kind == Kind::Beep)
                shown.push_back(call);
        return shown;
    }

private slots:
    void init() { QVERIFY(w.open()); }
    void cleanup() { w.close(); }

    void importFromTheClipboard_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<unsigned>("flags");
        QTest::addColumn<QString>("laid"); // the board's row 0 after the import
        QTest::newRow("no text") << QString() << int(Kind::MessageBox)
                                 << "There is no text on the Clipboard"
                                 << "Information" << unsigned(vcl::MB_OK | vcl::MB_ICONINFORMATION)
                                 << "H";
        QTest::newRow("no board table")
            << "<table>only one</table><p>text</p>" << int(Kind::Beep) << ""
            << "" << 0u << "H";
        QTest::newRow("INPUT tags") << page("<input", 225, {{0, 'q'}, {2, 'i'}})
                                    << int(Kind::MessageBox) << "Board was imported"
                                    << "Quarnel" << unsigned(vcl::MB_OK) << "Q I";
        QTest::newRow("IMG tags") << page("<IMG", 210, {{1, 'Z'}}) << int(Kind::MessageBox)
                                  << "Board was imported"
                                  << "Quarnel" << unsigned(vcl::MB_OK) << "HZ";
        QTest::newRow("209 tags") << page("<img", 209, {{2, 'X'}}) << int(Kind::MessageBox)
                                  << "Board couldn't be imported!"
                                  << "Quarnel" << unsigned(vcl::MB_OK) << "H X";
        // Too few INPUT tags: their letters stay, and the IMG pass walks the same table from its
        // first square, laying its own letters over them.
        QTest::newRow("20 INPUT tags, then 225 IMG tags")
            << page(tags("<input", 20, {{0, 'A'}, {1, 'B'}}) +
                    tags("<img", 225, {{1, 'Z'}, {3, 'Y'}}))
            << int(Kind::MessageBox) << "Board was imported"
            << "Quarnel" << unsigned(vcl::MB_OK) << "AZ Y";
        QTest::newRow("209 INPUT tags, no IMG tag")
            << page("<input", 209, {{2, 'X'}}) << int(Kind::MessageBox)
            << "Board couldn't be imported!"
            << "Quarnel" << unsigned(vcl::MB_OK) << "H X";
    }
    void importFromTheClipboard() {
        QFETCH(QString, source);
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(QString, caption);
        QFETCH(unsigned, flags);
        QFETCH(QString, laid);
        if (source.isNull())
            clipboard()->clear();
        else
            clipboard()->setText(source);
        board()->setCells(0, 0, "H"); // kept wherever the import lays nothing
        const QString title = w.form->windowTitle();
        w.action("PasteSpecial1")->trigger();

        const auto shown = boxes();
        QCOMPARE(shown.size(), 1u);
        QCOMPARE(int(shown[0].kind), kind);
        QCOMPARE(q(shown[0].text), text);
        QCOMPARE(q(shown[0].caption), caption);
        QCOMPARE(shown[0].flags, flags);
        QString row0;
        for (int col = 0; col < 15; ++col) {
            const AnsiString square = board()->Cells(col, 0);
            row0 += square.empty() ? QStringLiteral(" ") : q(square);
        }
        QCOMPARE(row0.trimmed(), laid);
        QCOMPARE(w.form->windowTitle(), title);
        QCOMPARE(w.form->fileName(), "");
    }

    void largeAndBrokenPages() {
        // 20 MB of tables before the board: imported.
        QString big = QStringLiteral("<table>frame</table>");
        const QString filler = QStringLiteral("<table><tr><td>") + QString(2000, QLatin1Char('n')) +
                               QStringLiteral("</td></tr></table>");
        while (big.size() < 20 * 1000 * 1000)
            big += filler;
        big += page("<img", 225, {{224, 'E'}});
        clipboard()->setText(big);
        w.action("PasteSpecial1")->trigger();
        auto shown = boxes();
        QCOMPARE(shown.size(), 1u);
        QCOMPARE(shown[0].text, "Board was imported");
        QCOMPARE(board()->Cells(14, 14), "E");

        // A board table that never closes, and tags that never close: a beep, and a walk that
        // ends at once.
        w.recorder->clear();
        clipboard()->setText(QStringLiteral("<table></table><table><img src=\"tiles/a.gif\">"));
        w.action("PasteSpecial1")->trigger();
        QCOMPARE(w.recorder->beeps(), 1);
        w.recorder->clear();
        clipboard()->setText(
            QStringLiteral("<table></table><table>tiles/<img src=\"a/b.gif\"</table>"));
        w.action("PasteSpecial1")->trigger();
        shown = boxes();
        QCOMPARE(shown.size(), 1u);
        QCOMPARE(shown[0].text, "Board couldn't be imported!");
    }

    void copyCutAndPasteActOnTheActiveEditOnly() {
        // Ctrl+C with text selected in the rack edit.
        focus(rack());
        QTest::keyClicks(rack(), "abc");
        rack()->setSelection(1, 2);
        ctrl(Qt::Key_C);
        QCOMPARE(clipboard()->text(), QStringLiteral("bc"));
        ctrl(Qt::Key_X);
        QCOMPARE(rack()->text(), QStringLiteral("a"));
        QCOMPARE(clipboard()->text(), QStringLiteral("bc"));
        ctrl(Qt::Key_V);
        ctrl(Qt::Key_V);
        QCOMPARE(rack()->text(), QStringLiteral("abcbc"));

        // The board focused, no square being edited: nothing, also for the menu's items.
        board()->setCells(0, 0, "Q");
        focus(board());
        clipboard()->setText(QStringLiteral("kept"));
        ctrl(Qt::Key_C);
        ctrl(Qt::Key_X);
        ctrl(Qt::Key_V);
        w.action("Paste1")->trigger();
        QCOMPARE(clipboard()->text(), QStringLiteral("kept"));
        QCOMPARE(board()->Cells(0, 0), "Q");
        QVERIFY(!board()->EditorMode());

        // The result list focused: its own copy does not run either.
        auto* results = w.child<QTableView>("ResultView");
        w.list().setOneRow("WORD", 0, 4);
        results->setCurrentIndex(w.list().index(0, 0));
        focus(results);
        ctrl(Qt::Key_C);
        QCOMPARE(clipboard()->text(), QStringLiteral("kept"));
        QVERIFY(w.recorder->calls().empty());
    }

    void pasteIntoASquareBeingEditedTakesOneLetter() {
        focus(board());
        board()->SelectCells(4, 4, 6, 6);
        QTest::keyClick(board(), Qt::Key_Return); // opens the square's editor
        QVERIFY(board()->EditorMode());
        clipboard()->setText(QStringLiteral("xyz"));
        ctrl(Qt::Key_V);
        QCOMPARE(board()->Cells(4, 6), "X");
        QVERIFY(!board()->EditorMode()); // full: closed by itself
        QCOMPARE(board()->Cells(5, 6), "");

        // Copy in the editor copies its letter.
        QTest::keyClick(board(), Qt::Key_Return);
        QVERIFY(board()->EditorMode());
        ctrl(Qt::Key_C);
        QCOMPARE(clipboard()->text(), QStringLiteral("X"));
    }

    void leavingAnEditUpperCasesItsAsciiLetters() {
        const QString typed = QStringLiteral("ab1#éz");
        const QString upper = QStringLiteral("AB1#éZ");
        focus(rack());
        QTest::keyClicks(rack(), QStringLiteral("ab1#"));
        rack()->insert(QStringLiteral("\u00e9")); // what the keyboard cannot type in the test
        QTest::keyClicks(rack(), QStringLiteral("z"));
        QCOMPARE(rack()->text(), typed);
        focus(board());
        QCOMPARE(rack()->text(), upper);

        // Moving between other controls changes neither edit.
        rack()->setText(typed);
        focus(w.child<QPushButton>("Button1"));
        focus(board());
        QCOMPARE(rack()->text(), typed);

        w.child<QTabWidget>("PageControl1")->setCurrentIndex(1);
        focus(findWord());
        QTest::keyClicks(findWord(), QStringLiteral("qi"));
        focus(w.child<QPushButton>("Button2"));
        QCOMPARE(findWord()->text(), QStringLiteral("QI"));
        QCOMPARE(rack()->text(), typed);
        QVERIFY(w.recorder->calls().empty());
    }
};

int main(int argc, char** argv) {
    vcl::Application application(argc, argv);
    application.setTitle("Plovette");
    EditCommandsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "editcommands_test.moc"
