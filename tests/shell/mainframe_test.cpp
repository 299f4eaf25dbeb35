/*
 * Tests the main frame against a made-up table of window kinds. Each test builds a Shell, which
 * registers nine kinds with their window limits and refusal ids, starts the frame and, unless told
 * otherwise, shows it; its destructor closes every document. The tests open one document through
 * the first template, then drive the frame by command id, by triggering actions or through its
 * signals. They check the toolbar, the status panes, the window limits, which commands propagation
 * mode enables, posted log messages, window placement and command prompts. Refusals are compared
 * through the texts the scripted message boxes record.
 */
#include "shell/mainframe.h"

#include "framework/updatecodes.h"
#include "framework/viewframe.h"
#include "framework/zelkview.h"
#include "shell/mymdi.h"
#include "shell/vantrelapp.h"
#include "document/documentcommands.h"
#include "framework/commands.h"
#include "views/beamstats/beamdataview.h"
#include "views/kfactor/m2view.h"
#include "views/live/liveview.h"
#include "views/profile/profileview.h"
#include "views/summary/summarygraph.h"
#include "views/target/targetview.h"
#include "views/timestat/timestatview.h"
#include "views/view3d/view3d.h"
#include "support/testsupport.h"
#include "support/plainview.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMdiArea>
#include <QStatusBar>
#include <QToolBar>
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>

namespace {

// Document stub: its ticks and searches do nothing, it always reports an image document with a
// camera present, and its propagation answer is the public flag a test can flip.
class ShellDoc : public CZelkDoc {
public:
    bool propagation = false;
    void OnCollectTick() override {}
    std::intptr_t OnAcquisitionTick(std::uintptr_t, std::intptr_t) override { return 0; }
    void AutoFind() override {}
    bool IsImageDocument() override { return true; }
    // The value is read each time the frame asks, so BeamPropagationModeRules can flip the flag
    // between two IsCommandEnabled queries on one open document.
    bool GetRuduRovpagationAnalysis() override { return propagation; }
    bool CheckCameraPresent() override { return true; }
};

// View of the beam-data kind that counts the samples the log command sends it.
class LogView : public vantrel::test::PlainView {
public:
    LogView() : PlainView(WK_BEAMDATA) {}
    int samples = 0;
    std::intptr_t OnMessage(unsigned code, std::uintptr_t w, std::intptr_t l) override {
        // Only a WM_NEWDATA whose two parameters are both zero counts as a sample; any other
        // message, or new data with a nonzero parameter, leaves the count alone.
        if (code == WM_NEWDATA && w == 0 && l == 0) ++samples;
        return 0;
    }
};

struct Shell {
    vantrel::test::ScriptedMessageBoxes boxes;
    // Declared before frame, so the templates are destroyed after it: the frame keeps the raw
    // pointers it is given at SetWindowKind, and they stay valid for its whole life.
    std::vector<std::unique_ptr<CZelkMultiDocTemplate>> templates;
    CMainFrame frame;
    explicit Shell(bool show = true) {
        struct Row {
            int kind, max;
            unsigned refusal;
        };
        // Each row is a kind, its most windows and a refusal id. The two rows with a nonzero id
        // (time statistics at 15, the 3D model at 5) are the kinds whose refusal texts the tests
        // later read back.
        for (const Row r : {Row{WK_LIVE, 1, 0},
                            {WK_GRAPHSTAT, 15, 10394},
                            {WK_RUDUROVFILE, 1, 0},
                            {WK_EDITNOTE, 20, 0},
                            {WK_TARGET, 1, 0},
                            {WK_M2, 1, 0},
                            {WK_BEAMDATA, 1, 0},
                            {WK_OI3DMODEL, 5, 10393},
                            {WK_SUMMARYGRAPH, 1, 0}}) {
            // A copy of the row's kind, captured by value so that the view factory still knows its
            // kind after this loop iteration ends.
            const int kind = r.kind;
            // Every template builds a ShellDoc, which is what makes the static_cast in Open valid.
            // The view factory returns a LogView for beam data and a PlainView of the same kind
            // for every other kind.
            templates.push_back(std::make_unique<CZelkMultiDocTemplate>(
                static_cast<unsigned>(kind), QString(), [] { return std::make_unique<ShellDoc>(); },
                [kind]() -> CZelkView* {
                    if (kind == WK_BEAMDATA) return new LogView;
                    return new vantrel::test::PlainView(kind);
                }));
            frame.SetWindowKind(kind, templates.back().get(), r.max, r.refusal);
        }
        frame.SetDocumentSection(WK_FGDAQ, true, true);
        CCommandLineInfo cmd;
        EXPECT_TRUE(frame.StartUp(cmd));
        // Leaving the frame hidden lets a test open windows while the workspace has no size yet.
        if (show) frame.show();
    }
    // Closes the documents while the frame and the templates are still alive.
    ~Shell() { frame.CloseAllDocuments(); }
    ShellDoc* Open() {
        // The front template is the WK_LIVE row, so opening a document also opens its single video
        // window. The result is nullptr if no document becomes current, and callers check for
        // that.
        templates.front()->OpenDocumentFile({}, true);
        return static_cast<ShellDoc*>(frame.GetCurrentDocument());
    }
};

} // namespace

