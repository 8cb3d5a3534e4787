// The credits through the window with an instant clock and a fixed random source: an undisturbed
// run, File|New in either phase, a letter typed meanwhile, a close request meanwhile, and the
// conditions of the start.
//
// With QUARNEL_CREDITS_SCREENSHOT set to a file name, the window is photographed when half of the
// picture is placed (run it under xvfb-run with QT_QPA_PLATFORM=xcb to take it from a display).

#include "../client/logic/creditsfakes.h"
#include "formtest.h"
#include "vcl/application.h"

#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <map>
#include <set>

using namespace quarnel;
using guitest::FormFixture;
using guitest::q;
using Kind = vcl::DialogRecorder::Kind;

namespace {

// One change of a square's text.
struct Change {
    int column;
    int row;
    AnsiString text;
};

} // namespace

class CreditsTest : public QObject, public FormFixture {
    Q_OBJECT

private:
    creditstest::FakeClock* credClock = nullptr;
    creditstest::FakeRandom* credRandom = nullptr;
    std::vector<Change> changes;
    std::map<std::pair<int, int>, AnsiString> shown;
    // Runs after each recorded change, inside the animation.
    std::function<void(const Change&)> onChange;

    int placements() const {
        return static_cast<int>(std::count_if(changes.begin(), changes.end(),
                                              [](const Change& c) { return !c.text.empty(); }));
    }
    int removals() const { return static_cast<int>(changes.size()) - placements(); }
    int letters() const {
        int n = 0;
        for (int r = 0; r < BoardSize; ++r)
            for (int c = 0; c < BoardSize; ++c)
                n += !board()->Cells(c, r).empty();
        return n;
    }
    void spellGratitude() {
        nameServer();
        across(3, 7, "GRATITUDE");
        board()->SelectCells(3, 11, 7, 7);
        rack()->setText(" e ");
        changes.clear();
        // The animation empties the board without a change of each cell.
        shown.clear();
    }
    // Queued, so that it runs in the animation's handling of messages.
    void later(std::function<void()> step) { QTimer::singleShot(0, form.get(), std::move(step)); }

private slots:
    void init() {
        makeForm();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        auto clockSource = std::make_unique<creditstest::FakeClock>(0xFFFFF000u);
        auto randomSource = std::make_unique<creditstest::FakeRandom>();
        credClock = clockSource.get();
        credRandom = randomSource.get();
        form->setCreditsSources(std::move(clockSource), std::move(randomSource));
        changes.clear();
        onChange = nullptr;
        shown.clear();
        // A new cell reports itself before it gets its text; only changes of text count.
        connect(board(), &QTableWidget::cellChanged, this, [this](int row, int column) {
            const AnsiString text = board()->Cells(column, row);
            AnsiString& before = shown[{column, row}];
            if (text == before)
                return;
            before = text;
            changes.push_back({column, row, text});
            if (onChange)
                onChange(changes.back());
        });
    }
    void cleanup() {
        disconnect(board(), nullptr, this, nullptr);
        if (!dropForm())
            QFAIL(
                "a server object outlived its query, or the server saw a call it does not answer");
    }

    void undisturbedRun();
    void newStopsItAtOnce_data();
    void newStopsItAtOnce();
    void aLetterTypedMeanwhileIsKept();
    void aBoardOpenedMeanwhileJoinsIn();
    void closingWaitsForTheEnd();
    void startsOnlyForGratitudeWithRackAndServer();
};

