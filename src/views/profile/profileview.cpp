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

// Calls `f(o, x, y)` for each pixel offset o in [begin, end) of `image` (32-bit pixels), with its
// column and row.
template <class F>
void ForEachPixel(const QImage& image, const std::uint32_t* begin, const std::uint32_t* end, F&& f) {
    const auto stride = static_cast<std::uint32_t>(image.bytesPerLine() / 4);
    if (stride == 0) return;
    // The row of an offset by a multiplication instead of a division, which takes longer than
    // the rest of the loop: (o * m) >> 40 with m = 2^40 / stride rounded up is o / stride for
    // every offset o with o * stride < 2^40, which every offset of the picture is when
    // stride * stride * height is.
    const std::uint64_t m = (std::uint64_t(1) << 40) / stride + 1;
    if (std::uint64_t(stride) * stride * std::uint64_t(image.height()) < (std::uint64_t(1) << 40)) {
        for (const std::uint32_t* p = begin; p != end; ++p) {
            const auto y = std::uint32_t((*p * m) >> 40);
            f(*p, *p - y * stride, y);
        }
    } else {
        for (const std::uint32_t* p = begin; p != end; ++p) f(*p, *p % stride, *p / stride);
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
    for (std::size_t i = 0; i < 2; ++i) {
        const RECT& r = m_rcPanel[i];
        // A panel never needs more pixels than the screen has.
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QSize most = screen ? screen->size() : QSize(4096, 4096);
        const int w = std::min<int>(r.right - r.left, most.width());
        const int h = std::min<int>(r.bottom - r.top, most.height());
        m_panelImage[i] = (w > 0 && h > 0) ? QImage(w, h, QImage::Format_RGB32) : QImage();
        // The fixed parts are drawn again at the new size.
        m_fixedDrawn[i] = false;
        m_panelBase[i] = QImage();
        m_curvePixels[i].clear();
        m_curveUnder[i].clear();
        m_curveColumns[i].clear();
    }
}

CPrflView::FixedKey CPrflView::MakeFixedKey(int axis) const {
    FixedKey k;
    const QImage& image = m_panelImage[static_cast<std::size_t>(axis)];
    k.width = image.width();
    k.height = image.height();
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

void CPrflView::SpanColumns(std::size_t i, const std::vector<std::uint32_t>& offsets) {
    ForEachPixel(m_panelImage[i], offsets.data(), offsets.data() + offsets.size(),
                 [&](std::uint32_t, std::uint32_t x, std::uint32_t y) {
                     if (x >= m_columnSpan.size()) return;
                     auto& s = m_columnSpan[x];
                     s[0] = std::min(s[0], int(y));
                     s[1] = std::max(s[1], int(y));
                 });
}

void CPrflView::AddChangedColumns(std::size_t i) {
    const int w = m_panelImage[i].width(), h = m_panelImage[i].height(), top = PanelTop(i);
    const int columns = std::min(w, int(m_columnSpan.size()));
    for (int left = 0; left < columns; left += kChangedBand) {
        std::array<int, 2> s{h, -1};
        for (int x = left; x < std::min(columns, left + kChangedBand); ++x) {
            s[0] = std::min(s[0], m_columnSpan[std::size_t(x)][0]);
            s[1] = std::max(s[1], m_columnSpan[std::size_t(x)][1]);
        }
        if (s[1] < s[0]) continue;
        // The band's rows widened to whole steps of kChangedRows: bands then share their tops and
        // bottoms, and the region has few rectangles, each of which painting clips to.
        const int y0 = s[0] / kChangedRows * kChangedRows;
        const int y1 = std::min(h, (s[1] / kChangedRows + 1) * kChangedRows);
        m_changedRects.emplace_back(kStrip + left, top + y0, std::min(kChangedBand, w - left), y1 - y0);
    }
}

void CPrflView::DrawPanels() {
    CZelkDoc* doc = GetDocument();
    m_changedRects.clear();
    for (std::size_t i = 0; i < 2; ++i) {
        const int axis = static_cast<int>(i);
        QImage& image = m_panelImage[i];
        if (image.isNull()) continue;
        const FixedKey key = MakeFixedKey(axis);
        // The rows of each column that change: where the old curves lay, where the fixed parts
        // changed and where the new curves reach.
        m_columnSpan.assign(std::size_t(image.width()), {image.height(), -1});
        // The picture then shows the fixed parts alone, and the position axis is drawn over them.
        RemoveCurves(i);
        if (!m_fixedDrawn[i] || !(key == m_fixedKey[i])) {
            // The frame and the value axis are drawn again only when they change; the position
            // axis, which moves with the centroid, is drawn over them.
            QImage& base = m_panelBase[i];
            const FixedKey baseKey = BaseKey(key);
            const bool baseKept =
                m_fixedDrawn[i] && !base.isNull() && baseKey == m_baseKey[i] && image.size() == base.size();
            if (!baseKept) {
                base = QImage(image.size(), QImage::Format_RGB32);
                m_titleTiles[i].clear();
                base.fill(Qt::white);
                {
                    QPainter p(&base);
                    DrawFrameAndValueAxis(p);
                }
                KeepBaseColumn(i);
                m_baseKey[i] = baseKey;
            }
            if (baseKept) {
                // Only the old axis's pixels are put back from the frame and value axis and the
                // new axis drawn: only those pixels are painted again.
                DrawPositionAxis(i, axis, true);
                SpanColumns(i, m_oldAxisPixels);
            } else {
                // Both pictures share one layout (same size, same stride).
                std::memcpy(image.bits(), base.constBits(), std::size_t(base.sizeInBytes()));
                m_axisPixels[i].clear();
                m_axis[i].clear();
                DrawPositionAxis(i, axis, false);
                m_changedRects.emplace_back(kStrip, PanelTop(i), image.width(), image.height());
            }
            m_fixedKey[i] = key;
            m_fixedDrawn[i] = true;
        }
        m_curveColumns[i].assign(std::size_t(image.width()), {image.height(), -1});
        const int n = doc ? doc->GetProfileLength(axis) : 0;
        const std::int16_t* profile = doc ? doc->GetProfile(axis) : nullptr;
        if (n <= 0 || !profile) {
            AddChangedColumns(i);
            continue;
        }
        CurvePoints(profile, n, axis, &m_points);
        DrawCurvePixels(i, m_points, qRgb(0, 0, 0), true);
        if (m_bFit) {
            m_fit.assign(static_cast<std::size_t>(n) + 1, 0);
            if (doc->GetGaussFitProfile(axis, m_fit.data(), n)) {
                CurvePoints(m_fit.data(), n, axis, &m_points);
                DrawCurvePixels(i, m_points, kFitColor.rgb(), false);
            }
        }
        WidenRows(&m_columnSpan, m_curveColumns[i]);
        AddChangedColumns(i);
    }
    m_changed = profileregion::Banded(m_changedRects);
}

void CPrflView::KeepBaseColumn(std::size_t i) {
    const QImage& base = m_panelBase[i];
    const int w = base.width(), h = base.height();
    std::vector<QRgb>& column = m_baseColumn[i];
    std::vector<std::uint8_t>& like = m_likeBaseColumn[i];
    column.clear();
    like.clear();
    if (w <= 0 || h <= 0) return;
    const int x0 = std::clamp(m_nLeftMargin + m_nPlotWidth / 2, 0, w - 1);
    column.resize(std::size_t(h));
    like.assign(std::size_t(w), 1);
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(base.constScanLine(y));
        column[std::size_t(y)] = row[x0];
        for (int x = 0; x < w; ++x)
            if (row[x] != row[x0]) like[std::size_t(x)] = 0;
    }
}

void CPrflView::DrawCurvePixels(std::size_t i, const std::vector<QPoint>& points, QRgb colour, bool underAxes) {
    QImage& image = m_panelImage[i];
    const int w = image.width(), h = image.height();
    // One row of pixels per line of the picture: the offsets below index the pixels directly.
    const int stride = static_cast<int>(image.bytesPerLine() / 4);
    auto* out = reinterpret_cast<QRgb*>(image.bits());
    // The grid lines of the position axis stand over the profile; they share their rows.
    const std::uint8_t* lines = m_gridColumns[i].size() == std::size_t(w) ? m_gridColumns[i].data() : nullptr;
    const int linesTop = m_gridRows[i][0], linesBottom = m_gridRows[i][1];
    std::vector<std::uint32_t>& drawn = m_curvePixels[i];
    std::vector<QRgb>& under = m_curveUnder[i];
    auto& rows = m_curveColumns[i];
    profilecurve::Rasterize(points.data(), static_cast<int>(points.size()), [&](int x, int y) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        if (underAxes && lines && lines[x] && y >= linesTop && y <= linesBottom) return;
        const auto o = static_cast<std::uint32_t>(y * stride + x);
        under.push_back(out[o]);
        out[o] = colour;
        drawn.push_back(o);
        auto& r = rows[std::size_t(x)];
        r[0] = std::min(r[0], y);
        r[1] = std::max(r[1], y);
    });
}

