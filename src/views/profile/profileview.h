#pragma once
// The profile window: the document's two beam profiles (pinhole cuts or slit sums through the
// crosshair point, along the first and the second crosshair axis) as two stacked plots of
// intensity against position, linear from 0 to 1 of the full-scale or peak count or
// logarithmic by decades, optionally with the Gaussian-fit curve. Each plot is drawn into an
// off-screen image of the device's own pixels when new data arrive; painting only copies the
// images. A plot's fixed parts (frame, axes, grid, labels, title) are drawn whole only when the
// size, an option or the axes' scale changes, its frame and value axis kept in a picture of
// their own: new data put back the fixed parts where the last curves lay, draw the position
// axis again only where a part of it moved, and draw the new curves over them.
#include "framework/zelkview.h"

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRegion>
#include <QStringList>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

class QMenu;
class QPainter;

enum : unsigned {
    IDR_PROFILE = 7, // menu, accelerator table and local toolbar of the profile window

    ID_PROFILE_FIT = 32812,
    ID_PROFILE_NORMALIZE = 32814,
    ID_SCALE_LINEAR = 33056,
    ID_SCALE_LOG = 33057,
    ID_PROFILE_PINHOLE = 33064,
    ID_PROFILE_SLIT = 33065,

    IDS_AXIS_HORIZONTAL = 72,
    IDS_AXIS_VERTICAL = 73,
    IDS_AXIS_MAJOR = 74,
    IDS_AXIS_MINOR = 75,
    IDS_NO_AXIS_FONT = 10312,   // "Could not load small font for axes"
    IDS_SYSTEM_ERROR = 10313,   // "SYSTEM ERROR"
    IDS_PROFILE_EXPORT = 11200, // "\nProfile view data:"
    IDS_PROFILE_CENTROID1 = 11205,
    IDS_PROFILE_CENTROID2 = 11206,
    IDS_PROFILE_PEAK = 11207,
};

// Registers the profile window's commands (menu texts and toolbar buttons); once, before the
// main frame makes its actions.
void RegisterProfileCommands();

// The profile window's settings record, one block after the view base's block (48 bytes).
struct CProfileData : CDataCrc16 {
    CProfileData();
    std::uint16_t m_nRateCount;  // updates per rate unit
    std::uint16_t m_nRateUnit;   // 0 per second, 1 per minute, 2 per hour
    std::int32_t m_nReserved1;   // written as 1
    std::int32_t m_bFit;         // draw the Gaussian-fit curve
    std::int32_t m_bNormalize;   // linear scale relative to the peak instead of the full scale
    std::int32_t m_nReserved2;   // written as 1
    std::uint16_t m_nSpanUm;     // length of the x axis in µm: the longer of the two profile spans
    std::uint16_t m_nPadding;    // written as 0
    double m_dReserved;          // written as 0.0
    std::int32_t m_bLogScale;    // logarithmic scale
    std::uint8_t m_reserved[12]; // written as 0
};
static_assert(sizeof(CProfileData) == 48);
static_assert(offsetof(CProfileData, m_nRateCount) == 0);
static_assert(offsetof(CProfileData, m_nRateUnit) == 2);
static_assert(offsetof(CProfileData, m_nReserved1) == 4);
static_assert(offsetof(CProfileData, m_bFit) == 8);
static_assert(offsetof(CProfileData, m_bNormalize) == 12);
static_assert(offsetof(CProfileData, m_nReserved2) == 16);
static_assert(offsetof(CProfileData, m_nSpanUm) == 20);
static_assert(offsetof(CProfileData, m_nPadding) == 22);
static_assert(offsetof(CProfileData, m_dReserved) == 24);
static_assert(offsetof(CProfileData, m_bLogScale) == 32);
static_assert(offsetof(CProfileData, m_reserved) == 36);

// The profile window's section read with no window: the view base's block and the record
// (the fields a shorter record lacks keep `current`'s). Nothing when a block is missing or
// damaged.
std::optional<ViewSectionRecord<CProfileData>> ReadProfileSection(DataFileContext* ctx,
                                                                  const ViewSectionRecord<CProfileData>& current);

