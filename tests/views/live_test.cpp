#include "livefakedoc.h"
#include "viewsection.h"
#include "views/live/liveview.h"

#include "framework/commands.h"
#include "framework/zelkdoc.h"
#include "platform/mirovex/vectorpath.h"
#include "support/testsupport.h"

#include <QBuffer>
#include <QPainter>
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using livetest::FakeDoc;

struct LiveFixture : ::testing::Test {
    FakeDoc doc;
    CLiveView view;
    LiveFixture() {
        view.SetDocument(&doc);
        view.resize(doc.w, doc.h);
        view.m_bAutoPosition = 0;
        view.CreateImage();
    }
    QRgb Pixel(int x, int y) const { return view.GetImage().pixel(x, y); }
    // The pixels of the picture that are white (overlays draw in white), as "x,y" text.
    std::vector<QPoint> WhitePixels() const {
        std::vector<QPoint> out;
        for (int y = 0; y < view.GetImage().height(); ++y)
            for (int x = 0; x < view.GetImage().width(); ++x)
                if (Pixel(x, y) == qRgb(255, 255, 255)) out.emplace_back(x, y);
        return out;
    }
};

using viewsection::Load;
using viewsection::Save;

// The video block follows the section header and the view base's block.
constexpr qsizetype kLiveBlock = 6 + 6 + 60;

QByteArray WithLiveBlock(QByteArray section, const QByteArray& payload) {
    section.truncate(kLiveBlock);
    const std::uint16_t crc = CDataCrc16::CalcCrc16(payload.constData(), std::size_t(payload.size()));
    const std::uint16_t head[3] = {CDataCrc16::kBlockTag, std::uint16_t(payload.size()), crc};
    section.append(reinterpret_cast<const char*>(head), sizeof head);
    return section + payload;
}

// ---------------------------------------------------------------- the record

TEST(LiveViewData, DefaultsAndStoredBytes) {
    CLiveView view;
    const QByteArray section = Save(view);
    ASSERT_EQ(section.size(), kLiveBlock + 6 + 64);
    const QByteArray payload = section.mid(kLiveBlock + 6);
    CLiveViewData d;
    std::memcpy(&d, payload.constData(), 64);
    EXPECT_EQ(d.m_nPalette, 0);
    EXPECT_EQ(d.m_nZoomOld, 1);
    EXPECT_EQ(d.m_bAutoPosition, 1);
    EXPECT_EQ(d.m_bShowCrossHairs, 1);
    EXPECT_EQ(d.m_bShowBeamArea, 1);
    EXPECT_EQ(d.m_bShowEnergyRoi, 1);
    EXPECT_EQ(d.m_fZoom, 1.0f);
    EXPECT_EQ(d.m_bShowSpots, 1);
    EXPECT_EQ(d.m_bFitToWindow, 0);
    // The reserved words are written as zero whatever the program holds there.
    for (int off : {32, 36, 48, 52, 60}) EXPECT_EQ(std::memcmp(payload.constData() + off, "\0\0\0\0", 4), 0) << off;
}

TEST(LiveViewData, RoundTripAndOlderRecords) {
    FakeDoc doc;
    CLiveView saved;
    saved.SetDocument(&doc);
    saved.m_nPalette = 3;
    saved.m_bShowEnergyRoi = 0;
    saved.m_bAutoPosition = 0;
    saved.m_nReserved1[0] = 77;
    saved.SetZoom(4.0f);
    const QByteArray section = Save(saved);

    CLiveView loaded;
    loaded.SetDocument(&doc);
    ASSERT_TRUE(Load(loaded, section));
    EXPECT_EQ(loaded.m_nPalette, 3);
    EXPECT_EQ(loaded.m_bShowEnergyRoi, 0);
    EXPECT_EQ(loaded.m_fZoom, 4.0f);
    EXPECT_EQ(loaded.GetColorTable()[200], CLiveView::BuildPalette(PAL_GREEN)[200]);

    // A record that ends before the zoom factor takes the whole-number zoom it carries.
    CLiveViewData old;
    old.m_nZoomOld = 2;
    old.m_nPalette = 1;
    CLiveView fromOld;
    fromOld.SetDocument(&doc);
    ASSERT_TRUE(Load(fromOld, WithLiveBlock(section, QByteArray(reinterpret_cast<const char*>(&old), 40))));
    EXPECT_EQ(fromOld.m_fZoom, 2.0f);
    EXPECT_EQ(fromOld.m_nPalette, 1);

    // A damaged block fails the read and changes nothing.
    QByteArray damaged = section;
    damaged[kLiveBlock + 6] = char(damaged[kLiveBlock + 6] ^ 1);
    CLiveView untouched;
    untouched.SetDocument(&doc);
    EXPECT_FALSE(Load(untouched, damaged));
    EXPECT_EQ(untouched.m_fZoom, 1.0f);
    EXPECT_EQ(untouched.m_nPalette, 0);
}

