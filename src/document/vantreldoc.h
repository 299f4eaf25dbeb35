#pragma once
// The measurement document: the one document of the program, the facade that the frame, the
// views, the dialogs and automation call. Its work lives in components, one folder of
// src/document a feature (camera, acquisition, frame, analysis, background, energy, propagation,
// samples, files), and so do the facade's members: each section below is one feature's share,
// defined in that folder's vantreldoc_<feature>.cpp (the document itself in vantreldoc.cpp).
#include "framework/zelkdoc.h"
#include "document/acquisition/acqtimer.h"
#include "document/acquisition/acquisition.h"
#include "document/analysis/analysisprefs.h"
#include "document/analysis/beamanalysis.h"
#include "document/analysis/beamarea.h"
#include "document/camera/camerasession.h"
#include "document/energy/energycalibdata.h"
#include "document/frame/framestore.h"
#include "document/samples/samplerun.h"
#include "document/propagation/peakgauge.h"
#include "document/vantreldocdata.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

enum class SectionCheck;

class QDialog;
class CFrameLoopDlg;
namespace camerakit {
class TlFactory;
}

enum : int {
    NEAR_SATURATION_LEVEL = 4000,
    LOW_SIGNAL_LEVEL = 400,
    NO_BEAM_LEVEL = 32,
    FULL_SCALE_COUNT = 4095,
    AXIS_BOTH = 2,
};

enum : unsigned {
    IDS_RESET_VIEWS_WARNING = 10398,
    IDS_PROCEDURE_WARNING = 10382,
};

// The beam-propagation results of the last fit, per axis where the quantity has two.
struct PropagationResults {
    std::array<float, 2> fRatio{};
    std::array<float, 2> fWaistWidth{};
    std::array<float, 2> fRayleighLength{};
    std::array<float, 2> fWaistLocation{};
    std::array<float, 2> fDivergence{};
    std::array<float, 2> fWaistWidthFromFit{};
    std::array<float, 2> fBpp{};
    float fAstigmatism = 0.0f;
    float fWaistAsymmetry = 0.0f;
    float fDivergenceAsymmetry = 0.0f;
};

class CVantrelDoc : public CZelkDoc, public CVantrelDocLSData, public CFrameStore {
    Q_OBJECT
public:
    // How a document starts: a new one makes its frame buffers and background at once; one
    // made for a file's load leaves them to the load, which makes them at the file's size.
    enum class Start { New, ForLoad };
    CVantrelDoc();
    explicit CVantrelDoc(Start start);
    ~CVantrelDoc() override;

    // ---- the document (vantreldoc.cpp): the framework's document interface, commands, status ----
    bool OnNewDocument() override;
    void AutoFind() override {}
    bool EndAutoFind() override { return true; }
    bool IsPowerMeterAvailable() override { return true; }
    bool IsImageDocument() override { return true; }
    QString* GetSensorName(QString* pOut) override;
    std::uint16_t GetMaxCount() override { return m_nFullScale; }
    std::uint16_t GetSpotCount() override { return SPOT_COUNT; }
    int GetAxisSelection() override { return AXIS_BOTH; }
    int GetAcquisitionMode() override { return m_nAcqMode; }
    bool GetAutoTracking() override { return m_bAutoTrack != 0; }
    int GetSampleCount() override { return m_nSamples; }
    int* GetSampleIndexList() override { return m_nSampleIndex; }
    bool IsFlatTopAnalysis() override { return m_bFlatTop != 0; }
    bool GetEllipticAnalysis() override { return m_bElliptic != 0; }
    bool IsEnergyAnalysis() override { return m_bEnergy != 0; }
    bool IsDivergenceAnalysis() override { return m_nDivMethod != 0; }
    int GetISOWidthMethod() override { return m_nIsoMethod; }
    int GetGaussianFit() override { return m_nGaussFit; }
    int GetProfileType() override { return m_nProfileType; }
    DivergenceSettings* GetDivergenceSettings(DivergenceSettings* p) override;
    void SetDivergenceSettings(const DivergenceSettings* p) override;
    float GetPixelSizeUm(int) override { return m_fPixelSize * m_fMagnification; }
    std::int32_t GetAreaStartUm(int nAxis) override { return GetPositionUm(nAxis, 0); }
    std::int16_t GetPeakValue() override { return m_nPeakValue; }
    std::int16_t GetPeakValueAxis(int) override { return m_nPeakValue; }
    bool OnCommand(unsigned id) override;
    bool OnUpdateCommand(CCmdUI& ui) override;
    void OnResetAllViews();
    void OnSettingsStatus();

