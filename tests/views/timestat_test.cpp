#include "viewsection.h"
#include "views/target/targetview.h"
#include "views/timestat/timestatdlgs.h"
#include "views/timestat/timestatview.h"

#include "document/vantreldocdata.h"
#include "framework/commands.h"
#include "framework/updatecodes.h"
#include "framework/viewframe.h"
#include "framework/windowtimers.h"
#include "framework/zelkdoc.h"
#include "platform/core/stringtable.h"
#include "platform/mirovex/mirovex.h"
#include "support/testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QGraphicsTextItem>
#include <QToolBar>
#include <QtCharts/QChart>
#include <QtCharts/QValueAxis>
#include "chartpicture.h"
#include "plotmenu.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>

namespace {

// A document whose results the test sets.
class TsDoc : public CZelkDoc {
public:
    float width[2] = {100.0f, 200.0f};
    float centroid[2] = {10.0f, 20.0f};
    bool elliptic = false, energy = false, flatTop = false, propagation = false;
    int iso = 1;
    float totalEnergy = 0.0f, energyPerCount = 0.0f;
    FlatTopResults flat{1, 2, 3, 0.5f, 0.25f, 1000};
    std::vector<unsigned> intervals;
    bool measured = true;

    void OnCollectTick() override {}
    bool HasBeamResults() override { return measured; }
    std::intptr_t OnAcquisitionTick(std::uintptr_t, std::intptr_t) override { return 0; }
    void AutoFind() override {}
    bool CheckCameraPresent() override { return true; }
    std::uint16_t GetMaxUpdateRate() override { return 10; }
    std::uint16_t GetMaxCount() override { return 4095; }
    float GetClipWidthUm(int a, std::uint16_t) override { return width[a & 1]; }
    float GetCentroidUm(int a) override { return centroid[a & 1]; }
    bool GetEllipticAnalysis() override { return elliptic; }
    bool IsEnergyAnalysis() override { return energy; }
    bool IsFlatTopAnalysis() override { return flatTop; }
    bool GetRuduRovpagationAnalysis() override { return propagation; }
    int GetISOWidthMethod() override { return iso; }
    float ComputeTotalEnergy() override { return totalEnergy; }
    float GetEnergyPerCount() override { return energyPerCount; }
    FlatTopResults* GetFlatTopResults(FlatTopResults* p) override {
        *p = flat;
        return p;
    }
    float GetPixelSizeUm(int) override { return 4.65f; }
    int* GetFrameSize(int* s) override {
        s[0] = 640;
        s[1] = 480;
        return s;
    }
    bool RegisterUpdateClient(bool enabled, unsigned ms, CZelkView* view) override {
        intervals.push_back(ms);
        return CZelkDoc::RegisterUpdateClient(enabled, ms, view);
    }
};

struct NoTimers : CWindowTimers {
    NoTimers() { SetMain(this); }
    ~NoTimers() override { SetMain(nullptr); }
    bool SetTimer(unsigned, unsigned) override { return true; }
    void KillTimer(unsigned) override {}
};

// A time statistics window whose dialogs the test answers.
class TestTsView : public CTimeStatView {
public:
    std::function<int(QDialog&)> dialog;
    int RunDialog(QDialog& dlg) override { return dialog ? dialog(dlg) : vantrel::IDCANCEL; }
};

struct Window {
    NoTimers timers;
    TsDoc doc;
    TestTsView* view = new TestTsView;
    Window() {
        RegisterTimeStatCommands();
        view->SetDocument(&doc);
        doc.AddView(view);
        view->resize(500, 350);
        view->show();
        view->OnInitialUpdate();
    }
    ~Window() {
        doc.RemoveView(view);
        delete view;
    }
    void Samples(std::initializer_list<std::pair<float, float>> values) {
        for (auto [a, b] : values) {
            doc.width[0] = a;
            doc.width[1] = b;
            view->OnNewData();
        }
    }
};

constexpr qsizetype kRecordAt = 6 + 6 + 60 + 6; // header, base block, record block header

} // namespace

TEST(TimeStatRecord, LayoutDefaultsAndTheOlderLayout) {
    CTimeStatData r;
    const auto* b = reinterpret_cast<const std::uint8_t*>(&r);
    EXPECT_EQ(r.m_nDuration, 10000u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 56)), "Beam Width");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 588)), "Arial");

    // A block that ends before the version marker takes its counts from the 16-bit fields.
    CTimeStatData old;
    old.m_nOldCapacity = 500;
    old.m_nOldSampleCount = 7;
    old.m_nOldDuration = 60;
    QByteArray bytes;
    {
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        CArchive ar(&buf, CArchive::Store);
        DataFileContext ctx{FILEKIND_DATA, &ar};
        ASSERT_EQ(CDataCrc16::WriteBlock(&ctx, &old, 688), 688);
    }
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    CArchive ar(&in, CArchive::Load);
    DataFileContext ctx{FILEKIND_DATA, &ar};
    CTimeStatData r2;
    ASSERT_TRUE(r2.Load(&ctx));
    EXPECT_EQ(r2.m_dVersion, -1.0);
    EXPECT_EQ(r2.m_nCapacity, 500u);
    EXPECT_EQ(r2.m_nSampleCount, 7u);
    EXPECT_EQ(r2.m_nDuration, 60u);
}

