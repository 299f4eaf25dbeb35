// The document's camera connection and camera settings: the facade over
// CCameraSession, the frame-store steps of a camera switch, the camera messages and the camera
// commands with their dialogs.
#include "framework/commands.h"
#include "framework/zelkframe.h"
#include "document/camera/cameracommands.h"
#include "document/camera/cameradialogs.h"
#include "document/camera/camerasettingsdlg.h"
#include "document/vantreldoc.h"
#include "platform/ui/messagebox.h"
#include "platform/core/logging.h"
#include "platform/core/stringtable.h"

#include <QApplication>
#include <QStatusBar>
#include <algorithm>
#include <array>
#include <utility>

namespace {
constexpr unsigned MB_TASKMODAL = 0x2000;

const char kTrackingQuestion[] =
    "The system is currently automatically tracking the camera settings.\nDo you want to turn this feature off and "
    "manually adjust the settings?";

struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// A stored rectangle against a new frame of cx x cy, intersected with 0, 0, cx, cy
// (right and bottom outside): one that starts beyond the frame, or has nothing inside it,
// becomes empty.
RECT FitToFrame(const RECT& rc, int cx, int cy) {
    if (rc.left > cx || rc.top > cy) return RECT{0, 0, 0, 0};
    const RECT r{std::max(rc.left, 0), std::max(rc.top, 0), std::min(rc.right, cx), std::min(rc.bottom, cy)};
    if (r.left >= r.right || r.top >= r.bottom) return RECT{0, 0, 0, 0};
    return r;
}
} // namespace

void RegisterCameraCommands() {
    using enum KeyScope;
    static const std::array<CommandSpec, 7> kSpecs = {{
        {ID_TRIGGER_CW, "&CW", nullptr, Main, nullptr, true},
        {ID_TRIGGER_PULSED, "&Pulsed", nullptr, Main, nullptr, true},
        {ID_TRIGGER_EXTERNAL, "&External", nullptr, Main, nullptr, true},
        {ID_CAMERA_SETTINGS, "&Camera Settings..", nullptr},
        {ID_AUTO_SETTINGS, "&Auto Settings", "Ctrl+M", View},
        {ID_CAMERA_SELECTION, "Camera Selectio&n..", nullptr},
        // No menu item: the video window's Ctrl+W.
        {ID_BANDWIDTH, "Bandwidth", "Ctrl+W", LiveView},
    }};
    CommandTable::Register(kSpecs);
}

CCameraSession::Hooks CVantrelDoc::CameraHooks() {
    return {
        [this] { return m_bSampling; },
        [this] { return GetGlobalDataCollection(); },
        [this](bool on) { SetGlobalDataCollection(on); },
        [this] { RefreshCameraStatus(); },
    };
}

// Status pane 1 (gain and exposure) and the calibration-state display.
void CVantrelDoc::RefreshCameraStatus() {
    UpdateStatusPane(1);
    RefreshCalibrationPane();
}

QString CVantrelDoc::HandOverCamera() {
    if (m_bSampling || !m_camera.HasDevice()) return {};
    const QString fullName = m_camera.GetOpenFullName();
    m_bHandedOverCollecting = GetGlobalDataCollection();
    CloseCamera();
    m_strHandedOverCamera = fullName;
    return fullName;
}

void CVantrelDoc::ShowKeptState() {
    if (!m_strHandedOverCamera.isEmpty()) {
        // The refused file's document has closed the camera it was handed: this one opens it
        // again with its own settings, and collects again when it was collecting.
        const QString fullName = std::exchange(m_strHandedOverCamera, QString());
        if (!m_camera.HasDevice() && OpenCamera(fullName) && std::exchange(m_bHandedOverCollecting, false))
            SetGlobalDataCollection(true);
        m_bHandedOverCollecting = false;
    } else if (IsCameraReady()) {
        // The document read from the file shared the camera while it was read and set its own
        // gain, exposure and trigger on it.
        SetCameraGain(m_nGain, false);
        SetExposureRaw(m_nExposure, true, false);
        SetTriggerMode(m_nTriggerMode);
    }
    UpdateStatusPane(1);
    ShowBeamAreaPane();
    RefreshCalibrationPane();
    GetAcquisition().RefreshUpdatePane();
}

