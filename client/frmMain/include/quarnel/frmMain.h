#pragma once
// The board client's main window: the board, the rack box, the result list, the dictionary box,
// the menus and the status bar, and the handlers of the window's commands. Every component
// carries its name as its objectName. The logic that needs no widget lives in quarnel_logic.

#include "Vellacor_TLB.h"
#include "advgrid/advgrid.h"
#include "ansi/ansi.h"
#include "quarnel/credits.h"
#include "quarnel/elapsedtime.h"
#include "quarnel/patterns.h"
#include "quarnel/resultsort.h"

#include <QMainWindow>
#include <functional>
#include <memory>

class QAction;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTimer;
class QModelIndex;
class QTableView;

namespace vcl {
class StatusBar;
class TRadioGroup;
class TOpenDialog;
class TSaveDialog;
} // namespace vcl

namespace quarnel {

class TImageList;
class TResultList;

// The local date and time, to the millisecond.
TDateTime Now();

// Makes the server object of one query on the named machine ("\\" and the name).
using ServerFactory = std::function<ComPtr<IQuillbox>(const AnsiString& MachineName)>;
using Clock = std::function<TDateTime()>;

// The status bar's panels.
inline constexpr int PanelBusy = 0;
inline constexpr int PanelMode = 1;
inline constexpr int PanelMessage = 2;
inline constexpr int PanelElapsed = 3;

class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    // createServer and now stand in for remote activation and the clock where a test needs
    // them to.
    explicit TForm1(ServerFactory createServer = &CoQuillbox::CreateRemote, Clock now = &Now,
                    QWidget* parent = nullptr);
    ~TForm1() override;

    // Handlers. They raise exceptions for failures; the event that runs them shows them in the
    // default exception box.
    void FormCreate();
    void Exit1Click();
    void Servername1Click();
    void SeikoTimer();
    void Button1Click();
    void Button2Click();
    void EditMode1Click();
    void BoardGetCellColor(QObject* Sender, int ARow, int ACol, advgrid::TGridDrawState AState,
                           QBrush& ABrush, QFont& AFont);
    void BoardGetEditMask(QObject* Sender, int ACol, int ARow, AnsiString& Value);
    void BoardMouseDown(QObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X,
                        int Y);
    void ResultViewColumnClick(int Column);
    // Negative when the row of Item1 goes before the row of Item2, positive when after, 0 when
    // they compare equal, by the column sorted last and its direction.
    int ResultViewCompare(const ResultRow& Item1, const ResultRow& Item2) const;

    // Appends one row per word of words (a TResultWords: words at 1 to its high bound), scored
    // from (column, row) in mode; image 2 marks a word of fullLength characters. Handles the
    // pending window messages after each row.
    void ShowWordResults(const Variant& words, int row, int column, int mode, int fullLength);
    void SetCaptionFileName(const AnsiString& name);

    // The board's inspections, File|New and the credits (boardcommands.cpp, credits.cpp).
    void New1Click();
    void NormalInspect1Click();
    void FuzzyLogic1Click();
    void InspectAttached1Click();
    // One GetWordSelection query whose words are listed along the line from its first square.
    void InspectSelection(const BoardSelection& selection, const AnsiString& rack,
                          const AnsiString& pattern, TWordDirection direction);
    void LookupAttachedWords(const BoardSelection& selection, const AnsiString& pattern,
                             const AnsiString& rack, TWordDirection direction);
    void ShowAttachedResults(const Variant& results, const AnsiString& pattern,
                             const BoardSelection& selection, TWordDirection direction);
    void RunCredits();
    // The credits' clock and random source; the system's unless a test sets its own.
    void setCreditsSources(std::unique_ptr<CreditsClock> clock,
                           std::unique_ptr<CreditsRandom> random);

    // Board files, the import from HTML source, the edit commands, help and the About box.
    void Open1Click();
    void Save1Click();
    void SaveAs1Click();
    void PasteSpecial1Click();
    void Cut1Click();
    void Copy1Click();
    void Paste1Click();
    void edRackExit();
    void edFindWordExit();
    void Index1Click();
    void About1Click();

