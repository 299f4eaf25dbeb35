#include "viewsection.h"
#include "views/common/directpaint.h"
#include "views/profile/profileview.h"

#include "framework/commands.h"
#include "framework/viewframe.h"
#include "framework/windowtimers.h"
#include "framework/zelkdoc.h"
#include "support/testsupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QThread>
#include <QPalette>
#include <QScreen>
#include <QWindow>
#include <QRandomGenerator>
#include <QToolBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

// A document with two given profiles, and the calls the profile window makes of it.
class ProfileDoc : public CZelkDoc {
public:
    std::vector<std::int16_t> profile[2];
    std::vector<std::int16_t> fit[2];
    float stepUm[2] = {1.0f, 1.0f};
    std::uint16_t center[2] = {0, 0};
    int gaussFit = 0;
    int type = 0;
    bool elliptic = false;
    bool camera = true;
    std::vector<int> typesSet;
    std::vector<unsigned> intervals;
    int clipAdds = 0, clipRemoves = 0;

    void OnCollectTick() override {}
    std::intptr_t OnAcquisitionTick(std::uintptr_t, std::intptr_t) override { return 0; }
    void AutoFind() override {}
    bool CheckCameraPresent() override { return camera; }
    std::uint16_t GetMaxUpdateRate() override { return 10; }
    std::uint16_t GetMaxCount() override { return 4095; }
    std::int16_t GetMinCount() override { return 0; }
    std::int16_t GetPeakValue() override { return 4000; }
    std::int16_t GetPeakValueAxis(int) override { return 2000; }
    float GetCentroidUm(int axis) override { return axis == 0 ? 12.345f : -6.5f; }
    std::int16_t* GetProfile(int axis) override { return profile[axis].empty() ? nullptr : profile[axis].data(); }
    std::uint16_t GetProfileLength(int axis) override { return static_cast<std::uint16_t>(profile[axis].size()); }
    std::uint16_t GetProfileSpanUm(int axis) override {
        return static_cast<std::uint16_t>(stepUm[axis] * float(profile[axis].size()));
    }
    float GetProfileStepUm(int axis) override { return stepUm[axis]; }
    std::uint16_t GetProfileCenter(int axis) override { return center[axis]; }
    bool GetGaussFitProfile(int axis, std::int16_t* dest, int n) override {
        if (gaussFit != 1 || fit[axis].empty()) return false;
        std::memcpy(dest, fit[axis].data(), sizeof(std::int16_t) * std::min<std::size_t>(n, fit[axis].size()));
        return true;
    }
    int GetGaussianFit() override { return gaussFit; }
    int GetProfileType() override { return type; }
    void SetProfileType(int t) override {
        typesSet.push_back(t);
        type = t;
    }
    bool GetEllipticAnalysis() override { return elliptic; }
    bool IsImageDocument() override { return true; }
    bool RegisterUpdateClient(bool enabled, unsigned ms, CZelkView* view) override {
        intervals.push_back(ms);
        return CZelkDoc::RegisterUpdateClient(enabled, ms, view);
    }
    void AddClipLevel(std::uint16_t, std::uintptr_t) override { ++clipAdds; }
    void RemoveClipLevel(std::uint16_t, std::uintptr_t) override { ++clipRemoves; }
};

// Message boxes hold the document's updates on a main-window timer.
struct NoTimers : CWindowTimers {
    NoTimers() { SetMain(this); }
    ~NoTimers() override { SetMain(nullptr); }
    bool SetTimer(unsigned, unsigned) override { return true; }
    void KillTimer(unsigned) override {}
};

// A profile window on its document, laid out and drawn at a fixed size.
struct Window {
    NoTimers timers;
    ProfileDoc doc;
    CPrflView* view = new CPrflView;
    Window() {
        RegisterProfileCommands();
        view->SetDocument(&doc);
        doc.AddView(view);
        view->resize(400, 300);
        view->show();
        view->OnInitialUpdate();
    }
    ~Window() { delete view; }
};

// The saved section: header (6), the view base's block (6 + 60), the profile block (6 + 48).
constexpr qsizetype kProfileBlock = 6 + 6 + 60;

using viewsection::Load;
using viewsection::Save;

QByteArray Block(const QByteArray& payload, int crcDelta = 0) {
    const auto crc = static_cast<std::uint16_t>(
        CDataCrc16::CalcCrc16(payload.constData(), static_cast<std::size_t>(payload.size())) + crcDelta);
    QByteArray b;
    for (std::uint16_t v : {std::uint16_t{12}, static_cast<std::uint16_t>(payload.size()), crc}) {
        b += static_cast<char>(v & 0xFF);
        b += static_cast<char>(v >> 8);
    }
    return b + payload;
}

// The topmost pixel of `color` inside the plot frame of panel `i`, or (-1, -1).
QPoint TopmostPixel(const CPrflView& v, int i, QRgb color) {
    const QImage& img = v.PanelImage(i);
    for (int y = v.BottomMargin() + 1; y < v.PlotBottom() - 1; ++y)
        for (int x = v.LeftMargin() + 1; x < v.LeftMargin() + v.PlotWidth() - 1; ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF)) return {x, y};
    return {-1, -1};
}

} // namespace

TEST(ProfileRecord, StoredBytesRoundTripAndDamagedBlocks) {
    Window w;
    w.view->m_nRateCount = 7;
    w.view->m_nRateUnit = 1;
    w.view->m_bFit = 1;
    w.view->m_bLogScale = 1;
    // Reserved fields are written with their fixed values whatever the view holds.
    w.view->m_nReserved1 = 99;
    w.view->m_dReserved = 3.5;
    const QByteArray section = Save(*w.view);
    ASSERT_EQ(section.size(), kProfileBlock + 6 + 48);
    const QByteArray payload = section.mid(kProfileBlock + 6);
    EXPECT_EQ(section.mid(kProfileBlock, 6), Block(payload).left(6));
    QByteArray expected(48, '\0');
    expected[0] = 7;
    expected[2] = 1;
    expected[4] = 1;
    expected[8] = 1;
    expected[16] = 1;
    expected[20] = 0; // span 0: the document's profiles are empty
    expected[32] = 1;
    EXPECT_EQ(payload.toHex(' '), expected.toHex(' '));

    Window back;
    ASSERT_TRUE(Load(*back.view, section));
    EXPECT_EQ(back.view->m_nRateCount, 7);
    EXPECT_EQ(back.view->m_nRateUnit, 1);
    EXPECT_EQ(back.view->m_bFit, 1);
    EXPECT_EQ(back.view->m_bLogScale, 1);

    // A shorter block from an older file leaves the tail; a damaged one changes nothing and
    // fails the read.
    struct Case {
        QByteArray block;
        bool ok;
        int logScale;
    };
    const Case cases[] = {
        {Block(payload.left(16)), true, 0},
        {Block(payload, 1), false, 0},
        {Block(payload).left(30), false, 0},
    };
    for (const Case& c : cases) {
        Window t;
        ASSERT_EQ(t.view->m_bLogScale, 0);
        EXPECT_EQ(Load(*t.view, section.left(kProfileBlock) + c.block), c.ok);
        EXPECT_EQ(t.view->m_bLogScale, c.logScale);
        EXPECT_EQ(t.view->m_bFit, c.ok ? 1 : 0);
    }
}

