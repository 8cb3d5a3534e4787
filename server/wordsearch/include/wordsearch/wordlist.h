#pragma once
// The word list file as the server reads it: its lines, the joined word text and the whole-line
// lookup that ignores case.

#include "ansi/ansi.h"

#include <string_view>
#include <vector>

namespace wordsearch {

// The lines of the file's bytes. A line ends at CR LF, CR or LF (LF then CR is two line ends); a
// zero byte ends the text; a last line without a line end counts, a line end at the very end adds
// no empty line; empty lines are kept. Lines stand as in the file.
std::vector<AnsiString> SplitWordListLines(std::string_view fileBytes);

// Every line followed by CR LF, the last one too; empty for no lines.
AnsiString JoinWordText(const std::vector<AnsiString>& lines);

// The index of the first line that equals text without regard to case, as the user's locale
// compares 8-bit text (both sides read as Windows-1252, Unicode simple case folding); -1 when
// none does.
int FindLineIgnoreCase(const std::vector<AnsiString>& lines, const AnsiString& text);

} // namespace wordsearch
