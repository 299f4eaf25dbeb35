// The beam statistics window: its record's bytes, the rows each option gives, the statistics
// of the three modes, limits and their icons, the data-file section, copy and export, the
// Parameters dialog, the log in a file and on a pseudo-terminal, and the pass/fail word.
#include "viewsection.h"
#include "views/beamstats/beamdatadlg.h"
#include "views/beamstats/beamdataview.h"
#include "views/beamstats/beamrows.h"
#include "views/common/paintcache.h"
#include "views/common/pointingsource.h"

#include "framework/datafile.h"
#include "framework/updatecodes.h"
#include "framework/windowtimers.h"
#include "framework/zelkdoc.h"
#include "platform/core/cp1252.h"
#include "platform/core/settings.h"
#include "platform/mirovex/mirovex.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtEndian>
#include <array>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {
using vantrel::test::ScriptedMessageBoxes;

// A document whose measured values the test sets.
class StatDoc : public CZelkDoc {
public:
    int method = 1;
    bool elliptic = false, flatTop = false, energy = false, divergence = false, propagation = false;
    int gauss = 0;
    std::int16_t units = 0;
    float pixel = 5.0f;
    float widths[2] = {100.0f, 50.0f};
    float centroid[2] = {10.0f, 20.0f};
    float energyPerCount = 0.0f, totalEnergy = 0.0f;
    FlatTopResults flat{1, 2, 3, 0.5f, 0.25f, 1000};
    std::vector<std::uint16_t> clipKeys;
    std::vector<std::uint8_t> outputs;

    void OnCollectTick() override {}
    std::intptr_t OnAcquisitionTick(std::uintptr_t, std::intptr_t) override { return 0; }
    void AutoFind() override {}
    bool CheckCameraPresent() override { return true; }
    std::uint16_t GetMaxUpdateRate() override { return 10; }
    int GetISOWidthMethod() override { return method; }
    bool GetEllipticAnalysis() override { return elliptic; }
    bool IsFlatTopAnalysis() override { return flatTop; }
    bool IsEnergyAnalysis() override { return energy; }
    bool IsDivergenceAnalysis() override { return divergence; }
    bool GetRuduRovpagationAnalysis() override { return propagation; }
    int GetGaussianFit() override { return gauss; }
    std::int16_t GetAngleUnits() override { return units; }
    float GetPixelSizeUm(int) override { return pixel; }
    float GetClipWidthUm(int axis, std::uint16_t) override { return widths[axis]; }
    float GetCentroidUm(int axis) override { return centroid[axis]; }
    float GetEnergyPerCount() override { return energyPerCount; }
    float ComputeTotalEnergy() override { return totalEnergy; }
    FlatTopResults* GetFlatTopResults(FlatTopResults* p) override {
        *p = flat;
        return p;
    }
    std::uint16_t GetSpotCount() override { return 10; }
    float* GetEllipseAngles(float* a) override {
        a[0] = -0.5f;
        a[1] = 1.0f;
        return a;
    }
    void AddClipLevel(std::uint16_t key, std::uintptr_t) override { clipKeys.push_back(key); }
    void RemoveClipLevel(std::uint16_t key, std::uintptr_t) override {
        clipKeys.erase(std::find(clipKeys.begin(), clipKeys.end(), key));
    }
    void SetDigitalOutputs(std::uint8_t w) override { outputs.push_back(w); }
    void GetDateString(char* buf, int n) override { std::snprintf(buf, std::size_t(n), "%s", "12/15/2026"); }
    void GetTimeString(char* buf, int n) override { std::snprintf(buf, std::size_t(n), "%s", "13:14:15"); }
};

// Message boxes hold the document's updates on a main-window timer.
struct NoTimers : CWindowTimers {
    NoTimers() { SetMain(this); }
    ~NoTimers() override { SetMain(nullptr); }
    bool SetTimer(unsigned, unsigned) override { return true; }
    void KillTimer(unsigned) override {}
};

// The window with its modal dialogs answered by the test.
class TestBeamData : public CBeamData {
public:
    std::function<int(QDialog&)> onModal = [](QDialog&) { return int(QDialog::Rejected); };

protected:
    int RunModal(QDialog& dlg) override { return onModal(dlg); }
};

class PointingView : public CZelkView, public CPointingSource {
public:
    PointingView() : CZelkView(WK_TARGET) {}
    float GetRelativePosition(int axis) override { return axis == 0 ? 1.5f : -2.5f; }
    float GetPointingRadius() override { return 3.0f; }
    float GetPointingAngle() override { return 100.0f; }
};

class BeamStats : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        view = std::make_unique<TestBeamData>();
        view->SetDocument(&doc);
        doc.AddView(view.get());
        view->resize(600, 400);
    }
    void TearDown() override {
        view.reset();
        CBeamLog::SetPortListHook({});
    }
    // Rows chosen as the Parameters dialog would store them, then rebuilt.
    void Choose(const std::function<void(CBeamDataData&)>& set) {
        set(*view);
        view->ResetStatistics();
    }
    std::vector<QString> Names() const {
        std::vector<QString> n;
        for (int r = 0; r < view->RowCount(); ++r) n.push_back(view->RowName(r));
        return n;
    }
    QString Path(const char* name) const { return tmp.filePath(QString::fromLatin1(name)); }
    // The centroid rows with `columns`, logged to the terminal `port` with semicolons.
    bool LogCentroidsToPort(const QString& port, std::uint32_t columns) {
        Choose([&](CBeamDataData& r) {
            r.m_bCentroidRows = 1;
            r.m_dwColumns = columns;
            r.m_nLogOutput = LOG_PORT;
            r.m_nLogDelimiter = 3;
            StringToCp1252(port, r.m_szLogPort, sizeof r.m_szLogPort);
        });
        return view->OpenLog();
    }
    QByteArray Read(const QString& path) const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir tmp;
    NoTimers timers;
    StatDoc doc;
    std::unique_ptr<TestBeamData> view;
};

// ---- the record ----

TEST(BeamDataRecord, DefaultBytes) {
    CBeamDataData r;
    const CBeamDataData s = r.Stored();
    const auto* b = reinterpret_cast<const unsigned char*>(&s);
    auto u16 = [&](int o) { return qFromLittleEndian<std::uint16_t>(b + o); };
    auto u32 = [&](int o) { return qFromLittleEndian<std::uint32_t>(b + o); };
    EXPECT_EQ(u16(0), 800);
    EXPECT_EQ(u16(4), 10);
    EXPECT_EQ(u16(12), 10);
    EXPECT_EQ(u16(14), 10);
    EXPECT_EQ(u32(28), 1u);
    EXPECT_EQ(u32(52), 1u);
    EXPECT_EQ(u32(56), 1u);
    EXPECT_EQ(u32(60), 4u);
    EXPECT_STREQ(reinterpret_cast<const char*>(b + 320), "COM1");
    EXPECT_EQ(u32(364), 125u);
    EXPECT_EQ(u32(388), std::uint32_t(-13));
    EXPECT_EQ(u32(404), 400u);
    EXPECT_EQ(b[412], 1);
    EXPECT_EQ(b[413], 2);
    EXPECT_EQ(b[414], 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(b + 416), "MS Sans Serif");
    EXPECT_EQ(u16(460), 900);
    EXPECT_EQ(u16(480), 800);
    EXPECT_EQ(u16(482), 900);
    EXPECT_EQ(u32(536), 150u);
    EXPECT_EQ(u32(540), 60u);
    EXPECT_EQ(u32(616), 60u);
}

// ---- rows ----

