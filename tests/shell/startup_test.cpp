#include "framework/commandline.h"
#include "shell/helpwindow.h"
#include "shell/recentfiles.h"
#include "shell/singleinstance.h"
#include "shell/vantrelapp.h"

#include <QProcess>
#include <QTemporaryDir>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(SingleInstance, SecondHolderIsRefusedAndLockIsFreedByExit) {
    QTemporaryDir dir;
    {
        CLimitSingleInstance first("{GUID-A}", dir.path());
        EXPECT_FALSE(first.IsAnotherInstanceRunning());
        CLimitSingleInstance second("{GUID-A}", dir.path());
        EXPECT_TRUE(second.IsAnotherInstanceRunning());
        CLimitSingleInstance other("{GUID-B}", dir.path());
        EXPECT_FALSE(other.IsAnotherInstanceRunning());
    }
    CLimitSingleInstance again("{GUID-A}", dir.path());
    EXPECT_FALSE(again.IsAnotherInstanceRunning());
}

TEST(SingleInstance, LockOfAKilledInstanceDoesNotBlock) {
    QTemporaryDir dir;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CLimitSingleInstance holder("{GUID-K}", dir.path());
        const char ok = holder.IsAnotherInstanceRunning() ? 'n' : 'y';
        (void)!write(ready[1], &ok, 1);
        pause();
        _exit(0);
    }
    char got = 0;
    ASSERT_EQ(read(ready[0], &got, 1), 1);
    EXPECT_EQ(got, 'y');
    {
        CLimitSingleInstance whileAlive("{GUID-K}", dir.path());
        EXPECT_TRUE(whileAlive.IsAnotherInstanceRunning());
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    CLimitSingleInstance afterCrash("{GUID-K}", dir.path());
    EXPECT_FALSE(afterCrash.IsAnotherInstanceRunning());
    close(ready[0]);
    close(ready[1]);
}

