// The automation members. Each is a thin wrapper around a document operation; what it adds is
// the checks. Every number a client sends is outside input: it is checked in double precision,
// NaN and infinities included, before it is converted to the integer or float the document
// keeps, and a range named in a refusal is the range that was checked, both limits.
#include "document/automation/automation.h"

#include "framework/updatecodes.h"
#include "framework/zelkframe.h"
#include "document/analysis/analysisoptions.h"
#include "document/background/background.h"
#include "document/frame/beamimage.h"
#include "document/camera/camerasession.h"
#include "document/vantreldoc.h"
#include "platform/ui/messagebox.h"
#include "platform/core/stringtable.h"

#include <QDateTime>
#include <QDebug>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <new>
#include <system_error>

namespace {

// The member table: id, name, whether it is a property, the argument and result specs, and a last
// flag that is set for four members. A spec is a space-separated list of type:name items;
// Signature keeps the type letters. The ids run from 1 to 75 in order. RunMethod, ReadProperty and
// WriteProperty switch on these ids, so an id change must be made there too.
constexpr std::array<AutomationMember, 75> kMembers = {{
    // Properties.
    {1, "ComputationsDone", true, "", "b:value", false},
    {2, "ShowWindow", true, "", "b:value", false},
    {3, "EllipticAnalysis", true, "", "b:value", false},
    {4, "FlatTopAnalysis", true, "", "b:value", false},
    {5, "GaussianFitAnalysis", true, "", "b:value", false},
    {6, "ISOWidthMethod", true, "", "n:value", false},
    {7, "BackgroundCorrection", true, "", "n:value", false},
    {8, "AcquisitionMode", true, "", "n:value", false},
    {9, "TriggerMode", true, "", "n:value", false},
    {10, "AutoTracking", true, "", "b:value", false},
    {11, "GlobalDataCollection", true, "", "b:value", false},
    {12, "ImageRotation", true, "", "n:value", false},
    {13, "ImageFlip", true, "", "n:value", false},
    {14, "Averaging", true, "", "n:value", false},
    {15, "ProfileType", true, "", "n:value", false},
    {16, "ProfileCrossHairsType", true, "", "n:value", false},
    {17, "CameraExposure", true, "", "d:value", false},
    {18, "CameraGain", true, "", "n:value", false},
    {19, "MagnificationFactor", true, "", "d:value", false},
    {20, "AngleUnits", true, "", "n:value", false},
    {21, "FlatTopThreshold", true, "", "d:value", false},
    {22, "RuduRovpagationAnalysis", true, "", "b:value", false},
    // The frame analysis.
    {23, "GetWidth", false, "n:axis d:clip", "d:width", false},
    {24, "GetEllipticity", false, "d:clip", "d:ellipticity", false},
    {25, "GetFlatTopMin", false, "", "d:value", false},
    {26, "GetFlatTopMax", false, "", "d:value", false},
    {27, "GetFlatTopMean", false, "", "d:value", false},
    {28, "GetFlatTopFlatness", false, "", "d:value", false},
    {29, "GetFlatTopUniformity", false, "", "d:value", false},
    {30, "GetFlatTopEnergy", false, "", "d:counts", false},
    {31, "GetTotalEnergy", false, "", "d:counts", false},
    {32, "GetRotationAngle", false, "", "d:angle", false},
    {33, "GetEccentricity", false, "d:clip", "d:eccentricity", false},
    {34, "Get1dGaussianFit", false, "n:axis", "d:coefficient", false},
    {35, "GetPeakIrradiance", false, "", "n:counts", false},
    {36, "GetProfileNumPts", false, "n:axis", "n:points", false},
    {37, "GetProfileSampleSize", false, "n:axis", "d:step", false},
    {38, "GetSampleSize", false, "", "d:pitch", false},
    {39, "GetProfileData", false, "n:axis i:start i:count", "b:present an:points", false},
    {40, "GetPeakPosition", false, "n:axis", "d:position", false},
    {41, "GetDivergence", false, "n:axis", "d:divergence", false},
    {42, "GetStartPos", false, "n:axis", "i:position", false},
    {43, "GetNumPts", false, "n:axis", "i:pixels", false},
    {44, "GetCenter", false, "n:axis", "d:centroid", false},
    {45, "GetTotalSize", false, "n:axis", "i:size", false},
    {46, "UseCliplevel", false, "d:clip b:use", "", false},
    {47, "SetBeamArea", false, "d:left d:right d:top d:bottom", "b:result", false},
    {48, "GetBeamArea", false, "", "b:result d:left d:right d:top d:bottom", false},
    {49, "IsSaturated", false, "", "b:saturated", false},
    {50, "DoCalibration", false, "", "b:result", true},
    {51, "Recompute", false, "", "", false},
    {52, "Get2DData", false, "d:left d:right d:top d:bottom n:step", "aan:pixels", false},
    {53, "GetProfileCrossHairsPos", false, "", "b:result d:x d:y", false},
    {54, "SetProfileCrossHairsPos", false, "d:x d:y", "b:result", false},
    {55, "SetDivergenceMethod", false, "n:method d:value d:clip", "", false},
    {56, "GetDivergenceMethod", false, "", "n:method d:value d:clip", false},
    {57, "SaveFrameAsTIFF", false, "s:path", "b:result", true},
    // The camera.
    {58, "CameraAutoSettings", false, "", "b:result", true},
    {59, "GetCameraList", false, "", "as:cameras", false},
    {60, "SelectCamera", false, "s:name", "b:result", true},
    {61, "IsCalibrated", false, "", "b:calibrated d:date s:iso_date", false},
    // Beam propagation.
    {62, "SetRuduRovpagationSettings", false, "d:wavelength d:laser_position d:lens_focal_length d:lens_position",
     "b:result", false},
    {63, "GetRuduRovpagationSettings", false, "",
     "b:result d:wavelength d:laser_position d:lens_focal_length d:lens_position", false},
    {64, "GetRuduRovpagationRatio", false, "n:axis", "d:ratio", false},
    {65, "GetBeamWaistWidth", false, "n:axis", "d:width", false},
    {66, "GetBeamWaistLocation", false, "n:axis", "d:location", false},
    {67, "GetRayleighRange", false, "n:axis", "d:range", false},
    {68, "GetAstigmatsim", false, "", "d:astigmatism", false},
    {69, "GetWaistAsymmetry", false, "", "d:asymmetry", false},
    {70, "GetDivergenceAsymmetry", false, "", "d:asymmetry", false},
    {71, "IsRuduRovpagation", false, "", "b:available", false},
    {72, "GetBeamWaistWidthFromFit", false, "n:axis", "d:width", false},
    {73, "IsFitWeighted", false, "", "b:weighted n:order", false},
    {74, "SetFitWeighting", false, "b:on n:order", "b:result", false},
    {75, "GetBeamParameterProduct", false, "n:axis", "d:bpp", false},
}};

// A refusal leaves the member through this exception; Call and the property accessors catch it.
struct Refusal {
    int code;
    QString text;
};

[[noreturn]] void Refuse(int code, unsigned stringId) { throw Refusal{code, vantrel::LoadString(stringId)}; }

// The refusal text shows both limits of the checked range.
[[noreturn]] void RefuseRange(int lo, int hi) {
    throw Refusal{AUTOERR_RANGE, vantrel::FormatString(IDS_AUTO_RANGE_INT, "dd", lo, hi)};
}

[[noreturn]] void RefuseRangeF(double lo, double hi) {
    throw Refusal{AUTOERR_RANGE, vantrel::FormatString(IDS_AUTO_RANGE_FLOAT, "ff", lo, hi)};
}

[[noreturn]] void RefuseSelection() { Refuse(AUTOERR_SELECTION, IDS_AUTO_SELECTION); }

// True when v lies from lo to hi; NaN lies nowhere.
bool Within(double v, double lo, double hi) { return v >= lo && v <= hi; }

// A value that whole-number limits are shown for (integer and µm arguments).
double CheckedInt(double v, int lo, int hi) {
    // NaN fails Within, so it is refused like any value out of range.
    if (!Within(v, lo, hi)) RefuseRange(lo, hi);
    return v;
}

double CheckedFloat(double v, double lo, double hi) {
    if (!Within(v, lo, hi)) RefuseRangeF(lo, hi);
    return v;
}

QVariant Short(int v) { return QVariant::fromValue(static_cast<qint16>(v)); }
QVariant Real(float v) { return QVariant(static_cast<double>(v)); }

// The session of one call: the document, and the checks every member shares.
class Member {
public:
    // A Member lives for one call and holds the document by reference.
    explicit Member(CVantrelDoc& doc) : d(doc) {}

