/*
 * Maps Qt's mouse buttons and keyboard modifiers onto the class library's button and shift-state
 * values.
 */
#include "vcl/controls.h"

namespace vcl {

// Any other Qt button, such as the side buttons, gives nullopt.
std::optional<TMouseButton> mouseButton(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton:
        return mbLeft;
    case Qt::RightButton:
        return mbRight;
    case Qt::MiddleButton:
        return mbMiddle;
    default:
        return std::nullopt;
    }
}

TShiftState shiftState(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons,
                       bool doubleClick) {
    // Each flag comes from its own bit, so modifiers and held buttons combine freely. ssDouble
    // comes only from the caller.
    TShiftState state;
    state.setFlag(ssShift, modifiers & Qt::ShiftModifier);
    state.setFlag(ssAlt, modifiers & Qt::AltModifier);
    state.setFlag(ssCtrl, modifiers & Qt::ControlModifier);
    state.setFlag(ssLeft, buttons & Qt::LeftButton);
    state.setFlag(ssRight, buttons & Qt::RightButton);
    state.setFlag(ssMiddle, buttons & Qt::MiddleButton);
    state.setFlag(ssDouble, doubleClick);
    return state;
}

} // namespace vcl
