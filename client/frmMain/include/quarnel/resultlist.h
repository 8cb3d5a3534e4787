#pragma once
// The rows of the result list as a table model of three columns ("Word", "Points", "Length"),
// the row's image in the first. A listing adds its rows one at a time with the message pump
// after each; the view learns of new rows together, at most once a display frame and when the
// listing ends, so that a row costs the view nothing in between.

#include "quarnel/resultsort.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace quarnel {

// The role of a caption cell that holds the row's image index (ImageNone for none).
inline constexpr int ResultImageRole = Qt::UserRole;

class TResultList : public QAbstractTableModel {
    Q_OBJECT

public:
    // icon gives the picture of an image index.
    explicit TResultList(std::function<QIcon(int)> icon, QObject* parent = nullptr);

    // Adds a row at the end; the view is told at the end of the frame or at flush().
    void append(AnsiString caption, int image, std::int32_t points, std::size_t length);
    // Room for that many more rows, for a listing that knows its length.
    void reserve(std::size_t more);
    // Tells the view of the rows added since it was told last.
    void flush();
    void clear();
    // Orders the rows so that no row goes after one that before() puts behind it; rows that
    // compare equal keep their order, and a selected row stays selected.
    void sortRows(const std::function<bool(const ResultRow&, const ResultRow&)>& before);

    void setHeaderImage(int column, int image);

    const ResultRow& row(int r) const { return rows_.at(static_cast<std::size_t>(r)).text; }
    int image(int r) const { return rows_.at(static_cast<std::size_t>(r)).image; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Tells the view of the rows added in its scope when it ends, however it ends.
    class Batch {
    public:
        explicit Batch(TResultList& list) : list_(list) {}
        ~Batch() { list_.flush(); }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        TResultList& list_;
    };

private:
    struct Row {
        ResultRow text;
        int image;
    };

    std::function<QIcon(int)> icon_;
    std::vector<Row> rows_;
    int announced_ = 0;
    QTimer frameEnd_;
    std::array<int, ResultColumnCount> headerImages_{ImageNone, ImageNone, ImageNone};
};

} // namespace quarnel
