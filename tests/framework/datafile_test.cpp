/*
 * Tests the data-file container functions (save, open, text export, file kind by name, version
 * comparison) against fake hosts. FakeHost implements the CDataFileHost callbacks with recorded
 * state and failure switches, and FakeDoc stores its section as one block. FileBytes builds files
 * by hand: a 40-byte header, then 6-byte section headers and CRC blocks, in valid, truncated or
 * damaged forms. The fixture supplies a temporary directory and an open, modified document with
 * two views, so a refusal is proven by that document and directory staying as they were.
 * Subclasses add checks before loading, progress with cancel, and a save that stops part way.
 */
#include "framework/datafile.h"
#include "framework/zelkdoc.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using vantrel::test::ScriptedMessageBoxes;

namespace {

// The window kind a view section is written under, and the bytes its block carries.
struct FakeView {
    int kind;
    QByteArray payload;
};

// A document whose section is one block; its views are plain records.
class FakeDoc : public CZelkDoc {
public:
    // loaded holds what LoadSection read back, loadResult other than 1 is returned as is, and
    // seenKind records the file kind passed in the context.
    QByteArray payload = "document";
    QByteArray loaded;
    int loadResult = 1;
    bool failSave = false;
    bool failExport = false;
    std::int32_t seenKind = 0;
    std::vector<FakeView> views;

    void OnCollectTick() override {}
    std::intptr_t OnAcquisitionTick(std::uintptr_t, std::intptr_t) override { return 0; }
    void AutoFind() override {}

    // Writes section kind 19 and one block. Clearing the modified flag afterwards lets the save
    // tests see whether a failure later in the file sets it back.
    bool SaveSection(DataFileContext* ctx) override {
        seenKind = ctx->nFileKind;
        if (failSave) return false;
        if (!CDataCrc16::WriteSectionHeader(ctx, 19)) return false;
        if (CDataCrc16::WriteBlock(ctx, payload.constData(), static_cast<std::size_t>(payload.size())) == 0)
            return false;
        SetModifiedFlag(false); // as the document does once its section is written
        return true;
    }
    // A zero-length result from ReadBlock, which covers a damaged block, fails the section;
    // otherwise the bytes read become loaded.
    int LoadSection(DataFileContext* ctx) override {
        seenKind = ctx->nFileKind;
        if (loadResult != 1) return loadResult;
        char buf[256] = {};
        const auto n = CDataCrc16::ReadBlock(ctx, buf, sizeof buf);
        if (n == 0) return 0;
        loaded = QByteArray(buf, n);
        return 1;
    }
    // Refuses a name without a dot, and reports success only if exactly the 4 bytes were written.
    bool ExportText(const QString& path) override {
        if (failExport || !path.contains(u'.')) return false;
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write("doc\n") == 4;
    }
};

// Stands in for the main frame: its own section, the window-kind table and the documents.
class FakeHost : public CDataFileHost {
public:
    // created owns every document the host makes, and discarded and replacedBy record what
    // OpenDataFile did with them. frameKept and frameRestored record the frame-state calls.
    FakeDoc* current = nullptr;
    std::vector<std::unique_ptr<FakeDoc>> created;
    std::vector<FakeDoc*> discarded;
    FakeDoc* replacedBy = nullptr;
    QByteArray framePayload = "frame-record";
    QByteArray frameLoaded;
    bool frameKept = false, frameRestored = false;
    // Kinds 4, 5 and 1 are registered with limits 1, 20 and 15; IsWindowKind reports any other
    // kind as unregistered.
    std::map<int, int> maxWindows{{4, 1}, {5, 20}, {1, 15}};
    // -1 disables each switch; otherwise the view index (save, export) or window kind (load) at
    // which the call fails.
    int failViewSaveAt = -1;
    int failViewExportAt = -1;
    int failViewLoadKind = -1;
    std::uint32_t fileVersion = 0;
    QStringList recent;
    QString savedPath;
    std::int32_t frameKindSeen = 0;

    CZelkDoc* GetCurrentDocument() override { return current; }
    // The frame writes section kind 10 with framePayload, the first section FileBytes::Start
    // reproduces.
    bool SaveFrameSection(DataFileContext* ctx) override {
        frameKindSeen = ctx->nFileKind;
        return CDataCrc16::WriteSectionHeader(ctx, 10) &&
               CDataCrc16::WriteBlock(ctx, framePayload.constData(), static_cast<std::size_t>(framePayload.size())) !=
                   0;
    }
    int CountViews(CZelkDoc* doc) override { return static_cast<int>(static_cast<FakeDoc*>(doc)->views.size()); }
    // Each view is written as a section whose kind is the view's window kind, then one block with
    // its payload.
    bool SaveViewSection(CZelkDoc* doc, int i, DataFileContext* ctx) override {
        if (i == failViewSaveAt) return false;
        const FakeView& v = static_cast<FakeDoc*>(doc)->views[static_cast<std::size_t>(i)];
        return CDataCrc16::WriteSectionHeader(ctx, static_cast<std::uint16_t>(v.kind)) &&
               CDataCrc16::WriteBlock(ctx, v.payload.constData(), static_cast<std::size_t>(v.payload.size())) != 0;
    }
    void OnDataFileSaved(const QString& path) override { savedPath = path; }

