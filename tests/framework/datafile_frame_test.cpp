// The container through the main frame: windows made from a file, the document swap, the
// backup timer that a file switches.
#include "framefixture.h"

#include "framework/datafile.h"
#include "framework/fileprogress.h"
#include "framework/updatecodes.h"
#include "platform/core/settings.h"

#include <QDir>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiSubWindow>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

using frametest::FrameFixture;

namespace {
// A document whose section is its header and one block, as the measurement document's starts.
class SectionDoc : public frametest::FakeDoc {
public:
    // Blocks of 60000 bytes written after the record, so a save takes long enough to report.
    int padding = 0;
    bool SaveSection(DataFileContext* ctx) override {
        const std::uint32_t v = 7;
        if (!CDataCrc16::WriteSectionHeader(ctx, WK_FGDAQ) || CDataCrc16::WriteRecord(ctx, v) == 0) return false;
        const QByteArray pad(60000, 'p');
        for (int i = 0; i < padding; ++i)
            if (CDataCrc16::WriteBlock(ctx, pad.constData(), std::size_t(pad.size())) == 0) return false;
        return true;
    }
    int LoadSection(DataFileContext* ctx) override {
        std::uint32_t v = 0;
        return CDataCrc16::ReadRecord(ctx, v) != 0 && v == 7 ? 1 : 0;
    }
};

// The fixture's frame with documents that write their section.
struct Fixture : FrameFixture<> {
    std::vector<std::unique_ptr<CZelkMultiDocTemplate>> own;
    Fixture() {
        for (int kind : {int(WK_LIVE), int(WK_RUDUROVFILE), int(WK_EDITNOTE)}) {
            const WindowKindEntry* e = frame.GetWindowKindEntry(kind);
            own.push_back(std::make_unique<CZelkMultiDocTemplate>(
                static_cast<unsigned>(100 + kind), QString(), [] { return std::make_unique<SectionDoc>(); },
                [kind] { return new frametest::TestView(static_cast<std::uint16_t>(kind)); }));
            frame.SetWindowKind(kind, own.back().get(), e->nMaxWindows, e->nRefusalId);
        }
    }
};

std::vector<int> Kinds(CZelkDoc* doc) {
    std::vector<int> out;
    if (doc)
        for (CZelkView* v : doc->GetViews()) out.push_back(v->GetWindowKind());
    return out;
}
} // namespace

TEST(DataFileThroughFrame, SavedWindowsReopenAndDamageKeepsTheDocument) {
    QTemporaryDir dir;
    Fixture f;
    CZelkDoc* first = f.Open(WK_LIVE);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(f.frame.OpenNewWindow(WK_EDITNOTE), nullptr);
    const QString path = dir.filePath("two.zvd");
    ASSERT_TRUE(f.frame.SaveDataFile(path));
    EXPECT_EQ(first->GetTitle(), path);

    CZelkDoc* second = f.frame.OpenDataFile(path);
    ASSERT_NE(second, nullptr) << f.boxes.texts().join(" / ").toStdString();
    EXPECT_EQ(f.frame.GetCurrentDocument(), second);
    EXPECT_EQ(Kinds(second), (std::vector<int>{WK_LIVE, WK_EDITNOTE}));
    EXPECT_EQ(f.frame.GetMdiClient()->subWindowList().size(), 2);

    // The same file with its last view block damaged: refused, and the document stays.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    bytes[bytes.size() - 1] = static_cast<char>(bytes[bytes.size() - 1] ^ 0x5A);
    file.seek(0);
    file.write(bytes);
    file.close();
    f.boxes.calls.clear();
    EXPECT_EQ(f.frame.OpenDataFile(path), nullptr);
    EXPECT_EQ(f.boxes.texts(), QStringList{"Could not read file"});
    EXPECT_EQ(f.frame.GetCurrentDocument(), second);
    EXPECT_EQ(Kinds(second), (std::vector<int>{WK_LIVE, WK_EDITNOTE}));
    EXPECT_EQ(f.frame.GetMdiClient()->subWindowList().size(), 2);
}