    // ---- camera (camera/): connection and settings; the work is CCameraSession's ----
    QStringList* GetCameraNames() override { return &m_lstCameraNames; }
    virtual bool OpenCamera(const QString& fullName);
    virtual bool CloseCamera();
    virtual bool IdentifyCamera(camerakit::IDevice* pDevice, QString* pCaption, int* pSerial);
    virtual bool EnumerateCameras(int* pCurrent);
    virtual bool SwitchCamera(const QString& fullName);
    virtual bool ValidateGain(int dB, std::uint16_t* pRaw);
    virtual bool SetCameraGain(int dB, bool bUpdateStatus);
    virtual std::uint16_t GetCameraGain() { return m_nGain; }
    virtual bool GetExposureRange(std::int16_t* pMin, std::int16_t* pMax);
    virtual bool SetExposureRaw(int raw, bool bClamp, bool bUpdateStatus);
    virtual bool RunAutoSettings();
    virtual bool GrabTestFrame(int raw, int dB);
    virtual bool CheckSettingsTracking();
    virtual void SetTrackSettings(bool bOn);
    bool ConfigureCamera();
    static bool CaptionFromModel(const QString& model, QString* pCaption);
    // A configured camera is open and no multi-sample acquisition owns it.
    bool IsCameraReady();
    static QString FormatCameraError(const camerakit::CameraError& error, int line);
    bool CheckCameraPresent() override;
    bool OnDeviceRemoved() override;
    std::uint16_t GetMaxUpdateRate() override;
    void SetTriggerMode(int mode);
    // Twice the exposure time plus 100 ms (trigger change, Auto Settings, calibration).
    void SettlingWait();
    int GetGainCount() const { return m_camera.GetGainCount(); }
    CCameraSession& GetCameraSession() { return m_camera; }
    // The grab calls of the acquisition loop, the calibration and the multi-sample worker.
    // RetrieveFrame with nTimeoutMs 0 and nMode 1 never blocks; the frame arrives
    // in the store's row order (bottom-up).
    bool PrepareGrab();
    bool RetrieveFrame(std::uint16_t* pDest, int nBytes, unsigned nTimeoutMs, int nMode);
    bool StartAcquisition();
    void StopGrab();
    void CancelGrab() override;
    void OnCameraSelection();
    void OnCameraSettings();
    void OnBandwidth();
    void OnTrackSettings();
    bool OnCameraCommand(unsigned id);
    bool OnUpdateCameraCommand(CCmdUI& ui);
    virtual int GetNearSaturationLevel() { return NEAR_SATURATION_LEVEL; }
    virtual int GetLowSignalLevel() { return LOW_SIGNAL_LEVEL; }
    virtual int GetNoBeamLevel() { return NO_BEAM_LEVEL; }
    virtual std::uint16_t GetExposureRaw() { return m_nExposure; }
    virtual bool GetTrackSettings() { return m_bTrackSettings != 0; }
    // The main window's view of the document: the panes and toolbar after a refused load. A
    // camera handed over to the refused file's document is opened here again.
    void ShowKeptState() override;
    // A camera takes one connection at a time: the document a file is read to replace lets go
    // of its camera for the file's document (collection off, the camera closed) and returns its
    // full name, empty when it had none; ShowKeptState takes it back when the file is refused.
    QString HandOverCamera();

    // ---- acquisition (acquisition/): the tick, its timer thread, data collection, status ----
    void OnCollectTick() override;
    void StopTickThread() override { KillAcquisitionTimer(); }
    std::intptr_t OnAcquisitionTick(std::uintptr_t wParam, std::intptr_t lParam) override;
    void SetGlobalDataCollection(bool bOn) override;
    // Restarts the update-rate measurement, then lowers the hold.
    void UnlockUpdates() override;
    // Clears the collection flag (no hint to the views) and stops the grab.
    void StopCollection();
    // Status pane 1 (gain and exposure) or 4 (update rate); other panes are left alone.
    void UpdateStatusPane(int nPane);
    CAcquisition& GetAcquisition();
    bool OnAcquisitionCommand(unsigned id);
    bool OnUpdateAcquisitionCommand(CCmdUI& ui);
    // Ctrl+U: the DAQ rate in a message box, then a new measurement.
    void ShowDaqRate();