TEST(MainFrame, ToolbarStatusPanesAndLogo) {
    Shell s;
    ASSERT_NE(s.frame.GetMainToolBar(), nullptr);
    int buttons = 0;
    for (QAction* a : s.frame.GetMainToolBar()->actions()) buttons += a->isSeparator() ? 0 : 1;
    // 5 + 3 + 1 + 3 + 10 = 22 buttons; separators are not counted.
    EXPECT_EQ(buttons, 22); // 5 file and help, 3 tracking, calibration, 3 modes, 10 windows
    // Panes 1 to 5 must each be at least as wide as their sample text in the pane's own font.
    for (int i = 1; i < 6; ++i) {
        QLabel* pane = s.frame.GetPane(i);
        ASSERT_NE(pane, nullptr);
        EXPECT_GE(pane->width(), pane->fontMetrics().horizontalAdvance(CMainFrame::PaneSample(i))) << i;
    }
    EXPECT_EQ(CMainFrame::PaneSample(5), "Calibration conditions changed");
    s.frame.SetPaneText(4, "12.50 upd/s");
    EXPECT_EQ(s.frame.GetPaneText(4), "12.50 upd/s");

    auto* mdi = qobject_cast<CMyMdi*>(s.frame.GetMdiClient());
    ASSERT_NE(mdi, nullptr);
    EXPECT_FALSE(mdi->LogoSize().isEmpty());
    // The logo is centred: (800 − 360) / 2 = 220 and (600 − 120) / 2 = 240. In a smaller area the
    // same formula gives negative origins, (300 − 360) / 2 = −30 and (100 − 120) / 2 = −10.
    EXPECT_EQ(CMyMdi::LogoOrigin({800, 600}, {360, 120}), QPoint(220, 240));
    EXPECT_EQ(CMyMdi::LogoOrigin({300, 100}, {360, 120}), QPoint(-30, -10)); // clipped evenly
}

TEST(MainFrame, ClosingTheDocumentEmptiesTheInformationPanes) {
    Shell s;
    ASSERT_NE(s.Open(), nullptr);
    // Entry 0 is never used, because the panes are numbered from 1.
    const char* texts[] = {"",
                           "0 dB; 2.00 ms",
                           "12 cnts @ (1.00µm,2.00µm)",
                           "BA: 0(L), 0(T)  100(W) × 100(H) [µm]",
                           "9.50 upd/s",
                           "Calibration conditions changed"};
    for (int i = 1; i < 6; ++i) s.frame.SetPaneText(i, QString::fromUtf8(texts[i]));
    s.frame.SetStatusBarColor(Qt::red); // the calibration's state
    s.frame.OnFileClose();
    ASSERT_EQ(s.frame.GetCurrentDocument(), nullptr);
    for (int i = 1; i < 6; ++i) EXPECT_EQ(s.frame.GetPaneText(i), QString()) << i;
    // Closing also drops the status bar's colour and stops it filling its own background.
    EXPECT_NE(s.frame.statusBar()->palette().color(QPalette::Window), QColor(Qt::red));
    EXPECT_FALSE(s.frame.statusBar()->autoFillBackground());
}

