#include "views/profile/profileview.h"

#include "framework/commands.h"
#include "framework/datafile.h"
#include "framework/updatecodes.h"
#include "framework/viewframe.h"
#include "framework/zelkdoc.h"
#include "framework/textexport.h"
#include "platform/ui/messagebox.h"
#include "views/common/directpaint.h"
#include "platform/core/stringtable.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygon>
#include <QResizeEvent>
#include <QScreen>
#include <algorithm>
#include <climits>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// The strip at the left and the top of the window that stays outside the panels.
constexpr int kStrip = 10;
// The width in pixels of the column bands by which a panel's changed pixels are invalidated.
constexpr int kChangedBand = 32;
// The rows by which a band's changed rows are rounded out.
constexpr int kChangedRows = 16;
const QColor kGridColor(192, 192, 192);
const QColor kFitColor(0, 0, 255);

// Decades that hold a count range of `range` (at least 1).
int Decades(int range) { return static_cast<int>(std::ceil(std::log10(static_cast<double>(std::max(range, 1))))); }

// Widens each column's rows [topmost, lowest] in `into` to hold the column's rows in `rows`
// (columns of one panel; nothing when they are of another size).
void WidenRows(std::vector<std::array<int, 2>>* into, const std::vector<std::array<int, 2>>& rows) {
    if (rows.size() != into->size()) return;
    for (std::size_t x = 0; x < rows.size(); ++x) {
        (*into)[x][0] = std::min((*into)[x][0], rows[x][0]);
        (*into)[x][1] = std::max((*into)[x][1], rows[x][1]);
    }
}

// The device pixels a rectangle of window pixels covers at `ratio`, within `bounds`.
QRect DeviceRect(const QRect& r, qreal ratio, const QRect& bounds) {
    if (r.isEmpty()) return {};
    if (ratio == 1.0) return r & bounds;
    if (ratio == 2.0) return QRect(r.x() * 2, r.y() * 2, r.width() * 2, r.height() * 2) & bounds;
    const int x0 = int(std::floor(r.left() * ratio)), y0 = int(std::floor(r.top() * ratio));
    const int x1 = int(std::ceil((r.right() + 1) * ratio)), y1 = int(std::ceil((r.bottom() + 1) * ratio));
    return QRect(x0, y0, x1 - x0, y1 - y0) & bounds;
}

// Where a window coordinate falls at `ratio`: the device pixel, and how far into it.
std::pair<int, qreal> DevicePlace(int v, qreal ratio) {
    const qreal d = v * ratio, whole = std::floor(d);
    return {int(whole), d - whole};
}

// Copies the pixels of `rects` from `from` into `to`, pictures of one size and format.
void CopyRects(const QImage& from, QImage* to, const std::vector<QRect>& rects) {
    if (from.size() != to->size() || from.format() != to->format()) return;
    const QRect bounds = from.rect();
    for (const QRect& rect : rects) {
        const QRect r = rect & bounds;
        if (r.isEmpty()) continue;
        const auto stride = std::size_t(from.bytesPerLine() / 4);
        const auto* src = reinterpret_cast<const QRgb*>(from.constBits()) + std::size_t(r.top()) * stride;
        auto* dst = reinterpret_cast<QRgb*>(to->bits()) + std::size_t(r.top()) * stride;
        // A moved line's box is a column or two: a loop of its own, not a copy call per row.
        if (r.width() <= 4) {
            for (int y = r.top(); y <= r.bottom(); ++y, src += stride, dst += stride)
                for (int x = r.left(); x <= r.right(); ++x) dst[x] = src[x];
            continue;
        }
        for (int y = r.top(); y <= r.bottom(); ++y, src += stride, dst += stride)
            std::copy(src + r.left(), src + r.right() + 1, dst + r.left());
    }
}

// Draws `text` with its top-left corner at (x, y), as the plots place their labels.
void DrawTextAt(QPainter& p, int x, int y, const QString& text) {
    p.drawText(x, y + QFontMetrics(p.font()).ascent(), text);
}

// The export's texts carry line feeds; the file has CR LF line ends.
QByteArray ExportBytes(const QString& text) {
    QString t = text;
    t.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return t.toLatin1();
}

} // namespace

void RegisterProfileCommands() {
    static const CommandSpec kSpecs[] = {
        {ID_PROFILE_FIT, "&Fit", nullptr, KeyScope::Main, nullptr, true},
        {ID_PROFILE_NORMALIZE, "&Normalize", nullptr, KeyScope::Main, nullptr, true},
        {ID_PROFILE_PINHOLE, "&Pinhole", nullptr, KeyScope::Main, nullptr, true},
        {ID_PROFILE_SLIT, "&Slit", nullptr, KeyScope::Main, nullptr, true},
        {ID_SCALE_LINEAR, "&Linear", nullptr, KeyScope::Main, nullptr, true},
        {ID_SCALE_LOG, "Lo&garithmic", nullptr, KeyScope::Main, nullptr, true},
    };
    CommandTable::Register(kSpecs);
}

CProfileData::CProfileData()
    : m_nRateCount(0), m_nRateUnit(0), m_nReserved1(1), m_bFit(0), m_bNormalize(0), m_nReserved2(1), m_nSpanUm(1024),
      m_nPadding(0), m_dReserved(0.0), m_bLogScale(0), m_reserved{} {}

// ---------------------------------------------------------------- axis rules

namespace profileaxis {

int TickStep(int spanUm, bool halve, int span0Um, int span1Um) {
    const int s = spanUm;
    int g = s <= 50 ? 1 : s < 200 ? 10 : s < 500 ? 50 : s < 5000 ? 100 : 500;
    while (s / g > 10) g *= 2;
    if (halve && (g >= span0Um || g >= span1Um)) g /= 2;
    // A step of 1 µm is the finest the axis shows; a halved 1 would stop the ticks advancing.
    return std::max(g, 1);
}

int StepWithRoom(int step, int spanUm, int plotPx, int labelPx) {
    if (spanUm <= 0 || plotPx <= 0) return step;
    while (step * 2 <= spanUm && double(step) * plotPx / spanUm < labelPx) step *= 2;
    return step;
}

int FirstTick(int firstUm, int step) {
    const int r = firstUm % step;
    return r < 1 ? -r : step - r;
}

QStringList ValueLabels(bool logScale, int range) {
    QStringList labels;
    if (!logScale) {
        for (int k = 0; k <= 5; ++k) labels << QString::asprintf("%3.1f", k / 5.0);
        return labels;
    }
    const int d = std::max(1, Decades(range));
    for (int k = 0; k <= d; ++k) labels << QString::asprintf("10^%d", k);
    return labels;
}

} // namespace profileaxis

