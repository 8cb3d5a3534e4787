#pragma once
// The real dialogs behind the hook: modal Qt dialogs and the system's beep.

#include "vcl/dialogs.h"

namespace vcl {

DialogHook& qtDialogs();

} // namespace vcl
