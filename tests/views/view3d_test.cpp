#include "viewsection.h"
#include "views/view3d/contourmap.h"
#include "views/view3d/view3d.h"
#include "views/profile/profileview.h"

#include "framework/commands.h"
#include "framework/imageexport.h"
#include "framework/updatecodes.h"
#include "framework/zelkdoc.h"
#include "support/testsupport.h"

#include <QtDataVisualization/Q3DCamera>
#include <QtDataVisualization/Q3DScene>
#include <QtDataVisualization/Q3DSurface>
#include <QtDataVisualization/QSurface3DSeries>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMenu>
#include <gtest/gtest.h>
#include <memory>

#include <dlfcn.h>
#include <cmath>
#include <cstring>

namespace {

// The software OpenGL driver is loaded by the GL library on first use and unloaded before the
// leak check runs, so the allocations it keeps for the life of the process could not be named in
// the suppression file. Holding it loaded lets the check attribute them to it.
[[maybe_unused]] const bool g_keepGlDriver =
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE) != nullptr;

// A round beam of known peak on a 400 × 300 frame.
class BeamDoc : public CZelkDoc {
public:
    RECT area{0, 0, 300, 200};
    int cx = 150, cy = 100; // centroid within the area
    float pixel[2] = {2.0f, 2.0f};
    int peak = 4000, baseline = 0;
    double sigma = 30.0;

    void OnCollectTick() override {}
    std::intptr_t OnAcquisitionTick(std::uintptr_t, std::intptr_t) override { return 0; }
    void AutoFind() override {}
    std::uint16_t GetMaxCount() override { return 4095; }
    int* GetFrameSize(int* s) override {
        s[0] = 400;
        s[1] = 300;
        return s;
    }
    bool GetBeamAreaRect(RECT* r) override {
        *r = area;
        return true;
    }
    std::uint16_t GetCentroidPx(int axis) override { return static_cast<std::uint16_t>(axis == 0 ? cx : cy); }
    float GetPixelSizeUm(int axis) override { return pixel[axis]; }
    std::int16_t GetPeakValueAxis(int) override { return static_cast<std::int16_t>(peak); }
    std::int16_t GetBaseline(int) override { return static_cast<std::int16_t>(baseline); }
    // The beam's counts: 4000 at the centroid, falling off as a Gaussian.
    int Count(int x, int y) const {
        const double dx = x - (area.left + cx), dy = y - (area.top + cy);
        return static_cast<int>(4000.0 * std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma)) + 0.5);
    }
    void ExtractImage(int x0, int x1, int sx, int y0, int y1, int sy, bool, std::uint16_t* dest) override {
        for (int y = y0; y <= y1; y += sy)
            for (int x = x0; x <= x1; x += sx) *dest++ = static_cast<std::uint16_t>(Count(x, y));
    }
};

TEST(BeamSurface, SampleStepsFollowTheResolution) {
    struct Case {
        int resolution, step, columns;
    };
    // 300 pixels wide: 299 from the first sample to the last.
    const Case cases[] = {{0, 3, 100}, {1, 5, 60}, {2, 7, 43}, {9, 7, 43}, {-1, 3, 100}};
    BeamDoc doc;
    for (const Case& c : cases) {
        BeamSurface s;
        ASSERT_TRUE(SampleBeamSurface(&doc, c.resolution, false, &s)) << c.resolution;
        EXPECT_EQ(s.stepX, c.step) << c.resolution;
        EXPECT_EQ(s.nX, c.columns) << c.resolution;
        EXPECT_LE(s.nY, BeamSurface::kMaxSamples);
        EXPECT_EQ(s.areaWidthUm, 600);
        EXPECT_EQ(s.areaHeightUm, 400);
        EXPECT_EQ(s.values.size(), std::size_t(s.nX) * std::size_t(s.nY));
        // The longer side spans 150 units, and the grid keeps the area's proportions.
        EXPECT_NEAR(s.dx * s.nX, 150.0f, 1e-3f);
        EXPECT_NEAR((s.dy * s.nY) / (s.dx * s.nX), 400.0f / 600.0f, 1e-3f);
    }
}