TEST(MainFrame, NewWindowCommandsUpToTheirLimits) {
    Shell s;
    // With no document open, even the video window's command is disabled.
    EXPECT_FALSE(s.frame.IsCommandEnabled(ID_WINDOW_LIVE)); // no document
    ShellDoc* doc = s.Open();
    ASSERT_NE(doc, nullptr);

    struct Case {
        unsigned id;
        int kind;
        int max;
    };
    // The 3D model kind appears twice. The counting loop opens 3 windows through the 3D-profile
    // command and then 2 more through the contour command, reaching that kind's limit of 5. A case
    // max below the table's limit (notes at 1, time statistics at 2) only stops the loop early.
    const Case cases[] = {
        {ID_WINDOW_PROFILE, WK_RUDUROVFILE, 1}, {ID_WINDOW_3DPROFILE, WK_OI3DMODEL, 3},
        {ID_WINDOW_2DCONTOUR, WK_OI3DMODEL, 5}, {ID_WINDOW_BEAMDATA, WK_BEAMDATA, 1},
        {ID_GRAPH_STATISTICS, WK_GRAPHSTAT, 2}, {ID_WINDOW_TARGET, WK_TARGET, 1},
        {ID_WINDOW_NOTES, WK_EDITNOTE, 1},      {ID_WINDOW_M2, WK_M2, 1},
    };
    for (const Case& c : cases) {
        // The count is read again on every pass, so a kind already at the case's max opens
        // nothing.
        while (s.frame.CountViewsOfKind(c.kind) < c.max) {
            ASSERT_TRUE(s.frame.IsCommandEnabled(c.id)) << c.id;
            const int before = s.frame.CountViewsOfKind(c.kind);
            ASSERT_TRUE(s.frame.ExecuteCommand(c.id)) << c.id;
            // Each command must add exactly one window of its kind.
            ASSERT_EQ(s.frame.CountViewsOfKind(c.kind), before + 1) << c.id;
        }
    }
    // The frame is left holding the contour role chosen by the last 3D command run.
    EXPECT_EQ(s.frame.m_nNext3dRole, WK_2DCONTOUR);
    // Every limit reached: the commands are disabled, and the kind still refuses with its text.
    EXPECT_FALSE(s.frame.IsCommandEnabled(ID_WINDOW_3DPROFILE));
    // The one video window allowed was opened with the document.
    EXPECT_FALSE(s.frame.IsCommandEnabled(ID_WINDOW_LIVE));
    s.boxes.calls.clear();
    // OpenNewWindow skips the command's enabled state and reaches the kind's own refusal.
    EXPECT_EQ(s.frame.OpenNewWindow(WK_OI3DMODEL), nullptr);
    EXPECT_EQ(s.boxes.texts(), QStringList{"You may not open more than 5 3D windows"});
}

// The New-Window command of a kind is one action whether it comes from the menu, the toolbar
// or its key: up to the kind's maximum every window opens, and each of them can collect (as
// many windows as the document may have, fifteen time statistics windows among them); at the
// maximum the action is disabled, and the kind asked all the same says its refusal.
TEST(MainFrame, EveryWindowTheKindTableAdmitsOpensAndCollects) {
    Shell s;
    ShellDoc* doc = s.Open();
    ASSERT_NE(doc, nullptr);
    QAction* timeStats = s.frame.GetCommandAction(ID_GRAPH_STATISTICS);
    ASSERT_NE(timeStats, nullptr);
    EXPECT_TRUE(timeStats->shortcuts().contains(QKeySequence(Qt::Key_F8)));
    EXPECT_TRUE(s.frame.GetMainToolBar()->actions().contains(timeStats));
    // Sixteen triggers: the action is enabled for the first fifteen and disabled for the last, and
    // the count is still 15 afterwards.
    for (int i = 0; i < 16; ++i) {
        // Enabled states are refreshed explicitly before each check.
        s.frame.UpdateCommandStates();
        EXPECT_EQ(timeStats->isEnabled(), i < 15) << i;
        timeStats->trigger();
    }
    EXPECT_EQ(s.frame.CountViewsOfKind(WK_GRAPHSTAT), 15);
    s.boxes.calls.clear();
    EXPECT_EQ(s.frame.OpenNewWindow(WK_GRAPHSTAT), nullptr);
    EXPECT_EQ(s.boxes.texts(), QStringList{"You may not open more than 15 Time Statistics windows"});
    ASSERT_TRUE(s.frame.ExecuteCommand(ID_WINDOW_BEAMDATA));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(s.frame.ExecuteCommand(ID_WINDOW_NOTES));
    // 1 video + 15 time statistics + 1 beam data + 3 notes = 20 views, the document's maximum.
    ASSERT_EQ(s.frame.CountViews(nullptr), MAX_VIEW_WINDOWS);
    // Every one of those views must be accepted as an update client, so the client count reaches
    // the same maximum.
    for (CZelkView* v : doc->GetViews()) EXPECT_TRUE(doc->RegisterUpdateClient(true, 100, v));
    EXPECT_EQ(doc->GetUpdateClientCount(), MAX_VIEW_WINDOWS);
}

