/*
 * Checks the automatic backup logic: a counter that decides from six-second ticks when a backup is
 * due, the name under which a recovered backup is saved, the start-up question about a leftover
 * backup file, a file move that replaces its target, and the backup preference dialog. The
 * start-up tests run in a temporary current directory, because the backup file lives in the
 * current directory. A fake host records rename requests and can move the backup away. Message
 * boxes are scripted, so each test supplies the answers and then counts the questions asked.
 */
#include "framework/backup.h"
#include "framework/prefbackupdlg.h"
#include "support/testsupport.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

using vantrel::test::ScriptedMessageBoxes;

// The interval is in minutes, as the dialog says: ten 6-second ticks that found unsaved changes
// make a minute; ticks without changes count nothing.
TEST(BackupCounter, CountsMinutesOfTicksWithUnsavedChanges) {
    // Tick takes whether there were unsaved changes and the interval in minutes, and returns true
    // when a backup is due.
    CBackupCounter counter;
    std::vector<int> dueAt;
    for (int t = 1; t <= 25; ++t) {
        // Odd ticks up to 11 have changes, and every tick from 13 on does too.
        const bool modified = t % 2 == 1 || t > 12; // changes only now and then, then all the time
        if (counter.Tick(modified, 1)) dueAt.push_back(t);
    }
    // Ticks 1, 3, .., 11 and 13.. 16 make the first ten with changes; 17 to 26 the next ten.
    EXPECT_EQ(dueAt, (std::vector<int>{16}));
    // Ticks 17 to 25 are nine more ticks with changes after the backup at 16, and the counter
    // holds them.
    EXPECT_EQ(counter.Count(), 9);
    // A tick without changes neither fires nor counts.
    EXPECT_FALSE(counter.Tick(false, 1));
    EXPECT_EQ(counter.Count(), 9);

    struct Case {
        std::uint16_t interval;
        int ticks;
        int backups;
    };
    // With changes all the time: the default 10 minutes over 100 minutes, the longest 120 over
    // 4 hours, and an interval of 0 (backup off) never.
    for (const Case c : {Case{10, 1000, 10}, Case{120, 2400, 2}, Case{1, 600, 60}, Case{0, 600, 0}}) {
        // Reset clears the count, so each case starts from zero.
        counter.Reset();
        int backups = 0;
        // Interval 10 needs 100 ticks with changes per backup, so 1000 ticks give 10; 120 needs
        // 1200, giving 2 in 2400; 1 needs 10, giving 60 in 600.
        for (int t = 0; t < c.ticks; ++t) backups += counter.Tick(true, c.interval);
        EXPECT_EQ(backups, c.backups) << c.interval;
    }
}

TEST(BackupNames, RecoveredBackupTakesTheDataFileEnding) {
    struct Case {
        const char* chosen;
        const char* saved;
    };
    // The ending is replaced whatever its case and added when missing, and a dot in a directory
    // name is not taken for an ending.
    for (const Case c : {Case{"/d/run1", "/d/run1.zvd"},
                         {"/d/run1.txt", "/d/run1.zvd"},
                         {"/d/run1.ZVD", "/d/run1.zvd"},
                         {"/d.x/run1", "/d.x/run1.zvd"},
                         {"/d/Vantrel.bak", "/d/Vantrel.zvd"}})
        EXPECT_EQ(RecoveredBackupName(c.chosen), QString(c.saved)) << c.chosen;
}

