// The peak gauges: indicator colours at the levels, the stored position brought onto a
// screen, and gauges that belong to their document (the mode's gauge comes and goes with it).
#include "document/docfixture.h"
#include "document/propagation/peakgauge.h"
#include "document/vantreldoc.h"
#include "framework/zelkframe.h"
#include "platform/core/settings.h"
#include "document/prefstore.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QWindow>
#include <memory>
#include <gtest/gtest.h>

namespace {

TEST(PeakGauge, IndicatorColoursAtTheLevels) {
    const GaugeLevels l;
    using C = GaugeColour;
    struct Case {
        int peak;
        C saturated, noBeam;
    } cases[] = {
        {0, C::Green, C::Red},       {31, C::Green, C::Red},      {32, C::Green, C::Yellow},
        {399, C::Green, C::Yellow},  {400, C::Green, C::Green},   {3999, C::Green, C::Green},
        {4000, C::Yellow, C::Green}, {4094, C::Yellow, C::Green}, {4095, C::Red, C::Green},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SaturatedColour(c.peak, l), c.saturated) << c.peak;
        EXPECT_EQ(NoBeamColour(c.peak, l), c.noBeam) << c.peak;
    }
}

TEST(PeakGauge, StoredPositionParsesAndLandsOnAScreen) {
    EXPECT_EQ(ParseGaugePosition("120,-40"), QPoint(120, -40));
    EXPECT_EQ(ParseGaugePosition("0,0"), QPoint(0, 0));
    for (const char* bad : {"0 0", "", "12", "a,3", "1,2,3"}) EXPECT_EQ(ParseGaugePosition(bad), std::nullopt) << bad;

    const QList<QRect> screens{QRect(0, 0, 1600, 1000), QRect(1600, 0, 1280, 1024)};
    const QSize size(300, 200);
    struct Case {
        QPoint stored, placed;
    } cases[] = {
        {{100, 100}, {100, 100}},    // on the first screen
        {{2000, 500}, {2000, 500}},  // on the second
        {{1500, 950}, {1300, 800}},  // half off the first: pulled in
        {{5000, 3000}, {1300, 800}}, // where no screen is (one was unplugged): onto the first
        {{-400, -300}, {0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(PlaceOnScreen(c.stored, size, screens), c.placed) << c.stored.x();
    // A window larger than the screen keeps its top-left corner on it.
    EXPECT_EQ(PlaceOnScreen({50, 50}, QSize(2000, 1200), {QRect(0, 0, 1600, 1000)}), QPoint(0, 0));
}

// Without a stored place a gauge opens inside the workspace: at its top right, or beside the
// other gauge, never over it or over the main window's menus.
TEST(PeakGauge, WithoutAStoredPlaceTheGaugesOpenSideBySideInTheWorkspace) {
    const QRect ws(100, 80, 1200, 800); // the workspace on the screen, below menus and toolbar
    const QSize small(120, 260), wide(600, 300);
    struct Case {
        const char* what;
        QSize size;
        QRect beside;
        QPoint placed;
    } cases[] = {
        {"alone", small, QRect(), {100 + 1200 - 8 - 120, 88}},
        {"left of the other", wide, QRect(1172, 88, 120, 260), {1172 - 8 - 600, 88}},
        {"right of the other, no room to its left", small, QRect(150, 88, 600, 300), {758, 88}},
        {"larger than the workspace", QSize(1500, 900), QRect(), {100, 80}},
    };
    for (const Case& c : cases) {
        const QPoint p = DefaultGaugePlace(c.size, ws, c.beside);
        EXPECT_EQ(p, c.placed) << c.what;
        EXPECT_GE(p.y(), ws.top()) << c.what;
        if (!c.beside.isNull()) {
            EXPECT_FALSE(QRect(p, c.size).intersects(c.beside)) << c.what;
        }
    }
}

// A gauge opened before the main window shows (the start-up's restored gauge) comes up with it,
// as a window of it: shown earlier it belonged to no window, went behind the main window and
// stayed unpainted.
TEST(PeakGauge, AGaugeOpenedBeforeTheMainWindowShowsWithItAsItsWindow) {
    CZelkFrame frame;
    ASSERT_EQ(CZelkFrame::Main(), &frame);
    vantrel::WriteProfileString(QStringLiteral("SaturationMsgSummary"), QStringLiteral("WNDRECT"),
                                QStringLiteral("40,50"));
    auto* gauge = new CPeakGaugeDlg(10, GaugeLevels{}, {}, &frame);
    gauge->show();
    EXPECT_FALSE(gauge->isVisible());
    frame.show();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_TRUE(gauge->isVisible());
    ASSERT_NE(gauge->windowHandle(), nullptr);
    EXPECT_EQ(gauge->windowHandle()->transientParent(), frame.windowHandle());
    EXPECT_EQ(gauge->pos(), QPoint(40, 50));
    // Once the main window shows, a gauge opens at once.
    delete gauge;
    CPeakGaugeDlg later(0, GaugeLevels{}, {}, &frame);
    later.show();
    EXPECT_TRUE(later.isVisible());
    vantrel::OpenSettings()->remove("SaturationMsgSummary");
}

class GaugeDoc : public CVantrelDoc {
protected:
    QString OpenCameraFullName() override { return {}; }
};

class Gauges : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        prefstore::Clear();
        vantrel::OpenSettings()->remove("SaturationMsg");
        vantrel::OpenSettings()->remove("SaturationMsgSummary");
    }
    void TearDown() override {
        qunsetenv("TMPDIR");
        prefstore::Clear();
        vantrel::OpenSettings()->remove("SaturationMsg");
        vantrel::OpenSettings()->remove("SaturationMsgSummary");
    }
    QTemporaryDir tmp;
    docfixture::NullTimers timers;
};

TEST_F(Gauges, AGaugeGoesWithItsDocumentAndClosingItRunsTheToggle) {
    QPointer<CPeakGaugeDlg> window;
    {
        GaugeDoc doc;
        doc.TogglePeakGauge();
        ASSERT_TRUE(doc.m_bGaugeOpen);
        window = doc.GetGaugeWindow(false);
        ASSERT_TRUE(window);
        *doc.GetPixelPtr(true, 7, 9, nullptr) = 1234;
        doc.OnRecompute(); // tells the gauges, as every frame does
        EXPECT_EQ(window->BarValue(0), 1234);
        EXPECT_EQ(window->Indicator(0, false), GaugeColour::Green);

        // The user closes it: the document's toggle takes it down.
        window->reject();
        QCoreApplication::processEvents();
        EXPECT_FALSE(doc.m_bGaugeOpen);
        EXPECT_FALSE(window);

        doc.TogglePeakGauge();
        window = doc.GetGaugeWindow(false);
        ASSERT_TRUE(window);
    }
    // Replacing (or closing) the document leaves no gauge reading a dead one.
    EXPECT_FALSE(window);
    // It was open when the document ended: the next start opens it.
    EXPECT_EQ(prefstore::Stored("SaturationMsg").toInt(), 1);
}

TEST_F(Gauges, TheSpotGaugeComesAndGoesWithTheModeAndShowsTheSpotPeaks) {
    GaugeDoc doc;
    doc.SetRuduRovpagationAnalysis(true);
    doc.TogglePeakGaugeM2();
    ASSERT_TRUE(doc.GetGaugeWindow(true));
    EXPECT_EQ(doc.GetGaugeWindow(true)->BarCount(), 11);

    // Spot 3 saturates, the others hold a dim beam.
    for (int i = 0; i < 10; ++i) {
        RECT rc{};
        doc.GetSpotRect(i, &rc);
        *doc.GetPixelPtr(true, (rc.top + rc.bottom) / 2, (rc.left + rc.right) / 2, nullptr) = i == 3 ? 4095 : 300;
    }
    doc.OnRecompute();
    CPeakGaugeDlg* g = doc.GetGaugeWindow(true);
    EXPECT_EQ(g->BarValue(0), 4095);
    EXPECT_EQ(g->BarValue(4), 4095);
    EXPECT_EQ(g->Indicator(4, true), GaugeColour::Red);
    EXPECT_EQ(g->BarValue(1), 300);
    EXPECT_EQ(g->Indicator(1, false), GaugeColour::Yellow);

    doc.SetRuduRovpagationAnalysis(false);
    EXPECT_FALSE(doc.GetGaugeWindow(true));
    EXPECT_TRUE(doc.m_bGaugeM2Open) << "wanted again with the mode";
    doc.SetRuduRovpagationAnalysis(true);
    EXPECT_TRUE(doc.GetGaugeWindow(true));
}

TEST_F(Gauges, ADataFilesDocumentKeepsTheGaugesTheUserHasOpenWhereTheyStand) {
    // A data file's document is made while the open one still is, and replaces it when the
    // file has been read.
    auto open = std::make_unique<GaugeDoc>();
    open->SetRuduRovpagationAnalysis(true);
    open->OnPropagationCommand(ID_PEAK_GAUGE);
    open->OnPropagationCommand(ID_PEAK_GAUGE_M2);
    ASSERT_TRUE(open->GetGaugeWindow(false) && open->GetGaugeWindow(true));
    open->GetGaugeWindow(false)->move(QPoint(321, 123)); // the user puts them aside
    open->GetGaugeWindow(true)->move(QPoint(40, 500));
    QCoreApplication::processEvents();

    auto replacement = std::make_unique<GaugeDoc>();
    replacement->SetRuduRovpagationAnalysis(true); // the file was saved in the mode
    open.reset();
    for (bool spots : {false, true}) {
        const CPeakGaugeDlg* g = replacement->GetGaugeWindow(spots);
        ASSERT_TRUE(g) << spots;
        EXPECT_EQ(g->pos(), spots ? QPoint(40, 500) : QPoint(321, 123));
    }

    // Closed by the user (its close box): the next document leaves it closed.
    replacement->GetGaugeWindow(false)->reject();
    QCoreApplication::processEvents();
    replacement->OnPropagationCommand(ID_PEAK_GAUGE_M2);
    const GaugeDoc next;
    EXPECT_FALSE(next.m_bGaugeOpen);
    EXPECT_FALSE(next.m_bGaugeM2Open);
    EXPECT_FALSE(next.GetGaugeWindow(false));
}

} // namespace
