/*
 * Checks the main frame window through FrameFixture, which supplies the frame, scripted message
 * boxes, an Open helper that opens a document with a view window, and Current for the active MDI
 * subwindow. The tests cover how documents and view windows open and close, the per-kind and
 * overall window limits and which refusal message wins, and which window commands are enabled.
 * They also cover how frame timers and posted frame messages reach the document, the frame's
 * section record saved and loaded through a CRC-checked block, how a loaded rectangle is fitted
 * back onto the screen, and how the menu bar switches between the sets for a workspace with and
 * without windows.
 */
#include "framefixture.h"

#include "framework/updatecodes.h"
#include "platform/ui/messagebox.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>

using namespace frametest;
using vantrel::MB_ICONSTOP;

namespace {

using Fixture = FrameFixture<>;

// Processes events until `done` holds or `ms` have passed (a loaded machine is slow).
template <class Pred>
bool ProcessEventsUntil(Pred done, int ms = 5000) {
    // Each pass processes events for at most 10 ms. The final call to done() decides the result,
    // so false means the predicate still failed once the time limit had run out.
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

} // namespace

TEST(FrameDocument, NoCurrentDocumentWithoutViewWindow) {
    Fixture f;
    EXPECT_EQ(f.frame.GetCurrentDocument(), nullptr);
    // With no document, OpenNewWindow refuses every kind.
    EXPECT_EQ(f.frame.OpenNewWindow(WK_EDITNOTE), nullptr);
    // Open without a kind opens the document with a single WK_LIVE window.
    FakeDoc* doc = f.Open();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(f.frame.CountViews(), 1);
    EXPECT_NE(f.frame.FindView(WK_LIVE), nullptr);
    EXPECT_EQ(f.frame.FindView(WK_EDITNOTE), nullptr);

    // Closing the last view window closes the document: timers then reach nothing.
    delete f.Current();
    EXPECT_EQ(f.frame.GetCurrentDocument(), nullptr);
    // Closing the last window clears the current document at once, but the frame drops its
    // document only after the queued events have run.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.frame.GetDocument(), nullptr);
    // With the document gone, the backup timer reaches nothing and counts no backup tick.
    f.frame.OnWindowTimer(TIMER_BACKUP);
    EXPECT_EQ(f.frame.backupTicks, 0);
}

TEST(FrameDocument, OpeningAnotherDocumentReplacesTheOpenOne) {
    Fixture f;
    FakeDoc* first = f.Open(WK_LIVE);
    f.frame.OpenNewWindow(WK_EDITNOTE);
    // Opening a second document closes the first together with all its windows, including the
    // notes window, leaving one view and one MDI subwindow.
    FakeDoc* second = f.Open(WK_GRAPHSTAT);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(f.frame.CountViews(), 1);
    EXPECT_EQ(f.frame.GetMdiClient()->subWindowList().size(), 1);
    EXPECT_NE(f.frame.FindView(WK_GRAPHSTAT), nullptr);
    (void)first;
}

TEST(OpenNewWindow, PerKindMaximumBringsTheExistingWindowToTheTop) {
    Fixture f;
    f.Open(WK_LIVE);
    QMdiSubWindow* video = f.Current();
    ASSERT_NE(f.frame.OpenNewWindow(WK_EDITNOTE), nullptr);
    EXPECT_NE(f.Current(), video);

    // A second video window: no message, the first comes to the top.
    EXPECT_EQ(f.frame.OpenNewWindow(WK_LIVE), nullptr);
    EXPECT_TRUE(f.boxes.calls.empty());
    EXPECT_EQ(f.Current(), video);

    // Five 3D windows, then the kind's own refusal and the first 3D window on top.
    QMdiSubWindow* first3d = nullptr;
    // The first five 3D windows open. The sixth is refused with a Process Error box carrying the
    // stop icon in the 0xF0 icon bits, and the first 3D window is brought to the top.
    for (int i = 0; i < 5; ++i) {
        CZelkView* v = f.frame.OpenNewWindow(WK_OI3DMODEL);
        ASSERT_NE(v, nullptr) << i;
        if (i == 0) first3d = v->GetParentFrame();
    }
    EXPECT_EQ(f.frame.OpenNewWindow(WK_OI3DMODEL), nullptr);
    ASSERT_EQ(f.boxes.calls.size(), 1u);
    EXPECT_EQ(f.boxes.calls[0].text, "You may not open more than 5 3D windows");
    EXPECT_EQ(f.boxes.calls[0].caption, "Process Error");
    EXPECT_EQ(f.boxes.calls[0].type & 0xF0, MB_ICONSTOP);
    EXPECT_EQ(f.Current(), first3d);
    EXPECT_EQ(f.frame.CountViewsOfKind(WK_OI3DMODEL), 5);
}

TEST(OpenNewWindow, TwentyWindowLimitAndWhichMessageWins) {
    Fixture f;
    f.Open(WK_GRAPHSTAT);
    // One initial window plus 14 more time statistics windows makes 15, and with 5 notes windows
    // the total reaches MAX_VIEW_WINDOWS.
    for (int i = 0; i < 14; ++i) ASSERT_NE(f.frame.OpenNewWindow(WK_GRAPHSTAT), nullptr);
    for (int i = 0; i < 5; ++i) ASSERT_NE(f.frame.OpenNewWindow(WK_EDITNOTE), nullptr);
    ASSERT_EQ(f.frame.CountViews(), MAX_VIEW_WINDOWS);
    ASSERT_TRUE(f.boxes.calls.empty());

    // Notes is below its own maximum: the 20-window message.
    EXPECT_EQ(f.frame.OpenNewWindow(WK_EDITNOTE), nullptr);
    // Time statistics has reached its own maximum: its message comes first.
    EXPECT_EQ(f.frame.OpenNewWindow(WK_GRAPHSTAT), nullptr);
    // When the total is full, a kind below its own maximum gets the overall 20-window message, but
    // a kind at its own maximum gets its kind message instead.
    EXPECT_EQ(f.boxes.texts(), (QStringList{"You may not open more than 20 windows",
                                            "You may not open more than 15 Time Statistics windows"}));
    EXPECT_EQ(f.frame.CountViews(), MAX_VIEW_WINDOWS);
}

TEST(OpenNewWindow, GatesOfImageKindsAndThePowerMeter) {
    Fixture f;
    FakeDoc* doc = f.Open(WK_EDITNOTE);
    // Without image data every image kind is refused, and the power meter is refused while the
    // power flag is off.
    doc->image = false;
    EXPECT_EQ(f.frame.OpenNewWindow(WK_LIVE), nullptr);
    EXPECT_EQ(f.frame.OpenNewWindow(WK_TARGET), nullptr);
    EXPECT_EQ(f.frame.OpenNewWindow(WK_OI3DMODEL), nullptr);
    EXPECT_EQ(f.frame.OpenNewWindow(WK_POWERMETER), nullptr);
    EXPECT_EQ(f.frame.OpenNewWindow(WK_FRAME), nullptr);
    doc->image = true;
    doc->power = true;
    EXPECT_NE(f.frame.OpenNewWindow(WK_LIVE), nullptr);
    EXPECT_NE(f.frame.OpenNewWindow(WK_POWERMETER), nullptr);
    // None of these gate refusals shows a message box, unlike the window-count limits.
    EXPECT_TRUE(f.boxes.calls.empty());
}

TEST(OnUpdateWindowKind, EnableRuleTable) {
    Fixture f;
    CCmdUI none(0);
    f.frame.OnUpdateWindowKind(none, WK_EDITNOTE);
    // With no document every window kind is disabled.
    EXPECT_FALSE(none.enabled) << "no current document";

    FakeDoc* doc = f.Open(WK_LIVE);
    struct Case {
        int kind;
        bool image, power, enabled;
    };
    // WK_LIVE is off because its single window is already open. The 3D and target kinds need image
    // data, and the power meter needs both image data and power. WK_FRAME and WK_DAQ are never
    // enabled, nor are the kind numbers 0 and 27.
    const Case cases[] = {
        {WK_EDITNOTE, true, false, true},
        {WK_LIVE, true, false, false}, // its one window is open
        {WK_OI3DMODEL, true, false, true},
        {WK_OI3DMODEL, false, false, false}, // not an image document
        {WK_TARGET, false, false, false},
        {WK_POWERMETER, true, false, false},
        {WK_POWERMETER, true, true, true},
        {WK_FRAME, true, true, false}, // registered, but never a window
        {WK_DAQ, true, true, false},   // not registered
        {0, true, true, false},
        {27, true, true, false},
    };
    for (const Case& c : cases) {
        doc->image = c.image;
        doc->power = c.power;
        CCmdUI ui(0);
        f.frame.OnUpdateWindowKind(ui, c.kind);
        EXPECT_EQ(ui.enabled, c.enabled) << "kind " << c.kind << " image " << c.image << " power " << c.power;
    }

    // The frame's own New Window Profile is off in beam-propagation mode.
    doc->image = true;
    // The profile command depends only on the propagation flag here. Notes and Close All stay
    // enabled with a document open, and context help is disabled.
    EXPECT_TRUE(f.frame.IsCommandEnabled(ID_WINDOW_PROFILE));
    doc->propagation = true;
    EXPECT_FALSE(f.frame.IsCommandEnabled(ID_WINDOW_PROFILE));
    EXPECT_TRUE(f.frame.IsCommandEnabled(ID_WINDOW_NOTES));
    EXPECT_FALSE(f.frame.IsCommandEnabled(ID_CONTEXT_HELP));
    EXPECT_TRUE(f.frame.IsCommandEnabled(ID_WINDOW_CLOSEALL));
}

TEST(FrameTimers, RoutingToTheDocument) {
    Fixture f;
    f.frame.OnWindowTimer(TIMER_BACKUP); // no document: nothing
    FakeDoc* doc = f.Open();

    // The backup timer id produces one collect tick and no backup tick while the document is
    // unmodified.
    f.frame.OnWindowTimer(TIMER_BACKUP); // nothing to back up: the acquisition tick instead
    EXPECT_EQ(doc->collectTicks, 1);
    EXPECT_EQ(f.frame.backupTicks, 0);

    doc->SetModifiedFlag(true);
    // Once the document is modified, the same timer id goes to the backup, and no extra collect
    // tick is counted.
    f.frame.OnWindowTimer(TIMER_BACKUP);
    EXPECT_EQ(f.frame.backupTicks, 1);
    EXPECT_EQ(doc->collectTicks, 1);

    // Any other timer id also produces a collect tick. The document's timers list records every id
    // passed to it, in order.
    f.frame.OnWindowTimer(7);
    EXPECT_EQ(doc->collectTicks, 2);
    EXPECT_EQ(doc->timers, (std::vector<unsigned>{TIMER_BACKUP, TIMER_BACKUP, 7}));
}

TEST(FrameTimers, HoldTimerOfAMessageBoxReleasesTheUpdates) {
    Fixture f;
    FakeDoc* doc = f.Open();
    // Showing a message box takes one update hold and starts TIMER_UPDATE_LOCK. Firing that timer
    // releases the hold and stops the timer, and by then one collect tick has been counted.
    f.frame.ShowMessageBox(10392, 10303, vantrel::MB_OK);
    EXPECT_EQ(doc->GetHoldCount(), 1);
    EXPECT_TRUE(f.frame.IsTimerRunning(TIMER_UPDATE_LOCK));
    f.frame.OnWindowTimer(TIMER_UPDATE_LOCK);
    EXPECT_EQ(doc->GetHoldCount(), 0);
    EXPECT_FALSE(f.frame.IsTimerRunning(TIMER_UPDATE_LOCK));
    EXPECT_EQ(doc->collectTicks, 1);

    // The real timer runs out and reaches the document.
    ASSERT_TRUE(f.frame.SetTimer(9, 1));
    // A real 1 ms timer with id 9 must reach the document through the event loop within
    // ProcessEventsUntil's time limit.
    EXPECT_TRUE(
        ProcessEventsUntil([&] { return std::find(doc->timers.begin(), doc->timers.end(), 9u) != doc->timers.end(); }));
    f.frame.KillTimer(9);
}

TEST(FrameMessages, AcquisitionMessagesAndDeviceChanges) {
    Fixture f;
    CZelkFrame::PostFrameMessage(WM_ACQUISITIONTICK, 1, 2); // no document yet: dropped
    QCoreApplication::processEvents();
    FakeDoc* doc = f.Open();
    CZelkFrame::PostFrameMessage(WM_ACQUISITIONTICK, 3, 4);
    CZelkFrame::PostFrameMessage(WM_ACQUISITIONDONE, 0, 0);
    // Device arrival counts once. Both removal-complete and nodes-changed count as removals, which
    // gives removed == 2.
    CZelkFrame::PostFrameMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
    CZelkFrame::PostFrameMessage(WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 0);
    CZelkFrame::PostFrameMessage(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(doc->acquisitionTicks.size(), 1u);
    EXPECT_EQ(doc->acquisitionTicks[0], (std::pair<std::uintptr_t, std::intptr_t>{3, 4}));
    EXPECT_EQ(doc->done, 1);
    EXPECT_EQ(doc->arrived, 1);
    EXPECT_EQ(doc->removed, 2);
}

// Reads the frame's section from `bytes` as the container does, its header first.
bool LoadFrameSection(CZelkFrame& frame, QByteArray bytes) {
    QBuffer buf(&bytes);
    buf.open(QIODevice::ReadOnly);
    CArchive ar(&buf, CArchive::Load);
    // The header is read and thrown away, so LoadSection starts at the record body, as it would in
    // a real data file.
    DataFileContext ctx{FILEKIND_DATA, &ar};
    SectionHeader header;
    ar.ReadExact(&header, sizeof header);
    return frame.LoadSection(&ctx);
}

TEST(FrameRecord, RoundTripThroughTheCrcBlock) {
    QByteArray bytes;
    {
        Fixture f;
        f.frame.m_bBackup = 1;
        f.frame.m_nBackupInterval = 33;
        f.frame.m_nImageType = 4;
        f.frame.m_nImageQuality = 55;
        f.frame.m_dwReserved = 0xABCD1234;
        f.frame.move(40, 30);
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        CArchive ar(&buf, CArchive::Store);
        DataFileContext ctx{FILEKIND_DATA, &ar};
        ASSERT_TRUE(f.frame.SaveSection(&ctx));
    }
    // The saved section is 60 bytes, and it starts with the WK_FRAME kind byte.
    ASSERT_EQ(bytes.size(), 6 + 6 + 48);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), WK_FRAME);

