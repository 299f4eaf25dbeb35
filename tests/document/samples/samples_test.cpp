// Multiple samples on the scripted camera: a run on its worker thread with its progress, the
// Multiple Samples dialog stepping, replaying and deleting, cancel, file faults, the camera
// refused to everyone else while a run owns it, and samples saved and read back.
#include "document/docfixture.h"
#include "framework/archive.h"
#include "framework/commands.h"
#include "framework/datafile.h"
#include "document/camera/cameracommands.h"
#include "document/samples/frameloopdlg.h"
#include "document/samples/samplefile.h"
#include "document/vantreldoc.h"
#include "platform/camerakit/mockcamera.h"
#include "support/testsupport.h"

#include <QBuffer>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using vantrel::test::ScriptedMessageBoxes;

namespace {
constexpr int kW = 64, kH = 48;
const QString kProblemText =
    QStringLiteral("There was a problem with the acquired multiple samples. Contact Quorial Inc.");

// A frame whose display row r holds base + r everywhere (top row first, as the camera sends).
std::vector<std::uint16_t> Rows(int base, int w = kW, int h = kH) {
    std::vector<std::uint16_t> f(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) f[std::size_t(y) * std::size_t(w) + std::size_t(x)] = std::uint16_t(base + y);
    return f;
}

// The base of the current frame when it is one of Rows(); -1 otherwise (0 for a black one).
int ShownBase(CVantrelDoc& doc) {
    int size[2];
    doc.GetFrameSize(size);
    const int base = *doc.GetPixelPtr(true, 0, 0, nullptr);
    for (int r = 0; r < size[1]; ++r)
        for (int c = 0; c < size[0]; c += 7)
            if (*doc.GetPixelPtr(true, r, c, nullptr) != (base == 0 ? 0 : base + r)) return -1;
    return base;
}

class TestDoc : public CVantrelDoc {
public:
    std::int64_t freeBytes = -2; // the volume's own when -2

protected:
    std::int64_t GetTempFreeBytes() override { return freeBytes == -2 ? CVantrelDoc::GetTempFreeBytes() : freeBytes; }
};

class Samples : public docfixture::MockCameraDocumentTest {
protected:
    void SetUp() override {
        MockCameraDocumentTest::SetUp();
        cam = AddCamera(docfixture::MockSpec("Mock-1", "A102F", "1000", kW, kH));
    }
    void TearDown() override {
        CSampleWriter::SetFaults({});
        MockCameraDocumentTest::TearDown();
    }
    // Runs the GUI thread's events until the run's end has been handled.
    static bool WaitForEnd(CVantrelDoc& doc) {
        QElapsedTimer t;
        t.start();
        while (doc.IsSampleRunActive() && t.elapsed() < 20000) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        QCoreApplication::processEvents();
        return !doc.IsSampleRunActive();
    }
    // Runs events until the dialog's progress shows `n` stored.
    static bool WaitForProgress(CFrameLoopDlg& dlg, int n) {
        QElapsedTimer t;
        t.start();
        while (dlg.Progress()->value() < n && t.elapsed() < 20000) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return dlg.Progress()->value() >= n;
    }
    // Takes frames of bases 100, 200, ... through the document's run.
    void Acquire(CVantrelDoc& doc, int n) {
        for (int i = 1; i <= n; ++i) cam->QueueFrame(Rows(100 * i));
        ASSERT_TRUE(doc.StartSampleRun(n, {}));
        ASSERT_TRUE(WaitForEnd(doc));
        ASSERT_EQ(doc.GetSampleCount(), n);
    }
    static QStringList Lines(CFrameLoopDlg& dlg) {
        QStringList lines;
        for (int i = 0; i < dlg.SampleList()->count(); ++i) lines << dlg.SampleList()->itemText(i);
        return lines;
    }
    QStringList TempFiles() const { return QDir(tmp.path()).entryList({QStringLiteral("Vantrel*")}, QDir::Files); }

