#pragma once
// The rows of the log as a table model of four columns ("Selection", "Rack", "Time",
// "End time") with the row's gem in the first. The log only grows, so the rows are kept compact:
// a fixed record per row, the texts side by side in one buffer, and a time text that repeats the
// one before it (calls within the same second) stored once.

#include "ansi/ansi.h"

#include <QAbstractTableModel>
#include <QIcon>

#include <cstdint>
#include <functional>
#include <vector>

namespace vellacor {

class TLogModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // icon gives the gem of an image number.
    explicit TLogModel(std::function<QIcon(int)> icon, QObject* parent = nullptr);

    // Adds a row at the end; its number.
    int append(int image, const AnsiString& caption, const AnsiString& rack,
               const AnsiString& startTime);
    void setImage(int row, int image);
    void setEndTime(int row, const AnsiString& endTime);

    // The row's image and the text of a column (the end time is empty until it is set).
    int image(int row) const;
    AnsiString text(int row, int column) const;

    // What the rows take, buffers' spare room included.
    std::size_t memoryBytes() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Span {
        std::uint64_t at = 0;
        std::uint32_t length = 0;
    };
    struct Row {
        std::uint64_t at; // the caption, with the rack right after it
        std::uint32_t captionLength;
        std::uint32_t rackLength;
        std::uint32_t start; // index in times_
        std::uint32_t end;   // index in times_ + 1; 0 while there is none
        std::int32_t image;
    };

    Span store(const AnsiString& s);
    std::uint32_t time(const AnsiString& s);
    std::string_view view(Span s) const;
    std::string_view cell(int row, int column) const;

    std::function<QIcon(int)> icon_;
    std::string text_;
    std::vector<Span> times_;
    std::vector<Row> rows_;
};

} // namespace vellacor
