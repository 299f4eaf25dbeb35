/*
 * Implements a view widget that lives inside a view frame, remembers that frame's placement, and
 * switches data collection on and off by registering with its document for timed updates.
 * OnInitialUpdate reads a stored "left,top,right,bottom,show" string, fits it to the screen and
 * applies it. Resize events record the placement through SavePlacement unless m_bRestore is set.
 * OnDestroy writes the placement back in that same format and detaches from the document. Commands
 * arrive through OnCommand, and OnUpdateCommand supplies their enabled and checked state to menus,
 * the local toolbar and the context menu. SaveSection and LoadSection move the CZelkViewData part
 * through a data file, and ReadViewBase converts older records.
 */
#include "framework/zelkview.h"

#include "framework/commands.h"
#include "framework/imageexport.h"
#include "framework/timingdlg.h"
#include "framework/updatecodes.h"
#include "framework/viewframe.h"
#include "framework/zelkdoc.h"
#include "framework/zelkframe.h"
#include "platform/ui/filedialog.h"
#include "platform/ui/messagebox.h"
#include "platform/core/settings.h"
#include "platform/core/stringtable.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMdiArea>
#include <QMenu>
#include <QPixmap>
#include <QResizeEvent>
#include <QScreen>
#include <QToolBar>
#include <algorithm>
#include <functional>
#include <cstring>

namespace {
// Coordinates beyond this are no window position the program ever stored.
constexpr long long kMaxCoordinate = 1000000;

// Falls back to 1024x768 when Qt reports no primary screen.
QSize ScreenSize() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize(1024, 768);
}

// Available geometry leaves out areas the desktop reserves, such as taskbars; it uses the same
// fallback as ScreenSize.
QSize AvailableSize() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().size() : QSize(1024, 768);
}
} // namespace

// Sizes are computed in long long so differences of extreme int32 coordinates cannot overflow, and
// a rectangle with right < left gets width 0. Example: available 1920x1040 and rc
// {-50,100,2500,400} give w 2550 clamped to 1920, h 300, left clamp(-50,0,0)=0 and top
// clamp(100,0,740)=100, so the result is {0,100,1920,400}.
RECT CZelkView::FitPlacement(const RECT& rc) {
    // A stored placement (a file's, the settings store's) is outside input: the window it sizes
    // never exceeds the available screen and lies on it, so no view sizes images from it
    // beyond what a screen can show.
    const QSize avail = AvailableSize();
    // Because w never exceeds availW, availW - w is never negative, so the later clamps always
    // have lo <= hi as std::clamp requires.
    const long long availW = std::max(1, avail.width()), availH = std::max(1, avail.height());
    const long long w = std::clamp<long long>(static_cast<long long>(rc.right) - rc.left, 0, availW);
    const long long h = std::clamp<long long>(static_cast<long long>(rc.bottom) - rc.top, 0, availH);
    const long long left = std::clamp<long long>(rc.left, 0, availW - w);
    const long long top = std::clamp<long long>(rc.top, 0, availH - h);
    return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::int32_t>(left + w),
            static_cast<std::int32_t>(top + h)};
}

// Setting length marks the record as a placement, which RestorePlacement and ReadViewBase check
// for; the default is a normally shown 300x300 window at the origin.
CZelkViewData::CZelkViewData()
    : m_dwReserved(0), m_bCollect(0), m_nResolution(0), m_wndPlacement{}, m_nUpdateCount(0), m_nUpdateUnit(0) {
    m_wndPlacement.length = sizeof(WINDOWPLACEMENT);
    m_wndPlacement.showCmd = SW_SHOWNORMAL;
    m_wndPlacement.ptMinPosition = {-1, -1};
    m_wndPlacement.ptMaxPosition = {-1, -1};
    m_wndPlacement.rcNormalPosition = {0, 0, 300, 300};
}

// Count is a number of updates per second, minute or hour (unit 0, 1 or 2), and the interval is
// the unit's milliseconds divided by count. Example: 4 per minute gives 60000/4 = 15000 ms.
// Integer division means 3000 per second gives 0. A count of 0 or a unit of 3 or more returns
// false and leaves *ms untouched.
bool UpdateIntervalMs(unsigned count, unsigned unit, unsigned* ms) {
    static constexpr unsigned kUnitMs[] = {1000, 60000, 3600000};
    if (count == 0 || unit >= 3) return false;
    *ms = kUnitMs[unit] / count;
    return true;
}

