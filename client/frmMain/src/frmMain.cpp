#include "quarnel/frmMain.h"

#include "automation/exceptions.h"
#include "quarnel/imagelist.h"
#include "quarnel/resultlist.h"
#include "quarnel/scoring.h"
#include "quarnel/servername.h"
#include "query.h"
#include "vcl/application.h"
#include "vcl/dialogs.h"
#include "vcl/graphics.h"
#include "vcl/paintpacer.h"
#include "vcl/radiogroup.h"
#include "vcl/statusbar.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStyleOptionHeader>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

namespace quarnel {
namespace {

// The result list's rows with the narrow margins of the system's list view, so that a word of a
// full rack fits its column beside the image.
class ListViewStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_FocusFrameHMargin)
            return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

QFrame* panel(QWidget* parent, const char* name, int frameStyle) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    frame->setFrameStyle(frameStyle);
    return frame;
}

template <class W> W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The words of a result array read in place: a listing reads one per row between two message
// pumps, and a copy of each element is a string allocated and freed for nothing. An index that
// the array's one dimension does not hold goes through arrayGet, for its error.
class ResultWords {
public:
    explicit ResultWords(const Variant& words) : words_(words) {
        const Variant& array = words.deref();
        if (array.isArray() && array.parray().dims() == 1) {
            elements_ = &array.parray();
            low_ = elements_->bounds().front().lLbound;
        }
    }
    // The elements the array holds, however wide its bounds claim to be.
    std::size_t size() const { return elements_ ? elements_->elementCount() : 0; }
    AnsiString text(std::int32_t i) const {
        if (elements_) {
            const std::int64_t flat = std::int64_t(i) - low_;
            if (flat >= 0 && static_cast<std::uint64_t>(flat) < elements_->elementCount()) {
                const Variant& element = elements_->at(static_cast<std::size_t>(flat));
                // A string needs no conversion, and the conversion starts with a copy.
                return element.vt() == VT_BSTR ? element.bstrVal().toAnsi() : element.toAnsi();
            }
        }
        return words_.arrayGet({i}).toAnsi();
    }

private:
    const Variant& words_;
    const SafeArray* elements_ = nullptr;
    std::int32_t low_ = 0;
};

// Arial 11 pixels high (8 point): the window's font, which its controls share.
QFont windowFace() {
    QFont face(QStringLiteral("Arial"));
    face.setPixelSize(11);
    return face;
}

} // namespace

TDateTime Now() {
    const QDateTime now = QDateTime::currentDateTime();
    static const QDate epoch(1899, 12, 30);
    return static_cast<double>(epoch.daysTo(now.date())) +
           now.time().msecsSinceStartOfDay() / (24.0 * 60 * 60 * 1000);
}

TForm1::TForm1(ServerFactory createServer, Clock now, QWidget* parent)
    : QMainWindow(parent), createServer_(std::move(createServer)), now_(std::move(now)) {
    setObjectName(QStringLiteral("Form1"));
    // The result listing handles the pending messages after every row.
    new vcl::PaintPacer(this);
    createComponents();
    createMenus();
    connectHandlers();
    setTabOrder();
    FormCreate();
    // A user types the rack first and presses Enter: the rack edit takes the focus when the
    // window first becomes active.
    edRack->setFocus();
}

TForm1::~TForm1() = default;

void TForm1::createComponents() {
    setUpWindow();
    createUnplacedComponents();
    createStatusBar();
    createClientArea();
    createResultsPage();
    createDictionaryPage();
    PageControl1->setCurrentIndex(0);
    createBoard();
    // Made after the widgets, so that it outlives the list, which does not own it.
    auto* listStyle = new ListViewStyle;
    listStyle->setParent(this);
    ResultView->setStyle(listStyle);
}

void TForm1::setUpWindow() {
    setWindowTitle(QStringLiteral("Plovette"));
    setWindowIcon(programIcon());
    // A sizeable frame with the system menu and a minimise button, but no maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    move(158, 143);
    // 557 x 393 with the window's frame and caption around it.
    resize(549, 366);
    setFont(windowFace());
    QPalette colours = palette();
    colours.setColor(QPalette::Window, vcl::clBtnFace());
    setPalette(colours);
}

