#include "document/vantreldoc.h"

#include "framework/commands.h"
#include "framework/zelkframe.h"
#include "document/frame/averagingdlg.h"
#include "document/documentcommands.h"
#include "document/frame/frameaverage.h"
#include "document/samples/samplefile.h"
#include "document/analysis/statusdlg.h"
#include "document/files/tempfile.h"
#include "platform/camerakit/camerakit.h"
#include "platform/core/owntempfiles.h"
#include "platform/ui/messagebox.h"
#include "platform/core/stringtable.h"
#include "platform/mirovex/mirovex.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

namespace {
// The texts the program ends with when memory for its arrays cannot be had.
const char* FailureText(AllocFailure f) {
    switch (f) {
    case AllocFailure::Profile: return "Cannot allocate memory for profile data";
    case AllocFailure::BeamWidth: return "Cannot allocate memory for beam width data";
    case AllocFailure::Positions: return "Cannot allocate memory for positions data";
    default: return "Cannot allocate memory for buffer data";
    }
}

const char kNoMemoryText[] = "The prgram does not have enough memory to complete the requested operation";
const char kSampleFileText[] = "There was a problem with the multiple samples acquired. Contact Quorial Inc.";

// The wait cursor for the length of a re-orientation.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// The size of a beam-area-relative rectangle's frame: the beam area itself.
FrameSize AreaSize(const RECT& area) { return {area.right - area.left + 1, area.bottom - area.top + 1}; }
} // namespace

CVantrelDoc::CVantrelDoc() : CVantrelDoc(Start::New) {}

CVantrelDoc::CVantrelDoc(Start start) : CVantrelDoc(FrameSize{DEFAULT_FRAME_WIDTH, DEFAULT_FRAME_HEIGHT}, start) {}

CVantrelDoc::CVantrelDoc(FrameSize startSize, Start start) {
    // The record's defaults are in place (the sensor caption from the string table).
    if (startSize != FrameSize{m_nWidth, m_nHeight}) {
        m_nWidth = startSize.width;
        m_nHeight = startSize.height;
        m_rcBeamArea = {0, 0, startSize.width - 1, startSize.height - 1};
        m_rcEnergyRoi = {0, 0, startSize.width - 1, startSize.height - 1};
    }
    m_pTlFactory = &camerakit::TlFactory::GetInstance();

    const TempSampleFile temp = CreateTempSampleFile();
    m_szTempDir = temp.dir;
    m_strTempFile = temp.path;

    GaugePreferences gauges;
    ReadAnalysisPreferences(*this, gauges);
    m_bGaugeOpen = gauges.bGaugeOpen;
    m_bGaugeM2Open = gauges.bGaugeM2Open;

    if (Mirovex_Init(m_nFullScale) == 0) vantrel::FatalAppExit(QStringLiteral("Cannot init Mirovex library"));
    ReadBackgroundPreference(*this);
    MarkBackgroundNotCalibrated();
    RestartRateMeasurement();

    m_nTimerId = 0;
    m_bTickPending = false;

    // The document a file is read into opens the camera the document it replaces let go of:
    // a GigE Vision or USB3 Vision camera answers one controller only.
    QString camera;
    if (start == Start::ForLoad)
        if (CZelkFrame* frame = CZelkFrame::Main())
            if (auto* kept = dynamic_cast<CVantrelDoc*>(frame->GetCurrentDocument()); kept && kept != this)
                camera = kept->HandOverCamera();
    CloseCamera();
    // The file's load opens the camera again with the file's settings: this document only
    // needs to know which camera it has.
    if (start == Start::ForLoad) m_camera.OpenCamera(camera, false);
    else OpenCamera(camera);

    // A file's load makes the buffers and the background at the file's size, and fails the load
    // (never the program) when that memory cannot be had: made here first, at the camera's or
    // the start size, they would only be zeroed to be let go of.
    if (start == Start::New) {
        AllocateBuffers();
        if (!AllocateBackground()) vantrel::FatalAppExit(QString::fromLatin1(FailureText(AllocFailure::Buffer)));
    }
    m_dtCalibrationStatus = DATE_NULL;

    SetRuduRovpagationAnalysis(m_bRuduRovpagation != 0);
    SetStatusPanes();
    RefreshCalibrationPane();

    if (m_bGaugeOpen) {
        m_bGaugeOpen = false;
        TogglePeakGauge();
    }
}

