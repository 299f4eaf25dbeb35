// The measurement document: life cycle (preferences, temporary file), interface accessors,
// the frame store on the document, the orientation commands, and the document's dialogs.
#include "docfixture.h"
#include "framework/commands.h"
#include "framework/windowtimers.h"
#include "framework/zelkview.h"
#include "document/frame/averagingdlg.h"
#include "document/documentcommands.h"
#include "document/analysis/statusdlg.h"
#include "document/vantreldoc.h"
#include "prefstore.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
using prefstore::Store;
using prefstore::Stored;

using docfixture::NullTimers;
using docfixture::RecordingView;
// A document whose modal dialogs are answered by the test.
class TestDoc : public CVantrelDoc {
public:
    // By default every modal dialog is answered with Rejected, so a test that sets no handler sees
    // each dialog cancelled.
    std::function<int(QDialog&)> onModal = [](QDialog&) { return int(QDialog::Rejected); };
    // Stays -1 until a dialog runs; RunModal then stores the document's hold count at that moment,
    // so a test can check that updates were held while the dialog was open.
    int holdsSeen = -1;

protected:
    // Replaces the real modal loop: it records the hold count, lets the test's handler work the
    // dialog, and returns the handler's result code to the command that opened it.
    int RunModal(QDialog& dlg) override {
        holdsSeen = GetHoldCount();
        return onModal(dlg);
    }
};

// The first test expects the document's temporary directory to be this fixture's tmp directory, so
// each test's temporary file lands there.
class Document : public docfixture::DocumentTest {
protected:
    // The current frame as display rows, top first.
    static std::vector<std::vector<int>> Display(CVantrelDoc& doc, std::uint16_t* buf = nullptr) {
        // GetFrameSize gives width then height, so size[0] is the column count and size[1] the row
        // count of the frame as shown, after any rotation.
        int size[2];
        doc.GetFrameSize(size);
        std::vector<std::vector<int>> rows(size[1]);
        // With buf null, GetPixelPtr(true, ...) reads the current frame; with a buffer it reads
        // that buffer, so one helper can show the grab buffer, the background or a sample read
        // back from the file.
        for (int r = 0; r < size[1]; ++r)
            for (int c = 0; c < size[0]; ++c) rows[r].push_back(*doc.GetPixelPtr(true, r, c, buf));
        return rows;
    }
    // A 3 x 2 sensor frame 1 2 3 / 4 5 6 (display rows) in the grab buffer.
    static void SmallSensor(CVantrelDoc& doc) {
        // AllocateBuffers sizes the buffers from these fields and the rotation: at 90 and 270 the
        // frame comes out 2 wide and 3 tall.
        doc.m_nWidth = 3;
        doc.m_nHeight = 2;
        doc.AllocateBuffers();
    }
    static void PutSensorFrame(std::uint16_t* buf) {
        // Bottom row first.
        const std::uint16_t pixels[6] = {4, 5, 6, 1, 2, 3};
        std::copy(pixels, pixels + 6, buf);
    }
};

using Grid = std::vector<std::vector<int>>;

} // namespace