TEST_F(BeamStats, RowsByMethodAndOptions) {
    struct Case {
        const char* what;
        std::function<void()> set;
        std::vector<QString> names;
        std::vector<int> codes;
    } cases[] = {
        {"slit levels",
         [&] {
             doc.method = 1;
             view->m_dwWidthRows = 0x1F;
         },
         {"13.5% Width Horiz (µm)", "13.5% Width Vert (µm)", "36.8% Width Horiz (µm)", "36.8% Width Vert (µm)",
          "50.0% Width Horiz (µm)", "50.0% Width Vert (µm)", "60.7% Width Horiz (µm)", "60.7% Width Vert (µm)",
          "80.0% Width Horiz (µm)", "80.0% Width Vert (µm)"},
         {1, 1, 2, 2, 3, 3, 4, 4, 5, 5}},
        {"encircled energy: one row per level",
         [&] {
             doc.method = 2;
             view->m_dwWidthRows = 0x1F;
         },
         {"86.5% Width (µm)", "63.2% Width (µm)", "50.0% Width (µm)", "39.3% Width (µm)", "20.0% Width (µm)"},
         {1, 2, 3, 4, 5}},
        {"4-sigma has one level",
         [&] {
             doc.method = 3;
             doc.elliptic = true;
             view->m_dwWidthRows = 0x1F;
         },
         {"4Sigma Width Major (µm)", "4Sigma Width Minor (µm)"},
         {1, 1}},
        {"rotation in degrees, centroid, energy rows",
         [&] {
             doc.elliptic = true;
             doc.units = 1;
             doc.energy = true;
             doc.flatTop = true;
             view->m_dwEllipticRows = 1;
             view->m_bCentroidRows = 1;
             view->m_bTotalEnergyRow = 1;
             view->m_dwFlatTopRows = 0x61;
         },
         {"Rotation Angle (deg)", "Centroid Horiz (µm)", "Centroid Vert (µm)", "Total Energy", "Flat Top Min",
          "Energy in ROI", "Energy Percentage in ROI (%)"},
         {9, 6, 6, 22, 12, 23, 24}},
        {"propagation: the chosen spots and the ratio",
         [&] {
             doc.propagation = true;
             view->m_dwWidthRows = 1;
             view->m_dwSpotMask = 0b101;
             view->m_bM2Rows = 1;
             view->m_bCentroidRows = 1; // not a row of this mode
         },
         {"13.5% Width Horiz (µm) - 1", "13.5% Width Vert (µm) - 1", "13.5% Width Horiz (µm) - 3",
          "13.5% Width Vert (µm) - 3", "Beam Propagation Ratio (M²) Horiz", "Beam Propagation Ratio (M²) Vert"},
         {1, 1, 1, 1, 37, 37}},
        {"pointing rows only with a pointing window", [&] { view->m_dwPointingRows = 7; }, {}, {}},
    };
    for (const Case& c : cases) {
        c.set();
        view->ResetStatistics();
        std::vector<QString> expected;
        for (const QString& n : c.names) expected.push_back(n);
        EXPECT_EQ(Names(), expected) << c.what;
        std::vector<int> codes;
        for (int r = 0; r < view->RowCount(); ++r) codes.push_back(view->RowCode(r));
        EXPECT_EQ(codes, c.codes) << c.what;
        // The next case starts from the defaults.
        static_cast<CBeamDataData&>(*view) = CBeamDataData{};
        doc.method = 1;
        doc.elliptic = doc.energy = doc.flatTop = doc.propagation = false;
        doc.units = 0;
    }
}

// A default width scaled from the design font (5 pixels a character on average) to the list's.
int ScaledDefault(const QTreeWidget& list, int width) {
    return int(std::lround(width * std::max(1.0, QFontMetrics(list.font()).averageCharWidth() / 5.0)));
}

// The default widths grow with this platform's wider font, so that "Min Limit" and a long
// mean are not cut; a width the user or a file set is used as it stands.
TEST_F(BeamStats, DefaultColumnWidthsFollowTheFontAndChosenOnesStay) {
    Choose([](CBeamDataData& r) {
        r.m_dwWidthRows = 1;
        r.m_dwColumns = 0x7F;
    });
    QTreeWidget* list = view->List();
    ASSERT_GT(QFontMetrics(list->font()).averageCharWidth(), 5)
        << "the font must be wider than the design font for this to test anything";
    const int value = ScaledDefault(*list, 60);
    for (int c = 1; c <= 7; ++c) EXPECT_EQ(list->columnWidth(c), value) << c;
    EXPECT_GT(value, list->header()->fontMetrics().horizontalAdvance(QStringLiteral("Min Limit")));
    EXPECT_GT(value, list->fontMetrics().horizontalAdvance(QStringLiteral("-946.123")));
    EXPECT_GE(list->columnWidth(0), ScaledDefault(*list, 150));

    // A bigger font widens the defaults again; the column the user set stays.
    list->setColumnWidth(2, 70);
    QFont large = list->font();
    large.setPixelSize(2 * QFontInfo(large).pixelSize());
    list->setFont(large);
    view->ResetStatistics();
    EXPECT_EQ(list->columnWidth(2), 70);
    EXPECT_EQ(list->columnWidth(3), ScaledDefault(*list, 60));

    // A file keeps the widths as they were shown and gives them back as they stand, also
    // ones that are narrower than this font's defaults.
    for (int c = 3; c <= 7; ++c) list->setColumnWidth(c, 60);
    const QList<int> shown = view->ShownColumnWidths();
    const QByteArray section = viewsection::Save(*view);
    TestBeamData other;
    other.SetDocument(&doc);
    doc.AddView(&other);
    other.List()->setFont(large);
    ASSERT_TRUE(viewsection::Load(other, section));
    EXPECT_EQ(other.ShownColumnWidths(), shown);
    other.ResetStatistics();
    EXPECT_EQ(other.ShownColumnWidths(), shown);
    doc.RemoveView(&other);
}

// The parameter column shows whole names while its width is the default; a width set by the
// user or a file stays as it is.
TEST_F(BeamStats, TheParameterColumnShowsWholeNamesUnlessItsWidthWasChosen) {
    auto* list = view->findChild<QTreeWidget*>();
    ASSERT_NE(list, nullptr);
    doc.method = 1;
    view->m_dwWidthRows = 0x1F;
    view->m_bCentroidRows = 1;
    QFont large = list->font();
    large.setPixelSize(24);
    list->setFont(large);
    view->ResetStatistics();
    ASSERT_GT(view->RowCount(), 0);
    int widest = 0;
    for (int r = 0; r < view->RowCount(); ++r)
        widest = std::max(widest, list->fontMetrics().horizontalAdvance(view->RowName(r)));
    EXPECT_GT(widest, 150) << "the names must be longer than the default for this to test anything";
    EXPECT_GE(list->columnWidth(0), widest);
    list->setColumnWidth(0, 90); // the user narrows it
    view->ResetStatistics();
    EXPECT_EQ(list->columnWidth(0), 90);
}

TEST_F(BeamStats, PropagationParametersOfferTheOneLevelOfTheSpotRows) {
    // The spot rows have one width level: the dialog offers no other, and keeps the levels
    // chosen outside the mode.
    doc.propagation = true;
    view->m_dwWidthRows = 0b1010;
    view->onModal = [&](QDialog& d) {
        auto& p = dynamic_cast<CBeamDataParameters&>(d);
        EXPECT_TRUE(dynamic_cast<CBeamDataParametersM2Dlg*>(&d));
        EXPECT_FALSE(p.Control(IDC_BD_WIDTH1)->isHidden());
        for (unsigned i = 1; i < 4; ++i) EXPECT_TRUE(p.Control(IDC_BD_WIDTH1 + i)->isHidden()) << i;
        p.SetChecked(IDC_BD_WIDTH1, true);
        p.SetChecked(IDC_BD_SPOT1 + 4, true);
        p.accept();
        return p.result();
    };
    view->OnParameters();
    EXPECT_EQ(view->m_dwWidthRows, 0b1011u);
    EXPECT_EQ(view->m_dwSpotMask, 0b10000u);
    EXPECT_EQ(Names(), (std::vector<QString>{"13.5% Width Horiz (µm) - 5", "13.5% Width Vert (µm) - 5"}));
}

TEST_F(BeamStats, PointingRowsFollowThePointingWindow) {
    PointingView pointing;
    doc.AddView(&pointing);
    Choose([](CBeamDataData& r) {
        r.m_dwPointingRows = 7;
        r.m_bPointingView = 1;
    });
    EXPECT_EQ(Names(), (std::vector<QString>{"Pointing Position Horiz (µm)", "Pointing Position Vert (µm)",
                                             "Pointing Angle (mrad)", "Pointing Radius (µm)"}));
    view->TakeSample();
    EXPECT_EQ(view->CellText(0, 0), QStringLiteral("1.5"));
    EXPECT_EQ(view->CellText(2, 0), QStringLiteral("100.000"));
    // Closing the pointing window: the next sample resets and the rows go.
    doc.RemoveView(&pointing);
    view->TakeSample();
    EXPECT_EQ(view->RowCount(), 0);
    EXPECT_EQ(view->m_bPointingView, 0);
}

