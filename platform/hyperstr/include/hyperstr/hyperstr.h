#pragma once
// The string routines the programs rely on. Positions are 1-based, characters are compared as
// bytes (upper and lower case differ unless a routine says otherwise), and every routine accepts
// any position or count: one outside the text gives the "nothing" answer, never a fault.

#include "ansi/ansi.h"

namespace hyperstr {

// The next token at or after cursor. Delimiters at the cursor are skipped; the token ends just
// before the next delimiter outside a double-quoted stretch (each '"' switches in or out, the
// quotes stay in the token, an unclosed stretch runs to the end of the text). The cursor then
// stands just after that delimiter, or at 0 when the token ran to the end. An empty result, with
// the cursor at 0, means there is no further token: the cursor was outside the text, the
// delimiter set was empty, or only delimiters were left. A '"' that is itself a delimiter counts
// as a delimiter while outside a quoted stretch.
AnsiString NextToken(const AnsiString& text, const AnsiString& delims, int& cursor);

// How often c stands at positions start to the end; 0 when start lies outside the text.
int CountCharFrom(const AnsiString& text, char c, int start);

// The position of the first c at or after start; 0 when there is none or start lies outside the
// text.
int CharPosFrom(const AnsiString& text, char c, int start);

// Matches text against mask from the first character of each: '?' any character, '#' a digit,
// '@' an ASCII letter, '$' a letter or digit, '~' anything but a letter, digit or space, '*' any
// run (with back-tracking to the last '*' passed), any other character itself. True as soon as
// the mask is used up, even with text left; false when text or mask is empty. ignoreCase folds
// the ASCII letters of literal characters.
bool WildMatch(const AnsiString& text, const AnsiString& mask, bool ignoreCase);

// Removes count characters at index; the rest moves left and the freed places at the end become
// spaces, so the length stays. Returns the length less the number removed. Nothing happens for
// an empty text, a count of 0 or less, or an index outside the text; a count that reaches past
// the end removes up to the end.
int DeleteChars(AnsiString& text, int index, int count);

// The position of the first occurrence of pattern at or after start ('?' in pattern matches any
// one character); 0 when there is none, when text or pattern is empty, or when start lies outside
// the text.
int SearchFrom(const AnsiString& text, const AnsiString& pattern, int start);

// The text between the next open marker at or after pos and the close marker after it; pos then
// stands just after the close marker. Empty with pos 0 when pos is not above 0 and below the
// text's length, a marker is empty, or a marker is not found. Once pos is 0 every later call
// answers empty.
AnsiString TextBetween(const AnsiString& text, const AnsiString& open, const AnsiString& close,
                       int& pos);

} // namespace hyperstr
