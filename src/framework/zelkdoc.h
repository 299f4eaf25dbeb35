#pragma once
// The framework's document base. It declares the document interface (the virtual operations
// through which the main frame, the views and the dialogs reach the one document) with the
// framework's defaults, and implements the framework's share: the timed view updates, the
// update hold counter with its timed variant, the global data-collection switch and small
// date, time and file-name helpers.
#include "framework/updatecodes.h"
#include "platform/types/geometry.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class CZelkView;
struct CCmdUI;
struct DataFileContext;
struct DivergenceSettings;
struct FlatTopResults;

// One timed view update.
struct UpdateClient {
    UpdateClient(bool enabled, unsigned intervalMs, CZelkView* view);

    // True when the interval has run out at `now` (a clock that wrapped counts as due); the
    // entry's last tick then becomes `now`.
    bool IsDue(std::uint32_t now);

    std::int32_t bEnabled;
    CZelkView* pView;
    std::uint32_t nIntervalMs; // the requested interval minus 5 above 9 ms, else 10 ms
    std::uint32_t nLastTick;
};

// Every view window the document may have can collect at once: a window that the window-kind
// table lets open (fifteen time statistics windows beside the video window, say) is never
// refused its timed updates, which would leave it open and silently idle.
enum : unsigned { MAX_UPDATE_CLIENTS = 20, UPDATE_LOCK_HOLD_MS = 500 };

class CZelkDoc : public QObject {
    Q_OBJECT
public:
    CZelkDoc();
    ~CZelkDoc() override;
    CZelkDoc(const CZelkDoc&) = delete;
    CZelkDoc& operator=(const CZelkDoc&) = delete;

