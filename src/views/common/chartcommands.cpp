/*
 * Carries out the chart commands shared by the chart windows on the option fields of a window's
 * record, then shows the result on the chart. OnCommand runs a command by id, and OnUpdateCommand
 * enables it and sets its check. The options hold pointers into the record, so toggling the grid
 * or picking a font writes straight into it. Each chart change is made between SetRepaint(false)
 * and SetRepaint(true).
 */
#include "views/common/chartcommands.h"

#include "framework/commands.h"
#include "framework/zelkview.h"
#include "platform/core/cp1252.h"
#include "views/common/chart2d.h"

#include <QFont>
#include <QFontDialog>
#include <algorithm>
#include <utility>

CChartCommands::CChartCommands(CZelkView& view, CChart2D& chart, const ChartOptions& options,
                               std::function<void()> axes)
    : m_view(view), m_chart(chart), m_options(options), m_axes(std::move(axes)) {}

bool CChartCommands::OnCommand(unsigned id) {
    switch (id) {
    case ID_CHART_GRID:
        *m_options.grid = *m_options.grid ? 0 : 1;
        ApplyGrid();
        m_view.Redraw();
        return true;
    case ID_CHART_AXES:
        // With no callback given, the command still counts as handled but does nothing.
        if (m_axes) m_axes();
        return true;
    case ID_CHART_FONT: OnFont(); return true;
    default: return false;
    }
}

bool CChartCommands::OnUpdateCommand(CCmdUI& ui) const {
    switch (ui.id) {
    case ID_CHART_GRID:
        ui.Enable();
        ui.SetCheck(*m_options.grid != 0);
        return true;
    case ID_CHART_AXES:
    case ID_CHART_FONT: ui.Enable(); return true;
    default: return false;
    }
}

void CChartCommands::ApplyGrid() const {
    m_chart.SetRepaint(false);
    m_chart.SetGrid(*m_options.grid != 0, ColorFromRef(*m_options.gridColor));
    m_chart.SetRepaint(true);
}

void CChartCommands::ApplyFonts() const {
    // A name read from a file may fill its field: it ends inside it.
    m_options.fontName[m_options.fontNameSize - 1] = 0;
    m_chart.SetChartFont(Cp1252ToString(m_options.fontName, m_options.fontNameSize), *m_options.fontSize,
                         *m_options.fontBold != 0);
}

void CChartCommands::OnFont() {
    // The clamp to 1..200 applies only to the dialog's starting font, not to the stored size.
    QFont f(Cp1252ToString(m_options.fontName, m_options.fontNameSize), std::clamp(*m_options.fontSize, 1, 200));
    f.setBold(*m_options.fontBold != 0);
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, f, &m_view);
    if (!ok) return;
    StringToCp1252(chosen.family(), m_options.fontName, m_options.fontNameSize);
    // pointSize() is -1 for a font sized in pixels, and then the stored size is kept.
    if (chosen.pointSize() > 0) *m_options.fontSize = chosen.pointSize();
    *m_options.fontBold = chosen.weight() == QFont::Bold ? 1 : 0;
    m_chart.SetRepaint(false);
    ApplyFonts();
    m_chart.SetRepaint(true);
}