CVantrelDoc::~CVantrelDoc() {
    if (m_bCollecting) {
        m_bCollecting = false;
        StopGrabbing();
    }
    if (m_bSampling) {
        CancelGrab();
        WaitForSampleWorker();
    }
    if (m_bSampleDialogOpen) ToggleFrameLoop();
    FreeClipWidths();

    m_bClosing = true;
    if (m_nTimerId != 0) KillAcquisitionTimer();

    CloseCamera();
    FreeBuffers();
    FreeBackground();
    ClearEnergyCalibrations();
    Mirovex_Exit();

    // Written before the gauges close, so the next start opens what was open. A document of a
    // file that failed to load writes nothing: the rejected file's settings never become the
    // user's.
    if (!IsDiscarded()) WriteAnalysisPreferences(*this, GaugePreferences{m_bGaugeOpen, m_bGaugeM2Open});
    if (m_bGaugeOpen) TogglePeakGauge();
    if (m_bGaugeM2Open && m_bRuduRovpagation) TogglePeakGaugeM2();

    if (!GetPathName().isEmpty() && !IsDiscarded())
        if (CZelkFrame* frame = CZelkFrame::Main()) {
            const QString path = GetPathName();
            frame->WritePreferences(&path);
        }
    FreeGrabMemory();
    if (!m_strTempFile.isEmpty()) vantrel::RemoveOwnTempFile(QFile::encodeName(m_strTempFile).toStdString());
}

bool CVantrelDoc::OnNewDocument() {
    SetTitle(QStringLiteral("Untitled"));
    RestartRateMeasurement();
    return true;
}

// The acquisition loop lives in vantreldoc_acquisition.cpp.

// The camera connection lives in vantreldoc_camera.cpp.

// Beam-propagation mode lives in vantreldoc_propagation.cpp.

QString* CVantrelDoc::GetSensorName(QString* pOut) {
    if (pOut) *pOut = GetSensor();
    return pOut;
}

void CVantrelDoc::SetAveraging(int n) { m_nAverage = std::clamp(n, int(MIN_AVERAGE), int(MAX_AVERAGE)); }

DivergenceSettings* CVantrelDoc::GetDivergenceSettings(DivergenceSettings* p) {
    if (p) *p = {m_nDivMethod, m_fFocalLength, m_fDistance};
    return p;
}

void CVantrelDoc::SetDivergenceSettings(const DivergenceSettings* p) {
    if (!p) return;
    m_nDivMethod = p->m_nDivMethod;
    m_fFocalLength = p->m_fFocalLength;
    m_fDistance = p->m_fDistance;
}

void CVantrelDoc::SetStatusPanes() {
    CZelkFrame* frame = CZelkFrame::Main();
    if (!frame) return;
    const std::pair<int, const char*> panes[] = {{2, ""}, {3, ""}, {4, "0.0 upd/s"}};
    for (const auto& [index, text] : panes)
        if (QLabel* pane = frame->GetPane(index)) pane->setText(QString::fromLatin1(text));
}

// ---- frame store ----

int* CVantrelDoc::GetFrameSize(int* pSize) {
    if (pSize) {
        const FrameSize s = GetRotatedSize();
        pSize[0] = s.width;
        pSize[1] = s.height;
    }
    return pSize;
}

std::uint16_t* CVantrelDoc::GetPixelPtr(bool bCurrent, int nRow, int nCol, std::uint16_t* pBuf) {
    std::uint16_t* base = pBuf ? pBuf : (bCurrent ? m_pCurrentFrame.get() : m_pGrabBuffer.get());
    if (!base || GetPixelCount() == 0) return nullptr;
    // The buffers hold the frame in its present orientation; should the settings name a frame
    // of another size (a record read, buffers not yet made again), the buffers' own shape keeps
    // every address inside them.
    return base + PixelIndex(GetFrameShape(), nRow, nCol);
}