TEST(CommandLine, PathsAndSwitches) {
    struct Case {
        QStringList args;
        CCommandLineInfo::ShellCommand cmd;
        QString file;
        bool embedded, automated;
    };
    const Case cases[] = {
        {{}, CCommandLineInfo::FileNew, "", false, false},
        {{"/data/run.zvd"}, CCommandLineInfo::FileOpen, "/data/run.zvd", false, false},
        {{"-Automation"}, CCommandLineInfo::FileNothing, "", false, true},
        {{"/automation"}, CCommandLineInfo::FileNothing, "", false, true},
        {{"/Embedding", "x.zvd"}, CCommandLineInfo::FileNothing, "x.zvd", true, false},
        {{"-unknown", "b.zvc", "c.zvd"}, CCommandLineInfo::FileOpen, "b.zvc", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CCommandLineInfo info = CCommandLineInfo::Parse(c.args);
        EXPECT_EQ(info.nShellCommand, c.cmd);
        EXPECT_EQ(info.strFileName, c.file);
        EXPECT_EQ(info.bRunEmbedded, c.embedded);
        EXPECT_EQ(info.bRunAutomated, c.automated);
    }
}

TEST(Help, ContextIdsOpenTheirPages) {
    EXPECT_EQ(HelpUrlForContext(0).toString(), "qrc:/help/index.html");
    EXPECT_EQ(HelpUrlForContext(0x10000 + 0xE100).path(), "/help/commands.html");
    EXPECT_EQ(HelpUrlForContext(0x10000 + 0xE100).fragment(), "ctx-1e100");
    EXPECT_EQ(HelpUrlForContext(0x20000 + 5031).path(), "/help/dialogs.html");
    EXPECT_EQ(HelpUrlForContext(0x30000).path(), "/help/dialogs.html");

    CHelpWindow help;
    help.ShowPage(HelpUrlForContext(0x20000 + 5031));
    EXPECT_EQ(help.CurrentPage().path(), "/help/dialogs.html");
    EXPECT_EQ(help.CurrentPage().fragment(), "ctx-213a7");
}

TEST(RecentFiles, NineNewestFirstAndStored) {
    CRecentFileList list(9);
    for (int i = 0; i < 12; ++i) list.Add(QString("/f%1.zvd").arg(i));
    list.Add("/f5.zvd");
    ASSERT_EQ(list.Files().size(), 9);
    EXPECT_EQ(list.Files().front(), "/f5.zvd");
    EXPECT_EQ(list.Files().count("/f5.zvd"), 1);
    list.Add(QString(300, 'a'));
    EXPECT_EQ(list.Files().front().size(), 260);
    list.Save();
    CRecentFileList loaded(9);
    loaded.Load();
    EXPECT_EQ(loaded.Files(), list.Files());
}

namespace {
// Builds a comma-decimal locale in a private directory (none may be installed); empty when
// this machine cannot build one.
QString MakeCommaLocale(const QTemporaryDir& dir) {
    const QString out = dir.filePath("de_DE.UTF-8");
    const int rc = QProcess::execute("localedef", {"-i", "de_DE", "-f", "UTF-8", out});
    return rc == 0 || rc == 1 ? out : QString(); // 1: warnings only
}
} // namespace

TEST(NumericState, StoredNumbersUseADotAfterTheToolkitTookTheUserLocale) {
    QTemporaryDir dir;
    if (MakeCommaLocale(dir).isEmpty()) GTEST_SKIP() << "localedef cannot build a comma-decimal locale here";
    setenv("LOCPATH", qPrintable(dir.path()), 1);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", 1.5);
    ASSERT_STREQ(buf, "1,5"); // what the toolkit's start leaves behind
    CVantrelApp::ResetNumericState();
    std::snprintf(buf, sizeof buf, "%.1f", 1.5);
    EXPECT_STREQ(buf, "1.5");
    EXPECT_EQ(std::strtod("2.25", nullptr), 2.25);
    unsetenv("LOCPATH");
}

#include "shell/splash.h"

#include <QCoreApplication>
#include <QEvent>
#include "support/testsupport.h"

TEST(Splash, CloseDecisions) {
    struct Case {
        std::uint32_t elapsed;
        std::uint16_t flags;
        bool mainWindow;
        bool close;
    };
    const Case cases[] = {
        {1000, 0, false, false}, // first check, no main window yet: look again in 100 ms
        {1000, 0, true, true},   // the main window came during the first delay
        {5100, 0, true, true},
        {30000, 0, false, false},
        {30001, 0, false, true}, // the longest display has passed
        {1000, SPLASH_CLOSE_AT_FIRST_CHECK, false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSplashWnd::ShouldClose(c.elapsed, 30000, c.flags, c.mainWindow), c.close) << c.elapsed;
}

TEST(Splash, ShownOnlyForTheUserAndWithItsBitmap) {
    vantrel::test::FakeClock clock(0);
    CCommandLineInfo automated = CCommandLineInfo::Parse({"-Automation"});
    CCommandLineInfo embedded = CCommandLineInfo::Parse({"/Embedding"});
    CCommandLineInfo user;
    const auto none = []() -> QWidget* { return nullptr; };
    EXPECT_TRUE(CSplash::Start(":/icons/splash.svg", 1000, 30000, 0, automated, none).isNull());
    EXPECT_TRUE(CSplash::Start(":/icons/splash.svg", 1000, 30000, 0, embedded, none).isNull());
    EXPECT_TRUE(CSplash::Start(":/icons/missing.svg", 1000, 30000, 0, user, none).isNull());

    QWidget main;
    QWidget* mainWindow = nullptr;
    QPointer<CSplashWnd> wnd = CSplash::Start(":/icons/splash.svg", -1, 30000, 0, user, [&] { return mainWindow; });
    ASSERT_FALSE(wnd.isNull());
    EXPECT_TRUE(wnd->isVisible());
    clock.Set(1000);
    wnd->Check();
    EXPECT_TRUE(wnd->isVisible());
    mainWindow = &main;
    clock.Set(1100);
    wnd->Check();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(wnd.isNull()); // closed and deleted itself
}

#include <QDialog>

// A question that shows during start-up (any modal window) closes the splash at once, whatever
// the main window does: a window that stays on top must not hide it.
TEST(Splash, AModalQuestionClosesItAtOnce) {
    vantrel::test::FakeClock clock(0);
    CCommandLineInfo user;
    QPointer<CSplashWnd> wnd =
        CSplash::Start(":/icons/splash.svg", 1000, 30000, 0, user, []() -> QWidget* { return nullptr; });
    ASSERT_FALSE(wnd.isNull());
    QDialog plain;
    plain.show(); // not modal: no question
    EXPECT_TRUE(wnd->isVisible());
    QDialog question;
    question.setModal(true);
    question.show();
    EXPECT_TRUE(wnd.isNull() || !wnd->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(wnd.isNull());
}

#include <QEvent>
#include <QPushButton>

namespace {
// Records the order in which the watched windows are raised.
struct RaiseOrder : QObject {
    QStringList raised;
    void Watch(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::ZOrderChange) raised << watched->objectName();
        return false;
    }
};
} // namespace

// The splash brings the main window to the front as it closes; a window the main window owns
// (a peak gauge restored with the document) comes up above it again, so that without a window
// manager it is not left buried, unpainted, under the main window.
TEST(Splash, ClosingBringsTheMainWindowInFrontAndKeepsItsOwnWindowsAboveIt) {
    vantrel::test::FakeClock clock(0);
    CCommandLineInfo user;
    QWidget main;
    main.setObjectName("main");
    QDialog gauge(&main);
    gauge.setObjectName("gauge");
    QDialog other; // owned by no window: left where it is
    other.setObjectName("other");
    QPushButton child(&main); // not a window
    child.setObjectName("child");
    main.show();
    gauge.show();
    other.show();
    QPointer<CSplashWnd> wnd = CSplash::Start(":/icons/splash.svg", 1000, 30000, 0, user, [&] { return &main; });
    ASSERT_FALSE(wnd.isNull());
    RaiseOrder order;
    for (QWidget* w : std::initializer_list<QWidget*>{&main, &gauge, &other, &child}) order.Watch(w);
    clock.Set(1100);
    wnd->Check();
    EXPECT_EQ(order.raised, (QStringList{"main", "gauge"}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(wnd.isNull());
}

#include "shell/mainframe.h"
#include "platform/ui/filedialog.h"

#include <QFile>

// The whole start-up on the offscreen platform: the main window with a video window, a second
// start refused with the one-instance message, and a file that is not a data file keeping the
// document the user had.
TEST(Startup, MainWindowSecondInstanceAndBadFile) {
    vantrel::test::ScriptedMessageBoxes boxes;
    CVantrelApp app;
    ASSERT_TRUE(app.InitInstance({}));
    ASSERT_NE(app.MainFrame(), nullptr);
    EXPECT_TRUE(app.MainFrame()->isVisible());
    CZelkDoc* doc = app.MainFrame()->GetCurrentDocument();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(app.MainFrame()->CountViewsOfKind(18), 1);

    {
        CVantrelApp second;
        EXPECT_FALSE(second.InitInstance({}));
        EXPECT_FALSE(second.IsPrimaryInstance());
        second.ExitInstance();
    }
    ASSERT_FALSE(boxes.calls.empty());
    EXPECT_EQ(boxes.calls.back().text, "Only one instance of the Vantrel Software can run!");
    EXPECT_EQ(boxes.calls.back().type & 0xF0, unsigned(vantrel::MB_ICONSTOP));
    EXPECT_TRUE(app.MainFrame()->isVisible()); // the first is untouched

    QTemporaryDir dir;
    const QString junk = dir.filePath("junk.zvd");
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is not a data file at all, not even close to forty bytes long");
    }
    boxes.calls.clear();
    vantrel::SetFileDialogHook([&](const vantrel::FileDialogCall&) { return junk; });
    app.OnFileOpen();
    vantrel::SetFileDialogHook({});
    EXPECT_FALSE(boxes.calls.empty()); // the open said why it failed
    EXPECT_EQ(app.MainFrame()->GetCurrentDocument(), doc);
    EXPECT_EQ(app.MainFrame()->CountViewsOfKind(18), 1);

    app.OnFileNew(); // a new document with its video window
    EXPECT_NE(app.MainFrame()->GetCurrentDocument(), nullptr);
    EXPECT_EQ(app.MainFrame()->CountViewsOfKind(18), 1);
    app.ExitInstance();
}

#include "framework/zelkdoc.h"
#include "platform/core/settings.h"

#include <QAction>

// Opening a file from the File menu's recent list replaces the list the menu entry was made
// from; the file opened and the list kept are the ones the user chose, never freed memory.
TEST(Startup, RecentFileMenuOpensTheChosenFileAndKeepsTheList) {
    vantrel::test::ScriptedMessageBoxes boxes;
    CVantrelApp app;
    ASSERT_TRUE(app.InitInstance({}));
    QTemporaryDir dir;
    const QString first = dir.filePath("first.zvd"), second = dir.filePath("second.zvd");
    ASSERT_TRUE(app.MainFrame()->SaveDataFile(first));
    ASSERT_TRUE(app.MainFrame()->SaveDataFile(second));
    app.OpenDocumentFile(first);
    app.OpenDocumentFile(second);
    ASSERT_EQ(app.MainFrame()->GetRecentFiles().mid(0, 2), (QStringList{second, first}));

    QAction* entry = nullptr;
    for (QAction* a : app.MainFrame()->findChildren<QAction*>())
        if (a->text() == QStringLiteral("&2 ") + first) entry = a;
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    EXPECT_EQ(app.MainFrame()->GetCurrentDocument()->GetTitle(), first);
    EXPECT_EQ(app.MainFrame()->GetRecentFiles().mid(0, 2), (QStringList{first, second}));
    EXPECT_EQ(app.RecentFiles().Files().mid(0, 2), (QStringList{first, second}));
    EXPECT_EQ(vantrel::GetProfileString(QStringLiteral("Recent File List"), QStringLiteral("File1")), first);
    app.ExitInstance();
}

#include "document/vantreldoc.h"
#include "platform/camerakit/camerakit.h"

#include <QToolBar>

namespace {
struct ShownState {
    QStringList panes;
    std::vector<std::pair<bool, bool>> toolbar; // enabled, checked
    std::int64_t gainRaw = -1, exposureRaw = -1;
    friend bool operator==(const ShownState&, const ShownState&) = default;
};

ShownState Shown(CMainFrame& frame, CVantrelDoc& doc) {
    ShownState s;
    for (int pane : {1, 3, 5}) s.panes << frame.GetPaneText(pane);
    for (QToolBar* bar : frame.findChildren<QToolBar*>())
        for (QAction* a : bar->actions()) s.toolbar.emplace_back(a->isEnabled(), a->isChecked());
    if (camerakit::IDevice* device = doc.GetCameraSession().GetDevice()) {
        s.gainRaw = camerakit::IntegerFeature(device->GetNodeMap(), "GainRaw").GetValue();
        s.exposureRaw = camerakit::IntegerFeature(device->GetNodeMap(), "ExposureTimeRaw").GetValue();
    }
    return s;
}
} // namespace

// A data file that cannot be read keeps the open document, and the main window shows that
// document again: its gain and exposure, beam area and calibration in the status panes, its
// command states on the toolbar, its settings on the camera.
TEST(Startup, AFailedOpenShowsTheKeptDocumentAgain) {
    vantrel::test::ScriptedMessageBoxes boxes;
    CVantrelApp app;
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame& frame = *app.MainFrame();
    auto* doc = dynamic_cast<CVantrelDoc*>(frame.GetCurrentDocument());
    ASSERT_NE(doc, nullptr);
    if (!doc->IsCameraReady()) GTEST_SKIP() << "the simulated camera is not available";
    doc->SetCameraGain(12, true);
    doc->SetExposureRaw(1158, false, true);
    RECT area{40, 30, 400, 300};
    ASSERT_TRUE(doc->SetBeamAreaRect(&area));
    doc->m_bCalibrated = true;
    doc->m_dtCalibrationStatus = DATE_VALID;
    doc->m_nCalibGain = doc->m_nGain;
    doc->m_nCalibExposure = doc->m_nExposure;
    doc->m_nCalibTrigger = doc->m_nTriggerMode;
    doc->m_nCalibSerial = doc->m_nCameraSerial;
    doc->ShowCalibrationPane();
    frame.UpdateCommandStates();

    QTemporaryDir dir;
    const QString good = dir.filePath("good.zvd");
    ASSERT_TRUE(frame.SaveDataFile(good));
    QFile in(good);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    // Its settings as the user sees them; the saved file is readable but is never opened here.
    doc->SetCameraGain(6, true);
    doc->SetExposureRaw(700, false, true);
    const ShownState before = Shown(frame, *doc);
    ASSERT_EQ(before.panes[0], QStringLiteral("6 dB; 14.00 ms"));

    for (const double share : {0.5, 0.8, 0.95, 0.999}) {
        SCOPED_TRACE(share);
        const QString bad = dir.filePath(QStringLiteral("cut%1.zvd").arg(int(share * 1000)));
        QFile out(bad);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes.left(qsizetype(double(bytes.size()) * share)));
        out.close();
        boxes.calls.clear();
        EXPECT_EQ(app.OpenDocumentFile(bad), doc);
        EXPECT_FALSE(boxes.calls.empty());
        frame.UpdateCommandStates();
        EXPECT_EQ(Shown(frame, *doc), before);
        EXPECT_EQ(doc->m_nGain, 6);
    }
    app.ExitInstance();
}

// The Open dialog starts where the user was last: in the folder of the newest recent file at
// first, then in the folder of the file chosen last.
TEST(Startup, OpenDialogStartsInTheFolderLastUsed) {
    vantrel::test::ScriptedMessageBoxes boxes;
    CVantrelApp app;
    ASSERT_TRUE(app.InitInstance({}));
    QTemporaryDir first, second;
    const QString saved = first.filePath("kept.zvd");
    ASSERT_TRUE(app.MainFrame()->SaveDataFile(saved));
    app.OpenDocumentFile(saved);
    QStringList starts;
    vantrel::SetFileDialogHook([&](const vantrel::FileDialogCall& c) {
        starts << c.initialPath;
        return starts.size() == 1 ? QString(second.filePath("none.zvd")) : QString();
    });
    app.OnFileOpen();
    app.OnFileOpen();
    vantrel::SetFileDialogHook({});
    EXPECT_EQ(starts, (QStringList{QFileInfo(saved).absolutePath(), QFileInfo(second.path()).absoluteFilePath()}));
    app.ExitInstance();
}

#include "framework/viewframe.h"
#include "framework/windowkinds.h"
#include "framework/zelkview.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>

// Each view window answers the keys of its own table: the video window its own (Ctrl+W, Ctrl+1,
// Ctrl+Q, and not Ctrl+D), every other view window the common one (Ctrl+D, and none of the
// video window's); Ctrl+R recomputes in both.
TEST(Startup, ViewWindowsAnswerTheKeysOfTheirOwnTable) {
    vantrel::test::ScriptedMessageBoxes boxes;
    CVantrelApp app;
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame& frame = *app.MainFrame();
    ASSERT_NE(frame.OpenNewWindow(WK_RUDUROVFILE), nullptr);
    const auto keysOf = [&](int kind) {
        QStringList keys;
        for (QMdiSubWindow* sub : frame.findChildren<QMdiSubWindow*>()) {
            auto* child = qobject_cast<CViewFrame*>(sub);
            if (!child || !child->GetActiveView() || child->GetActiveView()->GetWindowKind() != kind) continue;
            // The window's own system menu (Close is Ctrl+W on this desktop) is not the program's.
            const QList<QAction*> system = child->systemMenu() ? child->systemMenu()->actions() : QList<QAction*>();
            for (QAction* a : child->actions())
                if (!system.contains(a))
                    for (const QKeySequence& k : a->shortcuts()) keys << k.toString();
        }
        return keys;
    };
    const QStringList live = keysOf(WK_LIVE), profile = keysOf(WK_RUDUROVFILE);
    // No key of the video window is taken twice (a key two actions share does nothing).
    for (QMdiSubWindow* sub : frame.findChildren<QMdiSubWindow*>()) {
        auto* child = qobject_cast<CViewFrame*>(sub);
        if (!child || child->GetActiveView()->GetWindowKind() != WK_LIVE || !child->systemMenu()) continue;
        for (QAction* a : child->systemMenu()->actions())
            for (const QKeySequence& k : a->shortcuts())
                EXPECT_FALSE(live.contains(k.toString())) << k.toString().toStdString();
    }
    for (const char* key : {"Ctrl+W", "Ctrl+1", "Ctrl+Q", "Ctrl+R", "Ctrl+G"}) EXPECT_TRUE(live.contains(key)) << key;
    EXPECT_FALSE(live.contains("Ctrl+D"));
    for (const char* key : {"Ctrl+D", "Ctrl+R", "Ctrl+G"}) EXPECT_TRUE(profile.contains(key)) << key;
    for (const char* key : {"Ctrl+W", "Ctrl+1", "Ctrl+Q"}) EXPECT_FALSE(profile.contains(key)) << key;
    app.ExitInstance();
}

#include "framework/backup.h"
#include "platform/core/termination.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTimer>

namespace {
// Runs the test in a folder of its own: the backup file lies in the current directory.
struct InFolder {
    QTemporaryDir dir;
    QString before = QDir::currentPath();
    InFolder() { QDir::setCurrent(dir.path()); }
    ~InFolder() { QDir::setCurrent(before); }
};

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
} // namespace

// A backup left by a crash is asked about once the main window exists: by then the splash,
// which stays on top of every window, closes at its first check, so the question is the top
// window within the first delay (it used to wait under the splash until the main window showed,
// up to 30 s).
TEST(Startup, TheBackupQuestionIsNotHiddenByTheSplash) {
    InFolder folder;
    vantrel::test::FakeClock clock(0);
    ASSERT_TRUE(WriteFile(BackupFilePath(), "a backup of an earlier run"));
    CVantrelApp app;
    bool asked = false, splashWasUp = false, splashClosed = false, mainWindowMade = false;
    vantrel::SetMessageBoxHook([&](const vantrel::MessageBoxCall& call) {
        if (call.caption != QStringLiteral("Backup File")) return int(vantrel::IDOK);
        asked = true;
        auto* splash = qobject_cast<CSplashWnd*>(app.Splash());
        splashWasUp = splash && splash->isVisible();
        mainWindowMade = app.MainFrame() && app.MainFrame()->GetMdiClient();
        clock.Set(1100); // the splash's first check, while the question waits for its answer
        if (splash) splash->Check();
        splashClosed = !app.Splash() || !app.Splash()->isVisible();
        return int(vantrel::IDNO);
    });
    const bool started = app.InitInstance({});
    vantrel::SetMessageBoxHook([](const vantrel::MessageBoxCall&) { return int(vantrel::IDOK); });
    ASSERT_TRUE(started);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(mainWindowMade);
    EXPECT_TRUE(splashWasUp) << "the splash shows while the program starts";
    EXPECT_TRUE(splashClosed) << "the question would wait under the splash";
    EXPECT_FALSE(QFile::exists(BackupFilePath())); // No deletes it
    app.ExitInstance();
}

// SIGTERM while a start-up message is open ends the program as closing it does: the message's
// loop ends, start-up goes no further (no main window, nothing else asked, the main loop never
// entered), and a question the signal cut short changes nothing (the backup stays).
TEST(Startup, ASignalDuringAStartUpMessageEndsTheProgram) {
    CVantrelApp::InstallTerminationHandler();
    struct Case {
        const char* name;
        bool backup;
        bool damagedFileOnCommandLine;
    };
    for (const Case& c : {Case{"a damaged file named on the command line", false, true},
                          Case{"a backup left by a crash", true, false}}) {
        SCOPED_TRACE(c.name);
        InFolder folder;
        if (c.backup) {
            ASSERT_TRUE(WriteFile(BackupFilePath(), "a backup of an earlier run"));
        }
        const QString damaged = folder.dir.filePath("damaged.zvd");
        ASSERT_TRUE(WriteFile(damaged, QByteArray(200, 'x')));
        QStringList shown;
        // The real message boxes, each answered by the signal as soon as it is up.
        vantrel::SetMessageBoxHook({});
        QTimer signaller;
        QObject::connect(&signaller, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || (!shown.isEmpty() && shown.back() == box->text())) return;
            shown << box->text();
            std::raise(SIGTERM);
        });
        signaller.start(5);
        CVantrelApp app;
        const bool started = app.InitInstance(c.damagedFileOnCommandLine ? QStringList{damaged} : QStringList{});
        signaller.stop();
        vantrel::SetMessageBoxHook([](const vantrel::MessageBoxCall&) { return int(vantrel::IDOK); });
        EXPECT_FALSE(started) << "start-up went on after the signal";
        EXPECT_EQ(shown.size(), 1) << shown.join(" | ").toStdString();
        EXPECT_TRUE(vantrel::TerminationRequested());
        EXPECT_FALSE(app.MainFrame() && app.MainFrame()->isVisible());
        if (c.backup) {
            EXPECT_TRUE(QFile::exists(BackupFilePath())) << "a question nobody answered deleted the backup";
        }
        app.ExitInstance();
        // The next run in this process starts afresh: exit() before a main loop leaves every
        // later event loop ending at once until a main loop has run.
        vantrel::ClearTerminationRequest();
        QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
        QCoreApplication::exec();
    }
}

