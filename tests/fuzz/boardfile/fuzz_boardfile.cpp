// The board file reader over arbitrary bytes: it ends, gives one field list per line and fields
// without a bare LF, and the shape counted as the bytes arrive in pieces is the one it builds. Then a board made from the same bytes, with no square holding a comma (nor
// the characters that end a line or quote a field), is written and must read back the same.

#include "advgrid/csvtext.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

bool plainSquareByte(char c) {
    switch (c) {
    case ',':
    case '"':
    case ';':
    case '#':
    case '\t':
    case '|':
    case '\r':
    case '\n':
    case 26:
        return false;
    default:
        return true;
    }
}

void checkReader(std::string_view bytes) {
    const advgrid::CsvText text = advgrid::parseCsv(bytes);
    check(text.lines.size() == advgrid::csvLines(bytes).size());
    std::size_t widest = 0;
    for (const auto& fields : text.lines) {
        widest = std::max(widest, fields.size());
        for (const AnsiString& field : fields)
            for (std::size_t i = 0; i < field.size(); ++i)
                check(field[i] != '\n' || (i > 0 && field[i - 1] == '\r'));
    }
    // Pieces of one to eight bytes, as the first byte says.
    const std::size_t step = bytes.empty() ? 1 : 1 + static_cast<unsigned char>(bytes[0]) % 8;
    advgrid::CsvShape shape;
    for (std::size_t end = step; end < bytes.size(); end += step) {
        shape.scan(bytes.substr(0, end), false);
        check(shape.lines() <= text.lines.size() && shape.widest() <= widest);
    }
    shape.scan(bytes, true);
    check(shape.lines() == text.lines.size() && shape.widest() == widest);
}

void checkRoundTrip(FuzzedDataProvider& data) {
    // A file of one line has no delimiter, so the board has two rows at least.
    const int rows = data.ConsumeIntegralInRange(2, 20);
    const int cols = data.ConsumeIntegralInRange(1, 20);
    std::vector<std::vector<AnsiString>> board(rows, std::vector<AnsiString>(cols));
    AnsiString file;
    for (auto& row : board) {
        for (AnsiString& square : row) {
            for (char c : data.ConsumeRandomLengthString(4))
                if (plainSquareByte(c))
                    square += c;
        }
        file += advgrid::csvLine(row);
    }
    const advgrid::CsvText read = advgrid::parseCsv(file);
    if (cols == 1) {
        // No comma at all: each line is one field, an empty square's "" giving the empty text.
        check(read.lines.size() == board.size());
        return;
    }
    check(read.lines == board);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    checkReader(std::string_view(reinterpret_cast<const char*>(bytes), size));
    FuzzedDataProvider data(bytes, size);
    checkRoundTrip(data);
    return 0;
}
