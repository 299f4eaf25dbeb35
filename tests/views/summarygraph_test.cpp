#include "viewsection.h"
#include "views/summary/summarygraph.h"

#include "framework/updatecodes.h"
#include "framework/windowtimers.h"
#include "framework/zelkdoc.h"
#include "support/testsupport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QToolButton>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include "chartpicture.h"
#include "plotmenu.h"
#include <gtest/gtest.h>
#include <cstring>

namespace {

// A document in beam-propagation mode whose propagation results the test sets.
class SpotDoc : public CZelkDoc {
public:
    bool elliptic = false;
    bool propagation = true;
    std::uint16_t spots = 10;
    SpotGraphData results;
    void OnCollectTick() override {}
    std::intptr_t OnAcquisitionTick(std::uintptr_t, std::intptr_t) override { return 0; }
    void AutoFind() override {}
    bool CheckCameraPresent() override { return true; }
    std::uint16_t GetMaxUpdateRate() override { return 10; }
    bool GetEllipticAnalysis() override { return elliptic; }
    bool GetRuduRovpagationAnalysis() override { return propagation; }
    std::uint16_t GetSpotCount() override { return spots; }
};

struct NoTimers : CWindowTimers {
    NoTimers() { SetMain(this); }
    ~NoTimers() override { SetMain(nullptr); }
    bool SetTimer(unsigned, unsigned) override { return true; }
    void KillTimer(unsigned) override {}
};

struct Window {
    NoTimers timers;
    SpotDoc doc;
    CSummaryGraphView* view = new CSummaryGraphView;
    Window() {
        for (int i = 0; i < 10; ++i) {
            doc.results.z.push_back(10.0f * float(i));
            doc.results.widths[0].push_back(100.0f + float(i * i));
            doc.results.widths[1].push_back(200.0f - float(i));
        }
        for (int i = 0; i < 50; ++i) {
            doc.results.fit[0].push_back(90.0f + float(i));
            doc.results.fit[1].push_back(190.0f - float(i));
        }
        doc.results.fitFirstZ = -5.0f;
        doc.results.fitStepZ = 2.0f;
        SetSpotGraphSource([](CZelkDoc* d, SpotGraphData* out) { *out = static_cast<SpotDoc*>(d)->results; });
        RegisterSummaryGraphCommands();
        view->SetDocument(&doc);
        doc.AddView(view);
        view->resize(500, 350);
        view->show();
        view->OnInitialUpdate();
    }
    ~Window() {
        doc.RemoveView(view);
        delete view;
        SetSpotGraphSource({});
    }
};

constexpr qsizetype kRecordAt = 6 + 6 + 60 + 6;

} // namespace

TEST(SummaryGraph, PlotsSpotsAndFitAndFollowsTheEllipticSwitch) {
    Window w;
    EXPECT_EQ(w.view->windowTitle(), QStringLiteral("Measurement View - Quorial Inc."));
    const QList<QPointF> spots = w.view->Chart()->DrawnPoints(0, 0);
    ASSERT_EQ(spots.size(), 10);
    EXPECT_EQ(spots[3], QPointF(30.0, 109.0));
    const QList<QPointF> fit = w.view->Chart()->DrawnPoints(1, 1);
    ASSERT_EQ(fit.size(), 50);
    EXPECT_EQ(fit[2], QPointF(-1.0, 188.0));
    EXPECT_EQ(w.view->Chart()->Label(0, 0), QStringLiteral("Horizontal Beam Width"));
    EXPECT_EQ(w.view->Chart()->AxisTitle(2), QStringLiteral("Computed Fit"));

    w.doc.elliptic = true;
    w.view->OnMessage(WM_ANALYSISCHANGED, ACF_ENERGY, 0);
    EXPECT_EQ(w.view->Chart()->Label(0, 0), QStringLiteral("Horizontal Beam Width"));
    w.view->OnMessage(WM_ANALYSISCHANGED, ACF_ELLIPTIC, 0);
    EXPECT_EQ(w.view->Chart()->Label(1, 1), QStringLiteral("Minor Axis Computed Fit"));

    // Without the overlay: no fit curves, no fit labels, no fit-axis title.
    w.view->m_bShowFit = 0;
    w.view->UpdateGraphData();
    w.view->ApplyLabels();
    EXPECT_EQ(w.view->Chart()->DrawnPointCount(1, 0), 0);
    EXPECT_TRUE(w.view->Chart()->Label(1, 0).isEmpty());
    EXPECT_TRUE(w.view->Chart()->AxisTitle(2).isEmpty());

    // New data outside beam-propagation mode changes nothing; a spot count of 0 gives one point.
    w.doc.propagation = false;
    w.doc.results.widths[0][3] = 999.0f;
    w.view->OnMessage(WM_NEWDATA, 2, 0);
    EXPECT_EQ(w.view->Chart()->DrawnPoints(0, 0)[3].y(), 109.0);
    w.doc.results = {};
    w.view->UpdateGraphData();
    EXPECT_EQ(w.view->Chart()->DrawnPointCount(0, 0), 1);
}

