// The board's popup commands: the two selection inspections and the attached-words inspection,
// and File|New.

#include "automation/exceptions.h"
#include "quarnel/frmMain.h"

#include "quarnel/resultlist.h"
#include "query.h"
#include "vcl/application.h"
#include "vcl/dialogs.h"

#include <QAction>
#include <QLineEdit>
#include <string>

namespace quarnel {
namespace {

// Shown instead of the fuzzy inspection when possibilitiesRefused accepts the selection's pattern.
constexpr const char* kPossibilitiesRefused =
    "Functionality defunct at function address P > 3001:09A.\r\n"
    "Message: Com'on give me a break huh? Try a dictionary will you? Please? Outta here!";
// Shown by InspectAttached1Click when the pattern or the rack is blank after trimming.
constexpr const char* kNoLine = "Please select a range in one row or column, or fill in the Rack!";

// The five elements of one entry of the attached-words array.
Variant attachedEntry(const TAttachedWord& entry) {
    // A VARIANT vector with bounds 0 to 4 holds the entry's fields in this fixed order, and it
    // travels as one element of the array sent to GetWordAttached.
    SafeArray elements = SafeArray::vector(VT_VARIANT, 0, 4);
    elements.at(0) = Variant::fromAnsi(entry.CrossPattern);
    elements.at(1) = Variant(entry.SquareIndex);
    elements.at(2) = Variant(entry.MainDirection);
    elements.at(3) = Variant(entry.CrossStartCol);
    elements.at(4) = Variant(entry.CrossStartRow);
    return Variant(std::move(elements));
}

} // namespace

BoardSelection TForm1::boardSelection() const {
    const advgrid::TGridRect rect = Board->Selection();
    return {rect.Left, rect.Top, rect.Right, rect.Bottom};
}

BoardText TForm1::boardText() const {
    // Cells are read at each call and not copied here, so the text reflects the board as it is
    // when it is read; the lambda captures this and must not outlive the window.
    return [this](int column, int row) { return Board->Cells(column, row); };
}

BoardGrid TForm1::boardGrid() const {
    // Column and row counts are read at each call, so a board file that changed the grid's size is
    // honoured.
    return {boardText(), Board->ColCount(), Board->RowCount()};
}

void TForm1::New1Click() {
    Board->ClearCells();
    FFileName.clear();
    SetCaptionFileName("untitled");
    // Clearing the flag is what stops a running credits animation, whose keep-going check reads it
    // between message pumps.
    FCreditsRunning = false;
}

void TForm1::NormalInspect1Click() {
    if (!serverNamed() || !NormalInspect1->isEnabled())
        return;
    Query items(*this);
    // triggerOn below runs only when nothing before it throws.
    items.triggerOff(NormalInspect1);
    items.triggerOff(FuzzyLogic1);
    const BoardSelection selection = boardSelection();
    AnsiString pattern;
    TWordDirection direction = wdAcross;
    GetSelectionPattern(selection, direction, pattern, boardGrid());
    InspectSelection(selection, ansi::fromQString(edRack->text()), pattern, direction);
    items.triggerOn();
}

void TForm1::FuzzyLogic1Click() {
    if (!serverNamed() || !FuzzyLogic1->isEnabled())
        return;
    Query items(*this);
    items.triggerOff(FuzzyLogic1);
    items.triggerOff(NormalInspect1);
    const BoardSelection selection = boardSelection();
    AnsiString pattern;
    TWordDirection direction = wdAcross;
    GetSelectionPattern(selection, direction, pattern, boardGrid());
    if (possibilitiesRefused(pattern))
        vcl::MessageBox(kPossibilitiesRefused, "Quarnel", vcl::MB_OK | vcl::MB_ICONINFORMATION);
    else
        InspectSelection(selection, AnsiString(8, BlankTile), pattern, direction);
    items.triggerOn();
}

void TForm1::InspectSelection(const BoardSelection& selection, const AnsiString& rack,
                              const AnsiString& pattern, TWordDirection direction) {
    Query query(*this);
    // A new server object is made for each query, on the machine named by FServerName.
    const ComPtr<IQuillbox> server = createServer_(FServerName);
    results_->clear();
    Variant words(SafeArray::vector(VT_BSTR, 0, 0));
    query.blinkOn("Inspecting...");
    // Timed from after blinkOn, so the elapsed time covers the server call and the listing.
    const TDateTime start = now_();
    // OleCheck raises on a failing HRESULT, which leaves the status panels below untouched.
    OleCheck(server->GetWordSelection(BStr::fromAnsi(rack), BStr::fromAnsi(pattern), &words));
    ShowWordResults(words, selection.Top, selection.Left, direction, 0);
    StatusBar1->setPanelText(PanelMessage, pattern);
    StatusBar1->setPanelText(PanelElapsed, elapsedTimeText(start, now_()));
    query.stopTimer();
    vcl::Application::ProcessMessages();
    query.emptyBusyPanel();
}

void TForm1::InspectAttached1Click() {
    if (!serverNamed() || !InspectAttached1->isEnabled())
        return;
    Query items(*this);
    items.triggerOff(FuzzyLogic1);
    items.triggerOff(NormalInspect1);
    items.triggerOff(InspectAttached1);
    const BoardSelection selection = boardSelection();
    AnsiString pattern;
    TWordDirection direction = wdAcross;
    GetSelectionPattern(selection, direction, pattern, boardGrid());
    const AnsiString rack = ansi::fromQString(edRack->text());
    if (ansi::trim(pattern).empty() || ansi::trim(rack).empty())
        vcl::MessageBox(kNoLine, "Quarnel", vcl::MB_OK | vcl::MB_ICONEXCLAMATION);
    else if (pattern == "GRATITUDE")
        RunCredits();
    else
        LookupAttachedWords(selection, pattern, ansi::upperCase(rack), direction);
    items.triggerOn();
}

void TForm1::LookupAttachedWords(const BoardSelection& selection, const AnsiString& pattern,
                                 const AnsiString& rack, TWordDirection direction) {
    Query query(*this);
    results_->clear();
    query.blinkOn("Checking...");
    const TDateTime start = now_();
    Variant attached(SafeArray::vector(VT_VARIANT, 0, 0));
    Variant results(SafeArray::vector(VT_VARIANT, 0, 0));
    StatusBar1->setPanelText(PanelMessage, "Lookup... attached words");
    std::int32_t entries = 0;
    // Only open squares are looked up, and p + 1 is their 1-based position: for open squares at
    // indexes 0 and 3, attachedWordAt is asked for positions 1 and 4.
    for (std::size_t p = 0; p < pattern.size(); ++p) {
        if (pattern[p] != OpenSquare)
            continue;
        // The board is read square by square: an edit made meanwhile counts for the rest.
        if (const std::optional<TAttachedWord> entry =
                attachedWordAt(selection, direction, static_cast<int>(p) + 1, boardGrid())) {
            // entries is raised first and then serves as both the new bound and the index written,
            // so the first entry lands at 1.
            attached.arrayRedim(++entries);
            attached.arrayPut({entries}, attachedEntry(*entry));
        }
        vcl::Application::ProcessMessages();
    }
    // When no square has an attached word, no server object is made at all.
    if (entries == 0) {
        StatusBar1->setPanelText(PanelMessage, "No attached words found...");
    } else {
        const ComPtr<IQuillbox> server = createServer_(FServerName);
        OleCheck(server->GetWordAttached(attached, BStr::fromAnsi(rack), BStr::fromAnsi(pattern),
                                         &results));
        // A VT_BOOL result instead of an array means the server found no words.
        if (results.vt() == VT_BOOL) {
            StatusBar1->setPanelText(PanelMessage, "No words found...");
        } else {
            ShowAttachedResults(results, pattern, selection, direction);
            StatusBar1->setPanelText(PanelMessage,
                                     "Found: " + std::to_string(results.arrayHighBound(1)));
        }
    }
    StatusBar1->setPanelText(PanelElapsed, elapsedTimeText(start, now_()));
    query.blinkOff();
}

void TForm1::ShowAttachedResults(const Variant& results, const AnsiString& pattern,
                                 const BoardSelection& selection, TWordDirection direction) {
    const BoardGrid board = boardGrid();
    // The batch tells the view of the added rows when this function ends, even when it ends by an
    // exception.
    const TResultList::Batch batch(*results_);
    const std::int32_t count = results.arrayHighBound(1);
    // Words sit at indexes 1 through the high bound, so a high bound below 1 lists nothing.
    for (std::int32_t i = 1; i <= count; ++i) {
        const AnsiString word = ansi::trim(results.arrayGet({i}).toAnsi());
        // One word may give several rows.
        for (const AttachedRow& row : attachedRows(word, pattern, selection, direction, board))
            addResultRow(row.caption, row.image, row.points, static_cast<std::size_t>(row.length));
    }
}

} // namespace quarnel
