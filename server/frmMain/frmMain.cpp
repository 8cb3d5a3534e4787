/*
 * The server's main window builds its widgets in code, makes itself the process's call log, and
 * then loads the word data. The call-log methods add report rows and later change a row's gem or
 * end time by row number. Closing never destroys the window; it asks the application to end.
 */
#include "frmMain.h"

#include "automation/comserv.h"
#include "vcl/application.h"
#include "vcl/dialogs.h"
#include "vcl/exceptions.h"
#include "worddata.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHeaderView>
#include <QVBoxLayout>

namespace vellacor {

TForm1::TForm1(QString wordListPath, QWidget* parent)
    : QWidget(parent), wordListPath_(std::move(wordListPath)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Vellacor"));
    // Sizeable, with the system menu and the minimise button but no maximise button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    move(204, 182);
    resize(433, 252);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);

    // Made first, because the list takes its icon size, 16 by 16, from it.
    ImageList1 = new TImageList(this);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Box | QFrame::Plain); // a single-line border
    auto* formLayout = new QVBoxLayout(this);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->addWidget(Panel1);

    LogView = new QTreeWidget(Panel1);
    LogView->setObjectName(QStringLiteral("LogView"));
    auto* panelLayout = new QVBoxLayout(Panel1);
    panelLayout->setContentsMargins(1, 1, 1, 1);
    panelLayout->addWidget(LogView);
    // Report style: one line per row with its columns, no tree.
    LogView->setRootIsDecorated(false);
    LogView->setItemsExpandable(false);
    LogView->setUniformRowHeights(true);
    LogView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LogView->setSelectionBehavior(QAbstractItemView::SelectRows);
    LogView->setSelectionMode(QAbstractItemView::SingleSelection);
    LogView->setSortingEnabled(false);
    LogView->setIconSize(QSize(ImageList1->Width(), ImageList1->Height()));
    LogView->setHeaderLabels({QStringLiteral("Selection"), QStringLiteral("Rack"),
                              QStringLiteral("Time"), QStringLiteral("End time")});
    QHeaderView* header = LogView->header();
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    // Widths in pixels for Selection, Rack, Time and End time, in that order.
    const int widths[] = {75, 50, 125, 125};
    for (int column = 0; column < 4; ++column)
        LogView->setColumnWidth(column, widths[column]);

    SetCallLog(this);
    FormCreate();
}

TForm1::~TForm1() {
    // Clears the log only while it is still this window, so a log set by another object stays in
    // place.
    if (CallLog() == this)
        SetCallLog(nullptr);
}

void TForm1::FormCreate() {
    // An empty path from the constructor means the word list beside the program, derived from the
    // program's own file path.
    const QString path = wordListPath_.isEmpty()
                             ? WordListPath(QCoreApplication::applicationFilePath())
                             : wordListPath_;
    try {
        LoadWordData(path);
    } catch (const EFOpenError& error) {
        vcl::ShowException(error);
    }
}

void TForm1::FormClose(TCloseAction& Action) {
    Action = caFree;
}

void TForm1::closeEvent(QCloseEvent* event) {
    // The window itself never goes away here: as the main window, closing it asks the
    // application to end, and the end of the program destroys it.
    event->ignore();
    // The action starts as caHide. FormClose sets it to caFree, and only caNone would keep the
    // application running.
    TCloseAction action = caHide;
    FormClose(action);
    // The application ends only when CallTerminateProcs returns true; otherwise the window stays
    // open.
    if (action != caNone && automation::comserv::CallTerminateProcs())
        vcl::Application::Terminate();
}

int TForm1::AddRow(int image, const AnsiString& caption, const AnsiString& rack,
                   const AnsiString& startTime) {
    auto* item = new QTreeWidgetItem(LogView);
    item->setIcon(0, ImageList1->Icon(image));
    item->setText(0, ansi::toQString(caption));
    item->setText(1, ansi::toQString(rack));
    item->setText(2, ansi::toQString(startTime));
    // Rows are only appended, so the new row's index is the count minus one. Its end-time column
    // stays empty until SetRowEndTime sets it.
    return LogView->topLevelItemCount() - 1;
}

void TForm1::SetRowImage(int row, int image) {
    // A row number outside the list finds no item and changes nothing. The same holds for
    // SetRowEndTime.
    if (QTreeWidgetItem* item = LogView->topLevelItem(row))
        item->setIcon(0, ImageList1->Icon(image));
}

void TForm1::SetRowEndTime(int row, const AnsiString& endTime) {
    if (QTreeWidgetItem* item = LogView->topLevelItem(row))
        item->setText(3, ansi::toQString(endTime));
}

} // namespace vellacor