TEST(BeamSurface, UnusableDataLeavesTheLastSurface) {
    struct Case {
        const char* what;
        RECT area;
        int cx, cy;
        float pixel;
    };
    const Case cases[] = {{"one pixel wide", {10, 10, 11, 200}, 150, 100, 2.0f},
                          {"centroid 4 pixels from the left", {0, 0, 300, 200}, 4, 100, 2.0f},
                          {"centroid 4 pixels from the bottom", {0, 0, 300, 200}, 150, 196, 2.0f},
                          {"pixel size under 1e-6 µm", {0, 0, 300, 200}, 150, 100, 1e-7f},
                          {"area under 1 µm", {0, 0, 300, 200}, 150, 100, 0.001f}};
    for (const Case& c : cases) {
        BeamDoc doc;
        doc.area = c.area;
        doc.cx = c.cx;
        doc.cy = c.cy;
        doc.pixel[0] = doc.pixel[1] = c.pixel;
        BeamSurface s;
        s.nX = 77;
        EXPECT_FALSE(SampleBeamSurface(&doc, 0, false, &s)) << c.what;
        EXPECT_EQ(s.nX, 77) << c.what;
    }
}

TEST(BeamSurface, PercentAndDecibelValues) {
    BeamDoc doc;
    doc.area = {0, 0, 144, 144};
    doc.cx = doc.cy = 72;
    BeamSurface s;
    ASSERT_TRUE(SampleBeamSurface(&doc, 0, false, &s));
    ASSERT_EQ(s.nX, 144);
    ASSERT_EQ(s.stepX, 1);
    // Sample row 72 from the top is grid row 144 - 1 - 72; the top row is the grid's last.
    EXPECT_FLOAT_EQ(s.ValueAt(72, 71), 100.0f);
    EXPECT_FLOAT_EQ(s.ValueAt(72, 143), float(doc.Count(72, 0)) * 100.0f / 4000.0f);
    EXPECT_FLOAT_EQ(s.x[0], -72 * s.dx);
    // A beam above the full scale the profiles give shows above 100 %.
    doc.peak = 2000;
    ASSERT_TRUE(SampleBeamSurface(&doc, 0, false, &s));
    EXPECT_FLOAT_EQ(s.ValueAt(72, 71), 200.0f);
    // Logarithmic: the peak is 100 %.
    doc.peak = 4000;
    ASSERT_TRUE(SampleBeamSurface(&doc, 0, true, &s));
    EXPECT_NEAR(s.dbFullScale, 10.0f * std::log10(4000.0f), 1e-4f);
    EXPECT_NEAR(s.ValueAt(72, 71), 100.0f, 1e-3f);
    // A full scale of 1 or less is 1, and 0 dB: every value is 0, none is 0/0.
    for (int base : {4000, 3999}) {
        doc.baseline = base;
        ASSERT_TRUE(SampleBeamSurface(&doc, 0, true, &s));
        EXPECT_EQ(s.fullScale, 1.0f);
        EXPECT_EQ(s.dbFullScale, 0.0f);
        for (float v : s.values) ASSERT_EQ(v, 0.0f);
    }
    C3dData data;
    const std::vector<LevelBand> bands = PercentMapping(data, true, 0.0f);
    ASSERT_EQ(bands.size(), 10u);
    EXPECT_EQ(bands[1].from, -3300.0f);
    EXPECT_EQ(bands[9].from, 0.0f);
}