    // ---- the document interface, in its historical order ----
    virtual void OnFirstIdle() {}
    virtual void OnTimer(unsigned nTimerId);
    virtual void ReplaceExtension(QString& path, const QString& extension);
    virtual void GetDateString(char* pBuf, int nSize);
    virtual void GetTimeString(char* pBuf, int nSize);
    virtual bool IsPowerMeterAvailable() { return false; }
    virtual bool IsImageDocument() { return false; }
    virtual std::uint16_t GetMaxUpdateRate() { return 0; }
    virtual QString* GetSensorName(QString* pOut);
    virtual QStringList* GetCameraNames() { return nullptr; }
    virtual bool OnDeviceRemoved() { return false; }
    virtual bool OnDeviceArrival() { return false; }
    // This document stayed open through a file that could not be read: the document made for
    // the file showed its own state in the main window and set its own values on the shared
    // camera while it was read; this one shows and sets its own again.
    virtual void ShowKeptState() {}
    virtual void OnCollectTick() = 0;
    // Stops and joins whatever thread posts acquisition ticks to the main frame; nothing is
    // posted afterwards.
    virtual void StopTickThread() {}
    virtual std::intptr_t OnAcquisitionTick(std::uintptr_t wParam, std::intptr_t lParam) = 0;
    virtual void AutoFind() = 0;
    virtual bool EndAutoFind() { return false; }
    virtual void SetAutoTracking(bool) {}
    virtual bool GetAutoTracking() { return false; }
    virtual void SetGlobalDataCollection(bool bOn);
    virtual bool GetGlobalDataCollection() { return m_bCollecting; }
    virtual bool CheckCameraPresent() { return false; }
    virtual std::uint16_t GetMaxCount() { return 0; }
    virtual bool GetRuduRovpagationAnalysis() { return false; }
    virtual std::uint16_t GetSpotCount() { return 0; }
    virtual bool RegisterUpdateClient(bool bEnabled, unsigned nIntervalMs, CZelkView* pView);
    virtual bool UnregisterUpdateClient(CZelkView* pView);
    virtual std::uint16_t GetUpdateClientCount() { return m_nUpdateClients; }
    virtual void LockUpdates();
    virtual void LockUpdatesFor(unsigned nMs);
    virtual void UnlockUpdates();
    virtual float GetEnergyPerCount() { return 0.0f; }
    virtual float ComputeTotalEnergy() { return 0.0f; }
    virtual void GetDivergenceLabel(char* /*pBuf*/, int /*nAxis*/, int /*nBufSize*/) {}
    virtual DivergenceSettings* GetDivergenceSettings(DivergenceSettings* p) { return p; }
    virtual void SetDivergenceSettings(const DivergenceSettings*) {}
    virtual float ComputeDivergence(int) { return 0.0f; }
    virtual std::uint16_t GetEnergyUnitId() { return 0; }
    virtual int GetAveraging() { return 0; }
    virtual void SetAveraging(int) {}
    virtual bool GetGaussFitProfile(int /*nAxis*/, std::int16_t* /*pDest*/, int /*nCount*/) { return false; }
    virtual float GetGaussFitCoef(int /*nAxis*/, int /*nKind*/) { return 0.0f; }
    virtual int* GetFrameSize(int* pSize) { return pSize; }
    virtual std::uint16_t GetPixelValue(int /*x*/, int /*y*/) { return 0; }
    virtual std::int32_t GetPositionUm(int /*nAxis*/, int /*nIndex*/) { return 0; }
    virtual std::int32_t GetAreaStartUm(int) { return 0; }
    virtual float GetCentroidUm(int) { return 0.0f; }
    // True while the last analysed frame found a beam, so its centroid means something.
    virtual bool HasBeamResults() { return true; }
    virtual std::uint16_t GetCentroidPx(int) { return 0; }
    virtual float GetCentroid2Um(int) { return 0.0f; }
    virtual float GetOriginUm(int) { return 0.0f; }
    virtual float* GetEllipseAngles(float* pAngles) { return pAngles; }
    virtual float GetPixelSizeUm(int) { return 0.0f; }
    virtual int GetAreaSizePx(int) { return 0; }
    virtual int GetAreaSizeUm(int) { return 0; }
    virtual std::int16_t* GetProfile(int) { return nullptr; }
    virtual std::uint16_t GetProfileCenter(int nAxis) { return GetCentroidPx(nAxis); }
    virtual float* GetCrossHairAngles(float* pAngles) { return pAngles; }
    virtual float GetProfileStepUm(int nAxis) { return GetPixelSizeUm(nAxis); }
    virtual std::uint16_t GetProfileLength(int nAxis) { return static_cast<std::uint16_t>(GetAreaSizePx(nAxis)); }
    virtual std::uint16_t GetProfileSpanUm(int nAxis) { return static_cast<std::uint16_t>(GetAreaSizeUm(nAxis)); }
    virtual void SetProfileType(int) {}
    virtual int GetProfileType() { return 0; }
    virtual bool CalibrateBackground() { return false; }
    virtual void SetDigitalOutputs(std::uint8_t) {}
    virtual int GetCrossHairEndPoints(POINT* /*pEnd1*/, POINT* /*pEnd2*/, int, int, int, int, float /*fAngle*/) {
        return 0;
    }
    virtual FlatTopResults* GetFlatTopResults(FlatTopResults* p) { return p; }
    virtual bool IsFlatTopAnalysis() { return false; }
    virtual bool GetEllipticAnalysis() { return false; }
    virtual bool IsDivergenceAnalysis() { return false; }
    virtual bool IsEnergyAnalysis() { return false; }
    virtual QString* GetEnergyDensityCaption(QString* pOut);
    virtual QString* GetEnergyCaption(QString* pOut);
    virtual int GetISOWidthMethod() { return 0; }
    virtual int GetGaussianFit() { return 0; }
    virtual std::uint16_t GetBackgroundOffset() { return 0; }
    virtual int GetThreshold() { return 0; }
    virtual int GetAcquisitionMode() { return 0; }
    virtual void ToggleFrameLoop() {}
    virtual void StartSampleAcquisition(int) {}
    virtual void CancelGrab() {}
    virtual void ShowSample(int) {}
    virtual void DeleteSample(int) {}
    virtual unsigned GetSampleCapacity() { return 0; }
    virtual int GetSampleCount() { return 0; }
    virtual int* GetSampleIndexList() { return nullptr; }
    // Owners are pointer-sized, so a view may register under its own address.
    virtual void AddClipLevel(std::uint16_t /*nKey*/, std::uintptr_t /*nOwner*/) {}
    virtual void RemoveClipLevel(std::uint16_t /*nKey*/, std::uintptr_t /*nOwner*/) {}
    virtual void AddClipPercent(float) {}
    virtual void RemoveClipPercent(float) {}
    virtual float GetClipWidthUm(int /*nAxis*/, std::uint16_t /*nKey*/) { return 0.0f; }
    virtual std::uint16_t GetClipWidthPx(int /*nAxis*/, std::uint16_t /*nKey*/) { return 0; }
    virtual float GetWidthRatio(std::uint16_t) { return 0.0f; }
    virtual float GetPeakPosUm(int) { return 0.0f; }
    virtual std::int16_t GetPeakPosPx(int) { return 0; }
    virtual float GetEccentricityAt(std::uint16_t) { return 0.0f; }
    virtual float GetEllipticityAt(std::uint16_t) { return 0.0f; }
    virtual std::int16_t GetPeakValue() { return 0; }
    virtual std::int16_t GetPeakValueAxis(int) { return 0; }
    virtual std::int16_t GetMinCount() { return 0; }
    virtual std::int16_t GetBaseline(int) { return 0; }
    virtual bool GetBeamAreaRect(RECT*) { return false; }
    virtual bool SetBeamAreaRect(RECT*) { return false; }
    virtual bool GetEnergyRoi(RECT*, int* /*pShape*/) { return false; }
    virtual bool SetEnergyRoi(RECT*, int /*nShape*/) { return false; }
    virtual void ExtractImage(int /*x0*/, int /*x1*/, int /*nStepX*/, int /*y0*/, int /*y1*/, int /*nStepY*/,
                              bool /*bSubtract*/, std::uint16_t* /*pDest*/) {}
    virtual std::uint16_t* GetPixelPtr(bool /*bCurrent*/, int /*nRow*/, int /*nCol*/, std::uint16_t* /*pBuf*/) {
        return nullptr;
    }
    virtual bool GetCrossHairs(int* /*pMode*/, POINT* /*pPos*/, float* /*pAngles*/) { return false; }
    virtual bool SetCrossHairs(int /*nMode*/, POINT* /*pPos*/, float* /*pAngles*/) { return false; }
    virtual int GetAxisSelection() { return 0; }
    virtual std::int16_t GetAngleUnits() { return 0; }
    virtual bool ExportText(const QString& /*path*/) { return true; }
    virtual bool SaveSection(DataFileContext*) { return true; }
    virtual int LoadSection(DataFileContext*) { return 1; }
    // About how many bytes SaveSection writes for a file of `fileKind` (0: not known), so a
    // long save can show how far it has come.
    virtual std::int64_t EstimateSectionBytes(std::int32_t /*fileKind*/) { return 0; }
    virtual void OnAcquisitionDone() {}
    virtual void OnAcquisitionProgress(std::uintptr_t /*nStored*/, std::intptr_t /*bPostProcessing*/) {}
    virtual bool IsDigitalIOAvailable() { return true; }
    virtual bool IsDigitalIOBusy() { return false; }
    virtual void OnCalibrationDone() {}

