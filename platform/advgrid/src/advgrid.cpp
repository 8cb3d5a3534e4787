#include "advgrid/advgrid.h"

#include "advgrid/csvtext.h"
#include "automation/fd.h"
#include "automation/replacingfile.h"
#include "celleditor.h"
#include "vcl/application.h"
#include "vcl/dialogs.h"
#include "vcl/exceptions.h"
#include "vcl/graphics.h"

#include <QAbstractItemDelegate>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace advgrid {

// Every cell is painted by the grid itself, grid lines included.
class CellDelegate : public QAbstractItemDelegate {
public:
    explicit CellDelegate(TAdvStringGrid* grid) : QAbstractItemDelegate(grid), grid_(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        grid_->paintCell(painter, option.rect, index.column(), index.row());
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {grid_->DefaultColWidth(), grid_->DefaultRowHeight()};
    }

private:
    TAdvStringGrid* grid_;
};

namespace {

const char* const kInvalidInput = "Invalid input value.  Use escape key to abandon changes";

// Far beyond any board, and still within the memory of a small machine: a larger file is
// refused before it is read, rather than exhausting memory.
constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;
constexpr qint64 kMaxCells = 1000000;
// A file is read in steps of this size, its lines counted after each.
constexpr std::size_t kReadChunk = 64 << 10;

// A large read lands in whole huge pages where the system gives them for the asking: on some
// machines the first touch of each small page is a fault that costs most of the read.
void adviseHugePages(char* p, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    if (bytes < 2 * kHugePage)
        return;
    const auto begin = (reinterpret_cast<uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHugePage - 1);
    if (end > begin)
        (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

bool isPrintable(const QString& text) {
    return !text.isEmpty() && text[0].unicode() >= 0x20 && text[0].unicode() != 0x7F;
}

} // namespace

TAdvStringGrid::TAdvStringGrid(QWidget* parent)
    : QTableWidget(15, 15, parent), selection_(15, 15),
      options_(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect),
      color_(vcl::clBtnFace()), selectionColor_(vcl::clHighlight()),
      selectionTextColor_(vcl::clHighlightText()), fontColor_(vcl::clWindowText()),
      lineColor_(128, 128, 128) {
    horizontalHeader()->hide();
    verticalHeader()->hide();
    for (QHeaderView* header : {horizontalHeader(), verticalHeader()}) {
        header->setMinimumSectionSize(0);
        header->setSectionResizeMode(QHeaderView::Fixed);
    }
    setItemDelegate(new CellDelegate(this));
    setEditTriggers(NoEditTriggers);
    setSelectionMode(NoSelection);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(false);
    // The board has no popup of its own; its user opens one from OnMouseDown.
    setContextMenuPolicy(Qt::PreventContextMenu);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    font.setBold(true);
    setFont(font);
    setColor(color_);
    updateSections();
    currentMoved();
}

TAdvStringGrid::~TAdvStringGrid() {
    editing_ = false;
    delete editor_;
}

void TAdvStringGrid::setColCount(int count) {
    cancelEdit();
    count = std::max(count, 1);
    hideCellsBeyond(count, rowCount());
    setColumnCount(count);
    showHiddenCells();
    selection_.resize(columnCount(), rowCount());
    currentMoved();
}

void TAdvStringGrid::setRowCount(int count) {
    cancelEdit();
    count = std::max(count, 1);
    hideCellsBeyond(columnCount(), count);
    QTableWidget::setRowCount(count);
    showHiddenCells();
    selection_.resize(columnCount(), rowCount());
    currentMoved();
}

void TAdvStringGrid::hideCellsBeyond(int colCount, int rowCount) {
    for (int row = 0; row < this->rowCount(); ++row)
        for (int col = row < rowCount ? colCount : 0; col < columnCount(); ++col)
            if (const QTableWidgetItem* cell = item(row, col))
                hiddenCells_[{row, col}] = cell->text();
}

void TAdvStringGrid::showHiddenCells() {
    if (hiddenCells_.empty())
        return;
    for (auto it = hiddenCells_.begin(); it != hiddenCells_.end();) {
        const auto [row, col] = it->first;
        if (row < rowCount() && col < columnCount()) {
            setCells(col, row, ansi::fromQString(it->second));
            it = hiddenCells_.erase(it);
        } else {
            ++it;
        }
    }
}

void TAdvStringGrid::setDefaultColWidth(int width) {
    defaultColWidth_ = std::max(width, 0);
    updateSections();
}

void TAdvStringGrid::setDefaultRowHeight(int height) {
    defaultRowHeight_ = std::max(height, 0);
    updateSections();
}

void TAdvStringGrid::setColor(const QColor& color) {
    color_ = color;
    QPalette p = palette();
    p.setColor(QPalette::Base, color);
    setPalette(p);
    viewport()->update();
}

void TAdvStringGrid::setOptions(TGridOptions options) {
    const TGridOptions old = options_;
    options_ = options;
    if (!(options & goEditing))
        cancelEdit();
    setTabKeyNavigation(options & goTabs);
    if ((old ^ options) & (goVertLine | goHorzLine))
        updateSections();
    viewport()->update();
}

void TAdvStringGrid::setSelectionColor(const QColor& color) {
    selectionColor_ = color;
    viewport()->update();
}

void TAdvStringGrid::setSelectionTextColor(const QColor& color) {
    selectionTextColor_ = color;
    viewport()->update();
}

AnsiString TAdvStringGrid::Cells(int ACol, int ARow) const {
    if (ACol < 0 || ARow < 0 || ACol >= columnCount() || ARow >= rowCount())
        return {};
    const QTableWidgetItem* cell = item(ARow, ACol);
    return cell ? ansi::fromQString(cell->text()) : AnsiString();
}

void TAdvStringGrid::setCells(int ACol, int ARow, const AnsiString& text) {
    if (ACol < 0 || ARow < 0 || ACol >= columnCount() || ARow >= rowCount())
        return;
    QTableWidgetItem* cell = item(ARow, ACol);
    if (!cell) {
        cell = new QTableWidgetItem;
        setItem(ARow, ACol, cell);
    }
    cell->setText(ansi::toQString(text));
}

void TAdvStringGrid::SelectCells(int firstCol, int lastCol, int firstRow, int lastRow) {
    cancelEdit();
    selection_.select(firstCol, lastCol, firstRow, lastRow);
    currentMoved();
}

void TAdvStringGrid::ClearCells() {
    cancelEdit();
    clearContents();
    hiddenCells_.clear();
}

void TAdvStringGrid::SaveToCsvFile(const AnsiString& fileName) {
    // The file is flushed before it replaces the old one; a crash right after a save may leave
    // the old board, never a part of either. Where no file can be made beside it, or where it has
    // other hard links, the board file itself is written, as a plain writer would.
    ReplacingFile file(ansi::toQString(fileName), 0666, ReplacingFile::Rename::Atomic,
                       ReplacingFile::InPlace::WhereNeeded);
    if (file.open() != 0)
        throw EAdvGridError("Cannot create file " + fileName);
    std::vector<AnsiString> fields;
    for (int row = 0; row < rowCount(); ++row) {
        fields.clear();
        for (int col = 0; col < columnCount(); ++col)
            fields.push_back(Cells(col, row));
        const AnsiString line = csvLine(fields);
        if (const int error = file.write(line.data(), line.size()))
            throw EInOutError(std::strerror(error));
        vcl::Application::ProcessMessages();
    }
    if (const int error = file.commit())
        throw EInOutError(std::strerror(error));
}

void TAdvStringGrid::LoadFromCsvFile(const AnsiString& fileName) {
    const AnsiString cannotOpen = "Cannot open file " + fileName;
    const QByteArray path = QFile::encodeName(ansi::toQString(fileName));
    // Only a regular file is read: a FIFO would wait for a writer and a device may never end.
    // They are refused before they are opened; the open does not wait either, should the name
    // have changed to one of them since, and the file opened is checked again.
    struct stat info {};
    if (::stat(path.constData(), &info) != 0 || S_ISDIR(info.st_mode))
        throw EAdvGridError(cannotOpen);
    if (!S_ISREG(info.st_mode))
        throw EAdvGridError(cannotOpen + ": not a regular file");
    const Fd file(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    const int fd = file.fd;
    if (fd < 0)
        throw EAdvGridError(cannotOpen);
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode))
        throw EAdvGridError(cannotOpen);
    if (!S_ISREG(info.st_mode))
        throw EAdvGridError(cannotOpen + ": not a regular file");
    if (info.st_size > kMaxFileBytes)
        throw EAdvGridError(cannotOpen + ": larger than 64 MB");
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0)
        (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

    // The lines and fields are counted as the bytes come in, so that a file of too many squares is
    // refused as soon as it shows, before it is read to its end and before any square changes.
    // A line of more fields than the limit is refused whatever its count.
    CsvShape shape(static_cast<std::size_t>(kMaxCells) + 1);
    const auto tooManyCells = [&] {
        const qint64 rows = std::max<qint64>(static_cast<qint64>(shape.lines()), 1);
        const qint64 cols = std::max<qint64>(static_cast<qint64>(shape.widest()), columnCount());
        return rows * cols > kMaxCells;
    };
    const AnsiString cellsRefused = cannotOpen + ": more than 1000000 cells";
    // One byte beyond the limit tells a file that grew past it while read. The room is left
    // uninitialised: the reads fill it.
    const std::size_t most = static_cast<std::size_t>(kMaxFileBytes) + 1;
    std::size_t room =
        std::min(static_cast<std::size_t>(std::max<qint64>(info.st_size, 0)) + 1, most);
    auto buffer = std::make_unique_for_overwrite<char[]>(room);
    adviseHugePages(buffer.get(), room);
    std::size_t size = 0;
    while (size < most) {
        if (size == room) {
            // The file has grown since its size was taken.
            const std::size_t larger = std::min(most, room * 2);
            auto grown = std::make_unique_for_overwrite<char[]>(larger);
            adviseHugePages(grown.get(), larger);
            std::memcpy(grown.get(), buffer.get(), size);
            buffer = std::move(grown);
            room = larger;
        }
        const ssize_t n = ::read(fd, buffer.get() + size, std::min(room - size, kReadChunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw EInOutError(std::strerror(errno));
        if (n == 0)
            break;
        size += static_cast<std::size_t>(n);
        shape.scan(std::string_view(buffer.get(), size), false);
        if (tooManyCells())
            throw EAdvGridError(cellsRefused);
    }
    if (size > static_cast<std::size_t>(kMaxFileBytes))
        throw EAdvGridError(cannotOpen + ": larger than 64 MB");
    const std::string_view bytes(buffer.get(), size);
    shape.scan(bytes, true);
    if (tooManyCells())
        throw EAdvGridError(cellsRefused);

    setRowCount(static_cast<int>(std::max<std::size_t>(shape.lines(), 1)));
    // The columns grow once to the widest line, not line by line: each growth looks through the
    // cells kept beyond the grid.
    if (shape.widest() > static_cast<std::size_t>(columnCount()))
        setColCount(static_cast<int>(shape.widest()));
    CsvReader reader(bytes);
    std::vector<AnsiString> fields;
    for (int line = 0; reader.next(fields); ++line) {
        for (std::size_t field = 0; field < fields.size(); ++field)
            setCells(static_cast<int>(field), line, fields[field]);
        vcl::Application::ProcessMessages();
    }
}

QRect TAdvStringGrid::CellRect(int ACol, int ARow) const {
    if (ACol < 0 || ARow < 0 || ACol >= columnCount() || ARow >= rowCount())
        return {};
    QRect rect = visualRect(model()->index(ARow, ACol));
    rect.setWidth(rect.width() - (options_ & goVertLine ? 1 : 0));
    rect.setHeight(rect.height() - (options_ & goHorzLine ? 1 : 0));
    return rect;
}

QPoint TAdvStringGrid::ClientToScreen(const QPoint& point) const {
    return viewport()->mapToGlobal(point);
}

void TAdvStringGrid::updateSections() {
    const int width = defaultColWidth_ + (options_ & goVertLine ? 1 : 0);
    const int height = defaultRowHeight_ + (options_ & goHorzLine ? 1 : 0);
    horizontalHeader()->setDefaultSectionSize(width);
    verticalHeader()->setDefaultSectionSize(height);
    for (int col = 0; col < columnCount(); ++col)
        horizontalHeader()->resizeSection(col, width);
    for (int row = 0; row < rowCount(); ++row)
        verticalHeader()->resizeSection(row, height);
    if (editing_)
        placeEditor();
}

void TAdvStringGrid::currentMoved() {
    const QModelIndex index = model()->index(Row(), Col());
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    scrollTo(index);
    viewport()->update();
}

TGridDrawState TAdvStringGrid::drawState(int col, int row) const {
    TGridDrawState state;
    const bool current = selection_.isCurrent(col, row);
    if (selection_.contains(col, row) && (!current || (options_ & goDrawFocusSelected)))
        state |= gdSelected;
    if (current && hasFocus())
        state |= gdFocused;
    return state;
}

QBrush TAdvStringGrid::cellBrush(int col, int row, TGridDrawState state, QFont& font) {
    QBrush brush(color_);
    if (!OnGetCellColor)
        return brush;
    try {
        OnGetCellColor(this, row, col, state, brush, font);
    } catch (...) {
        // A box cannot open in the middle of painting; it opens once the paint is over, one at a
        // time however many cells failed.
        if (!paintErrorPending_) {
            paintErrorPending_ = true;
            QMetaObject::invokeMethod(
                this,
                [this, error = std::current_exception()] {
                    paintErrorPending_ = false;
                    vcl::ShowException(error);
                },
                Qt::QueuedConnection);
        }
    }
    return brush;
}

void TAdvStringGrid::paintCell(QPainter* painter, const QRect& rect, int col, int row) {
    const bool vertLine = options_ & goVertLine;
    const bool horzLine = options_ & goHorzLine;
    const QRect fill(rect.left(), rect.top(), rect.width() - (vertLine ? 1 : 0),
                     rect.height() - (horzLine ? 1 : 0));
    const TGridDrawState state = drawState(col, row);
    QFont font = this->font();
    const QBrush brush = cellBrush(col, row, state, font);
    const bool selected = state & gdSelected;

    painter->save();
    if (selected)
        painter->fillRect(fill, selectionColor_);
    else
        painter->fillRect(fill, brush);
    painter->setFont(font);
    painter->setPen(selected ? selectionTextColor_ : fontColor_);
    if (const QTableWidgetItem* cell = item(row, col)) {
        // One line, clipped at the square's edge: every character advances the pen by at least
        // a pixel, so no more than about the square's width of them can show. A square may hold
        // millions (a board file of one huge field); laying those out would stall the window.
        const QRect textRect = fill.adjusted(2, 2, 0, 0);
        const qsizetype shown = std::max(textRect.width(), 0) + 16;
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                          cell->text().left(shown));
    }
    painter->setPen(lineColor_);
    if (vertLine)
        painter->drawLine(rect.right(), rect.top(), rect.right(), rect.bottom());
    if (horzLine)
        painter->drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
    painter->restore();
}

std::optional<TGridCoord> TAdvStringGrid::cellAt(const QPoint& point, bool clamp) const {
    QPoint p = point;
    if (clamp) {
        p.setX(std::clamp(p.x(), 0, std::max(viewport()->width() - 1, 0)));
        p.setY(std::clamp(p.y(), 0, std::max(viewport()->height() - 1, 0)));
    }
    int col = columnAt(p.x());
    int row = rowAt(p.y());
    if (clamp) {
        // Beyond the last cell: the last one.
        if (col < 0)
            col = columnCount() - 1;
        if (row < 0)
            row = rowCount() - 1;
    }
    if (col < 0 || row < 0)
        return std::nullopt;
    return TGridCoord{col, row};
}

bool TAdvStringGrid::navigate(QKeyEvent* event) {
    int dCol = 0;
    int dRow = 0;
    bool tab = false;
    bool forward = true;
    switch (event->key()) {
    case Qt::Key_Left:
        dCol = -1;
        break;
    case Qt::Key_Right:
        dCol = 1;
        break;
    case Qt::Key_Up:
        dRow = -1;
        break;
    case Qt::Key_Down:
        dRow = 1;
        break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (!(options_ & goTabs))
            return false;
        tab = true;
        forward = event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier);
        break;
    default:
        return false;
    }
    event->accept();
    if (!finishEdit())
        return true;
    if (tab)
        selection_.tab(forward);
    else
        selection_.moveBy(dCol, dRow,
                          (event->modifiers() & Qt::ShiftModifier) && (options_ & goRangeSelect));
    currentMoved();
    return true;
}

void TAdvStringGrid::keyPressEvent(QKeyEvent* event) {
    if (navigate(event))
        return;
    const bool editing = options_ & goEditing;
    if (editing && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        showEditor();
        return;
    }
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    if (editing && !command && isPrintable(event->text())) {
        showEditor(event->text());
        return;
    }
    // Keys the grid does not use go on to its window.
    event->ignore();
}

void TAdvStringGrid::inputMethodEvent(QInputMethodEvent* event) {
    if ((options_ & goEditing) && !event->commitString().isEmpty())
        showEditor(event->commitString());
    event->accept();
}

void TAdvStringGrid::press(QMouseEvent* event, bool doubleClick) {
    // The focus could not leave a refused edit, so the click does nothing.
    if (editing_)
        return;
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        if (const std::optional<TGridCoord> cell = cellAt(pos, false)) {
            if (options_ & goEditing) {
                const bool wasCurrent = selection_.isCurrent(cell->X, cell->Y);
                selection_.moveTo(cell->X, cell->Y, false);
                currentMoved();
                if (wasCurrent)
                    showEditor();
            } else {
                const bool shift = event->modifiers() & Qt::ShiftModifier;
                selection_.moveTo(cell->X, cell->Y, shift && (options_ & goRangeSelect));
                currentMoved();
            }
            dragging_ = !editing_;
        }
    }
    const std::optional<vcl::TMouseButton> button = vcl::mouseButton(event->button());
    if (button && OnMouseDown)
        vcl::runHandler([&] {
            OnMouseDown(this, *button,
                        vcl::shiftState(event->modifiers(), event->buttons(), doubleClick), pos.x(),
                        pos.y());
        });
}