CZelkView::CZelkView(std::uint16_t windowKind, unsigned formId, QWidget* parent)
    : QWidget(parent), m_nWindowKind(windowKind), m_nFormId(formId) {
    // Keeps at most the first 14 characters of the kind's name.
    m_registrySection = vantrel::LoadString(IDS_KIND_NAME_BASE + windowKind).left(14);
}

// Calling OnDestroy twice is harmless because the m_bDestroyed guard turns the second call into a
// no-op.
CZelkView::~CZelkView() { OnDestroy(); }

// Takes the nearest ancestor that is a CViewFrame. It returns null when there is none, and the
// frame-dependent steps elsewhere are then skipped.
CViewFrame* CZelkView::GetParentFrame() const {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* frame = qobject_cast<CViewFrame*>(w)) return frame;
    return nullptr;
}

// A view with no frame never counts as iconic.
bool CZelkView::IsIconic() const {
    const CViewFrame* frame = GetParentFrame();
    return frame && frame->isMinimized();
}

QString* CZelkView::GetRegistrySection(QString* pOut) {
    *pOut = vantrel::LoadString(IDS_KIND_NAME_BASE + m_nWindowKind);
    return pOut;
}

// Only raises the size, to at least an eighth of the screen width and a sixth of its height. On
// 1920x1080 that minimum is 240x180.
void CZelkView::ClampTrackSize(SIZE* pSize) {
    const QSize screen = ScreenSize();
    pSize->cx = std::max(pSize->cx, screen.width() / 8);
    pSize->cy = std::max(pSize->cy, screen.height() / 6);
}

// Example: "10, 20,310,320,1" gives rc {10,20,310,320} and showCmd 1. On failure, rc and showCmd
// keep their previous values.
bool CZelkView::ParseWindowRect(const QString& text, RECT* rc, int* showCmd) {
    // Five integers separated by commas, blanks allowed before each number; what follows the
    // fifth is ignored.
    const QByteArray bytes = text.toLatin1();
    const char* p = bytes.constData();
    long long v[5];
    for (int i = 0; i < 5; ++i) {
        while (*p == ' ' || *p == '\t') ++p;
        bool negative = false;
        if (*p == '-' || *p == '+') negative = *p++ == '-';
        if (*p < '0' || *p > '9') return false;
        long long n = 0;
        while (*p >= '0' && *p <= '9') {
            n = n * 10 + (*p++ - '0');
            // The check after every digit stops the sum long before long long could overflow, and
            // keeps each value within int32 so the casts below are exact.
            if (n > kMaxCoordinate) return false;
        }
        v[i] = negative ? -n : n;
        // A comma must follow the digits directly, because blanks are skipped only before a
        // number.
        if (i < 4 && *p++ != ',') return false;
    }
    *rc = {static_cast<std::int32_t>(v[0]), static_cast<std::int32_t>(v[1]), static_cast<std::int32_t>(v[2]),
           static_cast<std::int32_t>(v[3])};
    *showCmd = static_cast<int>(v[4]);
    return true;
}

void CZelkView::OnInitialUpdate() {
    QString section;
    GetRegistrySection(&section);
    // At most 149 characters of the stored string are parsed.
    const QString text = vantrel::GetProfileString(section, vantrel::LoadString(IDS_WNDRECT), QString()).left(149);
    RECT rc;
    int show = SW_SHOWNORMAL;
    // Without a usable stored place the window stays where the frame opened it.
    if (!ParseWindowRect(text, &rc, &show)) return;
    // Only a normally shown rectangle is moved so it starts at or after 0, keeping its size.
    // Example: {-20,5,280,305} becomes {0,5,300,305}.
    if (show == static_cast<int>(SW_SHOWNORMAL)) {
        if (rc.left < 0) {
            rc.right -= rc.left;
            rc.left = 0;
        }
        if (rc.top < 0) {
            rc.bottom -= rc.top;
            rc.top = 0;
        }
    }
    rc = FitPlacement(rc);
    // Right and bottom lie just outside the window: the size is right - left by bottom - top,
    // so the window keeps its size from one opening to the next.
    SIZE size{rc.right - rc.left, rc.bottom - rc.top};
    ClampTrackSize(&size);
    if (CViewFrame* frame = GetParentFrame()) {
        // The flag stops the resize events that setGeometry causes from calling SavePlacement
        // while the frame is being placed.
        m_bRestore = true;
        frame->setGeometry(rc.left, rc.top, size.cx, size.cy);
        m_bRestore = false;
    }
}

