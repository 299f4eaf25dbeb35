/*
 * Takes an exclusive, non-blocking flock on a lock file named by the GUID and keeps the descriptor
 * open for the object's life; closing it in the destructor releases the lock.
 */
#include "shell/singleinstance.h"

#include <QDir>
#include <QStandardPaths>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

CLimitSingleInstance::CLimitSingleInstance(const QString& guid, const QString& directory) {
    QString dir = directory;
    if (dir.isEmpty()) dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    m_path = QDir(dir).filePath(QStringLiteral("Vantrel-%1.lock").arg(guid));
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) return; // no lock can be had: run rather than refuse to start
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        // Only EWOULDBLOCK means another instance holds the lock; any other failure lets the
        // program run without the lock.
        m_bAnotherRunning = (errno == EWOULDBLOCK);
        ::close(m_fd);
        m_fd = -1;
    }
}

CLimitSingleInstance::~CLimitSingleInstance() {
    if (m_fd >= 0) ::close(m_fd);
}
