#include "framework/safefile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Large writes go straight through; small ones (block headers, rows) are gathered.
constexpr std::size_t kBufferBytes = std::size_t(1) << 20;

// What a new file's mode is under the user's mask. The mask is read where the system shows it,
// since setting it to read it back would race with the sample worker creating its file.
mode_t CreationMode() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok) return 0666 & ~mode_t(mask);
            }
    return 0644;
}
} // namespace

CSafeFile::CSafeFile(const QString& path) : m_path(path) {}

CSafeFile::~CSafeFile() { Discard(); }

bool CSafeFile::Fail(int error) {
    if (m_errno == 0) m_errno = error ? error : EIO;
    setErrorString(QString::fromLocal8Bit(std::strerror(m_errno)));
    return false;
}

bool CSafeFile::open(OpenMode mode) {
    if (m_fd >= 0 || !(mode & WriteOnly) || (mode & ReadOnly)) return Fail(EINVAL);
    const QFileInfo target(m_path);
    if (target.isDir()) return Fail(EISDIR);
    const QByteArray folder = QFile::encodeName(target.absolutePath());
    // An existing file keeps its permissions; a new one gets what the user's mask allows.
    struct stat st {};
    const QByteArray name = QFile::encodeName(target.absoluteFilePath());
    const mode_t perms = ::stat(name.constData(), &st) == 0 ? (st.st_mode & 07777) : CreationMode();

    m_fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (m_fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        QByteArray temp = folder + "/." + QFile::encodeName(target.fileName()) + ".XXXXXX";
        m_fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (m_fd >= 0) m_tempName = temp;
    }
    if (m_fd < 0) return Fail(errno);
    if (::fchmod(m_fd, perms) != 0) {
        const int e = errno;
        Discard();
        return Fail(e);
    }
    m_buffer.reserve(kBufferBytes);
    return QIODevice::open(mode | Unbuffered);
}

bool CSafeFile::WriteAll(const char* p, std::size_t left) {
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Fail(n < 0 ? errno : ENOSPC);
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

bool CSafeFile::Flush() {
    const bool ok = WriteAll(m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    return ok;
}

qint64 CSafeFile::writeData(const char* data, qint64 length) {
    if (m_fd < 0 || m_errno) return -1;
    const auto n = static_cast<std::size_t>(length);
    if (m_buffer.size() + n > kBufferBytes && !Flush()) return -1;
    // A large write goes straight through, without a copy.
    if (n >= kBufferBytes) return WriteAll(data, n) ? length : -1;
    m_buffer.insert(m_buffer.end(), data, data + n);
    return length;
}

bool CSafeFile::commit() {
    if (m_fd < 0) return Fail(EBADF);
    if (m_errno || !Flush() || ::fsync(m_fd) != 0) {
        if (!m_errno) Fail(errno);
        Discard();
        return false;
    }
    const QByteArray target = QFile::encodeName(QFileInfo(m_path).absoluteFilePath());
    bool ok = true;
    if (m_tempName.isEmpty()) {
        // The unnamed file gets a name beside the target, which the rename then moves over it.
        const QByteArray proc = "/proc/self/fd/" + QByteArray::number(m_fd);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray name =
                target + ".tmp" + QByteArray::number(::getpid()) + '_' + QByteArray::number(attempt);
            if (::linkat(AT_FDCWD, proc.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0) {
                m_tempName = name;
                break;
            }
            if (errno != EEXIST) break;
        }
        if (m_tempName.isEmpty()) ok = Fail(errno);
    }
    if (ok && ::rename(m_tempName.constData(), target.constData()) != 0) ok = Fail(errno);
    if (ok) m_tempName.clear();
    if (::close(m_fd) != 0 && ok) ok = Fail(errno);
    m_fd = -1;
    Discard();
    QIODevice::close();
    return ok;
}

void CSafeFile::cancelWriting() {
    Discard();
    if (isOpen()) QIODevice::close();
}

void CSafeFile::Discard() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    if (!m_tempName.isEmpty()) ::unlink(m_tempName.constData());
    m_tempName.clear();
    m_buffer.clear();
}
