#include "views/view3d/view3d.h"

#include "framework/commands.h"
#include "framework/updatecodes.h"
#include "framework/viewframe.h"
#include "framework/zelkdoc.h"
#include "framework/zelkframe.h"
#include "views/clipdlg/colorclipdlg.h"
#include "views/view3d/contourmap.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>
#include <QtDataVisualization/Q3DCamera>
#include <QtDataVisualization/Q3DScene>
#include <QtDataVisualization/Q3DSurface>
#include <QtDataVisualization/Q3DTheme>
#include <QtDataVisualization/QSurface3DSeries>
#include <QtDataVisualization/QSurfaceDataProxy>
#include <QtDataVisualization/QValue3DAxis>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

constexpr double kPi = 3.14159265358979323846;
// The surface graph's target is given in its own unit cube; the grid spans 150 units.
constexpr float kTargetScale = BeamSurface::kGridSpan / 2.0f;
// The surface graph scales its label texts with this font size.
constexpr int kLabelPointSize = 60;
// The zoom that shows the whole graph from the default position: at the graph's own 100 % its
// front corner, with the tick labels and the "Horiz." and "Vert." titles there, lies beyond the
// window's bottom edge. Stored distances keep their meaning; only the picture is smaller.
constexpr float kViewAllZoom = 70.0f;

// The surface graph needs OpenGL, which the windowless platform of the tests lacks.
bool CanUseOpenGl() { return QGuiApplication::platformName() != QLatin1String("offscreen"); }

// A right click on the surface graph: the graph's own window takes the mouse, so the window
// watches it for clicks that did not drag the camera and opens its menu for them.
class RightClickFilter : public QObject {
public:
    RightClickFilter(QObject* parent, std::function<void(QPoint)> open) : QObject(parent), m_open(std::move(open)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() == Qt::RightButton) m_press = e->globalPosition().toPoint();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() == Qt::RightButton && (e->globalPosition().toPoint() - m_press).manhattanLength() < 4)
                m_open(e->globalPosition().toPoint());
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(QPoint)> m_open;
    QPoint m_press;
};

} // namespace

// The scale commands share their ids, and so their entries, with the profile window's.
void Register3dViewCommands() {
    static const CommandSpec kSpecs[] = {
        {ID_CLIP_LEVEL, "&Clip Level...", nullptr},
        {ID_CLIP_LEGEND, "Clip &Legend", nullptr, KeyScope::Main, nullptr, true},
        {ID_FILL_CONTOURS, "&Fill Contours", nullptr, KeyScope::Main, nullptr, true},
        {ID_SOLID_SURFACE, "&Solid Surface", nullptr, KeyScope::Main, nullptr, true},
    };
    CommandTable::Register(kSpecs);
}

C3dView::C3dView(int role, QWidget* parent) : CZelkView(WK_OI3DMODEL, IDD_ZELKVIEW_FORM, parent), C3dData(role) {
    // The view base's record of this window: not collecting, Low resolution, 10 updates a second.
    m_bCollect = 0;
    m_nResolution = 2;
    m_nUpdateCount = 10;
    m_nUpdateUnit = 0;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_pLegend = new CLevelLegend(this);
    row->addWidget(m_pLegend);
    m_pStack = new QStackedLayout;
    row->addLayout(m_pStack, 1);
    m_pMap = new CContourMap(this);
    m_pStack->addWidget(m_pMap);
    UpdateLegend();
    SetRole(m_nRole);
}

C3dView::~C3dView() {
    // The surface graph deletes its OpenGL objects (grid, label and title meshes, textures) in the
    // context it makes current as it goes. It can make its own current only while its window still
    // has its surface, which the container would take away first; the deletes would then land in
    // whichever context was current, another 3D window's, whose grid, labels and titles would be
    // gone. So nothing stays current, and the graph goes before the container, with its surface.
    if (QOpenGLContext* current = QOpenGLContext::currentContext()) current->doneCurrent();
    delete m_pGraph;
    m_pGraph = nullptr;
    m_pSeries = nullptr;
    // The surface's OpenGL renderer frees its memory in the heaps of its worker threads, which
    // the C library keeps for itself: once the window is gone, the freed pages are handed back
    // to the system, so a closed 3D window holds nothing.
#ifdef __GLIBC__
    QTimer::singleShot(0, QCoreApplication::instance(), [] { malloc_trim(0); });
#endif
}

