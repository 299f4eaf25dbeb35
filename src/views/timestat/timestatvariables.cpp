/*
 * Holds a table of the time statistics variables, indexed by variable number. Each row gives a
 * caption string id, a y step and limit, a print format, a labelling rule, relabel flags, what the
 * document must provide, and a sampling function. UpdateTimeStatRanges rewrites the steps and
 * limits of rows that depend on the document before they are used. SeriesLabelsFor builds the two
 * series labels from a row's rule and the document's analysis settings. SampleTimeStatVariable
 * checks a row's requirement against the document and then calls its sampler. The table is a
 * mutable global, so ranges written for one document remain until the next update; row 0 is the
 * fallback for an index out of range.
 */
#include "views/timestat/timestatvariables.h"

#include "document/vantreldoc.h"
#include "document/vantreldocdata.h"
#include "framework/updatecodes.h"
#include "framework/zelkdoc.h"
#include "platform/core/stringtable.h"
#include "platform/mirovex/mirovex.h"
#include "views/target/targetview.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using Kind = TsLabelKind;
using Suffix = TsLabelSuffix;
using Needs = TsNeeds;
using Src = const TimeStatSource&;

// This relabel mask is shared by the beam width row and by several propagation rows.
constexpr std::uint32_t kIsoAndElliptic = ACF_ISOMETHOD | ACF_ELLIPTIC;

// The results are zero-initialised before the document fills them, and each call asks the document
// afresh.
FlatTopResults FlatTop(Src s) {
    FlatTopResults r{};
    s.doc->GetFlatTopResults(&r);
    return r;
}

// The energy is energy per count times the ROI counts; for example, 0.5 per count and 2000 counts
// give 1000.
double EnergyInRoi(Src s) { return double(s.doc->GetEnergyPerCount()) * double(FlatTop(s).nRoiCounts); }

// The ways of labelling the series.
constexpr TimeStatLabels kNoLabels{};
// These rows carry no texts; SeriesLabelsFor builds their labels through the code for their kind.
constexpr TimeStatLabels Own(Kind kind) { return TimeStatLabels{kind, {}, Suffix::None}; }
constexpr TimeStatLabels Single(const char* text, Suffix suffix = Suffix::None) {
    return TimeStatLabels{Kind::Single, {text}, suffix};
}
// The texts are ordered major, minor, horiz, vert. SeriesLabelsFor takes entries 0 and 1 under
// elliptic analysis and entries 2 and 3 otherwise.
constexpr TimeStatLabels PerAxis(const char* major, const char* minor, const char* horiz, const char* vert,
                                 Suffix suffix = Suffix::None) {
    return TimeStatLabels{Kind::PerAxis, {major, minor, horiz, vert}, suffix};
}
// Positions are labelled along the frame's axes even in elliptic analysis.
constexpr TimeStatLabels FrameAxes(const char* horiz, const char* vert) { return PerAxis(horiz, vert, horiz, vert); }

