#pragma once
// The measurement graph: in beam-propagation mode, the widths of the ten beam spots along the
// two axes against their z positions, with the two fitted propagation curves as an overlay on
// a second y axis. It keeps only its appearance; the data always come from the document.
#include "framework/zelkview.h"
#include "views/common/chart2d.h"
#include "views/common/chartcommands.h"

#include <QDialog>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;

enum : unsigned {
    IDR_SUMMARYGRAPH = 19,
    ID_SG_FORMAT = 33084,
    ID_SG_AXES = ID_CHART_AXES,
    ID_SG_GRID = ID_CHART_GRID,
    ID_SG_FONT = ID_CHART_FONT,
    IDS_SG_EXPORT = 11230,
};

void RegisterSummaryGraphCommands();

// The graph's settings record (1248 bytes).
struct CSummaryGraphData : CDataCrc16 {
    CSummaryGraphData();
    std::int32_t m_bGrid;
    std::int32_t m_bAutoY;
    std::int32_t m_bAutoY2;
    char m_szSetLabel[4][256];
    std::uint32_t m_crLine[2];
    std::uint32_t m_crMarker[2];
    std::int32_t m_nLineWidth[2];
    std::int32_t m_nMarkerSize[2];
    std::int32_t m_nLineStyle[2];   // 0 None .. 4 Dash-Dot
    std::int32_t m_nMarkerStyle[2]; // 0 None .. 8 Square
    std::uint32_t m_crGrid;
    std::uint32_t m_crBackground;
    float m_fYMin;
    float m_fY2Min;
    float m_fYMax;
    float m_fY2Max;
    char m_szFontName[80];
    std::int32_t m_nFontSize;
    std::int32_t m_bFontBold;
    std::int32_t m_bShowFit; // exactly 1 shows the fit
    std::uint32_t m_crFitLine[2];
    std::uint32_t m_crFitMarker[2];
    std::int32_t m_nFitLineWidth[2];
    std::int32_t m_nFitMarkerSize[2];
    std::int32_t m_nFitLineStyle[2];
    std::int32_t m_nFitMarkerStyle[2];
};
static_assert(sizeof(CSummaryGraphData) == 1248);
static_assert(offsetof(CSummaryGraphData, m_szSetLabel) == 12);
static_assert(offsetof(CSummaryGraphData, m_crLine) == 1036);
static_assert(offsetof(CSummaryGraphData, m_nLineStyle) == 1068);
static_assert(offsetof(CSummaryGraphData, m_nMarkerStyle) == 1076);
static_assert(offsetof(CSummaryGraphData, m_crGrid) == 1084);
static_assert(offsetof(CSummaryGraphData, m_fYMin) == 1092);
static_assert(offsetof(CSummaryGraphData, m_fY2Max) == 1104);
static_assert(offsetof(CSummaryGraphData, m_szFontName) == 1108);
static_assert(offsetof(CSummaryGraphData, m_nFontSize) == 1188);
static_assert(offsetof(CSummaryGraphData, m_bShowFit) == 1196);
static_assert(offsetof(CSummaryGraphData, m_crFitLine) == 1200);
static_assert(offsetof(CSummaryGraphData, m_nFitMarkerStyle) == 1240);

// The chart codes of the line styles (None, Solid, Dash, Dot, Dash-Dot) and the marker styles
// (None, Dot, Box, Triangle, Diamond, Star, Cross, Circle, Square); an index outside a list is
// brought to its nearest end.
int SummaryLineCode(int index);
int SummaryMarkerCode(int index);

// The beam-propagation measurement as the graph draws it: z of each spot (mm), the spot widths
// per axis (µm), the fit curves per axis and where their points lie along z.
// The graph's section read with no window: the view base's block and the record (the fields
// a shorter record lacks keep `current`'s), made usable: style indices brought into their
// lists, texts terminated, a limit that is not a finite number read as 0. Nothing when a block
// is missing or damaged.
std::optional<ViewSectionRecord<CSummaryGraphData>>
ReadSummaryGraphSection(DataFileContext* ctx, const ViewSectionRecord<CSummaryGraphData>& current);

struct SpotGraphData {
    std::vector<float> z;
    std::array<std::vector<float>, 2> widths;
    std::array<std::vector<float>, 2> fit;
    float fitFirstZ = 0.0f;
    float fitStepZ = 0.0f;
};

