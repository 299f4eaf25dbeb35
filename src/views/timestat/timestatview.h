#pragma once
// The time statistics window: one beam variable of the document over time as a strip chart of
// one or two series (the variable along the first and the second beam axis), with per series
// the running mean, minimum, maximum and standard deviation, optional lines at those
// statistics and a text block with them, automatic axes, its samples stored in data files and
// exported as text. It takes one sample per new-data message.
#include "framework/zelkview.h"
#include "views/common/chart2d.h"
#include "views/common/chartcommands.h"
#include "views/timestat/timestatvariables.h"

#include <QStringList>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

class QMenu;

enum : unsigned {
    IDR_TIMESTAT = 12, // menu, accelerators and local toolbar

    ID_TS_RESET = 32869,
    ID_TS_GRID = ID_CHART_GRID,
    ID_TS_MEAN = 32872,
    ID_TS_MINMAX = 32873,
    ID_TS_STDDEV = 32874,
    ID_TS_CALCULATIONS = 32875,
    ID_TS_FONT = ID_CHART_FONT,
    ID_TS_PARAMETERS = 32876,
    ID_TS_AXES = ID_CHART_AXES,

    IDS_TS_ERASE = 10381,
    IDS_TS_FULL = 10372,
    IDS_TS_EXPORT = 11222,
    IDS_TS_VARIABLE_BASE = 13150, // captions 13150 .. 13182
};

enum : std::uint32_t { TSL_MEAN = 0x1, TSL_MIN = 0x2, TSL_MAX = 0x4, TSL_STDDEV = 0x8 };

enum : std::uint32_t {
    TS_MAX_POINTS = 1000000, // the most points a series holds
    TS_MIN_POINTS = 5,
};

// Registers the window's commands; once, before the main frame makes its actions.
void RegisterTimeStatCommands();

// The window's settings record (712 bytes), one block after the view base's block.
struct CTimeStatData : CDataCrc16 {
    CTimeStatData();
    std::uint32_t m_dwReserved;
    std::int32_t m_bGrid;
    std::int32_t m_bReserved;
    std::uint32_t m_nLineMask;
    std::int32_t m_bShowCalculations;
    std::int32_t m_bAutoX;
    std::int32_t m_bAutoY;
    std::uint16_t m_nRate;         // samples per rate unit
    std::uint16_t m_nRateUnit;     // 0 per second, 1 per minute, 2 per hour
    std::uint16_t m_nOldDuration;  // the older layout's duration
    std::uint16_t m_nDurationUnit; // 0 seconds, 1 minutes, 2 hours, 3 points
    std::int32_t m_bManual;
    std::uint16_t m_nSeriesCount; // 1 or 2
    std::uint16_t m_nXUnit;       // as the duration unit
    std::uint16_t m_nClipLevel;   // tenths of a percent
    std::uint16_t m_nVariable;    // 1 .. 34
    std::uint32_t m_crSeries[2];
    char m_szLabel[2][256];
    std::uint16_t m_nOldCapacity;
    std::uint16_t m_nOldSampleCount;
    float m_fXMin;
    float m_fXMax;
    float m_fYMin;
    float m_fYMax;
    char m_szFontName[80];
    std::int32_t m_nFontSize;
    std::int32_t m_bFontBold;
    std::uint16_t m_nSeriesMode; // 0 first axis, 1 second axis, 2 both
    std::uint16_t m_nPadding1;
    float m_fClipPercent;
    std::uint32_t m_nPadding2;
    double m_dVersion; // -1.0 after reading a block of the older layout
    std::uint32_t m_nCapacity;
    std::uint32_t m_nSampleCount;
    std::uint32_t m_nDuration;
    std::uint32_t m_nPadding3;

    // Reads the stored block (older layouts included); false leaves the record as it was.
    bool Load(DataFileContext* ctx);
    bool Save(DataFileContext* ctx) const;
    // True when every count, unit and index can size or index what it names (variable 1..34,
    // one or two series, samples within the capacity, the capacity within the chart's most)
    // and the axis limits and clip percent are numbers the dialogs accept.
    bool IsUsable() const;
};
static_assert(sizeof(CTimeStatData) == 712);
static_assert(offsetof(CTimeStatData, m_bGrid) == 4);
static_assert(offsetof(CTimeStatData, m_nLineMask) == 12);
static_assert(offsetof(CTimeStatData, m_bAutoY) == 24);
static_assert(offsetof(CTimeStatData, m_nRate) == 28);
static_assert(offsetof(CTimeStatData, m_nOldDuration) == 32);
static_assert(offsetof(CTimeStatData, m_bManual) == 36);
static_assert(offsetof(CTimeStatData, m_nSeriesCount) == 40);
static_assert(offsetof(CTimeStatData, m_nVariable) == 46);
static_assert(offsetof(CTimeStatData, m_crSeries) == 48);
static_assert(offsetof(CTimeStatData, m_szLabel) == 56);
static_assert(offsetof(CTimeStatData, m_nOldCapacity) == 568);
static_assert(offsetof(CTimeStatData, m_nOldSampleCount) == 570);
static_assert(offsetof(CTimeStatData, m_fXMin) == 572);
static_assert(offsetof(CTimeStatData, m_fYMax) == 584);
static_assert(offsetof(CTimeStatData, m_szFontName) == 588);
static_assert(offsetof(CTimeStatData, m_nFontSize) == 668);
static_assert(offsetof(CTimeStatData, m_bFontBold) == 672);
static_assert(offsetof(CTimeStatData, m_nSeriesMode) == 676);
static_assert(offsetof(CTimeStatData, m_fClipPercent) == 680);
static_assert(offsetof(CTimeStatData, m_dVersion) == 688);
static_assert(offsetof(CTimeStatData, m_nCapacity) == 696);
static_assert(offsetof(CTimeStatData, m_nSampleCount) == 700);
static_assert(offsetof(CTimeStatData, m_nDuration) == 704);

