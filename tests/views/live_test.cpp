#include "livefakedoc.h"
#include "viewsection.h"
#include "views/live/liveview.h"
#include "views/common/colormap.h"

#include "framework/commands.h"
#include "framework/zelkdoc.h"
#include "platform/mirovex/vectorpath.h"
#include "support/testsupport.h"

#include <QBuffer>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <string>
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
    // What the window shows: it painted into an image of its drawing area.
    static QImage Shown(CLiveView& v) {
        QImage shown(v.ClientSize(), QImage::Format_RGB32);
        shown.fill(qRgb(1, 2, 3));
        v.render(&shown);
        return shown;
    }
    QRgb Pixel(int x, int y) { return Shown(view).pixel(x, y); }
    // The pixels of `image` that are white (overlays draw in white).
    static std::vector<QPoint> WhitePixels(const QImage& image) {
        std::vector<QPoint> out;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) == qRgb(255, 255, 255)) out.emplace_back(x, y);
        return out;
    }
    std::vector<QPoint> WhitePixels() { return WhitePixels(Shown(view)); }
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

// The colour mapping has vector versions beside the portable one: each maps every count as
// the table of a colour per count does, for every colour scale, for scales that are straight
// lines over each 32 entries but for a few entries and for others (one line too many apart, no
// lines at all, a transparent colour), and for full scales whose divisor is a shift and one
// whose divisor is not, on rows that start anywhere and leave tails.
TEST(LiveColorScales, EveryVersionMapsCountsAsTheCountTableDoes) {
    std::vector<std::uint16_t> counts(65536 + 200);
    for (std::size_t i = 0; i < 65536; ++i) counts[i] = std::uint16_t(i);
    std::uint32_t x = 99;
    for (std::size_t i = 65536; i < counts.size(); ++i)
        counts[i] = std::uint16_t((x = x * 1664525u + 1013904223u) >> 16);
    struct Table {
        std::string name;
        CLiveView::ColorTable colors;
        bool lines; // the scale is mapped by its straight lines
    };
    std::vector<Table> tables;
    for (int palette = 0; palette < PAL_COUNT; ++palette)
        tables.push_back({"palette " + std::to_string(palette), CLiveView::BuildPalette(palette), true});
    // Four entries apart from the lines (the most that are put in one by one), then five.
    CLiveView::ColorTable apart = CLiveView::BuildPalette(PAL_RED);
    for (const int i : {0, 31, 32, 200}) apart[std::size_t(i)] = qRgb(7, 250, 3);
    tables.push_back({"four apart", apart, true});
    apart[77] = qRgb(1, 2, 3);
    tables.push_back({"five apart", apart, false});
    CLiveView::ColorTable noise{};
    for (QRgb& c : noise) c = 0xff000000u | ((x = x * 1664525u + 1013904223u) >> 8);
    tables.push_back({"no lines", noise, false});
    CLiveView::ColorTable clear = CLiveView::BuildPalette(PAL_GRAY);
    clear[9] = qRgba(9, 9, 9, 0);
    tables.push_back({"a transparent colour", clear, false});
    for (const Table& t : tables)
        for (int full : {4095, 255, 1023, 16383, 65535, 2999, 0}) {
            const int divisor = CLiveView::CountDivisor(full);
            std::vector<QRgb> lut;
            CLiveView::BuildCountTable(t.colors, divisor, &lut);
            const livecolor::Scale scale(t.colors, divisor);
            ASSERT_EQ(scale.linear, t.lines) << t.name;
            for (const livecolor::Version v : livecolor::kVersions) {
                if (!livecolor::Runs(v)) continue;
                std::vector<QRgb> out(counts.size());
                livecolor::MapRowWith(v, scale, counts.data(), int(counts.size()), out.data());
                for (std::size_t i = 0; i < counts.size(); ++i)
                    ASSERT_EQ(out[i], lut[counts[i]])
                        << t.name << " full " << full << " version " << livecolor::Name(v) << " count " << counts[i];
                // Short rows at every start, each leaving a different tail after the vectors.
                for (int start = 0; start < 4; ++start)
                    for (int n = 0; n < 140; n += 7) {
                        std::vector<QRgb> row(std::size_t(n) + 1, 0xdeadbeef);
                        livecolor::MapRowWith(v, scale, counts.data() + 65536 + start, n, row.data());
                        for (int i = 0; i < n; ++i)
                            ASSERT_EQ(row[std::size_t(i)], lut[counts[std::size_t(65536 + start + i)]])
                                << t.name << " version " << livecolor::Name(v);
                        ASSERT_EQ(row[std::size_t(n)], 0xdeadbeef) << "wrote past the row";
                    }
            }
        }
}

