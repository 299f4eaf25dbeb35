/*
 * Shows the document's 16-bit frame as colours through a 256-entry scale, zoomed and scrolled,
 * with crosshairs, beam area, energy ROI or propagation spots over it; it saves its settings as a
 * record, handles its commands and records AVI files. At zoom 1, with neither View Finder nor
 * recording, paintEvent writes the frame directly into the device and lays the overlays over it as
 * runs of colour. Otherwise ConvertPart fills the RGB32 picture m_image for the part shown, and
 * paintEvent draws from it. Zoom, scroll position and auto-position are shared by AutoPosition,
 * UpdateScrollBars, the coordinate mappings and painting, and m_converted records which part of
 * m_image is current.
 */
#include "views/live/liveview.h"

#include "framework/commands.h"
#include "framework/viewframe.h"
#include "framework/zelkdoc.h"
#include "framework/zelkframe.h"
#include "document/vantreldoc.h"
#include "platform/core/stringtable.h"
#include "platform/ui/filedialog.h"
#include "platform/ui/messagebox.h"
#include "views/common/directpaint.h"
#include "views/live/livedialogs.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <algorithm>
#include <memory>
#include <array>
#include <cmath>
#include <cstdlib>

namespace {

// The largest frame side a picture is made for; a size beyond it (or below 1) makes none.
constexpr int kMaxFrameSide = 16384;
// The zooms a record may carry; anything else read from a file is brought into this range.
constexpr float kMinZoom = 0.0625f;
constexpr float kMaxZoom = 16.0f;

// Truncates toward zero, not down: both -0.7 and 0.7 give 0.
int Trunc(double v) { return static_cast<int>(v); }

// NaN, infinities and non-positive values give 1; the rest is clamped to 1/16..16, so 20 becomes
// 16 and 0.01 becomes 0.0625.
float SaneZoom(float zoom) {
    if (!std::isfinite(zoom) || zoom <= 0.0f) return 1.0f;
    return std::clamp(zoom, kMinZoom, kMaxZoom);
}

// Right and bottom are exclusive, so a zero or negative width or height counts as empty.
bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

struct ZoomCommand {
    unsigned id;
    float zoom;
};
// Every zoom here is an exact power of two, so the exact float comparison in UpdateCommandState
// can check the matching command.
constexpr std::array<ZoomCommand, 9> kZooms = {{{ID_ZOOM_HALF, 0.5f},
                                                {ID_ZOOM_1, 1.0f},
                                                {ID_ZOOM_2, 2.0f},
                                                {ID_ZOOM_4, 4.0f},
                                                {ID_ZOOM_8, 8.0f},
                                                {ID_ZOOM_16, 16.0f},
                                                {ID_ZOOM_QUARTER, 0.25f},
                                                {ID_ZOOM_EIGHTH, 0.125f},
                                                {ID_ZOOM_SIXTEENTH, 0.0625f}}};

// Linear search; nullptr for an id that is not a zoom command.
const ZoomCommand* FindZoom(unsigned id) {
    for (const ZoomCommand& z : kZooms)
        if (z.id == id) return &z;
    return nullptr;
}

} // namespace

// Gives the command table the window's command texts once, before any window uses them.
void RegisterLiveViewCommands() {
    // The menu texts show the keys of the menu resource; the keys themselves are the window's
    // own (CLiveView's constructor), and for Off and User Defined they differ from the text.
    static const CommandSpec kSpecs[] = {
        {ID_SELECT_COLORS, "&Select Colors...", nullptr},
        {ID_VIEW_FINDER, "&View Finder", nullptr, KeyScope::Main, nullptr, true},
        {ID_ZOOM_HALF, "1:2 ×", nullptr, KeyScope::Main, nullptr, true},
        {ID_ZOOM_1, "1 ×", nullptr, KeyScope::Main, nullptr, true},
        {ID_ZOOM_2, "2 ×", nullptr, KeyScope::Main, nullptr, true},
        {ID_ZOOM_4, "4 ×", nullptr, KeyScope::Main, nullptr, true},
        {ID_ZOOM_8, "8 ×", nullptr, KeyScope::Main, nullptr, true},
        {ID_ZOOM_16, "16 ×", nullptr, KeyScope::Main, nullptr, true},
        {ID_ZOOM_QUARTER, "1:4 ×", nullptr, KeyScope::Main, nullptr, true},
        {ID_ZOOM_EIGHTH, "1:8 ×", nullptr, KeyScope::Main, nullptr, true},
        {ID_ZOOM_SIXTEENTH, "1:16 ×", nullptr, KeyScope::Main, nullptr, true},
        {ID_FIT_TO_WINDOW, "Fit to Window", nullptr, KeyScope::Main, nullptr, true},
        {ID_AUTO_POSITION, "&Auto Position", nullptr, KeyScope::Main, nullptr, true},
        {ID_CROSSHAIR_OFF, "&Off\tCtrl+F", nullptr, KeyScope::Main, nullptr, true},
        {ID_CROSSHAIR_CENTROID, "&Centroid\tCtrl+T", nullptr, KeyScope::Main, nullptr, true},
        {ID_CROSSHAIR_PEAK, "&Peak\tCtrl+K", nullptr, KeyScope::Main, nullptr, true},
        {ID_CROSSHAIR_USER, "&User Defined\tCtrl+U", nullptr, KeyScope::Main, nullptr, true},
        {ID_SHOW_BEAMAREA, "&Beam Area", nullptr, KeyScope::Main, nullptr, true},
        {ID_SHOW_ENERGYROI, "&Energy ROI", nullptr, KeyScope::Main, nullptr, true},
        {ID_SHOW_SPOTS, "Spots", nullptr, KeyScope::Main, nullptr, true},
        {ID_RECORD_AVI, "Record (AVI)", nullptr, KeyScope::Main, nullptr, true},
        {ID_SPOT_GRID, "Spot Grid", nullptr},
        {ID_SET_BEAMAREA, "Set &Beam Area", nullptr, KeyScope::Main, "setbeamarea", true},
        {ID_ROI_RECTANGLE, "&Rectangle", nullptr, KeyScope::Main, "roirect", true},
        {ID_ROI_SQUARE, "&Square", nullptr, KeyScope::Main, "roisquare", true},
        {ID_ROI_ELLIPSE, "&Elliptic", nullptr, KeyScope::Main, "roiellipse", true},
        {ID_ROI_CIRCLE, "&Circle", nullptr, KeyScope::Main, "roicircle", true},
    };
    CommandTable::Register(kSpecs);
}

// Defaults: rainbow scale, zoom 1, auto position on, all overlays shown, fit to window off,
// reserved fields zero.
CLiveViewData::CLiveViewData()
    : m_nPalette(PAL_RAINBOW), m_nScrollX(0), m_nScrollY(0), m_nZoomOld(1), m_bAutoPosition(1), m_bShowCrossHairs(1),
      m_bShowBeamArea(1), m_bShowEnergyRoi(1), m_nReserved1{}, m_fZoom(1.0f), m_bShowSpots(1), m_nReserved2{},
      m_bFitToWindow(0), m_nReserved3(0) {}

// ---------------------------------------------------------------- colour scales

CLiveView::ColorTable CLiveView::BuildPalette(int palette) {
    ColorTable t{};
    auto limit = [](int c) { return std::clamp(c, 0, 255); };
    switch (palette) {
    case PAL_GRAY:
        for (int i = 0; i < 256; ++i) t[i] = qRgb(i, i, i);
        break;
    case PAL_RED:
    case PAL_GREEN:
    case PAL_BLUE:
        for (int i = 0; i < 256; ++i) {
            // The first half ramps the main channel from 0 to 254 in steps of 2. The second half
            // keeps it at 255 and raises the other two toward white: i = 200 gives main 255 and
            // the others 144.
            const int main = i < 128 ? 2 * i : 255;
            const int other = i < 128 ? 0 : 2 * (i - 128);
            t[i] = palette == PAL_RED     ? qRgb(main, other, other)
                   : palette == PAL_GREEN ? qRgb(other, main, other)
                                          : qRgb(other, other, main);
        }
        break;
    default: {
        // Black, purple, blue, green, yellow, red, whitish: linear between the knots.
        struct Knot {
            int i, r, g, b;
        };
        // Knot values of 256 are clamped to 255 by limit. For i = 48 (between 32 and 64): at = 16
        // and span = 32, giving red 128 - 64 = 64, green 0 and blue 128 + 64 = 192.
        static constexpr Knot kKnots[] = {{0, 0, 0, 0},       {32, 128, 0, 128}, {64, 0, 0, 256},     {128, 0, 256, 0},
                                          {192, 256, 256, 0}, {224, 256, 0, 0},  {256, 256, 256, 256}};
        for (int i = 0; i < 256; ++i) {
            int k = 0;
            while (kKnots[k + 1].i < i) ++k;
            const Knot& a = kKnots[k];
            const Knot& b = kKnots[k + 1];
            const int span = b.i - a.i, at = i - a.i;
            t[i] = qRgb(limit(a.r + (b.r - a.r) * at / span), limit(a.g + (b.g - a.g) * at / span),
                        limit(a.b + (b.b - a.b) * at / span));
        }
        // Interpolation toward the last knot gives 255, 248, 248 at i = 255, so the top entry is
        // set to pure white explicitly.
        t[255] = qRgb(255, 255, 255);
        break;
    }
    }
    return t;
}

