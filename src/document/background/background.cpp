/*
 * Does the calibration arithmetic on plain buffers: the sums add the first frames and subtract the
 * next, Background reads their rounded mean after the adding half and Noise reads their spread
 * after the subtracting half. Free functions pick the threshold, compare calibration conditions,
 * apply corrections and convert record dates counted in days from 30 December 1899.
 */
#include "document/background/background.h"

#include <QDateTime>
#include <cmath>
#include <new>

// Replaces any earlier sums, which the () zeroes; on failure the count drops to 0, so Add,
// Subtract and Background then touch nothing.
bool CBackgroundSums::Allocate(std::size_t n) {
    m_sums.reset(new (std::nothrow) std::int32_t[n]());
    m_n = m_sums ? n : 0;
    return m_sums != nullptr;
}

void CBackgroundSums::Add(const std::uint16_t* frame) {
    for (std::size_t i = 0; i < m_n; ++i) m_sums[i] += frame[i];
}

void CBackgroundSums::Subtract(const std::uint16_t* frame) {
    for (std::size_t i = 0; i < m_n; ++i) m_sums[i] -= frame[i];
}

// The mean of the frames to the nearest count, a half to the even one: rounding every half up
// would leave the background an eighth of a count above the dark level on average, which the
// wide integration area of the widths adds up over thousands of pixels into a narrower beam.
void CBackgroundSums::Background(std::uint16_t* dst) const {
    static_assert(CALIBRATION_FRAMES % 2 == 0);
    for (std::size_t i = 0; i < m_n; ++i) {
        const std::int32_t s = m_sums[i];
        std::int32_t q = s / CALIBRATION_FRAMES;
        const std::int32_t rest = s % CALIBRATION_FRAMES;
        // With 4 frames, sum 10 gives q 2 and rest 2 with q even, so 2; sum 14 gives q 3 and rest
        // 2 with q odd, so 4.
        if (rest > CALIBRATION_FRAMES / 2 || (rest == CALIBRATION_FRAMES / 2 && (q & 1) != 0)) ++q;
        dst[i] = static_cast<std::uint16_t>(q);
    }
}

int CBackgroundSums::Noise() const {
    if (m_n == 0) return 0;
    double sum = 0.0, squares = 0.0;
    for (std::size_t i = 0; i < m_n; ++i) {
        const double d = m_sums[i];
        sum += d;
        squares += d * d;
    }
    const double n = static_cast<double>(m_n);
    // Population variance over the pixels: sums 2 and -2 give variance 4, deviation 2, and noise
    // round(2.83) = 3.
    double variance = (squares - sum * sum / n) / n;
    if (!(variance > 0.0)) variance = 0.0;
    return static_cast<int>(std::sqrt(2.0) * std::sqrt(variance) + 0.5);
}

std::uint16_t BackgroundMean(const std::uint16_t* background, std::size_t n) {
    if (!background || n == 0) return 0;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += background[i];
    // Adding a half before truncating rounds halves up: values 1 and 2 give 2.
    return static_cast<std::uint16_t>(static_cast<double>(sum) / static_cast<double>(n) + 0.5);
}

int ThresholdFor(int mode, int level, int noise, int maxCount) {
    switch (mode) {
    case THRESHOLD_MANUAL: return level;
    case THRESHOLD_AUTOMATIC: return noise;
    // Any unknown mode also gives -maxCount.
    default: return -maxCount;
    }
}

int CalibrationState(bool calibrated, int dateStatus, const CalibrationConditions& now,
                     const CalibrationConditions& at) {
    if (!calibrated || dateStatus != 0) return CALIB_NONE;
    // The calibration fields hold 16-bit signed copies, so an exposure of 40000 stored as -25536
    // still matches 40000 once both are cast.
    const bool same = std::uint16_t(now.gain) == std::uint16_t(at.gain) &&
                      std::uint16_t(now.exposure) == std::uint16_t(at.exposure) && now.trigger == at.trigger &&
                      now.serial == at.serial;
    return same ? CALIB_VALID : CALIB_CHANGED;
}

std::uint16_t SubtractedValue(std::uint16_t pixel, const PixelCorrection& corr, std::size_t offset) {
    int v = pixel;
    // A Frame correction without a background pointer subtracts nothing; pixel 5 less mean 8 is
    // kept as 0.
    if (corr.kind == PixelCorrection::Frame && corr.background) v -= corr.background[offset];
    else if (corr.kind == PixelCorrection::Mean) v -= corr.mean;
    return static_cast<std::uint16_t>(v < 0 ? 0 : v);
}

bool ExtractWindow(const FrameView& frame, const PixelCorrection& corr, int x0, int x1, int stepX, int y0, int y1,
                   int stepY, std::int16_t* dest) {
    if (!frame.IsValid() || !dest || stepX < 1 || stepY < 1) return false;
    // No write happens before these checks pass; x 0..9 with step 4 writes columns 0, 4 and 8.
    if (x0 < 0 || y0 < 0 || x0 > x1 || x1 >= frame.size.width || y0 > y1 || y1 >= frame.size.height) return false;
    for (int y = y0; y <= y1; y += stepY)
        for (int x = x0; x <= x1; x += stepX) *dest++ = static_cast<std::int16_t>(CorrectedPixel(frame, corr, x, y));
    return true;
}

bool CurrentRecordDate(double* pDate) {
    const QDateTime now = QDateTime::currentDateTime();
    if (!now.isValid()) return false;
    const qint64 days = QDate(1899, 12, 30).daysTo(now.date());
    *pDate = double(days) + double(now.time().msecsSinceStartOfDay()) / 86400000.0;
    return true;
}

QDateTime RecordDateTime(double date) {
    if (!std::isfinite(date) || std::fabs(date) > 3.0e6) return {};
    // Floor keeps the fraction non-negative: -1.25 is day -2 plus 0.75, which is 18:00 on 28
    // December 1899.
    const double days = std::floor(date);
    const qint64 ms = std::llround((date - days) * 86400000.0);
    return QDateTime(QDate(1899, 12, 30).addDays(qint64(days)), QTime(0, 0)).addMSecs(ms);
}
