// Arbitrary bytes as a program file: the section is found inside the bytes or not at all.

#include "exercise.h"

#include <cstdlib>

namespace tlb = automation::tlb;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    std::span<const std::uint8_t> section;
    if (FAILED(tlb::findElfSection(input, tlb::kSectionName, &section)))
        return 0;
    if (section.data() < data || section.data() + section.size() > data + size)
        std::abort();
    tlb::Library library;
    if (SUCCEEDED(tlb::decode(section, &library)))
        exerciseLibrary(library);
    return 0;
}