    // The window's fields.
    const AnsiString& busyText() const { return FBusyText; }
    int sortColumn() const { return sortState_.sortColumn(); }
    const ResultSortState& sortState() const { return sortState_; }
    const AnsiString& fileName() const { return FFileName; }
    bool creditsRunning() const { return FCreditsRunning; }
    const AnsiString& serverName() const { return FServerName; }

    // The image index of a result row, from its caption cell (-1 for none).
    static int rowImage(const QModelIndex& caption);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    class Query;

    // The window's construction, one step for the window, each panel and the menus.
    void createComponents();
    void setUpWindow();
    void createUnplacedComponents(); // the image list, the timer and the file dialogs
    void createStatusBar();
    void createClientArea(); // the left panel with the rack box over the pages, the board's panel
    void createRackBox();
    void createPagesPanel();
    void createResultsPage();
    void setUpResultColumns();
    void createDictionaryPage();
    void createBoard();
    void createMenus();
    void connectHandlers();
    void setTabOrder();
    void connectEditCommands();
    // The edit control that Cut, Copy and Paste act on, nullptr when none is active.
    QLineEdit* activeEdit() const;

    // Shows "Please, specify a servername!" and answers false when no server is named.
    bool serverNamed();
    void blinkOn(const AnsiString& busyText);
    void updateColumnImages();
    void widenForSortMark();

    // Inspections and credits.
    BoardSelection boardSelection() const;
    BoardText boardText() const;
    // The squares with the grid's present size, which a board file may have changed.
    BoardGrid boardGrid() const;
    void addResultRow(AnsiString caption, int image, std::int32_t points, std::size_t length);
    std::unique_ptr<CreditsClock> creditsClock_ = std::make_unique<SystemCreditsClock>();
    std::unique_ptr<CreditsRandom> creditsRandom_ = std::make_unique<SystemCreditsRandom>();

    ServerFactory createServer_;
    Clock now_;

    vcl::StatusBar* StatusBar1 = nullptr;
    QFrame* Panel1 = nullptr;
    QFrame* Panel2 = nullptr;
    QFrame* Panel3 = nullptr;
    QFrame* Panel4 = nullptr;
    QSplitter* Splitter1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* edRack = nullptr;
    QPushButton* Button1 = nullptr;
    vcl::TRadioGroup* rdgFindOptions = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet4 = nullptr;
    QTableView* ResultView = nullptr;
    TResultList* results_ = nullptr; // ResultView's rows
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* edFindWord = nullptr;
    QPushButton* Button2 = nullptr;
    QLabel* lblFindResult = nullptr;
    advgrid::TAdvStringGrid* Board = nullptr;

    QMenuBar* MainMenu1 = nullptr;
    QMenu* File1 = nullptr;
    QAction* New1 = nullptr;
    QAction* Open1 = nullptr;
    QAction* Save1 = nullptr;
    QAction* SaveAs1 = nullptr;
    QAction* N2 = nullptr;
    QAction* Exit1 = nullptr;
    QMenu* Edit1 = nullptr;
    QAction* Cut1 = nullptr;
    QAction* Copy1 = nullptr;
    QAction* Paste1 = nullptr;
    QAction* PasteSpecial1 = nullptr;
    QMenu* Tools1 = nullptr;
    QAction* EditMode1 = nullptr;
    QAction* Servername1 = nullptr;
    QMenu* Help1 = nullptr;
    QAction* Index1 = nullptr;
    QAction* About1 = nullptr;

    QMenu* PopupMenu1 = nullptr;
    QAction* NormalInspect1 = nullptr;
    QAction* FuzzyLogic1 = nullptr;
    QAction* InspectAttached1 = nullptr;

    QTimer* Seiko = nullptr;
    vcl::TSaveDialog* Saver = nullptr;
    vcl::TOpenDialog* Opener = nullptr;
    TImageList* ImageList1 = nullptr;

    AnsiString FBusyText;
    ResultSortState sortState_; // the columns' Tags and images, and FSortColumn
    AnsiString FFileName;
    bool FCreditsRunning = false;
    AnsiString FServerName;
};

} // namespace quarnel
