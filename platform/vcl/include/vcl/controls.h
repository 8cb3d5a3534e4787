#pragma once
// Mouse buttons and the shift state of the class library's mouse events.

#include <QFlags>
#include <Qt>
#include <optional>

namespace vcl {

enum TMouseButton { mbLeft, mbRight, mbMiddle };

enum TShiftStateFlag {
    ssShift = 0x01,
    ssAlt = 0x02,
    ssCtrl = 0x04,
    ssLeft = 0x08,
    ssRight = 0x10,
    ssMiddle = 0x20,
    ssDouble = 0x40,
};
Q_DECLARE_FLAGS(TShiftState, TShiftStateFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TShiftState)

// The button of a press; nullopt for buttons the class library does not know.
std::optional<TMouseButton> mouseButton(Qt::MouseButton button);
TShiftState shiftState(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons,
                       bool doubleClick = false);

} // namespace vcl
