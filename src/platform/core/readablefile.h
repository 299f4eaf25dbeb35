#pragma once
// Opening a file the program reads. Every such file is outside input, and its name may stand
// for something that is no file at all: a named pipe would make open(2) wait for a writer for
// ever, a device would hand out bytes without end, a directory holds no bytes. A file is
// therefore opened without waiting and refused unless it is a regular file.
#include <QString>

class QFile;

namespace vantrel {

// Opens `file` (its name set) for reading. False, with the reason in `why` when given, when it
// cannot be opened or is not a regular file; `file` is then closed.
bool OpenReadableFile(QFile& file, QString* why = nullptr);

// True when `path` names an existing regular file (links followed); never opens it.
bool IsRegularFile(const QString& path);

} // namespace vantrel
