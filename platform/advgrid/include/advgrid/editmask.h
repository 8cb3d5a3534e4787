#pragma once
// The edit masks of the grid's in-place editor: a row of letter positions with case switches.
// ">" upper-cases the positions after it, "<" lower-cases them, "<>" leaves them as typed; "L"
// is a position that requires a letter, "l" one that may hold a letter. A letter is a character
// that the locale counts as one and that the ANSI code page can hold, since the cell keeps 8-bit
// text.

#include <QChar>
#include <QString>
#include <optional>
#include <string_view>
#include <vector>

namespace advgrid {

class EditMask {
public:
    // The empty mask: a plain editor without positions. nullopt for a mask with other characters.
    static std::optional<EditMask> parse(std::string_view mask);

    bool isEmpty() const { return positions_.empty(); }
    int length() const { return static_cast<int>(positions_.size()); }

    // What position keeps when c is typed there, or nullopt when c is refused.
    std::optional<QChar> accept(int position, QChar c) const;
    // Whether text, filled from the first position, leaves no required position empty.
    bool isComplete(const QString& text) const;
    // Whether text could stand in the editor: no longer than the mask, each character as the
    // mask would keep it.
    bool fits(const QString& text) const;

private:
    enum class Case { AsTyped, Upper, Lower };
    struct Position {
        bool required;
        Case letterCase;
    };

    std::vector<Position> positions_;
};

} // namespace advgrid
