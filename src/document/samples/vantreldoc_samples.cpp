// The document's multiple samples: the run on its worker thread (CSampleRun) and what the
// document does around it, the stored samples' entries, showing and deleting them, and the
// Multiple Samples dialog's opening and closing.
//
// The run acquires into a new temporary file; only when its end is handled does that file
// replace the stored samples, so the count in the record and the frames in the file agree at
// every moment (a timed backup during a run saves the previous samples whole).
#include "framework/commands.h"
#include "framework/zelkframe.h"
#include "document/samples/frameloopdlg.h"
#include "document/samples/samplefile.h"
#include "document/vantreldoc.h"
#include "platform/core/owntempfiles.h"
#include "platform/ui/messagebox.h"

#include <QFile>
#include <QMetaObject>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
const char kTooManyText[] = "The number of samples recquired exceeds the maximum number allowed.";
const char kTooManyHint[] = "\nReduce the number of samples recquired or increase the availabale memory.";
const char kSampleProblemText[] = "There was a problem with the acquired multiple samples. Contact Quorial Inc.";

std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }
} // namespace

// The grab calls of a run, on the worker thread: the camera belongs to it until End.
class CVantrelDoc::SampleGrabLink : public ISampleGrab {
public:
    explicit SampleGrabLink(CCameraSession& camera) : m_camera(camera) {}
    bool Begin() override {
        if (!m_camera.PrepareGrab()) return false;
        try {
            m_camera.SetAcquisitionMode("Continuous");
        } catch (const camerakit::CameraError& e) {
            (void)CCameraSession::FormatCameraError(e, __LINE__);
            return false;
        }
        return m_camera.StartAcquisition();
    }
    bool Retrieve(std::uint16_t* dest, std::size_t bytes) override {
        return m_camera.RetrieveFrame(dest, bytes, camerakit::kWaitInfinite, RETRIEVE_WAIT_AGAIN);
    }
    void End() override {
        // Each step is tried whatever the one before did: the camera must end in single frames.
        try {
            m_camera.ExecuteAcquisitionStop();
        } catch (const camerakit::CameraError& e) {
            (void)CCameraSession::FormatCameraError(e, __LINE__);
        }
        try {
            m_camera.SetAcquisitionMode("SingleFrame");
        } catch (const camerakit::CameraError& e) {
            (void)CCameraSession::FormatCameraError(e, __LINE__);
        }
        m_camera.StopGrab();
    }
    void Cancel() override { m_camera.CancelGrab(); }

private:
    CCameraSession& m_camera;
};

void RegisterSampleCommands() {
    static const CommandSpec kSpecs[] = {
        {ID_MULTIPLE_SAMPLES, "&Multiple Samples...", nullptr, KeyScope::Main, nullptr, true}};
    CommandTable::Register(kSpecs);
}

// ---- the run ----

unsigned CVantrelDoc::GetSampleCapacity() { return SampleCapacity(GetTempFreeBytes(), SampleFrameBytes()); }

bool CVantrelDoc::StartSampleRun(int nSamples, SampleRunDone onDone) {
    if (m_bSampling) return false;
    // The whole count is compared: a count beyond 16 bits is not taken as its low bits.
    if (nSamples > int(GetSampleCapacity())) {
        AskUser(QString::fromLatin1(kTooManyText) + QString::fromLatin1(kTooManyHint), {},
                vantrel::MB_OK | vantrel::MB_ICONEXCLAMATION);
        return false;
    }
    if (nSamples < 1 || !IsCameraReady() || SampleFrameBytes() == 0) return false;
    StopCollection();

    if (!m_pSampleGrab) m_pSampleGrab = std::make_unique<SampleGrabLink>(m_camera);
    if (!m_pSampleRun)
        m_pSampleRun = std::make_unique<CSampleRun>(*m_pSampleGrab, [this](int n) {
            // Worker thread: only a post to the document on the GUI thread.
            QMetaObject::invokeMethod(
                this,
                [this, n] {
                    if (n == SAMPLE_RUN_DONE) OnAcquisitionDone();
                    else OnAcquisitionProgress(std::uintptr_t(n), 0);
                },
                Qt::QueuedConnection);
        });
    SampleRunParams params;
    params.nSamples = nSamples;
    params.frameBytes = SampleFrameBytes();
    params.dir = LocalPath(m_szTempDir);
    m_sampleRunSize = GetSensorSize();
    m_onSampleRunDone = std::move(onDone);
    m_bSampling = true;
    if (!m_pSampleRun->Start(std::move(params))) {
        m_bSampling = false;
        m_onSampleRunDone = {};
        return false;
    }
    return true;
}

