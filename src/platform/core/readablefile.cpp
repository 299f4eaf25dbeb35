#include "platform/core/readablefile.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {
namespace {
QString SystemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }
} // namespace

bool OpenReadableFile(QFile& file, QString* why) {
    if (file.isOpen()) file.close();
    // O_NONBLOCK: a pipe without a writer opens at once instead of waiting; O_NOCTTY: a
    // terminal named here never becomes the program's.
    const int fd = ::open(QFile::encodeName(file.fileName()).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (why) *why = SystemReason(errno);
        return false;
    }
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
        const int error = !known ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
        ::close(fd);
        if (why) *why = error ? SystemReason(error) : QStringLiteral("Not a regular file");
        return false;
    }
    // A regular file reads the same either way; blocking reads are what QFile expects.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        const QString reason = flags < 0 ? SystemReason(errno) : file.errorString();
        if (!file.isOpen()) ::close(fd);
        file.close();
        if (why) *why = reason;
        return false;
    }
    return true;
}

bool IsRegularFile(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace vantrel