QColor C3dView::Background() const {
    const CZelkFrame* frame = CZelkFrame::Main();
    return frame && frame->m_bPrinting ? QColor(Qt::white) : QColor(Qt::black);
}

void C3dView::PaintSurfaces(QPainter& painter, const QWidget* onto) {
    if (!m_pGraph || !m_pGraphContainer || !m_pGraphContainer->isVisibleTo(onto)) return;
    const QSize size = m_pGraphContainer->size();
    if (size.isEmpty()) return;
    Q3DTheme* theme = m_pGraph->activeTheme();
    const QColor window = theme->windowColor(), labels = theme->labelTextColor();
    const bool printing = Background() == QColor(Qt::white);
    if (printing) {
        theme->setWindowColor(Qt::white);
        theme->setLabelTextColor(Qt::black);
    }
    const qreal ratio = m_pGraphContainer->devicePixelRatioF();
    QImage picture = m_pGraph->renderToImage(0, (QSizeF(size) * ratio).toSize());
    if (printing) {
        theme->setWindowColor(window);
        theme->setLabelTextColor(labels);
    }
    if (picture.isNull()) return;
    picture.setDevicePixelRatio(ratio);
    // Only where the graph shows on screen: another window over it stays in the picture.
    const QPoint at = m_pGraphContainer->mapTo(onto, QPoint(0, 0));
    painter.setClipRegion(m_pGraphContainer->visibleRegion().translated(at));
    painter.drawImage(at, picture);
}

void C3dView::CreateGraph() {
    if (m_pGraph || !CanUseOpenGl()) return;
    m_pGraph = new Q3DSurface;
    m_pGraphContainer = QWidget::createWindowContainer(m_pGraph, this);
    m_pGraphContainer->setMinimumSize(50, 50);
    m_pStack->addWidget(m_pGraphContainer);
    m_pGraph->activeTheme()->setType(Q3DTheme::ThemeDigia);
    m_pGraph->activeTheme()->setBackgroundEnabled(false);
    m_pGraph->activeTheme()->setWindowColor(Background());
    m_pGraph->activeTheme()->setLabelTextColor(Qt::white);
    m_pGraph->activeTheme()->setGridLineColor(QColor(160, 160, 160));
    m_pGraph->setShadowQuality(QAbstract3DGraph::ShadowQualityNone);
    // Labels readable on the black window: large, without their grey plates.
    QFont labels = m_pGraph->activeTheme()->font();
    labels.setPointSize(kLabelPointSize);
    m_pGraph->activeTheme()->setFont(labels);
    m_pGraph->activeTheme()->setLabelBackgroundEnabled(false);
    m_pGraph->activeTheme()->setLabelBorderEnabled(false);
    // A click turns the camera only: a picked point would show its place in grid units.
    m_pGraph->setSelectionMode(QAbstract3DGraph::SelectionNone);
    m_pGraph->axisX()->setTitle(QStringLiteral("Horiz."));
    m_pGraph->axisZ()->setTitle(QStringLiteral("Vert."));
    m_pGraph->axisY()->setTitle(QStringLiteral("I"));
    for (QValue3DAxis* axis : {m_pGraph->axisX(), m_pGraph->axisY(), m_pGraph->axisZ()}) {
        axis->setTitleVisible(true);
        axis->setLabelFormat(QStringLiteral("%.0f"));
    }
    m_pSeries = new QSurface3DSeries;
    m_pSeries->setFlatShadingEnabled(false);
    m_pSeries->setColorStyle(Q3DTheme::ColorStyleRangeGradient);
    m_pGraph->addSeries(m_pSeries);
    m_pGraph->installEventFilter(new RightClickFilter(this, [this](QPoint global) {
        QContextMenuEvent e(QContextMenuEvent::Mouse, mapFromGlobal(global), global);
        contextMenuEvent(&e);
    }));
    ApplyCamera();
}

