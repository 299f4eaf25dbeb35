/*
 * Builds the time statistics settings record with its defaults, then loads, checks and saves it.
 * It also writes and reads the samples that follow the record in a data file. Load reads into a
 * copy whose version is preset to -1.0, so a block too short to reach m_dVersion is seen as the
 * older layout and its 16-bit counts are widened. ReadTimeStatSection reads the view base, then
 * the record, and refuses any record IsUsable rejects. It then reads each series in blocks of at
 * most kBlock floats, in the same order and sizes that WriteTimeStatSamples writes them, so the
 * two loops must stay matched.
 */
#include "views/timestat/timestatrecord.h"

#include "framework/datafile.h"
#include "views/timestat/timestatvariables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// The defaults are a rate of 10 per second, a duration of 10000 in unit 3 (points), x from 0 to 10
// in unit 3, y from 0 to 1, and a clip level of 135 tenths (13.5%). Capacity and sample count
// start at 0, so a fresh record has no samples to write.
CTimeStatData::CTimeStatData()
    : m_dwReserved(0), m_bGrid(1), m_bReserved(1), m_nLineMask(0), m_bShowCalculations(0), m_bAutoX(1), m_bAutoY(1),
      m_nRate(10), m_nRateUnit(0), m_nOldDuration(10000), m_nDurationUnit(3), m_bManual(0), m_nSeriesCount(2),
      m_nXUnit(3), m_nClipLevel(135), m_nVariable(1), m_crSeries{0x0000FF, 0xFF0000}, m_szLabel{}, m_nOldCapacity(0),
      m_nOldSampleCount(0), m_fXMin(0.0f), m_fXMax(10.0f), m_fYMin(0.0f), m_fYMax(1.0f), m_szFontName{},
      m_nFontSize(10), m_bFontBold(0), m_nSeriesMode(2), m_nPadding1(0), m_fClipPercent(0.0f), m_nPadding2(0),
      m_dVersion(0.0), m_nCapacity(0), m_nSampleCount(0), m_nDuration(10000), m_nPadding3(0) {
    // The labels fit in the 256-byte label buffers and the font name in the 80-byte font buffer.
    std::strcpy(m_szLabel[0], "Beam Width");
    std::strcpy(m_szLabel[1], "Beam Width");
    std::strcpy(m_szFontName, "Arial");
}

// Any nonzero return from WriteRecord counts as written.
bool CTimeStatData::Save(DataFileContext* ctx) const { return CDataCrc16::WriteRecord(ctx, *this) != 0; }

bool CTimeStatData::Load(DataFileContext* ctx) {
    // Reading into a copy and assigning it only after success keeps the promise that a failed read
    // leaves the record as it was.
    CTimeStatData copy = *this;
    copy.m_dVersion = -1.0;
    if (CDataCrc16::ReadBlock(ctx, &copy, sizeof copy) == 0) return false;
    if (copy.m_dVersion == -1.0) {
        // A block of the older layout ends before the 32-bit counts.
        copy.m_nCapacity = copy.m_nOldCapacity;
        copy.m_nSampleCount = copy.m_nOldSampleCount;
        // The old 16-bit values become the new 32-bit fields; for example, an old sample count of
        // 500 becomes an m_nSampleCount of 500.
        copy.m_nDuration = copy.m_nOldDuration;
    }
    *this = copy;
    return true;
}

// NaN fails isfinite and both clip comparisons, so it is rejected. The unit fields are unsigned,
// so only their upper bounds need checking. A capacity of 2000000 fails against TS_MAX_POINTS, and
// 10 samples with a capacity of 5 fail as well.
bool CTimeStatData::IsUsable() const {
    const auto finite = [](float v) { return std::isfinite(v); };
    return m_nVariable >= 1 && m_nVariable <= TS_VARIABLE_COUNT && m_nSeriesCount >= 1 && m_nSeriesCount <= 2 &&
           m_nSeriesMode <= 2 && m_nRateUnit <= 2 && m_nDurationUnit <= 3 && m_nXUnit <= 3 &&
           m_nCapacity <= TS_MAX_POINTS && m_nSampleCount <= m_nCapacity && finite(m_fXMin) && finite(m_fXMax) &&
           finite(m_fYMin) && finite(m_fYMax) && m_fClipPercent >= 0.0f && m_fClipPercent <= 100.0f;
}

bool WriteTimeStatSamples(DataFileContext* ctx, const CTimeStatData& record,
                          const std::array<CChartSeries, 2>& series) {
    const std::uint32_t count = record.m_nSampleCount;
    // With no samples nothing is written, which matches the reader skipping its sample loop at a
    // count of 0.
    if (count == 0) return true;
    std::vector<float> block(CChartSeries::kBlock);
    // The order is series-major: every block of series 0, then every block of series 1. With 2500
    // samples and kBlock at 1024, each series writes blocks of 1024, 1024 and 452 floats.
    for (int s = 0; s < record.m_nSeriesCount; ++s) {
        for (std::uint32_t start = 0; start < count; start += CChartSeries::kBlock) {
            const std::uint32_t n = std::min<std::uint32_t>(CChartSeries::kBlock, count - start);
            for (std::uint32_t i = 0; i < n; ++i) block[i] = series[static_cast<std::size_t>(s)].At(start + i);
            if (CDataCrc16::WriteBlock(ctx, block.data(), n * sizeof(float)) == 0) return false;
        }
    }
    return true;
}

std::optional<TimeStatSection> ReadTimeStatSection(DataFileContext* ctx, const CZelkViewData& base,
                                                   const CTimeStatData& current) {
    // The record starts as `current`, so fields a shorter stored block does not reach keep the
    // current values.
    TimeStatSection read{base, current, {}};
    if (!ReadViewBase(ctx, base, &read.base)) return std::nullopt;
    CTimeStatData& record = read.record;
    if (!record.Load(ctx)) return std::nullopt;
    // Every count, unit and index the record gives is checked before it sizes or indexes
    // anything; a record that cannot be used fails the read.
    if (!record.IsUsable()) return std::nullopt;
    // The last byte of each text is forced to 0, so the labels and font name end within their
    // buffers even when the stored bytes lack a terminator.
    record.m_szLabel[0][255] = record.m_szLabel[1][255] = 0;
    record.m_szFontName[79] = 0;
    const std::uint32_t count = record.m_nSampleCount;
    if (count != 0) {
        std::vector<float> block(CChartSeries::kBlock);
        for (int s = 0; s < record.m_nSeriesCount; ++s) {
            for (std::uint32_t start = 0; start < count; start += CChartSeries::kBlock) {
                const std::uint32_t n = std::min<std::uint32_t>(CChartSeries::kBlock, count - start);
                std::fill(block.begin(), block.end(), 0.0f);
                // A short or failed block returns nothing, so a partly read sample set is never
                // handed back.
                if (CDataCrc16::ReadBlock(ctx, block.data(), n * sizeof(float)) != n * sizeof(float))
                    return std::nullopt;
                // The index start + i stays below the sample count, which IsUsable has already
                // bounded by the capacity and TS_MAX_POINTS.
                for (std::uint32_t i = 0; i < n; ++i)
                    read.samples[static_cast<std::size_t>(s)].Set(start + i, block[i]);
            }
        }
    }
    return read;
}