TEST(TimeStatUnits, PointsAndDurations) {
    EXPECT_EQ(PointsFromDuration(2, 2, 10, 0), 72000.0f);
    EXPECT_EQ(PointsFromDuration(100000, 0, 10, 0), 1000000.0f);
    EXPECT_EQ(PointsFromDuration(90, 0, 1, 0), 90.0f);
    EXPECT_EQ(PointsFromDuration(37, 3, 10, 0), 37.0f);
    EXPECT_FLOAT_EQ(DurationFromPoints(90, 1, 1, 0), 1.5f);
    EXPECT_FLOAT_EQ(DurationFromPoints(600, 0, 10, 1), 3600.0f);
    // A rate of 0 never divides: the durations stay finite.
    EXPECT_EQ(PointsFromDuration(10, 0, 0, 0), 0.0f);
    EXPECT_TRUE(std::isfinite(DurationFromPoints(10, 0, 0, 0)));
}

TEST(TimeStatVariables, EveryVariableHasAStepToRoundTo) {
    for (unsigned v = 1; v <= TS_VARIABLE_COUNT; ++v) {
        EXPECT_GT(TimeStatVariableAt(v).yStep, 0.0f) << v;
        EXPECT_GT(TimeStatVariableAt(v).yLimit, 0.0f) << v;
    }
    EXPECT_EQ(CTimeStatView::GetVariableFromCaption(QStringLiteral("Pointing Radius")), 16u);
    EXPECT_EQ(CTimeStatView::GetVariableFromCaption(QStringLiteral("Beam Parameter Product")), 34u);
    EXPECT_EQ(CTimeStatView::GetVariableFromCaption(QString()), 24u);
    EXPECT_EQ(CTimeStatView::GetVariableFromCaption(QStringLiteral("nothing")), 1u);
}

TEST(TimeStatSampling, StatisticsValidityAndTheAutomaticYAxis) {
    Window w;
    EXPECT_EQ(w.view->windowTitle(), QStringLiteral("Time Statistics for Beam Width - Quorial Inc."));
    w.Samples({{5.0f, 8.0f}, {5.0f, 10.0f}});
    EXPECT_EQ(w.view->m_nSampleCount, 2u);
    EXPECT_EQ(w.view->StatMin(0), 5.0);
    EXPECT_EQ(w.view->StatSum(1), 18.0);
    EXPECT_EQ(w.view->StatSumSq(1), 164.0);
    EXPECT_DOUBLE_EQ(w.view->StdDev(1), double(float(std::sqrt(2.0))));
    // After the second sample the y axis spans the data plus a fifth, on the pixel-size grid.
    const double step = 4.65f;
    EXPECT_FLOAT_EQ(w.view->m_fYMax, float(std::ceil(float(10.0 + 1.0) / step) * step));
    EXPECT_FLOAT_EQ(w.view->m_fYMin, float(std::floor(float(5.0 - 1.0) / step) * step));

    // A variable that is not valid records nothing.
    w.view->m_nVariable = 5; // rotation without elliptic analysis
    w.view->OnNewData();
    EXPECT_EQ(w.view->m_nSampleCount, 2u);
    // Energy percentage in the ROI without a calibration: no sample, never NaN.
    w.view->m_nVariable = 20;
    w.doc.energy = w.doc.flatTop = true;
    w.view->OnNewData();
    EXPECT_EQ(w.view->m_nSampleCount, 2u);
    w.doc.totalEnergy = 50.0f;
    w.doc.energyPerCount = 0.01f;
    w.view->OnNewData();
    ASSERT_EQ(w.view->m_nSampleCount, 3u);
    EXPECT_FLOAT_EQ(w.view->Series(0).At(2), 20.0f);
}

namespace {
// A time statistics window in its child frame, with the frame's local toolbar.
struct FramedWindow {
    NoTimers timers;
    TsDoc doc;
    TestTsView* view = new TestTsView;
    CViewFrame frame{view};
    FramedWindow() {
        RegisterTimeStatCommands();
        view->SetDocument(&doc);
        doc.AddView(view);
        frame.resize(500, 350);
        view->OnInitialUpdate();
    }
    QAction* Button(unsigned id) const {
        QToolBar* bar = frame.GetLocalToolBar();
        if (bar)
            for (QAction* a : bar->actions())
                if (!a->isSeparator() && a->data().toUInt() == id) return a;
        return nullptr;
    }
};
} // namespace