void C3dView::SetRole(int role) {
    m_nRole = role == WK_2DCONTOUR ? WK_2DCONTOUR : WK_3DPROFILE;
    setWindowTitle(m_nRole == WK_2DCONTOUR ? QStringLiteral("2D Contour - Quorial Inc.")
                                           : QStringLiteral("3D Profile - Quorial Inc."));
    if (m_nRole == WK_3DPROFILE) CreateGraph();
    m_pStack->setCurrentWidget(m_nRole == WK_3DPROFILE && m_pGraphContainer ? m_pGraphContainer
                                                                            : static_cast<QWidget*>(m_pMap));
}

void C3dView::OnInitialUpdate() {
    if (CZelkFrame* frame = CZelkFrame::Main(); frame && frame->m_nNext3dRole != m_nRole) {
        SetRole(frame->m_nNext3dRole);
        SetDefaultCamera(m_nRole);
        ApplyCamera();
    }
    CZelkDoc* doc = GetDocument();
    if (doc && doc->GetGlobalDataCollection()) OnDataCollection();
    CZelkView::OnInitialUpdate();
    BuildScene();
}

void C3dView::OnUpdate(CZelkView* sender, std::intptr_t hint) {
    switch (const unsigned code = HintCode(hint)) {
    case WM_NEWDATA:
    case WM_BEAMAREACHANGED:
    case WM_SETTINGSCHANGED: OnMessage(code, HintArgument(hint), 0); break;
    default: break;
    }
    CZelkView::OnUpdate(sender, hint);
}

std::intptr_t C3dView::OnMessage(unsigned code, std::uintptr_t wParam, std::intptr_t) {
    switch (code) {
    case WM_NEWDATA:
    case WM_BEAMAREACHANGED: BuildScene(); break;
    case WM_SETTINGSCHANGED:
        if (wParam == 2) {
            BuildScene();
        } else if (CViewFrame* frame = GetParentFrame()) {
            frame->close();
        }
        break;
    default: break;
    }
    return 0;
}

void C3dView::Redraw() { BuildScene(); }

bool C3dView::BuildScene() {
    if (m_bBuilding || IsIconic()) return false;
    m_bBuilding = true;
    BeamSurface s;
    const bool ok = SampleBeamSurface(GetDocument(), m_nResolution, m_bLogScale != 0, &s);
    if (ok) {
        m_surface = std::move(s);
        m_nAreaWidthUm = m_surface.areaWidthUm;
        m_nAreaHeightUm = m_surface.areaHeightUm;
        const std::vector<LevelBand> bands = PercentMapping(*this, m_bLogScale != 0, m_surface.dbFullScale);
        if (m_nRole == WK_3DPROFILE && m_pSeries) {
            FillSurfaceData(m_surface, m_pSeries);
            UpdateColours();
        } else {
            m_pMap->SetData(m_surface, IsoValues(*this, m_bLogScale != 0, m_surface.dbFullScale), bands,
                            m_bFillContours != 0);
        }
        UpdateLegend();
    }
    // Unusable data leaves the last picture; the window follows the beam again once it can.
    m_bViewing = ok;
    m_bBuilding = false;
    return ok;
}

void C3dView::FillSurfaceData(const BeamSurface& s, QSurface3DSeries* series) {
    auto* array = new QSurfaceDataArray;
    array->reserve(s.nY);
    for (int r = 0; r < s.nY; ++r) {
        auto* row = new QSurfaceDataRow(s.nX);
        const float* v = s.values.data() + std::size_t(r) * std::size_t(s.nX);
        const float y = s.y[std::size_t(r)];
        for (int c = 0; c < s.nX; ++c) (*row)[c].setPosition(QVector3D(s.x[std::size_t(c)], v[c], y));
        array->append(row);
    }
    series->dataProxy()->resetArray(array);
}