// The hint carries a code and an argument, and a nonzero argument turns collection on.
void CZelkView::OnUpdate(CZelkView* /*sender*/, std::intptr_t hint) {
    if (HintCode(hint) == WM_COLLECTCHANGED) {
        m_bCollect = HintArgument(hint) ? 1 : 0;
        ApplyCollection();
    }
}

// Any existing registration is dropped first, and a new one is made only when collecting and the
// rate yields an interval. With a count of 0 the view stays unregistered even though m_bCollect
// remains 1.
void CZelkView::ApplyCollection() {
    CZelkDoc* doc = GetDocument();
    if (!doc) return;
    doc->UnregisterUpdateClient(this);
    unsigned ms = 0;
    if (!m_bCollect || !UpdateIntervalMs(m_nUpdateCount, m_nUpdateUnit, &ms)) return;
    // Refused (no camera, or the update list is full): the view stops collecting; the document
    // has told the user already when the camera was the cause.
    if (!doc->RegisterUpdateClient(true, ms, this)) m_bCollect = 0;
}

// update() only schedules a paint, and a minimised view skips even that.
void CZelkView::Redraw() {
    if (!IsIconic()) update();
}

// Start and stop below toggle only when the state differs, so repeating either one changes
// nothing.
void CZelkView::OnDataCollection() {
    m_bCollect = m_bCollect ? 0 : 1;
    ApplyCollection();
}

void CZelkView::OnStartCollection() {
    if (!m_bCollect) OnDataCollection();
}

void CZelkView::OnStopCollection() {
    if (m_bCollect) OnDataCollection();
}

// Updates are held while the modal dialog is open and released whatever its result. Cancel returns
// nullopt, so the caller keeps its old rate.
std::optional<CZelkView::UpdateRate> CZelkView::AskUpdateRate(UpdateRate rate) {
    CZelkDoc* doc = GetDocument();
    CTimingDlg dlg(IDD_TIMING, window());
    dlg.m_nRate = rate.nCount;
    dlg.m_nRateUnit = rate.nUnit;
    dlg.m_nMaxPerSecond = doc ? doc->GetMaxUpdateRate() : 0;
    if (doc) doc->LockUpdates();
    const int result = dlg.DoModal();
    if (doc) doc->UnlockUpdates();
    if (result != vantrel::IDOK) return std::nullopt;
    // The dialog's maxima keep the count within 16 bits, its unit list within per hour.
    return UpdateRate{static_cast<std::uint16_t>(std::min<std::uint32_t>(dlg.m_nRate, 0xFFFF)),
                      static_cast<std::uint16_t>(std::clamp(dlg.m_nRateUnit, 0, 2))};
}

// A new rate is applied at once only while collecting; otherwise it takes effect at the next
// start.
void CZelkView::OnTiming() {
    const auto rate = AskUpdateRate({m_nUpdateCount, m_nUpdateUnit});
    if (!rate) return;
    m_nUpdateCount = rate->nCount;
    m_nUpdateUnit = rate->nUnit;
    if (m_bCollect) ApplyCollection();
}

// Setting the same resolution again does nothing. A redraw follows only when OnResolutionChanged
// returns true.
void CZelkView::SetResolution(int resolution) {
    if (resolution == m_nResolution) return;
    m_nResolution = resolution;
    if (OnResolutionChanged()) Redraw();
}

// repaint() paints synchronously, so the picture taken next shows the current contents rather than
// a pending update.
void CZelkView::OnEditCopy() {
    if (IsIconic()) return;
    repaint();
    const QImage image = WindowPicture(this);
    if (!image.isNull()) QGuiApplication::clipboard()->setImage(image);
}

// Document updates stay locked from before the file dialog until after the save, and every path
// after the lock reaches the unlock. Without a main frame the image is BMP at quality 100.
void CZelkView::OnExport() {
    if (IsIconic()) return;
    CZelkDoc* doc = GetDocument();
    if (doc) doc->LockUpdates();
    int type = IMAGE_BMP, quality = 100;
    if (CZelkFrame* frame = CZelkFrame::Main()) frame->GetImageSettings(&type, &quality);
    vantrel::FileDialogCall call;
    call.save = true;
    call.title = QStringLiteral("Save As");
    call.filters = ImageTypeFilter(type);
    call.defaultSuffix = ImageTypeExtension(type);
    const QString path = vantrel::GetFileName(this, call);
    if (!path.isEmpty()) {
        repaint();
        if (!SaveWidgetImage(this, path, type, quality)) ShowMessageBox(10493, 0, vantrel::MB_OK);
    }
    if (doc) doc->UnlockUpdates();
}

