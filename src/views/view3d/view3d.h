#pragma once
// The 3D profile and 2D contour window: the beam area of the current frame as a surface, in
// the 3D role a height field with axes (a 3D surface graph), in the 2D role a flat contour map
// with lines or filled bands; both coloured by the clip levels or the fixed dB levels, with a
// legend. The role is fixed when the window is made; the camera of the 3D role is kept in the
// record, so a saved file opens with the view the user left.
#include "framework/zelkview.h"
#include "views/view3d/beamsurface.h"
#include "views/view3d/view3ddata.h"

#include <QPointer>
#include <optional>

class QStackedLayout;
class CContourMap;
class CLevelLegend;
class Q3DSurface;
class QSurface3DSeries;

enum : unsigned {
    IDR_3DVIEW = 11,
    ID_CLIP_LEVEL = 32830,
    ID_CLIP_LEGEND = 33034,
    ID_FILL_CONTOURS = 33035,
    ID_SOLID_SURFACE = 32951,
    ID_3D_SCALE_LINEAR = 33056,
    ID_3D_SCALE_LOG = 33057,
    HELP_2DCONTOUR = 0x2000A,
};

void Register3dViewCommands();

// The 3D profile and contour window's section read with no window: the view base's block and
// the record (the fields a shorter record lacks keep `current`'s), made safe to use
// (C3dData::Sanitize). Nothing when a block is missing or damaged.
std::optional<ViewSectionRecord<C3dData>> Read3dSection(DataFileContext* ctx,
                                                        const ViewSectionRecord<C3dData>& current);

class C3dView : public CZelkView, public C3dData {
    Q_OBJECT
public:
    // The camera distance of a 3D role's default position, at which the whole graph is in view.
    static constexpr float kDefaultDistance = 441.67294f;

    // `role`: WK_3DPROFILE or WK_2DCONTOUR (the main frame's next role when a window is made).
    explicit C3dView(int role = 3, QWidget* parent = nullptr);
    ~C3dView() override;

    void OnInitialUpdate() override;
    void OnUpdate(CZelkView* sender, std::intptr_t hint) override;
    std::intptr_t OnMessage(unsigned code, std::uintptr_t wParam, std::intptr_t lParam) override;
    void Redraw() override;
    bool LoadSection(DataFileContext* ctx) override;
    bool SaveSection(DataFileContext* ctx) override;
    bool OnCommand(unsigned id) override;
    bool OnUpdateCommand(CCmdUI& ui) override;
    std::vector<MenuEntry> GetOptionsMenu() const override;
    // The surface graph is an OpenGL window inside the view: its picture comes from its own
    // rendering, on white with black labels while the main frame prints.
    void PaintSurfaces(QPainter& painter, const QWidget* onto) override;

    // Samples the beam and hands it to the surface or the map; false (the last picture stays,
    // and the window shows it is not following) when the data cannot be shown.
    bool BuildScene();
    void SetRole(int role);
    int GetRole() const { return m_nRole; }
    bool IsViewing() const { return m_bViewing; }
    const BeamSurface& GetSurface() const { return m_surface; }
    CContourMap* GetContourMap() const { return m_pMap; }
    CLevelLegend* GetLegend() const { return m_pLegend; }
    Q3DSurface* GetGraph() const { return m_pGraph; }
    QSurface3DSeries* GetSeries() const { return m_pSeries; }
    // The surface graph's camera into the record, and the record's camera onto the graph.
    void StoreCamera();
    void ApplyCamera();
    // The surface graph's data for `s` (what one update hands the graph's data proxy).
    static void FillSurfaceData(const BeamSurface& s, QSurface3DSeries* series);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void CreateGraph();
    void UpdateColours();
    void UpdateLegend();
    void OnClipLevel();
    QColor Background() const;

    BeamSurface m_surface;
    bool m_bBuilding = false;
    bool m_bViewing = false;
    QStackedLayout* m_pStack = nullptr;
    CContourMap* m_pMap = nullptr;
    CLevelLegend* m_pLegend = nullptr;
    Q3DSurface* m_pGraph = nullptr;
    QWidget* m_pGraphContainer = nullptr;
    QSurface3DSeries* m_pSeries = nullptr;
};
