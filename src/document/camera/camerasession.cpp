/*
 * Drives one camera through camerakit for a document. It lists and identifies cameras, opens and
 * configures the chosen one, applies gain, exposure and trigger settings, and copies frames from
 * the stream grabber into the program's buffers. A camera whose model is in the sensor table is
 * set through that table; any other model is accepted only by its stated square pixel size and is
 * set through roads chosen from the features it offers. Results go into the shared record and the
 * open flag passed in, and hooks let the owner report sampling, collection and status. A grab
 * needs a configured open camera, which allocates the buffers, then PrepareGrab, StartAcquisition
 * and RetrieveFrame for each frame, and StopGrab under the grab mutex before memory is freed or
 * the camera closed.
 */
#include "document/camera/camerasession.h"

#include "platform/camerakit/simulatedcamera.h"
#include "platform/core/cp1252.h"
#include "platform/core/logging.h"
#include "platform/core/stringtable.h"
#include "platform/types/exposure.h"

#include <QDebug>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

using camerakit::CameraError;
using camerakit::CommandFeature;
using camerakit::DeviceInfo;
using camerakit::DeviceInfoList;
using camerakit::EnumFeature;
using camerakit::FloatFeature;
using camerakit::GrabResult;
using camerakit::GrabStatus;
using camerakit::IDevice;
using camerakit::IntegerFeature;

namespace {

// Gain tables: GainRaw for 0, 1, 2, ... dB.
constexpr std::uint16_t kGain9164[] = {192, 226, 259, 290, 320, 348, 374, 399, 422, 444, 464, 482, 499};
// Table indexed by whole dB: entry n is the GainRaw written for n dB, and its length becomes the
// gain count of every sensor that uses it.
constexpr std::uint16_t kGain9182[] = {350, 376, 401, 424, 445, 465, 483, 500};

// Known models, matched exactly on the model name the camera reports; the A102F and A312F share
// one gain table.
constexpr SensorInfo kSensors[] = {
    {"A102F", IDS_SENSOR_9164, 6.45f, kGain9164, int(std::size(kGain9164)), 11},
    {"A312F", IDS_SENSOR_9137, 8.3f, kGain9164, int(std::size(kGain9164)), 35},
    {"A641F", IDS_SENSOR_9182, 4.4f, kGain9182, int(std::size(kGain9182)), 8},
};

// Every open, for probing and for use, asks for stream, control and event access together.
constexpr unsigned kOpenAccess = camerakit::Stream | camerakit::Control | camerakit::Event;

// The largest pixel a camera of another model may state, in µm: anything beyond is a unit
// mistake, not a sensor.
constexpr double kMaxPixelSizeUm = 1000.0;
// Width and height of a pixel may differ by this share: the analysis takes pixels as square.
constexpr double kSquarePixelTolerance = 0.005;
// The program's raw exposure unit, in µs.
constexpr double kExposureUsPerRaw = 20.0;

// Function-local static shared by every session: when set, SettlingWait calls it with the wait in
// ms instead of sleeping the thread; an empty function restores the real sleep.
std::function<void(unsigned)>& SleepHook() {
    static std::function<void(unsigned)> hook;
    return hook;
}

// The list entry shown to the user, built from the caption and serial through the string table's
// format.
QString DisplayName(const QString& caption, int serial) {
    return vantrel::FormatString(IDS_CAMERA_NAME_FORMAT, "sd", caption.toUtf8().constData(), serial);
}

// A camera made only to be identified for the listing: closed and released on every way out.
class ProbeDevice {
public:
    // Takes over a device created by the factory; the destructor closes it if open and hands it
    // back, swallowing CameraError so that unwinding from a failed probe cannot throw again.
    ProbeDevice(camerakit::TlFactory& factory, IDevice* device) : factory_(factory), device_(device) {}
    ~ProbeDevice() {
        try {
            if (device_ && device_->IsOpen()) device_->Close();
            factory_.DestroyDevice(device_);
        } catch (const CameraError&) {}
    }
    // Copying would close and destroy the same device twice.
    ProbeDevice(const ProbeDevice&) = delete;
    ProbeDevice& operator=(const ProbeDevice&) = delete;
    IDevice* operator->() const { return device_; }
    IDevice& operator*() const { return *device_; }

private:
    camerakit::TlFactory& factory_;
    IDevice* device_;
};

// Whether a camera has the features the sensor table's cameras are set through.
bool HasTableFeatures(IDevice& device) {
    // A camera whose node map cannot be read counts as lacking the features.
    try {
        camerakit::INodeMap& map = device.GetNodeMap();
        return map.HasFeature("GainRaw") && map.HasFeature("ExposureMode") && map.HasFeature("ExposureTimeRaw");
    } catch (const CameraError&) {
        return false;
    }
}

// Saturates instead of wrapping: 65535 becomes 32767 and -40000 becomes -32768.
std::int16_t ToShort(std::int64_t v) {
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int16_t>::min(),
                                                              std::numeric_limits<std::int16_t>::max()));
}

} // namespace

// Exact, case-sensitive comparison; nullptr for any model not in the table.
const SensorInfo* SensorFromModel(std::string_view model) {
    for (const SensorInfo& s : kSensors)
        if (model == s.model) return &s;
    return nullptr;
}

// Matches a stored caption against each table entry's loaded caption string, so an other-model
// caption never matches.
const SensorInfo* SensorFromCaption(const QString& caption) {
    for (const SensorInfo& s : kSensors)
        if (caption == vantrel::LoadString(s.captionId)) return &s;
    return nullptr;
}

// Reads digits from the right, skips anything else and stops after nine digits so the value fits
// in 32 bits; "21-4567" gives 7 + 60 + 500 + 4000 + 10000 + 200000 = 214567, and text without
// digits gives 0.
std::int32_t SerialFromText(std::string_view serial) {
    std::int32_t value = 0;
    std::int32_t scale = 1;
    int digits = 0;
    for (auto it = serial.rbegin(); it != serial.rend() && digits < 9; ++it) {
        if (*it < '0' || *it > '9') continue;
        value += (*it - '0') * scale;
        scale *= 10;
        ++digits;
    }
    return value;
}

