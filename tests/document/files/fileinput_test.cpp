// What a data file can do to the document and the program around it: sizes from the file are
// checked against the bytes that hold them, memory the file asks for that cannot be had fails
// the load instead of ending the program, and a rejected file leaves the settings as they were.
// This executable counts and may refuse the allocations it makes (operator new below).
#include "framework/archive.h"
#include "framework/datafile.h"
#include "framework/windowtimers.h"
#include "framework/zelkdoc.h"
#include "framework/zelkframe.h"
#include "framework/zelkview.h"
#include "document/files/docfile.h"
#include "document/files/fileframe.h"
#include "document/vantreldoc.h"
#include "platform/core/settings.h"
#include "support/testsupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <new>

// ---- allocations: the largest one seen, and a limit above which they fail ----

namespace {
std::atomic<std::size_t> g_largest{0};
std::atomic<std::size_t> g_limit{0}; // 0: no limit

void* Allocate(std::size_t n) {
    const std::size_t limit = g_limit.load();
    if (limit != 0 && n > limit) return nullptr;
    std::size_t seen = g_largest.load();
    while (n > seen && !g_largest.compare_exchange_weak(seen, n)) {}
    return std::malloc(n ? n : 1);
}
} // namespace

void* operator new(std::size_t n) {
    if (void* p = Allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using vantrel::test::ScriptedMessageBoxes;

struct AllocationLimit {
    explicit AllocationLimit(std::size_t bytes) { g_limit = bytes; }
    ~AllocationLimit() { g_limit = 0; }
};

struct NullTimers : CWindowTimers {
    NullTimers() { SetMain(this); }
    ~NullTimers() override { SetMain(nullptr); }
    bool SetTimer(unsigned, unsigned) override { return true; }
    void KillTimer(unsigned) override {}
};

// Every value of the settings store.
std::map<QString, QVariant> Store() {
    std::map<QString, QVariant> all;
    auto s = vantrel::OpenSettings();
    for (const QString& key : s->allKeys()) all[key] = s->value(key);
    return all;
}

void ClearStore() { vantrel::OpenSettings()->clear(); }

// Bytes a writer puts into an archive in memory.
template <class Write>
QByteArray Written(std::int32_t kind, Write write) {
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    CArchive ar(&buf, CArchive::Store);
    DataFileContext ctx{kind, &ar};
    EXPECT_TRUE(write(&ctx));
    return buf.data();
}

// The document's section (after its header) for a record of `w` x `h` and frames of zeros.
QByteArray DocumentBlocks(std::int32_t kind, CVantrelDocLSData record) {
    DocSectionSource source;
    source.record = &record;
    return Written(kind, [&](DataFileContext* ctx) { return WriteDocumentSection(ctx, source); });
}

CVantrelDocLSData Record(int w, int h) {
    CVantrelDocLSData r;
    r.m_nWidth = w;
    r.m_nHeight = h;
    r.m_rcBeamArea = {0, 0, w - 1, h - 1};
    r.m_rcEnergyRoi = r.m_rcBeamArea;
    return r;
}

class FileInput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        ClearStore();
    }
    void TearDown() override {
        qunsetenv("TMPDIR");
        ClearStore();
    }
    QTemporaryDir tmp;
    NullTimers timers;
};

} // namespace

TEST_F(FileInput, AFrameSizeTheSectionCannotHoldSizesNoBuffer) {
    // A record claiming 16384 x 16384 and nothing after it: 512 MiB per frame were allocated
    // and zeroed before the read failed.
    for (std::int32_t kind : {FILEKIND_DATA, FILEKIND_CONFIG}) {
        SCOPED_TRACE(kind);
        QByteArray bytes = Written(kind, [](DataFileContext* ctx) { return Record(16384, 16384).Save(ctx); });
        bytes += QByteArray(800, '\x0C');
        QBuffer buf(&bytes);
        buf.open(QIODevice::ReadOnly);
        CArchive ar(&buf, CArchive::Load);
        DataFileContext ctx{kind, &ar};
        DocSectionContent content;
        g_largest = 0;
        EXPECT_EQ(ReadDocumentSection(&ctx, CVantrelDocLSData(), &content), SectionRead::Failed);
        EXPECT_LT(g_largest.load(), std::size_t(1) << 20);
    }
    // The same frame size with the bytes it needs is read (a small frame stands for it here).
    QByteArray whole = DocumentBlocks(FILEKIND_DATA, Record(64, 48));
    QBuffer buf(&whole);
    buf.open(QIODevice::ReadOnly);
    CArchive ar(&buf, CArchive::Load);
    DataFileContext ctx{FILEKIND_DATA, &ar};
    DocSectionContent content;
    EXPECT_EQ(ReadDocumentSection(&ctx, CVantrelDocLSData(), &content), SectionRead::Read);
    EXPECT_EQ(content.current.size(), 64u * 48u);
}

TEST_F(FileInput, BuffersAFileAsksForThatCannotBeHadFailTheLoadWithItsMessage) {
    ScriptedMessageBoxes boxes;
    CVantrelDoc doc;
    const QByteArray section = DocumentBlocks(FILEKIND_DATA, Record(512, 512));
    QByteArray bytes = section;
    QBuffer buf(&bytes);
    buf.open(QIODevice::ReadOnly);
    CArchive ar(&buf, CArchive::Load);
    DataFileContext ctx{FILEKIND_DATA, &ar};
    int result = 0;
    {
        // The frames themselves fit; the averaging sums (four bytes a pixel) do not.
        AllocationLimit limit(512 * 512 * 3);
        result = doc.LoadSection(&ctx);
    }
    EXPECT_EQ(result, 2);
    EXPECT_EQ(boxes.texts(), QStringList{"Could not read file"});
}