// The toolbar's Show Calculations button follows the menu entry: greyed below three samples,
// usable from the third sample on, greyed again after a reset, without any other command.
// The document tells every window of a Recompute and of each replayed stored sample: only a
// collecting window takes the frame, and only when it holds a measurement.
TEST(TimeStatSampling, OnlyACollectingWindowTakesMeasuredFrames) {
    Window w;
    w.view->m_bCollect = 0;
    w.view->OnMessage(WM_NEWDATA, 2, 0);
    EXPECT_EQ(w.view->m_nSampleCount, 0u);
    w.view->m_bCollect = 1;
    w.doc.measured = false;
    w.view->OnMessage(WM_NEWDATA, 2, 0);
    w.view->OnUpdate(nullptr, WM_NEWDATA | (2 << 16));
    EXPECT_EQ(w.view->m_nSampleCount, 0u);
    w.doc.measured = true;
    w.view->OnMessage(WM_NEWDATA, 2, 0);
    w.view->OnUpdate(nullptr, WM_NEWDATA | (2 << 16));
    EXPECT_EQ(w.view->m_nSampleCount, 2u);
    EXPECT_EQ(w.view->StatMin(0), 100.0);
}

TEST(TimeStatToolBar, ShowCalculationsIsUsableFromTheThirdSample) {
    FramedWindow w;
    QAction* calc = w.Button(ID_TS_CALCULATIONS);
    ASSERT_NE(calc, nullptr);
    const auto menuEnabled = [&] {
        CCmdUI ui(ID_TS_CALCULATIONS);
        w.view->OnUpdateCommand(ui);
        return ui.enabled;
    };
    for (int n = 1; n <= 4; ++n) {
        w.view->OnNewData();
        SCOPED_TRACE(n);
        EXPECT_EQ(menuEnabled(), n >= 3);
        EXPECT_EQ(calc->isEnabled(), n >= 3);
    }
    vantrel::test::ScriptedMessageBoxes boxes({vantrel::IDYES});
    w.view->ResetGraph();
    EXPECT_EQ(w.view->m_nSampleCount, 0u);
    EXPECT_FALSE(calc->isEnabled());
}

// Manual collection: every Start takes one sample, and after it the toolbar offers Start
// again (Stop greyed) so that the next sample can be asked for from the toolbar.
TEST(TimeStatToolBar, ManualCollectionOffersStartAgainAfterEachSample) {
    FramedWindow w;
    w.view->m_bManual = 1;
    w.doc.SetGlobalDataCollection(true);
    w.view->OnCommand(ID_STOP_COLLECTION);
    QAction* start = w.Button(ID_START_COLLECTION);
    QAction* stop = w.Button(ID_STOP_COLLECTION);
    ASSERT_NE(start, nullptr);
    ASSERT_NE(stop, nullptr);
    for (unsigned n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(start->isEnabled());
        start->trigger();
        EXPECT_FALSE(start->isEnabled());
        EXPECT_TRUE(stop->isEnabled());
        w.view->OnNewData();
        EXPECT_EQ(w.view->m_nSampleCount, n);
        EXPECT_EQ(w.view->m_bCollect, 0);
        EXPECT_TRUE(start->isEnabled());
        EXPECT_FALSE(stop->isEnabled());
    }
}

// The chart fills the window: a right-button release on it opens the window's Options menu, as
// one on the window itself does; a left-button release opens nothing.
TEST(TimeStatMenu, ARightClickOnTheChartOpensTheOptionsMenu) {
    Window w;
    const QList<QStringList> menus = MenusAfterClicksOnThePlot(w.view);
    ASSERT_EQ(menus.size(), 1);
    EXPECT_TRUE(menus[0].contains(QStringLiteral("&Reset Graph"))) << menus[0].join(u'|').toStdString();
    EXPECT_TRUE(menus[0].contains(QStringLiteral("&Axes..."))) << menus[0].join(u'|').toStdString();
}

// The calculations block: each value stands in the column of its heading, above the plot in
// room of its own; a Points axis ticks at whole points only.
TEST(TimeStatCalculations, ValuesStandUnderTheirHeadingsAboveThePlot) {
    Window w;
    w.Samples({{100.0f, 200.0f}, {110.0f, 190.0f}, {90.0f, 210.0f}});
    w.view->OnCommand(ID_TS_CALCULATIONS);
    ASSERT_EQ(w.view->m_bShowCalculations, 1);
    CChart2D* chart = w.view->Chart();
    const QStringList lines = chart->TextBlock();
    ASSERT_EQ(lines.size(), 3);
    const QList<QStringList> columns = CChart2D::TextBlockColumns(lines);
    EXPECT_EQ(columns[0], (QStringList{"Variable", "Mean", "Min", "Max", "StdDev"}));
    for (int s = 1; s <= 2; ++s) {
        SCOPED_TRACE(s);
        ASSERT_EQ(columns[s].size(), 5);
        EXPECT_TRUE(columns[s][0].startsWith(QStringLiteral("13.5% Width"))) << columns[s][0].toStdString();
        EXPECT_EQ(columns[s][2].toDouble(), s == 1 ? 90.0 : 190.0); // the minimum under "Min"
    }
    QCoreApplication::processEvents(); // the chart lays out its plot anew
    const QRectF block = chart->TextBlockRect();
    ASSERT_FALSE(block.isEmpty());
    EXPECT_LE(block.bottom(), chart->Chart()->plotArea().top() + 1);

    const struct { double span, step; } steps[] = {{4, 1}, {9, 2}, {61.8, 20}, {1000000, 200000}, {0, 1}};
    for (const auto& c : steps) EXPECT_EQ(CChart2D::WholeTickStep(c.span), c.step) << c.span;
    w.view->m_fXMax = 61.8f;
    w.view->ApplyXAxis();
    const auto* x = qobject_cast<QValueAxis*>(chart->Chart()->axes(Qt::Horizontal).value(0));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->tickType(), QValueAxis::TicksDynamic);
    EXPECT_EQ(x->tickInterval(), 20.0);
    EXPECT_EQ(x->tickAnchor(), 0.0);
}

