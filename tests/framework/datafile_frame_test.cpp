// The container through the main frame: windows made from a file, the document swap, the
// backup timer that a file switches.
#include "framefixture.h"

#include "framework/datafile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using frametest::FrameFixture;

namespace {
// A document whose section is its header and one block, as the measurement document's starts.
class SectionDoc : public frametest::FakeDoc {
public:
    bool SaveSection(DataFileContext* ctx) override {
        const std::uint32_t v = 7;
        return CDataCrc16::WriteSectionHeader(ctx, WK_FGDAQ) && CDataCrc16::WriteRecord(ctx, v) != 0;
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
