/*
 * Runs the program's main window: a Qt main window whose workspace holds the view windows of the
 * one open document, with its menus, toolbar, status panes, timers and posted messages. A table of
 * window kinds ties each kind to a view template and a limit on open windows; opening a window
 * makes a view, adds it to the document and wraps it in a sub-window placed in the workspace.
 * Commands have one action per id and are routed view, view frame, document, then this frame, both
 * to run them and to set their enabled and checked state, which a 250 ms timer refreshes. Menus
 * are rebuilt when the active view changes, and two built bars are kept. Messages posted from
 * other threads arrive as custom events and wait while a file is in progress.
 */
#include "framework/zelkframe.h"

#include "framework/barstate.h"
#include "framework/fileprogress.h"
#include "framework/updatecodes.h"
#include "framework/viewframe.h"
#include "framework/zelkview.h"
#include "platform/camerakit/devicenotifier.h"
#include "platform/ui/messagebox.h"
#include "platform/core/settings.h"
#include "platform/core/stringtable.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QLayout>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QTimerEvent>
#include <QToolBar>
#include <algorithm>
#include <utility>
#include <cmath>
#include <cstring>

// Atomic because the acquisition timer thread reads it (see the destructor) while the GUI thread
// sets and clears it.
std::atomic<CZelkFrame*> CZelkFrame::s_main{nullptr};

