#pragma once
// The document's temporary sample file: a new, empty file only this user can read and write,
// in the user's temporary directory.
#include <QString>

struct TempSampleFile {
    QString dir;  // with a trailing '/'
    QString path; // empty when no file could be made
};

// Creates "<dir>/Vantrel-<pid>-XXXXXX" with a unique suffix, mode 0600, removed at exit. `dir` defaults to the
// user's temporary directory.
TempSampleFile CreateTempSampleFile(const QString& dir = {});
