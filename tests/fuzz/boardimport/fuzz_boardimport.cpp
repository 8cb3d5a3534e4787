// The board import over an arbitrary page: it ends, lays only one-character texts on the 15 x 15
// squares, walks no more tags than the table holds, and reports success only after 210 of them.

#include "quarnel/boardimport.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

void walk(const AnsiString& table, const char* openTag) {
    std::size_t pumps = 0;
    const bool imported = quarnel::ImportBoardTags(
        table, openTag, ">",
        [](int col, int row, const AnsiString& text) {
            check(col >= 0 && col < 15 && row >= 0 && row < 15 && text.size() == 1);
        },
        [&] { ++pumps; });
    check(pumps >= 1 && pumps <= table.size() / 2 + 2);
    check(imported == (pumps >= 210));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const AnsiString page(reinterpret_cast<const char*>(bytes), size);
    std::size_t pumps = 0;
    const AnsiString table = quarnel::FindBoardTable(page, [&] { ++pumps; });
    check(pumps <= size / 7 + 1);
    check(table.size() <= size);
    // The tables of a page go through both walks, and so does the page itself.
    for (const AnsiString& text : {table, page}) {
        walk(text, "<INPUT");
        walk(text, "<IMG");
    }
    const AnsiString letter = quarnel::ParseTileTag(page);
    check(letter.size() <= 1);
    return 0;
}