    // ---- frame (frame/): the frame store, its geometry, orientation and averaging ----
    int* GetFrameSize(int* pSize) override;
    std::uint16_t* GetPixelPtr(bool bCurrent, int nRow, int nCol, std::uint16_t* pBuf) override;
    int GetAveraging() override { return m_nAverage; }
    // Counts outside 1..1000 are brought into it.
    void SetAveraging(int n) override;
    // Sums or averages the grab buffer over GetAveraging() frames; always true.
    virtual bool AccumulateFrame();
    void AllocateBuffers();
    // The buffers for the present frame size; on failure none are held and the caller decides
    // (a file's size fails the load, it never ends the program).
    AllocFailure TryAllocateBuffers();
    void FreeBuffers();
    void RotateFrame(int nAngle, std::uint16_t* pFrame);
    void FlipFrame(int nType, std::uint16_t* pFrame);
    void RotateBeamArea(int nAngle);
    void RotateEnergyRoi(int nAngle);
    void FlipBeamArea(int nType);
    void FlipEnergyRoi(int nType);
    void RotateSamples(int nAngle);
    void FlipSamples(int nType);
    // Flip, then rotation, of a frame in the grab buffer, in the store's row order.
    void OrientNewFrame();
    // A finished frame out of the camera's buffer into the grab buffer, flipped and turned in
    // that one copy (waiting once for at most nTimeoutMs), and with `bAverage` taken into the
    // running average in the same pass (AverageStep then decides whether it passes).
    NewFrame RetrieveNewFrame(unsigned nTimeoutMs, bool bAverage);
    bool AverageStep();
    void OnAveraging();
    void OnImageRotation(int nAngle);
    void OnImageFlip(int nType);
    // The sensor frame size (before rotation).
    FrameSize GetSensorSize() const { return {m_nWidth, m_nHeight}; }
    // The frame size after rotation.
    FrameSize GetRotatedSize() const { return RotatedSize(GetSensorSize(), m_nRotation); }
    // The shape of the frames in the buffers: the rotated size, or the buffers' own while the
    // settings name a frame the buffers were not made for.
    FrameSize GetFrameShape() const;