void CreditsTest::undisturbedRun() {
    spellGratitude();
    form->SetCaptionFileName("/tmp/board.gam");
    bool runningSeen = false;
    bool itemsOffSeen = false;
    const QByteArray shot = qgetenv("QUARNEL_CREDITS_SCREENSHOT");
    onChange = [&](const Change&) {
        runningSeen = runningSeen || form->creditsRunning();
        itemsOffSeen = itemsOffSeen || (!action("NormalInspect1")->isEnabled() &&
                                        !action("FuzzyLogic1")->isEnabled() &&
                                        !action("InspectAttached1")->isEnabled());
        if (!shot.isEmpty() && placements() == CreditsCount / 2 && removals() == 0) {
            QTest::qWait(300);
            form->screen()->grabWindow(form->winId()).save(QString::fromLocal8Bit(shot));
        }
    };
    const std::uint32_t start = credClock->now;
    action("InspectAttached1")->trigger();

    // Each tile once, on its own square, before any is taken away.
    QCOMPARE(placements(), CreditsCount);
    QCOMPARE(removals(), CreditsCount);
    std::set<std::pair<int, int>> placed;
    for (int i = 0; i < CreditsCount; ++i) {
        const Change& c = changes[i];
        QCOMPARE(c.text, AnsiString(CreditsBoard[c.row][c.column]));
        QVERIFY(placed.insert({c.column, c.row}).second);
    }
    QCOMPARE(credRandom->seeds, 2);
    // Every pick of a credits square waits 24 ms, every pick while removing 3 ms, across the
    // tick count's wrap.
    QVERIFY(static_cast<std::uint32_t>(credClock->now - start) >= CreditsCount * (24u + 3u));

    QVERIFY(runningSeen);
    QVERIFY(itemsOffSeen);
    QVERIFY(boardEmpty());
    QCOMPARE(panel(PanelMessage), "File|New = Stop Credits");
    QVERIFY(inspectItemsEnabled());
    QVERIFY(!form->creditsRunning());
    QCOMPARE(board()->Selection(), (advgrid::TGridRect{0, 0, 0, 0}));
    QCOMPARE(form->windowTitle(), QStringLiteral("Plovette [/tmp/board.gam]"));
    QVERIFY(server.machines.empty());
    QVERIFY(recorder->calls().empty());
}

void CreditsTest::newStopsItAtOnce_data() {
    QTest::addColumn<bool>("whileRemoving");
    QTest::newRow("placing") << false;
    QTest::newRow("removing") << true;
}

void CreditsTest::newStopsItAtOnce() {
    QFETCH(bool, whileRemoving);
    spellGratitude();
    std::size_t changesAtNew = 0;
    bool asked = false;
    onChange = [&](const Change&) {
        const bool due = whileRemoving ? removals() == 10 : placements() == 20;
        if (due && !asked) {
            asked = true;
            later([&] {
                action("New1")->trigger();
                changesAtNew = changes.size();
            });
        }
    };
    action("InspectAttached1")->trigger();
    QVERIFY(asked);
    // Nothing happened to the board after File|New emptied it.
    QCOMPARE(changes.size(), changesAtNew);
    QCOMPARE(removals(), whileRemoving ? 10 : 0);
    QVERIFY(boardEmpty());
    QVERIFY(!form->creditsRunning());
    QVERIFY(inspectItemsEnabled());
    QCOMPARE(form->windowTitle(), QStringLiteral("Plovette [untitled]"));
}

void CreditsTest::aLetterTypedMeanwhileIsKept() {
    spellGratitude();
    // A credits square still empty after the first placement gets a letter typed on it.
    std::optional<std::pair<int, int>> typedAt;
    onChange = [&](const Change&) {
        if (typedAt || placements() != 1)
            return;
        for (int r = 0; r < BoardSize && !typedAt; ++r)
            for (int c = 0; c < BoardSize && !typedAt; ++c)
                if (!CreditsBoard[r][c].empty() && board()->Cells(c, r).empty())
                    typedAt = {c, r};
        later([&] {
            board()->setFocus();
            board()->SelectCells(typedAt->first, typedAt->first, typedAt->second, typedAt->second);
            QTest::keyClicks(board(), "z");
        });
    };
    action("InspectAttached1")->trigger();
    QVERIFY(typedAt);
    // The typed Z stayed until the removing began: no credits letter went there, and the
    // placing ended with the other 77.
    QStringList there;
    for (const Change& c : changes)
        if (std::pair{c.column, c.row} == *typedAt)
            there << QString::fromStdString(c.text);
    QCOMPARE(there, (QStringList{"Z", ""}));
    QCOMPARE(placements(), CreditsCount);
    QCOMPARE(removals(), CreditsCount);
    QCOMPARE(letters(), 0);
    QVERIFY(!form->creditsRunning());
}