void C3dView::UpdateColours() {
    if (!m_pGraph || !m_pSeries) return;
    const std::vector<LevelBand> bands = PercentMapping(*this, m_bLogScale != 0, m_surface.dbFullScale);
    const float top = std::max(100.0f, m_surface.MaxValue());
    m_pGraph->axisY()->setRange(0.0f, top);
    m_pSeries->setDrawMode(m_bSolidSurface ? QSurface3DSeries::DrawSurface : QSurface3DSeries::DrawWireframe);
    // Filling bands the colours change at the levels (hard stops); otherwise they blend.
    QLinearGradient gradient(0, 0, 0, 1);
    for (std::size_t i = 0; i < bands.size(); ++i) {
        const double from = std::clamp(double(bands[i].from) / top, 0.0, 1.0);
        const double to = i + 1 < bands.size() ? std::clamp(double(bands[i + 1].from) / top, 0.0, 1.0) : 1.0;
        const QColor c = QColor::fromRgb(bands[i].colour);
        gradient.setColorAt(from, c);
        if (m_bFillContours && to > from) gradient.setColorAt(std::max(from, to - 1e-4), c);
    }
    m_pSeries->setBaseGradient(gradient);
    m_pSeries->setWireframeColor(m_bSolidSurface ? QColor(0, 0, 0, 0) : QColor(Qt::white));
    m_pGraph->activeTheme()->setWindowColor(Background());
}

void C3dView::UpdateLegend() {
    m_pLegend->SetEntries(LegendTitle(m_bLogScale != 0), LegendEntries(*this, m_bLogScale != 0, m_surface.dbFullScale));
    m_pLegend->SetBackground(Background());
    m_pMap->SetBackground(Background());
    m_pLegend->setVisible(m_bClipLegend != 0);
}

// ---------------------------------------------------------------- the camera

void C3dView::ApplyCamera() {
    if (!m_pGraph) return;
    Q3DCamera* camera = m_pGraph->scene()->activeCamera();
    const float x = m_vCameraPosition[0], y = m_vCameraPosition[1], z = m_vCameraPosition[2];
    const double horizontal = std::atan2(double(x), double(z)) * 180.0 / kPi;
    const double vertical = std::atan2(double(y), std::hypot(double(x), double(z))) * 180.0 / kPi;
    const float distance = m_fFocalDistance > 0.0f ? m_fFocalDistance : kDefaultDistance;
    camera->setCameraPosition(float(horizontal), float(vertical),
                              std::clamp(kViewAllZoom * kDefaultDistance / distance, 10.0f, 500.0f));
    camera->setTarget(QVector3D(std::clamp(m_vCameraAxis[0] / kTargetScale, -1.0f, 1.0f),
                                std::clamp(m_vCameraAxis[1] / kTargetScale, -1.0f, 1.0f),
                                std::clamp(m_vCameraAxis[2] / kTargetScale, -1.0f, 1.0f)));
}

void C3dView::StoreCamera() {
    if (!m_pGraph) return;
    const Q3DCamera* camera = m_pGraph->scene()->activeCamera();
    const double h = camera->xRotation() * kPi / 180.0, v = camera->yRotation() * kPi / 180.0;
    const double d = kDefaultDistance * double(kViewAllZoom) / std::max(1.0f, camera->zoomLevel());
    m_vCameraPosition[0] = float(d * std::cos(v) * std::sin(h));
    m_vCameraPosition[1] = float(d * std::sin(v));
    m_vCameraPosition[2] = float(d * std::cos(v) * std::cos(h));
    m_fFocalDistance = float(d);
    const QVector3D target = camera->target();
    m_vCameraAxis[0] = target.x() * kTargetScale;
    m_vCameraAxis[1] = target.y() * kTargetScale;
    m_vCameraAxis[2] = target.z() * kTargetScale;
}

// ---------------------------------------------------------------- the data file

bool C3dView::SaveSection(DataFileContext* ctx) {
    if (!CZelkView::SaveSection(ctx)) return false;
    StoreCamera();
    C3dData record = *this;
    record.m_nPad1 = 0;
    record.m_nPad2 = 0;
    return CDataCrc16::WriteRecord(ctx, record) != 0;
}

std::optional<ViewSectionRecord<C3dData>> Read3dSection(DataFileContext* ctx,
                                                        const ViewSectionRecord<C3dData>& current) {
    ViewSectionRecord<C3dData> read = current;
    if (!ReadViewBase(ctx, current.base, &read.base)) return std::nullopt;
    if (CDataCrc16::ReadRecord(ctx, read.record) == 0) return std::nullopt;
    // Values from a file are checked before they index the level arrays or the sample buffer.
    read.record.Sanitize();
    return read;
}

bool C3dView::LoadSection(DataFileContext* ctx) {
    const auto read = Read3dSection(ctx, {*this, *this});
    if (!read) return false;
    ApplyViewBase(read->base);
    static_cast<C3dData&>(*this) = read->record;
    RestorePlacement();
    SetRole(m_nRole);
    ApplyCamera();
    UpdateLegend();
    BuildScene();
    return true;
}