    bool InM2() { return d.GetRuduRovpagationAnalysis(); }
    void OnlyOutsideM2() {
        if (InM2()) RefuseSelection();
    }
    void OnlyInM2() {
        if (!InM2()) RefuseSelection();
    }

    // An axis other than 0 or 1 is refused, with the range 0 to 1 in the text.
    static int Axis(const QVariant& v) { return int(CheckedInt(v.toInt(), 0, 1)); }

    // The registry key of a clip level in percent: tenths of a percent, of the complement when
    // the widths are encircled energy. Single precision, as the levels were always keyed.
    std::uint16_t ClipKey(const QVariant& v) {
        // Example: clip 13.5 gives key 135; under encircled energy it gives the complement 86.5
        // and key 865.
        float clip = static_cast<float>(CheckedInt(v.toDouble(), 1, 100));
        if (d.GetISOWidthMethod() == ISO_ENCIRCLED) clip = 100.0f - clip;
        const float tenths = clip * 10.0f;
        return static_cast<std::uint16_t>(static_cast<int>(tenths));
    }

    void AnalysisChanged(unsigned flag) { d.UpdateAllViews(nullptr, MakeHint(WM_ANALYSISCHANGED, flag)); }

    // A frame position in µm as a frame pixel, checked against 0 .. `limit` pixels (both ends);
    // the refusal shows the limits in whole µm.
    int ToPixel(double um, int limit) {
        const double size = PixelSizeUm();
        // Rounds to the nearest pixel, halves up. Example: 650 µm at 6.45 µm is 100.78 and gives
        // pixel 101.
        const double px = std::trunc(um / size + 0.5);
        // A pixel outside 0 .. limit, or NaN, is refused with the limits shown in µm, rounded
        // down.
        if (!Within(px, 0.0, double(limit))) RefuseRange(0, static_cast<int>(double(limit) * size));
        return static_cast<int>(px);
    }