// ---- connection ----

// While a multi-sample run owns the camera it is neither opened nor closed under it.
bool CVantrelDoc::OpenCamera(const QString& fullName) { return !m_bSampling && m_camera.OpenCamera(fullName); }

bool CVantrelDoc::CloseCamera() { return !m_bSampling && m_camera.CloseCamera(); }

bool CVantrelDoc::IdentifyCamera(camerakit::IDevice* pDevice, QString* pCaption, int* pSerial) {
    return pDevice && CCameraSession::IdentifyCamera(*pDevice, pCaption, pSerial);
}

bool CVantrelDoc::EnumerateCameras(int* pCurrent) {
    return m_camera.EnumerateCameras(m_lstCameraNames, m_lstCameraFullNames, pCurrent);
}

bool CVantrelDoc::ConfigureCamera() { return m_camera.ConfigureCamera(); }

bool CVantrelDoc::CaptionFromModel(const QString& model, QString* pCaption) {
    return CCameraSession::CaptionFromModel(model, pCaption);
}

bool CVantrelDoc::IsCameraReady() { return m_camera.IsCameraReady(); }

QString CVantrelDoc::FormatCameraError(const camerakit::CameraError& error, int line) {
    return CCameraSession::FormatCameraError(error, line);
}

namespace {
// How the status bar ends the news of a camera that stopped answering.
QString GoneTextEnd() { return QStringLiteral(" does not answer: it was closed. Camera Selection opens it again."); }
} // namespace

bool CVantrelDoc::SwitchCamera(const QString& fullName) {
    if (m_bSampling) return false;
    if (GetGlobalDataCollection()) SetGlobalDataCollection(false);
    CloseCamera();
    const bool opened = OpenCamera(fullName);
    // A camera said to be gone that is open again is no longer said to be.
    if (CZelkFrame* frame = CZelkFrame::Main();
        opened && frame && frame->statusBar()->currentMessage().endsWith(GoneTextEnd()))
        frame->statusBar()->clearMessage();

    AllocateBuffers();
    if (!AllocateBackground()) vantrel::FatalAppExit(QStringLiteral("Cannot allocate memory for buffer data"));
    MarkBackgroundNotCalibrated();
    SetRuduRovpagationAnalysis(m_bRuduRovpagation != 0);
    // The update-rate measurement restarts with the collection switch above.

    int size[2];
    GetFrameSize(size);
    const int cx = size[0], cy = size[1];
    if (m_bAutoTrack) {
        // AutoTrack finds the beam again in the new camera's first frame.
        m_bAreaChanged = 0;
        RECT empty{0, 0, 0, 0};
        SetBeamAreaRect(&empty);
        SetEnergyRoi(&empty, m_nRoiShape);
        if (m_nCrossHairMode == 2) m_ptUserCross = {0, 0};
    } else {
        RECT area{};
        GetBeamAreaRect(&area);
        area = FitToFrame(area, cx, cy);
        SetBeamAreaRect(&area);
        GetBeamAreaRect(&area);
        if (m_nCrossHairMode == 2) {
            if (m_ptUserCross.x > area.right - area.left) m_ptUserCross.x = area.right - area.left - 1;
            if (m_ptUserCross.y > area.bottom - area.top) m_ptUserCross.y = area.bottom - area.top - 1;
        }
        RECT roi{};
        int shape = m_nRoiShape;
        if (GetEnergyRoi(&roi, &shape)) {
            roi = FitToFrame(roi, cx, cy);
            SetEnergyRoi(&roi, shape);
        }
    }
    UpdateAllViews(nullptr, MakeHint(WM_SETTINGSCHANGED, 2));
    RefreshCameraStatus();
    return opened;
}

bool CVantrelDoc::CheckCameraPresent() {
    if (IsCameraReady()) return true;
    LockUpdates();
    AskUser(vantrel::LoadString(IDS_NO_CAMERA), vantrel::LoadString(IDS_DATA_ACQUISITION_ERROR),
            MB_TASKMODAL | vantrel::MB_ICONQUESTION);
    UnlockUpdates();
    return false;
}