// A crosshair at an angle, so that its dashed and plain lines leave the window at its edges.
struct SlantedDoc : FakeDoc {
    int GetCrossHairEndPoints(POINT* a, POINT* b, int x, int y, int, int, float angle) override {
        const int dy = angle == 0.0f ? 23 : -61;
        *a = {x - 97, y - dy};
        *b = {x + 97, y + dy};
        return 1;
    }
};

// What the window shows is what the picture of the whole frame showed before: the colour of
// each count from the table of a colour per count, the overlays drawn into it at zoom 1, and
// the window showing it from its scroll origin; at the other zooms the window's stretch of the
// part it converts equals its stretch of the whole picture. For a few frames, colour scales and
// full scales, with the mapping each set of versions this processor runs takes (AVX-512, AVX2
// only, portable only).
TEST(LiveWindow, ShowsWhatTheWholePictureShowed) {
    SlantedDoc doc;
    doc.Resize(150, 70);
    doc.area = {20, 10, 120, 60};
    doc.cross = {40, 22};
    doc.flatTop = true;
    doc.roi = {10, 5, 60, 30};
    CLiveView view;
    view.SetDocument(&doc);
    view.resize(100, 50);
    view.m_bAutoPosition = 0;
    struct Case {
        int palette, full, frame;
    };
    const Case cases[] = {{PAL_RAINBOW, 4095, 0}, {PAL_GRAY, 1023, 1}, {PAL_RED, 4095, 2},
                          {PAL_GREEN, 255, 0},    {PAL_BLUE, 2999, 1}, {PAL_RAINBOW, 65535, 2}};
    for (const vectorpath::Path path : vectorpath::Available()) {
        vectorpath::Limit(path);
        for (const Case& c : cases) {
            doc.maxCount = std::uint16_t(c.full);
            std::uint32_t x = 7u + std::uint32_t(c.frame);
            for (std::size_t i = 0; i < doc.pixels.size(); ++i)
                doc.pixels[i] = c.frame == 0   ? std::uint16_t((x = x * 1664525u + 1013904223u) >> 20)
                                : c.frame == 1 ? std::uint16_t(i * 37 % 4096)
                                               : std::uint16_t(65535 - i);
            view.m_nPalette = c.palette;
            view.CreateImage();
            std::vector<QRgb> lut;
            CLiveView::BuildCountTable(CLiveView::BuildPalette(c.palette), CLiveView::CountDivisor(c.full), &lut);
            QImage old(doc.w, doc.h, QImage::Format_RGB32);
            for (int r = 0; r < doc.h; ++r)
                for (int col = 0; col < doc.w; ++col)
                    old.setPixel(col, r, lut[*doc.GetPixelPtr(true, r, col, nullptr)]);
            const std::string what = "palette " + std::to_string(c.palette) + " full " + std::to_string(c.full) +
                                     " up to " + vectorpath::Name(path);

            view.SetZoom(1.0f);
            // The overlays change between paints (the crosshair moves, the ROI becomes an ellipse,
            // the beam area's outline goes and comes back) and stay between others: no overlay
            // pixel of an earlier paint stays, and none goes missing.
            struct Overlays {
                POINT cross;
                int roiShape, beamArea;
            };
            for (const Overlays o : {Overlays{{40, 22}, 0, 1}, Overlays{{47, 30}, 2, 1}, Overlays{{47, 30}, 2, 0},
                                     Overlays{{40, 22}, 0, 1}})
                for (const QPoint scroll : {QPoint(0, 0), QPoint(37, 11), QPoint(50, 20)}) {
                    const POINT cross = o.cross;
                    doc.cross = cross;
                    doc.roiShape = o.roiShape;
                    view.m_bShowBeamArea = o.beamArea;
                    QImage oldWithOverlays = old.copy();
                    {
                        QPainter p(&oldWithOverlays);
                        view.DrawOverlays(p, 0, 0);
                    }
                    ASSERT_FALSE(LiveFixture::WhitePixels(oldWithOverlays).empty());
                    view.m_nScrollX = scroll.x();
                    view.m_nScrollY = scroll.y();
                    view.RefreshImage();
                    const QImage shown = LiveFixture::Shown(view);
                    const QPoint origin(view.m_nScrollX, view.m_nScrollY);
                    ASSERT_EQ(shown, oldWithOverlays.copy(QRect(origin, shown.size())))
                        << what << " zoom 1 at " << origin.x() << "," << origin.y() << " cross " << cross.x;
                }
            for (const float zoom : {2.0f, 0.5f, 4.0f}) {
                view.SetZoom(zoom);
                view.m_nScrollX = 13;
                view.m_nScrollY = 9;
                view.RefreshImage();
                const QImage part = LiveFixture::Shown(view);
                // The View Finder takes the whole picture: the window then stretches all of it.
                view.OnCommand(ID_VIEW_FINDER);
                ASSERT_TRUE(view.IsViewFinderShown());
                view.RefreshImage();
                ASSERT_EQ(view.GetImage(), old) << what << " zoom " << zoom;
                EXPECT_EQ(LiveFixture::Shown(view), part) << what << " zoom " << zoom;
                view.OnCommand(ID_VIEW_FINDER);
            }
        }
    }
    vectorpath::ForceBaseline(false);
}