TEST(BeamSurface, LevelBandsAndContourValues) {
    C3dData data;
    const std::vector<LevelBand> bands = PercentMapping(data, false, 0.0f);
    ASSERT_EQ(bands.size(), 10u);
    struct Case {
        float value;
        QRgb colour;
    };
    const Case cases[] = {{0.0f, qRgb(0x5E, 0, 0x5E)},  {4.9f, qRgb(0x5E, 0, 0x5E)},  {5.0f, qRgb(0x5E, 0, 0x5E)},
                          {13.5f, qRgb(0xC6, 0, 0xC6)}, {95.0f, qRgb(255, 0, 0)},     {100.0f, qRgb(255, 255, 255)},
                          {60.7f, qRgb(0xFF, 0x80, 0)}, {130.0f, qRgb(255, 255, 255)}};
    for (const Case& c : cases) EXPECT_EQ(BandColour(bands, c.value), c.colour) << c.value;
    const std::vector<float> iso = IsoValues(data, false, 0.0f);
    EXPECT_EQ(iso, (std::vector<float>{5.0f, 13.5f, 25.0f, 36.8f, 50.0f, 60.7f, 75.0f, 90.0f, 100.0f}));
    const std::vector<LegendEntry> legend = LegendEntries(data, false, 0.0f);
    ASSERT_EQ(legend.size(), 9u);
    EXPECT_EQ(legend.front().text, QStringLiteral("5.0"));
    EXPECT_EQ(legend.back().text, QStringLiteral("100.0"));
    EXPECT_EQ(LegendTitle(false), QStringLiteral("ClipLevels(%)"));
    EXPECT_EQ(LegendTitle(true), QStringLiteral("Level (dB)"));
}

TEST(ContourMap, IsoLinesLieWhereTheFieldCrossesTheLevel) {
    // A cone: 100 at the middle, 1 less per grid unit outwards.
    BeamSurface s;
    s.nX = s.nY = 41;
    for (int i = 0; i < 41; ++i) {
        s.x.push_back(float(i - 20) * 2.5f);
        s.y.push_back(float(i - 20) * 2.5f);
    }
    for (int r = 0; r < 41; ++r)
        for (int c = 0; c < 41; ++c) s.values.push_back(100.0f - std::hypot(s.x[std::size_t(c)], s.y[std::size_t(r)]));
    for (float level : {50.0f, 80.0f}) {
        std::vector<QLineF> lines;
        IsoLines(s, level, &lines);
        ASSERT_FALSE(lines.empty()) << level;
        for (const QLineF& l : lines)
            for (const QPointF& p : {l.p1(), l.p2()})
                EXPECT_NEAR(std::hypot(p.x(), p.y()), 100.0 - level, 0.35) << level;
    }
    std::vector<QLineF> none;
    IsoLines(s, 101.0f, &none);
    EXPECT_TRUE(none.empty());
    // Filled: the middle takes the highest band's colour, the corners the lowest.
    const std::vector<LevelBand> bands = {{0.0f, qRgb(0, 0, 255)}, {60.0f, qRgb(0, 255, 0)}, {90.0f, qRgb(255, 0, 0)}};
    const QImage image = RenderBands(s, bands, 161, 161);
    EXPECT_EQ(image.pixel(80, 80), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(80, 30), qRgb(0, 255, 0));
}

TEST(View3dData, DefaultsAndWhatAFileMayHold) {
    const C3dData d3(3), d2(2);
    EXPECT_EQ(d3.m_nLevelCount, 9);
    EXPECT_EQ(d3.m_anLevels[3], 607);
    EXPECT_EQ(d3.m_acrLevelColors[3], 0x000080FFu);
    EXPECT_EQ(d3.m_vCameraPosition[0], -255.0f);
    EXPECT_NEAR(d3.m_fFocalDistance, 441.673f, 1e-3f);
    EXPECT_EQ(d2.m_vCameraPosition[2], 255.0f);
    EXPECT_EQ(d2.m_fFocalDistance, 255.0f);
    EXPECT_EQ(d3.m_bClipLegend, 1);
    EXPECT_EQ(d3.m_bSolidSurface, 1);
    EXPECT_EQ(d3.m_fReserved1[0], 0.5235988f);

    C3dData none;
    none.m_nLevelCount = 0;
    none.m_nRole = 7;
    none.Sanitize();
    EXPECT_EQ(none.m_nLevelCount, 9);
    EXPECT_EQ(none.m_anLevels[0], 1000);
    EXPECT_EQ(none.m_nRole, 3);

    C3dData unsorted;
    unsorted.m_nLevelCount = 3;
    const std::uint16_t levels[3] = {250, 1000, 500};
    const std::uint32_t colours[3] = {1, 2, 3};
    std::memcpy(unsorted.m_anLevels, levels, sizeof levels);
    std::memcpy(unsorted.m_acrLevelColors, colours, sizeof colours);
    unsorted.m_fFocalDistance = std::nanf("");
    unsorted.Sanitize();
    EXPECT_EQ(unsorted.m_anLevels[0], 1000);
    EXPECT_EQ(unsorted.m_acrLevelColors[0], 2u);
    EXPECT_EQ(unsorted.m_anLevels[2], 250);
    EXPECT_EQ(unsorted.m_acrLevelColors[2], 1u);
    EXPECT_NEAR(unsorted.m_fFocalDistance, 441.673f, 1e-3f);

    C3dData many;
    many.m_nLevelCount = 200;
    many.Sanitize();
    EXPECT_EQ(many.m_nLevelCount, 64);
}

