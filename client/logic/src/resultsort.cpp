/*
 * Orders the rows of a results list and keeps each column's sort direction and header image.
 * ResultViewCompare compares captions case-insensitively for the word column, and the integer
 * values of a sub-item for the points and length columns. ResultSortState flips a column's
 * direction on each header click and clears the images of the other columns.
 */
#include "quarnel/resultsort.h"

#include "automation/exceptions.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <stdexcept>

namespace quarnel {

namespace {

// Only ASCII lowercase is folded to upper; every other byte compares by its unsigned code.
int foldedCode(char c) {
    const auto code = static_cast<unsigned char>(c);
    return code >= 'a' && code <= 'z' ? code - ('a' - 'A') : code;
}

// The class library's string-to-integer conversion: leading blanks, an optional sign, decimal
// digits, and the value within 32 bits.
std::int32_t integerValue(std::string_view text) {
    std::string_view digits = text;
    while (!digits.empty() && digits.front() == ' ')
        digits.remove_prefix(1);
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    std::int32_t value = 0;
    const char* end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, value);
    // Throws on empty text, trailing characters (blanks included) or values outside 32 bits; "
    // +42" gives 42, "42 " throws.
    if (digits.empty() || ec != std::errc() || ptr != end)
        throw Exception("'" + AnsiString(text) + "' is not a valid integer value");
    return value;
}

int threeWay(std::int32_t a, std::int32_t b) {
    return a == b ? 0 : (a < b ? -1 : 1);
}

} // namespace

// Returns the gap between the first differing folded codes, e.g. "abc" against "ABD" gives -1.
// When one string is a prefix of the other, it returns the length difference, clamped to 32 bits.
std::int32_t compareCaptions(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int d = foldedCode(a[i]) - foldedCode(b[i]);
        if (d != 0)
            return d;
    }
    const auto d = static_cast<std::int64_t>(a.size()) - static_cast<std::int64_t>(b.size());
    constexpr std::int64_t most = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(d, -most, most));
}

// direction 0 sorts ascending and any other value descending; columns other than word, points and
// length compare equal.
std::int32_t ResultViewCompare(const ResultRow& a, const ResultRow& b, int column, int direction) {
    const bool ascending = direction == 0;
    if (column == ColumnWord) {
        const std::int32_t order = compareCaptions(a.caption, b.caption);
        if (ascending)
            return order;
        return order > 0 ? -1 : (order < 0 ? 1 : 0);
    }
    if (column == ColumnPoints || column == ColumnLength) {
        // The value lives in sub-item column - 1, and a non-integer value there throws from
        // integerValue.
        const std::size_t sub = static_cast<std::size_t>(column - 1);
        const int order = threeWay(integerValue(a.subItems[sub]), integerValue(b.subItems[sub]));
        return ascending ? order : -order;
    }
    return 0;
}

// at() throws std::out_of_range for a column outside tags_ or images_.
void ResultSortState::ToggleColumnDirection(int column) {
    int& tag = tags_.at(column);
    tag = tag == 0 ? 1 : 0;
    images_.at(column) = tag == 0 ? ImageAscending : ImageDescending;
}

// The other columns lose their images but keep their tags, so returning to one resumes its
// direction flip from where it was.
void ResultSortState::SetSortColumn(int column) {
    ToggleColumnDirection(column);
    for (int other = 0; other < ResultColumnCount; ++other)
        if (other != column)
            images_[other] = ImageNone;
}

// Refuses an empty list, or one whose first row carries an attached-word image from attachedRows;
// returns true only when it changed the sort.
bool ResultSortState::columnClick(int column, int rowCount, int firstRowImage) {
    if (rowCount <= 0 || firstRowImage >= FirstAttachedImage)
        return false;
    SetSortColumn(column);
    FSortColumn = column;
    return true;
}

} // namespace quarnel