void CVantrelDoc::WaitForSampleWorker() {
    if (!m_pSampleRun || !m_pSampleRun->Active()) return;
    const SampleRunResult result = m_pSampleRun->Join();
    // The document goes away: nothing of the run is kept.
    if (!result.path.empty()) QFile::remove(QFile::decodeName(QByteArray::fromStdString(result.path)));
    m_bSampling = false;
}

void CVantrelDoc::OnAcquisitionProgress(std::uintptr_t nStored, std::intptr_t bPostProcessing) {
    if (m_pFrameLoopDlg) m_pFrameLoopDlg->OnAcquisitionProgress(nStored, bPostProcessing ? 1 : 0);
}

void CVantrelDoc::OnAcquisitionDone() {
    // A stray message with no run behind it changes nothing.
    if (!m_bSampling || !m_pSampleRun || !m_pSampleRun->Active()) return;
    const SampleRunResult result = m_pSampleRun->Join();
    int status = result.nStatus;
    int stored = status == SAMPLE_FINISHED || status == SAMPLE_FILE_ERROR ? result.nStored : 0;
    const QString newFile = QFile::decodeName(QByteArray::fromStdString(result.path));
    if (stored > 0) {
        // The new file takes the place of the old one, in the same directory.
        const bool renamed =
            !m_strTempFile.isEmpty() && std::rename(result.path.c_str(), LocalPath(m_strTempFile).c_str()) == 0;
        if (renamed) {
            vantrel::ForgetOwnTempFile(result.path);
        } else {
            if (!m_strTempFile.isEmpty()) vantrel::RemoveOwnTempFile(LocalPath(m_strTempFile));
            m_strTempFile = newFile;
        }
        m_sampleSize = m_sampleRunSize;
    } else if (!newFile.isEmpty()) {
        vantrel::RemoveOwnTempFile(result.path);
    }
    m_nSamples = std::min(stored, int(MAX_SAMPLES));

    if (m_pFrameLoopDlg) m_pFrameLoopDlg->OnAcquisitionProgress(0, 1);
    for (int e = 0; e < m_nSamples; ++e) m_nSampleIndex[e] = e;
    // The frames came as the camera gives them; they are turned into the current orientation.
    if (m_nFlip != 0) FlipSamples(m_nFlip);
    if (m_nRotation != 0) RotateSamples(m_nRotation);
    m_bSampling = false;
    if (m_pFrameLoopDlg) m_pFrameLoopDlg->OnAcquisitionDone();

    // A run cut short by the file is not a success: the user learns that fewer were stored.
    if (status == SAMPLE_NO_FILE || status == SAMPLE_FILE_ERROR)
        AskUser(QString::fromLatin1(kSampleProblemText), {}, vantrel::MB_OK | vantrel::MB_ICONSTOP);
    if (m_bDeviceCheckPending) {
        m_bDeviceCheckPending = false;
        OnDeviceRemoved();
    }
    if (SampleRunDone done = std::exchange(m_onSampleRunDone, {})) done(status, m_nSamples);
}

// ---- the stored samples ----