void CPrflView::RemoveCurves(std::size_t i) {
    // Each pixel gets back what lay under it when it was set, the last set first: where the fit
    // lies over the profile, the profile's pixel comes back before the fixed parts' under it.
    auto* out = reinterpret_cast<QRgb*>(m_panelImage[i].bits());
    std::vector<std::uint32_t>& drawn = m_curvePixels[i];
    const std::vector<QRgb>& under = m_curveUnder[i];
    for (std::size_t k = drawn.size(); k-- > 0;) out[drawn[k]] = under[k];
    WidenRows(&m_columnSpan, m_curveColumns[i]);
    drawn.clear();
    m_curveUnder[i].clear();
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

const CPrflView::TextInk& CPrflView::KeptText(int font, int value, const QString& text) {
    for (const TextInk& t : m_texts)
        if (t.font == font && t.value == value && t.text == text) return t;
    // A few steps and origins give few labels; a kept set grown past them starts again.
    if (m_texts.size() >= 64) m_texts.clear();
    const QFont& f = font == 0 ? *m_axisFont : *m_titleFont;
    const QString shown = ShownText(font, value, text);
    const QFontMetrics fm(f);
    // Room around the text for glyphs that reach past their advance or their line.
    const int pad = fm.height();
    QImage image(fm.horizontalAdvance(shown) + 2 * pad, fm.height() + 2 * pad, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.setPen(QPen(Qt::black, 0));
        p.setFont(f);
        DrawTextAt(p, pad, pad, shown);
    }
    TextInk ink;
    ink.font = font;
    ink.value = value;
    ink.text = text;
    ink.area = QRect(-pad, -pad, image.width(), image.height());
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (row[x] != 0xFFFFFFFFu) {
                ink.pixels.push_back({x - pad, y - pad, row[x]});
                ink.box |= QRect(x - pad, y - pad, 1, 1);
            }
    }
    m_texts.push_back(std::move(ink));
    return m_texts.back();
}

