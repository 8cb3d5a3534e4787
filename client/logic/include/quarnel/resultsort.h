#pragma once
// Sorting the result list by a click on a column header: the compare of two word rows and the
// columns' sort state, which the window mirrors onto its header.

#include "ansi/ansi.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace quarnel {

// Images of the result list: the sort marks of a column header, then the marks of word rows.
inline constexpr int ImageNone = -1;
inline constexpr int ImageAscending = 0;  // downward arrow
inline constexpr int ImageDescending = 1; // upward arrow
inline constexpr int ImageFullWord = 2;   // a word as long as the caller's full length
inline constexpr int ImageWord = 3;
inline constexpr int FirstAttachedImage = 4; // rows of the attached-words list, never sorted

inline constexpr int ColumnWord = 0;
inline constexpr int ColumnPoints = 1;
inline constexpr int ColumnLength = 2;
inline constexpr int ResultColumnCount = 3;

// A word row as the list shows it: the word, then the decimal points and length.
struct ResultRow {
    AnsiString caption;
    std::array<AnsiString, 2> subItems;
};

// Byte by byte with 'a'..'z' folded to 'A'..'Z' (no other folding): the difference of the first
// differing codes, else of the lengths, so a prefix sorts first.
std::int32_t compareCaptions(std::string_view a, std::string_view b);

// Negative when a goes before b, positive when after, 0 when they are equal, by column (0 the
// caption, 1 and 2 the integer values of the sub-items) and direction (0 ascending, otherwise
// descending). Any other column compares equal. A sub-item that is no integer raises Exception.
std::int32_t ResultViewCompare(const ResultRow& a, const ResultRow& b, int column, int direction);

// Each column keeps its own direction (its Tag) for the life of the window; only the column
// clicked last shows a mark. A column index outside 0..2 throws std::out_of_range.
class ResultSortState {
public:
    int tag(int column) const { return tags_.at(column); }
    int imageIndex(int column) const { return images_.at(column); }
    int sortColumn() const { return FSortColumn; }

    // Flips the column's direction and shows the mark of the new direction on it.
    void ToggleColumnDirection(int column);
    // Toggles the column and takes the marks off the two others; their directions stay.
    void SetSortColumn(int column);

    // A header click. A list without rows, or of attached-words rows, is not sorted and nothing
    // changes (false). Otherwise the clicked column becomes the sort column and flips, and the
    // window sorts its rows with compare() (true).
    bool columnClick(int column, int rowCount, int firstRowImage);

    std::int32_t compare(const ResultRow& a, const ResultRow& b) const {
        return ResultViewCompare(a, b, FSortColumn, tag(FSortColumn));
    }

private:
    std::array<int, ResultColumnCount> tags_{0, 0, 0};
    std::array<int, ResultColumnCount> images_{ImageAscending, ImageNone, ImageNone};
    int FSortColumn = ColumnWord;
};

} // namespace quarnel