namespace {

// Registered once, when statics are set up, so the id cannot clash with another registered event
// type.
const QEvent::Type kFrameMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QString kBarStateKey = QStringLiteral("BarState");
// Nine, so each recent-file entry gets a one-digit mnemonic, &1 to &9.
constexpr int kMaxRecentFiles = 9;
// The text a command's action has from the command table, for menus that show it again.
constexpr char kCommandTextKey[] = "vantrelCommandText";

// One action serves every window's menu: an entry without a text of its own shows the
// command's again, not the last window's.
void SetCommandText(QAction* a, const MenuEntry& e) {
    // For example, the toolbar command shows "&Toolbar" in one layout and "Main &Toolbar" in
    // another; an entry with an empty title restores the text stored when the action was made.
    a->setText(e.title.isEmpty() ? a->property(kCommandTextKey).toString() : e.title);
}

// Carries a code and two word-sized arguments across threads; the posted event is handed to the Qt
// event queue, which deletes it after delivery.
struct FrameMessageEvent : QEvent {
    FrameMessageEvent(unsigned c, std::uintptr_t w, std::intptr_t l)
        : QEvent(kFrameMessageEvent), code(c), wParam(w), lParam(l) {}
    unsigned code;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

// Without a primary screen (as on a headless start) a 1024 x 768 area at the origin stands in for
// the screen.
QRect AvailableScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// Kinds that KindGate opens only when image kinds are enabled and the document is an image
// document.
bool IsImageKind(int kind) {
    switch (kind) {
    case WK_2DCONTOUR:
    case WK_3DPROFILE:
    case WK_TARGET:
    case WK_LIVE:
    case WK_OI3DMODEL:
    case WK_TOPO: return true;
    default: return false;
    }
}

// Kinds that KindGate refuses whatever the document, so OpenNewWindow never opens them and their
// commands stay disabled.
bool IsNeverOpenedKind(int kind) {
    switch (kind) {
    case WK_FRAME:
    case WK_DAQ:
    case WK_DATA:
    case WK_MFDAQ:
    case WK_FGDAQ: return true;
    default: return false;
    }
}

// The icon comes from the resource ":/icons/<name>.svg"; a name with no such resource gives an
// empty icon rather than a broken one.
QIcon CommandIcon(const CommandSpec& spec) {
    if (!spec.icon) return {};
    const QString path = QStringLiteral(":/icons/%1.svg").arg(QString::fromUtf8(spec.icon));
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

// Keys are stored as one semicolon-separated string: "Ctrl+C;Ctrl+Ins" gives two sequences, and
// empty pieces such as a trailing ";" are skipped.
QList<QKeySequence> CommandKeys(const CommandSpec& spec) {
    QList<QKeySequence> keys;
    if (spec.keys)
        for (const QString& k : QString::fromUtf8(spec.keys).split(u';', Qt::SkipEmptyParts)) keys << QKeySequence(k);
    return keys;
}

} // namespace

// The default window rectangle is the available screen's size at the origin; backups start off
// with an interval of 10 and image quality at 100.
CZelkFrameData::CZelkFrameData()
    : m_dwReserved(0), m_rcWindow{}, m_bBackup(0), m_nBackupInterval(10), m_reserved{}, m_nImageType(0),
      m_nImageQuality(100) {
    const QRect screen = AvailableScreen();
    m_rcWindow = {0, 0, screen.width(), screen.height()};
}

// The frame registers itself as the main frame, the timers' main window and the templates' host;
// the destructor undoes each only if it still holds it.
CZelkFrame::CZelkFrame(QWidget* parent) : QMainWindow(parent) {
    s_main = this;
    CWindowTimers::SetMain(this);
    CZelkMultiDocTemplate::SetHost(this);
    // An empty string for this id falls back to the built-in title; UpdateCommandStates builds the
    // same title.
    setWindowTitle(vantrel::LoadString(57344).isEmpty() ? QStringLiteral("Vantrel") : vantrel::LoadString(57344));
}

CZelkFrame::~CZelkFrame() {
    // The acquisition timer thread reads the main frame pointer and posts its ticks to this
    // frame. It is stopped and joined first, so that nothing can be posted to a frame that is
    // going, whatever the order of the rest.
    if (m_pDocument) m_pDocument->StopTickThread();
    KillTimer(TIMER_BACKUP);
    CZelkFrame* self = this;
    // Clears the main pointer only if it still points at this frame, so a newer main frame stays
    // registered.
    s_main.compare_exchange_strong(self, nullptr);
    // Runs after the main pointer is cleared, so messages posted during the close are dropped by
    // PostFrameMessage.
    CloseAllDocuments();
    if (CWindowTimers::Main() == this) CWindowTimers::SetMain(nullptr);
    if (CZelkMultiDocTemplate::Host() == this) CZelkMultiDocTemplate::SetHost(nullptr);
}

CZelkFrame* CZelkFrame::Main() { return s_main.load(); }

// ---------------------------------------------------------------- window-kind table

void CZelkFrame::SetWindowKind(int kind, CZelkMultiDocTemplate* tmpl, int maxWindows, unsigned refusalStringId) {
    // Kinds outside the table are ignored without a message.
    if (kind < 0 || kind >= WINDOW_KIND_COUNT) return;
    m_kinds[static_cast<std::size_t>(kind)] = {tmpl, maxWindows, refusalStringId};
}

void CZelkFrame::SetDocumentSection(int sectionKind, bool enable1, bool enable2) {
    m_nDocSectionKind = sectionKind;
    m_bEnableImageKinds = enable1;
    m_bEnablePowerMeter = enable2;
}

bool CZelkFrame::IsWindowKind(int kind) const {
    // A kind counts only once a template has been set for it with SetWindowKind.
    return kind >= 0 && kind < WINDOW_KIND_COUNT && m_kinds[static_cast<std::size_t>(kind)].pTemplate;
}

const WindowKindEntry* CZelkFrame::GetWindowKindEntry(int kind) const {
    return IsWindowKind(kind) ? &m_kinds[static_cast<std::size_t>(kind)] : nullptr;
}

int CZelkFrame::KindOfTemplate(const CZelkMultiDocTemplate* tmpl) const {
    // The search starts at kind 1, so entry 0 never matches; a null template or one not in the
    // table gives WK_NONE.
    for (int k = 1; k < WINDOW_KIND_COUNT; ++k)
        if (tmpl && m_kinds[static_cast<std::size_t>(k)].pTemplate == tmpl) return k;
    return WK_NONE;
}

// ---------------------------------------------------------------- the document

CZelkDoc* CZelkFrame::GetCurrentDocument() {
    // A document whose views are all closed counts as no document, so every caller that relies on
    // this treats it as closed.
    return m_pDocument && !m_pDocument->GetViews().empty() ? m_pDocument.get() : nullptr;
}

CZelkDoc* CZelkFrame::OpenDocumentWithTemplate(CZelkMultiDocTemplate& tmpl, const QString& path, bool /*makeVisible*/) {
    // With a path the template is not used: the file itself decides what opens.
    if (!path.isEmpty()) return OpenDataFile(path);
    const int kind = KindOfTemplate(&tmpl);
    if (kind == WK_NONE) return nullptr;
    CZelkDoc* doc = CreateNewDocument(tmpl);
    if (!doc) return nullptr;
    // A document without a window would be invisible, so a failed frame closes the new document
    // again.
    if (!CreateNewFrame(kind, doc)) {
        CloseAllDocuments();
        return nullptr;
    }
    return doc;
}

CZelkDoc* CZelkFrame::CreateNewDocument(CZelkMultiDocTemplate& tmpl) {
    // Only one document is open at a time: making a new one first closes the old one and all its
    // windows.
    CloseAllDocuments();
    m_pDocument = tmpl.CreateDocument();
    // A new document is "Untitled" until it is saved under a name.
    if (m_pDocument && !m_pDocument->OnNewDocument()) m_pDocument.reset();
    return m_pDocument.get();
}

void CZelkFrame::CloseAllDocuments() {
    // Deleting the sub-windows and closing the document can lead back here; the flag makes such
    // nested calls return at once.
    if (m_bClosingDocument) return;
    m_bClosingDocument = true;
    if (m_pMdi)
        for (QMdiSubWindow* w : m_pMdi->subWindowList()) delete w;
    if (m_pDocument) {
        m_pDocument->OnCloseDocument();
        m_pDocument.reset();
        // The information panes and the bar's colour told of the closed document (its rate,
        // gain and exposure, beam area, calibration): without a document they are empty and the
        // bar has the window's colour; the next document writes its own.
        for (QLabel* pane : m_panes)
            if (pane) pane->clear();
        // Pane 1 exists only once OnCreate has built the status bar; before that there is no bar
        // palette to reset.
        if (m_panes[1]) {
            statusBar()->setPalette(QPalette());
            statusBar()->setAutoFillBackground(false);
        }
    }
    m_bClosingDocument = false;
    // With the windows gone the active view is null, so the menus drop back to the layout without
    // a view.
    if (m_pMdi) OnSubWindowActivated();
}

CViewFrame* CZelkFrame::CreateNewFrame(int kind, CZelkDoc* doc, bool makeVisible) {
    const WindowKindEntry* entry = GetWindowKindEntry(kind);
    // The workspace exists only after CreateMainWindow; frames asked for before it are refused.
    if (!entry || !doc || !m_pMdi) return nullptr;
    CZelkView* view = entry->pTemplate->CreateView();
    if (!view) return nullptr;
    view->SetTemplate(entry->pTemplate);
    // The view is added to the document before its frame exists, so CountViews already counts it
    // while the frame is set up.
    doc->AddView(view);
    auto* frame = new CViewFrame(view);
    connect(view, &QWidget::windowTitleChanged, frame, &QWidget::setWindowTitle);
    // Keys of the view tables act only inside the view window, and the video window has a
    // table of its own.
    const bool live = kind == WK_LIVE;
    QList<QKeySequence> ownKeys;
    for (const CommandSpec* spec : CommandTable::All()) {
        if (!spec->keys) continue;
        const KeyScope scope = spec->scope;
        if (!(scope == KeyScope::View || (scope == KeyScope::LiveView && live) ||
              (scope == KeyScope::OtherViews && !live)))
            continue;
        auto* a = new QAction(frame);
        a->setShortcuts(CommandKeys(*spec));
        // With this context the key fires only while focus is inside this frame, so two open
        // windows do not claim the same key.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        const unsigned id = spec->id;
        // Keys go through ExecuteCommand, so a key on a disabled command does nothing.
        connect(a, &QAction::triggered, this, [this, id] { ExecuteCommand(id); });
        frame->addAction(a);
        ownKeys << a->shortcuts();
    }
    // The window's system menu has keys of its own (Close is Ctrl+W on this desktop); where the
    // window's table gives a key a command, the command has it, not the menu.
    if (QMenu* system = frame->systemMenu())
        for (QAction* a : system->actions()) {
            QList<QKeySequence> keys = a->shortcuts();
            // For example, if a view table gives Ctrl+W to a command, the Close entry loses Ctrl+W
            // but keeps any other key it has.
            keys.removeIf([&](const QKeySequence& k) { return ownKeys.contains(k); });
            if (keys.size() != a->shortcuts().size()) a->setShortcuts(keys);
        }
    m_pMdi->addSubWindow(frame);
    PlaceNewFrame(frame, kind, false);
    // A direct connection so the handler runs while the frame is still being destroyed; it then
    // queues the real work.
    connect(frame, &QObject::destroyed, this, &CZelkFrame::OnFrameDestroyed, Qt::DirectConnection);
    // The view's first update runs after the frame has its size and place, so it lays itself out
    // for its final geometry.
    view->OnInitialUpdate();
    // A place stored for the kind can be where a window of the kind already is: the new one
    // cascades from the last instead of hiding it.
    if (m_pMdi) {
        const QList<QMdiSubWindow*> open = m_pMdi->subWindowList(QMdiArea::CreationOrder);
        if (std::any_of(open.begin(), open.end(),
                        [&](QMdiSubWindow* w) { return w != frame && w->isVisible() && w->pos() == frame->pos(); }))
            PlaceNewFrame(frame, kind, true);
    }
    // Each sub-window frame opened by the program goes through here; with makeVisible false the
    // caller shows it later.
    if (makeVisible) {
        frame->show();
        m_pMdi->setActiveSubWindow(frame);
    }
    OnSubWindowActivated();
    return frame;
}

// Connected to each view frame's destroyed signal in CreateNewFrame.
void CZelkFrame::OnFrameDestroyed() {
    // The child frame is half gone and the workspace still lists it: look again once it has
    // left. The last view window gone closes the document.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_bClosingDocument) return;
            if (m_pDocument && m_pDocument->GetViews().empty()) CloseAllDocuments();
            else OnSubWindowActivated();
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------- view windows

int CZelkFrame::CountViews(const CZelkMultiDocTemplate* viewClass) {
    CZelkDoc* doc = GetCurrentDocument();
    if (!doc) return 0;
    const auto& views = doc->GetViews();
    // A null template counts every view of the document.
    if (!viewClass) return static_cast<int>(views.size());
    return static_cast<int>(
        std::count_if(views.begin(), views.end(), [&](CZelkView* v) { return v->GetTemplate() == viewClass; }));
}

int CZelkFrame::CountViewsOfKind(int kind) {
    const WindowKindEntry* entry = GetWindowKindEntry(kind);
    return entry ? CountViews(entry->pTemplate) : 0;
}

CZelkView* CZelkFrame::FindView(int kind) {
    CZelkDoc* doc = GetCurrentDocument();
    const WindowKindEntry* entry = GetWindowKindEntry(kind);
    // Returns the first view of the kind; kinds allowing more than one window may have others.
    if (!doc || !entry) return nullptr;
    for (CZelkView* v : doc->GetViews())
        if (v->GetTemplate() == entry->pTemplate) return v;
    return nullptr;
}

void CZelkFrame::ActivateWindowKind(int kind) {
    CZelkView* view = FindView(kind);
    CViewFrame* frame = view ? view->GetParentFrame() : nullptr;
    // Nothing happens if no window of the kind is open.
    if (!frame || !m_pMdi) return;
    m_pMdi->setActiveSubWindow(frame);
    frame->raise();
}

CZelkView* CZelkFrame::GetActiveView() const {
    if (!m_pMdi) return nullptr;
    QMdiSubWindow* w = m_pMdi->currentSubWindow();
    if (!w) {
        // While the main window is inactive the workspace has no current window: the topmost.
        const auto list = m_pMdi->subWindowList(QMdiArea::StackingOrder);
        // The last window in stacking order is the one on top.
        if (!list.isEmpty()) w = list.last();
    }
    auto* frame = qobject_cast<CViewFrame*>(w);
    return frame ? frame->GetActiveView() : nullptr;
}

// The document must be non-null; every caller here checks it first.
bool CZelkFrame::KindGate(int kind, CZelkDoc* doc) const {
    if (IsNeverOpenedKind(kind)) return false;
    if (IsImageKind(kind)) return m_bEnableImageKinds && doc->IsImageDocument();
    if (kind == WK_POWERMETER) return m_bEnablePowerMeter && doc->IsPowerMeterAvailable();
    return true;
}

CZelkView* CZelkFrame::OpenNewWindow(int kind) {
    CZelkDoc* doc = GetCurrentDocument();
    const WindowKindEntry* entry = GetWindowKindEntry(kind);
    if (!doc || !entry || kind < 1 || !KindGate(kind, doc)) return nullptr;
    // Per-kind limit first: for example, with a limit of 1 and one window of the kind open, the
    // refusal text (if the kind has one) is shown and the existing window is brought to the front
    // instead.
    if (CountViews(entry->pTemplate) >= entry->nMaxWindows) {
        if (entry->nRefusalId)
            ShowMessageBox(entry->nRefusalId, IDS_PROCESS_ERROR, vantrel::MB_OK | vantrel::MB_ICONSTOP);
        ActivateWindowKind(kind);
        return nullptr;
    }
    // Then the overall limit on view windows, whatever their kind.
    if (CountViews(nullptr) >= MAX_VIEW_WINDOWS) {
        ShowMessageBox(IDS_TOO_MANY_WINDOWS, IDS_PROCESS_ERROR, vantrel::MB_OK | vantrel::MB_ICONSTOP);
        return nullptr;
    }
    CViewFrame* frame = CreateNewFrame(kind, doc);
    return frame ? frame->GetActiveView() : nullptr;
}

void CZelkFrame::OnUpdateWindowKind(CCmdUI& ui, int kind) {
    CZelkDoc* doc = GetCurrentDocument();
    const WindowKindEntry* entry = GetWindowKindEntry(kind);
    // Besides a document and a table entry, only kinds 1 to 26 can be enabled here.
    if (!doc || !entry || kind < 1 || kind > 26) {
        ui.Enable(false);
        return;
    }
    // Follows the same gate and per-kind limit as OpenNewWindow, so an enabled command opens a
    // window unless the overall limit is reached.
    ui.Enable(KindGate(kind, doc) && CountViews(entry->pTemplate) < entry->nMaxWindows);
}

void CZelkFrame::ArrangeIcons() { ArrangeIconicFrames(m_pMdi); }

namespace {
int TitleBarStep(const QWidget* w) {
    // The step is the title bar height (at least 16) plus 4: with a 24-pixel title bar each
    // cascaded window sits 28 pixels right and down from the last.
    const int h = w->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, w);
    return std::max(h, 16) + 4;
}
} // namespace

void CZelkFrame::PlaceNewFrame(CViewFrame* frame, int kind, bool keepSize) {
    // Until the main window is first shown its layout has not run (the start-up's first video
    // window opens before that): it is run here, so the workspace has the size it will show.
    if (!isVisible())
        if (QLayout* l = layout()) l->activate();
    const QSize area = isVisible() ? m_pMdi->viewport()->size() : m_pMdi->contentsRect().size();
    // A workspace smaller than 100 pixels either way is too small to lay out; the frame keeps the
    // geometry it has.
    if (area.width() < 100 || area.height() < 100) return;
    // The last window opened that is on screen, other than this one.
    QMdiSubWindow* last = nullptr;
    for (QMdiSubWindow* w : m_pMdi->subWindowList(QMdiArea::CreationOrder))
        if (w != frame && w->isVisible() && !w->isMinimized() && !w->isMaximized()) last = w;
    QSize size = frame->size();
    if (keepSize) {
    } else if (kind == WK_LIVE) {
        // For example, in a 1000 x 800 workspace a live window is 750 x 640, and other kinds are
        // at least 500 x 440 or their size hint if larger.
        size = QSize(area.width() * 3 / 4, area.height() * 4 / 5);
    } else {
        const QSize hint = frame->sizeHint();
        size = QSize(std::max(hint.width(), area.width() / 2), std::max(hint.height(), area.height() * 11 / 20));
    }
    // Neither side may exceed the workspace.
    size = size.boundedTo(area);
    const int step = TitleBarStep(frame);
    QPoint at = last ? last->pos() + QPoint(step, step) : QPoint(0, 0);
    // A window that would run past the right or bottom edge starts again at the top left.
    if (at.x() + size.width() > area.width() || at.y() + size.height() > area.height()) at = QPoint(0, 0);
    frame->setGeometry(QRect(at, size));
}

void CZelkFrame::CascadeWindows() {
    if (!m_pMdi) return;
    const QSize area = m_pMdi->viewport()->size();
    const QMdiSubWindow* active = m_pMdi->activeSubWindow();
    std::vector<QMdiSubWindow*> windows;
    for (QMdiSubWindow* w : m_pMdi->subWindowList(QMdiArea::StackingOrder))
        if (w->isVisible() && !w->isMinimized()) windows.push_back(w);
    // The active window ends on top, the others keep their order below it.
    std::stable_partition(windows.begin(), windows.end(), [&](QMdiSubWindow* w) { return w != active; });
    int i = 0;
    for (QMdiSubWindow* w : windows) {
        if (w->isMaximized()) w->showNormal();
        const QSize size = w->size().boundedTo(area);
        const int step = TitleBarStep(w);
        QPoint at(i * step, i * step);
        // As in PlaceNewFrame, a window that would cross the workspace's edge restarts the cascade
        // at the top left.
        if (at.x() + size.width() > area.width() || at.y() + size.height() > area.height()) {
            i = 0;
            at = QPoint(0, 0);
        }
        w->setGeometry(QRect(at, size));
        w->raise();
        ++i;
    }
    if (active) m_pMdi->setActiveSubWindow(const_cast<QMdiSubWindow*>(active));
}

void CZelkFrame::TileWindows() {
    if (!m_pMdi) return;
    const QSize area = m_pMdi->viewport()->size();
    std::vector<QMdiSubWindow*> windows;
    for (QMdiSubWindow* w : m_pMdi->subWindowList(QMdiArea::CreationOrder))
        if (w->isVisible() && !w->isMinimized()) windows.push_back(w);
    if (windows.empty()) return;
    const int n = int(windows.size());
    // Columns are the rounded-up square root of the count: with 5 windows, 3 columns and (5 + 2) /
    // 3 = 2 rows.
    const int columns = int(std::ceil(std::sqrt(double(n))));
    const int rows = (n + columns - 1) / columns;
    for (int i = 0; i < n; ++i) {
        // The last row shares its width among the windows left for it.
        const int row = i / columns;
        // In that example the second row holds 5 - 3 = 2 windows, each half the width, while the
        // first row's three get a third each.
        const int inRow = row == rows - 1 ? n - row * columns : columns;
        const int column = i - row * columns;
        // Edges are computed from the index, not by adding widths, so the rounding remainders
        // spread out and the last window reaches the workspace's edge.
        const int x0 = area.width() * column / inRow, x1 = area.width() * (column + 1) / inRow;
        const int y0 = area.height() * row / rows, y1 = area.height() * (row + 1) / rows;
        QMdiSubWindow* w = windows[std::size_t(i)];
        if (w->isMaximized()) w->showNormal();
        w->setGeometry(x0, y0, x1 - x0, y1 - y0);
    }
}

// ---------------------------------------------------------------- messages, settings

int CZelkFrame::ShowMessageBox(unsigned textId, unsigned captionId, unsigned style) {
    return ShowMessageBox(vantrel::LoadString(textId), vantrel::LoadString(captionId), style);
}

int CZelkFrame::ShowMessageBox(const QString& text, const QString& caption, unsigned style) {
    // The document's updates are held before the modal box starts, so it does not refresh while
    // the box waits.
    if (CZelkDoc* doc = GetCurrentDocument()) doc->LockUpdatesFor(UPDATE_LOCK_HOLD_MS);
    return vantrel::MessageBox(this, text, caption, style);
}

void CZelkFrame::GetImageSettings(int* type, int* quality) const {
    if (type) *type = m_nImageType;
    if (quality) *quality = m_nImageQuality;
}

// Static: fits a rectangle into the available area, moving it before shrinking it.
RECT CZelkFrame::FitRectToScreen(const RECT& rc, const QRect& available) {
    // 64-bit arithmetic so that right minus left cannot overflow for extreme stored rectangles.
    const long long availW = available.width(), availH = available.height();
    long long w = static_cast<long long>(rc.right) - rc.left;
    long long h = static_cast<long long>(rc.bottom) - rc.top;
    // An empty or inverted rectangle takes the whole area.
    if (w <= 0 || h <= 0) {
        w = availW;
        h = availH;
    }
    w = std::min(w, availW);
    h = std::min(h, availH);
    // For example, a 1000 x 600 rectangle at (-50, 10) on an 800 x 600 area shrinks to 800 x 600
    // and is clamped to (0, 0).
    const long long left = std::clamp<long long>(rc.left, available.x(), available.x() + availW - w);
    const long long top = std::clamp<long long>(rc.top, available.y(), available.y() + availH - h);
    return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::int32_t>(left + w),
            static_cast<std::int32_t>(top + h)};
}

RECT CZelkFrame::GetMainWindowRect() const {
    // The outer rectangle, decorations included, as SaveSection stores it and MoveMainWindow takes
    // it.
    const QRect g = frameGeometry();
    return {g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
}

void CZelkFrame::MoveMainWindow(const RECT& rc) {
    // Moving a maximised window would take it out of its state (a title bar, a workspace with
    // scroll bars): it stays as the user has it.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
        // The rectangle is kept and applied by changeEvent once the window returns to its normal
        // state.
        m_rcPendingNormal = rc;
        return;
    }
    m_rcPendingNormal.reset();
    const RECT fit = FitRectToScreen(rc, AvailableScreen());
    // The rectangle is the outer one; the decorations come off the size.
    const QSize decoration = frameGeometry().size() - size();
    move(fit.left, fit.top);
    // For example, a 1000 x 700 outer rectangle with 8 x 31 pixels of decoration gives a 992 x 669
    // client; the size never goes below 1.
    resize(std::max(1, fit.right - fit.left - decoration.width()),
           std::max(1, fit.bottom - fit.top - decoration.height()));
    update();
}

void CZelkFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !m_rcPendingNormal) return;
    // Only a return to the normal state applies the stored rectangle; a minimised window keeps it
    // for later.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) return;
    // After the window system has put the window back at its old normal place.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The state is checked again because the window may have been maximised again before
            // the queued call ran.
            if (!m_rcPendingNormal || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) return;
            const RECT rc = *m_rcPendingNormal;
            // MoveMainWindow clears the stored rectangle, so it is applied once.
            MoveMainWindow(rc);
        },
        Qt::QueuedConnection);
}

