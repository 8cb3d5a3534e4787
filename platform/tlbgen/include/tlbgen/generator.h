#pragma once
// The files that tlbgen writes for a library: the binding header and source, and in server mode
// the type library's blob in the ".typelib" section, in client mode the remote creation calls.

#include "automation/typelibmodel.h"

#include <string>
#include <vector>

namespace tlbgen {

enum class Mode { Server, Client };

struct Options {
    Mode mode = Mode::Server;
    std::string baseName;   // "Vellacor_TLB": the files' names and the binding's namespace
    std::string anchor;     // a symbol that the build asks the linker for, to keep the binding
    std::string sourceName; // the description's file name, for the files' first line
};

struct GeneratedFile {
    std::string name;
    std::string text;
};

// The names are baseName + ".h", ".cpp", then "_typelib.cpp" (server) or "_remote.cpp" (client).
std::vector<GeneratedFile> generate(const automation::tlb::Library& library,
                                    const Options& options);

} // namespace tlbgen
