#include "framework/backup.h"
#include "platform/core/readablefile.h"

#include "framework/datafile.h"
#include "platform/ui/messagebox.h"
#include "platform/core/stringtable.h"
#include "platform/core/termination.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstdio>

using vantrel::LoadString;

QString BackupFilePath() { return QDir::current().absoluteFilePath(BackupFileName()); }

bool BackupFileExists() { return QFileInfo(BackupFilePath()).isFile(); }

QString RecoveredBackupName(const QString& chosen) {
    QString path = chosen;
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot > slash) path.truncate(dot + 1);
    else path += u'.';
    return path + QStringLiteral("zvd");
}

bool MoveFile(const QString& from, const QString& to) {
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) return true;
    if (errno != EXDEV) return false;
    // Another file system: the copy must be whole before the original goes.
    QFile in(from);
    QSaveFile out(to);
    if (!vantrel::OpenReadableFile(in) || !out.open(QIODevice::WriteOnly)) return false;
    char buf[65536];
    for (;;) {
        const qint64 n = in.read(buf, sizeof buf);
        if (n < 0) return false;
        if (n == 0) break;
        if (out.write(buf, n) != n) return false;
    }
    if (!out.commit()) return false;
    in.close();
    return QFile::remove(from);
}

void RenameBackupFileWithDialog(QWidget* owner, const QString& backupPath) {
    QFileDialog dialog(owner, QStringLiteral("Save Backup Data Dialog"), BackupFileName(),
                       QStringLiteral("Data Files (*.ZVD)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // A name typed without an ending gets ".zvd" before the overwrite question is asked.
    dialog.setDefaultSuffix(QStringLiteral("zvd"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return; // the backup stays
    const QString chosen = dialog.selectedFiles().constFirst();
    const QString target = RecoveredBackupName(chosen);
    if (QFileInfo(target).absoluteFilePath() == QFileInfo(backupPath).absoluteFilePath()) return;
    if (!MoveFile(backupPath, target))
        vantrel::MessageBox(owner, LoadString(IDS_COULD_NOT_SAVE), LoadString(IDS_FILE_ERROR),
                            vantrel::MB_OK | vantrel::MB_ICONEXCLAMATION);
}

namespace {
int AskAboutBackup(CBackupHost& host) {
    return vantrel::MessageBox(host.MessageOwner(), LoadString(IDS_BACKUP_EXISTS), LoadString(IDS_BACKUP_CAPTION),
                               vantrel::MB_YESNO | vantrel::MB_ICONQUESTION);
}
} // namespace

StartUpCommand RecoverAtStartUp(CBackupHost& host, bool automated, bool commandLineOpensFile, bool loadPrevious,
                                const QString& lastDataFile) {
    StartUpCommand cmd;
    if (automated) return cmd;
    QString candidate = lastDataFile;
    if (BackupFileExists()) {
        const QString backup = BackupFilePath();
        const int answer = AskAboutBackup(host);
        // A signal ended the question: the backup stays for the next start, and start-up ends.
        if (vantrel::TerminationRequested()) return cmd;
        if (answer == vantrel::IDYES) {
            host.RenameBackupFile(backup);
            // Load Previous Setup then opens the backup only while it is still there.
            candidate = backup;
        } else {
            QFile::remove(backup);
        }
    }
    if (loadPrevious && !commandLineOpensFile) {
        if (QFileInfo(candidate).isFile()) {
            cmd.kind = StartUpCommand::OpenFile;
            cmd.path = candidate;
        } else {
            cmd.kind = StartUpCommand::NewDocument;
        }
    }
    return cmd;
}

void StopBackup(CBackupHost& host) {
    if (!host.IsBackupOn()) return;
    host.ReloadPreferences();
    host.SwitchBackupOff();
    if (!BackupFileExists()) return;
    if (AskAboutBackup(host) != vantrel::IDYES) return; // kept for the next start
    // The backup is the only copy of the unsaved work until the document was saved.
    if (host.SaveAs()) QFile::remove(BackupFilePath());
}