// Returning true tells the caller the command was handled. The resolution commands map to 0, 1 and
// 2, the same range ReadViewBase accepts.
bool CZelkView::OnCommand(unsigned id) {
    switch (id) {
    case ID_DATA_COLLECTION: OnDataCollection(); return true;
    case ID_START_COLLECTION: OnStartCollection(); return true;
    case ID_STOP_COLLECTION: OnStopCollection(); return true;
    case ID_TIMING: OnTiming(); return true;
    case ID_RESOLUTION_HIGH: SetResolution(0); return true;
    case ID_RESOLUTION_MEDIUM: SetResolution(1); return true;
    case ID_RESOLUTION_LOW: SetResolution(2); return true;
    case ID_EDIT_COPY: OnEditCopy(); return true;
    case ID_EXPORT: OnExport(); return true;
    default: return false;
    }
}

// Toggling or starting collection needs the document's global collection to be on. Stop stays
// enabled while collecting, so a view can still stop after the global switch goes off.
bool CZelkView::OnUpdateCommand(CCmdUI& ui) {
    CZelkDoc* doc = GetDocument();
    const bool global = doc && doc->GetGlobalDataCollection();
    switch (ui.id) {
    case ID_DATA_COLLECTION:
        ui.Enable(global);
        ui.SetCheck(m_bCollect != 0);
        return true;
    case ID_START_COLLECTION: ui.Enable(!m_bCollect && global); return true;
    case ID_STOP_COLLECTION: ui.Enable(m_bCollect != 0); return true;
    case ID_TIMING:
    case ID_EXPORT: ui.Enable(); return true;
    case ID_RESOLUTION_HIGH:
    case ID_RESOLUTION_MEDIUM:
    case ID_RESOLUTION_LOW:
        ui.Enable();
        // The three resolution ids are taken as consecutive from ID_RESOLUTION_HIGH, so MEDIUM -
        // HIGH = 1 checks the entry for resolution 1.
        ui.SetCheck(m_nResolution == static_cast<int>(ui.id - ID_RESOLUTION_HIGH));
        return true;
    default: return false;
    }
}

std::vector<MenuEntry> CZelkView::GetOptionsMenu() const {
    return {MenuEntry::Cmd(ID_DATA_COLLECTION), MenuEntry::Cmd(ID_TIMING),
            MenuEntry::Sub(QStringLiteral("&Resolution"),
                           {MenuEntry::Cmd(ID_RESOLUTION_HIGH), MenuEntry::Cmd(ID_RESOLUTION_MEDIUM),
                            MenuEntry::Cmd(ID_RESOLUTION_LOW)})};
}

// Toolbar actions get the same enabled and checked state that the menus get. Separators and
// actions without a stored command id are skipped.
void CZelkView::SyncLocalToolBar() {
    CViewFrame* frame = GetParentFrame();
    QToolBar* bar = frame ? frame->GetLocalToolBar() : nullptr;
    if (!bar) return;
    for (QAction* a : bar->actions()) {
        if (a->isSeparator() || !a->data().isValid()) continue;
        CCmdUI ui(a->data().toUInt());
        UpdateLocalToolBarCommand(ui);
        a->setEnabled(ui.enabled);
        if (a->isCheckable()) a->setChecked(ui.checked);
    }
}

void CZelkView::UpdateLocalToolBarCommand(CCmdUI& ui) { OnUpdateCommand(ui); }

int CZelkView::ShowMessageBox(unsigned textId, unsigned captionId, unsigned style) {
    return ShowMessageBox(vantrel::LoadString(textId), captionId, style);
}

// Document updates are held for UPDATE_LOCK_HOLD_MS before the box opens; the overloads above and
// below do the same.
int CZelkView::ShowMessageBox(const QString& text, unsigned captionId, unsigned style) {
    if (CZelkDoc* doc = GetDocument()) doc->LockUpdatesFor(UPDATE_LOCK_HOLD_MS);
    return vantrel::MessageBox(window(), text, vantrel::LoadString(captionId), style);
}

int CZelkView::ShowMessageBox(unsigned textId, const QString& caption, unsigned style) {
    if (CZelkDoc* doc = GetDocument()) doc->LockUpdatesFor(UPDATE_LOCK_HOLD_MS);
    return vantrel::MessageBox(window(), vantrel::LoadString(textId), caption, style);
}