    // ---- the framework document's own share ----
    // The document's commands (its menu and toolbar buttons): true when it handled the command
    // or its state.
    virtual bool OnCommand(unsigned /*id*/) { return false; }
    virtual bool OnUpdateCommand(CCmdUI& /*ui*/) { return false; }
    // A new, empty document (File New, not a file's) is set up: false refuses it.
    virtual bool OnNewDocument() { return true; }
    // Closing the document never asks whether to save.
    virtual bool SaveModified() { return true; }
    virtual void SetTitle(const QString& title) { m_title = title; }
    virtual void OnCloseDocument() {}
    // A document read from a file that failed to load: it and its views go without writing
    // anything (no preferences, no window rectangles, no toolbar layouts), so a rejected file
    // leaves the settings store as it was.
    void SetDiscarded() { m_bDiscarded = true; }
    bool IsDiscarded() const { return m_bDiscarded; }
    QString GetTitle() const { return m_title; }
    QString GetPathName() const { return m_pathName; }
    void SetPathName(const QString& path) { m_pathName = path; }
    bool IsModified() const { return m_bModified; }
    void SetModifiedFlag(bool modified = true) { m_bModified = modified; }

    // Saves the whole main window as a picture of `type` (0 BMP .. 4 PNG; JPEG with `quality`);
    // false for an unknown type or any failure (the caller reports).
    bool SaveScreenCapture(const QString& path, int type, int quality);