// A file named relative to the current folder, as on the command line, is known by its whole
// path: opened, it is the document's path and heads the recent files; declined for its version,
// it still goes to the recent files under that whole path, so it can be opened from there after
// a start in another folder.
TEST(Startup, AFileNamedRelativeToTheCurrentFolderIsKnownByItsWholePath) {
    InFolder folder;
    vantrel::test::ScriptedMessageBoxes boxes;
    CVantrelApp app;
    ASSERT_TRUE(app.InitInstance({}));
    const QString plain = folder.dir.filePath("plain.zvd"), newer = folder.dir.filePath("newer.zvd");
    ASSERT_TRUE(app.MainFrame()->SaveDataFile(plain));
    ASSERT_TRUE(QFile::copy(plain, newer));
    {
        QFile file(newer);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const std::uint32_t version = 0x00030005; // a newer file: its question is asked
        file.seek(32);
        file.write(reinterpret_cast<const char*>(&version), sizeof version);
    }
    CZelkDoc* doc = app.OpenDocumentFile(QStringLiteral("plain.zvd"));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetPathName(), plain);
    EXPECT_EQ(app.MainFrame()->GetRecentFiles().value(0), plain);

    vantrel::test::ScriptedMessageBoxes declined({vantrel::IDNO});
    app.OpenDocumentFile(QStringLiteral("newer.zvd"));
    ASSERT_EQ(declined.calls.size(), 1u);
    EXPECT_EQ(app.MainFrame()->GetRecentFiles().value(0), newer);
    app.ExitInstance();
}

