#include "framework/textexport.h"
#include "platform/core/readablefile.h"

#include "framework/datafile.h"
#include "framework/zelkview.h"
#include "platform/ui/messagebox.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

bool AppendExportText(CZelkView& view, const QString& path, const QByteArray& text) {
    QByteArray before;
    bool ok = true;
    if (QFileInfo::exists(path)) {
        QFile old(path);
        ok = vantrel::OpenReadableFile(old);
        if (ok) before = old.readAll();
        ok = ok && old.error() == QFileDevice::NoError;
    }
    QSaveFile file(path);
    ok = ok && file.open(QIODevice::WriteOnly);
    ok = ok && file.write(before) == before.size() && file.write(text) == text.size();
    // Nothing of a failed write stays on disk; commit() reports a failed flush or rename.
    if (ok) ok = file.commit();
    else file.cancelWriting();
    if (!ok) view.ShowMessageBox(IDS_COULD_NOT_SAVE, IDS_FILE_ERROR, vantrel::MB_OK | vantrel::MB_ICONEXCLAMATION);
    return ok;
}