TEST(LiveViewData, ValuesFromAFileAreBroughtIntoRange) {
    FakeDoc doc;
    CLiveView view;
    const QByteArray section = Save(view);
    struct Case {
        std::int32_t palette;
        float zoom;
        std::int32_t zoomOld;
        std::int32_t expectPalette;
        float expectZoom;
    };
    const Case cases[] = {
        {7, 1e9f, 1, 0, 16.0f}, {-1, -2.0f, 1, 0, 1.0f},    {4, NAN, 1, 4, 1.0f},
        {2, 0.0f, -5, 2, 1.0f}, {2, 0.001f, 1, 2, 0.0625f},
    };
    for (const Case& c : cases) {
        CLiveViewData d;
        d.m_nPalette = c.palette;
        d.m_fZoom = c.zoom;
        d.m_nZoomOld = c.zoomOld;
        CLiveView loaded;
        loaded.SetDocument(&doc);
        ASSERT_TRUE(Load(loaded, WithLiveBlock(section, QByteArray(reinterpret_cast<const char*>(&d), 64))));
        EXPECT_EQ(loaded.m_nPalette, c.expectPalette) << c.palette;
        EXPECT_EQ(loaded.m_fZoom, c.expectZoom) << c.zoom;
    }
}

// ---------------------------------------------------------------- colour scales

TEST(LiveColorScales, KnownEntries) {
    struct Case {
        int palette, index;
        QRgb rgb;
    };
    const Case cases[] = {
        {PAL_RAINBOW, 0, qRgb(0, 0, 0)},         {PAL_RAINBOW, 16, qRgb(64, 0, 64)},
        {PAL_RAINBOW, 32, qRgb(128, 0, 128)},    {PAL_RAINBOW, 48, qRgb(64, 0, 192)},
        {PAL_RAINBOW, 64, qRgb(0, 0, 255)},      {PAL_RAINBOW, 96, qRgb(0, 128, 128)},
        {PAL_RAINBOW, 128, qRgb(0, 255, 0)},     {PAL_RAINBOW, 160, qRgb(128, 255, 0)},
        {PAL_RAINBOW, 192, qRgb(255, 255, 0)},   {PAL_RAINBOW, 208, qRgb(255, 128, 0)},
        {PAL_RAINBOW, 224, qRgb(255, 0, 0)},     {PAL_RAINBOW, 254, qRgb(255, 240, 240)},
        {PAL_RAINBOW, 255, qRgb(255, 255, 255)}, {PAL_GRAY, 0, qRgb(0, 0, 0)},
        {PAL_GRAY, 200, qRgb(200, 200, 200)},    {PAL_RED, 100, qRgb(200, 0, 0)},
        {PAL_RED, 127, qRgb(254, 0, 0)},         {PAL_RED, 128, qRgb(255, 0, 0)},
        {PAL_RED, 255, qRgb(255, 254, 254)},     {PAL_GREEN, 100, qRgb(0, 200, 0)},
        {PAL_GREEN, 200, qRgb(144, 255, 144)},   {PAL_BLUE, 100, qRgb(0, 0, 200)},
        {PAL_BLUE, 200, qRgb(144, 144, 255)},
    };
    for (const Case& c : cases) {
        const CLiveView::ColorTable t = CLiveView::BuildPalette(c.palette);
        EXPECT_EQ(t[std::size_t(c.index)], c.rgb) << "palette " << c.palette << " entry " << c.index;
    }
}