namespace profileaxis {
// The step between position ticks in µm for an x axis of `spanUm`; with an image document
// whose profiles both have points, halved when it reaches either profile's span. Never 0.
int TickStep(int spanUm, bool halve, int span0Um, int span1Um);
// `step` doubled until neighbouring labels, `labelPx` wide with their gap, fit between two
// ticks of an axis that shows `spanUm` over `plotPx` pixels, while two ticks still fit the span.
int StepWithRoom(int step, int spanUm, int plotPx, int labelPx);
// The first tick (µm from the first sample) for a first sample at `firstUm` from the centroid,
// so that tick labels are whole multiples of `step` counted from the centroid.
int FirstTick(int firstUm, int step);
// The labels of the value axis: 0.0 to 1.0 in fifths, or 10^0 up to the decade that holds the
// count range `range` (at least one decade).
QStringList ValueLabels(bool logScale, int range);
} // namespace profileaxis

namespace profileregion {
// The region the rectangles `rects` cover, made at once in the bands a region keeps (adding
// rectangles one by one sorts them into bands again each time).
QRegion Banded(const std::vector<QRect>& rects);
} // namespace profileregion

namespace profilecurve {
// std::lround of a value well inside int's range, without the library call (a curve's points
// are rounded by the thousand each frame).
int RoundHalfAway(double v);
// The pixels of a one-pixel line through `points` as the toolkit's cosmetic pen sets them
// without antialiasing: each segment stepped along its longer side, the ends of the line
// included and no pixel set twice in a row. `plot(x, y)` is called for every pixel, in order.
template <class Plot>
void Rasterize(const QPoint* points, int n, Plot&& plot);
} // namespace profilecurve

class CPrflView : public CZelkView, public CProfileData {
    Q_OBJECT
public:
    explicit CPrflView(QWidget* parent = nullptr);
    ~CPrflView() override;

    void OnInitialUpdate() override;
    void OnUpdate(CZelkView* sender, std::intptr_t hint) override;
    std::intptr_t OnMessage(unsigned code, std::uintptr_t wParam, std::intptr_t lParam) override;
    void Redraw() override;
    void ApplyCollection() override;
    bool SaveSection(DataFileContext* ctx) override;
    bool LoadSection(DataFileContext* ctx) override;
    // Appends the centroid, the peak and the two profiles' values to the export file.
    bool ExportText(const QString& path) override;

    bool OnCommand(unsigned id) override;
    bool OnUpdateCommand(CCmdUI& ui) override;
    std::vector<MenuEntry> GetOptionsMenu() const override;

    void UpdateSpan();
    void CreateFonts();
    void LayoutPanels();
    void CreatePanelBitmaps();
    void DrawPanels();

