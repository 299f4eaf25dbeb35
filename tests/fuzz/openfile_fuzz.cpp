// File Open into the program's main window: the bytes as a data or configuration file, opened
// by the main window (the program's window kinds with their limits and the program's section
// checks, measurement documents without a camera) over the open document: a new one with a
// video and a notes window, or the last file's when it opened a few windows. The open checks
// the file whole, makes the file's document, discards it when the file is refused and
// otherwise replaces the open document and its windows with it.
//
// The windows are the framework's child frames around stand-in views that read their section
// with their kind's own reader and take its view base's record: the kinds' widgets (charts,
// pictures, tables) are the window system's cost, and their sections have targets of their own.
//
// A refused file must leave the main window as it was: the same document with the same windows
// in the same order, the same active window, the frame's record, rectangle and state, the
// backup timer and its count, the document's record, the information panes and the toolbar's
// buttons. An accepted file must have replaced the document whole: the file's document is the
// main window's, and every window of the workspace is one of its views, shown.
#include "fuzzsupport.h"
#include "smalldoc.h"

#include "document/documentcommands.h"
#include "framework/viewframe.h"
#include "framework/windowkinds.h"
#include "framework/zelkdoc.h"
#include "framework/zelkview.h"
#include "platform/ui/messagebox.h"
#include "shell/mainframe.h"
#include "views/common/sectionread.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLoggingCategory>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProxyStyle>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

VANTREL_FUZZ_BLOCK_MUTATOR(sizeof(DataFileHeader))

namespace {

// The program's window kinds and their limits, the video window's first.
struct KindRow {
    int kind;
    int maxWindows;
    unsigned refusal;
};
constexpr KindRow kKinds[] = {
    {WK_LIVE, 1, 0},   {WK_RUDUROVFILE, 1, 0}, {WK_OI3DMODEL, 5, 10393},  {WK_BEAMDATA, 1, 0},     {WK_M2, 1, 0},
    {WK_TARGET, 1, 0}, {WK_EDITNOTE, 20, 0},   {WK_GRAPHSTAT, 15, 10394}, {WK_SUMMARYGRAPH, 1, 0},
};

// Everything of the main window a refused file must not change.
struct WindowState {
    CZelkDoc* doc = nullptr;
    std::vector<CZelkView*> views;
    QList<QMdiSubWindow*> windows;
    std::vector<bool> shown;
    QMdiSubWindow* active = nullptr;
    QByteArray frameRecord;
    QByteArray docRecord;
    QRect geometry;
    Qt::WindowStates state;
    bool backupTimer = false;
    std::uint16_t backupCount = 0;
    QStringList panes;
    QColor barColour;
    bool barFilled = false;
    std::vector<std::pair<bool, bool>> buttons;

    bool operator==(const WindowState&) const = default;

    // What differs from `o`, by name, for the report of a finding.
    QString Differences(const WindowState& o) const {
        QStringList d;
        if (doc != o.doc) d << QStringLiteral("document");
        if (views != o.views) d << QStringLiteral("views");
        if (windows != o.windows) d << QStringLiteral("windows");
        if (shown != o.shown) d << QStringLiteral("shown");
        if (active != o.active) d << QStringLiteral("active window");
        if (frameRecord != o.frameRecord) d << QStringLiteral("frame record");
        if (docRecord != o.docRecord) d << QStringLiteral("document record");
        if (geometry != o.geometry) d << QStringLiteral("geometry");
        if (state != o.state) d << QStringLiteral("window state");
        if (backupTimer != o.backupTimer || backupCount != o.backupCount) d << QStringLiteral("backup");
        if (panes != o.panes) d << QStringLiteral("panes %1 / %2").arg(panes.join(u'|'), o.panes.join(u'|'));
        if (barColour != o.barColour || barFilled != o.barFilled) d << QStringLiteral("status bar colour");
        if (buttons != o.buttons) d << QStringLiteral("toolbar");
        return d.join(QStringLiteral(", "));
    }
};

// A window of one kind without that kind's widgets: its section read by the kind's reader, as
// the program checks it, the view base's record taken as every view takes it.
class FileWindow : public CZelkView {
public:
    explicit FileWindow(int kind) : CZelkView(static_cast<std::uint16_t>(kind)) {}
    bool LoadSection(DataFileContext* ctx) override {
        const CZelkFrame* frame = CZelkFrame::Main();
        CZelkViewData base;
        if (!ReadViewSectionOfKind(GetWindowKind(), ctx, frame ? frame->m_nFileVersion : 0, &base)) return false;
        ApplyViewBase(base);
        RestorePlacement();
        return true;
    }
};

// The toolkit's style with its standard icons made once: every child frame's system menu asks
// for them, and the toolkit reads them from its images each time.
class IconOnceStyle : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override {
        if (option) return QProxyStyle::standardIcon(icon, option, widget);
        auto it = m_icons.find(icon);
        if (it == m_icons.end()) it = m_icons.emplace(icon, QProxyStyle::standardIcon(icon, nullptr, widget)).first;
        return it->second;
    }

private:
    mutable std::map<StandardPixmap, QIcon> m_icons;
};

