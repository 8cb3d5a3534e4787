/*
 * Splits a word list's bytes into lines, joins lines back into CRLF-terminated text, and finds the
 * first line matching a text without regard to case, comparing through QString.
 */
#include "wordsearch/wordlist.h"

#include "lines.h"

#include <QString>

namespace wordsearch {

std::vector<AnsiString> SplitWordListLines(std::string_view fileBytes) {
    std::vector<AnsiString> lines;
    // A counting pass over the same bytes sizes the vector before the lines are copied in.
    lines.reserve(detail::countLines(fileBytes).lines);
    detail::forEachLine(fileBytes, [&](std::size_t start, std::size_t length) {
        lines.emplace_back(fileBytes.substr(start, length));
    });
    return lines;
}

AnsiString JoinWordText(const std::vector<AnsiString>& lines) {
    std::size_t size = 0;
    for (const AnsiString& line : lines)
        size += line.size() + 2;
    AnsiString text;
    text.reserve(size);
    for (const AnsiString& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

int FindLineIgnoreCase(const std::vector<AnsiString>& lines, const AnsiString& text) {
    const QString wanted = ansi::toQString(text);
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (QString::compare(ansi::toQString(lines[i]), wanted, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    // -1 when no line matches, including for an empty list.
    return -1;
}

} // namespace wordsearch
