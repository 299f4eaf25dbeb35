#pragma once
// The energy calibration's arithmetic and its database file (*.pwr), apart from the document:
// the energy per count of an entry under the camera's present gain and exposure, the unit of
// an entry, and the database's archive layout (entry count, active index, then each entry
// behind its class record).
#include "document/energy/energycalibdata.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

enum : unsigned {
    IDS_ENERGY_UNIT_FIRST = 13550, // "J", "mJ", "µJ", "nJ", "pJ", "W", "mW", "µW", "nW", "pW"
    IDS_ENERGY_UNIT_LAST = 13559,
    IDS_ENERGY_NO_UNIT = 13660, // "-"
    IDS_PER_CM2 = 178,          // "/cm²"
    IDS_COUNTS_CAPTION = 79,    // " (cnt)"
    IDS_OPEN_PAREN = 179,       // " ("
    IDS_CLOSE_PAREN = 180,      // ")"
    IDS_COL_DESCRIPTOR = 157,
    IDS_COL_REF_ENERGY = 158,
    IDS_COL_DATE = 161,
    IDS_RECALIBRATE = 189,
};

namespace energycalib {

// Energy (in the entry's unit) per count for an entry made at its own gain and exposure, read
// at `gainDb` and an exposure of `exposureRaw` units of 0.02 ms. 0 for no entry, an entry
// without counts, an exposure of 0 or any result that is not a finite number.
float EnergyPerCount(const CEnergyCalibDataLS* entry, std::uint16_t gainDb, std::uint16_t exposureRaw);

// The exposure in milliseconds of a raw exposure, as entries store it.
inline float ExposureMs(std::uint16_t exposureRaw) { return float(exposureRaw) * 0.02f; }

// The string id of the entry's unit text (13550..13559), 13660 for no entry or another text.
std::uint16_t UnitId(const CEnergyCalibDataLS* entry);

// Entries that a new calibration replaces: the same descriptor, unit and energy.
bool SameCalibration(const CEnergyCalibDataLS& a, const CEnergyCalibDataLS& b);

// The text fields as the program shows them.
QString Descriptor(const CEnergyCalibDataLS& e);
QString Units(const CEnergyCalibDataLS& e);

// The database file's bytes for `entries` with `active` as the active index.
QByteArray WriteDatabase(const std::vector<CEnergyCalibDataLS>& entries, std::int16_t active);

enum class ReadResult { Read, Empty, BadFormat };

// Parses a database. Read: `entries` and `active` hold the file's content (the count was not
// negative, every entry was whole behind a class record of its class, and the active index
// lies in -1..n-1). Empty: a file of length 0, nothing changed. BadFormat: anything else,
// nothing changed.
ReadResult ReadDatabase(const QByteArray& bytes, std::vector<CEnergyCalibDataLS>* entries, std::int16_t* active);

} // namespace energycalib