TEST(LiveColorScales, CountsToColours) {
    EXPECT_EQ(CLiveView::CountDivisor(4095), 16);
    EXPECT_EQ(CLiveView::CountDivisor(255), 1);
    EXPECT_EQ(CLiveView::CountDivisor(0), 1);
    const CLiveView::ColorTable gray = CLiveView::BuildPalette(PAL_GRAY);
    std::vector<QRgb> lut;
    CLiveView::BuildCountTable(gray, 16, &lut);
    ASSERT_EQ(lut.size(), 65536u);
    const std::pair<int, int> cases[] = {{0, 0}, {15, 0}, {16, 1}, {1000, 62}, {4095, 255}, {4096, 255}, {65535, 255}};
    for (auto [count, entry] : cases) EXPECT_EQ(lut[std::size_t(count)], gray[std::size_t(entry)]) << count;
}

// ---------------------------------------------------------------- the picture

TEST_F(LiveFixture, TopRowOfTheFrameIsTheTopRowOfThePicture) {
    view.m_nPalette = PAL_GRAY;
    view.m_bShowCrossHairs = view.m_bShowBeamArea = view.m_bShowEnergyRoi = view.m_bShowSpots = 0;
    view.CreateImage();
    for (int r = 0; r < doc.h; ++r)
        for (int c = 0; c < doc.w; ++c) doc.Set(r, c, std::uint16_t(16 * (10 * r + c)));
    view.OnMessage(WM_NEWDATA, 2, 0);
    ASSERT_EQ(view.GetImage().size(), QSize(doc.w, doc.h));
    for (int r = 0; r < doc.h; ++r)
        for (int c = 0; c < doc.w; ++c) {
            const int g = 10 * r + c;
            ASSERT_EQ(Pixel(c, r), qRgb(g, g, g)) << r << "," << c;
        }
}

// The colour mapping has an AVX2 version beside the portable one: both paint the same picture
// for counts over the whole 16-bit range, on a row length that leaves a tail after the vectors.
TEST_F(LiveFixture, BothVersionsOfTheColourMappingPaintTheSamePicture) {
    doc.Resize(37, 5);
    std::uint32_t x = 12345;
    for (auto& p : doc.pixels) p = std::uint16_t((x = x * 1664525u + 1013904223u) >> 16);
    view.m_bShowCrossHairs = view.m_bShowBeamArea = view.m_bShowEnergyRoi = view.m_bShowSpots = 0;
    view.OnMessage(WM_RESETVIEWS, 0, 0);
    ASSERT_EQ(view.GetImage().size(), QSize(37, 5));
    view.RefreshImage();
    const QImage best = view.GetImage().copy();
    vectorpath::ForceBaseline(true);
    view.RefreshImage();
    const QImage baseline = view.GetImage().copy();
    vectorpath::ForceBaseline(false);
    EXPECT_EQ(best, baseline);
    std::vector<QRgb> lut;
    CLiveView::BuildCountTable(CLiveView::BuildPalette(view.m_nPalette), CLiveView::CountDivisor(doc.maxCount), &lut);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 37; ++c) ASSERT_EQ(Pixel(c, r), lut[doc.pixels[std::size_t(4 - r) * 37 + std::size_t(c)]]);
}

TEST_F(LiveFixture, ResetRebuildsThePictureAtTheFramesNewSize) {
    doc.w = 12;
    doc.h = 16;
    doc.pixels.assign(std::size_t(doc.w) * doc.h, 4095);
    view.OnMessage(WM_RESETVIEWS, 0, 0);
    EXPECT_EQ(view.GetImage().size(), QSize(12, 16));
}

