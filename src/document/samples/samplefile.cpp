#include "document/samples/samplefile.h"

#include "platform/core/owntempfiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr unsigned kMaxSamples = 512;

// Set by tests before a run starts; the worker's writer copies them when it is created.
std::atomic<int> g_shortWriteAt{-1};
std::atomic<bool> g_failClose{false};

off_t Offset(int pos, std::size_t frameBytes) { return off_t(pos) * off_t(frameBytes); }

// Reads or writes until every byte moved; false at an error or the end of the file.
template <class Io, class Ptr>
bool Transfer(Io io, int fd, Ptr data, std::size_t bytes, off_t offset) {
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t n = io(fd, data + done, bytes - done, offset + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

} // namespace

SampleIo ReadSampleFileFrame(const std::string& path, int pos, std::size_t frameBytes, void* dest) {
    if (path.empty()) return SampleIo::NoFile;
    const Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) return SampleIo::NoFile;
    if (pos < 0 || frameBytes == 0 || !dest) return SampleIo::Failed;
    const bool ok = Transfer([](int fd, char* p, std::size_t n, off_t o) { return ::pread(fd, p, n, o); }, file.fd,
                             static_cast<char*>(dest), frameBytes, Offset(pos, frameBytes));
    return ok ? SampleIo::Ok : SampleIo::Failed;
}

SampleIo WriteSampleFileFrame(const std::string& path, int pos, std::size_t frameBytes, const void* src) {
    if (path.empty()) return SampleIo::NoFile;
    Fd file(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (file.fd < 0) return SampleIo::NoFile;
    if (pos < 0 || frameBytes == 0 || !src) return SampleIo::Failed;
    const bool ok = Transfer([](int fd, const char* p, std::size_t n, off_t o) { return ::pwrite(fd, p, n, o); },
                             file.fd, static_cast<const char*>(src), frameBytes, Offset(pos, frameBytes));
    const int fd = file.fd;
    file.fd = -1;
    return ok && ::close(fd) == 0 ? SampleIo::Ok : SampleIo::Failed;
}

unsigned SampleCapacity(std::int64_t freeBytes, std::size_t frameBytes) {
    if (freeBytes < 0 || frameBytes == 0) return 0;
    const std::uint64_t frames = std::uint64_t(freeBytes) / std::uint64_t(frameBytes);
    // A fifth of the space stays free for everything else on the volume.
    const auto capacity = std::uint64_t(double(frames) * 0.8);
    return unsigned(std::min<std::uint64_t>(capacity, kMaxSamples));
}

// ---- the writer ----

void CSampleWriter::SetFaults(Faults faults) {
    g_shortWriteAt = faults.shortWriteAt;
    g_failClose = faults.failClose;
}

CSampleWriter::~CSampleWriter() {
    if (!finished_) Discard();
}

bool CSampleWriter::Create(const std::string& dir, std::size_t frameBytes) {
    Discard();
    if (frameBytes == 0) return false;
    std::string name;
    const int fd = vantrel::CreateOwnTempFile(dir.empty() ? vantrel::TempDirectory() : dir, "Vantrel", {}, &name);
    if (fd < 0) return false;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    fd_ = fd;
    path_ = name;
    frameBytes_ = frameBytes;
    frames_ = 0;
    failed_ = false;
    finished_ = false;
    faults_ = {g_shortWriteAt.load(), g_failClose.load()};
    return true;
}

bool CSampleWriter::WriteAll(const char* data, std::size_t bytes) {
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t n = ::write(fd_, data + done, bytes - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

bool CSampleWriter::Append(const void* frame) {
    if (fd_ < 0 || failed_ || !frame) return false;
    const char* data = static_cast<const char*>(frame);
    // A test's short write stops half way through the frame, as a full volume would.
    const std::size_t bytes = frames_ == faults_.shortWriteAt ? frameBytes_ / 2 : frameBytes_;
    if (WriteAll(data, bytes) && bytes == frameBytes_) {
        ++frames_;
        return true;
    }
    // Whatever part of the frame reached the file is cut off again.
    failed_ = true;
    // Should the cut fail the tail stays, but the count says where the whole frames end and
    // no reader passes it.
    const bool cut = ::ftruncate(fd_, Offset(frames_, frameBytes_)) == 0;
    (void)cut;
    return false;
}

bool CSampleWriter::Finish() {
    if (fd_ < 0) return !failed_ && finished_;
    struct stat st {};
    const bool sized = ::fstat(fd_, &st) == 0;
    bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (faults_.failClose) closed = false;
    finished_ = true;
    if (!closed) {
        // The frames counted are only those the file holds whole.
        const std::int64_t held = sized ? std::int64_t(st.st_size) / std::int64_t(frameBytes_) : 0;
        frames_ = int(std::min<std::int64_t>(frames_, held));
    }
    return closed;
}

void CSampleWriter::Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!path_.empty()) vantrel::RemoveOwnTempFile(path_);
    path_.clear();
    frames_ = 0;
    failed_ = false;
    finished_ = true;
}