    // ---- analysis (analysis/): beam analysis, beam area, AutoTrack, crosshair, options ----
    // The document gathers the settings and buffers; CBeamAnalysis, CBeamTracker and the
    // beam-area rules do the work.
    // nFlags: the moments flags, 1 or 3 (AnalysisFlags()).
    void AnalyzeFrame(int nFlags);
    // The whole analysis of the current frame as a processed frame gets it (the ten spots in
    // beam-propagation mode, the frame, its profiles and peak, the open peak gauges), without
    // telling the views.
    void AnalyzeCurrentFrame();
    int AnalysisFlags() const { return (m_bElliptic || m_nIsoMethod == ISO_4SIGMA) ? 3 : 1; }
    void PublishProfiles();
    bool MakePinholeProfiles(bool bShown);
    bool MakeSlitProfiles(bool bShown);
    void OnRecompute();
    // The beam search and AutoTrack read the frame they are given; without one, the frame being
    // received (the grab buffer), as the tick runs them before the frame becomes the current one.
    bool FindBeamPeak() { return FindBeamPeak(GrabFrameView()); }
    bool FindBeamPeak(const FrameView& frame);
    int CountEdgePixels(int left, int top, int right, int bottom, std::uint16_t level, int nDirection);
    bool AutoTrackArea(RECT* p, int nLevel) { return AutoTrackArea(GrabFrameView(), p, nLevel); }
    bool AutoTrackArea(const FrameView& frame, RECT* p, int nLevel);
    bool FindBeamInRect(int left, int top, int right, int bottom, RECT* p);
    bool AutoTrack() { return AutoTrack(GrabFrameView()); }
    bool AutoTrack(const FrameView& frame);
    static void NormalizeRect(RECT* p) { ::NormalizeRect(p); }
    static bool RectsDiffer(RECT* a, RECT* b) { return ::RectsDiffer(a, b); }
    RECT FitRoiInArea(const RECT& area, const RECT& roi, int nShape) { return ::FitRoiInArea(area, roi, nShape); }
    // A beam area turned or flipped with the frame; the whole-frame area (right and bottom one
    // past the last pixel) would come out one pixel outside, so it is brought back inside.
    void SetTurnedBeamArea(RECT rc);
    // The beam area and the energy ROI.
    bool GetBeamAreaRect(RECT* pRect) override;
    bool SetBeamAreaRect(RECT* pRect) override;
    bool GetEnergyRoi(RECT* pRect, int* pShape) override;
    bool SetEnergyRoi(RECT* pRect, int nShape) override;
    void SetProfileType(int nType) override;
    void AddClipLevel(std::uint16_t nKey, std::uintptr_t nOwner) override { m_mapClipWidths.Add(nKey, nOwner); }
    void RemoveClipLevel(std::uint16_t nKey, std::uintptr_t nOwner) override { m_mapClipWidths.Remove(nKey, nOwner); }
    float GetClipWidthUm(int nAxis, std::uint16_t nKey) override { return m_mapClipWidths.Width(nAxis, nKey); }
    std::uint16_t GetClipWidthPx(int nAxis, std::uint16_t nKey) override;
    float GetCentroidUm(int nAxis) override;
    bool HasBeamResults() override { return m_bAnalysed && m_beam.nTotalCounts > 0; }
    std::uint16_t GetCentroidPx(int nAxis) override;
    float GetPeakPosUm(int nAxis) override;
    std::int16_t GetPeakPosPx(int nAxis) override;
    float GetEllipticityAt(std::uint16_t nKey) override;
    float GetEccentricityAt(std::uint16_t nKey) override;
    std::int32_t GetPositionUm(int nAxis, int nIndex) override;
    int GetAreaSizePx(int nAxis) override;
    int GetAreaSizeUm(int nAxis) override;
    float* GetEllipseAngles(float* pAngles) override;
    float* GetCrossHairAngles(float* pAngles) override;
    FlatTopResults* GetFlatTopResults(FlatTopResults* p) override;
    std::int16_t* GetProfile(int nAxis) override;
    std::uint16_t GetProfileLength(int nAxis) override;
    bool GetGaussFitProfile(int nAxis, std::int16_t* pDest, int nCount) override;
    float GetGaussFitCoef(int nAxis, int nKind) override;
    std::uint16_t GetProfileCenter(int nAxis) override;
    float GetProfileStepUm(int nAxis) override;
    std::uint16_t GetProfileSpanUm(int nAxis) override;
    int GetCrossHairEndPoints(POINT* pEnd1, POINT* pEnd2, int x, int y, int width, int height, float fAngle) override;
    void SetAutoTracking(bool bOn) override;
    bool GetCrossHairs(int* pMode, POINT* pPos, float* pAngles) override;
    bool SetCrossHairs(int nMode, POINT* pPos, float* pAngles) override;
    bool OnAnalysisCommand(unsigned id);
    bool OnUpdateAnalysisCommand(CCmdUI& ui);
    // The frame the analysis reads, the grab buffer the beam search reads, and how their
    // pixels are corrected for the background.
    FrameView CurrentFrameView() const;
    FrameView GrabFrameView() const;
    PixelCorrection GetPixelCorrection() const;
    const BeamResults& GetBeamResults() const { return m_beam; }
    // Status pane 3: the beam area in micrometres.
    void ShowBeamAreaPane();
    // The analysis options, magnification and angle units (vantreldoc_options.cpp).
    float ComputeDivergence(int nAxis) override;
    void GetDivergenceLabel(char* pBuf, int nAxis, int nBufSize) override;
    std::int16_t GetAngleUnits() override { return m_nAngleUnits; }
    void OnDataAnalysis();
    void OnMagnificationFactor();
    void OnAngleUnits(int nUnits);
    bool OnOptionsCommand(unsigned id);
    bool OnUpdateOptionsCommand(CCmdUI& ui);