void TForm1::createUnplacedComponents() {
    ImageList1 = named(new TImageList(this), "ImageList1");
    Seiko = named(new QTimer(this), "Seiko");
    Seiko->setInterval(200);
    Seiko->setProperty("Tag", 0);
    Saver = named(new vcl::TSaveDialog(this), "Saver");
    Opener = named(new vcl::TOpenDialog(this), "Opener");
    for (vcl::TOpenDialog* dialog : {static_cast<vcl::TOpenDialog*>(Saver), Opener}) {
        dialog->DefaultExt = "gam";
        dialog->Filter = "Pelmora files (*.gam)|*.gam";
    }
}

void TForm1::createStatusBar() {
    StatusBar1 = named(new vcl::StatusBar(this), "StatusBar1");
    setStatusBar(StatusBar1);
    StatusBar1->addPanel(80, vcl::taCenter, vcl::pbNone);
    StatusBar1->addPanel(80, vcl::taCenter);
    StatusBar1->addPanel(275);
    StatusBar1->addPanel(50, vcl::taCenter);
    StatusBar1->setPanelText(PanelMode, "EDIT");
}

void TForm1::createClientArea() {
    auto* client = new QWidget(this);
    auto* clientLayout = new QHBoxLayout(client);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    clientLayout->setSpacing(0);
    setCentralWidget(client);

    Panel1 = panel(client, "Panel1", QFrame::Box | QFrame::Sunken);
    Panel1->setFixedWidth(225);
    Panel4 = panel(client, "Panel4", QFrame::NoFrame);
    clientLayout->addWidget(Panel1);
    clientLayout->addWidget(Panel4, 1);

    auto* leftLayout = new QVBoxLayout(Panel1);
    leftLayout->setContentsMargins(2, 2, 2, 2);
    Splitter1 = named(new QSplitter(Qt::Vertical, Panel1), "Splitter1");
    Splitter1->setHandleWidth(3);
    Splitter1->setOpaqueResize(false);
    Splitter1->setChildrenCollapsible(false);
    leftLayout->addWidget(Splitter1);

    createRackBox();
    createPagesPanel();
    Splitter1->addWidget(Panel3);
    Splitter1->addWidget(Panel2);
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({167, 200});
}

void TForm1::createRackBox() {
    // Its controls stand where the form puts them.
    Panel3 = panel(Splitter1, "Panel3", QFrame::NoFrame);
    Panel3->setMinimumHeight(30);
    Label1 = named(new QLabel(QStringLiteral("Rack letters:"), Panel3), "Label1");
    Label1->setGeometry(8, 8, 120, 13);
    edRack = named(new QLineEdit(Panel3), "edRack");
    edRack->setGeometry(8, 24, 134, 21);
    Button1 = named(new QPushButton(QStringLiteral("&Go"), Panel3), "Button1");
    Button1->setGeometry(148, 22, 65, 25);
    Button1->setDefault(true);
    rdgFindOptions = named(new vcl::TRadioGroup(Panel3), "rdgFindOptions");
    rdgFindOptions->setGeometry(8, 54, 205, 64);
    rdgFindOptions->setItems(
        {"Find words &out of letters of rack", "Find words with &all letters of rack"});
    rdgFindOptions->setItemIndex(0);
}

void TForm1::createPagesPanel() {
    Panel2 = panel(Splitter1, "Panel2", QFrame::NoFrame);
    Panel2->setMinimumHeight(30);
    auto* pagesLayout = new QVBoxLayout(Panel2);
    pagesLayout->setContentsMargins(0, 0, 0, 0);
    PageControl1 = named(new QTabWidget(Panel2), "PageControl1");
    pagesLayout->addWidget(PageControl1);
}

void TForm1::createResultsPage() {
    TabSheet1 = named(new QWidget, "TabSheet1");
    auto* resultsLayout = new QVBoxLayout(TabSheet1);
    resultsLayout->setContentsMargins(2, 2, 2, 2);
    ResultView = named(new QTableView(TabSheet1), "ResultView");
    results_ = new TResultList([images = ImageList1](int image) { return images->icon(image); },
                               ResultView);
    ResultView->setModel(results_);
    // The header takes the window's face like the rows; left alone, a table view's header keeps
    // the platform's header font.
    ResultView->horizontalHeader()->setFont(windowFace());
    resultsLayout->addWidget(ResultView);
    PageControl1->addTab(TabSheet1, QStringLiteral("&Results"));
    setUpResultColumns();
}