    Fixture g;
    ASSERT_TRUE(LoadFrameSection(g.frame, bytes));
    EXPECT_EQ(g.frame.m_bBackup, 1);
    EXPECT_EQ(g.frame.m_nBackupInterval, 33);
    EXPECT_EQ(g.frame.m_nImageType, 4);
    EXPECT_EQ(g.frame.m_nImageQuality, 55);
    EXPECT_EQ(g.frame.m_dwReserved, 0xABCD1234u);
    int type = 0, quality = 0;
    // GetImageSettings reports the loaded image type and quality through its two pointers.
    g.frame.GetImageSettings(&type, &quality);
    EXPECT_EQ(type, 4);
    EXPECT_EQ(quality, 55);

    // A damaged block leaves the record as it was.
    bytes[20] = static_cast<char>(bytes[20] ^ 0xFF);
    g.frame.m_nBackupInterval = 7;
    EXPECT_FALSE(LoadFrameSection(g.frame, bytes));
    EXPECT_EQ(g.frame.m_nBackupInterval, 7);
}

TEST(FrameRecord, AMaximisedMainWindowStaysMaximisedThroughALoad) {
    QByteArray bytes;
    QPoint stored;
    {
        Fixture f;
        f.frame.setGeometry(40, 30, 500, 400);
        // The stored position is the frame's outer top-left, including window decorations, and the
        // later check compares it the same way.
        stored = f.frame.frameGeometry().topLeft();
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        CArchive ar(&buf, CArchive::Store);
        DataFileContext ctx{FILEKIND_DATA, &ar};
        ASSERT_TRUE(f.frame.SaveSection(&ctx));
    }
    Fixture g;
    g.frame.showMaximized();
    QCoreApplication::processEvents();
    const QRect maximised = g.frame.geometry();
    ASSERT_TRUE(LoadFrameSection(g.frame, bytes));
    QCoreApplication::processEvents();
    // The loaded rectangle does not un-maximise the window or change its maximised geometry; it
    // becomes the normal geometry used by showNormal.
    EXPECT_TRUE(g.frame.isMaximized());
    EXPECT_EQ(g.frame.geometry(), maximised);
    // Shown normally again, the window takes the file's rectangle.
    g.frame.showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(g.frame.frameGeometry().topLeft(), stored);
}

