/*
 * Parses a mask of letter positions and checks typed letters against it. parse turns each 'L'
 * (required) or 'l' (optional) into a position that carries the case set by the last '<', '>' or
 * '<>'. accept, fits and isComplete then judge characters and text position by position.
 */
#include "advgrid/editmask.h"

#include "ansi/ansi.h"

namespace advgrid {
namespace {

// True when c survives a trip to the ANSI page and back: a unit the page cannot hold comes back as
// "?", which no longer equals c.
bool inCodePage(QChar c) {
    const AnsiString byte = ansi::fromQString(QString(c));
    return byte.size() == 1 &&
           ansi::charToUtf16(static_cast<unsigned char>(byte[0])) == c.unicode();
}

} // namespace

std::optional<EditMask> EditMask::parse(std::string_view mask) {
    EditMask result;
    Case letterCase = Case::AsTyped;
    for (std::size_t i = 0; i < mask.size(); ++i) {
        switch (mask[i]) {
        case '<':
            // '<>' is read as one token that restores typed case, while a lone '<' sets lower
            // case; for example "<L>l" gives a lower-case required position and then an upper-case
            // optional one.
            if (i + 1 < mask.size() && mask[i + 1] == '>') {
                letterCase = Case::AsTyped;
                ++i;
            } else {
                letterCase = Case::Lower;
            }
            break;
        case '>':
            letterCase = Case::Upper;
            break;
        case 'L':
        case 'l':
            result.positions_.push_back({mask[i] == 'L', letterCase});
            break;
        // Any other character, a space included, makes the whole mask invalid.
        default:
            return std::nullopt;
        }
    }
    return result;
}

std::optional<QChar> EditMask::accept(int position, QChar c) const {
    if (position < 0 || position >= length() || c.isSurrogate() || !c.isLetter() || !inCodePage(c))
        return std::nullopt;
    QChar kept = c;
    switch (positions_[static_cast<std::size_t>(position)].letterCase) {
    case Case::Upper:
        kept = c.toUpper();
        break;
    case Case::Lower:
        kept = c.toLower();
        break;
    case Case::AsTyped:
        break;
    }
    // A case partner outside the code page could not be stored; the letter stays as typed, as
    // the code page's own case mapping leaves it.
    return inCodePage(kept) ? kept : c;
}

bool EditMask::isComplete(const QString& text) const {
    // Only positions past the end of the text are checked, so text longer than the mask counts as
    // complete here; fits rejects it.
    for (int i = static_cast<int>(text.size()); i < length(); ++i)
        if (positions_[static_cast<std::size_t>(i)].required)
            return false;
    return true;
}

bool EditMask::fits(const QString& text) const {
    if (text.size() > length())
        return false;
    for (int i = 0; i < text.size(); ++i)
        if (accept(i, text[i]) != text[i])
            return false;
    return true;
}

} // namespace advgrid