void TForm1::setUpResultColumns() {
    // A list in report style: rows of three columns under clickable headers, without grid lines
    // or row headers, selected whole, not edited.
    ResultView->setColumnWidth(ColumnWord, 75);
    ResultView->setColumnWidth(ColumnPoints, 50);
    ResultView->setColumnWidth(ColumnLength, 50);
    widenForSortMark();
    ResultView->verticalHeader()->hide();
    ResultView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A row as high as its small image or its text, as the system's list view has it.
    ResultView->verticalHeader()->setDefaultSectionSize(
        std::max(16, QFontMetrics(windowFace()).height()) + 1);
    ResultView->setShowGrid(false);
    ResultView->setWordWrap(false);
    ResultView->setCornerButtonEnabled(false);
    ResultView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ResultView->setSelectionMode(QAbstractItemView::SingleSelection);
    ResultView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ResultView->setTabKeyNavigation(false);
    ResultView->setIconSize(QSize(16, 16));
    ResultView->setSortingEnabled(false);
    QHeaderView* columns = ResultView->horizontalHeader();
    columns->setSectionsClickable(true);
    columns->setSectionsMovable(false);
    columns->setHighlightSections(false);
    columns->setSortIndicatorShown(false);
    columns->setStretchLastSection(false);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    updateColumnImages();
}

void TForm1::createDictionaryPage() {
    TabSheet4 = named(new QWidget, "TabSheet4");
    PageControl1->addTab(TabSheet4, QStringLiteral("&Statistics:"));
    GroupBox1 = named(new QGroupBox(QStringLiteral("Dictionary:"), TabSheet4), "GroupBox1");
    GroupBox1->setGeometry(4, 4, 209, 92);
    Label2 = named(new QLabel(QStringLiteral("Word:"), GroupBox1), "Label2");
    Label2->setGeometry(8, 20, 60, 13);
    edFindWord = named(new QLineEdit(GroupBox1), "edFindWord");
    edFindWord->setGeometry(8, 36, 105, 21);
    Button2 = named(new QPushButton(QStringLiteral("&Find"), GroupBox1), "Button2");
    Button2->setGeometry(120, 34, 75, 25);
    // Not a default button; Enter on it while it has the focus clicks it, as on any button.
    Button2->setAutoDefault(true);
    lblFindResult = named(new QLabel(GroupBox1), "lblFindResult");
    lblFindResult->setGeometry(4, 68, 201, 13);
    lblFindResult->setFixedSize(201, 13);
    lblFindResult->setAlignment(Qt::AlignCenter);
}

void TForm1::createBoard() {
    auto* boardLayout = new QVBoxLayout(Panel4);
    boardLayout->setContentsMargins(0, 0, 0, 0);
    Board = named(new advgrid::TAdvStringGrid(Panel4), "Board");
    boardLayout->addWidget(Board);
    Board->setColCount(15);
    Board->setRowCount(15);
    Board->setDefaultColWidth(20);
    Board->setDefaultRowHeight(20);
    Board->setColor(vcl::clBtnFace());
    QFont letters(QStringLiteral("Arial"));
    letters.setPixelSize(13);
    letters.setBold(true);
    Board->setFont(letters);
    Board->setOptions(advgrid::goFixedVertLine | advgrid::goFixedHorzLine | advgrid::goVertLine |
                      advgrid::goHorzLine | advgrid::goRangeSelect | advgrid::goDrawFocusSelected |
                      advgrid::goEditing | advgrid::goTabs);
    Board->setSelectionColor(vcl::clHighlight());
    Board->setSelectionTextColor(vcl::clHighlightText());
    Board->setAcceptDrops(false);
    Board->setDragEnabled(false);
}

