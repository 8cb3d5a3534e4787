/*
 * Builds the main log window: a bordered panel holding a TLogView over a TLogModel, whose row
 * icons come from a TImageList, with fixed widths for the four columns. The constructor installs
 * the window as the process's call log and then loads the word list through FormCreate. The
 * destructor uninstalls it only if it is still the installed log. AddRow, SetRowImage and
 * SetRowEndTime pass straight to the model. Closing never destroys the window directly: closeEvent
 * consults the automation layer and may end the application.
 */
#include "vellacor/frmMain.h"

#include "automation/comserv.h"
#include "vcl/application.h"
#include "vcl/dialogs.h"
#include "vcl/exceptions.h"
#include "vcl/paintpacer.h"
#include "wordfindauto/worddata.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHeaderView>
#include <QVBoxLayout>

namespace vellacor {

TForm1::TForm1(QString wordListPath, QWidget* parent)
    : QWidget(parent), wordListPath_(std::move(wordListPath)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Vellacor"));
    setWindowIcon(ProgramIcon());
    // Sizeable, with the system menu and the minimise button but no maximise button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    move(204, 182);
    resize(433, 252);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);
    // Calls come one after another; the log's rows are painted once a frame, not once a call.
    new vcl::PaintPacer(this);

    ImageList1 = new TImageList(this);
    // The lambda reads ImageList1 each time a row's icon is asked for, so the image list has to
    // exist before the model and last as long as it; both are children of this window.
    LogRows = new TLogModel([this](int image) { return ImageList1->Icon(image); }, this);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Box | QFrame::Plain); // a single-line border
    auto* formLayout = new QVBoxLayout(this);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->addWidget(Panel1);

    LogView = new TLogView(Panel1);
    LogView->setObjectName(QStringLiteral("LogView"));
    auto* panelLayout = new QVBoxLayout(Panel1);
    panelLayout->setContentsMargins(1, 1, 1, 1);
    panelLayout->addWidget(LogView);
    LogView->setModel(LogRows);
    LogView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LogView->setSelectionBehavior(QAbstractItemView::SelectRows);
    LogView->setSelectionMode(QAbstractItemView::SingleSelection);
    // The view recomputes its row height when the icon size changes, so rows are made tall enough
    // for the image list's pictures.
    LogView->setIconSize(QSize(ImageList1->Width(), ImageList1->Height()));
    QHeaderView* header = LogView->header();
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    // Widths for Selection, Rack, Time and End time, in the model's column order.
    const int widths[] = {75, 50, 125, 125};
    for (int column = 0; column < 4; ++column)
        LogView->setColumnWidth(column, widths[column]);

    // Installed before FormCreate, so calls that arrive while a load error box is open already add
    // their rows here.
    SetCallLog(this);
    FormCreate();
}

TForm1::~TForm1() {
    // Cleared only when still installed, so a log installed later is not dropped.
    if (CallLog() == this)
        SetCallLog(nullptr);
}

void TForm1::FormCreate() {
    // An empty path means the list beside the running program; a path given to the constructor
    // overrides it.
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
    TCloseAction action = caHide;
    FormClose(action);
    // The application ends only when FormClose leaves something other than caNone and the
    // automation layer agrees; otherwise the window simply stays open.
    if (action != caNone && automation::comserv::CallTerminateProcs())
        vcl::Application::Terminate();
}

int TForm1::AddRow(int image, const AnsiString& caption, const AnsiString& rack,
                   const AnsiString& startTime) {
    return LogRows->append(image, caption, rack, startTime);
}

void TForm1::SetRowImage(int row, int image) {
    LogRows->setImage(row, image);
}

void TForm1::SetRowEndTime(int row, const AnsiString& endTime) {
    LogRows->setEndTime(row, endTime);
}

} // namespace vellacor