namespace profilecurve {

int RoundHalfAway(double v) {
    // The fraction left after truncation is exact, so a half rounds away from zero as
    // std::lround rounds it.
    const auto t = static_cast<long long>(v);
    const double f = v - static_cast<double>(t);
    return static_cast<int>(f >= 0.5 ? t + 1 : f <= -0.5 ? t - 1 : t);
}

} // namespace profilecurve

namespace profileregion {

QRegion Banded(const std::vector<QRect>& rects) {
    // The bands: the rows between two consecutive tops or bottoms of the rectangles, each
    // holding the runs of columns that the rectangles crossing it cover.
    // Kept between calls: an update makes one region a frame.
    thread_local std::vector<int> ys;
    thread_local std::vector<QRect> byX, out;
    thread_local std::vector<std::pair<int, int>> runs, last; // [left, right) of the band's runs, and the band's before
    ys.clear();
    out.clear();
    last.clear();
    for (const QRect& r : rects) {
        if (r.isEmpty()) continue;
        ys.push_back(r.top());
        ys.push_back(r.bottom() + 1);
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    byX.assign(rects.begin(), rects.end());
    std::sort(byX.begin(), byX.end(), [](const QRect& a, const QRect& b) { return a.left() < b.left(); });
    std::size_t lastStart = 0;
    int lastBottom = 0;
    for (std::size_t k = 0; k + 1 < ys.size(); ++k) {
        const int ya = ys[k], yb = ys[k + 1];
        runs.clear();
        for (const QRect& r : byX) {
            if (r.isEmpty() || r.top() > ya || r.bottom() + 1 < yb) continue;
            if (!runs.empty() && r.left() <= runs.back().second)
                runs.back().second = std::max(runs.back().second, r.right() + 1);
            else runs.emplace_back(r.left(), r.right() + 1);
        }
        if (runs.empty()) continue;
        if (runs == last && lastBottom == ya) {
            // The same runs as the band above: that band grows down.
            for (std::size_t j = lastStart; j < out.size(); ++j) out[j].setBottom(yb - 1);
        } else {
            lastStart = out.size();
            for (const auto& [l, r] : runs) out.emplace_back(l, ya, r - l, yb - ya);
            last = runs;
        }
        lastBottom = yb;
    }
    QRegion region;
    if (!out.empty()) region.setRects(out.data(), int(out.size()));
    return region;
}

} // namespace profileregion

// ---------------------------------------------------------------- the view

CPrflView::CPrflView(QWidget* parent) : CZelkView(WK_RUDUROVFILE, IDD_ZELKVIEW_FORM, parent) {
    // Painting copies the panels over the whole window; nothing is erased first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CPrflView::~CPrflView() = default;

void CPrflView::OnInitialUpdate() {
    if (CViewFrame* frame = GetParentFrame()) {
        static constexpr unsigned kButtons[] = {ID_START_COLLECTION, ID_STOP_COLLECTION, 0, ID_PROFILE_FIT,
                                                ID_PROFILE_NORMALIZE};
        frame->CreateLocalToolBar(IDR_PROFILE, kButtons);
    }
    CreateFonts();
    setWindowTitle(QStringLiteral("Profile - Quorial Inc."));
    CZelkDoc* doc = GetDocument();
    m_nRateCount = doc ? doc->GetMaxUpdateRate() : 0;
    m_nRateUnit = 0;
    UpdateSpan();
    LayoutPanels();
    CreatePanelBitmaps();
    DrawPanels();
    if (doc && doc->GetGlobalDataCollection()) OnDataCollection();
    SyncLocalToolBar();
    CZelkView::OnInitialUpdate();
}

void CPrflView::HandleUpdate(unsigned code) {
    CZelkDoc* doc = GetDocument();
    switch (code) {
    case WM_SETTINGSCHANGED:
        m_bCollect = 0;
        if (doc && m_nRateUnit == 0) m_nRateCount = std::min(m_nRateCount, doc->GetMaxUpdateRate());
        [[fallthrough]];
    case WM_NEWDATA:
    case WM_ANALYSISCHANGED:
        UpdateSpan();
        LayoutPanels();
        Redraw();
        break;
    case WM_BEAMAREACHANGED:
        UpdateSpan();
        LayoutPanels();
        CreatePanelBitmaps();
        Redraw();
        break;
    default: break;
    }
}

void CPrflView::OnUpdate(CZelkView* sender, std::intptr_t hint) {
    HandleUpdate(HintCode(hint));
    CZelkView::OnUpdate(sender, hint);
}

std::intptr_t CPrflView::OnMessage(unsigned code, std::uintptr_t /*wParam*/, std::intptr_t /*lParam*/) {
    HandleUpdate(code);
    return 0;
}

void CPrflView::Redraw() {
    // While the view base handles a size change the panels still have their old size; they are
    // drawn once the new layout stands.
    if (m_bSizing) return;
    DrawPanels();
    SyncLocalToolBar();
    // New data move the curves and leave the axes: only the columns the curves left or reached
    // are painted again.
    if (m_panelImage[0].isNull() && m_panelImage[1].isNull()) CZelkView::Redraw();
    else if (!IsIconic() && !m_changed.isEmpty()) update(m_changed);
}

void CPrflView::ApplyCollection() {
    CZelkDoc* doc = GetDocument();
    if (!doc) return;
    doc->UnregisterUpdateClient(this);
    unsigned ms = 0;
    if (m_bCollect && UpdateIntervalMs(m_nRateCount, m_nRateUnit, &ms) && !doc->RegisterUpdateClient(true, ms, this))
        m_bCollect = 0;
    SyncLocalToolBar();
}

bool CPrflView::SaveSection(DataFileContext* ctx) {
    if (!CZelkView::SaveSection(ctx)) return false;
    CProfileData record = *this;
    record.m_nReserved1 = 1;
    record.m_nReserved2 = 1;
    record.m_nPadding = 0;
    record.m_dReserved = 0.0;
    std::fill(std::begin(record.m_reserved), std::end(record.m_reserved), std::uint8_t{0});
    return CDataCrc16::WriteRecord(ctx, record) != 0;
}

std::optional<ViewSectionRecord<CProfileData>> ReadProfileSection(DataFileContext* ctx,
                                                                  const ViewSectionRecord<CProfileData>& current) {
    ViewSectionRecord<CProfileData> read = current;
    if (!ReadViewBase(ctx, current.base, &read.base)) return std::nullopt;
    if (CDataCrc16::ReadRecord(ctx, read.record) == 0) return std::nullopt;
    return read;
}

bool CPrflView::LoadSection(DataFileContext* ctx) {
    // The whole section is read before the window takes any of it: a damaged one costs no
    // resize and changes nothing.
    const auto read = ReadProfileSection(ctx, {*this, *this});
    if (!read) return false;
    ApplyViewBase(read->base);
    static_cast<CProfileData&>(*this) = read->record;
    RestorePlacement();
    LayoutPanels();
    CreatePanelBitmaps();
    Redraw();
    return true;
}

bool CPrflView::ExportText(const QString& path) {
    // The export's file name must have an extension (looked for in the name, not the folders).
    if (!QFileInfo(path).fileName().contains(u'.')) return false;
    CZelkDoc* doc = GetDocument();
    if (!doc) return false;
    QByteArray out = ExportBytes(
        vantrel::LoadString(IDS_PROFILE_EXPORT) + vantrel::LoadString(IDS_PROFILE_CENTROID1) +
        QString::asprintf("%.2f", double(doc->GetCentroidUm(0))) + vantrel::LoadString(IDS_PROFILE_CENTROID2) +
        QString::asprintf("%.2f", double(doc->GetCentroidUm(1))) + vantrel::LoadString(IDS_PROFILE_PEAK) +
        QString::asprintf("%.2f", double(doc->GetPeakValue())) + QStringLiteral("\n"));
    const std::array<const std::int16_t*, 2> profile = {doc->GetProfile(0), doc->GetProfile(1)};
    const std::array<int, 2> length = {profile[0] ? doc->GetProfileLength(0) : 0,
                                       profile[1] ? doc->GetProfileLength(1) : 0};
    const int n = std::max(doc->GetProfileLength(0), doc->GetProfileLength(1));
    // Past the end of the shorter profile the document has no value: that field stays empty.
    auto field = [&](int axis, int i) {
        return i < length[static_cast<std::size_t>(axis)]
                   ? QByteArray::number(profile[static_cast<std::size_t>(axis)][i])
                   : QByteArray();
    };
    for (int i = 0; i < n - 1; ++i) out += field(0, i) + ',' + field(1, i) + "\r\n";
    return AppendExportText(*this, path, out);
}

// ---------------------------------------------------------------- commands

void CPrflView::OnProfileTiming() {
    const auto rate = AskUpdateRate({m_nRateCount, m_nRateUnit});
    if (!rate) return;
    m_nRateCount = rate->nCount;
    m_nRateUnit = rate->nUnit;
    if (m_bCollect) ApplyCollection();
}

bool CPrflView::OnCommand(unsigned id) {
    CZelkDoc* doc = GetDocument();
    switch (id) {
    case ID_TIMING: OnProfileTiming(); return true;
    case ID_PROFILE_FIT: m_bFit = m_bFit ? 0 : 1; break;
    case ID_PROFILE_NORMALIZE: m_bNormalize = m_bNormalize ? 0 : 1; break;
    case ID_PROFILE_PINHOLE:
    case ID_PROFILE_SLIT:
        if (doc) doc->SetProfileType(id == ID_PROFILE_SLIT ? 1 : 0);
        break;
    case ID_SCALE_LINEAR: m_bLogScale = 0; break;
    case ID_SCALE_LOG: m_bLogScale = 1; break;
    case ID_RESOLUTION_HIGH:
    case ID_RESOLUTION_MEDIUM:
    case ID_RESOLUTION_LOW: return false; // the profile window has no resolution setting
    default: return CZelkView::OnCommand(id);
    }
    Redraw();
    return true;
}

bool CPrflView::OnUpdateCommand(CCmdUI& ui) {
    CZelkDoc* doc = GetDocument();
    const int type = doc ? doc->GetProfileType() : 0;
    switch (ui.id) {
    case ID_PROFILE_FIT:
        ui.Enable(doc && doc->GetGaussianFit() == 1);
        ui.SetCheck(m_bFit != 0);
        return true;
    case ID_PROFILE_NORMALIZE:
        if (m_bLogScale) {
            ui.Enable(false);
            ui.SetCheck(false);
        } else if (type == 1) {
            ui.Enable(false);
            ui.SetCheck(true);
        } else {
            ui.Enable();
            ui.SetCheck(m_bNormalize != 0);
        }
        return true;
    case ID_PROFILE_PINHOLE:
    case ID_PROFILE_SLIT:
        ui.Enable();
        ui.SetCheck(type == (ui.id == ID_PROFILE_SLIT ? 1 : 0));
        return true;
    case ID_SCALE_LINEAR:
    case ID_SCALE_LOG:
        ui.Enable();
        ui.SetCheck((m_bLogScale != 0) == (ui.id == ID_SCALE_LOG));
        return true;
    case ID_RESOLUTION_HIGH:
    case ID_RESOLUTION_MEDIUM:
    case ID_RESOLUTION_LOW: return false;
    default: return CZelkView::OnUpdateCommand(ui);
    }
}

std::vector<MenuEntry> CPrflView::GetOptionsMenu() const {
    using M = MenuEntry;
    return {M::Cmd(ID_DATA_COLLECTION),
            M::Cmd(ID_TIMING),
            M::Sep(),
            M::Cmd(ID_PROFILE_FIT),
            M::Cmd(ID_PROFILE_NORMALIZE),
            M::Sep(),
            M::Cmd(ID_PROFILE_PINHOLE),
            M::Cmd(ID_PROFILE_SLIT),
            M::Sep(),
            M::Cmd(ID_SCALE_LINEAR),
            M::Cmd(ID_SCALE_LOG)};
}

void CPrflView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::RightButton) return CZelkView::mouseReleaseEvent(event);
    QMenu* menu = CreateContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPosition().toPoint());
}