// Samples for a duration `x` in `unit` (0 s, 1 min, 2 h, 3 points) at `rate` per `rateUnit`,
// and the duration of `n` samples. A rate of 0 converts as a rate of 1, so every duration and
// x range stays finite (no sample is taken at that rate anyway).
float PointsFromDuration(float x, int unit, unsigned rate, int rateUnit);
float DurationFromPoints(float n, int unit, unsigned rate, int rateUnit);

// The time statistics window's section read with no window: the view base's block, the
// record (the fields a shorter record lacks keep `current`'s, texts terminated) and the samples
// it counts, read whole. Nothing when a block is missing or damaged or the record cannot be
// used.
struct TimeStatSection {
    CZelkViewData base;
    CTimeStatData record;
    std::array<CChartSeries, 2> samples;
};
std::optional<TimeStatSection> ReadTimeStatSection(DataFileContext* ctx, const CZelkViewData& base,
                                                   const CTimeStatData& current);

class CTimeStatView : public CZelkView, public CTimeStatData {
    Q_OBJECT
public:
    explicit CTimeStatView(QWidget* parent = nullptr);
    ~CTimeStatView() override;

    void OnInitialUpdate() override;
    void OnUpdate(CZelkView* sender, std::intptr_t hint) override;
    std::intptr_t OnMessage(unsigned code, std::uintptr_t wParam, std::intptr_t lParam) override;
    bool CanClose() override;
    void ClampTrackSize(SIZE* pSize) override;
    bool LoadSection(DataFileContext* ctx) override;
    bool SaveSection(DataFileContext* ctx) override;
    bool ExportText(const QString& path) override;
    void ApplyCollection() override;
    void Redraw() override;
    bool OnCommand(unsigned id) override;
    bool OnUpdateCommand(CCmdUI& ui) override;
    std::vector<MenuEntry> GetOptionsMenu() const override;

    void OnNewData();
    void OnAnalysisChanged(unsigned flags);
    void OnSettingsChanged();
    void ResetGraph();
    void MakeChartData();
    void AllocateData();
    void FreeData();
    void ApplySeriesStyles();
    void ApplyLabels();
    void ApplyGrid();
    void ApplyFonts();
    void UpdateVariableRanges();
    void ApplyXAxis();
    void ResetCalculations();
    void UpdateCalculations();
    void DrawStatisticLines();
    void OnTiming();
    void OnAxes();
    void OnParameters();

    static QString GetVariableCaption(unsigned variable);
    static unsigned GetVariableFromCaption(const QString& caption);
    // The sample value of the variable along `axis`; false when it is not valid now.
    bool SampleValue(unsigned variable, int axis, double* value);

    // Read-outs.
    const CChartSeries& Series(int s) const { return m_series[static_cast<std::size_t>(s & 1)]; }
    double StatSum(int s) const { return m_dSum[static_cast<std::size_t>(s & 1)]; }
    double StatMin(int s) const { return m_dMin[static_cast<std::size_t>(s & 1)]; }
    double StatMax(int s) const { return m_dMax[static_cast<std::size_t>(s & 1)]; }
    double StatSumSq(int s) const { return m_dSumSq[static_cast<std::size_t>(s & 1)]; }
    // The sample standard deviation of series s, 0 for fewer than 2 samples.
    double StdDev(int s) const;
    // The x of sample i on the current x axis.
    double SampleX(std::size_t i) const;
    bool IsResetPending() const { return m_bPendingReset; }
    CChart2D* Chart() const { return m_pChart; }
    // Value of the statistic line set `k` of series `s` (NaN when not drawn).
    QStringList CalculationLines() const { return m_calcLines; }

    // Messages that suspend and resume the chart updates.
    static constexpr unsigned WM_SUSPENDCHARTUPDATES = 0xFBB;
    static constexpr unsigned WM_RESUMECHARTUPDATES = 0xFBC;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Runs a dialog of this window (tests answer here); returns its result.
    virtual int RunDialog(class QDialog& dlg);

private:
    void HandleUpdate(unsigned code, unsigned arg);
    void SetChartPointCount();
    int LinesPerSeries() const;
    void AddStatistic(std::size_t s, double v, bool first);
    void RecomputeStatistics();
    void ClearStatistics();

    // The time statistics draw their grid in the standard grey.
    static constexpr std::uint32_t kGridColor = 0xC0C0C0;
    CChart2D* m_pChart = nullptr;
    std::unique_ptr<CChartCommands> m_pCommands;
    std::array<CChartSeries, 2> m_series;
    std::array<double, 2> m_dSum{}, m_dMin{}, m_dMax{}, m_dSumSq{};
    std::vector<double> m_lineValues; // the statistic line sets, NaN while not drawn
    QStringList m_calcLines;          // header and the series lines
    bool m_bPendingReset = false;
    bool m_bPrompting = false;
    bool m_bSuspended = false;
    bool m_bCalcHeader = false;
    bool m_bClipRegistered = false;
};
