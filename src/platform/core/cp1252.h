#pragma once
// Character fields of stored records are Windows-1252 bytes; the program's text is UTF-8.
// These two convert at the file boundary.
#include <QString>
#include <cstddef>

// The text of a character field of `size` bytes: up to its first NUL, or the whole field when
// it holds none (a field read from a file need not be terminated).
QString Cp1252ToString(const char* field, std::size_t size);

// Writes `text` into a field of `size` bytes as Windows-1252, always NUL-terminated and padded
// with NULs; characters the code page lacks become '?', and text too long is cut.
void StringToCp1252(const QString& text, char* field, std::size_t size);
