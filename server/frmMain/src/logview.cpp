/*
 * A QAbstractItemView that draws a flat table with its own horizontal header and fixed-height
 * rows. Its vertical scroll bar counts rows, not pixels. Row height follows the font and the icon
 * size. updateGeometries places the header above the viewport and sets the ranges of both bars.
 * visualRect, indexAt, setSelection and visualRegionForSelection all map a row to y = (row − first
 * visible row) × rowHeight_. Painting visits only the rows in the damaged rect and hands each cell
 * to the item delegate. New rows keep the view at the bottom when it was already there.
 */
#include "vellacor/logview.h"

#include <QEvent>
#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace vellacor {

TLogView::TLogView(QWidget* parent) : QAbstractItemView(parent) {
    header_ = new QHeaderView(Qt::Horizontal, this);
    header_->setObjectName(QStringLiteral("LogViewHeader"));
    // A column's new width changes the cells' x positions and the horizontal scroll range.
    connect(header_, &QHeaderView::sectionResized, this, [this] {
        updateGeometries();
        viewport()->update();
    });
    connect(this, &QAbstractItemView::iconSizeChanged, this, [this] { updateRowHeight(); });
    setHorizontalScrollMode(ScrollPerPixel);
    // ScrollPerItem makes the bar's value a row number, which every geometry function assumes.
    setVerticalScrollMode(ScrollPerItem);
    // Set here, before any geometry call, because rowHeight_ is used as a divisor.
    updateRowHeight();
}

void TLogView::setModel(QAbstractItemModel* model) {
    QAbstractItemView::setModel(model);
    header_->setModel(model);
    updateGeometries();
}

int TLogView::columnWidth(int column) const {
    return header_->sectionSize(column);
}

void TLogView::setColumnWidth(int column, int width) {
    header_->resizeSection(column, width);
}

int TLogView::rows() const {
    return model() ? model()->rowCount(rootIndex()) : 0;
}

int TLogView::pageRows() const {
    // At least one row, so page moves never step by zero: a 100-pixel viewport with 20-pixel rows
    // gives 5.
    return std::max(1, viewport()->height() / rowHeight_);
}

void TLogView::updateRowHeight() {
    // The two extra pixels also keep rowHeight_ at least 2, so dividing by it is always allowed.
    // For example, a 13-pixel font with 16-pixel icons gives 18.
    rowHeight_ = std::max(fontMetrics().height(), iconSize().height()) + 2;
    updateGeometries();
    viewport()->update();
}

void TLogView::changeEvent(QEvent* event) {
    // Font and style changes alter the font metrics that set the row height.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateRowHeight();
    QAbstractItemView::changeEvent(event);
}

// The vertical bar counts rows: its value is the first row in sight. At its end the last row is
// wholly in sight, and there it stays when the range changes.
void TLogView::updateRowRange() {
    QScrollBar* bar = verticalScrollBar();
    // Read before the range changes. An empty view has value 0 and maximum 0, so it counts as at
    // the end and follows new rows from the start.
    const bool atEnd = bar->value() >= bar->maximum();
    const int page = pageRows();
    // For example, 30 rows with a 5-row page give a range of 0 to 25; value 25 shows rows 25 to
    // 29.
    bar->setRange(0, std::max(0, rows() - page));
    bar->setPageStep(page);
    bar->setSingleStep(1);
    if (atEnd)
        bar->setValue(bar->maximum());
}

void TLogView::updateGeometries() {
    // Setting viewport margins and bar ranges can call back into updateGeometries; the flag stops
    // that re-entry.
    if (inGeometries_)
        return;
    inGeometries_ = true;
    // A hidden header takes no top margin.
    const int height = header_->isHidden() ? 0 : header_->sizeHint().height();
    setViewportMargins(0, height, 0, 0);
    const QRect area = viewport()->geometry();
    // The header fills the top margin just above the viewport.
    header_->setGeometry(area.left(), area.top() - height, area.width(), height);
    updateRowRange();
    QScrollBar* across = horizontalScrollBar();
    // The horizontal bar works in pixels: 375 pixels of columns in a 300-pixel viewport give a
    // range of 0 to 75.
    across->setRange(0, std::max(0, header_->length() - area.width()));
    across->setPageStep(area.width());
    across->setSingleStep(std::max(1, rowHeight_));
    header_->setOffset(across->value());
    inGeometries_ = false;
    QAbstractItemView::updateGeometries();
}

void TLogView::rowsInserted(const QModelIndex& parent, int start, int end) {
    if (!parent.isValid()) {
        // Read before updateRowRange, which may move the bar to keep the view at the end.
        const int first = verticalScrollBar()->value();
        updateRowRange();
        // Only a new row in sight needs painting; a move of the bar repaints by itself.
        if (verticalScrollBar()->value() == first && start <= first + pageRows())
            viewport()->update();
    }
    QAbstractItemView::rowsInserted(parent, start, end);
}

void TLogView::scrollContentsBy(int, int) {
    // The offsets passed in are not needed: rows are drawn from the bar's value on each paint, and
    // only the header has to be moved.
    header_->setOffset(horizontalScrollBar()->value());
    viewport()->update();
}

QRect TLogView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.parent() != rootIndex() ||
        header_->isSectionHidden(index.column()))
        return {};
    // Rows above the first visible one get a negative y.
    return {header_->sectionViewportPosition(index.column()),
            (index.row() - verticalScrollBar()->value()) * rowHeight_,
            header_->sectionSize(index.column()), rowHeight_};
}

