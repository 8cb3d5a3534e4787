#pragma once
// The grid's delimited text, as its file save and load write and read it, without any widget:
// the writer always separates with ",", the reader finds the delimiter from the first two lines.
// Texts are 8-bit and taken as they stand: no byte-order mark, no code-page conversion.

#include "ansi/ansi.h"

#include <string_view>
#include <vector>

namespace advgrid {

// One written line: the fields separated by ",", then CR LF. An empty field is written as "",
// a field holding a comma between quotation marks with every CR LF in it reduced to LF, any other
// field as it stands.
AnsiString csvLine(const std::vector<AnsiString>& fields);

// The lines of a file's bytes: a line ends at CR, an LF right after the CR belongs to that end,
// any other LF is a character of the line, and a Ctrl-Z ends the text. The last line needs no
// line end; nothing after a final line end makes a line.
std::vector<std::string_view> csvLines(std::string_view bytes);

// The delimiter that two lines agree on, from ",", ";", "#", TAB and "|" in that order; '\0'
// for none.
char csvDelimiter(std::string_view line1, std::string_view line2);

// The fields of one line under delimiter ('\0': the whole line is one field), each with its LF
// made CR LF. An empty line has no field.
std::vector<AnsiString> csvFields(std::string_view line, char delimiter);

// A whole text read: its lines, each cut into its fields.
struct CsvText {
    std::vector<std::vector<AnsiString>> lines;
};
CsvText parseCsv(std::string_view bytes);

} // namespace advgrid
