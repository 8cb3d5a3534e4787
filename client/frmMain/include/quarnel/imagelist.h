#pragma once
// The pictures of the board client: the window icon and the images of the result list, drawn in
// code.

#include <QIcon>
#include <QObject>
#include <vector>

namespace quarnel {

// 16 by 16 images with a transparent background, addressed by index as the result list uses
// them: 0 and 1 the sort marks (arrow bending down, arrow bending up), 2 and 3 the word marks
// (large and small gem), 4 and 5 the attached-words marks (double arrow across and down).
class TImageList : public QObject {
    Q_OBJECT

public:
    explicit TImageList(QObject* parent = nullptr);

    int Count() const { return static_cast<int>(images_.size()); }
    // The image at index, or the empty icon for an index outside the list (-1: no image).
    QIcon icon(int index) const;

private:
    std::vector<QIcon> images_;
};

// A letter tile: the program's window icon.
QIcon programIcon();

} // namespace quarnel
