/*
 * Keeps every row's text in one growing byte string. Caption and rack are appended back to back,
 * and each row keeps only their offset and lengths. Times are spans into the same string and are
 * shared when a time repeats the last one stored. Rows are only ever appended. A row's image and
 * end time can change later, each emitting dataChanged for that one cell. cell() rebuilds a
 * column's view from the spans; data() turns it into display text and asks the icon callback for
 * column 0's picture.
 */
#include "vellacor/logmodel.h"

namespace vellacor {

namespace {
// Order must match the column cases in cell().
const char* const kTitles[] = {"Selection", "Rack", "Time", "End time"};
constexpr int kColumns = 4;
} // namespace

TLogModel::TLogModel(std::function<QIcon(int)> icon, QObject* parent)
    : QAbstractTableModel(parent), icon_(std::move(icon)) {}

TLogModel::Span TLogModel::store(const AnsiString& s) {
    // The span's offset is the text's length before appending: with text_ at 10 bytes and s "ab",
    // the span is {10, 2} and text_ grows to 12.
    const Span span{text_.size(), static_cast<std::uint32_t>(s.size())};
    text_ += s;
    return span;
}

std::uint32_t TLogModel::time(const AnsiString& s) {
    // Compares only with the last stored time, so consecutive calls in the same second share one
    // span. A time equal to an older one is stored again.
    if (times_.empty() || view(times_.back()) != s)
        times_.push_back(store(s));
    // The last span is either the one just reused or the one just pushed.
    return static_cast<std::uint32_t>(times_.size() - 1);
}

std::string_view TLogModel::view(Span s) const {
    // The view points into text_ and is invalidated when a later store reallocates it, so it must
    // not be kept across appends.
    return std::string_view(text_).substr(s.at, s.length);
}

int TLogModel::append(int image, const AnsiString& caption, const AnsiString& rack,
                      const AnsiString& startTime) {
    const int row = static_cast<int>(rows_.size());
    beginInsertRows({}, row, row);
    // Caption and rack are stored one right after the other, so only the caption's offset is kept.
    // Column 1 finds the rack at at + captionLength, so nothing may be stored between them.
    const std::uint64_t at = store(caption).at;
    store(rack);
    const std::uint32_t start = time(startTime);
    // An end of 0 marks a row with no end time yet.
    rows_.push_back({at, static_cast<std::uint32_t>(caption.size()),
                     static_cast<std::uint32_t>(rack.size()), start, 0, image});
    endInsertRows();
    return row;
}

void TLogModel::setImage(int row, int image) {
    // Rows out of range are ignored without a signal.
    if (row < 0 || row >= rowCount())
        return;
    rows_[static_cast<std::size_t>(row)].image = image;
    const QModelIndex cell = index(row, 0);
    emit dataChanged(cell, cell, {Qt::DecorationRole});
}

void TLogModel::setEndTime(int row, const AnsiString& endTime) {
    if (row < 0 || row >= rowCount())
        return;
    // Stored one above the time index so that 0 can mean "none": time index 0 is saved as 1, and
    // cell reads times_[0].
    rows_[static_cast<std::size_t>(row)].end = time(endTime) + 1;
    const QModelIndex cell = index(row, 3);
    emit dataChanged(cell, cell, {Qt::DisplayRole});
}

int TLogModel::image(int row) const {
    return rows_.at(static_cast<std::size_t>(row)).image;
}

std::string_view TLogModel::cell(int row, int column) const {
    const Row& r = rows_.at(static_cast<std::size_t>(row));
    switch (column) {
    case 0:
        return view({r.at, r.captionLength});
    case 1:
        return view({r.at + r.captionLength, r.rackLength});
    case 2:
        return view(times_[r.start]);
    case 3:
        // A row still without an end time shows an empty cell.
        return r.end ? view(times_[r.end - 1]) : std::string_view();
    default:
        return {};
    }
}

AnsiString TLogModel::text(int row, int column) const {
    return AnsiString(cell(row, column));
}

std::size_t TLogModel::memoryBytes() const {
    // Counts reserved capacity, not just the bytes in use.
    return text_.capacity() + times_.capacity() * sizeof(Span) + rows_.capacity() * sizeof(Row);
}

int TLogModel::rowCount(const QModelIndex& parent) const {
    // A flat table: any valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TLogModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant TLogModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::DisplayRole)
        return ansi::toQString(cell(index.row(), index.column()));
    if (role == Qt::DecorationRole && index.column() == 0)
        return icon_(image(index.row()));
    return {};
}

QVariant TLogModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < kColumns)
        return QString::fromLatin1(kTitles[section]);
    return {};
}

} // namespace vellacor