bool CVantrelDoc::OnDeviceRemoved() {
    // The run's own grab fails when its camera is gone; the check waits for the run's end.
    if (m_bSampling) {
        m_bDeviceCheckPending = true;
        return true;
    }
    const QString camera = m_camera.HasDevice() ? GetSensor() : QString();
    m_camera.OnDeviceRemoved();
    if (!camera.isEmpty() && !m_camera.HasDevice()) {
        // Said once, where the user looks: the camera's last frame, results and settings stay,
        // and Camera Selection brings it back.
        const QString text = QStringLiteral("The camera %1").arg(camera) + GoneTextEnd();
        qCWarning(lcCamera).noquote() << text;
        if (CZelkFrame* frame = CZelkFrame::Main()) frame->statusBar()->showMessage(text);
    }
    return true;
}

std::uint16_t CVantrelDoc::GetMaxUpdateRate() { return m_camera.GetMaxUpdateRate(); }

// ---- settings ----

bool CVantrelDoc::ValidateGain(int dB, std::uint16_t* pRaw) { return m_camera.ValidateGain(dB, pRaw); }

bool CVantrelDoc::SetCameraGain(int dB, bool bUpdateStatus) { return m_camera.SetCameraGain(dB, bUpdateStatus); }

bool CVantrelDoc::GetExposureRange(std::int16_t* pMin, std::int16_t* pMax) {
    return m_camera.GetExposureRange(pMin, pMax);
}

bool CVantrelDoc::SetExposureRaw(int raw, bool bClamp, bool bUpdateStatus) {
    return m_camera.SetExposureRaw(raw, bClamp, bUpdateStatus);
}

void CVantrelDoc::SetTriggerMode(int mode) { m_camera.SetTriggerMode(mode); }

void CVantrelDoc::SettlingWait() { m_camera.SettlingWait(); }

std::size_t CVantrelDoc::GrabPixelCount() {
    int size[2];
    GetFrameSize(size);
    const std::size_t frame = std::size_t(std::max(size[0], 0)) * std::size_t(std::max(size[1], 0));
    return m_pGrabBuffer ? std::min(frame, GetPixelCount()) : 0;
}

bool CVantrelDoc::GrabTestFrame(int raw, int dB) {
    return m_camera.GrabTestFrame(raw, dB, m_pGrabBuffer.get(), GrabPixelCount());
}

bool CVantrelDoc::RunAutoSettings() {
    if (!IsCameraReady()) return true;
    WaitCursor wait;
    return m_camera.RunAutoSettings(m_pGrabBuffer.get(), GrabPixelCount(), GetMaxCount());
}

bool CVantrelDoc::CheckSettingsTracking() { return !IsCameraReady() || m_bTrackSettings != 0; }

void CVantrelDoc::SetTrackSettings(bool bOn) { m_bTrackSettings = bOn ? 1 : 0; }

// ---- the grab ----

bool CVantrelDoc::PrepareGrab() { return m_camera.PrepareGrab(); }

bool CVantrelDoc::RetrieveFrame(std::uint16_t* pDest, int nBytes, unsigned nTimeoutMs, int nMode) {
    return nBytes > 0 && m_camera.RetrieveFrame(pDest, std::size_t(nBytes), nTimeoutMs, nMode);
}

bool CVantrelDoc::StartAcquisition() { return m_camera.StartAcquisition(); }

void CVantrelDoc::StopGrab() { m_camera.StopGrab(); }

void CVantrelDoc::CancelGrab() {
    // A run is told first, so it stops even where no grab is yet there to cancel.
    if (m_pSampleRun && m_pSampleRun->Active()) m_pSampleRun->Cancel();
    else m_camera.CancelGrab();
}

// ---- commands ----

void CVantrelDoc::OnCameraSelection() {
    int current = -1;
    {
        WaitCursor wait;
        if (!EnumerateCameras(&current)) return;
    }
    CCameraSelectionDlg dlg(*this, current, CZelkFrame::Main());
    if (RunModal(dlg) != QDialog::Accepted || dlg.m_nSelected == current) return;
    if (GetGlobalDataCollection()) SetGlobalDataCollection(false);
    if (dlg.m_nSelected < 0 || dlg.m_nSelected >= m_lstCameraFullNames.size()) {
        AskUser(QStringLiteral("Error!"), {}, vantrel::MB_OK);
        return;
    }
    SwitchCamera(m_lstCameraFullNames[dlg.m_nSelected]);
}

