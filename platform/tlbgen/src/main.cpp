// tlbgen: compiles an interface description into a type library blob and a C++ binding.

#include "tlbgen/generator.h"
#include "tlbgen/parser.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace {

constexpr const char* kUsage =
    "usage: tlbgen --mode server|client --base NAME --anchor SYMBOL --out-dir DIR FILE.ridl\n";

// Reads the whole file as bytes into *out; false when it cannot be opened or the stream went bad
// while reading.
bool readFile(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    *out = text.str();
    return !in.bad();
}

// Writes only what changed, so that an unchanged binding is not compiled again.
bool writeFile(const std::string& path, const std::string& text) {
    std::string old;
    // A file that cannot be read, such as one not yet made, counts as changed and is written.
    if (readFile(path, &old) && old == text)
        return true;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    // The stream state after close reflects both a failed open and a failed write.
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    tlbgen::Options options;
    std::string outDir, input, mode;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        // Takes the following argument as the option's value and moves k past it; false when the
        // option is the last argument.
        auto value = [&](std::string* target) {
            if (k + 1 >= argc)
                return false;
            *target = argv[++k];
            return true;
        };
        bool ok = true;
        if (arg == "--mode")
            ok = value(&mode);
        else if (arg == "--base")
            ok = value(&options.baseName);
        else if (arg == "--anchor")
            ok = value(&options.anchor);
        else if (arg == "--out-dir")
            ok = value(&outDir);
        else if (!arg.starts_with("--") && input.empty())
            input = arg;
        else
            ok = false;
        if (!ok) {
            std::cerr << kUsage;
            return 2;
        }
    }
    // Usage errors exit with 2, every later failure with 1.
    if ((mode != "server" && mode != "client") || options.baseName.empty() ||
        options.anchor.empty() || outDir.empty() || input.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    options.mode = mode == "server" ? tlbgen::Mode::Server : tlbgen::Mode::Client;
    // Keeps the part after the last '/'; with no '/', npos plus one wraps to 0 and the whole path
    // is kept.
    options.sourceName = input.substr(input.find_last_of('/') + 1);

    std::string text;
    if (!readFile(input, &text)) {
        std::cerr << input << ": cannot be read\n";
        return 1;
    }
    auto parsed = tlbgen::parse(text);
    if (const auto* error = std::get_if<tlbgen::ParseError>(&parsed)) {
        std::cerr << tlbgen::formatError(input, *error) << "\n";
        return 1;
    }
    const auto& library = std::get<automation::tlb::Library>(parsed);
    // The runtime must read back exactly what is written.
    automation::tlb::Library check;
    // Encodes, decodes and compares, so a library that does not survive the round trip is refused
    // before any file is generated.
    if (FAILED(automation::tlb::decode(automation::tlb::encode(library), &check)) ||
        !(check == library)) {
        std::cerr << input << ": the library does not fit the type library format\n";
        return 1;
    }
    // The first write that fails stops the run, leaving later files unwritten.
    for (const tlbgen::GeneratedFile& file : tlbgen::generate(library, options)) {
        const std::string path = outDir + "/" + file.name;
        if (!writeFile(path, file.text)) {
            std::cerr << path << ": cannot be written\n";
            return 1;
        }
    }
    return 0;
}
