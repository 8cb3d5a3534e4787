/*
 * Named colours for painting: four read the active group of the application palette at each call,
 * so they follow its current theme, and clRed is always pure red.
 */
#include "vcl/graphics.h"

#include <QGuiApplication>
#include <QPalette>

namespace vcl {

QColor clBtnFace() {
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Button);
}
QColor clHighlight() {
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
}
QColor clHighlightText() {
    return QGuiApplication::palette().color(QPalette::Active, QPalette::HighlightedText);
}
QColor clWindowText() {
    return QGuiApplication::palette().color(QPalette::Active, QPalette::WindowText);
}
QColor clRed() {
    return QColor(255, 0, 0);
}

} // namespace vcl