TEST(ProfileCollection, RateFromTheRecordAndNoClipLevels) {
    Window w;
    w.view->m_nRateCount = 4;
    w.view->m_nRateUnit = 0;
    // Global collection switched on: the window collects at its own rate, 4 per second.
    w.doc.SetGlobalDataCollection(true);
    EXPECT_EQ(w.view->m_bCollect, 1);
    ASSERT_EQ(w.doc.intervals, std::vector<unsigned>{250});
    EXPECT_EQ(w.doc.GetUpdateClientCount(), 1);
    // A rate the record cannot give (unit 3) registers nothing.
    w.view->m_nRateUnit = 3;
    w.view->ApplyCollection();
    EXPECT_EQ(w.doc.GetUpdateClientCount(), 0);
    // Settings changed: the view stops collecting and its rate is kept within the maximum.
    w.view->m_nRateUnit = 0;
    w.view->m_nRateCount = 50;
    w.view->OnMessage(WM_SETTINGSCHANGED, 0, 0);
    EXPECT_EQ(w.view->m_bCollect, 0);
    EXPECT_EQ(w.view->m_nRateCount, 10);
    // A refused registration clears the collect flag.
    w.doc.camera = false;
    w.view->OnCommand(ID_DATA_COLLECTION);
    EXPECT_EQ(w.view->m_bCollect, 0);
    // The window shows profiles only: it takes no clip levels of the document.
    EXPECT_EQ(w.doc.clipAdds + w.doc.clipRemoves, 0);
}

TEST(ProfileExport, HeaderAndOneLinePerSampleOfTheLongerProfile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("before");
    }
    Window w;
    w.doc.profile[0] = {1, -2, 300, 4, 5};
    w.doc.profile[1] = {10, 20, 30};
    ASSERT_TRUE(w.view->ExportText(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("before\r\nProfile view data:\r\nCentroidPosition1: 12.35\r\n"
                                      "CentroidPosition2: -6.50\r\nPeakIrradiance: 4000.00\r\n"
                                      "1,10\r\n-2,20\r\n300,30\r\n4,\r\n"));

    // No extension: nothing is written. A file that cannot be opened is reported.
    vantrel::test::ScriptedMessageBoxes boxes;
    EXPECT_FALSE(w.view->ExportText(dir.filePath(QStringLiteral("a.b/noext"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("a.b/noext"))));
    EXPECT_TRUE(boxes.calls.empty());
    EXPECT_FALSE(w.view->ExportText(dir.filePath(QStringLiteral("missing/out.txt"))));
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].text, QStringLiteral("Could not save file\nNo such file or directory"));
    EXPECT_EQ(boxes.calls[0].caption, QStringLiteral("File Error"));
}

TEST(ProfileDrawing, PeaksLandAtTheirSampleOnOneSharedScale) {
    Window w;
    // Axis 0 has 100 samples, axis 1 only 50: both panels scale to 100 samples.
    w.doc.profile[0].assign(100, 0);
    w.doc.profile[1].assign(50, 0);
    w.doc.profile[0][60] = 3000;
    w.doc.profile[1][30] = 3000;
    for (bool log : {false, true}) {
        w.view->m_bLogScale = log ? 1 : 0;
        w.view->OnMessage(WM_NEWDATA, 2, 0);
        const int lm = w.view->LeftMargin(), pw = w.view->PlotWidth();
        const QPoint peak0 = TopmostPixel(*w.view, 0, qRgb(0, 0, 0));
        const QPoint peak1 = TopmostPixel(*w.view, 1, qRgb(0, 0, 0));
        EXPECT_NEAR(peak0.x(), lm + 60 * pw / 100, 1) << log;
        EXPECT_NEAR(peak1.x(), lm + 30 * pw / 100, 1) << log;
        // 3000 counts: at 3000 / 4096 of the plot's height in the linear scale (full scale
        // 4095 counts, baseline 0), at log10(3000) of four decades in the logarithmic one.
        const int pb = w.view->PlotBottom(), h = pb - w.view->BottomMargin();
        const int y = log ? int(pb - h * std::log10(3000.0) / 4) : pb - 1 - int(std::lround(3000.0 * h / 4096));
        EXPECT_NEAR(peak0.y(), y, 1) << log;
    }
    // The fit curve is drawn only with the document's fit on and the window's Fit set.
    w.view->m_bLogScale = 0;
    w.doc.fit[0].assign(100, 0);
    w.doc.fit[0][20] = 2000;
    w.doc.fit[1].assign(50, 0);
    for (int docFit : {0, 1}) {
        for (int viewFit : {0, 1}) {
            w.doc.gaussFit = docFit;
            w.view->m_bFit = viewFit;
            w.view->Redraw();
            const QPoint blue = TopmostPixel(*w.view, 0, qRgb(0, 0, 255));
            if (docFit && viewFit) {
                EXPECT_NEAR(blue.x(), w.view->LeftMargin() + 20 * w.view->PlotWidth() / 100, 1);
            } else {
                EXPECT_EQ(blue, QPoint(-1, -1)) << docFit << viewFit;
            }
        }
    }
}

TEST(ProfileDrawing, PanelsFillTheWindowBelowTheStripsAtEveryRatio) {
    Window w;
    w.view->resize(301, 211);
    // The pictures hold the device's pixels: a window pixel is `ratio` of them each way.
    const qreal ratio = w.view->devicePixelRatioF();
    // 201 rows below the strip: two panels of 100, each one taller for the odd row.
    EXPECT_EQ(w.view->PanelRect(0).top, 10);
    EXPECT_EQ(w.view->PanelRect(0).bottom, 111);
    EXPECT_EQ(w.view->PanelRect(1).top, 110);
    EXPECT_EQ(w.view->PanelRect(1).bottom, 211);
    EXPECT_EQ(w.view->PanelImage(0).size(), QSize(int(std::ceil(291 * ratio)), int(std::ceil(101 * ratio))));
    EXPECT_EQ(w.view->PanelImage(0).devicePixelRatio(), ratio);
    EXPECT_EQ(w.view->PlotWidth(), 291 - w.view->LeftMargin());
    EXPECT_EQ(w.view->PlotBottom(), 101 - w.view->BottomMargin());
}