// While a file is written the windows paint, and so posted messages arrive: those that would
// change the document (the end of a multi-sample run) wait until the file is done.
TEST(DataFileThroughFrame, MessagesThatChangeTheDocumentWaitForTheFile) {
    QTemporaryDir dir;
    Fixture f;
    auto* doc = static_cast<SectionDoc*>(f.Open(WK_LIVE));
    ASSERT_NE(doc, nullptr);
    doc->padding = 10;
    int doneDuringSave = -1;
    CFileProgress::SetHook([&](std::int64_t, std::int64_t) {
        if (doneDuringSave < 0) {
            CZelkFrame::PostFrameMessage(WM_ACQUISITIONDONE, 0, 0);
            QCoreApplication::sendPostedEvents();
            doneDuringSave = doc->done;
        }
        return true;
    });
    ASSERT_TRUE(f.frame.SaveDataFile(dir.filePath("padded.zvd")));
    CFileProgress::SetHook({});
    EXPECT_EQ(doneDuringSave, 0);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(doc->done, 1);
}

TEST(DataFileThroughFrame, LoadedFileSwitchesTheBackupTimer) {
    QTemporaryDir dir;
    Fixture f;
    ASSERT_NE(f.Open(WK_LIVE), nullptr);
    const QString off = dir.filePath("off.zvd");
    f.frame.m_bBackup = 0;
    ASSERT_TRUE(f.frame.SaveDataFile(off));
    const QString on = dir.filePath("on.zvd");
    f.frame.m_bBackup = 1;
    f.frame.m_nBackupInterval = 10;
    ASSERT_TRUE(f.frame.SaveDataFile(on));

    f.frame.StartBackupTimer();
    ASSERT_TRUE(f.frame.IsTimerRunning(TIMER_BACKUP));
    ASSERT_NE(f.frame.OpenDataFile(off), nullptr);
    EXPECT_FALSE(f.frame.IsTimerRunning(TIMER_BACKUP));
    EXPECT_EQ(f.frame.m_bBackup, 0);
    ASSERT_NE(f.frame.OpenDataFile(on), nullptr);
    EXPECT_TRUE(f.frame.IsTimerRunning(TIMER_BACKUP));
    f.frame.KillTimer(TIMER_BACKUP);
}