TEST_F(FileInput, ProfileSpanOfAWideFrameSaysTheMostItCan) {
    CVantrelDoc doc;
    // A new document's profiles have their full capacity of 16384 samples of 6.45 µm.
    ASSERT_EQ(doc.GetProfileLength(0), 16384);
    EXPECT_EQ(doc.GetProfileSpanUm(0), 65535);
    EXPECT_EQ(doc.GetProfileSpanUm(1), 65535);
}

// ---- files through File Open ----

namespace {
using filetest::Frame;

// A data file: header, the main frame's record, the document's section of `record`, then one
// profile-window section, its block damaged unless `viewIntact`.
QByteArray FileWithDamagedView(const CVantrelDocLSData& record, bool backup, bool viewIntact = false) {
    DataFileHeader header{};
    std::memcpy(header.signature, "ZVD", 3);
    header.version = DATAFILE_VERSION;
    header.viewCount = 1;
    QByteArray bytes(reinterpret_cast<const char*>(&header), sizeof header);
    bytes += Written(FILEKIND_DATA, [&](DataFileContext* ctx) {
        CZelkFrameData frame;
        frame.m_bBackup = backup ? 1 : 0;
        frame.m_nBackupInterval = 10;
        return CDataCrc16::WriteSectionHeader(ctx, WK_FRAME) && CDataCrc16::WriteRecord(ctx, frame) != 0;
    });
    bytes += Written(FILEKIND_DATA, [](DataFileContext* ctx) { return CDataCrc16::WriteSectionHeader(ctx, 19); });
    bytes += DocumentBlocks(FILEKIND_DATA, record);
    QByteArray view = Written(FILEKIND_DATA, [](DataFileContext* ctx) {
        CZelkViewData data;
        return CDataCrc16::WriteSectionHeader(ctx, WK_RUDUROVFILE) && CDataCrc16::WriteRecord(ctx, data) != 0;
    });
    if (!viewIntact) view[view.size() - 1] = static_cast<char>(view[view.size() - 1] ^ 0x5A);
    return bytes + view;
}
} // namespace

TEST_F(FileInput, ARejectedFileWritesNoSettingAndDeletesNoFile) {
    ScriptedMessageBoxes boxes;
    Frame f;
    CVantrelDocLSData record = Record(16, 12);
    record.m_nIsoMethod = ISO_4SIGMA;
    record.m_bElliptic = 1;
    record.m_nGaussFit = 1;
    record.m_nAcqMode = ACQ_SINGLESHOT;
    const QString path = QDir(tmp.path()).filePath("rejected.zvd");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(FileWithDamagedView(record, true));
    }
    // An older version's stale backup in the working directory, which a backup start removes.
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(tmp.path()));
    QFile stale(QStringLiteral("DAZIZURI.BAK"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();

    const auto before = Store();
    EXPECT_EQ(f.frame.OpenDataFile(path), nullptr);
    EXPECT_EQ(boxes.texts(), QStringList{"Could not read file"});
    const auto after = Store();
    EXPECT_TRUE(stale.exists());
    QDir::setCurrent(cwd);
    for (const auto& [key, value] : after) {
        const auto it = before.find(key);
        EXPECT_TRUE(it != before.end() && it->second == value) << key.toStdString() << " was written";
    }
    EXPECT_EQ(after.size(), before.size());
}

TEST_F(FileInput, AnOpenedFilesDocumentHasItsFramesAtTheFilesSizeAndNoneOfTheStartSize) {
    const QString kOtherCamera =
        QStringLiteral("The camera used for this file is different from the one presently "
                       "connected!\nThe program will operate as a viewer only with this file.");
    ScriptedMessageBoxes boxes;
    Frame f;
    const QString path = QDir(tmp.path()).filePath("small.zvd");
    {
        // Of a camera other than the simulated one the document finds: viewed without a camera.
        CVantrelDocLSData record = Record(16, 12);
        record.SetSensor(QStringLiteral("Elsewhere 16"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(FileWithDamagedView(record, false, true));
    }
    g_largest = 0;
    auto* doc = dynamic_cast<CVantrelDoc*>(f.frame.OpenDataFile(path));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(boxes.texts(), QStringList{kOtherCamera});
    EXPECT_EQ(doc->GetBufferSize(), (FrameSize{16, 12}));
    EXPECT_EQ(doc->GetRotatedSize(), (FrameSize{16, 12}));
    EXPECT_TRUE(doc->m_pBackground);
    EXPECT_TRUE(doc->m_bFrameTaken);
    EXPECT_EQ(doc->m_rcBeamArea, (RECT{0, 0, 15, 11}));
    EXPECT_EQ(doc->GetViews().size(), 1u);
    // The document's buffers were made at the file's size only, never first at the camera's
    // 1392 x 1040, to be thrown away by the load: nothing as large as that frame's averaging
    // sums was allocated (the camera's own memory for one frame is half as large).
    EXPECT_LT(g_largest.load(), std::size_t(DEFAULT_FRAME_WIDTH) * DEFAULT_FRAME_HEIGHT * sizeof(std::uint32_t));
}