TEST(FrameRecord, LoadedWindowRectangleComesBackOntoTheScreen) {
    const QRect screen(0, 0, 1280, 1024);
    struct Case {
        RECT in, out;
    };
    // A rectangle inside the screen is kept. One off the top-left moves to 0,0 and keeps its 800 ×
    // 600 size. One past the bottom-right shifts back, so its right edge 1280 − 800 gives left 480
    // and its bottom 1024 − 600 gives top 424. One larger than the screen is cut to the screen. An
    // empty one becomes the whole screen. At the 32-bit extremes the width of 5 and height of 100
    // land at 1275..1280 and 0..100 without overflowing.
    const Case cases[] = {
        {{10, 20, 810, 620}, {10, 20, 810, 620}},
        {{-3000, -50, -2200, 550}, {0, 0, 800, 600}},
        {{1000, 900, 1800, 1500}, {480, 424, 1280, 1024}},
        {{0, 0, 4000, 3000}, {0, 0, 1280, 1024}},
        {{100, 100, 100, 50}, {0, 0, 1280, 1024}}, // empty: the whole screen
        {{INT32_MAX - 5, INT32_MIN, INT32_MAX, INT32_MIN + 100}, {1275, 0, 1280, 100}},
    };
    for (const Case& c : cases) {
        const RECT r = CZelkFrame::FitRectToScreen(c.in, screen);
        EXPECT_EQ(r, c.out) << c.in.left << "," << c.in.top << "," << c.in.right << "," << c.in.bottom;
    }
}