    // Panel `i` (0 above, 1 below) in client coordinates, and its off-screen picture (of the
    // device's pixels: its device pixel ratio is the window's).
    const RECT& PanelRect(int i) const { return m_rcPanel[static_cast<std::size_t>(i)]; }
    const QImage& PanelImage(int i) const { return m_panelImage[static_cast<std::size_t>(i)]; }
    int LeftMargin() const { return m_nLeftMargin; }
    int BottomMargin() const { return m_nBottomMargin; }
    int PlotWidth() const { return m_nPlotWidth; }
    int PlotBottom() const { return m_nPlotBottom; }
    // What the last drawing of the panels changed (client coordinates): what it invalidates.
    const QRegion& ChangedRegion() const { return m_changed; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void HandleUpdate(unsigned code);
    void OnProfileTiming();
    // The count range of the linear scale for `axis`, at least 1.
    int LinearRange(int axis) const;
    // The longer of the two profile lengths.
    int LongerLength() const;
    // What a panel's fixed parts depend on: the picture is made again when any of it changes.
    struct FixedKey {
        int width = 0, height = 0, leftMargin = 0, bottomMargin = 0;
        qreal ratio = 1.0;
        bool logScale = false, elliptic = false, fonts = false;
        int valueRange = 0, spanUm = 0, originUm = 0, firstUm = 0, stepUm = 0;
        bool operator==(const FixedKey&) const = default;
    };
    FixedKey MakeFixedKey(int axis) const;
    // The position axis's ticks: the step, the first tick (µm from the first sample) and its
    // label, counted from the centroid at `originUm` from the first sample.
    struct PositionTicks {
        int originUm = 0, stepUm = 1, firstUm = 0, firstLabel = 0;
    };
    PositionTicks PositionAxisTicks(int axis) const;
    // The width in pixels of `value` as a label of the position axis.
    int LabelWidth(int value) const;
    // The panel's frame and value axis, drawn first: what the position axis is drawn over.
    void DrawFrameAndValueAxis(QPainter& p);
    // The key of what DrawFrameAndValueAxis draws: the fixed parts' key without the position
    // axis, so that a centroid that moves the position labels leaves that picture as it is.
    static FixedKey BaseKey(FixedKey key);
    void DrawValueAxis(QPainter& p);
    // A text as the painter draws it over white with the font `font`: 0 the axis font, whose
    // texts are the labels' values, or 1 the title font, with `text`, its top-left corner
    // `phase` into a device pixel. The box of the pixels it sets from its top-left corner in
    // window pixels, and at the pictures' ratio those pixels and their box, from the device
    // pixel that corner lies in.
    struct TextInk {
        int font = 0, value = 0;
        QString text;
        QPointF phase;
        QRect box;
        struct Pixel {
            int dx, dy;
            QRgb colour;
        };
        std::vector<Pixel> pixels;
        QRect deviceBox;
    };
    const TextInk& KeptText(int font, int value, const QString& text, QPointF phase);
    static QString ShownText(int font, int value, const QString& text);
    // Whether the pixels of `rect` within `within` are all white.
    static bool OverWhite(const QImage& image, const QRegion& within, const QRect& rect);
    // One part of the position axis: a tick's grid line and mark, a label or the title, at
    // (x, y), the device pixels of the panel's picture that drawing it may touch, and for a
    // text its kept pixels.
    struct AxisElement {
        enum Kind { kLine, kLabel, kTitle } kind = kLine;
        int x = 0, y = 0, value = 0;
        QString text;
        QRect rect;
        const struct TextInk* ink = nullptr;
        bool operator==(const AxisElement& o) const {
            return kind == o.kind && x == o.x && y == o.y && value == o.value && text == o.text;
        }
    };
    void PositionAxisElements(std::size_t i, int axis, std::vector<AxisElement>* out);
    void DrawAxisElement(QPainter& p, const AxisElement& e) const;
    // Draws the position axis over the frame and value axis into panel `i`'s fixed parts: the
    // whole of it (`whole`), or else only where its parts differ from those drawn last, which
    // go to m_axisChanged. Notes the device pixels of its grid lines.
    void DrawPositionAxis(std::size_t i, int axis, bool whole);
    // The device pixels a grid line from window row y0 to y1 at column x sets, as the painter
    // draws it: those of a line at a column `*shift` device pixels to the left.
    struct GridProbe {
        qreal ratio;
        int x, y0, y1;
        std::vector<int> columns;
        int top, bottom;
    };
    const GridProbe& GridLinePixels(qreal ratio, int x, int y0, int y1, int* shift);
    // The plotted points of `n` values along `axis`, in panel pixels.
    void CurvePoints(const std::int16_t* values, int n, int axis, std::vector<QPoint>* points) const;
    // Widens each column's rows in `columns` (window pixels) to hold the line through `points`.
    static void CurveColumns(const std::vector<QPoint>& points, std::vector<std::array<int, 2>>* columns);
    // The device pixels of panel `i` that hold the rows of `columns`, in bands of a few columns.
    void ColumnRects(std::size_t i, const std::vector<std::array<int, 2>>& columns, std::vector<QRect>* out) const;
    // Draws a one-pixel line through `points` (window pixels) into panel `i`'s picture.
    void DrawCurve(std::size_t i, const std::vector<QPoint>& points, QRgb colour);
    // Within `rects`, the grid lines' pixels of panel `i` show the fixed parts again.
    void PutBackGridLines(std::size_t i, const std::vector<QRect>& rects);
    // Adds each band of columns of panel `i`, from its topmost to its lowest changed row
    // (m_columnSpan), to m_changed.
    void AddChangedColumns(std::size_t i);
    int PanelTop(std::size_t i) const;

    std::array<RECT, 2> m_rcPanel{};
    // The pictures hold the device's pixels (their device pixel ratio is the window's).
    std::array<QImage, 2> m_panelImage; // as shown: the fixed parts and the curves
    std::array<QImage, 2> m_panelFixed; // the fixed parts alone
    std::array<bool, 2> m_fixedDrawn{}; // m_panelFixed holds fixed parts drawn for m_fixedKey
    std::array<FixedKey, 2> m_fixedKey{};
    std::array<QImage, 2> m_panelBase;              // the frame and value axis alone
    std::array<FixedKey, 2> m_baseKey{};            // what m_panelBase was drawn for
    std::array<std::vector<AxisElement>, 2> m_axis; // the parts the position axis drew
    std::array<std::vector<int>, 2> m_gridColumns;  // device columns of its grid lines
    std::array<std::array<int, 2>, 2> m_gridRows{}; // and their topmost and lowest device row
    std::vector<GridProbe> m_gridProbes;
    std::vector<AxisElement> m_newAxis; // scratch: the parts of the new axis
    std::vector<QRect> m_axisChanged;   // device pixels where the position axis changed
    // Labels and titles drawn lately, kept so that a moving axis need not lay them out again
    // (the axis's parts point at them: they stay where they are while more are added).
    std::deque<TextInk> m_texts;
    qreal m_dInkRatio = 1.0;                                       // the ratio m_texts were measured at
    std::array<std::vector<std::array<int, 2>>, 2> m_curveColumns; // per column: the rows the last curves reach
    std::vector<QRect> m_restore, m_drawn;                         // scratch: device pixels of old and new curves
    // What the last drawing of the panels changed, in client coordinates: the whole panel when
    // its fixed parts were drawn again, else the columns where the old or the new curves lie.
    // An update invalidates only that; painting copies only what it is asked for.
    QRegion m_changed;
    std::vector<QRect> m_changedRects;            // what m_changed is made of
    std::vector<std::array<int, 2>> m_columnSpan; // per column of a panel: topmost, lowest changed row
    std::vector<QPoint> m_points;                 // scratch for a curve's points
    std::vector<QPoint> m_devicePoints;           // and for them in device pixels
    std::vector<std::int16_t> m_fit;              // scratch for the fit curve
    mutable std::array<std::pair<int, int>, 8> m_labelWidths = MakeNoLabelWidths(); // value, pixels
    mutable std::size_t m_nNextLabelWidth = 0;
    static constexpr std::array<std::pair<int, int>, 8> MakeNoLabelWidths() {
        std::array<std::pair<int, int>, 8> a{};
        for (auto& e : a) e = {0, -1};
        return a;
    }
    std::optional<QFont> m_axisFont;
    std::optional<QFont> m_titleFont;
    int m_nAxisMaxWidth = 0, m_nAxisHeight = 0; // of the axis font
    int m_nLabelGap = 0;                        // the room between two position labels
    int m_nLeftMargin = 0;
    int m_nBottomMargin = 0;
    int m_nPlotWidth = 0;
    int m_nPlotBottom = 0;
    bool m_bSizing = false;
};

namespace profilecurve {

template <class Plot>
void Rasterize(const QPoint* points, int n, Plot&& plot) {
    // The stepping of the toolkit's cosmetic stroker, for whole-pixel points: coordinates in
    // 26.6 fixed point, the minor coordinate in 16.16, each segment half open along its major
    // axis, the line's two ends capped, and where one segment meets the next a repeated pixel
    // dropped or a gap of a turn filled, so that the same pixels come out as the toolkit sets.
    if (n < 2) return;
    enum : int { kNone = 0, kDown = 1, kUp = 2, kRight = 4, kLeft = 8, kVertical = 3, kHorizontal = 12 };
    enum : int { kCapBegin = 1, kCapEnd = 2 };
    struct Pixel {
        int x, y;
    };
    constexpr int kNoPixel = -2147483647 - 1;
    Pixel lastPixel{kNoPixel, kNoPixel};
    int lastDir = kNone;
    bool lastAxisAligned = false;
    const auto div = [](int a, int b) { return static_cast<int>((static_cast<std::int64_t>(a) * 65536) / b); };
    const auto swapCaps = [](int c) { return ((c & kCapBegin) ? kCapEnd : 0) | ((c & kCapEnd) ? kCapBegin : 0); };
    const bool closed = points[0] == points[n - 1];
    for (int k = 0; k + 1 < n; ++k) {
        int caps = 0;
        if (!closed && k == 0) caps |= kCapBegin;
        if (!closed && k + 2 == n) caps |= kCapEnd;
        int x1 = points[k].x() * 64, y1 = points[k].y() * 64;
        int x2 = points[k + 1].x() * 64, y2 = points[k + 1].y() * 64;
        Pixel last = lastPixel;
        // The major coordinate (a, along which the segment steps) and the minor one (b).
        const bool vertical = std::abs(x2 - x1) < std::abs(y2 - y1);
        // A segment of no length sets nothing and leaves the last pixel as it was.
        if (!vertical && x1 == x2) continue;
        int a1 = vertical ? y1 : x1, a2 = vertical ? y2 : x2;
        int b1 = vertical ? x1 : y1, b2 = vertical ? x2 : y2;
        int dir = vertical ? kDown : kRight;
        bool swapped = false;
        if (a1 > a2) {
            swapped = true;
            std::swap(a1, a2);
            std::swap(b1, b2);
            caps = swapCaps(caps);
            dir = vertical ? kUp : kLeft;
        }
        const int inc = div(b2 - b1, a2 - a1);
        int b = b1 * 1024;
        if ((lastDir ^ (vertical ? kVertical : kHorizontal)) == dir) caps |= swapped ? kCapEnd : kCapBegin;
        if (caps & kCapBegin) {
            a1 -= 32;
            b -= inc >> 1;
        }
        if (caps & kCapEnd) a2 += 32;
        int a = (a1 + 32) >> 6;
        int as = (a2 + 32) >> 6;
        const int round = inc > 0 ? 32 : 0;
        const int lastA = vertical ? lastPixel.y : lastPixel.x;
        if ((caps & kCapBegin) && lastA == a + 1) ++a;
        const auto at = [vertical](int major, int minor) {
            return vertical ? Pixel{minor, major} : Pixel{major, minor};
        };
        if (a != as) {
            b += static_cast<int>((static_cast<std::int64_t>(a * 64 + round - a1) * inc) >> 6);
            Pixel first = at(a, b >> 16);
            last = at(as - 1, static_cast<int>((static_cast<std::int64_t>(b) + std::int64_t(as - a - 1) * inc) >> 16));
            if (swapped) std::swap(first, last);
            const bool axisAligned = std::abs(inc) < (1 << 14);
            if (lastPixel.x > kNoPixel) {
                const int ddx = std::abs(lastPixel.x - first.x), ddy = std::abs(lastPixel.y - first.y);
                const int dMajor = vertical ? ddy : ddx, dMinor = vertical ? ddx : ddy;
                if (first.x == lastPixel.x && first.y == lastPixel.y) {
                    // The pixel the segment before ended on.
                    if (swapped) {
                        --as;
                    } else {
                        ++a;
                        b += inc;
                    }
                } else if (lastDir != dir &&
                           ((axisAligned && lastAxisAligned && lastPixel.x != first.x && lastPixel.y != first.y) ||
                            ddx > 1 || ddy > 1)) {
                    // A gap at a turn: one pixel more at the start.
                    if (swapped) {
                        ++as;
                    } else {
                        --a;
                        b -= inc;
                    }
                } else if (lastDir == dir && dMinor <= 1 && dMajor > 1) {
                    b += inc >> 1;
                    const int lastB =
                        swapped
                            ? (b >> 16)
                            : static_cast<int>((static_cast<std::int64_t>(b) + std::int64_t(as - a - 1) * inc) >> 16);
                    if (vertical) last.x = lastB;
                    else last.y = lastB;
                }
            }
            lastDir = dir;
            lastAxisAligned = axisAligned;
            do {
                const Pixel p = at(a, b >> 16);
                plot(p.x, p.y);
                b += inc;
            } while (++a < as);
        }
        lastPixel = last;
    }
}

} // namespace profilecurve
