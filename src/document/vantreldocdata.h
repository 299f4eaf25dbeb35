#pragma once
// The document's persistent settings record: 2400 bytes, stored as one CRC block of the
// document's section of data and configuration files. Plain fixed-width fields, padding
// written out, so the bytes stored are exactly the fields below.
#include "framework/datacrc16.h"
#include "platform/types/geometry.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// The divergence settings handed to and taken from the views.
struct DivergenceSettings {
    std::int32_t m_nDivMethod = 0; // 0 off, 1 focusing lens, 2 point source, 3 numerical aperture
    float m_fFocalLength = 0.0f;   // mm
    float m_fDistance = 0.0f;      // mm
};

enum : int {
    ACQ_ANALYSIS = 0,
    ACQ_LASERPOS = 1,
    ACQ_SINGLESHOT = 2,
    TRIGGER_CW = 0,
    TRIGGER_PULSED = 1,
    TRIGGER_EXTERNAL = 2,
    BKGND_NONE = 0,
    BKGND_FRAME = 1,
    BKGND_MEAN = 2,
    ISO_SLITSCAN = 1,
    ISO_ENCIRCLED = 2,
    ISO_4SIGMA = 3,
    FLIP_NONE = 0,
    FLIP_HORIZONTAL = 1,
    FLIP_VERTICAL = 2,
    DATE_VALID = 0,
    DATE_INVALID = 1,
    DATE_NULL = 2,
};

enum : int {
    MAX_SAMPLES = 512,      // entries of the stored-sample index list
    MAX_FRAME_SIDE = 16384, // the beam library's largest image side
    MIN_AVERAGE = 1,
    MAX_AVERAGE = 1000,
    DEFAULT_FRAME_WIDTH = 1392,
    DEFAULT_FRAME_HEIGHT = 1040,
};

enum : unsigned { IDS_SENSOR_9164 = 184 }; // "9164 (2/3\")", the sensor a new document names

class CVantrelDocLSData : public CDataCrc16 {
public:
    // A record with every default; the two rectangles cover a frame of 1392 x 1040.
    CVantrelDocLSData();

    // Sets every field to its default.
    void SetDefaults();

    // Writes the whole record as one block; false when the archive failed.
    bool Save(DataFileContext* ctx) const;

    // Reads the record block. The fields an older, shorter record lacks keep their current
    // values, except that beam-propagation mode and the fit weighting read as 0; an older record
    // is upgraded (threshold mode, noise threshold, calibration conditions). A damaged block, or
    // one whose sizes, counts or enumerations cannot be used, changes nothing and gives false.
    bool Load(DataFileContext* ctx);

    // True when the fields that size buffers or index arrays can be used: frame sides
    // 1..16384, sample count 0..512 with indices inside the list, rotation 0/90/180/270,
    // flip 0..2, and the numbers are usable (HasUsableNumbers).
    bool IsUsable() const;

    // True when every number the analysis computes with is finite and within the range the
    // analysis dialogs and the automation members accept (flat-top threshold 0..1,
    // magnification 0.001..1000, wavelength 180..1400 nm, ...); a file's value outside it would overflow the levels and
    // sizes taken from it.
    bool HasUsableNumbers() const;

    // The sensor caption as text, and set from text.
    QString GetSensor() const;
    void SetSensor(const QString& caption);

    std::int32_t m_nAcqMode;
    std::int32_t m_bAutoTrack;
    std::int32_t m_nTriggerMode;
    std::int32_t m_nAverage;
    std::int32_t m_nBackgroundType;
    std::uint16_t m_nBackgroundMean;
    std::uint8_t m_pad22[2];
    double m_dtCalibration;             // OLE date: days since 30 December 1899
    std::int32_t m_dtCalibrationStatus; // DATE_VALID, DATE_INVALID, DATE_NULL
    std::int32_t m_nThreshold;
    float m_fMagnification;
    std::int16_t m_nRotation;
    std::int16_t m_nFlip;
    char m_szSensor[64]; // Windows-1252, NUL-terminated
    std::int32_t m_nWidth;
    std::int32_t m_nHeight;
    float m_fPixelSize;        // µm
    std::uint16_t m_nGain;     // dB
    std::uint16_t m_nExposure; // units of 0.02 ms
    std::int32_t m_nSamples;
    std::int32_t m_nSampleIndex[MAX_SAMPLES];
    RECT m_rcBeamArea; // frame pixels, inclusive
    std::int32_t m_bElliptic;
    std::int32_t m_bEnergy;
    std::int32_t m_nIsoMethod;
    std::int32_t m_nGaussFit; // bit 0: on
    std::int32_t m_bFlatTop;
    float m_fFlatTopThreshold; // fraction of the peak
    std::int32_t m_nDivMethod;
    float m_fFocalLength;     // mm
    float m_fDistance;        // mm
    std::uint16_t m_nDivClip; // tenths of a percent
    std::uint8_t m_pad2234[2];
    std::int32_t m_nRoiShape;
    RECT m_rcEnergyRoi; // relative to the beam area, inclusive
    std::int32_t m_nCrossHairMode;
    POINT m_ptUserCross;         // beam-area pixels
    float m_fUserAngle[2];       // radians
    std::int16_t m_nEnergyCalib; // -1 none
    std::uint8_t m_pad2278[2];
    std::int32_t m_bAreaChanged; // beam found: the analysis runs only while set
    std::int32_t m_nProfileType;
    std::int32_t m_nCameraSerial;
    std::uint8_t m_pad2292[4];
    double m_dReserved1;
    std::int16_t m_nAngleUnits;
    std::uint8_t m_pad2306[6];
    double m_dReserved2;
    std::int32_t m_bRuduRovpagation;
    float m_fWavelength;  // nm
    float m_fLaserPos;    // mm
    float m_fLensPos;     // mm
    float m_fLensFocal;   // mm
    float m_fSpotStep[4]; // mm
    std::uint8_t m_pad2356[4];
    double m_dVersionMarker; // -1.0 left by a read: an older, shorter record
    std::int32_t m_nThresholdMode;
    std::int32_t m_nNoiseThreshold;
    std::int32_t m_nUserThreshold;
    std::int16_t m_nCalibGain;
    std::int16_t m_nCalibExposure;
    std::int32_t m_nCalibTrigger;
    std::int32_t m_nCalibSerial;
    std::int32_t m_bTrackSettings;
    std::int32_t m_nFitWeighting;
};

