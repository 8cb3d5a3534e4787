#pragma once
// The log's list in report style: one line per row of equal height, columns of set widths under
// a header, no tree and no sorting. Only the rows in sight are ever laid out or painted, so a new
// row costs the same with ten rows or a hundred thousand. While the last row is in sight the list
// follows new rows; scrolled up, it stays where the user put it.

#include <QAbstractItemView>

class QHeaderView;

namespace vellacor {

class TLogView : public QAbstractItemView {
    Q_OBJECT

public:
    explicit TLogView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

    QHeaderView* header() const { return header_; }
    int columnWidth(int column) const;
    void setColumnWidth(int column, int width);
    int rowHeight() const { return rowHeight_; }

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;

private:
    int rows() const;
    // Rows wholly in sight (at least one).
    int pageRows() const;
    void updateRowRange();
    void updateRowHeight();

    QHeaderView* header_;
    int rowHeight_ = 1;
    bool inGeometries_ = false;
};

} // namespace vellacor