namespace {
// The file saved from a document with a video and a notes window, and its bytes.
QByteArray SavedTwoWindows(Fixture& f, const QString& path) {
    EXPECT_NE(f.Open(WK_LIVE), nullptr);
    EXPECT_NE(f.frame.OpenNewWindow(WK_EDITNOTE), nullptr);
    EXPECT_TRUE(f.frame.SaveDataFile(path));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

void Rewrite(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The first view section: after the header (40), the frame's section (6 + 6 + 48) and the
// document's (6 + 6 + 4).
constexpr qsizetype kFirstViewSection = 40 + 60 + 16;
} // namespace

TEST(DataFileThroughFrame, ASectionHeaderWithoutLengthSwallowsNoSectionAfterIt) {
    // A section header has 0xFFFF where a block has its length: skipping that many bytes took
    // every view section after it.
    for (std::uint16_t kind : {0, 10, 12, 27}) {
        SCOPED_TRACE(kind);
        QTemporaryDir dir;
        Fixture f;
        const QString path = dir.filePath("views.zvd");
        QByteArray bytes = SavedTwoWindows(f, path);
        const char header[6] = {char(kind & 0xFF), char(kind >> 8), '\xFF', '\xFF', '\xFF', '\xFF'};
        bytes.insert(kFirstViewSection, header, 6);
        Rewrite(path, bytes);
        CZelkDoc* doc = f.frame.OpenDataFile(path);
        ASSERT_NE(doc, nullptr) << f.boxes.texts().join(" / ").toStdString();
        EXPECT_EQ(Kinds(doc), (std::vector<int>{WK_LIVE, WK_EDITNOTE}));
    }
}

TEST(DataFileThroughFrame, AFailedLoadPutsTheMainWindowBackAndWritesNothing) {
    QTemporaryDir dir;
    Fixture f;
    const QString path = dir.filePath("damaged.zvd");
    f.frame.m_bBackup = 1;
    f.frame.m_nBackupInterval = 10;
    QByteArray bytes = SavedTwoWindows(f, path);
    f.frame.m_bBackup = 0;
    bytes[bytes.size() - 1] = static_cast<char>(bytes[bytes.size() - 1] ^ 0x5A);
    Rewrite(path, bytes);

    // A window that does not fit the screen, where the user put it.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect kept(screen.x() - 30, screen.y() + 20, screen.width() + 200, screen.height() + 100);
    f.frame.setGeometry(kept);
    const QRect geometry = f.frame.geometry();
    // An older version's stale backup in the working directory, which starting a backup deletes.
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    QFile stale(QStringLiteral("DAZIZURI.BAK"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    auto settings = vantrel::OpenSettings();
    std::map<QString, QVariant> before;
    for (const QString& key : settings->allKeys()) before[key] = settings->value(key);

    f.boxes.calls.clear();
    EXPECT_EQ(f.frame.OpenDataFile(path), nullptr);
    EXPECT_EQ(f.boxes.texts(), QStringList{"Could not read file"});
    EXPECT_EQ(f.frame.geometry(), geometry);
    EXPECT_TRUE(stale.exists());
    QDir::setCurrent(cwd);
    settings = vantrel::OpenSettings();
    std::map<QString, QVariant> after;
    for (const QString& key : settings->allKeys()) after[key] = settings->value(key);
    EXPECT_EQ(after, before);
}

namespace {
// A document that writes the status bar as the measurement document does: its own panes from
// the moment it is made, and what it works out again for the kept document after a refusal.
class PaneDoc : public SectionDoc {
public:
    PaneDoc() { Write(QStringLiteral("file")); }
    void ShowKeptState() override { Write(QStringLiteral("worked out")); }
    static void Write(const QString& text) {
        for (int i = 1; i < 6; ++i)
            if (QLabel* pane = CZelkFrame::Main()->GetPane(i)) pane->setText(text + QString::number(i));
    }
};
} // namespace

TEST(DataFileThroughFrame, ARefusedFileLeavesTheActiveWindowAndTheStatusBarAsTheyWere) {
    QTemporaryDir dir;
    Fixture f;
    const QString path = dir.filePath("damaged.zvd");
    QByteArray bytes = SavedTwoWindows(f, path);
    bytes[bytes.size() - 1] = static_cast<char>(bytes[bytes.size() - 1] ^ 0x5A);
    Rewrite(path, bytes);
    // The file's document is made by the profile window's template.
    f.own.push_back(std::make_unique<CZelkMultiDocTemplate>(
        100 + WK_RUDUROVFILE, QString(), [] { return std::make_unique<PaneDoc>(); },
        [] { return new frametest::TestView(WK_RUDUROVFILE); }));
    f.frame.SetWindowKind(WK_RUDUROVFILE, f.own.back().get(), 1, 0);

    QMdiSubWindow* active = f.Current();
    ASSERT_NE(active, nullptr);
    for (int i = 1; i < 6; ++i) f.frame.GetPane(i)->setText(QStringLiteral("kept %1").arg(i));
    QPalette palette = f.frame.statusBar()->palette();
    palette.setColor(QPalette::Window, Qt::green);
    f.frame.statusBar()->setPalette(palette);
    f.frame.statusBar()->setAutoFillBackground(true);

    f.boxes.calls.clear();
    EXPECT_EQ(f.frame.OpenDataFile(path), nullptr);
    EXPECT_EQ(f.boxes.texts(), QStringList{"Could not read file"});
    // The workspace activated another window when the file's windows went.
    EXPECT_EQ(f.frame.GetMdiClient()->activeSubWindow(), active);
    for (int i = 1; i < 6; ++i) EXPECT_EQ(f.frame.GetPane(i)->text(), QStringLiteral("kept %1").arg(i));
    EXPECT_EQ(f.frame.statusBar()->palette().color(QPalette::Window), QColor(Qt::green));
    EXPECT_TRUE(f.frame.statusBar()->autoFillBackground());
}