// ------------------------------------------------------------------------------ life cycle

CCameraSession::CCameraSession(CVantrelDocLSData& record, bool& deviceOpen, Hooks hooks, camerakit::TlFactory& factory)
    : m_record(record), m_bDeviceOpen(deviceOpen), m_hooks(std::move(hooks)), m_factory(factory) {}

// The grab is stopped while the grabber is still known; Release then drops the device, and
// FreeGrabMemory finds nothing prepared any more.
CCameraSession::~CCameraSession() {
    StopGrab();
    Release();
    FreeGrabMemory();
}

// Replaces the hook for every session, because the hook is a single static.
void CCameraSession::SetSleepHook(std::function<void(unsigned)> sleep) { SleepHook() = std::move(sleep); }

// Only hands the device back and forgets the pointers; CloseCamera closes the grabber and the
// device before calling this.
void CCameraSession::Release() {
    // A camera that could not be closed is of no further use: it is released all the same, so
    // the next open starts afresh.
    if (m_pDevice) {
        try {
            m_factory.DestroyDevice(m_pDevice);
        } catch (const CameraError& e) {
            LogCameraError(e, __LINE__);
        }
    }
    m_pDevice = nullptr;
    m_pStreamGrabber = nullptr;
    m_hGrabBuffer = {};
    m_ptrAcquisitionStart.Release();
    m_bPrepared = false;
}

void CCameraSession::Refresh() const {
    if (m_hooks.refreshStatus) m_hooks.refreshStatus();
}

// Without an isCollecting hook collection counts as off.
bool CCameraSession::Collecting() const { return m_hooks.isCollecting && m_hooks.isCollecting(); }

void CCameraSession::SwitchCollection(bool on) const {
    if (m_hooks.setCollection) m_hooks.setCollection(on);
}

// A camera being sampled, or none open, makes the setting methods return success without touching
// any device.
bool CCameraSession::IsCameraReady() const {
    const bool sampling = m_hooks.isSampling && m_hooks.isSampling();
    return !sampling && m_bDeviceOpen;
}

QString CCameraSession::GetOpenFullName() const {
    return m_pDevice ? QString::fromStdString(m_pDevice->GetFullName()) : QString();
}

// Unlike m_bDeviceOpen, this asks the device itself, so it turns false when the camera drops its
// connection.
bool CCameraSession::DeviceReportsOpen() const { return m_pDevice != nullptr && m_pDevice->IsOpen(); }

QString CCameraSession::FormatCameraError(const CameraError& error, int line) {
    return vantrel::FormatString(IDS_CAMERA_ERROR, "sxd", error.GetDescription().c_str(), unsigned(error.GetCode()),
                                 line);
}

// Camera errors never reach the user as messages; the log keeps them.
void CCameraSession::LogCameraError(const CameraError& error, int line) {
    qCWarning(lcCamera).noquote() << FormatCameraError(error, line);
}

// ------------------------------------------------------------------------------ connection

bool CCameraSession::EnumerateCameras(QStringList& names, QStringList& fullNames, int* pCurrent) {
    // The listing is refused while sampling, since probing would open other cameras during a
    // measurement.
    if (m_hooks.isSampling && m_hooks.isSampling()) return false;
    const std::string current = m_pDevice ? m_pDevice->GetFullName() : std::string();
    names.clear();
    fullNames.clear();
    try {
        DeviceInfoList list;
        m_factory.EnumerateDevices(list);
        for (const DeviceInfo& info : list) {
            // names and fullNames grow together, so an index into one is valid in the other.
            if (!current.empty() && info.GetFullName() == current) {
                // The open camera is not opened a second time: the record names it.
                names << DisplayName(m_record.GetSensor(), m_record.m_nCameraSerial);
                fullNames << QString::fromStdString(current);
                if (pCurrent) *pCurrent = int(names.size()) - 1;
                continue;
            }
            // Each other camera is opened just long enough to be identified and is closed when the
            // loop iteration ends; a camera that cannot be identified is left out of both lists.
            ProbeDevice probe(m_factory, m_factory.CreateDevice(info));
            probe->Open(kOpenAccess);
            QString caption;
            int serial = 0;
            if (IdentifyCamera(*probe, &caption, &serial)) {
                names << DisplayName(caption, serial);
                fullNames << QString::fromStdString(probe->GetFullName());
            }
        }
    } catch (const CameraError& e) {
        // One failing camera ends the whole listing: the lists keep what was added so far and the
        // call returns false.
        LogCameraError(e, __LINE__);
        return false;
    }
    return true;
}

bool CCameraSession::OpenCamera(const QString& fullName, bool configure) {
    // A camera is already open: success only for an empty name, which means any camera; a named
    // request is refused rather than switching cameras.
    if (m_pDevice) return fullName.isEmpty();

    // The record is reset first so that a failed open leaves no sensor, no pixel size and no gain
    // table from an earlier camera.
    m_record.m_fPixelSize = 0.0f;
    m_record.SetSensor(vantrel::LoadString(IDS_SENSOR_NONE));
    m_nGainCount = NO_CAMERA_GAIN_COUNT;
    m_pGainTable = nullptr;
    m_bOtherModel = false;
    m_gainRoad = GainRoad::Table;
    m_exposureRoad = ExposureRoad::Raw;

    bool opened = false;
    try {
        if (m_factory.EnumerateDevices(m_DeviceList) > 0) {
            DeviceInfo chosen;
            if (fullName.isEmpty()) {
                chosen = m_DeviceList.front();
            } else {
                const std::string wanted = fullName.toStdString();
                for (const DeviceInfo& info : m_DeviceList)
                    if (info.GetFullName() == wanted) {
                        chosen = info;
                        break;
                    }
                // Not listed: the factory is asked for "the camera", which is the only one
                // connected or none.
            }
            // A default DeviceInfo is passed when the name was not found.
            m_pDevice = m_factory.CreateDevice(chosen);
            m_pDevice->Open(kOpenAccess);
            m_pStreamGrabber = m_pDevice->GetStreamGrabber(0);
            m_pStreamGrabber->Open();

            CameraIdentity identity;
            if (IdentifyCamera(*m_pDevice, &identity)) {
                m_record.m_nCameraSerial = identity.serial;
                m_record.SetSensor(identity.caption);
                m_record.m_fPixelSize = identity.pixelSizeUm;
                if (identity.sensor) {
                    m_nGainCount = identity.sensor->gainCount;
                    m_pGainTable = identity.sensor->gainTable;
                }
                ChooseRoads(identity);
                // Set before ConfigureCamera, which checks IsCameraReady; without it the
                // configuration would return early as a success and change nothing.
                m_bDeviceOpen = true;
                opened = !configure || ConfigureCamera();
            }
            // An unidentified camera or a failed configuration is closed again, so only a usable
            // camera stays open.
            if (!opened) CloseCamera();
        }
    } catch (const CameraError& e) {
        LogCameraError(e, __LINE__);
        CloseCamera();
        opened = false;
    }
    Refresh();
    return opened;
}

