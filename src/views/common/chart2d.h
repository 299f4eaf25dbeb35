#pragma once
// The chart window shared by the time statistics and the measurement graph, on Qt Charts.
// A chart has two data objects (0 against the left y axis, 1 against the right one), each a
// list of sets. A set draws either a sample series that the view holds (CChartSeries: the
// chart only ever receives a min/max decimation of it per pixel column, so a million samples
// redraw as a few thousand points), a horizontal line over the recorded points, or a short list
// of points. Marker shapes are pictures drawn here, so every style has the same look.
//
// Qt Charts lays out and draws the chart's frame: background, plot area, grid, axes with their
// labels and titles, legend. That part changes only with the axes' ranges, the size, fonts or
// styles, so it is kept as a picture, made again when the chart's scene changes. The sets'
// lines and markers and the text block are drawn over that picture here, the way the chart's
// own line series draws them; so a new sample costs its lines, not a layout of the chart.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPen>
#include <QSize>
#include <QTransform>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class QChart;
class QChartView;
class QPainter;
class QRegion;
class QLineSeries;
class QValueAxis;
class QGraphicsTextItem;
class QTextLayout;

// The samples of one series, held in blocks of 1024 floats: appending never moves the values
// already stored, and a full series of n samples takes n * 4 bytes plus one pointer per block.
class CChartSeries {
public:
    static constexpr std::size_t kBlock = 1024;

    CChartSeries();
    CChartSeries(CChartSeries&& other) noexcept;
    CChartSeries& operator=(CChartSeries&& other) noexcept;

    // Stores `v` at `i`; an index past the stored values first fills the gap with zeros.
    void Set(std::size_t i, float v);
    // The value at `i`, 0 past the stored values.
    float At(std::size_t i) const;
    // How many values are stored (the highest index written plus one).
    std::size_t Stored() const { return m_nStored; }
    // Forgets every value and frees the blocks.
    void Clear();
    std::size_t MemoryBytes() const;
    // Changes whenever a value already stored may have changed (a value written over, the
    // series cleared or moved), and never by appending: what was drawn of the values up to
    // Stored() stays right while it holds.
    std::uint64_t Revision() const { return m_nRevision; }

private:
    std::vector<std::unique_ptr<float[]>> m_blocks;
    std::size_t m_nStored = 0;
    std::uint64_t m_nRevision;
};

// The points that draw samples 0 .. count-1 (sample i at x0 + i * dx) over the x range
// [xMin, xMax] on `columns` pixel columns: every sample when there are few, otherwise per
// column the first, lowest, highest and last sample in their order, plus the nearest sample
// at or beyond each edge so the line reaches it. A spacing that is not positive counts as 1.
QList<QPointF> DecimateMinMax(const CChartSeries& series, std::size_t count, double x0, double dx, double xMin,
                              double xMax, int columns);

// The same points for a series that grows, kept from one redraw to the next: the samples added
// since the last one are taken into the last column, so a new sample costs the same however
// many the series holds. It starts again only when the x range, the columns, the spacing, the
// series or its values before the end (its revision) change, or the count goes down.
class CMinMaxDecimation {
public:
    CMinMaxDecimation();
    // Brings the points up to DecimateMinMax(series, count, ...). True when they changed, except
    // where only the last point moved inside its pixel column: a chart that draws the points
    // anew only when this says so (it lays out every point each time) shows that point with the
    // next change, and a new sample costs a redraw only when it opens a column or changes the
    // open column's points before its last.
    bool Update(const CChartSeries& series, std::size_t count, double x0, double dx, double xMin, double xMax,
                int columns);
    const QList<QPointF>& Points() const { return m_out; }
    // Forgets everything: the next Update starts again.
    void Reset();
    // Changes whenever the points start again (any of them may have moved); while it holds,
    // the first Settled() points stay as they are (the closed columns, or every point when
    // each sample is one) and later ones are only added or changed.
    std::uint64_t Generation() const { return m_generation; }
    qsizetype Settled() const { return m_decimated ? m_closed.size() : m_out.size(); }

private:
    QPointF Point(std::size_t i) const;
    // True when the sample opens a column.
    bool Take(std::size_t i, float v);
    void Close(QList<QPointF>& to) const;