// ---------------------------------------------------------------- the window (OpenGL)

// The 3D block follows the section header and the view base's block.
constexpr qsizetype k3dPayload = 6 + 6 + 60 + 6;

QByteArray With3dRecord(QByteArray section, const C3dData& record) {
    section.truncate(k3dPayload - 6);
    const QByteArray payload(reinterpret_cast<const char*>(&record), sizeof record);
    const std::uint16_t head[3] = {CDataCrc16::kBlockTag, std::uint16_t(payload.size()),
                                   CDataCrc16::CalcCrc16(payload.constData(), std::size_t(payload.size()))};
    section.append(reinterpret_cast<const char*>(head), sizeof head);
    section.append(payload);
    return section;
}

TEST(View3d, TheCameraAndTheRoleSurviveASaveAndReopen) {
    BeamDoc doc;
    C3dView view(WK_3DPROFILE);
    view.SetDocument(&doc);
    view.resize(500, 400);
    view.show();
    ASSERT_NE(view.GetGraph(), nullptr);
    ASSERT_TRUE(view.BuildScene());
    EXPECT_TRUE(view.IsViewing());
    // The surface holds the sampled grid: 300 × 200 at Low resolution.
    EXPECT_EQ(view.GetSeries()->dataProxy()->columnCount(), view.GetSurface().nX);
    EXPECT_EQ(view.GetSeries()->dataProxy()->rowCount(), view.GetSurface().nY);
    EXPECT_EQ(view.GetSeries()->dataProxy()->itemAt(view.GetSurface().nY / 2, view.GetSurface().nX / 2)->y(),
              view.GetSurface().ValueAt(view.GetSurface().nX / 2, view.GetSurface().nY / 2));
    // The default camera looks from above one corner.
    Q3DCamera* camera = view.GetGraph()->scene()->activeCamera();
    EXPECT_NEAR(camera->xRotation(), -45.0f, 0.01f);
    const float home = camera->zoomLevel();
    camera->setCameraPosition(30.0f, 20.0f, home * 1.5f);
    const QByteArray saved = viewsection::Save(view);
    ASSERT_EQ(saved.size(), k3dPayload + qsizetype(sizeof(C3dData)));
    C3dData stored;
    std::memcpy(static_cast<void*>(&stored), saved.constData() + k3dPayload, sizeof stored);
    EXPECT_NEAR(stored.m_fFocalDistance, C3dView::kDefaultDistance / 1.5f, 0.01f);

    C3dView reopened(WK_2DCONTOUR);
    reopened.SetDocument(&doc);
    ASSERT_TRUE(viewsection::Load(reopened, saved));
    EXPECT_EQ(reopened.GetRole(), WK_3DPROFILE);
    ASSERT_NE(reopened.GetGraph(), nullptr);
    Q3DCamera* again = reopened.GetGraph()->scene()->activeCamera();
    EXPECT_NEAR(again->xRotation(), 30.0f, 0.01f);
    EXPECT_NEAR(again->yRotation(), 20.0f, 0.01f);
    EXPECT_NEAR(again->zoomLevel(), home * 1.5f, 0.01f);
}