bool CZelkFrame::LoadSection(DataFileContext* ctx) {
    // The frame reads its own data record in place; a zero result means the record could not be
    // read and nothing else is changed.
    if (CDataCrc16::ReadRecord(ctx, static_cast<CZelkFrameData&>(*this)) == 0) return false;
    // The export settings come from a file: values the program cannot use take the defaults'
    // nearest.
    if (m_nImageType < 0 || m_nImageType > 4) m_nImageType = 0;
    // For example, a stored quality of 0 becomes 1 and 250 becomes 100; a type outside 0 to 4
    // becomes 0.
    m_nImageQuality = std::clamp(m_nImageQuality, 1, 100);
    MoveMainWindow(m_rcWindow);
    // The stale backup file is deleted only once the whole file has been read (OpenDataFile):
    // a file that fails to load deletes nothing.
    if (m_bBackup && m_nBackupInterval) StartBackupTimer(false);
    return true;
}

bool CZelkFrame::SaveSection(DataFileContext* ctx) {
    // The current window rectangle is taken first, so the record holds where the window is now.
    m_rcWindow = GetMainWindowRect();
    if (!CDataCrc16::WriteSectionHeader(ctx, WK_FRAME)) return false;
    return CDataCrc16::WriteRecord(ctx, static_cast<const CZelkFrameData&>(*this)) != 0;
}