TEST_F(Document, ConstructionMakesAPrivateTemporaryFileAndDestructionRemovesIt) {
    QString path;
    {
        // Both documents live in this block, so both are destroyed before the final check that the
        // file is gone.
        CVantrelDoc doc;
        path = doc.GetTempFile();
        ASSERT_FALSE(path.isEmpty());
        EXPECT_EQ(doc.GetTempDir(), QDir(tmp.path()).absolutePath() + '/');
        const QFileInfo info(path);
        EXPECT_EQ(info.absolutePath(), QDir(tmp.path()).absolutePath());
        EXPECT_TRUE(info.fileName().startsWith("Vantrel"));
        // The file exists and is empty right after construction.
        EXPECT_EQ(info.size(), 0);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        // Only the owner may read and write it: the permission bits must be exactly 0600.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        CVantrelDoc second;
        // A second document gets a file of its own, so the two open documents do not share one.
        EXPECT_NE(second.GetTempFile(), path);
    }
    // Leaving the block destroyed the document, and with it the file.
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(Document, FreshInstallationStartsWithTheDefaultsAndAllocatedBuffers) {
    CVantrelDoc doc;
    EXPECT_EQ(doc.GetAcquisitionMode(), ACQ_LASERPOS);
    EXPECT_TRUE(doc.GetAutoTracking());
    EXPECT_EQ(doc.m_nBackgroundType, BKGND_FRAME);
    EXPECT_EQ(doc.GetISOWidthMethod(), ISO_SLITSCAN);
    EXPECT_EQ(doc.m_nDivClip, 135);
    EXPECT_EQ(doc.m_dtCalibrationStatus, DATE_NULL);
    int size[2];
    doc.GetFrameSize(size);
    // 1392 x 1040 is the default frame that the later flip tests mirror against, as in 1391 - 199.
    EXPECT_EQ(size[0], 1392);
    EXPECT_EQ(size[1], 1040);
    EXPECT_EQ(doc.GetPixelCount(), 1392u * 1040u);
    ASSERT_TRUE(doc.m_pBackground);
    // The background is allocated at full frame size, and its last element reads zero.
    EXPECT_EQ(doc.m_pBackground[1392 * 1040 - 1], 0);
    EXPECT_EQ(doc.m_nProfileLength[0], 16384);
    EXPECT_EQ(doc.m_nProfileLength[1], 16384);
    EXPECT_EQ(doc.m_nAveraged, 1);
    // Each of the four frame buffers and the sum buffer exists before any frame is grabbed.
    for (const auto* p :
         {doc.m_pGrabBuffer.get(), doc.m_pCurrentFrame.get(), doc.m_pRotateBuffer.get(), doc.m_pSavedFrame.get()})
        EXPECT_NE(p, nullptr);
    EXPECT_NE(doc.m_pSumBuffer, nullptr);
    EXPECT_FALSE(doc.m_bGaugeOpen);
}

TEST_F(Document, PreferencesTakeEffectAtConstructionAndAreWrittenBackAtTheEnd) {
    // The preferences are stored before the document exists, because the constructor is where they
    // take effect.
    Store("FlatTopThreshold", "0.25");
    Store("SaturationMsg", 1);
    Store("AcqMode", 0);
    {
        CVantrelDoc doc;
        EXPECT_FLOAT_EQ(doc.m_fFlatTopThreshold, 0.25f);
        // A stored acquisition mode of 0 is read as ACQ_ANALYSIS.
        EXPECT_EQ(doc.GetAcquisitionMode(), ACQ_ANALYSIS);
        EXPECT_TRUE(doc.m_bGaugeOpen); // the gauge opens again
        // Changed after construction, so the value written back at destruction shows that the
        // document saves its current field and not what it read.
        doc.m_nIsoMethod = ISO_4SIGMA;
    }
    // The float goes back as text with six decimals: 0.25 becomes "0.250000".
    EXPECT_EQ(Stored("FlatTopThreshold").toString(), "0.250000");
    // ISO_4SIGMA is stored as 3.
    EXPECT_EQ(Stored("ISOMethod").toInt(), 3);
    EXPECT_EQ(Stored("SaturationMsg").toInt(), 1); // written while it was still open
    EXPECT_EQ(Stored("AcqMode").toInt(), 0);
}

TEST_F(Document, AccessorsAndConstantsOfTheInterface) {
    CVantrelDoc doc;
    // 4095 is the largest 12-bit count; the near-saturation, low-signal and no-beam levels below
    // all sit under it.
    EXPECT_EQ(doc.GetMaxCount(), 4095);
    EXPECT_EQ(doc.GetNearSaturationLevel(), 4000);
    EXPECT_EQ(doc.GetLowSignalLevel(), 400);
    EXPECT_EQ(doc.GetNoBeamLevel(), 32);
    EXPECT_EQ(doc.GetSpotCount(), 10);
    EXPECT_EQ(doc.GetAxisSelection(), 2);
    EXPECT_TRUE(doc.IsPowerMeterAvailable());
    EXPECT_TRUE(doc.IsImageDocument());
    EXPECT_TRUE(doc.IsDigitalIOAvailable());
    EXPECT_TRUE(doc.EndAutoFind());
    EXPECT_TRUE(doc.SaveModified());
    EXPECT_EQ(doc.GetCameraNames(), &doc.m_lstCameraNames);
    QString sensor;
    EXPECT_EQ(*doc.GetSensorName(&sensor), QStringLiteral("9164 (2/3\")"));
    doc.m_fMagnification = 2.0f;
    // At a magnification of 2, the pixel size and the sample pitch both read 12.9 µm.
    EXPECT_FLOAT_EQ(doc.GetPixelSizeUm(1), 12.9f);
    EXPECT_FLOAT_EQ(doc.GetSamplePitchUm(), 12.9f);
    DivergenceSettings div{2, 50.0f, 300.0f};
    doc.SetDivergenceSettings(&div);
    // Setting divergence method 2 makes IsDivergenceAnalysis true, and the three settings come
    // back field for field.
    EXPECT_TRUE(doc.IsDivergenceAnalysis());
    DivergenceSettings out;
    doc.GetDivergenceSettings(&out);
    EXPECT_EQ(out.m_nDivMethod, 2);
    EXPECT_EQ(out.m_fFocalLength, 50.0f);
    EXPECT_EQ(out.m_fDistance, 300.0f);
    // The list accessor returns the document's own array, not a copy.
    EXPECT_EQ(doc.GetSampleIndexList(), doc.m_nSampleIndex);
    // SetAveraging clamps to 1..1000: 0 becomes 1 and 1001 becomes 1000, while 1, 250 and 1000
    // pass unchanged.
    for (auto [set, got] : {std::pair{0, 1}, {1, 1}, {250, 250}, {1000, 1000}, {1001, 1000}}) {
        doc.SetAveraging(set);
        EXPECT_EQ(doc.GetAveraging(), got) << set;
    }
}

TEST_F(Document, NewFramesAreFlippedThenTurned) {
    struct Case {
        int flip, rotation;
        Grid shown;
    };
    // Flip 1 mirrors left to right and flip 2 top to bottom; the turn is clockwise and comes after
    // the flip, so flip 1 at 90 turns 3 2 1 / 6 5 4 into 6 3 / 5 2 / 4 1.
    const Case cases[] = {
        {0, 0, {{1, 2, 3}, {4, 5, 6}}},     {0, 90, {{4, 1}, {5, 2}, {6, 3}}},  {0, 180, {{6, 5, 4}, {3, 2, 1}}},
        {0, 270, {{3, 6}, {2, 5}, {1, 4}}}, {1, 0, {{3, 2, 1}, {6, 5, 4}}},     {1, 90, {{6, 3}, {5, 2}, {4, 1}}},
        {1, 180, {{4, 5, 6}, {1, 2, 3}}},   {1, 270, {{1, 4}, {2, 5}, {3, 6}}}, {2, 0, {{4, 5, 6}, {1, 2, 3}}},
        {2, 90, {{1, 4}, {2, 5}, {3, 6}}},  {2, 180, {{3, 2, 1}, {6, 5, 4}}},   {2, 270, {{6, 3}, {5, 2}, {4, 1}}},
    };
    CVantrelDoc doc;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.flip) + "/" + std::to_string(c.rotation));
        doc.m_nFlip = static_cast<std::int16_t>(c.flip);
        doc.m_nRotation = static_cast<std::int16_t>(c.rotation);
        // Reallocating after each rotation change gives the grab buffer the shape of the turned
        // frame.
        SmallSensor(doc);
        PutSensorFrame(doc.m_pGrabBuffer.get());
        // The result is read back from the grab buffer, where OrientNewFrame leaves the oriented
        // frame.
        doc.OrientNewFrame();
        EXPECT_EQ(Display(doc, doc.m_pGrabBuffer.get()), c.shown);
    }
}