void TLogView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid())
        return;
    QScrollBar* bar = verticalScrollBar();
    const int row = index.row();
    const int page = pageRows();
    switch (hint) {
    case PositionAtTop:
        bar->setValue(row);
        break;
    case PositionAtBottom:
        // The scroll bar clamps the value to its range, so rows near the top give 0 here.
        bar->setValue(row - page + 1);
        break;
    case PositionAtCenter:
        bar->setValue(row - page / 2);
        break;
    case EnsureVisible:
        if (row < bar->value())
            bar->setValue(row);
        else if (row >= bar->value() + page)
            bar->setValue(row - page + 1);
        break;
    }
    const QRect cell = visualRect(index);
    QScrollBar* across = horizontalScrollBar();
    // Scrolls left to show a hidden left edge. Otherwise it scrolls right by the overflow, but
    // never past the cell's left edge, so a cell wider than the viewport shows its start.
    if (cell.left() < 0)
        across->setValue(across->value() + cell.left());
    else if (cell.right() > viewport()->width())
        across->setValue(across->value() +
                         std::min(cell.left(), cell.right() - viewport()->width()));
}

QModelIndex TLogView::indexAt(const QPoint& point) const {
    if (!model() || point.y() < 0)
        return {};
    // The header's logical index is -1 past the last section, which yields no index.
    const int row = point.y() / rowHeight_ + verticalScrollBar()->value();
    const int column = header_->logicalIndexAt(point.x());
    if (row >= rows() || column < 0)
        return {};
    return model()->index(row, column, rootIndex());
}

QModelIndex TLogView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int count = rows();
    if (!model() || count == 0)
        return {};
    const QModelIndex current = currentIndex();
    // With no current cell, any move lands on the first cell.
    if (!current.isValid())
        return model()->index(0, 0, rootIndex());
    int row = current.row();
    int column = current.column();
    switch (action) {
    case MoveUp:
    case MovePrevious:
        --row;
        break;
    case MoveDown:
    case MoveNext:
        ++row;
        break;
    case MovePageUp:
        row -= pageRows();
        break;
    case MovePageDown:
        row += pageRows();
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = count - 1;
        break;
    case MoveLeft:
        --column;
        break;
    case MoveRight:
        ++column;
        break;
    }
    // Clamping keeps page moves in range: Page Down from row 27 of 30 lands on row 29.
    row = std::clamp(row, 0, count - 1);
    column = std::clamp(column, 0, model()->columnCount(rootIndex()) - 1);
    return model()->index(row, column, rootIndex());
}

int TLogView::horizontalOffset() const {
    return horizontalScrollBar()->value();
}

int TLogView::verticalOffset() const {
    // In pixels, while the bar's value is in rows.
    return verticalScrollBar()->value() * rowHeight_;
}

bool TLogView::isIndexHidden(const QModelIndex&) const {
    return false;
}

void TLogView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    if (!model() || !selectionModel())
        return;
    const QRect r = rect.normalized();
    const int first = verticalScrollBar()->value();
    // Any rect selects whole rows, all columns. A top above the viewport is clamped to the first
    // visible row.
    const int top = std::max(0, std::max(0, r.top()) / rowHeight_ + first);
    const int bottom = std::min(rows() - 1, std::max(0, r.bottom()) / rowHeight_ + first);
    QItemSelection selection;
    if (top <= bottom)
        selection.select(
            model()->index(top, 0, rootIndex()),
            model()->index(bottom, model()->columnCount(rootIndex()) - 1, rootIndex()));
    selectionModel()->select(selection, command);
}

QRegion TLogView::visualRegionForSelection(const QItemSelection& selection) const {
    const int first = verticalScrollBar()->value();
    // One past the last full row, so a partly visible row is included.
    const int last = first + pageRows();
    QRegion region;
    for (const QItemSelectionRange& range : selection) {
        const int top = std::max(range.top(), first);
        const int bottom = std::min(range.bottom(), last);
        if (top <= bottom)
            region += QRect(0, (top - first) * rowHeight_, viewport()->width(),
                            (bottom - top + 1) * rowHeight_);
    }
    return region;
}

void TLogView::paintEvent(QPaintEvent* event) {
    if (!model())
        return;
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QRect area = event->rect();
    const int first = verticalScrollBar()->value();
    // Only rows in the damaged area are drawn. With rows 20 pixels tall, first 10 and an area from
    // y 40 to 79, from is 12 and to is 14 (exclusive), capped at rows().
    const int from = first + std::max(0, area.top()) / rowHeight_;
    const int to = std::min(rows(), first + area.bottom() / rowHeight_ + 1);
    const int columns = model()->columnCount(rootIndex());
    const QModelIndex current = currentIndex();
    const QStyle::State base = option.state;
    for (int row = from; row < to; ++row) {
        for (int column = 0; column < columns; ++column) {
            const QModelIndex index = model()->index(row, column, rootIndex());
            option.rect = visualRect(index);
            // Skips columns outside the damaged area.
            if (!option.rect.intersects(area))
                continue;
            // Each cell starts from the base state, so selection and focus flags don't carry over
            // from the previous cell.
            option.state = base;
            if (selectionModel() && selectionModel()->isSelected(index))
                option.state |= QStyle::State_Selected;
            if (index == current && hasFocus())
                option.state |= QStyle::State_HasFocus;
            itemDelegateForIndex(index)->paint(&painter, option, index);
        }
    }
}

} // namespace vellacor