// A minimised frame also records its position, and a maximised one keeps the normal rectangle
// recorded earlier.
void CZelkView::SavePlacement() {
    CViewFrame* frame = GetParentFrame();
    if (!frame) {
        vantrel::MessageBox(window(), QStringLiteral("Unable to GetWindowPlacement"),
                            vantrel::LoadString(IDS_PROCESS_ERROR), vantrel::MB_OK | vantrel::MB_ICONSTOP);
        return;
    }
    WINDOWPLACEMENT& wp = m_wndPlacement;
    wp.length = sizeof(WINDOWPLACEMENT);
    wp.flags = 0;
    if (frame->isMinimized()) {
        wp.showCmd = SW_SHOWMINIMIZED;
        wp.ptMinPosition = {frame->x(), frame->y()};
    } else if (frame->isMaximized()) {
        wp.showCmd = SW_SHOWMAXIMIZED;
    } else {
        // Only a normally shown frame has its normal rectangle in view; otherwise the last one
        // recorded stays.
        wp.showCmd = SW_SHOWNORMAL;
        const QRect g = frame->geometry();
        wp.rcNormalPosition = {g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
    }
}

// A record whose length field does not match is ignored. The frame is made normal before its
// geometry is set, so the rectangle becomes its normal geometry, and only then does it take the
// stored show state. m_bRestore keeps the resize events from recording placement meanwhile.
void CZelkView::RestorePlacement() {
    CViewFrame* frame = GetParentFrame();
    if (!frame || m_wndPlacement.length != sizeof(WINDOWPLACEMENT)) return;
    m_bRestore = true;
    const RECT rc = FitPlacement(m_wndPlacement.rcNormalPosition);
    SIZE size{rc.right - rc.left, rc.bottom - rc.top};
    ClampTrackSize(&size);
    if (frame->isMinimized() || frame->isMaximized()) frame->showNormal();
    frame->setGeometry(rc.left, rc.top, size.cx, size.cy);
    switch (m_wndPlacement.showCmd) {
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
        frame->showMinimized();
        // The area's minimised frames are arranged again after this one joins them.
        if (QMdiArea* area = frame->mdiArea()) ArrangeIconicFrames(area);
        break;
    case SW_SHOWMAXIMIZED: frame->showMaximized(); break;
    default: frame->show(); break;
    }
    m_bRestore = false;
}

// Outside restores, every resize of the view records the frame's placement and redraws.
void CZelkView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!m_bRestore && GetParentFrame()) {
        SavePlacement();
        Redraw();
    }
}

// Settings are written before OnDestroying runs. The rectangle is then stored as
// "left,top,right,bottom,showCmd", the form ParseWindowRect reads in OnInitialUpdate.
// Unregistering and RemoveView come last, so the document lets go of this view.
void CZelkView::OnDestroy() {
    if (m_bDestroyed) return;
    m_bDestroyed = true;
    // The views of a file that failed to load leave nothing behind in the settings store: no
    // setting of their own, no rectangle.
    const bool discarded = GetDocument() && GetDocument()->IsDiscarded();
    if (!discarded) WriteSettings();
    OnDestroying();
    if (GetParentFrame() && !discarded) {
        SavePlacement();
        const RECT& rc = m_wndPlacement.rcNormalPosition;
        QString section;
        GetRegistrySection(&section);
        vantrel::WriteProfileString(section, vantrel::LoadString(IDS_WNDRECT),
                                    QStringLiteral("%1,%2,%3,%4,%5")
                                        .arg(rc.left)
                                        .arg(rc.top)
                                        .arg(rc.right)
                                        .arg(rc.bottom)
                                        .arg(m_wndPlacement.showCmd));
    }
    if (CZelkDoc* doc = GetDocument()) {
        doc->UnregisterUpdateClient(this);
        doc->RemoveView(this);
        SetDocument(nullptr);
    }
}

// Writes a header tagged with the window kind, refreshes the placement, then writes the
// CZelkViewData part of the object as one record. It fails if either write fails.
bool CZelkView::SaveSection(DataFileContext* ctx) {
    if (!CDataCrc16::WriteSectionHeader(ctx, m_nWindowKind)) return false;
    if (GetParentFrame()) SavePlacement();
    return CDataCrc16::WriteRecord(ctx, static_cast<const CZelkViewData&>(*this)) != 0;
}