    std::uint64_t m_generation;
    // What the points were made for.
    const CChartSeries* m_series = nullptr;
    std::uint64_t m_revision = 0;
    double m_x0 = 0, m_dx = 1, m_xMin = 0, m_xMax = 0, m_scale = 1;
    int m_columns = 0;
    std::size_t m_count = 0, m_i0 = 0, m_next = 0; // m_next: the first sample not taken in
    bool m_started = false, m_decimated = false;
    // The columns closed so far (every point when not decimated), and the open column.
    QList<QPointF> m_closed, m_out;
    long long m_column = LLONG_MIN;
    std::size_t m_first = 0, m_last = 0, m_lo = 0, m_hi = 0;
    float m_vlo = 0, m_vhi = 0;
};

// Line patterns and marker styles by the chart codes the stored records use.
enum : int {
    CHART_PATTERN_NONE = 1,
    CHART_PATTERN_SOLID = 2,
    CHART_PATTERN_DASH = 3,
    CHART_PATTERN_DOT = 4,
    CHART_PATTERN_DASHDOT = 7,

    CHART_POINT_NONE = 1,
    CHART_POINT_DOT = 2,
    CHART_POINT_BOX = 3,
    CHART_POINT_TRIANGLE = 4,
    CHART_POINT_DIAMOND = 5,
    CHART_POINT_STAR = 6,
    CHART_POINT_CROSS = 9,
    CHART_POINT_CIRCLE = 10,
    CHART_POINT_SQUARE = 11,
};

// The picture of marker `code` of `size` pixels in `color` (a null image for no marker).
QImage ChartMarkerImage(int code, int size, const QColor& color);

// A COLORREF (0x00BBGGRR) as a colour.
inline QColor ColorFromRef(std::uint32_t cr) {
    return QColor(static_cast<int>(cr & 0xFF), static_cast<int>((cr >> 8) & 0xFF), static_cast<int>((cr >> 16) & 0xFF));
}
inline std::uint32_t RefFromColor(const QColor& c) {
    return static_cast<std::uint32_t>(c.red()) | (static_cast<std::uint32_t>(c.green()) << 8) |
           (static_cast<std::uint32_t>(c.blue()) << 16);
}

struct ChartSetStyle {
    QColor lineColor = Qt::black;
    int lineWidth = 1;
    int pattern = CHART_PATTERN_SOLID;
    int pointStyle = CHART_POINT_NONE;
    QColor pointColor = Qt::black;
    int pointSize = 5;
};

class CChart2D : public QWidget {
    Q_OBJECT
public:
    explicit CChart2D(QWidget* parent = nullptr);
    ~CChart2D() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Repainting off holds every change until it is switched on again, which redraws once;
    // each off needs its on, and the chart redraws when the last one comes.
    void SetRepaint(bool on);
    bool IsRepainting() const { return m_bRepaint; }

    // The sets of data object `obj` (0 or 1); new sets start empty and unlabelled.
    void SetSetCount(int obj, int count);
    int SetCount(int obj) const;
    // Set `set` draws `count` samples of `series` (sample i at x0 + i * dx), decimated.
    void SetSeriesData(int obj, int set, const CChartSeries* series, std::size_t count, double x0, double dx);
    // Set `set` draws a horizontal line at `y` from x0 to x0 + (count - 1) * dx.
    void SetConstant(int obj, int set, double y, std::size_t count, double x0, double dx);
    void SetPoints(int obj, int set, QList<QPointF> points);
    // The set draws nothing.
    void ClearSet(int obj, int set);
    void SetStyle(int obj, int set, const ChartSetStyle& style);
    // An empty label leaves the set out of the legend.
    void SetLabel(int obj, int set, const QString& label);
    QString Label(int obj, int set) const;

    void SetXRange(double min, double max);
    // Axis 0 the left y axis, 1 the right one. Automatic limits follow the data drawn.
    void SetYRange(int axis, double min, double max);
    void SetAutoY(int axis, bool on);
    // Both y axes show one quantity (the right one a curve fitted to the left one's points):
    // while both are automatic they take one range, over the sets of both, so that a curve is
    // drawn on the scale of the points it fits and an axis whose sets are empty follows the
    // other instead of keeping a range of its own.
    void SetAutoYTogether(bool on);
    // The limits the axis shows now (its automatic ones while automatic).
    void GetYRange(int axis, double* min, double* max);
    void GetXRange(double* min, double* max) const;
    void SetYAxisShown(int axis, bool on);
    // Titles: 0 the x axis, 1 the left and 2 the right y axis.
    void SetAxisTitle(int which, const QString& title);
    QString AxisTitle(int which) const;
    void SetChartFont(const QString& face, int pointSize, bool bold);
    void SetGrid(bool on, const QColor& color = QColor(192, 192, 192));
    bool IsGridOn() const { return m_bGrid; }
    void SetBackground(const QColor& color);
    // A block of text lines above the plot, in room of its own so no trace crosses it; none for
    // an empty list. Runs of two or more spaces part a line into columns, which are drawn
    // aligned across the lines (the first to the left, the others to the right), so a value
    // stands under its heading in any font.
    void SetTextBlock(const QStringList& lines);
    QStringList TextBlock() const { return m_textLines; }
    // The columns the block's lines are drawn in.
    static QList<QStringList> TextBlockColumns(const QStringList& lines);
    // The x axis ticks at whole numbers only (an axis that counts points); off: ticks anywhere.
    void SetXWholeTicks(bool on);
    // The step of whole-number ticks for a span: 1, 2 or 5 times a power of ten, about five ticks.
    static double WholeTickStep(double span);

