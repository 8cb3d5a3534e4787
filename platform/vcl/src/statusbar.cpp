/*
 * A status bar of fixed-width label panels placed side by side by hand. addPanel appends a
 * plain-text label. After every addition and every resize, layoutPanels gives each label the
 * rectangle that panelRect computes.
 */
#include "vcl/statusbar.h"

#include "automation/exceptions.h"

#include <QLabel>
#include <QResizeEvent>
#include <algorithm>

namespace vcl {
namespace {

Qt::Alignment labelAlignment(TAlignment alignment) {
    switch (alignment) {
    case taRightJustify:
        return Qt::AlignRight | Qt::AlignVCenter;
    case taCenter:
        return Qt::AlignCenter;
    default:
        return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

int frameStyle(TStatusPanelBevel bevel) {
    switch (bevel) {
    case pbNone:
        return QFrame::NoFrame;
    case pbRaised:
        return QFrame::Panel | QFrame::Raised;
    default:
        return QFrame::Panel | QFrame::Sunken;
    }
}

} // namespace

// There is no size grip, and the height is fixed at 19 pixels, which panelRect uses for every
// panel.
StatusBar::StatusBar(QWidget* parent) : QStatusBar(parent) {
    setSizeGripEnabled(false);
    setFixedHeight(19);
}

// A negative width counts as 0. Returns the new panel's index, so the first panel is 0.
int StatusBar::addPanel(int width, TAlignment alignment, TStatusPanelBevel bevel) {
    auto* label = new QLabel(this);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(labelAlignment(alignment));
    label->setFrameStyle(frameStyle(bevel));
    label->setIndent(2);
    label->show();
    panels_.push_back({std::max(width, 0), label});
    layoutPanels();
    return panelCount() - 1;
}

// Any index outside the list throws Exception, which the text and width accessors pass on to their
// callers.
const StatusBar::Panel& StatusBar::panel(int index) const {
    if (index < 0 || index >= panelCount())
        throw Exception("List index out of bounds (" + std::to_string(index) + ")");
    return panels_[static_cast<std::size_t>(index)];
}

void StatusBar::setPanelText(int index, const AnsiString& text) {
    panel(index).label->setText(ansi::toQString(text));
}

AnsiString StatusBar::panelText(int index) const {
    return ansi::fromQString(panel(index).label->text());
}

int StatusBar::panelWidth(int index) const {
    return panel(index).width;
}

QRect StatusBar::panelRect(int index) const {
    // Called only for its bounds check, so a bad index throws before the vector is read.
    panel(index);
    int left = 0;
    for (int i = 0; i < index; ++i)
        left += panels_[static_cast<std::size_t>(i)].width;
    int width = panels_[static_cast<std::size_t>(index)].width;
    // The last panel keeps at least its own width when the bar is narrower than the panels.
    if (index + 1 == panelCount())
        width = std::max(width, this->width() - left);
    // With widths 100 and 50 on a 300-pixel bar, panel 1 starts at 100 and is max(50, 200) = 200
    // wide.
    return QRect(left, 0, width, height());
}

void StatusBar::resizeEvent(QResizeEvent* event) {
    QStatusBar::resizeEvent(event);
    layoutPanels();
}

void StatusBar::layoutPanels() {
    for (int i = 0; i < panelCount(); ++i)
        panels_[static_cast<std::size_t>(i)].label->setGeometry(panelRect(i));
}

} // namespace vcl