// Automatic, the width axis and the fit axis take one range over the widths and the fit curves:
// a curve whose waist lies below the measured spots is drawn on the scale of the points it fits,
// and without a curve (a failed fit, results being made again) the fit axis follows the width
// axis instead of keeping a range of its own. A fit axis with limits of its own keeps them.
TEST(SummaryGraph, AutomaticAxesShareOneRangeOverTheWidthsAndTheFit) {
    Window w;
    auto& r = w.doc.results;
    for (std::size_t i = 0; i < 10; ++i) {
        r.widths[0][i] = 200.0f + 40.0f * float(i);
        r.widths[1][i] = 600.0f - 40.0f * float(i);
    }
    for (std::size_t k = 0; k < 50; ++k) {
        const float d = float(k) - 25.0f;
        r.fit[0][k] = r.fit[1][k] = 40.0f + d * d;
    }
    const auto ranges = [&] {
        std::array<double, 4> v{};
        w.view->Chart()->GetYRange(0, &v[0], &v[1]);
        w.view->Chart()->GetYRange(1, &v[2], &v[3]);
        return v;
    };
    w.view->OnMessage(WM_NEWDATA, 2, 0);
    std::array<double, 4> v = ranges();
    EXPECT_EQ(v[0], v[2]);
    EXPECT_EQ(v[1], v[3]);
    EXPECT_LE(v[0], 40.0);
    EXPECT_GE(v[1], 665.0);

    // The fit of one axis failed: no curve is drawn, and the fit axis shows the widths' range.
    r.fit[1].clear();
    w.view->OnMessage(WM_NEWDATA, 2, 0);
    ASSERT_EQ(w.view->Chart()->DrawnPointCount(1, 0), 0);
    v = ranges();
    EXPECT_EQ(v[0], v[2]);
    EXPECT_EQ(v[1], v[3]);
    EXPECT_GT(v[0], 40.0);
    EXPECT_LE(v[0], 200.0);
    EXPECT_GE(v[1], 560.0);

    w.view->m_bAutoY2 = 0;
    w.view->m_fY2Min = 10.0f;
    w.view->m_fY2Max = 20.0f;
    w.view->ApplyAxes();
    w.view->OnMessage(WM_NEWDATA, 2, 0);
    v = ranges();
    EXPECT_EQ(v[2], 10.0);
    EXPECT_EQ(v[3], 20.0);
    EXPECT_LE(v[0], 200.0);
    EXPECT_GE(v[1], 560.0);
}

TEST(SummaryGraph, RecordRoundTripAndStyleIndicesAreClampedToTheirLists) {
    Window w;
    w.view->m_nMarkerStyle[1] = 6; // Cross
    const QByteArray section = viewsection::Save(*w.view);
    ASSERT_EQ(section.size(), kRecordAt + 1248);
    EXPECT_EQ(std::string(section.constData() + kRecordAt + 12), "Horizontal Beam Width");

    QByteArray bad = section;
    const std::int32_t values[4] = {-3, 99, 1000, -1};
    std::memcpy(bad.data() + kRecordAt + 1068, values, 8);     // line styles
    std::memcpy(bad.data() + kRecordAt + 1076, values + 2, 8); // marker styles
    const std::uint16_t crc = CDataCrc16::CalcCrc16(bad.constData() + kRecordAt, 1248);
    std::memcpy(bad.data() + kRecordAt - 2, &crc, 2);
    Window w2;
    ASSERT_TRUE(viewsection::Load(*w2.view, bad));
    EXPECT_EQ(w2.view->m_nLineStyle[0], 0);
    EXPECT_EQ(w2.view->m_nLineStyle[1], 4);
    EXPECT_EQ(w2.view->m_nMarkerStyle[0], 8);
    EXPECT_EQ(w2.view->m_nMarkerStyle[1], 0);
    EXPECT_EQ(SummaryMarkerCode(6), CHART_POINT_CROSS);
    EXPECT_EQ(SummaryLineCode(99), CHART_PATTERN_DASHDOT);
}