// A scroll repaints without a refresh: the window shows the frame at the new origin, not what
// the last refresh left in the picture there.
TEST_F(LiveFixture, AScrollShowsTheFrameAtTheNewOrigin) {
    doc.Resize(120, 90);
    for (std::size_t i = 0; i < doc.pixels.size(); ++i) doc.pixels[i] = std::uint16_t(i * 16 % 4096);
    view.m_bShowCrossHairs = view.m_bShowBeamArea = view.m_bShowEnergyRoi = view.m_bShowSpots = 0;
    view.m_nPalette = PAL_GRAY;
    view.resize(40, 30);
    view.OnMessage(WM_RESETVIEWS, 0, 0);
    for (const float zoom : {1.0f, 2.0f}) {
        view.SetZoom(zoom);
        view.m_nScrollX = view.m_nScrollY = 0;
        view.RefreshImage();
        ASSERT_TRUE(view.HorizontalBar()->isVisibleTo(&view));
        view.HorizontalBar()->setValue(70);
        view.VerticalBar()->setValue(50);
        ASSERT_EQ(view.m_nScrollX, 70);
        const QImage shown = Shown(view);
        const int c = 70, r = 50;
        const int g = (doc.pixels[std::size_t(doc.h - 1 - r) * doc.w + c]) / 16;
        EXPECT_EQ(shown.pixel(0, 0), qRgb(g, g, g)) << zoom;
    }
}

// A document that keeps a record of the rows the window asks for and has no pixels for some.
struct RowsDoc : FakeDoc {
    int missingFrom = 0, missingTo = -1; // rows without pixels
    std::vector<int> asked;
    std::uint16_t* GetPixelPtr(bool current, int row, int col, std::uint16_t* buf) override {
        asked.push_back(row);
        if (row >= missingFrom && row <= missingTo) return nullptr;
        return FakeDoc::GetPixelPtr(current, row, col, buf);
    }
};

