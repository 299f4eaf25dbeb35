/*
 * Builds an entry from a file's 320-byte block, and checks the entry's numbers against the ranges
 * the calibration dialog accepts.
 */
#include "document/energy/energycalibdata.h"

#include <cstring>

CEnergyCalibDataLS CEnergyCalibDataLS::FromBlock(const unsigned char (&block)[320]) {
    CEnergyCalibDataLS e;
    // The block is copied whole as the entry's memory image; the texts are then terminated and the
    // padding zeroed.
    std::memcpy(static_cast<void*>(&e), block, sizeof e);
    e.m_nHeader = 0;
    e.m_szDescriptor[sizeof e.m_szDescriptor - 1] = '\0';
    e.m_szUnits[sizeof e.m_szUnits - 1] = '\0';
    std::memset(e.m_pad261, 0, sizeof e.m_pad261);
    std::memset(e.m_pad285, 0, sizeof e.m_pad285);
    std::memset(e.m_pad310, 0, sizeof e.m_pad310);
    std::memset(e.m_pad316, 0, sizeof e.m_pad316);
    return e;
}

bool CEnergyCalibDataLS::HasUsableNumbers() const {
    const auto within = [](double v, double lo, double hi) { return v >= lo && v <= hi; };
    return (m_fEnergy == 0.0f || within(m_fEnergy, 1.0, 1000.0)) && within(m_fExposure, 0.0, 2000.0) &&
           within(m_dtDate, -657434.0, 2958465.0);
}
