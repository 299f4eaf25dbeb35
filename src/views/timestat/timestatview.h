#pragma once
// The time statistics window: one beam variable of the document over time as a strip chart of
// one or two series (the variable along the first and the second beam axis), with per series
// the running mean, minimum, maximum and standard deviation, optional lines at those
// statistics and a text block with them, automatic axes, its samples stored in data files and
// exported as text. It takes one sample per new-data message.
#include "framework/zelkview.h"
#include "views/common/chart2d.h"
#include "views/common/chartcommands.h"
#include "views/timestat/timestatrecord.h"
#include "views/timestat/timestatvariables.h"

#include <QStringList>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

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

// Registers the window's commands; once, before the main frame makes its actions.
void RegisterTimeStatCommands();

// Samples for a duration `x` in `unit` (0 s, 1 min, 2 h, 3 points) at `rate` per `rateUnit`,
// and the duration of `n` samples. A rate of 0 converts as a rate of 1, so every duration and
// x range stays finite (no sample is taken at that rate anyway).
float PointsFromDuration(float x, int unit, unsigned rate, int rateUnit);
float DurationFromPoints(float n, int unit, unsigned rate, int rateUnit);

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

    // A frame the document tells of is a sample: the window collects and the frame was measured.
    bool TakesSampleNow();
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