// Maps the full-scale count onto 256 entries: 65535 gives 256, 4095 gives 16, and anything below
// 511 gives 1.
int CLiveView::CountDivisor(int fullScale) { return std::max(1, (fullScale + 1) / 256); }

// A count-to-colour table for every 16-bit count: with divisor 16, count 4000 shows entry 250, and
// any count of 4096 or more shows entry 255.
void CLiveView::BuildCountTable(const ColorTable& table, int divisor, std::vector<QRgb>* lut) {
    lut->resize(65536);
    divisor = std::max(1, divisor);
    for (int c = 0; c < 65536; ++c)
        (*lut)[static_cast<std::size_t>(c)] = table[static_cast<std::size_t>(std::min(c / divisor, 255))];
}

// ---------------------------------------------------------------- construction

CLiveView::CLiveView(QWidget* parent) : CZelkView(WK_LIVE, IDD_ZELKVIEW_FORM, parent) {
    // The colours exist before any picture or palette frame is made.
    m_colors = BuildPalette(m_nPalette);
    // The background is never erased: the picture covers it, and black fills the rest.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    m_pHBar = new QScrollBar(Qt::Horizontal, this);
    m_pVBar = new QScrollBar(Qt::Vertical, this);
    for (QScrollBar* bar : {m_pHBar, m_pVBar}) {
        bar->hide();
        // The picture follows the thumb when it is released, as the position is then final.
        bar->setTracking(false);
        bar->setSingleStep(4);
        // m_bInScrollUpdate marks values set by the code itself, so only user scrolling moves the
        // trackers. shift is in view pixels: at zoom 2, moving from 10 to 15 shifts the trackers
        // 10 pixels left.
        connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
            if (m_bInScrollUpdate) return;
            std::int32_t& scroll = bar == m_pHBar ? m_nScrollX : m_nScrollY;
            // An edited region stays on the same frame pixels while the picture scrolls.
            const int shift = Trunc(double(m_fZoom) * (value - scroll));
            for (CObjectTracker* t : {&m_trackBeam, &m_trackRoi}) {
                if (!t->m_bActive) continue;
                RECT* rects[2] = {&t->m_rect, &t->m_rectBound};
                for (RECT* r : rects) {
                    if (bar == m_pHBar) {
                        r->left -= shift;
                        r->right -= shift;
                    } else {
                        r->top -= shift;
                        r->bottom -= shift;
                    }
                }
            }
            scroll = value;
            Redraw();
        });
    }
    m_pViewFinder = new CViewFinder(this);
    // The region trackers: hatched border with handles inside, large enough to grab.
    for (CObjectTracker* t : {&m_trackBeam, &m_trackRoi}) {
        // Both trackers share these settings; they differ only in which region they edit.
        t->m_nStyle = CObjectTracker::hatchedBorder | CObjectTracker::resizeInside;
        t->m_nHandleSize = 6;
        t->m_sizeMin = {40, 30};
    }
    // The window's own keys (its accelerator table); Ctrl+F and Ctrl+D do nothing here.
    struct Key {
        const char* keys;
        unsigned id;
    };
    static constexpr Key kKeys[] = {{"Ctrl+T", ID_CROSSHAIR_CENTROID},
                                    {"Ctrl+K", ID_CROSSHAIR_PEAK},
                                    {"Ctrl+E", ID_CROSSHAIR_USER},
                                    {"Ctrl+Shift+G", ID_SPOT_GRID}};
    // Each key runs its command only when OnUpdateCommand handles it and enables it, the same rule
    // the menu follows. The shortcut applies only while focus is inside this window.
    for (const Key& k : kKeys) {
        auto* a = new QAction(this);
        a->setShortcut(QKeySequence(QString::fromLatin1(k.keys)));
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        const unsigned id = k.id;
        connect(a, &QAction::triggered, this, [this, id] {
            CCmdUI ui(id);
            if (OnUpdateCommand(ui) && ui.enabled) OnCommand(id);
        });
        addAction(a);
    }
}

// The writer's own destructor would discard the file, so it is finished here first.
CLiveView::~CLiveView() {
    // A recording ends with the window: the file is completed with the frames it has.
    if (m_avi.IsOpen()) m_avi.Finish();
}

// A size outside 1..16384 on either side gives 0 × 0, which callers treat as no frame at all.
void CLiveView::FrameSize(int* width, int* height) const {
    int size[2] = {0, 0};
    if (CZelkDoc* doc = GetDocument()) doc->GetFrameSize(size);
    const bool ok = size[0] >= 1 && size[1] >= 1 && size[0] <= kMaxFrameSide && size[1] <= kMaxFrameSide;
    *width = ok ? size[0] : 0;
    *height = ok ? size[1] : 0;
}

// Each mode query is false without a document.
bool CLiveView::IsLaserPositioning() const {
    CZelkDoc* doc = GetDocument();
    return doc && doc->GetAcquisitionMode() == 1;
}
bool CLiveView::IsPropagation() const {
    CZelkDoc* doc = GetDocument();
    return doc && doc->GetRuduRovpagationAnalysis();
}
bool CLiveView::IsSlit() const {
    CZelkDoc* doc = GetDocument();
    return doc && doc->GetProfileType() == 1;
}

// ---------------------------------------------------------------- framework operations

void CLiveView::OnInitialUpdate() {
    setWindowTitle(vantrel::LoadString(IDS_LIVE_TITLE));
    CZelkDoc* doc = GetDocument();
    if (doc) {
        // The update count later serves as the AVI frame rate in StartAvi.
        m_nUpdateCount = doc->GetMaxUpdateRate();
        m_nUpdateUnit = 0;
    }
    // The window's active state decides whether mouse moves show the pixel readout.
    if (CViewFrame* frame = GetParentFrame()) {
        connect(frame, &QMdiSubWindow::windowStateChanged, this,
                [this](Qt::WindowStates, Qt::WindowStates now) { SetActive(now.testFlag(Qt::WindowActive)); });
    }
    if (CViewFrame* frame = GetParentFrame()) {
        static constexpr unsigned kButtons[] = {ID_SET_BEAMAREA, ID_ROI_ELLIPSE, ID_ROI_CIRCLE, ID_ROI_RECTANGLE,
                                                ID_ROI_SQUARE};
        // The frame's own toolbar holds the beam-area button and the four ROI shape buttons.
        frame->CreateLocalToolBar(IDR_LIVE_TOOLBAR, kButtons);
    }
    // The picture is built before data collection starts, so the first data finds it ready.
    CreateImage();
    if (doc && doc->GetGlobalDataCollection()) OnDataCollection();
    CZelkView::OnInitialUpdate();
}

// Only these hint codes reach OnMessage; the base class sees every hint.
void CLiveView::OnUpdate(CZelkView* sender, std::intptr_t hint) {
    switch (const unsigned code = HintCode(hint)) {
    case WM_NEWDATA:
    case WM_BEAMAREACHANGED:
    case WM_SETTINGSCHANGED:
    case WM_ANALYSISCHANGED:
    case WM_RESETVIEWS: OnMessage(code, HintArgument(hint), 0); break;
    default: break;
    }
    CZelkView::OnUpdate(sender, hint);
}

std::intptr_t CLiveView::OnMessage(unsigned code, std::uintptr_t, std::intptr_t) {
    switch (code) {
    case WM_NEWDATA:
    case WM_BEAMAREACHANGED:
        // The picture is not refreshed while minimized or while a region is being edited or
        // dragged.
        if (!IsIconic() && !IsTrackerActive() && !m_bTracking) RefreshImage();
        if (m_avi.IsOpen()) WriteAviFrame();
        break;
    // A settings change also clears m_bCollect; the other resets only rebuild.
    case WM_SETTINGSCHANGED: OnReset(true); break;
    case WM_ANALYSISCHANGED:
    case WM_RESETVIEWS: OnReset(false); break;
    default: break;
    }
    return 0;
}

// CreateImage runs first, so the size check and the layout below see the new frame size.
void CLiveView::OnReset(bool settingsChanged) {
    if (settingsChanged) m_bCollect = 0;
    CreateImage();
    // A recording holds frames of one size: a rotated or other camera's picture ends it.
    if (m_avi.IsOpen() && (m_image.width() != m_avi.Width() || m_image.height() != m_avi.Height())) {
        StopAvi();
        ShowMessageBox(IDS_AVI_SIZE_CHANGED, 0, vantrel::MB_OK);
    }
    // A minimized window keeps its layout until it is shown again.
    if (IsIconic()) return;
    if (m_bFitToWindow) {
        FitToWindow();
        return;
    }
    ApplyClampedPlacement();
    RefreshImage();
}

// The frame's border and title sizes; zero without a frame.
SIZE CLiveView::NonClientSize() const {
    const CViewFrame* frame = GetParentFrame();
    if (!frame) return {};
    const QSize nc = frame->NonClientSize();
    return {nc.width(), nc.height()};
}