// The samplers: each reads one variable of the source along an axis.
double ClipWidth(Src s, int a) { return s.doc->GetClipWidthUm(a, s.clipLevel); }
double Centroid(Src s, int a) { return s.doc->GetCentroidUm(a); }
double PeakPosition(Src s, int a) { return s.doc->GetPeakPosUm(a); }
// Both values are converted to int before subtracting, so a baseline above the peak yields a
// negative value.
double Irradiance(Src s, int a) { return int(s.doc->GetPeakValueAxis(a)) - int(s.doc->GetBaseline(a)); }
// Only the first ellipse angle is used, and it is negated. In angle unit 0 it is scaled by 1000;
// otherwise it is scaled by 180 over pi. An angle of 0.01 gives -10 in unit 0 and about -0.573 in
// the other units.
double Rotation(Src s, int) {
    float angles[2] = {0, 0};
    s.doc->GetEllipseAngles(angles);
    if (s.doc->GetAngleUnits() == 0) return -double(angles[0]) * 1000.0;
    return double(angles[0]) * -180.0 / 3.1415927;
}
// Ellipticity and eccentricity use a fixed 135 here, not the source's clip level.
double Ellipticity(Src s, int) { return s.doc->GetEllipticityAt(135); }
double Eccentricity(Src s, int) { return s.doc->GetEccentricityAt(135); }
double FlatTopMin(Src s, int) { return FlatTop(s).fMin; }
double FlatTopMax(Src s, int) { return FlatTop(s).fMax; }
double FlatTopMean(Src s, int) { return FlatTop(s).fMean; }
double FlatTopFlatness(Src s, int) { return FlatTop(s).fFlatness; }
double FlatTopUniformity(Src s, int) { return FlatTop(s).fUniformity; }
double Divergence(Src s, int a) { return s.doc->ComputeDivergence(a); }
double GaussFit(Src s, int a) { return s.doc->GetGaussFitCoef(a, 1); }
// The target is non-null for these rows, because their requirement check stores it only after
// finding it.
double PointingPosition(Src s, int a) { return s.target->GetRelativePosition(a); }
double PointingRadius(Src s, int) { return s.target->m_fRadius; }
// In units 1 and 2 the stored angle is scaled; 1000 becomes about 57.3. In unit 0 it is returned
// unchanged.
double PointingAngle(Src s, int) {
    const int units = s.doc->GetAngleUnits();
    double value = s.target->m_fAngle;
    if (units == 1 || units == 2) value *= 0.0572957769036293;
    return value;
}
double TotalEnergy(Src s, int) { return s.doc->ComputeTotalEnergy(); }
double RoiEnergy(Src s, int) { return EnergyInRoi(s); }
double RoiPercentage(Src s, int) {
    const double roi = EnergyInRoi(s);
    // Without a calibration the total energy is 0: there is no percentage to take.
    const double total = s.doc->ComputeTotalEnergy();
    // The negated comparison also treats a NaN total as absent. The NaN returned then fails
    // SampleTimeStatVariable's finite check, so no sample is taken.
    if (!(std::abs(total) > 0.0)) return std::numeric_limits<double>::quiet_NaN();
    return roi / total * 100.0;
}
double Centroid2(Src s, int a) { return s.doc->GetCentroid2Um(a); }
// The m2 pointer is non-null for these rows, because the Propagation requirement fails without it.
double M2Ratio(Src s, int a) { return s.m2->GetM2Ratio(a); }
double WaistWidth(Src s, int a) { return s.m2->GetM2WaistWidth(a); }
double WaistLocation(Src s, int a) { return s.m2->GetM2WaistLocation(a); }
double M2Divergence(Src s, int a) { return s.m2->GetM2Divergence(a); }
double RayleighLength(Src s, int a) { return s.m2->GetM2RayleighLength(a); }
double Astigmatism(Src s, int) { return s.m2->GetM2Astigmatism(); }
double WaistAsymmetry(Src s, int) { return s.m2->GetM2WaistAsymmetry(); }
double DivergenceAsymmetry(Src s, int) { return s.m2->GetM2DivergenceAsymmetry(); }
double WaistWidthFromFit(Src s, int a) { return s.m2->GetM2WaistWidthFromFit(a); }
double Bpp(Src s, int a) { return s.m2->GetM2Bpp(a); }