void TForm1::createMenus() {
    MainMenu1 = named(menuBar(), "MainMenu1");
    const auto item = [](QMenu* menu, const char* name, const char* caption,
                         QKeySequence shortcut = {}) {
        QAction* action = menu->addAction(QString::fromLatin1(caption));
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(shortcut);
        return action;
    };
    File1 = named(MainMenu1->addMenu(QStringLiteral("&File")), "File1");
    New1 = item(File1, "New1", "&New");
    Open1 = item(File1, "Open1", "&Open...");
    Save1 = item(File1, "Save1", "&Save");
    SaveAs1 = item(File1, "SaveAs1", "Save &As...");
    N2 = named(File1->addSeparator(), "N2");
    Exit1 = item(File1, "Exit1", "E&xit");

    Edit1 = named(MainMenu1->addMenu(QStringLiteral("&Edit")), "Edit1");
    Cut1 = item(Edit1, "Cut1", "Cu&t", QKeySequence(Qt::CTRL | Qt::Key_X));
    Copy1 = item(Edit1, "Copy1", "&Copy", QKeySequence(Qt::CTRL | Qt::Key_C));
    Paste1 = item(Edit1, "Paste1", "&Paste", QKeySequence(Qt::CTRL | Qt::Key_V));
    PasteSpecial1 = item(Edit1, "PasteSpecial1", "Paste &from source...");

    Tools1 = named(MainMenu1->addMenu(QStringLiteral("&Tools")), "Tools1");
    EditMode1 = item(Tools1, "EditMode1", "&Edit Mode", QKeySequence(Qt::Key_F6));
    EditMode1->setCheckable(true);
    EditMode1->setChecked(true);
    Servername1 = item(Tools1, "Servername1", "Server name...", QKeySequence(Qt::Key_F7));

    Help1 = named(MainMenu1->addMenu(QStringLiteral("&Help")), "Help1");
    Index1 = item(Help1, "Index1", "&Index");
    About1 = item(Help1, "About1", "&About...");

    // Attached to no control: the board's right click opens it in INSPECT mode.
    PopupMenu1 = named(new QMenu(this), "PopupMenu1");
    NormalInspect1 = item(PopupMenu1, "NormalInspect1", "Inspect with &Rack");
    FuzzyLogic1 = item(PopupMenu1, "FuzzyLogic1", "Inspect &possibilities");
    InspectAttached1 = item(PopupMenu1, "InspectAttached1", "Inspect Attached words");
}

void TForm1::connectHandlers() {
    const auto on = [](auto handler) { return [handler] { vcl::runHandler(handler); }; };
    connect(Exit1, &QAction::triggered, this, on([this] { Exit1Click(); }));
    connect(EditMode1, &QAction::triggered, this, on([this] { EditMode1Click(); }));
    connect(Servername1, &QAction::triggered, this, on([this] { Servername1Click(); }));
    connect(Open1, &QAction::triggered, this, on([this] { Open1Click(); }));
    connect(Save1, &QAction::triggered, this, on([this] { Save1Click(); }));
    connect(SaveAs1, &QAction::triggered, this, on([this] { SaveAs1Click(); }));
    connect(PasteSpecial1, &QAction::triggered, this, on([this] { PasteSpecial1Click(); }));
    connect(Cut1, &QAction::triggered, this, on([this] { Cut1Click(); }));
    connect(Copy1, &QAction::triggered, this, on([this] { Copy1Click(); }));
    connect(Paste1, &QAction::triggered, this, on([this] { Paste1Click(); }));
    connect(Index1, &QAction::triggered, this, on([this] { Index1Click(); }));
    connect(About1, &QAction::triggered, this, on([this] { About1Click(); }));
    connectEditCommands();
    connect(Seiko, &QTimer::timeout, this, on([this] { SeikoTimer(); }));
    connect(Button1, &QPushButton::clicked, this, on([this] { Button1Click(); }));
    connect(Button2, &QPushButton::clicked, this, on([this] { Button2Click(); }));
    connect(New1, &QAction::triggered, this, on([this] { New1Click(); }));
    connect(NormalInspect1, &QAction::triggered, this, on([this] { NormalInspect1Click(); }));
    connect(FuzzyLogic1, &QAction::triggered, this, on([this] { FuzzyLogic1Click(); }));
    connect(InspectAttached1, &QAction::triggered, this, on([this] { InspectAttached1Click(); }));
    QApplication::instance()->installEventFilter(this); // Alt+F, see eventFilter
    connect(ResultView->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { vcl::runHandler([&] { ResultViewColumnClick(column); }); });
    // The grid runs its events under its own guard.
    Board->OnGetCellColor = [this](QObject* sender, int row, int col, advgrid::TGridDrawState state,
                                   QBrush& brush, QFont& font) {
        BoardGetCellColor(sender, row, col, state, brush, font);
    };
    Board->OnGetEditMask = [this](QObject* sender, int col, int row, AnsiString& value) {
        BoardGetEditMask(sender, col, row, value);
    };
    Board->OnMouseDown = [this](QObject* sender, vcl::TMouseButton button, vcl::TShiftState shift,
                                int x, int y) { BoardMouseDown(sender, button, shift, x, y); };
}