// Power-up collection and AutoTrack start at the first idle moment with the main window on the
// screen: a program started hidden for a client leaves the camera alone until it is shown.
TEST(Startup, PowerUpCollectionWaitsForAVisibleMainWindow) {
    vantrel::test::ScriptedMessageBoxes boxes;
    CVantrelApp app;
    ASSERT_TRUE(app.InitInstance({"-Automation"}));
    CMainFrame& frame = *app.MainFrame();
    EXPECT_FALSE(frame.isVisible());
    app.OnFileNew();
    CZelkDoc* doc = frame.GetCurrentDocument();
    ASSERT_NE(doc, nullptr);
    if (!doc->m_bDeviceOpen) {
        GTEST_SKIP() << "the simulated camera is not available";
    }
    doc->SetAutoTracking(false);
    ASSERT_FALSE(doc->GetGlobalDataCollection());
    app.OnIdle(0);
    EXPECT_FALSE(doc->GetGlobalDataCollection()) << "collection started in a hidden program";
    EXPECT_FALSE(doc->GetAutoTracking());
    frame.show();
    app.OnIdle(0);
    EXPECT_TRUE(doc->GetGlobalDataCollection());
    EXPECT_TRUE(doc->GetAutoTracking());
    app.ExitInstance();
}

#include "document/background/backgrounddlg.h"