TEST_F(BeamStats, EnergyShareWithoutCalibrationIsZero) {
    doc.energy = true;
    doc.flatTop = true;
    doc.energyPerCount = 0.0f;
    doc.totalEnergy = 0.0f;
    Choose([](CBeamDataData& r) { r.m_dwFlatTopRows = 64; });
    view->TakeSample();
    EXPECT_EQ(view->CellText(0, 0), QStringLiteral("0.00"));
    doc.energyPerCount = 0.001f;
    doc.totalEnergy = 4.0f;
    view->TakeSample();
    EXPECT_EQ(view->CellText(0, 0), QStringLiteral("25.00"));
}

TEST(BeamRowFormats, PixelSizeChoosesTheFormatRow) {
    EXPECT_EQ(PixelFormatRow(10.5f), 0);
    EXPECT_EQ(PixelFormatRow(10.0f), 1);
    EXPECT_EQ(PixelFormatRow(1.0f), 2);
    EXPECT_STREQ(CellFormat(1, 4), "%.2f");
    EXPECT_STREQ(CellFormat(3, 5), "%.3f"); // the Min Limit column takes Min's format
}

// ---- statistics ----

TEST_F(BeamStats, ContinuousStatistics) {
    Choose([](CBeamDataData& r) {
        r.m_dwWidthRows = 1;
        r.m_dwColumns = 0x1F;
    });
    // The stored widths by position: 150 for the names (or as wide as they are), 60 for each
    // value column, both scaled for this platform's font.
    EXPECT_GE(view->List()->columnWidth(0), 150);
    EXPECT_EQ(view->List()->columnWidth(3), ScaledDefault(*view->List(), 60));
    doc.widths[0] = 4.0f;
    view->TakeSample();
    for (int c : {0, 1, 2, 3}) EXPECT_EQ(view->CellText(0, c).toDouble(), 4.0) << c;
    EXPECT_EQ(view->CellText(0, 4), QStringLiteral("0.00"));
    view->TakeSample(); // two equal samples: no deviation, never NaN
    EXPECT_EQ(view->CellText(0, 4), QStringLiteral("0.00"));
    doc.widths[0] = 8.0f;
    view->TakeSample();
    EXPECT_EQ(view->CellText(0, 1), QStringLiteral("5.33"));
    EXPECT_EQ(view->CellText(0, 2), QStringLiteral("4.0"));
    EXPECT_EQ(view->CellText(0, 3), QStringLiteral("8.0"));
    EXPECT_EQ(view->CellText(0, 4), QStringLiteral("2.31"));
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Beam Statistics 3 samples - Quorial Inc."));
}

TEST_F(BeamStats, RollingCoversTheLastNAndRefusesZero) {
    ScriptedMessageBoxes boxes;
    view->onModal = [&](QDialog& d) {
        auto& p = dynamic_cast<CBeamDataParameters&>(d);
        p.SetChecked(IDC_BD_WIDTH1, true);
        for (unsigned id = IDC_BD_COL_VALUE; id < IDC_BD_COL_VALUE + 5; ++id) p.SetChecked(id, true);
        p.Click(IDC_BD_ROLLING);
        EXPECT_TRUE(p.Control(IDC_BD_ROLLING_COUNT)->isEnabled());
        EXPECT_FALSE(p.Control(IDC_BD_FINITE_COUNT)->isEnabled());
        p.SetText(IDC_BD_ROLLING_COUNT, QStringLiteral("0"));
        p.accept();
        EXPECT_EQ(p.result(), 0);
        p.SetText(IDC_BD_ROLLING_COUNT, QStringLiteral("3"));
        p.accept();
        return p.result();
    };
    view->OnParameters();
    ASSERT_EQ(boxes.texts(), QStringList{QStringLiteral("Please enter an integer between 1 and 100.")});
    EXPECT_EQ(view->m_nRollingCount, 3);
    EXPECT_EQ(doc.clipKeys, std::vector<std::uint16_t>{135});
    for (float v : {100.0f, 1.0f, 2.0f, 3.0f, 6.0f}) {
        doc.widths[0] = v;
        view->TakeSample();
    }
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Beam Statistics 3 samples - Quorial Inc."));
    EXPECT_EQ(view->CellText(0, 1), QStringLiteral("3.67"));
    EXPECT_EQ(view->CellText(0, 2), QStringLiteral("2.0"));
    EXPECT_EQ(view->CellText(0, 3), QStringLiteral("6.0"));
    EXPECT_EQ(view->CellText(0, 4), QStringLiteral("2.08"));
}

TEST_F(BeamStats, FiniteStopsAtNEvenFromALoadedCountBeyondIt) {
    Choose([](CBeamDataData& r) {
        r.m_dwWidthRows = 1;
        r.m_nStatMode = STAT_FINITE;
        r.m_nFiniteCount = 10;
    });
    view->m_bCollect = 1;
    for (int i = 0; i < 10; ++i) view->TakeSample();
    EXPECT_EQ(view->m_nSamples, 10u);
    EXPECT_EQ(view->m_bCollect, 1);
    doc.widths[0] = 999.0f;
    view->TakeSample();
    EXPECT_EQ(view->m_nSamples, 10u);
    EXPECT_EQ(view->m_bCollect, 0);
    EXPECT_EQ(view->CellText(0, 0), QStringLiteral("100.0"));

    // A file that says 25 samples of a Finite 10 stops at once.
    view->m_nSamples = 25;
    view->m_bCollect = 1;
    view->TakeSample();
    EXPECT_EQ(view->m_nSamples, 25u);
    EXPECT_EQ(view->m_bCollect, 0);
}

// ---- limits ----

TEST_F(BeamStats, LimitIconsAndLimitsFollowTheRowCode) {
    Choose([](CBeamDataData& r) {
        r.m_dwWidthRows = 1;
        r.m_bCentroidRows = 1;
    });
    doc.widths[0] = 10.0f;
    view->TakeSample();
    view->SetRowLimits(0, true, 10.0, true, 10.0);
    EXPECT_EQ(view->LimitState(0), LIMIT_WITHIN);
    EXPECT_GE(view->IconSize(), 16);
    const struct {
        float v;
        int state;
    } cases[] = {{9.99f, LIMIT_BELOW}, {10.01f, LIMIT_ABOVE}, {10.0f, LIMIT_WITHIN}};
    for (const auto& c : cases) {
        doc.widths[0] = c.v;
        view->TakeSample();
        EXPECT_EQ(view->LimitState(0), c.state) << c.v;
    }
    EXPECT_EQ(view->LimitState(2), LIMIT_NONE);
    // Every sample hands a row the mark of its state, and it is the same icon each time: a new
    // icon per row and sample added entries to the list's pixmap cache without end.
    const auto mark = [&](int row) { return view->List()->topLevelItem(row)->icon(0).cacheKey(); };
    const qint64 within = mark(0), none = mark(2);
    for (int k = 0; k < 3; ++k) view->TakeSample();
    EXPECT_EQ(mark(0), within);
    EXPECT_EQ(mark(2), none);
    EXPECT_EQ(mark(3), none);
    EXPECT_NE(within, none);
    doc.widths[0] = 10.01f;
    view->TakeSample();
    EXPECT_NE(mark(0), within);
    doc.widths[0] = 10.0f;
    view->TakeSample();
    EXPECT_EQ(mark(0), within);
    // Elliptic analysis renames the rows and resets; the limits stay with the 13.5 % rows.
    doc.elliptic = true;
    view->OnUpdate(nullptr, MakeHint(WM_ANALYSISCHANGED, ACF_ELLIPTIC));
    EXPECT_EQ(view->RowName(0), QStringLiteral("13.5% Width Major (µm)"));
    EXPECT_EQ(view->m_nSamples, 0u);
    EXPECT_EQ(view->m_pbMinLimit[0], 1);
    EXPECT_EQ(view->m_pdMaxLimit[0], 10.0);
    EXPECT_EQ(view->m_pbMinLimit[2], 0);
}

