#pragma once
// The background correction: the arithmetic of the background calibration (the background
// frame, its mean and the noise level from eight dark frames), the pixel threshold, the
// calibration state and the corrected pixel access. Pure functions over plain buffers.
#include "document/frame/beamimage.h"

#include <cstddef>
#include <cstdint>
#include <memory>

enum : int {
    CALIBRATION_FRAMES = 4, // frames of each half of the calibration
    NOISE_LIMIT = 1024,     // a noise at or above this makes the calibration inaccurate
    THRESHOLD_OFF = 0,
    THRESHOLD_AUTOMATIC = 1,
    THRESHOLD_MANUAL = 2,
    CALIB_NONE = 0,
    CALIB_VALID = 1,
    CALIB_CHANGED = 2,
};

// The sums of a calibration: the first four frames are added, the second four subtracted, so
// that after the eighth frame each sum holds the difference of the two halves.
class CBackgroundSums {
public:
    // n zeroed sums; false when there is no memory for them.
    bool Allocate(std::size_t n);
    std::size_t Size() const { return m_n; }
    void Add(const std::uint16_t* frame);
    void Subtract(const std::uint16_t* frame);
    // Each sum of four frames divided by four, rounded to the nearest count (halves up).
    void Background(std::uint16_t* dst) const;
    // sqrt(2) times the standard deviation of the differences, rounded (0 for no spread).
    int Noise() const;

private:
    std::unique_ptr<std::int32_t[]> m_sums;
    std::size_t m_n = 0;
};

// The mean of a background frame, rounded; 0 for no pixels.
std::uint16_t BackgroundMean(const std::uint16_t* background, std::size_t n);

// The noise level a calibration keeps: a noise of NOISE_LIMIT or more is kept as 0.
inline int AcceptedNoise(int noise) { return noise >= NOISE_LIMIT ? 0 : noise; }

// The threshold handed to the analysis for a threshold mode: the manual level, the
// calibration noise, or (Off) the negative full scale, below every corrected pixel.
int ThresholdFor(int mode, int level, int noise, int maxCount);

// The gain, exposure, trigger mode and camera serial a calibration was taken with.
struct CalibrationConditions {
    int gain = 0;
    int exposure = 0;
    int trigger = 0;
    int serial = 0;
};

// 0 not calibrated (or no valid calibration date), 1 calibrated under the present conditions,
// 2 calibrated under other conditions. Gain and exposure compare as 16-bit values.
int CalibrationState(bool calibrated, int dateStatus, const CalibrationConditions& now,
                     const CalibrationConditions& at);

// A pixel value with the background taken off, never below 0.
std::uint16_t SubtractedValue(std::uint16_t pixel, const PixelCorrection& corr, std::size_t offset);

// Every step-th pixel of columns x0..x1 and display rows y0..y1 (both inclusive) of `frame`,
// row by row from the top, corrected as signed 16-bit values (a pixel below the background
// stays negative). False, and nothing written, for a window outside the frame or a step
// below 1.
bool ExtractWindow(const FrameView& frame, const PixelCorrection& corr, int x0, int x1, int stepX, int y0, int y1,
                   int stepY, std::int16_t* dest);

// The local date and time now as a date of the record (days since 30 December 1899); false
// when it cannot be had.
bool CurrentRecordDate(double* pDate);

// A date of the record as local date and time (invalid for a date outside the calendar).
class QDateTime;
QDateTime RecordDateTime(double date);