    std::shared_ptr<camerakit::MockCamera> cam;
};

using Log = std::vector<std::string>;
Log Since(const camerakit::MockCamera& cam, std::size_t from) {
    const Log all = cam.Log();
    return Log(all.begin() + std::ptrdiff_t(std::min(from, all.size())), all.end());
}
} // namespace

TEST_F(Samples, ARunReportsItsProgressAndTheDialogStepsThroughAndDeletesTheSamples) {
    TestDoc doc;
    ASSERT_TRUE(doc.IsCameraReady());
    doc.ToggleFrameLoop();
    CFrameLoopDlg* dlg = doc.GetFrameLoopDlg();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->StatusLine()->text(), "Ready");
    EXPECT_FALSE(dlg->ReplayButton()->isEnabled());
    QStringList status;
    QObject::connect(dlg->StatusLine(), &QLineEdit::textChanged, [&](const QString& t) { status << t; });

    for (int i = 1; i <= 3; ++i) cam->QueueFrame(Rows(100 * i));
    const std::size_t logged = cam->Log().size();
    dlg->CountEdit()->setValue(3);
    dlg->OnAcquire();
    EXPECT_TRUE(doc.IsSampleRunActive());
    EXPECT_TRUE(dlg->CancelButton()->isEnabled());
    EXPECT_FALSE(dlg->CloseButton()->isEnabled());
    EXPECT_FALSE(dlg->AcquireButton()->isEnabled());
    ASSERT_TRUE(WaitForEnd(doc));

    EXPECT_EQ(status, (QStringList{"Acquired 1 samples", "Acquired 2 samples", "Acquired 3 samples", "Post-processing",
                                   "Ready"}));
    EXPECT_EQ(Since(*cam, logged), (Log{"AcquisitionMode=Continuous", "AcquisitionStart()", "AcquisitionStop()",
                                        "AcquisitionMode=SingleFrame"}));
    EXPECT_EQ(Lines(*dlg), (QStringList{"001", "002", "003"}));
    EXPECT_TRUE(dlg->ReplayButton()->isDefault());
    EXPECT_TRUE(dlg->CloseButton()->isEnabled());
    EXPECT_FALSE(dlg->CancelButton()->isEnabled());
    EXPECT_EQ(ShownBase(doc), 100);
    EXPECT_FALSE(dlg->NavButton(0)->isEnabled());
    EXPECT_TRUE(dlg->NavButton(3)->isEnabled());

    dlg->OnNext();
    EXPECT_EQ(ShownBase(doc), 200);
    dlg->OnLast();
    EXPECT_EQ(ShownBase(doc), 300);
    EXPECT_FALSE(dlg->NavButton(2)->isEnabled());
    dlg->OnNext(); // stays on the last
    EXPECT_EQ(dlg->m_nCurrent, 2);
    dlg->OnSelectSample(1);
    EXPECT_EQ(ShownBase(doc), 200);

    // Deleting the middle entry keeps the others' numbers and shows the one that moved up.
    dlg->OnDelete();
    EXPECT_EQ(Lines(*dlg), (QStringList{"001", "003"}));
    EXPECT_EQ(ShownBase(doc), 300);
    dlg->OnFirst();
    EXPECT_EQ(ShownBase(doc), 100);
    dlg->OnDelete();
    dlg->OnDelete();
    EXPECT_EQ(doc.GetSampleCount(), 0);
    EXPECT_EQ(ShownBase(doc), 0);
    EXPECT_FALSE(dlg->NavButton(0)->isEnabled());
    EXPECT_FALSE(dlg->DeleteButton()->isEnabled());
    doc.ToggleFrameLoop();
    EXPECT_FALSE(doc.IsFrameLoopOpen());
}