// ---------------------------------------------------------------- layout

void CPrflView::UpdateSpan() {
    if (CZelkDoc* doc = GetDocument()) {
        const std::uint16_t span0 = doc->GetProfileSpanUm(0);
        const std::uint16_t span1 = doc->GetProfileSpanUm(1);
        m_nSpanUm = span0 > span1 ? span0 : span1;
    }
    CreateFonts();
}

void CPrflView::CreateFonts() {
    // The fonts are described by cell height and weight; the toolkit finds the nearest face
    // the system has, so a font is always made. The description never changes: once made,
    // the same fonts serve every update.
    if (m_axisFont && m_titleFont) return;
    QFont axis(QStringLiteral("Small Fonts"));
    axis.setPixelSize(10);
    axis.setWeight(QFont::Bold);
    QFont title(QStringLiteral("Arial"));
    title.setPixelSize(15);
    title.setWeight(QFont::Bold);
    m_axisFont = axis;
    m_titleFont = title;
    const QFontMetrics fm(axis);
    m_nAxisMaxWidth = fm.maxWidth();
    m_nAxisHeight = fm.height();
    m_nLabelGap = fm.horizontalAdvance(QStringLiteral("00"));
}

void CPrflView::LayoutPanels() {
    if (!m_axisFont) return;
    m_nLeftMargin = 3 * m_nAxisMaxWidth;
    m_nBottomMargin = m_nAxisHeight * 15 / 10;
    const int left = 0, top = 0, right = width(), bottom = height();
    const int h = bottom - (top + kStrip);
    RECT p0{left + kStrip, top + kStrip, right, top + kStrip + h / 2};
    RECT p1{p0.left, p0.bottom, p0.right, p0.bottom + (p0.bottom - p0.top)};
    p0.bottom += h % 2;
    p1.bottom += h % 2;
    m_rcPanel = {p0, p1};
    m_nPlotWidth = (p0.right - p0.left) - m_nLeftMargin;
    m_nPlotBottom = (p0.bottom - p0.top) - m_nBottomMargin;
}

