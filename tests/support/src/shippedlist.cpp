#include "testsupport/shippedlist.h"

#include <fstream>
#include <stdexcept>

namespace testsupport {

std::string shippedWordList() {
    // One read of the whole file: the figures of a load time this read with it.
    std::ifstream in(SHIPPED_WORD_LIST, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
    std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    in.seekg(0);
    if (bytes.empty() || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        throw std::runtime_error("cannot read the word list " SHIPPED_WORD_LIST);
    return bytes;
}

} // namespace testsupport
