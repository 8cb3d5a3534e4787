/*
 * Finds a section by name in a 64-bit little-endian ELF image and returns a span over its bytes.
 * Any header, name table or section range that does not lie within the image is rejected. readLe
 * does no bounds check of its own, so every read relies on an earlier range check, and every
 * failure gives TYPE_E_CANTLOADLIBRARY.
 */
#include "automation/typelibmodel.h"

#include <cstring>

namespace automation::tlb {
namespace {

constexpr std::size_t kElfHeaderSize = 64;
constexpr std::size_t kSectionHeaderSize = 64;
constexpr std::uint16_t kShnXindex = 0xFFFF;
constexpr std::uint32_t kShtNobits = 8;

// Builds the value from the highest byte down, so the bytes 05 01 at at, with bytes 2, read as
// 0x0105; the caller must ensure the range lies inside image.
std::uint64_t readLe(std::span<const std::uint8_t> image, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int k = bytes - 1; k >= 0; --k)
        v = (v << 8) | image[at + static_cast<std::size_t>(k)];
    return v;
}

// A range of the image, or nothing when it does not lie wholly inside it.
bool inImage(std::span<const std::uint8_t> image, std::uint64_t offset, std::uint64_t size) {
    // Written as a subtraction so that offset plus size cannot overflow; an empty range ending
    // exactly at the image's end counts as inside.
    return offset <= image.size() && size <= image.size() - offset;
}

} // namespace

HRESULT findElfSection(std::span<const std::uint8_t> image, std::string_view name,
                       std::span<const std::uint8_t>* section) {
    if (!section)
        return E_POINTER;
    static constexpr std::uint8_t ident[] = {0x7F, 'E', 'L', 'F', 2 /* 64-bit */, 1 /* LE */};
    if (image.size() < kElfHeaderSize || std::memcmp(image.data(), ident, sizeof ident) != 0)
        return TYPE_E_CANTLOADLIBRARY;

    // ELF header fields: the section header table's offset, its entry size, its entry count and
    // the index of the section-name table.
    const std::uint64_t shoff = readLe(image, 0x28, 8);
    const std::uint64_t shentsize = readLe(image, 0x3A, 2);
    std::uint64_t shnum = readLe(image, 0x3C, 2);
    std::uint64_t shstrndx = readLe(image, 0x3E, 2);
    // Requiring at least 64 bytes per entry keeps every field read below, up to offset 0x2C,
    // within one entry.
    if (shoff == 0 || shentsize < kSectionHeaderSize || !inImage(image, shoff, shentsize))
        return TYPE_E_CANTLOADLIBRARY;
    // Many sections: the real count and the name table's index stand in section 0.
    if (shnum == 0)
        shnum = readLe(image, shoff + 0x20, 8);
    if (shstrndx == kShnXindex)
        shstrndx = readLe(image, shoff + 0x28, 4);
    // The division keeps shnum * shentsize from overflowing while making sure the whole table lies
    // in the image, which covers every header read in the loop.
    if (shnum == 0 || shnum > (image.size() - shoff) / shentsize || shstrndx >= shnum)
        return TYPE_E_CANTLOADLIBRARY;

    auto header = [&](std::uint64_t index) { return shoff + index * shentsize; };
    const std::uint64_t strtab = header(shstrndx);
    const std::uint64_t namesOffset = readLe(image, strtab + 0x18, 8);
    const std::uint64_t namesSize = readLe(image, strtab + 0x20, 8);
    // A NOBITS name table has no bytes in the file, so its offset cannot be used.
    if (readLe(image, strtab + 4, 4) == kShtNobits || !inImage(image, namesOffset, namesSize))
        return TYPE_E_CANTLOADLIBRARY;
    const auto names = image.subspan(namesOffset, namesSize);

    for (std::uint64_t k = 0; k < shnum; ++k) {
        const std::uint64_t at = header(k);
        const std::uint64_t nameAt = readLe(image, at, 4);
        // A match needs the name's bytes followed by a NUL, and the size test leaves room for that
        // NUL; with a 4-byte name at nameAt == names.size() - 4 the entry is skipped.
        if (nameAt >= names.size() || names.size() - nameAt <= name.size() ||
            std::memcmp(names.data() + nameAt, name.data(), name.size()) != 0 ||
            names[nameAt + name.size()] != 0)
            continue;
        const std::uint64_t offset = readLe(image, at + 0x18, 8);
        const std::uint64_t size = readLe(image, at + 0x20, 8);
        // The first section with the name decides: if it has no file bytes or lies outside the
        // image, the search fails instead of trying later sections.
        if (readLe(image, at + 4, 4) == kShtNobits || !inImage(image, offset, size))
            return TYPE_E_CANTLOADLIBRARY;
        *section = image.subspan(offset, size);
        return S_OK;
    }
    return TYPE_E_CANTLOADLIBRARY;
}

} // namespace automation::tlb