bool CCameraSession::CloseCamera() {
    // Collection is switched off before the grabber goes away.
    if (Collecting()) SwitchCollection(false);
    m_bDeviceOpen = false;
    bool closed = true;
    try {
        // StopGrab must run while the grabber is still open, because it deregisters the buffers
        // through it.
        if (m_pStreamGrabber && m_pStreamGrabber->IsOpen()) {
            StopGrab();
            m_pStreamGrabber->Close();
        }
        if (m_pDevice && m_pDevice->IsOpen()) m_pDevice->Close();
    } catch (const CameraError& e) {
        LogCameraError(e, __LINE__);
        closed = false;
    }
    // Release runs even after a failed close, so the pointers never outlive a device that was
    // given back.
    Release();
    return closed;
}

// Convenience form for the listing: passes back only the caption and serial, either of which may
// be nullptr.
bool CCameraSession::IdentifyCamera(IDevice& device, QString* pCaption, int* pSerial) {
    CameraIdentity identity;
    if (!IdentifyCamera(device, &identity)) return false;
    if (pCaption) *pCaption = identity.caption;
    if (pSerial) *pSerial = identity.serial;
    return true;
}

// Table models take caption, pixel size and gain table from the table. Other models need a
// non-empty model name and readable SensorPixelWidth and SensorPixelHeight features. The identity
// is written only on success.
bool CCameraSession::IdentifyCamera(IDevice& device, CameraIdentity* pIdentity) {
    // After Open the kit reports the camera's own model name and serial number.
    if (!device.IsOpen()) return false;
    const DeviceInfo& info = device.GetDeviceInfo();
    CameraIdentity identity;
    identity.serial = SerialFromText(info.GetSerialNumber());
    const SensorInfo* s = SensorFromModel(info.GetModelName());
    if (s && !HasTableFeatures(device)) {
        // A camera that gives a table model's name without that camera's features is taken as
        // a camera of another model, by what it states itself.
        qCWarning(lcCamera).noquote() << "Camera model" << QString::fromStdString(info.GetModelName())
                                      << "lacks the features of that sensor (GainRaw, ExposureMode, ExposureTimeRaw):"
                                         " it is identified by its own";
        // From here the camera follows the other-model path and its pixel size must come from the
        // camera.
        s = nullptr;
    }
    if (s) {
        identity.sensor = s;
        identity.caption = vantrel::LoadString(s->captionId);
        identity.pixelSizeUm = s->pixelSizeUm;
    } else {
        // Another model is measured only with the pixel size the camera states itself.
        const QString model = QString::fromStdString(info.GetModelName()).trimmed();
        // A camera without a model name has no caption to store and is not used.
        if (model.isEmpty()) return false;
        double width = 0.0, height = 0.0;
        try {
            width = FloatFeature(device.GetNodeMap(), "SensorPixelWidth").GetValue();
            height = FloatFeature(device.GetNodeMap(), "SensorPixelHeight").GetValue();
        } catch (const CameraError& e) {
            qCWarning(lcCamera).noquote() << "Camera model" << model << "is not used: it states no pixel size ("
                                          << QString::fromStdString(e.GetDescription()) << ")";
            return false;
        }
        const auto usable = [](double um) { return um > 0.0 && um <= kMaxPixelSizeUm; };
        // Both sides must lie in (0, 1000] µm and differ by at most 0.5 % of the width: 5.5 by
        // 5.52 passes (0.02 ≤ 0.0275), while 5.5 by 5.6 is rejected.
        if (!usable(width) || !usable(height) || std::fabs(width - height) > kSquarePixelTolerance * width) {
            qCWarning(lcCamera).noquote() << "Camera model" << model << "is not used: its pixel of" << width << "x"
                                          << height << "µm is not square";
            return false;
        }
        // The caption as the settings record keeps it, so the open camera and the stored
        // caption compare equal.
        char field[sizeof(CVantrelDocLSData::m_szSensor)] = {};
        // The round trip truncates the model to the record's field size and keeps only what CP1252
        // can hold.
        StringToCp1252(model, field, sizeof field);
        identity.caption = Cp1252ToString(field, sizeof field);
        identity.pixelSizeUm = float(width);
    }
    if (pIdentity) *pIdentity = identity;
    return true;
}

