#include "shell/vantrelapp.h"

#include <QFileInfo>

#include "framework/windowkinds.h"
#include "framework/zelkdoc.h"
#include "shell/aboutdlg.h"
#include "shell/automationserver.h"
#include "shell/helpwindow.h"
#include "shell/mainframe.h"
#include "shell/singleinstance.h"
#include "shell/splash.h"
#include "document/documentcommands.h"
#include "document/vantreldoc.h"
#include "platform/camerakit/camerakit.h"
#include "platform/ui/filedialog.h"
#include "platform/ui/messagebox.h"
#include "platform/core/owntempfiles.h"
#include "platform/core/settings.h"
#include "platform/core/stringtable.h"
#include "platform/core/termination.h"
#include "views/beamstats/beamdataview.h"
#include "views/common/sectionread.h"
#include "views/live/liveview.h"
#include "views/notes/noteview.h"
#include "views/profile/profileview.h"
#include "views/view3d/view3d.h"
#include "views/summary/summarygraph.h"
#include "views/target/targetview.h"
#include "views/timestat/timestatview.h"
#include "views/kfactor/m2view.h"
#include "document/propagation/propagation.h"

#include <QApplication>
#include <QGuiApplication>
#include <QCursor>
#include <QFileInfo>
#include <QIcon>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cfenv>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {
CVantrelApp* g_app = nullptr;

// The signal handler sets the request and writes to this pipe; the GUI thread reads it and ends
// the event loops that run.
int g_terminationPipe[2] = {-1, -1};

void OnTerminationSignal(int) {
    const int saved = errno;
    vantrel::RequestTermination();
    const char byte = 1;
    (void)!::write(g_terminationPipe[1], &byte, 1);
    errno = saved;
}

// The window kinds after the video window, in the order they are entered in the table.
struct KindEntry {
    int kind;
    unsigned templateString;
    int maxWindows;
    unsigned refusal;
};
constexpr KindEntry kOtherKinds[] = {
    {WK_RUDUROVFILE, 7, 1, 0}, {WK_OI3DMODEL, 11, 5, 10393}, {WK_BEAMDATA, 17, 1, 0},       {WK_M2, 14, 1, 0},
    {WK_TARGET, 15, 1, 0},     {WK_EDITNOTE, 13, 20, 0},     {WK_GRAPHSTAT, 12, 15, 10394}, {WK_SUMMARYGRAPH, 19, 1, 0},
};

std::unique_ptr<CZelkDoc> MakeDocument() { return std::make_unique<CVantrelDoc>(); }
// The document of File Open: its load makes the frame buffers at the file's size.
std::unique_ptr<CZelkDoc> MakeFileDocument() { return std::make_unique<CVantrelDoc>(CVantrelDoc::Start::ForLoad); }

} // namespace

CVantrelApp::CVantrelApp() { g_app = this; }

CVantrelApp::~CVantrelApp() {
    // The splash asks this application whether the main window is up: it goes first.
    if (m_pSplash) delete m_pSplash.data();
    // The main window, and with it the document and its camera, go before the camera kit.
    m_pMainFrame.reset();
    if (g_app == this) g_app = nullptr;
}

CVantrelApp* CVantrelApp::Instance() { return g_app; }

