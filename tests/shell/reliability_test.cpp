// The whole program on the simulated camera, with every kind of view window open: what a
// refused file leaves behind, files that are not regular files, and the window arrangements.
// The 3D windows need OpenGL, so this runs under Xvfb.
#include "framework/commands.h"
#include "framework/windowkinds.h"
#include "framework/zelkview.h"
#include "shell/mainframe.h"
#include "shell/vantrelapp.h"
#include "platform/core/settings.h"
#include "platform/ui/filedialog.h"
#include "support/testsupport.h"
#include "document/vantreldoc.h"
#include "views/kfactor/m2view.h"
#include "views/target/targetview.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>

namespace {

// The software OpenGL driver is loaded on first use and unloaded before the leak check runs:
// held loaded, the allocations it keeps for the life of the process are attributed to it (and
// named in the suppression file) like in the 3D view's tests.
[[maybe_unused]] const bool g_keepGlDriver =
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE) != nullptr;

QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Every kind of view window the program has, both roles of the 3D window among them.
void OpenEveryKind(CMainFrame& frame) {
    for (const int kind : {WK_RUDUROVFILE, WK_BEAMDATA, WK_GRAPHSTAT, WK_TARGET, WK_EDITNOTE, WK_M2, WK_SUMMARYGRAPH}) {
        EXPECT_NE(frame.OpenNewWindow(kind), nullptr) << kind;
    }
    for (const int role : {WK_3DPROFILE, WK_2DCONTOUR}) {
        frame.m_nNext3dRole = role;
        EXPECT_NE(frame.OpenNewWindow(WK_OI3DMODEL), nullptr) << role;
    }
}

template <class View>
View* FindView(CMainFrame& frame) {
    for (CZelkView* v : frame.GetCurrentDocument()->GetViews())
        if (auto* view = dynamic_cast<View*>(v)) return view;
    return nullptr;
}

} // namespace

// A data file refused after its windows were made (a section the program never reads, or a
// file cut inside its last window's section) leaves the settings store byte for byte as it
// was: none of its windows writes its own settings, its rectangle or its toolbar layout.
TEST(RefusedFile, WritesNothingToTheSettingsStore) {
    vantrel::test::ScriptedMessageBoxes boxes;
    CVantrelApp app;
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame& frame = *app.MainFrame();
    CZelkDoc* kept = frame.GetCurrentDocument();
    ASSERT_NE(kept, nullptr);
    OpenEveryKind(frame);
    // The file's own values, none of which the store holds.
    FindView<CTargetView>(frame)->m_fDistance = 77.0f;
    FindView<CM2View>(frame)->m_fWavelength = 1064.0f;

    QTemporaryDir dir;
    const QString all = dir.filePath("all.zvd");
    ASSERT_TRUE(frame.SaveDataFile(all));
    const QByteArray saved = FileBytes(all);
    ASSERT_GT(saved.size(), 40);

    QByteArray extraSection = saved;
    std::uint16_t views = 0;
    std::memcpy(&views, extraSection.constData() + 36, 2);
    ++views;
    std::memcpy(extraSection.data() + 36, &views, 2);
    extraSection.append("\x0b\x00\xff\xff\xff\xff", 6); // the acquisition section, never in a data file
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {{"extra section", extraSection}, {"cut in the last window", saved.left(saved.size() - 3)}};

    const QString store = vantrel::OpenSettings()->fileName();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString bad = dir.filePath(QStringLiteral("bad.zvd"));
        ASSERT_TRUE(WriteBytes(bad, c.bytes));
        const QByteArray before = FileBytes(store);
        boxes.calls.clear();
        EXPECT_EQ(app.OpenDocumentFile(bad), kept);
        EXPECT_TRUE(boxes.texts().contains(QStringLiteral("Could not read file")))
            << boxes.texts().join('|').toStdString();
        QCoreApplication::processEvents();
        // As text, so that a difference shows as the lines written.
        EXPECT_EQ(FileBytes(store).toStdString(), before.toStdString());
    }
    app.ExitInstance();
}