// Table models keep the table gain road and the raw exposure road. Other models use microsecond
// exposure only when ExposureTimeRaw is absent and ExposureTime is present, and get a gain table
// built here from GainRaw or Gain.
void CCameraSession::ChooseRoads(const CameraIdentity& identity) {
    m_bOtherModel = identity.sensor == nullptr;
    m_gainRoad = GainRoad::Table;
    m_exposureRoad = ExposureRoad::Raw;
    if (!m_bOtherModel) return;
    camerakit::INodeMap& map = m_pDevice->GetNodeMap();
    if (!map.HasFeature("ExposureTimeRaw") && map.HasFeature("ExposureTime"))
        m_exposureRoad = ExposureRoad::Microseconds;
    // Gain in whole dB from 0 to 12.
    m_nGainCount = NO_CAMERA_GAIN_COUNT;
    // If neither gain feature exists, the pointer stays null and ValidateGain then rejects every
    // gain.
    m_pGainTable = nullptr;
    try {
        if (map.HasFeature("GainRaw")) {
            // The raw unit of another model is unknown: its range is spread over the steps.
            const IntegerFeature gain(map, "GainRaw");
            // The range is forced into 16 bits so each step fits the table's uint16 entries.
            const std::int64_t lo = std::clamp<std::int64_t>(gain.GetMin(), 0, 0xFFFF);
            const std::int64_t hi = std::clamp<std::int64_t>(gain.GetMax(), lo, 0xFFFF);
            // The table's first entry is lo and its last is hi: with lo 100, hi 1100 and a count
            // of 13, step 6 is 100 + round(1000 × 6 / 12) = 600.
            for (int dB = 0; dB < NO_CAMERA_GAIN_COUNT; ++dB)
                m_otherGainTable[std::size_t(dB)] =
                    std::uint16_t(lo + std::llround(double(hi - lo) * dB / (NO_CAMERA_GAIN_COUNT - 1)));
            m_gainRoad = GainRoad::RawSteps;
            m_pGainTable = m_otherGainTable.data();
        } else if (map.HasFeature("Gain")) {
            // On the Decibels road an entry holds the dB value itself and is written to Gain as a
            // float.
            for (int dB = 0; dB < NO_CAMERA_GAIN_COUNT; ++dB) m_otherGainTable[std::size_t(dB)] = std::uint16_t(dB);
            m_gainRoad = GainRoad::Decibels;
            m_pGainTable = m_otherGainTable.data();
        }
    } catch (const CameraError& e) {
        // No gain table: the gain stays as the camera has it.
        LogCameraError(e, __LINE__);
    }
}

// Mono16 is tried first for every camera; a table model, or any error other than not-found, passes
// the error on to the caller.
void CCameraSession::SetPixelFormat(camerakit::INodeMap& map) {
    try {
        EnumFeature(map, "PixelFormat").SetValue("Mono16");
    } catch (const CameraError& e) {
        // A camera of another model may offer its 12 bits as Mono12 only.
        if (!m_bOtherModel || e.GetCode() != camerakit::kErrorNotFound) throw;
        EnumFeature(map, "PixelFormat").SetValue("Mono12");
    }
}

// Table models never skip a feature, so a missing feature there surfaces as an error.
bool CCameraSession::SkipsFeature(std::string_view name) const {
    return m_bOtherModel && !m_pDevice->GetNodeMap().HasFeature(name);
}

// Falls back to "PacketSize" whenever the camera has neither name, and the read or write then
// reports the error.
const char* CCameraSession::PacketSizeFeature() const {
    // A GigE Vision camera of another model names its packet size by its transport layer.
    if (m_bOtherModel && m_pDevice && !m_pDevice->GetNodeMap().HasFeature("PacketSize") &&
        m_pDevice->GetNodeMap().HasFeature("GevSCPSPacketSize"))
        return "GevSCPSPacketSize";
    return "PacketSize";
}

// Resolves a model name to a table caption; false for any model not in the table.
bool CCameraSession::CaptionFromModel(const QString& model, QString* pCaption) {
    const SensorInfo* s = SensorFromModel(model.toStdString());
    if (!s) return false;
    if (pCaption) *pCaption = vantrel::LoadString(s->captionId);
    return true;
}

bool CCameraSession::ConfigureCamera() {
    // While sampling, or with no camera, configuration reports success without doing anything.
    if (!IsCameraReady()) return true;
    if (!DeviceReportsOpen()) return false;
    try {
        camerakit::INodeMap& map = m_pDevice->GetNodeMap();
        SetPixelFormat(map);
        IntegerFeature(map, "OffsetX").SetValue(0);
        IntegerFeature(map, "OffsetY").SetValue(0);

        // The largest frame, in multiples of 4, and never beyond what the record and the beam
        // library take.
        const IntegerFeature width(map, "Width"), height(map, "Height");
        // The maximum is clamped to [0, MAX_FRAME_SIDE] and the low two bits are cleared: a
        // maximum of 1294 gives 1292, provided MAX_FRAME_SIDE is at least that.
        const auto side = [](std::int64_t max) {
            return std::int32_t(std::clamp<std::int64_t>(max, 0, MAX_FRAME_SIDE)) & ~std::int32_t(3);
        };
        m_record.m_nWidth = side(width.GetMax());
        m_record.m_nHeight = side(height.GetMax());
        width.SetValue(m_record.m_nWidth);
        height.SetValue(m_record.m_nHeight);

        const std::int64_t payload = IntegerFeature(map, "PayloadSize").GetValue();
        // The grab buffers hold two bytes per pixel, so a camera sending any other payload for
        // this frame is refused.
        if (payload != std::int64_t(m_record.m_nWidth) * m_record.m_nHeight * 2) return false;

        camerakit::INodeMap& grabber = m_pStreamGrabber->GetNodeMap();
        IntegerFeature(grabber, "MaxBufferSize").SetValue(payload);
        IntegerFeature(grabber, "MaxNumBuffer").SetValue(GRAB_BUFFER_COUNT);
        // The buffers are sized to the payload just checked, so each one takes one whole frame.
        if (!AllocateGrabMemory(std::size_t(payload))) return false;

        // The stored gain and exposure are applied to the newly opened camera; the exposure is
        // clamped into the camera's range and written back to the record.
        SetCameraGain(m_record.m_nGain, false);
        // A camera of another model may lack the exposure mode and the raw black level.
        if (!SkipsFeature("ExposureMode")) EnumFeature(map, "ExposureMode").SetValue("Timed");
        SetExposureRaw(m_record.m_nExposure, true, false);
        if (!SkipsFeature("BlackLevelRaw")) IntegerFeature(map, "BlackLevelRaw").SetValue(BLACK_LEVEL_RAW);
        SetTriggerMode(m_record.m_nTriggerMode);
        // Each AcquisitionStart then yields one frame.
        EnumFeature(map, "AcquisitionMode").SetValue("SingleFrame");
        return true;
    } catch (const CameraError& e) {
        LogCameraError(e, __LINE__);
        return false;
    }
}

