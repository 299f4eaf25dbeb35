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
    EXPECT_TRUE(CSplash::Start(":/icons/splash.svg", 1000, 30000, 0, automated, [] { return false; }).isNull());
    EXPECT_TRUE(CSplash::Start(":/icons/splash.svg", 1000, 30000, 0, embedded, [] { return false; }).isNull());
    EXPECT_TRUE(CSplash::Start(":/icons/missing.svg", 1000, 30000, 0, user, [] { return false; }).isNull());

    bool mainWindow = false;
    QPointer<CSplashWnd> wnd = CSplash::Start(":/icons/splash.svg", -1, 30000, 0, user, [&] { return mainWindow; });
    ASSERT_FALSE(wnd.isNull());
    EXPECT_TRUE(wnd->isVisible());
    clock.Set(1000);
    wnd->Check();
    EXPECT_TRUE(wnd->isVisible());
    mainWindow = true;
    clock.Set(1100);
    wnd->Check();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(wnd.isNull()); // closed and deleted itself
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