void CPrflView::PositionAxisElements(int axis, std::vector<AxisElement>* out) {
    out->clear();
    CZelkDoc* doc = GetDocument();
    const int s = m_nSpanUm;
    if (!doc || s <= 4 || !m_axisFont) return;
    const int lm = m_nLeftMargin, pb = m_nPlotBottom, pw = m_nPlotWidth, bm = m_nBottomMargin;
    // x in µm from the first sample, y in pixels upwards from the axis line.
    auto X = [&](int t) { return lm + static_cast<int>(std::lround(double(t) * pw / s)); };
    auto Y = [&](int y) { return pb - 1 - y; };
    const PositionTicks ticks = PositionAxisTicks(axis);
    const int g = ticks.stepUm;
    int t = ticks.firstUm;
    int label = ticks.firstLabel;
    // A text's place: the box of its pixels with the room its glyphs' edges may reach.
    auto textAt = [&](int font, int value, const QString& text, int x, int y) {
        const TextInk& ink = KeptText(font, value, text);
        // A label at a tick near the panel's right edge would be cut off there ("64(" for
        // "640"): it ends at the edge instead.
        if (font == 0) x = std::max(0, std::min(x, lm + pw - (ink.box.x() + ink.box.width() + 1)));
        out->push_back({font == 0 ? AxisElement::kLabel : AxisElement::kTitle, x, y, value, text,
                        ink.box.adjusted(-1, -1, 1, 1).translated(x, y)});
    };
    const int lineTop = std::min({Y(0), Y(pb - bm), Y(lm / 5)}), lineBottom = std::max({Y(0), Y(pb - bm), Y(lm / 5)});
    for (; t <= s; t += g, label += g) {
        out->push_back({AxisElement::kLine, X(t), 0, 0, {}, QRect(X(t), lineTop, 1, lineBottom - lineTop + 1)});
        textAt(0, label, {}, X(t), Y(-1));
    }
    unsigned title = axis == 0 ? IDS_AXIS_HORIZONTAL : IDS_AXIS_VERTICAL;
    if (doc->GetEllipticAnalysis()) title = axis == 0 ? IDS_AXIS_MAJOR : IDS_AXIS_MINOR;
    textAt(1, 0, vantrel::LoadString(title), X(0), Y(pb));
}