TEST_F(LiveFixture, OverlaysAtZoomOneLieOnTheirFramePixels) {
    view.m_bShowEnergyRoi = 0;
    view.RefreshImage();
    // Beam area (2,3)-(10,9): its outline; crosshair through (2+4, 3+2) = (6,5): the
    // horizontal line in white across the frame; the vertical one is dashed grey.
    for (int x = 0; x < doc.w; ++x) EXPECT_EQ(Pixel(x, 5), qRgb(255, 255, 255)) << x;
    for (int x = 2; x <= 10; ++x) {
        EXPECT_EQ(Pixel(x, 3), qRgb(255, 255, 255)) << x;
        EXPECT_EQ(Pixel(x, 9), qRgb(255, 255, 255)) << x;
    }
    for (int y = 3; y <= 9; ++y) {
        EXPECT_EQ(Pixel(2, y), qRgb(255, 255, 255)) << y;
        EXPECT_EQ(Pixel(10, y), qRgb(255, 255, 255)) << y;
    }
    EXPECT_EQ(Pixel(6, 0), qRgb(128, 128, 128));
    EXPECT_EQ(Pixel(11, 4), qRgb(0, 0, 0));
    EXPECT_EQ(Pixel(1, 2), qRgb(0, 0, 0));
}

TEST_F(LiveFixture, NoOverlaysWhereTheyMustNotShow) {
    struct Case {
        const char* what;
        void (*setup)(FakeDoc&);
    };
    const Case cases[] = {
        {"laser positioning", [](FakeDoc& d) { d.acqMode = 1; }},
        {"empty beam area",
         [](FakeDoc& d) {
             d.area = {5, 5, 5, 9};
         }},
        {"no beam area", [](FakeDoc& d) { d.areaOk = false; }},
    };
    for (const Case& c : cases) {
        FakeDoc doc2;
        c.setup(doc2);
        CLiveView v;
        v.SetDocument(&doc2);
        v.resize(doc2.w, doc2.h);
        v.CreateImage();
        v.RefreshImage();
        for (int y = 0; y < doc2.h; ++y)
            for (int x = 0; x < doc2.w; ++x)
                ASSERT_EQ(v.GetImage().pixel(x, y), qRgb(0, 0, 0)) << c.what << " " << x << "," << y;
    }
}

TEST_F(LiveFixture, EnergyRoiOnlyWithFlatTopAndWhenItIsNotTheBeamArea) {
    view.m_bShowCrossHairs = view.m_bShowBeamArea = 0;
    view.RefreshImage();
    EXPECT_TRUE(WhitePixels().empty()); // flat-top analysis off
    doc.flatTop = true;
    doc.roi = {0, 0, 8, 6}; // the whole beam area
    view.RefreshImage();
    EXPECT_TRUE(WhitePixels().empty());
    doc.roi = {2, 1, 5, 4}; // frame (4,4)-(7,7): drawn one pixel outside on every side
    view.RefreshImage();
    for (int x = 3; x <= 7; ++x) {
        EXPECT_EQ(Pixel(x, 3), qRgb(255, 255, 255)) << x;
        EXPECT_EQ(Pixel(x, 7), qRgb(255, 255, 255)) << x;
    }
    EXPECT_EQ(Pixel(3, 5), qRgb(255, 255, 255));
    EXPECT_EQ(Pixel(7, 5), qRgb(255, 255, 255));
    EXPECT_EQ(Pixel(5, 5), qRgb(0, 0, 0));
}

TEST_F(LiveFixture, AtOtherZoomsThePictureCarriesNoOverlays) {
    view.SetZoom(2.0f);
    view.RefreshImage();
    EXPECT_TRUE(WhitePixels().empty());
}

// ---------------------------------------------------------------- coordinates and commands