// While it maps a row the window asks for the next one ahead: it asks only for rows of the
// frame, down to the frame's last row and the window's, whether it paints the frame straight
// into its own pixels or makes the whole picture, and rows the document has no pixels for show
// the scale's first colour, the others their counts.
TEST(LiveWindow, AsksOnlyForTheFramesRowsAndShowsRowsWithoutPixelsInTheFirstColour) {
    RowsDoc doc;
    doc.Resize(40, 30);
    for (std::size_t i = 0; i < doc.pixels.size(); ++i) doc.pixels[i] = std::uint16_t(16 * (1 + i % 200));
    doc.missingFrom = 12;
    doc.missingTo = 14;
    CLiveView view;
    view.SetDocument(&doc);
    view.m_bAutoPosition = 0;
    view.m_bShowCrossHairs = view.m_bShowBeamArea = view.m_bShowEnergyRoi = view.m_bShowSpots = 0;
    view.m_nPalette = PAL_GRAY;
    view.CreateImage();
    struct Case {
        QSize window;
        QPoint scroll;
        bool wholePicture;
    };
    const Case cases[] = {
        {{40, 30}, {0, 0}, false}, {{25, 20}, {15, 10}, false}, {{25, 20}, {15, 10}, true}, {{40, 30}, {0, 0}, true}};
    for (const Case& c : cases) {
        view.resize(c.window);
        view.SetZoom(1.0f);
        if (c.wholePicture != view.IsViewFinderShown()) view.OnCommand(ID_VIEW_FINDER);
        view.m_nScrollX = c.scroll.x();
        view.m_nScrollY = c.scroll.y();
        doc.asked.clear();
        view.RefreshImage();
        const QImage shown = LiveFixture::Shown(view);
        ASSERT_FALSE(doc.asked.empty());
        for (const int row : doc.asked) ASSERT_TRUE(row >= 0 && row < doc.h) << row;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const int row = y + view.m_nScrollY, col = x + view.m_nScrollX;
                const bool missing = row >= doc.missingFrom && row <= doc.missingTo;
                const int g = missing ? 0 : doc.pixels[std::size_t(doc.h - 1 - row) * doc.w + col] / 16;
                ASSERT_EQ(shown.pixel(x, y), qRgb(g, g, g))
                    << x << "," << y << " whole picture " << c.wholePicture << " at " << c.scroll.x();
            }
    }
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
        const QImage shown = Shown(v);
        for (int y = 0; y < doc2.h; ++y)
            for (int x = 0; x < doc2.w; ++x)
                ASSERT_EQ(shown.pixel(x, y), qRgb(0, 0, 0)) << c.what << " " << x << "," << y;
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
    EXPECT_TRUE(WhitePixels(view.GetImage()).empty());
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

TEST_F(LiveFixture, TheRightButtonMenuSetsItsOwnStatesWhereTheMenuBarDiffers) {
    struct Case {
        bool m2;
        bool viewFinder;
        std::vector<std::pair<unsigned, bool>> enabled; // id, enabled in the right-button menu
    };
    const Case cases[] = {
        {true, false, {{ID_SHOW_BEAMAREA, false}, {ID_SET_BEAMAREA, false}, {ID_TIMING, true}, {ID_VIEW_FINDER, true}}},
        {false, true, {{ID_SHOW_BEAMAREA, true}, {ID_SET_BEAMAREA, true}, {ID_TIMING, true}, {ID_VIEW_FINDER, true}}},
    };
    for (const Case& c : cases) {
        doc.m2 = c.m2;
        view.m_bShowBeamArea = 1;
        if (c.viewFinder != view.IsViewFinderShown()) view.OnCommand(ID_VIEW_FINDER);
        std::unique_ptr<QMenu> menu(view.CreateViewContextMenu(nullptr));
        for (const auto& [id, enabled] : c.enabled) {
            QAction* a = nullptr;
            for (QAction* x : menu->actions())
                if (x->data().toUInt() == id) a = x;
            ASSERT_NE(a, nullptr) << id;
            EXPECT_EQ(a->isEnabled(), enabled) << id << " m2 " << c.m2;
            // Timing and View Finder stand as in the menu resource (the finder is shown in the
            // second case); the beam area is ticked only where it can be changed.
            const bool ticked = id == ID_SHOW_BEAMAREA && enabled;
            EXPECT_TRUE(id == ID_SET_BEAMAREA || a->isChecked() == ticked) << id;
        }
        // The menu bar keeps its own: Beam Area can be shown in beam-propagation mode there.
        CCmdUI beamArea(ID_SHOW_BEAMAREA);
        view.OnUpdateCommand(beamArea);
        EXPECT_TRUE(beamArea.enabled);
    }
    if (view.IsViewFinderShown()) view.OnCommand(ID_VIEW_FINDER);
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