    void SetFileVersion(std::uint32_t v) override { fileVersion = v; }
    // Copied into each new document's loadResult, so 0 and 2 drive the document-failure cases.
    int docResult = 1; // what new documents answer to their section
    CZelkDoc* CreateFileDocument() override {
        created.push_back(std::make_unique<FakeDoc>());
        created.back()->loadResult = docResult;
        return created.back().get();
    }
    void DiscardDocument(CZelkDoc* doc) override { discarded.push_back(static_cast<FakeDoc*>(doc)); }
    void ReplaceDocuments(CZelkDoc* doc) override { replacedBy = static_cast<FakeDoc*>(doc); }
    void KeepFrameState() override { frameKept = true; }
    void RestoreFrameState() override { frameRestored = true; }
    // A 48-byte buffer holds "frame-record"; a zero-length read fails the frame section.
    bool LoadFrameSection(DataFileContext* ctx) override {
        char buf[48] = {};
        const auto n = CDataCrc16::ReadBlock(ctx, buf, sizeof buf);
        if (n == 0) return false;
        frameLoaded = QByteArray(buf, n);
        return true;
    }
    bool IsWindowKind(int kind) override { return maxWindows.count(kind) != 0; }
    int MaxWindowsOfKind(int kind) override { return maxWindows[kind]; }
    int CountViewsOfKind(CZelkDoc* doc, int kind) override {
        int n = 0;
        for (const FakeView& v : static_cast<FakeDoc*>(doc)->views) n += v.kind == kind;
        return n;
    }
    // A view is appended only after its block read succeeds, so views counts exactly the windows
    // the load made.
    bool CreateViewFromFile(CZelkDoc* doc, int kind, DataFileContext* ctx) override {
        if (kind == failViewLoadKind) return false;
        char buf[256] = {};
        // n is the block's stored length, which may exceed the 256-byte buffer, so it is clamped
        // before the bytes are copied.
        const auto n = CDataCrc16::ReadBlock(ctx, buf, sizeof buf);
        if (n == 0) return false;
        // A longer block fills the record's front.
        static_cast<FakeDoc*>(doc)->views.push_back({kind, QByteArray(buf, std::min<int>(n, int(sizeof buf)))});
        return true;
    }
    void AddToRecentFiles(const QString& path) override { recent << path; }
    // Appends, so the document's line and each view's line build up in one file in call order.
    bool ExportViewText(CZelkDoc*, int i, const QString& path) override {
        if (i == failViewExportAt) return false;
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Append) && f.write("view\n") == 5;
    }
};

// A host whose sections are also checked ahead of the load, each with the reader its load uses:
// the document's block (its load's own failure answer as the check's), each view's block.
class CheckingHost : public FakeHost {
public:
    bool undecidedDocument = false;
    std::vector<int> checkedKinds;

    // Each check reads the same block its load would, with a buffer of the same size, and reports
    // only whether the read succeeded.
    SectionCheck CheckFrameSection(DataFileContext* ctx) override {
        char buf[48];
        return CDataCrc16::ReadBlock(ctx, buf, sizeof buf) != 0 ? SectionCheck::Read : SectionCheck::Unreadable;
    }
    SectionCheck CheckDocumentSection(DataFileContext* ctx) override {
        if (undecidedDocument) return SectionCheck::Undecided;
        char buf[256];
        if (CDataCrc16::ReadBlock(ctx, buf, sizeof buf) == 0) return SectionCheck::Unreadable;
        // Mirrors docResult: 0 becomes Unreadable, 2 becomes DocumentUnreadable, which the open
        // reports with a different icon.
        if (docResult == 0) return SectionCheck::Unreadable;
        if (docResult == 2) return SectionCheck::DocumentUnreadable;
        return SectionCheck::Read;
    }
    SectionCheck CheckViewSection(int kind, DataFileContext* ctx) override {
        // Recording the kinds lets a test count which view sections reached a check and which the
        // window limits passed over.
        checkedKinds.push_back(kind);
        // The views' records are 8 bytes: a shorter block leaves the rest to the record read into.
        char record[8];
        // The verdict comes from CheckOfRead with the reader's state, so a block shorter than the
        // 8-byte record can be left to the load.
        const bool read = kind != failViewLoadKind && CDataCrc16::ReadBlock(ctx, record, sizeof record) != 0;
        return CheckOfRead(read, *ctx);
    }
};

// Builds container files by hand.
class FileBytes {
public:
    // Zero-filled 40 bytes: signature from offset 0, version at 32 (4 bytes), view count at 36 (2
    // bytes), in host byte order. A 32-character signature leaves no terminating zero.
    FileBytes& Header(const char* sig, std::uint32_t version, std::uint16_t views) {
        QByteArray h(40, '\0');
        std::memcpy(h.data(), sig, std::strlen(sig));
        std::memcpy(h.data() + 32, &version, 4);
        std::memcpy(h.data() + 36, &views, 2);
        bytes += h;
        return *this;
    }
    // A section header carries 0xFFFF in the block's length and CRC positions.
    FileBytes& Section(std::uint16_t kind) { return Raw(kind, 0xFFFF, 0xFFFF); }
    // Tag 12, the 16-bit payload length and the payload's CRC, followed by the payload.
    FileBytes& Block(const QByteArray& payload) {
        Raw(12, static_cast<std::uint16_t>(payload.size()),
            CDataCrc16::CalcCrc16(payload.constData(), static_cast<std::size_t>(payload.size())));
        bytes += payload;
        return *this;
    }
    // Three 16-bit words exactly as given, so tests can write any tag, length or CRC, including
    // wrong ones such as a CRC of 0.
    FileBytes& Raw(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
        const std::uint16_t w[3] = {a, b, c};
        bytes.append(reinterpret_cast<const char*>(w), 6);
        return *this;
    }
    FileBytes& Bytes(const QByteArray& b) {
        bytes += b;
        return *this;
    }
    // The frame's and the document's sections.
    FileBytes& Start(const char* sig, std::uint16_t views, std::uint32_t version = DATAFILE_VERSION) {
        // The frame section (kind 10) and document section (kind 19) that FakeHost and FakeDoc
        // write, so a built file can equal a saved one byte for byte.
        return Header(sig, version, views).Section(10).Block("frame-record").Section(19).Block("document");
    }
    FileBytes& View(std::uint16_t kind, const QByteArray& payload) { return Section(kind).Block(payload); }
    QByteArray bytes;
};

class DataFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FakeHost host;
    FakeDoc open; // the document on screen

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The document on screen has a profile (kind 4) and a note (kind 5), a title of "before"
        // and unsaved changes. A failed save or open must leave all of these as they are.
        open.views = {{4, "profile"}, {5, "notes one"}};
        open.SetTitle("before");
        open.SetModifiedFlag(true);
        host.current = &open;
    }
    QString Path(const QString& name) const { return dir.filePath(name); }
    QString Write(const QString& name, const QByteArray& bytes) const {
        QFile f(Path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return Path(name);
    }
    static QByteArray Read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Hidden files are listed too, so a temporary file left beside the target would show up.
    QStringList Entries() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }
};

std::vector<std::pair<int, QByteArray>> Views(const FakeDoc& d) {
    std::vector<std::pair<int, QByteArray>> out;
    for (const FakeView& v : d.views) out.emplace_back(v.kind, v.payload);
    return out;
}

} // namespace

// Kind comes from the suffix, case-insensitively for .zvd and .zvc, but the backup name matches
// only in its exact case. An unknown name yields kind 0 and an empty signature, overwriting
// "unset". A directory named like a data file does not count.
TEST(DataFileNames, FileKindByName) {
    struct Case {
        const char* path;
        std::int32_t kind;
        const char* sig;
    };
    const Case cases[] = {
        {"Vantrel.bak", FILEKIND_DATA, "ZVD"},
        {"/home/u/run/Vantrel.bak", FILEKIND_DATA, "ZVD"},
        {"vantrel.bak", 0, ""},
        {"beam.zvd", FILEKIND_DATA, "ZVD"},
        {"/data/BEAM.ZVD", FILEKIND_DATA, "ZVD"},
        {"setup.zvc", FILEKIND_CONFIG, "ZVC"},
        {"setup.Zvc", FILEKIND_CONFIG, "ZVC"},
        {"notes.txt", 0, ""},
        {"beam.zvdx", 0, ""},
        {"noextension", 0, ""},
        {"/data/run.zvd/beam", 0, ""},
    };
    for (const Case& c : cases) {
        QByteArray sig = "unset";
        EXPECT_EQ(FileKindFromPath(c.path, &sig), c.kind) << c.path;
        EXPECT_EQ(sig, QByteArray(c.sig)) << c.path;
    }
}

// Byte by byte, lowest byte first: the first byte that differs decides; a difference in the
// highest byte alone counts as newer.
TEST(DataFileNames, VersionsCompareByteByByteLowestFirst) {
    struct Case {
        std::uint32_t v;
        int result;
    };
    // Against the current version, 0x00040004 per the saved header: 0x00030005 differs first in
    // the lowest byte, 05 over 04, so it is newer. 0x00050003 is older at 03 despite its larger
    // third byte. 0x00000104 ties at 04 and wins at 01 over 00.
    for (const Case c : {Case{0x00040004, 0},
                         {0x00040003, -1},
                         {0x00030005, 1},
                         {0x00050003, -1},
                         {0x00000104, 1},
                         {0x00050000, -1},
                         {0x00040005, 1},
                         {0x00040104, 1},
                         {0x00030104, 1},
                         {0x01040004, 1},
                         {0xFF040004, 1},
                         {0xFFFFFFFF, 1}})
        EXPECT_EQ(CompareDataFileVersion(c.v), c.result) << std::hex << c.v;
}

TEST_F(DataFileTest, RoundTripKeepsEveryParticipantsBlocksInOrder) {
    ScriptedMessageBoxes boxes;
    const QString path = Path("beam.zvd");
    // Saving must succeed silently; no box is expected on a good round trip.
    ASSERT_EQ(SaveDataFile(host, path), SaveResult::Saved);
    EXPECT_TRUE(boxes.calls.empty());
    // The saved file is the document's: Save writes to it from now on.
    EXPECT_EQ(open.GetTitle(), path);
    EXPECT_EQ(open.GetPathName(), path);
    EXPECT_EQ(host.savedPath, path);
    EXPECT_EQ(host.frameKindSeen, FILEKIND_DATA);

    // The saved bytes must equal the hand-built file: header, frame section, document section,
    // then the views in their order.
    const QByteArray expected = FileBytes().Start("ZVD", 2).View(4, "profile").View(5, "notes one").bytes;
    const QByteArray bytes = Read(path);
    EXPECT_EQ(bytes, expected);
    // The header itself, byte for byte.
    EXPECT_EQ(bytes.left(40).toHex(), QByteArray("5a5644") + QByteArray(58, '0') +
                                          "04000400"
                                          "0200"
                                          "0000");

    // Reading back must create exactly one document, hand it to ReplaceDocuments and discard
    // nothing.
    CZelkDoc* read = OpenDataFile(host, path);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(host.created.size(), 1u);
    FakeDoc& doc = *host.created[0];
    EXPECT_EQ(read, &doc);
    EXPECT_EQ(host.replacedBy, &doc);
    EXPECT_TRUE(host.discarded.empty());
    EXPECT_FALSE(host.frameRestored);
    EXPECT_EQ(host.frameLoaded, QByteArray("frame-record"));
    EXPECT_EQ(doc.loaded, QByteArray("document"));
    EXPECT_EQ(doc.seenKind, FILEKIND_DATA);
    // The loaded views must match the saved ones, kind and payload, in order.
    EXPECT_EQ(Views(doc), Views(open));
    EXPECT_EQ(doc.GetTitle(), path);
    EXPECT_EQ(doc.GetPathName(), path);
    EXPECT_EQ(host.recent, QStringList{path});
    EXPECT_EQ(host.fileVersion, DATAFILE_VERSION);
    EXPECT_TRUE(boxes.calls.empty());
}

// The timed backup is not the user's file: Save after a backup still writes the user's file.
TEST_F(DataFileTest, TheBackupLeavesTheDocumentsFileAndTitle) {
    const QString mine = Path("mine.zvd");
    ASSERT_EQ(SaveDataFile(host, mine), SaveResult::Saved);
    const QString cwd = QDir::currentPath();
    // The backup name is written relative to the working directory, so the test moves into the
    // temporary directory for that save and back out before any assertion.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const SaveResult backup = SaveDataFile(host, BackupFileName());
    QDir::setCurrent(cwd);
    ASSERT_EQ(backup, SaveResult::Saved);
    EXPECT_TRUE(QFile::exists(Path("Vantrel.bak")));
    // After the backup the document still points at the user's file, so the next plain save goes
    // there.
    EXPECT_EQ(open.GetPathName(), mine);
    EXPECT_EQ(open.GetTitle(), mine);
    // Still the last data file of the preferences, as every save.
    EXPECT_EQ(host.savedPath, BackupFileName());
}