TEST(MainFrame, BeamPropagationModeRules) {
    Shell s;
    ShellDoc* doc = s.Open();
    struct Case {
        unsigned id;
        bool outside, inside;
    };
    // For each command, whether it is enabled outside propagation mode and inside it.
    const Case cases[] = {
        {ID_WINDOW_SUMMARYGRAPH, false, true},
        {ID_WINDOW_M2, true, false},
        {ID_WINDOW_3DPROFILE, true, false},
        {ID_WINDOW_2DCONTOUR, true, false},
        {ID_WINDOW_PROFILE, true, false},
        {ID_WINDOW_NOTES, true, true},
        {ID_LOG_DATA, true, true},
    };
    for (const Case& c : cases) {
        doc->propagation = false;
        EXPECT_EQ(s.frame.IsCommandEnabled(c.id), c.outside) << c.id;
        doc->propagation = true;
        EXPECT_EQ(s.frame.IsCommandEnabled(c.id), c.inside) << c.id;
    }
}

TEST(MainFrame, LogPostsOneSampleToTheBeamStatisticsWindow) {
    Shell s;
    s.Open();
    // With no beam-statistics window open, the command still succeeds and reaches no window.
    EXPECT_TRUE(s.frame.ExecuteCommand(ID_LOG_DATA)); // none open: nothing
    auto* view = static_cast<LogView*>(s.frame.OpenNewWindow(WK_BEAMDATA));
    ASSERT_NE(view, nullptr);
    s.frame.ExecuteCommand(ID_LOG_DATA);
    // The message is queued, so the view sees it only once the event loop runs.
    EXPECT_EQ(view->samples, 0); // posted, not sent
    QCoreApplication::processEvents();
    EXPECT_EQ(view->samples, 1);
}

TEST(MainFrame, ApplicationCommandsAreSignals) {
    Shell s;
    int news = 0, opens = 0, abouts = 0;
    // Starts at 1, so reading 0 afterwards shows the help signal carried id 0.
    unsigned help = 1;
    QString recent;
    QObject::connect(&s.frame, &CZelkFrame::fileNewRequested, [&] { ++news; });
    QObject::connect(&s.frame, &CZelkFrame::fileOpenRequested, [&] { ++opens; });
    QObject::connect(&s.frame, &CZelkFrame::aboutRequested, [&] { ++abouts; });
    QObject::connect(&s.frame, &CZelkFrame::helpRequested, [&](unsigned id) { help = id; });
    QObject::connect(&s.frame, &CZelkFrame::recentFileRequested, [&](const QString& p) { recent = p; });
    s.frame.GetCommandAction(ID_FILE_NEW)->trigger();
    s.frame.GetCommandAction(ID_FILE_OPEN)->trigger();
    s.frame.GetCommandAction(ID_APP_ABOUT)->trigger();
    s.frame.GetCommandAction(ID_HELP_FINDER)->trigger();
    EXPECT_EQ(news, 1);
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(abouts, 1);
    EXPECT_EQ(help, 0u);
    s.frame.SetRecentFiles({"/data/a.zvd", "/data/b.zvd"});
    QAction* second = nullptr;
    // Recent-file entries are numbered with a mnemonic, so the second path is looked up as "&2 "
    // followed by the path.
    for (QAction* a : s.frame.findChildren<QAction*>())
        if (a->text() == "&2 /data/b.zvd") second = a;
    ASSERT_NE(second, nullptr);
    second->trigger();
    EXPECT_EQ(recent, "/data/b.zvd");
}