bool CVantrelDoc::ReadSampleFrame(int nPos, std::uint16_t* pDest) {
    // Samples are read only at the size they were taken at.
    const bool sized = GetSensorSize() == m_sampleSize && SampleFrameBytes() > 0;
    const SampleIo io =
        sized ? ReadSampleFileFrame(LocalPath(m_strTempFile), nPos, SampleFrameBytes(), pDest) : SampleIo::Failed;
    if (io == SampleIo::Ok) return true;
    // A file that cannot be opened leaves everything as it was; anything else is reported.
    if (io == SampleIo::Failed)
        AskUser(QString::fromLatin1(kSampleProblemText), {}, vantrel::MB_OK | vantrel::MB_ICONSTOP);
    return false;
}

bool CVantrelDoc::ShowStoredSample(int nEntry) {
    if (!m_pCurrentFrame || GetPixelCount() == 0) return false;
    const std::size_t pixels = GetPixelCount();
    if (nEntry < 0) {
        std::fill_n(m_pCurrentFrame.get(), pixels, std::uint16_t(0));
        m_bFrameTaken = false;
    } else {
        if (nEntry >= std::clamp<int>(m_nSamples, 0, MAX_SAMPLES)) return false;
        // Read aside first, so a frame that cannot be read leaves the current one whole.
        std::vector<std::uint16_t> frame(pixels);
        if (!ReadSampleFrame(m_nSampleIndex[nEntry], frame.data())) return false;
        std::copy(frame.begin(), frame.end(), m_pCurrentFrame.get());
        m_bFrameTaken = true;
    }
    AutoTrack(CurrentFrameView());
    OnRecompute();
    return true;
}

void CVantrelDoc::DeleteSample(int nEntry) {
    const int count = std::clamp<int>(m_nSamples, 0, MAX_SAMPLES);
    if (nEntry < 0 || nEntry >= count) return;
    std::memmove(m_nSampleIndex + nEntry, m_nSampleIndex + nEntry + 1, sizeof(std::int32_t) * (count - nEntry - 1));
    m_nSamples = count - 1;
}

void CVantrelDoc::DropSamplesOfOtherSize() {
    const FrameSize size = GetSensorSize();
    const bool dropped = m_nSamples > 0 && size != m_sampleSize;
    // With no samples stored the next ones will be of this size.
    m_sampleSize = size;
    if (!dropped) return;
    m_nSamples = 0;
    AskUser(QString::fromLatin1(kSampleProblemText), {}, vantrel::MB_OK | vantrel::MB_ICONSTOP);
}

// ---- the dialog ----

void CVantrelDoc::ToggleFrameLoop() {
    if (m_bSampling) return;
    if (!m_bSampleDialogOpen) {
        m_nSavedAcqMode = m_nAcqMode;
        m_nAcqMode = ACQ_ANALYSIS;
        if (m_pCurrentFrame && m_pSavedFrame) std::copy_n(m_pCurrentFrame.get(), GetPixelCount(), m_pSavedFrame.get());
        m_bSavedFrameTaken = m_bFrameTaken;
        m_bSampleDialogOpen = true;
        m_pFrameLoopDlg = new CFrameLoopDlg(*this, CZelkFrame::Main());
        m_pFrameLoopDlg->show();
        return;
    }
    if (CFrameLoopDlg* dlg = std::exchange(m_pFrameLoopDlg, nullptr)) {
        dlg->StopReplay();
        dlg->hide();
        dlg->deleteLater();
    }
    m_bSampleDialogOpen = false;
    if (m_pCurrentFrame && m_pSavedFrame) {
        std::copy_n(m_pSavedFrame.get(), GetPixelCount(), m_pCurrentFrame.get());
        m_bFrameTaken = m_bSavedFrameTaken;
    }
    OnRecompute();
    m_nAcqMode = m_nSavedAcqMode;
}

bool CVantrelDoc::OnSampleCommand(unsigned id) {
    if (id != ID_MULTIPLE_SAMPLES) return false;
    ToggleFrameLoop();
    return true;
}

bool CVantrelDoc::OnUpdateSampleCommand(CCmdUI& ui) {
    if (ui.id != ID_MULTIPLE_SAMPLES) return false;
    ui.Enable(!GetGlobalDataCollection());
    ui.SetCheck(m_bSampleDialogOpen);
    return true;
}
