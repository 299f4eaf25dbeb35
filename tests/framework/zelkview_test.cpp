/*
 * Tests for the view layer: how a view's collection rate becomes an interval registered with its
 * document, how the global switch and the menu commands drive that registration, how a window
 * rectangle read from the profile is placed and written back, how a view's saved record
 * round-trips and how older, shorter records are upgraded, how a frame honours a view's close veto
 * and size clamp, and how a view's text export is appended to a file. The two helpers run a view's
 * section through in-memory archives, so no file is touched outside the export test.
 */
#include "framefixture.h"

#include "framework/textexport.h"
#include "framework/updatecodes.h"
#include "platform/core/settings.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QScreen>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace frametest;

namespace {

using Fixture = FrameFixture<>;

// The interval the document keeps for `view`, or -1 when it is not registered.
long long RegisteredInterval(CZelkDoc* doc, CZelkView* view) {
    // Linear search of the document's update clients; the first entry naming `view` gives the
    // answer.
    for (unsigned i = 0; i < doc->GetUpdateClientCount(); ++i)
        if (doc->GetUpdateClient(i)->pView == view) return doc->GetUpdateClient(i)->nIntervalMs;
    return -1;
}

// Stores the view's section into a byte array through a store archive; a failed save is reported
// by the EXPECT but the bytes are still returned.
QByteArray Save(CZelkView* view) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    CArchive ar(&buf, CArchive::Store);
    DataFileContext ctx{FILEKIND_DATA, &ar};
    EXPECT_TRUE(view->SaveSection(&ctx));
    return bytes;
}

// Wraps the raw record in a CRC16 block so that LoadSection sees a well-formed block of `length`
// bytes. The store archive and its buffer live in the inner scope, so both are gone before the
// same bytes are read back through a separate load archive.
bool LoadBlock(CZelkView* view, const void* data, std::size_t length) {
    QByteArray bytes;
    {
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        CArchive ar(&buf, CArchive::Store);
        DataFileContext ctx{FILEKIND_DATA, &ar};
        CDataCrc16::WriteBlock(&ctx, data, length);
    }
    QBuffer buf(&bytes);
    buf.open(QIODevice::ReadOnly);
    CArchive ar(&buf, CArchive::Load);
    DataFileContext ctx{FILEKIND_DATA, &ar};
    return view->LoadSection(&ctx);
}

} // namespace

TEST(ViewCollection, ApplyCollectionIntervals) {
    vantrel::test::FakeClock clock;
    Fixture f;
    FakeDoc* doc = f.Open();
    CZelkView* view = f.frame.FindView(WK_LIVE);
    struct Case {
        std::uint16_t count, unit;
        long long stored;
    };
    // Each expected interval is the period less 5 ms. For example, 10 per unit 0 is 100 ms and is
    // stored as 95; 1 per unit 2 is 3 600 000 ms and is stored as 3 599 995. A rate too fast for
    // the clock is stored as 10.
    const Case cases[] = {
        {10, 0, 95},                   // 100 ms
        {1, 0, 995},     {600, 1, 95}, // 600 per minute: 100 ms
        {1, 2, 3599995},               // 1 per hour
        {2000, 0, 10},                 // faster than the clock: the shortest interval
        {0, 0, -1},                    // no rate: collecting, but unregistered
        {5, 3, -1},                    // unknown unit
    };
    for (const Case& c : cases) {
        view->m_nUpdateCount = c.count;
        view->m_nUpdateUnit = c.unit;
        view->m_bCollect = 1;
        view->ApplyCollection();
        EXPECT_EQ(RegisteredInterval(doc, view), c.stored) << c.count << " per unit " << c.unit;
        // Even when nothing is registered (zero count or unknown unit), the collecting flag stays
        // set.
        EXPECT_EQ(view->m_bCollect, 1);
    }
    // Switching off unregisters; a refused registration clears the collecting flag.
    view->m_nUpdateCount = 10;
    view->m_nUpdateUnit = 0;
    view->m_bCollect = 0;
    view->ApplyCollection();
    EXPECT_EQ(RegisteredInterval(doc, view), -1);
    // With no camera the document refuses the registration, and ApplyCollection then drops the
    // view's collecting flag.
    doc->camera = false;
    view->m_bCollect = 1;
    view->ApplyCollection();
    EXPECT_EQ(view->m_bCollect, 0);
}