TEST_F(BeamStats, LimitsDialogRefusesMaximumBelowMinimum) {
    Choose([](CBeamDataData& r) { r.m_dwWidthRows = 1; });
    view->onModal = [&](QDialog& d) {
        auto& dlg = dynamic_cast<CMeasLimDlg&>(d);
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("13.5% Width Horiz (µm)"));
        qobject_cast<QAbstractButton*>(dlg.Control(IDC_LIM_MIN_ON))->setChecked(true);
        qobject_cast<QAbstractButton*>(dlg.Control(IDC_LIM_MAX_ON))->setChecked(true);
        qobject_cast<QLineEdit*>(dlg.Control(IDC_LIM_MIN))->setText(QStringLiteral("5"));
        qobject_cast<QLineEdit*>(dlg.Control(IDC_LIM_MAX))->setText(QStringLiteral("4"));
        dlg.accept();
        EXPECT_EQ(dlg.result(), 0); // still open
        qobject_cast<QLineEdit*>(dlg.Control(IDC_LIM_MAX))->setText(QStringLiteral("5"));
        dlg.accept();
        return dlg.result();
    };
    ScriptedMessageBoxes boxes;
    view->OnLimits(0);
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].text, QStringLiteral("Minimum value must be smaller than maximum value!"));
    EXPECT_EQ(view->m_pdMinLimit[0], 5.0);
    EXPECT_EQ(view->m_pbMaxLimit[0], 1);
}

// ---- the data-file section ----

TEST_F(BeamStats, SectionKeepsSettingsStatisticsAndLimits) {
    Choose([](CBeamDataData& r) {
        r.m_dwWidthRows = 1;
        r.m_dwColumns = 0x7F;
        r.m_nLogOutput = LOG_FILE;
        std::strcpy(r.m_szLogPort, "ttyS1:");
    });
    for (float v : {2.0f, 4.0f}) {
        doc.widths[0] = v;
        view->TakeSample();
    }
    view->SetRowLimits(1, true, 1.0, false, 0.0);
    const QByteArray section = viewsection::Save(*view);
    // Section header, view base, record, five statistics blocks and four limit blocks.
    ASSERT_EQ(section.size(), 6 + (6 + 60) + (6 + 712) + 5 * (6 + 4000) + 2 * (6 + 4000) + 2 * (6 + 2000));

    TestBeamData other;
    other.SetDocument(&doc);
    doc.AddView(&other);
    ASSERT_TRUE(viewsection::Load(other, section));
    EXPECT_EQ(other.m_nSamples, 2u);
    EXPECT_EQ(other.m_nLogOutput, LOG_FILE);
    EXPECT_FALSE(other.IsLogOpen()); // loading never opens the log
    EXPECT_STREQ(other.m_szLogPort, "ttyS1");
    EXPECT_EQ(other.CellText(0, 1), QStringLiteral("3.00"));
    EXPECT_EQ(other.CellText(1, 5), QStringLiteral("1.0"));
    EXPECT_EQ(other.m_pbMinLimit[1], 1);
    EXPECT_EQ(other.LimitState(1), view->LimitState(1));
}

TEST_F(BeamStats, UnusableRecordFailsTheReadAndChangesNothing) {
    Choose([](CBeamDataData& r) { r.m_dwWidthRows = 1; });
    const QByteArray good = viewsection::Save(*view);
    const int rec = 6 + 66 + 6; // the record's payload
    auto patched = [&](int offset, std::uint16_t v) {
        CBeamDataData r;
        std::memcpy(static_cast<void*>(&r), good.constData() + rec, sizeof r);
        QByteArray b = good;
        char bytes[2];
        qToLittleEndian(v, bytes);
        b.replace(rec + offset, 2, QByteArray(bytes, 2));
        const std::uint16_t crc = CDataCrc16::CalcCrc16(b.constData() + rec, sizeof r);
        qToLittleEndian(crc, bytes);
        b.replace(rec - 2, 2, QByteArray(bytes, 2));
        return b;
    };
    const struct {
        const char* what;
        int offset;
        std::uint16_t value;
    } cases[] = {{"rate unit 3", 2, 3},
                 {"Rolling count 60000", 12, 60000},
                 {"statistics mode 7", 52, 7},
                 {"log output 9", 56, 9},
                 {"delimiter 40", 60, 40}};
    for (const auto& c : cases) {
        TestBeamData other;
        other.SetDocument(&doc);
        EXPECT_FALSE(viewsection::Load(other, patched(c.offset, c.value))) << c.what;
        EXPECT_EQ(other.m_nRollingCount, 10) << c.what;
    }
    // A Rolling count of 0 reads as 10, as it does from the settings store; 100 as it stands.
    for (const auto& [stored, used] : {std::pair{0, 10}, std::pair{100, 100}}) {
        TestBeamData other;
        other.SetDocument(&doc);
        other.m_nRollingCount = 7;
        EXPECT_TRUE(viewsection::Load(other, patched(12, std::uint16_t(stored)))) << stored;
        EXPECT_EQ(other.m_nRollingCount, used) << stored;
    }
}

TEST_F(BeamStats, LimitBlocksAreReadFromFilesThatHaveThem) {
    const struct {
        std::uint32_t version;
        bool limits;
    } cases[] = {{0x00040004, true}, {0x00000004, false}, {0x00010004, true},
                 {0x00000104, true}, {0x00000003, false}, {0x00000005, true}};
    for (const auto& c : cases) EXPECT_EQ(BeamDataFileHasLimits(c.version), c.limits) << std::hex << c.version;
    // This program's files carry them: a section cut before them fails to load.
    Choose([](CBeamDataData& r) { r.m_dwWidthRows = 1; });
    QByteArray section = viewsection::Save(*view);
    section.truncate(section.size() - (2 * (6 + 4000) + 2 * (6 + 2000)));
    TestBeamData other;
    other.SetDocument(&doc);
    EXPECT_FALSE(viewsection::Load(other, section));
}

// ---- copy and export ----

TEST_F(BeamStats, CopyAndExportWriteTheTable) {
    Choose([](CBeamDataData& r) {
        r.m_bCentroidRows = 1;
        r.m_dwColumns = 2;
    });
    view->TakeSample();
    const QString table = QStringLiteral("Centroid Horiz (µm)\r\nMean:10.00\r\nCentroid Vert (µm)\r\nMean:20.00\r\n");
    EXPECT_EQ(view->TableText(), table);
    view->OnCopy();
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime);
    EXPECT_EQ(mime->text(), table);
    EXPECT_TRUE(mime->hasImage());

    ASSERT_TRUE(view->ExportText(Path("out.txt")));
    QByteArray expected = "\r\nBeam Statistics view data:\r\nCentroid Horiz (\xB5m)\r\nMean:10.00\r\n"
                          "Centroid Vert (\xB5m)\r\nMean:20.00\r\n\r\n";
    EXPECT_EQ(Read(Path("out.txt")), expected);
    QDir(tmp.path()).mkdir(QStringLiteral("a.b"));
    ScriptedMessageBoxes boxes;
    EXPECT_FALSE(view->ExportText(Path("a.b/noextension")));
    EXPECT_TRUE(boxes.calls.empty());
}

// ---- parameters and the log ----