// Reading starts from a copy of current, so fields a short record lacks keep the view's values. n
// is the number of bytes read, and 0 means failure.
bool ReadViewBase(DataFileContext* ctx, const CZelkViewData& current, CZelkViewData* out) {
    CZelkViewData read = current;
    const std::uint16_t n = CDataCrc16::ReadBlock(ctx, &read, sizeof read);
    if (n == 0) return false;
    if (n < sizeof(CZelkViewData) || read.m_wndPlacement.length != sizeof(WINDOWPLACEMENT)) {
        // An older record held the frame's rectangle at this place: left -1 meant minimised,
        // -2 maximised.
        RECT old{};
        // The old rectangle is used only when the record reaches far enough to hold a RECT at the
        // placement's offset.
        const bool hasRect = n >= offsetof(CZelkViewData, m_wndPlacement) + sizeof(RECT);
        if (hasRect) std::memcpy(static_cast<void*>(&old), static_cast<const void*>(&read.m_wndPlacement), sizeof old);
        read.m_wndPlacement = current.m_wndPlacement;
        if (hasRect) {
            // Only a non-empty rectangle replaces the normal position, but left -1 or -2 sets the
            // show state either way.
            if (old.right > old.left && old.bottom > old.top) {
                read.m_wndPlacement.rcNormalPosition = old;
                read.m_wndPlacement.showCmd = SW_SHOWNORMAL;
            }
            if (old.left == -1) read.m_wndPlacement.showCmd = SW_SHOWMINIMIZED;
            else if (old.left == -2) read.m_wndPlacement.showCmd = SW_SHOWMAXIMIZED;
        }
    }
    // A resolution the program does not know is taken as High.
    if (read.m_nResolution < 0 || read.m_nResolution > 2) read.m_nResolution = 0;
    // A loaded view never starts collecting; the user has to start it again.
    read.m_bCollect = 0;
    *out = read;
    return true;
}

// m_bRestore is left set, so resizes do not overwrite the loaded placement before it is restored.
// If the view was collecting, it unregisters, because the loaded m_bCollect is 0.
void CZelkView::ApplyViewBase(const CZelkViewData& read) {
    const bool wasCollecting = m_bCollect != 0;
    // From here the window takes the file's placement when the view restores it.
    m_bRestore = true;
    CZelkViewData& base = *this;
    base = read;
    base.m_wndPlacement.rcNormalPosition = FitPlacement(read.m_wndPlacement.rcNormalPosition);
    if (wasCollecting)
        if (CZelkDoc* doc = GetDocument()) doc->UnregisterUpdateClient(this);
}

bool CZelkView::LoadSection(DataFileContext* ctx) {
    CZelkViewData read;
    if (!ReadViewBase(ctx, *this, &read)) return false;
    ApplyViewBase(read);
    return true;
}

// Builds the menu recursively from GetOptionsMenu. Each command's enabled and checked state is
// read once, when the menu is built. A label comes from the entry's title, else the command table,
// else the id as a number. The menu is parented to parent.
QMenu* CZelkView::CreateContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    std::function<void(QMenu*, const std::vector<MenuEntry>&)> fill = [&](QMenu* m,
                                                                          const std::vector<MenuEntry>& entries) {
        for (const MenuEntry& e : entries) {
            if (e.kind == MenuEntry::Separator) {
                m->addSeparator();
            } else if (e.kind == MenuEntry::Submenu) {
                fill(m->addMenu(e.title), e.entries);
            } else if (e.kind == MenuEntry::Command) {
                const CommandSpec* spec = CommandTable::Find(e.id);
                const QString text = !e.title.isEmpty() ? e.title
                                     : spec             ? CommandTable::MenuText(*spec)
                                                        : QString::number(e.id);
                QAction* a = m->addAction(text);
                a->setData(e.id);
                CCmdUI ui(e.id);
                OnUpdateCommand(ui);
                a->setEnabled(ui.enabled);
                // A command that shows a state is checkable even when only its state says so.
                a->setCheckable((spec && spec->checkable) || ui.checked);
                a->setChecked(ui.checked);
                const unsigned id = e.id;
                QObject::connect(a, &QAction::triggered, this, [this, id] { ExecuteContextCommand(id); });
            }
        }
    };
    fill(menu, GetOptionsMenu());
    return menu;
}

// For the frame's active view, the command goes through the main frame's routing; any other view
// handles it directly.
void CZelkView::ExecuteContextCommand(unsigned id) {
    if (CZelkFrame* frame = CZelkFrame::Main(); frame && frame->GetActiveView() == this) {
        frame->ExecuteCommand(id);
    } else {
        OnCommand(id);
    }
}