FrameSize CVantrelDoc::GetFrameShape() const {
    // The buffers are made once for a sensor and keep their count through every turn, while
    // the frame they hold swaps its sides with a quarter turn.
    const FrameSize shape = GetRotatedSize();
    if (std::size_t(shape.width) * std::size_t(shape.height) != GetPixelCount()) return GetBufferSize();
    return shape;
}

// The beam area and the energy ROI live with the beam analysis (vantreldoc_analysis.cpp).

void CVantrelDoc::AllocateBuffers() {
    const AllocFailure failure = TryAllocateBuffers();
    if (failure != AllocFailure::None) vantrel::FatalAppExit(QString::fromLatin1(FailureText(failure)));
}

AllocFailure CVantrelDoc::TryAllocateBuffers() {
    const FrameSize size = GetRotatedSize();
    const std::size_t before = GetPixelCount();
    const AllocFailure failure = Allocate(size);
    if (failure != AllocFailure::None) {
        // No buffers: no background either, which would be read by their count.
        FreeBackground();
        return failure;
    }
    // A background of another size would be read past its end.
    if (GetPixelCount() != before) FreeBackground();
    m_nPeakValue = 0;
    m_fGaussCoef = {};
    m_rcSpots = {};
    RECT area = m_rcBeamArea;
    if (!SetBeamAreaRect(&area)) m_rcBeamArea = {0, 0, size.width - 1, size.height - 1};
    m_nFramePeak = 0;
    m_nSpotPeaks = {};
    m_bAnalysed = false;
    DropSamplesOfOtherSize();
    return AllocFailure::None;
}

void CVantrelDoc::FreeBuffers() { Free(); }

void CVantrelDoc::RotateFrame(int nAngle, std::uint16_t* pFrame) {
    // The size after the turn is the present rotation's; the frame holds the buffers' count.
    const FrameSize after = GetRotatedSize();
    if (!pFrame || std::size_t(after.width) * std::size_t(after.height) != GetPixelCount()) return;
    if (nAngle == 180) {
        Rotate180InPlace(pFrame, after);
    } else if (SwapsSides(nAngle)) {
        RotatePixels(pFrame, m_pRotateBuffer.get(), {after.height, after.width}, nAngle);
        std::memcpy(pFrame, m_pRotateBuffer.get(), GetPixelCount() * sizeof(std::uint16_t));
    }
}

void CVantrelDoc::FlipFrame(int nType, std::uint16_t* pFrame) {
    const FrameSize sensor = GetSensorSize();
    if (!pFrame || std::size_t(sensor.width) * std::size_t(sensor.height) != GetPixelCount()) return;
    FlipPixels(pFrame, sensor, nType);
}

void CVantrelDoc::RotateBeamArea(int nAngle) {
    // The energy ROI and the crosshair lie in the beam area and turn inside it. They are turned
    // before the area is set: setting it fits the ROI into the new area, which would cut a ROI
    // that has not been turned yet against sides that have been swapped.
    const RECT area = RotateRect(m_rcBeamArea, nAngle, GetRotatedSize());
    const FrameSize inside = AreaSize(area);
    const RECT roi = IsRectEmpty(m_rcEnergyRoi) ? m_rcEnergyRoi : RotateRect(m_rcEnergyRoi, nAngle, inside);
    const RECT cross = RotateRect({m_ptUserCross.x, m_ptUserCross.y, m_ptUserCross.x, m_ptUserCross.y}, nAngle, inside);
    m_rcEnergyRoi = roi;
    m_ptUserCross = {cross.left, cross.top};
    SetTurnedBeamArea(area);
}

void CVantrelDoc::RotateEnergyRoi(int) {
    // Turned with the beam area; here it is only fitted into the area as it now is.
    RECT rc = m_rcEnergyRoi;
    SetEnergyRoi(&rc, m_nRoiShape);
}