// Turns the outer size into a client size, clamps it and adds the border back. In fit mode the
// client is at least a quarter of the frame; otherwise at least 250 and at most the zoomed frame.
// For a 640×480 frame at zoom 0.5 the width stays within 250..320, while the height becomes 240,
// because the upper limit is applied last.
void CLiveView::ClampTrackSize(SIZE* pSize) {
    int w = 0, h = 0;
    FrameSize(&w, &h);
    const SIZE nc = NonClientSize();
    int cx = pSize->cx - nc.cx, cy = pSize->cy - nc.cy;
    if (m_bFitToWindow) {
        cx = std::max(cx, w / 4);
        cy = std::max(cy, h / 4);
    } else {
        cx = std::max(cx, 250);
        cy = std::max(cy, 250);
        if (!m_image.isNull()) {
            cx = std::min(cx, Trunc(w * double(m_fZoom)));
            cy = std::min(cy, Trunc(h * double(m_fZoom)));
        }
    }
    pSize->cx = cx + nc.cx;
    pSize->cy = cy + nc.cy;
}

// Acts only with a frame and a placement that has been filled in, and restores it only when the
// clamp changed the size.
void CLiveView::ApplyClampedPlacement() {
    if (!GetParentFrame() || m_wndPlacement.length != sizeof(WINDOWPLACEMENT)) return;
    RECT& rc = m_wndPlacement.rcNormalPosition;
    SIZE size{rc.right - rc.left, rc.bottom - rc.top};
    const SIZE before = size;
    ClampTrackSize(&size);
    if (size == before) return;
    rc.right = rc.left + size.cx;
    rc.bottom = rc.top + size.cy;
    RestorePlacement();
}

// The base section comes first. The record is a copy, so the reserved fields are written as zero
// without changing the window.
bool CLiveView::SaveSection(DataFileContext* ctx) {
    if (!CZelkView::SaveSection(ctx)) return false;
    CLiveViewData record = *this;
    record.m_nReserved1[0] = record.m_nReserved1[1] = 0;
    record.m_nReserved2[0] = record.m_nReserved2[1] = 0;
    record.m_nReserved3 = 0;
    return CDataCrc16::WriteRecord(ctx, record) != 0;
}

// Reads into a copy of the current values, so a failed read returns nullopt and leaves the
// caller's state untouched.
std::optional<ViewSectionRecord<CLiveViewData>> ReadLiveSection(DataFileContext* ctx,
                                                                const ViewSectionRecord<CLiveViewData>& current) {
    ViewSectionRecord<CLiveViewData> read = current;
    if (!ReadViewBase(ctx, current.base, &read.base)) return std::nullopt;
    CLiveViewData& record = read.record;
    // A record that ends before the zoom factor leaves it at 0: the older whole-number zoom
    // applies then.
    record.m_fZoom = 0.0f;
    if (CDataCrc16::ReadRecord(ctx, record) == 0) return std::nullopt;
    // The older whole-number zoom carries over: a stored 2 becomes 2.0.
    if (record.m_fZoom == 0.0f) record.m_fZoom = static_cast<float>(record.m_nZoomOld);
    // Values from a file are checked before they size or index anything.
    if (record.m_nPalette < 0 || record.m_nPalette >= PAL_COUNT) record.m_nPalette = PAL_RAINBOW;
    record.m_fZoom = SaneZoom(record.m_fZoom);
    // Only negative scroll values are fixed here; AutoPosition and UpdateScrollBars limit them to
    // the frame.
    record.m_nScrollX = std::max(0, record.m_nScrollX);
    record.m_nScrollY = std::max(0, record.m_nScrollY);
    return read;
}

bool CLiveView::LoadSection(DataFileContext* ctx) {
    // The window supplies both the current base and the current record.
    const auto read = ReadLiveSection(ctx, {*this, *this});
    if (!read) return false;
    ApplyViewBase(read->base);
    // Only the record part of the window is assigned, and only after the whole read succeeded.
    static_cast<CLiveViewData&>(*this) = read->record;
    // FitToWindow and SetZoom read the frame size and the picture, so the picture is built first.
    CreateImage();
    RestorePlacement();
    if (m_bFitToWindow) {
        FitToWindow();
    } else {
        SetZoom(m_fZoom);
    }
    return true;
}

// ---------------------------------------------------------------- the picture

void CLiveView::CreateImage() {
    // A new palette or frame size invalidates everything derived from the old picture: the
    // converted part, the overlay layer and its runs.
    m_colors = BuildPalette(m_nPalette);
    CZelkDoc* doc = GetDocument();
    m_scale = livecolor::Scale(m_colors, CountDivisor(doc ? doc->GetMaxCount() : 0));
    m_converted = QRect();
    m_layer = QImage();
    m_runsValid = false;
    int w = 0, h = 0;
    FrameSize(&w, &h);
    if (w == 0) {
        m_image = QImage();
        return;
    }
    m_image = QImage(w, h, QImage::Format_RGB32);
    // Until it is converted, the picture shows colour 0.
    m_image.fill(m_colors[0]);
}

// True whenever the whole picture must be current: the View Finder is open or a recording runs.
bool CLiveView::PictureNeeded() const { return (m_bViewFinderShown && !m_pViewFinder->IsClosed()) || m_avi.IsOpen(); }

// The part of m_image that must be converted; an empty rectangle means none is needed.
QRect CLiveView::PartShown() {
    if (m_image.isNull()) return {};
    // The View Finder shows the whole picture, and a recording stores it.
    if (PictureNeeded()) return m_image.rect();
    // At zoom 1 the window is painted from the frame itself.
    if (m_fZoom == 1.0f) return {};
    // AutoPosition runs first, so the scroll position is final before the source is taken from it.
    AutoPosition();
    const QSize client = ClientSize();
    if (client.isEmpty()) return {};
    // What the stretch reads, with a pixel around it for the sampling at its edges.
    const double z = m_fZoom;
    // A 400×300 client at zoom 2 reads 200×150 frame pixels from the scroll position; one more
    // pixel on each side is clipped to the picture.
    const QRect source(m_nScrollX, m_nScrollY, std::max(1, Trunc(client.width() / z)),
                       std::max(1, Trunc(client.height() / z)));
    return source.adjusted(-1, -1, 1, 1) & m_image.rect();
}

// Maps the document's counts to colours row by row; m_converted is set only once every row is
// done, and stays empty on an early return.
void CLiveView::ConvertPart(const QRect& part) {
    m_converted = QRect();
    CZelkDoc* doc = GetDocument();
    if (m_image.isNull() || !doc || part.isEmpty()) return;
    int w = 0, h = 0;
    FrameSize(&w, &h);
    // The frame changed size without a reset: the picture waits for the reset's rebuild.
    if (w != m_image.width() || h != m_image.height()) return;
    const QRect rows = part & m_image.rect();
    const int left = rows.left(), n = rows.width();
    const livecolor::RowMapper map = livecolor::MapperFor(m_scale);
    for (int r = rows.top(); r <= rows.bottom(); ++r) {
        auto* dst = reinterpret_cast<QRgb*>(m_image.scanLine(r)) + left;
        const std::uint16_t* src = doc->GetPixelPtr(true, r, left, nullptr);
        // The next row is prefetched while this one is mapped.
        if (r < rows.bottom()) livecolor::PrefetchRow(doc->GetPixelPtr(true, r + 1, left, nullptr), n);
        // A row the document cannot supply is shown in colour 0.
        if (!src) {
            std::fill(dst, dst + n, m_colors[0]);
            continue;
        }
        map(m_scale, src, n, dst);
    }
    m_converted = rows;
    // At zoom 1 the overlays are part of the picture.
    if (m_fZoom == 1.0f && (m_bShowCrossHairs || m_bShowBeamArea || m_bShowEnergyRoi || m_bShowSpots)) {
        AutoPosition();
        QPainter p(&m_image);
        DrawOverlays(p, 0, 0);
    }
}

// At zoom 1, without a need for the whole picture, PartShown returns nothing, so the whole frame
// is converted explicitly here.
void CLiveView::ConvertFrame() {
    if (m_fZoom == 1.0f && !PictureNeeded()) ConvertPart(m_image.rect());
    else ConvertPart(PartShown());
}

// The scroll bars are settled first, since they change the client size and the scroll position
// that PartShown reads.
void CLiveView::RefreshImage() {
    UpdateScrollBars();
    // At zoom 1 the window paints straight from the frame; the picture is made when something
    // shows or stores it whole.
    if (const QRect part = PartShown(); !part.isEmpty()) ConvertPart(part);
    else m_converted = QRect();
    SyncLocalToolBar();
    Redraw();
}

// ---------------------------------------------------------------- coordinates

POINT CLiveView::ImageToView(POINT p) const {
    const double z = m_fZoom;
    return {Trunc((p.x - m_nScrollX) * z + z / 2), Trunc((p.y - m_nScrollY) * z + z / 2)};
}

POINT CLiveView::ViewToImage(POINT v) const {
    const double z = m_fZoom;
    return {Trunc(v.x / z) + m_nScrollX, Trunc(v.y / z) + m_nScrollY};
}

