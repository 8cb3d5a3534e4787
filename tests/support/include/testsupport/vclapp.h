#pragma once
// The one application object of a test program, made on first use and kept to the end.

#include "vcl/application.h"

namespace testsupport {

inline vcl::Application& testApplication() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static auto* app = new vcl::Application(argc, argv);
    return *app;
}

} // namespace testsupport
