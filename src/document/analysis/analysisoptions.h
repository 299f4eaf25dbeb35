#pragma once
// The analysis options: how the Data Analysis dialog's values reach the settings record (with
// the flags of what changed for the views), the divergence of a measured width and its row label,
// and the angle units. The dialogs themselves are in analysisoptionsdlg.h.
#include <QString>
#include <cstdint>

class CVantrelDocLSData;

enum : unsigned {
    ID_DATA_ANALYSIS = 33190,
    ID_MAGNIFICATION_FACTOR = 33191,
    ID_ANGLE_MRAD = 33192,
    ID_ANGLE_DEG = 33193,

    IDD_DATA_ANALYSIS = 336,
    IDD_MAGNIFICATION_FACTOR = 366,

    IDC_ISO_SLIT = 1714,
    IDC_ISO_ENERGY = 1715,
    IDC_ISO_4SIGMA = 1716,
    IDC_ELLIPTIC = 1717,
    IDC_FLATTOP = 1720,
    IDC_FLATTOP_THRESHOLD = 1721,
    IDC_FLATTOP_THRESHOLD_LABEL = 1722,
    IDC_PROPAGATION = 1725,
    IDC_GAUSSFIT = 1890,
    IDC_DIV_OFF = 1897,
    IDC_DIV_LENS = 1899,
    IDC_DIV_POINT = 1901,
    IDC_DIV_NA = 1903,
    IDC_DIV_PARAM = 1905,
    IDC_DIV_CLIP = 1907,
    IDC_DIV_PARAM_LABEL = 1909,
    IDC_DIV_CLIP_LABEL = 1911,
    IDC_ENERGY = 1956,
    IDC_WEIGHTING = 2113,

    IDS_ANGLE_DEG = 77,
    IDS_ANGLE_MRAD = 78,
    IDS_DIVERGENCE_HORIZ = 13010,
    IDS_DIVERGENCE_VERT = 13011,
    IDS_DIVERGENCE_ENERGY = 13031,
    IDS_DIVERGENCE_MAJOR = 13032,
    IDS_DIVERGENCE_MINOR = 13033,
    IDS_FOCAL_LENGTH = 13500,
    IDS_POINT_DISTANCE = 13501,
    IDS_CLIPLEVEL = 13530,
    IDS_ENERGY_PERCENT = 13531,
};

enum : int {
    DIV_OFF = 0,
    DIV_LENS = 1,
    DIV_POINT = 2,
    DIV_NA = 3,
    ANGLE_MRAD = 0,
    ANGLE_DEG = 1,
    DIV_CLIP_OWNER = 2, // owner of the divergence clip level in the clip-level registry
};

// What the Data Analysis dialog edits, in the dialog's units (percent).
struct AnalysisOptions {
    int nIsoMethod = 3;
    int nGaussFit = 0;
    bool bElliptic = false;
    bool bFlatTop = false;
    float fFlatTopPercent = 0.0f;
    bool bEnergy = false;
    int nDivMethod = 0;
    float fFocalLength = 0.0f; // mm
    float fDistance = 0.0f;    // mm
    float fClipPercent = 0.0f;
    bool bPropagation = false;
    bool bWeighting = true;
};

// The dialog's values for the record's settings.
AnalysisOptions OptionsFromRecord(const CVantrelDocLSData& data);
// The divergence clip-level key for a percent: tenths of a percent of the width, or of the
// energy left outside for the encircled-energy method. Kept within the keys the clip-level
// registry can measure (1..999).
std::uint16_t DivergenceClipKey(int nIsoMethod, float fClipPercent);
// Stores every option but beam-propagation mode and the fit weighting into `data` and returns
// the ACF_ flags of the options the views show that changed.
unsigned ApplyOptions(CVantrelDocLSData& data, const AnalysisOptions& options);

// The divergence of a beam of clip width `fWidthUm` by method, in milliradians or degrees;
// 0 when the method is off or the lens or distance is (near) zero.
float DivergenceOfWidth(int nMethod, float fWidthUm, float fFocalLength, float fDistance, int nAngleUnits);
// The result-row label of the divergence, e.g. "86.5% Divergence (mrad)".
QString DivergenceLabel(int nIsoMethod, bool bElliptic, int nDivMethod, int nAngleUnits, std::uint16_t nKey, int nAxis);