// The origin goes through the point mapping, including its half-pixel offset; the size is scaled
// by the zoom.
RECT CLiveView::ImageToView(const RECT& r) const {
    const POINT lt = ImageToView(POINT{r.left, r.top});
    const double z = m_fZoom;
    return {lt.x, lt.y, lt.x + Trunc(r.Width() * z), lt.y + Trunc(r.Height() * z)};
}

RECT CLiveView::ViewToImage(const RECT& r) const {
    const POINT lt = ViewToImage(POINT{r.left, r.top});
    const double z = m_fZoom;
    return {lt.x, lt.y, lt.x + Trunc(r.Width() / z), lt.y + Trunc(r.Height() / z)};
}

// ---------------------------------------------------------------- zoom and position

QSize CLiveView::ClientSize() const {
    return {width() - (m_pVBar->isVisibleTo(this) ? m_pVBar->sizeHint().width() : 0),
            height() - (m_pHBar->isVisibleTo(this) ? m_pHBar->sizeHint().height() : 0)};
}

// The bars run along the bottom and right edges; when both show, each is shortened so they do not
// overlap in the corner.
void CLiveView::LayoutScrollBars() {
    const int bw = m_pVBar->sizeHint().width(), bh = m_pHBar->sizeHint().height();
    const bool h = m_pHBar->isVisibleTo(this), v = m_pVBar->isVisibleTo(this);
    m_pHBar->setGeometry(0, height() - bh, width() - (v ? bw : 0), bh);
    m_pVBar->setGeometry(width() - bw, 0, bw, height() - (h ? bh : 0));
}

// Keeps the view's centre on the same frame pixel. A 400-wide client going from zoom 1 to 2
// changes the scroll by -(100 - 200), i.e. +100, and the centre stays at pixel 200. Zooming out
// can push the scroll below zero, so it is clamped.
void CLiveView::SetZoom(float zoom) {
    zoom = SaneZoom(zoom);
    m_bFitToWindow = 0;
    const QSize e = ClientSize();
    const double old = m_fZoom > 0.0f ? m_fZoom : 1.0;
    m_nScrollX = std::max(0, m_nScrollX - Trunc(e.width() / (2.0 * zoom) - e.width() / (2.0 * old)));
    m_nScrollY = std::max(0, m_nScrollY - Trunc(e.height() / (2.0 * zoom) - e.height() / (2.0 * old)));
    m_fZoom = zoom;
    UpdateScrollBars();
    // A minimized window keeps its placement; only the redraw is needed.
    if (IsIconic()) {
        Redraw();
        return;
    }
    // The current placement is saved before the clamp, so the clamp starts from the real frame
    // size.
    if (GetParentFrame()) SavePlacement();
    ApplyClampedPlacement();
    RefreshImage();
}

// Picks the largest zoom at which the whole frame fits, then sizes the frame window to the zoomed
// picture. A 640×480 frame in a 400×400 client gives zoom 0.625 and a client of 400×300.
void CLiveView::FitToWindow() {
    int w = 0, h = 0;
    FrameSize(&w, &h);
    if (w == 0) return;
    QSize client = ClientSize();
    m_fZoom = SaneZoom(static_cast<float>(std::min(double(client.width()) / w, double(client.height()) / h)));
    m_nScrollX = m_nScrollY = 0;
    if (CViewFrame* frame = GetParentFrame()) {
        SavePlacement();
        const SIZE nc = NonClientSize();
        RECT& rc = m_wndPlacement.rcNormalPosition;
        int cx = std::max(rc.right - rc.left - nc.cx, w / 4);
        int cy = std::max(rc.bottom - rc.top - nc.cy, h / 4);
        m_fZoom = SaneZoom(static_cast<float>(std::min(double(cx) / w, double(cy) / h)));
        if (!m_image.isNull()) {
            cx = std::min(cx, Trunc(w * double(m_fZoom)));
            cy = std::min(cy, Trunc(h * double(m_fZoom)));
        }
        const RECT fitted{rc.left, rc.top, rc.left + cx + nc.cx, rc.top + cy + nc.cy};
        // A minimized frame, or one that already has this size, is left alone.
        if (!(fitted == rc) && !frame->isMinimized()) {
            rc = fitted;
            RestorePlacement();
        }
    }
    // While the flag is set, the bar handler and resizeEvent ignore what hiding the bars sets off.
    m_bInScrollUpdate = true;
    m_pHBar->hide();
    m_pVBar->hide();
    m_bInScrollUpdate = false;
    // A fitted picture is positioned automatically.
    m_bAutoPosition = 1;
    RefreshImage();
}

// With auto position on, the beam area's centre (or the frame's, when there is no beam area) is
// brought to the view's centre. The scroll is then clamped so that the view does not pass the
// frame's right or bottom edge. For a 640-wide frame in a 400-wide view at zoom 1, a centre at 600
// gives 400, clamped to 240.
void CLiveView::AutoPosition() {
    int w = 0, h = 0;
    FrameSize(&w, &h);
    const QSize client = ClientSize();
    const double z = m_fZoom;
    if (m_bAutoPosition) {
        RECT area{};
        CZelkDoc* doc = GetDocument();
        if (!doc || !doc->GetBeamAreaRect(&area) || IsEmpty(area)) area = {0, 0, w, h};
        const int cx = area.left + (area.right - area.left) / 2;
        const int cy = area.top + (area.bottom - area.top) / 2;
        m_nScrollX = std::max(0, cx - Trunc(client.width() / z * 0.5));
        m_nScrollY = std::max(0, cy - Trunc(client.height() / z * 0.5));
    }
    m_nScrollX = std::max(0, std::min(m_nScrollX, w - Trunc(client.width() / z)));
    m_nScrollY = std::max(0, std::min(m_nScrollY, h - Trunc(client.height() / z)));
}

// A bar shows only when the zoomed frame is larger than the view and auto position is off. A
// 640-wide frame with 400 pixels visible gets the range 0..240 and a page step of 64.
void CLiveView::UpdateScrollBars() {
    int w = 0, h = 0;
    FrameSize(&w, &h);
    m_bInScrollUpdate = true;
    // Showing one bar narrows the area the other one measures: settle both twice, unless the
    // first pass showed or hid none (the bars are then laid out as they were).
    for (int pass = 0; pass < 2; ++pass) {
        const bool shown[2] = {m_pHBar->isVisibleTo(this), m_pVBar->isVisibleTo(this)};
        const QSize client = ClientSize();
        const int visible[2] = {Trunc(client.width() / double(m_fZoom)), Trunc(client.height() / double(m_fZoom))};
        const int size[2] = {w, h};
        QScrollBar* bars[2] = {m_pHBar, m_pVBar};
        std::int32_t* scroll[2] = {&m_nScrollX, &m_nScrollY};
        for (int axis = 0; axis < 2; ++axis) {
            QScrollBar* bar = bars[axis];
            if (visible[axis] < size[axis] && !m_bAutoPosition) {
                const int max = size[axis] - visible[axis];
                *scroll[axis] = std::max(0, std::min(*scroll[axis], max));
                bar->setRange(0, max);
                bar->setPageStep(std::max(1, size[axis] / 10));
                bar->setValue(*scroll[axis]);
                bar->show();
            } else {
                bar->hide();
            }
        }
        // When the second pass would change nothing, the loop ends early.
        if (m_pHBar->isVisibleTo(this) == shown[0] && m_pVBar->isVisibleTo(this) == shown[1]) break;
        LayoutScrollBars();
    }
    m_bInScrollUpdate = false;
    Redraw();
}

// ---------------------------------------------------------------- overlays

void CLiveView::DrawOverlays(QPainter& painter, int originX, int originY) {
    // The item list is built separately from the painting, so PaintFrame can compare items and
    // turn them into runs.
    std::vector<OverlayItem> items;
    CollectOverlays(originX, originY, &items);
    PaintOverlays(painter, items);
}

void CLiveView::PaintOverlays(QPainter& painter, const std::vector<OverlayItem>& items) {
    // Without antialiasing every overlay pixel is either set or left alone, which the run
    // extraction depends on.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    for (const OverlayItem& item : items) {
        painter.setPen(item.pen);
        switch (item.kind) {
        case OverlayItem::Line: painter.drawLine(item.points[0], item.points[1]); break;
        case OverlayItem::Outline: painter.drawPolyline(item.points.data(), int(item.points.size())); break;
        case OverlayItem::Rect: painter.drawRect(item.rect); break;
        case OverlayItem::Ellipse: painter.drawEllipse(item.rect); break;
        case OverlayItem::Text:
            // The point is the text's top-left corner, so the ascent moves it down to the
            // baseline.
            painter.drawText(item.points[0] + QPoint(0, painter.fontMetrics().ascent()), item.text);
            break;
        }
    }
}