#include <QApplication>
#include <QDialog>
#include <QTimer>

// "Print Setup..." opens the page set-up dialog of the program's printer.
TEST(MainFrame, PrintSetupOpensThePageSetupDialog) {
    Shell s;
    QString shown;
    // Queued with a zero delay, this runs inside the modal dialog's own event loop while trigger
    // is still blocked. It records the dialog's class and rejects it so the test can go on; if no
    // modal dialog is active, shown stays empty.
    QTimer::singleShot(0, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            shown = QString::fromLatin1(dialog->metaObject()->className());
            dialog->reject();
        }
    });
    s.frame.GetCommandAction(ID_FILE_PRINT_SETUP)->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, QStringLiteral("QPageSetupDialog"));
}

#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>

// New windows cascade from the one opened last at a size that shows them (the video window
// most of the workspace); Cascade keeps each window's size; the Window menu lists the open
// windows with the active one checked.
TEST(MainFrame, NewWindowsCascadeAtAUsefulSizeAndTheWindowMenuListsThem) {
    Shell s;
    s.frame.resize(1000, 800);
    QCoreApplication::processEvents();
    ShellDoc* doc = s.Open();
    ASSERT_NE(doc, nullptr);
    // Three commands plus the video window opened with the document make four windows.
    for (unsigned id : {ID_WINDOW_PROFILE, ID_WINDOW_NOTES, ID_WINDOW_BEAMDATA})
        ASSERT_TRUE(s.frame.ExecuteCommand(id));
    QMdiArea* mdi = s.frame.GetMdiClient();
    const QSize area = mdi->viewport()->size();
    const QList<QMdiSubWindow*> windows = mdi->subWindowList(QMdiArea::CreationOrder);
    ASSERT_EQ(windows.size(), 4);
    EXPECT_GE(windows[0]->width(), area.width() / 2) << "the video window";
    EXPECT_GE(windows[0]->height(), area.height() / 2) << "the video window";
    // None opens on top of another; a window without a stored place cascades from the last.
    for (int i = 1; i < windows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(windows[i]->width(), area.width() / 3);
        EXPECT_GE(windows[i]->height(), area.height() / 3);
        // No two windows may share a top-left corner.
        for (int j = 0; j < i; ++j) EXPECT_NE(windows[i]->pos(), windows[j]->pos()) << j;
        EXPECT_LE(windows[i]->geometry().right(), area.width());
        EXPECT_LE(windows[i]->geometry().bottom(), area.height());
    }

    // One window is given an odd size so the Cascade check below can show that sizes are kept.
    windows[1]->resize(500, 420);
    std::vector<QSize> sizes;
    for (QMdiSubWindow* w : windows) sizes.push_back(w->size());
    s.frame.ExecuteCommand(ID_WINDOW_CASCADE);
    for (int i = 0; i < windows.size(); ++i) EXPECT_EQ(windows[i]->size(), sizes[std::size_t(i)]) << i;
    std::vector<int> offsets;
    for (QMdiSubWindow* w : windows) {
        // Cascade places every window on the diagonal.
        EXPECT_EQ(w->x(), w->y());
        offsets.push_back(w->x());
    }
    std::sort(offsets.begin(), offsets.end());
    // After sorting, any two equal offsets sit next to each other, so adjacent_find finds a shared
    // place.
    EXPECT_EQ(std::adjacent_find(offsets.begin(), offsets.end()), offsets.end()) << "two windows cascaded to one place";

    mdi->setActiveSubWindow(windows[2]);
    QMenu* windowMenu = nullptr;
    for (QAction* a : s.frame.menuBar()->actions())
        if (a->text() == QStringLiteral("&Window")) windowMenu = a->menu();
    ASSERT_NE(windowMenu, nullptr);
    // Emitting the signal fills the Window menu's list without opening the menu.
    emit windowMenu->aboutToShow();
    QStringList listed, checked;
    for (QAction* a : windowMenu->actions())
        if (a->property("vantrelWindowEntry").toBool() && !a->isSeparator()) {
            listed << a->text();
            if (a->isChecked()) checked << a->text();
        }
    ASSERT_EQ(listed.size(), 4);
    // Entries follow creation order, so the third window is listed as "&3 " followed by its title.
    EXPECT_EQ(listed[2], QStringLiteral("&3 ") + windows[2]->windowTitle());
    EXPECT_EQ(checked, QStringList{listed[2]});
}

