#pragma once
// The grid's delimited text, as its file save and load write and read it, without any widget:
// the writer always separates with ",", the reader finds the delimiter from the first two lines.
// Texts are 8-bit and taken as they stand: no byte-order mark, no code-page conversion.

#include "ansi/ansi.h"

#include <cstddef>
#include <limits>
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
// How many fields csvFields gives, without making them; the count stops at most.
std::size_t csvFieldCount(std::string_view line, char delimiter,
                          std::size_t most = std::numeric_limits<std::size_t>::max());

// The size of the text that parseCsv reads, its number of lines and the most fields of one line,
// counted without making a field and while the text arrives: each scan gets the bytes read so far
// (those of the scan before and any that followed) and counts the lines they complete; end says
// that no more follow. Both counts only grow, so a text can be refused as soon as they pass a
// limit. A line's fields are counted once the first two lines have set the delimiter, and only
// up to mostFields: a wider line counts as that wide.
class CsvShape {
public:
    explicit CsvShape(std::size_t mostFields = std::numeric_limits<std::size_t>::max())
        : most_(mostFields) {}
    void scan(std::string_view bytesSoFar, bool end);
    std::size_t lines() const { return lines_; }
    std::size_t widest() const { return widest_; }

private:
    void counted(std::string_view text, std::string_view line);

    std::size_t most_;
    std::size_t lines_ = 0;
    std::size_t widest_ = 0;
    std::size_t next_ = 0;      // where the first line not yet counted begins
    std::size_t searched_ = 0;  // the bytes before it hold no CR after next_
    std::size_t zSearched_ = 0; // the bytes before it hold no Ctrl-Z
    std::size_t stop_ = std::string_view::npos; // a Ctrl-Z: the text ends there
    bool ended_ = false;
    bool delimiterSet_ = false;
    char delimiter_ = '\0';
    std::size_t first_[2] = {0, 0}; // the first line, as offset and length, until the delimiter
};

// A whole text read: its lines, each cut into its fields.
struct CsvText {
    std::vector<std::vector<AnsiString>> lines;
};
CsvText parseCsv(std::string_view bytes);

// The same, one line at a time: the fields of each line in turn, without the whole text's.
class CsvReader {
public:
    explicit CsvReader(std::string_view bytes); // bytes must outlive the reader
    // The fields of the next line, or false after the last line.
    bool next(std::vector<AnsiString>& fields);

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
    char delimiter_ = '\0';
};

} // namespace advgrid