// The variable table. Steps and limits of the rows that depend on the document are
// recomputed before use. Variable 34 (the beam parameter product, mm mrad) gets a step and a
// limit of its own so that the automatic y axis always has a step to round to. Variable 21 has
// no caption and nothing to sample; its labels are the energy caption alone.
TimeStatVariable g_variables[TS_VARIABLE_COUNT + 1] = {
    {0, 1.0f, 1.0f, false, "%9.2f", kNoLabels, 0, false, Needs::Nothing, nullptr},
    {13150, 1.0f, 1.0f, false, "%9.1f", Own(Kind::BeamWidth), kIsoAndElliptic, true, Needs::Nothing, ClipWidth},
    {13151, 1.0f, 1.0f, false, "%9.2f", FrameAxes("Centroid Horiz (µm)", "Centroid Vert (µm)"), 0, false,
     Needs::Nothing, Centroid},
    {13152, 1.0f, 1.0f, false, "%9.2f", FrameAxes("Peak Horiz (µm)", "Peak Vert (µm)"), 0, false, Needs::Nothing,
     PeakPosition},
    {13153, 1.0f, 4095.0f, false, "%9.f", Single("Irradiance (cnt)"), 0, false, Needs::Nothing, Irradiance},
    {13154, 0.001f, 180.0f, true, "%9.3f", Single("Rotation Angle", Suffix::Angle), ACF_ANGLEUNITS, false,
     Needs::Elliptic, Rotation},
    {13155, 0.001f, 1.0f, false, "%9.4f", Single("Ellipticity"), 0, false, Needs::Elliptic, Ellipticity},
    {13156, 0.001f, 1.0f, false, "%9.4f", Single("Eccentricity"), 0, false, Needs::Elliptic, Eccentricity},
    {13157, 0.01f, 255.0f, false, "%9.3f", Single("Flat Top Min", Suffix::EnergyDensity), ACF_ENERGY, true,
     Needs::FlatTop, FlatTopMin},
    {13158, 0.01f, 255.0f, false, "%9.3f", Single("Flat Top Max", Suffix::EnergyDensity), ACF_ENERGY, true,
     Needs::FlatTop, FlatTopMax},
    {13159, 0.01f, 255.0f, false, "%9.3f", Single("Flat Top Mean", Suffix::EnergyDensity), ACF_ENERGY, true,
     Needs::FlatTop, FlatTopMean},
    {13160, 0.01f, 1.0f, false, "%9.3f", Single("Flat Top Flatness"), 0, false, Needs::FlatTop, FlatTopFlatness},
    {13161, 0.01f, 1.0f, false, "%9.3f", Single("Flat Top Uniformity"), 0, false, Needs::FlatTop, FlatTopUniformity},
    {13162, 1.0f, 6283.2f, false, "%9.3f", Own(Kind::Divergence), ACF_DIVERGENCE | ACF_ELLIPTIC | ACF_ANGLEUNITS, true,
     Needs::Divergence, Divergence},
    {13163, 0.01f, 1.0f, false, "%9.3f",
     PerAxis("Gaussian Fit Major", "Gaussian Fit Minor", "Gaussian Fit Horiz", "Gaussian Fit Vert"), ACF_ELLIPTIC, true,
     Needs::GaussFit, GaussFit},
    {13164, 1.0f, 1.0f, true, "%9.3f", FrameAxes("Pointing Position Horiz (µm)", "Pointing Position Vert (µm)"), 0,
     false, Needs::PointingView, PointingPosition},
    {13166, 1.0f, 100.0f, false, "%9.3f", Single("Pointing Radius (µm)"), 0, false, Needs::PointingView,
     PointingRadius},
    {13165, 0.01f, 6283.2f, false, "%9.3f", Single("Pointing Angle", Suffix::PointingAngle), ACF_ANGLEUNITS, false,
     Needs::PointingView, PointingAngle},
    {13167, 1.0f, 10000.0f, false, "%9.2f", Single("Total Energy", Suffix::Energy), ACF_ENERGY, true, Needs::Energy,
     TotalEnergy},
    {13168, 1.0f, 10000.0f, false, "%9.f", Single("Energy in ROI", Suffix::Energy), ACF_ENERGY, true,
     Needs::EnergyAndFlatTop, RoiEnergy},
    {13169, 0.01f, 100.0f, false, "%9.3f", Single("Energy Percentage in ROI (%)"), 0, false, Needs::EnergyAndFlatTop,
     RoiPercentage},
    {0, 0.01f, 10000.0f, false, "%.2f", Single(nullptr, Suffix::Energy), ACF_ENERGY, true, Needs::Nothing, nullptr},
    {13170, 0.1f, 100.0f, false, "%.2f", kNoLabels, 0, false, Needs::Nothing, nullptr},
    {13171, 0.01f, 32.25f, false, "%.2f", kNoLabels, 0, false, Needs::Nothing, nullptr},
    {0, 10.0f, 10000000.0f, false, "%.2f", kNoLabels, 0, false, Needs::Nothing, Centroid2},
    {13173, 0.001f, 1000.0f, false, "%9.3f",
     PerAxis("Beam Propagation Ratio (M²) Major", "Beam Propagation Ratio (M²) Minor",
             "Beam Propagation Ratio (M²) Horiz", "Beam Propagation Ratio (M²) Vert"),
     kIsoAndElliptic, false, Needs::Propagation, M2Ratio},
    {13174, 0.1f, 100000.0f, false, "%.2f",
     PerAxis("Beam Waist Width Major (µm)", "Beam Waist Width Minor (µm)", "Beam Waist Width Horiz (µm)",
             "Beam Waist Width Vert (µm)"),
     kIsoAndElliptic, false, Needs::Propagation, WaistWidth},
    {13175, 0.1f, 100000.0f, true, "%.2f",
     PerAxis("Beam Waist Location Major (mm)", "Beam Waist Location Minor (mm)", "Beam Waist Location Horiz (mm)",
             "Beam Waist Location Vert (mm)"),
     kIsoAndElliptic, false, Needs::Propagation, WaistLocation},
    {13176, 0.001f, 6283.2f, false, "%9.3f",
     PerAxis("Divergence Major", "Divergence Minor", "Divergence Horiz", "Divergence Vert", Suffix::Angle),
     kIsoAndElliptic | ACF_ANGLEUNITS, false, Needs::Propagation, M2Divergence},
    {13177, 0.1f, 100000.0f, true, "%.2f",
     PerAxis("Rayleigh Length Major (mm)", "Rayleigh Length Minor (mm)", "Rayleigh Length Horiz (mm)",
             "Rayleigh Length Vert (mm)"),
     kIsoAndElliptic, false, Needs::Propagation, RayleighLength},
    {13178, 0.1f, 10000.0f, false, "%.2f", Single("Astigmatism (%)"), 0, false, Needs::Propagation, Astigmatism},
    {13179, 0.001f, 1.0f, false, "%.2f", Single("Beam Waist Asymmetry"), 0, false, Needs::Propagation, WaistAsymmetry},
    {13180, 0.001f, 1.0f, false, "%.2f", Single("Divergence Asymmetry"), 0, false, Needs::Propagation,
     DivergenceAsymmetry},
    {13181, 0.01f, 1000.0f, false, "%.2f",
     PerAxis("Beam Waist Width - Fit Major (µm)", "Beam Waist Width - Fit Minor (µm)",
             "Beam Waist Width - Fit Horiz (µm)", "Beam Waist Width - Fit Vert (µm)"),
     0, false, Needs::Propagation, WaistWidthFromFit},
    {13182, 0.01f, 1000.0f, false, "%9.2f",
     PerAxis("Beam Parameter Product Major", "Beam Parameter Product Minor", "Beam Parameter Product Horiz",
             "Beam Parameter Product Vert", Suffix::Product),
     ACF_ANGLEUNITS, false, Needs::Propagation, Bpp},
};

