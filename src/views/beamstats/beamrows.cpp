/*
 * Builds the ordered rows of the beam statistics table from the record's row masks and flags and
 * the document's analysis options, each row carrying a code, an optional name, its present value
 * and a format row. With propagation analysis off it emits width, ratio, elliptic, position,
 * energy, flat-top, divergence, Gaussian-fit and pointing rows and returns early; otherwise it
 * emits per-spot widths and the propagation results read through the document cast to CVantrelDoc.
 * RowList builds names only when asked, so value-only calls skip every string lookup.
 * PixelFormatRow and CellFormat turn a row's format and a column into a printf format.
 */
#include "views/beamstats/beamrows.h"

#include "framework/zelkdoc.h"
#include "document/analysis/analysisoptions.h"
#include "document/vantreldoc.h"
#include "platform/core/stringtable.h"
#include "platform/mirovex/mirovex.h"

#include <cmath>
#include <functional>

using vantrel::LoadString;

namespace {

// Sentinel format: RowList::Add replaces it with the pixel format row given at construction.
enum : int { FMT_PX = -1 };

QString Percent(unsigned id, double percent) { return vantrel::FormatString(id, "f", percent); }

class RowList {
public:
    // `px` is the format row that replaces FMT_PX for every row added later.
    RowList(bool names, int px) : m_bNames(names), m_nPx(px) {}

    // `name` is called only when names were asked for, so each name's string loads and formatting
    // run only then.
    void Add(int code, const std::function<QString()>& name, float value, int format) {
        BeamRow r;
        r.nCode = code;
        if (m_bNames) r.strName = name();
        r.fValue = value;
        r.nFormat = format == FMT_PX ? m_nPx : format;
        rows.push_back(std::move(r));
    }
    // A pair: axis 0 then axis 1, named from `base` + axis (+ 2 for major/minor when asked).
    void Pair(int code, unsigned base, bool majorMinor, const std::function<QString(const QString&)>& decorate,
              const std::function<float(int)>& value, int format) {
        // The name lambda captures `axis` by reference; this is sound only because Add calls it
        // before the loop moves on.
        for (int axis = 0; axis < 2; ++axis)
            Add(
                code, [&] { return decorate(LoadString(base + unsigned(axis) + (majorMinor ? 2u : 0u))); }, value(axis),
                format);
    }

    std::vector<BeamRow> rows;

private:
    bool m_bNames;
    int m_nPx;
};

QString Same(const QString& s) { return s; }

} // namespace

// Bigger pixels get fewer decimals: 12 µm gives row 0 (%.0f values), 5.5 µm row 1, 0.8 µm row 2.
int PixelFormatRow(float p) {
    if (p > 10.0f) return 0;
    if (p > 1.0f) return 1;
    return 2;
}

const char* CellFormat(int formatRow, int column) {
    static const char* const kFormats[4][5] = {
        {"%.0f", "%.1f", "%.0f", "%.0f", "%.1f"},
        {"%.1f", "%.2f", "%.1f", "%.1f", "%.2f"},
        {"%.2f", "%.3f", "%.2f", "%.2f", "%.3f"},
        {"%.3f", "%.4f", "%.3f", "%.3f", "%.4f"},
    };
    // Rows are clamped to 0..3 and unknown columns fall to 0; for example CellFormat(1, 6) reads
    // kFormats[1][3], "%.1f".
    const int f = formatRow < 0 ? 0 : formatRow > 3 ? 3 : formatRow;
    // The limit columns take the formats of Min and Max.
    const int c = column == 5 ? 2 : column == 6 ? 3 : column < 0 || column > 4 ? 0 : column;
    return kFormats[f][c];
}

