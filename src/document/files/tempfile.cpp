#include "document/files/tempfile.h"

#include <QDir>
#include <QFile>
#include <cstdlib>
#include <unistd.h>

TempSampleFile CreateTempSampleFile(const QString& dir) {
    TempSampleFile out;
    out.dir = QDir(dir.isEmpty() ? QDir::tempPath() : dir).absolutePath();
    if (!out.dir.endsWith(u'/')) out.dir += u'/';
    QByteArray name = QFile::encodeName(out.dir + QStringLiteral("VantrelXXXXXX"));
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return out;
    ::close(fd);
    out.path = QFile::decodeName(name);
    return out;
}
