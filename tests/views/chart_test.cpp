#include "views/common/chart2d.h"
#include "views/common/chartcommands.h"
#include "views/common/numberformat.h"
#include "views/summary/summarygraph.h"
#include "views/timestat/timestatview.h"

#include "chartpicture.h"

#include "framework/commands.h"
#include "platform/ui/messagebox.h"

#include <QScreen>
#include <QtCharts/QChart>
#include <QtCharts/QValueAxis>

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>

TEST(NumberFormat, SixSignificantDigitsAsTheExportsWriteThem) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0.0, "0."},
        {1.0, "1."},
        {-314150.0, "-314150"},
        {100.0, "100."},
        {12.5, "12.5"},
        {0.25, "0.25"},
        {0.1, "0.1"},
        {0.05, "5.e-002"},
        {0.0123456789, "1.23457e-002"},
        {123.456789, "123.457"},
        {123456.7, "123457"},
        {999999.0, "999999"},
        {99999.0, "99999."},
        {1234567.0, "1.23457e+006"},
        {1.0e-5, "1.e-005"},
        {-2.5e10, "-2.5e+010"},
        {3.14159265, "3.14159"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatSignificant(c.value, 6).toStdString(), c.text) << c.value;
    EXPECT_EQ(FormatSignificant(-314150.0, 7).toStdString(), "-314150.");
    EXPECT_EQ(FormatSignificant(-1234567890.123, 12).toStdString(), "-1234567890.12");
    EXPECT_EQ(FormatSignificant(-123456789012.3, 12).toStdString(), "-123456789012");
    EXPECT_EQ(FormatSignificant(-0.0123456789012, 12).toStdString(), "-1.23456789012e-002");
}

TEST(ChartSeries, BlocksGrowWithoutMovingStoredValuesAndGapsReadAsZero) {
    CChartSeries s;
    s.Set(0, 1.5f);
    s.Set(2500, 7.0f);
    EXPECT_EQ(s.Stored(), 2501u);
    EXPECT_EQ(s.At(0), 1.5f);
    EXPECT_EQ(s.At(1), 0.0f);
    EXPECT_EQ(s.At(2500), 7.0f);
    EXPECT_EQ(s.At(99999), 0.0f);
    s.Set(1, 2.0f);
    EXPECT_EQ(s.At(1), 2.0f);
    EXPECT_EQ(s.MemoryBytes() / 4096, 3u) << "three blocks of 1024 floats";
    s.Clear();
    EXPECT_EQ(s.Stored(), 0u);
    EXPECT_EQ(s.At(0), 0.0f);
}

TEST(ChartDecimation, EveryColumnKeepsItsExtremesAndFewSamplesPassUnchanged) {
    CChartSeries s;
    const std::size_t n = 100000;
    for (std::size_t i = 0; i < n; ++i) s.Set(i, float(std::sin(double(i) * 0.001) * 100.0));
    // Spikes that a plain thinning would lose.
    s.Set(33333, 500.0f);
    s.Set(77777, -400.0f);
    const int columns = 500;
    const QList<QPointF> pts = DecimateMinMax(s, n, 0.0, 1.0, 0.0, double(n), columns);
    EXPECT_LE(pts.size(), columns * 4 + 8);
    EXPECT_GT(pts.size(), columns);
    double hi = -1e9, lo = 1e9;
    for (const QPointF& p : pts) {
        hi = std::max(hi, p.y());
        lo = std::min(lo, p.y());
    }
    EXPECT_EQ(hi, 500.0);
    EXPECT_EQ(lo, -400.0);
    EXPECT_TRUE(
        std::is_sorted(pts.begin(), pts.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); }));

    // A visible window: only its samples, from the one at or before its left edge to the one at
    // or after its right edge.
    const QList<QPointF> part = DecimateMinMax(s, n, 0.0, 1.0, 999.5, 1100.5, columns);
    ASSERT_EQ(part.size(), 103);
    EXPECT_EQ(part.front().x(), 999.0);
    EXPECT_EQ(part.back().x(), 1101.0);

    // Ten samples on a wide plot are drawn as they are, at x0 + i dx.
    const QList<QPointF> few = DecimateMinMax(s, 10, 1.0, 0.5, 1.0, 6.0, columns);
    ASSERT_EQ(few.size(), 10);
    EXPECT_EQ(few[3], QPointF(2.5, double(s.At(3))));

    // A spacing of zero or one that is not a number still gives finite points.
    for (double dx : {0.0, std::nan(""), -1.0}) {
        const QList<QPointF> p = DecimateMinMax(s, 20, 0.0, dx, 0.0, 10.0, columns);
        ASSERT_FALSE(p.isEmpty());
        for (const QPointF& q : p) EXPECT_TRUE(std::isfinite(q.x()));
    }
    EXPECT_TRUE(DecimateMinMax(s, 0, 0.0, 1.0, 0.0, 1.0, columns).isEmpty());
}