class Host {
public:
    Host() {
        fuzz::SmallDocument::PrepareProcess();
        QApplication::setStyle(new IconOnceStyle);
        // Every refused file is logged with its reason; a run of millions writes none of it.
        QLoggingCategory::setFilterRules(QStringLiteral("vantrel.*=false"));
        RegisterDocumentCommands();
        m_frame = std::make_unique<CMainFrame>();
        for (const KindRow& row : kKinds) {
            const int kind = row.kind;
            m_templates.push_back(std::make_unique<CZelkMultiDocTemplate>(
                16, QString(), [] { return std::make_unique<fuzz::SmallDocument>(); },
                [kind] { return new FileWindow(kind); }));
            // As the program makes File Open's document.
            m_templates.back()->SetFileDocumentFactory(
                [] { return std::make_unique<fuzz::SmallDocument>(CVantrelDoc::Start::ForLoad); });
            m_frame->SetWindowKind(kind, m_templates.back().get(), row.maxWindows, row.refusal);
        }
        m_frame->SetDocumentSection(WK_FGDAQ, true, true);
        m_frame->SetDataFileChecks(ProgramDataFileChecks());
        if (!m_frame->CreateMainWindow()) __builtin_trap();
        m_frame->resize(1200, 900);
        m_frame->show();
    }

    CMainFrame& Frame() { return *m_frame; }
    // The input's file, in memory where the system has a memory file system; the folder goes
    // when the process ends (the host and its main window live until then).
    static QString Path() {
        static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                     ? QStringLiteral("/dev/shm/vantrel-fuzz-XXXXXX")
                                     : QDir::tempPath() + QStringLiteral("/vantrel-fuzz-XXXXXX"));
        return dir.filePath(QStringLiteral("input.zvd"));
    }
    // The bytes as the input's file, written straight through: the file device's buffers cost
    // more than the write itself.
    static bool WriteInput(const std::uint8_t* data, std::size_t size) {
        static const QByteArray path = QFile::encodeName(Path());
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        bool ok = true;
        for (std::size_t done = 0; ok && done < size;) {
            const ssize_t n = ::write(fd, data + done, size - done);
            ok = n > 0;
            if (ok) done += std::size_t(n);
        }
        return ::close(fd) == 0 && ok;
    }

    // What the main window holds at the start of a run: at the first, a new document with its
    // video window and a notes window; after that, what the last file left, as the user has it
    // when they open the next: the file's document with its windows, or none when the file
    // brought no window (the program closes a document whose last window has gone). Documents
    // write nothing back when they close, so every run starts from the same store.
    void OpenKeptDocument() {
        if (!m_started) {
            m_started = true;
            m_templates.front()->OpenDocumentFile({}, true);
            CZelkDoc* doc = m_frame->GetDocument();
            if (!doc || !m_frame->OpenNewWindow(WK_EDITNOTE)) __builtin_trap();
            doc->SetDiscarded();
        } else if (m_frame->GetDocument() == m_kept) {
            // A refused file has brought the menus and buttons back to the kept document itself.
            return;
        }
        m_kept = m_frame->GetDocument();
        // As the main window's idle update brings the menus and buttons to the open document.
        m_frame->UpdateCommandStates();
    }

    WindowState State() {
        WindowState s;
        CMainFrame& f = *m_frame;
        s.doc = f.GetDocument();
        if (s.doc) {
            s.views = s.doc->GetViews();
            if (auto* doc = dynamic_cast<CVantrelDoc*>(s.doc)) {
                const CVantrelDocLSData& record = *doc;
                s.docRecord = QByteArray(reinterpret_cast<const char*>(&record), sizeof record);
            }
        }
        s.windows = f.GetMdiClient()->subWindowList();
        for (QMdiSubWindow* w : s.windows) s.shown.push_back(w->isVisible());
        s.active = f.GetMdiClient()->activeSubWindow();
        const CZelkFrameData& record = f;
        s.frameRecord = QByteArray(reinterpret_cast<const char*>(&record), sizeof record);
        s.geometry = f.geometry();
        s.state = f.windowState();
        s.backupTimer = f.IsTimerRunning(TIMER_BACKUP);
        s.backupCount = f.m_nBackupCount;
        for (int i = 0; i < 6; ++i) s.panes.push_back(f.GetPaneText(i));
        s.barColour = f.statusBar()->palette().color(QPalette::Window);
        s.barFilled = f.statusBar()->autoFillBackground();
        if (QToolBar* bar = f.GetMainToolBar())
            for (QAction* a : bar->actions()) s.buttons.emplace_back(a->isEnabled(), a->isChecked());
        return s;
    }