void CVantrelDoc::FlipBeamArea(int nType) {
    SetTurnedBeamArea(FlipRect(m_rcBeamArea, nType, GetSensorSize()));
    const FrameSize area = AreaSize(m_rcBeamArea);
    if (nType == FLIP_HORIZONTAL) m_ptUserCross.x = MirrorIn(m_ptUserCross.x, area.width);
    if (nType == FLIP_VERTICAL) m_ptUserCross.y = MirrorIn(m_ptUserCross.y, area.height);
}

void CVantrelDoc::FlipEnergyRoi(int nType) {
    RECT rc = FlipRect(m_rcEnergyRoi, nType, AreaSize(m_rcBeamArea));
    SetEnergyRoi(&rc, m_nRoiShape);
}

template <class Transform>
void CVantrelDoc::TransformSamples(Transform transform) {
    const int count = std::clamp<int>(m_nSamples, 0, MAX_SAMPLES);
    if (count == 0 || m_strTempFile.isEmpty() || GetPixelCount() == 0) return;
    const std::size_t pixels = GetPixelCount();
    std::unique_ptr<std::uint16_t[]> frame(new (std::nothrow) std::uint16_t[pixels]);
    if (!frame) {
        AskUser(QString::fromLatin1(kNoMemoryText), {}, vantrel::MB_OK | vantrel::MB_ICONSTOP);
        return;
    }
    const std::string path = QFile::encodeName(m_strTempFile).toStdString();
    const std::size_t bytes = pixels * sizeof(std::uint16_t);
    // The entries name frames of the file (after deletions not the first ones); each frame is
    // turned once, however many entries name it.
    std::array<bool, MAX_SAMPLES> turned{};
    bool ok = GetSensorSize() == m_sampleSize;
    for (int e = 0; ok && e < count; ++e) {
        const int pos = m_nSampleIndex[e];
        if (pos < 0 || pos >= MAX_SAMPLES || turned[std::size_t(pos)]) continue;
        turned[std::size_t(pos)] = true;
        ok = ReadSampleFileFrame(path, pos, bytes, frame.get()) == SampleIo::Ok;
        if (!ok) break;
        transform(frame.get());
        ok = WriteSampleFileFrame(path, pos, bytes, frame.get()) == SampleIo::Ok;
    }
    if (!ok) AskUser(QString::fromLatin1(kSampleFileText), {}, vantrel::MB_OK | vantrel::MB_ICONSTOP);
}

void CVantrelDoc::RotateSamples(int nAngle) {
    TransformSamples([&](std::uint16_t* f) { RotateFrame(nAngle, f); });
}

void CVantrelDoc::FlipSamples(int nType) {
    TransformSamples([&](std::uint16_t* f) { FlipFrame(nType, f); });
}

void CVantrelDoc::OrientNewFrame() {
    // The flip and the turn in one copy into the scratch buffer, which then becomes the grab
    // buffer: the frame is not copied back.
    const PixelMap map = OrientationMap(false, m_nFlip, m_nRotation);
    const FrameSize sensor = GetSensorSize();
    if (map == PixelMap{} || !m_pGrabBuffer || !m_pRotateBuffer ||
        std::size_t(sensor.width) * std::size_t(sensor.height) != GetPixelCount())
        return;
    CopyMapped(m_pGrabBuffer.get(), sensor, map, m_pRotateBuffer.get());
    std::swap(m_pGrabBuffer, m_pRotateBuffer);
}

