#pragma once
// The camera session: the document's one camera, reached through the camera kit.
//
// It lists the connected cameras, opens one by its full name (or the first found), identifies
// its model and serial number against the sensor table, or a camera of another model by its own
// features (pixel size, model name, serial number), configures it for 16-bit monochrome
// single-frame acquisition, closes it, answers device-change broadcasts and bounds the update
// rate views may ask for; it sets gain, exposure and trigger and runs the Auto
// Settings search; and it owns the grab: the four registered grab buffers and the
// calls the acquisition loop, the calibration and the multi-sample worker share (prepare,
// retrieve, start one acquisition, stop, cancel).
//
// Its inputs are narrow: the settings record (sensor caption, pixel size, frame size, serial
// number, gain, exposure, trigger mode), the document's device-open flag, and a few hooks into
// the document (whether a multi-sample run owns the camera, the collection switch, the status
// refresh). Every camera-kit call runs inside a handler for camerakit::CameraError; the text of
// string 61 goes to the debug output for opening and closing and is dropped everywhere else, so
// no kit error text reaches the user.
//
// Threads: the GUI thread makes every call, except that while a multi-sample run owns the
// camera its worker thread uses the grab calls (IsCameraReady is then false, so the GUI thread
// leaves the camera alone); CancelGrab may come from the GUI thread to end a blocked retrieve.
#include "document/vantreldocdata.h"
#include "platform/camerakit/camerakit.h"

#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

enum : unsigned {
    IDS_CAMERA_ERROR = 61,       // "Error %s (0x%x) at %d. Contact Quorial Inc."
    IDS_CAMERA_NAME_FORMAT = 63, // "Model %s; S/N: %d"
    IDS_NO_CAMERA = 92,          // "The Vantrel IEEE 1394 camera is not present or ..."
    IDS_SENSOR_9137 = 185,
    IDS_SENSOR_9182 = 186,
    IDS_SENSOR_NONE = 187, // "N/A"
    IDS_DATA_ACQUISITION_ERROR = 10306,
};

enum : int {
    GRAB_BUFFER_COUNT = 4,
    NO_CAMERA_GAIN_COUNT = 13,
    NO_CAMERA_EXPOSURE_MIN = 1,
    NO_CAMERA_EXPOSURE_MAX = 4095,
    CAMERA_UPDATE_RATE = 10, // the bound while a camera is usable
    BLACK_LEVEL_RAW = 16,
    // Auto Settings: passes of the exposure search before the settings found are applied.
    AUTO_SETTINGS_MAX_PASSES = 32,
    // A test frame waits this long beyond twice the exposure for its frame.
    TEST_FRAME_WAIT_MS = 5000,
};

// RetrieveFrame modes: wait once (the tick), or until a result arrives.
enum : int { RETRIEVE_WAIT_AGAIN = 0, RETRIEVE_SINGLE_WAIT = 1 };

// One row of the sensor table.
struct SensorInfo {
    const char* model;  // as the camera names it
    unsigned captionId; // string id of the caption
    float pixelSizeUm;
    const std::uint16_t* gainTable; // GainRaw for 0, 1, 2, ... dB
    int gainCount;
    std::uint16_t maxRateWithoutCamera; // highest update rate while no camera is usable
};

// The row of a camera model, or of a sensor caption; nullptr for one outside the table.
const SensorInfo* SensorFromModel(std::string_view model);
const SensorInfo* SensorFromCaption(const QString& caption);

// What identification found out about an opened camera.
struct CameraIdentity {
    QString caption;                    // the sensor table's, else the camera's model name
    std::int32_t serial = 0;            // as the record keeps it
    const SensorInfo* sensor = nullptr; // the sensor table's row; none for another model
    float pixelSizeUm = 0.0f;           // the row's, else the camera's own
};

// How a camera takes the program's gain (whole dB, an index into a gain table) and exposure
// (raw units of 20 µs).
enum class GainRoad {
    Table,    // GainRaw from the sensor table's row (or no table: the gain cannot be set)
    RawSteps, // GainRaw of a camera of another model: its range in twelve equal steps
    Decibels, // the float Gain, in dB
};
enum class ExposureRoad {
    Raw,          // ExposureTimeRaw, in the program's raw units
    Microseconds, // the float ExposureTime, in µs: raw × 20
};

// The serial number a camera reports as the record keeps it: the decimal digits of the text,
// the last nine of them when there are more (so it fits the record's int32), 0 when none.
std::int32_t SerialFromText(std::string_view serial);

