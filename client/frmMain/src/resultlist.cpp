/*
 * A table model whose row count trails its data: append() stores rows at once, but rowCount() and
 * data() report only the first announced_ of them. A single-shot timer, one paint-pacer frame
 * long, calls flush(), which announces all rows added since in one insert notification, so a burst
 * of appends costs one notification per frame. clear() drops rows and the pending frame together;
 * sortRows() flushes first, then reorders the rows and moves persistent indexes with them. Icons
 * come from the function given to the constructor, called with an image index.
 */
#include "quarnel/resultlist.h"

#include "vcl/paintpacer.h"

#include <algorithm>
#include <numeric>
#include <string>

namespace quarnel {

TResultList::TResultList(std::function<QIcon(int)> icon, QObject* parent)
    : QAbstractTableModel(parent), icon_(std::move(icon)) {
    // Single-shot and started only while idle (see append), so the first append of a burst fixes
    // when the frame ends and later appends do not push it back.
    frameEnd_.setSingleShot(true);
    frameEnd_.setInterval(vcl::PaintPacer::kFrameMs);
    connect(&frameEnd_, &QTimer::timeout, this, &TResultList::flush);
}

void TResultList::append(AnsiString caption, int image, std::int32_t points, std::size_t length) {
    // Built in place: a row moved into the list would copy each of its short strings once more.
    Row& row = rows_.emplace_back();
    row.text.caption = std::move(caption);
    // Points and length are kept as decimal text, the form ResultRow compares.
    row.text.subItems[0] = std::to_string(points);
    row.text.subItems[1] = std::to_string(length);
    row.image = image;
    if (!frameEnd_.isActive())
        frameEnd_.start();
}

void TResultList::reserve(std::size_t more) {
    // Still growing by half at least, for listings that add to a list again and again.
    if (rows_.capacity() - rows_.size() < more)
        rows_.reserve(std::max(rows_.size() + more, rows_.capacity() + rows_.capacity() / 2));
}

void TResultList::flush() {
    frameEnd_.stop();
    const int count = static_cast<int>(rows_.size());
    // Nothing new since the last announcement: no signal.
    if (count <= announced_)
        return;
    beginInsertRows({}, announced_, count - 1);
    // Set between begin and end because views read rowCount() while endInsertRows() runs and must
    // see the new rows.
    announced_ = count;
    endInsertRows();
}

void TResultList::clear() {
    // Stopping the timer drops the pending frame, so no flush runs against the emptied list.
    frameEnd_.stop();
    beginResetModel();
    rows_.clear();
    announced_ = 0;
    endResetModel();
}

void TResultList::sortRows(const std::function<bool(const ResultRow&, const ResultRow&)>& before) {
    // Flushing first makes every row visible, so the persistent indexes remapped below cover all
    // rows.
    flush();
    const std::size_t count = rows_.size();
    std::vector<int> order(count);
    std::iota(order.begin(), order.end(), 0);
    // Sorting row numbers instead of rows keeps the old-to-new mapping; the stable sort keeps
    // equal rows in their present order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return before(rows_[static_cast<std::size_t>(a)].text,
                      rows_[static_cast<std::size_t>(b)].text);
    });
    // Sent before any row moves so views can note their persistent indexes against the old order.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<Row> sorted;
    sorted.reserve(count);
    std::vector<int> place(count);
    for (std::size_t i = 0; i < count; ++i) {
        sorted.push_back(std::move(rows_[static_cast<std::size_t>(order[i])]));
        // place maps an old row to its new one. With order {2, 0, 1}, place[2] = 0, place[0] = 1,
        // place[1] = 2, so an index on old row 0 moves to row 1.
        place[static_cast<std::size_t>(order[i])] = static_cast<int>(i);
    }
    rows_.swap(sorted);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& old : from)
        to << index(place[static_cast<std::size_t>(old.row())], old.column());
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TResultList::setHeaderImage(int column, int image) {
    // at() throws std::out_of_range for a column outside the list; an unchanged image sends no
    // signal.
    if (headerImages_.at(static_cast<std::size_t>(column)) == image)
        return;
    headerImages_[static_cast<std::size_t>(column)] = image;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

int TResultList::rowCount(const QModelIndex& parent) const {
    // Rows appended since the last flush are not counted yet.
    return parent.isValid() ? 0 : announced_;
}

int TResultList::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ResultColumnCount;
}

QVariant TResultList::data(const QModelIndex& index, int role) const {
    // Rows beyond announced_ stay hidden until the next flush.
    if (!index.isValid() || index.row() >= announced_)
        return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        // Column 0 shows the caption, columns 1 and 2 the sub-items 0 and 1.
        return ansi::toQString(column == ColumnWord
                                   ? row.text.caption
                                   : row.text.subItems.at(static_cast<std::size_t>(column - 1)));
    case Qt::DecorationRole:
        return column == ColumnWord && row.image != ImageNone ? QVariant(icon_(row.image))
                                                              : QVariant();
    case ResultImageRole:
        // The raw index, ImageNone included, as against the icon made from it.
        return column == ColumnWord ? QVariant(row.image) : QVariant();
    default:
        return {};
    }
}

QVariant TResultList::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= ResultColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char* const captions[ResultColumnCount] = {"Word", "Points", "Length"};
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromLatin1(captions[section]);
    case Qt::DecorationRole: {
        const int image = headerImages_[static_cast<std::size_t>(section)];
        return image != ImageNone ? QVariant(icon_(image)) : QVariant();
    }
    default:
        return {};
    }
}

Qt::ItemFlags TResultList::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

} // namespace quarnel