TEST_F(Samples, ACancelledRunKeepsNoSamplesShowsABlackFrameAndLeavesNoFile) {
    TestDoc doc;
    Acquire(doc, 2);
    doc.ToggleFrameLoop();
    CFrameLoopDlg* dlg = doc.GetFrameLoopDlg();
    for (int i = 1; i <= 5; ++i) cam->QueueFrame(Rows(10 * i));
    dlg->CountEdit()->setValue(50);
    dlg->OnAcquire();
    ASSERT_TRUE(WaitForProgress(*dlg, 5)); // the camera has no sixth frame: the run waits
    dlg->OnCancelAcquisition();
    ASSERT_TRUE(WaitForEnd(doc));
    EXPECT_EQ(doc.GetSampleCount(), 0);
    EXPECT_EQ(dlg->SampleList()->count(), 0);
    EXPECT_EQ(ShownBase(doc), 0);
    EXPECT_TRUE(dlg->AcquireButton()->isDefault());
    EXPECT_TRUE(dlg->AcquireButton()->isEnabled());
    EXPECT_EQ(dlg->StatusLine()->text(), "Ready");
    EXPECT_EQ(cam->Log().back(), "AcquisitionMode=SingleFrame");
    EXPECT_EQ(TempFiles().size(), 1u); // the document's own, nothing of the cancelled run
    EXPECT_TRUE(doc.IsCameraReady());
    doc.ToggleFrameLoop();
}

TEST_F(Samples, WhileARunOwnsTheCameraTheStoredSamplesStayWholeAndTheCameraIsRefused) {
    ScriptedMessageBoxes boxes;
    TestDoc doc;
    Acquire(doc, 2);
    const QString stored = doc.GetTempFile();
    cam->QueueFrame(Rows(1000));
    int endStatus = -1, endStored = -1;
    ASSERT_TRUE(doc.StartSampleRun(3, [&](int status, int n) {
        endStatus = status;
        endStored = n;
    }));
    // The run waits for its second frame; the previous samples are what the document counts.
    QElapsedTimer t;
    t.start();
    while ((TempFiles().size() < 2 || cam->FramesLeft() > 0) && t.elapsed() < 20000) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(doc.GetSampleCount(), 2);
    EXPECT_TRUE(doc.ShowStoredSample(1));
    EXPECT_EQ(ShownBase(doc), 200);
    {
        // A backup taken now saves the two samples whole.
        QBuffer buf;
        buf.open(QIODevice::WriteOnly);
        CArchive ar(&buf, CArchive::Store);
        DataFileContext ctx{FILEKIND_DATA, &ar};
        EXPECT_TRUE(doc.SaveSection(&ctx));
        EXPECT_EQ(buf.size(), 6 + (6 + 2400) + kH * (6 + 2 * kW) + 10 + 3 * kH * (6 + 2 * kW));
    }

    // Nothing else reaches the camera.
    const std::size_t logged = cam->Log().size();
    EXPECT_FALSE(doc.IsCameraReady());
    doc.SetGlobalDataCollection(true);
    EXPECT_FALSE(doc.GetGlobalDataCollection());
    EXPECT_FALSE(doc.CalibrateBackground());
    EXPECT_FALSE(doc.SwitchCamera(QStringLiteral("Mock-1")));
    EXPECT_FALSE(doc.CloseCamera());
    EXPECT_FALSE(doc.StartSampleRun(1, {}));
    doc.OnCommand(ID_BANDWIDTH);
    doc.OnCommand(ID_AUTO_SETTINGS);
    doc.OnDeviceRemoved();
    EXPECT_EQ(Since(*cam, logged), Log{});
    EXPECT_EQ(boxes.texts(), QStringList{"Error while setting the bandwidth."});
    for (const unsigned id : {unsigned(ID_AUTO_SETTINGS), unsigned(ID_TRIGGER_CW), unsigned(ID_GLOBAL_COLLECTION),
                              unsigned(ID_FILE_SAVE)}) {
        CCmdUI ui{id};
        ASSERT_TRUE(doc.OnUpdateCommand(ui));
        EXPECT_FALSE(ui.enabled) << id;
    }
    doc.ToggleFrameLoop(); // the dialog does not open during a run
    EXPECT_FALSE(doc.IsFrameLoopOpen());

    // The run's end replaces the samples, in the same file.
    cam->QueueFrame(Rows(2000));
    cam->QueueFrame(Rows(3000));
    ASSERT_TRUE(WaitForEnd(doc));
    EXPECT_EQ(endStatus, SAMPLE_FINISHED);
    EXPECT_EQ(endStored, 3);
    EXPECT_EQ(doc.GetTempFile(), stored);
    EXPECT_EQ(TempFiles().size(), 1u);
    EXPECT_TRUE(doc.ShowStoredSample(2));
    EXPECT_EQ(ShownBase(doc), 3000);
    EXPECT_TRUE(doc.IsCameraReady());
}