TEST_F(BeamStats, ParametersWithAFileWriteTheHeaderThenOneLinePerSample) {
    QFile old(Path("run.kzl"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old line\n");
    old.close();
    int questions = 0;
    view->onModal = [&](QDialog& d) {
        if (auto* q = dynamic_cast<CFileLoggingDlg*>(&d)) {
            ++questions;
            q->Answer(LOGFILE_OVERWRITE);
            return q->result();
        }
        auto& p = dynamic_cast<CBeamDataParameters&>(d);
        p.SetChecked(IDC_BD_WIDTH1, true);
        p.SetChecked(IDC_BD_CENTROID, true);
        p.SetChecked(IDC_BD_COL_VALUE + 1, true);
        p.Click(IDC_BD_LOG_FILE);
        EXPECT_FALSE(p.Control(IDC_BD_LOG_PORT_NAME)->isEnabled());
        p.SetText(IDC_BD_LOG_PATH, Path("run"));
        p.SetChecked(IDC_BD_LOG_TIME, true);
        p.SetChecked(IDC_BD_LOG_DATE, true);
        p.SetChecked(IDC_BD_LOG_SERIAL, true);
        p.SetText(IDC_BD_SERIAL_TEXT, QStringLiteral("SN42"));
        p.accept();
        return p.result();
    };
    view->OnParameters();
    EXPECT_EQ(questions, 1);
    ASSERT_TRUE(view->IsLogOpen());
    EXPECT_EQ(QString::fromLatin1(view->m_szLogFile), Path("run.kzl"));
    view->TakeSample();
    view->TakeSample();
    const QByteArray header = "\"SN42\"\r\n\"12/15/2026\"\r\n\"Time\",\"13.5% Width Horiz (\xB5m)\",\"Mean\","
                              "\"13.5% Width Vert (\xB5m)\",\"Mean\",\"Centroid Horiz (\xB5m)\",\"Mean\","
                              "\"Centroid Vert (\xB5m)\",\"Mean\",\r\n";
    const QByteArray line = "13:14:15,100.0,100.00,50.0,50.00,10.0,10.00,20.0,20.00,\r\n";
    EXPECT_EQ(Read(Path("run.kzl")), header + line + line);
}

TEST_F(BeamStats, LogLineLayouts) {
    const struct {
        const char* what;
        std::uint32_t columns;
        int delimiter;
        QByteArray line;
    } cases[] = {
        {"tab with an empty limit field", 0x21, 2, "13:14:15\t100.0\t\t50.0\t1.0\t\r\n"},
        {"no delimiter: one item a line", 0x01, 1, "13:14:15\r\n100.0\r\n50.0\r\n\r\n"},
        {"Value hidden: nothing", 0x02, 4, ""},
    };
    for (const auto& c : cases) {
        const QString path = Path(c.what).replace(u':', u'_') + QStringLiteral(".kzl");
        Choose([&](CBeamDataData& r) {
            r.m_dwWidthRows = 1;
            r.m_dwColumns = c.columns;
            r.m_nLogDelimiter = c.delimiter;
            r.m_bLogTime = 1;
            r.m_nLogOutput = LOG_FILE;
            StringToCp1252(path, r.m_szLogFile, sizeof r.m_szLogFile);
        });
        view->SetRowLimits(1, true, 1.0, false, 0.0);
        ASSERT_TRUE(view->OpenLog()) << c.what;
        view->TakeSample();
        view->CloseLog();
        EXPECT_EQ(Read(path), c.line) << c.what;
    }
}

TEST_F(BeamStats, LogFileKeepsItsLineCapCountingOldLines) {
    QFile f(Path("full.kzl"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(16380, '\n'));
    f.close();
    Choose([&](CBeamDataData& r) {
        r.m_bCentroidRows = 1;
        r.m_nLogOutput = LOG_FILE;
        StringToCp1252(Path("full.kzl"), r.m_szLogFile, sizeof r.m_szLogFile);
    });
    ASSERT_TRUE(view->OpenLog());
    EXPECT_EQ(view->Log().m_nLineCount, 16380);
    ScriptedMessageBoxes boxes;
    view->TakeSample();
    view->TakeSample();
    EXPECT_TRUE(boxes.calls.empty());
    view->TakeSample();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Too many samples have been recorded.Logging has stopped.")});
    EXPECT_EQ(view->m_nLogOutput, LOG_NONE);
    view->TakeSample();
    EXPECT_EQ(Read(Path("full.kzl")), QByteArray(16380, '\n') + QByteArray("10.0,20.0,\r\n10.0,20.0,\r\n"));
}

// A disk that fills up while logging: the lines written stay whole, the one that did not fit
// leaves nothing behind, and the message gives the system's reason on a line of its own.
TEST_F(BeamStats, AFullLogFileKeepsItsCompleteLines) {
    Choose([&](CBeamDataData& r) {
        r.m_bCentroidRows = 1;
        r.m_nLogOutput = LOG_FILE;
        StringToCp1252(Path("short.kzl"), r.m_szLogFile, sizeof r.m_szLogFile);
    });
    ASSERT_TRUE(view->OpenLog());
    view->m_bCollect = 1;
    const QByteArray line = "10.0,20.0,\r\n";
    ScriptedMessageBoxes boxes;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = rlim_t(2 * line.size() + line.size() / 2); // room for two lines and a half
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    for (int i = 0; i < 4; ++i) view->TakeSample();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, handler);
    EXPECT_EQ(Read(Path("short.kzl")), line + line);
    EXPECT_EQ(boxes.texts(),
              QStringList{QStringLiteral("Could not access specified file for data logging.\nFile too large")});
    EXPECT_EQ(view->m_nLogOutput, LOG_NONE);
    EXPECT_FALSE(view->IsLogOpen());
    EXPECT_EQ(view->m_bCollect, 0);
}

TEST_F(BeamStats, MissingLogFolderStopsCollectingAndSaysSo) {
    Choose([&](CBeamDataData& r) {
        r.m_nLogOutput = LOG_FILE;
        StringToCp1252(Path("no/such/dir/x.kzl"), r.m_szLogFile, sizeof r.m_szLogFile);
    });
    view->m_bCollect = 1;
    ScriptedMessageBoxes boxes;
    EXPECT_FALSE(view->OpenLog());
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral(
                                 "Could not access specified file for data logging.\nNo such file or directory")});
    EXPECT_EQ(view->m_nLogOutput, LOG_NONE);
    EXPECT_EQ(view->m_bCollect, 0);
}