// A decimation kept while the series grows gives, after every new sample, the points that one
// made afresh gives: through the change from every point to per-column extremes, with the x
// range starting after the first samples and samples beyond its right edge. It calls the points
// unchanged only when at most the last one moved inside its pixel column.
TEST(ChartDecimation, KeptWhileTheSeriesGrowsItMatchesOneMadeAfresh) {
    struct Case {
        double x0, dx, xMin, xMax;
        int columns;
        std::size_t samples;
    };
    for (const Case& c : {Case{0.0, 1.0, 0.0, 3000.0, 50, 3500}, Case{1.0, 0.25, 20.5, 400.0, 37, 2000},
                          Case{0.0, 1.0, 0.0, 0.0, 10, 300}, Case{0.0, 2.0, 100.0, 90.0, 8, 200}}) {
        SCOPED_TRACE(std::to_string(c.xMin) + ".." + std::to_string(c.xMax) + " on " + std::to_string(c.columns));
        CChartSeries s;
        CMinMaxDecimation kept;
        std::size_t wrong = 0, unchangedButDiffers = 0;
        QList<QPointF> before;
        for (std::size_t n = 1; n <= c.samples; ++n) {
            s.Set(n - 1, float(std::sin(double(n) * 0.05) * 50.0 + double(n % 13)));
            const bool changed = kept.Update(s, n, c.x0, c.dx, c.xMin, c.xMax, c.columns);
            const QList<QPointF> fresh = DecimateMinMax(s, n, c.x0, c.dx, c.xMin, c.xMax, c.columns);
            wrong += kept.Points() != fresh;
            // Unchanged: at most the last point moved, inside its pixel column.
            const auto column = [&](const QPointF& p) {
                return std::floor((p.x() - c.xMin) * c.columns / (c.xMax - c.xMin));
            };
            const bool onlyLastMoved = fresh.size() == before.size() && !fresh.isEmpty() &&
                                       std::equal(fresh.begin(), fresh.end() - 1, before.begin()) &&
                                       column(fresh.back()) == column(before.back());
            unchangedButDiffers += !changed && fresh != before && !onlyLastMoved;
            before = fresh;
        }
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(unchangedButDiffers, 0u);
    }
}

// What was taken in is made again when it may be stale: a value written over, the series
// refilled with as many samples, the x range or the columns changed, fewer samples.
TEST(ChartDecimation, KeptPointsAreMadeAgainWhenTheirSamplesOrAxesChange) {
    CChartSeries s;
    const std::size_t n = 5000;
    for (std::size_t i = 0; i < n; ++i) s.Set(i, float(i % 17));
    CMinMaxDecimation kept;
    auto same = [&](double xMin, double xMax, int columns, std::size_t count) {
        kept.Update(s, count, 0.0, 1.0, xMin, xMax, columns);
        return kept.Points() == DecimateMinMax(s, count, 0.0, 1.0, xMin, xMax, columns);
    };
    ASSERT_TRUE(same(0.0, double(n), 40, n));
    EXPECT_FALSE(kept.Update(s, n, 0.0, 1.0, 0.0, double(n), 40)); // nothing new
    s.Set(10, 999.0f);
    EXPECT_TRUE(same(0.0, double(n), 40, n));
    CChartSeries refilled;
    for (std::size_t i = 0; i < n; ++i) refilled.Set(i, float(i % 5));
    s = std::move(refilled);
    EXPECT_TRUE(same(0.0, double(n), 40, n));
    s.Clear();
    for (std::size_t i = 0; i < n; ++i) s.Set(i, float(i % 3));
    EXPECT_TRUE(same(0.0, double(n), 40, n));
    EXPECT_TRUE(same(100.0, double(n), 40, n));
    EXPECT_TRUE(same(100.0, double(n), 41, n));
    EXPECT_TRUE(same(100.0, double(n), 41, n / 2));
    EXPECT_TRUE(same(100.0, double(n), 41, 0));
    EXPECT_TRUE(kept.Points().isEmpty());
}