class CCameraSession {
public:
    struct Hooks {
        std::function<bool()> isSampling;        // a multi-sample run owns the camera
        std::function<bool()> isCollecting;      // global data collection is on
        std::function<void(bool)> setCollection; // the document's collection switch
        std::function<void()> refreshStatus;     // status pane and calibration-state display
    };

    CCameraSession(CVantrelDocLSData& record, bool& deviceOpen, Hooks hooks,
                   camerakit::TlFactory& factory = camerakit::TlFactory::GetInstance());
    // Releases a camera still held, without the closing steps (the document closes first).
    ~CCameraSession();
    CCameraSession(const CCameraSession&) = delete;
    CCameraSession& operator=(const CCameraSession&) = delete;

    // ---- connection ----
    // Fills `names` (display names, string 63) and `fullNames` in list order; *pCurrent becomes
    // the position of the open camera when it is among them. False during a multi-sample run
    // (nothing changed) and on a kit error (the lists keep what was added).
    bool EnumerateCameras(QStringList& names, QStringList& fullNames, int* pCurrent);
    // Opens the camera of `fullName`, or the first found for an empty name. With a camera
    // object already there: true for the empty name, false for any other, nothing changed.
    // Without `configure` the camera is only identified (the document a file is read into
    // learns which camera it has, and the file's settings configure it when it opens it again).
    bool OpenCamera(const QString& fullName, bool configure = true);
    bool CloseCamera();
    bool ConfigureCamera();
    // The caption and serial number of an opened camera. A model of the sensor table is
    // identified by its name; any other when its features give a square pixel
    // (SensorPixelWidth, SensorPixelHeight in µm) and a model name (DeviceModelName); false
    // otherwise.
    static bool IdentifyCamera(camerakit::IDevice& device, QString* pCaption, int* pSerial);
    static bool IdentifyCamera(camerakit::IDevice& device, CameraIdentity* pIdentity);
    static bool CaptionFromModel(const QString& model, QString* pCaption);
    // A configured camera is open and no multi-sample run owns it.
    bool IsCameraReady() const;
    // The presence check of a device-change broadcast; always true.
    bool OnDeviceRemoved();
    std::uint16_t GetMaxUpdateRate() const;
    // String 61 from the error's description and code and the catching source line.
    static QString FormatCameraError(const camerakit::CameraError& error, int line);
    // A caught camera error, with its code and the line that caught it, to the camera's
    // logging category.
    static void LogCameraError(const camerakit::CameraError& error, int line);

    bool HasDevice() const { return m_pDevice != nullptr; }
    // The kit's full name of the camera object, empty when there is none.
    QString GetOpenFullName() const;
    bool DeviceReportsOpen() const;
    const camerakit::DeviceInfoList& GetDeviceList() const { return m_DeviceList; }
    // The open camera, or nullptr.
    camerakit::IDevice* GetDevice() const { return m_pDevice; }
    int GetGainCount() const { return m_nGainCount; }
    const std::uint16_t* GetGainTable() const { return m_pGainTable; }
    GainRoad GetGainRoad() const { return m_gainRoad; }
    ExposureRoad GetExposureRoad() const { return m_exposureRoad; }

    // ---- settings ----
    bool ValidateGain(int dB, std::uint16_t* pRaw);
    bool SetCameraGain(int dB, bool bUpdateStatus);
    bool GetExposureRange(std::int16_t* pMin, std::int16_t* pMax);
    bool SetExposureRaw(int raw, bool bClamp, bool bUpdateStatus);
    // 0 CW, 1 Pulsed, 2 External; any other value is taken as CW.
    void SetTriggerMode(int mode);
    // Twice the exposure time plus 100 ms, rounded to the millisecond.
    unsigned SettlingWaitMs() const;
    void SettlingWait() const;
    // The beam shutter of the simulated camera (real cameras have none, and nothing is sent to
    // them): true when the camera has it and it took the position asked for.
    bool SetBeamShutter(bool closed);
    // Sets gain and exposure, starts one acquisition and takes its frame into `dest`.
    bool GrabTestFrame(int raw, int dB, std::uint16_t* dest, std::size_t pixels);
    // The search for gain and exposure that bring the frame peak between 0.90 and 0.95 of
    // `fullScale`; test frames go to `grabBuffer`, whose first `pixels` count.
    bool RunAutoSettings(std::uint16_t* grabBuffer, std::size_t pixels, std::uint16_t fullScale);
    // The IEEE 1394 packet size; these throw camerakit::CameraError (the Bandwidth command
    // reports it).
    struct PacketSize {
        std::int64_t value, min, max;
    };
    PacketSize ReadPacketSize();
    void WritePacketSize(std::int64_t value);