TEST_F(Document, PixelAddressesCountDisplayRowsFromTheTopAndStayInTheFrame) {
    CVantrelDoc doc;
    SmallSensor(doc);
    PutSensorFrame(doc.m_pCurrentFrame.get());
    // Rows are stored bottom first, so element 0 of the grab buffer is the bottom-left pixel; the
    // last check reads it as display row 1, column 0.
    doc.m_pGrabBuffer[0] = 40;
    // Only the top display row, stored last, is non-zero here: 10 20 30.
    std::uint16_t own[6] = {0, 0, 0, 10, 20, 30};
    struct Case {
        int row, col, current, own;
    };
    // Out-of-range addresses are held to the last row and column: row 5 reads row 1 (value 5),
    // column 9 reads column 2 (value 3), and 9, 9 reads the bottom-right pixel 6.
    for (const Case& c : {Case{0, 0, 1, 10}, Case{0, 2, 3, 30}, Case{1, 0, 4, 0}, Case{5, 1, 5, 0}, Case{0, 9, 3, 30},
                          Case{9, 9, 6, 0}}) {
        // With true and no buffer, the current frame is read.
        EXPECT_EQ(*doc.GetPixelPtr(true, c.row, c.col, nullptr), c.current) << c.row << "," << c.col;
        // Given a buffer, the caller's array is read instead.
        EXPECT_EQ(*doc.GetPixelPtr(false, c.row, c.col, own), c.own) << c.row << "," << c.col;
    }
    // With false and no buffer, the grab buffer is read.
    EXPECT_EQ(*doc.GetPixelPtr(false, 1, 0, nullptr), 40);
}