// Names that stand for no regular file: a named pipe (which open(2) would wait on for ever), a
// device and a folder. Each reader of the program refuses them with its message and goes on.
TEST(NotARegularFile, EveryReaderRefusesItWithItsMessage) {
    vantrel::test::ScriptedMessageBoxes boxes;
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe.zvd"), folder = dir.filePath("folder.zvd");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkdir(folder));
    struct Case {
        QString name, reason;
    };
    const Case cases[] = {
        {fifo, "Not a regular file"}, {folder, "Is a directory"}, {"/dev/zero", "Not a regular file"}};

    CVantrelApp app;
    ASSERT_TRUE(app.InitInstance({}));
    auto* doc = dynamic_cast<CVantrelDoc*>(app.MainFrame()->GetCurrentDocument());
    ASSERT_NE(doc, nullptr);
    for (const auto& [name, reason] : cases) {
        SCOPED_TRACE(name.toStdString());
        boxes.calls.clear();
        EXPECT_EQ(app.OpenDocumentFile(name), doc);
        ASSERT_EQ(boxes.calls.size(), 1u);
        EXPECT_EQ(boxes.calls[0].text, "Failed to open document.\n" + name + u'\n' + reason);
        EXPECT_FALSE(app.MainFrame()->GetRecentFiles().contains(name));

        float values[4] = {1, 2, 3, 4};
        EXPECT_FALSE(ReadTargetDefaults(name, values));
        EXPECT_EQ(values[0], 1.0f);
        EXPECT_FALSE(doc->LoadEnergyCalibrations(name));
    }
    app.ExitInstance();
}

// A named pipe given on the command line does not hold the start-up: the main window comes up
// with a new document and the file's message.
TEST(NotARegularFile, APipeOnTheCommandLineDoesNotHoldTheStartUp) {
    vantrel::test::ScriptedMessageBoxes boxes;
    QTemporaryDir dir;
    const QString fifo = dir.filePath("x.zvd");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    CVantrelApp app;
    ASSERT_TRUE(app.InitInstance({fifo}));
    EXPECT_TRUE(app.MainFrame()->isVisible());
    EXPECT_NE(app.MainFrame()->GetCurrentDocument(), nullptr);
    ASSERT_FALSE(boxes.calls.empty());
    EXPECT_TRUE(boxes.calls[0].text.contains(fifo));
    app.ExitInstance();
}

#include <QElapsedTimer>
#include <tiffio.h>

// In Laser Positioning mode the video window shows each frame without analysis. The frame as
// a TIFF is the one the window shows; before the first frame there is none, and the save says
// so and writes nothing, never a picture of zeros reported as saved.
TEST(LaserPositioning, TheTiffIsTheFrameTheVideoWindowShowsOrNone) {
    vantrel::test::ScriptedMessageBoxes boxes;
    CVantrelApp app;
    ASSERT_TRUE(app.InitInstance({}));
    auto* doc = dynamic_cast<CVantrelDoc*>(app.MainFrame()->GetCurrentDocument());
    ASSERT_NE(doc, nullptr);
    if (!doc->IsCameraReady()) GTEST_SKIP() << "the simulated camera is not available";
    doc->m_nAcqMode = ACQ_LASERPOS;
    QTemporaryDir dir;
    const QString path = dir.filePath("frame.tif");
    EXPECT_FALSE(doc->SaveFrameTiff(path));
    EXPECT_FALSE(QFile::exists(path));

    doc->SetGlobalDataCollection(true);
    // A guard against a camera that never delivers, not a measure of speed.
    QElapsedTimer guard;
    guard.start();
    bool saved = false;
    while (!saved && guard.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        saved = doc->SaveFrameTiff(path);
    }
    doc->SetGlobalDataCollection(false);
    ASSERT_TRUE(saved);
    int size[2] = {0, 0};
    doc->GetFrameSize(size);
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    ASSERT_NE(tif, nullptr);
    std::vector<std::uint16_t> row(static_cast<std::size_t>(size[0]));
    bool same = true, dark = true;
    for (int r = 0; r < size[1]; ++r) {
        ASSERT_EQ(TIFFReadScanline(tif, row.data(), std::uint32_t(r)), 1);
        const std::uint16_t* shown = doc->GetPixelPtr(true, r, 0, nullptr);
        for (int c = 0; c < size[0]; ++c) {
            same = same && row[std::size_t(c)] == shown[c];
            dark = dark && row[std::size_t(c)] == 0;
        }
    }
    TIFFClose(tif);
    EXPECT_TRUE(same);
    EXPECT_FALSE(dark);
    app.ExitInstance();
}