void TAdvStringGrid::mousePressEvent(QMouseEvent* event) {
    press(event, false);
}

void TAdvStringGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    press(event, true);
}

void TAdvStringGrid::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_ || editing_ || !(event->buttons() & Qt::LeftButton))
        return;
    const std::optional<TGridCoord> cell = cellAt(event->position().toPoint(), true);
    if (!cell || selection_.current() == *cell)
        return;
    // With editing on a drag only moves the current square; without, it spans a range.
    const bool extend = !(options_ & goEditing) && (options_ & goRangeSelect);
    selection_.moveTo(cell->X, cell->Y, extend);
    currentMoved();
}

void TAdvStringGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        dragging_ = false;
}

void TAdvStringGrid::scrollContentsBy(int dx, int dy) {
    QTableWidget::scrollContentsBy(dx, dy);
    if (editing_)
        placeEditor();
}

void TAdvStringGrid::updateGeometries() {
    QTableWidget::updateGeometries();
    if (editing_)
        placeEditor();
}

void TAdvStringGrid::showEditor(const QString& typed) {
    if (!(options_ & goEditing))
        return;
    if (!editing_) {
        const TGridCoord cell = selection_.current();
        AnsiString maskText;
        if (OnGetEditMask) {
            try {
                OnGetEditMask(this, cell.X, cell.Y, maskText);
            } catch (...) {
                vcl::HandleException();
                return;
            }
        }
        const std::optional<EditMask> mask = EditMask::parse(maskText);
        if (!mask) {
            vcl::ShowException(Exception("Unsupported edit mask \"" + maskText + "\""));
            return;
        }
        if (!editor_)
            editor_ = new CellEditor(this, viewport());
        editing_ = true;
        ++editSession_;
        editCell_ = cell;
        editMask_ = mask;
        editor_->start(*mask, ansi::toQString(Cells(cell.X, cell.Y)));
        // The editor shows the square's own colour, not the selection's.
        QFont font = this->font();
        const QBrush brush = cellBrush(cell.X, cell.Y, drawState(cell.X, cell.Y), font);
        QPalette p = editor_->palette();
        p.setColor(QPalette::Base, brush.color());
        p.setColor(QPalette::Text, fontColor_);
        editor_->setPalette(p);
        editor_->setFont(font);
        placeEditor();
        editor_->show();
        editor_->setFocus(Qt::OtherFocusReason);
    }
    if (!typed.isEmpty())
        editor_->type(typed);
}