// A pseudo-terminal: the window writes to the slave, the test reads the master.
class Pty {
public:
    Pty() {
        char name[256] = {};
        ok = openpty(&master, &slave, name, nullptr, nullptr) == 0;
        path = QString::fromLatin1(name);
        if (!ok) return;
        // Raw, as a serial line to a logger is: the bytes pass as they are.
        termios raw{};
        tcgetattr(slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() {
        if (!ok) return;
        if (master >= 0) close(master);
        close(slave);
    }
    // A receiver that holds back: the terminal's buffer toward it is filled up (with bytes the
    // test knows) and nothing is read. Returns how many bytes went in.
    qsizetype Fill() const {
        const int fd = open(QFile::encodeName(path).constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
        qsizetype n = 0;
        const QByteArray block(4096, 'j');
        // The terminal moves bytes on toward the reader's side a little later: filled until a
        // while later it still takes nothing.
        for (bool took = true; fd >= 0 && took; usleep(20000)) {
            took = false;
            for (ssize_t k; (k = write(fd, block.constData(), std::size_t(block.size()))) > 0; took = true) n += k;
        }
        if (fd >= 0) close(fd);
        return n;
    }
    // The receiver reads on: everything that arrives, letting `log` send what it holds, until
    // nothing came for a while.
    QByteArray ReadAll(CBeamLog& log) const {
        QByteArray got;
        char buf[65536];
        for (int idle = 0; idle < 20;) {
            const ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) {
                got.append(buf, n);
                idle = 0;
            } else {
                log.Drain();
                QCoreApplication::processEvents();
                usleep(5000);
                ++idle;
            }
        }
        return got;
    }
    // Reads what arrives, byte for byte, until `n` bytes came or a second passed without one.
    QByteArray ReadBytes(int n) const {
        QByteArray got;
        for (int idle = 0; got.size() < n && idle < 100;) {
            char c;
            if (read(master, &c, 1) == 1) {
                got.append(c);
                idle = 0;
            } else {
                usleep(10000);
                ++idle;
            }
        }
        return got;
    }
    bool ok = false;
    int master = -1, slave = -1;
    QString path;
};

TEST(BeamLogPort, PortNamesStandForDevices) {
    const struct {
        const char* name;
        const char* path;
    } cases[] = {{"COM1", "/dev/ttyS0"},
                 {"com12", "/dev/ttyS11"},
                 {"ttyUSB0", "/dev/ttyUSB0"},
                 {"/dev/pts/7", "/dev/pts/7"},
                 {" COM2 ", "/dev/ttyS1"},
                 {"COM0", "/dev/COM0"},
                 {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(CBeamLog::PortPath(QString::fromLatin1(c.name)), QString::fromLatin1(c.path)) << c.name;
}

// A terminal that no port list names (a pseudo-terminal, as a socat port is one) is opened
// as it is: its line settings stay, and the bytes arrive. (A pseudo-terminal keeps eight data
// bits without parity whatever it is told; its speed, stop bits and the rest it keeps.)
TEST_F(BeamStats, SerialLogOnAnUnlistedTerminalKeepsItsLineSettings) {
    Pty pty;
    ASSERT_TRUE(pty.ok);
    CBeamLog::SetPortListHook([] { return QStringList{QStringLiteral("ttyS0")}; });
    termios set{};
    ASSERT_EQ(tcgetattr(pty.slave, &set), 0);
    cfmakeraw(&set);
    set.c_cflag = (set.c_cflag & ~(CSIZE | PARENB | PARODD)) | CS7 | PARENB | CSTOPB | CRTSCTS;
    cfsetispeed(&set, B115200);
    cfsetospeed(&set, B115200);
    ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &set), 0);
    termios before{};
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);

    ASSERT_TRUE(LogCentroidsToPort(pty.path, 3));
    view->BuildRows(true);
    view->TakeSample();
    const QByteArray expected = "\"Centroid Horiz (\xB5m)\";\"Mean\";\"Centroid Vert (\xB5m)\";\"Mean\";\r\n"
                                "10.0;10.00;20.0;20.00;\r\n";
    EXPECT_EQ(pty.ReadBytes(expected.size() + 1), expected);

    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_EQ(cfgetospeed(&after), speed_t(B115200));
    EXPECT_EQ(after.c_cflag & (CSTOPB | CRTSCTS), tcflag_t(CSTOPB | CRTSCTS));
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    // Opened without becoming the program's controlling terminal.
    EXPECT_NE(tcgetsid(pty.slave), getsid(0));
}

TEST_F(BeamStats, SerialPortMustBeATerminal) {
    QFile plain(Path("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    ASSERT_EQ(mkfifo(QFile::encodeName(Path("fifo")).constData(), 0600), 0);
    const QString notTerminal = QStringLiteral("Inappropriate ioctl for device");
    const struct {
        const char* what;
        QString port;
        QString reason;
    } cases[] = {
        {"a device that is no terminal", QStringLiteral("/dev/null"), notTerminal},
        {"a regular file", Path("plain"), notTerminal},
        {"a FIFO, never waited for", Path("fifo"), notTerminal},
        {"a missing device", QStringLiteral("/dev/nosuchtty"), QStringLiteral("No such file or directory")},
    };
    for (const auto& c : cases) {
        CBeamLog log;
        EXPECT_FALSE(log.OpenPort(c.port)) << c.what;
        EXPECT_FALSE(log.IsOpen()) << c.what;
        EXPECT_EQ(log.ErrorText(), c.reason) << c.what;
    }
    // The window says so, with the reason on a line of its own, and stops collecting.
    Choose([&](CBeamDataData& r) {
        r.m_nLogOutput = LOG_PORT;
        std::strcpy(r.m_szLogPort, "/dev/null");
    });
    view->m_bCollect = 1;
    {
        ScriptedMessageBoxes boxes;
        EXPECT_FALSE(view->OpenLog());
        EXPECT_EQ(boxes.texts(),
                  QStringList{QStringLiteral("Could not open specified port for data logging.\n") + notTerminal});
        EXPECT_EQ(view->m_nLogOutput, LOG_NONE);
        EXPECT_EQ(view->m_bCollect, 0);
    }
}

// The log on a port whose receiver holds back and comes back: every line waits whole and
// arrives in order, collection goes on, nothing is said. Ten seconds of a paused reader at ten
// samples a second, on the program's clock.
TEST_F(BeamStats, SerialLogWaitsForAPausedReaderAndLosesNothing) {
    Pty pty;
    ASSERT_TRUE(pty.ok);
    vantrel::test::FakeClock clock;
    ScriptedMessageBoxes boxes;
    ASSERT_TRUE(LogCentroidsToPort(pty.path, 3));
    const qsizetype filled = pty.Fill();
    ASSERT_GT(filled, 0);
    view->m_bCollect = 1;
    view->BuildRows(true);
    for (int i = 0; i < 100; ++i) {
        clock.Advance(100);
        view->TakeSample();
        view->Log().Drain();
    }
    EXPECT_GT(view->Log().QueuedBytes(), 0); // the lines did wait
    EXPECT_TRUE(boxes.calls.empty());
    EXPECT_EQ(view->m_nLogOutput, LOG_PORT);
    EXPECT_EQ(view->m_bCollect, 1);

    const QByteArray header = "\"Centroid Horiz (\xB5m)\";\"Mean\";\"Centroid Vert (\xB5m)\";\"Mean\";\r\n";
    const QByteArray line = "10.0;10.00;20.0;20.00;\r\n";
    const QByteArray got = pty.ReadAll(view->Log());
    EXPECT_EQ(got.left(filled), QByteArray(filled, 'j'));
    EXPECT_EQ(got.mid(filled), header + line.repeated(100));
    EXPECT_EQ(view->Log().QueuedBytes(), 0);
    EXPECT_EQ(view->Log().DroppedLines(), 0);
    EXPECT_TRUE(view->IsLogOpen());
    EXPECT_TRUE(boxes.calls.empty());
}

// A port fails when it is gone or takes nothing for the whole bound: the window says so with
// the reason, stops collecting and logs no more. What the receiver got are whole lines.
TEST_F(BeamStats, SerialLogFailsOnlyWhenThePortIsGoneOrStalled) {
    const QByteArray line = "10.0;20.0;\r\n";
    const struct {
        const char* what;
        bool fill;            // the receiver holds back
        std::uint32_t waitMs; // on the program's clock, after the first line
        bool closeFarEnd;
        const char* reason; // empty: no failure
    } cases[] = {
        {"held back just under the bound", true, CBeamLog::kPortStallMs - 1, false, ""},
        {"nothing taken for the bound", true, CBeamLog::kPortStallMs, false, "Connection timed out"},
        {"far end closed between lines", false, 0, true, "Input/output error"},
        {"far end closed while lines wait", true, 0, true, "Input/output error"},
    };
    for (const auto& c : cases) {
        Pty pty;
        ASSERT_TRUE(pty.ok);
        vantrel::test::FakeClock clock;
        ScriptedMessageBoxes boxes;
        ASSERT_TRUE(LogCentroidsToPort(pty.path, 1)) << c.what;
        const qsizetype filled = c.fill ? pty.Fill() : 0;
        view->m_bCollect = 1;
        view->TakeSample();
        QByteArray got = c.fill ? QByteArray() : pty.ReadAll(view->Log());
        clock.Advance(c.waitMs);
        if (c.closeFarEnd) {
            close(pty.master);
            pty.master = -1;
        }
        // The port's readiness (or the next sample) finds out.
        if (c.fill) view->Log().Drain();
        else view->TakeSample();
        if (!*c.reason) {
            EXPECT_TRUE(boxes.calls.empty()) << c.what;
            EXPECT_EQ(view->m_nLogOutput, LOG_PORT) << c.what;
            EXPECT_EQ(view->m_bCollect, 1) << c.what;
            got = pty.ReadAll(view->Log()).mid(filled);
            EXPECT_EQ(got, line) << c.what;
        } else {
            EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Could not open specified port for data logging.\n") +
                                                 QString::fromLatin1(c.reason)})
                << c.what;
            EXPECT_EQ(view->m_nLogOutput, LOG_NONE) << c.what;
            EXPECT_EQ(view->m_bCollect, 0) << c.what;
            EXPECT_FALSE(view->IsLogOpen()) << c.what;
            if (!c.fill) {
                EXPECT_EQ(got, line) << c.what;
            }
            if (pty.master >= 0) {
                got = pty.ReadAll(view->Log()).mid(filled);
                EXPECT_TRUE(got.isEmpty() || got.endsWith("\r\n")) << c.what;
            }
        }
        view->CloseLog();
    }
}

// A receiver that holds back longer than the queue lasts: whole lines are left out and
// counted, the window says so once, and collection goes on.
TEST_F(BeamStats, SerialLogQueueFullLeavesOutWholeLinesAndSaysSoOnce) {
    Pty pty;
    ASSERT_TRUE(pty.ok);
    vantrel::test::FakeClock clock;
    ScriptedMessageBoxes boxes;
    ASSERT_TRUE(LogCentroidsToPort(pty.path, 1));
    const qsizetype filled = pty.Fill();
    // A long line that leaves the queue too little room for a sample's line.
    const QByteArray big = QByteArray(CBeamLog::kPortQueueBytes - 8, 'b') + "\r\n";
    ASSERT_TRUE(view->Log().Write(big));
    view->m_bCollect = 1;
    for (int i = 0; i < 3; ++i) view->TakeSample();
    EXPECT_EQ(view->Log().DroppedLines(), 3);
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("The port is not taking the log's lines as fast as they come: "
                                                        "whole lines are left out until it takes them again.")});
    EXPECT_EQ(view->m_nLogOutput, LOG_PORT);
    EXPECT_EQ(view->m_bCollect, 1);
    // Once the receiver reads on, what waited arrives whole and the next line follows it.
    QByteArray got = pty.ReadAll(view->Log());
    view->TakeSample();
    got += pty.ReadAll(view->Log());
    EXPECT_EQ(got.mid(filled), big + "10.0;20.0;\r\n");
    EXPECT_EQ(boxes.calls.size(), 1u);
}