TEST(SummaryGraph, ExportWritesEverySpotAndNeedsAnExtensionInTheName) {
    Window w;
    w.doc.spots = 3;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m.txt"));
    ASSERT_TRUE(w.view->ExportText(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("\r\nMeasurement view data:\r\n"
                                      "Position (mm),Horizontal Beam Width (\xB5m),Vertical Beam Width (\xB5m)\r\n"
                                      "0.000,100.000,200.000\r\n"
                                      "10.000,101.000,199.000\r\n"
                                      "20.000,104.000,198.000\r\n"));
    QDir(dir.path()).mkdir(QStringLiteral("d.e"));
    EXPECT_FALSE(w.view->ExportText(dir.filePath(QStringLiteral("d.e/plain"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("d.e/plain"))));
}

TEST(SummaryGraph, AxesDialogCopiesTheAutomaticLimits) {
    CSummaryAxesDlg d;
    d.m_bAuto1 = 0;
    d.m_fMin1 = 1;
    d.m_fMax1 = 2;
    d.m_fAutoMin1 = 50;
    d.m_fAutoMax1 = 300;
    d.InitControls();
    EXPECT_TRUE(d.Edit(0, false)->isEnabled());
    d.AutoBox(0)->setChecked(true);
    d.OnAuto(0);
    EXPECT_EQ(d.Edit(0, false)->text(), QStringLiteral("50"));
    EXPECT_FALSE(d.Edit(0, true)->isEnabled());
    d.accept();
    EXPECT_EQ(d.m_bAuto1, 1);
    EXPECT_EQ(d.m_fMax1, 300.0f);
}

// The three width fields of the Format dialog step with their spin arrows inside their ranges:
// 1 to 8 for the lines, 1 to 12 for the markers.
TEST(SummaryGraph, FormatWidthsStepWithTheirSpinsWithinTheirRanges) {
    CSummaryPropDlg d;
    d.m_nLineWidth = {8, 2};
    d.m_nMarkerSize = {12, 5};
    d.m_nFitLineWidth = {1, 2};
    d.m_bShowFit = 1;
    d.InitControls();
    QList<QToolButton*> arrows; // up and down of the line, marker and overlay widths
    for (QToolButton* b : d.findChildren<QToolButton*>())
        if (b->arrowType() == Qt::UpArrow || b->arrowType() == Qt::DownArrow) arrows.push_back(b);
    ASSERT_EQ(arrows.size(), 6);
    const struct {
        int arrow;
        int times;
    } clicks[] = {{0, 1}, {1, 2}, {2, 3}, {3, 1}, {5, 2}, {4, 4}};
    for (const auto& c : clicks)
        for (int i = 0; i < c.times; ++i) arrows[c.arrow]->click();
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.m_nLineWidth[0], 6);    // 8 stays 8 going up, then two down
    EXPECT_EQ(d.m_nMarkerSize[0], 11);  // 12 stays 12 going up, then one down
    EXPECT_EQ(d.m_nFitLineWidth[0], 5); // 1 stays 1 going down, then four up
    EXPECT_EQ(d.m_nLineWidth[1], 2);
}

// The plot fills the window: a right-button release on it opens the window's Options menu.
TEST(SummaryGraph, ARightClickOnThePlotOpensTheOptionsMenu) {
    Window w;
    const QList<QStringList> menus = MenusAfterClicksOnThePlot(w.view);
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus[0].size(), 6) << menus[0].join(u'|').toStdString();
}

// The measurement graph on the same chart window: spots with their markers against the left
// axis, the fit curves against the right one, drawn over the kept frame as Qt Charts draws
// them, with the fit shown and without it.
TEST(SummaryGraph, TheWindowShowsWhatTheChartDrawsWithBothAxes) {
    Window w;
    w.view->resize(640, 420);
    PictureDifference d = CompareChartDrawings(w.view, w.view->Chart());
    EXPECT_EQ(d.pixels, 0) << d.Describe();
    ASSERT_GT(w.view->Chart()->DrawnPointCount(1, 1), 0);
    w.view->m_bShowFit = 0;
    w.view->UpdateGraphData();
    w.view->ApplyLabels();
    d = CompareChartDrawings(w.view, w.view->Chart());
    EXPECT_EQ(d.pixels, 0) << d.Describe();
}