QLineEdit* TAdvStringGrid::InplaceEditor() const {
    return editing_ ? editor_ : nullptr;
}

void TAdvStringGrid::PasteToEditor() {
    if (editing_)
        editor_->type(QGuiApplication::clipboard()->text());
}

void TAdvStringGrid::placeEditor() {
    editor_->setGeometry(CellRect(editCell_.X, editCell_.Y));
}

bool TAdvStringGrid::finishEdit() {
    if (!editing_)
        return true;
    const QString text = editor_->text();
    const bool changed = editor_->changed();
    if (changed && !editMask_->isComplete(text)) {
        rejectEdit();
        return false;
    }
    hideEditor();
    if (changed)
        setCells(editCell_.X, editCell_.Y, ansi::fromQString(text));
    return true;
}

void TAdvStringGrid::rejectEdit() {
    vcl::MessageBeep();
    vcl::ShowException(EDBEditError(kInvalidInput));
    if (editing_)
        editor_->setFocus(Qt::OtherFocusReason);
}

void TAdvStringGrid::cancelEdit() {
    if (editing_)
        hideEditor();
}

void TAdvStringGrid::hideEditor() {
    editing_ = false;
    if (editor_->hasFocus())
        setFocus(Qt::OtherFocusReason);
    editor_->hide();
    viewport()->update();
}

void TAdvStringGrid::editorFocusLost() {
    if (!editing_)
        return;
    if (editor_->changed() && !editMask_->isComplete(editor_->text())) {
        // The focus is still on its way to the other widget: the box opens, and the focus comes
        // back, once that move is over.
        QMetaObject::invokeMethod(
            this,
            [this, session = editSession_] {
                if (editing_ && session == editSession_)
                    rejectEdit();
            },
            Qt::QueuedConnection);
        return;
    }
    finishEdit();
}

} // namespace advgrid