// Builds the overlays in view pixels for the given origin, using the same centre-of-pixel mapping
// as ImageToView; with origin 0,0 at zoom 1 the result lies in frame pixels.
void CLiveView::CollectOverlays(int originX, int originY, std::vector<OverlayItem>* items) {
    items->clear();
    CZelkDoc* doc = GetDocument();
    if (!doc) return;
    int w = 0, h = 0;
    FrameSize(&w, &h);
    const double z = m_fZoom;
    auto map = [&](int x, int y) { return QPoint(Trunc((x - originX) * z + z / 2), Trunc((y - originY) * z + z / 2)); };
    const QPen white(Qt::white, 0);
    auto line = [&](const QPen& pen, QPoint a, QPoint b) {
        OverlayItem item;
        item.kind = OverlayItem::Line;
        item.pen = pen;
        // Five points are reserved, as an outline needs; a line uses the first two.
        item.points = {a, b, QPoint(), QPoint(), QPoint()};
        items->push_back(std::move(item));
    };
    auto outline = [&](const RECT& r) {
        OverlayItem item;
        item.kind = OverlayItem::Outline;
        item.pen = white;
        item.points = {map(r.left, r.top), map(r.right, r.top), map(r.right, r.bottom), map(r.left, r.bottom),
                       map(r.left, r.top)};
        items->push_back(std::move(item));
    };
    auto shape = [&](OverlayItem::Kind kind, const QPen& pen, const QRect& r) {
        OverlayItem item;
        item.kind = kind;
        item.pen = pen;
        item.rect = r;
        items->push_back(std::move(item));
    };
    const bool lp = IsLaserPositioning();

    // In propagation mode only the spots, a fit problem message and the beam-area outline are
    // drawn; crosshairs and ROI are not.
    if (IsPropagation()) {
        // The spots are the document's; a fit that failed is said over the picture, so that
        // no one reads results that are not there.
        if (auto* vdoc = dynamic_cast<CVantrelDoc*>(doc)) {
            std::vector<RECT> spots(doc->GetSpotCount());
            for (std::size_t i = 0; i < spots.size(); ++i) vdoc->GetSpotRect(int(i), &spots[i]);
            m_spots = std::move(spots);
            const QString problem = vdoc->GetM2FitProblem();
            if (!problem.isEmpty()) {
                OverlayItem item;
                item.kind = OverlayItem::Text;
                item.pen = QPen(QColor(255, 255, 0));
                item.points[0] = QPoint(8, 8);
                item.text = problem;
                items->push_back(std::move(item));
            }
        }
        if (m_bShowSpots) {
            const int penWidth = Trunc(z);
            // Spots left over from a larger earlier count are not drawn.
            const std::size_t n = std::min<std::size_t>(m_spots.size(), doc->GetSpotCount());
            for (std::size_t i = 0; i < n; ++i) {
                RECT s = m_spots[i];
                // Corners may arrive swapped, so each spot is normalised first.
                if (s.left > s.right) std::swap(s.left, s.right);
                if (s.top > s.bottom) std::swap(s.top, s.bottom);
                const QPoint lt = map(s.left, s.top);
                const int vw = Trunc(s.Width() * z), vh = Trunc(s.Height() * z);
                shape(OverlayItem::Rect, QPen(QColor(0, 96, 160), penWidth), QRect(lt.x(), lt.y(), vw, vh));
                if (!m_bSpotGrid) continue;
                const double sw = s.Width(), sh = s.Height();
                const QPen grid(QColor(64, 0, 64), penWidth);
                // Seven inner lines at eighths in each direction: a spot 80 wide gets lines at
                // left + 10, 20 and so on up to 70.
                for (int j = 1; j <= 7; ++j) {
                    const int y = Trunc(s.top + j * sh * 0.125 + 0.5);
                    const int x = Trunc(s.left + j * sw * 0.125 + 0.5);
                    line(grid, map(s.left, y), map(s.right, y));
                    line(grid, map(x, s.top), map(x, s.bottom));
                }
                const QPen green(QColor(0, 255, 0), penWidth);
                // The green cross crosses at mid-height, 68% of the width from the left for even
                // spots and from the right for odd ones: for a width of 100, at left + 68 or right
                // - 68.
                const int y = s.top + Trunc(sh * 0.5 + 0.5);
                const int off = Trunc(sw * 0.68 + 0.5);
                const int x = i % 2 == 0 ? s.left + off : s.right - off;
                line(green, map(s.left, y), map(s.right, y));
                line(green, map(x, s.top), map(x, s.bottom));
            }
        }
        RECT area{};
        if (!lp && m_bShowBeamArea && doc->GetBeamAreaRect(&area)) outline(area);
        return;
    }

    // Laser positioning shows no overlays, and neither does a state where all three are off.
    if (lp || !(m_bShowCrossHairs || m_bShowBeamArea || m_bShowEnergyRoi)) return;
    RECT area{};
    POINT pos{};
    float angles[2] = {0.0f, 0.0f};
    int mode = 0;
    // Crosshair position and ROI are relative to the beam area, so neither can be placed without
    // it.
    if (!doc->GetBeamAreaRect(&area) || !doc->GetCrossHairs(&mode, &pos, angles)) return;
    // An empty beam area has no crosshair, outline or ROI to show.
    if (IsEmpty(area)) return;
    if (m_bShowCrossHairs) {
        const int x = pos.x + area.left, y = pos.y + area.top;
        POINT a{}, b{};
        // The dashed grey line for angles[1] goes first, so the white line for angles[0] lies over
        // it where they cross.
        doc->GetCrossHairEndPoints(&a, &b, x, y, w, h, angles[1]);
        line(QPen(QColor(128, 128, 128), 0, Qt::DashLine), map(a.x, a.y), map(b.x, b.y));
        doc->GetCrossHairEndPoints(&a, &b, x, y, w, h, angles[0]);
        line(white, map(a.x, a.y), map(b.x, b.y));
    }
    if (m_bShowBeamArea) outline(area);
    RECT roi{};
    int roiShape = 0;
    // The ROI is shown only in flat-top analysis, and not when it covers exactly the beam area,
    // whose outline already shows there.
    if (m_bShowEnergyRoi && doc->GetEnergyRoi(&roi, &roiShape) && doc->IsFlatTopAnalysis()) {
        roi = {roi.left + area.left, roi.top + area.top, roi.right + area.left, roi.bottom + area.top};
        if (!(roi == area)) {
            const QPoint lt = map(roi.left, roi.top);
            // One pixel larger on every side than the ROI, so that the outline leaves its pixels free.
            const QRect r(lt.x() - 1, lt.y() - 1, Trunc(roi.Width() * z) + 2, Trunc(roi.Height() * z) + 2);
            // ROI shapes 2 and 3 are drawn as ellipses, the rest as rectangles.
            shape(roiShape == 2 || roiShape == 3 ? OverlayItem::Ellipse : OverlayItem::Rect, white,
                  r.adjusted(0, 0, -1, -1));
        }
    }
}

// ---------------------------------------------------------------- painting and mouse

void CLiveView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QSize client = ClientSize();
    if (m_image.isNull()) {
        p.fillRect(QRect(QPoint(0, 0), client), Qt::black);
        return;
    }
    AutoPosition();
    // A scroll, a resize or the View Finder can show pixels the last refresh did not convert.
    if (const QRect part = PartShown(); !part.isEmpty() && !m_converted.contains(part)) ConvertPart(part);
    const int w = m_image.width(), h = m_image.height();
    QRect drawn;
    bool direct = false;
    if (m_fZoom == 1.0f) {
        // Unless the picture is needed whole, the frame goes straight into the window's pixels,
        // and the overlays over it, as they lie in the picture at zoom 1.
        direct = !PictureNeeded() && PaintFrame(p, client, &drawn);
        if (!direct) {
            // Zoom 1 from the picture: frame pixels map one to one onto window pixels, starting at
            // the scroll position.
            const QRect source(m_nScrollX, m_nScrollY, std::min(w, client.width()), std::min(h, client.height()));
            const QRect clipped = source.intersected(m_image.rect());
            if (!m_converted.contains(clipped)) ConvertPart(clipped);
            p.drawImage(QPoint(0, 0), m_image, clipped);
            drawn = QRect(0, 0, clipped.width(), clipped.height());
        }
    } else {
        const double z = m_fZoom;
        const QRect source(m_nScrollX, m_nScrollY, std::max(1, Trunc(client.width() / z)),
                           std::max(1, Trunc(client.height() / z)));
        const QRect clipped = source.intersected(m_image.rect());
        // The whole client area shows the source; a source cut by the frame's edge shows
        // at the same scale, and black fills what lies beyond.
        const double sx = double(client.width()) / source.width(), sy = double(client.height()) / source.height();
        drawn = QRect(0, 0, Trunc(clipped.width() * sx + 0.5), Trunc(clipped.height() * sy + 0.5));
        if (!clipped.isEmpty()) p.drawImage(drawn, m_image, clipped);
    }
    // Black fills the full height to the right of the picture, and the strip below it only under
    // the picture's width, so no pixel is filled twice.
    if (drawn.width() < client.width())
        p.fillRect(drawn.width(), 0, client.width() - drawn.width(), client.height(), Qt::black);
    if (drawn.height() < client.height())
        p.fillRect(0, drawn.height(), drawn.width(), client.height() - drawn.height(), Qt::black);
    // The View Finder gets the whole picture on each paint.
    if (m_bViewFinderShown && !m_pViewFinder->IsClosed()) m_pViewFinder->SetSource(m_image, m_image.rect());
    p.setClipRect(QRect(QPoint(0, 0), client));
    // At zoom 1 the overlays are already in the picture, or in the runs laid over the frame.
    if (m_fZoom != 1.0f) DrawOverlays(p, m_nScrollX, m_nScrollY);
    DrawRegionTools(p);
}

