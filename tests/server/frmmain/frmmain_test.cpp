// The log window TForm1 under the offscreen platform: its components and settings, the gems and
// its icon, the word list's error box (with calls served while it is open), the rows of the
// calls and the closing question.

#include "servertest/support.h"

#include "testsupport/dialogrecorder.h"
#include "vcl/dialogs.h"
#include "vellacor/frmMain.h"
#include "wordfindauto/worddata.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTimer>
#include <gtest/gtest.h>

using namespace servertest;
using vellacor::TForm1;

namespace {

// The colour of a gem's pixel as hue (degrees) and value.
struct Shade {
    int hue;
    int value;
};
// hsvHue returns -1 for grey pixels, so a colourless sample makes the hue checks below fail.
Shade shadeAt(const QImage& image, int x, int y) {
    const QColor c = image.pixelColor(x, y);
    return {c.hsvHue(), c.value()};
}

class LogWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The title becomes the window title and also the caption of the error box checked later.
        testApplication().setTitle("Vellacor");
        automation::comserv::SetCloseQuestion(vcl::WarningYesNo); // as the program block does
        // Starts every test without a loaded word list, whatever an earlier test left behind.
        vellacor::FreeWordData();
    }
    void TearDown() override { vellacor::FreeWordData(); }

    // Records each dialog instead of showing it, so a box opened by the form's constructor does
    // not block the test.
    vcl::DialogRecorder dialogs;
};

QModelIndex at(const TForm1& form, int row, int column) {
    return form.LogView->model()->index(row, column);
}

QString cell(const TForm1& form, int row, int column) {
    return at(form, row, column).data().toString();
}

QImage rowImage(const TForm1& form, int row) {
    // Renders the row's icon at 16×16 so it can be compared pixel for pixel with an image of
    // ImageList1.
    return at(form, row, 0).data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16).toImage();
}

int rowCount(const TForm1& form) {
    return form.LogView->model()->rowCount();
}

} // namespace

TEST_F(LogWindow, HasTheComponentsAndSettingsOfTheLog) {
    // A missing list makes the constructor show its error box, which the recorder takes; this test
    // only checks the layout.
    TForm1 form(LoadedList::missing().path());
    EXPECT_EQ(form.objectName(), "Form1");
    EXPECT_EQ(form.windowTitle(), "Vellacor");
    EXPECT_EQ(form.pos(), QPoint(204, 182));
    EXPECT_EQ(form.size(), QSize(433, 252));
    EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(form.font().family(), "MS Sans Serif");
    EXPECT_EQ(form.font().pixelSize(), 11);

    ASSERT_EQ(form.findChild<QFrame*>("Panel1"), form.Panel1);
    ASSERT_EQ(form.LogView->parent(), form.Panel1);
    EXPECT_EQ(form.LogView->objectName(), "LogView");
    const QAbstractItemModel* model = form.LogView->model();
    const char* titles[] = {"Selection", "Rack", "Time", "End time"};
    const int widths[] = {75, 50, 125, 125};
    ASSERT_EQ(model->columnCount(), 4);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(model->headerData(c, Qt::Horizontal), titles[c]);
        EXPECT_EQ(form.LogView->columnWidth(c), widths[c]);
    }
    EXPECT_FALSE(form.LogView->header()->sectionsClickable()) << "a click on a column does nothing";
    EXPECT_FALSE(form.LogView->header()->isSortIndicatorShown()) << "no sorting";
    EXPECT_EQ(form.LogView->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(form.LogView->selectionBehavior(), QAbstractItemView::SelectRows);
    // Report style, no tree: a row's first column starts at the left edge, without indentation.
    form.AddRow(0, "ABC", "", "1/1/26 1:00:00 PM");
    // A left edge of 0 means no tree indentation or branch space comes before the first column.
    EXPECT_EQ(form.LogView->visualRect(at(form, 0, 0)).left(), 0);

    // Five gems: a bright rim of the marker's colour around a darker face.
    ASSERT_EQ(form.ImageList1->Count(), 5);
    // Expected rim hue of each gem by image index, with a tolerance of 15 degrees; the face only
    // has to stay within 40 degrees and be darker.
    const int rimHues[] = {60, 120, 300, 220, 0};
    for (int i = 0; i < 5; ++i) {
        const QImage gem = form.ImageList1->Image(i).toImage();
        EXPECT_EQ(gem.size(), QSize(16, 16));
        EXPECT_EQ(gem.pixelColor(0, 0).alpha(), 0) << "round, on a transparent square";
        // (8, 1) lies on the top of the rim, and (10, 11) lies inside the lower right of the face.
        const Shade rim = shadeAt(gem, 8, 1);
        const Shade face = shadeAt(gem, 10, 11);
        EXPECT_LE(std::abs(rim.hue - rimHues[i]), 15) << "gem " << i << " hue " << rim.hue;
        EXPECT_LT(face.value, rim.value) << "gem " << i;
        EXPECT_LE(std::abs(face.hue - rimHues[i]), 40) << "gem " << i;
    }

    // The window's icon: the magenta gem, sharp at every size that a title bar or a task
    // switcher asks for.
    const QIcon icon = form.windowIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_TRUE(icon.availableSizes().contains(QSize(16, 16)));
    EXPECT_TRUE(icon.availableSizes().contains(QSize(32, 32)));
    for (const int size : {16, 24, 32, 64}) {
        const QImage gem = icon.pixmap(size, size).toImage();
        ASSERT_EQ(gem.size(), QSize(size, size));
        EXPECT_EQ(gem.pixelColor(0, 0).alpha(), 0) << size;
        // The sample points scale with the size: at 32 the rim is read at (16, 3) and the face at
        // (20, 22).
        const Shade rim = shadeAt(gem, size / 2, size / 10);
        const Shade face = shadeAt(gem, size * 10 / 16, size * 11 / 16);
        EXPECT_LE(std::abs(rim.hue - 300), 15) << size << " hue " << rim.hue;
        EXPECT_LT(face.value, rim.value) << size;
    }
}