void CPrflView::CreatePanelBitmaps() {
    const qreal ratio = devicePixelRatioF();
    for (std::size_t i = 0; i < 2; ++i) {
        const RECT& r = m_rcPanel[i];
        // A panel never needs more pixels than the screen has.
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QSize most = screen ? screen->size() : QSize(4096, 4096);
        const int w = std::min<int>(r.right - r.left, most.width());
        const int h = std::min<int>(r.bottom - r.top, most.height());
        // The pictures hold the device's pixels: at a device pixel ratio of 2 a window pixel is
        // four of them, and the plot is drawn that sharp.
        const QSize pixels(int(std::ceil(w * ratio)), int(std::ceil(h * ratio)));
        m_panelImage[i] = (w > 0 && h > 0) ? QImage(pixels, QImage::Format_RGB32) : QImage();
        m_panelImage[i].setDevicePixelRatio(ratio);
        // The fixed parts are drawn again at the new size.
        m_fixedDrawn[i] = false;
        m_panelBase[i] = QImage();
        m_panelFixed[i] = QImage();
        m_curveColumns[i].clear();
    }
    if (ratio != m_dInkRatio) {
        m_texts.clear();
        m_gridProbes.clear();
        m_dInkRatio = ratio;
    }
}

CPrflView::FixedKey CPrflView::MakeFixedKey(int axis) const {
    FixedKey k;
    const QImage& image = m_panelImage[static_cast<std::size_t>(axis)];
    k.width = image.width();
    k.height = image.height();
    k.ratio = image.devicePixelRatio();
    k.leftMargin = m_nLeftMargin;
    k.bottomMargin = m_nBottomMargin;
    k.logScale = m_bLogScale != 0;
    k.fonts = m_axisFont.has_value();
    k.spanUm = m_nSpanUm;
    CZelkDoc* doc = GetDocument();
    if (!doc) return k;
    k.valueRange = doc->GetMaxCount() - doc->GetMinCount();
    k.elliptic = doc->GetEllipticAnalysis();
    if (m_nSpanUm > 4 && m_axisFont) {
        const PositionTicks t = PositionAxisTicks(axis);
        k.originUm = t.originUm;
        k.firstUm = t.firstUm;
        k.stepUm = t.stepUm;
    }
    return k;
}

int CPrflView::PanelTop(std::size_t i) const { return kStrip + (i == 0 ? 0 : m_rcPanel[0].bottom - m_rcPanel[0].top); }

void CPrflView::AddChangedColumns(std::size_t i) {
    const qreal ratio = m_panelImage[i].devicePixelRatio();
    const int w = int(m_panelImage[i].width() / ratio), h = int(m_panelImage[i].height() / ratio), top = PanelTop(i);
    const int columns = std::min(w, int(m_columnSpan.size()));
    // Between whole ratios a window pixel's edge may fall inside a device pixel: one pixel more
    // on every side makes sure the device pixels the pictures changed are all painted.
    const int more = ratio == std::floor(ratio) ? 0 : 1;
    for (int left = 0; left < columns; left += kChangedBand) {
        std::array<int, 2> s{h, -1};
        for (int x = left; x < std::min(columns, left + kChangedBand); ++x) {
            s[0] = std::min(s[0], m_columnSpan[std::size_t(x)][0]);
            s[1] = std::max(s[1], m_columnSpan[std::size_t(x)][1]);
        }
        if (s[1] < s[0]) continue;
        // The band's rows widened to whole steps of kChangedRows: bands then share their tops and
        // bottoms, and the region has few rectangles, each of which painting clips to.
        const int y0 = std::max(0, s[0] / kChangedRows * kChangedRows - more);
        const int y1 = std::min(h, (s[1] / kChangedRows + 1) * kChangedRows + more);
        const int x0 = std::max(0, left - more), x1 = std::min(w, left + kChangedBand + more);
        m_changedRects.emplace_back(kStrip + x0, top + y0, x1 - x0, y1 - y0);
    }
}

void CPrflView::CurveColumns(const std::vector<QPoint>& points, std::vector<std::array<int, 2>>* columns) {
    // Each segment's box, a pixel larger on every side: the painter's one-pixel line through
    // its ends, its caps included, stays inside it at any ratio.
    const int w = int(columns->size());
    for (std::size_t k = 0; k < points.size(); ++k) {
        const QPoint a = points[k], b = k + 1 < points.size() ? points[k + 1] : a;
        const int x0 = std::max(std::min(a.x(), b.x()) - 1, 0), x1 = std::min(std::max(a.x(), b.x()) + 1, w - 1);
        const int y0 = std::min(a.y(), b.y()) - 1, y1 = std::max(a.y(), b.y()) + 1;
        for (int x = x0; x <= x1; ++x) {
            auto& c = (*columns)[std::size_t(x)];
            c[0] = std::min(c[0], y0);
            c[1] = std::max(c[1], y1);
        }
    }
}

void CPrflView::ColumnRects(std::size_t i, const std::vector<std::array<int, 2>>& columns,
                            std::vector<QRect>* out) const {
    // Bands of a few columns, each from the topmost to the lowest row any of them reaches, in
    // the picture's pixels.
    constexpr int kBand = 8;
    const QImage& image = m_panelImage[i];
    const qreal ratio = image.devicePixelRatio();
    const QRect bounds = image.rect();
    const int n = int(columns.size());
    for (int left = 0; left < n; left += kBand) {
        int y0 = INT_MAX, y1 = INT_MIN;
        for (int x = left; x < std::min(n, left + kBand); ++x) {
            y0 = std::min(y0, columns[std::size_t(x)][0]);
            y1 = std::max(y1, columns[std::size_t(x)][1]);
        }
        if (y1 < y0) continue;
        const QRect r = DeviceRect(QRect(left, y0, std::min(kBand, n - left), y1 - y0 + 1), ratio, bounds);
        if (!r.isEmpty()) out->push_back(r);
    }
}

