#include "livefakedoc.h"
#include "views/live/livedialogs.h"
#include "views/live/liveview.h"

#include "framework/commands.h"
#include "framework/updatecodes.h"
#include "platform/ui/filedialog.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <cmath>
#include <csignal>

namespace {

using livetest::FakeDoc;

// The video window at zoom 1 over a 400 × 300 frame, beam area (50, 40)-(250, 190): view and
// frame coordinates are the same.
struct ToolsFixture : ::testing::Test {
    livetest::NoTimers timers;
    FakeDoc doc;
    CLiveView view;
    vantrel::test::ScriptedMessageBoxes boxes;
    ToolsFixture() {
        doc.Resize(400, 300);
        doc.area = {50, 40, 250, 190};
        view.SetDocument(&doc);
        view.resize(400, 300);
        view.m_bAutoPosition = 0;
        view.CreateImage();
    }
    void Mouse(QEvent::Type type, QPoint p, Qt::MouseButtons buttons = Qt::NoButton,
               Qt::KeyboardModifiers mods = Qt::NoModifier) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, QPointF(p), QPointF(view.mapToGlobal(p)), button, buttons, mods);
        QApplication::sendEvent(&view, &e);
    }
    void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        Mouse(QEvent::MouseMove, from, Qt::NoButton, mods);
        Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, mods);
        Mouse(QEvent::MouseMove, to, Qt::LeftButton, mods);
        Mouse(QEvent::MouseButtonRelease, to, Qt::NoButton, mods);
    }
    void Escape() {
        QKeyEvent e(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&view, &e);
    }
    bool Enabled(unsigned id) {
        CCmdUI ui(id);
        view.OnUpdateCommand(ui);
        return ui.enabled;
    }
};

TEST_F(ToolsFixture, BeamAreaIsSizedByItsHandleAndHandedOverOnFinish) {
    view.OnCommand(ID_SET_BEAMAREA);
    ASSERT_TRUE(view.BeamAreaTracker().m_bActive);
    EXPECT_EQ(doc.autoTrackOffs, 1);
    EXPECT_EQ(view.BeamAreaTracker().m_rect, (RECT{50, 40, 250, 190}));
    CSizeObjectDlg* dlg = view.GetSizeDialog();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Beam Area - Position/Size"));
    EXPECT_FALSE(Enabled(ID_ROI_CIRCLE));
    // The handles are drawn white inside the region's corners.
    EXPECT_EQ(view.grab().toImage().pixel(52, 42), qRgb(255, 255, 255));
    // The bottom-right handle lies just inside the corner.
    Drag({248, 188}, {300, 250});
    EXPECT_EQ(view.BeamAreaTracker().m_rect, (RECT{50, 40, 302, 252}));
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(dlg->Field(CSizeObjectDlg::IDC_WIDTH)->text(), QString::number(double(4.65f * 252.0f), 'g', 6));
    EXPECT_TRUE(doc.setAreas.empty());
    view.OnCommand(ID_SET_BEAMAREA);
    ASSERT_EQ(doc.setAreas.size(), 1u);
    EXPECT_EQ(doc.setAreas[0], (RECT{50, 40, 302, 252}));
    EXPECT_FALSE(view.IsTrackerActive());
    EXPECT_EQ(view.GetSizeDialog(), nullptr);
}

TEST_F(ToolsFixture, TypedSizesGoOnScreenAndEscapeEndsWithoutChanges) {
    view.OnCommand(ID_SET_BEAMAREA);
    CSizeObjectDlg* dlg = view.GetSizeDialog();
    ASSERT_NE(dlg, nullptr);
    dlg->Field(CSizeObjectDlg::IDC_LEFT)->setText(QString::number(4.65 * 10));
    dlg->Field(CSizeObjectDlg::IDC_WIDTH)->setText(QString::number(4.65 * 100));
    dlg->OnRedraw();
    EXPECT_EQ(view.BeamAreaTracker().m_rect, (RECT{10, 40, 110, 190}));
    // A width past the frame is refused with the range message; the region stays.
    dlg->Field(CSizeObjectDlg::IDC_WIDTH)->setText(QStringLiteral("99999"));
    dlg->OnRedraw();
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_TRUE(boxes.calls[0].text.startsWith(QStringLiteral("Please enter a number between 4.65 and ")));
    EXPECT_EQ(view.BeamAreaTracker().m_rect, (RECT{10, 40, 110, 190}));

    // Escape during a handle drag cancels only that drag; the next one ends the edit.
    Mouse(QEvent::MouseButtonPress, {108, 188}, Qt::LeftButton);
    Mouse(QEvent::MouseMove, {200, 250}, Qt::LeftButton);
    Escape();
    EXPECT_EQ(view.BeamAreaTracker().m_rect, (RECT{10, 40, 110, 190}));
    EXPECT_TRUE(view.IsTrackerActive());
    Escape();
    EXPECT_FALSE(view.IsTrackerActive());
    EXPECT_TRUE(doc.setAreas.empty());
}