TEST_F(LogWindow, AMissingListShowsItsBoxWhileCallsAreServed) {
    Server server;
    const ComPtr<IQuillbox> box = server.create();
    const QString path = LoadedList::missing().path();
    // Inside the box, as a call that arrives while it is open.
    Variant value;
    // Runs while the box counts as open, so this call stands for a client call arriving during the
    // modal box; it must be answered, with false since no list is loaded.
    dialogs.whileShown = [&](const vcl::DialogRecorder::Call&) {
        EXPECT_EQ(box->IsValidWord(u"", &value), S_OK);
    };
    TForm1 form(path);
    ASSERT_EQ(dialogs.calls().size(), 1u);
    const auto& shown = dialogs.calls().front();
    EXPECT_EQ(shown.kind, vcl::DialogRecorder::Kind::ExceptionBox);
    EXPECT_EQ(shown.text, "Cannot open file " + path.toStdString() + ".");
    EXPECT_EQ(shown.caption, "Vellacor");
    EXPECT_EQ(value, Variant(false));
    // The row added by the call inside the box remains after construction and has its end time.
    ASSERT_EQ(rowCount(form), 1) << "the call's row is in the log";
    EXPECT_FALSE(cell(form, 0, 3).isEmpty());
}

TEST_F(LogWindow, ShowsARowForEveryCall) {
    QTemporaryDir dir;
    {
        QFile file(dir.path() + "/twx.txt");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The word list in CR LF lines: only CAT and DOG.
        file.write("CAT\r\nDOG\r\n");
    }
    TForm1 form(dir.path() + "/twx.txt");
    EXPECT_TRUE(dialogs.calls().empty());
    Server server;
    const ComPtr<IQuillbox> box = server.create();
    // An empty result array (element 0 only) for the calls to fill.
    Variant words = wordArray(), value;
    ASSERT_EQ(box->GetWordRack(u"ABC", &words, 0), S_OK);
    ASSERT_EQ(box->GetWordSelection(u"A", u"C?T", &words), S_OK);
    ASSERT_EQ(box->IsValidWord(u"dog", &value), S_OK);
    ASSERT_EQ(box->IsValidWord(u"DOGS", &value), S_OK);
    ASSERT_EQ(box->GetWordAttached(Variant(), u"PST", u"?OG", &value), S_OK);
    Variant notAnArray(std::int32_t(1));
    // A non-array argument makes the call fail with E_UNEXPECTED, and its row below keeps an empty
    // end time.
    ASSERT_EQ(box->GetWordRack(u"TAC", &notAnArray, 0), E_UNEXPECTED);

    const struct {
        const char* selection;
        const char* rack;
        int image;
        bool ended;
    } rows[] = {
        {"ABC", "", 0, true},  {"C?T", "A", 1, true},   {"dog", "", 2, true},
        {"DOGS", "", 4, true}, {"?OG", "PST", 3, true}, {"TAC", "", 0, false},
    };
    ASSERT_EQ(rowCount(form), int(std::size(rows)));
    for (int i = 0; i < int(std::size(rows)); ++i) {
        EXPECT_EQ(cell(form, i, 0), rows[i].selection) << i;
        EXPECT_EQ(cell(form, i, 1), rows[i].rack) << i;
        EXPECT_FALSE(cell(form, i, 2).isEmpty()) << i;
        // A finished call has an end time, while the failed one does not.
        EXPECT_EQ(cell(form, i, 3).isEmpty(), !rows[i].ended) << i;
        EXPECT_EQ(rowImage(form, i), form.ImageList1->Image(rows[i].image).toImage()) << i;
    }
}