// A null text yields an empty string, so row 21's label is the energy caption alone.
QString Label(const char* text) { return text ? QString::fromUtf8(text) : QString(); }

// Angle units other than 0 and 1 get no suffix.
QString AngleSuffix(int units) {
    if (units == 0) return QStringLiteral(" (mrad)");
    return units == 1 ? QStringLiteral(" (deg)") : QString();
}

// Only the energy suffixes consult the document; the angle suffixes depend only on units. For the
// pointing angle, units are clamped to 0..2, so 5 gets " (dms)".
QString SuffixFor(TsLabelSuffix suffix, CZelkDoc* doc, int units) {
    QString caption;
    switch (suffix) {
    case Suffix::None: break;
    case Suffix::Angle: return AngleSuffix(units);
    case Suffix::PointingAngle: {
        static const char* kText[3] = {" (mrad)", " (deg)", " (dms)"};
        return Label(kText[std::clamp(units, 0, 2)]);
    }
    case Suffix::Product:
        return units == 0 ? QStringLiteral(" (mm mrad)") : units == 1 ? QStringLiteral(" (mm deg)") : QString();
    case Suffix::Energy: doc->GetEnergyCaption(&caption); break;
    case Suffix::EnergyDensity: doc->GetEnergyDensityCaption(&caption); break;
    }
    return caption;
}