// ---------------------------------------------------------------- timers and messages

bool CZelkFrame::SetTimer(unsigned id, unsigned ms) {
    // Any running timer under this id is stopped first, so each id has at most one Qt timer.
    KillTimer(id);
    // Qt takes an int interval: larger values are clamped to the largest int.
    const int timer = startTimer(static_cast<int>(std::min<unsigned>(ms, 0x7FFFFFFF)));
    // Qt returns 0 when the timer could not start; the id is then left without a timer.
    if (timer == 0) return false;
    m_timers[id] = timer;
    return true;
}

void CZelkFrame::KillTimer(unsigned id) {
    auto it = m_timers.find(id);
    if (it == m_timers.end()) return;
    killTimer(it->second);
    m_timers.erase(it);
}

void CZelkFrame::timerEvent(QTimerEvent* event) {
    // Maps the Qt timer id back to the program's id; expiries not in the map go to the base class.
    for (const auto& [id, timer] : m_timers) {
        if (timer == event->timerId()) {
            OnWindowTimer(id);
            return;
        }
    }
    QMainWindow::timerEvent(event);
}

void CZelkFrame::OnWindowTimer(unsigned id) {
    CZelkDoc* doc = GetCurrentDocument();
    if (!doc) return;
    // Every expiry goes to the document first, whatever the id.
    doc->OnTimer(id);
    // The document's acquisition tick runs on every other expiry, the backup timer's included
    // when there is nothing to back up.
    if (id == TIMER_BACKUP && doc->IsModified()) OnBackupTick();
    else doc->OnCollectTick();
}