TEST_F(Samples, AFailedWriteOrCloseEndsAShortRunThatIsReported) {
    const struct {
        CSampleWriter::Faults faults;
        int frames; // the camera's frames the run takes before it ends
        int stored;
    } cases[] = {
        {{.shortWriteAt = 2}, 3, 2},
        {{.shortWriteAt = 0}, 1, 0},
        {{.failClose = true}, 3, 3},
    };
    for (const auto& c : cases) {
        ScriptedMessageBoxes boxes;
        TestDoc doc;
        CSampleWriter::SetFaults(c.faults);
        for (int i = 1; i <= c.frames; ++i) cam->QueueFrame(Rows(100 * i));
        int status = -1;
        ASSERT_TRUE(doc.StartSampleRun(3, [&](int s, int) { status = s; }));
        ASSERT_TRUE(WaitForEnd(doc));
        CSampleWriter::SetFaults({});
        EXPECT_EQ(status, SAMPLE_FILE_ERROR) << c.stored;
        EXPECT_EQ(doc.GetSampleCount(), c.stored);
        EXPECT_EQ(boxes.texts(), QStringList{kProblemText});
        EXPECT_EQ(QFileInfo(doc.GetTempFile()).size(), qint64(c.stored) * kW * kH * 2);
        if (c.stored > 0) {
            EXPECT_TRUE(doc.ShowStoredSample(c.stored - 1));
            EXPECT_EQ(ShownBase(doc), 100 * c.stored);
        }
        EXPECT_EQ(TempFiles().size(), 1u);
    }
}

TEST_F(Samples, MoreSamplesThanTheVolumeHoldsAreRefusedWithTheMessage) {
    ScriptedMessageBoxes boxes;
    TestDoc doc;
    doc.freeBytes = 100 * kW * kH * 2; // 100 frames fit: 80 may be taken
    EXPECT_EQ(doc.GetSampleCapacity(), 80u);
    EXPECT_FALSE(doc.StartSampleRun(81, {}));
    EXPECT_FALSE(doc.StartSampleRun(65536 + 5, {})); // not taken as its low 16 bits
    EXPECT_FALSE(doc.IsSampleRunActive());
    EXPECT_EQ(boxes.texts(),
              QStringList(2, "The number of samples recquired exceeds the maximum number allowed.\n"
                             "Reduce the number of samples recquired or increase the availabale memory."));
    doc.freeBytes = -1; // free space unknown
    EXPECT_EQ(doc.GetSampleCapacity(), 0u);
}

