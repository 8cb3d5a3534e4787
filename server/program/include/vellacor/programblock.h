#pragma once
// The program block of Vellacor: the start mode from the command line, the class factory, the
// application's initialisation (COM, the registry, the class object), the title, the log
// window with the word list, the message loop and the end.

#include "vcl/application.h"

#include <functional>

namespace vellacor {

class TForm1;

// Runs the program in app; arguments (those after the program's name) give the start mode. The
// exit code: 0, also after registering or unregistering; 1 when the start failed (after the
// "Application Error" box). whenShown, when given, runs once the window is shown, before the
// message loop.
// Before the application object is made: in a start that will show the window (neither
// register nor unregister), starts on other threads what the window waits for and needs no
// application object: the word list read and indexed, and the system's font configuration
// loaded (the log window's first font lookup would wait for it).
void PrefetchStart(int argc, char** argv);

int ProgramBlock(vcl::Application& app, const QStringList& arguments,
                 const std::function<void(TForm1&)>& whenShown = {});

} // namespace vellacor