TEST_F(LiveFixture, ImageAndViewCoordinates) {
    view.m_fZoom = 4.0f;
    view.m_nScrollX = 3;
    view.m_nScrollY = 1;
    EXPECT_EQ(view.ImageToView(POINT{5, 2}), (POINT{10, 6}));
    EXPECT_EQ(view.ViewToImage(POINT{10, 6}), (POINT{5, 2}));
    EXPECT_EQ(view.ImageToView(RECT{5, 2, 8, 7}), (RECT{10, 6, 22, 26}));
    view.m_fZoom = 0.5f;
    view.m_nScrollX = view.m_nScrollY = 0;
    EXPECT_EQ(view.ViewToImage(POINT{3, 5}), (POINT{6, 10}));
}

TEST_F(LiveFixture, PixelReadoutText) {
    view.m_fZoom = 2.0f;
    EXPECT_EQ(view.PixelReadout(POINT{7, 4}), QString::fromUtf8("203 cnts @ (13.95 µm,5.00 µm)"));
}

TEST_F(LiveFixture, CrossHairCommands) {
    doc.mode = 0;
    view.m_bShowCrossHairs = 0;
    doc.acceptMode = false;
    view.OnCommand(ID_CROSSHAIR_PEAK);
    EXPECT_EQ(view.m_bShowCrossHairs, 0); // refused: the overlay stays off
    doc.acceptMode = true;
    view.OnCommand(ID_CROSSHAIR_PEAK);
    EXPECT_EQ(view.m_bShowCrossHairs, 1);
    EXPECT_EQ(doc.mode, 1);
    CCmdUI peak(ID_CROSSHAIR_PEAK), off(ID_CROSSHAIR_OFF);
    view.OnUpdateCommand(peak);
    view.OnUpdateCommand(off);
    EXPECT_TRUE(peak.checked);
    EXPECT_FALSE(off.checked);
    view.OnCommand(ID_CROSSHAIR_OFF);
    EXPECT_EQ(view.m_bShowCrossHairs, 0);
    EXPECT_EQ(doc.mode, 1); // Off keeps the document's mode
}

TEST_F(LiveFixture, CommandStatesPerMode) {
    struct Case {
        unsigned id;
        int acqMode;
        bool m2;
        int profileType;
        bool enabled;
    };
    const Case cases[] = {
        {ID_CROSSHAIR_CENTROID, 0, false, 0, true}, {ID_CROSSHAIR_CENTROID, 1, false, 0, false},
        {ID_CROSSHAIR_CENTROID, 0, true, 0, false}, {ID_CROSSHAIR_OFF, 0, false, 1, false},
        {ID_SHOW_BEAMAREA, 1, false, 0, false},     {ID_SHOW_BEAMAREA, 0, true, 0, true},
        {ID_SHOW_ENERGYROI, 0, true, 0, false},     {ID_SHOW_ENERGYROI, 0, false, 1, true},
    };
    for (const Case& c : cases) {
        doc.acqMode = c.acqMode;
        doc.m2 = c.m2;
        doc.profileType = c.profileType;
        CCmdUI ui(c.id);
        EXPECT_TRUE(view.OnUpdateCommand(ui));
        EXPECT_EQ(ui.enabled, c.enabled) << c.id << " mode " << c.acqMode << " m2 " << c.m2;
    }
}

TEST_F(LiveFixture, FitToWindowTurnsAutoPositionOnAndAZoomLeavesIt) {
    view.resize(32, 24);
    view.OnCommand(ID_FIT_TO_WINDOW);
    EXPECT_EQ(view.m_bFitToWindow, 1);
    EXPECT_EQ(view.m_bAutoPosition, 1);
    EXPECT_EQ(view.m_fZoom, 2.0f);
    CCmdUI autoPos(ID_AUTO_POSITION), zoom2(ID_ZOOM_2);
    view.OnUpdateCommand(autoPos);
    view.OnUpdateCommand(zoom2);
    EXPECT_FALSE(autoPos.enabled);
    EXPECT_FALSE(zoom2.checked); // fitted, although the factor is 2
    view.OnCommand(ID_ZOOM_4);
    EXPECT_EQ(view.m_bFitToWindow, 0);
    EXPECT_EQ(view.m_bAutoPosition, 1);
    EXPECT_EQ(view.m_fZoom, 4.0f);
}

} // namespace