NewFrame CVantrelDoc::RetrieveNewFrame(unsigned nTimeoutMs, bool bAverage) {
    NewFrame got;
    const std::size_t pixels = GrabPixelCount();
    if (pixels == 0) return got;
    // The frame's one copy: out of the camera's buffer, flipped and turned, into the grab
    // buffer, and with `bAverage` taken into the running average in the same pass. Only a
    // frame of the sensor's size filling the buffers is taken so; any other is copied as it
    // came and oriented after, as every frame once was.
    const FrameSize sensor = GetSensorSize();
    const bool whole = std::size_t(sensor.width) * std::size_t(sensor.height) == GetPixelCount() &&
                       pixels == GetPixelCount() && (!bAverage || m_pSumBuffer);
    bool taken = false;
    const auto copy = [&](const std::uint16_t* src, std::size_t width, std::size_t height) {
        std::uint16_t* grab = m_pGrabBuffer.get();
        if (!whole || width != std::size_t(sensor.width) || height != std::size_t(sensor.height)) {
            CopyMapped(src, {int(width), int(height)}, OrientationMap(true, FLIP_NONE, 0), grab);
            return;
        }
        taken = true;
        const PixelMap map = OrientationMap(true, m_nFlip, m_nRotation);
        if (!bAverage) {
            CopyMapped(src, sensor, map, grab);
            return;
        }
        got.averaged = true;
        got.max = TakeNewFrame(src, sensor, map, grab, m_runSums, m_nAverage, m_nAveraged);
        got.maxKnown = m_nAveraged >= m_nAverage;
    };
    got.received = m_camera.RetrieveFrame(m_pGrabBuffer.get(), pixels * sizeof(std::uint16_t), nTimeoutMs,
                                          RETRIEVE_SINGLE_WAIT, copy);
    if (got.received && !taken) OrientNewFrame();
    return got;
}

bool CVantrelDoc::AccumulateFrame() {
    if (m_pGrabBuffer && m_pSumBuffer)
        AccumulateBand(m_pGrabBuffer.get(), m_runSums, 0, GetPixelCount(), m_nAverage, m_nAveraged);
    return true;
}

bool CVantrelDoc::AverageStep() { return ::AverageStep(m_nAveraged, m_nAverage); }

// ---- commands ----

int CVantrelDoc::RunModal(QDialog& dlg) { return dlg.exec(); }

int CVantrelDoc::AskUser(const QString& text, const QString& caption, unsigned style) {
    if (CZelkFrame* frame = CZelkFrame::Main()) return frame->ShowMessageBox(text, caption, style);
    LockUpdatesFor(UPDATE_LOCK_HOLD_MS);
    return vantrel::MessageBox(nullptr, text, caption, style);
}

void CVantrelDoc::OnResetAllViews() {
    if (AskUser(vantrel::LoadString(IDS_RESET_VIEWS_WARNING), vantrel::LoadString(IDS_PROCEDURE_WARNING),
                vantrel::MB_YESNO | vantrel::MB_ICONSTOP) == vantrel::IDYES)
        UpdateAllViews(nullptr, MakeHint(WM_RESETVIEWS, 2));
}

void CVantrelDoc::OnSettingsStatus() {
    LockUpdates();
    {
        CStatusDlg dlg(*this, CZelkFrame::Main());
        RunModal(dlg);
    }
    UnlockUpdates();
}

void CVantrelDoc::OnAveraging() {
    LockUpdatesFor(UPDATE_LOCK_HOLD_MS);
    CAveragingDlg dlg(*this, CZelkFrame::Main());
    RunModal(dlg);
}

void CVantrelDoc::RestartAveraging() { m_nAveraged = 1; }

void CVantrelDoc::SendOrientationHints() {
    // The results are the turned frame's before any view hears of the turn: a view that starts
    // over on the reset takes its first sample from them, not from the frame as it was.
    AnalyzeCurrentFrame();
    UpdateAllViews(nullptr, MakeHint(WM_RESETVIEWS, 2));
    UpdateAllViews(nullptr, MakeHint(WM_NEWDATA, 2));
}

void CVantrelDoc::RotateAll(int nAngle) {
    RotateFrame(nAngle, m_pCurrentFrame.get());
    RotateFrame(nAngle, m_pBackground.get());
    RotateBeamArea(nAngle);
    RotateEnergyRoi(nAngle);
    RotateSamples(nAngle);
    if (m_bSampleDialogOpen) RotateFrame(nAngle, m_pSavedFrame.get());
}

void CVantrelDoc::FlipAll(int nType) {
    FlipFrame(nType, m_pCurrentFrame.get());
    FlipFrame(nType, m_pBackground.get());
    FlipSamples(nType);
    if (m_bSampleDialogOpen) FlipFrame(nType, m_pSavedFrame.get());
    FlipBeamArea(nType);
    FlipEnergyRoi(nType);
}