TEST(FrameCommands, MenusFollowTheActiveWindowAndCloseAll) {
    Fixture f;
    auto titles = [&] {
        QStringList t;
        for (QAction* a : f.frame.menuBar()->actions()) t << a->text();
        return t;
    };
    // Without a document the bar shows five menus; opening one adds Options and Data Collection.
    EXPECT_EQ(titles(), (QStringList{"&File", "&Edit", "&View", "&Window", "&Help"}));
    f.Open();
    EXPECT_EQ(titles(), (QStringList{"&File", "&Edit", "&View", "&Options", "Data &Collection", "&Window", "&Help"}));
    // Close All closes the document, which brings back the five-menu bar and disables the document
    // commands.
    EXPECT_TRUE(f.frame.ExecuteCommand(ID_WINDOW_CLOSEALL));
    EXPECT_EQ(f.frame.GetCurrentDocument(), nullptr);
    EXPECT_EQ(titles(), (QStringList{"&File", "&Edit", "&View", "&Window", "&Help"}));
    EXPECT_FALSE(f.frame.IsCommandEnabled(ID_WINDOW_CLOSEALL));
    EXPECT_FALSE(f.frame.IsCommandEnabled(ID_FILE_CLOSE));
    EXPECT_FALSE(f.frame.IsCommandEnabled(ID_GLOBAL_COLLECTION)); // the document's, none here
}