TEST(ChartMarkers, CrossIsAnUprightCrossAndNoneIsNoPicture) {
    const QColor red(255, 0, 0);
    const QImage img = ChartMarkerImage(CHART_POINT_CROSS, 7, red);
    ASSERT_EQ(img.size(), QSize(7, 7));
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(QColor(img.pixel(i, 3)), red) << i;
        EXPECT_EQ(QColor(img.pixel(3, i)), red) << i;
    }
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(img.pixel(6, 6)), 0);
    EXPECT_TRUE(ChartMarkerImage(CHART_POINT_NONE, 7, red).isNull());
    for (int code : {CHART_POINT_DOT, CHART_POINT_BOX, CHART_POINT_TRIANGLE, CHART_POINT_DIAMOND, CHART_POINT_STAR,
                     CHART_POINT_CIRCLE, CHART_POINT_SQUARE})
        EXPECT_FALSE(ChartMarkerImage(code, 5, red).isNull()) << code;
}

TEST(Chart2D, HoldsChangesWhileRepaintingIsOffAndDecimatesPerPixelColumn) {
    CChart2D chart;
    chart.resize(400, 300);
    chart.show();
    CChartSeries s;
    for (std::size_t i = 0; i < 200000; ++i) s.Set(i, float(i % 97));
    chart.SetRepaint(false);
    chart.SetXRange(0.0, 200000.0);
    chart.SetSeriesData(0, 0, &s, 200000, 0.0, 1.0);
    EXPECT_EQ(chart.DrawnPointCount(0, 0), 0);
    chart.SetRepaint(true);
    EXPECT_GT(chart.DrawnPointCount(0, 0), 0);
    EXPECT_LE(chart.DrawnPointCount(0, 0), chart.PlotColumns() * 4 + 8);

    chart.SetConstant(0, 1, 42.0, 5, 1.0, 1.0);
    const QList<QPointF> line = chart.DrawnPoints(0, 1);
    ASSERT_EQ(line.size(), 2);
    EXPECT_EQ(line[0], QPointF(1.0, 42.0));
    EXPECT_EQ(line[1], QPointF(5.0, 42.0));
    chart.SetConstant(0, 1, std::nan(""), 5, 1.0, 1.0);
    EXPECT_EQ(chart.DrawnPointCount(0, 1), 0);

    chart.SetPoints(1, 0, {{0, 10}, {1, 30}});
    chart.SetAutoY(1, true);
    double lo = 0, hi = 0;
    chart.GetYRange(1, &lo, &hi);
    EXPECT_LE(lo, 10.0);
    EXPECT_GE(hi, 30.0);
}

