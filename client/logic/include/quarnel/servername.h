#pragma once
// The machine name that activation receives, from the answer the user typed.

#include "ansi/ansi.h"

#include <string_view>

namespace quarnel {

// The answer trimmed; empty stays empty (no server named: the window beeps). Otherwise "\\" is
// put in front unless the name holds "\\" somewhere already.
AnsiString serverNameFromAnswer(std::string_view answer);

} // namespace quarnel