    // ---- background (background/): calibration, threshold and frame peak; the arithmetic is
    // background.h's, the background frame the frame store's ----
    bool CalibrateBackground() override;
    // 0 uncalibrated, 1 calibrated, 2 calibrated under other camera conditions.
    int GetCalibrationState();
    // Status pane 5 and the status-bar colour for the calibration state.
    void ShowCalibrationState();
    // Status pane 5: the calibration state.
    void ShowCalibrationPane() { ShowCalibrationState(); }
    // A zeroed background; the calibration is gone. False when there is no memory for it.
    bool AllocateBackground();
    std::uint16_t GetPixelValue(int x, int y) override;
    std::uint16_t GetBackgroundOffset() override;
    int GetThreshold() override { return m_nThreshold; }
    // pDest receives signed 16-bit values.
    void ExtractImage(int x0, int x1, int nStepX, int y0, int y1, int nStepY, bool bSubtract,
                      std::uint16_t* pDest) override;
    void UpdateFramePeak();
    virtual std::uint16_t GetFramePeak() { return m_nFramePeak; }
    void OnCalibration();
    void OnThreshold();
    bool OnBackgroundCommand(unsigned id);
    bool OnUpdateBackgroundCommand(CCmdUI& ui);

    // ---- energy (energy/): the energy calibrations; the arithmetic and the file are energycalib's ----
    // The index of the entry made, or of the equal entry (descriptor, units, energy) it
    // replaced; -1 when the texts cannot be stored. The active entry is not changed.
    virtual int AddEnergyCalibration(const QString& descriptor, float fEnergy, const QString& units);
    // False for an index outside the list; the active index is left to the caller.
    virtual bool DeleteEnergyCalibration(int i);
    virtual int GetEnergyCalibrationCount() { return static_cast<int>(m_arrEnergyCalib.size()); }
    virtual bool GetEnergyCalibration(int i, CEnergyCalibDataLS* pOut);
    virtual std::int16_t GetSelectedEnergyCalibration() { return m_nEnergyCalib; }
    // -1 makes no entry active (views are not told); another index outside the list is refused.
    virtual bool SelectEnergyCalibration(int i);
    // Written through a save file: a failed save leaves the previous file.
    virtual bool SaveEnergyCalibrations(const QString& path);
    // A missing file empties the list; a file of length 0 changes nothing; a file that cannot be
    // read or is not a database leaves the list and the active entry as they were (and sets
    // *pBadFormat for the latter).
    virtual bool LoadEnergyCalibrations(const QString& path, bool* pBadFormat = nullptr);
    float GetEnergyPerCount() override;
    float ComputeTotalEnergy() override;
    std::uint16_t GetEnergyUnitId() override;
    QString* GetEnergyCaption(QString* pOut) override;
    QString* GetEnergyDensityCaption(QString* pOut) override;
    void OnEnergyCalibration();
    bool OnEnergyCommand(unsigned id);
    bool OnUpdateEnergyCommand(CCmdUI& ui);