// A text block whose lines change is drawn with each cell's new line on the place the table
// gave the old one, as long as every cell measures as before; otherwise the table is laid out
// again. Either way the chart shows what it shows with the new lines laid out afresh, what Qt
// Charts draws of them, and the screen gets every cell that changed.
TEST(Chart2D, AChangedTextBlockShowsWhatTheNewLinesLaidOutAfreshShow) {
    struct Case {
        const char* name;
        QStringList before, after;
    };
    const QString head = QStringLiteral("    Variable                 Mean       Min        StdDev     ");
    const Case cases[] = {
        {"figures of the same widths",
         {head, QStringLiteral("Width Horiz (µm)      1200.0     1180.5     0.1234")},
         {head, QStringLiteral("Width Horiz (µm)      1201.7     1180.5     0.2234")}},
        {"a wider figure",
         {head, QStringLiteral("Width (µm)      999.9     1.0     0.5")},
         {head, QStringLiteral("Width (µm)      1000.1     1.0     0.5")}},
        {"a cell more", {head, QStringLiteral("Width      1.0")}, {head, QStringLiteral("Width      1.0      2.0")}},
        {"a line more",
         {head, QStringLiteral("A      1.0")},
         {head, QStringLiteral("A      1.0"), QStringLiteral("B      2.0")}},
        {"another label", {head, QStringLiteral("Width (µm)      1.0")}, {head, QStringLiteral("Ratio (M²)      1.0")}},
        {"an empty line",
         {head, QStringLiteral("A      1.0"), QString()},
         {head, QStringLiteral("A      1.5"), QString()}},
    };
    const auto shown = [](QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CChart2D chart, fresh;
        for (CChart2D* ch : {&chart, &fresh}) {
            ch->resize(520, 300);
            ch->show();
        }
        chart.SetTextBlock(c.before);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        chart.SetTextBlock(c.after);
        fresh.SetTextBlock(c.after);
        // What the event loop paints of what the chart asked for, as the screen shows it.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const QImage screen = ShownOnScreen(&chart);
        const QImage whole = shown(chart);
        EXPECT_EQ(screen, whole) << "the screen";
        EXPECT_EQ(whole, shown(fresh)) << "the block laid out afresh";
        const PictureDifference d = CompareChartDrawings(&chart, &chart);
        EXPECT_EQ(d.pixels, 0) << d.Describe();
        // A new font lays the table out again.
        for (CChart2D* ch : {&chart, &fresh}) ch->SetChartFont(QStringLiteral("Arial"), 13, true);
        EXPECT_EQ(shown(chart), shown(fresh)) << "in a new font";
        EXPECT_EQ(CompareChartDrawings(&chart, &chart).pixels, 0) << "in a new font";
    }
}

namespace {
// The x axis of `chart`, shown at a plot's size.
QValueAxis* ShownXAxis(CChart2D& chart) {
    chart.resize(400, 300);
    chart.show();
    return qobject_cast<QValueAxis*>(chart.Chart()->axes(Qt::Horizontal).value(0));
}
} // namespace

// Each new time statistics sample sets the x axis again: the axis is given only the ticks that
// changed, since each one given lays the whole chart out anew; the ticks themselves still
// follow every change of range and of kind.
TEST(Chart2D, XTicksFollowTheRangeAndAreHandedToTheAxisOnlyWhenTheyChange) {
    CChart2D chart;
    QValueAxis* x = ShownXAxis(chart);
    ASSERT_NE(x, nullptr);
    int handed = 0;
    const auto count = [&] { ++handed; };
    QObject::connect(x, &QValueAxis::labelFormatChanged, count);
    QObject::connect(x, &QValueAxis::tickTypeChanged, count);
    QObject::connect(x, &QValueAxis::tickIntervalChanged, count);
    QObject::connect(x, &QValueAxis::tickAnchorChanged, count);

    chart.SetXWholeTicks(true);
    chart.SetXRange(0.0, 61.8);
    EXPECT_EQ(x->tickType(), QValueAxis::TicksDynamic);
    EXPECT_EQ(x->tickInterval(), 20.0);
    EXPECT_EQ(x->tickAnchor(), 0.0);
    EXPECT_EQ(x->labelFormat(), QStringLiteral("%.0f"));

    const struct {
        double max;
        int handed; // ticks the axis is given for this range
        double step;
    } ranges[] = {{61.8, 0, 20.0}, {61.8, 0, 20.0}, {1000.0, 1, 200.0}, {1000.0, 0, 200.0}, {9.0, 1, 2.0}};
    for (const auto& r : ranges) {
        SCOPED_TRACE(r.max);
        handed = 0;
        chart.SetXRange(0.0, r.max);
        EXPECT_EQ(handed, r.handed);
        EXPECT_EQ(x->tickInterval(), r.step);
        EXPECT_EQ(x->labelFormat(), QStringLiteral("%.0f"));
    }

    // Durations: fixed ticks, the axis's own label format; then points again.
    chart.SetXWholeTicks(false);
    EXPECT_EQ(x->tickType(), QValueAxis::TicksFixed);
    EXPECT_EQ(x->labelFormat(), QString());
    handed = 0;
    chart.SetXRange(0.0, 500.0);
    EXPECT_EQ(handed, 0);
    chart.SetXWholeTicks(true);
    EXPECT_EQ(x->tickType(), QValueAxis::TicksDynamic);
    EXPECT_EQ(x->tickInterval(), 100.0);
    EXPECT_EQ(x->labelFormat(), QStringLiteral("%.0f"));
}