    // How many points the chart holds for a set now (after decimation).
    int DrawnPointCount(int obj, int set) const;
    QList<QPointF> DrawnPoints(int obj, int set) const;
    // The pixel columns the plot area has.
    int PlotColumns() const;
    QChart* Chart() const { return m_chart; }
    QChartView* ChartView() const { return m_view; }
    // Where the text block stands, in the chart's coordinates (empty when none is shown).
    QRectF TextBlockRect() const;
    // On: the sets' points and the text block are handed to Qt Charts, which lays out and
    // draws the whole chart at every change, without the kept picture. The picture this
    // window draws is checked against that one; off (the default) is the window's drawing.
    void SetChartsDrawing(bool on);
    bool IsChartsDrawing() const { return m_bChartsDrawing; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class CChartCanvas;
    struct Set {
        enum Kind { Empty, Series, Constant, Points } kind = Empty;
        const CChartSeries* series = nullptr;
        std::size_t count = 0;
        double x0 = 0.0, dx = 1.0, y = 0.0;
        QList<QPointF> points;
        CMinMaxDecimation decimation; // of a Series set, kept between redraws
        QList<QPointF> line2;         // the two ends of a Constant set's line
        // The set's series on the chart: its legend entry, its pen and marker; it holds the
        // points only while Qt Charts draws them (SetChartsDrawing).
        QLineSeries* line = nullptr;
        QString label;
        ChartSetStyle style;
        // What the layer under the statistic lines holds of the set, and what the viewport was
        // last asked to show of it.
        // A series drawn with a solid pen keeps only its points from its last settled one
        // on (`generation` not 0); any other set all of them.
        struct Snapshot {
            std::uint64_t generation = 0;
            qsizetype settled = 0;
            QList<QPointF> points; // from point max(settled - 1, 0) on
            QPen pen;
            qint64 marker = 0;
            qreal markerSize = 0;
        } composed, asked;
    };
    // Where the sets were drawn: the picture's size, the plot and the axes.
    struct SetsPlacement {
        QSize size;
        qreal dpr = 0;
        QRectF plot;
        QPointF at;
        QTransform view;
        double minX = 0, maxX = 0;
        std::array<double, 2> minY{}, maxY{};
        bool operator==(const SetsPlacement&) const = default;
    };
    SetsPlacement PlacementNow(QSize pixels, qreal dpr) const;
    // The generation of a series' settled points when its snapshots keep only the last ones
    // (a visible series with a solid pen), otherwise 0.
    static std::uint64_t SettledGeneration(const Set& s);
    // The sets as a picture or the viewport had them: where, and how many in each data object.
    struct SetsRecord {
        bool valid = false;
        SetsPlacement at;
        std::array<std::size_t, 2> sets{};
        std::size_t until = 0; // the sets looked at, in the order they are drawn
    };
    // The boxes of device pixels that the sets' changes since `record` (their `snapshot`)
    // reach, none when nothing changed; false when they must be drawn whole.
    // Only the first `until` sets in the order they are drawn (data object 0's, then 1's) count.
    bool ChangedArea(const SetsPlacement& now, const SetsRecord& record, Set::Snapshot Set::*snapshot,
                     std::size_t until, std::vector<QRect>* area) const;
    void Record(const SetsPlacement& now, SetsRecord& record, Set::Snapshot Set::*snapshot, std::size_t until);
    std::size_t SetsDrawn() const;
    // Where the run of constant sets that ends the order of drawing begins (SetsDrawn() when
    // the last set is not one).
    std::size_t LinesFrom() const;
    // The text block's place on the viewport (empty when none is shown).
    QRect TextBlockPixels() const;
    Set& At(int obj, int set);
    const Set* Find(int obj, int set) const;
    void ApplyStyle(Set& s);
    void ApplyLabel(Set& s);
    void Changed();
    void Refresh();
    void RefreshSet(Set& s);
    void ApplyAutoY(int axis);
    void PlaceTextBlock();
    void ApplyXTicks();
    // The points the set draws now.
    static const QList<QPointF>& Drawn(const Set& s);
    // The chart's frame picture with the sets drawn over it, in `region` of the viewport, each
    // pixel the one a whole drawing gives it: the boxes of device pixels the region covers are
    // drawn aside (DrawSets) and shown from there.
    void PaintSets(QPainter& p, const QImage& frame, bool frameNew, const QRegion& region);
    // Brings the layer up to the frame with the first `until` sets drawn over it: only the boxes
    // their changes since the last time cover, or all of it when the frame is new, or the axes,
    // the plot, a style or the sets changed.
    void Compose(const QImage& frame, bool frameNew, std::size_t until);
    // Into `into` (of `under`'s size): each box of device pixels from `under`, and the sets
    // `from` .. `until` - 1 (in the order drawn) that reach a box drawn over them, each stroke
    // once and whole, so each pixel of a box is the one a whole drawing gives it; pixels outside
    // the boxes are left as the strokes leave them. `whole`: every stroke drawn.
    void DrawSets(QImage& into, const QImage& under, const std::vector<QRect>& boxes, std::size_t from,
                  std::size_t until, bool whole) const;
    // The sets `from` .. `until` - 1 that reach one of the boxes `within` of window pixels (all of
    // them when there are none), in the painter's own coordinates.
    void StrokeSets(QPainter& p, const std::vector<QRectF>& within, std::size_t from, std::size_t until) const;
    // The text block over the sets, on the chart view's viewport: the cells whose ink may reach
    // `within`.
    void PaintText(QPainter& p, const QRegion& within) const;
    // One cell of the text block: its line laid out alone, on the place the text item's table
    // gave it, and what that line measured there.
    struct TextCell {
        qsizetype row = 0, column = 0;
        QString text;
        std::shared_ptr<QTextLayout> layout;
        QPointF at; // where the table draws the cell's layout
        qreal width = 0, ascent = 0, descent = 0;
    };
    // The cells of the text item's table as it laid them out.
    void TakeTextCells();
    // The cells given the lines shown now, on their places; false (nothing changed) when one
    // would measure otherwise or the table's shape changed, so it must be laid out again.
    bool RelayTextCells();
    // A cell's box of viewport pixels its ink may cover, in the text item's coordinates.
    static QRectF CellInk(const TextCell& cell);
    // The part of the viewport the text block changed since it was last asked for.
    QRegion TextChanges() const;
    // The set's strokes and markers that reach one of the boxes `within` of viewport pixels
    // (every one when there are none), clipped to the plot.
    void PaintSet(QPainter& p, const Set& s, int obj, const std::vector<QRectF>& within) const;

    QChart* m_chart = nullptr;
    QChartView* m_view = nullptr;
    QValueAxis* m_x = nullptr;
    std::array<QValueAxis*, 2> m_y{};
    std::array<std::vector<Set>, 2> m_sets;
    std::array<bool, 2> m_bAutoY{{false, false}};
    bool m_bAutoYTogether = false;
    std::array<double, 2> m_yMin{{0.0, 0.0}}, m_yMax{{1.0, 1.0}};
    double m_xMin = 0.0, m_xMax = 10.0;
    bool m_bRepaint = true;
    int m_nHold = 0;
    bool m_bDirty = false;
    bool m_bGrid = false;
    QColor m_gridColor = QColor(192, 192, 192);
    QFont m_font;
    QStringList m_textLines;
    // The text block: out of the chart's scene (drawn over the kept picture, so a new line of
    // figures does not make the picture again), or in it while Qt Charts draws.
    std::unique_ptr<QGraphicsTextItem> m_text;
    bool m_bChartsDrawing = false;
    bool m_bXWholeTicks = false;
    int m_nTopMargin = 0; // the chart's own room above the plot, without the text block
    // Where the layer's sets were drawn and the viewport was last asked to show them, and how
    // many each data object had.
    SetsRecord m_composed, m_asked;
    QImage m_layer;    // the frame with the sets under the statistic lines, while there are some
    QRect m_askedText; // where the viewport was last asked to show the text block, and its lines
    QStringList m_askedLines, m_askedCells;
    std::vector<TextCell> m_textCells;
    QStringList m_textHtmlLines; // the lines the text item holds
    int m_nColumns = 0;
};