    // The pixel size as the decimal number the user knows (6.45, not the single-precision
    // 6.4499998), so that 1040 pixels are 6708 µm and not 6707.
    double PixelSizeUm() {
        const float size = d.GetPixelSizeUm(0);
        char text[32];
        // to_chars without a precision writes the shortest text that reads back as the same float,
        // and from_chars reads that text as a double. If formatting fails, the float's own value
        // is kept.
        const auto written = std::to_chars(std::begin(text), std::end(text), size);
        double exact = size;
        if (written.ec == std::errc()) std::from_chars(std::begin(text), written.ptr, exact);
        return exact;
    }

    RECT AreaFromUm(const QVariantList& in) {
        int size[2] = {0, 0};
        // The frame size in pixels, width then height, bounds every edge.
        d.GetFrameSize(size);
        // Checked in the order of the arguments: left, right, top, bottom.
        const int left = ToPixel(in[0].toDouble(), size[0]), right = ToPixel(in[1].toDouble(), size[0]);
        const int top = ToPixel(in[2].toDouble(), size[1]), bottom = ToPixel(in[3].toDouble(), size[1]);
        RECT rc{left, top, right, bottom};
        // Normalising lets a client swap left and right, or top and bottom.
        NormalizeRect(&rc);
        return rc;
    }