// At start-up the first video window opens before the main window is shown, while the workspace
// has no size yet: it gets its size when the main window appears, unless it was placed already.
TEST(MainFrame, WindowsOpenedBeforeTheMainWindowIsShownGetTheirSizeWhenItIs) {
    // Runs once leaving the video window unplaced and once placing it before the frame appears.
    for (const bool placedMeanwhile : {false, true}) {
        SCOPED_TRACE(placedMeanwhile);
        Shell s(false);
        s.frame.resize(1000, 800);
        ASSERT_NE(s.Open(), nullptr);
        QMdiArea* mdi = s.frame.GetMdiClient();
        ASSERT_EQ(mdi->subWindowList().size(), 1);
        QMdiSubWindow* video = mdi->subWindowList().front();
        const QRect stored(30, 40, 320, 260);
        // A geometry set before showing must survive the show unchanged.
        if (placedMeanwhile) video->setGeometry(stored);
        s.frame.show();
        QCoreApplication::processEvents();
        const QSize area = mdi->viewport()->size();
        ASSERT_GE(area.width(), 500);
        if (placedMeanwhile) {
            EXPECT_EQ(video->geometry(), stored);
        } else {
            EXPECT_GE(video->width(), area.width() / 2);
            EXPECT_GE(video->height(), area.height() / 2);
            EXPECT_LE(video->geometry().right(), area.width());
            EXPECT_LE(video->geometry().bottom(), area.height());
        }
    }
}

// The commands whose status-bar prompt (and toolbar tooltip, the string's second line) the
// windows' command tables name: each is a command of the program, and its texts read back
// exactly as they are written there.
TEST(MainFrame, EveryNamedPromptBelongsToItsCommand) {
    // Commands are registered before any CommandTable lookup, so Find, Prompt and ToolTip can see
    // them.
    RegisterLiveViewCommands();
    RegisterDocumentCommands();
    RegisterOtherViewCommands();
    const struct {
        unsigned id;
        const char* prompt;
        const char* tip; // nullptr: the prompt is the tooltip
    } cases[] = {
        {32798, "Start/stop data collection in the active window.", nullptr},
        {32816, "Change update rate", nullptr},
        {32869, "Reset all statistics and start over.", "Reset"},
        {32810, "Turn grid on/off", "Grid"},
        {32872, "Enable display of arithmetic Mean lines.", nullptr},
        {32873, "Enable display of Min/Max lines.", nullptr},
        {32874, "Enable display of standard deviation lines.", nullptr},
        {32875, "Show detailed calculations window.", "Calculations"},
        {32974, "Select the font for the window.", nullptr},
        {32876, "Select parameters to be displayed.", "Parameters"},
        {32878, "Change the X & Y axis limits.", "Axes"},
        {33084, "Change the graph format", "Format"},
        {32979, "Start data collection.", "Start"},
        {32980, "Stop data collection.", "Stop"},
        {32862, "Reset Dmin to the current width.", nullptr},
        {32924, "Log data", nullptr},
        {33075, "Exports the current window to a graphic file.", nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_NE(CommandTable::Find(c.id), nullptr) << c.id;
        EXPECT_EQ(CommandTable::Prompt(c.id), QString::fromUtf8(c.prompt)) << c.id;
        // When no separate tip is given, the tooltip must equal the prompt.
        EXPECT_EQ(CommandTable::ToolTip(c.id), QString::fromUtf8(c.tip ? c.tip : c.prompt)) << c.id;
    }
    // A command without a prompt shows its menu text as its tooltip.
    EXPECT_EQ(CommandTable::Prompt(ID_WINDOW_TARGET), QString());
    // This command has no prompt, so its tooltip falls back to its menu text.
    EXPECT_EQ(CommandTable::ToolTip(ID_WINDOW_TARGET), QStringLiteral("Pointing"));
}