#include <QLabel>

namespace {
QImage Picture(const QIcon& icon) { return icon.pixmap(QSize(16, 16)).toImage(); }
} // namespace

// The Calibration button shows the calibration state (uncalibrated, calibrated, conditions
// changed) with a picture of its own, and the Camera Calibration dialog shows its picture beside
// the instructions.
TEST(Startup, CalibrationButtonShowsTheStateAndTheDialogItsPicture) {
    vantrel::test::ScriptedMessageBoxes boxes;
    CVantrelApp app;
    ASSERT_TRUE(app.InitInstance({}));
    auto* doc = dynamic_cast<CVantrelDoc*>(app.MainFrame()->GetCurrentDocument());
    ASSERT_NE(doc, nullptr);
    QAction* button = app.MainFrame()->GetCommandAction(ID_CALIBRATION);
    ASSERT_NE(button, nullptr);
    struct Case {
        bool calibrated;
        int gainChange;
        const char* picture;
    };
    for (const Case c : {Case{true, 0, "calibration-valid"}, Case{true, 3, "calibration-changed"},
                         Case{false, 0, "calibration-none"}}) {
        SCOPED_TRACE(c.picture);
        doc->m_bCalibrated = c.calibrated;
        doc->m_dtCalibrationStatus = DATE_VALID;
        doc->m_nCalibGain = doc->m_nGain + c.gainChange;
        doc->m_nCalibExposure = doc->m_nExposure;
        doc->m_nCalibTrigger = doc->m_nTriggerMode;
        doc->m_nCalibSerial = doc->m_nCameraSerial;
        doc->ShowCalibrationPane();
        const QIcon expected(QStringLiteral(":/icons/%1.svg").arg(c.picture));
        ASSERT_FALSE(expected.isNull());
        EXPECT_EQ(Picture(button->icon()), Picture(expected));
    }
    CLyvisCalibrate dlg(*doc, QStringLiteral("The system is not currently calibrated."));
    ASSERT_NE(dlg.m_pPicture, nullptr);
    EXPECT_FALSE(dlg.m_pPicture->pixmap().isNull());
    app.ExitInstance();
}