TEST_F(Document, AllocationFollowsTheRotatedFrameAndKeepsAUsableBeamArea) {
    CVantrelDoc doc;
    doc.m_nRotation = 90;
    doc.m_rcBeamArea = {10, 20, 1000, 1300}; // inside 1040 x 1392
    doc.AllocateBuffers();
    // At rotation 90 the 1392 x 1040 sensor gives a 1040 x 1392 buffer.
    EXPECT_EQ(doc.GetBufferSize(), (FrameSize{1040, 1392}));
    // A beam area that fits the turned frame is kept as it is.
    EXPECT_EQ(doc.m_rcBeamArea, (RECT{10, 20, 1000, 1300}));
    ASSERT_TRUE(doc.m_pBackground);        // same pixel count: the background stays
    // Its right edge 1391 lies past the last column 1039 of the turned frame.
    doc.m_rcBeamArea = {0, 0, 1391, 1039}; // the unrotated frame: outside
    doc.AllocateBuffers();
    // A beam area outside the frame is replaced by the whole frame, from 0, 0 to 1039, 1391.
    EXPECT_EQ(doc.m_rcBeamArea, (RECT{0, 0, 1039, 1391}));
    doc.m_nWidth = 640;
    doc.m_nHeight = 480;
    doc.AllocateBuffers();
    EXPECT_EQ(doc.GetPixelCount(), 640u * 480u);
    EXPECT_FALSE(doc.m_pBackground); // a background of the old size is not kept
}

TEST_F(Document, RotationCommandTurnsEveryStoredFrameAndRectangle) {
    CVantrelDoc doc;
    RecordingView view;
    doc.AddView(&view);
    doc.m_nRotation = 90;
    doc.AllocateBuffers();
    // The background is allocated here, so the rotation has a second stored frame to turn.
    ASSERT_TRUE(doc.AllocateBackground());
    const std::size_t n = doc.GetPixelCount();
    // The frame holds i mod 4096 and the background 7i mod 4096, so a pixel left in place or taken
    // from the wrong buffer shows.
    for (std::size_t i = 0; i < n; ++i) {
        doc.m_pCurrentFrame[i] = static_cast<std::uint16_t>(i % 4096);
        doc.m_pBackground[i] = static_cast<std::uint16_t>((i * 7) % 4096);
    }
    const Grid before = Display(doc);
    RECT area{100, 200, 399, 699};
    ASSERT_TRUE(doc.SetBeamAreaRect(&area));
    // The energy ROI is relative to the beam area: its top-left pixel is frame row 200 + 20,
    // column 100 + 10.
    RECT roi{10, 20, 59, 39};
    ASSERT_TRUE(doc.SetEnergyRoi(&roi, 0));
    // The pixel at the ROI's top left corner, in frame coordinates.
    const int cornerValue = *doc.GetPixelPtr(true, 200 + 20, 100 + 10, nullptr);
    doc.m_nAveraged = 3;

    doc.OnImageRotation(270); // 90 -> 270: a half turn
    // A half turn sends display pixel r, c to 1391 - r, 1039 - c, and the frame keeps its 1040 x
    // 1392 shape.
    int size[2];
    doc.GetFrameSize(size);
    EXPECT_EQ(size[0], 1040);
    EXPECT_EQ(size[1], 1392);
    const Grid after = Display(doc);
    EXPECT_EQ(after[0][0], before[1391][1039]);
    EXPECT_EQ(after[1391][1039], before[0][0]);
    EXPECT_EQ(after[5][7], before[1391 - 5][1039 - 7]);
    // The background's bottom right pixel (element 1039 of its bottom row) is now top left.
    EXPECT_EQ(*doc.GetPixelPtr(true, 0, 0, doc.m_pBackground.get()), (1039 * 7) % 4096);
    // The beam area turns inside the frame: left 100 and right 399 become 1039 - 399 and 1039 -
    // 100, and top and bottom turn likewise against 1391.
    EXPECT_EQ(doc.m_rcBeamArea, (RECT{1039 - 399, 1391 - 699, 1039 - 100, 1391 - 200}));
    // The energy ROI turns with the beam area: its corners still cover the same pixels.
    const RECT& a = doc.m_rcBeamArea;
    const RECT& r = doc.m_rcEnergyRoi;
    // The ROI keeps its extents of 49 and 19.
    EXPECT_EQ(r.right - r.left, 49);
    EXPECT_EQ(r.bottom - r.top, 19);
    // After the half turn, the old top-left corner of the ROI is its bottom-right.
    EXPECT_EQ(*doc.GetPixelPtr(true, a.top + r.bottom, a.left + r.right, nullptr), cornerValue);
    // A rotation command restarts averaging at 1.
    EXPECT_EQ(doc.m_nAveraged, 1);
    // The views receive these two hints, in this order, on each of the two rotation calls in this
    // test.
    EXPECT_EQ(view.hints, (std::vector<std::intptr_t>{0x20954, 0x2094C}));

    // The rotation already set: nothing turns, averaging restarts and the views hear of it.
    view.hints.clear();
    doc.m_nAveraged = 2;
    doc.OnImageRotation(270);
    EXPECT_EQ(Display(doc), after);
    EXPECT_EQ(doc.m_nAveraged, 1);
    EXPECT_EQ(view.hints, (std::vector<std::intptr_t>{0x20954, 0x2094C}));
    doc.RemoveView(&view);
}