// Static and callable from any thread: the event is queued to the main frame's thread, and with no
// main frame the message is dropped.
void CZelkFrame::PostFrameMessage(unsigned code, std::uintptr_t wParam, std::intptr_t lParam) {
    if (CZelkFrame* frame = s_main.load())
        QCoreApplication::postEvent(frame, new FrameMessageEvent(code, wParam, lParam));
}

void CZelkFrame::customEvent(QEvent* event) {
    if (event->type() == kFrameMessageEvent) {
        const auto* m = static_cast<FrameMessageEvent*>(event);
        // The acquisition tick waits on the document's hold; the rest waits for the file.
        if (CFileProgress::Active() && m->code != WM_ACQUISITIONTICK) {
            m_deferredMessages.push_back({m->code, m->wParam, m->lParam});
            return;
        }
        OnFrameMessage(m->code, m->wParam, m->lParam);
        return;
    }
    QMainWindow::customEvent(event);
}

void CZelkFrame::ReplayDeferredMessages() {
    // std::exchange empties the list before reposting, so messages deferred again during the
    // replay go into a fresh list.
    for (const DeferredMessage& m : std::exchange(m_deferredMessages, {}))
        QCoreApplication::postEvent(this, new FrameMessageEvent(m.code, m.wParam, m.lParam));
}

// Every message returns 0; those needing a document are dropped when there is none.
std::intptr_t CZelkFrame::OnFrameMessage(unsigned code, std::uintptr_t wParam, std::intptr_t lParam) {
    CZelkDoc* doc = GetCurrentDocument();
    switch (code) {
    case WM_ACQUISITIONTICK:
        if (doc) doc->OnAcquisitionTick(wParam, lParam);
        return 0;
    case WM_ACQUISITIONDONE:
        if (doc) doc->OnAcquisitionDone();
        return 0;
    case WM_ACQUISITIONPROGRESS:
        if (doc) doc->OnAcquisitionProgress(wParam, lParam);
        return 0;
    case WM_DEVICECHANGE: OnDeviceChange(static_cast<unsigned>(wParam)); return 0;
    default: return 0;
    }
}

void CZelkFrame::OnDeviceChange(unsigned event) {
    CZelkDoc* doc = GetCurrentDocument();
    if (!doc) return;
    // A change in the device list is treated as a removal, as is a completed removal.
    if (event == DBT_DEVNODES_CHANGED || event == DBT_DEVICEREMOVECOMPLETE) doc->OnDeviceRemoved();
    else if (event == DBT_DEVICEARRIVAL) doc->OnDeviceArrival();
}

// ---------------------------------------------------------------- the main window

QMdiArea* CZelkFrame::CreateClient() { return new QMdiArea; }

bool CZelkFrame::CreateMainWindow() {
    // Building the window twice would duplicate the workspace, bars and actions, so a second call
    // returns at once.
    if (m_pMdi) return true;
    // The whole available screen, with scroll bars on the workspace when windows lie beyond it.
    // Shown maximised, so that a window manager gives it the screen as such (no title bar above
    // the screen's edge) and a data file's rectangle later leaves it so.
    setGeometry(AvailableScreen());
    setWindowState(windowState() | Qt::WindowMaximized);
    // The workspace is built before OnCreate, which needs it for menus and the active view.
    m_pMdi = CreateClient();
    if (!m_pMdi) return false;
    m_pMdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pMdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_pMdi);
    connect(m_pMdi, &QMdiArea::subWindowActivated, this, &CZelkFrame::OnSubWindowActivated);
    return OnCreate();
}

bool CZelkFrame::OnCreate() {
    CreateActions();
    m_pToolBar = addToolBar(QStringLiteral("Toolbar"));
    m_pToolBar->setObjectName(QStringLiteral("MainToolBar"));
    m_pToolBar->setIconSize(QSize(16, 16));
    // An id of 0 in the button list marks a separator; ids without an action are skipped.
    for (unsigned id : GetMainToolBarButtons()) {
        if (id == 0) m_pToolBar->addSeparator();
        else if (QAction* a = GetCommandAction(id)) m_pToolBar->addAction(a);
    }
    QStatusBar* bar = statusBar();
    // Panes are indices 1 to 5; index 0 is left empty, which is why GetPane and CloseAllDocuments
    // check each entry.
    for (int i = 1; i < 6; ++i) {
        auto* pane = new QLabel(bar);
        pane->setFrameShape(QFrame::Panel);
        pane->setFrameShadow(QFrame::Sunken);
        bar->addPermanentWidget(pane);
        m_panes[static_cast<std::size_t>(i)] = pane;
    }
    // Cameras that arrive or go away: the camera kit's notices (its udev monitor and the
    // cameras' own lost-control signal), delivered on this thread.
    camerakit::DeviceChangeNotifier* notices = camerakit::DeviceChangeNotifier::Instance();
    connect(notices, &camerakit::DeviceChangeNotifier::DeviceArrived, this,
            [this] { OnDeviceChange(DBT_DEVICEARRIVAL); });
    connect(notices, &camerakit::DeviceChangeNotifier::DeviceRemoved, this,
            [this] { OnDeviceChange(DBT_DEVICEREMOVECOMPLETE); });
    // The menus are built before the stored bar state is restored and before the first command
    // refresh.
    RebuildMenus();
    LoadBarState();
    // Command states follow the program's state while it is idle, as menus and buttons show them.
    auto* idle = new QTimer(this);
    connect(idle, &QTimer::timeout, this, &CZelkFrame::UpdateCommandStates);
    idle->start(250);
    UpdateCommandStates();
    return true;
}

void CZelkFrame::ApplyBackgroundLogo(bool on) {
    // Stores the flag and asks the workspace to repaint.
    m_bPrefLogo = on;
    if (m_pMdi) m_pMdi->viewport()->update();
}

QLabel* CZelkFrame::GetPane(int index) const {
    return index >= 1 && index < 6 ? m_panes[static_cast<std::size_t>(index)] : nullptr;
}

void CZelkFrame::LoadBarState() {
    // A stored layout that does not fit is dropped: the toolbar keeps its place.
    RestoreBarState(this, vantrel::GetProfileBinary(vantrel::LoadString(IDS_PREF_SECTION), kBarStateKey));
}

void CZelkFrame::SaveBarState() {
    // Stored under the same preference key that LoadBarState reads.
    vantrel::WriteProfileBinary(vantrel::LoadString(IDS_PREF_SECTION), kBarStateKey, saveState());
}