// The PointingView case stores the target it finds into the source, which the pointing samplers
// read. Propagation also needs m2, the document cast to CVantrelDoc.
bool HasWhatItNeeds(TsNeeds needs, TimeStatSource* s) {
    CZelkDoc* doc = s->doc;
    switch (needs) {
    case Needs::Nothing: return true;
    case Needs::Elliptic: return doc->GetEllipticAnalysis();
    case Needs::FlatTop: return doc->IsFlatTopAnalysis();
    case Needs::Divergence: return doc->IsDivergenceAnalysis();
    case Needs::GaussFit: return (doc->GetGaussianFit() & 1) != 0;
    case Needs::PointingView: return (s->target = FindTargetView(doc)) != nullptr;
    case Needs::Energy: return doc->IsEnergyAnalysis();
    case Needs::EnergyAndFlatTop: return doc->IsEnergyAnalysis() && doc->IsFlatTopAnalysis();
    case Needs::Propagation: return doc->GetRuduRovpagationAnalysis() && s->m2;
    }
    // This is reached only for a value outside the listed cases.
    return false;
}

} // namespace

// An index out of range falls back to row 0, which has no labels and no sampler; for example, 99
// gives row 0.
TimeStatVariable& TimeStatVariableAt(unsigned variable) {
    return g_variables[variable <= TS_VARIABLE_COUNT ? variable : 0];
}

// The steps are updated on every call, but a limit only for the given variable. The pixel size
// becomes the step of rows 1, 2, 3 and 15. Divergence method 1 or 2 sets row 13's step to 1,
// method 3 sets it to 0.01, and any other method leaves it unchanged.
void UpdateTimeStatRanges(CZelkDoc* doc, unsigned variable) {
    if (!doc) return;
    DivergenceSettings div{};
    doc->GetDivergenceSettings(&div);
    if (div.m_nDivMethod == 1 || div.m_nDivMethod == 2) g_variables[13].yStep = 1.0f;
    else if (div.m_nDivMethod == 3) g_variables[13].yStep = 0.01f;
    const float px = doc->GetPixelSizeUm(0);
    for (unsigned v : {1u, 2u, 3u, 15u}) g_variables[v].yStep = px;
    int size[2] = {0, 0};
    doc->GetFrameSize(size);
    // With 5 µm pixels and a 640×480 frame, side is 640 and diagonal is 800. Rows 2, 3 and 15 get
    // a limit of 3200, and row 1 gets 4000 under elliptic analysis.
    const float side = float(std::max(size[0], size[1]));
    const float diagonal = float(std::sqrt(double(size[0]) * size[0] + double(size[1]) * size[1]));
    const int units = doc->GetAngleUnits();
    // Angle unit 0 gives 6283.2; any other unit gives 360.
    auto angleLimit = [&] { return units == 0 ? 6283.2f : 360.0f; };
    switch (variable) {
    case 1: g_variables[1].yLimit = px * (doc->GetEllipticAnalysis() ? diagonal : side); break;
    case 2:
    case 3:
    case 15: g_variables[variable].yLimit = px * side; break;
    case 4: g_variables[4].yLimit = doc->GetMaxCount(); break;
    case 13:
        // Row 17's limit is refreshed with row 13's. Method 3 caps row 13 at 1 instead of an angle
        // limit.
        g_variables[13].yLimit = div.m_nDivMethod == 3 ? 1.0f : angleLimit();
        g_variables[17].yLimit = angleLimit();
        break;
    case 17: g_variables[17].yLimit = angleLimit(); break;
    default: break;
    }
}

QString TimeStatCaption(unsigned variable) {
    // Only rows 1..TS_VARIABLE_COUNT are looked up, and a caption id of 0 gives an empty string.
    const unsigned id = variable >= 1 && variable <= TS_VARIABLE_COUNT ? g_variables[variable].captionId : 0;
    return id ? vantrel::LoadString(id) : QString();
}

unsigned TimeStatVariableFromCaption(const QString& caption) {
    // The rows are searched in this listed order, so when two captions are equal the earlier
    // listed variable wins. A caption with no match yields variable 1.
    static constexpr unsigned kOrder[] = {1,  2,  24, 3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 17,
                                          16, 18, 19, 20, 21, 22, 23, 25, 34, 26, 27, 28, 29, 30, 31, 32, 33};
    for (unsigned v : kOrder)
        if (TimeStatCaption(v) == caption) return v;
    return 1;
}

// The first view reporting WK_TARGET that also casts to CTargetView is returned; otherwise
// nullptr.
CTargetView* FindTargetView(CZelkDoc* doc) {
    if (!doc) return nullptr;
    for (CZelkView* v : doc->GetViews())
        if (v->GetWindowKind() == WK_TARGET)
            if (auto* t = dynamic_cast<CTargetView*>(v)) return t;
    return nullptr;
}