TEST_F(Document, FlipCommandLeavesStoredFramesAsNewFramesWouldBe) {
    // After any sequence of commands, the current frame, beam area and crosshair are what the
    // new settings make of the sensor frame.
    CVantrelDoc doc;
    RecordingView view;
    doc.AddView(&view);
    doc.m_nWidth = 7;
    doc.m_nHeight = 4;
    // At rotation 90 the 7 x 4 sensor gives a frame 4 wide and 7 tall, and the beam area below is
    // given in that frame.
    doc.m_nRotation = 90;
    doc.AllocateBuffers();
    std::vector<std::uint16_t> sensor(28);
    // Values 1 to 28 make every sensor pixel distinct, so a misplaced pixel shows.
    for (int i = 0; i < 28; ++i) sensor[i] = static_cast<std::uint16_t>(i + 1);
    std::copy(sensor.begin(), sensor.end(), doc.m_pGrabBuffer.get());
    doc.OrientNewFrame();
    // Copying the oriented frame into the current frame makes the stored frame what a new frame
    // under these settings would be, the state the loop then checks after each flip.
    std::copy(doc.m_pGrabBuffer.get(), doc.m_pGrabBuffer.get() + 28, doc.m_pCurrentFrame.get());
    RECT area{1, 2, 2, 5}; // in the 4 x 7 turned frame
    ASSERT_TRUE(doc.SetBeamAreaRect(&area));
    doc.m_ptUserCross = {0, 1};

    for (int flip : {FLIP_HORIZONTAL, FLIP_VERTICAL, FLIP_NONE}) {
        SCOPED_TRACE(flip);
        view.hints.clear();
        // Each flip command must leave the current frame equal to a freshly oriented sensor frame
        // under the new flip, which the next lines build in the grab buffer and compare.
        doc.OnImageFlip(flip);
        EXPECT_EQ(doc.m_nFlip, flip);
        EXPECT_EQ(doc.m_nRotation, 90);
        std::copy(sensor.begin(), sensor.end(), doc.m_pGrabBuffer.get());
        doc.OrientNewFrame();
        EXPECT_EQ(Display(doc), Display(doc, doc.m_pGrabBuffer.get()));
        EXPECT_EQ(view.hints, (std::vector<std::intptr_t>{0x20954, 0x2094C}));
        // The command gives back every hold it took, leaving the count at 0.
        EXPECT_EQ(doc.GetHoldCount(), 0);
    }
    // Back at no flip: the beam area and the crosshair are where they started.
    EXPECT_EQ(doc.m_rcBeamArea, (RECT{1, 2, 2, 5}));
    EXPECT_EQ(doc.m_ptUserCross, (POINT{0, 1}));

    // The flip already set does nothing at all.
    view.hints.clear();
    doc.m_nAveraged = 2;
    // Unlike the rotation command, an unchanged flip neither notifies the views nor restarts
    // averaging.
    doc.OnImageFlip(FLIP_NONE);
    EXPECT_TRUE(view.hints.empty());
    EXPECT_EQ(doc.m_nAveraged, 2);
    doc.RemoveView(&view);
}

