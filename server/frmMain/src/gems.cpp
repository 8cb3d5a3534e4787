#include "vellacor/gems.h"

#include <QPainter>
#include <QRadialGradient>

#include <iterator>

namespace vellacor {

QPixmap DrawGem(int size, const QColor& face, const QColor& rim) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outer(0.5, 0.5, size - 1.0, size - 1.0);
    painter.setPen(QPen(rim.darker(160), 1.0));
    painter.setBrush(rim);
    painter.drawEllipse(outer);
    // The face, lit from the upper left, inside the rim.
    const qreal inset = size / 5.0;
    const QRectF inner = outer.adjusted(inset, inset, -inset, -inset);
    QRadialGradient light(inner.topLeft() + QPointF(inner.width() / 3, inner.height() / 3),
                          inner.width());
    light.setColorAt(0, face.lighter(150));
    light.setColorAt(1, face);
    painter.setPen(Qt::NoPen);
    painter.setBrush(light);
    painter.drawEllipse(inner);
    painter.setBrush(QColor(255, 255, 255, 200));
    painter.drawEllipse(QRectF(inner.left() + inner.width() * 0.2,
                               inner.top() + inner.height() * 0.15, inner.width() * 0.3,
                               inner.height() * 0.25));
    return pixmap;
}

TImageList::TImageList(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("ImageList1"));
}

// Drawn when first asked for: the window's start shows no rows, and a first painter costs
// a millisecond or two that would hold up the window.
const QList<QPixmap>& TImageList::images() const {
    if (images_.isEmpty()) {
        const struct {
            QColor face, rim;
        } gems[] = {
            {QColor(0x60, 0x60, 0x00), QColor(0xFF, 0xFF, 0x00)}, // olive, yellow rim
            {QColor(0x00, 0x50, 0x00), QColor(0x00, 0xFF, 0x00)}, // green
            {QColor(0x60, 0x00, 0x60), QColor(0xFF, 0x00, 0xFF)}, // magenta
            {QColor(0x00, 0x00, 0x70), QColor(0x40, 0x80, 0xFF)}, // blue
            {QColor(0x70, 0x00, 0x00), QColor(0xFF, 0x20, 0x20)}, // red
        };
        static_assert(std::size(gems) == kCount);
        for (const auto& gem : gems)
            images_.push_back(DrawGem(16, gem.face, gem.rim));
    }
    return images_;
}

QIcon TImageList::Icon(int index) const {
    return index >= 0 && index < Count() ? QIcon(images()[index]) : QIcon();
}

QPixmap TImageList::Image(int index) const {
    return index >= 0 && index < Count() ? images()[index] : QPixmap();
}

} // namespace vellacor
