#pragma once
// The import of a board from a web page's HTML source: the page shows the board as a table of
// pictures, one per square in row order, where a tile's picture is named after its letter and an
// empty or premium square's picture path holds a marker.

#include "ansi/ansi.h"

#include <array>
#include <functional>

namespace quarnel {

// A tag that holds any of these shows a square without a tile.
inline constexpr std::array<const char*, 6> EmptyTileMarkers = {"/EMPTY", "/TL", "/DL",
                                                                "/DW",    "/TW", "/CENTER"};

// Handles the window's pending messages; the import calls it after each table and each tag.
using PumpMessages = std::function<void()>;
// Sets the text of the square in column col and row row (both 0-based).
using SetSquare = std::function<void(int col, int row, const AnsiString& text)>;

// The board table of source, upper-cased: the first table after the first that mentions
// "TILES/", from just after "<TABLE" to just before "/TABLE>". Empty when there is none, and when
// an empty table or the end of the source comes first.
AnsiString FindBoardTable(const AnsiString& source, const PumpMessages& pump);

// Walks the tags of table (the text between each openTag and the next closeMarker), one square
// each in row order, and lays the letter of every tile tag on the first 15 rows. The walk ends
// at an empty tag after the first, or when no tag follows. True when at least 210 tags (14 full
// rows) were walked.
bool ImportBoardTags(const AnsiString& table, const AnsiString& openTag,
                     const AnsiString& closeMarker, const SetSquare& setSquare,
                     const PumpMessages& pump);

// The letter that one tag's picture shows, or empty for none: the character after the last "/"
// of the picture's name before its first ".", unless the tag holds a marker.
AnsiString ParseTileTag(const AnsiString& tag);

} // namespace quarnel