TEST_F(ToolsFixture, EnergyRoiRubberBandStaysInTheAreaAndKeepsItsShape) {
    doc.flatTop = true;
    doc.roi = {20, 20, 120, 80}; // relative to the beam area
    view.OnCommand(ID_ROI_CIRCLE);
    ASSERT_TRUE(view.RoiTracker().m_bActive);
    EXPECT_EQ(view.RoiTracker().m_rect, (RECT{90, 60, 150, 120}));
    EXPECT_EQ(view.GetSizeDialog()->windowTitle(), QStringLiteral("Energy ROI (Circle) - Position/Size"));
    EXPECT_FALSE(Enabled(ID_SET_BEAMAREA));
    // Outside the region a new one is drawn, clipped to the beam area, and kept round.
    Drag({60, 50}, {400, 400});
    EXPECT_EQ(view.RoiTracker().m_rect, (RECT{60, 50, 200, 190}));
    // The middle without Ctrl draws a new region too; with Ctrl it moves the region.
    Drag({130, 120}, {140, 130}, Qt::ControlModifier);
    EXPECT_EQ(view.RoiTracker().m_rect, (RECT{70, 50, 210, 190}));
    // Another shape only beeps; the same shape finishes.
    view.OnCommand(ID_ROI_SQUARE);
    EXPECT_TRUE(view.RoiTracker().m_bActive);
    EXPECT_TRUE(doc.setRois.empty());
    view.OnCommand(ID_ROI_CIRCLE);
    ASSERT_EQ(doc.setRois.size(), 1u);
    EXPECT_EQ(doc.setRois[0], (RECT{20, 10, 160, 150}));
    EXPECT_EQ(doc.setRoiShapes[0], 3);
}

TEST_F(ToolsFixture, CrossHairDragEndsInUserModeInsideTheArea) {
    doc.cross = {4, 2}; // the crossing point at (54, 42)
    struct Case {
        QPoint hover, to;
        int mode;
        POINT expected; // relative to the beam area
    };
    const Case cases[] = {
        {{120, 43}, {130, 100}, 1, {4, 60}},  // the horizontal line follows the mouse up and down
        {{55, 120}, {90, 130}, 2, {40, 2}},   // the vertical one left and right
        {{56, 44}, {100, 120}, 3, {50, 80}},  // the crossing point goes with the mouse
        {{120, 43}, {130, 280}, 1, {4, 149}}, // out of the area: it stays on its border
    };
    for (const Case& c : cases) {
        doc.cross = {4, 2};
        doc.mode = 0;
        Mouse(QEvent::MouseMove, c.hover);
        EXPECT_EQ(view.GetDragMode(), c.mode);
        Drag(c.hover, c.to);
        ASSERT_FALSE(doc.setCross.empty());
        EXPECT_EQ(doc.setCross.back(), c.expected) << c.to.x() << "," << c.to.y();
        EXPECT_EQ(doc.mode, 2);
        EXPECT_FALSE(view.IsTracking());
    }
    Mouse(QEvent::MouseMove, {300, 250});
    EXPECT_EQ(view.GetDragMode(), -1);
}

TEST_F(ToolsFixture, CtrlTurnsTheCrossHairOnlyWithEllipticAnalysis) {
    doc.cross = {4, 2};
    doc.elliptic = true;
    const double quarter = std::atan(1.0) * 2.0;
    struct Turn {
        QPoint to;
        double a0, a1;
    };
    for (const Turn& t : {Turn{{64, 52}, quarter / 2, -quarter / 2}, Turn{{54, 80}, quarter, 0.0}}) {
        Drag({120, 43}, t.to, Qt::ControlModifier);
        EXPECT_NEAR(doc.setAngles[0], t.a0, 1e-6);
        EXPECT_NEAR(doc.setAngles[1], t.a1, 1e-6);
        EXPECT_EQ(doc.setCross.back(), (POINT{4, 2}));
    }
    // Without elliptic analysis Ctrl moves the line instead.
    doc.elliptic = false;
    Drag({120, 43}, {64, 52}, Qt::ControlModifier);
    EXPECT_EQ(doc.setCross.back(), (POINT{4, 12}));
}

TEST_F(ToolsFixture, NoCrossHairDragWhereItMustNotHappen) {
    struct Case {
        const char* what;
        int profile, acq, overlay;
    };
    for (const Case& c : {Case{"slit", 1, 0, 1}, Case{"laser positioning", 0, 1, 1}, Case{"overlay off", 0, 0, 0}}) {
        doc.profileType = c.profile;
        doc.acqMode = c.acq;
        view.m_bShowCrossHairs = c.overlay;
        Drag({120, 43}, {130, 100});
        EXPECT_TRUE(doc.setCross.empty()) << c.what;
        EXPECT_EQ(view.GetDragMode(), 0) << c.what;
    }
}

