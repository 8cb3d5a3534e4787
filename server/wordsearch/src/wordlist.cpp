#include "wordsearch/wordlist.h"

#include <QString>

namespace wordsearch {

std::vector<AnsiString> SplitWordListLines(std::string_view fileBytes) {
    const std::string_view text = fileBytes.substr(0, fileBytes.find('\0'));
    std::vector<AnsiString> lines;
    std::size_t start = 0, i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        lines.emplace_back(text.substr(start, i - start));
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = ++i;
    }
    if (start < text.size())
        lines.emplace_back(text.substr(start));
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
    return -1;
}

} // namespace wordsearch