// The whole-file fuzz target's seeds are files the program opens on its simulated camera, so
// that what the fuzzer mutates is the path of a load that succeeds: with the camera's sensor
// at the seeds' frame size (their camera is the simulated camera's model), each one opens
// without a message, the camera opened again, its frame and its stored samples taken.
TEST(FuzzSeeds, EveryWholeFileSeedOpensOnTheSimulatedCameraWithoutAMessage) {
    const QDir corpus(QStringLiteral(VANTREL_DATAFILE_CORPUS));
    const QStringList seeds = corpus.entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(seeds.isEmpty()) << corpus.path().toStdString();
    {
        QSettings s(QStringLiteral("Quorial"), QStringLiteral("Vantrel"));
        s.beginGroup(QStringLiteral("SimulatedCamera"));
        s.setValue(QStringLiteral("SensorWidth"), 16);
        s.setValue(QStringLiteral("SensorHeight"), 12);
    }
    vantrel::test::ScriptedMessageBoxes boxes;
    CVantrelApp app;
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame& frame = *app.MainFrame();
    auto* first = dynamic_cast<CVantrelDoc*>(frame.GetCurrentDocument());
    ASSERT_NE(first, nullptr);
    if (!first->IsCameraReady()) GTEST_SKIP() << "the simulated camera is not available";
    int size[2] = {0, 0};
    first->GetFrameSize(size);
    ASSERT_EQ(size[0], 16);
    ASSERT_EQ(size[1], 12);
    for (const QString& seed : seeds) {
        SCOPED_TRACE(seed.toStdString());
        boxes.calls.clear();
        auto* doc = dynamic_cast<CVantrelDoc*>(app.OpenDocumentFile(corpus.filePath(seed)));
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc, frame.GetCurrentDocument());
        EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
        EXPECT_TRUE(doc->IsCameraReady());
        doc->GetFrameSize(size);
        EXPECT_EQ(size[0], 16);
        EXPECT_EQ(size[1], 12);
        if (seed.endsWith(QStringLiteral(".zvd"))) {
            // The seed's beam: a bright square in a dark frame.
            EXPECT_EQ(*doc->GetPixelPtr(true, 5, 7, nullptr), 3000);
            EXPECT_EQ(*doc->GetPixelPtr(true, 0, 0, nullptr), 40);
            EXPECT_GT(doc->m_nSamples, 0);
        }
    }
    app.ExitInstance();
    QSettings(QStringLiteral("Quorial"), QStringLiteral("Vantrel")).remove(QStringLiteral("SimulatedCamera"));
}

#include <QProcess>
#include <QSaveFile>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {
// The program's own temporary files in `dir` (the stored samples, the simulated camera's
// description), as they are named for process `pid`.
QStringList OwnTempFilesOf(const QString& dir, qint64 pid) {
    const QString id = QString::number(pid);
    return QDir(dir).entryList({"Vantrel-" + id + "-*", "vantrel-camera-" + id + "-*.xml"},
                               QDir::Files | QDir::Hidden | QDir::System);
}
} // namespace