// A port named by a stable path longer than the record's field (a by-id link): the Parameters
// dialog takes it, the log goes there, the field keeps its start, and the whole name comes
// back from the settings store in a later window and through a data file of this installation.
TEST_F(BeamStats, LogPortNameMayBeAsLongAsAPath) {
    Pty pty;
    ASSERT_TRUE(pty.ok);
    ASSERT_TRUE(QDir().mkpath(Path("serial/by-id")));
    const QString link = Path("serial/by-id/usb-Maker_Serial_Adapter_A50285BI-if00-port0");
    ASSERT_TRUE(QFile::link(pty.path, link));
    QString name = link;
    view->onModal = [&](QDialog& d) {
        auto& p = dynamic_cast<CBeamDataParameters&>(d);
        p.SetChecked(IDC_BD_CENTROID, true);
        p.Click(IDC_BD_LOG_PORT);
        p.SetText(IDC_BD_LOG_PORT_NAME, name);
        p.accept();
        return p.result();
    };
    {
        // Past the system's limit for a path (in its bytes), the dialog says so and stays.
        name = QString(BEAM_LOG_PORT_MAX / 2 + 1, QChar(0xB5));
        ScriptedMessageBoxes boxes;
        view->OnParameters();
        EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Enter no more than 4095 characters.")});
        EXPECT_FALSE(view->IsLogOpen());
    }
    name = link;
    ScriptedMessageBoxes boxes;
    view->OnParameters();
    EXPECT_TRUE(boxes.calls.empty());
    ASSERT_TRUE(view->IsLogOpen());
    EXPECT_EQ(view->LogPort(), link);
    EXPECT_EQ(QByteArray(view->m_szLogPort), QFile::encodeName(link).left(15));
    view->TakeSample();
    EXPECT_EQ(pty.ReadAll(view->Log()), "\"Centroid Horiz (\xB5m)\",\"Centroid Vert (\xB5m)\",\r\n10.0,20.0,\r\n");

    // A later window: the settings store holds the whole name beside the field.
    vantrel::WriteProfileString(QStringLiteral("BEAMDATA"), QStringLiteral("LOGPORT"), link);
    TestBeamData other;
    other.SetDocument(&doc);
    ASSERT_TRUE(viewsection::Load(other, viewsection::Save(*view)));
    EXPECT_EQ(other.LogPort(), link);
    vantrel::WriteProfileString(QStringLiteral("BEAMDATA"), QStringLiteral("LOGPORT"), QString());

    // The field alone decides unless it is full and begins the long name.
    const struct {
        const char* field;
        const char* longName;
        const char* name;
    } cases[] = {
        {"COM1", "", "COM1"},
        {"/dev/serial/by-", "/dev/serial/by-id/usb-x", "/dev/serial/by-id/usb-x"},
        {"/dev/serial/by-", "/dev/serial/by-path/pci-y", "/dev/serial/by-path/pci-y"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0-longer-name", "/dev/ttyUSB0"},
        {"/dev/other/by-i", "/dev/serial/by-id/usb-x", "/dev/other/by-i"},
    };
    for (const auto& c : cases) {
        CBeamDataData r;
        std::strcpy(r.m_szLogPort, c.field);
        EXPECT_EQ(LogPortName(r, QString::fromLatin1(c.longName)), QString::fromLatin1(c.name)) << c.field;
    }
}

// ---- pass/fail outputs ----

TEST_F(BeamStats, OutputWordFollowsRowsByName) {
    Choose([](CBeamDataData& r) { r.m_dwWidthRows = 1; });
    view->SetRowLimits(0, true, 0.0, false, 0.0);  // 100 passes
    view->SetRowLimits(1, false, 0.0, true, 10.0); // 50 fails
    view->onModal = [](QDialog& d) {
        auto& dlg = dynamic_cast<CDigitalIO&>(d);
        const int rows[3] = {0, 0, 1}, levels[3] = {1, 0, 1};
        for (int j = 0; j < 3; ++j) {
            dlg.Output(j)->setChecked(true);
            dlg.RowCombo(j)->setCurrentIndex(rows[j]);
            dlg.LevelCombo(j)->setCurrentIndex(levels[j]);
        }
        dlg.accept();
        return dlg.result();
    };
    view->OnDigitalOutputs();
    EXPECT_EQ(view->m_wOutputMask, 7);
    view->TakeSample();
    // Outputs 1 and 2 watch the same row with opposite levels: always complementary.
    EXPECT_EQ(doc.outputs.back(), 0b001);
    // Removing the first row's limit shifts the ordinals; output 3 keeps its row by name.
    view->SetRowLimits(0, false, 0.0, false, 0.0);
    doc.widths[1] = 5.0f;
    view->TakeSample();
    EXPECT_EQ(doc.outputs.back(), 0b100);
    EXPECT_EQ(view->m_wOutputMask, 4);
    EXPECT_EQ(view->m_nOutputRow[2], 0);
}

// Data and configuration files keep the outputs by ordinal: a window that reads one, fresh or
// with other outputs of its own, drives the outputs as the window that wrote it, also after
// its rows are rebuilt.
TEST_F(BeamStats, OutputAssignmentsSurviveFilesByOrdinal) {
    Choose([](CBeamDataData& r) {
        r.m_dwWidthRows = 1;
        r.m_bCentroidRows = 1;
    });
    view->SetRowLimits(1, false, 0.0, true, 10.0); // 13.5 % vertical, 50: fails
    view->SetRowLimits(3, true, 0.0, false, 0.0);  // centroid vertical, 20: passes
    const auto assign = [](std::vector<std::array<int, 3>> outputs) {
        return [outputs](QDialog& d) {
            auto& dlg = dynamic_cast<CDigitalIO&>(d);
            for (int j = 0; j < BEAM_OUTPUTS; ++j) dlg.Output(j)->setChecked(false);
            for (const auto& [j, ordinal, level] : outputs) {
                dlg.Output(j)->setChecked(true);
                dlg.RowCombo(j)->setCurrentIndex(ordinal);
                dlg.LevelCombo(j)->setCurrentIndex(level);
            }
            dlg.accept();
            return dlg.result();
        };
    };
    // Output 1 high when the centroid passes, output 2 high when the width fails, output 5
    // high when the centroid fails.
    view->onModal = assign({{0, 1, 1}, {1, 0, 0}, {4, 1, 0}});
    view->OnDigitalOutputs();
    view->TakeSample();
    ASSERT_EQ(doc.outputs.back(), 0b00011);
    const QString centroid = QStringLiteral("Centroid Vert (µm)"), width = QStringLiteral("13.5% Width Vert (µm)");

    for (const std::int32_t kind : {FILEKIND_DATA, FILEKIND_CONFIG}) {
        SCOPED_TRACE(kind == FILEKIND_DATA ? "data file" : "configuration file");
        const QByteArray section = viewsection::Save(*view, kind);
        TestBeamData fresh;
        fresh.SetDocument(&doc);
        doc.AddView(&fresh);
        TestBeamData changed;
        changed.SetDocument(&doc);
        doc.AddView(&changed);
        changed.m_dwWidthRows = 1;
        changed.ResetStatistics();
        changed.SetRowLimits(0, true, 0.0, false, 0.0);
        changed.onModal = assign({{7, 0, 1}});
        changed.OnDigitalOutputs();
        for (TestBeamData* w : {&fresh, &changed}) {
            ASSERT_TRUE(viewsection::Load(*w, section, kind));
            EXPECT_EQ(w->m_wOutputMask, 0b10011);
            EXPECT_EQ(w->m_nOutputRow[0], 1);
            EXPECT_EQ(w->m_nOutputRow[1], 0);
            EXPECT_EQ(w->m_nOutputRow[4], 1);
            EXPECT_EQ(w->m_strOutputName[0], centroid);
            EXPECT_EQ(w->m_strOutputName[1], width);
            EXPECT_EQ(w->m_strOutputName[7], QString());
            w->ResetStatistics();
            w->TakeSample();
            EXPECT_EQ(doc.outputs.back(), 0b00011);
            EXPECT_EQ(w->m_wOutputMask, 0b10011);
        }
        doc.RemoveView(&fresh);
        doc.RemoveView(&changed);
    }
}

} // namespace