TEST(ViewCollection, GlobalSwitchAndCommands) {
    vantrel::test::FakeClock clock;
    Fixture f;
    FakeDoc* doc = f.Open();
    CZelkView* video = f.frame.FindView(WK_LIVE);
    CZelkView* notes = f.frame.OpenNewWindow(WK_EDITNOTE);
    video->m_nUpdateCount = 10;
    notes->m_nUpdateCount = 2;
    // Both commands stay disabled while global collection is off, even though the views have
    // rates.
    EXPECT_FALSE(f.frame.IsCommandEnabled(ID_DATA_COLLECTION)); // global collection off
    EXPECT_FALSE(f.frame.IsCommandEnabled(ID_START_COLLECTION));

    // Switching global collection on registers every view with a rate: 10 per second gives 95 and
    // 2 per second gives 500 − 5 = 495.
    doc->SetGlobalDataCollection(true);
    EXPECT_EQ(RegisteredInterval(doc, video), 95);
    EXPECT_EQ(RegisteredInterval(doc, notes), 495);

    // The active view (notes) answers the commands.
    ASSERT_EQ(f.frame.GetActiveView(), notes);
    // RouteUpdate asks the active view; it is collecting, so the item is enabled and checked, and
    // Start is disabled.
    CCmdUI ui(ID_DATA_COLLECTION);
    f.frame.RouteUpdate(ui);
    EXPECT_TRUE(ui.enabled);
    EXPECT_TRUE(ui.checked);
    EXPECT_FALSE(f.frame.IsCommandEnabled(ID_START_COLLECTION));
    EXPECT_TRUE(f.frame.ExecuteCommand(ID_STOP_COLLECTION));
    EXPECT_EQ(notes->m_bCollect, 0);
    EXPECT_EQ(RegisteredInterval(doc, notes), -1);
    EXPECT_TRUE(f.frame.ExecuteCommand(ID_START_COLLECTION));
    EXPECT_EQ(RegisteredInterval(doc, notes), 495);

    // Switching off empties the update list and clears the collecting flag of both views.
    doc->SetGlobalDataCollection(false);
    EXPECT_EQ(doc->GetUpdateClientCount(), 0);
    EXPECT_EQ(video->m_bCollect, 0);
    EXPECT_EQ(notes->m_bCollect, 0);
}

TEST(ViewPlacement, RegistryRectangleIsShiftedOntoTheWorkspaceWithoutGrowing) {
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    // The stored left edge of −50 lies off the workspace. The test expects the window moved to x 0
    // at the same top, with size max(300, screen width / 8) by max(200, screen height / 6).
    vantrel::WriteProfileString("EDITNOTE", "WNDRECT", "-50,20,250,220,1");
    {
        Fixture f;
        f.Open(WK_EDITNOTE);
        QMdiSubWindow* frame = f.Current();
        const QSize expected(std::max(300, screen.width() / 8), std::max(200, screen.height() / 6));
        EXPECT_EQ(frame->geometry(), QRect(QPoint(0, 20), expected));
    }
    // Closing wrote the placement back; the next window opens with the very same size.
    const QString stored = vantrel::GetProfileString("EDITNOTE", "WNDRECT");
    RECT rc;
    int show = 0;
    ASSERT_TRUE(CZelkView::ParseWindowRect(stored, &rc, &show)) << stored.toStdString();
    {
        Fixture f;
        f.Open(WK_EDITNOTE);
        EXPECT_EQ(f.Current()->geometry(), QRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top));
    }
    EXPECT_EQ(vantrel::GetProfileString("EDITNOTE", "WNDRECT"), stored);

    // What "WNDRECT" may hold.
    EXPECT_FALSE(CZelkView::ParseWindowRect("0 0 300 300 1", &rc, &show)); // the default text
    EXPECT_FALSE(CZelkView::ParseWindowRect("1,2,3,4", &rc, &show));
    EXPECT_FALSE(CZelkView::ParseWindowRect("1,2,3,4,99999999999", &rc, &show));
    ASSERT_TRUE(CZelkView::ParseWindowRect(" 1, -2,3,4,3 tail", &rc, &show));
    EXPECT_EQ(rc, (RECT{1, -2, 3, 4}));
    EXPECT_EQ(show, 3);
}