void CPrflView::DrawPanels() {
    CZelkDoc* doc = GetDocument();
    m_changedRects.clear();
    if (!m_panelImage[0].isNull() && m_panelImage[0].devicePixelRatio() != devicePixelRatioF()) CreatePanelBitmaps();
    for (std::size_t i = 0; i < 2; ++i) {
        const int axis = static_cast<int>(i);
        QImage& image = m_panelImage[i];
        if (image.isNull()) continue;
        const qreal ratio = image.devicePixelRatio();
        const int w = int(image.width() / ratio), h = int(image.height() / ratio);
        const FixedKey key = MakeFixedKey(axis);
        // The window rows of each column that change: where the old curves lay, where the fixed
        // parts changed and where the new curves reach.
        m_columnSpan.assign(std::size_t(w), {h, -1});
        // The pixels the picture gets back from the fixed parts: where the old curves lay.
        m_restore.clear();
        if (m_curveColumns[i].size() == std::size_t(w)) {
            ColumnRects(i, m_curveColumns[i], &m_restore);
            WidenRows(&m_columnSpan, m_curveColumns[i]);
        }
        bool whole = false;
        if (!m_fixedDrawn[i] || !(key == m_fixedKey[i])) {
            // The frame and the value axis are drawn again only when they change; the position
            // axis, which moves with the centroid, is drawn over them.
            QImage& base = m_panelBase[i];
            const FixedKey baseKey = BaseKey(key);
            const bool baseKept =
                m_fixedDrawn[i] && !base.isNull() && baseKey == m_baseKey[i] && image.size() == base.size();
            if (!baseKept) {
                base = QImage(image.size(), QImage::Format_RGB32);
                base.setDevicePixelRatio(ratio);
                base.fill(Qt::white);
                {
                    QPainter p(&base);
                    DrawFrameAndValueAxis(p);
                }
                m_baseKey[i] = baseKey;
            }
            whole = !baseKept || m_panelFixed[i].size() != base.size();
            DrawPositionAxis(i, axis, whole);
            m_fixedKey[i] = key;
            m_fixedDrawn[i] = true;
        }
        if (whole) {
            // Both pictures share one layout (same size, same stride).
            std::memcpy(image.bits(), m_panelFixed[i].constBits(), std::size_t(image.sizeInBytes()));
            m_changedRects.emplace_back(kStrip, PanelTop(i), w, h);
        } else {
            // The old curves go, and the parts of the position axis that changed come.
            for (const QRect& r : m_axisChanged) {
                m_restore.push_back(r);
                const int x0 = int(std::floor(r.left() / ratio)), x1 = int(std::ceil((r.right() + 1) / ratio));
                const int y0 = int(std::floor(r.top() / ratio)), y1 = int(std::ceil((r.bottom() + 1) / ratio)) - 1;
                for (int x = std::max(x0, 0); x < std::min(x1, w); ++x) {
                    auto& s = m_columnSpan[std::size_t(x)];
                    s[0] = std::min(s[0], y0);
                    s[1] = std::max(s[1], y1);
                }
            }
            CopyRects(m_panelFixed[i], &image, m_restore);
        }
        m_curveColumns[i].assign(std::size_t(w), {h, -1});
        const int n = doc ? doc->GetProfileLength(axis) : 0;
        const std::int16_t* profile = doc ? doc->GetProfile(axis) : nullptr;
        if (n <= 0 || !profile) {
            AddChangedColumns(i);
            continue;
        }
        CurvePoints(profile, n, axis, &m_points);
        CurveColumns(m_points, &m_curveColumns[i]);
        bool fit = false;
        if (m_bFit) {
            m_fit.assign(static_cast<std::size_t>(n) + 1, 0);
            fit = doc->GetGaussFitProfile(axis, m_fit.data(), n);
        }
        DrawCurve(i, m_points, qRgb(0, 0, 0));
        // The position axis's grid lines stand over the profile: where the profile crossed them
        // they show again what the fixed parts show there.
        m_drawn.clear();
        ColumnRects(i, m_curveColumns[i], &m_drawn);
        PutBackGridLines(i, m_drawn);
        if (fit) {
            CurvePoints(m_fit.data(), n, axis, &m_points);
            CurveColumns(m_points, &m_curveColumns[i]);
            DrawCurve(i, m_points, kFitColor.rgb());
        }
        WidenRows(&m_columnSpan, m_curveColumns[i]);
        AddChangedColumns(i);
    }
    m_changed = profileregion::Banded(m_changedRects);
}

void CPrflView::DrawCurve(std::size_t i, const std::vector<QPoint>& points, QRgb colour) {
    QImage& image = m_panelImage[i];
    const qreal ratio = image.devicePixelRatio();
    if (ratio != std::floor(ratio) || ratio > 8) {
        // Between whole ratios the points fall inside device pixels: the painter draws them.
        QPainter p(&image);
        p.setPen(QPen(QColor::fromRgb(colour), 0));
        p.drawPolyline(points.data(), int(points.size()));
        return;
    }
    // At a whole ratio every point lies on a device pixel, and the line's pixels are set here as
    // the painter's one-pixel pen sets them: laying the line out in the painter costs several
    // times as much for the thousand short segments of a profile.
    const int k = int(ratio);
    m_devicePoints.resize(points.size());
    for (std::size_t j = 0; j < points.size(); ++j) m_devicePoints[j] = points[j] * k;
    const int w = image.width(), h = image.height();
    const auto stride = std::size_t(image.bytesPerLine() / 4);
    auto* out = reinterpret_cast<QRgb*>(image.bits());
    profilecurve::Rasterize(m_devicePoints.data(), int(m_devicePoints.size()), [&](int x, int y) {
        if (x >= 0 && y >= 0 && x < w && y < h) out[std::size_t(y) * stride + std::size_t(x)] = colour;
    });
}

void CPrflView::PutBackGridLines(std::size_t i, const std::vector<QRect>& rects) {
    const QImage& fixed = m_panelFixed[i];
    QImage& image = m_panelImage[i];
    const std::vector<int>& columns = m_gridColumns[i];
    const auto [top, bottom] = m_gridRows[i];
    if (columns.empty() || fixed.size() != image.size()) return;
    const auto stride = std::size_t(image.bytesPerLine() / 4);
    auto* out = reinterpret_cast<QRgb*>(image.bits());
    const auto* from = reinterpret_cast<const QRgb*>(fixed.constBits());
    for (const QRect& r : rects) {
        const int y0 = std::max(r.top(), top), y1 = std::min(r.bottom(), bottom);
        if (y1 < y0) continue;
        for (auto c = std::lower_bound(columns.begin(), columns.end(), r.left()); c != columns.end() && *c <= r.right();
             ++c)
            for (int y = y0; y <= y1; ++y)
                out[std::size_t(y) * stride + std::size_t(*c)] = from[std::size_t(y) * stride + std::size_t(*c)];
    }
}

// ---------------------------------------------------------------- drawing

int CPrflView::LongerLength() const {
    CZelkDoc* doc = GetDocument();
    if (!doc) return 0;
    const std::uint16_t n0 = doc->GetProfileLength(0), n1 = doc->GetProfileLength(1);
    return n0 > n1 ? n0 : n1;
}