// ---------------------------------------------------------------- AVI recording

QByteArray Run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(60000)) << program.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

QString Probe(const QString& path) {
    return QString::fromUtf8(
               Run(QStringLiteral("ffprobe"),
                   {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                    QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                    QStringLiteral("stream=codec_name,pix_fmt,width,height,r_frame_rate,nb_read_frames"),
                    QStringLiteral("-of"), QStringLiteral("default=nw=1"), path}))
        .trimmed();
}

// The decoded frames as RGB bytes.
QByteArray Decode(const QString& path) {
    return Run(QStringLiteral("ffmpeg"),
               {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-f"),
                QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("rgb24"), QStringLiteral("-")});
}

struct AviFixture : ::testing::Test {
    livetest::NoTimers timers;
    FakeDoc doc;
    CLiveView view;
    vantrel::test::ScriptedMessageBoxes boxes;
    QTemporaryDir dir;
    QString path;
    AviFixture() {
        doc.Resize(64, 48);
        doc.area = {8, 6, 40, 30};
        view.SetDocument(&doc);
        view.resize(64, 48);
        view.m_bAutoPosition = 0;
        // The grey scale holds the overlays' white and grey, so the file can show them exactly.
        view.m_nPalette = PAL_GRAY;
        view.CreateImage();
        path = dir.filePath(QStringLiteral("beam.avi"));
    }
    // A new frame: a ramp that moves with `t`, then the window's update.
    void NewFrame(int t) {
        for (int r = 0; r < doc.h; ++r)
            for (int c = 0; c < doc.w; ++c) doc.Set(r, c, static_cast<std::uint16_t>(((c + r + t) * 61) % 4096));
        view.OnMessage(WM_NEWDATA, 0, 0);
    }
};

TEST_F(AviFixture, RecordsWhatTheWindowShowsFrameExact) {
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an earlier recording");
    old.close();
    view.m_nUpdateCount = 5;
    ASSERT_TRUE(view.StartAvi(path));
    std::vector<QImage> shown;
    for (int t = 0; t < 3; ++t) {
        NewFrame(t);
        shown.push_back(view.GetImage().copy());
    }
    // Until the recording is complete the earlier file stays as it was.
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("an earlier recording"));
    old.close();
    ASSERT_TRUE(view.StopAvi());
    EXPECT_TRUE(boxes.calls.empty());

    EXPECT_EQ(Probe(path), QStringLiteral("codec_name=rawvideo\nwidth=64\nheight=48\npix_fmt=pal8\n"
                                          "r_frame_rate=5/1\nnb_read_frames=3"));
    const QByteArray rgb = Decode(path);
    ASSERT_EQ(rgb.size(), 3 * 64 * 48 * 3);
    // Every frame, overlays (at zoom 1 they are part of the picture) included.
    for (int f = 0; f < 3; ++f) {
        int differ = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                const auto* p = reinterpret_cast<const unsigned char*>(rgb.constData()) + ((f * 48 + y) * 64 + x) * 3;
                if (qRgb(p[0], p[1], p[2]) != shown[std::size_t(f)].pixel(x, y)) ++differ;
            }
        EXPECT_EQ(differ, 0) << "frame " << f;
    }
    EXPECT_EQ(shown[0].pixel(8, 6), qRgb(255, 255, 255));
}

TEST_F(AviFixture, RateZeroIsOneAndTheFrameLimitStopsAt512) {
    view.m_nUpdateCount = 0;
    ASSERT_TRUE(view.StartAvi(path));
    for (int t = 0; t < CLiveView::kMaxAviFrames + 3; ++t) NewFrame(t);
    EXPECT_FALSE(view.IsRecording());
    EXPECT_EQ(boxes.texts(),
              QStringList{QStringLiteral(
                  "The maximum number of frames was reached in the AVI File! The Record mode stooped.")});
    EXPECT_TRUE(Probe(path).endsWith(QStringLiteral("r_frame_rate=1/1\nnb_read_frames=512")));
}

// The file's layout for the fixture's 64 × 48 frames: headers up to the first frame's chunk,
// each chunk with its 8-byte head, and 16 index bytes a frame behind an 8-byte index head.
constexpr qint64 kAviHeaderBytes = 1248, kAviChunkBytes = 8 + 64 * 48;