// The axis makes an item for each tick its range holds: it must never hold a range at the step
// of a far narrower one, as when a window of 10 points is given an axis of a million (the
// program then stood for minutes making half a million ticks).
TEST(Chart2D, TheAxisNeverHoldsARangeAtTheStepOfANarrowerOne) {
    CChart2D chart;
    QValueAxis* x = ShownXAxis(chart);
    ASSERT_NE(x, nullptr);
    double most = 0.0;
    const auto look = [&] {
        if (x->tickType() == QValueAxis::TicksDynamic && x->tickInterval() > 0.0)
            most = std::max(most, (x->max() - x->min()) / x->tickInterval());
    };
    QObject::connect(x, &QValueAxis::rangeChanged, look);
    QObject::connect(x, &QValueAxis::tickTypeChanged, look);
    QObject::connect(x, &QValueAxis::tickIntervalChanged, look);

    chart.SetXWholeTicks(true);
    for (double max : {9.0, 1e6, 9.0, 5e5, 2.0}) chart.SetXRange(0.0, max);
    EXPECT_LE(most, 12.0);
    // Whole ticks switched on over a wide range set while they were off.
    chart.SetXWholeTicks(false);
    chart.SetXRange(0.0, 1e6);
    chart.SetXWholeTicks(true);
    EXPECT_LE(most, 12.0);
    EXPECT_EQ(x->tickInterval(), 200000.0);
}

namespace {

// The shared Grid On, Axes... and Font... commands of chart window `View`: Grid On toggles the
// record's switch and the chart's grid in `gridColor` (the menu showing it checked), Axes...
// runs the window's own dialog.
template <class View>
void CheckSharedChartCommands(std::uint32_t View::*gridColorField, QColor gridColor) {
    struct Quiet : View {
        int dialogs = 0;
        int RunDialog(QDialog&) override {
            ++dialogs;
            return vantrel::IDCANCEL;
        }
    };
    Quiet view;
    if (gridColorField) {
        view.*gridColorField = 0x0000FF;
        gridColor = Qt::red;
    }
    CChart2D* chart = view.Chart();
    for (const bool on : {false, true}) {
        EXPECT_TRUE(view.OnCommand(ID_CHART_GRID));
        EXPECT_EQ(view.m_bGrid, on ? 1 : 0);
        EXPECT_EQ(chart->IsGridOn(), on);
        CCmdUI ui(ID_CHART_GRID);
        EXPECT_TRUE(view.OnUpdateCommand(ui));
        EXPECT_TRUE(ui.enabled);
        EXPECT_EQ(ui.checked, on);
    }
    auto* x = qobject_cast<QValueAxis*>(chart->Chart()->axes(Qt::Horizontal).value(0));
    ASSERT_NE(x, nullptr);
    EXPECT_TRUE(x->isGridLineVisible());
    EXPECT_EQ(x->gridLinePen().color(), gridColor);
    for (unsigned id : {ID_CHART_AXES, ID_CHART_FONT}) {
        CCmdUI ui(id);
        EXPECT_TRUE(view.OnUpdateCommand(ui));
        EXPECT_TRUE(ui.enabled) << id;
    }
    EXPECT_TRUE(view.OnCommand(ID_CHART_AXES));
    EXPECT_EQ(view.dialogs, 1);
}

} // namespace

TEST(ChartCommands, GridAndAxesActAlikeInBothChartWindows) {
    {
        SCOPED_TRACE("measurement graph: the grid in its record's colour");
        CheckSharedChartCommands<CSummaryGraphView>(&CSummaryGraphView::m_crGrid, {});
    }
    {
        SCOPED_TRACE("time statistics: the grid in grey");
        CheckSharedChartCommands<CTimeStatView>(nullptr, QColor(0xC0, 0xC0, 0xC0));
    }
}
