// Arbitrary bytes as a type library blob: an error or a library, never a crash.

#include "exercise.h"

#include <vector>

namespace tlb = automation::tlb;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    tlb::Library library;
    if (SUCCEEDED(tlb::decode(input, &library)))
        exerciseLibrary(library);

    // The same bytes with a matching size and checksum, so that the structure is reached.
    if (size < tlb::kHeaderSize)
        return 0;
    std::vector<std::uint8_t> fixed(input.begin(), input.end());
    const std::uint32_t payload = static_cast<std::uint32_t>(size - tlb::kHeaderSize);
    const std::uint32_t sum = tlb::crc32(std::span(fixed).subspan(tlb::kHeaderSize));
    for (int k = 0; k < 4; ++k) {
        fixed[8 + k] = static_cast<std::uint8_t>(payload >> (8 * k));
        fixed[tlb::kChecksumOffset + k] = static_cast<std::uint8_t>(sum >> (8 * k));
    }
    if (SUCCEEDED(tlb::decode(fixed, &library)))
        exerciseLibrary(library);
    return 0;
}