bool CPrflView::Apart(const std::vector<AxisElement>& elements) {
    // The title, drawn last over everything, may lie on grid lines: it is drawn again over
    // them whenever one under it moves.
    for (std::size_t a = 0; a < elements.size(); ++a)
        for (std::size_t b = a + 1; b < elements.size(); ++b) {
            const AxisElement::Kind ka = elements[a].kind, kb = elements[b].kind;
            const bool titleOnLine = (ka == AxisElement::kTitle && kb == AxisElement::kLine) ||
                                     (kb == AxisElement::kTitle && ka == AxisElement::kLine);
            if (!titleOnLine && elements[a].rect.intersects(elements[b].rect)) return false;
        }
    return !elements.empty() && elements.back().kind == AxisElement::kTitle;
}

void CPrflView::DrawPositionAxis(std::size_t i, int axis, bool overOld) {
    QImage& fixed = m_panelImage[i]; // the fixed parts alone: the curves are drawn after it
    const int pb = m_nPlotBottom, bm = m_nBottomMargin, lm = m_nLeftMargin;
    const int width = fixed.width(), height = fixed.height();
    const int stride = int(fixed.bytesPerLine() / 4);
    auto* px = reinterpret_cast<QRgb*>(fixed.bits());
    const auto* base = reinterpret_cast<const QRgb*>(m_panelBase[i].constBits());
    const QRect inside(0, 0, width, height);
    std::vector<AxisElement>& old = m_axis[i];
    std::vector<AxisElement>& now = m_newAxis;
    PositionAxisElements(axis, &now);
    bool apart = Apart(now);
    // What the new axis sets, and (drawing over the old one) the pixels whose fixed value may
    // have changed.
    std::vector<std::uint32_t>& written = m_newAxisPixels;
    written.clear();
    m_oldAxisPixels.clear();
    // A pixel in a column that looks like every other of the plot's inside in the frame and
    // value axis is put back from the one column kept of them: a moving grid line then reads
    // one small column instead of a row of the frame and value axis picture for each pixel.
    const std::vector<QRgb>& baseColumn = m_baseColumn[i];
    const std::vector<std::uint8_t>& likeColumn = m_likeBaseColumn[i];
    const bool columnKept = baseColumn.size() == std::size_t(height) && likeColumn.size() == std::size_t(width);
    auto putBack = [&](std::uint32_t begin, std::uint32_t end) {
        const std::uint32_t* first = m_axisPixels[i].data();
        if (columnKept)
            ForEachPixel(fixed, first + begin, first + end, [&](std::uint32_t o, std::uint32_t x, std::uint32_t y) {
                px[o] = likeColumn[x] ? baseColumn[y] : base[o];
            });
        else
            for (std::uint32_t k = begin; k < end; ++k) px[first[k]] = base[first[k]];
        m_oldAxisPixels.insert(m_oldAxisPixels.end(), first + begin, first + end);
    };
    auto Y = [&](int y) { return pb - 1 - y; };
    // A one-pixel vertical line of the painter's cosmetic pen: both ends set.
    auto line = [&](int x, int y0, int y1, QRgb colour) {
        if (x < 0 || x >= width) return;
        if (y0 > y1) std::swap(y0, y1);
        y0 = std::max(y0, 0);
        y1 = std::min(y1, height - 1);
        for (int y = y0; y <= y1; ++y) {
            const auto o = std::uint32_t(y * stride + x);
            px[o] = colour;
            written.push_back(o);
        }
    };
    // A text with its top-left corner at (x, y): its kept pixels copied where everything they
    // fall on, and the pixels around them that its glyphs' edges may reach, is white, as it was
    // when they were drawn; else the painter draws it, and every pixel it may have touched is
    // noted. (Labels and title need no keep mark: they are black like the profile, and black
    // over black stays black.)
    std::optional<QPainter> painter;
    // The title over grid lines: its box as it showed over the same lines before, when kept.
    const bool tiles = apart;
    std::vector<int> linesUnder;
    auto titleTile = [&](const AxisElement& e) -> TitleTile* {
        linesUnder.clear();
        for (const AxisElement& l : now)
            if (l.kind == AxisElement::kLine && l.rect.intersects(e.rect)) linesUnder.push_back(l.x);
        for (TitleTile& t : m_titleTiles[i])
            if (t.text == e.text && t.x == e.x && t.y == e.y && t.lines == linesUnder) return &t;
        return nullptr;
    };
    auto text = [&](const AxisElement& e) {
        const int font = e.kind == AxisElement::kLabel ? 0 : 1;
        const TextInk& ink = KeptText(font, e.value, e.text);
        const QRect box = e.rect & inside;
        const bool title = e.kind == AxisElement::kTitle;
        if (title && tiles) {
            if (const TitleTile* t = titleTile(e)) {
                std::size_t k = 0;
                for (int yy = box.top(); yy <= box.bottom(); ++yy)
                    for (int xx = box.left(); xx <= box.right(); ++xx) {
                        const auto o = std::uint32_t(yy * stride + xx);
                        px[o] = t->pixels[k++];
                        written.push_back(o);
                    }
                return;
            }
        }
        bool white = true;
        for (int yy = box.top(); white && yy <= box.bottom(); ++yy)
            for (int xx = box.left(); xx <= box.right(); ++xx)
                if (px[yy * stride + xx] != 0xFFFFFFFFu) {
                    white = false;
                    break;
                }
        if (white) {
            for (const TextInk::Pixel& p : ink.pixels) {
                const int xx = e.x + p.dx, yy = e.y + p.dy;
                if (xx < 0 || yy < 0 || xx >= width || yy >= height) continue;
                const auto o = std::uint32_t(yy * stride + xx);
                px[o] = p.colour;
                written.push_back(o);
            }
            return;
        }
        if (!painter) {
            painter.emplace(&fixed);
            painter->setPen(QPen(Qt::black, 0));
            painter->setBrush(Qt::NoBrush);
        }
        painter->setFont(font == 0 ? *m_axisFont : *m_titleFont);
        DrawTextAt(*painter, e.x, e.y, ShownText(font, e.value, e.text));
        if (title && tiles) {
            // Over grid lines and nothing else: its box is kept for the same lines, and what
            // the painter set lies in that box, as over white.
            TitleTile t{e.text, e.x, e.y, linesUnder, {}};
            for (int yy = box.top(); yy <= box.bottom(); ++yy)
                for (int xx = box.left(); xx <= box.right(); ++xx) {
                    const auto o = std::uint32_t(yy * stride + xx);
                    t.pixels.push_back(px[o]);
                    written.push_back(o);
                }
            if (m_titleTiles[i].size() >= 8) m_titleTiles[i].clear();
            m_titleTiles[i].push_back(std::move(t));
            return;
        }
        // What the painter draws reaches past the box the others were kept apart by.
        apart = false;
        const QRect touched = ink.area.translated(e.x, e.y) & inside;
        for (int yy = touched.top(); yy <= touched.bottom(); ++yy)
            for (int xx = touched.left(); xx <= touched.right(); ++xx)
                written.push_back(std::uint32_t(yy * stride + xx));
    };
    auto drawLine = [&](int x) {
        line(x, Y(0), Y(pb - bm), kGridColor.rgb());
        line(x, Y(0), Y(lm / 5), qRgb(0, 0, 0));
    };
    auto draw = [&](AxisElement& e) {
        e.begin = std::uint32_t(written.size());
        if (e.kind == AxisElement::kLine) {
            drawLine(e.x);
        } else {
            text(e);
        }
        e.end = std::uint32_t(written.size());
    };
    if (overOld && apart && m_axisApart[i]) {
        // Nothing of the old axis or of the new one lies on another part of it: the parts that
        // stay stay as they are, those that went are put back to the frame and value axis, and
        // only those that came are drawn.
        // The title is put back and drawn again when it changes or anything under it does.
        const AxisElement& oldTitle = old.back();
        AxisElement& title = now.back();
        bool redrawTitle = !(oldTitle == title);
        for (const AxisElement& e : old)
            if (std::find(now.begin(), now.end(), e) == now.end())
                redrawTitle = redrawTitle || e.rect.intersects(oldTitle.rect) || e.rect.intersects(title.rect);
        for (const AxisElement& e : now)
            if (std::find(old.begin(), old.end(), e) == old.end())
                redrawTitle = redrawTitle || e.rect.intersects(oldTitle.rect) || e.rect.intersects(title.rect);
        if (redrawTitle) putBack(oldTitle.begin, oldTitle.end);
        for (const AxisElement& e : old)
            if (e.kind != AxisElement::kTitle && std::find(now.begin(), now.end(), e) == now.end())
                putBack(e.begin, e.end);
        for (AxisElement& e : now) {
            if (e.kind == AxisElement::kTitle && redrawTitle) {
                // The lines that stay under it lost their pixels there when it was put back.
                for (const AxisElement& l : now)
                    if (l.kind == AxisElement::kLine && l.rect.intersects(oldTitle.rect) &&
                        std::find(old.begin(), old.end(), l) != old.end()) {
                        const std::size_t size = written.size();
                        drawLine(l.x);
                        written.resize(size);
                    }
            }
            const auto kept =
                e.kind == AxisElement::kTitle && redrawTitle ? old.end() : std::find(old.begin(), old.end(), e);
            if (kept != old.end()) {
                e.begin = std::uint32_t(written.size());
                written.insert(written.end(), m_axisPixels[i].begin() + kept->begin,
                               m_axisPixels[i].begin() + kept->end);
                e.end = std::uint32_t(written.size());
            } else {
                const std::size_t from = written.size();
                draw(e);
                m_oldAxisPixels.insert(m_oldAxisPixels.end(), written.begin() + std::ptrdiff_t(from), written.end());
            }
        }
    } else {
        // The parts are drawn in their order, each over what the ones before drew.
        if (overOld) putBack(0, std::uint32_t(m_axisPixels[i].size()));
        for (AxisElement& e : now) draw(e);
        m_oldAxisPixels.insert(m_oldAxisPixels.end(), written.begin(), written.end());
    }
    m_axisPixels[i].swap(written);
    old.swap(now);
    m_axisApart[i] = apart;
    // The grid lines are drawn over the profile: the profile leaves their pixels as they are.
    // Every line covers the same rows, the plot's height (the tick marks lie within them).
    std::vector<std::uint8_t>& columns = m_gridColumns[i];
    columns.assign(std::size_t(width), 0);
    for (const AxisElement& e : old)
        if (e.kind == AxisElement::kLine && e.x >= 0 && e.x < width) columns[std::size_t(e.x)] = 1;
    m_gridRows[i] = {std::max(std::min(Y(0), Y(pb - bm)), 0), std::min(std::max(Y(0), Y(pb - bm)), height - 1)};
}

