// File Save and Save As of the measurement document through the main frame: the file the
// document was opened from or saved as is the one Save writes, a failed save changes no name,
// the file asked about before it is replaced is the one written, and long saves and opens can be
// cancelled.
#include "document/docfixture.h"
#include "document/files/fileframe.h"
#include "framework/datafile.h"
#include "framework/fileprogress.h"
#include "framework/preferences.h"
#include "framework/windowtimers.h"
#include "framework/zelkframe.h"
#include "framework/zelkview.h"
#include "document/vantreldoc.h"
#include "platform/ui/filedialog.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using vantrel::test::ScriptedMessageBoxes;

using filetest::Frame;

// The Save As dialog answered with `path` and the file type `filter`; counts the dialogs.
struct SaveAsAnswer {
    QString path, filter = QStringLiteral("Data Files (*.zvd)");
    int asked = 0;
    vantrel::FileDialogCall seen;
    SaveAsAnswer() {
        vantrel::SetFileDialogHook([this](const vantrel::FileDialogCall& call) {
            ++asked;
            seen = call;
            if (call.selectedFilter) *call.selectedFilter = filter;
            return path;
        });
    }
    ~SaveAsAnswer() { vantrel::SetFileDialogHook({}); }
};

class FileCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    }
    void TearDown() override { qunsetenv("TMPDIR"); }
    QString Path(const char* name) const { return QDir(tmp.path()).filePath(QString::fromLatin1(name)); }
    static QByteArray Read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void Write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QTemporaryDir tmp;
    docfixture::NullTimers timers;
};

} // namespace

TEST_F(FileCommands, SaveWritesTheFileTheDocumentWasSavedAsOrOpenedFrom) {
    ScriptedMessageBoxes boxes;
    Frame f;
    CVantrelDoc* doc = f.New();
    ASSERT_NE(doc, nullptr);
    // A new document is Untitled, and the caption says so.
    EXPECT_EQ(doc->GetTitle(), "Untitled");
    f.frame.UpdateCommandStates();
    EXPECT_EQ(f.frame.windowTitle(), "Vantrel - Untitled");

    // Save of an Untitled document asks for a name, with none offered.
    SaveAsAnswer answer;
    const QString t1 = Path("t1.zvd");
    answer.path = t1;
    doc->SetModifiedFlag(true);
    ASSERT_TRUE(doc->OnCommand(ID_FILE_SAVE));
    EXPECT_EQ(answer.asked, 1);
    EXPECT_EQ(answer.seen.initialPath, "");
    const QByteArray saved = Read(t1);
    ASSERT_FALSE(saved.isEmpty()) << boxes.texts().join(" / ").toStdString();
    EXPECT_EQ(doc->GetPathName(), t1);
    EXPECT_EQ(doc->GetTitle(), t1);
    EXPECT_EQ(f.frame.GetRecentFiles(), QStringList{t1});
    EXPECT_FALSE(doc->IsModified());

    // Changed and saved again: the same file is written, no dialog.
    Write(t1, "stale");
    doc->SetModifiedFlag(true);
    ASSERT_TRUE(doc->OnCommand(ID_FILE_SAVE));
    EXPECT_EQ(answer.asked, 1);
    EXPECT_EQ(Read(t1), saved);
    EXPECT_FALSE(doc->IsModified());
    // Save As offers the file's name less its extension.
    answer.path.clear();
    ASSERT_TRUE(doc->OnCommand(ID_FILE_SAVE_AS));
    EXPECT_EQ(answer.seen.initialPath, Path("t1"));

    // Opened from the file, the new document is the file's: Save rewrites it without a dialog.
    CVantrelDoc* opened = dynamic_cast<CVantrelDoc*>(f.frame.OpenDataFile(t1));
    ASSERT_NE(opened, nullptr) << boxes.texts().join(" / ").toStdString();
    EXPECT_EQ(opened->GetPathName(), t1);
    EXPECT_EQ(opened->GetTitle(), t1);
    Write(t1, "stale");
    ASSERT_TRUE(opened->OnCommand(ID_FILE_SAVE));
    EXPECT_EQ(answer.asked, 2);
    EXPECT_EQ(Read(t1).size(), saved.size());
    EXPECT_TRUE(boxes.calls.empty()) << boxes.texts().join(" / ").toStdString();

    // Its file is the last data file once the document goes.
    f.frame.CloseAllDocuments();
    EXPECT_EQ(ReadLastDataFile(), t1);
}

TEST_F(FileCommands, AFailedSaveAsSaysWhyAndKeepsTheNameTitleAndRecentFiles) {
    ScriptedMessageBoxes boxes;
    Frame f;
    CVantrelDoc* doc = f.New();
    ASSERT_NE(doc, nullptr);
    SaveAsAnswer answer;
    const QString good = Path("good.zvd");
    answer.path = good;
    ASSERT_TRUE(doc->OnCommand(ID_FILE_SAVE_AS));
    ASSERT_EQ(f.frame.GetRecentFiles(), QStringList{good});

    // A folder that is not there: the save's own message with the system's reason.
    const QString missing = Path("missing/bad.zvd");
    answer.path = missing;
    doc->SetModifiedFlag(true);
    ASSERT_TRUE(doc->OnCommand(ID_FILE_SAVE_AS));
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].text,
              "Could not save file\n" + QDir::toNativeSeparators(missing) + "\nNo such file or directory");
    EXPECT_EQ(boxes.calls[0].caption, "File Error");
    EXPECT_EQ(doc->GetPathName(), good);
    EXPECT_EQ(doc->GetTitle(), good);
    EXPECT_EQ(f.frame.GetRecentFiles(), QStringList{good});
    EXPECT_TRUE(doc->IsModified());
    EXPECT_FALSE(QFileInfo::exists(missing));
}

