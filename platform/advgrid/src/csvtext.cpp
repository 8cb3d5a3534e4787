#include "advgrid/csvtext.h"

#include <algorithm>

namespace advgrid {
namespace {

constexpr char kCtrlZ = 26;
constexpr char kCandidates[] = {',', ';', '#', '\t', '|'};

// Occurrences of c that stand alone: the last character of the line, or one without the same
// character on either side.
int singles(std::string_view line, char c) {
    int count = 0;
    // From one occurrence to the next, so that a long line without c is passed over at once.
    for (std::size_t i = line.find(c); i != std::string_view::npos; i = line.find(c, i + 1)) {
        if (i + 1 == line.size() || ((i == 0 || line[i - 1] != c) && line[i + 1] != c))
            ++count;
    }
    return count;
}

// Every run of quotation marks reduced to one.
AnsiString singleQuotes(std::string_view text) {
    AnsiString out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] != '"' || i == 0 || text[i - 1] != '"')
            out += text[i];
    return out;
}

AnsiString lfToCrLf(AnsiString text) {
    if (text.find('\n') == AnsiString::npos)
        return text;
    AnsiString out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

AnsiString crLfToLf(std::string_view text) {
    AnsiString out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

// The quotation mark that closes a quoted field: the first one that ends the text or has no
// quotation mark beside it.
std::size_t closingQuote(std::string_view rest) {
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '"')
            continue;
        if (i + 1 == rest.size() || ((i == 0 || rest[i - 1] != '"') && rest[i + 1] != '"'))
            return i;
    }
    return std::string_view::npos;
}

std::string_view beforeCtrlZ(std::string_view bytes) {
    return bytes.substr(0, bytes.find(kCtrlZ));
}

// The line that begins at pos in text: true with pos moved past its line end, or false when the
// text holds no whole line from pos. A CR ends a line, with an LF right after it; a CR that is the
// last byte so far may yet be followed by that LF, so it ends a line only at the end of the text
// (end), where the last line needs no line end either. searched: the bytes before it are known
// to hold no CR after pos, which spares looking through them again.
bool nextLine(std::string_view text, bool end, std::size_t& pos, std::size_t& searched,
              std::string_view& line) {
    const std::size_t start = pos;
    if (start >= text.size())
        return false;
    const std::size_t cr = text.find('\r', std::max(start, searched));
    if (cr == std::string_view::npos || (cr + 1 == text.size() && !end)) {
        searched = cr == std::string_view::npos ? text.size() : cr;
        if (!end)
            return false;
        line = text.substr(start);
        pos = text.size();
        return true;
    }
    line = text.substr(start, cr - start);
    std::size_t after = cr + 1;
    if (after < text.size() && text[after] == '\n')
        ++after;
    pos = after;
    searched = after;
    return true;
}

// Cuts a line into its fields from the left and gives each to take(text, quoted): the field is
// text, with each run of quotation marks in it reduced to one when quoted (and each LF still to
// become CR LF). The cutting stops when take answers false.
template <class Take>
void cutFields(std::string_view line, char delimiter, Take&& take) {
    std::string_view rest = line;
    while (delimiter != '\0' && rest.find(delimiter) != std::string_view::npos) {
        if (rest.front() == '"') {
            rest.remove_prefix(1);
            std::string_view field;
            if (const std::size_t close = closingQuote(rest); close != std::string_view::npos) {
                field = rest.substr(0, close);
                rest.remove_prefix(close + 1);
            }
            if (const std::size_t next = rest.find(delimiter); next != std::string_view::npos)
                rest.remove_prefix(next + 1);
            if (!take(field, true))
                return;
        } else {
            const std::size_t next = rest.find(delimiter);
            if (!take(rest.substr(0, next), false))
                return;
            rest.remove_prefix(next + 1);
        }
    }
    if (!rest.empty()) {
        if (rest.front() == '"')
            rest.remove_prefix(1);
        if (!rest.empty() && rest.back() == '"')
            rest.remove_suffix(1);
        take(rest, true);
    }
}

} // namespace

