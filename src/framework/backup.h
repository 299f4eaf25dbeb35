#pragma once
// The timed backup: while the document has unsaved changes, every BACKUPINTERVAL minutes of
// ticks of the 6-second backup timer write the whole document to "Vantrel.bak" in the current
// directory (a data file, written like every save: the old backup is replaced only by a
// complete new one). At start-up a backup left behind by an earlier run is offered for saving;
// at closing the backup is switched off and offered once more.
#include <QString>
#include <algorithm>
#include <cstdint>

class QWidget;

constexpr unsigned BACKUP_TICK_MS = 6000;
constexpr std::uint16_t BACKUP_INTERVAL_MIN = 1;
constexpr std::uint16_t BACKUP_INTERVAL_MAX = 120;

enum : unsigned {
    IDS_BACKUP_EXISTS = 10379,  // "Automatic backup file exists\nSave data"
    IDS_BACKUP_CAPTION = 10380, // "Backup File"
};

// The interval is in minutes, as the backup dialog says: ten 6-second ticks with unsaved
// changes make one minute. (Counted in bare ticks, an interval of 1 "minute" wrote the whole
// document every 6 seconds.)
constexpr std::uint32_t BACKUP_TICKS_PER_MINUTE = 60000 / BACKUP_TICK_MS;

// One backup-timer tick on `count`: true when the backup is due now (the count then starts
// again), that is after `interval` minutes of ticks that found unsaved changes. A tick without
// unsaved changes leaves the count as it is; interval 0 never backs up. The count is 16-bit; a longer interval than it can
// count waits for the longest it can.
inline bool BackupCountTick(std::uint16_t& count, bool modified, std::uint16_t interval) {
    if (!modified || interval == 0) return false;
    ++count;
    const std::uint32_t due = std::min<std::uint32_t>(std::uint32_t(interval) * BACKUP_TICKS_PER_MINUTE, 0xFFFF);
    if (count < due) return false;
    count = 0;
    return true;
}

// Counts the backup-timer ticks that found unsaved changes.
class CBackupCounter {
public:
    bool Tick(bool modified, std::uint16_t interval) { return BackupCountTick(m_count, modified, interval); }
    void Reset() { m_count = 0; }
    std::uint16_t Count() const { return m_count; }

private:
    std::uint16_t m_count = 0;
};

// The backup file in the current directory, as an absolute path.
QString BackupFilePath();
bool BackupFileExists();

// The name a recovered backup is saved under: the chosen name with its extension replaced by
// "zvd", or ".zvd" appended when it has none.
QString RecoveredBackupName(const QString& chosen);

// Moves `from` to `to`, replacing `to`; across file systems the file is copied completely
// before `from` is removed. False when `from` is still where it was.
bool MoveFile(const QString& from, const QString& to);

// What the backup's questions need of the main frame.
class CBackupHost {
public:
    virtual ~CBackupHost() = default;
    virtual QWidget* MessageOwner() { return nullptr; }
    // The save dialog for a recovered backup ("Save Backup Data Dialog"); moves the backup.
    virtual void RenameBackupFile(const QString& backupPath) = 0;
    // Closing: backup currently on; switch it off (and stop its timer); read the preferences
    // again from the store; File Save As, true when the document was saved.
    virtual bool IsBackupOn() = 0;
    virtual void SwitchBackupOff() = 0;
    virtual void ReloadPreferences() = 0;
    virtual bool SaveAs() = 0;
};

// The save dialog for a recovered backup, then the move. A move that fails is reported.
void RenameBackupFileWithDialog(QWidget* owner, const QString& backupPath);

// The command start-up runs after the backup question and Load Previous Setup.
struct StartUpCommand {
    enum Kind { Unchanged, OpenFile, NewDocument };
    Kind kind = Unchanged;
    QString path;
};

// Start-up, once the main window exists: unless the program was started for automation, a
// backup left in the current directory is offered for saving (No deletes it); then with Load
// Previous Setup on and no file named on the command line the last data file is opened, or a
// new document made when it no longer exists.
StartUpCommand RecoverAtStartUp(CBackupHost& host, bool automated, bool commandLineOpensFile, bool loadPrevious,
                                const QString& lastDataFile);

// The backup side of closing: with backup on, the preferences are read again, the backup is
// switched off and an existing backup file offered for saving. It is deleted only once the
// document was saved; otherwise it stays for the next start.
void StopBackup(CBackupHost& host);
