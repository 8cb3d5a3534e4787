// The registry file parser on arbitrary bytes: an error or a tree, and a tree written out
// parses back to the same tree and the same text.
#include "automation/registry.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using automation::RegistryTree;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    RegistryTree tree;
    try {
        tree = RegistryTree::parse(text, "fuzz.reg");
    } catch (const automation::ERegistryError&) {
        return 0;
    }
    const std::string written = tree.text();
    const RegistryTree again = RegistryTree::parse(written, "written.reg");
    if (!(again == tree) || again.text() != written)
        std::abort();
    return 0;
}