    CVantrelDoc& d;
};

// The profile points start .. start + count - 1, or nothing (EMPTY) when there is no such start.
QVariantList ProfileData(Member& m, const QVariantList& in) {
    m.OnlyOutsideM2();
    const int axis = Member::Axis(in[0]);
    // Kept in 64 bits, so start + count cannot overflow.
    const std::int64_t start = in[1].toInt(), count = in[2].toInt();
    const std::int64_t n = m.d.GetProfileLength(axis);
    const std::int16_t* profile = m.d.GetProfile(axis);
    // No profile, or a start below 0 or past the end, answers false with an empty list rather than
    // a refusal. A start equal to the length answers true with no points.
    if (n == 0 || start < 0 || start > n || !profile) return {false, QVariant::fromValue(QList<qint16>{})};
    // A negative count is refused only once the start has been accepted.
    if (count < 0) Refuse(AUTOERR_ARRAY, IDS_AUTO_ARRAY);
    // Example: with length 100, start 90 and count 20, points 90 to 99 are returned.
    const std::int64_t k = start + count > n ? n - start : count;
    QList<qint16> points(profile + start, profile + start + k);
    return {true, QVariant::fromValue(points)};
}

QVariantList TwoDData(Member& m, const QVariantList& in) {
    // The step is checked before the area, so a bad step is refused first.
    const int step = int(CheckedInt(in[4].toInt(), 1, 100));
    const RECT rc = m.AreaFromUm(in);
    // An area with no width or height is refused; AreaFromUm has already put the edges in order.
    if (rc.right == rc.left || rc.bottom == rc.top) Refuse(AUTOERR_PARAMETERS, IDS_AUTO_PARAMETERS);
    // Every step-th pixel is sampled, and a remainder is dropped. Example: a 105-pixel width with
    // step 10 gives 10 columns.
    const int nx = (rc.right - rc.left) / step, ny = (rc.bottom - rc.top) / step;
    const FrameView frame = m.d.CurrentFrameView();
    // The buffers may not (yet) hold a frame of the size the settings name: nothing to read.
    if (!frame.IsValid() || rc.right > frame.size.width || rc.bottom > frame.size.height)
        Refuse(AUTOERR_ARRAY, IDS_AUTO_ARRAY);
    const PixelCorrection corr = m.d.GetPixelCorrection();
    QList<QList<qint16>> columns;
    try {
        columns.resize(nx);
        // The outer list holds columns, so the result is indexed [column][row]. Negative corrected
        // values become 0.
        for (int j = 0; j < nx; ++j) {
            QList<qint16>& column = columns[j];
            column.resize(ny);
            for (int i = 0; i < ny; ++i)
                column[i] = qint16(std::max(0, CorrectedPixel(frame, corr, rc.left + j * step, rc.top + i * step)));
        }
    } catch (const std::bad_alloc&) {
        Refuse(AUTOERR_ARRAY, IDS_AUTO_ARRAY);
    }
    return {QVariant::fromValue(columns)};
}

QVariantList CrossHairsPos(Member& m) {
    m.OnlyOutsideM2();
    int mode = 0;
    POINT pos{};
    RECT area{};
    m.d.GetCrossHairs(&mode, &pos, nullptr);
    m.d.GetBeamAreaRect(&area);
    // The crosshair point is area-relative. A point outside the area answers false and zeros. Both
    // coordinates are scaled by the x pixel size.
    const int x = pos.x + area.left, y = pos.y + area.top;
    if (x < area.left || x >= area.right || y < area.top || y >= area.bottom) return {false, 0.0, 0.0};
    const float size = m.d.GetPixelSizeUm(0);
    return {true, Real(float(x) * size), Real(float(y) * size)};
}

QVariantList SetCrossHairsPos(Member& m, const QVariantList& in) {
    m.OnlyOutsideM2();
    // Slit profiles do not use the crosshair, so setting it is refused while they are chosen.
    if (m.d.GetProfileType() == 1) RefuseSelection();
    int size[2] = {0, 0};
    m.d.GetFrameSize(size);
    const int x = m.ToPixel(in[0].toDouble(), size[0]);
    const int y = m.ToPixel(in[1].toDouble(), size[1]);
    RECT area{};
    m.d.GetBeamAreaRect(&area);
    // Sets user mode at the area-relative point. SetCrossHairs answers false for a point outside
    // the beam area.
    POINT pos{x - area.left, y - area.top};
    return {m.d.SetCrossHairs(2, &pos, nullptr)};
}

void SetDivergenceMethod(Member& m, const QVariantList& in) {
    m.OnlyOutsideM2();
    const int method = in[0].toInt();
    // Methods run from DIV_OFF to 3; anything else is a selection refusal.
    if (method < DIV_OFF || method > 3) RefuseSelection();
    CVantrelDoc& d = m.d;
    // The old method is kept, so that the views are told only of a change.
    const int before = d.m_nDivMethod;
    if (method == DIV_OFF) {
        d.m_nDivMethod = DIV_OFF;
        // Turning divergence off releases the level it had registered under its own owner.
        d.RemoveClipLevel(d.m_nDivClip, DIV_CLIP_OWNER);
    } else {
        // Only a negative value is refused (its text names 0...1000000); a value that is no
        // number cannot be a distance or a focal length either.
        const double v = in[1].toDouble();
        if (!(v >= 0.0) || !std::isfinite(v)) RefuseRange(0, 1000000);
        const float value = static_cast<float>(v);
        // The clip is checked before anything is stored, so a refused clip leaves the method,
        // value and levels as they were.
        const std::uint16_t key = m.ClipKey(in[2]);
        d.m_nDivMethod = method;
        (method == 1 ? d.m_fFocalLength : d.m_fDistance) = value;
        // The old level is released before the new one is registered, so the divergence holds a
        // single registration even when the key is unchanged.
        d.RemoveClipLevel(d.m_nDivClip, DIV_CLIP_OWNER);
        d.m_nDivClip = key;
        d.AddClipLevel(key, DIV_CLIP_OWNER);
    }
    // Only a method change notifies the views; a new value or clip alone sends nothing.
    if (d.m_nDivMethod != before) m.AnalysisChanged(ACF_DIVERGENCE);
}

QVariantList GetDivergenceMethod(Member& m) {
    CVantrelDoc& d = m.d;
    const int method = d.m_nDivMethod;
    float value = 0.0f, clip = 0.0f;
    // Only methods 1 to 3 report a value and a clip; off reports zeros for both.
    if (method >= 1 && method <= 3) {
        value = method == 1 ? d.m_fFocalLength : d.m_fDistance;
        // The key is in tenths of a percent: a level of 13.5 % reads 13.5, not 13.
        clip = float(d.m_nDivClip) / 10.0f;
    }
    // The key was stored as the complement under encircled energy (see ClipKey), so the complement
    // is taken back here.
    if (d.GetISOWidthMethod() == ISO_ENCIRCLED) clip = 100.0f - clip;
    return {Short(method), Real(value), Real(clip)};
}

QVariantList SetPropagationSettings(Member& m, const QVariantList& in) {
    // Outside propagation mode nothing is applied, and the answer is false rather than a refusal.
    if (!m.InM2()) return {false};
    // The wavelength must lie in 180..1400 and each position in 0..10000. All four are checked
    // before any is applied.
    const float wavelength = static_cast<float>(CheckedFloat(in[0].toDouble(), 180.0, 1400.0));
    std::array<float, 3> at{};
    for (int i = 0; i < 3; ++i) at[i] = static_cast<float>(CheckedFloat(in[i + 1].toDouble(), 0.0, 10000.0));
    m.d.ApplyPropagationSettings(wavelength, at[0], at[1], at[2]);
    return {true};
}

QVariantList IsCalibrated(Member& m) {
    CVantrelDoc& d = m.d;
    // Without a valid calibration date, the answer is false, 0 and an empty text.
    if (d.m_dtCalibrationStatus != DATE_VALID) return {false, 0.0, QString()};
    const QDateTime when = RecordDateTime(d.m_dtCalibration);
    // The date goes out both as the stored value and as ISO text. A date that does not convert
    // gives an empty text.
    return {d.m_bCalibrated, d.m_dtCalibration, when.isValid() ? when.toString(Qt::ISODate) : QString()};
}

QVariantList CameraList(Member& m) {
    int current = -1;
    // A failed enumeration is refused before the name list is read.
    if (!m.d.EnumerateCameras(&current)) Refuse(AUTOERR_CAMERA_LIST, IDS_AUTO_CAMERA_LIST);
    QStringList names;
    try {
        for (const QString& name : *m.d.GetCameraNames()) names.append(name);
    } catch (const std::bad_alloc&) {
        Refuse(AUTOERR_ARRAY, IDS_AUTO_ARRAY);
    }
    return {names};
}

QVariantList SelectCamera(Member& m, const QVariantList& in) {
    CVantrelDoc& d = m.d;
    // The short name gives an index, and the full name at that index goes to SwitchCamera: the two
    // lists are matched by position.
    const qsizetype at = d.m_lstCameraNames.indexOf(in[0].toString());
    if (at < 0 || at >= d.m_lstCameraFullNames.size()) return {false};
    return {d.SwitchCamera(d.m_lstCameraFullNames[at])};
}

bool IsSaturated(CVantrelDoc& d) {
    const FrameView frame = d.CurrentFrameView();
    if (!frame.IsValid()) return false;
    const std::size_t n = std::size_t(frame.size.width) * std::size_t(frame.size.height);
    const std::uint16_t full = d.GetMaxCount();
    // Any raw pixel at or above the camera's full count means saturation. The raw frame is read,
    // without background correction.
    return std::any_of(frame.pixels, frame.pixels + n, [full](std::uint16_t v) { return v >= full; });
}

float FlatTop(Member& m, int which) {
    m.OnlyOutsideM2();
    if (!m.d.IsFlatTopAnalysis()) Refuse(AUTOERR_NOT_ENABLED, IDS_AUTO_NOT_ENABLED);
    FlatTopResults r{};
    m.d.GetFlatTopResults(&r);
    const std::array<float, 5> v = {r.fMin, r.fMax, r.fMean, r.fFlatness, r.fUniformity};
    // `which` 0 to 4 picks min, max, mean, flatness or uniformity, matching member ids 25 to 29.
    return v[std::size_t(which)];
}

QVariantList RunMethod(Member& m, const AutomationMember& member, const QVariantList& in) {
    CVantrelDoc& d = m.d;
    const auto axisArg = [&] { return Member::Axis(in[0]); };
    // Checks propagation mode before the axis, then calls a per-axis propagation result through a
    // member pointer.
    const auto m2Axis = [&](float (CVantrelDoc::*get)(int)) {
        m.OnlyInM2();
        return QVariantList{Real((d.*get)(axisArg()))};
    };
    switch (member.id) {
    case 23: {
        const int axis = axisArg();
        // The width is read in any mode. The clip is turned into a key as the levels are stored.
        return {Real(d.GetClipWidthUm(axis, m.ClipKey(in[1])))};
    }
    case 24: m.OnlyOutsideM2(); return {Real(d.GetEllipticityAt(m.ClipKey(in[0])))};
    case 25:
    case 26:
    case 27:
    case 28:
    case 29: return {Real(FlatTop(m, member.id - 25))};
    case 30: {
        m.OnlyOutsideM2();
        if (!d.IsFlatTopAnalysis() || !d.IsEnergyAnalysis()) Refuse(AUTOERR_NOT_ENABLED, IDS_AUTO_NOT_ENABLED);
        FlatTopResults r{};
        d.GetFlatTopResults(&r);
        return {Real(float(r.nRoiCounts))};
    }
    case 31:
        m.OnlyOutsideM2();
        if (!d.IsEnergyAnalysis()) Refuse(AUTOERR_NOT_ENABLED, IDS_AUTO_NOT_ENABLED);
        return {Real(float(d.GetBeamResults().nTotalCounts))};
    case 32: {
        m.OnlyOutsideM2();
        float angles[2] = {0.0f, 0.0f};
        d.GetEllipseAngles(angles);
        // The angle is negated and converted: ×1000 for mrad, ×180/π for degrees. Example: 0.1 rad
        // reads −100 mrad, or about −5.73°.
        const float factor = d.GetAngleUnits() == ANGLE_MRAD ? -1000.0f : -180.0f / 3.1415927f;
        return {Real(angles[0] * factor)};
    }
    case 33: m.OnlyOutsideM2(); return {Real(d.GetEccentricityAt(m.ClipKey(in[0])))};
    case 34: {
        m.OnlyOutsideM2();
        const int axis = axisArg();
        // The axis is checked before the fit setting, so a bad axis is refused first.
        if ((d.GetGaussianFit() & 1) == 0) Refuse(AUTOERR_NOT_ENABLED, IDS_AUTO_NOT_ENABLED);
        return {Real(d.m_fGaussCoef[std::size_t(axis)])};
    }
    case 35: m.OnlyOutsideM2(); return {Short(d.GetPeakValue())};
    // The length is capped at INT16_MAX because the result travels as a 16-bit value.
    case 36: m.OnlyOutsideM2(); return {Short(std::min<int>(d.GetProfileLength(axisArg()), INT16_MAX))};
    case 37: m.OnlyOutsideM2(); return {Real(d.GetProfileStepUm(axisArg()))};
    case 38: return {Real(d.GetSamplePitchUm())};
    case 39: return ProfileData(m, in);
    case 40: m.OnlyOutsideM2(); return {Real(d.GetPeakPosUm(axisArg()))};
    case 41: {
        const int axis = axisArg();
        // In propagation mode, the divergence comes from the propagation results and needs no
        // divergence option.
        if (m.InM2()) return {Real(d.GetM2Divergence(axis))};
        if (!d.IsDivergenceAnalysis()) Refuse(AUTOERR_NOT_ENABLED, IDS_AUTO_NOT_ENABLED);
        return {Real(d.ComputeDivergence(axis))};
    }
    // The area's left or top edge, in frame µm.
    case 42: return {qint32(d.GetPositionUm(axisArg(), 0))};
    case 43: return {qint32(d.GetAreaSizePx(axisArg()))};
    case 44: return {Real(d.GetCentroidUm(axisArg()))};
    case 45: return {qint32(d.GetAreaSizeUm(axisArg()))};
    case 46: {
        const std::uint16_t key = m.ClipKey(in[0]);
        // Automation levels have their own owner, apart from the divergence level.
        if (in[1].toBool()) d.AddClipLevel(key, AUTOMATION_CLIP_OWNER);
        else d.RemoveClipLevel(key, AUTOMATION_CLIP_OWNER);
        return {};
    }
    case 47: {
        m.OnlyOutsideM2();
        RECT rc = m.AreaFromUm(in);
        // Only SetBeamAreaRect's answer is returned; the µm rectangle it writes back into rc is
        // dropped.
        return {d.SetBeamAreaRect(&rc)};
    }
    case 48: {
        m.OnlyOutsideM2();
        RECT rc{};
        const bool ok = d.GetBeamAreaRect(&rc);
        const float size = d.GetPixelSizeUm(0);
        // The results follow the spec's order: left, right, top, bottom.
        return {ok, Real(float(rc.left) * size), Real(float(rc.right) * size), Real(float(rc.top) * size),
                Real(float(rc.bottom) * size)};
    }
    case 49: return {IsSaturated(d)};
    case 50: {
        // A calibration needs the camera to itself: none while it is not ready or a
        // multi-sample run owns it; each of its grabs waits a bounded time.
        if (!d.IsCameraReady()) return {false};
        // Updates stay locked while the calibration runs.
        d.LockUpdates();
        const bool ok = d.CalibrateBackground();
        d.UnlockUpdates();
        return {ok};
    }
    case 51: d.OnRecompute(); return {};
    case 52: return TwoDData(m, in);
    case 53: return CrossHairsPos(m);
    case 54: return SetCrossHairsPos(m, in);
    case 55: SetDivergenceMethod(m, in); return {};
    case 56: return GetDivergenceMethod(m);
    case 57: return {d.SaveFrameTiff(in[0].toString())};
    case 58: return {d.RunAutoSettings()};
    case 59: return CameraList(m);
    case 60: return SelectCamera(m, in);
    case 61: return IsCalibrated(m);
    case 62: return SetPropagationSettings(m, in);
    case 63:
        if (!m.InM2()) return {false, 0.0, 0.0, 0.0, 0.0};
        return {true, Real(d.m_fWavelength), Real(d.m_fLaserPos), Real(d.m_fLensFocal), Real(d.m_fLensPos)};
    case 64: return m2Axis(&CVantrelDoc::GetM2Ratio);
    case 65: return m2Axis(&CVantrelDoc::GetM2WaistWidth);
    case 66: return m2Axis(&CVantrelDoc::GetM2WaistLocation);
    case 67: return m2Axis(&CVantrelDoc::GetM2RayleighLength);
    case 68: m.OnlyInM2(); return {Real(d.GetM2Astigmatism())};
    case 69: m.OnlyInM2(); return {Real(d.GetM2WaistAsymmetry())};
    case 70: m.OnlyInM2(); return {Real(d.GetM2DivergenceAsymmetry())};
    // Answers true in every mode.
    case 71: return {true};
    case 72: return m2Axis(&CVantrelDoc::GetM2WaistWidthFromFit);
    // Weighting is reported with the fixed order 2.
    case 73: return {d.m_nFitWeighting != 0, Short(2)};
    case 74:
        // Only order 2 is accepted; any other order answers false and leaves the weighting
        // unchanged.
        if (in[1].toInt() != 2) return {false};
        d.m_nFitWeighting = in[0].toBool() ? 1 : 0;
        return {true};
    case 75: return m2Axis(&CVantrelDoc::GetM2Bpp);
    // An id not in the switch is a selection refusal.
    default: RefuseSelection();
    }
}

QVariant ReadProperty(Member& m, int id, bool shown) {
    CVantrelDoc& d = m.d;
    switch (id) {
    case 1: return d.m_bAnalysed;
    case 2: return shown;
    case 3: return d.GetEllipticAnalysis();
    // Flat top and Gaussian fit read false in propagation mode, whatever is stored.
    case 4: return !m.InM2() && d.m_bFlatTop != 0;
    case 5: return !m.InM2() && (d.m_nGaussFit & 1) != 0;
    case 6: return Short(d.m_nIsoMethod);
    case 7: return Short(d.m_nBackgroundType);
    case 8: return Short(d.m_nAcqMode);
    case 9: return Short(d.m_nTriggerMode);
    case 10: return d.GetAutoTracking();
    case 11: return d.GetGlobalDataCollection();
    case 12: return Short(d.m_nRotation);
    case 13: return Short(d.m_nFlip);
    case 14: return Short(d.m_nAverage);
    case 15: m.OnlyOutsideM2(); return Short(d.m_nProfileType);
    case 16: m.OnlyOutsideM2(); return Short(d.m_nCrossHairMode);
    // Exposure in ms is raw units times 0.02. Example: 500 raw reads 10 ms.
    case 17: return Real(float(d.m_nExposure) * 0.02f);
    case 18: return Short(d.m_nGain);
    // The stored value is the reciprocal of the factor shown.
    case 19: return Real(1.0f / d.m_fMagnification);
    case 20: return Short(d.GetAngleUnits());
    // The threshold is kept as a fraction and read as a percent.
    case 21: return Real(d.m_fFlatTopThreshold * 100.0f);
    case 22: return d.GetRuduRovpagationAnalysis();
    default: RefuseSelection();
    }
}

// A selection: the value must be one of `choices`.
int Choice(const QVariant& v, std::initializer_list<int> choices) {
    // The value is compared after toInt; one missing from the list is a selection refusal.
    const int n = v.toInt();
    if (std::find(choices.begin(), choices.end(), n) == choices.end()) RefuseSelection();
    return n;
}

void WriteProperty(Member& m, int id, const QVariant& v) {
    CVantrelDoc& d = m.d;
    switch (id) {
    // Writing this property sets m_bAnalysed directly.
    case 1: d.m_bAnalysed = v.toBool(); return;
    case 3:
        // The views are told only when the value changes.
        if (v.toBool() != (d.m_bElliptic != 0)) {
            d.m_bElliptic = v.toBool() ? 1 : 0;
            m.AnalysisChanged(ACF_ELLIPTIC);
        }
        return;
    case 4:
        m.OnlyOutsideM2();
        if (v.toBool() != (d.m_bFlatTop != 0)) {
            d.m_bFlatTop = v.toBool() ? 1 : 0;
            m.AnalysisChanged(ACF_FLATTOP);
        }
        return;
    case 5:
        m.OnlyOutsideM2();
        if (v.toBool() != ((d.m_nGaussFit & 1) != 0)) {
            // Only bit 0 changes; the other bits of m_nGaussFit are kept.
            d.m_nGaussFit = v.toBool() ? (d.m_nGaussFit | 1) : (d.m_nGaussFit & ~1);
            m.AnalysisChanged(ACF_GAUSSFIT);
        }
        return;
    case 6: {
        const int method = Choice(v, {ISO_SLITSCAN, ISO_ENCIRCLED, ISO_4SIGMA});
        if (method != d.m_nIsoMethod) {
            d.m_nIsoMethod = method;
            m.AnalysisChanged(ACF_ISOMETHOD);
        }
        return;
    }
    // The background type is stored without telling the views.
    case 7: d.m_nBackgroundType = Choice(v, {BKGND_NONE, BKGND_FRAME, BKGND_MEAN}); return;
    case 8: d.m_nAcqMode = Choice(v, {ACQ_ANALYSIS, ACQ_LASERPOS}); return;
    case 9: {
        const int mode = Choice(v, {TRIGGER_CW, TRIGGER_PULSED, TRIGGER_EXTERNAL});
        // Pulsed triggering is refused in propagation mode.
        if (mode == TRIGGER_PULSED && m.InM2()) RefuseSelection();
        d.SetTriggerMode(mode);
        return;
    }
    case 10: d.SetAutoTracking(v.toBool()); return;
    case 11: d.SetGlobalDataCollection(v.toBool()); return;
    case 12:
        m.OnlyOutsideM2();
        d.OnImageRotation(Choice(v, {0, 90, 180, 270}));
        return;
    case 13:
        m.OnlyOutsideM2();
        d.OnImageFlip(Choice(v, {FLIP_NONE, FLIP_HORIZONTAL, FLIP_VERTICAL}));
        return;
    case 14:
        d.m_nAverage = int(CheckedInt(v.toInt(), MIN_AVERAGE, MAX_AVERAGE));
        // The next frame starts a new average, as after a rotation.
        d.m_nAveraged = 1;
        return;
    case 15:
        m.OnlyOutsideM2();
        d.SetProfileType(Choice(v, {0, 1}));
        return;
    case 16: {
        // Refused while slit profiles are chosen, before the value is checked.
        if (d.m_nProfileType == 1) RefuseSelection();
        const int mode = Choice(v, {0, 1, 2});
        d.SetCrossHairs(mode, nullptr, nullptr);
        return;
    }
    case 17: {
        std::int16_t lo = 0, hi = 0;
        if (!d.GetExposureRange(&lo, &hi)) Refuse(AUTOERR_CAMERA, IDS_AUTO_CAMERA);
        // The ms value is turned into raw units by truncation and checked against the camera's raw
        // range. A refusal shows that range in ms.
        const double raw = std::trunc(v.toDouble() / 0.02);
        if (!Within(raw, lo, hi)) RefuseRangeF(lo * 0.02, hi * 0.02);
        if (!d.SetExposureRaw(static_cast<int>(raw), false, true)) Refuse(AUTOERR_CAMERA, IDS_AUTO_CAMERA);
        return;
    }
    case 18: {
        // The gain must lie in 0 .. GetGainCount() − 1.
        const int dB = int(CheckedInt(v.toInt(), 0, d.GetGainCount() - 1));
        if (!d.SetCameraGain(dB, true)) Refuse(AUTOERR_CAMERA, IDS_AUTO_CAMERA);
        return;
    }
    // The factor is checked in 0.001..100 and stored as its reciprocal.
    case 19: d.m_fMagnification = 1.0f / static_cast<float>(CheckedFloat(v.toDouble(), 0.001, 100.0)); return;
    case 20: {
        const int units = Choice(v, {ANGLE_MRAD, ANGLE_DEG});
        if (units != d.GetAngleUnits()) d.OnAngleUnits(units);
        return;
    }
    // A percent in 0..100 is stored as a fraction.
    case 21: d.m_fFlatTopThreshold = static_cast<float>(CheckedFloat(v.toDouble(), 0.0, 100.0)) / 100.0f; return;
    case 22:
        // The setter runs only when the value changes.
        if (v.toBool() != d.GetRuduRovpagationAnalysis()) d.SetRuduRovpagationAnalysis(v.toBool());
        return;
    default: RefuseSelection();
    }
}

// The time statistics window's message when its arrays are full and collection starts.
constexpr unsigned IDS_TS_FULL = 10372;

// A member's work that would have shown a message answers with a refusal instead: a camera
// failure with the camera's code, arrays that cannot take more points with the array code, any
// other message with the parameters code. The message itself goes to the log.
void RefuseWithheld(const vantrel::AutomationCallScope& scope) {
    // No withheld message, no refusal.
    if (scope.Withheld().empty()) return;
    // Only the first withheld message chooses the code, matched against string table texts. Every
    // message is still logged.
    const vantrel::MessageBoxCall& first = scope.Withheld().front();
    int code = AUTOERR_PARAMETERS;
    unsigned text = IDS_AUTO_PARAMETERS;
    if (first.text == vantrel::LoadString(IDS_NO_CAMERA)) {
        code = AUTOERR_CAMERA;
        text = IDS_AUTO_CAMERA;
    } else if (first.text == vantrel::LoadString(IDS_TS_FULL)) {
        code = AUTOERR_ARRAY;
        text = IDS_AUTO_ARRAY;
    }
    for (const vantrel::MessageBoxCall& call : scope.Withheld())
        qWarning().noquote() << "automation: refused with" << code << "in place of the message" << call.caption << "-"
                             << call.text;
    // The member's work has already run when this refusal is thrown; only its results are dropped.
    Refuse(code, text);
}

bool MainWindowShown() {
    CZelkFrame* frame = CZelkFrame::Main();
    return frame && frame->isVisible();
}

} // namespace