// The return value tells whether the two series get separate labels. With ISO method 2 a single
// label uses 1000 minus the clip level, so 135 gives "86.5% Width (µm)" and false. Method 3 with
// fourSigma gives fixed 4Sigma labels. Otherwise 135 gives "13.5% Width Major/Minor" or
// "Horiz/Vert".
bool BeamWidthLabels(bool el, int iso, std::uint16_t clipLevel, bool fourSigma, QString* l1, QString* l2) {
    if (iso == 2) {
        *l1 = *l2 = QString::asprintf("%.1f%% Width (µm)", (1000 - clipLevel) / 10.0);
        return false;
    }
    if (iso == 3 && fourSigma) {
        *l1 = Label(el ? "4Sigma Width Major (µm)" : "4Sigma Width Horiz (µm)");
        *l2 = Label(el ? "4Sigma Width Minor (µm)" : "4Sigma Width Vert (µm)");
        return true;
    }
    *l1 = QString::asprintf(el ? "%.1f%% Width Major (µm)" : "%.1f%% Width Horiz (µm)", clipLevel / 10.0);
    *l2 = QString::asprintf(el ? "%.1f%% Width Minor (µm)" : "%.1f%% Width Vert (µm)", clipLevel / 10.0);
    return true;
}

// True means l1, l2 and *both were written. Unless anyVariable is set, rows with no relabel flags
// are skipped. Single labels give the same text twice with *both false.
bool SeriesLabelsFor(CZelkDoc* doc, unsigned variable, std::uint16_t clipLevel, bool fourSigma, bool anyVariable,
                     QString* l1, QString* l2, bool* both) {
    if (!doc) return false;
    const bool el = doc->GetEllipticAnalysis();
    const int units = doc->GetAngleUnits();
    const int iso = doc->GetISOWidthMethod();
    const TimeStatVariable& row = TimeStatVariableAt(variable);
    const TimeStatLabels& labels = row.labels;
    // Only the variables whose labels follow the analysis are relabelled on its changes.
    if (!anyVariable && row.relabelOn == 0) return false;
    switch (labels.kind) {
    case Kind::None: return false;
    case Kind::BeamWidth: *both = BeamWidthLabels(el, iso, clipLevel, fourSigma, l1, l2); return true;
    case Kind::Divergence: {
        char b0[64] = {}, b1[64] = {};
        doc->GetDivergenceLabel(b0, 0, 50);
        doc->GetDivergenceLabel(b1, 1, 50);
        // Each label is cut at 50 characters, the length passed, within the 64-byte buffers.
        b0[50] = b1[50] = 0;
        *l1 = QString::fromUtf8(b0);
        *l2 = QString::fromUtf8(b1);
        *both = iso != 2;
        return true;
    }
    case Kind::Single:
        *l1 = *l2 = Label(labels.text[0]) + SuffixFor(labels.suffix, doc, units);
        *both = false;
        return true;
    case Kind::PerAxis: {
        const QString suffix = SuffixFor(labels.suffix, doc, units);
        *l1 = Label(labels.text[el ? 0 : 2]) + suffix;
        *l2 = Label(labels.text[el ? 1 : 3]) + suffix;
        *both = true;
        return true;
    }
    }
    return false;
}

// This returns false for a null document, an out-of-range variable, a row without a sampler, an
// unmet requirement, or a non-finite value, and in each of these cases *value is left untouched.
bool SampleTimeStatVariable(CZelkDoc* doc, unsigned variable, int axis, std::uint16_t clipLevel, double* value) {
    if (!doc || variable > TS_VARIABLE_COUNT) return false;
    const TimeStatVariable& row = g_variables[variable];
    if (!row.sample) return false;
    // When the document is not a CVantrelDoc, the cast yields null, so every Propagation row fails
    // its check.
    TimeStatSource source{doc, nullptr, dynamic_cast<CVantrelDoc*>(doc), clipLevel};
    if (!HasWhatItNeeds(row.needs, &source)) return false;
    const double v = row.sample(source, axis);
    if (!std::isfinite(v)) return false;
    *value = v;
    return true;
}
