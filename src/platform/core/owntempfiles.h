#pragma once
// The program's own temporary files (the stored samples, the simulated camera's description,
// a text export being put together): private files in the user's temporary directory whose
// names carry the id of the process that made them, "<stem>-<pid>-XXXXXX<suffix>". The
// process removes them on every orderly exit; a later start removes those of a process that
// no longer runs (one that was killed). Plain POSIX, no Qt: the camera kit uses it too.
#include <string>
#include <vector>

namespace vantrel {

// The user's temporary directory: TMPDIR when set, else /tmp; without a trailing '/'.
std::string TempDirectory();

// Creates "<dir>/<stem>-<pid>-XXXXXX<suffix>" (mode 0600) and keeps its name for the removal
// at exit. The open descriptor, and the name in `path`; -1 when no file could be made.
int CreateOwnTempFile(const std::string& dir, const std::string& stem, const std::string& suffix, std::string* path);
// The name this process gives such a file for `stem`, up to the random part ("<stem>-<pid>-").
std::string OwnTempPrefix(const std::string& stem);

// `path` was removed or renamed by its owner: it is no longer removed at exit.
void ForgetOwnTempFile(const std::string& path);
// Removes `path` and forgets it.
void RemoveOwnTempFile(const std::string& path);
// Removes every file made by CreateOwnTempFile that is still there (the last step of an
// orderly exit).
void RemoveOwnTempFiles();

// Removes from `dir` the regular files of this user named "<stem>-<pid>-XXXXXX..." for one of
// `stems` whose process no longer runs; the number removed.
int RemoveStaleTempFiles(const std::string& dir, const std::vector<std::string>& stems);

// The stems of the program's own temporary files.
inline const std::vector<std::string>& OwnTempStems() {
    static const std::vector<std::string> stems = {"Vantrel", "vantrel-camera", "vantrel-export"};
    return stems;
}

} // namespace vantrel
