#pragma once
// One energy-calibration entry as the data files store it: a 320-byte block whose image is the
// entry's memory layout. The first word and the padding carry no value; a reader takes each
// field from its offset.
#include <cstddef>
#include <cstdint>
#include <type_traits>

struct CEnergyCalibDataLS {
    std::uint32_t m_nHeader = 0;   // carries no data; written as 0
    char m_szDescriptor[257] = {}; // Windows-1252, NUL-terminated
    std::uint8_t m_pad261[3] = {};
    float m_fEnergy = 0.0f;  // in m_szUnits
    char m_szUnits[17] = {}; // Windows-1252, NUL-terminated
    std::uint8_t m_pad285[3] = {};
    std::int64_t m_nTotalCounts = 0; // counts of the beam area at calibration
    double m_dtDate = 0.0;           // OLE date
    std::int32_t m_dtDateStatus = 0; // 0 valid, 1 invalid, 2 null
    std::uint16_t m_nGain = 0;       // dB
    std::uint8_t m_pad310[2] = {};
    float m_fExposure = 0.0f; // ms
    std::uint8_t m_pad316[4] = {};

    // The entry of a block read from a file: both texts terminated, the words that carry no
    // value zeroed.
    static CEnergyCalibDataLS FromBlock(const unsigned char (&block)[320]);

    // True when the numbers the energy per count is computed from are those the calibration
    // dialog accepts: an energy of 1..1000 (or 0, what an entry of an older database without
    // its numbers holds), an exposure of 0..2000 ms (the camera's longest is 1310.7 ms) and a
    // date from the year 100 to 9999. A file's entry without them is refused.
    bool HasUsableNumbers() const;
};

static_assert(sizeof(CEnergyCalibDataLS) == 320);
static_assert(std::is_standard_layout_v<CEnergyCalibDataLS>);
static_assert(std::is_trivially_copyable_v<CEnergyCalibDataLS>);
static_assert(offsetof(CEnergyCalibDataLS, m_szDescriptor) == 4);
static_assert(offsetof(CEnergyCalibDataLS, m_fEnergy) == 264);
static_assert(offsetof(CEnergyCalibDataLS, m_szUnits) == 268);
static_assert(offsetof(CEnergyCalibDataLS, m_nTotalCounts) == 288);
static_assert(offsetof(CEnergyCalibDataLS, m_dtDate) == 296);
static_assert(offsetof(CEnergyCalibDataLS, m_dtDateStatus) == 304);
static_assert(offsetof(CEnergyCalibDataLS, m_nGain) == 308);
static_assert(offsetof(CEnergyCalibDataLS, m_fExposure) == 312);