bool CCameraSession::SetBeamShutter(bool closed) {
    if (!DeviceReportsOpen()) return false;
    try {
        camerakit::INodeMap& map = m_pDevice->GetNodeMap();
        // A camera without the shutter feature reports false and is not an error.
        if (!map.HasFeature(camerakit::kBeamShutterFeature)) return false;
        camerakit::BooleanFeature(map, camerakit::kBeamShutterFeature).SetValue(closed);
        return true;
    } catch (const CameraError& e) {
        LogCameraError(e, __LINE__);
        return false;
    }
}

// Always returns true; it only decides whether the camera is still there, by reading one feature,
// and closes it when the read fails or the device no longer reports open.
bool CCameraSession::OnDeviceRemoved() {
    if (!DeviceReportsOpen()) {
        CloseCamera();
        return true;
    }
    try {
        // Only whether the camera still answers counts; a camera of another model without a
        // temperature is asked for its width.
        if (SkipsFeature("TemperatureAbs")) (void)IntegerFeature(m_pDevice->GetNodeMap(), "Width").GetValue();
        else (void)FloatFeature(m_pDevice->GetNodeMap(), "TemperatureAbs").GetValue();
    } catch (const CameraError& e) {
        LogCameraError(e, __LINE__);
        CloseCamera();
    }
    return true;
}

std::uint16_t CCameraSession::GetMaxUpdateRate() const {
    // With a camera ready, the rate is CAMERA_UPDATE_RATE when it is open and 0 when the
    // connection was lost.
    if (IsCameraReady()) return DeviceReportsOpen() ? std::uint16_t(CAMERA_UPDATE_RATE) : std::uint16_t(0);
    // Without a ready camera, the table model named by the stored caption sets the rate, and any
    // other caption gets CAMERA_UPDATE_RATE.
    const SensorInfo* s = SensorFromCaption(m_record.GetSensor());
    return s ? s->maxRateWithoutCamera : std::uint16_t(CAMERA_UPDATE_RATE);
}

// ------------------------------------------------------------------------------ settings

bool CCameraSession::ValidateGain(int dB, std::uint16_t* pRaw) {
    std::uint16_t local = 0;
    // Callers may pass nullptr; the raw value then goes into a local.
    std::uint16_t& raw = pRaw ? *pRaw : local;
    raw = 0;
    if (!DeviceReportsOpen()) return false;
    // A negative dB wraps to a large index and is rejected by the count check.
    const std::uint16_t index = static_cast<std::uint16_t>(dB);
    if (index >= m_nGainCount || !m_pGainTable) return false;
    // From here *pRaw holds the table value even when the camera's range rejects it.
    raw = m_pGainTable[index];
    try {
        if (m_gainRoad == GainRoad::Decibels) {
            const FloatFeature gain(m_pDevice->GetNodeMap(), "Gain");
            // On the Decibels road the entry is a dB value and is checked against the float range
            // of Gain.
            return gain.GetMin() <= double(raw) && double(raw) <= gain.GetMax();
        }
        const IntegerFeature gain(m_pDevice->GetNodeMap(), "GainRaw");
        const auto min = static_cast<std::uint16_t>(gain.GetMin());
        const auto max = static_cast<std::uint16_t>(gain.GetMax());
        return min <= raw && raw <= max;
    } catch (const CameraError& e) {
        LogCameraError(e, __LINE__);
        return false;
    }
}

bool CCameraSession::SetCameraGain(int dB, bool bUpdateStatus) {
    // Without a ready camera, success is reported and the record keeps its old gain.
    if (!IsCameraReady()) return true;
    std::uint16_t raw = 0;
    if (!DeviceReportsOpen() || !ValidateGain(dB, &raw)) return false;
    try {
        if (m_gainRoad == GainRoad::Decibels) FloatFeature(m_pDevice->GetNodeMap(), "Gain").SetValue(double(raw));
        else IntegerFeature(m_pDevice->GetNodeMap(), "GainRaw").SetValue(raw);
        // The record changes only after the camera has taken the value.
        m_record.m_nGain = static_cast<std::uint16_t>(dB);
        if (bUpdateStatus) Refresh();
        return true;
    } catch (const CameraError& e) {
        LogCameraError(e, __LINE__);
        return false;
    }
}

// Both roads report the range in the program's raw unit: on the microsecond road, ExposureTime
// from 35 to 1 000 000 µs gives lo 1.75 and hi 50 000, so min is 2 and max is 50 000.
bool CCameraSession::ReadExposureRange(std::int64_t& min, std::int64_t& max) {
    try {
        if (m_exposureRoad == ExposureRoad::Microseconds) {
            // The whole raw units inside the camera's range.
            const FloatFeature exposure(m_pDevice->GetNodeMap(), "ExposureTime");
            const double lo = exposure.GetMin() / kExposureUsPerRaw, hi = exposure.GetMax() / kExposureUsPerRaw;
            // A shortest exposure beyond the record's 16 bits leaves no raw value to set.
            if (!(lo <= hi) || hi < 0.0 || lo > 65535.0) throw CameraError("Feature 'ExposureTime': no usable range");
            // The small epsilon keeps a bound that is a whole unit except for rounding, such as
            // 2.0000000001, from moving to the next unit.
            min = std::int64_t(std::ceil(std::max(lo, 0.0) - 1e-9));
            max = std::int64_t(std::floor(std::min(hi, 65535.0) + 1e-9));
            return min <= max;
        }
        const IntegerFeature exposure(m_pDevice->GetNodeMap(), "ExposureTimeRaw");
        min = exposure.GetMin();
        max = exposure.GetMax();
        return true;
    } catch (const CameraError& e) {
        LogCameraError(e, __LINE__);
        return false;
    }
}

bool CCameraSession::GetExposureRange(std::int16_t* pMin, std::int16_t* pMax) {
    // Without a ready camera the fixed no-camera limits are reported.
    std::int64_t min = NO_CAMERA_EXPOSURE_MIN, max = NO_CAMERA_EXPOSURE_MAX;
    if (IsCameraReady()) {
        if (!DeviceReportsOpen() || !ReadExposureRange(min, max)) return false;
    }
    // Values beyond the int16 range are saturated, so a raw maximum of 65535 is reported as 32767.
    if (pMin) *pMin = ToShort(min);
    if (pMax) *pMax = ToShort(max);
    return true;
}

