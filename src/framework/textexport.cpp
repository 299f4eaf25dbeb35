#include "framework/textexport.h"
#include "platform/core/readablefile.h"

#include "framework/datafile.h"
#include "framework/zelkview.h"
#include "platform/core/stringtable.h"
#include "platform/ui/messagebox.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {
// Writes every byte. A short write is followed by one for the rest, so that a full device
// answers that one with its reason.
bool WriteAll(QFileDevice& file, const QByteArray& bytes) {
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += n;
    }
    return true;
}
} // namespace

bool AppendExportText(CZelkView& view, const QString& path, const QByteArray& text) {
    QByteArray before;
    bool ok = true;
    QString reason;
    if (QFileInfo::exists(path)) {
        QFile old(path);
        ok = vantrel::OpenReadableFile(old);
        if (ok) before = old.readAll();
        ok = ok && old.error() == QFileDevice::NoError;
        if (!ok) reason = old.errorString();
    }
    QSaveFile file(path);
    ok = ok && file.open(QIODevice::WriteOnly);
    ok = ok && WriteAll(file, before) && WriteAll(file, text);
    // Nothing of a failed write stays on disk; commit() reports a failed flush or rename.
    if (ok) ok = file.commit();
    if (!ok && reason.isEmpty() && file.error() != QFileDevice::NoError) reason = file.errorString();
    if (!ok) file.cancelWriting();
    if (!ok) {
        // The program's text, and the system's reason on a line of its own.
        QString message = vantrel::LoadString(IDS_COULD_NOT_SAVE);
        if (!reason.isEmpty()) message += u'\n' + reason;
        view.ShowMessageBox(message, IDS_FILE_ERROR, vantrel::MB_OK | vantrel::MB_ICONEXCLAMATION);
    }
    return ok;
}
