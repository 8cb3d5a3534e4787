/*
 * Finds the board table in a page's upper-cased source and walks its picture tags, one square per
 * tag, handing each tile's letter to a callback. Both walks go through hyperstr::TextBetween with
 * a position variable, starting at 1, that each call advances past what it found. pump runs after
 * every table and every tag.
 */
#include "quarnel/boardimport.h"

#include "hyperstr/hyperstr.h"

namespace quarnel {

AnsiString FindBoardTable(const AnsiString& source, const PumpMessages& pump) {
    const AnsiString text = ansi::upperCase(source);
    int position = 1;
    // The first table is the page's own frame, never the board.
    hyperstr::TextBetween(text, "<TABLE", "/TABLE>", position);
    AnsiString table;
    do {
        table = hyperstr::TextBetween(text, "<TABLE", "/TABLE>", position);
        pump();
    } while (!table.empty() && table.find("TILES/") == AnsiString::npos);
    return table;
}

bool ImportBoardTags(const AnsiString& table, const AnsiString& openTag,
                     const AnsiString& closeMarker, const SetSquare& setSquare,
                     const PumpMessages& pump) {
    int col = 1;
    int row = 0;
    int position = 1;
    AnsiString tag = hyperstr::TextBetween(table, openTag, closeMarker, position);
    do {
        const AnsiString letter = ParseTileTag(tag);
        // col is 1-based; rows past the fifteenth are still walked and counted but set nothing.
        if (!letter.empty() && row <= 14)
            setSquare(col - 1, row, letter);
        // The next tag is read before the counters move, so the loop test looks at it; the first
        // tag is handled even when empty.
        tag = hyperstr::TextBetween(table, openTag, closeMarker, position);
        if (col == 15) {
            ++row;
            col = 1;
        } else {
            ++col;
        }
        pump();
    } while (!tag.empty());
    // Row reaches 14 only after 14 full rows, 210 tags.
    return row >= 14;
}

AnsiString ParseTileTag(const AnsiString& tag) {
    for (const char* marker : EmptyTileMarkers)
        if (tag.find(marker) != AnsiString::npos)
            return {};
    if (tag.empty())
        return {};
    const std::size_t source = tag.find("SRC=\"");
    if (source == AnsiString::npos)
        return {};
    const std::size_t begin = source + 5;
    const std::size_t end = tag.find('"', begin);
    if (end == AnsiString::npos)
        return {};
    const AnsiString name = tag.substr(begin, end - begin);
    const std::size_t dot = name.find('.');
    if (dot == AnsiString::npos)
        return {};
    // The last "/" with a character after it, before the ".".
    if (dot < 2)
        return {};
    const std::size_t slash = name.rfind('/', dot - 2);
    if (slash == AnsiString::npos)
        return {};
    return name.substr(slash + 1, 1);
}

} // namespace quarnel
