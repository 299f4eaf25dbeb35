#include "views/beamstats/beamlog.h"

#include "platform/core/logging.h"
#include "platform/core/msclock.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <fcntl.h>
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
    // The notifier is made anew for this descriptor; one that may be signalling right now is
    // let go once it has returned.
    if (m_pWritable && m_bDraining) m_pWritable.release()->deleteLater();
    m_pWritable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    m_pWritable->setEnabled(false);
    QObject::connect(m_pWritable.get(), &QSocketNotifier::activated, m_pWritable.get(), [this] { Drain(); });
    if (!m_pStallTimer) {
        m_pStallTimer = std::make_unique<QTimer>();
        m_pStallTimer->setInterval(1000);
        QObject::connect(m_pStallTimer.get(), &QTimer::timeout, m_pStallTimer.get(), [this] { Drain(); });
    }
    return true;
}

void CBeamLog::Close() {
    WatchPort(false);
    if (m_nDropped > 0)
        qCWarning(lcFile) << "the log's port was closed;" << m_nDropped << "lines were left out while it held back";
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_bPort = false;
    m_line.clear();
    m_queue.clear();
    m_nQueued = m_nHeadSent = 0;
    m_nDropped = 0;
    m_bDropSaid = false;
    m_bFailed = false;
}

void CBeamLog::WatchPort(bool on) {
    if (m_pWritable) m_pWritable->setEnabled(on);
    if (!m_pStallTimer) return;
    if (!on) m_pStallTimer->stop();
    else if (!m_pStallTimer->isActive()) m_pStallTimer->start();
}

bool CBeamLog::TakeFirstDrop() {
    if (m_nDropped == 0 || m_bDropSaid) return false;
    m_bDropSaid = true;
    return true;
}

bool CBeamLog::WriteAll(const char* data, qsizetype size) {
    // A file's descriptor blocks: it takes the bytes or fails.
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, std::size_t(size));
        if (n > 0) {
            data += n;
            size -= n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return Fail(n < 0 ? errno : EIO);
    }
    return true;
}

bool CBeamLog::SendQueued() {
    while (!m_queue.empty()) {
        const QByteArray& head = m_queue.front();
        const ssize_t n = ::write(m_fd, head.constData() + m_nHeadSent, std::size_t(head.size() - m_nHeadSent));
        if (n > 0) {
            m_nLastTaken = vantrel::NowMs();
            m_nHeadSent += n;
            if (m_nHeadSent == head.size()) {
                m_nQueued -= head.size();
                m_nHeadSent = 0;
                m_queue.pop_front();
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // The device holds back: the rest waits until it takes more.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // Hung up (a pseudo-terminal whose other end closed, a USB adapter pulled) or broken.
        return Fail(n < 0 ? errno : EIO);
    }
    if (m_queue.empty()) {
        WatchPort(false);
        return true;
    }
    if (vantrel::NowMs() - m_nLastTaken >= kPortStallMs) return Fail(ETIMEDOUT);
    WatchPort(true);
    return true;
}

bool CBeamLog::WritePort(const QByteArray& bytes) {
    if (m_bFailed) return false;
    if (m_nQueued + bytes.size() > kPortQueueBytes) {
        // Left out whole; what waits goes on draining, and a stall still counts.
        ++m_nDropped;
        if (SendQueued()) return true;
        m_bFailed = true;
        return false;
    }
    // The wait for the device starts with the first line that has to wait.
    if (m_queue.empty()) m_nLastTaken = vantrel::NowMs();
    m_queue.push_back(bytes);
    m_nQueued += bytes.size();
    if (SendQueued()) return true;
    m_bFailed = true;
    return false;
}

bool CBeamLog::Drain() {
    if (m_fd < 0 || !m_bPort || m_bFailed || m_bDraining) return !m_bFailed;
    m_bDraining = true;
    const bool ok = SendQueued();
    if (!ok) {
        m_bFailed = true;
        WatchPort(false);
        if (m_onFailure) m_onFailure();
    }
    m_bDraining = false;
    return ok;
}

bool CBeamLog::Write(const QByteArray& bytes) {
    if (m_fd < 0) return false;
    if (bytes.isEmpty()) return !m_bFailed;
    if (m_bPort) return WritePort(bytes);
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