TEST(TimeStatSampling, PointsAxisGrowsByHalvesAndCapacityEndsCollection) {
    Window w;
    w.view->m_fXMax = 10.0f;
    float seen[3] = {};
    for (int i = 1; i <= 23; ++i) {
        w.view->OnNewData();
        if (i == 11) seen[0] = w.view->m_fXMax;
        if (i == 16) seen[1] = w.view->m_fXMax;
        if (i == 23) seen[2] = w.view->m_fXMax;
    }
    EXPECT_EQ(seen[0], 15.0f);
    EXPECT_EQ(seen[1], 22.0f);
    EXPECT_EQ(seen[2], 33.0f);

    w.view->m_nCapacity = 23;
    w.view->m_bCollect = 1;
    w.view->OnNewData();
    EXPECT_EQ(w.view->m_nSampleCount, 23u);
    EXPECT_EQ(w.view->m_bCollect, 0);
}

TEST(TimeStatSampling, FullArraysEndCollectionWithAMessageThatAnAutomationCallOnlyKeeps) {
    // From the menu the user is told; for an automation client the message is kept for the
    // member's refusal and nothing is shown.
    vantrel::test::ScriptedMessageBoxes boxes;
    Window w;
    w.view->m_nCapacity = 2;
    w.view->m_bCollect = 1;
    w.Samples({{1.0f, 1.0f}, {2.0f, 2.0f}});
    ASSERT_EQ(w.view->m_nSampleCount, 2u);
    const QString full = vantrel::LoadString(IDS_TS_FULL);
    for (const bool automation : {true, false}) {
        SCOPED_TRACE(automation);
        boxes.calls.clear();
        std::optional<vantrel::AutomationCallScope> scope;
        if (automation) scope.emplace();
        w.view->m_bCollect = 1;
        w.view->ApplyCollection();
        EXPECT_EQ(w.view->m_bCollect, 0);
        if (automation) {
            EXPECT_TRUE(boxes.calls.empty());
            ASSERT_EQ(scope->Withheld().size(), 1u);
            EXPECT_EQ(scope->Withheld().front().text, full);
        } else {
            EXPECT_EQ(boxes.texts(), QStringList{full});
        }
    }
}

TEST(TimeStatSampling, SpacingStaysFiniteWhenAUnitHoldsLessThanHalfASample) {
    Window w;
    w.view->m_nXUnit = 0; // seconds
    w.view->m_nRate = 10; // per hour
    w.view->m_nRateUnit = 2;
    EXPECT_TRUE(std::isfinite(w.view->SampleX(5)));
    EXPECT_FLOAT_EQ(float(w.view->SampleX(1)), 360.0f);
    w.view->m_nRate = 0;
    w.view->ResetGraph();
    EXPECT_TRUE(std::isfinite(w.view->m_fXMax));
    EXPECT_TRUE(std::isfinite(w.view->SampleX(3)));
}