TEST_F(Document, HorizontalFlipMirrorsTheCrosshairInsideTheBeamArea) {
    CVantrelDoc doc;
    RECT area{100, 50, 199, 89}; // 100 x 40
    ASSERT_TRUE(doc.SetBeamAreaRect(&area));
    doc.m_ptUserCross = {10, 5};
    doc.OnImageFlip(FLIP_HORIZONTAL);
    EXPECT_EQ(doc.m_rcBeamArea, (RECT{1391 - 199, 50, 1391 - 100, 89}));
    // The crosshair is relative to the beam area and mirrors across its 100-pixel width: x 10
    // becomes 100 - 1 - 10 = 89, while the area itself mirrors across the 1392-wide frame.
    EXPECT_EQ(doc.m_ptUserCross, (POINT{89, 5}));
    doc.OnImageFlip(FLIP_VERTICAL); // undoes the horizontal flip, then flips vertically
    EXPECT_EQ(doc.m_rcBeamArea, (RECT{100, 1039 - 89, 199, 1039 - 50}));
    // The vertical flip mirrors across the area's 40-pixel height, so y 5 becomes 40 - 1 - 5 = 34,
    // and x is back at 10 because the horizontal flip was undone.
    EXPECT_EQ(doc.m_ptUserCross, (POINT{10, 34}));
}

TEST_F(Document, StoredSamplesAreTurnedInTheTemporaryFile) {
    CVantrelDoc doc;
    SmallSensor(doc);
    // Two 3 x 2 samples in sensor order, bottom row first, as PutSensorFrame lays them out.
    std::uint16_t frames[2][6] = {{4, 5, 6, 1, 2, 3}, {40, 50, 60, 10, 20, 30}};
    {
        QFile f(doc.GetTempFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // They are written straight into the temporary file, one frame after another, as the read
        // below expects them.
        ASSERT_EQ(f.write(reinterpret_cast<const char*>(frames), sizeof(frames)), qint64(sizeof(frames)));
    }
    doc.m_nSamples = 2;
    doc.m_nSampleIndex[1] = 1; // as the run numbers its entries
    // Turning by 90 rewrites each stored sample in the file, and both come back turned clockwise
    // like a new frame.
    doc.OnImageRotation(90);
    QFile f(doc.GetTempFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    std::uint16_t turned[2][6];
    ASSERT_EQ(f.read(reinterpret_cast<char*>(turned), sizeof(turned)), qint64(sizeof(turned)));
    EXPECT_EQ(Display(doc, turned[0]), (Grid{{4, 1}, {5, 2}, {6, 3}}));
    EXPECT_EQ(Display(doc, turned[1]), (Grid{{40, 10}, {50, 20}, {60, 30}}));
}

TEST_F(Document, ASampleFileThatCannotBeReadIsReported) {
    CVantrelDoc doc;
    SmallSensor(doc);
    // The file is empty, so reading back three samples fails.
    doc.m_nSamples = 3; // more than the empty file holds
    vantrel::test::ScriptedMessageBoxes boxes;
    doc.OnImageRotation(180);
    // The failure is reported in exactly one message box.
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].text, "There was a problem with the multiple samples acquired. Contact Quorial Inc.");
    EXPECT_EQ(doc.m_nRotation, 180); // the frames in memory are turned all the same
}

TEST_F(Document, ResetAllViewsAsksFirst) {
    CVantrelDoc doc;
    RecordingView view;
    doc.AddView(&view);
    {
        vantrel::test::ScriptedMessageBoxes boxes({vantrel::IDNO});
        // OnCommand reports the command as handled even when the answer is No.
        EXPECT_TRUE(doc.OnCommand(ID_RESET_VIEWS));
        ASSERT_EQ(boxes.calls.size(), 1u);
        EXPECT_EQ(boxes.calls[0].text, "This operation will reset all data views.\nDo you want to continue?");
        EXPECT_EQ(boxes.calls[0].caption, "Procedure warning");
        EXPECT_EQ(boxes.calls[0].type, vantrel::MB_YESNO | vantrel::MB_ICONSTOP);
        EXPECT_TRUE(view.hints.empty());
    }
    vantrel::test::ScriptedMessageBoxes boxes({vantrel::IDYES});
    doc.OnCommand(ID_RESET_VIEWS);
    // Yes sends the views a single hint.
    EXPECT_EQ(view.hints, (std::vector<std::intptr_t>{0x20954}));
    doc.RemoveView(&view);
}