// The menus of a workspace with windows and of one without are kept while the other shows: what
// comes back is what the state asks for now, the recent files of the moment included.
TEST(FrameCommands, MenusShownAgainFollowTheRecentFiles) {
    Fixture f;
    QMenuBar* bar = f.frame.menuBar();
    auto titles = [&] {
        QStringList t;
        for (QAction* a : bar->actions()) t << a->text();
        return t;
    };
    auto fileMenu = [&] {
        QStringList t;
        if (!bar->actions().isEmpty() && bar->actions().front()->menu())
            for (QAction* a : bar->actions().front()->menu()->actions()) t << a->text();
        return t;
    };
    const QStringList none{"&File", "&Edit", "&View", "&Window", "&Help"};
    const QStringList some{"&File", "&Edit", "&View", "&Options", "Data &Collection", "&Window", "&Help"};
    const QString recent = QStringLiteral("&1 /data/a.zvd");

    EXPECT_EQ(titles(), none);
    EXPECT_FALSE(fileMenu().contains(recent));
    f.Open();
    EXPECT_EQ(titles(), some);
    // The File menu of the with-windows set is kept as a pointer, so the check below can tell
    // whether the same QMenu comes back.
    QMenu* withWindows = bar->actions().front()->menu();
    ASSERT_TRUE(f.frame.ExecuteCommand(ID_WINDOW_CLOSEALL));
    EXPECT_EQ(titles(), none);
    f.Open();
    EXPECT_EQ(titles(), some);
    EXPECT_EQ(bar->actions().front()->menu(), withWindows); // kept, not built again

    // Setting the recent files updates the menus currently shown, and the entry appears as "&1 "
    // followed by the path.
    f.frame.SetRecentFiles({QStringLiteral("/data/a.zvd")});
    EXPECT_EQ(titles(), some);
    EXPECT_TRUE(fileMenu().contains(recent));
    ASSERT_TRUE(f.frame.ExecuteCommand(ID_WINDOW_CLOSEALL));
    EXPECT_EQ(titles(), none);
    EXPECT_TRUE(fileMenu().contains(recent)) << "the menus kept from before the file was opened";
    f.frame.SetRecentFiles({});
    // After the list is cleared, the kept with-windows menu comes back without the old entry.
    f.Open();
    EXPECT_EQ(titles(), some);
    EXPECT_FALSE(fileMenu().contains(recent));
}
