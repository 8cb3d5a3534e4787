#pragma once
// The line rules of the word list file, shared by the two ways of loading it.

#include <cstddef>
#include <string_view>

namespace wordsearch::detail {

// Calls line(start, length) for every line of text: a line ends at CR LF, CR or LF (LF then CR
// is two line ends), a zero byte ends the text, a last line without a line end counts and a line
// end at the very end adds no empty line. Returns the length of the text up to the zero byte.
template <class Line> std::size_t forEachLine(std::string_view text, Line line) {
    text = text.substr(0, text.find('\0'));
    std::size_t start = 0, i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        line(start, i - start);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = ++i;
    }
    if (start < text.size())
        line(start, text.size() - start);
    return text.size();
}

} // namespace wordsearch::detail