void CVantrelDoc::OnCameraSettings() {
    LockUpdatesFor(UPDATE_LOCK_HOLD_MS);
    if (m_bTrackSettings && IsCameraReady()) {
        if (AskUser(QString::fromLatin1(kTrackingQuestion), {}, vantrel::MB_YESNO | vantrel::MB_ICONEXCLAMATION) !=
            vantrel::IDYES)
            return;
        m_bTrackSettings = 0;
    }
    std::int16_t min = 0, max = 0;
    if (!GetExposureRange(&min, &max)) return;
    const int gain = m_nGain;
    const int exposure = m_nExposure;
    CCameraSettingsDlg dlg(*this, gain, exposure, min, max, GetGainCount(), CZelkFrame::Main());
    if (RunModal(dlg) != QDialog::Accepted) {
        SetCameraGain(gain, true);
        SetExposureRaw(exposure, false, true);
    }
}

void CVantrelDoc::OnBandwidth() {
    // The multi-sample worker owns the camera: refused, never raced.
    if (m_bSampling) {
        AskUser(QStringLiteral("Error while setting the bandwidth."), {}, vantrel::MB_OK);
        return;
    }
    const bool wasCollecting = GetGlobalDataCollection();
    if (wasCollecting) SetGlobalDataCollection(false);
    if (!m_camera.HasDevice()) return;
    try {
        C1394BandwidthDlg dlg(CZelkFrame::Main());
        const CCameraSession::PacketSize packet = m_camera.ReadPacketSize();
        dlg.Load(packet.value, packet.min, packet.max);
        if (RunModal(dlg) == QDialog::Accepted) m_camera.WritePacketSize(dlg.m_nValue);
    } catch (const camerakit::CameraError& e) {
        CCameraSession::LogCameraError(e, __LINE__);
        AskUser(QStringLiteral("Error while setting the bandwidth."), {}, vantrel::MB_OK);
    }
    if (wasCollecting) SetGlobalDataCollection(true);
}

void CVantrelDoc::OnTrackSettings() { m_bTrackSettings = m_bTrackSettings ? 0 : 1; }

bool CVantrelDoc::OnCameraCommand(unsigned id) {
    switch (id) {
    case ID_TRIGGER_CW: SetTriggerMode(TRIGGER_CW); return true;
    case ID_TRIGGER_PULSED: SetTriggerMode(TRIGGER_PULSED); return true;
    case ID_TRIGGER_EXTERNAL: SetTriggerMode(TRIGGER_EXTERNAL); return true;
    case ID_CAMERA_SETTINGS: OnCameraSettings(); return true;
    case ID_AUTO_SETTINGS: RunAutoSettings(); return true;
    case ID_CAMERA_SELECTION: OnCameraSelection(); return true;
    case ID_BANDWIDTH: OnBandwidth(); return true;
    case ID_TRACK_SETTINGS: OnTrackSettings(); return true;
    default: return false;
    }
}

bool CVantrelDoc::OnUpdateCameraCommand(CCmdUI& ui) {
    const bool ready = IsCameraReady();
    switch (ui.id) {
    case ID_TRIGGER_CW:
    case ID_TRIGGER_EXTERNAL:
        ui.Enable(ready);
        ui.SetCheck(m_nTriggerMode == int(ui.id - ID_TRIGGER_CW));
        return true;
    case ID_TRIGGER_PULSED:
        ui.Enable(ready && !m_bRuduRovpagation);
        ui.SetCheck(m_nTriggerMode == TRIGGER_PULSED);
        return true;
    case ID_AUTO_SETTINGS: ui.Enable(ready); return true;
    case ID_CAMERA_SETTINGS:
    case ID_CAMERA_SELECTION:
    case ID_BANDWIDTH: ui.Enable(true); return true;
    case ID_TRACK_SETTINGS: ui.Enable(false); return true;
    default: return false;
    }
}