void CZelkFrame::closeEvent(QCloseEvent* event) {
    // A refused close leaves the window, timers and document as they are.
    if (!ConfirmClose()) {
        event->ignore();
        return;
    }
    // The backup timer is stopped before the document closes, so no backup runs on a closing
    // document.
    KillTimer(TIMER_BACKUP);
    CloseAllDocuments();
    event->accept();
}

// ---------------------------------------------------------------- commands

void CZelkFrame::CreateActions() {
    // One action per command id, shared by menus, toolbar and context menus; view-scoped keys are
    // added per frame in CreateNewFrame.
    for (const CommandSpec* spec : CommandTable::All()) {
        auto* a = new QAction(this);
        const unsigned id = spec->id;
        a->setData(id);
        a->setIcon(CommandIcon(*spec));
        a->setCheckable(spec->checkable);
        a->setStatusTip(CommandTable::Prompt(id));
        a->setToolTip(CommandTable::ToolTip(id));
        // Only main-scope commands carry their keys here, window-wide; the others get menu text
        // without keys so the keys act only inside view windows.
        if (spec->scope == KeyScope::Main) {
            a->setText(QString::fromUtf8(spec->text));
            a->setShortcuts(CommandKeys(*spec));
        } else {
            a->setText(CommandTable::MenuText(*spec));
        }
        // The starting text is kept so SetCommandText can restore it for entries without a title.
        a->setProperty(kCommandTextKey, a->text());
        connect(a, &QAction::triggered, this, [this, id, a] {
            ExecuteCommand(id);
            // A checkable action flips itself; its state is the program's, not the click's.
            CCmdUI ui(id);
            RouteUpdate(ui);
            // Sets the checked state from the routed update right after the command runs, undoing
            // the click's own toggle where they differ.
            a->setChecked(ui.checked);
        });
        addAction(a);
        m_actions[id] = a;
    }
    // Nine fixed actions reused by every menu bar; FillMenu sets their texts from the current
    // list.
    for (int i = 0; i < kMaxRecentFiles; ++i) {
        auto* a = new QAction(this);
        connect(a, &QAction::triggered, this, [this, i] {
            // A copy: opening the file replaces the list this entry lives in.
            if (i < m_recentFiles.size()) emit recentFileRequested(QString(m_recentFiles[i]));
        });
        m_recentActions.push_back(a);
    }
}