TEST(ProfileAxes, TickStepsFirstTicksAndValueLabels) {
    struct Step {
        int span;
        bool halve;
        int span0, span1;
        int step;
    };
    const Step steps[] = {
        {5, false, 5, 5, 1},      {50, false, 50, 50, 8},   {51, false, 51, 51, 10}, {199, false, 0, 0, 20},
        {200, false, 0, 0, 50},   {499, false, 0, 0, 50},   {500, false, 0, 0, 100}, {4999, false, 0, 0, 800},
        {5000, false, 0, 0, 500}, {300, true, 300, 40, 25}, // halved: the step reaches the shorter span
        {8, true, 8, 1, 1},                                 // a 1 µm step stays 1 µm
    };
    for (const Step& s : steps) EXPECT_EQ(profileaxis::TickStep(s.span, s.halve, s.span0, s.span1), s.step) << s.span;

    // A narrow plot: the step grows until a label fits between two ticks, never past the span.
    struct Room {
        int step, span, plotPx, labelPx, expected;
    };
    const Room rooms[] = {
        {100, 2000, 800, 30, 100}, // 40 px per tick: room enough
        {100, 2000, 150, 40, 800}, // 7.5 px per tick, then 15, 30, 60
        {100, 1900, 60, 500, 1600}, {1, 50, 400, 5, 1}, {100, 2000, 0, 40, 100},
    };
    for (const Room& r : rooms) {
        const int step = profileaxis::StepWithRoom(r.step, r.span, r.plotPx, r.labelPx);
        EXPECT_EQ(step, r.expected) << r.plotPx << " px";
        if (r.plotPx > 0 && step * 2 <= r.span) {
            EXPECT_GE(double(step) * r.plotPx / r.span, r.labelPx);
        }
    }

    // Ticks are labelled from the centroid: first sample at -37 µm, step 10 → first tick 7 µm
    // in, labelled -30.
    struct First {
        int o, g, t;
    };
    const First firsts[] = {{-37, 10, 7}, {37, 10, 3}, {0, 10, 0}, {-40, 10, 0}, {-5, 1, 0}};
    for (const First& f : firsts) {
        EXPECT_EQ(profileaxis::FirstTick(f.o, f.g), f.t) << f.o;
        EXPECT_EQ((f.o + f.t) % f.g, 0);
    }

    EXPECT_EQ(profileaxis::ValueLabels(false, 4095), QStringList({"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}));
    EXPECT_EQ(profileaxis::ValueLabels(true, 4095), QStringList({"10^0", "10^1", "10^2", "10^3", "10^4"}));
    EXPECT_EQ(profileaxis::ValueLabels(true, 0), QStringList({"10^0", "10^1"}));
}

TEST(ProfileOptions, MenuStatesAndCommands) {
    struct Row {
        int gaussFit, type, log, normalize, fit;
        bool fitEnabled, fitChecked, normEnabled, normChecked;
    };
    const Row rows[] = {
        {1, 0, 0, 1, 1, true, true, true, true},
        {0, 0, 0, 0, 1, false, true, true, false},
        {2, 0, 1, 1, 0, false, false, false, false}, // logarithmic: Normalize greyed, unchecked
        {1, 1, 0, 0, 0, true, false, false, true},   // slit: Normalize greyed, checked
    };
    for (const Row& r : rows) {
        Window w;
        w.doc.gaussFit = r.gaussFit;
        w.doc.type = r.type;
        w.view->m_bLogScale = r.log;
        w.view->m_bNormalize = r.normalize;
        w.view->m_bFit = r.fit;
        std::unique_ptr<QMenu> menu(w.view->CreateContextMenu(nullptr));
        std::map<unsigned, QAction*> byId;
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) byId[a->data().toUInt()] = a;
        ASSERT_EQ(byId.size(), 8u);
        EXPECT_EQ(byId[ID_PROFILE_FIT]->isEnabled(), r.fitEnabled);
        EXPECT_EQ(byId[ID_PROFILE_FIT]->isChecked(), r.fitChecked);
        EXPECT_EQ(byId[ID_PROFILE_NORMALIZE]->isEnabled(), r.normEnabled);
        EXPECT_EQ(byId[ID_PROFILE_NORMALIZE]->isChecked(), r.normChecked);
        EXPECT_EQ(byId[ID_PROFILE_PINHOLE]->isChecked(), r.type == 0);
        EXPECT_EQ(byId[ID_PROFILE_SLIT]->isChecked(), r.type == 1);
        EXPECT_EQ(byId[ID_SCALE_LINEAR]->isChecked(), r.log == 0);
        EXPECT_EQ(byId[ID_SCALE_LOG]->isChecked(), r.log == 1);
        EXPECT_FALSE(byId[ID_DATA_COLLECTION]->isEnabled()); // global collection is off
        EXPECT_EQ(byId[ID_PROFILE_NORMALIZE]->text(), QStringLiteral("&Normalize"));
        EXPECT_EQ(byId[ID_SCALE_LOG]->text(), QStringLiteral("Lo&garithmic"));
    }

    Window w;
    std::unique_ptr<QMenu> menu(w.view->CreateContextMenu(nullptr));
    for (QAction* a : menu->actions())
        if (a->data().toUInt() == ID_PROFILE_SLIT) a->trigger();
    EXPECT_EQ(w.doc.typesSet, std::vector<int>{1});
    w.view->OnCommand(ID_PROFILE_PINHOLE);
    w.view->OnCommand(ID_PROFILE_FIT);
    w.view->OnCommand(ID_SCALE_LOG);
    EXPECT_EQ(w.doc.typesSet, (std::vector<int>{1, 0}));
    EXPECT_EQ(w.view->m_bFit, 1);
    EXPECT_EQ(w.view->m_bLogScale, 1);
}

TEST(ProfileOptions, LocalToolBarFollowsTheWindowsStates) {
    RegisterProfileCommands();
    NoTimers timers;
    ProfileDoc doc;
    auto* view = new CPrflView;
    view->SetDocument(&doc);
    doc.AddView(view);
    CViewFrame frame(view);
    view->OnInitialUpdate();
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Profile - Quorial Inc."));
    ASSERT_NE(frame.GetLocalToolBar(), nullptr);
    std::vector<unsigned> ids;
    std::map<unsigned, QAction*> byId;
    for (QAction* a : frame.GetLocalToolBar()->actions()) {
        ids.push_back(a->isSeparator() ? 0 : a->data().toUInt());
        if (!a->isSeparator()) byId[a->data().toUInt()] = a;
    }
    EXPECT_EQ(
        ids, (std::vector<unsigned>{ID_START_COLLECTION, ID_STOP_COLLECTION, 0, ID_PROFILE_FIT, ID_PROFILE_NORMALIZE}));
    EXPECT_FALSE(byId[ID_PROFILE_FIT]->isEnabled());
    doc.gaussFit = 1;
    byId[ID_PROFILE_NORMALIZE]->trigger();
    EXPECT_EQ(view->m_bNormalize, 1);
    EXPECT_TRUE(byId[ID_PROFILE_FIT]->isEnabled());
    EXPECT_TRUE(byId[ID_PROFILE_NORMALIZE]->isChecked());
    view->OnCommand(ID_SCALE_LOG);
    EXPECT_FALSE(byId[ID_PROFILE_NORMALIZE]->isEnabled());
    EXPECT_FALSE(byId[ID_PROFILE_NORMALIZE]->isChecked());
}

TEST(ProfileDrawing, PositionTicksCountFromTheCentroid) {
    Window w;
    // 100 samples of 1 µm, centroid at sample 37: ticks every 10 µm from the centroid, so the
    // first grid line stands 7 µm in. A span of 4 µm or less draws none.
    w.doc.profile[0].assign(100, 0);
    w.doc.profile[1].assign(100, 0);
    w.doc.center[0] = 37;
    for (float step : {1.0f, 0.04f}) {
        w.doc.stepUm[0] = w.doc.stepUm[1] = step;
        w.view->OnMessage(WM_NEWDATA, 2, 0);
        const int lm = w.view->LeftMargin(), pw = w.view->PlotWidth(), pb = w.view->PlotBottom();
        // Halfway up: clear of the ticks and between the value grid lines.
        const int row = pb - (pb - w.view->BottomMargin()) / 2;
        std::vector<int> gray, expected;
        for (int x = lm + 1; x < lm + pw - 1; ++x)
            if ((w.view->PanelImage(0).pixel(x, row) & 0xFFFFFF) == 0xC0C0C0) gray.push_back(x);
        if (step == 1.0f)
            for (int t = 7; t <= 97; t += 10) expected.push_back(lm + int(std::lround(t * double(pw) / 100)));
        EXPECT_EQ(gray, expected) << step;
    }
}

namespace {
// `text` drawn in `font` with its top-left corner at (0, 0) on white, with room around it.
QImage InkOnWhite(const QFont& font, const QString& text) {
    const QFontMetrics fm(font);
    QImage ink(fm.horizontalAdvance(text) + 8, fm.height() + 4, QImage::Format_RGB32);
    ink.fill(Qt::white);
    QPainter q(&ink);
    q.setFont(font);
    q.drawText(0, fm.ascent(), text);
    return ink;
}
} // namespace

TEST(ProfileDrawing, TheLastPositionLabelIsNotCutOffAtThePanelsEdge) {
    Window w;
    // Ticks every 10 µm from the centroid at sample 37: the last, "60", stands 3 µm from the
    // right edge, where the label would run out of the panel.
    w.doc.profile[0].assign(100, 0);
    w.doc.profile[1].assign(100, 0);
    w.doc.center[0] = 37;
    w.doc.stepUm[0] = w.doc.stepUm[1] = 1.0f;
    w.view->OnMessage(WM_NEWDATA, 2, 0);
    const QImage& panel = w.view->PanelImage(0);
    QFont font(QStringLiteral("Small Fonts"));
    font.setPixelSize(10);
    font.setWeight(QFont::Bold);
    const QFontMetrics fm(font);
    // The pixels of the labels as drawn whole on white.
    int whole = 0;
    for (int label = -30; label <= 60; label += 10) {
        const QString text = QString::number(label);
        const QImage ink = InkOnWhite(font, text);
        for (int y = 0; y < ink.height(); ++y)
            for (int x = 0; x < ink.width(); ++x) whole += ink.pixel(x, y) != qRgb(255, 255, 255);
    }
    // The band under the plot that holds the labels, right of the value labels.
    int shown = 0;
    const int top = w.view->PlotBottom();
    for (int y = top; y < std::min(panel.height(), top + fm.height() + 2); ++y)
        for (int x = w.view->LeftMargin(); x < panel.width(); ++x) shown += (panel.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
    EXPECT_EQ(shown, whole);
}

namespace {

// A panel drawn the direct way, every part with the painter in the plot's order (frame, value
// axis, profile, position axis, fit): what the window showed before its fixed parts were kept.
QImage PaintedPanel(const CPrflView& v, ProfileDoc& doc, int axis) {
    QImage image = v.PanelImage(axis).copy();
    image.fill(Qt::white);
    QPainter p(&image);
    QFont font(QStringLiteral("Small Fonts")), titleFont(QStringLiteral("Arial"));
    font.setPixelSize(10);
    font.setWeight(QFont::Bold);
    titleFont.setPixelSize(15);
    titleFont.setWeight(QFont::Bold);
    const QFontMetrics fm(font);
    const auto textAt = [&](int x, int y, const QString& t) { p.drawText(x, y + QFontMetrics(p.font()).ascent(), t); };
    const int lm = v.LeftMargin(), pb = v.PlotBottom(), pw = v.PlotWidth(), bm = v.BottomMargin();
    const int N = std::max(doc.GetProfileLength(0), doc.GetProfileLength(1));
    const bool log = v.m_bLogScale != 0;
    const QPen black(Qt::black, 0), grid(QColor(192, 192, 192), 0);
    const auto curve = [&](const std::int16_t* values, int n) {
        QPolygon points(n);
        const int baseline = doc.GetBaseline(axis);
        if (!log) {
            int r = doc.GetProfileType() == 1 ? doc.GetMaxCount()
                    : v.m_bNormalize          ? doc.GetPeakValueAxis(axis) - baseline
                                              : doc.GetMaxCount() - baseline;
            r = std::max(r, 1);
            const double sx = double(pw) / N, sy = double(pb - bm) / (r + 1);
            for (int i = 0; i < n; ++i)
                points[i] = QPoint(lm + int(std::lround(i * sx)),
                                   pb - 1 - int(std::lround(std::clamp<int>(values[i], 0, r - 1) * sy)));
        } else {
            const int d = int(std::ceil(std::log10(double(std::max(doc.GetMaxCount() - baseline, 1)))));
            for (int i = 0; i < n; ++i) {
                int y = pb;
                if (values[i] >= 1 && d > 0)
                    y = int(pb - (pb - bm) * std::log10(std::min<double>(values[i], std::pow(10.0, d) - 1)) / d);
                points[i] = QPoint(int(double(i) * pw / N + lm), y);
            }
        }
        p.drawPolyline(points);
    };
    p.setPen(black);
    p.setBrush(Qt::white);
    p.drawRect(lm, bm, pw - 1, pb - bm - 1);
    p.setBrush(Qt::NoBrush);
    p.setFont(font);
    const QStringList labels = profileaxis::ValueLabels(log, doc.GetMaxCount() - doc.GetMinCount());
    const int d = int(labels.size()) - 1, step = (pb - bm) / d;
    for (int k = 0; k <= d; ++k) {
        const int y = pb - k * step;
        p.setPen(black);
        textAt(0, k == 0 ? pb - bm / 5 : y - (log ? bm / d : bm / 5), labels[k]);
        if (k == 0) continue;
        if (k < d) p.drawLine(lm - lm / 5, y, lm, y);
        if (k < d || log) {
            p.setPen(grid);
            p.drawLine(lm, y, lm + pw, y);
        }
    }
    const int n = doc.GetProfileLength(axis);
    p.setPen(black);
    if (n > 0) curve(doc.GetProfile(axis), n);
    const int s = v.m_nSpanUm;
    if (s > 4) {
        const auto X = [&](int t) { return lm + int(std::lround(double(t) * pw / s)); };
        const auto Y = [&](int y) { return pb - 1 - y; };
        const int o = int(doc.GetProfileStepUm(axis) * -float(doc.GetProfileCenter(axis)));
        const int labelPx =
            std::max(fm.horizontalAdvance(QString::number(o)), fm.horizontalAdvance(QString::number(o + s))) +
            fm.horizontalAdvance(QStringLiteral("00"));
        const int g = profileaxis::StepWithRoom(
            profileaxis::TickStep(s, doc.GetProfileLength(0) > 0 && doc.GetProfileLength(1) > 0,
                                  doc.GetProfileSpanUm(0), doc.GetProfileSpanUm(1)),
            s, pw, labelPx);
        int t = profileaxis::FirstTick(o, g), label = o + t;
        for (; t <= s; t += g, label += g) {
            p.setPen(grid);
            p.drawLine(X(t), Y(0), X(t), Y(pb - bm));
            p.setPen(black);
            p.drawLine(X(t), Y(0), X(t), Y(lm / 5));
            // A label near the right edge ends a pixel inside it, clear of its glyphs' edges.
            const QString text = QString::number(label);
            const QImage ink = InkOnWhite(font, text);
            int inkRight = 0;
            for (int y = 0; y < ink.height(); ++y)
                for (int x = 0; x < ink.width(); ++x)
                    if (ink.pixel(x, y) != qRgb(255, 255, 255)) inkRight = std::max(inkRight, x);
            textAt(std::max(0, std::min(X(t), lm + pw - (inkRight + 2))), Y(-1), text);
        }
        p.setFont(titleFont);
        textAt(X(0), Y(pb),
               doc.elliptic ? (axis == 0 ? QStringLiteral("Major axis") : QStringLiteral("Minor axis"))
                            : (axis == 0 ? QStringLiteral("Horizontal axis") : QStringLiteral("Vertical axis")));
    }
    if (v.m_bFit && n > 0) {
        std::vector<std::int16_t> fit(std::size_t(n) + 1, 0);
        if (doc.GetGaussFitProfile(axis, fit.data(), n)) {
            p.setPen(QPen(QColor(0, 0, 255), 0));
            curve(fit.data(), n);
        }
    }
    return image;
}

// The pixels where two pictures differ.
std::vector<QPoint> Differences(const QImage& a, const QImage& b) {
    std::vector<QPoint> out;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF)) out.emplace_back(x, y);
    return out;
}

// A beam's profile of `n` samples: a Gaussian of `peak` counts on noise, centred at `centre`.
std::vector<std::int16_t> BeamProfile(int n, double centre, double peak, std::uint32_t seed) {
    QRandomGenerator rng(seed);
    std::vector<std::int16_t> v(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        const double x = (i - centre) / (n / 8.0);
        v[std::size_t(i)] = std::int16_t(peak * std::exp(-x * x / 2) + rng.bounded(40) - 10);
    }
    return v;
}

} // namespace

TEST(ProfileDrawing, CurvePixelsAreThoseThePainterSets) {
    // Polylines of every kind of step: flat, steep, both directions, turns, repeated points,
    // and the sampled beams the window draws, each against the painter's own one-pixel line.
    std::vector<std::vector<QPoint>> lines = {
        {{5, 5}, {60, 5}},
        {{5, 5}, {5, 60}},
        {{60, 60}, {5, 5}},
        {{5, 40}, {30, 10}, {31, 50}, {70, 48}, {70, 20}, {10, 20}},
        {{10, 10}, {10, 10}, {20, 15}, {20, 15}, {25, 70}},
        {{3, 3}, {4, 70}, {5, 3}, {6, 70}, {90, 71}},
    };
    QRandomGenerator rng(7);
    for (int k = 0; k < 40; ++k) {
        std::vector<QPoint> line;
        const int n = 2 + int(rng.bounded(60));
        for (int i = 0; i < n; ++i) line.emplace_back(int(rng.bounded(100)), int(rng.bounded(80)));
        lines.push_back(line);
    }
    for (int n : {50, 400, 1500}) {
        const std::vector<std::int16_t> beam = BeamProfile(n, n * 0.45, 3000, std::uint32_t(n));
        std::vector<QPoint> line;
        for (int i = 0; i < n; ++i) line.emplace_back(int(std::lround(i * 95.0 / n)), 75 - beam[std::size_t(i)] / 45);
        lines.push_back(line);
    }
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const std::vector<QPoint>& line = lines[k];
        QImage painted(100, 80, QImage::Format_RGB32);
        painted.fill(Qt::white);
        {
            QPainter p(&painted);
            p.setPen(QPen(Qt::black, 0));
            p.drawPolyline(line.data(), int(line.size()));
        }
        QImage ours(100, 80, QImage::Format_RGB32);
        ours.fill(Qt::white);
        profilecurve::Rasterize(line.data(), int(line.size()), [&](int x, int y) {
            if (x >= 0 && y >= 0 && x < 100 && y < 80) ours.setPixel(x, y, qRgb(0, 0, 0));
        });
        EXPECT_TRUE(Differences(painted, ours).empty()) << "line " << k << ": " << Differences(painted, ours).size();
    }
}