static_assert(sizeof(CVantrelDocLSData) == 2400);
static_assert(std::is_standard_layout_v<CVantrelDocLSData>);
static_assert(std::is_trivially_copyable_v<CVantrelDocLSData>);
#define VANTREL_LSDATA_AT(field, offset) static_assert(offsetof(CVantrelDocLSData, field) == (offset))
VANTREL_LSDATA_AT(m_nAcqMode, 0);
VANTREL_LSDATA_AT(m_bAutoTrack, 4);
VANTREL_LSDATA_AT(m_nTriggerMode, 8);
VANTREL_LSDATA_AT(m_nAverage, 12);
VANTREL_LSDATA_AT(m_nBackgroundType, 16);
VANTREL_LSDATA_AT(m_nBackgroundMean, 20);
VANTREL_LSDATA_AT(m_pad22, 22);
VANTREL_LSDATA_AT(m_dtCalibration, 24);
VANTREL_LSDATA_AT(m_dtCalibrationStatus, 32);
VANTREL_LSDATA_AT(m_nThreshold, 36);
VANTREL_LSDATA_AT(m_fMagnification, 40);
VANTREL_LSDATA_AT(m_nRotation, 44);
VANTREL_LSDATA_AT(m_nFlip, 46);
VANTREL_LSDATA_AT(m_szSensor, 48);
VANTREL_LSDATA_AT(m_nWidth, 112);
VANTREL_LSDATA_AT(m_nHeight, 116);
VANTREL_LSDATA_AT(m_fPixelSize, 120);
VANTREL_LSDATA_AT(m_nGain, 124);
VANTREL_LSDATA_AT(m_nExposure, 126);
VANTREL_LSDATA_AT(m_nSamples, 128);
VANTREL_LSDATA_AT(m_nSampleIndex, 132);
VANTREL_LSDATA_AT(m_rcBeamArea, 2180);
VANTREL_LSDATA_AT(m_bElliptic, 2196);
VANTREL_LSDATA_AT(m_bEnergy, 2200);
VANTREL_LSDATA_AT(m_nIsoMethod, 2204);
VANTREL_LSDATA_AT(m_nGaussFit, 2208);
VANTREL_LSDATA_AT(m_bFlatTop, 2212);
VANTREL_LSDATA_AT(m_fFlatTopThreshold, 2216);
VANTREL_LSDATA_AT(m_nDivMethod, 2220);
VANTREL_LSDATA_AT(m_fFocalLength, 2224);
VANTREL_LSDATA_AT(m_fDistance, 2228);
VANTREL_LSDATA_AT(m_nDivClip, 2232);
VANTREL_LSDATA_AT(m_pad2234, 2234);
VANTREL_LSDATA_AT(m_nRoiShape, 2236);
VANTREL_LSDATA_AT(m_rcEnergyRoi, 2240);
VANTREL_LSDATA_AT(m_nCrossHairMode, 2256);
VANTREL_LSDATA_AT(m_ptUserCross, 2260);
VANTREL_LSDATA_AT(m_fUserAngle, 2268);
VANTREL_LSDATA_AT(m_nEnergyCalib, 2276);
VANTREL_LSDATA_AT(m_pad2278, 2278);
VANTREL_LSDATA_AT(m_bAreaChanged, 2280);
VANTREL_LSDATA_AT(m_nProfileType, 2284);
VANTREL_LSDATA_AT(m_nCameraSerial, 2288);
VANTREL_LSDATA_AT(m_pad2292, 2292);
VANTREL_LSDATA_AT(m_dReserved1, 2296);
VANTREL_LSDATA_AT(m_nAngleUnits, 2304);
VANTREL_LSDATA_AT(m_pad2306, 2306);
VANTREL_LSDATA_AT(m_dReserved2, 2312);
VANTREL_LSDATA_AT(m_bRuduRovpagation, 2320);
VANTREL_LSDATA_AT(m_fWavelength, 2324);
VANTREL_LSDATA_AT(m_fLaserPos, 2328);
VANTREL_LSDATA_AT(m_fLensPos, 2332);
VANTREL_LSDATA_AT(m_fLensFocal, 2336);
VANTREL_LSDATA_AT(m_fSpotStep, 2340);
VANTREL_LSDATA_AT(m_pad2356, 2356);
VANTREL_LSDATA_AT(m_dVersionMarker, 2360);
VANTREL_LSDATA_AT(m_nThresholdMode, 2368);
VANTREL_LSDATA_AT(m_nNoiseThreshold, 2372);
VANTREL_LSDATA_AT(m_nUserThreshold, 2376);
VANTREL_LSDATA_AT(m_nCalibGain, 2380);
VANTREL_LSDATA_AT(m_nCalibExposure, 2382);
VANTREL_LSDATA_AT(m_nCalibTrigger, 2384);
VANTREL_LSDATA_AT(m_nCalibSerial, 2388);
VANTREL_LSDATA_AT(m_bTrackSettings, 2392);
VANTREL_LSDATA_AT(m_nFitWeighting, 2396);
#undef VANTREL_LSDATA_AT