TEST_F(Samples, ReplayRunsAtTheChosenRateAndStopsOnTheLastEntry) {
    const struct {
        unsigned rate;
        int unit;
        std::uint32_t ms;
    } intervals[] = {{2, 0, 500}, {30, 1, 2000}, {1, 2, 3600000}, {7, 0, 142},
                     {3, 0, 333}, {7, 1, 8571},  {3, 1, 20000},   {0, 0, 0}};
    for (const auto& c : intervals) EXPECT_EQ(CFrameLoopDlg::ReplayIntervalMs(c.rate, c.unit), c.ms) << c.rate;

    TestDoc doc;
    Acquire(doc, 3);
    doc.ToggleFrameLoop();
    CFrameLoopDlg* dlg = doc.GetFrameLoopDlg();
    dlg->OnSelectSample(1);
    // A rate of 0 cannot be replayed.
    dlg->m_nRate = 0;
    dlg->OnReplay();
    EXPECT_FALSE(dlg->IsReplaying());

    dlg->m_nRate = 2;
    dlg->m_nRateUnit = 0;
    dlg->OnReplay();
    ASSERT_TRUE(dlg->IsReplaying());
    EXPECT_EQ(dlg->ReplayTimer().interval(), 500);
    EXPECT_TRUE(dlg->StopButton()->isEnabled());
    EXPECT_FALSE(dlg->CloseButton()->isEnabled());
    dlg->OnReplayTick(); // the replay starts with the entry shown
    EXPECT_EQ(ShownBase(doc), 200);
    dlg->OnReplayTick();
    EXPECT_EQ(ShownBase(doc), 300);
    EXPECT_TRUE(dlg->IsReplaying());
    dlg->OnReplayTick();
    EXPECT_FALSE(dlg->IsReplaying());
    EXPECT_EQ(dlg->m_nCurrent, 2);
    EXPECT_TRUE(dlg->CloseButton()->isEnabled());
    EXPECT_TRUE(dlg->ReplayButton()->isDefault());
    doc.ToggleFrameLoop();
}

TEST_F(Samples, OpeningAndClosingTheDialogRestoresTheFrameAndTheAcquisitionMode) {
    TestDoc doc;
    Acquire(doc, 1);
    doc.OnCommand(ID_MODE_SINGLESHOT);
    for (int r = 0; r < kH; ++r)
        for (int c = 0; c < kW; ++c) *doc.GetPixelPtr(true, r, c, nullptr) = std::uint16_t(7 + r);
    doc.ToggleFrameLoop();
    EXPECT_EQ(doc.GetAcquisitionMode(), ACQ_ANALYSIS);
    EXPECT_EQ(ShownBase(doc), 100);
    CCmdUI ui{ID_MULTIPLE_SAMPLES};
    ASSERT_TRUE(doc.OnUpdateCommand(ui));
    EXPECT_TRUE(ui.checked);
    // The menu shows that check mark only on an entry that can carry one.
    RegisterSampleCommands();
    const CommandSpec* spec = CommandTable::Find(ID_MULTIPLE_SAMPLES);
    ASSERT_NE(spec, nullptr);
    EXPECT_TRUE(spec->checkable);
    doc.ToggleFrameLoop();
    EXPECT_EQ(doc.GetAcquisitionMode(), ACQ_SINGLESHOT);
    EXPECT_EQ(ShownBase(doc), 7);
}

// With no stored sample the dialog shows a blank frame: it holds no measurement, so no window
// takes it as a sample; closing the dialog brings the measured frame back.
TEST_F(Samples, TheBlankFrameOfAnEmptySampleListHoldsNoMeasurement) {
    TestDoc doc;
    doc.SetAutoTracking(false);
    for (int r = 0; r < kH; ++r)
        for (int c = 0; c < kW; ++c)
            *doc.GetPixelPtr(true, r, c, nullptr) = std::uint16_t(std::abs(r - 20) + std::abs(c - 30) < 6 ? 3000 : 0);
    doc.OnRecompute();
    ASSERT_TRUE(doc.HasBeamResults());
    ASSERT_EQ(doc.GetSampleCount(), 0);
    doc.ToggleFrameLoop();
    EXPECT_EQ(ShownBase(doc), 0);
    EXPECT_FALSE(doc.HasBeamResults());
    doc.ToggleFrameLoop();
    EXPECT_TRUE(doc.HasBeamResults());
    EXPECT_NEAR(doc.GetCentroidUm(0) / doc.GetPixelSizeUm(0), 30.0, 0.01);
}