TEST(ProfileDrawing, PointsRoundAsTheLibraryRounds) {
    // Halves of either sign, the doubles next to them, whole numbers, and the products of
    // sample indices and scales that the curves' points are made of.
    std::vector<double> values = {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, 1e9 + 0.5, -1e9 - 0.5, 7.0, -7.0};
    for (double v : {0.5, 1.5, 2.5, 1e9 + 0.5}) {
        values.push_back(std::nextafter(v, 0.0));
        values.push_back(std::nextafter(v, 1e10));
        values.push_back(-std::nextafter(v, 0.0));
    }
    for (int n : {300, 352, 1000, 1392})
        for (int pw : {723, 690, 1000})
            for (int i = 0; i < n; ++i) values.push_back(i * (double(pw) / n));
    for (double v : values) EXPECT_EQ(profilecurve::RoundHalfAway(v), std::lround(v)) << v;
}

TEST(ProfileDrawing, ChangedRegionMadeAtOnceIsTheUnionOfItsRectangles) {
    // Column bands of different heights, overlapping and abutting ones, empty ones, a whole
    // panel over bands, two panels one above the other, and random sets: the region made at
    // once covers what the rectangles added one by one cover, and paints the same pixels.
    std::vector<std::vector<QRect>> sets = {
        {},
        {QRect(10, 10, 32, 5)},
        {QRect(10, 10, 32, 50), QRect(42, 30, 32, 5), QRect(74, 10, 32, 50)},
        {QRect(10, 10, 32, 50), QRect(20, 0, 5, 100), QRect(0, 0, 0, 0), QRect(42, 59, 32, 1)},
        {QRect(10, 10, 300, 200), QRect(42, 20, 32, 10), QRect(10, 210, 300, 200), QRect(74, 220, 32, 190)},
    };
    QRandomGenerator rng(11);
    for (int k = 0; k < 60; ++k) {
        std::vector<QRect> rects;
        const int n = int(rng.bounded(40));
        for (int j = 0; j < n; ++j)
            rects.emplace_back(int(rng.bounded(300)), int(rng.bounded(200)), int(rng.bounded(40)),
                               int(rng.bounded(120)));
        sets.push_back(rects);
    }
    for (std::size_t k = 0; k < sets.size(); ++k) {
        QRegion added;
        for (const QRect& r : sets[k]) added += r;
        const QRegion made = profileregion::Banded(sets[k]);
        EXPECT_TRUE(made.xored(added).isEmpty()) << "set " << k;
        // Its rectangles do not overlap: painting each copies every pixel once.
        std::set<std::pair<int, int>> seen;
        std::size_t count = 0;
        for (const QRect& r : made)
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) {
                    seen.insert({x, y});
                    ++count;
                }
        EXPECT_EQ(seen.size(), count) << "set " << k;
        EXPECT_LE(made.rectCount(), std::max(added.rectCount(), 1) * 2) << "set " << k;
    }
}

