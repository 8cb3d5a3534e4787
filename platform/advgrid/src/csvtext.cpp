#include "advgrid/csvtext.h"

namespace advgrid {
namespace {

constexpr char kCtrlZ = 26;
constexpr char kCandidates[] = {',', ';', '#', '\t', '|'};

// Occurrences of c that stand alone: the last character of the line, or one without the same
// character on either side.
int singles(std::string_view line, char c) {
    int count = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != c)
            continue;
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
    if (const std::size_t end = bytes.find(kCtrlZ); end != std::string_view::npos)
        bytes = bytes.substr(0, end);
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t cr = bytes.find('\r', start);
        if (cr == std::string_view::npos) {
            lines.push_back(bytes.substr(start));
            break;
        }
        lines.push_back(bytes.substr(start, cr - start));
        start = cr + 1;
        if (start < bytes.size() && bytes[start] == '\n')
            ++start;
    }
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
    std::string_view rest = line;
    while (delimiter != '\0' && rest.find(delimiter) != std::string_view::npos) {
        if (rest.front() == '"') {
            rest.remove_prefix(1);
            AnsiString field;
            if (const std::size_t close = closingQuote(rest); close != std::string_view::npos) {
                field = singleQuotes(rest.substr(0, close));
                rest.remove_prefix(close + 1);
            }
            if (const std::size_t next = rest.find(delimiter); next != std::string_view::npos)
                rest.remove_prefix(next + 1);
            fields.push_back(lfToCrLf(std::move(field)));
        } else {
            const std::size_t next = rest.find(delimiter);
            fields.push_back(lfToCrLf(AnsiString(rest.substr(0, next))));
            rest.remove_prefix(next + 1);
        }
    }
    if (!rest.empty()) {
        if (rest.front() == '"')
            rest.remove_prefix(1);
        if (!rest.empty() && rest.back() == '"')
            rest.remove_suffix(1);
        fields.push_back(lfToCrLf(singleQuotes(rest)));
    }
    return fields;
}

CsvText parseCsv(std::string_view bytes) {
    const std::vector<std::string_view> lines = csvLines(bytes);
    const char delimiter = csvDelimiter(lines.empty() ? std::string_view() : lines[0],
                                        lines.size() < 2 ? std::string_view() : lines[1]);
    CsvText text;
    text.lines.reserve(lines.size());
    for (std::string_view line : lines)
        text.lines.push_back(csvFields(line, delimiter));
    return text;
}

} // namespace advgrid