TEST_F(Document, SettingsStatusShowsTheSettingsWhileUpdatesAreHeld) {
    // TestDoc lets the status dialog be read while it is open instead of blocking.
    TestDoc doc;
    doc.m_fMagnification = 2.0f;
    doc.m_nExposure = 500;
    doc.m_nGain = 6;
    doc.m_nCameraSerial = 21345;
    doc.m_nTriggerMode = TRIGGER_PULSED;
    doc.m_nBackgroundType = BKGND_MEAN;
    doc.m_nIsoMethod = ISO_4SIGMA;
    std::vector<std::pair<QString, QString>> shown;
    doc.onModal = [&](QDialog& dlg) {
        auto& status = dynamic_cast<CStatusDlg&>(dlg);
        EXPECT_EQ(status.windowTitle(), "Status");
        // Each label comes from StatusTexts, and the dialog's text for it is recorded, so the
        // comparison below checks both the order and that the dialog shows these texts.
        for (const auto& [label, text] : StatusTexts(doc)) shown.emplace_back(label, status.TextOf(label));
        return int(QDialog::Accepted);
    };
    doc.OnCommand(ID_SETTINGS_STATUS);
    // The dialog ran under one hold on updates, and the hold was released once it closed.
    EXPECT_EQ(doc.holdsSeen, 1);
    EXPECT_EQ(doc.GetHoldCount(), 0);
    // These texts fix the formats for the fields set above, such as gain 6 as "6 dB" and the
    // serial number after the model.
    const std::vector<std::pair<QString, QString>> expected = {
        {"Video Format:", "Digital 12 Bit via IEEE 1394"},
        {"Camera:", "Model 9164 (2/3\"); S/N: 21345"},
        {"Equivalent Pixel Dimension:", QStringLiteral("6.450 µm")},
        {"Exposure:", "10.000 ms"},
        {"Gain:", "6 dB"},
        {"Acquisition Mode:", "LaserPositioning (AutoTrack On)"},
        {"Trigger Mode:", "Pulsed"},
        {"Background Correction:", "Mean"},
        {"ISO Profile:", "4Sigma"},
        {"Magnification Factor:", "0.500"},
    };
    EXPECT_EQ(shown, expected);
}

TEST_F(Document, StatusTextsOfEveryModeAndUnknownValues) {
    CVantrelDocLSData d;
    struct Case {
        int acq, autoTrack, trigger, background, iso;
        const char* mode;
        const char* trg;
        const char* bk;
        const char* isoText;
    };
    // Acquisition 7, trigger -1, background 9 and ISO 0 match no case: their texts are empty, and
    // the mode keeps only its AutoTrack suffix with the leading space.
    for (const Case& c : {Case{0, 0, 0, 0, 1, "Analysis (AutoTrack Off)", "CW", "None", "Slit"},
                          Case{2, 1, 2, 1, 2, "SingleShot (AutoTrack On)", "External", "Frame", "Energy"},
                          Case{7, 1, -1, 9, 0, " (AutoTrack On)", "", "", ""}}) {
        d.m_nAcqMode = c.acq;
        d.m_bAutoTrack = c.autoTrack;
        d.m_nTriggerMode = c.trigger;
        d.m_nBackgroundType = c.background;
        d.m_nIsoMethod = c.iso;
        const auto texts = StatusTexts(d);
        // Entries 5 to 8 are the acquisition mode, trigger, background and ISO texts, in the order
        // the settings status test lists them.
        EXPECT_EQ(texts[5].second, c.mode);
        EXPECT_EQ(texts[6].second, c.trg);
        EXPECT_EQ(texts[7].second, c.bk);
        EXPECT_EQ(texts[8].second, c.isoText);
    }
}