TEST(ViewRecord, RoundTripAndUpgradeOfOldRecords) {
    Fixture f;
    f.Open(WK_EDITNOTE);
    CZelkView* view = f.frame.FindView(WK_EDITNOTE);
    view->m_nResolution = 2;
    view->m_nUpdateCount = 7;
    view->m_nUpdateUnit = 1;
    view->m_dwReserved = 0x55AA;
    const QByteArray bytes = Save(view);
    // Twelve bytes come before the 60-byte record, and the first of them holds the view kind; the
    // record is copied out from offset 12.
    ASSERT_EQ(bytes.size(), 6 + 6 + 60);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), WK_EDITNOTE);
    CZelkViewData saved;
    std::memcpy(static_cast<void*>(&saved), bytes.constData() + 12, sizeof saved);
    EXPECT_EQ(saved.m_wndPlacement.length, 44u);
    const QRect g = view->GetParentFrame()->geometry();
    // The normal position is the frame geometry turned into left, top, right and bottom edges.
    EXPECT_EQ(saved.m_wndPlacement.rcNormalPosition, (RECT{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()}));

    // Read back into another view: everything but the collecting flag, which is always off.
    CZelkView* other = f.frame.OpenNewWindow(WK_EDITNOTE);
    // The record's collecting flag is set, to show that loading never turns collection on.
    saved.m_bCollect = 1;
    saved.m_wndPlacement.rcNormalPosition = {30, 40, 430, 340};
    other->m_bCollect = 1;
    ASSERT_TRUE(LoadBlock(other, &saved, sizeof saved));
    EXPECT_EQ(other->m_bCollect, 0);
    EXPECT_EQ(other->m_nResolution, 2);
    EXPECT_EQ(other->m_nUpdateCount, 7);
    EXPECT_EQ(other->m_nUpdateUnit, 1);
    EXPECT_EQ(other->m_dwReserved, 0x55AAu);
    // The loaded normal position {30, 40, 430, 340} becomes a 400 × 300 frame at (30, 40).
    other->RestorePlacement();
    EXPECT_EQ(other->GetParentFrame()->geometry(), QRect(30, 40, 400, 300));
    EXPECT_FALSE(other->IsRestoring());

    // An old record: a rectangle where the placement now lies, and a shorter block.
    struct OldRecord {
        std::uint32_t reserved;
        std::int32_t collect, resolution;
        RECT rc;
    };
    const RECT normal = other->m_wndPlacement.rcNormalPosition;
    // A left edge of −2 marks a maximised window: showCmd becomes maximised, and the normal
    // position already held is kept.
    OldRecord maximised{0, 1, 1, {-2, 0, 0, 0}};
    ASSERT_TRUE(LoadBlock(other, &maximised, sizeof maximised));
    EXPECT_EQ(other->m_wndPlacement.length, 44u);
    EXPECT_EQ(other->m_wndPlacement.showCmd, SW_SHOWMAXIMIZED);
    EXPECT_EQ(other->m_wndPlacement.rcNormalPosition, normal);
    EXPECT_EQ(other->m_nResolution, 1);
    EXPECT_EQ(other->m_nUpdateCount, 7); // beyond the old record: kept
    other->RestorePlacement();
    EXPECT_TRUE(other->GetParentFrame()->isMaximized());

    // A real rectangle becomes the normal position and shows the window normally.
    OldRecord shown{0, 0, 0, {10, 20, 310, 220}};
    ASSERT_TRUE(LoadBlock(other, &shown, sizeof shown));
    EXPECT_EQ(other->m_wndPlacement.showCmd, SW_SHOWNORMAL);
    EXPECT_EQ(other->m_wndPlacement.rcNormalPosition, (RECT{10, 20, 310, 220}));

    // A damaged block: refused, nothing changed.
    EXPECT_FALSE(LoadBlock(other, nullptr, 0));
    EXPECT_EQ(other->m_wndPlacement.rcNormalPosition, (RECT{10, 20, 310, 220}));
}