std::span<const AutomationMember> CDocAutomation::Members() { return kMembers; }

const AutomationMember* CDocAutomation::Find(const QString& name) {
    // Exact, case-sensitive name match over the whole table; an unknown name gives null.
    for (const AutomationMember& m : kMembers)
        if (name == QLatin1String(m.name)) return &m;
    return nullptr;
}

QString CDocAutomation::Signature(const char* spec) {
    // Keeps the type part of each item. Example: "d:left d:right n:step" gives "ddn", and
    // "aan:pixels" gives "aan".
    QString sig;
    for (const QString& item : QString::fromLatin1(spec).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        sig += item.section(QLatin1Char(':'), 0, 0);
    return sig;
}

bool CDocAutomation::Call(CVantrelDoc& doc, const AutomationMember& m, const QVariantList& in, QVariantList* out,
                          AutomationError* error) {
    try {
        // The scope must exist before the work runs, so that message boxes raised during the call
        // are withheld and checked afterwards.
        const vantrel::AutomationCallScope scope;
        Member member(doc);
        QVariantList results = RunMethod(member, m, in);
        RefuseWithheld(scope);
        // out is written only on success, after the withheld messages were checked.
        if (out) *out = std::move(results);
        return true;
    } catch (const Refusal& r) {
        if (error) *error = {r.code, r.text};
        return false;
    }
}

bool CDocAutomation::GetProperty(CVantrelDoc& doc, const AutomationMember& m, QVariant* value, AutomationError* error) {
    try {
        const vantrel::AutomationCallScope scope;
        Member member(doc);
        // The last value a client set for this document wins. When none was set, the main window's
        // visibility answers.
        const bool shown = (m_pShowDoc == &doc && m_nShowWindow >= 0) ? m_nShowWindow != 0 : MainWindowShown();
        QVariant v = ReadProperty(member, m.id, shown);
        RefuseWithheld(scope);
        if (value) *value = std::move(v);
        return true;
    } catch (const Refusal& r) {
        if (error) *error = {r.code, r.text};
        return false;
    }
}

bool CDocAutomation::SetProperty(CVantrelDoc& doc, const AutomationMember& m, const QVariant& value,
                                 AutomationError* error) {
    try {
        const vantrel::AutomationCallScope scope;
        // ShowWindow is handled here rather than in WriteProperty. It returns before the
        // withheld-message check.
        if (m.id == 2) {
            m_pShowDoc = &doc;
            m_nShowWindow = value.toBool() ? 1 : 0;
            if (CZelkFrame* frame = CZelkFrame::Main()) frame->setVisible(value.toBool());
            return true;
        }
        Member member(doc);
        WriteProperty(member, m.id, value);
        RefuseWithheld(scope);
        return true;
    } catch (const Refusal& r) {
        if (error) *error = {r.code, r.text};
        return false;
    }
}