// ---------------------------------------------------------------- commands

std::vector<MenuEntry> C3dView::GetOptionsMenu() const {
    using M = MenuEntry;
    return {M::Cmd(ID_DATA_COLLECTION), M::Cmd(ID_TIMING), M::Sep(), M::Cmd(ID_CLIP_LEVEL), M::Cmd(ID_CLIP_LEGEND),
            M::Cmd(ID_FILL_CONTOURS), M::Cmd(ID_SOLID_SURFACE),
            M::Sub(QStringLiteral("&Resolution"),
                   {M::Cmd(ID_RESOLUTION_HIGH), M::Cmd(ID_RESOLUTION_MEDIUM), M::Cmd(ID_RESOLUTION_LOW)}),
            // The profile window's scale commands, under this window's own texts.
            M::Sub(QStringLiteral("Sc&ale"), {M::Cmd(ID_3D_SCALE_LINEAR, QStringLiteral("Li&near")),
                                              M::Cmd(ID_3D_SCALE_LOG, QStringLiteral("Logarith&mic"))})};
}

void C3dView::OnClipLevel() {
    CZelkDoc* doc = GetDocument();
    if (doc) doc->LockUpdates();
    CColorClipDlg dlg(window());
    dlg.m_nCount = m_nLevelCount;
    dlg.m_pLevels = std::span<std::uint16_t>(m_anLevels, kMaxLevels);
    dlg.m_pColors = std::span<COLORREF>(m_acrLevelColors, kMaxLevels);
    dlg.m_pszCaption =
        m_nRole == WK_2DCONTOUR ? QStringLiteral("ClipLevels for 2D Plots") : QStringLiteral("ClipLevels for 3D Plots");
    dlg.m_nMinLevel = 10;
    dlg.m_nMaxLevel = 1000;
    if (dlg.DoModal() == QDialog::Accepted) m_nLevelCount = std::min<std::uint16_t>(dlg.m_nCount, kMaxLevels);
    UpdateLegend();
    BuildScene();
    if (doc) doc->UnlockUpdates();
}

bool C3dView::OnCommand(unsigned id) {
    switch (id) {
    case ID_CLIP_LEVEL:
        if (!m_bLogScale) OnClipLevel();
        return true;
    case ID_CLIP_LEGEND:
        m_bClipLegend = m_bClipLegend ? 0 : 1;
        UpdateLegend();
        return true;
    case ID_FILL_CONTOURS:
        m_bFillContours = m_bFillContours ? 0 : 1;
        BuildScene();
        return true;
    case ID_SOLID_SURFACE:
        m_bSolidSurface = m_bSolidSurface ? 0 : 1;
        BuildScene();
        return true;
    case ID_3D_SCALE_LINEAR:
    case ID_3D_SCALE_LOG:
        m_bLogScale = id == ID_3D_SCALE_LOG ? 1 : 0;
        UpdateLegend();
        BuildScene();
        return true;
    default: return CZelkView::OnCommand(id);
    }
}

bool C3dView::OnUpdateCommand(CCmdUI& ui) {
    switch (ui.id) {
    case ID_CLIP_LEVEL: ui.Enable(!m_bLogScale); return true;
    case ID_CLIP_LEGEND:
        ui.Enable();
        ui.SetCheck(m_bClipLegend != 0);
        return true;
    case ID_FILL_CONTOURS:
        ui.Enable();
        ui.SetCheck(m_bFillContours != 0);
        return true;
    case ID_SOLID_SURFACE:
        ui.Enable();
        ui.SetCheck(m_bSolidSurface != 0);
        return true;
    case ID_3D_SCALE_LINEAR:
    case ID_3D_SCALE_LOG:
        ui.Enable();
        ui.SetCheck((m_bLogScale != 0) == (ui.id == ID_3D_SCALE_LOG));
        return true;
    default: return CZelkView::OnUpdateCommand(ui);
    }
}

void C3dView::contextMenuEvent(QContextMenuEvent* event) {
    std::unique_ptr<QMenu> menu(CreateContextMenu(this));
    menu->exec(event->globalPos());
}