// The width group of both dialogs by the width method: encircled energy speaks of energy
// levels outside beam-propagation mode only, whose spots have the one width level 13.5 %.
TEST(BeamStatsParameters, TheWidthGroupNamesTheLevelsOfTheMethodAndTheMode) {
    const struct {
        bool propagation;
        int method;
        const char* group;
        const char* first;
    } cases[] = {
        {false, 1, "Beam Width", "13.5%"}, {false, 2, "Beam Energy", "86.5%"}, {false, 3, "Beam Width", "4Sigma"},
        {true, 1, "Beam Width", "13.5%"},  {true, 2, "Beam Width", "13.5%"},   {true, 3, "Beam Width", "4Sigma"},
    };
    for (const auto& c : cases) {
        BeamParamContext ctx;
        ctx.nMethod = c.method;
        const CBeamDataData rec;
        std::unique_ptr<CBeamDataParameters> d;
        if (c.propagation) d = std::make_unique<CBeamDataParametersM2Dlg>(rec, ctx, nullptr);
        else d = std::make_unique<CBeamDataParameters>(rec, ctx, nullptr);
        const auto* group = qobject_cast<QGroupBox*>(d->Control(IDC_BD_WIDTH_GROUP));
        const auto* first = qobject_cast<QCheckBox*>(d->Control(IDC_BD_WIDTH1));
        ASSERT_TRUE(group && first);
        EXPECT_EQ(group->title(), QString::fromLatin1(c.group)) << c.propagation << " " << c.method;
        EXPECT_EQ(first->text(), QString::fromLatin1(c.first)) << c.propagation << " " << c.method;
    }
}

// The boxes of both Parameters dialogs: each stands for a choice of the record of its own, and
// a dialog opened on what another one chose shows it and keeps it on OK.
TEST(BeamStatsParameters, EveryBoxStandsForItsOwnChoiceAndReopensAsChosen) {
    BeamParamContext ctx; // every analysis on, so that no box is disabled
    ctx.bFlatTop = ctx.bElliptic = ctx.bDivergence = ctx.bEnergy = ctx.bGauss = ctx.bPointingOpen = true;
    auto bytes = [](const CBeamDataData& r) { return QByteArray(reinterpret_cast<const char*>(&r), sizeof r); };
    for (const bool propagation : {false, true}) {
        SCOPED_TRACE(propagation ? "propagation" : "ordinary");
        auto make = [&](const CBeamDataData& rec) -> std::unique_ptr<CBeamDataParameters> {
            if (propagation) return std::make_unique<CBeamDataParametersM2Dlg>(rec, ctx, nullptr);
            return std::make_unique<CBeamDataParameters>(rec, ctx, nullptr);
        };
        // The shown boxes. The propagation rows use the first width level only: its other
        // level boxes show the record and are not read back.
        auto boxes = [&](CBeamDataParameters& d) {
            std::vector<unsigned> ids;
            for (unsigned id = 1800; id < 2200; ++id) {
                auto* box = qobject_cast<QCheckBox*>(d.Control(id));
                if (!box || box->isHidden()) continue;
                if (propagation && id > IDC_BD_WIDTH1 && id < IDC_BD_WIDTH1 + 4) continue;
                ids.push_back(id);
            }
            return ids;
        };
        auto accepted = [&](const CBeamDataData& rec, const std::vector<unsigned>& toggle) {
            auto d = make(rec);
            for (unsigned id : toggle) d->SetChecked(id, !qobject_cast<QCheckBox*>(d->Control(id))->isChecked());
            d->accept();
            EXPECT_EQ(d->result(), QDialog::Accepted);
            return d->m_rec;
        };
        const CBeamDataData start;
        const std::vector<unsigned> ids = boxes(*make(start));
        ASSERT_FALSE(ids.empty());
        const QByteArray unchanged = bytes(accepted(start, {}));
        std::map<QByteArray, unsigned> seen;
        for (unsigned id : ids) {
            const QByteArray b = bytes(accepted(start, {id}));
            EXPECT_NE(b, unchanged) << "box " << id << " changes nothing";
            const auto [it, fresh] = seen.emplace(b, id);
            EXPECT_TRUE(fresh) << "boxes " << it->second << " and " << id << " change the same";
        }
        const CBeamDataData all = accepted(start, ids);
        EXPECT_EQ(bytes(accepted(all, {})), bytes(all));
    }
}

// ---- painting ----

namespace {
// The caches of the list's parts.
QList<CPaintCache*> ListCaches(QTreeWidget* list) {
    QList<CPaintCache*> caches;
    // (The cache is a plain object: the toolkit's cast would take any object for one.)
    for (QObject* o : list->window()->findChildren<QObject*>())
        if (auto* c = dynamic_cast<CPaintCache*>(o);
            c && c->Target() && (c->Target() == list || list->isAncestorOf(c->Target())))
            caches << c;
    return caches;
}
// The whole list as it shows, and painted with every part drawing itself.
QImage DirectList(QTreeWidget* list) {
    const QList<CPaintCache*> caches = ListCaches(list);
    for (CPaintCache* c : caches) c->Target()->removeEventFilter(c);
    QImage direct = list->grab().toImage();
    for (CPaintCache* c : caches) c->Target()->installEventFilter(c);
    return direct;
}
// The header as it shows, and as it shows painted directly by the toolkit's style.
QImage ShownHeader(QTreeWidget* list) { return list->header()->grab().toImage(); }
QImage DirectHeader(QTreeWidget* list) {
    QWidget* viewport = list->header()->viewport();
    for (CPaintCache* cache : ListCaches(list)) {
        if (cache->Target() != viewport) continue;
        viewport->removeEventFilter(cache);
        QImage direct = ShownHeader(list);
        viewport->installEventFilter(cache);
        return direct;
    }
    return {};
}
} // namespace

TEST_F(BeamStats, TheHeaderPaintedFromItsPictureShowsWhatTheStyleDraws) {
    Choose([](CBeamDataData& r) {
        r.m_dwWidthRows = 1;
        r.m_dwColumns = 0x1F;
    });
    view->show();
    // The first paint is the header's own; its picture is made once that paint is over.
    const auto settle = [] {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    };
    settle();
    QTreeWidget* list = view->List();
    const CPaintCache* cache = nullptr;
    for (CPaintCache* c : ListCaches(list))
        if (c->Target() == list->header()->viewport()) cache = c;
    ASSERT_NE(cache, nullptr);
    ASSERT_GE(cache->RenderCount(), 1);
    EXPECT_EQ(ShownHeader(list), DirectHeader(list));
    // Samples change cells, not the header: its picture is made once.
    const int made = cache->RenderCount();
    for (int i = 0; i < 5; ++i) {
        doc.widths[0] += 1.0f;
        view->OnMessage(WM_NEWDATA, 0, 0);
        list->header()->viewport()->repaint();
    }
    EXPECT_EQ(cache->RenderCount(), made);
    // A column's width, the columns shown, a scrolled header and a font each show at once.
    const std::vector<std::function<void()>> changes = {
        [&] { list->setColumnWidth(1, 140); },
        [&] { Choose([](CBeamDataData& r) { r.m_dwColumns = 0x63; }); },
        [&] { list->header()->setOffset(20); },
        [&] {
            QFont f = list->font();
            f.setPixelSize(22);
            list->setFont(f);
        },
    };
    for (std::size_t k = 0; k < changes.size(); ++k) {
        const QImage before = ShownHeader(list);
        const int renders = cache->RenderCount();
        changes[k]();
        list->header()->viewport()->repaint();
        settle();
        EXPECT_GT(cache->RenderCount(), renders) << k;
        const QImage after = ShownHeader(list);
        EXPECT_NE(after, before) << k;
        EXPECT_EQ(after, DirectHeader(list)) << k;
        EXPECT_EQ(list->grab().toImage(), DirectList(list)) << k;
    }
    // The whole list as well.
    list->repaint();
    settle();
    EXPECT_EQ(list->grab().toImage(), DirectList(list));
}
