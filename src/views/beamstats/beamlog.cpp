#include "views/beamstats/beamlog.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {
std::function<QStringList()>& PortListHook() {
    static std::function<QStringList()> hook;
    return hook;
}

// Whether the device may be a terminal. Opening some devices acts on its own (a watchdog
// arms itself), so a device that the system files under another class than the terminals is
// never opened; one it does not file at all (a pseudo-terminal) is opened and asked.
bool MayBeTerminal(dev_t device) {
    const QString link = QStringLiteral("/sys/dev/char/%1:%2/subsystem").arg(major(device)).arg(minor(device));
    const QFileInfo info(link);
    if (!info.isSymLink()) return true;
    return QFileInfo(info.symLinkTarget()).fileName() == QLatin1String("tty");
}
} // namespace

CBeamLog::CBeamLog() = default;
CBeamLog::~CBeamLog() { Close(); }

QStringList CBeamLog::PortNames() {
    if (PortListHook()) return PortListHook()();
    QStringList names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) names << info.portName();
    return names;
}

void CBeamLog::SetPortListHook(std::function<QStringList()> hook) { PortListHook() = std::move(hook); }

QString CBeamLog::PortPath(const QString& name) {
    const QString n = name.trimmed();
    if (n.isEmpty()) return {};
    static const QRegularExpression com(QStringLiteral("^COM([1-9][0-9]{0,2})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch m = com.match(n); m.hasMatch())
        return QStringLiteral("/dev/ttyS%1").arg(m.captured(1).toInt() - 1);
    if (n.contains(u'/')) return n;
    return QStringLiteral("/dev/") + n;
}

bool CBeamLog::Fail(int error) {
    m_nError = error;
    return false;
}

QString CBeamLog::ErrorText() const { return m_nError ? qt_error_string(m_nError) : QString(); }

bool CBeamLog::OpenFile(const QString& path) {
    Close();
    m_nLineCount = 0;
    m_nError = 0;
    if (path.isEmpty()) return Fail(ENOENT);
    const QByteArray name = QFile::encodeName(path);
    // Without blocking: a FIFO under the log's name must not hang the window; it is refused.
    int fd = ::open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    const bool existing = fd >= 0;
    if (fd < 0) fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return Fail(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Fail(0);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (existing) {
        char chunk[16383];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                const int e = errno;
                ::close(fd);
                return Fail(e);
            }
            if (n == 0) break;
            for (ssize_t i = 0; i < n; ++i)
                if (chunk[i] == '\n') ++m_nLineCount;
        }
    }
    if (::lseek(fd, 0, SEEK_END) < 0) {
        const int e = errno;
        ::close(fd);
        return Fail(e);
    }
    m_fd = fd;
    m_bPort = false;
    return true;
}

bool CBeamLog::OpenPort(const QString& name) {
    Close();
    m_nError = 0;
    const QString path = PortPath(name);
    if (path.isEmpty()) return Fail(ENOENT);
    const QByteArray device = QFile::encodeName(path);
    struct stat st {};
    if (::stat(device.constData(), &st) != 0) return Fail(errno);
    if (!S_ISCHR(st.st_mode) || !MayBeTerminal(st.st_rdev)) return Fail(ENOTTY);
    // Not the controlling terminal, and no line settings set: the device keeps those it has.
    const int fd = ::open(device.constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Fail(errno);
    if (!::isatty(fd)) {
        ::close(fd);
        return Fail(ENOTTY);
    }
    m_fd = fd;
    m_bPort = true;
    return true;
}

void CBeamLog::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_bPort = false;
    m_line.clear();
}

bool CBeamLog::WriteAll(const char* data, qsizetype size) {
    // A port takes its bytes within a bound; a file on a blocking descriptor takes them or fails.
    const QDeadlineTimer deadline(kPortWriteWaitMs);
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, std::size_t(size));
        if (n > 0) {
            data += n;
            size -= n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{m_fd, POLLOUT, 0};
            const int left = int(deadline.remainingTime());
            if (left <= 0 || ::poll(&p, 1, left) == 0) return Fail(ETIMEDOUT);
            continue;
        }
        return Fail(n < 0 ? errno : EIO);
    }
    return true;
}

bool CBeamLog::Write(const QByteArray& bytes) {
    if (m_fd < 0) return false;
    if (bytes.isEmpty()) return true;
    if (m_bPort) return WriteAll(bytes.constData(), bytes.size());
    const off_t start = ::lseek(m_fd, 0, SEEK_CUR);
    if (start < 0) return Fail(errno);
    if (WriteAll(bytes.constData(), bytes.size())) return true;
    // What the disk took of the text goes again: the file ends where it ended before.
    if (::ftruncate(m_fd, start) == 0) ::lseek(m_fd, start, SEEK_SET);
    return false;
}

bool CBeamLog::Flush() {
    const QByteArray line = std::move(m_line);
    m_line.clear();
    return Write(line);
}