std::vector<BeamRow> BeamRows(CZelkDoc& doc, const CBeamDataData& rec, const PointingValues* pointing, bool names) {
    RowList list(names, PixelFormatRow(doc.GetPixelSizeUm(0)));
    const int method = doc.GetISOWidthMethod();
    const bool elliptic = doc.GetEllipticAnalysis();
    const int units = doc.GetAngleUnits();
    // Null when the document is not a CVantrelDoc; the propagation getters below then yield 0.
    auto* vdoc = dynamic_cast<CVantrelDoc*>(&doc);
    const auto width = [&](std::uint16_t key) {
        // The key is the clip level in tenths of a percent, as the user clip shows (key / 10.0 is
        // its percent): 135 goes with 13.5.
        return [&doc, key](int axis) { return doc.GetClipWidthUm(axis, key); };
    };
    // A width row or pair at `key` named with `percent`: one row with encircled energy, a pair
    // otherwise.
    const auto widthRows = [&](int code, std::uint16_t key, double percent) {
        // Encircled energy gives one row from axis 0; other methods give a horizontal/vertical
        // pair, or major/minor when elliptic, with the percent printed into the pair's format
        // string.
        if (method == ISO_ENCIRCLED) {
            list.Add(
                code, [&] { return Percent(IDS_BD_WIDTH_ONE, percent); }, doc.GetClipWidthUm(0, key), FMT_PX);
        } else {
            list.Pair(
                code, IDS_BD_WIDTH_PAIR, elliptic,
                [&](const QString& f) { return QString::asprintf(f.toUtf8().constData(), percent); }, width(key),
                FMT_PX);
        }
    };

    // Everything up to the early return is the non-propagation table; the propagation rows follow
    // it.
    if (!doc.GetRuduRovpagationAnalysis()) {
        const std::uint32_t w = rec.m_dwWidthRows;
        if (w & 1u) {
            // 4-sigma has a single width group, named by the sigma pair at key 135 with no
            // percent; other methods name the 13.5 % clip, or 86.5 % encircled.
            if (method == ISO_4SIGMA) list.Pair(1, IDS_BD_SIGMA_PAIR, elliptic, Same, width(135), FMT_PX);
            else widthRows(1, 135, method == ISO_ENCIRCLED ? 86.5 : 13.5);
        }
        // Encircled energy names each clip by its complement: a user clip of 250 shows as 75.0 %
        // encircled, 25.0 % otherwise.
        if (method != ISO_4SIGMA) {
            const bool energy = method == ISO_ENCIRCLED;
            if (w & 2u) widthRows(2, 368, energy ? 63.2 : 36.8);
            if (w & 4u) widthRows(3, 500, 50.0);
            if (w & 8u) widthRows(4, 607, energy ? 39.3 : 60.7);
            if (w & 16u)
                widthRows(5, rec.m_nUserClip, energy ? (1000.0 - rec.m_nUserClip) / 10.0 : rec.m_nUserClip / 10.0);
        }
        const std::uint32_t ratio = rec.m_dwRatioRows;
        // Ratio bit 0 needs any method but encircled; bits 2 and 4 only appear with slit scan.
        if ((ratio & 1u) && method != ISO_ENCIRCLED)
            list.Add(
                32, [&] { return method == ISO_4SIGMA ? LoadString(IDS_BD_SIGMA_RATIO) : Percent(IDS_BD_RATIO, 13.5); },
                doc.GetWidthRatio(135), 2);
        if ((ratio & 4u) && method == ISO_SLITSCAN)
            list.Add(
                33, [&] { return Percent(IDS_BD_RATIO, 50.0); }, doc.GetWidthRatio(500), 2);
        if ((ratio & 16u) && method == ISO_SLITSCAN)
            list.Add(
                34, [&] { return Percent(IDS_BD_RATIO, rec.m_nUserRatio / 10.0); }, doc.GetWidthRatio(rec.m_nUserRatio),
                2);
        if (elliptic) {
            const std::uint32_t e = rec.m_dwEllipticRows;
            if (e & 1u) {
                float angles[2] = {0.0f, 0.0f};
                doc.GetEllipseAngles(angles);
                float v = 0.0f;
                // The angle's sign is flipped and scaled by 1000 or by 180/π for the chosen unit;
                // any other unit setting leaves the value 0 and adds no unit to the name.
                if (units == 0) v = angles[0] * -1000.0f;
                else if (units == 1) v = angles[0] * -180.0f / 3.1415927f;
                list.Add(
                    9,
                    [&] {
                        QString n = LoadString(IDS_BD_ROTATION);
                        if (units == 0) n += LoadString(IDS_ANGLE_MRAD);
                        else if (units == 1) n += LoadString(IDS_ANGLE_DEG);
                        return n;
                    },
                    v, 2);
            }
            if (e & 2u)
                list.Add(
                    10, [] { return LoadString(IDS_BD_ELLIPTICITY); }, doc.GetEllipticityAt(135), 2);
            if (e & 4u)
                list.Add(
                    11, [] { return LoadString(IDS_BD_ECCENTRICITY); }, doc.GetEccentricityAt(135), 2);
        }
        if (rec.m_bCentroidRows)
            list.Pair(
                6, IDS_BD_CENTROID, false, Same, [&](int a) { return doc.GetCentroidUm(a); }, FMT_PX);
        if (rec.m_bCentroid2Rows)
            list.Pair(
                36, IDS_BD_CENTROID2, false, Same, [&](int a) { return doc.GetCentroid2Um(a); }, FMT_PX);
        if (rec.m_bPeakRows)
            list.Pair(
                7, IDS_BD_PEAK, false, Same, [&](int a) { return doc.GetPeakPosUm(a); }, FMT_PX);
        // The subtraction is in int, so a peak below the baseline gives a negative irradiance.
        if (rec.m_bIrradianceRow)
            list.Add(
                8, [] { return LoadString(IDS_BD_IRRADIANCE); },
                float(int(doc.GetPeakValueAxis(0)) - int(doc.GetBaseline(0))), 0);
        const bool energyOn = doc.IsEnergyAnalysis();
        const auto energyCaption = [&] {
            QString c;
            doc.GetEnergyCaption(&c);
            return c;
        };
        const auto densityCaption = [&] {
            QString c;
            doc.GetEnergyDensityCaption(&c);
            return c;
        };
        // Computed once and shared by the total row and the ROI share below; 0 without energy
        // analysis.
        const float total = energyOn ? doc.ComputeTotalEnergy() : 0.0f;
        if (rec.m_bTotalEnergyRow && energyOn)
            list.Add(
                22, [&] { return LoadString(IDS_BD_TOTAL_ENERGY) + energyCaption(); }, total, 2);
        if (doc.IsFlatTopAnalysis()) {
            FlatTopResults ft{};
            doc.GetFlatTopResults(&ft);
            const std::uint32_t f = rec.m_dwFlatTopRows;
            // Mask bits 0..4 pick Min, Max, Mean, Flatness and Uniformity in this order; codes run
            // 12..16 and string ids follow IDS_BD_FLATTOP_FIRST.
            const float values[5] = {ft.fMin, ft.fMax, ft.fMean, ft.fFlatness, ft.fUniformity};
            const int formats[5] = {0, 0, 2, 2, 2};
            for (unsigned b = 0; b < 5; ++b)
                if (f & (1u << b))
                    list.Add(
                        int(12 + b),
                        [&] { return LoadString(IDS_BD_FLATTOP_FIRST + b) + (b < 3 ? densityCaption() : QString()); },
                        values[b], formats[b]);
            if (energyOn) {
                // The region's energy is its counts times the energy of one count, worked in
                // double.
                const float roi = float(double(doc.GetEnergyPerCount()) * double(ft.nRoiCounts));
                if (f & 32u)
                    list.Add(
                        23, [&] { return LoadString(IDS_BD_ROI_ENERGY) + energyCaption(); }, roi, 2);
                // Without a calibration the total is 0: the share is then 0, not a division by it.
                const float share = total != 0.0f && std::isfinite(roi / total) ? float(roi / total) * 100.0f : 0.0f;
                if (f & 64u)
                    list.Add(
                        24, [] { return LoadString(IDS_BD_ROI_PERCENT); }, share, 2);
            }
        }
        if (rec.m_bDivergenceRows && doc.IsDivergenceAnalysis()) {
            // Encircled energy has one divergence row (axis 0); other methods have one per axis,
            // both with code 17.
            const int n = method == ISO_ENCIRCLED ? 1 : 2;
            for (int axis = 0; axis < n; ++axis)
                list.Add(
                    17,
                    [&] {
                        // The buffer holds 51 chars and the label is limited to 50, so the
                        // zero-filled last char always ends the string.
                        char label[51] = {};
                        doc.GetDivergenceLabel(label, axis, 50);
                        return QString::fromLatin1(label);
                    },
                    doc.ComputeDivergence(axis), 3);
        }
        // Only bit 0 of the fit setting enables these rows; each value is coefficient 1 of the fit
        // for its axis.
        if (rec.m_bGaussRows && (doc.GetGaussianFit() & 1))
            list.Pair(
                18, IDS_BD_GAUSS, elliptic, Same, [&](int a) { return doc.GetGaussFitCoef(a, 1); }, 2);
        if (pointing) {
            const std::uint32_t p = rec.m_dwPointingRows;
            if (p & 1u)
                list.Pair(
                    19, IDS_BD_POINTING_POS, false, Same, [&](int a) { return pointing->fPosition[a]; }, 1);
            if (p & 2u)
                list.Add(
                    20, [&] { return LoadString(IDS_BD_POINTING_ANGLE + (units == 1 ? 1u : 0u)); },
                    units == 1 ? pointing->fAngle * 0.0572957769f : pointing->fAngle, 3);
            if (p & 4u)
                list.Add(
                    21, [] { return LoadString(IDS_BD_POINTING_RADIUS); }, pointing->fRadius, 2);
        }
        // Moved out so the caller gets the rows without a copy; the propagation branch below is
        // skipped.
        return std::move(list.rows);
    }

    // Beam-propagation mode.
    const auto m2 = [&](float (CVantrelDoc::*get)(int)) {
        // Wraps a CVantrelDoc getter as a per-axis value that is 0 when the document is not a
        // CVantrelDoc.
        return [vdoc, get](int axis) { return vdoc ? (vdoc->*get)(axis) : 0.0f; };
    };
    if (rec.m_dwWidthRows & 1u) {
        const int spots = doc.GetSpotCount();
        // At most 32 spots, matching the 32 bits of the spot mask, so the shift never passes bit
        // 31.
        for (int i = 0; i < spots && i < 32; ++i) {
            if (!(rec.m_dwSpotMask & (1u << i))) continue;
            // Spots are numbered from 1 in names, so spot index 0 shows as 1.
            const QString suffix = names ? vantrel::FormatString(IDS_BD_SPOT_SUFFIX, "d", i + 1) : QString();
            const auto spotWidth = [vdoc, i](int axis) {
                const float* widths = vdoc ? vdoc->m_pSpotWidths[axis == 1 ? 1 : 0].get() : nullptr;
                // Axis 1 reads the vertical array and any other axis the horizontal one; a missing
                // array or an index at or past SPOT_COUNT gives 0.
                return widths && i < SPOT_COUNT ? widths[std::size_t(i)] : 0.0f;
            };
            // Non-sigma spot widths are always named with the 13.5 % clip, whatever the analysis
            // clip.
            if (method == ISO_4SIGMA)
                list.Pair(
                    1, IDS_BD_SIGMA_PAIR, elliptic, [&](const QString& n) { return n + suffix; }, spotWidth, FMT_PX);
            else
                list.Pair(
                    1, IDS_BD_WIDTH_PAIR, elliptic,
                    [&](const QString& f) { return QString::asprintf(f.toUtf8().constData(), 13.5) + suffix; },
                    spotWidth, FMT_PX);
        }
    }
    // Both units follow the angle setting: 1 selects degrees, any other value mrad.
    const QString bppUnit = LoadString(units == 1 ? IDS_BD_MM_DEG : IDS_BD_MM_MRAD);
    const QString angleUnit = LoadString(units == 1 ? IDS_ANGLE_DEG : IDS_ANGLE_MRAD);
    if (rec.m_bWaistFitRows)
        list.Pair(45, IDS_BD_WAIST_FIT, elliptic, Same, m2(&CVantrelDoc::GetM2WaistWidthFromFit), FMT_PX);
    if (rec.m_bM2Rows) list.Pair(37, IDS_BD_M2, elliptic, Same, m2(&CVantrelDoc::GetM2Ratio), 2);
    if (rec.m_bBppRows)
        list.Pair(
            46, IDS_BD_BPP, elliptic, [&](const QString& n) { return n + bppUnit; }, m2(&CVantrelDoc::GetM2Bpp), 2);
    if (rec.m_bWaistWidthRows) list.Pair(38, IDS_BD_WAIST, elliptic, Same, m2(&CVantrelDoc::GetM2WaistWidth), FMT_PX);
    if (rec.m_bWaistLocationRows)
        list.Pair(40, IDS_BD_WAIST_LOCATION, elliptic, Same, m2(&CVantrelDoc::GetM2WaistLocation), 2);
    if (rec.m_bFarDivergenceRows)
        list.Pair(
            41, IDS_BD_FAR_DIVERGENCE, elliptic, [&](const QString& n) { return n + angleUnit; },
            m2(&CVantrelDoc::GetM2Divergence), 3);
    if (rec.m_bRayleighRows) list.Pair(39, IDS_BD_RAYLEIGH, elliptic, Same, m2(&CVantrelDoc::GetM2RayleighLength), 2);
    if (rec.m_bAstigmatismRow)
        list.Add(
            42, [] { return LoadString(IDS_BD_ASTIGMATISM); }, vdoc ? vdoc->GetM2Astigmatism() : 0.0f, 2);
    if (rec.m_bWaistAsymmetryRow)
        list.Add(
            43, [] { return LoadString(IDS_BD_WAIST_ASYMMETRY); }, vdoc ? vdoc->GetM2WaistAsymmetry() : 0.0f, 2);
    if (rec.m_bDivergenceAsymmetryRow)
        list.Add(
            44, [] { return LoadString(IDS_BD_DIV_ASYMMETRY); }, vdoc ? vdoc->GetM2DivergenceAsymmetry() : 0.0f, 2);
    // Each propagation row appears whenever its flag is set, with 0 in place of a value when the
    // document is not a CVantrelDoc.
    return std::move(list.rows);
}
