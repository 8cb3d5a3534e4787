#pragma once
// The help viewer: WinHelp's calls over a help window of our own that shows a compressed help
// file (Qt Help's .qch) with its contents tree beside the page. One window serves the process.

#include "ansi/ansi.h"

class QWidget;

namespace winhelp {

enum : unsigned {
    HELP_QUIT = 0x0002,
    HELP_CONTENTS = 0x0003,
    HELP_COMMAND = 0x0102,
};

// command HELP_CONTENTS: shows the help window with the file's contents and its first page.
// HELP_COMMAND: runs the macro in data; JumpID("file", "id") shows the topic with that keyword id,
// an empty file naming helpFile. HELP_QUIT: closes the help window. A bare file name is looked for
// beside the program. False when the file cannot be read as a help file, the topic is not in it,
// or the macro is not known; nothing is shown then.
bool WinHelp(QWidget* owner, const AnsiString& helpFile, unsigned command,
             const AnsiString& data = {});

} // namespace winhelp