// The file replaced keeps its permissions, a new one has the usual ones; nothing is left beside them.
TEST_F(DataFileTest, ASaveKeepsTheReplacedFilesPermissionsAndANewFileHasTheUsualOnes) {
    const QString path = Path("shared.zvd");
    Write("shared.zvd", "old");
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    ASSERT_EQ(SaveDataFile(host, path), SaveResult::Saved);
    // The current user's bits are masked out, leaving the owner and group bits to compare with
    // what was set on the replaced file.
    const QFile::Permissions user = QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
    EXPECT_EQ(QFile::permissions(path) & ~user, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    EXPECT_NE(Read(path), QByteArray("old"));
    // Only the target remains, so no temporary file is left in the directory.
    EXPECT_EQ(Entries(), QStringList{"shared.zvd"});
    // A new file gets what the user's mask allows, as any file the user makes.
    Write("plain.txt", "x");
    // A file made by QFile serves as the reference for what the process mask gives a new file.
    ASSERT_EQ(SaveDataFile(host, Path("new.zvd")), SaveResult::Saved);
    EXPECT_EQ(QFile::permissions(Path("new.zvd")), QFile::permissions(Path("plain.txt")));
}

namespace {
// A host whose progress the test sees and cancels at `cancelAt` bytes (never at 0).
struct ProgressHost : FakeHost {
    // Progress returns false once done reaches cancelAt; 0 disables cancelling. The EXPECT_GE
    // asserts the reported amounts never go backwards.
    std::int64_t cancelAt = 0, total = 0, last = 0;
    int begun = 0, ended = 0;
    bool saving = false;
    void BeginProgress(bool s, const QString&, std::int64_t t) override {
        ++begun;
        saving = s;
        total = t;
    }
    void SetProgressTotal(std::int64_t t) override { total = t; }
    bool Progress(std::int64_t done) override {
        EXPECT_GE(done, last);
        last = done;
        return cancelAt == 0 || done < cancelAt;
    }
    void EndProgress() override { ++ended; }
};
} // namespace

// A long save or open tells how far it has come, and the user may cancel it: the previous file
// stays as it was (a save), the open document stays as it was (an open), and nothing is said.
TEST_F(DataFileTest, LongSavesAndOpensShowProgressAndCancelLeavesEverythingAsItWas) {
    ProgressHost progress;
    progress.current = &open;
    // Six blocks of 60000 bytes make roughly 360000 bytes, so a cancel at 200000 lands in the
    // middle of the views.
    open.views.assign(6, FakeView{5, QByteArray(60000, 'v')});
    open.SetModifiedFlag(true);
    const QString path = Path("long.zvd");
    const QByteArray previous(100, 'p');
    Write("long.zvd", previous);
    ScriptedMessageBoxes boxes;

    progress.cancelAt = 200000;
    // A cancelled save must begin and end progress once, report that it was saving, and leave the
    // previous file, the document's flag and title and the host's saved path untouched.
    EXPECT_EQ(SaveDataFile(progress, path), SaveResult::Cancelled);
    EXPECT_EQ(progress.begun, 1);
    EXPECT_EQ(progress.ended, 1);
    EXPECT_TRUE(progress.saving);
    EXPECT_EQ(Read(path), previous);
    EXPECT_EQ(Entries(), QStringList{"long.zvd"});
    EXPECT_TRUE(open.IsModified());
    EXPECT_EQ(open.GetTitle(), QString("before"));
    EXPECT_TRUE(open.GetPathName().isEmpty());
    EXPECT_TRUE(progress.savedPath.isEmpty());
    EXPECT_TRUE(boxes.calls.empty());

    progress.cancelAt = 0;
    progress.last = 0;
    ASSERT_EQ(SaveDataFile(progress, path), SaveResult::Saved);
    const qint64 size = Read(path).size();
    // The last report may trail the final size by at most 1 << 18 = 262144 bytes.
    EXPECT_GE(progress.last, size - (1 << 18));
    EXPECT_EQ(progress.ended, 2);

    // The open: cancelled part way through the views, the document on screen stays.
    progress.current = nullptr;
    // With no document on screen, a cancelled open has nothing to replace; it must discard every
    // document it created and record nothing.
    progress.cancelAt = 200000;
    progress.last = 0;
    EXPECT_EQ(OpenDataFile(progress, path), nullptr);
    EXPECT_FALSE(progress.saving);
    EXPECT_EQ(progress.ended, 3);
    EXPECT_EQ(progress.replacedBy, nullptr);
    EXPECT_EQ(progress.discarded.size(), progress.created.size());
    EXPECT_TRUE(progress.recent.isEmpty());
    EXPECT_TRUE(boxes.calls.empty());

    progress.cancelAt = 0;
    progress.last = 0;
    ASSERT_NE(OpenDataFile(progress, path), nullptr);
    EXPECT_GE(progress.last, size - (1 << 18));
    // The progress total must cover at least the whole file.
    EXPECT_GE(progress.total, size);
    EXPECT_TRUE(boxes.calls.empty());
}

// The .zvc name gives FILEKIND_CONFIG to the document on save and on load, and writes the
// signature followed by a zero byte.
TEST_F(DataFileTest, ConfigurationFileCarriesItsKind) {
    const QString path = Path("setup.zvc");
    ASSERT_EQ(SaveDataFile(host, path), SaveResult::Saved);
    EXPECT_EQ(open.seenKind, FILEKIND_CONFIG);
    EXPECT_EQ(Read(path).left(4), QByteArray("ZVC\0", 4));
    ASSERT_NE(OpenDataFile(host, path), nullptr);
    EXPECT_EQ(host.created[0]->seenKind, FILEKIND_CONFIG);
}

TEST_F(DataFileTest, RefusedFilesLeaveTheOpenDocumentAlone) {
    const QByteArray good = FileBytes().Start("ZVD", 1).View(4, "profile").bytes;
    struct Case {
        const char* name;
        QByteArray bytes;
        int answer;
        QString message;
    };
    const QString notOurs =
        "The selected file is either not a Quorial file\nor it is not asscoiated with this program.";
    const QString corrupted = "Data file has become corrupted";
    // All cases fail before a document exists. View counts 0 and 51 are refused while 50 opens in
    // a later test. A wrong first section gives the corruption message instead of notOurs.
    // Declining a newer version still records the file as recent.
    const Case cases[] = {
        {"short header", good.left(39), vantrel::IDOK, notOurs},
        {"empty file", QByteArray(), vantrel::IDOK, notOurs},
        {"no views", FileBytes().Start("ZVD", 0).bytes, vantrel::IDOK, notOurs},
        {"51 views", FileBytes().Start("ZVD", 51).bytes, vantrel::IDOK, notOurs},
        {"wrong signature", FileBytes().Start("ZVX", 1).bytes, vantrel::IDOK, notOurs},
        {"signature not ended", FileBytes().Header("ZVDZVDZVDZVDZVDZVDZVDZVDZVDZVDZV", DATAFILE_VERSION, 1).bytes,
         vantrel::IDOK, notOurs},
        {"first section not the frame's", FileBytes().Header("ZVD", DATAFILE_VERSION, 1).Section(19).Block("x").bytes,
         vantrel::IDOK, corrupted},
        {"nothing after the header", FileBytes().Header("ZVD", DATAFILE_VERSION, 1).bytes, vantrel::IDOK, corrupted},
        {"newer version declined", FileBytes().Start("ZVD", 1, 0x00030005).bytes, vantrel::IDNO,
         "File version is different than expected.\nWould you like to attempt to load it anyway?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost fresh;
        fresh.current = &open;
        // One scripted answer; only the version question reads it, the others are plain notices.
        ScriptedMessageBoxes boxes({c.answer});
        const QString path = Write("refused.zvd", c.bytes);
        EXPECT_EQ(OpenDataFile(fresh, path), nullptr);
        EXPECT_TRUE(fresh.created.empty());
        EXPECT_EQ(fresh.replacedBy, nullptr);
        EXPECT_FALSE(fresh.frameKept);
        ASSERT_EQ(boxes.calls.size(), 1u);
        EXPECT_EQ(boxes.calls[0].text, c.message);
        EXPECT_EQ(boxes.calls[0].caption, QString("File Error"));
        // Only the declined version goes to the recent files.
        EXPECT_EQ(fresh.recent.size(), c.answer == vantrel::IDNO ? 1 : 0);
    }
    EXPECT_EQ(Views(open).size(), 2u);
}

TEST_F(DataFileTest, NewerVersionAcceptedLoads) {
    ScriptedMessageBoxes boxes({vantrel::IDYES});
    // 0x01040004 differs only in its highest byte, so it counts as newer and the question is
    // asked; answering yes loads it.
    const QString path = Write("newer.zvd", FileBytes().Start("ZVD", 1, 0x01040004).View(4, "p").bytes);
    ASSERT_NE(OpenDataFile(host, path), nullptr);
    EXPECT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].type, unsigned(vantrel::MB_YESNO | vantrel::MB_ICONSTOP));
    // The host receives the file's own version, not DATAFILE_VERSION.
    EXPECT_EQ(host.fileVersion, 0x01040004u);
}

