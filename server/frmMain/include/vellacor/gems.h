#pragma once
// The markers of the log: circular gems with a dark face and a bright rim, drawn by the
// program.

#include <QColor>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPixmap>

namespace vellacor {

// A gem of size x size pixels.
QPixmap DrawGem(int size, const QColor& face, const QColor& rim);

// Vellacor's window and application icon: the log's magenta gem at 16, 32, 48 and 64 pixels
// (and at any other size asked for).
QIcon ProgramIcon();

// The image list of the log: 16 by 16 images, 0 olive with a yellow rim, 1 green, 2 magenta,
// 3 blue, 4 red.
class TImageList : public QObject {
    Q_OBJECT

public:
    explicit TImageList(QObject* parent = nullptr);
    int Count() const { return kCount; }
    int Width() const { return 16; }
    int Height() const { return 16; }
    // An empty icon for an index outside the list.
    QIcon Icon(int index) const;
    QPixmap Image(int index) const;

private:
    static constexpr int kCount = 5;
    const QList<QPixmap>& images() const;
    mutable QList<QPixmap> images_;
};

} // namespace vellacor