void CPrflView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRegion& region = event->region();
    const QRect strips[] = {QRect(0, 0, kStrip, height()), QRect(0, 0, width(), kStrip)};
    for (const QRect& strip : strips)
        if (region.intersects(strip)) p.fillRect(strip, Qt::white);
    // An update asks for thin bands of columns: the painter's clip and blit for each cost more
    // than the copy, and where the device may be written the rows are copied into it directly,
    // at its own resolution.
    directpaint::Target target;
    const bool direct = directpaint::Open(p, &target);
    for (std::size_t i = 0; i < 2; ++i) {
        const QImage& image = m_panelImage[i];
        if (image.isNull()) continue;
        const QRect panel(kStrip, PanelTop(i), image.width(), image.height());
        // Only the parts asked for are copied: an update asks for the columns the curves moved in.
        for (const QRect& r : region) {
            const QRect part = r & panel;
            if (part.isEmpty()) continue;
            const QPoint from = part.topLeft() - panel.topLeft();
            if (direct) {
                // Each part lands where drawing it on its own lands.
                const directpaint::Placement place = directpaint::Place(target, part.topLeft(), part.size());
                directpaint::Fill(target, place, [&](int y, int c0, int c1, QRgb* dst) {
                    std::memcpy(dst, image.constScanLine(from.y() + y) + qsizetype(from.x() + c0) * 4,
                                std::size_t(c1 - c0 + 1) * 4);
                });
                continue;
            }
            // Each part is copied under a clip of its own rectangle: under the clip of the whole
            // region, which has many rectangles, the painter blends the picture span by span
            // instead of copying it.
            if (region.rectCount() > 1) p.setClipRect(part);
            p.drawImage(part.topLeft(), image, QRect(from, part.size()));
        }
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
