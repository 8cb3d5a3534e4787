#include "vellacor/gems.h"

#include <QIconEngine>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <iterator>
#include <map>

namespace vellacor {
namespace {

struct GemColours {
    QColor face, rim;
};

// The markers in the order of the image list.
const GemColours kMarkers[] = {
    {QColor(0x60, 0x60, 0x00), QColor(0xFF, 0xFF, 0x00)}, // olive, yellow rim
    {QColor(0x00, 0x50, 0x00), QColor(0x00, 0xFF, 0x00)}, // green
    {QColor(0x60, 0x00, 0x60), QColor(0xFF, 0x00, 0xFF)}, // magenta
    {QColor(0x00, 0x00, 0x70), QColor(0x40, 0x80, 0xFF)}, // blue
    {QColor(0x70, 0x00, 0x00), QColor(0xFF, 0x20, 0x20)}, // red
};

// The program's gem is the marker of a word found.
constexpr int kProgramGem = 2;

// A gem drawn at each size when a size is first asked for. A window asks for its icon only
// where the window system shows one (not under the offscreen platform), so a start that shows
// no icon draws none.
class GemIconEngine final : public QIconEngine {
public:
    explicit GemIconEngine(GemColours colours) : colours_(colours) {}

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }
    // The same picture in every mode and state: a window icon is never shown disabled.
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::min(size.width(), size.height());
        if (side <= 0)
            return {};
        auto drawn = drawn_.find(side);
        if (drawn == drawn_.end())
            drawn = drawn_.emplace(side, DrawGem(side, colours_.face, colours_.rim)).first;
        return drawn->second;
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        const QPixmap gem = pixmap(rect.size(), mode, state);
        QRect place(QPoint(), gem.size());
        place.moveCenter(rect.center());
        painter->drawPixmap(place, gem);
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        return {QSize(16, 16), QSize(32, 32), QSize(48, 48), QSize(64, 64)};
    }
    QIconEngine* clone() const override { return new GemIconEngine(*this); }
    QString key() const override { return QStringLiteral("VellacorGem"); }

private:
    GemColours colours_;
    std::map<int, QPixmap> drawn_;
};

} // namespace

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
        static_assert(std::size(kMarkers) == kCount);
        for (const GemColours& gem : kMarkers)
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

QIcon ProgramIcon() {
    return QIcon(new GemIconEngine(kMarkers[kProgramGem]));
}

} // namespace vellacor