QAction* CZelkFrame::GetCommandAction(unsigned id) const {
    auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

bool CZelkFrame::RouteCommand(unsigned id) {
    // Order matters: the active view, then its frame, then the document, then this frame; the
    // first that handles the id ends the search.
    if (CZelkView* view = GetActiveView()) {
        if (view->OnCommand(id)) return true;
        if (CViewFrame* frame = view->GetParentFrame(); frame && frame->OnCommand(id)) return true;
    }
    if (CZelkDoc* doc = GetCurrentDocument(); doc && doc->OnCommand(id)) return true;
    return OnCommand(id);
}

void CZelkFrame::RouteUpdate(CCmdUI& ui) {
    if (CZelkView* view = GetActiveView()) {
        if (view->OnUpdateCommand(ui)) return;
        if (CViewFrame* frame = view->GetParentFrame(); frame && frame->OnUpdateCommand(ui)) return;
    }
    if (CZelkDoc* doc = GetCurrentDocument(); doc && doc->OnUpdateCommand(ui)) return;
    // Anything that no handler in the chain claims is left disabled.
    if (!OnUpdateCommand(ui)) ui.enabled = false; // no handler: disabled
}

bool CZelkFrame::IsCommandEnabled(unsigned id) {
    CCmdUI ui(id);
    RouteUpdate(ui);
    return ui.enabled;
}

bool CZelkFrame::ExecuteCommand(unsigned id) {
    // A command that its update reports disabled is never run, from a key, menu or button.
    if (!IsCommandEnabled(id)) return false;
    return RouteCommand(id);
}

void CZelkFrame::UpdateCommandStates() {
    for (auto& [id, action] : m_actions) {
        CCmdUI ui(id);
        RouteUpdate(ui);
        action->setEnabled(ui.enabled);
        if (action->isCheckable()) action->setChecked(ui.checked);
    }
    CZelkDoc* doc = GetDocument();
    const QString app = vantrel::LoadString(57344).isEmpty() ? QStringLiteral("Vantrel") : vantrel::LoadString(57344);
    // For example, a document titled "scan" gives "<app> - scan"; a document without a title or no
    // document leaves just the application title.
    const QString title = doc && !doc->GetTitle().isEmpty() ? app + QStringLiteral(" - ") + doc->GetTitle() : app;
    // The title is set only when it differs, since this runs every 250 ms.
    if (windowTitle() != title) setWindowTitle(title);
}

bool CZelkFrame::OnCommand(unsigned id) {
    switch (id) {
    case ID_WINDOW_PROFILE: OpenNewWindow(WK_RUDUROVFILE); return true;
    case ID_WINDOW_NOTES: OpenNewWindow(WK_EDITNOTE); return true;
    case ID_WINDOW_CLOSEALL:
    case ID_FILE_CLOSE: CloseAllDocuments(); return true;
    case ID_FILE_NEW: emit fileNewRequested(); return true;
    case ID_FILE_OPEN: emit fileOpenRequested(); return true;
    case ID_APP_ABOUT: emit aboutRequested(); return true;
    case ID_APP_EXIT: close(); return true;
    case ID_HELP: {
        const CZelkView* view = GetActiveView();
        // Help for the active view's template resource, or the main frame's when no view is
        // active, offset into the help ids.
        const unsigned resource = view && view->GetTemplate() ? view->GetTemplate()->GetStringId() : IDR_MAINFRAME;
        emit helpRequested(HELP_RESOURCE_OFFSET + resource);
        return true;
    }
    case ID_HELP_FINDER:
    case ID_HELP_INDEX:
    case ID_DEFAULT_HELP: emit helpRequested(0); return true;
    case ID_VIEW_TOOLBAR:
        // Toggles: a hidden toolbar is shown, a shown one hidden.
        if (m_pToolBar) m_pToolBar->setVisible(m_pToolBar->isHidden());
        return true;
    case ID_VIEW_STATUS_BAR: statusBar()->setVisible(statusBar()->isHidden()); return true;
    case ID_WINDOW_CASCADE: CascadeWindows(); return true;
    case ID_WINDOW_TILE_HORZ: TileWindows(); return true;
    case ID_WINDOW_ARRANGE: ArrangeIcons(); return true;
    // Ids this frame does not handle go to the file commands.
    default: return OnFileCommand(id);
    }
}

bool CZelkFrame::OnUpdateCommand(CCmdUI& ui) {
    CZelkDoc* doc = GetCurrentDocument();
    switch (ui.id) {
    case ID_WINDOW_PROFILE:
        // The profile window is refused while the document has that analysis, whatever the window
        // counts.
        if (doc && doc->GetRuduRovpagationAnalysis()) ui.Enable(false);
        else OnUpdateWindowKind(ui, WK_RUDUROVFILE);
        return true;
    case ID_WINDOW_NOTES: OnUpdateWindowKind(ui, WK_EDITNOTE); return true;
    case ID_WINDOW_CLOSEALL:
    case ID_FILE_CLOSE: ui.Enable(doc != nullptr); return true;
    case ID_FILE_NEW:
    case ID_FILE_OPEN:
    case ID_FILE_PRINT_SETUP:
    case ID_APP_ABOUT:
    case ID_APP_EXIT:
    case ID_HELP:
    case ID_HELP_FINDER:
    case ID_HELP_INDEX:
    case ID_DEFAULT_HELP: ui.Enable(); return true;
    case ID_CONTEXT_HELP: ui.Enable(false); return true;
    case ID_VIEW_TOOLBAR:
        ui.Enable();
        ui.SetCheck(m_pToolBar && !m_pToolBar->isHidden());
        return true;
    case ID_VIEW_STATUS_BAR:
        ui.Enable();
        ui.SetCheck(!statusBar()->isHidden());
        return true;
    case ID_WINDOW_CASCADE:
    case ID_WINDOW_TILE_HORZ:
    // Window arranging is enabled only while a view window is active.
    case ID_WINDOW_ARRANGE: ui.Enable(GetActiveView() != nullptr); return true;
    default: return OnUpdateFileCommand(ui);
    }
}

std::vector<unsigned> CZelkFrame::GetMainToolBarButtons() const {
    // A 0 here becomes a separator in OnCreate.
    return {ID_FILE_NEW,
            ID_FILE_OPEN,
            ID_FILE_SAVE,
            ID_FILE_PRINT,
            ID_CONTEXT_HELP,
            0,
            ID_AUTO_TRACK,
            ID_TRACK_SETTINGS,
            ID_GLOBAL_COLLECTION,
            0,
            ID_CALIBRATION,
            0,
            ID_MODE_LASERPOS,
            ID_MODE_ANALYSIS,
            ID_MODE_SINGLESHOT,
            0,
            ID_WINDOW_PROFILE,
            ID_WINDOW_LIVE,
            ID_WINDOW_3DPROFILE,
            ID_WINDOW_2DCONTOUR,
            ID_WINDOW_BEAMDATA,
            ID_GRAPH_STATISTICS,
            ID_WINDOW_TARGET,
            ID_WINDOW_M2,
            ID_WINDOW_SUMMARYGRAPH,
            ID_WINDOW_NOTES};
}

std::vector<MenuEntry> CZelkFrame::GetMenuLayout(const CZelkView* active) const {
    using M = MenuEntry;
    // Two layouts: without an active view only file, edit, view, window and help menus; with one,
    // preferences, options, data collection and a new-window submenu are added.
    const bool view = active != nullptr;
    std::vector<M> file = {M::Cmd(ID_FILE_NEW), M::Cmd(ID_FILE_OPEN), M::Cmd(ID_FILE_CLOSE), M::Cmd(ID_FILE_SAVE),
                           M::Cmd(ID_FILE_SAVE_AS)};
    if (view)
        file.push_back(
            M::Sub(QStringLiteral("Pre&ferences"),
                   {M::Cmd(ID_PREF_BACKUP),
                    M::Sub(QStringLiteral("On &Power Up"), {M::Cmd(ID_PREF_LOAD), M::Cmd(ID_PREF_GLOBALCOLLECT)}),
                    M::Sub(QStringLiteral("On &Exit"), {M::Cmd(ID_PREF_SAVE), M::Cmd(ID_PREF_PROMPT)}),
                    M::Cmd(ID_PREF_LOGO), M::Cmd(ID_IMAGE_SETTINGS)}));
    // The recent-files placeholder sits between separators and is expanded by FillMenu.
    for (M m : {M::Sep(), M::Cmd(ID_FILE_PRINT), M::Cmd(ID_FILE_PRINT_SETUP), M::Sep(), M::Placeholder(M::RecentFiles),
                M::Sep(), M::Cmd(ID_APP_EXIT)})
        file.push_back(std::move(m));

    std::vector<M> menus;
    menus.push_back(M::Sub(QStringLiteral("&File"), std::move(file)));
    menus.push_back(M::Sub(QStringLiteral("&Edit"), {M::Cmd(ID_EDIT_COPY), M::Cmd(ID_EXPORT)}));
    std::vector<M> windowMenu = {M::Cmd(ID_WINDOW_CASCADE), M::Cmd(ID_WINDOW_TILE_HORZ), M::Cmd(ID_WINDOW_ARRANGE),
                                 M::Cmd(ID_WINDOW_CLOSEALL), M::Placeholder(M::WindowList)};
    if (!view) {
        M toolbar = M::Cmd(ID_VIEW_TOOLBAR);
        toolbar.title = QStringLiteral("&Toolbar");
        menus.push_back(M::Sub(QStringLiteral("&View"), {toolbar, M::Cmd(ID_VIEW_STATUS_BAR)}));
    } else {
        M toolbar = M::Cmd(ID_VIEW_TOOLBAR);
        toolbar.title = QStringLiteral("Main &Toolbar");
        menus.push_back(
            M::Sub(QStringLiteral("&View"), {toolbar, M::Cmd(ID_VIEW_LOCALTOOLBAR), M::Cmd(ID_VIEW_STATUS_BAR)}));
        menus.push_back(M::Sub(QStringLiteral("&Options"), {M::Placeholder(M::ViewOptions)}));
        menus.push_back(
            M::Sub(QStringLiteral("Data &Collection"),
                   {M::Cmd(ID_GLOBAL_COLLECTION), M::Sep(),
                    M::Sub(QStringLiteral("Acquisition Mode"),
                           {M::Cmd(ID_MODE_LASERPOS), M::Cmd(ID_MODE_ANALYSIS), M::Cmd(ID_MODE_SINGLESHOT)}),
                    M::Sep(), M::Cmd(ID_AUTO_TRACK), M::Cmd(ID_TRACK_SETTINGS), M::Sep(), M::Cmd(ID_CALIBRATION)}));
        windowMenu.insert(windowMenu.begin(),
                          {M::Sub(QStringLiteral("&New Window"),
                                  {M::Cmd(ID_WINDOW_PROFILE), M::Cmd(ID_WINDOW_LIVE), M::Cmd(ID_WINDOW_3DPROFILE),
                                   M::Cmd(ID_WINDOW_2DCONTOUR), M::Cmd(ID_WINDOW_BEAMDATA), M::Cmd(ID_GRAPH_STATISTICS),
                                   M::Cmd(ID_WINDOW_TARGET), M::Cmd(ID_WINDOW_NOTES), M::Cmd(ID_WINDOW_M2),
                                   M::Cmd(ID_WINDOW_SUMMARYGRAPH)}),
                           M::Sep()});
    }
    menus.push_back(M::Sub(QStringLiteral("&Window"), std::move(windowMenu)));
    menus.push_back(M::Sub(QStringLiteral("&Help"), {M::Cmd(ID_HELP_FINDER), M::Sep(), M::Cmd(ID_APP_ABOUT)}));
    return menus;
}

void CZelkFrame::FillMenu(QMenu* menu, const std::vector<MenuEntry>& entries, const CZelkView* view) {
    // The filter lets F1 on an item ask for its help (eventFilter), and each show refreshes
    // command states first.
    menu->installEventFilter(this);
    connect(menu, &QMenu::aboutToShow, this, &CZelkFrame::UpdateCommandStates);
    for (const MenuEntry& e : entries) {
        switch (e.kind) {
        case MenuEntry::Command:
            if (QAction* a = GetCommandAction(e.id)) {
                // The shared action takes this entry's text, which SetMenuTexts restores when this
                // bar comes back.
                SetCommandText(a, e);
                menu->addAction(a);
            }
            break;
        case MenuEntry::Separator: menu->addSeparator(); break;
        // Submenus are filled recursively and get the same filter and refresh.
        case MenuEntry::Submenu: FillMenu(menu->addMenu(e.title), e.entries, view); break;
        case MenuEntry::RecentFiles:
            for (int i = 0; i < m_recentFiles.size() && i < kMaxRecentFiles; ++i) {
                QAction* a = m_recentActions[static_cast<std::size_t>(i)];
                a->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(m_recentFiles[i]));
                menu->addAction(a);
            }
            break;
        case MenuEntry::ViewOptions:
            // The view's own options menu is inlined here; without a view the entry adds nothing.
            if (view) FillMenu(menu, view->GetOptionsMenu(), view);
            break;
        case MenuEntry::WindowList:
            // Filled each time the menu opens, so it lists the windows open at that moment.
            connect(menu, &QMenu::aboutToShow, this, [this, menu] { FillWindowList(menu); });
            FillWindowList(menu);
            break;
        }
    }
}