#include "framework/commands.h"

#include <QRegularExpression>
#include <QTextBrowser>

// Every command of the command table has its help entry: the page its context id opens holds
// the command's anchor, and a line there says what the command does.
TEST(Help, EveryCommandHasItsEntry) {
    vantrel::test::ScriptedMessageBoxes boxes;
    CVantrelApp app;
    ASSERT_TRUE(app.InitInstance({})); // every module has registered its commands by now
    QStringList missing;
    for (const CommandSpec* spec : CommandTable::All()) {
        // The recent files are the user's own names.
        if (spec->id >= ID_FILE_MRU_FILE1 && spec->id < ID_FILE_MRU_FILE1 + 9) continue;
        const QUrl url = HelpUrlForContext(0x10000 + spec->id);
        QFile page(QStringLiteral(":") + url.path());
        ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << url.toString().toStdString();
        const QString html = QString::fromUtf8(page.readAll());
        const QRegularExpression entry(QStringLiteral("<a name=\"%1\"></a>(.*?)</p>").arg(url.fragment()),
                                       QRegularExpression::DotMatchesEverythingOption);
        const QString text = entry.match(html).captured(1).remove(QRegularExpression(QStringLiteral("<[^>]*>")));
        if (text.simplified().size() < 12)
            missing << QStringLiteral("%1\t%2\t%3\t%4")
                           .arg(spec->id)
                           .arg(url.fragment(), QString::fromUtf8(spec->text), CommandTable::Prompt(spec->id));
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.size() << " commands without help:\n"
                                   << missing.join(u'\n').toStdString();

    // The help window opens at the entry.
    CHelpWindow help;
    help.ShowPage(HelpUrlForContext(0x10000 + ID_CALIBRATION));
    EXPECT_EQ(help.CurrentPage().fragment(), QStringLiteral("ctx-%1").arg(0x10000 + ID_CALIBRATION, 0, 16));
    app.ExitInstance();
}
