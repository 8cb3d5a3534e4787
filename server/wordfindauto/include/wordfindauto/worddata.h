#pragma once
// The word data of the process, set while the log window is created and only read afterwards:
// WordList, the lines of the word list file "twx.txt", with their joined text (every line
// followed by CR LF) and the index that the searches answer from, all built once at load; and
// SharedFinder, the one TQuillbox that holds that text, from which every object's searches
// read. Nothing reloads or changes them while the process runs.

#include "ansi/ansi.h"
#include "wordsearch/wordindex.h"

#include <QString>

#include <memory>

namespace vellacor {

class TQuillbox;

// The lines of the list, their joined text and its index.
using TWordText = std::shared_ptr<const wordsearch::WordIndex>;

// The loaded list; empty (no lines) after a failed load, null before any load.
const TWordText& WordList();
// The joined text of WordList (empty when it is).
const AnsiString& WordText();
// The shared finder, or nullptr before it is made.
TQuillbox* SharedFinder();

// Gives the shared finder; the first call makes it with text (TQuillbox::CreateWithText), later
// calls return it unchanged whatever their text.
TQuillbox* EnsureSharedFinder(TWordText text);

// The word list file beside the program.
QString WordListPath(const QString& programPath);

// Reads the file at path into WordList and makes the shared finder with its text. A file that
// cannot be opened or read leaves the list empty, the shared finder is made all the same, and
// then EFOpenError "Cannot open file <path>" is raised. A file too large for the index is
// refused the same way, with "Word list too large: <path>".
void LoadWordData(const QString& path);

// Starts reading and indexing the file at path on a thread of its own, so that the work is done
// by the time the window loads the list: LoadWordData with the same path then takes that result
// (the same as it would read itself) instead of reading the file again.
void PrefetchWordData(const QString& path);

// The lines of file bytes, joined and indexed: what LoadWordData keeps.
TWordText WordTextFromBytes(std::string bytes);

// The end of the program: the shared finder and the list are let go.
void FreeWordData();

} // namespace vellacor
