#pragma once
// The time statistics window's settings record and its part of a data file: the record block
// and the samples after it in blocks of at most 1024 floats per series, written by the window
// and read back without it into a checked record.
#include "framework/zelkview.h"
#include "views/common/chart2d.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

enum : std::uint32_t {
    TS_MAX_POINTS = 1000000, // the most points a series holds
    TS_MIN_POINTS = 5,
};

// The window's settings record (712 bytes), one block after the view base's block.
struct CTimeStatData : CDataCrc16 {
    CTimeStatData();
    std::uint32_t m_dwReserved;
    std::int32_t m_bGrid;
    std::int32_t m_bReserved;
    std::uint32_t m_nLineMask;
    std::int32_t m_bShowCalculations;
    std::int32_t m_bAutoX;
    std::int32_t m_bAutoY;
    std::uint16_t m_nRate;         // samples per rate unit
    std::uint16_t m_nRateUnit;     // 0 per second, 1 per minute, 2 per hour
    std::uint16_t m_nOldDuration;  // the older layout's duration
    std::uint16_t m_nDurationUnit; // 0 seconds, 1 minutes, 2 hours, 3 points
    std::int32_t m_bManual;
    std::uint16_t m_nSeriesCount; // 1 or 2
    std::uint16_t m_nXUnit;       // as the duration unit
    std::uint16_t m_nClipLevel;   // tenths of a percent
    std::uint16_t m_nVariable;    // 1 .. 34
    std::uint32_t m_crSeries[2];
    char m_szLabel[2][256];
    std::uint16_t m_nOldCapacity;
    std::uint16_t m_nOldSampleCount;
    float m_fXMin;
    float m_fXMax;
    float m_fYMin;
    float m_fYMax;
    char m_szFontName[80];
    std::int32_t m_nFontSize;
    std::int32_t m_bFontBold;
    std::uint16_t m_nSeriesMode; // 0 first axis, 1 second axis, 2 both
    std::uint16_t m_nPadding1;
    float m_fClipPercent;
    std::uint32_t m_nPadding2;
    double m_dVersion; // -1.0 after reading a block of the older layout
    std::uint32_t m_nCapacity;
    std::uint32_t m_nSampleCount;
    std::uint32_t m_nDuration;
    std::uint32_t m_nPadding3;

    // Reads the stored block (older layouts included); false leaves the record as it was.
    bool Load(DataFileContext* ctx);
    bool Save(DataFileContext* ctx) const;
    // True when every count, unit and index can size or index what it names (variable 1..34,
    // one or two series, samples within the capacity, the capacity within the chart's most)
    // and the axis limits and clip percent are numbers the dialogs accept.
    bool IsUsable() const;
};
static_assert(sizeof(CTimeStatData) == 712);
static_assert(offsetof(CTimeStatData, m_bGrid) == 4);
static_assert(offsetof(CTimeStatData, m_nLineMask) == 12);
static_assert(offsetof(CTimeStatData, m_bAutoY) == 24);
static_assert(offsetof(CTimeStatData, m_nRate) == 28);
static_assert(offsetof(CTimeStatData, m_nOldDuration) == 32);
static_assert(offsetof(CTimeStatData, m_bManual) == 36);
static_assert(offsetof(CTimeStatData, m_nSeriesCount) == 40);
static_assert(offsetof(CTimeStatData, m_nVariable) == 46);
static_assert(offsetof(CTimeStatData, m_crSeries) == 48);
static_assert(offsetof(CTimeStatData, m_szLabel) == 56);
static_assert(offsetof(CTimeStatData, m_nOldCapacity) == 568);
static_assert(offsetof(CTimeStatData, m_nOldSampleCount) == 570);
static_assert(offsetof(CTimeStatData, m_fXMin) == 572);
static_assert(offsetof(CTimeStatData, m_fYMax) == 584);
static_assert(offsetof(CTimeStatData, m_szFontName) == 588);
static_assert(offsetof(CTimeStatData, m_nFontSize) == 668);
static_assert(offsetof(CTimeStatData, m_bFontBold) == 672);
static_assert(offsetof(CTimeStatData, m_nSeriesMode) == 676);
static_assert(offsetof(CTimeStatData, m_fClipPercent) == 680);
static_assert(offsetof(CTimeStatData, m_dVersion) == 688);
static_assert(offsetof(CTimeStatData, m_nCapacity) == 696);
static_assert(offsetof(CTimeStatData, m_nSampleCount) == 700);
static_assert(offsetof(CTimeStatData, m_nDuration) == 704);

// The time statistics window's section read with no window: the view base's block, the
// record (the fields a shorter record lacks keep `current`'s, texts terminated) and the samples
// it counts, read whole. Nothing when a block is missing or damaged or the record cannot be
// used.
struct TimeStatSection {
    CZelkViewData base;
    CTimeStatData record;
    std::array<CChartSeries, 2> samples;
};
std::optional<TimeStatSection> ReadTimeStatSection(DataFileContext* ctx, const CZelkViewData& base,
                                                   const CTimeStatData& current);
// Writes the first `record.m_nSampleCount` samples of each of the record's series after the
// record block; false when a block cannot be written.
bool WriteTimeStatSamples(DataFileContext* ctx, const CTimeStatData& record, const std::array<CChartSeries, 2>& series);
