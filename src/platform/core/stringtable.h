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

// The printf conversions of `format` in order, one letter each with its length modifier
// ("Error %s (0x%x) at %d" gives "sxd", "%.1f%%" gives "f", "%ld" gives "ld"); a '*' width or
// precision, which would take an argument of its own, shows as '*'.
QString FormatConversions(const QString& format);

// String `id` formatted with the arguments that follow, which the caller describes by their
// conversions (as FormatConversions gives them). A text whose conversions differ is returned
// unformatted: a table text never makes the program read arguments it was not given.
QString FormatString(unsigned id, const char* conversions, ...);

// Parses one table file's text into the table (used at load and by tests). Returns the number
// of lines that were not `id<TAB>text` and were skipped.
int ParseStringTable(const QString& text, void (*add)(unsigned, const QString&));

} // namespace vantrel