TEST(ViewFrame, CloseVetoAndSizeClamp) {
    // The view vetoes closing until `allow` is set. It clamps any tracked size to a width of at
    // least 500 and a height of exactly 400.
    class Sticky : public CZelkView {
    public:
        Sticky() : CZelkView(WK_GRAPHSTAT) {}
        bool allow = false;
        bool CanClose() override { return allow; }
        void ClampTrackSize(SIZE* s) override {
            s->cx = std::max(s->cx, 500);
            s->cy = 400;
        }
    };
    vantrel::test::ScriptedMessageBoxes boxes;
    FakeDoc doc;
    auto* view = new Sticky;
    doc.AddView(view);
    QMdiArea area;
    area.resize(1200, 900);
    auto* frame = new CViewFrame(view);
    area.addSubWindow(frame);
    area.show();
    frame->show();
    // The request of 300 × 300 is clamped to 500 × 400, and that clamped size also becomes the
    // frame's minimum.
    frame->resize(300, 300);
    EXPECT_EQ(frame->size(), QSize(500, 400));
    EXPECT_EQ(frame->minimumSize(), QSize(500, 400));

    // While the view vetoes, close fails and the view stays attached to its document.
    EXPECT_FALSE(frame->close());
    EXPECT_EQ(doc.GetViews().size(), 1u);
    view->allow = true;
    EXPECT_TRUE(frame->close());
    // Deleting the closed frame detaches the view from the document.
    delete frame;
    EXPECT_TRUE(doc.GetViews().empty());
}

// A view's part of a text export goes after what the file holds; a write that fails keeps the
// file as it was, leaves nothing beside it, says so once and answers false.
TEST(ViewExport, PartIsAppendedOrTheFileKeptWhole) {
    QTemporaryDir dir;
    const QByteArray before("document lines\r\n");
    const QByteArray part("\r\nview data:\r\n1,2\r\n");
    const QByteArray big(200 * 1024, 'x'); // past the 64 KiB a file may grow to below
    struct Case {
        const char* name;
        bool existing;
        QByteArray text;
        bool limited;
        bool ok;
        QByteArray file;
        QString reason; // the system's, on the message's second line
    };
    const Case cases[] = {
        {"a.txt", true, part, false, true, before + part, {}},
        {"new.txt", false, part, false, true, part, {}},
        {"full.txt", true, big, true, false, before, "File too large"},
        {"missing/b.txt", false, part, false, false, QByteArray(), "No such file or directory"},
    };
    TestView view(WK_LIVE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        if (c.existing) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(before);
        }
        vantrel::test::ScriptedMessageBoxes boxes;
        // For the limited case the file size limit drops to 64 KiB. SIGXFSZ is ignored so the
        // oversized write fails with "File too large" instead of ending the process.
        struct rlimit old {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (c.limited) {
            struct rlimit small = old;
            small.rlim_cur = 65536;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        const bool ok = AppendExportText(view, path, c.text);
        // The limit and the handler are restored before any check, so later cases and files are
        // not limited.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);

        EXPECT_EQ(ok, c.ok);
        QFile f(path);
        // A file exists afterwards only if it was there before or the export succeeded; a failed
        // write to a new path leaves none.
        if (c.existing || c.ok) {
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), c.file);
        } else {
            EXPECT_FALSE(f.exists());
        }
        // A failure shows exactly one box: "Could not save file" with the system's reason on the
        // second line.
        EXPECT_EQ(boxes.texts(), c.ok ? QStringList() : QStringList{"Could not save file\n" + c.reason});
        if (!c.ok) {
            EXPECT_EQ(boxes.calls[0].caption, "File Error");
            EXPECT_EQ(boxes.calls[0].type, vantrel::MB_OK | vantrel::MB_ICONEXCLAMATION);
        }
    }
    // No half-written file is left beside the exports.
    QStringList names = QDir(dir.path()).entryList(QDir::Files);
    names.sort();
    EXPECT_EQ(names, (QStringList{"a.txt", "full.txt", "new.txt"}));
}