TEST(ProfileDrawing, KeptAxesAndCurvesShowWhatThePlotDrawnWholeShowsAtEveryRatio) {
    // States of the window, one after the other on one window, so that each draws over what
    // the one before left: new data, a centroid that moves the position labels, the options,
    // the scale, elliptic names, profiles of different lengths, a resize.
    Window w;
    w.doc.gaussFit = 1;
    struct State {
        int n0, n1;
        double peak;
        int center;
        float step;
        int fit, normalize, log;
        bool elliptic;
        QSize size;
    };
    const State states[] = {
        {400, 300, 3000, 180, 1.0f, 0, 0, 0, false, {793, 440}},
        {400, 300, 3100, 180, 1.0f, 0, 0, 0, false, {793, 440}}, // new data, same axes
        {400, 300, 2500, 150, 1.0f, 1, 0, 0, false, {793, 440}}, // labels move, fit on
        {410, 290, 3900, 150, 6.45f, 1, 1, 0, true, {793, 440}},
        {410, 290, 3900, 150, 6.45f, 1, 0, 1, true, {793, 440}}, // logarithmic
        {410, 290, 200, 120, 6.45f, 0, 0, 1, false, {793, 440}},
        {120, 500, 4000, 60, 2.0f, 1, 0, 0, false, {400, 300}}, // narrow, longer second profile
        {0, 200, 1000, 60, 2.0f, 1, 0, 0, false, {400, 300}},   // no first profile
    };
    int k = 0;
    for (const State& s : states) {
        w.doc.profile[0] = BeamProfile(s.n0, s.n0 * 0.48, s.peak, std::uint32_t(k + 1));
        w.doc.profile[1] = BeamProfile(s.n1, s.n1 * 0.52, s.peak * 0.8, std::uint32_t(k + 100));
        w.doc.fit[0] = BeamProfile(s.n0, s.n0 * 0.48, s.peak, 0);
        w.doc.fit[1] = BeamProfile(s.n1, s.n1 * 0.52, s.peak * 0.8, 0);
        w.doc.center[0] = w.doc.center[1] = std::uint16_t(s.center);
        w.doc.stepUm[0] = w.doc.stepUm[1] = s.step;
        w.doc.elliptic = s.elliptic;
        w.view->m_bFit = s.fit;
        w.view->m_bNormalize = s.normalize;
        w.view->m_bLogScale = s.log;
        if (w.view->size() != s.size) w.view->resize(s.size);
        w.view->OnMessage(WM_NEWDATA, 2, 0);
        for (int axis = 0; axis < 2; ++axis) {
            const QImage old = PaintedPanel(*w.view, w.doc, axis);
            const std::vector<QPoint> diff = Differences(old, w.view->PanelImage(axis));
            EXPECT_TRUE(diff.empty()) << "state " << k << " axis " << axis << ": " << diff.size()
                                      << " pixels, first at " << (diff.empty() ? 0 : diff[0].x()) << ","
                                      << (diff.empty() ? 0 : diff[0].y());
        }
        ++k;
    }
}

