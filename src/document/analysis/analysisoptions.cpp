/*
 * Maps between the settings record and the Data Analysis dialog's options, and turns a measured
 * width into a divergence and its row label. The clip level travels as a key in tenths of a
 * percent that counts the energy left outside for the encircled-energy method. DivergenceClipKey
 * builds that key, while OptionsFromRecord and DivergenceLabel decode it. ApplyOptions reports
 * which view-relevant fields changed.
 */
#include "document/analysis/analysisoptions.h"

#include "framework/numerics.h"
#include "framework/updatecodes.h"
#include "document/vantreldocdata.h"
#include "platform/core/stringtable.h"

#include <algorithm>
#include <cmath>

using vantrel::LoadString;

// ---- record <-> options ----

AnalysisOptions OptionsFromRecord(const CVantrelDocLSData& data) {
    AnalysisOptions o;
    o.nIsoMethod = data.m_nIsoMethod;
    o.nGaussFit = data.m_nGaussFit;
    o.bElliptic = data.m_bElliptic != 0;
    o.bFlatTop = data.m_bFlatTop != 0;
    o.fFlatTopPercent = data.m_fFlatTopThreshold * 100.0f;
    o.bEnergy = data.m_bEnergy != 0;
    o.nDivMethod = data.m_nDivMethod;
    o.fFocalLength = data.m_fFocalLength;
    o.fDistance = data.m_fDistance;
    // The record keeps the clip level as a key in tenths of a percent. Under encircled energy it
    // counts from the outside, so key 135 reads as 86.5 % there and as 13.5 % for the other
    // methods.
    o.fClipPercent = data.m_nIsoMethod == ISO_ENCIRCLED ? float(1000 - int(data.m_nDivClip)) / 10.0f
                                                        : float(data.m_nDivClip) / 10.0f;
    o.bPropagation = data.m_bRuduRovpagation != 0;
    o.bWeighting = data.m_nFitWeighting != 0;
    return o;
}

std::uint16_t DivergenceClipKey(int nIsoMethod, float fClipPercent) {
    // The cast truncates toward zero: 13.55 % gives key 135, and 86.5 % under encircled energy
    // gives 865, then 1000 - 865 = 135.
    int key = static_cast<int>(fClipPercent * 10.0f);
    if (nIsoMethod == ISO_ENCIRCLED) key = 1000 - key;
    // 0 % or 100 % would name a level no width can be measured at.
    return static_cast<std::uint16_t>(std::clamp(key, 1, 999));
}

unsigned ApplyOptions(CVantrelDocLSData& data, const AnalysisOptions& o) {
    unsigned flags = 0;
    // Sets a flag only when the stored value differs, so reapplying unchanged options returns 0.
    // The threshold, clip key, focal length and distance are written without a flag.
    const auto store = [&flags](std::int32_t& field, std::int32_t value, unsigned flag) {
        if (field != value) flags |= flag;
        field = value;
    };
    store(data.m_nIsoMethod, o.nIsoMethod, ACF_ISOMETHOD);
    store(data.m_nGaussFit, o.nGaussFit, ACF_GAUSSFIT);
    store(data.m_bElliptic, o.bElliptic ? 1 : 0, ACF_ELLIPTIC);
    store(data.m_bFlatTop, o.bFlatTop ? 1 : 0, ACF_FLATTOP);
    data.m_fFlatTopThreshold = o.fFlatTopPercent / 100.0f;
    store(data.m_bEnergy, o.bEnergy ? 1 : 0, ACF_ENERGY);
    // The key uses the new ISO method: 86.5 % stores 135 under encircled energy but 865 under any
    // other method.
    data.m_nDivClip = DivergenceClipKey(o.nIsoMethod, o.fClipPercent);
    store(data.m_nDivMethod, o.nDivMethod, ACF_DIVERGENCE);
    data.m_fFocalLength = o.fFocalLength;
    data.m_fDistance = o.fDistance;
    return flags;
}

// ---- divergence ----

float DivergenceOfWidth(int nMethod, float w, float fFocalLength, float fDistance, int nAngleUnits) {
    float rad = 0.0f;
    switch (nMethod) {
    case DIV_LENS:
        // Width in µm over focal length in mm, divided by 1000, gives radians: 1000 µm at 100 mm
        // is 0.01 rad, returned as 10 mrad. The 0.0001 guard leaves 0 for a zero or negative
        // value.
        if (fFocalLength > 0.0001f) rad = w / fFocalLength / 1000.0f;
        break;
    case DIV_POINT:
        if (fDistance > 0.0001f) rad = 2.0f * CalcAngle(w * 0.5f, fDistance * 1000.0f);
        break;
    case DIV_NA:
        if (fDistance > 0.0001f) rad = std::sin(CalcAngle(w * 0.5f, fDistance * 1000.0f));
        break;
    default: break;
    }
    return rad * (nAngleUnits == ANGLE_DEG ? 57.295776f : 1000.0f);
}

QString DivergenceLabel(int nIsoMethod, bool bElliptic, int nDivMethod, int nAngleUnits, std::uint16_t nKey,
                        int nAxis) {
    unsigned id;
    float percent;
    if (nIsoMethod == ISO_ENCIRCLED) {
        id = IDS_DIVERGENCE_ENERGY;
        // Decodes the key as OptionsFromRecord does. Axis 0 picks the major or horizontal label,
        // and any other axis picks the minor or vertical one.
        percent = float(1000 - int(nKey)) / 10.0f;
    } else {
        id = bElliptic ? (nAxis == 0 ? IDS_DIVERGENCE_MAJOR : IDS_DIVERGENCE_MINOR)
                       : (nAxis == 0 ? IDS_DIVERGENCE_HORIZ : IDS_DIVERGENCE_VERT);
        percent = float(nKey) / 10.0f;
    }
    QString text = vantrel::FormatString(id, "f", double(percent));
    // The numerical aperture is a plain number.
    if (nDivMethod != DIV_NA) text += LoadString(nAngleUnits == ANGLE_DEG ? IDS_ANGLE_DEG : IDS_ANGLE_MRAD);
    return text;
}
