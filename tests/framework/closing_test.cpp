/*
 * Checks that QueryCloseMainWindow asks its exit questions in the right order and acts on the
 * answers. A fake host logs each callback it receives, and ScriptedMessageBoxes supplies the
 * answers and records every box shown. A Vantrel.bak file in a temporary working directory shows
 * whether the backup survives. Each table case sets the host's flags, runs the query once, then
 * compares the return value, the box texts, the callback log and the file's presence. It also
 * checks the caption and style of each kind of box.
 */
#include "framework/closing.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using vantrel::test::ScriptedMessageBoxes;

namespace {

// Each override either returns one of the public flags or appends a word to log, so the order of
// the host callbacks can be read off as the order of the log.
class FakeClosingHost : public CClosingHost {
public:
    // The defaults describe a host that prompts on exit, has backup, save-on-exit and the
    // clipboard image off, and whose SaveAs succeeds; each case overwrites the five flags it uses.
    bool prompt = true, saveOnExit = false, backupOn = false, saveAsWorks = true, clipboardImage = false;
    QStringList log;
    void RenameBackupFile(const QString&) override { log << "rename"; }
    bool IsBackupOn() override { return backupOn; }
    // Clearing backupOn as well as logging means any later IsBackupOn in the same query sees the
    // backup off, as a real host would.
    void SwitchBackupOff() override {
        backupOn = false;
        log << "backup off";
    }
    void ReloadPreferences() override { log << "reload"; }
    bool SaveAs() override {
        log << "save as";
        return saveAsWorks;
    }
    void SaveBarState() override { log << "bar state"; }
    bool IsPromptOnExit() override { return prompt; }
    bool IsSaveOnExit() override { return saveOnExit; }
    bool ClipboardHasImage() override { return clipboardImage; }
    void ClearClipboard() override { log << "clear clipboard"; }
};

// Each test runs in a fresh temporary directory made the current one. The relative name
// Vantrel.bak, written by MakeBackup and checked by the cases, therefore never touches the real
// working directory.
class ClosingTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Captured when the fixture is built, before SetUp changes directory, so TearDown can go back
    // to it.
    QString old = QDir::currentPath();
    void SetUp() override { ASSERT_TRUE(dir.isValid() && QDir::setCurrent(dir.path())); }
    void TearDown() override { QDir::setCurrent(old); }
    // Only the file's existence matters to the cases; its content is arbitrary.
    static void MakeBackup() {
        QFile f("Vantrel.bak");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("backup");
    }
};

// Box texts are compared exactly, embedded newline included.
const QString kLeaving = "Leaving already?";
const QString kBackup = "Automatic backup file exists\nSave data";
const QString kClipboard = "Do you want to clear the clipboard?";

} // namespace

TEST_F(ClosingTest, QuestionsInOrder) {
    struct Case {
        const char* name;
        // The initialiser order below follows this field order: prompt, backupOn, backupFile,
        // saveAsWorks, saveOnExit, clipboard.
        bool prompt, backupOn, backupFile, saveAsWorks, saveOnExit, clipboard;
        // Answers are consumed in order, one per box; an empty deque means the case expects no box
        // at all.
        std::deque<int> answers;
        bool closes;
        QStringList texts;
        QStringList log;
        bool backupAfter;
    };
    // Trace of "saved, then the backup goes": prompt is on, so kLeaving comes first and is
    // answered yes. The backup is on and its file exists, so kBackup follows, also answered yes.
    // The log reads bar state, reload, backup off, save as, and because SaveAs succeeds the file
    // is gone. With saveAsWorks false the same path keeps the file.
    const Case cases[] = {
        {"stay", true, true, true, true, false, true, {vantrel::IDNO}, false, {kLeaving}, {"bar state"}, true},
        {"saved, then the backup goes",
         true,
         true,
         true,
         true,
         false,
         false,
         {vantrel::IDYES, vantrel::IDYES},
         true,
         {kLeaving, kBackup},
         {"bar state", "reload", "backup off", "save as"},
         false},
        {"save failed or cancelled: the backup stays",
         false,
         true,
         true,
         false,
         false,
         false,
         {vantrel::IDYES},
         true,
         {kBackup},
         {"bar state", "reload", "backup off", "save as"},
         true},
        {"no keeps the backup for the next start",
         false,
         true,
         true,
         true,
         false,
         false,
         {vantrel::IDNO},
         true,
         {kBackup},
         {"bar state", "reload", "backup off"},
         true},
        {"backup on without a file",
         false,
         true,
         false,
         true,
         false,
         false,
         {},
         true,
         {},
         {"bar state", "reload", "backup off"},
         false},
        {"backup off leaves a file alone", false, false, true, true, false, false, {}, true, {}, {"bar state"}, true},
        {"save setup and clear the clipboard",
         false,
         false,
         false,
         true,
         true,
         true,
         {vantrel::IDYES},
         true,
         {kClipboard},
         {"bar state", "save as", "clear clipboard"},
         false},
        {"clipboard kept",
         false,
         false,
         false,
         true,
         false,
         true,
         {vantrel::IDNO},
         true,
         {kClipboard},
         {"bar state"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases share the directory, so any backup left by the previous case is removed before
        // this one decides whether to create one.
        QFile::remove("Vantrel.bak");
        if (c.backupFile) MakeBackup();
        FakeClosingHost host;
        host.prompt = c.prompt;
        host.backupOn = c.backupOn;
        host.saveAsWorks = c.saveAsWorks;
        host.saveOnExit = c.saveOnExit;
        host.clipboardImage = c.clipboard;
        ScriptedMessageBoxes boxes(c.answers);
        // The query's result must match, then the questions asked, the callbacks made and what
        // became of the backup file.
        EXPECT_EQ(QueryCloseMainWindow(host), c.closes);
        EXPECT_EQ(boxes.texts(), c.texts);
        EXPECT_EQ(host.log, c.log);
        EXPECT_EQ(QFile::exists("Vantrel.bak"), c.backupAfter);
        // Each recorded box is classified by its text; the exit and backup questions have their
        // style checked, and any other box, such as the clipboard question, is checked for its
        // caption only.
        for (const auto& call : boxes.calls) {
            if (call.text == kLeaving) {
                EXPECT_EQ(call.caption, QString("Program Terminating"));
                EXPECT_EQ(call.type, unsigned(vantrel::MB_YESNO | vantrel::MB_ICONEXCLAMATION));
            } else if (call.text == kBackup) {
                EXPECT_EQ(call.caption, QString("Backup File"));
                EXPECT_EQ(call.type, unsigned(vantrel::MB_YESNO | vantrel::MB_ICONQUESTION));
            } else {
                EXPECT_EQ(call.caption, QString("Program Terminating"));
            }
        }
    }
}