namespace {

// A part of one frame row: columns x0..x1.
struct Span {
    int row, x0, x1;
};

// Every pixel a line of pen width `pen` from a to b sets lies within a pixel or two (and the
// pen's width) of the line, in the rows from a row above it to a row below it.
void ReachOfLine(QPoint a, QPoint b, int pen, std::vector<Span>* out) {
    if (a.y() > b.y()) std::swap(a, b);
    const int m = 2 + pen;
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const int lo = std::min(a.x(), b.x()) - m, hi = std::max(a.x(), b.x()) + m;
    for (int y = a.y() - m + 1; y <= b.y() + m - 1; ++y) {
        int x0 = lo, x1 = hi;
        if (dy != 0) {
            const double u = a.x() + dx * (y - (m - 1) - a.y()) / dy, v = a.x() + dx * (y + (m - 1) - a.y()) / dy;
            x0 = std::max(lo, static_cast<int>(std::floor(std::min(u, v))) - m);
            x1 = std::min(hi, static_cast<int>(std::ceil(std::max(u, v))) + m);
        }
        out->push_back({y, x0, x1});
    }
}

} // namespace

// m_runRow holds prefix counts: the runs of row r are m_runs[m_runRow[r]] up to, but not
// including, m_runRow[r + 1]. Each run's colours lie in m_runPixels from its index at. The result
// is false only when the layer cannot be allocated.
bool CLiveView::MakeOverlayRuns(const std::vector<OverlayItem>& items) {
    const int w = m_image.width(), h = m_image.height();
    m_runs.clear();
    m_runPixels.clear();
    m_runRow.assign(std::size_t(h) + 1, 0);
    // Where the items can set pixels, row by row.
    std::vector<Span> reach;
    for (const OverlayItem& item : items) {
        // A cosmetic pen of width 0 counts as 0 here; the margin of 2 still covers its one-pixel
        // lines.
        const int pen = static_cast<int>(std::ceil(item.pen.widthF()));
        switch (item.kind) {
        case OverlayItem::Line: ReachOfLine(item.points[0], item.points[1], pen, &reach); break;
        case OverlayItem::Outline:
            for (std::size_t i = 0; i + 1 < item.points.size(); ++i)
                ReachOfLine(item.points[i], item.points[i + 1], pen, &reach);
            break;
        case OverlayItem::Rect:
        case OverlayItem::Ellipse:
        case OverlayItem::Text: {
            // Boxed items reach their rectangle plus the same margin on every side.
            const int m = 2 + pen;
            const QRect r = item.rect.normalized();
            for (int y = r.top() - m; y <= r.bottom() + m; ++y) reach.push_back({y, r.left() - m, r.right() + m});
            break;
        }
        }
    }
    // Within the frame, sorted and joined where they meet.
    std::vector<Span> spans;
    for (Span sp : reach) {
        // Spans outside the frame are dropped, and the rest are clipped to its columns.
        if (sp.row < 0 || sp.row >= h) continue;
        sp.x0 = std::max(sp.x0, 0);
        sp.x1 = std::min(sp.x1, w - 1);
        if (sp.x0 <= sp.x1) spans.push_back(sp);
    }
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.row != b.row ? a.row < b.row : a.x0 < b.x0; });
    // Joins spans of a row that overlap or touch, in place: 0..5 and 6..9 become 0..9.
    std::size_t kept = 0;
    for (const Span& sp : spans) {
        if (kept > 0 && spans[kept - 1].row == sp.row && sp.x0 <= spans[kept - 1].x1 + 1)
            spans[kept - 1].x1 = std::max(spans[kept - 1].x1, sp.x1);
        else spans[kept++] = sp;
    }
    spans.resize(kept);
    if (spans.empty()) return true;
    // Drawn onto the transparent layer, whose pixels the items set are taken as runs of colour,
    // after which the layer is transparent again.
    if (m_layer.size() != m_image.size()) {
        // Zeroed memory from the system, so that only the pages an overlay touches are ever
        // given to the window.
        m_layer = QImage();
        m_layerBytes.reset(static_cast<uchar*>(std::calloc(std::size_t(w) * std::size_t(h), sizeof(QRgb))));
        if (!m_layerBytes) return false;
        m_layer = QImage(m_layerBytes.get(), w, h, w * int(sizeof(QRgb)), QImage::Format_ARGB32_Premultiplied);
    }
    {
        QPainter layer(&m_layer);
        PaintOverlays(layer, items);
    }
    for (const Span& sp : spans) {
        QRgb* px = reinterpret_cast<QRgb*>(m_layer.scanLine(sp.row));
        for (int x = sp.x0; x <= sp.x1;) {
            // A zero pixel is transparent in premultiplied ARGB, so it was not touched by the
            // painting.
            if (!px[x]) {
                ++x;
                continue;
            }
            const int start = x;
            while (x <= sp.x1 && px[x]) ++x;
            m_runs.push_back({sp.row, start, x - start, static_cast<std::uint32_t>(m_runPixels.size())});
            m_runPixels.insert(m_runPixels.end(), px + start, px + x);
            ++m_runRow[std::size_t(sp.row) + 1];
        }
        // Only the spans are cleared, which is every place painting could reach, so the layer is
        // fully transparent for the next rebuild.
        std::fill(px + sp.x0, px + sp.x1 + 1, QRgb(0));
    }
    // Turns the counts into offsets: counts of 2, 0 and 1 for rows 0 to 2 give 0, 2, 2, 3.
    for (std::size_t i = 1; i < m_runRow.size(); ++i) m_runRow[i] += m_runRow[i - 1];
    return true;
}

// A false result makes paintEvent draw from the picture instead.
bool CLiveView::PaintFrame(QPainter& p, const QSize& client, QRect* drawn) {
    CZelkDoc* doc = GetDocument();
    // Only the pixels of a plain image (the window's backing store, or an image the window is
    // rendered into) are written here, at its own resolution; any other device takes the picture.
    directpaint::Target target;
    if (!doc || !directpaint::Open(p, &target)) return false;
    int w = 0, h = 0;
    FrameSize(&w, &h);
    if (w != m_image.width() || h != m_image.height()) return false;
    // The overlays are drawn as into the picture, in frame pixels over the whole frame (so that
    // a line the window cuts keeps the pixels it has in the picture), onto a transparent layer,
    // whose pixels are kept as runs of colour that replace the frame's. They are drawn again
    // only when what they show changes. The beam-propagation mode's text blends with the frame:
    // that mode takes the picture.
    const bool overlays = m_bShowCrossHairs || m_bShowBeamArea || m_bShowEnergyRoi || m_bShowSpots;
    if (overlays && IsPropagation()) return false;
    if (overlays) {
        CollectOverlays(0, 0, &m_items);
        // Runs are rebuilt only when the items changed; CreateImage clears m_runsValid, so a new
        // picture also rebuilds them.
        if (!m_runsValid || m_items != m_runItems) {
            // Without memory for the layer the picture, which takes the overlays itself, is painted.
            m_runsValid = MakeOverlayRuns(m_items);
            if (!m_runsValid) return false;
            m_runItems = m_items;
        }
    }
    const bool runs = overlays && !m_runs.empty();
    // The part shown, limited to the frame.
    const QRect source =
        QRect(m_nScrollX, m_nScrollY, std::min(w, client.width()), std::min(h, client.height())) & QRect(0, 0, w, h);
    *drawn = QRect(0, 0, source.width(), source.height());
    // Each frame pixel goes onto the device pixels the picture's pixel would cover there.
    const directpaint::Placement place = directpaint::Place(target, QPointF(0, 0), source.size());
    const livecolor::RowMapper map = livecolor::MapperFor(m_scale);
    // As used here, y and the inclusive columns c0..c1 are relative to source; the row is
    // converted and the runs are laid over it.
    directpaint::Fill(target, place, [&](int y, int c0, int c1, QRgb* dst) {
        const int row = y + source.top(), column = c0 + source.left(), n = c1 - c0 + 1, end = column + n;
        const std::uint16_t* src = doc->GetPixelPtr(true, row, column, nullptr);
        if (row + 1 < h) livecolor::PrefetchRow(doc->GetPixelPtr(true, row + 1, column, nullptr), n);
        if (src) map(m_scale, src, n, dst);
        else std::fill(dst, dst + n, m_colors[0]);
        if (!runs) return;
        for (int k = m_runRow[std::size_t(row)]; k < m_runRow[std::size_t(row) + 1]; ++k) {
            const OverlayRun& run = m_runs[std::size_t(k)];
            // A run is clipped to the span: a run at 10 of length 5, in a span from 12 to 20,
            // copies its pixels 12..14 from at + 2 onward.
            const int x0 = std::max(run.x0, column), x1 = std::min(run.x0 + run.n, end);
            if (x0 < x1)
                std::copy(m_runPixels.begin() + (run.at + std::uint32_t(x0 - run.x0)),
                          m_runPixels.begin() + (run.at + std::uint32_t(x1 - run.x0)), dst + (x0 - column));
        }
    });
    return true;
}