bool CCameraSession::SetExposureRaw(int raw, bool bClamp, bool bUpdateStatus) {
    if (!IsCameraReady()) return true;
    if (!DeviceReportsOpen()) return false;
    std::int64_t min = 0, max = 0;
    if (!ReadExposureRange(min, max)) return false;
    // The record keeps 16 bits.
    max = std::min<std::int64_t>(max, std::numeric_limits<std::uint16_t>::max());
    // The argument is read as 16 bits: -1 becomes 65535.
    std::int64_t value = static_cast<std::uint16_t>(raw);
    if (value < min || value > max) {
        // With clamping, 60000 against a range of 2 to 50000 is written as 50000; without clamping
        // the call fails and nothing changes.
        if (!bClamp || min > max) return false;
        value = std::clamp(value, min, max);
    }
    try {
        if (m_exposureRoad == ExposureRoad::Microseconds)
            FloatFeature(m_pDevice->GetNodeMap(), "ExposureTime").SetValue(double(value) * kExposureUsPerRaw);
        else IntegerFeature(m_pDevice->GetNodeMap(), "ExposureTimeRaw").SetValue(value);
        // The record keeps the value actually written, which after clamping may differ from the
        // argument.
        m_record.m_nExposure = static_cast<std::uint16_t>(value);
        if (bUpdateStatus) Refresh();
        return true;
    } catch (const CameraError& e) {
        LogCameraError(e, __LINE__);
        return false;
    }
}

void CCameraSession::SetTriggerMode(int mode) {
    if (!IsCameraReady() || !DeviceReportsOpen()) return;
    // A mode read from a file or sent by a client that is none of the three is CW.
    if (mode != TRIGGER_PULSED && mode != TRIGGER_EXTERNAL) mode = TRIGGER_CW;
    // Collection is paused across the change and resumed after the settling wait, unless the
    // camera rejected the change.
    const bool wasCollecting = Collecting();
    if (wasCollecting) SwitchCollection(false);
    // The record takes the normalised mode before the camera is written, so it keeps the mode even
    // when the write fails.
    m_record.m_nTriggerMode = mode;
    try {
        camerakit::INodeMap& map = m_pDevice->GetNodeMap();
        if (mode == TRIGGER_EXTERNAL) {
            EnumFeature(map, "TriggerMode").SetValue("On");
            EnumFeature(map, "TriggerSource").SetValue("Line1");
            EnumFeature(map, "TriggerActivation").SetValue("RisingEdge");
        } else {
            // CW and Pulsed differ only in the acquisition's frame check.
            EnumFeature(map, "TriggerMode").SetValue("Off");
        }
        SettlingWait();
        if (wasCollecting) SwitchCollection(true);
    } catch (const CameraError& e) {
        // Collection stays off.
        LogCameraError(e, __LINE__);
    }
}

unsigned CCameraSession::SettlingWaitMs() const {
    // Twice the exposure in ms plus 100 ms, rounded to the nearest ms by the extra 0.5.
    return static_cast<unsigned>(2.0 * m_record.m_nExposure * kExposureMsPerRaw + 100.5);
}

void CCameraSession::SettlingWait() const {
    const unsigned ms = SettlingWaitMs();
    if (SleepHook()) SleepHook()(ms);
    else QThread::msleep(ms);
}

// Sets gain and exposure without clamping, triggers one frame and waits for it in single-wait
// mode. It reports success once the frame was requested, whether or not a frame arrived.
bool CCameraSession::GrabTestFrame(int raw, int dB, std::uint16_t* dest, std::size_t pixels) {
    if (!IsCameraReady()) return true;
    if (!DeviceReportsOpen()) return false;
    try {
        SetCameraGain(dB, false);
        SetExposureRaw(raw, false, false);
        CommandFeature(m_pDevice->GetNodeMap(), "AcquisitionStart").Execute();
        // The frame's own result is not examined. The wait is bounded, so a trigger that never
        // comes (External mode) cannot hold the program.
        const unsigned limit =
            static_cast<unsigned>(2.0 * static_cast<std::uint16_t>(raw) * kExposureMsPerRaw) + TEST_FRAME_WAIT_MS;
        // The single-wait mode makes the first timeout end the wait instead of waiting again.
        RetrieveFrame(dest, pixels * sizeof(std::uint16_t), limit, RETRIEVE_SINGLE_WAIT);
        return true;
    } catch (const CameraError& e) {
        LogCameraError(e, __LINE__);
        return false;
    }
}

// Returns 0 for a missing or empty frame, so the auto settings treat it as a dark frame.
std::uint16_t CCameraSession::PeakOf(const std::uint16_t* frame, std::size_t pixels) const {
    if (!frame || pixels == 0) return 0;
    return *std::max_element(frame, frame + pixels);
}

