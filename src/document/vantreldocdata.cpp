#include "document/vantreldocdata.h"

#include "platform/core/cp1252.h"
#include "platform/core/stringtable.h"

#include <algorithm>
#include <cstring>

CVantrelDocLSData::CVantrelDocLSData() { SetDefaults(); }

void CVantrelDocLSData::SetDefaults() {
    // Every byte first, so the padding is stored as zeros.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    m_nAcqMode = ACQ_LASERPOS;
    m_bAutoTrack = 1;
    m_nTriggerMode = TRIGGER_CW;
    m_nAverage = 1;
    m_nBackgroundType = BKGND_FRAME;
    m_dtCalibration = 0.0;
    m_dtCalibrationStatus = DATE_NULL;
    m_fMagnification = 1.0f;
    SetSensor(vantrel::LoadString(IDS_SENSOR_9164));
    m_nWidth = DEFAULT_FRAME_WIDTH;
    m_nHeight = DEFAULT_FRAME_HEIGHT;
    m_fPixelSize = 6.45f;
    m_nExposure = 4095;
    m_rcBeamArea = {0, 0, DEFAULT_FRAME_WIDTH - 1, DEFAULT_FRAME_HEIGHT - 1};
    m_nIsoMethod = ISO_SLITSCAN;
    m_nDivClip = 135;
    m_rcEnergyRoi = {0, 0, DEFAULT_FRAME_WIDTH - 1, DEFAULT_FRAME_HEIGHT - 1};
    m_nEnergyCalib = -1;
    m_fWavelength = 632.8f;
    m_fLaserPos = 100.0f;
    m_fLensFocal = 200.0f;
    std::fill(std::begin(m_fSpotStep), std::end(m_fSpotStep), 5.0f);
    m_nThresholdMode = 1;
    m_nCalibExposure = 4095;
    m_nFitWeighting = 1;
}

bool CVantrelDocLSData::Save(DataFileContext* ctx) const {
    return CDataCrc16::WriteRecord(ctx, *this) == sizeof(*this);
}

bool CVantrelDocLSData::IsUsable() const {
    if (m_nWidth < 1 || m_nWidth > MAX_FRAME_SIDE || m_nHeight < 1 || m_nHeight > MAX_FRAME_SIDE) return false;
    if (m_nRotation != 0 && m_nRotation != 90 && m_nRotation != 180 && m_nRotation != 270) return false;
    if (m_nFlip < FLIP_NONE || m_nFlip > FLIP_VERTICAL) return false;
    if (m_nSamples < 0 || m_nSamples > MAX_SAMPLES) return false;
    if (!HasUsableNumbers()) return false;
    return std::all_of(m_nSampleIndex, m_nSampleIndex + m_nSamples,
                       [](std::int32_t i) { return i >= 0 && i < MAX_SAMPLES; });
}

namespace {
// True for a finite value from lo to hi; NaN lies nowhere.
bool Within(double v, double lo, double hi) { return v >= lo && v <= hi; }
} // namespace

bool CVantrelDocLSData::HasUsableNumbers() const {
    // The ranges the analysis dialogs and the automation members accept (the magnification as
    // stored is the inverse of the factor shown, 0.01..1000 in the dialog and 0.001..100 over
    // automation); the optical bench's positions and focal lengths are plain numbers within a
    // kilometre either way. A pixel size of 0 is what a camera without one leaves.
    constexpr double kBench = 1.0e6;
    constexpr double kTurn = 6.2832; // radians
    // OLE dates from the year 100 to the year 9999.
    constexpr double kFirstDate = -657434.0, kLastDate = 2958465.0;
    if (!Within(m_fMagnification, 0.001, 1000.0)) return false;
    if (!Within(m_fFlatTopThreshold, 0.0, 1.0)) return false;
    if (!Within(m_fPixelSize, 0.0, 1000.0)) return false;
    if (!Within(m_dtCalibration, kFirstDate, kLastDate)) return false;
    for (float a : m_fUserAngle)
        if (!Within(a, -kTurn, kTurn)) return false;
    if (!Within(m_fWavelength, 180.0, 1400.0)) return false;
    for (float v : {m_fFocalLength, m_fDistance, m_fLaserPos, m_fLensPos, m_fLensFocal})
        if (!Within(v, -kBench, kBench)) return false;
    for (float step : m_fSpotStep)
        if (!Within(step, -kBench, kBench)) return false;
    return true;
}

bool CVantrelDocLSData::Load(DataFileContext* ctx) {
    CVantrelDocLSData temp = *this;
    // Presets that tell an older record apart and keep its missing features off.
    temp.m_dVersionMarker = -1.0;
    temp.m_bRuduRovpagation = 0;
    temp.m_nFitWeighting = 0;
    if (CDataCrc16::ReadBlock(ctx, &temp, sizeof(temp)) == 0) return false;
    if (!temp.IsUsable()) return false;
    temp.m_szSensor[sizeof(temp.m_szSensor) - 1] = '\0';
    temp.m_nAverage = std::clamp<std::int32_t>(temp.m_nAverage, MIN_AVERAGE, MAX_AVERAGE);
    if (temp.m_dVersionMarker == -1.0) {
        // A record from before the threshold modes and the calibration conditions.
        temp.m_nNoiseThreshold = temp.m_nThreshold;
        temp.m_dVersionMarker = 0.0;
        temp.m_nThresholdMode = 1;
        temp.m_nUserThreshold = 0;
        if (temp.m_dtCalibrationStatus == DATE_VALID) {
            temp.m_nCalibGain = static_cast<std::int16_t>(temp.m_nGain);
            temp.m_nCalibExposure = static_cast<std::int16_t>(temp.m_nExposure);
            temp.m_nCalibTrigger = temp.m_nTriggerMode;
            temp.m_nCalibSerial = temp.m_nCameraSerial;
        } else {
            temp.m_nCalibGain = 0;
            temp.m_nCalibExposure = 4095;
            temp.m_nCalibTrigger = 0;
            temp.m_nCalibSerial = 0;
        }
    }
    *this = temp;
    return true;
}

QString CVantrelDocLSData::GetSensor() const { return Cp1252ToString(m_szSensor, sizeof(m_szSensor)); }

void CVantrelDocLSData::SetSensor(const QString& caption) { StringToCp1252(caption, m_szSensor, sizeof(m_szSensor)); }
