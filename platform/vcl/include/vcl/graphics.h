#pragma once
// The class library's colours. The system colours follow the application's palette, as the
// system's colour scheme decides them there.

#include <QColor>

namespace vcl {

QColor clBtnFace();
QColor clHighlight();
QColor clHighlightText();
QColor clWindowText();
QColor clRed();

} // namespace vcl