TEST(ProfileDrawing, ACentroidMovingToAndFroShowsWhatThePlotDrawnWholeShowsAtEveryRatio) {
    // The centroid jitters between a few samples, as a steady beam's does: the grid lines, the
    // labels and the lines under the title move a pixel and back, and the kept pictures of
    // labels and title are used again. Each state, on one window, against the plot drawn
    // whole and against the window painted whole after painting only what the update asked.
    Window w;
    w.doc.gaussFit = 1;
    w.view->m_bFit = 1;
    w.doc.stepUm[0] = w.doc.stepUm[1] = 6.45f;
    const struct {
        QSize size;
        bool elliptic; // the axis names with a descender, which reaches the grid lines' tops
        int centers[8];
    } runs[] = {
        {{793, 440}, true, {190, 191, 190, 189, 191, 190, 191, 188}},
        {{760, 520}, false, {200, 201, 199, 201, 200, 202, 200, 201}},
        {{330, 260}, true, {100, 101, 100, 99, 101, 100, 100, 31}},
    };
    int k = 0;
    for (const auto& run : runs) {
        w.view->resize(run.size);
        QImage shown = w.view->grab().toImage();
        for (int j = 0; j < 8; ++j) {
            // The axis names change for the run's last two states, over lines that stay.
            const int center = run.centers[j];
            w.doc.elliptic = run.elliptic != (j >= 6);
            w.doc.profile[0] = BeamProfile(400, center + k % 3, 3000, std::uint32_t(k + 1));
            w.doc.profile[1] = BeamProfile(300, center / 2 + k % 2, 2400, std::uint32_t(k + 50));
            w.doc.fit[0] = BeamProfile(400, center, 3000, 0);
            w.doc.fit[1] = BeamProfile(300, center / 2, 2400, 0);
            w.doc.center[0] = std::uint16_t(center);
            w.doc.center[1] = std::uint16_t(center / 2);
            w.view->OnMessage(WM_NEWDATA, 2, 0);
            for (int axis = 0; axis < 2; ++axis) {
                const std::vector<QPoint> diff =
                    Differences(PaintedPanel(*w.view, w.doc, axis), w.view->PanelImage(axis));
                EXPECT_TRUE(diff.empty())
                    << "state " << k << " axis " << axis << ": " << diff.size() << " pixels, first at "
                    << (diff.empty() ? 0 : diff[0].x()) << "," << (diff.empty() ? 0 : diff[0].y());
            }
            const QRegion asked = w.view->ChangedRegion();
            {
                QPainter p(&shown);
                w.view->render(&p, asked.boundingRect().topLeft(), asked);
            }
            const std::vector<QPoint> diff = Differences(shown, w.view->grab().toImage());
            EXPECT_TRUE(diff.empty()) << "state " << k << ": " << diff.size() << " pixels shown differ";
            ++k;
        }
    }
}