TEST(View3d, ValuesOutsideTheirRangeFromAFileAreMended) {
    BeamDoc doc;
    C3dView view(WK_2DCONTOUR);
    view.SetDocument(&doc);
    QByteArray section = viewsection::Save(view);
    // The view base's resolution (offset 8 of its block) far outside 0..2.
    const std::int32_t resolution = 9;
    QByteArray base = section.mid(12, 60);
    base.replace(8, 4, reinterpret_cast<const char*>(&resolution), 4);
    const std::uint16_t crc = CDataCrc16::CalcCrc16(base.constData(), 60);
    section.replace(12, 60, base);
    section.replace(10, 2, reinterpret_cast<const char*>(&crc), 2);
    C3dData bad(2);
    bad.m_nLevelCount = 0;
    bad.m_nRole = 5;
    C3dView loaded(WK_2DCONTOUR);
    loaded.SetDocument(&doc);
    ASSERT_TRUE(viewsection::Load(loaded, With3dRecord(section, bad)));
    // The view base takes an unknown resolution as High; it never indexes past the samples.
    EXPECT_EQ(loaded.m_nResolution, 0);
    EXPECT_EQ(loaded.m_nLevelCount, 9);
    EXPECT_EQ(loaded.GetRole(), WK_3DPROFILE);
    EXPECT_TRUE(loaded.BuildScene());
}

TEST(View3d, ContourRoleShowsLinesOrBandsAndKeepsTheLastPicture) {
    BeamDoc doc;
    C3dView view(WK_2DCONTOUR);
    view.SetDocument(&doc);
    view.resize(400, 300);
    EXPECT_EQ(view.GetGraph(), nullptr);
    EXPECT_EQ(view.windowTitle(), QStringLiteral("2D Contour - Quorial Inc."));
    ASSERT_TRUE(view.BuildScene());
    EXPECT_FALSE(view.GetContourMap()->IsFilled());
    EXPECT_EQ(view.GetContourMap()->Lines().size(), 9u);
    EXPECT_FALSE(view.GetContourMap()->Lines()[0].segments.empty());
    view.OnCommand(ID_FILL_CONTOURS);
    EXPECT_TRUE(view.GetContourMap()->IsFilled());
    EXPECT_TRUE(view.GetContourMap()->Lines().empty());

    // Clip Level is greyed with the dB scale; the legend follows the scale.
    CCmdUI clip(ID_CLIP_LEVEL);
    view.OnUpdateCommand(clip);
    EXPECT_TRUE(clip.enabled);
    view.OnCommand(ID_3D_SCALE_LOG);
    CCmdUI greyed(ID_CLIP_LEVEL);
    view.OnUpdateCommand(greyed);
    EXPECT_FALSE(greyed.enabled);
    EXPECT_EQ(view.GetLegend()->Title(), QStringLiteral("Level (dB)"));
    EXPECT_EQ(view.GetLegend()->Entries().back().text, QStringLiteral("0"));

    // Unusable data: the window keeps its picture and stops following until data returns.
    const int columns = view.GetSurface().nX;
    doc.cx = 2;
    view.OnMessage(WM_NEWDATA, 0, 0);
    EXPECT_FALSE(view.IsViewing());
    EXPECT_EQ(view.GetSurface().nX, columns);
    doc.cx = 150;
    view.OnMessage(WM_SETTINGSCHANGED, 2, 0);
    EXPECT_TRUE(view.IsViewing());
}

// Shows `view` and lets its surface graph reach the screen and draw.
void ShowAndDraw(C3dView& view) {
    view.resize(500, 400);
    view.show();
    ASSERT_NE(view.GetGraph(), nullptr);
    QDeadlineTimer deadline(10000);
    while (!view.GetGraph()->isExposed() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(view.GetGraph()->isExposed());
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
}

// The pixels of a surface graph's picture that are not the black window: with no data, its
// grid lines, tick labels and axis titles.
int LitPixels(const QImage& image) {
    int lit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) > 40) ++lit;
    return lit;
}