void CLiveView::resizeEvent(QResizeEvent* event) {
    CZelkView::resizeEvent(event);
    LayoutScrollBars();
    // Without a picture, or while the bars themselves are being settled, a resize needs nothing
    // further.
    if (m_image.isNull() || m_bInScrollUpdate) return;
    if (m_bFitToWindow) {
        // While the frame is restoring its placement, the zoom stays as it was.
        if (!IsRestoring()) {
            const QSize client = ClientSize();
            int w = 0, h = 0;
            FrameSize(&w, &h);
            if (w > 0)
                m_fZoom =
                    SaneZoom(static_cast<float>(std::min(double(client.width()) / w, double(client.height()) / h)));
        }
        RefreshImage();
    } else {
        RefreshImage();
    }
}

// The count under the cursor, and its position in micrometres from the pixel sizes.
QString CLiveView::PixelReadout(POINT v) {
    CZelkDoc* doc = GetDocument();
    if (!doc) return {};
    const POINT p = ViewToImage(v);
    return vantrel::FormatString(IDS_PIXEL_READOUT, "dff", int(doc->GetPixelValue(p.x, p.y)),
                                 p.x * double(doc->GetPixelSizeUm(0)), p.y * double(doc->GetPixelSizeUm(1)));
}

void CLiveView::mouseMoveEvent(QMouseEvent* event) {
    CZelkView::mouseMoveEvent(event);
    const QPoint pos = event->position().toPoint();
    // Only the active window writes the status pane.
    if (m_bActive) {
        const QString text = PixelReadout(POINT{pos.x(), pos.y()});
        if (CZelkFrame* frame = CZelkFrame::Main())
            if (QLabel* pane = frame->GetPane(2)) pane->setText(text);
    }
    RegionMouseMove(event);
}

// A deactivated window clears the pane, so no stale readout stays.
void CLiveView::SetActive(bool active) {
    if (active == m_bActive) return;
    m_bActive = active;
    if (!active)
        if (CZelkFrame* frame = CZelkFrame::Main())
            if (QLabel* pane = frame->GetPane(2)) pane->setText(QString());
}

void CLiveView::focusInEvent(QFocusEvent* event) { CZelkView::focusInEvent(event); }
void CLiveView::focusOutEvent(QFocusEvent* event) { CZelkView::focusOutEvent(event); }

// The menu is destroyed when exec returns.
void CLiveView::contextMenuEvent(QContextMenuEvent* event) {
    std::unique_ptr<QMenu> menu(CreateViewContextMenu(this));
    menu->exec(event->globalPos());
}

// Takes the shared context menu and adjusts the entries whose state depends on the measurement
// mode.
QMenu* CLiveView::CreateViewContextMenu(QWidget* parent) {
    QMenu* menu = CreateContextMenu(parent);
    const bool lp = IsLaserPositioning(), m2 = IsPropagation();
    for (QAction* a : menu->actions()) {
        switch (a->data().toUInt()) {
        case ID_TIMING:
        case ID_VIEW_FINDER:
            a->setEnabled(true);
            a->setChecked(false);
            break;
        // The beam area is not the user's to show or draw while the spots are measured.
        case ID_SHOW_BEAMAREA:
            a->setEnabled(!(lp || m2));
            a->setChecked(!(lp || m2) && m_bShowBeamArea);
            break;
        case ID_SET_BEAMAREA:
            if (m2) a->setEnabled(false);
            break;
        default: break;
        }
    }
    return menu;
}

// ---------------------------------------------------------------- commands

std::vector<MenuEntry> CLiveView::GetOptionsMenu() const {
    using M = MenuEntry;
    return {M::Cmd(ID_DATA_COLLECTION),
            M::Cmd(ID_TIMING),
            M::Sep(),
            M::Cmd(ID_SELECT_COLORS),
            M::Cmd(ID_VIEW_FINDER),
            M::Sep(),
            M::Cmd(ID_ZOOM_HALF),
            M::Cmd(ID_ZOOM_1),
            M::Cmd(ID_ZOOM_2),
            M::Cmd(ID_ZOOM_4),
            M::Cmd(ID_ZOOM_8),
            M::Cmd(ID_ZOOM_16),
            M::Cmd(ID_FIT_TO_WINDOW),
            M::Cmd(ID_AUTO_POSITION),
            M::Sep(),
            M::Cmd(ID_CROSSHAIR_OFF),
            M::Cmd(ID_CROSSHAIR_CENTROID),
            M::Cmd(ID_CROSSHAIR_PEAK),
            M::Cmd(ID_CROSSHAIR_USER),
            M::Sep(),
            M::Cmd(ID_SHOW_BEAMAREA),
            M::Cmd(ID_SHOW_ENERGYROI),
            M::Sep(),
            M::Cmd(ID_SET_BEAMAREA),
            M::Cmd(ID_ROI_RECTANGLE),
            M::Cmd(ID_ROI_SQUARE),
            M::Cmd(ID_ROI_ELLIPSE),
            M::Cmd(ID_ROI_CIRCLE),
            M::Sep(),
            M::Cmd(ID_RECORD_AVI)};
}

// A minimized window only redraws; otherwise the picture is refreshed first.
void CLiveView::RedrawAfterCommand() {
    if (IsIconic()) {
        Redraw();
    } else {
        RefreshImage();
    }
}

// Crosshairs are shown again only when the document accepts the mode.
void CLiveView::OnCrossHairMode(int mode) {
    CZelkDoc* doc = GetDocument();
    if (!doc || !doc->SetCrossHairs(mode, nullptr, nullptr)) return;
    m_bShowCrossHairs = 1;
    RedrawAfterCommand();
}

void CLiveView::OnSelectColors() {
    // Document updates are held off while the dialog is open.
    if (CZelkDoc* doc = GetDocument()) doc->LockUpdatesFor(UPDATE_LOCK_HOLD_MS);
    CSelectColors dlg(m_nPalette, window());
    // A cancelled dialog changes nothing.
    if (dlg.exec() != QDialog::Accepted) return;
    m_nPalette = dlg.GetIndex();
    CreateImage();
    RefreshImage();
}

// The flag toggles; IsClosed can end it too when the user closes the View Finder.
void CLiveView::OnViewFinder() {
    m_bViewFinderShown = !m_bViewFinderShown;
    if (m_bViewFinderShown) {
        m_pViewFinder->Open();
        Redraw();
    } else {
        m_pViewFinder->Close();
    }
}

bool CLiveView::OnCommand(unsigned id) {
    // Zoom commands are matched first, by table lookup.
    if (const ZoomCommand* z = FindZoom(id)) {
        SetZoom(z->zoom);
        return true;
    }
    switch (id) {
    case ID_SELECT_COLORS: OnSelectColors(); return true;
    case ID_VIEW_FINDER: OnViewFinder(); return true;
    case ID_FIT_TO_WINDOW:
        m_bFitToWindow = 1;
        FitToWindow();
        return true;
    case ID_AUTO_POSITION:
        m_bAutoPosition = m_bAutoPosition ? 0 : 1;
        RedrawAfterCommand();
        return true;
    case ID_CROSSHAIR_OFF:
        m_bShowCrossHairs = 0;
        RedrawAfterCommand();
        return true;
    case ID_CROSSHAIR_CENTROID: OnCrossHairMode(0); return true;
    case ID_CROSSHAIR_PEAK: OnCrossHairMode(1); return true;
    case ID_CROSSHAIR_USER: OnCrossHairMode(2); return true;
    case ID_SHOW_BEAMAREA:
        m_bShowBeamArea = m_bShowBeamArea ? 0 : 1;
        RedrawAfterCommand();
        return true;
    case ID_SHOW_ENERGYROI:
        m_bShowEnergyRoi = m_bShowEnergyRoi ? 0 : 1;
        RedrawAfterCommand();
        return true;
    case ID_SHOW_SPOTS:
        m_bShowSpots = m_bShowSpots ? 0 : 1;
        RedrawAfterCommand();
        return true;
    case ID_SPOT_GRID:
        m_bSpotGrid = !m_bSpotGrid;
        repaint();
        return true;
    case ID_SET_BEAMAREA:
    case ID_ROI_RECTANGLE:
    case ID_ROI_SQUARE:
    case ID_ROI_ELLIPSE:
    // Shape numbers are the distance from ID_ROI_RECTANGLE, the numbering the size dialog uses
    // too.
    case ID_ROI_CIRCLE: {
        // The region edits keep their rules also when reached by a key or a stale button.
        CCmdUI ui(id);
        UpdateCommandState(ui);
        if (!ui.enabled) return true;
        if (id == ID_SET_BEAMAREA) OnSetBeamArea();
        else OnRoiShape(static_cast<int>(id - ID_ROI_RECTANGLE));
        SyncLocalToolBar();
        return true;
    }
    case ID_RECORD_AVI: OnRecordAvi(); return true;
    default: return CZelkView::OnCommand(id);
    }
}

// A View Finder the user closed clears the flag before the command's state is set.
bool CLiveView::OnUpdateCommand(CCmdUI& ui) {
    if (ui.id == ID_VIEW_FINDER && m_pViewFinder->IsClosed()) m_bViewFinderShown = false;
    UpdateCommandState(ui);
    return ui.handled || CZelkView::OnUpdateCommand(ui);
}