// Searches for the gain and exposure that put the frame peak between 90 % and 95 % of fullScale.
// It first finds the gain from the peak at the shortest exposure, then searches the exposure at
// that gain, and finally adds gain if the peak is still low. Collection is paused throughout and
// restored only on success.
bool CCameraSession::RunAutoSettings(std::uint16_t* grabBuffer, std::size_t pixels, std::uint16_t fullScale) {
    if (!IsCameraReady()) return true;
    const bool wasCollecting = Collecting();
    if (wasCollecting) SwitchCollection(false);
    SettlingWait();
    PrepareGrab();

    // Every failure ends with the grab stopped and collection left off.
    const auto fail = [&] {
        StopGrab();
        return false;
    };
    std::int16_t rangeMin = 0, rangeMax = 0;
    if (!GetExposureRange(&rangeMin, &rangeMax)) return fail();
    const int min = rangeMin, max = rangeMax;
    const int fs = fullScale;
    // For a fullScale of 4095 the target band is 3685.5 to 3890.25.
    const float lo = 0.90f * float(fs), hi = 0.95f * float(fs);
    const int entries = m_nGainCount;
    // The whole dB needed to raise the peak to the band's top: a peak of 1000 against 3890.25
    // gives int(20 × log10(3.89)) = 11.
    const auto decibelsUp = [&](std::uint16_t peak) { return int(20.0 * std::log10(double(hi / float(peak)))); };
    std::uint16_t peak = 0;
    const auto test = [&](int exposure, int gain) {
        if (!GrabTestFrame(exposure, gain, grabBuffer, pixels)) return false;
        peak = PeakOf(grabBuffer, pixels);
        return true;
    };

    // The gain that would bring the peak at the shortest exposure to the target.
    if (!test(min, 0)) return fail();
    int g = 0;
    // A zero peak gives no ratio to work from, so the gain stays 0.
    if (peak < lo && peak > 0) g = std::min(decibelsUp(peak), entries - 1);
    if (!test(min, g)) return fail();
    std::uint16_t p0 = peak;
    // Gain is lowered one dB at a time while the shortest exposure still saturates.
    while (p0 >= fs && g > 0) {
        --g;
        if (!test(min, g)) return fail();
        p0 = peak;
    }

    int e = min;
    if (p0 >= fs) {
        // Saturated at the shortest exposure without gain: the least the camera can do.
        SetCameraGain(0, true);
        SetExposureRaw(min, false, true);
    } else {
        // The exposure search, from the longest exposure down or by interpolation from the
        // peak at the shortest one. Its passes are bounded: a beam whose peak jumps from below
        // the target to saturation between two neighbouring exposures would alternate for ever.
        e = max;
        // Each pass tests the current exposure. A peak below the band moves the exposure along the
        // line through the peak at the shortest exposure. A saturated peak cuts it by 61.8 %. A
        // peak in the band, or a non-saturated one at the longest exposure, ends the search.
        for (int pass = 0; pass < AUTO_SETTINGS_MAX_PASSES; ++pass) {
            if (!test(e, g)) return fail();
            const int p = peak;
            if (p < lo && e < max) {
                // With min 10, p0 400 and a peak of 2000 at exposure 1000, the step is (3890.25 -
                // 400) / 1600 × 990 ≈ 2159, so the next exposure is 2169. A peak no higher than p0
                // gives no slope, and 61.8 % of the longest exposure is used as the step.
                const int step = p > p0 ? int((hi - float(p0)) / float(p - p0) * float(e - min)) : int(max * 0.618);
                const int next = min + step;
                // An exposure that would not change ends the search, because testing it again
                // gives the same peak.
                const bool last = next == e;
                e = next >= max ? max : next;
                if (last) break;
            } else {
                if (p < fs || e <= min) break;
                const int step = int(e * 0.618);
                e = e - step <= min ? min : e - step;
            }
        }
        // Any shortfall left at the chosen exposure is made up with gain, limited to the last
        // table entry.
        if (peak > 0 && peak < lo) g = std::min(g + decibelsUp(peak), entries - 1);
        SetCameraGain(g, true);
        SetExposureRaw(e, false, true);
    }

    // The grab is stopped and the camera given time to settle before collection resumes.
    StopGrab();
    SettlingWait();
    if (wasCollecting) SwitchCollection(true);
    return true;
}

CCameraSession::PacketSize CCameraSession::ReadPacketSize() {
    // Unlike the setting methods, the packet-size calls pass CameraError to the caller, including
    // the one for a missing camera.
    if (!m_pDevice) throw CameraError("PacketSize: no camera", camerakit::kErrorNotOpen);
    const IntegerFeature packet(m_pDevice->GetNodeMap(), PacketSizeFeature());
    // Returns value, minimum and maximum in that order, as C1394BandwidthDlg::Load takes them.
    return {packet.GetValue(), packet.GetMin(), packet.GetMax()};
}

void CCameraSession::WritePacketSize(std::int64_t value) {
    if (!m_pDevice) throw CameraError("PacketSize: no camera", camerakit::kErrorNotOpen);
    IntegerFeature(m_pDevice->GetNodeMap(), PacketSizeFeature()).SetValue(value);
}

// ------------------------------------------------------------------------------ the grab

bool CCameraSession::AllocateGrabMemory(std::size_t bytes) {
    // Any earlier set is freed first, which also stops a prepared grab that still has it
    // registered.
    FreeGrabMemory();
    // An odd byte count loses its last byte: 4097 bytes give 2048 pixels and a buffer size of
    // 4096.
    const std::size_t pixels = bytes / sizeof(std::uint16_t);
    if (pixels == 0) return false;
    for (auto& block : m_pGrabMemory) {
        // Buffers are zero-filled; a failed allocation frees every block, so either all buffers
        // exist or none do.
        block.reset(new (std::nothrow) std::uint16_t[pixels]());
        if (!block) {
            FreeGrabMemory();
            return false;
        }
    }
    m_nGrabBytes = pixels * sizeof(std::uint16_t);
    return true;
}

void CCameraSession::FreeGrabMemory() {
    // Registered memory stays until the grabber has let it go.
    if (m_bPrepared) StopGrab();
    for (auto& block : m_pGrabMemory) block.reset();
    m_nGrabBytes = 0;
}

bool CCameraSession::PrepareGrab() {
    // The grab mutex keeps preparing, stopping and cancelling from running at the same time.
    const std::lock_guard lock(m_grabMutex);
    if (!m_pStreamGrabber || !m_pStreamGrabber->IsOpen() || !DeviceReportsOpen()) return false;
    // A second call keeps the buffers already queued and does not register them again.
    if (m_bPrepared) return true;
    try {
        m_pStreamGrabber->PrepareGrab();
        // Set before registration, so the flag is already on if a registration fails; the catch
        // then undoes the grab through StopGrabLocked.
        m_bPrepared = true;
        for (std::size_t i = 0; i < m_pGrabMemory.size(); ++i) {
            m_hGrabBuffer[i] = m_pStreamGrabber->RegisterBuffer(m_pGrabMemory[i].get(), m_nGrabBytes);
            m_pStreamGrabber->QueueBuffer(m_hGrabBuffer[i], m_pGrabMemory[i].get());
        }
        // Kept for StartAcquisition, so each frame does not have to look up the command.
        m_ptrAcquisitionStart = CommandFeature(m_pDevice->GetNodeMap(), "AcquisitionStart");
        return true;
    } catch (const CameraError& e) {
        // The collection switch does not look at this: the error is written out and the grab
        // undone, and collection then simply receives no frame.
        LogCameraError(e, __LINE__);
        StopGrabLocked();
        return false;
    }
}