// Another 3D window closing (as when a file opened while running replaces the windows) leaves
// the window drawn last with its grid, labels and titles.
TEST(View3d, AWindowThatClosesLeavesTheOthersAxes) {
    BeamDoc doc;
    auto first = std::make_unique<C3dView>(WK_3DPROFILE);
    first->SetDocument(&doc);
    ShowAndDraw(*first);
    C3dView second(WK_3DPROFILE);
    second.SetDocument(&doc);
    ShowAndDraw(second);
    const int axes = LitPixels(second.GetGraph()->renderToImage(0, QSize(400, 300)));
    ASSERT_GT(axes, 800); // the whole graph in a 400 × 300 picture
    first.reset();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_GT(LitPixels(second.GetGraph()->renderToImage(0, QSize(400, 300))), axes * 9 / 10);
}

// Print, screen capture, export and copy take the window's picture: the surface graph is in it,
// not the empty area a grab of the widgets leaves where its OpenGL window is.
TEST(View3d, TheWindowsPictureHoldsTheSurface) {
    BeamDoc doc;
    C3dView view(WK_3DPROFILE);
    view.SetDocument(&doc);
    ShowAndDraw(view);
    QWidget* container = nullptr;
    for (QWidget* w : view.findChildren<QWidget*>())
        if (w->metaObject()->className() == QByteArrayLiteral("QWindowContainer")) container = w;
    ASSERT_NE(container, nullptr);
    const QRect area(container->mapTo(&view, QPoint(0, 0)), container->size());
    const QImage own = view.GetGraph()->renderToImage(0, area.size());
    ASSERT_GT(LitPixels(own), 800);
    // The share of the graph's area that shows what the graph itself renders.
    auto same = [&](const QImage& picture) {
        const QImage part = picture.copy(area);
        int n = 0;
        for (int y = 0; y < part.height(); ++y)
            for (int x = 0; x < part.width(); ++x)
                if (std::abs(qGray(part.pixel(x, y)) - qGray(own.pixel(x, y))) < 24) ++n;
        return double(n) / (area.width() * area.height());
    };
    EXPECT_GT(same(WindowPicture(&view)), 0.95);
    EXPECT_LT(same(view.grab().toImage()), 0.5); // what the widgets alone hold
}

// From the default position the whole graph is in the window, whatever its shape: the tick
// labels and the "Horiz." and "Vert." titles at the front corner end inside it (at the graph's
// own full zoom they went beyond the bottom edge).
TEST(View3d, TheDefaultViewShowsTheWholeGraph) {
    BeamDoc doc;
    C3dView view(WK_3DPROFILE);
    view.SetDocument(&doc);
    ShowAndDraw(view);
    ASSERT_TRUE(view.BuildScene());
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    for (const QSize size : {QSize(800, 470), QSize(600, 300), QSize(400, 400), QSize(400, 600)}) {
        SCOPED_TRACE(size.width() * 1000 + size.height());
        const QImage picture = view.GetGraph()->renderToImage(0, size);
        ASSERT_GT(LitPixels(picture), 2000);
        int lit = 0; // what reaches the picture's outer 3 pixels was cut off by its edge
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const bool edge = x < 3 || y < 3 || x >= picture.width() - 3 || y >= picture.height() - 3;
                if (edge && qGray(picture.pixel(x, y)) > 40) ++lit;
            }
        EXPECT_EQ(lit, 0);
    }
}

// The scale commands share their ids with the profile window's but read as this window's own.
TEST(View3d, TheScaleSubmenuHasItsOwnTexts) {
    RegisterProfileCommands();
    Register3dViewCommands();
    BeamDoc doc;
    C3dView view(WK_2DCONTOUR);
    view.SetDocument(&doc);
    std::unique_ptr<QMenu> menu(view.CreateContextMenu(nullptr));
    QStringList texts;
    for (QAction* a : menu->actions())
        if (a->menu() && a->text() == QStringLiteral("Sc&ale"))
            for (QAction* b : a->menu()->actions()) texts << b->text();
    EXPECT_EQ(texts, (QStringList{"Li&near", "Logarith&mic"}));
}

} // namespace
