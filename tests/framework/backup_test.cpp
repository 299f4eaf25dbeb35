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

using vantrel::test::ScriptedMessageBoxes;

TEST(BackupCounter, CountsOnlyTicksWithUnsavedChanges) {
    CBackupCounter counter;
    struct Tick {
        bool modified;
        bool due;
        std::uint16_t count;
    };
    const Tick ticks[] = {
        {true, false, 1}, {false, false, 1}, {true, false, 2}, {false, false, 2},
        {true, true, 0},  {true, false, 1},  {true, false, 2}, {true, true, 0},
    };
    int i = 0;
    for (const Tick t : ticks) {
        EXPECT_EQ(counter.Tick(t.modified, 3), t.due) << "tick " << i;
        EXPECT_EQ(counter.Count(), t.count) << "tick " << i;
        ++i;
    }
    // The default interval: with changes all the time, every tenth 6-second tick (60 s).
    counter.Reset();
    int backups = 0;
    for (int t = 0; t < 100; ++t) backups += counter.Tick(true, 10);
    EXPECT_EQ(backups, 10);
}

TEST(BackupNames, RecoveredBackupTakesTheDataFileEnding) {
    struct Case {
        const char* chosen;
        const char* saved;
    };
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
    QTemporaryDir dir;
    QString old = QDir::currentPath();
    void SetUp() override { ASSERT_TRUE(dir.isValid() && QDir::setCurrent(dir.path())); }
    void TearDown() override { QDir::setCurrent(old); }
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
    void RenameBackupFile(const QString& path) override {
        renamed << path;
        if (moveOnRename) MoveFile(path, "saved.zvd");
    }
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
        QFile::remove("Vantrel.bak");
        QFile::remove("saved.zvd");
        if (c.backupThere) Make("Vantrel.bak");
        FakeBackupHost host;
        host.moveOnRename = c.moves;
        ScriptedMessageBoxes boxes({c.answer});
        const StartUpCommand cmd = RecoverAtStartUp(host, c.automated, c.cmdOpens, c.loadPrevious, last);
        EXPECT_EQ(cmd.kind, c.kind);
        EXPECT_EQ(cmd.path, c.path);
        EXPECT_EQ(QFile::exists("Vantrel.bak"), c.backupAfter);
        ASSERT_EQ(boxes.calls.size(), std::size_t(c.questions));
        if (c.questions) {
            EXPECT_EQ(boxes.calls[0].text, QString("Automatic backup file exists\nSave data"));
            EXPECT_EQ(boxes.calls[0].caption, QString("Backup File"));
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
    ASSERT_TRUE(MoveFile("Vantrel.bak", "kept.zvd"));
    QFile f("kept.zvd");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("new backup"));
    EXPECT_FALSE(QFile::exists("Vantrel.bak"));
    EXPECT_FALSE(MoveFile("absent", "kept.zvd"));
}

TEST(BackupDialog, ArrowsStepTheIntervalWithinRange) {
    CPrefBackupDlg dlg(true, 119);
    EXPECT_TRUE(dlg.BackupOnBox()->isChecked());
    EXPECT_EQ(dlg.IntervalEdit()->text(), QString("119"));
    dlg.IntervalScroll()->triggerAction(QAbstractSlider::SliderSingleStepSub); // up arrow
    dlg.IntervalScroll()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(dlg.IntervalEdit()->text(), QString("120"));
    dlg.IntervalEdit()->setText("2");
    for (int i = 0; i < 3; ++i) dlg.IntervalScroll()->triggerAction(QAbstractSlider::SliderSingleStepAdd); // down
    EXPECT_EQ(dlg.IntervalEdit()->text(), QString("1"));

    ScriptedMessageBoxes boxes;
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
    EXPECT_EQ(dlg.m_nInterval, 45);
    EXPECT_FALSE(dlg.m_bBackup);
}