// Where the graph reads the measurement. The default gives the document's spot count with
// zero widths and no fit curve; the program sets the source that reads the propagation fit.
using SpotGraphSource = std::function<void(CZelkDoc*, SpotGraphData*)>;
void SetSpotGraphSource(SpotGraphSource source);

class CSummaryAxesDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSummaryAxesDlg(QWidget* parent = nullptr);
    std::int32_t m_bAuto1 = 0, m_bAuto2 = 0;
    float m_fMin1 = 0, m_fMax1 = 0, m_fMin2 = 0, m_fMax2 = 0;
    float m_fAutoMin1 = 0, m_fAutoMax1 = 0, m_fAutoMin2 = 0, m_fAutoMax2 = 0;
    QString m_strTitle1, m_strTitle2;
    void InitControls();
    void OnAuto(int axis);
    QCheckBox* AutoBox(int axis) const { return m_auto[static_cast<std::size_t>(axis & 1)]; }
    QLineEdit* Edit(int axis, bool max) const {
        return m_edit[static_cast<std::size_t>((axis & 1) * 2 + (max ? 1 : 0))];
    }

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool m_bInitialised = false;
    std::array<QGroupBox*, 2> m_group{};
    std::array<QCheckBox*, 2> m_auto{};
    std::array<QLineEdit*, 4> m_edit{};
};

class CSummaryPropDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSummaryPropDlg(QWidget* parent = nullptr);
    std::array<std::uint32_t, 2> m_crLine{}, m_crMarker{}, m_crFitLine{};
    std::array<int, 2> m_nLineWidth{}, m_nMarkerSize{}, m_nLineStyle{}, m_nMarkerStyle{}, m_nFitLineWidth{},
        m_nFitLineStyle{};
    std::int32_t m_bShowFit = 1;
    std::uint32_t m_crBackground = 0, m_crGrid = 0;
    QString m_strLabel1, m_strLabel2;
    void InitControls();
    void SelectSet(int set);
    QComboBox* LineStyleList() const { return m_lineStyle; }
    QComboBox* MarkerStyleList() const { return m_markerStyle; }
    QCheckBox* ShowFitBox() const { return m_showFit; }

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool StoreWidths();
    void ShowSet();
    void PaintSwatches();
    void Pick(std::uint32_t* colour);
    bool m_bInitialised = false;
    int m_nSet = 0;
    std::array<QRadioButton*, 2> m_setRadio{};
    QCheckBox* m_showFit = nullptr;
    QComboBox* m_lineStyle = nullptr;
    QComboBox* m_markerStyle = nullptr;
    QComboBox* m_fitStyle = nullptr;
    QLineEdit* m_lineWidth = nullptr;
    QLineEdit* m_markerWidth = nullptr;
    QLineEdit* m_fitWidth = nullptr;
    QPushButton* m_lineColour = nullptr;
    QPushButton* m_markerColour = nullptr;
    QPushButton* m_fitColour = nullptr;
    QPushButton* m_background = nullptr;
    QPushButton* m_grid = nullptr;
};

class CSummaryGraphView : public CZelkView, public CSummaryGraphData {
    Q_OBJECT
public:
    explicit CSummaryGraphView(QWidget* parent = nullptr);
    ~CSummaryGraphView() override;

    void OnInitialUpdate() override;
    void OnUpdate(CZelkView* sender, std::intptr_t hint) override;
    std::intptr_t OnMessage(unsigned code, std::uintptr_t wParam, std::intptr_t lParam) override;
    void ClampTrackSize(SIZE* pSize) override;
    bool LoadSection(DataFileContext* ctx) override;
    bool SaveSection(DataFileContext* ctx) override;
    bool ExportText(const QString& path) override;
    void Redraw() override;
    bool OnCommand(unsigned id) override;
    bool OnUpdateCommand(CCmdUI& ui) override;
    std::vector<MenuEntry> GetOptionsMenu() const override;

    void UpdateGraphData();
    void ApplyStyles();
    void ApplyAxes();
    void ApplyGrid();
    void ApplyLabels();
    void ApplyFonts();
    void OnAxes();
    void OnFormat();
    void OnGraphTiming();
    CChart2D* Chart() const { return m_pChart; }
    const SpotGraphData& Data() const { return m_data; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    virtual int RunDialog(QDialog& dlg);

private:
    void HandleUpdate(unsigned code, unsigned arg);
    CChart2D* m_pChart = nullptr;
    std::unique_ptr<CChartCommands> m_pCommands;
    SpotGraphData m_data;
};
