/*
 * Keeps a mutex-guarded set of the temporary files this process made, so that it can forget them,
 * remove one, or remove them all at exit. It also sweeps a directory for files whose name carries
 * the pid of a process that is gone. OwnTempPrefix puts the pid into the name, OwnerOf parses it
 * back from a directory entry, and RemoveStaleTempFiles removes only this user's regular files
 * whose owner fails Runs.
 */
#include "platform/core/owntempfiles.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {
namespace {

std::mutex& Mutex() {
    static std::mutex m;
    return m;
}

std::set<std::string>& Owned() {
    static std::set<std::string> s;
    return s;
}

// The process id in "<stem>-<pid>-XXXXXX...", or 0 when `name` is not such a name.
pid_t OwnerOf(const std::string& name, const std::string& stem) {
    // Nine is the shortest tail after the stem: '-', one digit, '-' and the six random characters.
    if (name.size() < stem.size() + 9 || name.compare(0, stem.size(), stem) != 0 || name[stem.size()] != '-') return 0;
    std::size_t i = stem.size() + 1;
    long long pid = 0;
    const std::size_t first = i;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9' && i - first < 10) pid = pid * 10 + (name[i++] - '0');
    if (i == first || i >= name.size() || name[i] != '-' || name.size() - i - 1 < 6) return 0;
    return pid > 0 && pid <= 0x7FFFFFFF ? pid_t(pid) : 0;
}

// Signal 0 only probes; EPERM means the process exists under another user, so it still counts as
// running.
bool Runs(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

} // namespace

std::string TempDirectory() {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = tmp != nullptr && *tmp ? tmp : "/tmp";
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

std::string OwnTempPrefix(const std::string& stem) { return stem + '-' + std::to_string(::getpid()) + '-'; }

int CreateOwnTempFile(const std::string& dir, const std::string& stem, const std::string& suffix, std::string* path) {
    std::string name = dir;
    if (name.empty() || name.back() != '/') name += '/';
    name += OwnTempPrefix(stem) + "XXXXXX" + suffix;
    // mkstemps fills the six X that stand before the suffix, whose length it is given, and creates
    // the file exclusively.
    const int fd = ::mkstemps(name.data(), int(suffix.size()));
    if (fd < 0) return -1;
    {
        const std::lock_guard lock(Mutex());
        Owned().insert(name);
    }
    if (path) *path = name;
    return fd;
}

void ForgetOwnTempFile(const std::string& path) {
    const std::lock_guard lock(Mutex());
    Owned().erase(path);
}

void RemoveOwnTempFile(const std::string& path) {
    ::unlink(path.c_str());
    ForgetOwnTempFile(path);
}

void RemoveOwnTempFiles() {
    const std::lock_guard lock(Mutex());
    for (const std::string& p : Owned()) ::unlink(p.c_str());
    Owned().clear();
}

int RemoveStaleTempFiles(const std::string& dir, const std::vector<std::string>& stems) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return 0;
    int removed = 0;
    const pid_t self = ::getpid();
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        pid_t owner = 0;
        for (const std::string& stem : stems)
            if ((owner = OwnerOf(name, stem)) != 0) break;
        // This process's own files are in use; another that runs keeps its files.
        if (owner == 0 || owner == self || Runs(owner)) continue;
        const std::string path = dir + '/' + name;
        struct stat st {};
        // lstat does not follow links, so a symlink, a directory or another user's file with a
        // matching name is left alone.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) continue;
        if (::unlink(path.c_str()) == 0) ++removed;
    }
    ::closedir(d);
    return removed;
}

} // namespace vantrel
