#pragma once
// The server's searches over the word text, written step by step as the algorithms are defined.
// They are the reference: the fast forms in wordindex.h must give the very same answers. Results
// come back in order; the caller appends them to the client's array.

#include "wordsearch/wordsearch.h"

#include <cstddef>
#include <vector>

namespace wordsearch {

// True when the rack allows the word under option (see TFindOption; other values allow every
// word); limit is the length of the length tests.
bool MatchRack(const AnsiString& word, const AnsiString& rack, int limit, int option);

// The tokens of text that the rack allows, unchanged, in the order of the text.
std::vector<AnsiString> FindRackWords(const AnsiString& text, const AnsiString& rack, int option);

// True when word (of length n) fits pattern and the rack supplies its letters at the open squares,
// '#' standing for any letter. Once the word has passed the length and match tests, each letter at
// an open square that the rack does not hold at all is turned into lower case (code + 32), whatever
// the answer. The rack is taken as given (callers trim it); the pattern must hold an open square.
bool FitsPattern(AnsiString& word, const AnsiString& rack, const AnsiString& pattern, int n);

// The tokens of text that fit the pattern with the rack (trimmed here), as FitsPattern left them;
// nothing for a pattern without an open square.
std::vector<AnsiString> FindPatternWords(const AnsiString& text, const AnsiString& pattern,
                                         const AnsiString& rack);

// First pass of the attached-words search: the words of the list that fit the pattern (upper-cased)
// with the rack, appended to mainLine; for a pattern without an open square, the upper-cased
// pattern once when the list holds it as a whole line, ignoring case.
void CollectPatternWords(const std::vector<AnsiString>& wordList, const AnsiString& pattern,
                         const AnsiString& rack, std::vector<AnsiString>& mainLine);

// Crossing pass of entry row: appends to grid[row] every upper-cased token of wordText that fits
// crossPattern (as given) with the rack, and returns how many; 0 for a pattern without an open
// square. The grid grows to hold the row.
int CollectCrossWords(const AnsiString& wordText, const AnsiString& crossPattern,
                      const AnsiString& rack, std::size_t row, TResultGrid& grid);

// Filter step for one candidate: appends to survivors the words of mainLine whose upper-cased form
// fits the upper-cased working pattern with the rack, each as it stands in mainLine; for a working
// pattern without an open square, the working pattern itself once when mainLine holds it as a
// whole string, ignoring case.
void FilterPatternWords(const std::vector<AnsiString>& mainLine, const AnsiString& workingPattern,
                        const AnsiString& rack, std::vector<AnsiString>& survivors);

// The attached-words search: the words that fit the line with the rack and whose letter at each
// entry's square also completes a word that fits the entry's CrossPattern. Empty means "no word"
// (the caller answers false). wordList and wordText are the word list and its joined text. An
// entry's letter goes into the working pattern only when its SquareIndex lies within the pattern;
// otherwise the filter goes on with the pattern as sent.
// Under a limit the search stops with AnswerTooLarge where the fast form does: when the
// candidate rows so far pass it, when the survivors of one entry pass it (checked after each
// candidate, so the entries have been read as far as the fast form reads them), or when the
// answer does.
std::vector<AnsiString> FindAttachedWords(const std::vector<AnsiString>& wordList,
                                          const AnsiString& wordText, AttachedEntries& entries,
                                          const AnsiString& rack, const AnsiString& pattern,
                                          const AnswerLimit& limit = {});

} // namespace wordsearch