TEST(ProfileDrawing, AnUpdatePaintsOnlyWhatChangedAndTheWindowShowsWhatAWholePaintShowsAtEveryRatio) {
    // Each update asks to have painted only the columns its curves left or reached (or a panel
    // whose axes changed); what shows after painting just that over what showed before is what
    // the window painted whole shows. New data, a moving peak, the fit, the scale and the axis
    // names, one after the other on one window.
    Window w;
    w.doc.gaussFit = 1;
    w.view->resize(793, 440);
    struct State {
        double peak, middle;
        int center; // the centroid's sample: the position labels count from it
        int fit, normalize, log;
        bool elliptic;
    };
    const State states[] = {
        {3000, 0.48, 190, 0, 0, 0, false}, {3050, 0.48, 190, 0, 0, 0, false}, {2900, 0.50, 190, 0, 0, 0, false},
        {2900, 0.50, 191, 0, 0, 0, false}, {2950, 0.50, 187, 0, 0, 0, false}, {2900, 0.50, 187, 1, 0, 0, false},
        {3500, 0.30, 120, 1, 0, 0, false}, {3500, 0.30, 121, 0, 1, 0, false}, {3500, 0.30, 121, 0, 0, 1, false},
        {3600, 0.31, 124, 0, 0, 1, true},  {3600, 0.31, 124, 0, 0, 0, true},  {3600, 0.31, 130, 0, 0, 0, false},
    };
    w.doc.profile[0] = BeamProfile(400, 400 * 0.48, 3000, 1);
    w.doc.profile[1] = BeamProfile(300, 300 * 0.52, 2400, 2);
    w.doc.stepUm[0] = w.doc.stepUm[1] = 6.45f;
    w.doc.center[0] = 190;
    w.doc.center[1] = 95;
    w.view->OnMessage(WM_NEWDATA, 2, 0);
    QImage shown = w.view->grab().toImage();
    int k = 0;
    for (const State& s : states) {
        w.doc.profile[0] = BeamProfile(400, 400 * s.middle, s.peak, std::uint32_t(k + 10));
        w.doc.profile[1] = BeamProfile(300, 300 * (1.0 - s.middle), s.peak * 0.8, std::uint32_t(k + 100));
        w.doc.fit[0] = BeamProfile(400, 400 * s.middle, s.peak, 0);
        w.doc.fit[1] = BeamProfile(300, 300 * (1.0 - s.middle), s.peak * 0.8, 0);
        w.doc.elliptic = s.elliptic;
        w.doc.center[0] = std::uint16_t(s.center);
        w.doc.center[1] = std::uint16_t(s.center / 2);
        w.view->m_bFit = s.fit;
        w.view->m_bNormalize = s.normalize;
        w.view->m_bLogScale = s.log;
        w.view->OnMessage(WM_NEWDATA, 2, 0);
        const QRegion asked = w.view->ChangedRegion();
        EXPECT_FALSE(asked.isEmpty()) << "state " << k;
        // New data on the same axes ask for much less than the window.
        if (k == 1 || k == 2) {
            EXPECT_LT(std::size_t(asked.boundingRect().width()) * std::size_t(asked.boundingRect().height()) / 2 +
                          std::size_t(asked.rectCount()),
                      std::size_t(w.view->width()) * std::size_t(w.view->height()))
                << "state " << k;
        }
        {
            // (Rendering puts the top-left of the region's bounds at the offset given.)
            QPainter p(&shown);
            w.view->render(&p, asked.boundingRect().topLeft(), asked);
        }
        const QImage whole = w.view->grab().toImage();
        const std::vector<QPoint> diff = Differences(shown, whole);
        EXPECT_TRUE(diff.empty()) << "state " << k << ": " << diff.size() << " pixels, first at "
                                  << (diff.empty() ? 0 : diff[0].x()) << "," << (diff.empty() ? 0 : diff[0].y());
        ++k;
    }
}