TEST_F(AviFixture, ASizeCapEndsTheRecordingAsTheFrameLimitDoes) {
    // Room for three frames and their index, not for four.
    view.GetAviWriter().SetSizeLimit(kAviHeaderBytes + 4 * kAviChunkBytes);
    ASSERT_TRUE(view.StartAvi(path));
    for (int t = 0; t < 6; ++t) NewFrame(t);
    EXPECT_FALSE(view.IsRecording());
    EXPECT_EQ(boxes.texts(),
              QStringList{QStringLiteral(
                  "The maximum number of frames was reached in the AVI File! The Record mode stooped.")});
    EXPECT_TRUE(Probe(path).endsWith(QStringLiteral("nb_read_frames=3")));
    EXPECT_LE(QFileInfo(path).size(), kAviHeaderBytes + 4 * kAviChunkBytes);
}

TEST_F(AviFixture, AFailedFrameWriteKeepsTheFramesBeforeIt) {
    struct Case {
        const char* what;
        qint64 limit; // the largest file the system lets the program write
        int frames;   // complete in the finished file
    };
    const Case cases[] = {
        // The third frame is cut in the middle: it goes, the index takes its place.
        {"mid-frame", kAviHeaderBytes + 2 * kAviChunkBytes + 1500, 2},
        // No room behind the second frame for its index: the second frame gives its place up.
        {"no room for the index", kAviHeaderBytes + 2 * kAviChunkBytes + 20, 1},
    };
    for (const Case& c : cases) {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an earlier recording");
        old.close();
        boxes.calls.clear();
        ASSERT_TRUE(view.StartAvi(path)) << c.what;
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = rlim_t(c.limit);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        for (int t = 0; t < 5; ++t) NewFrame(t);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, handler);
        EXPECT_FALSE(view.IsRecording()) << c.what;
        EXPECT_EQ(boxes.texts(),
                  QStringList{QStringLiteral("There was an error writing the AVI File! The Record mode stooped.")})
            << c.what;
        EXPECT_TRUE(Probe(path).endsWith(QStringLiteral("nb_read_frames=%1").arg(c.frames))) << c.what;
        EXPECT_EQ(Decode(path).size(), c.frames * 64 * 48 * 3) << c.what;
    }
}

TEST_F(AviFixture, ASizeChangeEndsTheRecordingWithACompleteFile) {
    ASSERT_TRUE(view.StartAvi(path));
    NewFrame(0);
    NewFrame(1);
    // A rotation by 90°: the reset rebuilds the picture at the new size.
    doc.Resize(48, 64);
    view.OnMessage(WM_RESETVIEWS, 0, 0);
    EXPECT_FALSE(view.IsRecording());
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral(
                                 "The image size changed, so the AVI File was closed. The Record mode stooped.")});
    EXPECT_TRUE(Probe(path).endsWith(QStringLiteral("nb_read_frames=2")));
    EXPECT_TRUE(Probe(path).contains(QStringLiteral("width=64\nheight=48")));
}

TEST_F(AviFixture, FailuresAreReportedAndTheCommandAsksForTheFile) {
    // A file that cannot be created.
    EXPECT_FALSE(view.StartAvi(dir.filePath(QStringLiteral("no/such/dir/beam.avi"))));
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("There was an error while opening the AVI File!")});
    EXPECT_FALSE(view.IsRecording());
    // Completing fails when the folder went away while recording: told, never taken as done.
    QTemporaryDir gone;
    ASSERT_TRUE(view.StartAvi(gone.filePath(QStringLiteral("beam.avi"))));
    NewFrame(0);
    ASSERT_TRUE(QDir(gone.path()).removeRecursively());
    EXPECT_FALSE(view.StopAvi());
    EXPECT_EQ(boxes.texts().last(),
              QStringLiteral("There was an error writing the AVI File! The Record mode stooped."));
    EXPECT_FALSE(view.IsRecording());

    // The command: a new document's name is empty at first; the chosen file is kept.
    std::vector<vantrel::FileDialogCall> asked;
    vantrel::SetFileDialogHook([&](const vantrel::FileDialogCall& call) {
        asked.push_back(call);
        return path;
    });
    doc.SetTitle(QStringLiteral("Untitled"));
    view.OnCommand(ID_RECORD_AVI);
    EXPECT_TRUE(view.IsRecording());
    view.OnCommand(ID_RECORD_AVI);
    EXPECT_FALSE(view.IsRecording());
    view.OnCommand(ID_RECORD_AVI);
    view.OnCommand(ID_RECORD_AVI);
    vantrel::SetFileDialogHook({});
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].initialPath, QString());
    EXPECT_EQ(asked[0].filters, QStringLiteral("Windows Video File (*.avi)"));
    EXPECT_EQ(asked[0].defaultSuffix, QStringLiteral("avi"));
    EXPECT_EQ(asked[1].initialPath, path);
}

} // namespace