AnsiString csvLine(const std::vector<AnsiString>& fields) {
    AnsiString line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        const AnsiString& field = fields[i];
        if (field.empty())
            line += "\"\"";
        else if (field.find(',') != AnsiString::npos)
            line += '"' + crLfToLf(field) + '"';
        else
            line += field;
    }
    line += "\r\n";
    return line;
}

std::vector<std::string_view> csvLines(std::string_view bytes) {
    bytes = beforeCtrlZ(bytes);
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    for (std::string_view line; nextLine(bytes, true, pos, pos, line);)
        lines.push_back(line);
    return lines;
}

char csvDelimiter(std::string_view line1, std::string_view line2) {
    char chosen = '\0';
    int chosenCount = 0;
    for (char candidate : kCandidates) {
        const int count = singles(line1, candidate);
        if (count > chosenCount && count == singles(line2, candidate)) {
            chosen = candidate;
            chosenCount = count;
        }
    }
    return chosen;
}

std::vector<AnsiString> csvFields(std::string_view line, char delimiter) {
    std::vector<AnsiString> fields;
    cutFields(line, delimiter, [&](std::string_view text, bool quoted) {
        fields.push_back(lfToCrLf(quoted ? singleQuotes(text) : AnsiString(text)));
        return true;
    });
    return fields;
}

std::size_t csvFieldCount(std::string_view line, char delimiter, std::size_t most) {
    std::size_t count = 0;
    cutFields(line, delimiter, [&](std::string_view, bool) { return ++count < most; });
    return count;
}

void CsvShape::scan(std::string_view bytes, bool end) {
    if (ended_)
        return;
    if (stop_ == std::string_view::npos) {
        if (const std::size_t z = bytes.find(kCtrlZ, zSearched_); z != std::string_view::npos)
            stop_ = z;
        else
            zSearched_ = bytes.size();
    }
    if (stop_ != std::string_view::npos) {
        bytes = bytes.substr(0, stop_);
        end = true;
    }
    for (std::string_view line; nextLine(bytes, end, next_, searched_, line);)
        counted(bytes, line);
    if (end) {
        ended_ = true;
        if (!delimiterSet_) {
            // A text of one line: its second counts as empty.
            delimiterSet_ = true;
            const std::string_view first = bytes.substr(first_[0], first_[1]);
            delimiter_ = csvDelimiter(first, {});
            if (lines_ == 1)
                widest_ = csvFieldCount(first, delimiter_, most_);
        }
    }
}

void CsvShape::counted(std::string_view text, std::string_view line) {
    ++lines_;
    if (delimiterSet_) {
        widest_ = std::max(widest_, csvFieldCount(line, delimiter_, most_));
        return;
    }
    const std::size_t offset = static_cast<std::size_t>(line.data() - text.data());
    if (lines_ == 1) {
        first_[0] = offset;
        first_[1] = line.size();
        return;
    }
    // The second line: with the first it sets the delimiter, and both are counted.
    const std::string_view first = text.substr(first_[0], first_[1]);
    delimiterSet_ = true;
    delimiter_ = csvDelimiter(first, line);
    widest_ = std::max(csvFieldCount(first, delimiter_, most_), csvFieldCount(line, delimiter_, most_));
}

CsvText parseCsv(std::string_view bytes) {
    CsvText text;
    CsvReader reader(bytes);
    for (std::vector<AnsiString> fields; reader.next(fields);)
        text.lines.push_back(std::move(fields));
    return text;
}

CsvReader::CsvReader(std::string_view bytes) : bytes_(beforeCtrlZ(bytes)) {
    std::string_view lines[2];
    std::size_t pos = 0;
    for (std::string_view& line : lines)
        if (!nextLine(bytes_, true, pos, pos, line))
            break;
    delimiter_ = csvDelimiter(lines[0], lines[1]);
}

bool CsvReader::next(std::vector<AnsiString>& fields) {
    std::string_view line;
    if (!nextLine(bytes_, true, pos_, pos_, line))
        return false;
    fields = csvFields(line, delimiter_);
    return true;
}

} // namespace advgrid
