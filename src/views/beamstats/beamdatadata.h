#pragma once
// The beam statistics window's settings record, one CRC block in its data-file section
// (712 bytes): the rows chosen, the statistics mode and counts, the columns shown, the log's
// settings, the table font, the column widths and the pass/fail outputs.
#include "framework/datacrc16.h"

#include <cstddef>
#include <cstdint>

// A font as the record stores it (60 bytes).
struct LOGFONT {
    std::int32_t lfHeight;
    std::int32_t lfWidth;
    std::int32_t lfEscapement;
    std::int32_t lfOrientation;
    std::int32_t lfWeight;
    std::uint8_t lfItalic;
    std::uint8_t lfUnderline;
    std::uint8_t lfStrikeOut;
    std::uint8_t lfCharSet;
    std::uint8_t lfOutPrecision;
    std::uint8_t lfClipPrecision;
    std::uint8_t lfQuality;
    std::uint8_t lfPitchAndFamily;
    char lfFaceName[32]; // Windows-1252
};
static_assert(sizeof(LOGFONT) == 60);

enum : int { STAT_CONTINUOUS = 1, STAT_ROLLING = 2, STAT_FINITE = 3 };
enum : int { LOG_NONE = 1, LOG_FILE = 2, LOG_PORT = 3 };
enum : int { BEAM_ROWS = 500, BEAM_COLUMNS = 7, BEAM_COLUMN_WIDTHS = 21, BEAM_OUTPUTS = 8 };
// The default widths of the parameter column and of each value column, in pixels.
enum : int { BEAM_NAME_COLUMN_WIDTH = 150, BEAM_VALUE_COLUMN_WIDTH = 60 };

struct CBeamDataData : CDataCrc16 {
    CBeamDataData();
    std::uint16_t m_nUserClip;      // tenths of a percent
    std::uint16_t m_nRateUnit;      // 0 per second, 1 per minute, 2 per hour
    std::uint16_t m_nRateCount;     // updates per unit
    std::uint16_t m_nReserved6;     // 0
    std::uint32_t m_nSamples;       // samples since the last reset
    std::uint16_t m_nRollingCount;  // N of the Rolling mode
    std::uint16_t m_nFiniteCount;   // N of the Finite mode
    std::uint32_t m_dwWidthRows;    // bits 0..3 the four levels, bit 4 the user level
    std::uint32_t m_dwEllipticRows; // rotation, ellipticity, eccentricity
    std::uint32_t m_dwFlatTopRows;  // min, max, mean, flatness, uniformity, energy in ROI, energy %
    std::uint32_t m_dwColumns;      // Value, Mean, Min, Max, Std Dev, Min Limit, Max Limit
    std::int32_t m_bCentroidRows;
    std::int32_t m_bPeakRows;
    std::int32_t m_bIrradianceRow;
    std::int32_t m_bDivergenceRows;
    std::int32_t m_bGaussRows;
    std::int32_t m_nStatMode;     // STAT_*
    std::int32_t m_nLogOutput;    // LOG_*
    std::int32_t m_nLogDelimiter; // 1 line end, 2 tab, 3 semicolon, 4 comma, 5 blank
    char m_szLogFile[256];        // Windows-1252
    char m_szLogPort[16];         // Windows-1252
    std::int32_t m_bLogTime;
    std::int32_t m_bLogDate;
    std::int32_t m_bLogSerial;
    char m_szSerial[16]; // Windows-1252
    std::uint32_t m_nOldColumnWidth[6];
    LOGFONT m_lfFont;
    std::uint32_t m_dwPointingRows; // position, angle, radius
    std::int32_t m_bPointingView;   // a pointing view was open at the last check
    std::int32_t m_bTotalEnergyRow;
    std::uint16_t m_nReserved460; // 900
    std::uint8_t m_reserved462[18];
    std::uint16_t m_nUserRatio;   // tenths of a percent
    std::uint16_t m_nReserved482; // 900
    std::uint16_t m_wOutputMask;  // bit j: output j+1 is assigned
    std::uint16_t m_wOutputWord;  // the last pass/fail word
    std::int32_t m_nOutputRow[8]; // ordinal of each output's row among the rows with limits
    std::uint16_t m_wOutputLevel; // bit j: output j+1 is high when its row passes
    std::uint8_t m_reserved522[6];
    double m_dReserved528;
    std::uint32_t m_nColumnWidth[21]; // by column position; the low 16 bits are applied
    std::uint8_t m_reserved620[4];
    double m_dReserved624;
    std::int32_t m_bCentroid2Rows;
    std::uint8_t m_reserved636[4];
    double m_dReserved640;
    std::uint32_t m_dwRatioRows; // bit 0 first level, bit 2 50 %, bit 4 user ratio level
    std::uint8_t m_reserved652[4];
    double m_dReserved656;
    std::int32_t m_bM2Rows;
    std::int32_t m_bWaistWidthRows;
    std::int32_t m_bWaistLocationRows;
    std::int32_t m_bFarDivergenceRows;
    std::int32_t m_bRayleighRows;
    std::int32_t m_bAstigmatismRow;
    std::int32_t m_bWaistAsymmetryRow;
    std::int32_t m_bDivergenceAsymmetryRow;
    std::int32_t m_bBppRows;
    std::int32_t m_nLoadMark;   // -1 while a record is read; a record without the field leaves it
    std::uint32_t m_dwSpotMask; // spots whose width rows are shown: bit i = spot i+1
    std::int32_t m_bWaistFitRows;