// The name typed gets the chosen type's extension: the question before a file is replaced names
// the file that will be written, and only that one.
TEST_F(FileCommands, SaveAsAsksAboutExactlyTheFileItWrites) {
    Frame f;
    CVantrelDoc* doc = f.New();
    ASSERT_NE(doc, nullptr);
    const QString data = Path("good.zvd"), config = Path("good.zvc");
    Write(data, "keep");
    SaveAsAnswer answer;

    struct Case {
        const char* filter;
        const char* typed;
        int reply; // 0: no question expected
        const char* question;
        bool dataReplaced, configWritten;
    };
    const Case cases[] = {
        {"Data Files (*.zvd)", "good.zvc", vantrel::IDNO, "good.zvd already exists.\nDo you want to replace it?", false,
         false},
        {"Configuration Files (*.zvc)", "good.zvd", 0, "", false, true},
        {"Data Files (*.zvd)", "good", vantrel::IDYES, "good.zvd already exists.\nDo you want to replace it?", true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ScriptedMessageBoxes boxes(c.reply ? std::deque<int>{c.reply} : std::deque<int>{});
        answer.filter = QString::fromLatin1(c.filter);
        answer.path = Path(c.typed);
        ASSERT_TRUE(doc->OnCommand(ID_FILE_SAVE_AS));
        EXPECT_FALSE(answer.seen.confirmOverwrite);
        if (c.reply) {
            ASSERT_EQ(boxes.calls.size(), 1u);
            EXPECT_EQ(boxes.calls[0].text, QString::fromLatin1(c.question));
        } else {
            EXPECT_TRUE(boxes.calls.empty()) << boxes.texts().join(" / ").toStdString();
        }
        EXPECT_EQ(Read(data) != "keep", c.dataReplaced);
        EXPECT_EQ(QFileInfo::exists(config), c.configWritten);
    }
}

// A save or open that the user cancels leaves the old file (a save) and the document (an open)
// as they were, and says nothing.
TEST_F(FileCommands, ACancelledSaveOrOpenLeavesTheFileAndTheDocumentAsTheyWere) {
    ScriptedMessageBoxes boxes;
    Frame f;
    CVantrelDoc* doc = f.New();
    ASSERT_NE(doc, nullptr);
    const QString path = Path("big.zvd");
    std::int64_t steps = 0, total = 0;
    bool cancel = false;
    CFileProgress::SetHook([&](std::int64_t, std::int64_t t) {
        ++steps;
        total = t;
        return !cancel;
    });
    ASSERT_TRUE(f.frame.SaveDataFile(path));
    const QByteArray saved = Read(path);
    // The estimate covers the frames, nearly all of the file.
    EXPECT_GT(steps, 1);
    EXPECT_GT(total, saved.size() * 9 / 10);
    EXPECT_LE(total, saved.size());

    // A save cancelled part way: the file on disk is the one saved before.
    cancel = true;
    doc->SetModifiedFlag(true);
    EXPECT_FALSE(f.frame.SaveDataFile(Path("other.zvd")));
    EXPECT_FALSE(QFileInfo::exists(Path("other.zvd")));
    EXPECT_FALSE(f.frame.SaveDataFile(path));
    EXPECT_EQ(Read(path), saved);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->GetPathName(), path);
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("big")),
              QStringList{"big.zvd"});

    // An open cancelled part way: the document on screen stays, with its window.
    doc->SetPathName(QString());
    EXPECT_EQ(f.frame.OpenDataFile(path), nullptr);
    EXPECT_EQ(f.Doc(), doc);
    EXPECT_EQ(doc->GetViews().size(), 1u);
    EXPECT_TRUE(doc->GetPathName().isEmpty());
    EXPECT_EQ(doc->GetHoldCount(), 0);
    EXPECT_TRUE(boxes.calls.empty()) << boxes.texts().join(" / ").toStdString();
    EXPECT_FALSE(CFileProgress::Active());
    CFileProgress::SetHook({});
}

// A newer file declined goes to the application's recent-file list, which the settings store
// keeps, not only to the menu's.
TEST_F(FileCommands, ADeclinedNewerFileGoesToTheApplicationsRecentFiles) {
    Frame f;
    ASSERT_NE(f.New(), nullptr);
    QStringList added;
    f.frame.SetRecentFileSink([&](const QString& p) { added << p; });
    const QString path = Path("newer.zvd");
    ASSERT_TRUE(f.frame.SaveDataFile(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const std::uint32_t newer = 0x00030005; // lowest byte larger: newer, however the rest compares
    file.seek(32);
    file.write(reinterpret_cast<const char*>(&newer), sizeof newer);
    file.close();
    ScriptedMessageBoxes boxes({vantrel::IDNO});
    EXPECT_EQ(f.frame.OpenDataFile(path), nullptr);
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_TRUE(boxes.calls[0].text.startsWith("File version is different than expected."));
    EXPECT_EQ(added, QStringList{path});
}