    // ---- the grab ----
    // Prepares the grabber and registers and queues the four buffers; false on a kit error
    // (the text goes to the debug output, the grab is left stopped).
    bool PrepareGrab();
    bool IsGrabPrepared() const { return m_bPrepared; }
    // A finished frame into `pDest` (nBytes, the frame in the store's order: rows bottom-up).
    // Mode 1 waits once for nTimeoutMs (0: takes only a frame already there, never blocks);
    // mode 0 waits again until a result arrives. False without a frame.
    bool RetrieveFrame(std::uint16_t* pDest, std::size_t nBytes, unsigned nTimeoutMs, int nMode);
    // The same with `copy` in place of the copy into `pDest` when the camera's frame has the
    // size asked for: it is given the camera's pixels (rows top first, as the camera sends them)
    // and their width and height while the camera's buffer holds them. A frame of another
    // size is copied into `pDest` as it came, without `copy`.
    using FrameCopy = std::function<void(const std::uint16_t* pixels, std::size_t width, std::size_t height)>;
    bool RetrieveFrame(std::uint16_t* pDest, std::size_t nBytes, unsigned nTimeoutMs, int nMode, const FrameCopy& copy);
    // One single-frame acquisition (or the start of a continuous run).
    bool StartAcquisition();
    void StopGrab();
    // Ends a blocked retrieve (the multi-sample cancel).
    void CancelGrab();
    // The multi-sample run's features; these throw camerakit::CameraError.
    void SetAcquisitionMode(std::string_view mode);
    void ExecuteAcquisitionStop();
    // The four grab buffers (allocated by the configuration).
    void FreeGrabMemory();
    std::size_t GetGrabBytes() const { return m_nGrabBytes; }

    // Tests replace the settling sleep; an empty function restores the real sleep.
    static void SetSleepHook(std::function<void(unsigned)> sleep);

private:
    void Release();
    void Refresh() const;
    bool Collecting() const;
    void SwitchCollection(bool on) const;
    bool ReadExposureRange(std::int64_t& min, std::int64_t& max);
    std::uint16_t PeakOf(const std::uint16_t* frame, std::size_t pixels) const;
    bool AllocateGrabMemory(std::size_t bytes);
    // Chooses the gain and exposure roads of the camera just opened.
    void ChooseRoads(const CameraIdentity& identity);
    void SetPixelFormat(camerakit::INodeMap& map);
    // Sets an enumeration or integer the program always sets, unless a camera of another model
    // lacks it.
    bool SkipsFeature(std::string_view name) const;
    const char* PacketSizeFeature() const;

    CVantrelDocLSData& m_record;
    bool& m_bDeviceOpen;
    Hooks m_hooks;
    camerakit::TlFactory& m_factory;

    camerakit::DeviceInfoList m_DeviceList;
    camerakit::IDevice* m_pDevice = nullptr;
    camerakit::IStreamGrabber* m_pStreamGrabber = nullptr;
    const std::uint16_t* m_pGainTable = nullptr;
    int m_nGainCount = NO_CAMERA_GAIN_COUNT;
    // The open camera is of a model outside the sensor table.
    bool m_bOtherModel = false;
    GainRoad m_gainRoad = GainRoad::Table;
    ExposureRoad m_exposureRoad = ExposureRoad::Raw;
    // The gain table of a camera of another model.
    std::array<std::uint16_t, NO_CAMERA_GAIN_COUNT> m_otherGainTable{};

    std::array<std::unique_ptr<std::uint16_t[]>, GRAB_BUFFER_COUNT> m_pGrabMemory;
    std::size_t m_nGrabBytes = 0;
    std::array<camerakit::StreamBufferHandle, GRAB_BUFFER_COUNT> m_hGrabBuffer{};
    camerakit::CommandFeature m_ptrAcquisitionStart;
    std::atomic<bool> m_bPrepared{false}; // read by the multi-sample worker's retrieve
    // The GUI thread's cancel may come while the worker prepares or stops the grab: the three
    // never overlap, so the cancel finds the grabber either prepared or not.
    std::mutex m_grabMutex;
    void StopGrabLocked();
};
