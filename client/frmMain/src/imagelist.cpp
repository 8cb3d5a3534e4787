/*
 * Draws the program's icons in code: each helper paints with antialiasing on a transparent square
 * pixmap of its own and returns it. TImageList builds six icons once, in its constructor, in a
 * fixed order: bending arrow down, bending arrow up, large gem, small gem, double arrow across,
 * double arrow upright. icon() hands them out by that index. programIcon() is separate: one
 * lettered tile drawn at three sizes in a single QIcon.
 */
#include "quarnel/imagelist.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace quarnel {
namespace {

constexpr int kSize = 16;
const QColor kGrey(112, 112, 112);
const QColor kCyan(0, 200, 220);
const QColor kCyanDark(0, 110, 130);
const QColor kCyanLight(190, 250, 255);

// A new QPixmap's pixels are undefined, so the transparent fill is what keeps every part the
// drawing misses clear.
QPixmap blank(int size = kSize) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A shaft that runs right along the top (or bottom) and bends down (or up) into a head at the
// right.
QPixmap bendingArrow(bool down) {
    QPixmap pixmap = blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Down: the shaft runs at y 4.5, bends to 9.0 and the head points to 14.5; up mirrors this
    // with 11.5, 7.0 and 1.5.
    const qreal y0 = down ? 4.5 : 11.5;
    const qreal y1 = down ? 9.0 : 7.0;
    QPainterPath shaft;
    shaft.moveTo(2.5, y0);
    shaft.lineTo(7.5, y0);
    // The control point at (11, y0) turns the horizontal shaft into a vertical one at x = 11, the
    // centre of the head's base (7 to 15).
    shaft.quadTo(11.0, y0, 11.0, y1);
    // The flat cap keeps the shaft's ends from running past its path, so its bent end stops under
    // the head.
    p.setPen(QPen(kGrey, 2.0, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.drawPath(shaft);
    const qreal tip = down ? 14.5 : 1.5;
    QPolygonF head;
    head << QPointF(7.0, y1) << QPointF(15.0, y1) << QPointF(11.0, tip);
    // No pen here, so the head keeps exactly its triangle instead of growing by an outline.
    p.setPen(Qt::NoPen);
    p.setBrush(kGrey);
    p.drawPolygon(head);
    return pixmap;
}

// A cut gem: a flat crown over a pointed pavilion, in a box of the given width.
QPixmap gem(qreal width) {
    QPixmap pixmap = blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The gem is centred in the square. For width 15: left 0.5, right 15.5, height 12.75, top
    // 1.625, girdle about 6.09, bottom 14.375; for width 9: left 3.5, top 4.175, bottom 11.825.
    const qreal left = (kSize - width) / 2.0;
    const qreal right = left + width;
    const qreal height = width * 0.85;
    const qreal top = (kSize - height) / 2.0;
    const qreal girdle = top + height * 0.35;
    const qreal bottom = top + height;
    const qreal mid = kSize / 2.0;
    QPolygonF crown;
    crown << QPointF(left + width * 0.25, top) << QPointF(right - width * 0.25, top)
          << QPointF(right, girdle) << QPointF(left, girdle);
    QPolygonF pavilion;
    pavilion << QPointF(left, girdle) << QPointF(right, girdle) << QPointF(mid, bottom);
    p.setPen(QPen(kCyanDark, 1.0));
    p.setBrush(kCyanLight);
    p.drawPolygon(crown);
    p.setBrush(kCyan);
    p.drawPolygon(pavilion);
    // Drawn after the pavilion fill so the centre line stays on top of it.
    p.drawLine(QPointF(mid, girdle), QPointF(mid, bottom));
    return pixmap;
}

QPixmap doubleArrow(bool across) {
    QPixmap pixmap = blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The upright arrow is the across drawing rotated 90 degrees; the translate, rotate, translate
    // order turns it about the square's centre (8, 8) instead of its corner.
    if (!across) {
        p.translate(kSize / 2.0, kSize / 2.0);
        p.rotate(90);
        p.translate(-kSize / 2.0, -kSize / 2.0);
    }
    p.setPen(QPen(kCyanDark, 2.0, Qt::SolidLine, Qt::FlatCap));
    // The shaft stops at 4 and 12, inside the heads' bases at 5.5 and 10.5, so its flat ends are
    // covered.
    p.drawLine(QPointF(4.0, 8.0), QPointF(12.0, 8.0));
    p.setPen(QPen(kCyanDark, 1.0));
    p.setBrush(kCyan);
    QPolygonF leftHead;
    leftHead << QPointF(0.5, 8.0) << QPointF(5.5, 3.5) << QPointF(5.5, 12.5);
    QPolygonF rightHead;
    rightHead << QPointF(15.5, 8.0) << QPointF(10.5, 3.5) << QPointF(10.5, 12.5);
    p.drawPolygon(leftHead);
    p.drawPolygon(rightHead);
    return pixmap;
}

QPixmap tile(int size) {
    QPixmap pixmap = blank(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The face is inset by 6% on each side; at size 16 that is 0.96 from the edge with a side of
    // 15.36.
    const QRectF face(size * 0.06, size * 0.06, size * 0.88, size * 0.88);
    p.setPen(QPen(QColor(120, 85, 40), size / 24.0));
    p.setBrush(QColor(240, 215, 160));
    p.drawRoundedRect(face, size * 0.12, size * 0.12);
    QFont letter(QStringLiteral("Arial"));
    letter.setBold(true);
    // At 16, 32 and 48 pixels this gives letters of 9, 19 and 29 pixels.
    letter.setPixelSize(static_cast<int>(size * 0.62));
    p.setFont(letter);
    p.setPen(QColor(40, 30, 20));
    // The rectangle is raised and narrowed on the right so the letter sits up and to the left of
    // the small text in the corner.
    p.drawText(face.adjusted(0, -size * 0.04, -size * 0.08, 0), Qt::AlignCenter,
               QStringLiteral("Q"));
    QFont value = letter;
    // At size 16, 22% is only 3 pixels, so the floor of 5 takes over; 32 and 48 give 7 and 10.
    value.setPixelSize(std::max(5, static_cast<int>(size * 0.22)));
    p.setFont(value);
    p.drawText(face.adjusted(0, 0, -size * 0.06, -size * 0.03), Qt::AlignRight | Qt::AlignBottom,
               QStringLiteral("10"));
    return pixmap;
}

} // namespace

TImageList::TImageList(QObject* parent) : QObject(parent) {
    images_ = {QIcon(bendingArrow(true)), QIcon(bendingArrow(false)), QIcon(gem(15.0)),
               QIcon(gem(9.0)),           QIcon(doubleArrow(true)),   QIcon(doubleArrow(false))};
}

QIcon TImageList::icon(int index) const {
    // Any index outside the list gives an empty icon rather than failing.
    if (index < 0 || index >= Count())
        return {};
    return images_[static_cast<std::size_t>(index)];
}

QIcon programIcon() {
    QIcon icon;
    // One pixmap per size lets Qt pick the nearest one for each place the icon is shown.
    for (int size : {16, 32, 48})
        icon.addPixmap(tile(size));
    return icon;
}

} // namespace quarnel