// FakeHost has no checks, so the document is created before the sections are read. Every failure
// from the frame section on must discard exactly that document, restore the frame state and record
// no recent file.
TEST_F(DataFileTest, FailuresAfterTheFrameSectionDiscardTheNewDocument) {
    struct Case {
        const char* name;
        QByteArray bytes;
        int docResult;
        int failKind;
        QStringList messages;
    };
    const QStringList readFail{"Could not read file"};
    // The frame block carries a CRC of 0 over "abcd". docResult 2 shows no box, as the document
    // reports for itself. Kinds 11, 15 and 19 where a view section is due fail the read.
    const Case cases[] = {
        {"frame block damaged",
         FileBytes().Header("ZVD", DATAFILE_VERSION, 1).Section(10).Raw(12, 4, 0).Bytes("abcd").bytes, 1, -1, readFail},
        {"second section not the document's",
         FileBytes().Header("ZVD", DATAFILE_VERSION, 1).Section(10).Block("frame-record").Section(4).bytes,
         1,
         -1,
         {"Data file has become corrupted"}},
        {"document unreadable", FileBytes().Start("ZVD", 1).bytes, 0, -1, readFail},
        {"document told the user", FileBytes().Start("ZVD", 1).bytes, 2, -1, {}},
        {"view section fails", FileBytes().Start("ZVD", 1).View(4, "p").bytes, 1, 4, readFail},
        {"section kind 11", FileBytes().Start("ZVD", 1).Section(11).bytes, 1, -1, readFail},
        {"section kind 15", FileBytes().Start("ZVD", 1).Section(15).bytes, 1, -1, readFail},
        {"section kind 19", FileBytes().Start("ZVD", 1).Section(19).bytes, 1, -1, readFail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost fresh;
        fresh.current = &open;
        fresh.docResult = c.docResult;
        fresh.failViewLoadKind = c.failKind;
        ScriptedMessageBoxes boxes;
        const QString path = Write("bad.zvd", c.bytes);
        EXPECT_EQ(OpenDataFile(fresh, path), nullptr);
        ASSERT_EQ(fresh.created.size(), 1u);
        EXPECT_EQ(fresh.discarded, std::vector<FakeDoc*>{fresh.created[0].get()});
        EXPECT_EQ(fresh.replacedBy, nullptr);
        EXPECT_TRUE(fresh.frameRestored);
        EXPECT_EQ(boxes.texts(), c.messages);
        EXPECT_TRUE(fresh.recent.isEmpty());
    }
}

// With the checks, the same damage is refused before any document is created or frame state kept,
// and exactly one box appears. docResult 2 keeps its question icon where the others use the
// exclamation mark.
TEST_F(DataFileTest, FilesTheChecksRefuseCostNoDocument) {
    // The load's own message, before a document or window is made; the document's own report of
    // its section keeps its icon.
    struct Case {
        const char* name;
        QByteArray bytes;
        int docResult;
        int failKind;
        QString message;
        unsigned icon;
    };
    const QString readFail = "Could not read file";
    const unsigned exclamation = vantrel::MB_OK | vantrel::MB_ICONEXCLAMATION;
    const Case cases[] = {
        {"frame block damaged",
         FileBytes().Header("ZVD", DATAFILE_VERSION, 1).Section(10).Raw(12, 4, 0).Bytes("abcd").bytes, 1, -1, readFail,
         exclamation},
        {"second section not the document's",
         FileBytes().Header("ZVD", DATAFILE_VERSION, 1).Section(10).Block("frame-record").Section(4).bytes, 1, -1,
         "Data file has become corrupted", exclamation},
        {"document unreadable", FileBytes().Start("ZVD", 1).bytes, 0, -1, readFail, exclamation},
        {"document tells the user", FileBytes().Start("ZVD", 1).bytes, 2, -1, readFail,
         vantrel::MB_OK | vantrel::MB_ICONQUESTION},
        {"last view section fails", FileBytes().Start("ZVD", 2).View(5, "note one").View(4, "profile!").bytes, 1, 4,
         readFail, exclamation},
        {"section kind 11 after a view", FileBytes().Start("ZVD", 2).View(5, "note one").Section(11).bytes, 1, -1,
         readFail, exclamation},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckingHost fresh;
        fresh.current = &open;
        fresh.docResult = c.docResult;
        fresh.failViewLoadKind = c.failKind;
        ScriptedMessageBoxes boxes;
        EXPECT_EQ(OpenDataFile(fresh, Write("bad.zvd", c.bytes)), nullptr);
        EXPECT_TRUE(fresh.created.empty());
        EXPECT_FALSE(fresh.frameKept);
        EXPECT_EQ(fresh.replacedBy, nullptr);
        ASSERT_EQ(boxes.calls.size(), 1u);
        EXPECT_EQ(boxes.calls[0].text, c.message);
        EXPECT_EQ(boxes.calls[0].caption, QString("File Error"));
        EXPECT_EQ(boxes.calls[0].type, c.icon);
        EXPECT_TRUE(fresh.recent.isEmpty());
    }
}

TEST_F(DataFileTest, WhatTheChecksCannotTellIsTheLoadsToDecide) {
    // An undecided document, or a view block shorter than its record (the rest would be the
    // window's), leaves the file to the load, which reads it whole from the frame's section on.
    struct Case {
        const char* name;
        bool undecidedDocument;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"document undecided", true, FileBytes().Start("ZVD", 2).View(5, "note one").View(4, "bad").bytes},
        {"short view block", false, FileBytes().Start("ZVD", 2).View(5, "note").View(4, "bad").bytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckingHost fresh;
        fresh.current = &open;
        fresh.undecidedDocument = c.undecidedDocument;
        // Kind 4's load fails, so in both cases the load runs, reads the document section, then
        // discards the document at the view.
        fresh.failViewLoadKind = 4;
        ScriptedMessageBoxes boxes;
        EXPECT_EQ(OpenDataFile(fresh, Write("undecided.zvd", c.bytes)), nullptr);
        ASSERT_EQ(fresh.created.size(), 1u);
        EXPECT_EQ(fresh.discarded, std::vector<FakeDoc*>{fresh.created[0].get()});
        EXPECT_EQ(fresh.created[0]->loaded, QByteArray("document"));
        EXPECT_EQ(boxes.texts(), QStringList{"Could not read file"});
    }

    // A file the checks pass is read by the load from the frame's section on.
    CheckingHost fine;
    fine.current = &open;
    ScriptedMessageBoxes boxes;
    // A file every check passes is then read from the frame section on, producing its one note and
    // no box.
    ASSERT_NE(OpenDataFile(fine, Write("fine.zvd", FileBytes().Start("ZVD", 1).View(5, "note one").bytes)), nullptr);
    EXPECT_EQ(fine.frameLoaded, QByteArray("frame-record"));
    EXPECT_EQ(Views(*fine.created[0]), (std::vector<std::pair<int, QByteArray>>{{5, "note one"}}));
    EXPECT_TRUE(boxes.calls.empty());
}

TEST_F(DataFileTest, ChecksPassOverTheSectionsTheWindowLimitsRefuse) {
    // Twenty windows in all: the sixth note and a second profile, both with damaged blocks, are
    // passed over by the limits as the load passes them over, and the file opens.
    FileBytes total;
    // 1 profile, 15 statistics and 4 notes make 20 windows. The damaged second profile exceeds
    // kind 4's limit of 1, and the damaged note follows the 20th window, so neither is checked: 20
    // checks, 20 views.
    total.Start("ZVD", 23).View(4, "profile!").Section(4).Raw(12, 4, 0).Bytes("abcd");
    for (int i = 0; i < 15; ++i) total.View(1, "stat one");
    for (int i = 0; i < 4; ++i) total.View(5, "note " + QByteArray::number(i) + "xx");
    total.Section(5).Raw(12, 4, 0).Bytes("abcd");
    CheckingHost fresh;
    fresh.current = &open;
    ScriptedMessageBoxes boxes;
    ASSERT_NE(OpenDataFile(fresh, Write("limits.zvd", total.bytes)), nullptr);
    EXPECT_EQ(fresh.checkedKinds.size(), 20u);
    EXPECT_EQ(fresh.created[0]->views.size(), 20u);
    EXPECT_TRUE(boxes.calls.empty());
}

TEST_F(DataFileTest, SectionKindsSkippedCountedOrRead) {
    // Counted: 2 (its next record skipped), 16, 7 (unregistered; its block skipped as kind 12),
    // then the view of kind 4 makes four. Kinds 0, above 26, 10 and 12 are skipped uncounted.
    const QByteArray bytes = FileBytes()
                                 .Start("ZVD", 4)
                                 .Raw(0, 5, 0)
                                 .Bytes("12345")
                                 .Raw(2, 0xFFFF, 0xFFFF)
                                 .Raw(12, 3, 0)
                                 .Bytes("abc")
                                 .Raw(27, 2, 0)
                                 .Bytes("xy")
                                 .Raw(16, 0xFFFF, 0xFFFF)
                                 .Raw(10, 1, 0)
                                 .Bytes("z")
                                 .View(7, "unregistered")
                                 .Raw(0xFFFF, 0, 0)
                                 .View(4, "profile")
                                 .View(5, "beyond the count")
                                 .bytes;
    ScriptedMessageBoxes boxes;
    ASSERT_NE(OpenDataFile(host, Write("kinds.zvd", bytes)), nullptr);
    EXPECT_TRUE(boxes.calls.empty());
    // Three counted sections make no view with this host, and the kind-5 section lies beyond the
    // announced 4, so the profile is the only view.
    EXPECT_EQ(Views(*host.created[0]), (std::vector<std::pair<int, QByteArray>>{{4, "profile"}}));
}

// 50 announced and one present: running out of sections before the count is reached opens without
// a message.
TEST_F(DataFileTest, FewerSectionsThanAnnouncedOpenQuietly) {
    ScriptedMessageBoxes boxes;
    const QByteArray bytes = FileBytes().Start("ZVD", 50).View(5, "only").bytes;
    ASSERT_NE(OpenDataFile(host, Write("short.zvd", bytes)), nullptr);
    EXPECT_TRUE(boxes.calls.empty());
    EXPECT_EQ(host.created[0]->views.size(), 1u);
}

TEST_F(DataFileTest, WindowLimitsHoldWhileLoading) {
    // A second profile window is refused like New Window would; its record is passed over and
    // the next section still reads.
    FileBytes perKind;
    // Kind 4's limit of 1 drops the second profile, and the note after it still reads.
    perKind.Start("ZVD", 3).View(4, "first").View(4, "second").View(5, "note");
    ASSERT_NE(OpenDataFile(host, Write("kind.zvd", perKind.bytes)), nullptr);
    EXPECT_EQ(Views(*host.created[0]), (std::vector<std::pair<int, QByteArray>>{{4, "first"}, {5, "note"}}));

    // Twenty windows in all: 15 time statistics and 6 notes leave the sixth note out, and
    // the profile after it too.
    FileBytes total;
    // The 15 statistics and notes 0 to 4 reach 20 windows, so note 5 and the profile after it are
    // dropped and note4 is last.
    total.Start("ZVD", 22);
    for (int i = 0; i < 15; ++i) total.View(1, "stat");
    for (int i = 0; i < 6; ++i) total.View(5, "note" + QByteArray::number(i));
    total.View(4, "profile");
    FakeHost second;
    second.current = &open;
    ASSERT_NE(OpenDataFile(second, Write("total.zvd", total.bytes)), nullptr);
    const FakeDoc& doc = *second.created[0];
    ASSERT_EQ(doc.views.size(), 20u);
    EXPECT_EQ(doc.views.back().payload, QByteArray("note4"));
}

TEST_F(DataFileTest, FailedSavesKeepThePreviousFile) {
    const QString path = Path("beam.zvd");
    const QByteArray previous = "the previous file's bytes";
    Write("beam.zvd", previous);

    struct Case {
        const char* name;
        int failView;
        bool failDoc;
        SaveResult result;
    };
    for (const Case c : {Case{"a view refuses", 1, false, SaveResult::ParticipantFailed},
                         {"the document refuses", -1, true, SaveResult::ParticipantFailed}}) {
        SCOPED_TRACE(c.name);
        ScriptedMessageBoxes boxes;
        host.failViewSaveAt = c.failView;
        open.failSave = c.failDoc;
        open.SetModifiedFlag(true);
        EXPECT_EQ(SaveDataFile(host, path), c.result);
        EXPECT_EQ(Read(path), previous);
        EXPECT_EQ(Entries(), QStringList{"beam.zvd"});
        EXPECT_EQ(boxes.texts(), QStringList{"Could not save file"});
        EXPECT_EQ(boxes.calls[0].caption, QString("File Error"));
        // The document's section was written (and its flag cleared) before the view failed:
        // the document still has unsaved changes and keeps its title.
        EXPECT_TRUE(open.IsModified());
        EXPECT_EQ(open.GetTitle(), QString("before"));
        EXPECT_TRUE(host.savedPath.isEmpty());
    }
}

TEST_F(DataFileTest, DeviceFailingMidWriteKeepsThePreviousFile) {
    const QString path = Path("big.zvd");
    const QByteArray previous(100, 'p');
    Write("big.zvd", previous);
    open.views.assign(8, FakeView{5, QByteArray(60000, 'v')});

    // Files may grow to 64 KiB only: the write fails part way through the views.
    struct rlimit old {};
    // Limiting file size to 65536 bytes makes the write of 8 × 60000 bytes of views fail part way.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // With SIGXFSZ ignored, exceeding the limit makes the write fail with an error instead of
    // terminating the process.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 65536;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ScriptedMessageBoxes boxes;
    const SaveResult result = SaveDataFile(host, path);
    // Limit and handler are restored before the assertions below, so a failing ASSERT cannot leave
    // them in place.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_NE(result, SaveResult::Saved);
    EXPECT_EQ(Read(path), previous);
    EXPECT_EQ(Entries(), QStringList{"big.zvd"});
    ASSERT_EQ(boxes.calls.size(), 1u);
    // The program's text, and the system's reason on a line of its own.
    EXPECT_EQ(boxes.calls[0].text, QStringLiteral("Could not save file\nFile too large"));
    EXPECT_TRUE(open.IsModified());
    EXPECT_EQ(open.GetTitle(), QString("before"));
}

TEST_F(DataFileTest, SavesThatWriteNothing) {
    ScriptedMessageBoxes boxes;
    // An unknown name is refused before a file is made.
    EXPECT_EQ(SaveDataFile(host, Path("beam.txt")), SaveResult::UnknownKind);
    EXPECT_EQ(boxes.texts(), QStringList{"Could not save file"});
    // No view window: nothing written, nothing said.
    host.current = nullptr;
    // With no document, nothing is written and no box appears, so the count stays at the one from
    // the unknown name.
    EXPECT_EQ(SaveDataFile(host, Path("beam.zvd")), SaveResult::NoDocument);
    EXPECT_EQ(boxes.calls.size(), 1u);
    EXPECT_TRUE(Entries().isEmpty());
    // A folder that does not exist: a save's message (never an open's), the file and the
    // system's reason.
    host.current = &open;
    EXPECT_EQ(SaveDataFile(host, Path("missing/beam.zvd")), SaveResult::OpenFailed);
    ASSERT_EQ(boxes.calls.size(), 2u);
    // The message names the target in native separators and ends with the system's reason.
    EXPECT_EQ(boxes.calls[1].text, "Could not save file\n" + QDir::toNativeSeparators(Path("missing/beam.zvd")) +
                                       "\nNo such file or directory");
    EXPECT_EQ(open.GetTitle(), QString("before"));
    EXPECT_TRUE(open.GetPathName().isEmpty());
}

TEST_F(DataFileTest, MissingFileToOpen) {
    ScriptedMessageBoxes boxes;
    EXPECT_EQ(OpenDataFile(host, Path("absent.zvd")), nullptr);
    ASSERT_EQ(boxes.calls.size(), 1u);
    // Only the prefix is fixed; what follows comes from the failed open.
    EXPECT_TRUE(boxes.calls[0].text.startsWith("Failed to open document.\n"));
    EXPECT_TRUE(host.created.empty());
}

TEST_F(DataFileTest, TextExportReplacesTheFileOnlyWhenWhole) {
    const QString path = Path("beam.asc");
    // The document's line is written first, then one line per view.
    ASSERT_TRUE(ExportText(host, path));
    EXPECT_EQ(Read(path), QByteArray("doc\nview\nview\n"));

    ScriptedMessageBoxes boxes;
    host.failViewExportAt = 1;
    EXPECT_FALSE(ExportText(host, path));
    // A view failing part way leaves the earlier export intact and no other file beside it.
    EXPECT_EQ(Read(path), QByteArray("doc\nview\nview\n"));
    EXPECT_EQ(Entries(), QStringList{"beam.asc"});
    EXPECT_EQ(boxes.texts(), QStringList{"Could not save file"});

    // The document refuses a name without an ending.
    EXPECT_FALSE(ExportText(host, Path("plain")));
    // The refused name creates no file.
    EXPECT_EQ(Entries(), QStringList{"beam.asc"});
}

namespace {
// A host whose save can be stopped before a given view, as a killed program stops.
class PausingHost : public FakeHost {
public:
    // Called before each view's section, so a test can stop the save there.
    std::function<void(int)> beforeView;
    bool SaveViewSection(CZelkDoc* doc, int i, DataFileContext* ctx) override {
        if (beforeView) beforeView(i);
        return FakeHost::SaveViewSection(doc, i, ctx);
    }
};
} // namespace

TEST_F(DataFileTest, AKilledSaveAndAFullDiskLeaveThePreviousFileReadable) {
    const QString path = Path("run.zvd");
    ASSERT_EQ(SaveDataFile(host, path), SaveResult::Saved);
    const QByteArray previous = Read(path);
    open.views.assign(8, FakeView{5, QByteArray(60000, 'v')});

    // kill -9 while the file is half written: a child saves and is killed between two views.
    int mid[2];
    // The pipe lets the child say it has reached view 4, so the parent kills it with part of the
    // new file already written.
    ASSERT_EQ(pipe(mid), 0);
    // The child saves with a PausingHost and blocks in pause before view 4, never returning on its
    // own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        PausingHost saving;
        saving.current = &open;
        saving.beforeView = [&](int i) {
            if (i != 4) return;
            const char c = 'm';
            (void)!write(mid[1], &c, 1);
            for (;;) pause();
        };
        SaveDataFile(saving, path);
        // _exit leaves the child without running the test framework's exit handlers in the copied
        // process.
        _exit(0);
    }
    char c = 0;
    // Blocks until the child is waiting at view 4.
    ASSERT_EQ(read(mid[0], &c, 1), 1);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(mid[0]);
    close(mid[1]);
    // The child must have died from the signal, not exited, for this to test an interrupted save.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(Read(path), previous);

    // A full disk: files may grow to 64 KiB only, the new one needs 480 KiB.
    struct rlimit old {};
    // Eight views of 60000 bytes need far more than the 65536 bytes allowed, so this save must
    // fail too.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 65536;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    SaveResult full;
    {
        // These boxes are scoped to the failed save, so the later read has its own empty record of
        // boxes.
        ScriptedMessageBoxes boxes;
        full = SaveDataFile(host, path);
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_NE(full, SaveResult::Saved);
    EXPECT_EQ(Read(path), previous);

    // And the program reads it as it was saved.
    FakeHost reader;
    ScriptedMessageBoxes boxes;
    // A fresh host with no document opens the file still holding the first save's two views.
    CZelkDoc* doc = OpenDataFile(reader, path);
    ASSERT_NE(doc, nullptr) << boxes.texts().join(" / ").toStdString();
    EXPECT_EQ(Views(*static_cast<FakeDoc*>(doc)),
              (std::vector<std::pair<int, QByteArray>>{{4, "profile"}, {5, "notes one"}}));
}
