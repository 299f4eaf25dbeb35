#pragma once
// The rows of the beam statistics table: which rows the record and the document's analysis
// options give, in their fixed order, with each row's code, name, present value and number
// format. Building the list and taking a sample walk the same table, so a row's position is
// the same in both.
#include "views/beamstats/beamdatadata.h"

#include <QString>
#include <cstdint>
#include <vector>

class CZelkDoc;

// The three values the table reads from the open pointing window.
struct PointingValues {
    float fPosition[2] = {0.0f, 0.0f}; // µm, relative to the target's centre
    float fAngle = 0.0f;               // mrad
    float fRadius = 0.0f;              // µm
};

struct BeamRow {
    int nCode = 0;   // 1..46: what the row shows; the two rows of a pair share it
    QString strName; // empty unless names were asked for
    float fValue = 0.0f;
    int nFormat = 0; // format row 0..3
};

// String ids of the table's texts; a horizontal/vertical pair is followed by its major/minor
// pair (id + 0 Horiz, + 1 Vert, + 2 Major, + 3 Minor).
enum : unsigned {
    IDS_BD_PARAMETER = 13700,
    IDS_BD_COLUMN_FIRST = 13701, // Value .. Max Limit
    IDS_BD_WIDTH_ONE = 13710,
    IDS_BD_WIDTH_PAIR = 13711,
    IDS_BD_SIGMA_PAIR = 13715,
    IDS_BD_RATIO = 13719,
    IDS_BD_SIGMA_RATIO = 13720,
    IDS_BD_ROTATION = 13721,
    IDS_BD_ELLIPTICITY = 13722,
    IDS_BD_ECCENTRICITY = 13723,
    IDS_BD_CENTROID = 13724,  // Horiz, Vert only
    IDS_BD_CENTROID2 = 13726, // Horiz, Vert only
    IDS_BD_PEAK = 13728,      // Horiz, Vert only
    IDS_BD_IRRADIANCE = 13730,
    IDS_BD_TOTAL_ENERGY = 13731,
    IDS_BD_FLATTOP_FIRST = 13732, // Min, Max, Mean, Flatness, Uniformity
    IDS_BD_ROI_ENERGY = 13737,
    IDS_BD_ROI_PERCENT = 13738,
    IDS_BD_GAUSS = 13739,
    IDS_BD_POINTING_POS = 13743,   // Horiz, Vert only
    IDS_BD_POINTING_ANGLE = 13745, // mrad, deg
    IDS_BD_POINTING_RADIUS = 13747,
    IDS_BD_SPOT_SUFFIX = 13748,
    IDS_BD_WAIST_FIT = 13750,
    IDS_BD_M2 = 13754,
    IDS_BD_BPP = 13758,
    IDS_BD_MM_DEG = 13762,
    IDS_BD_MM_MRAD = 13763,
    IDS_BD_WAIST = 13764,
    IDS_BD_WAIST_LOCATION = 13768,
    IDS_BD_FAR_DIVERGENCE = 13772,
    IDS_BD_RAYLEIGH = 13776,
    IDS_BD_ASTIGMATISM = 13780,
    IDS_BD_WAIST_ASYMMETRY = 13781,
    IDS_BD_DIV_ASYMMETRY = 13782,
};

// The rows for `rec` under the document's present options. `pointing` is null when the
// pointing rows are not to be shown. With `names` false the names stay empty (a sample needs
// only the values).
std::vector<BeamRow> BeamRows(CZelkDoc& doc, const CBeamDataData& rec, const PointingValues* pointing, bool names);

// The format row of the rows measured in pixels, from the pixel size in µm.
int PixelFormatRow(float pixelSizeUm);

// printf formats by format row and column (Value, Mean, Min, Max, Std Dev, Min Limit, Max Limit).
const char* CellFormat(int formatRow, int column);