void CVantrelDoc::OnImageRotation(int nAngle) {
    if (nAngle != m_nRotation) {
        WaitCursor wait;
        int turn = nAngle - m_nRotation;
        if (turn < 0) turn += 360;
        m_nRotation = static_cast<std::int16_t>(nAngle);
        RotateAll(turn);
    }
    RestartAveraging();
    SendOrientationHints();
}

void CVantrelDoc::OnImageFlip(int nType) {
    if (nType == m_nFlip) return;
    LockUpdates();
    {
        WaitCursor wait;
        const int rotation = m_nRotation;
        if (rotation != 0) {
            m_nRotation = 0;
            RotateAll(360 - rotation);
        }
        FlipAll(m_nFlip); // a flip undoes itself
        m_nFlip = static_cast<std::int16_t>(nType);
        FlipAll(nType);
        if (rotation != 0) {
            m_nRotation = static_cast<std::int16_t>(rotation);
            RotateAll(rotation);
        }
        RestartAveraging();
        SendOrientationHints();
    }
    UnlockUpdates();
}

bool CVantrelDoc::OnCommand(unsigned id) {
    if (OnBackgroundCommand(id)) return true;
    switch (id) {
    case ID_RESET_VIEWS: OnResetAllViews(); return true;
    case ID_SETTINGS_STATUS: OnSettingsStatus(); return true;
    case ID_RECOMPUTE: OnRecompute(); return true;
    case ID_AVERAGING: OnAveraging(); return true;
    case ID_FLIP_NONE: OnImageFlip(FLIP_NONE); return true;
    case ID_FLIP_HORIZONTAL: OnImageFlip(FLIP_HORIZONTAL); return true;
    case ID_FLIP_VERTICAL: OnImageFlip(FLIP_VERTICAL); return true;
    case ID_ROTATION_0: OnImageRotation(0); return true;
    case ID_ROTATION_90: OnImageRotation(90); return true;
    case ID_ROTATION_180: OnImageRotation(180); return true;
    case ID_ROTATION_270: OnImageRotation(270); return true;
    default:
        return OnAnalysisCommand(id) || OnPropagationCommand(id) || OnOptionsCommand(id) || OnEnergyCommand(id) ||
               OnAcquisitionCommand(id) || OnCameraCommand(id) || OnFileCommand(id) || OnSampleCommand(id) ||
               CZelkDoc::OnCommand(id);
    }
}

bool CVantrelDoc::OnUpdateCommand(CCmdUI& ui) {
    if (OnUpdateBackgroundCommand(ui)) return true;
    const bool propagation = m_bRuduRovpagation != 0;
    switch (ui.id) {
    case ID_RESET_VIEWS:
    case ID_RECOMPUTE:
    case ID_SETTINGS_STATUS: ui.Enable(true); return true;
    case ID_AVERAGING: ui.Enable(m_nAcqMode != ACQ_LASERPOS); return true;
    case ID_FLIP_NONE:
    case ID_FLIP_HORIZONTAL:
    case ID_FLIP_VERTICAL:
        ui.Enable(!propagation);
        ui.SetCheck(m_nFlip == int(ui.id - ID_FLIP_NONE));
        return true;
    case ID_ROTATION_0:
    case ID_ROTATION_90:
    case ID_ROTATION_180:
    case ID_ROTATION_270:
        ui.Enable(!propagation);
        ui.SetCheck(m_nRotation == int(ui.id - ID_ROTATION_0) * 90);
        return true;
    default:
        return OnUpdateAnalysisCommand(ui) || OnUpdatePropagationCommand(ui) || OnUpdateOptionsCommand(ui) ||
               OnUpdateEnergyCommand(ui) || OnUpdateAcquisitionCommand(ui) || OnUpdateCameraCommand(ui) ||
               OnUpdateFileCommand(ui) || OnUpdateSampleCommand(ui) || CZelkDoc::OnUpdateCommand(ui);
    }
}