private:
    std::vector<std::unique_ptr<CZelkMultiDocTemplate>> m_templates;
    std::unique_ptr<CMainFrame> m_frame;
    CZelkDoc* m_kept = nullptr;
    bool m_started = false;
};

// The message boxes of an open, answered as every target answers them, by text and icon.
class Messages {
public:
    Messages() {
        vantrel::SetMessageBoxHook([this](const vantrel::MessageBoxCall& call) {
            m_shown << QStringLiteral("%1 [%2]").arg(call.text).arg(call.type);
            return int(vantrel::IDOK);
        });
    }
    ~Messages() {
        vantrel::SetMessageBoxHook([](const vantrel::MessageBoxCall&) { return int(vantrel::IDOK); });
    }
    Messages(const Messages&) = delete;
    Messages& operator=(const Messages&) = delete;
    QStringList Take() { return std::exchange(m_shown, {}); }

private:
    QStringList m_shown;
};

// The file's document replaced the open one whole: its windows, and only they, are shown.
void CheckReplaced(CMainFrame& frame, CZelkDoc* doc, const WindowState& before) {
    if (frame.GetDocument() != doc) __builtin_trap();
    const std::vector<CZelkView*>& views = doc->GetViews();
    const QList<QMdiSubWindow*> windows = frame.GetMdiClient()->subWindowList();
    if (windows.size() != qsizetype(views.size())) __builtin_trap();
    for (QMdiSubWindow* w : windows) {
        auto* f = dynamic_cast<CViewFrame*>(w);
        if (!f || !w->isVisible() || before.windows.contains(w)) __builtin_trap();
        if (std::find(views.begin(), views.end(), f->GetActiveView()) == views.end()) __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InitProcess(true);
    static Host* host = new Host;
    // What the event loop does between two commands of the user: posted events, and the
    // windows and objects let go of with deleteLater.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    host->OpenKeptDocument();
    if (!host->WriteInput(data, size)) return 0;
    const WindowState before = host->State();
    Messages messages;
    CZelkDoc* doc = host->Frame().OpenDataFile(host->Path());
    [[maybe_unused]] const QStringList shown = messages.Take();

    if (!doc) {
        const WindowState after = host->State();
        if (!(after == before)) {
            std::fprintf(stderr, "openfile: the refused file changed the main window: %s\n",
                         qPrintable(after.Differences(before)));
            __builtin_trap();
        }
#ifndef VANTREL_FUZZING
        // The corpus replay also reads every refused file by its load alone: the checks ahead of
        // it refuse only what the load refuses, with the load's messages.
        host->Frame().SetDataFileChecks({});
        CZelkDoc* loaded = host->Frame().OpenDataFile(host->Path());
        host->Frame().SetDataFileChecks(ProgramDataFileChecks());
        const QStringList loadShown = messages.Take();
        if (loaded || loadShown != shown) {
            std::fprintf(stderr, "openfile: the checks refused a file its load %s: %s / %s\n",
                         loaded ? "opens" : "refuses otherwise", qPrintable(shown.join(u'|')),
                         qPrintable(loadShown.join(u'|')));
            __builtin_trap();
        }
#endif
    } else {
        CheckReplaced(host->Frame(), doc, before);
        doc->SetDiscarded();
    }
    return 0;
}