TEST_F(Document, AveragingDialogAppliesValidCountsAsTheyAreTyped) {
    TestDoc doc;
    // 5 is the count that a cancelled dialog must restore.
    doc.SetAveraging(5);
    doc.onModal = [&](QDialog& dlg) {
        auto& avg = dynamic_cast<CAveragingDlg&>(dlg);
        EXPECT_EQ(avg.windowTitle(), "Averaging");
        QLineEdit* edit = avg.Edit();
        // The arrows sit against their field, as tall as it is.
        avg.show();
        const QRect field = edit->geometry(), arrows = avg.ScrollBar()->geometry();
        EXPECT_LE(arrows.left() - field.right(), 1);
        EXPECT_EQ(arrows.top(), field.top());
        EXPECT_EQ(arrows.height(), field.height());
        EXPECT_EQ(edit->text(), "5");
        EXPECT_EQ(avg.ScrollBar()->value(), 5);
        EXPECT_EQ(avg.ScrollBar()->minimum(), 1);
        EXPECT_EQ(avg.ScrollBar()->maximum(), 1000);
        struct Step {
            const char* typed;
            const char* shown;
            int count;
        };
        // Valid counts apply at once; 0, 1001 and letters put the field back to the last valid 12;
        // an empty field stays empty; none of these changes the count.
        for (const Step& s : {Step{"12", "12", 12}, Step{"0", "12", 12}, Step{"1001", "12", 12}, Step{"", "", 12},
                              Step{"abc", "12", 12}, Step{"1000", "1000", 1000}}) {
            edit->setText(QString::fromLatin1(s.typed));
            EXPECT_EQ(edit->text(), s.shown) << s.typed;
            EXPECT_EQ(doc.GetAveraging(), s.count) << s.typed;
        }
        // The count is at the 1000 maximum, so the subtract step leaves it there.
        avg.ScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub); // upper arrow
        EXPECT_EQ(edit->text(), "1000");
        // The lower arrow lowers the count by one, and the document gets the new count at once.
        avg.ScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); // lower arrow
        EXPECT_EQ(edit->text(), "999");
        EXPECT_EQ(doc.GetAveraging(), 999);
        // A page step leaves the count unchanged.
        avg.ScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
        EXPECT_EQ(edit->text(), "999");
        edit->setText("1");
        // Stepping down from 1 stays at the minimum.
        avg.StepBy(-1);
        EXPECT_EQ(edit->text(), "1");
        avg.reject();
        return avg.result();
    };
    doc.OnCommand(ID_AVERAGING);
    EXPECT_EQ(doc.GetAveraging(), 5); // Cancel put the count back

    doc.onModal = [&](QDialog& dlg) {
        auto& avg = dynamic_cast<CAveragingDlg&>(dlg);
        avg.Edit()->setText("3");
        // Accepting keeps the count that was applied while typing.
        avg.accept();
        return avg.result();
    };
    doc.OnCommand(ID_AVERAGING);
    EXPECT_EQ(doc.GetAveraging(), 3);
}

TEST_F(Document, CommandStatesFollowModeAndOrientation) {
    CVantrelDoc doc;
    // Rotation 180 and a vertical flip are set so that the matching menu items show as checked.
    doc.m_nRotation = 180;
    doc.m_nFlip = FLIP_VERTICAL;
    struct Case {
        unsigned id;
        int acq, propagation;
        bool enabled, checked;
    };
    // In these cases averaging is disabled only in the laser positioning mode; with
    // m_bRuduRovpagation set, the rotation and flip items are disabled but keep their check, while
    // reset views and settings status stay enabled.
    for (const Case& c :
         {Case{ID_AVERAGING, ACQ_LASERPOS, 0, false, false}, Case{ID_AVERAGING, ACQ_ANALYSIS, 0, true, false},
          Case{ID_AVERAGING, ACQ_SINGLESHOT, 1, true, false}, Case{ID_ROTATION_180, ACQ_ANALYSIS, 0, true, true},
          Case{ID_ROTATION_90, ACQ_ANALYSIS, 0, true, false}, Case{ID_ROTATION_180, ACQ_ANALYSIS, 1, false, true},
          Case{ID_FLIP_VERTICAL, ACQ_ANALYSIS, 0, true, true}, Case{ID_FLIP_NONE, ACQ_ANALYSIS, 1, false, false},
          Case{ID_RESET_VIEWS, ACQ_LASERPOS, 1, true, false}, Case{ID_SETTINGS_STATUS, ACQ_LASERPOS, 1, true, false}}) {
        doc.m_nAcqMode = c.acq;
        doc.m_bRuduRovpagation = c.propagation;
        CCmdUI ui(c.id);
        // The document handles each of these ids, so OnUpdateCommand returns true.
        EXPECT_TRUE(doc.OnUpdateCommand(ui));
        EXPECT_EQ(ui.enabled, c.enabled) << c.id;
        EXPECT_EQ(ui.checked, c.checked) << c.id;
    }
    // Registering fills the command table; the & in the item text marks the menu mnemonic.
    RegisterDocumentCommands();
    ASSERT_NE(CommandTable::Find(ID_ROTATION_90), nullptr);
    EXPECT_STREQ(CommandTable::Find(ID_ROTATION_90)->text, "&90°");
}