namespace {

// Runs each test in a directory of its own: the backup lives in the current directory.
class InTempDir : public ::testing::Test {
protected:
    // QTemporaryDir removes the directory and its contents when the fixture is destroyed.
    QTemporaryDir dir;
    // Read at construction, before SetUp changes the directory, so TearDown can return to it.
    QString old = QDir::currentPath();
    void SetUp() override { ASSERT_TRUE(dir.isValid() && QDir::setCurrent(dir.path())); }
    void TearDown() override { QDir::setCurrent(old); }
    // Writes a small file into the current directory; its content matters only in the move test.
    static void Make(const QString& name, const QByteArray& bytes = "backup") {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

class FakeBackupHost : public CBackupHost {
public:
    QStringList renamed;
    bool moveOnRename = false;
    // Records each rename request; with moveOnRename set, the backup is moved to saved.zvd, so
    // start-up finds it gone afterwards.
    void RenameBackupFile(const QString& path) override {
        renamed << path;
        if (moveOnRename) MoveFile(path, "saved.zvd");
    }
    // The other host calls do nothing here.
    bool IsBackupOn() override { return false; }
    void SwitchBackupOff() override {}
    void ReloadPreferences() override {}
    bool SaveAs() override { return false; }
};

} // namespace

using StartUpTest = InTempDir;

TEST_F(StartUpTest, BackupQuestionAndLoadPreviousSetup) {
    const QString backup = QDir::current().absoluteFilePath("Vantrel.bak");
    Make("last.zvd");
    const QString last = QDir::current().absoluteFilePath("last.zvd");
    struct Case {
        const char* name;
        bool backupThere;
        int answer;
        bool moves;
        bool automated;
        bool cmdOpens;
        bool loadPrevious;
        StartUpCommand::Kind kind;
        QString path;
        bool backupAfter;
        int questions;
    };
    const Case cases[] = {
        {"yes, dialog cancelled: the backup opens", true, vantrel::IDYES, false, false, false, true,
         StartUpCommand::OpenFile, backup, true, 1},
        {"yes, backup moved away: new document",
         true,
         vantrel::IDYES,
         true,
         false,
         false,
         true,
         StartUpCommand::NewDocument,
         {},
         false,
         1},
        {"no deletes the backup; the last file opens", true, vantrel::IDNO, false, false, false, true,
         StartUpCommand::OpenFile, last, false, 1},
        {"no load previous", true, vantrel::IDNO, false, false, false, false, StartUpCommand::Unchanged, {}, false, 1},
        {"command line names a file", false, 0, false, false, true, true, StartUpCommand::Unchanged, {}, false, 0},
        {"automation asks nothing", true, 0, false, true, false, true, StartUpCommand::Unchanged, {}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a backup or a moved file, so nothing carries over from the case
        // before.
        QFile::remove("Vantrel.bak");
        QFile::remove("saved.zvd");
        if (c.backupThere) Make("Vantrel.bak");
        FakeBackupHost host;
        host.moveOnRename = c.moves;
        ScriptedMessageBoxes boxes({c.answer});
        // The flags are automation, a file named on the command line, and load-previous, followed
        // by the path of the last data file.
        const StartUpCommand cmd = RecoverAtStartUp(host, c.automated, c.cmdOpens, c.loadPrevious, last);
        EXPECT_EQ(cmd.kind, c.kind);
        EXPECT_EQ(cmd.path, c.path);
        EXPECT_EQ(QFile::exists("Vantrel.bak"), c.backupAfter);
        ASSERT_EQ(boxes.calls.size(), std::size_t(c.questions));
        if (c.questions) {
            EXPECT_EQ(boxes.calls[0].text, QString("Automatic backup file exists\nSave data"));
            EXPECT_EQ(boxes.calls[0].caption, QString("Backup File"));
            // Only a Yes answer asks the host to rename, once, with the backup's absolute path.
            EXPECT_EQ(host.renamed, c.answer == vantrel::IDYES ? QStringList{backup} : QStringList{});
        }
    }
    // A last data file that no longer exists gives a new document.
    QFile::remove("last.zvd");
    FakeBackupHost host;
    EXPECT_EQ(RecoverAtStartUp(host, false, false, true, last).kind, StartUpCommand::NewDocument);
}

TEST_F(StartUpTest, MoveReplacesTheTarget) {
    Make("Vantrel.bak", "new backup");
    Make("kept.zvd", "older");
    // The target already exists, and the move still succeeds by overwriting it.
    ASSERT_TRUE(MoveFile("Vantrel.bak", "kept.zvd"));
    QFile f("kept.zvd");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("new backup"));
    EXPECT_FALSE(QFile::exists("Vantrel.bak"));
    // Moving a file that does not exist fails.
    EXPECT_FALSE(MoveFile("absent", "kept.zvd"));
}

TEST(BackupDialog, ArrowsStepTheIntervalWithinRange) {
    CPrefBackupDlg dlg(true, 119);
    EXPECT_TRUE(dlg.BackupOnBox()->isChecked());
    EXPECT_EQ(dlg.IntervalEdit()->text(), QString("119"));
    // The up arrow is the subtract step and raises the interval; the second step holds at 120, the
    // maximum.
    dlg.IntervalScroll()->triggerAction(QAbstractSlider::SliderSingleStepSub); // up arrow
    dlg.IntervalScroll()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(dlg.IntervalEdit()->text(), QString("120"));
    dlg.IntervalEdit()->setText("2");
    // Three down steps from 2 stop at 1, the minimum.
    for (int i = 0; i < 3; ++i) dlg.IntervalScroll()->triggerAction(QAbstractSlider::SliderSingleStepAdd); // down
    EXPECT_EQ(dlg.IntervalEdit()->text(), QString("1"));

    ScriptedMessageBoxes boxes;
    // Input that is out of range, empty or not a number makes accept refuse, with one message box
    // each time.
    for (const char* bad : {"0", "121", "", "x5"}) {
        dlg.IntervalEdit()->setText(bad);
        dlg.accept();
        EXPECT_NE(dlg.result(), QDialog::Accepted) << bad;
    }
    EXPECT_EQ(boxes.calls.size(), 4u);
    EXPECT_EQ(dlg.m_nInterval, 119); // unchanged by refused input
    dlg.IntervalEdit()->setText("45");
    dlg.BackupOnBox()->setChecked(false);
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // A valid interval and the unchecked box are stored once accept succeeds.
    EXPECT_EQ(dlg.m_nInterval, 45);
    EXPECT_FALSE(dlg.m_bBackup);
}
