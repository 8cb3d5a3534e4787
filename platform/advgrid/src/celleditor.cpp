#include "celleditor.h"

#include "advgrid/advgrid.h"
#include "vcl/dialogs.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QValidator>

namespace advgrid {
namespace {

// Guards the paths that do not pass through type() (deleting, undo, the mouse's paste): the text
// never holds what the mask refuses.
class MaskValidator : public QValidator {
public:
    MaskValidator(const EditMask& mask, QObject* parent) : QValidator(parent), mask_(mask) {}

    State validate(QString& input, int&) const override {
        if (mask_.isEmpty())
            return Acceptable;
        if (!mask_.fits(input))
            return Invalid;
        return mask_.isComplete(input) ? Acceptable : Intermediate;
    }

private:
    EditMask mask_;
};

bool isPrintable(const QString& text) {
    return !text.isEmpty() && text[0].unicode() >= 0x20 && text[0].unicode() != 0x7F;
}

} // namespace

CellEditor::CellEditor(TAdvStringGrid* grid, QWidget* parent)
    : QLineEdit(parent), grid_(grid), mask_(*EditMask::parse("")) {
    setFrame(false);
    setDragEnabled(false);
    setAcceptDrops(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    connect(this, &QLineEdit::textEdited, this, [this] { changed_ = true; });
}

void CellEditor::start(const EditMask& mask, const QString& text) {
    mask_ = mask;
    delete validator();
    setValidator(new MaskValidator(mask_, this));
    setText(text);
    selectAll();
    changed_ = false;
}

void CellEditor::type(const QString& typed) {
    if (mask_.isEmpty()) {
        insert(typed);
        changed_ = true;
        return;
    }
    for (QChar c : typed) {
        const int position = hasSelectedText() ? selectionStart() : cursorPosition();
        const std::optional<QChar> kept = mask_.accept(position, c);
        if (!kept) {
            vcl::MessageBeep();
            continue;
        }
        // A masked edit types over the character at the caret.
        QString edited = text();
        if (hasSelectedText())
            edited.remove(selectionStart(), static_cast<qsizetype>(selectedText().size()));
        if (position < edited.size())
            edited[position] = *kept;
        else
            edited.insert(position, *kept);
        edited.truncate(mask_.length());
        setText(edited);
        setCursorPosition(position + 1);
        changed_ = true;
        if (cursorPosition() == mask_.length()) {
            // The mask is full with the caret at its end: as if Enter were pressed.
            grid_->finishEdit();
            return;
        }
    }
}

void CellEditor::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        grid_->cancelEdit();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        grid_->finishEdit();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        grid_->navigate(event);
        return;
    default:
        break;
    }
    if (event->matches(QKeySequence::Paste)) {
        type(QGuiApplication::clipboard()->text());
        return;
    }
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    if (!command && isPrintable(event->text())) {
        type(event->text());
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CellEditor::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // Another window or a popup taking the focus, a message box among them, does not leave the
    // cell; the focus comes back to the editor with its window.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        grid_->editorFocusLost();
}

} // namespace advgrid