int CPrflView::LinearRange(int axis) const {
    CZelkDoc* doc = GetDocument();
    int r = 0;
    if (doc->GetProfileType() == 1) r = doc->GetMaxCount();
    else if (m_bNormalize) r = doc->GetPeakValueAxis(axis) - doc->GetBaseline(axis);
    else r = doc->GetMaxCount() - doc->GetBaseline(axis);
    // A peak at the baseline (or a baseline above full scale) leaves no range to scale by:
    // the plot then spans one count.
    return std::max(r, 1);
}

void CPrflView::CurvePoints(const std::int16_t* values, int n, int axis, std::vector<QPoint>* out) const {
    CZelkDoc* doc = GetDocument();
    out->clear();
    const int N = LongerLength();
    if (n <= 0 || N <= 0 || !doc) return;
    out->resize(static_cast<std::size_t>(n));
    QPoint* points = out->data();
    const int lm = m_nLeftMargin, pb = m_nPlotBottom, pw = m_nPlotWidth, bm = m_nBottomMargin;
    if (!m_bLogScale) {
        const int r = LinearRange(axis);
        const double sx = double(pw) / N, sy = double(pb - bm) / (r + 1);
        for (int i = 0; i < n; ++i) {
            const int v = std::clamp<int>(values[i], 0, r - 1);
            points[i] = QPoint(lm + profilecurve::RoundHalfAway(i * sx), pb - 1 - profilecurve::RoundHalfAway(v * sy));
        }
    } else {
        const int range = std::max(doc->GetMaxCount() - doc->GetBaseline(axis), 1);
        const int d = Decades(range);
        const double top = std::pow(10.0, d);
        for (int i = 0; i < n; ++i) {
            const int x = static_cast<int>(double(i) * pw / N + lm);
            int y = pb;
            if (values[i] >= 1 && d > 0) {
                const double v = std::min<double>(values[i], top - 1);
                y = static_cast<int>(pb - (pb - bm) * std::log10(v) / d);
            }
            points[i] = QPoint(x, y);
        }
    }
}

CPrflView::FixedKey CPrflView::BaseKey(FixedKey key) {
    key.elliptic = false;
    key.spanUm = key.originUm = key.firstUm = key.stepUm = 0;
    return key;
}

void CPrflView::DrawFrameAndValueAxis(QPainter& p) {
    const int lm = m_nLeftMargin, pb = m_nPlotBottom, pw = m_nPlotWidth, bm = m_nBottomMargin;
    p.save();
    p.setPen(QPen(Qt::black, 0));
    p.setBrush(Qt::white);
    if (pw > 1 && pb - bm > 1) p.drawRect(lm, bm, pw - 1, pb - bm - 1);
    p.setBrush(Qt::NoBrush);
    DrawValueAxis(p);
    p.restore();
}

void CPrflView::DrawValueAxis(QPainter& p) {
    if (!m_axisFont) return;
    CZelkDoc* doc = GetDocument();
    const int lm = m_nLeftMargin, pb = m_nPlotBottom, pw = m_nPlotWidth, bm = m_nBottomMargin;
    p.save();
    p.setFont(*m_axisFont);
    const QPen black(Qt::black, 0), grid(kGridColor, 0);
    const bool log = m_bLogScale != 0;
    const QStringList labels = profileaxis::ValueLabels(log, doc ? doc->GetMaxCount() - doc->GetMinCount() : 1);
    const int d = static_cast<int>(labels.size()) - 1;
    const int step = (pb - bm) / d;
    for (int k = 0; k <= d; ++k) {
        const int y = pb - k * step;
        p.setPen(black);
        DrawTextAt(p, 0, k == 0 ? pb - bm / 5 : y - (log ? bm / d : bm / 5), labels[k]);
        if (k == 0) continue;
        if (k < d) p.drawLine(lm - lm / 5, y, lm, y);
        if (k < d || log) {
            p.setPen(grid);
            p.drawLine(lm, y, lm + pw, y);
        }
    }
    p.restore();
}

CPrflView::PositionTicks CPrflView::PositionAxisTicks(int axis) const {
    CZelkDoc* doc = GetDocument();
    const int s = m_nSpanUm, pw = m_nPlotWidth;
    PositionTicks t;
    const bool halve = doc->IsImageDocument() && doc->GetProfileLength(0) > 0 && doc->GetProfileLength(1) > 0;
    t.originUm = static_cast<int>(doc->GetProfileStepUm(axis) * -float(doc->GetProfileCenter(axis)));
    // A narrow window gets fewer labels rather than labels run together: the widest label of
    // the axis (its ends), with a gap of two digits, sets the room a tick needs.
    const int labelPx = std::max(LabelWidth(t.originUm), LabelWidth(t.originUm + s)) + m_nLabelGap;
    t.stepUm = profileaxis::StepWithRoom(
        profileaxis::TickStep(s, halve, doc->GetProfileSpanUm(0), doc->GetProfileSpanUm(1)), s, pw, labelPx);
    t.firstUm = profileaxis::FirstTick(t.originUm, t.stepUm);
    t.firstLabel = t.originUm + t.firstUm;
    return t;
}

int CPrflView::LabelWidth(int value) const {
    // Laying a label out takes longer than drawing the panel's curves: the widths of the
    // labels the axis ends had lately are kept.
    for (const auto& [v, px] : m_labelWidths)
        if (v == value && px >= 0) return px;
    const int px = QFontMetrics(*m_axisFont).horizontalAdvance(QString::number(value));
    m_labelWidths[m_nNextLabelWidth] = {value, px};
    m_nNextLabelWidth = (m_nNextLabelWidth + 1) % m_labelWidths.size();
    return px;
}

QString CPrflView::ShownText(int font, int value, const QString& text) {
    return font == 0 ? QString::number(value) : text;
}

const CPrflView::TextInk& CPrflView::KeptText(int font, int value, const QString& text, QPointF phase) {
    for (const TextInk& t : m_texts)
        if (t.font == font && t.value == value && t.phase == phase && t.text == text) return t;
    const QFont& f = font == 0 ? *m_axisFont : *m_titleFont;
    const QString shown = ShownText(font, value, text);
    const QFontMetrics fm(f);
    // Room around the text for glyphs that reach past their advance or their line.
    const int pad = fm.height();
    TextInk ink;
    ink.font = font;
    ink.value = value;
    ink.text = text;
    ink.phase = phase;
    // The text drawn over white at `ratio` device pixels a window pixel, its top-left corner
    // `phase` into a device pixel: the pixels it sets from that device pixel, and their box.
    const auto draw = [&](qreal ratio, QPointF at, std::vector<TextInk::Pixel>* pixels) {
        QImage image(int(std::ceil((fm.horizontalAdvance(shown) + 2 * pad) * ratio)) + 2,
                     int(std::ceil((fm.height() + 2 * pad) * ratio)) + 2, QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::white);
        const int origin = int(std::ceil(pad * ratio));
        {
            QPainter p(&image);
            p.setPen(QPen(Qt::black, 0));
            p.setFont(f);
            p.drawText(QPointF((origin + at.x()) / ratio, (origin + at.y()) / ratio + fm.ascent()), shown);
        }
        QRect box;
        for (int y = 0; y < image.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if (row[x] != 0xFFFFFFFFu) {
                    box |= QRect(x - origin, y - origin, 1, 1);
                    if (pixels) pixels->push_back({x - origin, y - origin, row[x]});
                }
        }
        return box;
    };
    ink.box = draw(1.0, {}, m_dInkRatio == 1.0 ? &ink.pixels : nullptr);
    ink.deviceBox = m_dInkRatio == 1.0 ? ink.box : draw(m_dInkRatio, phase, &ink.pixels);
    m_texts.push_back(std::move(ink));
    return m_texts.back();
}