TEST(TimeStatFile, SamplesRoundTripInBlocksOf1024) {
    Window w;
    w.view->m_nCapacity = 3000;
    for (int i = 0; i < 2500; ++i) {
        w.doc.width[0] = float(i);
        w.doc.width[1] = float(-i);
        w.view->OnNewData();
    }
    const QByteArray section = viewsection::Save(*w.view);
    // Record, then 1024, 1024 and 452 floats for each series.
    qsizetype at = kRecordAt + 712;
    for (int s = 0; s < 2; ++s)
        for (int n : {1024, 1024, 452}) {
            std::uint16_t len = 0;
            std::memcpy(&len, section.constData() + at + 2, 2);
            EXPECT_EQ(len, n * 4);
            at += 6 + n * 4;
        }
    EXPECT_EQ(at, section.size());

    Window w2;
    vantrel::test::ScriptedMessageBoxes boxes({vantrel::IDNO});
    ASSERT_TRUE(viewsection::Load(*w2.view, section));
    EXPECT_EQ(w2.view->m_nSampleCount, 2500u);
    EXPECT_EQ(w2.view->Series(1).At(2499), -2499.0f);
    EXPECT_EQ(w2.view->StatMax(0), 2499.0);
    EXPECT_TRUE(w2.view->IsResetPending());
    // The first new data asks before the loaded samples go; No keeps them and stops.
    w2.view->m_bCollect = 1;
    w2.view->OnNewData();
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].text,
              QStringLiteral("The graph contains data that will be erased by this operation\n Erase ?"));
    EXPECT_EQ(w2.view->m_bCollect, 0);
    EXPECT_GE(w2.view->m_nSampleCount, 2500u);
    EXPECT_EQ(w2.view->Series(0).At(1000), 1000.0f);

    // A configuration file keeps the record only.
    QByteArray config;
    {
        QBuffer buf(&config);
        buf.open(QIODevice::WriteOnly);
        CArchive ar(&buf, CArchive::Store);
        DataFileContext ctx{FILEKIND_CONFIG, &ar};
        ASSERT_TRUE(w.view->SaveSection(&ctx));
    }
    EXPECT_EQ(config.size(), kRecordAt + 712);
    EXPECT_EQ(w.view->m_nSampleCount, 2500u);
}

TEST(TimeStatFile, ValuesThatCannotBeUsedFailTheReadAndChangeNothing) {
    Window w;
    w.Samples({{1, 2}, {3, 4}});
    const QByteArray good = viewsection::Save(*w.view);
    struct Case {
        const char* what;
        int offset;
        int size;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"variable 0", 46, 2, 0},
        {"variable 35", 46, 2, 35},
        {"series count 3", 40, 2, 3},
        {"series mode 3", 676, 2, 3},
        {"rate unit 3", 30, 2, 3},
        {"duration unit 4", 34, 2, 4},
        {"x unit 4", 42, 2, 4},
        {"capacity above 10^6", 696, 4, 1000001},
        {"count above capacity", 700, 4, 20000},
    };
    for (const Case& c : cases) {
        QByteArray bad = good;
        std::memcpy(bad.data() + kRecordAt + c.offset, &c.value, static_cast<std::size_t>(c.size));
        const QByteArray payload = bad.mid(kRecordAt, 712);
        const std::uint16_t crc = CDataCrc16::CalcCrc16(payload.constData(), 712);
        std::memcpy(bad.data() + kRecordAt - 2, &crc, 2);
        Window w2;
        const std::uint16_t variable = w2.view->m_nVariable;
        EXPECT_FALSE(viewsection::Load(*w2.view, bad)) << c.what;
        EXPECT_EQ(w2.view->m_nVariable, variable) << c.what;
        EXPECT_EQ(w2.view->m_nSampleCount, 0u) << c.what;
    }
    // A sample block cut short fails the read as well.
    Window w3;
    EXPECT_FALSE(viewsection::Load(*w3.view, good.left(good.size() - 3)));
    EXPECT_EQ(w3.view->m_nSampleCount, 0u);
}