// The window at `size` showing a beam's two profiles, with their fits if `fits`.
void ShowTwoBeams(Window& w, QSize size, bool fits) {
    w.doc.stepUm[0] = w.doc.stepUm[1] = 6.45f;
    w.doc.profile[0] = BeamProfile(400, 190, 3000, 1);
    w.doc.profile[1] = BeamProfile(300, 140, 2400, 2);
    if (fits) {
        w.doc.gaussFit = 1;
        w.view->m_bFit = 1;
        w.doc.fit[0] = BeamProfile(400, 190, 3000, 0);
        w.doc.fit[1] = BeamProfile(300, 140, 2400, 0);
    }
    w.doc.center[0] = 190;
    w.doc.center[1] = 140;
    w.view->resize(size);
    w.view->OnMessage(WM_NEWDATA, 2, 0);
}

TEST(ProfileDrawing, TheWindowPaintedIntoEveryKindOfPictureShowsWhatItShows) {
    // Pictures whose rows the window copies its panels into, at an offset, and those the painter
    // must draw into itself (other pixels, a clip of the painter's own): each shows the window as
    // it shows itself, and nothing outside what it was asked to paint.
    Window w;
    ShowTwoBeams(w, QSize(520, 380), true);
    const QImage whole = w.view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const struct {
        QImage::Format format;
        QPoint offset;
        bool clip;
    } cases[] = {
        {QImage::Format_RGB32, {0, 0}, false},  {QImage::Format_ARGB32_Premultiplied, {7, 5}, false},
        {QImage::Format_ARGB32, {0, 3}, false}, {QImage::Format_RGB888, {4, 0}, false},
        {QImage::Format_RGB32, {2, 2}, true},
    };
    for (const auto& c : cases) {
        QImage picture(w.view->size() + QSize(12, 12), c.format);
        picture.fill(Qt::red);
        const QRect painted =
            c.clip ? QRect(c.offset + QPoint(40, 30), QSize(260, 190)) : QRect(c.offset, w.view->size());
        {
            QPainter p(&picture);
            if (c.clip) p.setClipRect(painted);
            w.view->render(&p, c.offset);
        }
        const QImage shown = picture.convertToFormat(QImage::Format_RGB32);
        int wrong = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb expected =
                    painted.contains(x, y) ? whole.pixel(x - c.offset.x(), y - c.offset.y()) : qRgb(255, 0, 0);
                wrong += (shown.pixel(x, y) & 0xFFFFFF) != (expected & 0xFFFFFF);
            }
        EXPECT_EQ(wrong, 0) << "format " << c.format << " clip " << c.clip;
    }
}

TEST(ProfileDrawing, TheWindowOnScreenShowsWhatItShowsWhenPaintedWholeWithAWidgetOverItAtEveryRatio) {
    // Updates painted as the event loop paints them, straight into the window's backing store,
    // with a widget lying over part of the panels: the store shows the widget where it lies and
    // the panels elsewhere, as the window painted whole shows them.
    Window w;
    w.doc.stepUm[0] = w.doc.stepUm[1] = 6.45f;
    w.view->resize(520, 380);
    auto* cover = new QWidget(w.view);
    cover->setAutoFillBackground(true);
    QPalette palette = cover->palette();
    palette.setColor(QPalette::Window, Qt::red);
    cover->setPalette(palette);
    cover->setGeometry(180, 60, 150, 220);
    cover->show();
    // Under a display server the exposure comes from the server some time after show().
    for (int i = 0; i < 200 && !(w.view->windowHandle() && w.view->windowHandle()->isExposed()); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    ASSERT_TRUE(w.view->windowHandle() && w.view->windowHandle()->isExposed());
    for (int k = 0; k < 6; ++k) {
        const int center = 190 + k % 2;
        w.doc.profile[0] = BeamProfile(400, center, 3000 + 40 * k, std::uint32_t(k + 1));
        w.doc.profile[1] = BeamProfile(300, center / 2, 2400, std::uint32_t(k + 30));
        w.doc.center[0] = std::uint16_t(center);
        w.doc.center[1] = std::uint16_t(center / 2);
        w.view->OnMessage(WM_NEWDATA, 2, 0);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const QImage screen =
            w.view->screen()->grabWindow(w.view->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage whole = w.view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The store holds the device's pixels, as the window painted whole into a picture does
        // (the offscreen platform hands its store back in window pixels at other ratios).
        if (screen.size() != whole.size() && w.view->devicePixelRatioF() != 1.0 &&
            QGuiApplication::platformName() == QStringLiteral("offscreen"))
            GTEST_SKIP() << "the platform grabs window pixels";
        ASSERT_EQ(screen.size(), whole.size());
        EXPECT_TRUE(Differences(screen, whole).empty()) << "update " << k << ": " << Differences(screen, whole).size();
        const qreal ratio = w.view->devicePixelRatioF();
        EXPECT_EQ(screen.pixel(int(250 * ratio), int(150 * ratio)) & 0xFFFFFF, 0xFF0000u) << "update " << k;
    }
}

TEST(ProfileDrawing, PanelsCopiedIntoTheDeviceShowWhatThePainterDrawsAtEveryRatio) {
    // Rendered whole and in bands of columns, as an update asks, into pictures of each device
    // pixel ratio at whole and half device pixel offsets: the panels' rows copied into the
    // picture show what the painter's drawing of them shows.
    Window w;
    ShowTwoBeams(w, QSize(330, 250), false);
    const auto rendered = [&](qreal ratio, QPoint offset, const QRegion& asked) {
        QImage image((QSizeF(w.view->size() + QSize(4, 4)) * ratio).toSize(), QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::red);
        w.view->render(&image, offset, asked);
        return image;
    };
    QRegion bands;
    for (int x = 20; x < 300; x += 37) bands += QRect(x, 0, 5 + x % 7, 250);
    for (const qreal ratio : {1.0, 1.25, 1.5, 2.0})
        for (const QPoint offset : {QPoint(0, 0), QPoint(1, 3)})
            for (const QRegion& asked : {QRegion(), bands}) {
                const int fills = directpaint::Fills();
                const QImage direct = rendered(ratio, offset, asked);
                EXPECT_GT(directpaint::Fills(), fills);
                directpaint::SetEnabled(false);
                const QImage plain = rendered(ratio, offset, asked);
                directpaint::SetEnabled(true);
                EXPECT_TRUE(Differences(direct, plain).empty())
                    << "ratio " << ratio << " offset " << offset.y() << " bands " << !asked.isEmpty() << ": "
                    << Differences(direct, plain).size();
            }
}