void CPrflView::PositionAxisElements(std::size_t i, int axis, std::vector<AxisElement>* out) {
    out->clear();
    CZelkDoc* doc = GetDocument();
    const int s = m_nSpanUm;
    if (!doc || s <= 4 || !m_axisFont) return;
    const int lm = m_nLeftMargin, pb = m_nPlotBottom, pw = m_nPlotWidth, bm = m_nBottomMargin;
    const qreal ratio = m_panelImage[i].devicePixelRatio();
    const QRect bounds = m_panelImage[i].rect();
    // A few steps and origins give few labels; a kept set grown past them starts again (before
    // the parts of an axis point at them).
    if (m_texts.size() >= 64) m_texts.clear();
    // x in µm from the first sample, y in pixels upwards from the axis line.
    auto X = [&](int t) { return lm + static_cast<int>(std::lround(double(t) * pw / s)); };
    auto Y = [&](int y) { return pb - 1 - y; };
    const PositionTicks ticks = PositionAxisTicks(axis);
    const int g = ticks.stepUm;
    int t = ticks.firstUm;
    int label = ticks.firstLabel;
    // A text's place and the device pixels drawing it may touch.
    auto textAt = [&](int font, int value, const QString& text, int x, int y) {
        // A label at a tick near the panel's right edge would be cut off there ("64(" for
        // "640"): it ends at the edge instead.
        if (font == 0) {
            const QRect box = KeptText(font, value, text, {}).box;
            x = std::max(0, std::min(x, lm + pw - (box.x() + box.width() + 1)));
        }
        const auto [cx, fx] = DevicePlace(x, ratio);
        const auto [cy, fy] = DevicePlace(y, ratio);
        const TextInk& ink = KeptText(font, value, text, QPointF(fx, fy));
        // Its box with the pixels around it that its glyphs' edges may reach.
        out->push_back({font == 0 ? AxisElement::kLabel : AxisElement::kTitle, x, y, value, text,
                        ink.deviceBox.adjusted(-1, -1, 1, 1).translated(cx, cy) & bounds, &ink});
    };
    const int lineTop = std::min({Y(0), Y(pb - bm), Y(lm / 5)}), lineBottom = std::max({Y(0), Y(pb - bm), Y(lm / 5)});
    for (; t <= s; t += g, label += g) {
        const int x = X(t);
        // The device pixels of the grid line and the tick mark, as the painter sets them.
        QRect rect;
        for (const int end : {Y(pb - bm), Y(lm / 5)}) {
            int shift = 0;
            const GridProbe& line = GridLinePixels(ratio, x, Y(0), end, &shift);
            if (!line.columns.empty())
                rect |= QRect(QPoint(line.columns.front() + shift, line.top),
                              QPoint(line.columns.back() + shift, line.bottom));
        }
        if (rect.isEmpty()) rect = DeviceRect(QRect(x - 1, lineTop - 1, 3, lineBottom - lineTop + 3), ratio, bounds);
        out->push_back({AxisElement::kLine, x, 0, 0, {}, rect & bounds, nullptr});
        textAt(0, label, {}, x, Y(-1));
    }
    unsigned title = axis == 0 ? IDS_AXIS_HORIZONTAL : IDS_AXIS_VERTICAL;
    if (doc->GetEllipticAnalysis()) title = axis == 0 ? IDS_AXIS_MAJOR : IDS_AXIS_MINOR;
    textAt(1, 0, vantrel::LoadString(title), X(0), Y(pb));
}

void CPrflView::DrawAxisElement(QPainter& p, const AxisElement& e) const {
    const int pb = m_nPlotBottom, bm = m_nBottomMargin, lm = m_nLeftMargin;
    auto Y = [&](int y) { return pb - 1 - y; };
    if (e.kind == AxisElement::kLine) {
        p.setPen(QPen(kGridColor, 0));
        p.drawLine(e.x, Y(0), e.x, Y(pb - bm));
        p.setPen(QPen(Qt::black, 0));
        p.drawLine(e.x, Y(0), e.x, Y(lm / 5));
        return;
    }
    const int font = e.kind == AxisElement::kLabel ? 0 : 1;
    p.setPen(QPen(Qt::black, 0));
    p.setFont(font == 0 ? *m_axisFont : *m_titleFont);
    DrawTextAt(p, e.x, e.y, ShownText(font, e.value, e.text));
}

const CPrflView::GridProbe& CPrflView::GridLinePixels(qreal ratio, int x, int y0, int y1, int* shift) {
    // The device pixels of a line depend on where its column falls within a device pixel: a
    // column that many whole window pixels to the left, which lands on as many whole device
    // pixels, shows the same.
    int period = 0;
    for (int k = 1; k <= 8 && !period; ++k)
        if (k * ratio == std::floor(k * ratio)) period = k;
    const int at = period ? x % period + period : x;
    *shift = int((x - at) * ratio);
    for (const GridProbe& g : m_gridProbes)
        if (g.ratio == ratio && g.x == at && g.y0 == y0 && g.y1 == y1) return g;
    if (m_gridProbes.size() >= 16) m_gridProbes.clear();
    GridProbe g{ratio, at, y0, y1, {}, INT_MAX, INT_MIN};
    QImage probe(int(std::ceil((at + 3) * ratio)), int(std::ceil((std::max(y0, y1) + 3) * ratio)),
                 QImage::Format_RGB32);
    probe.setDevicePixelRatio(ratio);
    probe.fill(Qt::white);
    {
        QPainter p(&probe);
        p.setPen(QPen(Qt::black, 0));
        p.drawLine(at, y0, at, y1);
    }
    for (int c = 0; c < probe.width(); ++c) {
        bool set = false;
        for (int y = 0; y < probe.height(); ++y)
            if (probe.pixel(c, y) != 0xFFFFFFFFu) {
                set = true;
                g.top = std::min(g.top, y);
                g.bottom = std::max(g.bottom, y);
            }
        if (set) g.columns.push_back(c);
    }
    m_gridProbes.push_back(std::move(g));
    return m_gridProbes.back();
}

