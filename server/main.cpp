// Vellacor, the word finder server: an automation server with a log window.
//   vellacor [-regserver | -unregserver | -embedding | -automation]
// Without a switch it runs until its window is closed; started by the automation system it
// ends when its last object is released.

#include "vellacor/programblock.h"

int main(int argc, char** argv) {
    vellacor::PrefetchStart(argc, argv);
    vcl::Application app(argc, argv);
    return vellacor::ProgramBlock(app, app.arguments().mid(1));
}
