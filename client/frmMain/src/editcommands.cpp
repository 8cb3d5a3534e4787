// The Edit menu's cut, copy, paste and import from HTML source, the upper-casing of the two edits
// when the focus leaves them, and the Help menu.

#include "quarnel/boardimport.h"
#include "quarnel/frmAbout.h"
#include "quarnel/frmMain.h"
#include "vcl/application.h"
#include "vcl/dialogs.h"
#include "winhelp/winhelp.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>

namespace quarnel {
namespace {

// The menu takes its shortcut keys before the focused control sees them, so Ctrl+X, Ctrl+C and
// Ctrl+V anywhere in the window run the Edit menu's commands, also where a control of its own
// would take them.
class MenuShortcutsFirst : public QObject {
public:
    MenuShortcutsFirst(QWidget* window, std::initializer_list<const QAction*> actions)
        : QObject(window), window_(window), actions_(actions) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride)
            return false;
        const auto* widget = qobject_cast<const QWidget*>(watched);
        if (!widget || widget->window() != window_)
            return false;
        const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
        for (const QAction* action : actions_)
            if (action->isEnabled() && action->shortcut() == pressed)
                return true; // not accepted: the shortcut goes to the menu
        return false;
    }

private:
    QWidget* window_;
    std::vector<const QAction*> actions_;
};

// Upper-cases the ASCII letters a to z and leaves every other character as it is.
void upperCaseText(QLineEdit& edit) {
    QString text = edit.text();
    bool changed = false;
    for (QChar& c : text)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) {
            c = QChar(c.unicode() - 'a' + 'A');
            changed = true;
        }
    if (changed)
        edit.setText(text);
}

} // namespace

void TForm1::connectEditCommands() {
    qApp->installEventFilter(new MenuShortcutsFirst(this, {Cut1, Copy1, Paste1}));
    // Leaving an edit for another control of this window; another window taking the focus
    // leaves nothing.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (!now || now->window() != this || old == now)
            return;
        if (old == edRack)
            vcl::runHandler([this] { edRackExit(); });
        else if (old == edFindWord)
            vcl::runHandler([this] { edFindWordExit(); });
    });
}

QLineEdit* TForm1::activeEdit() const {
    QWidget* focused = QApplication::focusWidget();
    if (!focused)
        return nullptr;
    if (focused == edRack || focused == edFindWord)
        return static_cast<QLineEdit*>(focused);
    if (QLineEdit* square = Board->InplaceEditor(); square && focused == square)
        return square;
    return nullptr;
}

void TForm1::Cut1Click() {
    if (QLineEdit* edit = activeEdit())
        edit->cut();
}

void TForm1::Copy1Click() {
    if (QLineEdit* edit = activeEdit())
        edit->copy();
}

void TForm1::Paste1Click() {
    QLineEdit* edit = activeEdit();
    if (!edit)
        return;
    // The square's mask lets no more than its one letter in.
    if (edit == Board->InplaceEditor())
        Board->PasteToEditor();
    else
        edit->paste();
}

void TForm1::edRackExit() {
    upperCaseText(*edRack);
}

void TForm1::edFindWordExit() {
    upperCaseText(*edFindWord);
}

void TForm1::PasteSpecial1Click() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard->mimeData();
    if (!data || !data->hasText()) {
        vcl::ShowMessage("There is no text on the Clipboard");
        return;
    }
    const PumpMessages pump = [] { vcl::Application::ProcessMessages(); };
    const AnsiString table = FindBoardTable(ansi::fromQString(data->text()), pump);
    if (table.empty()) {
        vcl::Beep();
        return;
    }
    const SetSquare setSquare = [this](int col, int row, const AnsiString& text) {
        Board->setCells(col, row, text);
    };
    if (ImportBoardTags(table, "<INPUT", ">", setSquare, pump) ||
        ImportBoardTags(table, "<IMG", ">", setSquare, pump))
        vcl::MessageBox("Board was imported", "Quarnel", vcl::MB_OK);
    else
        vcl::MessageBox("Board couldn't be imported!", "Quarnel", vcl::MB_OK);
}

void TForm1::Index1Click() {
    const vcl::Application* app = vcl::application();
    const AnsiString helpFile = app ? app->HelpFile() : AnsiString();
    if (!winhelp::WinHelp(this, helpFile, winhelp::HELP_CONTENTS))
        return;
    if (!winhelp::WinHelp(this, helpFile, winhelp::HELP_COMMAND, R"(JumpID("", "ID_0003"))"))
        vcl::MessageBox("Help file not found!", "Quarnel", vcl::MB_OK | vcl::MB_ICONEXCLAMATION);
}

void TForm1::About1Click() {
    if (!AboutBox)
        AboutBox = new TAboutBox(this);
    AboutBox->ShowModal();
}

} // namespace quarnel