TEST(TimeStatExport, LabelsAndSamplesWithSixDigitsAndTheExtensionInTheNameOnly) {
    Window w;
    w.Samples({{1.0f, 0.05f}, {123.456789f, 2000000.0f}});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    ASSERT_TRUE(w.view->ExportText(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("\r\nTime statistics view data:\r\n"
                                      "13.5% Width Horiz (\xB5m),13.5% Width Vert (\xB5m)\r\n"
                                      "1.,5.e-002\r\n"
                                      "123.457,2.e+006\r\n"));
    QDir(dir.path()).mkdir(QStringLiteral("a.b"));
    const QString noExt = dir.filePath(QStringLiteral("a.b/noextension"));
    EXPECT_FALSE(w.view->ExportText(noExt));
    EXPECT_FALSE(QFile::exists(noExt));
}

TEST(TimeStatLabels, AnalysisChangesRelabelAndClearWithoutAsking) {
    Window w;
    w.Samples({{1, 2}, {3, 4}});
    vantrel::test::ScriptedMessageBoxes boxes;
    w.view->OnAnalysisChanged(ACF_DIVERGENCE); // does not concern the beam width
    EXPECT_EQ(w.view->m_nSampleCount, 2u);
    w.doc.elliptic = true;
    w.view->OnAnalysisChanged(ACF_ELLIPTIC);
    EXPECT_EQ(w.view->m_nSampleCount, 0u);
    EXPECT_TRUE(boxes.calls.empty());
    EXPECT_EQ(w.view->Chart()->Label(0, 0), QStringLiteral("13.5% Width Major (µm)"));
    w.doc.propagation = true;
    w.view->OnAnalysisChanged(ACF_PROPAGATION);
    EXPECT_EQ(w.view->m_nVariable, 25u);
    EXPECT_EQ(w.view->m_nSeriesCount, 2u);
    EXPECT_EQ(w.view->Chart()->Label(0, 1), QStringLiteral("Beam Propagation Ratio (M²) Minor"));
}

TEST(TimeStatTiming, TheEraseQuestionComesBeforeSamplesGo) {
    Window w;
    w.Samples({{1, 2}, {3, 4}, {5, 6}});
    w.view->dialog = [](QDialog& d) {
        auto& t = static_cast<CTimeTimDlg&>(d);
        t.InitControls();
        t.RateEdit()->setText(QStringLiteral("5"));
        t.accept();
        return t.result() == QDialog::Accepted ? int(vantrel::IDOK) : int(vantrel::IDCANCEL);
    };
    {
        vantrel::test::ScriptedMessageBoxes boxes({vantrel::IDNO});
        w.view->OnTiming();
        ASSERT_EQ(boxes.calls.size(), 1u);
        EXPECT_EQ(w.view->m_nSampleCount, 3u);
        EXPECT_EQ(w.view->m_nRate, 10u);
        EXPECT_EQ(w.view->Series(0).At(2), 5.0f);
    }
    vantrel::test::ScriptedMessageBoxes boxes({vantrel::IDYES});
    w.view->OnTiming();
    EXPECT_EQ(w.view->m_nSampleCount, 0u);
    EXPECT_EQ(w.view->m_nRate, 5u);
}

TEST(TimeStatDialogs, TimingChecksAndUnitChanges) {
    struct Case {
        const char* rate;
        int rateUnit;
        const char* duration;
        int durationUnit;
        bool accepted;
        std::uint32_t points;
        const char* message;
    };
    const Case cases[] = {
        {"10", 0, "2", 2, true, 72000, nullptr},
        {"10", 0, "100000", 0, true, 1000000, nullptr},
        {"10", 0, "100001", 0, false, 0,
         "Too many points are being asked for\neither reduce acquisition rate\n or acquisition time\nMax allowed is "
         "100000 seconds."},
        {"11", 0, "10", 0, false, 0, "Data Rate is Too High"},
        {"0", 0, "40", 3, true, 40, nullptr},
        {"0", 0, "40", 0, false, 0, nullptr},
        {"1", 0, "4", 0, false, 0, nullptr},
    };
    for (const Case& c : cases) {
        vantrel::test::ScriptedMessageBoxes boxes;
        CTimeTimDlg d;
        d.m_nRateUnit = 0;
        d.m_nDurationUnit = 0;
        d.InitControls();
        d.RateEdit()->setText(QString::fromLatin1(c.rate));
        d.RateUnitList()->setCurrentIndex(c.rateUnit);
        d.DurationEdit()->setText(QString::fromLatin1(c.duration));
        d.DurationUnitList()->setCurrentIndex(c.durationUnit);
        d.accept();
        EXPECT_EQ(d.result() == QDialog::Accepted, c.accepted) << c.duration;
        if (c.accepted) {
            EXPECT_EQ(d.m_nPoints, c.points) << c.duration;
        } else {
            ASSERT_EQ(boxes.calls.size(), 1u) << c.duration;
        }
        if (c.message) {
            EXPECT_EQ(boxes.calls[0].text, QString::fromLatin1(c.message));
        }
    }
    CTimeTimDlg d;
    d.m_nRate = 1;
    d.m_nRateUnit = 0;
    d.m_nDuration = 90;
    d.m_nDurationUnit = 0;
    d.InitControls();
    d.OnDurationUnitChanged(1);
    EXPECT_EQ(d.DurationEdit()->text(), QStringLiteral("1"));
    CTimeTimDlg h;
    h.m_nRate = 1;
    h.m_nRateUnit = 0;
    h.m_nDuration = 400;
    h.m_nDurationUnit = 2;
    h.InitControls();
    h.OnDurationUnitChanged(0);
    EXPECT_EQ(h.DurationEdit()->text(), QStringLiteral("1000000"));
}

TEST(TimeStatDialogs, AxesChecks) {
    struct Case {
        float xMin, xMax, yMin, yMax;
        bool accepted;
        const char* message;
    };
    const Case cases[] = {
        {0, 4, 0, 1, false, "X Variable\nThe Min//Max range is too small\n Range must be greater than 5 samples"},
        {0, 6, 0, 1, true, nullptr},
        {0, 6, 1, 1, true, nullptr},
        {0, 6, 2, 1, false, "Y Variable\nThe Min//Max range is too small\nfYMax must be > 2.000"},
        // Too small and below the minimum: only the last text is shown.
        {-2, 1, 0, 1, false, "X Variable\nVariable is less than minimum allowed\n XMinVal > 0.0"},
        {0, 6, 0, 200, false, "Y Variable\nVariable is greater than maximum allowed\n YMaxVal <= 100.000"},
    };
    for (const Case& c : cases) {
        vantrel::test::ScriptedMessageBoxes boxes;
        CTimeAxesDlg d;
        d.m_nXUnit = 3;
        d.m_nRate = 10;
        d.m_fXLimitMax = 10000;
        d.m_fYLimitMax = 100;
        d.InitControls();
        d.Edit(1)->setText(QString::number(c.xMin));
        d.Edit(0)->setText(QString::number(c.xMax));
        d.Edit(3)->setText(QString::number(c.yMin));
        d.Edit(2)->setText(QString::number(c.yMax));
        d.accept();
        EXPECT_EQ(d.result() == QDialog::Accepted, c.accepted) << c.xMax << " " << c.yMin;
        if (c.message) {
            ASSERT_EQ(boxes.calls.size(), 1u);
            EXPECT_EQ(boxes.calls[0].text, QString::fromLatin1(c.message));
        }
    }
}

TEST(TimeStatDialogs, ParametersUserClipLevelAndLabels) {
    NoTimers timers;
    TsDoc doc;
    struct Case {
        int iso;
        const char* percent;
        std::uint16_t level;
        const char* label;
    };
    const Case cases[] = {{1, "60.7", 607, "60.7% Width Horiz (µm)"}, {2, "13.5", 865, "13.5% Width (µm)"}};
    for (const Case& c : cases) {
        doc.iso = c.iso;
        CTSParam d(&doc);
        d.m_nIsoMethod = c.iso;
        d.m_strVariable = QStringLiteral("Beam Width");
        d.InitControls();
        d.ClipRadio(4)->setChecked(true);
        d.OnClipRadio(4);
        d.UserEdit()->setText(QString::fromLatin1(c.percent));
        // At its smallest the dialog still shows the widest percentage whole.
        d.show();
        d.resize(d.minimumSizeHint());
        QCoreApplication::processEvents();
        EXPECT_GE(d.UserEdit()->contentsRect().width(),
                  d.UserEdit()->fontMetrics().horizontalAdvance(QStringLiteral("100.0")));
        d.accept();
        EXPECT_EQ(d.m_nClipLevel, c.level);
        EXPECT_EQ(d.m_strLabel1, QString::fromUtf8(c.label));
    }
    // A single-series variable gives series mode 0.
    CTSParam d(&doc);
    d.m_strVariable = QStringLiteral("Irradiance");
    d.InitControls();
    d.accept();
    EXPECT_EQ(d.m_nSeriesMode, 0);
    EXPECT_EQ(d.m_strLabel1, QStringLiteral("Irradiance (cnt)"));
}

// The window draws its chart's frame from a kept picture and its series, statistic lines and
// text block over it: what it shows is what Qt Charts draws of the same chart, pixel for
// pixel, as the series grow past the plot's width, the axes change, the grid goes and lines
// and the calculations come.
TEST(TimeStatPicture, TheWindowShowsWhatTheChartDrawsInEveryState) {
    Window w;
    w.view->resize(640, 420);
    CChart2D* chart = w.view->Chart();
    const auto same = [&](const char* state) {
        SCOPED_TRACE(state);
        QImage own;
        const PictureDifference d = CompareChartDrawings(w.view, chart, &own);
        EXPECT_EQ(d.pixels, 0) << d.Describe();
        return own;
    };
    const QImage empty = same("no sample yet");
    w.Samples({{100.0f, 200.0f}, {120.0f, 180.0f}, {90.0f, 215.0f}, {105.0f, 190.0f}});
    // The series are drawn: the picture is not the empty chart's.
    EXPECT_NE(same("four samples, the y axis rescaled"), empty);
    for (int i = 0; i < 40; ++i) w.Samples({{100.0f + float(i % 7) * 3.0f, 200.0f - float(i % 5) * 4.0f}});
    same("the x axis grown past its first range");
    // More samples than the plot has pixel columns: the decimated series.
    w.view->m_bAutoX = 0;
    w.view->m_fXMax = 2000.0f;
    w.view->ApplyXAxis();
    for (int i = 0; i < 1500; ++i) w.Samples({{100.0f + float((i * 37) % 23), 200.0f - float((i * 11) % 17)}});
    same("1544 samples on 2000 points");
    w.view->OnCommand(ID_TS_GRID);
    ASSERT_EQ(w.view->m_bGrid, 0);
    same("grid off");
    w.view->OnCommand(ID_TS_MEAN);
    w.view->OnCommand(ID_TS_STDDEV);
    w.Samples({{101.0f, 199.0f}});
    same("mean and dashed deviation lines");
    w.view->OnCommand(ID_TS_CALCULATIONS);
    w.Samples({{102.0f, 198.0f}});
    same("the calculations above the plot");
    // A y range that cuts the series: their strokes end at the plot's edges.
    w.view->m_bAutoY = 0;
    w.view->m_fYMin = 110.0f;
    w.view->m_fYMax = 190.0f;
    w.view->ApplyXAxis();
    same("series clipped by the y range");
}

// Painted after every sample by the event loop, as the program paints it, the window draws
// again only the columns its newest points reach and asks the screen for only those: what the
// screen shows stays what the window draws whole and what Qt Charts draws of the whole chart,
// with steady series, series that cross at every sample (the second must stay over the first
// where they meet), series longer than the plot is wide, and with the mean, the dashed deviation
// lines and the calculations.
TEST(TimeStatPicture, PaintedSampleBySampleItShowsWhatTheChartDraws) {
    struct Case {
        const char* name;
        int width;
        float xMax; // 0: the automatic x axis
        bool autoY; // off: one y range throughout, so every sample takes the strip
        bool lines; // the mean and deviation lines and the calculations
        int samples;
        float (*first)(int);
        float (*second)(int);
        bool minMax = false; // the minimum and maximum lines as well
    };
    const Case cases[] = {
        {"steady", 640, 0.0f, true, false, 45, [](int) { return 150.0f; }, [](int) { return 151.0f; }},
        {"crossing", 640, 80.0f, false, false, 70, [](int i) { return 150.0f + float(i % 3) * 9.0f; },
         [](int i) { return 168.0f - float(i % 4) * 7.0f; }},
        {"longer than the plot is wide", 640, 2000.0f, false, false, 1400,
         [](int i) { return 150.0f + float((i * 37) % 23); }, [](int i) { return 160.0f - float((i * 11) % 17); }},
        {"more than four samples a pixel column", 400, 2000.0f, false, false, 1500,
         [](int i) { return 150.0f + float((i * 37) % 23); }, [](int i) { return 160.0f - float((i * 11) % 17); }},
        {"statistic lines", 640, 80.0f, false, true, 50, [](int i) { return 150.0f + float(i % 5) * 3.0f; },
         [](int i) { return 165.0f - float(i % 3) * 4.0f; }},
        // Every sample moves the mean and deviation lines and sends strokes across all of them:
        // the rows a line leaves and takes are put back with the strokes under them.
        {"statistic lines crossed by every stroke", 640, 80.0f, false, true, 60,
         [](int i) { return i % 2 ? 196.0f : 124.0f; }, [](int i) { return 130.0f + float((i * 13) % 61); }, true},
        {"statistic lines over more than four samples a pixel column", 400, 2000.0f, false, true, 1500,
         [](int i) { return 150.0f + float((i * 37) % 23); }, [](int i) { return 160.0f - float((i * 11) % 17); },
         true},
        // Strokes that leave the plot through its top and bottom inside the strip drawn again.
        {"leaving the plot", 640, 80.0f, false, false, 60, [](int i) { return i % 2 ? 230.0f : 100.0f; },
         [](int i) { return 160.0f + float(i % 7) * 12.0f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        w.view->resize(c.width, 420);
        if (c.xMax > 0.0f) {
            w.view->m_bAutoX = 0;
            w.view->m_fXMax = c.xMax;
        }
        if (!c.autoY) {
            w.view->m_bAutoY = 0;
            w.view->m_fYMin = 120.0f;
            w.view->m_fYMax = 200.0f;
        }
        w.view->ApplyXAxis();
        if (c.lines) {
            w.Samples({{c.first(0), c.second(0)}, {c.first(1), c.second(1)}, {c.first(2), c.second(2)}});
            w.view->OnCommand(ID_TS_MEAN);
            w.view->OnCommand(ID_TS_STDDEV);
            if (c.minMax) w.view->OnCommand(ID_TS_MINMAX);
            w.view->OnCommand(ID_TS_CALCULATIONS);
        }
        // What the event loop paints of what the window asked for, as the screen shows it.
        const auto screen = [&] {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            return ShownOnScreen(w.view);
        };
        QImage last = screen();
        int changed = 0;
        for (int i = 0; i < c.samples; ++i) {
            w.Samples({{c.first(i), c.second(i)}});
            const QImage now = screen();
            changed += now != last ? 1 : 0;
            last = now;
            // Compared now and then: each comparison draws the window whole again.
            if (i % 29 == 28) {
                const QImage whole = w.view->grab().toImage().convertToFormat(QImage::Format_RGB32);
                EXPECT_EQ(now, whole) << "the screen after sample " << i;
                const PictureDifference d = CompareChartDrawings(w.view, w.view->Chart());
                EXPECT_EQ(d.pixels, 0) << "after sample " << i << ": " << d.Describe();
                last = screen();
            }
        }
        // The samples were drawn as they came.
        EXPECT_GT(changed, c.samples / 2);
        if (c.width == 400) {
            EXPECT_LT(w.view->Chart()->DrawnPointCount(0, 0), c.samples) << "not decimated";
        }
        EXPECT_EQ(last, w.view->grab().toImage().convertToFormat(QImage::Format_RGB32)) << "the screen at the end";
        const PictureDifference d = CompareChartDrawings(w.view, w.view->Chart());
        EXPECT_EQ(d.pixels, 0) << "at the end: " << d.Describe();
    }
}