    // The record as it is written: reserved fields with their fixed values.
    CBeamDataData Stored() const;
    // A record read from a file is used only when its rate unit, statistics mode, counts, log
    // output and delimiter lie within what the window can index and allocate (a Rolling count
    // sizes 500 rings: 1..100).
    bool IsUsable() const;
    // The character fields of a record read from a file end in a NUL.
    void Terminate();
};

static_assert(sizeof(CBeamDataData) == 712);
#define VANTREL_BEAMDATA_AT(field, offset) static_assert(offsetof(CBeamDataData, field) == (offset))
VANTREL_BEAMDATA_AT(m_nUserClip, 0);
VANTREL_BEAMDATA_AT(m_nRateUnit, 2);
VANTREL_BEAMDATA_AT(m_nRateCount, 4);
VANTREL_BEAMDATA_AT(m_nSamples, 8);
VANTREL_BEAMDATA_AT(m_nRollingCount, 12);
VANTREL_BEAMDATA_AT(m_nFiniteCount, 14);
VANTREL_BEAMDATA_AT(m_dwWidthRows, 16);
VANTREL_BEAMDATA_AT(m_dwEllipticRows, 20);
VANTREL_BEAMDATA_AT(m_dwFlatTopRows, 24);
VANTREL_BEAMDATA_AT(m_dwColumns, 28);
VANTREL_BEAMDATA_AT(m_bCentroidRows, 32);
VANTREL_BEAMDATA_AT(m_bPeakRows, 36);
VANTREL_BEAMDATA_AT(m_bIrradianceRow, 40);
VANTREL_BEAMDATA_AT(m_bDivergenceRows, 44);
VANTREL_BEAMDATA_AT(m_bGaussRows, 48);
VANTREL_BEAMDATA_AT(m_nStatMode, 52);
VANTREL_BEAMDATA_AT(m_nLogOutput, 56);
VANTREL_BEAMDATA_AT(m_nLogDelimiter, 60);
VANTREL_BEAMDATA_AT(m_szLogFile, 64);
VANTREL_BEAMDATA_AT(m_szLogPort, 320);
VANTREL_BEAMDATA_AT(m_bLogTime, 336);
VANTREL_BEAMDATA_AT(m_bLogDate, 340);
VANTREL_BEAMDATA_AT(m_bLogSerial, 344);
VANTREL_BEAMDATA_AT(m_szSerial, 348);
VANTREL_BEAMDATA_AT(m_nOldColumnWidth, 364);
VANTREL_BEAMDATA_AT(m_lfFont, 388);
VANTREL_BEAMDATA_AT(m_dwPointingRows, 448);
VANTREL_BEAMDATA_AT(m_bPointingView, 452);
VANTREL_BEAMDATA_AT(m_bTotalEnergyRow, 456);
VANTREL_BEAMDATA_AT(m_nReserved460, 460);
VANTREL_BEAMDATA_AT(m_nUserRatio, 480);
VANTREL_BEAMDATA_AT(m_wOutputMask, 484);
VANTREL_BEAMDATA_AT(m_wOutputWord, 486);
VANTREL_BEAMDATA_AT(m_nOutputRow, 488);
VANTREL_BEAMDATA_AT(m_wOutputLevel, 520);
VANTREL_BEAMDATA_AT(m_dReserved528, 528);
VANTREL_BEAMDATA_AT(m_nColumnWidth, 536);
VANTREL_BEAMDATA_AT(m_dReserved624, 624);
VANTREL_BEAMDATA_AT(m_bCentroid2Rows, 632);
VANTREL_BEAMDATA_AT(m_dReserved640, 640);
VANTREL_BEAMDATA_AT(m_dwRatioRows, 648);
VANTREL_BEAMDATA_AT(m_dReserved656, 656);
VANTREL_BEAMDATA_AT(m_bM2Rows, 664);
VANTREL_BEAMDATA_AT(m_bWaistWidthRows, 668);
VANTREL_BEAMDATA_AT(m_bWaistLocationRows, 672);
VANTREL_BEAMDATA_AT(m_bFarDivergenceRows, 676);
VANTREL_BEAMDATA_AT(m_bRayleighRows, 680);
VANTREL_BEAMDATA_AT(m_bAstigmatismRow, 684);
VANTREL_BEAMDATA_AT(m_bWaistAsymmetryRow, 688);
VANTREL_BEAMDATA_AT(m_bDivergenceAsymmetryRow, 692);
VANTREL_BEAMDATA_AT(m_bBppRows, 696);
VANTREL_BEAMDATA_AT(m_nLoadMark, 700);
VANTREL_BEAMDATA_AT(m_dwSpotMask, 704);
VANTREL_BEAMDATA_AT(m_bWaistFitRows, 708);
#undef VANTREL_BEAMDATA_AT