    // The views of this document, in the order they were added.
    void AddView(CZelkView* view);
    void RemoveView(CZelkView* view);
    const std::vector<CZelkView*>& GetViews() const { return m_views; }
    // Calls OnUpdate on every view but `sender`.
    void UpdateAllViews(CZelkView* sender, std::intptr_t hint = 0);

    int GetHoldCount() const { return m_nHold; }
    bool IsUpdateHoldTimerRunning() const { return m_bHoldTimer; }
    UpdateClient* GetUpdateClient(unsigned i) const { return i < m_nUpdateClients ? m_updateClients[i] : nullptr; }

    // A camera is open (set and cleared by the camera connection; read by the frame and views).
    bool m_bDeviceOpen = false;

protected:
    std::array<UpdateClient*, MAX_UPDATE_CLIENTS + 1> m_updateClients{};
    std::uint16_t m_nUpdateClients = 0;
    // The due views of the current acquisition tick, each view once.
    std::array<CZelkView*, MAX_UPDATE_CLIENTS + 1> m_pendingViews{};
    int m_nPendingViews = 0;
    int m_nHold = 0;
    bool m_bCollecting = false;

private:
    bool m_bHoldTimer = false;
    bool m_bModified = false;
    bool m_bDiscarded = false;
    QString m_title;
    QString m_pathName;
    std::vector<CZelkView*> m_views;
};

class CZelkMultiDocTemplate;

// What a template needs of the main frame: the current document, and the framework's usual
// open (a document and its first window).
class CZelkTemplateHost {
public:
    virtual ~CZelkTemplateHost() = default;
    virtual CZelkDoc* GetCurrentDocument() = 0;
    virtual CZelkDoc* OpenDocumentWithTemplate(CZelkMultiDocTemplate& tmpl, const QString& path, bool makeVisible) = 0;
};

// The document template of every view kind: the template string, the document class and the
// view class. It keeps the program at one document.
class CZelkMultiDocTemplate {
public:
    using DocumentFactory = std::function<std::unique_ptr<CZelkDoc>()>;
    using ViewFactory = std::function<CZelkView*()>;

    CZelkMultiDocTemplate(unsigned stringId, QString docString, DocumentFactory makeDocument, ViewFactory makeView);
    virtual ~CZelkMultiDocTemplate() = default;

    // With no path and makeVisible false (an automation client creating the document) the
    // current document, when there is one; otherwise the host's usual open.
    virtual CZelkDoc* OpenDocumentFile(const QString& path, bool makeVisible);

    unsigned GetStringId() const { return m_nStringId; }
    // A new document of the program's one document class.
    std::unique_ptr<CZelkDoc> CreateDocument() const { return m_makeDocument ? m_makeDocument() : nullptr; }
    // The document File Open reads a file into: made by the factory given for it, which may
    // leave to the load what the load makes again; without one, a new document.
    std::unique_ptr<CZelkDoc> CreateFileDocument() const {
        return m_makeFileDocument ? m_makeFileDocument() : CreateDocument();
    }
    void SetFileDocumentFactory(DocumentFactory make) { m_makeFileDocument = std::move(make); }
    // A new view of this template's view class (not yet in a window).
    CZelkView* CreateView() const { return m_makeView ? m_makeView() : nullptr; }
    // Substring `index` of the template string (name, new-file name, type name, filter, ...).
    QString GetDocString(int index) const;

    static void SetHost(CZelkTemplateHost* host);
    static CZelkTemplateHost* Host();

private:
    unsigned m_nStringId;
    QString m_docString;
    DocumentFactory m_makeDocument;
    DocumentFactory m_makeFileDocument;
    ViewFactory m_makeView;
};
