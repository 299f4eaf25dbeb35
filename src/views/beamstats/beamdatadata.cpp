/*
 * Supplies the beam statistics settings record's defaults, its as-written form, its check on
 * records read from a file and the NUL ends of its text fields. The constructor zeroes the whole
 * object before setting defaults, so copies and the CRC see defined bytes. Stored() resets the
 * reserved fields before writing, IsUsable() screens a record after reading, and Terminate()
 * closes its strings.
 */
#include "views/beamstats/beamdatadata.h"

#include <cstring>

CBeamDataData::CBeamDataData() {
    // Every byte is defined, the reserved ones included: the record is stored and its CRC
    // taken as it lies in memory.
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    // The defaults are 800 tenths (80.0 %) of user clip, 10 updates per unit with the unit left at
    // 0 (per second) by the zeroing, both counts 10, only the Value column (bit 0), Continuous
    // statistics, no log and delimiter 4 (comma).
    m_nUserClip = 800;
    m_nRateCount = 10;
    m_nRollingCount = 10;
    m_nFiniteCount = 10;
    m_dwColumns = 1;
    m_nStatMode = STAT_CONTINUOUS;
    m_nLogOutput = LOG_NONE;
    m_nLogDelimiter = 4;
    std::strcpy(m_szLogPort, "COM1");
    for (auto& w : m_nOldColumnWidth) w = 125;
    m_lfFont.lfHeight = -13;
    m_lfFont.lfWeight = 400;
    m_lfFont.lfOutPrecision = 1;
    m_lfFont.lfClipPrecision = 2;
    m_lfFont.lfQuality = 1;
    std::strcpy(m_lfFont.lfFaceName, "MS Sans Serif");
    m_nReserved460 = 900;
    m_nUserRatio = 800;
    m_nReserved482 = 900;
    // Column 0 is the parameter column at 150 pixels; columns 1 to 20 are value columns at 60
    // pixels each.
    m_nColumnWidth[0] = BEAM_NAME_COLUMN_WIDTH;
    for (int i = 1; i < BEAM_COLUMN_WIDTHS; ++i) m_nColumnWidth[i] = BEAM_VALUE_COLUMN_WIDTH;
}

// Works on a copy, so the live record keeps whatever its reserved fields hold.
CBeamDataData CBeamDataData::Stored() const {
    CBeamDataData r = *this;
    r.m_nReserved6 = 0;
    r.m_nReserved460 = 900;
    r.m_nReserved482 = 900;
    std::memset(r.m_reserved462, 0, sizeof r.m_reserved462);
    std::memset(r.m_reserved522, 0, sizeof r.m_reserved522);
    std::memset(r.m_reserved620, 0, sizeof r.m_reserved620);
    std::memset(r.m_reserved636, 0, sizeof r.m_reserved636);
    std::memset(r.m_reserved652, 0, sizeof r.m_reserved652);
    r.m_dReserved528 = r.m_dReserved624 = r.m_dReserved640 = r.m_dReserved656 = 0.0;
    return r;
}

bool CBeamDataData::IsUsable() const {
    return m_nRateUnit <= 2 && m_nStatMode >= STAT_CONTINUOUS && m_nStatMode <= STAT_FINITE && m_nRollingCount >= 1 &&
           m_nRollingCount <= 100 && m_nFiniteCount <= 16383 && m_nLogOutput >= LOG_NONE && m_nLogOutput <= LOG_PORT &&
           m_nLogDelimiter >= 0 && m_nLogDelimiter <= 5;
}

void CBeamDataData::Terminate() {
    // Each array's last byte becomes the NUL; text that already ends earlier is unchanged.
    m_szLogFile[sizeof m_szLogFile - 1] = '\0';
    m_szLogPort[sizeof m_szLogPort - 1] = '\0';
    m_szSerial[sizeof m_szSerial - 1] = '\0';
    m_lfFont.lfFaceName[sizeof m_lfFont.lfFaceName - 1] = '\0';
}
