#pragma once
// What the tests of the main window share: the window with a stand-in server
// behind its seam and every dialog answered through the recorder, and readers of what it shows.

#include "fakequillbox.h"
#include "quarnel/frmMain.h"
#include "quarnel/imagelist.h"
#include "quarnel/resultlist.h"
#include "testsupport/dialogrecorder.h"
#include "vcl/statusbar.h"

#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <memory>

// Readable failures for the 8-bit texts.
template <> inline char* QTest::toString<std::string>(const std::string& text) {
    return qstrdup(text.c_str());
}

namespace guitest {

inline QString q(const AnsiString& text) {
    return ansi::toQString(text);
}

// The result list as its view shows it: the view's header and the rows of its model.
class ResultList {
public:
    explicit ResultList(QTableView* view)
        : view_(view), rows_(qobject_cast<quarnel::TResultList*>(view->model())) {}

    int rowCount() const { return rows_->rowCount(); }
    int columnCount() const { return view_->horizontalHeader()->count(); }
    QString text(int row, int column) const { return rows_->index(row, column).data().toString(); }
    int image(int row) const { return quarnel::TForm1::rowImage(rows_->index(row, 0)); }
    QIcon icon(int row) const {
        return rows_->index(row, 0).data(Qt::DecorationRole).value<QIcon>();
    }
    QString headerText(int column) const {
        return rows_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    }
    QIcon headerIcon(int column) const {
        return rows_->headerData(column, Qt::Horizontal, Qt::DecorationRole).value<QIcon>();
    }
    QModelIndex index(int row, int column) const { return rows_->index(row, column); }
    // The list left with one row without an image, as an earlier query might leave it.
    void setOneRow(const AnsiString& caption, std::int32_t points, std::size_t length) {
        rows_->clear();
        rows_->append(caption, quarnel::ImageNone, points, length);
        rows_->flush();
    }

private:
    QTableView* view_;
    quarnel::TResultList* rows_;
};

inline constexpr quarnel::TDateTime kMillisecond = 1.0 / (24 * 60 * 60 * 1000);

class FormFixture {
public:
    FakeServer server;
    // The stand-in clock moves on by a millisecond at every reading: the window's own, and the
    // server's when it makes an object and when a call begins. A query's elapsed time thus
    // tells which of these steps lie between its start and its end.
    quarnel::TDateTime clock = 45000.5;
    std::unique_ptr<vcl::DialogRecorder> recorder;
    std::unique_ptr<quarnel::TForm1> form;

    quarnel::TDateTime readClock() {
        const quarnel::TDateTime now = clock;
        clock += kMillisecond;
        return now;
    }
    void makeForm() {
        server = FakeServer();
        server.noteTime = [this] { readClock(); };
        clock = 45000.5;
        recorder = std::make_unique<vcl::DialogRecorder>();
        form = std::make_unique<quarnel::TForm1>(
            [this](const AnsiString& machine) { return server.create(machine); },
            [this] { return readClock(); });
        form->show();
    }
    // The window shown and active, for the tests that move the focus: false when it did not
    // become active.
    bool open() {
        makeForm();
        form->activateWindow();
        return QTest::qWaitForWindowActive(form.get());
    }
    void close() {
        form.reset();
        recorder.reset();
    }
    // False when the window left a server object alive or the server saw a call it does not
    // answer.
    bool dropForm() {
        form.reset();
        recorder.reset();
        return server.liveObjects == 0 && server.unexpected.empty();
    }

    template <class T> T* child(const char* name) const {
        T* found = form->findChild<T*>(QString::fromLatin1(name));
        if (!found)
            qWarning("no component %s", name);
        return found;
    }
    AnsiString panel(int index) const {
        return child<vcl::StatusBar>("StatusBar1")->panelText(index);
    }
    advgrid::TAdvStringGrid* board() const { return child<advgrid::TAdvStringGrid>("Board"); }
    QTableView* results() const { return child<QTableView>("ResultView"); }
    ResultList list() const { return ResultList(results()); }
    QLineEdit* rack() const { return child<QLineEdit>("edRack"); }
    QAction* action(const char* name) const { return child<QAction>(name); }
    QTimer* seiko() const { return child<QTimer>("Seiko"); }

    void nameServer(const char* answer = "localhost") {
        recorder->answerInputBox(AnsiString(answer));
        action("Servername1")->trigger();
        recorder->clear();
    }
    // Letters along a row or down a column; "." leaves a square as it is.
    void across(int column, int row, std::string_view letters) {
        for (std::size_t i = 0; i < letters.size(); ++i)
            if (letters[i] != '.')
                board()->setCells(column + static_cast<int>(i), row, AnsiString(1, letters[i]));
    }
    void down(int column, int row, std::string_view letters) {
        for (std::size_t i = 0; i < letters.size(); ++i)
            if (letters[i] != '.')
                board()->setCells(column, row + static_cast<int>(i), AnsiString(1, letters[i]));
    }
    bool boardEmpty() const {
        for (int r = 0; r < board()->RowCount(); ++r)
            for (int c = 0; c < board()->ColCount(); ++c)
                if (!board()->Cells(c, r).empty())
                    return false;
        return true;
    }
    bool inspectItemsEnabled() const {
        return action("NormalInspect1")->isEnabled() && action("FuzzyLogic1")->isEnabled() &&
               action("InspectAttached1")->isEnabled();
    }

    // The list's rows as "word points length image".
    QStringList rows() const {
        const ResultList shown = list();
        QStringList texts;
        for (int i = 0; i < shown.rowCount(); ++i)
            texts << QStringLiteral("%1 %2 %3 %4")
                         .arg(shown.text(i, 0), shown.text(i, 1), shown.text(i, 2))
                         .arg(shown.image(i));
        return texts;
    }
    std::vector<vcl::DialogRecorder::Call> callsOf(vcl::DialogRecorder::Kind kind) const {
        return recorder->callsOf(kind);
    }
    // The texts of the error boxes shown, in order.
    QStringList errorBoxes() const {
        QStringList texts;
        for (const vcl::DialogRecorder::Call& call :
             callsOf(vcl::DialogRecorder::Kind::ExceptionBox))
            texts << q(call.text);
        return texts;
    }
    // A row that an earlier query left in the list.
    void addOldRow() { list().setOneRow("OLD", 1, 3); }
};

} // namespace guitest
