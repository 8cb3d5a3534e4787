#pragma once
// The grid's in-place editor: a line edit that takes only what the cell's edit mask allows,
// refusing anything else with a beep, and hands Enter, Escape, the loss of focus and the
// navigation keys to its grid.

#include "advgrid/editmask.h"

#include <QLineEdit>

namespace advgrid {

class TAdvStringGrid;

class CellEditor : public QLineEdit {
    Q_OBJECT

public:
    CellEditor(TAdvStringGrid* grid, QWidget* parent);

    // Starts an edit of text under mask, with the whole text selected.
    void start(const EditMask& mask, const QString& text);
    // Types text as the keyboard would, one character at a time.
    void type(const QString& typed);
    // Whether the user changed the text since start.
    bool changed() const { return changed_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    TAdvStringGrid* grid_;
    EditMask mask_;
    bool changed_ = false;
};

} // namespace advgrid