bool CPrflView::OverWhite(const QImage& image, const QRegion& within, const QRect& rect) {
    for (const QRect& r : within) {
        const QRect part = r & rect;
        for (int y = part.top(); y <= part.bottom(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = part.left(); x <= part.right(); ++x)
                if (row[x] != 0xFFFFFFFFu) return false;
        }
    }
    return true;
}

void CPrflView::DrawPositionAxis(std::size_t i, int axis, bool whole) {
    QImage& fixed = m_panelFixed[i];
    const QImage& base = m_panelBase[i];
    std::vector<AxisElement>& old = m_axis[i];
    std::vector<AxisElement>& now = m_newAxis;
    PositionAxisElements(i, axis, &now);
    m_axisChanged.clear();
    if (whole) {
        fixed = base.copy();
        QPainter p(&fixed);
        for (const AxisElement& e : now) DrawAxisElement(p, e);
    } else {
        // Where a part went or came the frame and value axis are put back, and every part
        // that reaches there is drawn again over them in the axis's order, within those pixels.
        for (const AxisElement& e : old)
            if (std::find(now.begin(), now.end(), e) == now.end()) m_axisChanged.push_back(e.rect);
        for (const AxisElement& e : now)
            if (std::find(old.begin(), old.end(), e) == old.end()) m_axisChanged.push_back(e.rect);
        if (!m_axisChanged.empty()) {
            CopyRects(base, &fixed, m_axisChanged);
            const QRegion clip = profileregion::Banded(m_axisChanged);
            // The clip is in the picture's own pixels: the painter draws in window pixels scaled
            // as the picture's ratio scales them, on the picture taken as one of its own pixels.
            const qreal ratio = fixed.devicePixelRatio();
            {
                auto* px = reinterpret_cast<QRgb*>(fixed.bits());
                const auto stride = std::size_t(fixed.bytesPerLine() / 4);
                // Made only for a text that is not over white, which is seldom.
                std::optional<QPainter> painter;
                // A line's pixels are those the painter's drawing of it sets, set here.
                const auto line = [&](int x, int end, QRgb colour, const QRect& within) {
                    int shift = 0;
                    const GridProbe& g = GridLinePixels(ratio, x, m_nPlotBottom - 1, end, &shift);
                    for (const int c : g.columns) {
                        if (c + shift < within.left() || c + shift > within.right()) continue;
                        for (int y = std::max(g.top, within.top()); y <= std::min(g.bottom, within.bottom()); ++y)
                            px[std::size_t(y) * stride + std::size_t(c + shift)] = colour;
                    }
                };
                for (const AxisElement& e : now) {
                    if (!clip.intersects(e.rect)) continue;
                    if (e.kind == AxisElement::kLine) {
                        for (const QRect& r : clip) {
                            const QRect part = r & e.rect;
                            if (part.isEmpty()) continue;
                            line(e.x, m_nBottomMargin - 1, kGridColor.rgb(), part);
                            line(e.x, m_nPlotBottom - 1 - m_nLeftMargin / 5, qRgb(0, 0, 0), part);
                        }
                        continue;
                    }
                    // A text over white within what changed is its kept pixels: laying it out
                    // again would cost more than the rest of the axis.
                    if (e.ink && OverWhite(fixed, clip, e.rect)) {
                        const auto [cx, fx] = DevicePlace(e.x, ratio);
                        const auto [cy, fy] = DevicePlace(e.y, ratio);
                        for (const QRect& r : clip) {
                            if (!r.intersects(e.rect)) continue;
                            for (const TextInk::Pixel& k : e.ink->pixels) {
                                const int x = cx + k.dx, y = cy + k.dy;
                                if (r.contains(x, y)) px[std::size_t(y) * stride + std::size_t(x)] = k.colour;
                            }
                        }
                        continue;
                    }
                    if (!painter) {
                        fixed.setDevicePixelRatio(1.0);
                        painter.emplace(&fixed);
                        painter->setClipRegion(clip);
                        painter->scale(ratio, ratio);
                    }
                    DrawAxisElement(*painter, e);
                }
                if (painter) {
                    painter->end();
                    fixed.setDevicePixelRatio(ratio);
                }
            }
        }
    }
    old.swap(now);
    // The grid lines' device pixels, which stand over the profile.
    const int pb = m_nPlotBottom, bm = m_nBottomMargin;
    std::vector<int>& columns = m_gridColumns[i];
    columns.clear();
    m_gridRows[i] = {INT_MAX, INT_MIN};
    const qreal ratio = fixed.devicePixelRatio();
    for (const AxisElement& e : old) {
        if (e.kind != AxisElement::kLine) continue;
        int shift = 0;
        const GridProbe& g = GridLinePixels(ratio, e.x, pb - 1, bm - 1, &shift);
        for (int c : g.columns)
            if (c + shift >= 0 && c + shift < fixed.width()) columns.push_back(c + shift);
        m_gridRows[i] = {std::min(m_gridRows[i][0], g.top), std::max(m_gridRows[i][1], g.bottom)};
    }
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    m_gridRows[i][1] = std::min(m_gridRows[i][1], fixed.height() - 1);
}

void CPrflView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRegion& region = event->region();
    const QRect strips[] = {QRect(0, 0, kStrip, height()), QRect(0, 0, width(), kStrip)};
    for (const QRect& strip : strips)
        if (region.intersects(strip)) p.fillRect(strip, Qt::white);
    // An update asks for thin bands of columns: where the device may be written, the pictures'
    // rows within them are copied into it directly, the painter's clip and blend for each band
    // left out; elsewhere the painter draws the pictures within what was asked.
    directpaint::Target target;
    const bool direct = directpaint::Open(p, &target);
    for (std::size_t i = 0; i < 2; ++i) {
        const QImage& image = m_panelImage[i];
        if (image.isNull()) continue;
        const QPoint at(kStrip, PanelTop(i));
        if (!region.intersects(QRectF(at, image.deviceIndependentSize()).toAlignedRect())) continue;
        if (!direct) {
            p.drawImage(at, image);
            continue;
        }
        const directpaint::Placement place = directpaint::Place(target, at, image.size(), image.devicePixelRatio());
        directpaint::Fill(target, place, [&](int y, int c0, int c1, QRgb* dst) {
            std::memcpy(dst, image.constScanLine(y) + qsizetype(c0) * 4, std::size_t(c1 - c0 + 1) * 4);
        });
    }
}

void CPrflView::resizeEvent(QResizeEvent* event) {
    if (event->size().width() == 0 || event->size().height() == 0) return;
    m_bSizing = true;
    CZelkView::resizeEvent(event);
    m_bSizing = false;
    UpdateSpan();
    LayoutPanels();
    CreatePanelBitmaps();
    DrawPanels();
    update();
}