// The program ended by SIGTERM takes its temporary files with it; those of a run that was
// killed outright are removed when it starts.
TEST(TemporaryFiles, RemovedOnSigtermAndAfterAKillAtTheNextStart) {
    QTemporaryDir tmp, home, runtime;
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    waitpid(ended, nullptr, 0);
    const QString stale = tmp.filePath(QStringLiteral("Vantrel-%1-Xy12Zq").arg(ended));
    ASSERT_TRUE(WriteBytes(stale, "frames of a killed run"));

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", tmp.path());
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VANTREL_CAMERA_INTERFACES", "Fake");
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(VANTREL_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted());
    // A guard against a program that never gets so far, not a measure of speed.
    QElapsedTimer guard;
    guard.start();
    while (OwnTempFilesOf(tmp.path(), program.processId()).size() < 2 && guard.elapsed() < 60000)
        program.waitForFinished(100);
    ASSERT_EQ(program.state(), QProcess::Running);
    EXPECT_EQ(OwnTempFilesOf(tmp.path(), program.processId()).size(), 2) << "the files of a run";
    EXPECT_FALSE(QFile::exists(stale));
    const qint64 pid = program.processId();
    program.terminate(); // SIGTERM
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(OwnTempFilesOf(tmp.path(), pid), QStringList{});
}

// A file-size limit (ulimit -f) fails the write that reaches it; the program goes on.
TEST(FileSizeLimit, FailsTheWriteAndLeavesTheProgramRunning) {
    QTemporaryDir dir;
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_DFL);
        CVantrelApp::InstallTerminationHandler();
        const rlimit limit{16384, 16384};
        setrlimit(RLIMIT_FSIZE, &limit);
        QSaveFile file(dir.filePath("big.zvd"));
        const bool written =
            file.open(QIODevice::WriteOnly) && file.write(QByteArray(65536, 'x')) == 65536 && file.commit();
        _exit(written ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write past the limit was reported as done";
    EXPECT_FALSE(QFile::exists(dir.filePath("big.zvd")));
}

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>

namespace {
// Counts the resizes of the workspace's windows and of the workspace itself.
class ResizeCounter : public QObject {
public:
    int resizes = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (qobject_cast<QMdiSubWindow*>(w) || qobject_cast<QMdiArea*>(w->parentWidget())) ++resizes;
        }
        return false;
    }
};
} // namespace

// Tile and Cascade with every kind of window open arrange the windows once: the event loop then
// has nothing more to do (no window is resized again and again, whether the windows' own size
// rules fit the workspace or bring its scroll bars). Counted in passes, not in time.
TEST(WindowArrangement, TileAndCascadeSettleWithEveryKindOfWindowOpen) {
    vantrel::test::ScriptedMessageBoxes boxes;
    CVantrelApp app;
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame& frame = *app.MainFrame();
    OpenEveryKind(frame);
    QMdiArea* area = frame.findChild<QMdiArea*>();
    ASSERT_NE(area, nullptr);
    // A workspace too small for the windows' own smallest sizes, as on a small screen.
    for (const QSize size : {QSize(1600, 1000), QSize(900, 600)}) {
        frame.resize(size);
        for (const unsigned command : {unsigned(ID_WINDOW_TILE_HORZ), unsigned(ID_WINDOW_CASCADE)}) {
            SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height() << " command " << command);
            for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
            ResizeCounter counter;
            qApp->installEventFilter(&counter);
            frame.ExecuteCommand(command);
            for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
            const int arranging = counter.resizes;
            for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
            qApp->removeEventFilter(&counter);
            EXPECT_EQ(counter.resizes, arranging) << "still resizing after the arrangement";
            EXPECT_LE(arranging, 4 * int(area->subWindowList().size()) + 8);
        }
    }
    app.ExitInstance();
}
