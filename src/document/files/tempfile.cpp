#include "document/files/tempfile.h"

#include "platform/core/owntempfiles.h"

#include <QDir>
#include <QFile>
#include <cstdlib>
#include <unistd.h>

TempSampleFile CreateTempSampleFile(const QString& dir) {
    TempSampleFile out;
    out.dir = QDir(dir.isEmpty() ? QDir::tempPath() : dir).absolutePath();
    if (!out.dir.endsWith(u'/')) out.dir += u'/';
    // Named for this process, so a later start can tell the file of a killed one.
    std::string name;
    const int fd = vantrel::CreateOwnTempFile(QFile::encodeName(out.dir).toStdString(), "Vantrel", {}, &name);
    if (fd < 0) return out;
    ::close(fd);
    out.path = QFile::decodeName(QByteArray::fromStdString(name));
    return out;
}