    // ---- propagation (propagation/): M² from ten spots in one frame, and the peak gauges ----
    // The spot layout and positions and the fit are propagation.h's; the document keeps the
    // results, which the views read through the getters below.
    bool GetRuduRovpagationAnalysis() override { return m_bRuduRovpagation != 0; }
    virtual void SetRuduRovpagationAnalysis(bool bOn);
    virtual float GetSamplePitchUm() { return GetPixelSizeUm(0); }
    virtual float GetM2Ratio(int nAxis) { return Axis(m_m2.fRatio, nAxis); }
    virtual float GetM2WaistWidth(int nAxis) { return Axis(m_m2.fWaistWidth, nAxis); }
    virtual float GetM2RayleighLength(int nAxis) { return Axis(m_m2.fRayleighLength, nAxis); }
    virtual float GetM2WaistLocation(int nAxis) { return Axis(m_m2.fWaistLocation, nAxis); }
    // mrad, or degrees in the degree units.
    virtual float GetM2Divergence(int nAxis);
    virtual float GetM2Astigmatism() { return m_m2.fAstigmatism; }
    virtual float GetM2WaistAsymmetry() { return m_m2.fWaistAsymmetry; }
    virtual float GetM2DivergenceAsymmetry() { return m_m2.fDivergenceAsymmetry; }
    virtual float GetM2WaistWidthFromFit(int nAxis) { return Axis(m_m2.fWaistWidthFromFit, nAxis); }
    // M² × wavelength / pi in mm·mrad, or mm·degrees in the degree units.
    virtual float GetM2Bpp(int nAxis);
    virtual const std::uint16_t* GetSpotPeaks() { return m_nSpotPeaks.data(); }
    int LayoutSpots();
    bool GetSpotRect(int i, RECT* p);
    // False when the wavelength lies outside 180..1500 nm (the positions are then 0).
    bool ComputeSpotPositions();
    // The ten spot z positions (mm), the ten widths of axis 0 or 1 (µm; 0: not measured) and
    // the fitted caustic of the axis (µm at z = start + k × step); null for other axes or
    // before the buffers exist.
    const float* GetSpotPositions() const { return m_pSpotPositions.get(); }
    const float* GetSpotWidths(int nAxis) const;
    const float* GetSpotFitCurve(int nAxis) const;
    void GetFitCurveRange(int* pCount, float* pStart, float* pStep) const;
    // The last fit of the axis: FIT_DONE, FIT_BELOW_ONE, FIT_NOT_FINITE, FIT_SINGULAR or
    // FIT_NONE (propagation.h); its text for the views, empty after a usable fit.
    std::int16_t GetM2FitResult(int nAxis) const { return m_nFitResult[nAxis == 1 ? 1 : 0]; }
    QString GetM2FitProblem() const;
    void AnalyzeSpots(int nFlags);
    std::int16_t FitPropagation(int nAxis, bool bWeighted);
    void UpdateSpotPeaks();
    void OnPropagationSettings();
    // Stores the wavelength and the positions of laser and lens, places the spots again and
    // tells the views (the Beam Propagation dialog's OK, and the automation's setter).
    void ApplyPropagationSettings(float wavelength, float laserPos, float lensFocal, float lensPos);
    bool OnPropagationCommand(unsigned id);
    bool OnUpdatePropagationCommand(CCmdUI& ui);
    // Opens or closes a gauge window and flips its flag.
    void TogglePeakGauge();
    void TogglePeakGaugeM2();
    CPeakGaugeDlg* GetGaugeWindow(bool bPropagation) const { return bPropagation ? m_pGaugeM2Dlg : m_pGaugeDlg; }

    // ---- samples (samples/): multiple samples ----
    // A burst of frames taken on a worker thread (CSampleRun) into a new temporary file, which
    // replaces the stored samples only when the run's end is handled; the entries, stepping,
    // replay and deletion of the stored samples; the Multiple Samples dialog.
    void ToggleFrameLoop() override;
    void StartSampleAcquisition(int nSamples) override { StartSampleRun(nSamples, {}); }
    // Starts a run of nSamples; false when it is refused (too many, with the message; no usable
    // camera; a run already owns the camera). `onDone` is called on the GUI thread once the
    // run's end has been handled, with its status (SampleStatus) and the samples now stored.
    using SampleRunDone = std::function<void(int nStatus, int nStored)>;
    bool StartSampleRun(int nSamples, SampleRunDone onDone);
    // A multi-sample run owns the camera: every member that needs the camera is refused.
    bool IsSampleRunActive() const { return m_bSampling; }
    void ShowSample(int nEntry) override { ShowStoredSample(nEntry); }
    // False when the entry is not one of the list (or the frame could not be read, reported).
    bool ShowStoredSample(int nEntry);
    void DeleteSample(int nEntry) override;
    unsigned GetSampleCapacity() override;
    void OnAcquisitionProgress(std::uintptr_t nStored, std::intptr_t bPostProcessing) override;
    void OnAcquisitionDone() override;
    bool IsFrameLoopOpen() const { return m_bSampleDialogOpen; }
    CFrameLoopDlg* GetFrameLoopDlg() const { return m_pFrameLoopDlg; }
    // The sensor frame size the stored samples were taken at.
    FrameSize GetSampleFrameSize() const { return m_sampleSize; }
    bool OnSampleCommand(unsigned id);
    bool OnUpdateSampleCommand(CCmdUI& ui);

