#pragma once
// The program's string table: every user-visible text that has an id is looked up here.
// The texts live in res/strings/*.tsv (one line per string: id, a tab, the text with \n, \t
// and \\ escapes) and are compiled into the program.
#include <QString>

namespace vantrel {

// The text of string `id`; an empty string for an id the table does not hold.
QString LoadString(unsigned id);

// True when the table holds `id`.
bool HasString(unsigned id);

// Parses one table file's text into the table (used at load and by tests). Returns the number
// of lines that were not `id<TAB>text` and were skipped.
int ParseStringTable(const QString& text, void (*add)(unsigned, const QString&));

} // namespace vantrel