TEST_F(Samples, ShowingChecksTheEntryAndAFrameThatCannotBeReadIsReported) {
    ScriptedMessageBoxes boxes;
    TestDoc doc;
    Acquire(doc, 2);
    ASSERT_TRUE(doc.ShowStoredSample(0));
    EXPECT_FALSE(doc.ShowStoredSample(2));
    EXPECT_FALSE(doc.ShowStoredSample(512));
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_EQ(ShownBase(doc), 100);
    // The file ends inside the second frame: an error, and the frame shown stays.
    ASSERT_TRUE(QFile::resize(doc.GetTempFile(), qint64(kW) * kH * 2 + 10));
    EXPECT_FALSE(doc.ShowStoredSample(1));
    EXPECT_EQ(boxes.texts(), QStringList{kProblemText});
    EXPECT_EQ(ShownBase(doc), 100);
}

TEST_F(Samples, SamplesOfAnotherFrameSizeAreDroppedWithNotice) {
    AddCamera(docfixture::MockSpec("Mock-2", "A102F", "1001", 32, 24));
    ScriptedMessageBoxes boxes;
    TestDoc doc;
    Acquire(doc, 2);
    EXPECT_EQ(doc.GetSampleFrameSize(), (FrameSize{kW, kH}));
    ASSERT_TRUE(doc.SwitchCamera(QStringLiteral("Mock-2")));
    EXPECT_EQ(doc.GetSampleCount(), 0);
    EXPECT_EQ(boxes.texts(), QStringList{kProblemText});
    EXPECT_FALSE(doc.ShowStoredSample(0));
}

TEST_F(Samples, SavedSamplesReopenWithTheirEntriesAfterDeletionsAndTurns) {
    QByteArray bytes;
    {
        TestDoc doc;
        Acquire(doc, 3);
        doc.DeleteSample(0); // entries 002, 003 remain: frames 1 and 2 of the file
        doc.OnImageRotation(180);
        QBuffer buf;
        buf.open(QIODevice::WriteOnly);
        CArchive ar(&buf, CArchive::Store);
        DataFileContext ctx{FILEKIND_DATA, &ar};
        ASSERT_TRUE(doc.SaveSection(&ctx));
        bytes = buf.data();
    }
    TestDoc doc;
    QBuffer buf(&bytes);
    buf.open(QIODevice::ReadOnly);
    CArchive ar(&buf, CArchive::Load);
    ASSERT_TRUE(ar.Skip(sizeof(SectionHeader)));
    DataFileContext ctx{FILEKIND_DATA, &ar};
    ASSERT_EQ(doc.LoadSection(&ctx), 1);
    ASSERT_EQ(doc.GetSampleCount(), 2);
    EXPECT_EQ(doc.GetSampleIndexList()[0], 1);
    EXPECT_EQ(doc.GetSampleIndexList()[1], 2);
    // Turned by 180 degrees: the top row holds the bottom row's values.
    ASSERT_TRUE(doc.ShowStoredSample(0));
    EXPECT_EQ(*doc.GetPixelPtr(true, 0, 0, nullptr), 200 + kH - 1);
    ASSERT_TRUE(doc.ShowStoredSample(1));
    EXPECT_EQ(*doc.GetPixelPtr(true, kH - 1, 5, nullptr), 300);

    // The dialog opened on the samples read back can step through and replay them at once.
    doc.ToggleFrameLoop();
    CFrameLoopDlg* dlg = doc.GetFrameLoopDlg();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(Lines(*dlg), (QStringList{"002", "003"}));
    EXPECT_TRUE(dlg->ReplayButton()->isEnabled());
    EXPECT_TRUE(dlg->TimingButton()->isEnabled());
    EXPECT_TRUE(dlg->NavButton(3)->isEnabled());
    dlg->OnReplay();
    EXPECT_TRUE(dlg->IsReplaying());
    dlg->StopReplay();
    doc.ToggleFrameLoop();
}