    // ---- files (files/): the document's file section, frame exports and File commands; the
    // block layout is docfile's, the export formats frameexport's ----
    bool SaveSection(DataFileContext* pCtx) override;
    // 1 read; 2 failed and reported; 0 the settings record could not be read. The section is
    // read whole before the document changes.
    int LoadSection(DataFileContext* pCtx) override;
    std::int64_t EstimateSectionBytes(std::int32_t fileKind) override;
    // The section read as LoadSection reads it, into records of its own, with no document made:
    // what LoadSection will answer, where the bytes alone decide it.
    static SectionCheck CheckSection(DataFileContext* pCtx);
    bool ExportText(const QString& path) override;
    bool SaveRawFrame(const QString& path);
    bool SaveFrameTiff(const QString& path);
    // Asks for the file name itself.
    void SaveHistogram(const std::uint16_t* pFrame);
    // Stored sample `nPos` of the temporary sample file; a failure is reported.
    bool ReadSampleFrame(int nPos, std::uint16_t* pDest);
    void OnFileSave();
    void OnFileSaveAs();
    void OnSaveHistogram();
    bool OnFileCommand(unsigned id);
    bool OnUpdateFileCommand(CCmdUI& ui);
    const QString& GetTempFile() const { return m_strTempFile; }
    const QString& GetTempDir() const { return m_szTempDir; }

    // ---- the document's state that views and tests read, in the order it is made ----
    // camera
    QStringList m_lstCameraNames;
    QStringList m_lstCameraFullNames;
    camerakit::TlFactory* m_pTlFactory = nullptr;
    const std::uint16_t m_nFullScale = FULL_SCALE_COUNT;
    // acquisition
    unsigned m_nTimerId = 0;
    std::atomic<bool> m_bTickPending{false};
    std::atomic<bool> m_bClosing{false};
    // propagation (the gauges) and samples
    bool m_bGaugeOpen = false;
    bool m_bGaugeM2Open = false;
    bool m_bSampling = false; // a multi-sample acquisition owns the camera
    // A background calibration owns the grab; collection asked for meanwhile waits for its end.
    bool m_bCalibrating = false;
    bool m_bCollectAfterCalibration = false;
    bool m_bSampleDialogOpen = false;
    // analysis and propagation
    bool m_bAnalysed = false; // the analysis has run on the current frame
    std::int16_t m_nPeakValue = 0;
    std::array<float, 2> m_fGaussCoef{};
    std::uint16_t m_nFramePeak = 0;
    // The largest pixel of the current frame, when the tick's pass out of the camera's buffer
    // took it; held only while the tick analyses that frame.
    std::optional<std::uint16_t> m_nKnownFrameMax;
    std::array<std::uint16_t, SPOT_COUNT> m_nSpotPeaks{};
    std::array<RECT, SPOT_COUNT> m_rcSpots{};
    PropagationResults m_m2{};
    // analysis
    BeamResults m_beam;          // results of the last analysis
    CClipLevels m_mapClipWidths; // the registered clip levels and their widths
    CBeamAnalysis m_analysis;
    CBeamTracker m_tracker;
    // background
    bool m_bCalibrated = false; // a calibration of this camera is present
    // energy
    std::vector<CEnergyCalibDataLS> m_arrEnergyCalib;

protected:
    // A document whose frame, until a camera gives its own, is `startSize` rather than the
    // record's default sensor, its beam area and energy region the whole of it: the buffers a
    // new document makes without a camera are of that size.
    explicit CVantrelDoc(FrameSize startSize, Start start = Start::New);
    // Runs a modal dialog of the document and returns its result (tests answer here).
    virtual int RunModal(QDialog& dlg);
    // The full name of the open camera, empty when none is open.
    virtual QString OpenCameraFullName();
    // The free bytes of the temporary directory.
    virtual std::int64_t GetTempFreeBytes();

private:
    // ---- the document ----
    static float Axis(const std::array<float, 2>& v, int nAxis) { return v[nAxis == 1 ? 1 : 0]; }
    // A message box through the main frame, which first holds the timed updates.
    int AskUser(const QString& text, const QString& caption, unsigned style);
    void SetStatusPanes();

