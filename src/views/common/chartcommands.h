#pragma once
// The chart options that the chart windows (the time statistics and the measurement graph)
// keep alike in their records, and the commands on them that both handle the same way: Grid
// On, Axes... and Font....
#include <cstddef>
#include <cstdint>
#include <functional>

class CChart2D;
class CZelkView;
struct CCmdUI;

enum : unsigned {
    ID_CHART_GRID = 32810,
    ID_CHART_AXES = 32878,
    ID_CHART_FONT = 32974,
};

// Where a window's record keeps the options.
struct ChartOptions {
    std::int32_t* grid;             // the grid is shown
    const std::uint32_t* gridColor; // the grid lines' COLORREF
    char* fontName;                 // Windows-1252, NUL-terminated within fontNameSize
    std::size_t fontNameSize;
    std::int32_t* fontSize; // points
    std::int32_t* fontBold;
};

class CChartCommands {
public:
    // `axes` runs the window's own Axes dialog.
    CChartCommands(CZelkView& view, CChart2D& chart, const ChartOptions& options, std::function<void()> axes);

    // True when `id` is one of the shared commands (it has then been carried out).
    bool OnCommand(unsigned id);
    bool OnUpdateCommand(CCmdUI& ui) const;

    // The record's grid switch and font shown on the chart.
    void ApplyGrid() const;
    void ApplyFonts() const;
    // The font dialog over the record's font; a choice is stored and shown.
    void OnFont();

private:
    CZelkView& m_view;
    CChart2D& m_chart;
    ChartOptions m_options;
    std::function<void()> m_axes;
};