void CZelkFrame::FillWindowList(QMenu* menu) {
    // Window entries carry a marker property, so only they are removed before the list is
    // refilled; the menu's fixed items stay.
    for (QAction* a : menu->actions())
        if (a->property("vantrelWindowEntry").toBool()) {
            menu->removeAction(a);
            a->deleteLater();
        }
    if (!m_pMdi) return;
    const QMdiSubWindow* active = m_pMdi->activeSubWindow();
    if (!active) {
        const auto stack = m_pMdi->subWindowList(QMdiArea::StackingOrder);
        if (!stack.isEmpty()) active = stack.last();
    }
    int n = 0;
    for (QMdiSubWindow* w : m_pMdi->subWindowList(QMdiArea::CreationOrder)) {
        // Hidden windows that are not minimised are left out; minimised ones are listed.
        if (!w->isVisible() && !w->isMinimized()) continue;
        if (n == 0) menu->addSeparator()->setProperty("vantrelWindowEntry", true);
        ++n;
        // Entries 1 to 9 get a digit mnemonic; from 10 on the number is plain text.
        QAction* a = menu->addAction(n < 10 ? QStringLiteral("&%1 %2").arg(n).arg(w->windowTitle())
                                            : QStringLiteral("%1 %2").arg(n).arg(w->windowTitle()));
        a->setProperty("vantrelWindowEntry", true);
        a->setCheckable(true);
        a->setChecked(w == active);
        // A guarded pointer, so choosing an entry whose window has since closed does nothing.
        QPointer<QMdiSubWindow> target(w);
        connect(a, &QAction::triggered, this, [this, target] {
            if (!target || !m_pMdi) return;
            if (target->isMinimized()) target->showNormal();
            m_pMdi->setActiveSubWindow(target);
        });
    }
}

// Walks a layout like FillMenu but only puts back each command's text, without adding actions.
void CZelkFrame::SetMenuTexts(const std::vector<MenuEntry>& entries, const CZelkView* view) {
    for (const MenuEntry& e : entries) {
        switch (e.kind) {
        case MenuEntry::Command:
            if (QAction* a = GetCommandAction(e.id)) SetCommandText(a, e);
            break;
        case MenuEntry::Submenu: SetMenuTexts(e.entries, view); break;
        case MenuEntry::ViewOptions:
            if (view) SetMenuTexts(view->GetOptionsMenu(), view);
            break;
        default: break;
        }
    }
}

void CZelkFrame::RebuildMenus() {
    const CZelkView* view = GetActiveView();
    m_menuKey = view ? static_cast<const void*>(view) : nullptr;
    // A built bar is keyed by its layout, the view's options menu and the recent files, so a
    // change in any of them builds a new bar.
    BuiltMenus wanted{GetMenuLayout(view), view ? view->GetOptionsMenu() : std::vector<MenuEntry>{}, m_recentFiles};
    constexpr std::size_t kKeptBars = 2;
    const auto kept =
        std::find_if(m_menuBars.begin(), m_menuBars.end(), [&](const auto& built) { return built.first == wanted; });
    QMenuBar* bar = menuBar();
    if (kept == m_menuBars.end()) {
        for (QAction* a : bar->actions()) bar->removeAction(a);
        for (const MenuEntry& top : wanted.layout) FillMenu(bar->addMenu(top.title), top.entries, view);
        // The new bar goes to the front; bars beyond two are dropped from the back and their menus
        // deleted later.
        m_menuBars.insert(m_menuBars.begin(), {std::move(wanted), bar->actions()});
        while (m_menuBars.size() > kKeptBars) {
            for (QAction* a : m_menuBars.back().second)
                if (QMenu* m = a->menu()) m->deleteLater();
            m_menuBars.pop_back();
        }
        return;
    }
    if (kept != m_menuBars.begin()) {
        for (QAction* a : bar->actions()) bar->removeAction(a);
        // The matching bar moves to the front and its menu actions are put back on the menu bar
        // unchanged.
        std::rotate(m_menuBars.begin(), kept, kept + 1);
        bar->addActions(m_menuBars.front().second);
    }
    // Menus built before: the commands that windows share under texts of their own show this
    // window's again (another window's menus or a context menu may have shown theirs since).
    for (const MenuEntry& top : m_menuBars.front().first.layout) SetMenuTexts(top.entries, view);
}

void CZelkFrame::OnSubWindowActivated() {
    // While menus are held, activation changes leave the menus as they are.
    if (m_bMenusHeld) return;
    CZelkView* view = GetActiveView();
    // Menus are rebuilt and the change announced only when the active view is a different one;
    // re-activating the same view does nothing.
    if (static_cast<const void*>(view) != m_menuKey) {
        RebuildMenus();
        emit activeViewChanged(view);
    }
}

void CZelkFrame::ShowContextMenu(const std::vector<MenuEntry>& entries, const QPoint& globalPos) {
    // States are refreshed before the menu opens, since exec blocks until it closes.
    UpdateCommandStates();
    QMenu menu(this);
    // Filling changes the texts of shared actions; RebuildMenus puts back the bar's texts the next
    // time it runs.
    FillMenu(&menu, entries, GetActiveView());
    menu.exec(globalPos);
}

void CZelkFrame::SetRecentFiles(const QStringList& paths) {
    // The list is cut to nine; before the workspace exists there are no menus to rebuild.
    m_recentFiles = paths.mid(0, kMaxRecentFiles);
    if (m_pMdi) RebuildMenus();
}

bool CZelkFrame::eventFilter(QObject* watched, QEvent* event) {
    // F1 on a menu item asks for that command's help.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
        if (auto* menu = qobject_cast<QMenu*>(watched)) {
            // Only command actions carry data, so F1 on a recent-file or window entry goes on as
            // an ordinary key press.
            if (QAction* a = menu->activeAction(); a && a->data().isValid()) {
                // For example, F1 on a command with id n asks for help id n + HELP_MENU_OFFSET and
                // consumes the key.
                emit helpRequested(a->data().toUInt() + HELP_MENU_OFFSET);
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