void TForm1::setTabOrder() {
    // The pages, then the rack box, then the board.
    QWidget* const order[] = {PageControl1,
                              ResultView,
                              edFindWord,
                              Button2,
                              edRack,
                              Button1,
                              rdgFindOptions->button(0),
                              rdgFindOptions->button(1),
                              Board};
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void TForm1::FormCreate() {
    FFileName.clear();
    SetCaptionFileName("untitled");
    FCreditsRunning = false;
    FServerName.clear();
}

void TForm1::SetCaptionFileName(const AnsiString& name) {
    setWindowTitle(ansi::toQString("Plovette [" + name + "]"));
}

void TForm1::closeEvent(QCloseEvent* event) {
    // No question, whatever the board or a running query: closing the main window ends the
    // program once the handler that is running has returned to the message loop.
    event->accept();
}

void TForm1::Exit1Click() {
    close();
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    // Enter that the focused control does not use itself clicks the default button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        if (Button1->isEnabled() && Button1->isVisible())
            Button1->click();
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void TForm1::Servername1Click() {
    const AnsiString answer =
        vcl::InputBox("Plovette", "Name of the server where the Vellacor is located", AnsiString());
    FServerName = serverNameFromAnswer(answer);
    if (FServerName.empty())
        vcl::Beep();
}

bool TForm1::serverNamed() {
    if (!FServerName.empty())
        return true;
    StatusBar1->setPanelText(PanelMessage, "Please, specify a servername!");
    return false;
}

void TForm1::blinkOn(const AnsiString& busyText) {
    FBusyText = busyText;
    // A nested query finds the blink on already; its phase and its next tick stay.
    if (!Seiko->isActive())
        Seiko->start();
}

void TForm1::SeikoTimer() {
    if (Seiko->property("Tag").toInt() == 0) {
        StatusBar1->setPanelText(PanelBusy, FBusyText);
        Seiko->setProperty("Tag", 1);
    } else {
        StatusBar1->setPanelText(PanelBusy, {});
        Seiko->setProperty("Tag", 0);
    }
}

void TForm1::Button1Click() {
    if (!serverNamed())
        return;
    results_->clear();
    Query query(*this);
    query.triggerOff(Button1);
    query.blinkOn("Searching...");
    const ComPtr<IQuillbox> server = createServer_(FServerName);
    Variant words(SafeArray::vector(VT_BSTR, 0, 0));
    const TDateTime start = now_();
    edRack->setText(ansi::toQString(ansi::upperCase(ansi::fromQString(edRack->text()))));
    const AnsiString rack = ansi::fromQString(edRack->text());
    OleCheck(server->GetWordRack(BStr::fromAnsi(rack), &words,
                                 static_cast<std::int16_t>(rdgFindOptions->ItemIndex())));
    StatusBar1->setPanelText(PanelMessage, "Found: " + std::to_string(words.arrayHighBound(1)));
    ShowWordResults(words, 0, 0, ScorePlain, static_cast<int>(rack.size()));
    StatusBar1->setPanelText(PanelElapsed, elapsedTimeText(start, now_()));
    query.blinkOff();
    vcl::Application::ProcessMessages();
    query.triggerOn();
}

void TForm1::Button2Click() {
    if (!serverNamed())
        return;
    Query query(*this);
    query.blinkOn("Lookup...");
    const ComPtr<IQuillbox> server = createServer_(FServerName);
    query.triggerOff(Button2);
    lblFindResult->clear();
    const AnsiString word = ansi::trim(ansi::fromQString(edFindWord->text()));
    Variant value;
    OleCheck(server->IsValidWord(BStr::fromAnsi(word), &value));
    if (value.vt() == VT_BOOL && value.boolVal() != VARIANT_FALSE) {
        lblFindResult->setText(QStringLiteral("Word found!"));
    } else {
        lblFindResult->setText(QStringLiteral("Word not found!"));
        vcl::Beep();
    }
    query.stopTimer();
    query.triggerOn();
    vcl::Application::ProcessMessages();
    query.emptyBusyPanel();
}

void TForm1::ShowWordResults(const Variant& words, int row, int column, int mode, int fullLength) {
    const BoardText board = boardText();
    const TResultList::Batch batch(*results_);
    const std::int32_t count = words.arrayHighBound(1);
    const ResultWords elements(words);
    results_->reserve(std::min<std::size_t>(elements.size(), std::max(count, 0)));
    for (std::int32_t i = 1; i <= count; ++i) {
        // The element is read before its row is added, so that an element that cannot be read
        // leaves no empty row behind.
        const AnsiString word = elements.text(i);
        const int image =
            word.size() == static_cast<std::size_t>(fullLength) ? ImageFullWord : ImageWord;
        results_->append(ansi::trim(word), image, WordPoints(row, column, word, mode, board),
                         word.size());
        vcl::Application::ProcessMessages();
    }
}

void TForm1::addResultRow(AnsiString caption, int image, std::int32_t points, std::size_t length) {
    results_->append(std::move(caption), image, points, length);
}

int TForm1::rowImage(const QModelIndex& caption) {
    const QVariant image = caption.data(ResultImageRole);
    return image.isValid() ? image.toInt() : ImageNone;
}

void TForm1::ResultViewColumnClick(int Column) {
    const int rows = results_->rowCount();
    const int firstImage = rows > 0 ? results_->image(0) : ImageNone;
    if (!sortState_.columnClick(Column, rows, firstImage))
        return;
    updateColumnImages();
    results_->sortRows([this](const ResultRow& a, const ResultRow& b) {
        // Rows of ours always hold numbers, so the compare has nothing to raise for them; the
        // sort is no place to unwind through.
        try {
            return ResultViewCompare(a, b) < 0;
        } catch (...) {
            return false;
        }
    });
}

int TForm1::ResultViewCompare(const ResultRow& Item1, const ResultRow& Item2) const {
    return sortState_.compare(Item1, Item2);
}

void TForm1::widenForSortMark() {
    // The sort mark takes room beside the caption; a column never cuts its caption for it.
    QHeaderView* header = ResultView->horizontalHeader();
    for (int column = 0; column < ResultColumnCount; ++column) {
        QStyleOptionHeader option;
        option.initFrom(header);
        option.text = results_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        option.icon = ImageList1->icon(0);
        option.section = column;
        const int needed =
            header->style()
                ->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header)
                .width();
        // A little slack: a caption that fits to the pixel is elided by rounding.
        ResultView->setColumnWidth(column, std::max(ResultView->columnWidth(column), needed + 2));
    }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    // "&File" and "&Find" share Alt+F. Where the Find button is in view, Alt+F clicks it (the
    // key its caption shows on the page in front); on every other page it opens the File menu.
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return QMainWindow::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (key->key() != Qt::Key_F || key->modifiers() != Qt::AltModifier || !widget ||
        widget->window() != this || !Button2->isVisible())
        return QMainWindow::eventFilter(watched, event);
    event->accept();
    if (event->type() == QEvent::KeyPress && Button2->isEnabled() && !key->isAutoRepeat())
        Button2->click();
    return true;
}

void TForm1::updateColumnImages() {
    for (int column = 0; column < ResultColumnCount; ++column)
        results_->setHeaderImage(column, sortState_.imageIndex(column));
}

void TForm1::EditMode1Click() {
    advgrid::TGridOptions options = Board->Options();
    if (options & advgrid::goEditing) {
        EditMode1->setChecked(false);
        options.setFlag(advgrid::goEditing, false);
        Board->setOptions(options);
        Board->setSelectionColor(vcl::clRed());
        StatusBar1->setPanelText(PanelMode, "INSPECT");
    } else {
        EditMode1->setChecked(true);
        options.setFlag(advgrid::goEditing, true);
        Board->setOptions(options);
        Board->setSelectionColor(vcl::clHighlight());
        StatusBar1->setPanelText(PanelMode, "EDIT");
    }
}

void TForm1::BoardGetCellColor(QObject*, int ARow, int ACol, advgrid::TGridDrawState,
                               QBrush& ABrush, QFont&) {
    if (const std::optional<Rgb> colour = squareColor(ACol, ARow))
        ABrush.setColor(QColor(colour->red, colour->green, colour->blue));
}

void TForm1::BoardGetEditMask(QObject*, int, int, AnsiString& Value) {
    Value = ">L<";
}

void TForm1::BoardMouseDown(QObject*, vcl::TMouseButton Button, vcl::TShiftState, int X, int Y) {
    if (Button == vcl::mbRight && !EditMode1->isChecked())
        PopupMenu1->popup(Board->ClientToScreen(QPoint(X, Y)));
}

} // namespace quarnel