// The newest row stays in sight while the last row is shown; scrolled up, the view stays put.
TEST_F(LogWindow, FollowsItsLastRowAndStaysPutWhenScrolledUp) {
    TForm1 form(LoadedList::missing().path());
    form.show();
    // Each row is named after the row count before it is added, so after 250 rows the next one is
    // ROW250.
    const auto addRows = [&](int n) {
        for (int i = 0; i < n; ++i)
            form.AddRow(vellacor::imgRack, "ROW" + std::to_string(rowCount(form)), "",
                        "1/1/26 1:00:00 PM");
        QCoreApplication::processEvents();
    };
    // True only when the row's whole first cell lies inside the viewport.
    const auto inSight = [&](int row) {
        return form.LogView->viewport()->rect().contains(
            form.LogView->visualRect(at(form, row, 0)));
    };
    QScrollBar* bar = form.LogView->verticalScrollBar();

    addRows(200);
    EXPECT_TRUE(inSight(rowCount(form) - 1)) << "the newest row is shown";
    EXPECT_FALSE(inSight(0));

    // Moving three steps up leaves the end, so the view must stop following new rows.
    bar->setValue(bar->value() - 3);
    // The index under the top-left corner identifies what the view shows.
    const QModelIndex top = form.LogView->indexAt(QPoint(1, 1));
    addRows(50);
    EXPECT_EQ(form.LogView->indexAt(QPoint(1, 1)), top) << "scrolled up, the view stays put";
    EXPECT_FALSE(inSight(rowCount(form) - 1));

    // Returning to the maximum turns following back on.
    bar->setValue(bar->maximum());
    addRows(1);
    EXPECT_TRUE(inSight(rowCount(form) - 1)) << "back at the end, it follows again";
    EXPECT_EQ(cell(form, rowCount(form) - 1, 0), "ROW250");
}

TEST_F(LogWindow, ClosingAsksWhileObjectsLiveAndNoKeepsServing) {
    const LoadedList list(crlfLines({"CAT"}));
    Server server;
    TForm1 form(list.path());
    form.show();
    // A live object is what makes closing ask the question.
    ComPtr<IQuillbox> box = server.create();
    bool ended = false;
    // Runs once exec below has started the event loop, so the window closes from inside the loop.
    QTimer::singleShot(0, [&] {
        // Sets the answer for the next recorded message box before close asks.
        dialogs.answerMessageBox(vcl::IDNO);
        form.close();
        EXPECT_TRUE(form.isVisible()) << "No keeps the window";
        Variant value;
        EXPECT_EQ(box->IsValidWord(u"cat", &value), S_OK);
        EXPECT_EQ(value, Variant(true)) << "the same list";
        dialogs.answerMessageBox(vcl::IDYES);
        form.close();
        ended = true;
    });
    // A guard that ends a hung loop with exit code 2, which the exec check tells apart from the
    // expected 0.
    QTimer::singleShot(10000, [] { QCoreApplication::exit(2); });
    EXPECT_EQ(testApplication().exec(), 0) << "Yes ends the loop";
    EXPECT_TRUE(ended);
    ASSERT_EQ(dialogs.calls().size(), 2u);
    // Only the first box's caption is checked; the second is the question answered Yes.
    EXPECT_EQ(dialogs.calls()[0].caption, "COM Server Warning");

    // With no object alive nothing is asked.
    box.reset();
    dialogs.clear();
    QTimer::singleShot(0, [&] { form.close(); });
    QTimer::singleShot(10000, [] { QCoreApplication::exit(2); });
    EXPECT_EQ(testApplication().exec(), 0);
    EXPECT_TRUE(dialogs.calls().empty());
}