void CreditsTest::aBoardOpenedMeanwhileJoinsIn() {
    // A board file with X and Y off the picture and Z on a square of its S, opened right after
    // the first placement: it empties that placed tile unless it is the S.
    QTemporaryDir dir;
    const AnsiString file = dir.filePath(QStringLiteral("open.gam")).toStdString();
    {
        const std::map<std::pair<int, int>, char> letters = {
            {{0, 1}, 'X'}, {{0, 4}, 'Y'}, {{0, 11}, 'Z'}};
        QFile out(QString::fromStdString(file));
        QVERIFY(out.open(QIODevice::WriteOnly));
        for (int r = 0; r < BoardSize; ++r) {
            QByteArray line;
            for (int c = 0; c < BoardSize; ++c) {
                const auto letter = letters.find({c, r});
                line += (c ? "," : "") + (letter == letters.end() ? QByteArray("\"\"")
                                                                  : QByteArray(1, letter->second));
            }
            out.write(line + "\r\n");
        }
    }
    QCOMPARE(CreditsBoard[11][0], "S");
    spellGratitude();
    std::size_t changesAtOpen = 0;
    onChange = [&](const Change&) {
        if (placements() == 1 && changesAtOpen == 0)
            later([&] {
                recorder->answerFileDialog(file);
                action("Open1")->trigger();
                changesAtOpen = changes.size();
            });
    };
    action("InspectAttached1")->trigger();
    QVERIFY(changesAtOpen > 0);

    // The placing wrote only into empty squares, so every picture square but Z's got its tile
    // and Z stayed; the removing then emptied 78 of those 80 lettered cells.
    const std::vector<Change> after(changes.begin() + static_cast<std::ptrdiff_t>(changesAtOpen),
                                    changes.end());
    QCOMPARE(after.size(), std::size_t(CreditsCount - 1 + CreditsCount));
    std::set<std::pair<int, int>> placed;
    for (int i = 0; i < CreditsCount - 1; ++i) {
        const Change& c = after[i];
        QCOMPARE(c.text, AnsiString(CreditsBoard[c.row][c.column]));
        QVERIFY(placed.insert({c.column, c.row}).second);
    }
    QCOMPARE(placed.count({0, 11}), 0u);
    for (std::size_t i = CreditsCount - 1; i < after.size(); ++i)
        QCOMPARE(after[i].text, "");
    QCOMPARE(letters(), 2);
    QVERIFY(!form->creditsRunning());
    QVERIFY(inspectItemsEnabled());
    QCOMPARE(form->windowTitle(), "Plovette [" + q(file) + "]");
}

void CreditsTest::closingWaitsForTheEnd() {
    spellGratitude();
    bool visibleAfterClose = false;
    bool asked = false;
    onChange = [&](const Change&) {
        if (placements() == 5 && !asked) {
            asked = true;
            later([&] { form->close(); });
        }
        if (asked && placements() == 6)
            visibleAfterClose = form->isVisible();
    };
    action("InspectAttached1")->trigger();
    QVERIFY(visibleAfterClose);
    QCOMPARE(removals(), CreditsCount);
    QTRY_VERIFY(!form->isVisible());
}

void CreditsTest::startsOnlyForGratitudeWithRackAndServer() {
    across(3, 7, "GRATITUDE");
    board()->SelectCells(3, 11, 7, 7);
    rack()->setText("E");
    action("InspectAttached1")->trigger();
    QCOMPARE(panel(PanelMessage), "Please, specify a servername!");

    nameServer();
    rack()->setText("  ");
    action("InspectAttached1")->trigger();
    QCOMPARE(callsOf(Kind::MessageBox).size(), 1u);

    // Lower case is no GRATITUDE.
    rack()->setText("E");
    changes.clear();
    board()->setCells(11, 7, "e");
    action("InspectAttached1")->trigger();
    QCOMPARE(panel(PanelMessage), "No attached words found...");
    QCOMPARE(changes.size(), 1u);
    QVERIFY(!form->creditsRunning());
    QCOMPARE(board()->Cells(3, 7), "G");
}

int main(int argc, char** argv) {
    vcl::Application application(argc, argv);
    application.setTitle("Plovette");
    CreditsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "credits_test.moc"