    // ---- camera ----
    CCameraSession::Hooks CameraHooks();
    void RefreshCameraStatus();
    // The pixels of the grab buffer that a test frame fills (the frame size, within the buffer).
    std::size_t GrabPixelCount();
    // Steps whose work belongs to the acquisition, camera, calibration, sample and gauge
    // components; each does what this document can do without them.
    void StopGrabbing() { StopGrab(); }
    void FreeGrabMemory() { m_camera.FreeGrabMemory(); }

    // ---- acquisition ----
    // CAcquisition runs the tick against AcquisitionLink, which hands it this document.
    class AcquisitionLink;
    void RestartRateMeasurement();
    void KillAcquisitionTimer();

    // ---- frame ----
    // Rotation or flip applied to every stored frame and rectangle (current, background,
    // samples, the saved frame while samples are shown, beam area, energy ROI).
    void RotateAll(int nAngle);
    void FlipAll(int nType);
    void RestartAveraging();
    void SendOrientationHints();
    template <class Transform>
    void TransformSamples(Transform transform);

    // ---- analysis ----
    void FreeClipWidths() {}

    // ---- background ----
    void MarkBackgroundNotCalibrated() {
        m_bCalibrated = false;
        m_dtCalibrationStatus = DATE_NULL;
    }
    void RefreshCalibrationPane() { ShowCalibrationState(); }

    // ---- energy ----
    void ClearEnergyCalibrations() { m_arrEnergyCalib.clear(); }

    // ---- propagation ----
    void EnterPropagation();
    void LeavePropagation();
    // Turns the current frame, the background and the samples to flip `nFlip` and rotation
    // `nRotation` from whatever they have; true when anything changed.
    bool Reorient(int nFlip, int nRotation);
    void CloseViewsOfKinds(std::initializer_list<int> kinds);
    void ApplyLoadedMode(bool bWasOn);
    // The peak gauge of beam-propagation mode, shown or taken down with the mode.
    void ShowGaugeM2Window(bool bShow);
    // A toggle by the user (menu, close box, Esc), remembered in the preferences at once.
    void UserTogglesGauge(bool bPropagation);
    void NotifyGauges(bool bPropagation);
    GaugeLevels GetGaugeLevels();

    // ---- samples ----
    class SampleGrabLink;
    void WaitForSampleWorker();
    // The stored samples cannot be read at another frame size: they are dropped, with notice.
    void DropSamplesOfOtherSize();
    std::size_t SampleFrameBytes() const { return GetPixelCount() * sizeof(std::uint16_t); }

    // ---- files ----
    // Loading: the file messages and the steps that end every load.
    void ReportReadFailure();
    int FinishLoad(int result);

    // ---- the document's own state, in the order it is made ----
    // files
    QString m_szTempDir;
    QString m_strTempFile;
    // camera
    CCameraSession m_camera{*this, m_bDeviceOpen, CameraHooks()};
    // The camera handed over to a file's document, and whether it was collecting then.
    QString m_strHandedOverCamera;
    bool m_bHandedOverCollecting = false;
    // acquisition
    std::unique_ptr<CAcquisitionHost> m_pAcqLink;
    std::unique_ptr<CAcquisition> m_pAcquisition;
    std::unique_ptr<CAcquisitionTimer> m_pAcqTimer;
    std::uint32_t m_dwTickStart = 0;
    // propagation: the gauge windows belong to this document: they go with it, so no gauge
    // outlives the document it reads.
    QPointer<CPeakGaugeDlg> m_pGaugeDlg;
    QPointer<CPeakGaugeDlg> m_pGaugeM2Dlg;
    std::array<std::int16_t, 2> m_nFitResult{};
    float m_fFitStart = 0.0f;
    float m_fFitStep = 0.0f;
    // samples
    std::unique_ptr<ISampleGrab> m_pSampleGrab;
    std::unique_ptr<CSampleRun> m_pSampleRun;
    SampleRunDone m_onSampleRunDone;
    FrameSize m_sampleSize{};           // sensor size of the stored samples
    FrameSize m_sampleRunSize{};        // sensor size of the frames the run takes
    bool m_bDeviceCheckPending = false; // a device change came while a run owned the camera
    CFrameLoopDlg* m_pFrameLoopDlg = nullptr;
    int m_nSavedAcqMode = 0;
};
