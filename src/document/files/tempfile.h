#pragma once
// The document's temporary sample file: a new, empty file only this user can read and write,
// in the user's temporary directory.
#include <QString>

struct TempSampleFile {
    QString dir;  // with a trailing '/'
    QString path; // empty when no file could be made
};

// Creates "<dir>/VantrelXXXXXX" with a unique suffix, mode 0600. `dir` defaults to the
// user's temporary directory.
TempSampleFile CreateTempSampleFile(const QString& dir = {});