void CVantrelApp::InstallTerminationHandler() {
    if (g_terminationPipe[0] >= 0 || ::pipe2(g_terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(g_terminationPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char bytes[16];
        while (::read(g_terminationPipe[0], bytes, sizeof bytes) > 0) {}
        // Every event loop ends, a modal dialog's too; the rest of main() is an orderly exit.
        // Before the main loop runs, exit() reaches only the loops of the moment: start-up
        // reads the request itself and ends, and the main loop is never entered.
        vantrel::RequestTermination();
        QCoreApplication::exit(0);
    });
    struct sigaction sa {};
    sa.sa_handler = OnTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
    // A file-size limit must fail the write that reaches it (the save or the log says so and
    // keeps what it had), not end the program in the middle of a measurement.
    ::signal(SIGXFSZ, SIG_IGN);
}

void CVantrelApp::ResetNumericState() {
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetenv(FE_DFL_ENV);
    std::setlocale(LC_ALL, "C");
}

bool CVantrelApp::InitInstance(const QStringList& arguments) {
    // One running instance only, decided before anything else is touched: a second start must
    // leave the first one's settings, camera and files alone.
    m_pInstanceGuard = std::make_unique<CLimitSingleInstance>(QString::fromLatin1(kVantrelGuid));
    if (m_pInstanceGuard->IsAnotherInstanceRunning()) {
        vantrel::MessageBox(nullptr, QStringLiteral("Only one instance of the Vantrel Software can run!"),
                            QStringLiteral("Vantrel"), vantrel::MB_OK | vantrel::MB_ICONSTOP);
        return false;
    }
    m_bPrimary = true;
    // Temporary files of a run that was killed (its process is gone) are removed; the files of
    // a copy that still runs, under another user's TMPDIR perhaps, are left alone.
    vantrel::RemoveStaleTempFiles(vantrel::TempDirectory(), vantrel::OwnTempStems());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/vantrel.svg")));

    // Floating-point state and the "C" locale before any number is read or written: the toolkit
    // took the user's locale when it started. Floating-point exceptions stay masked, so no signal
    // handler is needed (one that returned would re-run the faulting instruction forever).
    ResetNumericState();

    // Every setting of the program lies under the maker's name; set before the first setting is read.
    vantrel::InitSettingsIdentity();

    m_cmdInfo = CCommandLineInfo::Parse(arguments);

    // The splash, painted while the rest starts up; it needs the command line, which may ask for none.
    // The main window exists once the frame has made its window (LoadFrame), before the start-up
    // questions: the splash closes then, so that none of them waits under it.
    m_pSplash = CSplash::Start(QStringLiteral(":/icons/splash.svg"), 1000, 30000, 0, m_cmdInfo, [this]() -> QWidget* {
        return m_pMainFrame && m_pMainFrame->GetMdiClient() ? m_pMainFrame.get() : nullptr;
    });
    QCoreApplication::processEvents();

    // Automation: without a session bus the program runs on without it.
    m_pAutomation = std::make_unique<CAutomationServer>();
    QString why;
    if (!m_pAutomation->Start(&why))
        std::fprintf(stderr, "vantrel: automation is not available: %s\n", qPrintable(why));

    // The camera kit is ready before any document, and so any camera, exists.
    camerakit::Initialize();

    // Nine recent files, read before the frame's File menu is built from them.
    m_recent.Load();

    // The main template (video view) and the main frame with its window-kind table.
    m_templates.push_back(std::make_unique<CZelkMultiDocTemplate>(16, vantrel::LoadString(16), MakeDocument,
                                                                  [] { return new CLiveView; }));
    m_templates.back()->SetFileDocumentFactory(MakeFileDocument);
    RegisterLiveViewCommands();
    // The frame makes its command actions when it is built: every command is known by then.
    RegisterDocumentCommands();
    m_pMainFrame = std::make_unique<CMainFrame>();
    m_pMainFrame->SetWindowKind(WK_LIVE, m_templates.front().get(), 1, 0);
    m_pMainFrame->SetDocumentSection(WK_FGDAQ, true, true);

    // The other eight window kinds, once the frame exists to hold their table.
    RegisterTemplates();
    m_pMainFrame->SetDataFileChecks(ProgramDataFileChecks());

    connect(m_pMainFrame.get(), &CMainFrame::fileNewRequested, this, &CVantrelApp::OnFileNew);
    connect(m_pMainFrame.get(), &CMainFrame::fileOpenRequested, this, &CVantrelApp::OnFileOpen);
    connect(m_pMainFrame.get(), &CMainFrame::aboutRequested, this, &CVantrelApp::OnAppAbout);
    connect(m_pMainFrame.get(), &CMainFrame::helpRequested, this,
            [this](unsigned contextId) { WinHelp(contextId, contextId ? HELP_CONTEXT : HELP_FINDER); });
    connect(m_pMainFrame.get(), &CMainFrame::recentFileRequested, this,
            [this](QString path) { OpenDocumentFile(path); });
    m_pMainFrame->SetRecentFiles(m_recent.Files());
    // A file opened, saved under a new name or declined for its version goes to the
    // recent-file list, which the settings store keeps.
    m_pMainFrame->SetRecentFileSink([this](const QString& path) { AddToRecentFileList(path); });

    // The main window, the backup recovery and the previous setup: every window kind is known
    // by now, so a recovered file can bring any of its windows back.
    // A signal during a start-up question ends the program here, as closing it does.
    if (!m_pMainFrame->StartUp(m_cmdInfo) || vantrel::TerminationRequested()) return false;

    // The command line, after the previous setup, so a file named on it is the one that stays.
    switch (m_cmdInfo.nShellCommand) {
    case CCommandLineInfo::FileNew: OnFileNew(); break;
    case CCommandLineInfo::FileOpen: OpenDocumentFile(m_cmdInfo.strFileName); break;
    case CCommandLineInfo::FileNothing: break;
    }
    if (vantrel::TerminationRequested()) return false;

    // Shown last, unless a client started the program; the client shows it when it wants to.
    if (!m_cmdInfo.bRunEmbedded && !m_cmdInfo.bRunAutomated) m_pMainFrame->show();

    // Idle time: the toolkit has no idle hook, so a slow timer stands in.
    auto* idle = new QTimer(m_pMainFrame.get());
    connect(idle, &QTimer::timeout, this, [this] { OnIdle(0); });
    idle->start(250);
    return !vantrel::TerminationRequested();
}

bool CVantrelApp::OnIdle(long count) {
    // The frame switches collection on at the first idle moment with an open camera (it
    // answers at once once that is done), and only with its window on the screen: a program
    // started hidden for a client leaves the camera to that client until it shows the window.
    if (!m_pMainFrame || !m_pMainFrame->isVisible()) return false;
    return m_pMainFrame->OnFirstIdle(count);
}

void RegisterOtherViewCommands() {
    RegisterProfileCommands();
    Register3dViewCommands();
    RegisterBeamDataCommands();
    RegisterTimeStatCommands();
    RegisterTargetCommands();
    RegisterSummaryGraphCommands();
    RegisterM2ViewCommands();
}

void CVantrelApp::RegisterTemplates() {
    RegisterOtherViewCommands();
    // The measurement graph draws the document's ten spots and fitted caustics.
    SetSpotGraphSource([](CZelkDoc* d, SpotGraphData* out) {
        *out = SpotGraphData{};
        auto* doc = dynamic_cast<CVantrelDoc*>(d);
        if (!doc || !doc->GetSpotPositions()) return;
        const float* z = doc->GetSpotPositions();
        out->z.assign(z, z + SPOT_COUNT);
        int count = 0;
        doc->GetFitCurveRange(&count, &out->fitFirstZ, &out->fitStepZ);
        for (int axis = 0; axis < 2; ++axis) {
            const float* w = doc->GetSpotWidths(axis);
            const float* fit = doc->GetSpotFitCurve(axis);
            if (w) out->widths[std::size_t(axis)].assign(w, w + SPOT_COUNT);
            // A failed fit has no curve to draw.
            if (fit && doc->GetM2FitResult(axis) != FIT_SINGULAR && doc->GetM2FitResult(axis) != FIT_NOT_FINITE &&
                doc->GetM2FitResult(axis) != FIT_NONE)
                out->fit[std::size_t(axis)].assign(fit, fit + count);
        }
    });
    for (const KindEntry& e : kOtherKinds) {
        const int kind = e.kind;
        m_templates.push_back(std::make_unique<CZelkMultiDocTemplate>(
            e.templateString, vantrel::LoadString(e.templateString), MakeDocument, [kind]() -> CZelkView* {
                if (kind == WK_RUDUROVFILE) return new CPrflView;
                if (kind == WK_OI3DMODEL) {
                    const CZelkFrame* frame = CZelkFrame::Main();
                    return new C3dView(frame ? frame->m_nNext3dRole : WK_3DPROFILE);
                }
                if (kind == WK_BEAMDATA) return new CBeamData;
                if (kind == WK_GRAPHSTAT) return new CTimeStatView;
                if (kind == WK_TARGET) return new CTargetView;
                if (kind == WK_SUMMARYGRAPH) return new CSummaryGraphView;
                if (kind == WK_M2) return new CM2View;
                return kind == WK_EDITNOTE ? new CNoteView : nullptr;
            }));
        m_templates.back()->SetFileDocumentFactory(MakeFileDocument);
        m_pMainFrame->SetWindowKind(kind, m_templates.back().get(), e.maxWindows, e.refusal);
    }
}

int CVantrelApp::ExitInstance() {
    if (m_pSplash) delete m_pSplash.data();
    if (m_pHelp) delete m_pHelp.data();
    m_pMainFrame.reset();
    m_templates.clear();
    m_pAutomation.reset();
    if (m_bPrimary) {
        m_recent.Save();
        camerakit::Terminate();
        // Whatever temporary file of the program is left (the document removed its own).
        vantrel::RemoveOwnTempFiles();
    }
    m_pInstanceGuard.reset();
    return 0;
}

void CVantrelApp::OnFileNew() {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    m_pMainFrame->OnFileClose();
    if (CZelkMultiDocTemplate* main = MainTemplate()) main->OpenDocumentFile({}, true);
    QGuiApplication::restoreOverrideCursor();
}

void CVantrelApp::OnFileOpen() {
    vantrel::FileDialogCall call;
    call.title = QStringLiteral("Open");
    call.filters = QStringLiteral("Data Files (*.zvd);;Configuration Files (*.zvc)");
    // The folder last used; at the first open of a run, the folder of the newest recent file.
    if (vantrel::LastFileFolder().isEmpty() && !m_recent.Files().isEmpty())
        call.initialPath = QFileInfo(m_recent.Files().front()).absolutePath();
    const QString path = vantrel::GetFileName(m_pMainFrame.get(), call);
    if (!path.isEmpty()) OpenDocumentFile(path);
}

CZelkDoc* CVantrelApp::OpenDocumentFile(const QString& name) {
    // A name given relative to the current folder (the command line's) is kept whole: the
    // document, its title and the recent files name the file wherever the program starts next.
    const QString path = QFileInfo(name).absoluteFilePath();
    // A file that cannot be read leaves the user with the document they had; only when there
    // is none does a new, empty one take its place.
    if (m_pMainFrame->OpenDataFile(path)) AddToRecentFileList(path);
    else if (!m_pMainFrame->GetCurrentDocument()) OnFileNew();
    return m_pMainFrame->GetCurrentDocument();
}

void CVantrelApp::AddToRecentFileList(const QString& path) {
    m_recent.Add(path);
    m_recent.Save();
    m_pMainFrame->SetRecentFiles(m_recent.Files());
}

void CVantrelApp::OnAppAbout() {
    CAboutDlg dlg(m_pMainFrame.get());
    dlg.exec();
}

void CVantrelApp::WinHelp(unsigned data, unsigned command) {
    QUrl url;
    if (command == HELP_CONTEXT || command == HELP_CONTEXTPOPUP) url = HelpUrlForContext(data);
    else if (command == HELP_FINDER) url = HelpUrlForContext(0);
    else return;
    if (!m_pHelp) {
        m_pHelp = new CHelpWindow(nullptr);
        m_pHelp->setAttribute(Qt::WA_QuitOnClose, false);
    }
    m_pHelp->ShowPage(url);
}