// Every state check lives here, so OnCommand can repeat it for the region edits.
void CLiveView::UpdateCommandState(CCmdUI& ui) {
    const bool lp = IsLaserPositioning(), m2 = IsPropagation(), slit = IsSlit();
    const bool tracker = IsTrackerActive(), fitted = m_bFitToWindow != 0;
    if (const ZoomCommand* z = FindZoom(ui.id)) {
        ui.Enable(!tracker);
        ui.SetCheck(!fitted && m_fZoom == z->zoom);
        return;
    }
    int mode = -1;
    if (ui.id == ID_CROSSHAIR_CENTROID || ui.id == ID_CROSSHAIR_PEAK || ui.id == ID_CROSSHAIR_USER) {
        POINT pos{};
        float angles[2] = {};
        if (CZelkDoc* doc = GetDocument(); !doc || !doc->GetCrossHairs(&mode, &pos, angles)) mode = -1;
    }
    switch (ui.id) {
    case ID_SELECT_COLORS: ui.Enable(!tracker); break;
    case ID_VIEW_FINDER:
        ui.Enable();
        ui.SetCheck(m_bViewFinderShown);
        break;
    case ID_FIT_TO_WINDOW:
        ui.Enable(!tracker);
        ui.SetCheck(fitted);
        break;
    case ID_AUTO_POSITION:
        ui.Enable(!tracker && !fitted);
        ui.SetCheck(m_bAutoPosition != 0);
        break;
    case ID_CROSSHAIR_OFF:
        ui.Enable(!(lp || m2 || slit));
        ui.SetCheck(m2 || !m_bShowCrossHairs);
        break;
    case ID_CROSSHAIR_CENTROID:
    case ID_CROSSHAIR_PEAK:
    case ID_CROSSHAIR_USER:
        ui.Enable(!(lp || m2 || slit));
        // The mode number is the distance from ID_CROSSHAIR_CENTROID, matching OnCrossHairMode.
        ui.SetCheck(m_bShowCrossHairs && !m2 && mode == static_cast<int>(ui.id - ID_CROSSHAIR_CENTROID));
        break;
    case ID_SHOW_BEAMAREA:
        ui.Enable(!lp);
        ui.SetCheck(!lp && m_bShowBeamArea);
        break;
    case ID_SHOW_ENERGYROI:
        ui.Enable(!(lp || m2));
        ui.SetCheck(!(lp || m2) && m_bShowEnergyRoi);
        break;
    case ID_SHOW_SPOTS:
        ui.Enable();
        ui.SetCheck(m_bShowSpots != 0);
        break;
    case ID_SPOT_GRID: ui.Enable(); break;
    case ID_RECORD_AVI:
        ui.Enable();
        ui.SetCheck(m_avi.IsOpen());
        break;
    case ID_SET_BEAMAREA:
        // Beam-area and ROI edits exclude each other: each is disabled while the other's tracker
        // is active.
        ui.Enable(!lp && !m_trackRoi.m_bActive);
        ui.SetCheck(m_trackBeam.m_bActive != 0);
        break;
    case ID_ROI_RECTANGLE:
    case ID_ROI_SQUARE:
    case ID_ROI_ELLIPSE:
    case ID_ROI_CIRCLE: {
        CZelkDoc* doc = GetDocument();
        const bool flat = doc && doc->IsFlatTopAnalysis();
        ui.Enable(!lp && flat && !m2 && !m_trackBeam.m_bActive);
        ui.SetCheck(m_trackRoi.m_bActive && m_trackRoi.m_nShape == static_cast<int>(ui.id - ID_ROI_RECTANGLE));
        break;
    }
    default: break;
    }
}

// ---------------------------------------------------------------- AVI recording

void CLiveView::OnRecordAvi() {
    if (m_avi.IsOpen()) {
        StopAvi();
        return;
    }
    CZelkDoc* doc = GetDocument();
    if (m_aviPath.isEmpty() && doc) {
        // At first the document's name without its three-letter extension; nothing for a new one.
        const QString title = doc->GetTitle();
        // The last four characters are taken off: "scan.dat" becomes "scan".
        if (title != QLatin1String("Untitled")) m_aviPath = title.left(std::max<qsizetype>(0, title.size() - 4));
    }
    vantrel::FileDialogCall call;
    call.save = true;
    call.title = QStringLiteral("Save As");
    call.filters = vantrel::LoadString(IDS_AVI_FILTER);
    call.defaultSuffix = QStringLiteral("avi");
    call.initialPath = m_aviPath;
    const QString path = vantrel::GetFileName(window(), call);
    if (path.isEmpty()) return;
    m_aviPath = path;
    StartAvi(path);
}

bool CLiveView::StartAvi(const QString& path) {
    if (m_avi.IsOpen()) StopAvi();
    if (m_image.isNull()) {
        ShowMessageBox(IDS_AVI_OPEN_ERROR, 0, vantrel::MB_OK);
        return false;
    }
    // The rate is the window's update count, taken as frames per second.
    const CAviWriter::OpenError error = m_avi.Open(path, m_image.width(), m_image.height(), m_nUpdateCount, m_colors);
    unsigned text = 0;
    switch (error) {
    case CAviWriter::OpenError::None: break;
    case CAviWriter::OpenError::File: text = IDS_AVI_OPEN_ERROR; break;
    case CAviWriter::OpenError::Stream: text = IDS_AVI_STREAM_ERROR; break;
    case CAviWriter::OpenError::Format: text = IDS_AVI_FORMAT_ERROR; break;
    }
    if (text) {
        ShowMessageBox(text, 0, vantrel::MB_OK);
        return false;
    }
    // The nearest-colour cache is cleared because the palette may have changed since the last
    // recording.
    m_nearest.clear();
    return true;
}

// True when no recording was open or the file was completed; a message follows a failure.
bool CLiveView::StopAvi() {
    if (!m_avi.IsOpen()) return true;
    if (m_avi.Finish()) return true;
    ShowMessageBox(IDS_AVI_WRITE_ERROR, 0, vantrel::MB_OK);
    return false;
}

// Squared RGB distance, with the lowest index winning a tie; at most 64 colours are cached.
std::uint8_t CLiveView::NearestEntry(QRgb rgb) {
    for (const auto& [colour, entry] : m_nearest)
        if (colour == rgb) return entry;
    int best = 0, bestDistance = 1 << 30;
    for (int i = 0; i < 256; ++i) {
        const QRgb c = m_colors[std::size_t(i)];
        const int dr = qRed(c) - qRed(rgb), dg = qGreen(c) - qGreen(rgb), db = qBlue(c) - qBlue(rgb);
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    const auto entry = static_cast<std::uint8_t>(best);
    // Overlays use a handful of colours; an unbounded list is not needed.
    if (m_nearest.size() < 64) m_nearest.emplace_back(rgb, entry);
    return entry;
}

// A pixel whose colour is the one its count maps to gets that entry directly: divisor 16 and count
// 800 give entry 50. Other pixels (overlays) get the nearest palette colour.
void CLiveView::PaletteFrame(std::vector<std::uint8_t>* out) {
    const int w = m_image.width(), h = m_image.height();
    out->resize(std::size_t(w) * std::size_t(h));
    CZelkDoc* doc = GetDocument();
    const int divisor = CountDivisor(doc ? doc->GetMaxCount() : 0);
    int fw = 0, fh = 0;
    FrameSize(&fw, &fh);
    const bool frameMatches = doc && fw == w && fh == h;
    for (int r = 0; r < h; ++r) {
        const auto* rgb = reinterpret_cast<const QRgb*>(m_image.constScanLine(r));
        std::uint8_t* dst = out->data() + std::size_t(r) * std::size_t(w);
        const std::uint16_t* src = frameMatches ? doc->GetPixelPtr(true, r, 0, nullptr) : nullptr;
        for (int c = 0; c < w; ++c) {
            // The entry the frame's count gives, unless an overlay painted over the pixel.
            const int entry = src ? std::min(src[c] / divisor, 255) : -1;
            if (entry >= 0 && m_colors[std::size_t(entry)] == rgb[c]) dst[c] = static_cast<std::uint8_t>(entry);
            else dst[c] = NearestEntry(rgb[c]);
        }
    }
}

void CLiveView::WriteAviFrame() {
    // A picture that no longer matches the file's size ends the recording.
    if (m_image.isNull() || m_image.width() != m_avi.Width() || m_image.height() != m_avi.Height()) {
        StopAvi();
        ShowMessageBox(IDS_AVI_SIZE_CHANGED, 0, vantrel::MB_OK);
        return;
    }
    PaletteFrame(&m_aviFrame);
    // On failure Finish is called directly, since the write-error message is shown here.
    if (!m_avi.WriteFrame(m_aviFrame.data())) {
        // The frames written before the failure are kept: the file is completed with them.
        m_avi.Finish();
        ShowMessageBox(IDS_AVI_WRITE_ERROR, 0, vantrel::MB_OK);
        return;
    }
    // A file that cannot take another frame ends as a full one does at the frame limit.
    if (m_avi.FrameCount() >= kMaxAviFrames || !m_avi.RoomForFrame()) {
        if (StopAvi()) ShowMessageBox(IDS_AVI_FRAME_LIMIT, 0, vantrel::MB_OK);
    }
}