// Without a copy callback, frames are copied into pDest with their rows flipped.
bool CCameraSession::RetrieveFrame(std::uint16_t* pDest, std::size_t nBytes, unsigned nTimeoutMs, int nMode) {
    return RetrieveFrame(pDest, nBytes, nTimeoutMs, nMode, {});
}

bool CCameraSession::RetrieveFrame(std::uint16_t* pDest, std::size_t nBytes, unsigned nTimeoutMs, int nMode,
                                   const FrameCopy& copy) {
    // Fails at once unless a grab is prepared and a destination given. A finite timeout in any
    // mode other than single wait keeps waiting while the grab stays prepared, so CancelGrab or
    // StopGrab from another thread can end the wait.
    camerakit::IStreamGrabber* grabber = m_pStreamGrabber;
    if (!grabber || !m_bPrepared || !pDest) return false;
    try {
        while (!grabber->GetWaitObject().Wait(nTimeoutMs)) {
            // A wait without limit that ends unsignalled finds no grab to wait for.
            if (nMode == RETRIEVE_SINGLE_WAIT || nTimeoutMs == camerakit::kWaitInfinite || !m_bPrepared) return false;
        }
        GrabResult result;
        if (!grabber->RetrieveResult(result)) throw CameraError("Acquisition Error - Couldn't get result");
        // A frame that failed is given back to the grabber so the queue keeps its full count of
        // buffers.
        if (result.status != GrabStatus::Grabbed) {
            grabber->QueueBuffer(result.handle, result.context);
            return false;
        }
        const auto* src = static_cast<const std::uint16_t*>(result.buffer);
        const std::size_t width = std::size_t(std::max(result.width, 0));
        const std::size_t height = std::size_t(std::max(result.height, 0));
        const std::size_t rowBytes = width * sizeof(std::uint16_t);
        // Only a frame whose dimensions match nBytes exactly is flipped or handed to the callback;
        // the callback receives the source and dimensions and writes pDest itself if at all.
        if (width > 0 && rowBytes * height == nBytes && result.payloadSize >= nBytes) {
            // The camera sends the top row first; the frame store keeps rows bottom-up.
            if (copy) copy(src, width, height);
            else
                for (std::size_t row = 0; row < height; ++row)
                    std::memcpy(pDest + (height - 1 - row) * width, src + row * width, rowBytes);
        } else {
            // Any other frame is copied unflipped, up to the smaller of nBytes and the payload.
            std::memcpy(pDest, src, std::min(nBytes, result.payloadSize));
        }
        // Requeueing the buffer makes it available for the next frame.
        grabber->QueueBuffer(result.handle, result.context);
        return true;
    } catch (const CameraError& e) {
        LogCameraError(e, __LINE__);
        return false;
    }
}

bool CCameraSession::StartAcquisition() {
    // The cached command exists only between PrepareGrab and StopGrab, so starting without a
    // prepared grab fails.
    if (!m_ptrAcquisitionStart) return false;
    try {
        m_ptrAcquisitionStart.Execute();
        return true;
    } catch (const CameraError& e) {
        LogCameraError(e, __LINE__);
        return false;
    }
}

void CCameraSession::StopGrab() {
    const std::lock_guard lock(m_grabMutex);
    StopGrabLocked();
}

// Needs the grab mutex held. A grabber that is not Locked has no grab to undo and is only marked
// unprepared. Otherwise the grab is cancelled, pending results drained, every buffer deregistered
// and the grab finished. All paths that reach the end clear the handles, the cached command and
// the prepared flag.
void CCameraSession::StopGrabLocked() {
    camerakit::IStreamGrabber* grabber = m_pStreamGrabber;
    if (!grabber || !grabber->IsOpen()) return;
    try {
        if (EnumFeature(grabber->GetNodeMap(), "Status").GetValue() != "Locked") {
            m_bPrepared = false;
            return;
        }
        try {
            grabber->CancelGrab();
        } catch (const CameraError& e) {
            LogCameraError(e, __LINE__);
        }
        GrabResult result;
        // Pending results are drained so that no buffer is still in use when it is deregistered.
        while (grabber->RetrieveResult(result)) {}
        for (auto& handle : m_hGrabBuffer)
            if (handle) {
                grabber->DeregisterBuffer(handle);
                handle = nullptr;
            }
        grabber->FinishGrab();
    } catch (const CameraError& e) {
        LogCameraError(e, __LINE__);
        // Finishing lets go of every buffer, so the memory is free to be released.
        try {
            grabber->FinishGrab();
        } catch (const CameraError&) {}
    }
    m_hGrabBuffer = {};
    m_ptrAcquisitionStart.Release();
    m_bPrepared = false;
}

void CCameraSession::CancelGrab() {
    const std::lock_guard lock(m_grabMutex);
    // Cancelling only ends the waits and pending grabs; the buffers stay registered until
    // StopGrab.
    if (!m_pStreamGrabber || !m_bPrepared) return;
    try {
        m_pStreamGrabber->CancelGrab();
    } catch (const CameraError& e) {
        LogCameraError(e, __LINE__);
    }
}

// Throws when there is no camera, and passes any error from the feature write to the caller.
void CCameraSession::SetAcquisitionMode(std::string_view mode) {
    if (!m_pDevice) throw CameraError("AcquisitionMode: no camera", camerakit::kErrorNotOpen);
    EnumFeature(m_pDevice->GetNodeMap(), "AcquisitionMode").SetValue(mode);
}

// Like SetAcquisitionMode, this leaves CameraError to the caller.
void CCameraSession::ExecuteAcquisitionStop() {
    if (!m_pDevice) throw CameraError("AcquisitionStop: no camera", camerakit::kErrorNotOpen);
    CommandFeature(m_pDevice->GetNodeMap(), "AcquisitionStop").Execute();
}
