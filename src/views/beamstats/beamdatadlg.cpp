/*
 * Builds and runs the beam statistics window's dialogs: the Parameters dialog in an ordinary and a
 * beam-propagation form, the question about an existing log file, one row's limits and the digital
 * outputs, plus the window commands that open them. Parameters works on its own copy of the
 * settings record: Build creates every control and files it by id in m_controls, Fill sets the
 * controls from the copy, and on OK ReadValues turns them back into a record that accept stores in
 * m_rec. Check boxes map to record bits or switches through the CheckField tables, which Fill and
 * ReadValues walk in the same way. The window command closes the log and unregisters clip levels
 * before the dialog, merges the chosen record while keeping its own counters and widths, and then
 * restores both.
 */
#include "views/beamstats/beamdatadlg.h"

#include "framework/zelkdoc.h"
#include "platform/core/cp1252.h"
#include "platform/core/stringtable.h"
#include "platform/ui/buttonbox.h"
#include "platform/ui/filedialog.h"
#include "platform/ui/messagebox.h"
#include "views/beamstats/beamdataview.h"
#include "views/beamstats/beamlog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <memory>
#include <span>

namespace {

// These are string-table ids of the parse prompts, loaded through vantrel::LoadString by
// ReadNumber and RangePrompt.
enum : unsigned {
    AFX_IDP_PARSE_INT = 61712,
    AFX_IDP_PARSE_REAL = 61713,
    AFX_IDP_PARSE_INT_RANGE = 61714,
    AFX_IDP_PARSE_REAL_RANGE = 61715
};

// The order matters: index i is delimiter code i+2 (2 tab, 3 semicolon, 4 comma, 5 blank). Code 1
// has no name here.
const char* const kDelimiterNames[4] = {"Tab", "Semicolon", "Comma", "Space"};

void RangePrompt(QWidget* parent, unsigned id, const QString& lo, const QString& hi) {
    QString text = vantrel::LoadString(id);
    // Any %1 and %2 in the loaded prompt become the low and high bounds, e.g. "1" and "100" for
    // the Rolling count.
    text.replace(QStringLiteral("%1"), lo).replace(QStringLiteral("%2"), hi);
    vantrel::MessageBox(parent, text, {}, vantrel::MB_OK | vantrel::MB_ICONEXCLAMATION);
}

// A number field read as the dialogs' fields are: the whole text a number within lo..hi, else
// the standard prompt and the focus back on the edit.
bool ReadNumber(QWidget* parent, QLineEdit* edit, bool integer, double lo, double hi, double* out) {
    bool ok = false;
    const QString t = edit->text().trimmed();
    // An integer field parses as a 64-bit integer, so "12.5" or "1e3" fails rather than being
    // truncated. The text is trimmed first, so surrounding blanks are accepted.
    const double v = integer ? double(t.toLongLong(&ok)) : t.toDouble(&ok);
    // A value that parses but is not finite is treated like unparseable text.
    if (!ok || !std::isfinite(v)) {
        vantrel::MessageBox(parent, vantrel::LoadString(integer ? AFX_IDP_PARSE_INT : AFX_IDP_PARSE_REAL), {},
                            vantrel::MB_OK | vantrel::MB_ICONEXCLAMATION);
    } else if (v < lo || v > hi) {
        // QString::number prints the bounds in its default form, so 16383 shows as 16383 and 1e300
        // as 1e+300.
        RangePrompt(parent, integer ? AFX_IDP_PARSE_INT_RANGE : AFX_IDP_PARSE_REAL_RANGE, QString::number(lo),
                    QString::number(hi));
    } else {
        *out = v;
        return true;
    }
    // Every failure path ends here: the field gets the focus back with its text selected for
    // retyping.
    edit->setFocus();
    edit->selectAll();
    return false;
}

// A text field that must fit its record field (and the file's code page).
bool ReadText(QWidget* parent, QLineEdit* edit, char* field, std::size_t size) {
    const QString t = edit->text();
    // The scratch buffer holds 256 bytes, the size of the largest field passed here (the log file
    // name).
    char buf[256] = {};
    StringToCp1252(t, buf, size);
    // The text goes through the code page and back. A character the code page lacks does not come
    // back equal, and a text longer than size-1 characters is refused outright; both cases give
    // the same length prompt.
    if (t.size() > int(size) - 1 || Cp1252ToString(buf, size) != t) {
        vantrel::MessageBox(parent, QStringLiteral("Enter no more than %1 characters.").arg(int(size) - 1), {},
                            vantrel::MB_OK | vantrel::MB_ICONEXCLAMATION);
        edit->setFocus();
        return false;
    }
    // Only text that passed is written into the record field.
    StringToCp1252(t, field, size);
    return true;
}

// %g keeps the shortest form: 80.0 shows as 80 and 13.5 as 13.5.
QString PercentText(double v) { return QString::asprintf("%g", v); }

// A check box of the Parameters dialogs and where the record keeps its choice: a bit of a row
// mask, or a whole switch.
struct CheckField {
    // This is the id under which the box is registered in m_controls.
    unsigned id;
    // Non-null for a bit of a 32-bit row mask. Then flag is null and bit holds the bit's value,
    // not its index.
    std::uint32_t CBeamDataData::*mask;
    std::uint32_t bit;
    // Used when mask is null: the whole int32 switch, stored as 1 or 0.
    std::int32_t CBeamDataData::*flag;
    // Shown as the record has it but not read back.
    bool shownOnly;
};

// Takes the bit's index and stores its value: Bit(id, mask, 3) keeps 8.
constexpr CheckField Bit(unsigned id, std::uint32_t CBeamDataData::*mask, unsigned bit, bool shownOnly = false) {
    return {id, mask, 1u << bit, nullptr, shownOnly};
}
// Flag entries are never shownOnly.
constexpr CheckField Flag(unsigned id, std::int32_t CBeamDataData::*flag) { return {id, nullptr, 0, flag, false}; }

using R = CBeamDataData;

// The ordinary dialog's rows.
constexpr CheckField kRowChecks[] = {
    Bit(IDC_BD_WIDTH1, &R::m_dwWidthRows, 0),
    Bit(IDC_BD_WIDTH1 + 1, &R::m_dwWidthRows, 1),
    Bit(IDC_BD_WIDTH1 + 2, &R::m_dwWidthRows, 2),
    Bit(IDC_BD_WIDTH1 + 3, &R::m_dwWidthRows, 3),
    Bit(IDC_BD_WIDTH1 + 4, &R::m_dwWidthRows, 4),
    Bit(IDC_BD_ROTATION, &R::m_dwEllipticRows, 0),
    Bit(IDC_BD_ELLIPTICITY, &R::m_dwEllipticRows, 1),
    Bit(IDC_BD_ECCENTRICITY, &R::m_dwEllipticRows, 2),
    Bit(IDC_BD_FT_MIN, &R::m_dwFlatTopRows, 0),
    Bit(IDC_BD_FT_MIN + 1, &R::m_dwFlatTopRows, 1),
    Bit(IDC_BD_FT_MIN + 2, &R::m_dwFlatTopRows, 2),
    Bit(IDC_BD_FT_MIN + 3, &R::m_dwFlatTopRows, 3),
    Bit(IDC_BD_FT_MIN + 4, &R::m_dwFlatTopRows, 4),
    Bit(IDC_BD_ROI_ENERGY, &R::m_dwFlatTopRows, 5),
    Bit(IDC_BD_ROI_PERCENT, &R::m_dwFlatTopRows, 6),
    Flag(IDC_BD_CENTROID, &R::m_bCentroidRows),
    Flag(IDC_BD_PEAK, &R::m_bPeakRows),
    Flag(IDC_BD_IRRADIANCE, &R::m_bIrradianceRow),
    Flag(IDC_BD_TOTAL_ENERGY, &R::m_bTotalEnergyRow),
    Flag(IDC_BD_DIVERGENCE, &R::m_bDivergenceRows),
    Flag(IDC_BD_GAUSS, &R::m_bGaussRows),
    Bit(IDC_BD_POINT_POSITION, &R::m_dwPointingRows, 0),
    Bit(IDC_BD_POINT_ANGLE, &R::m_dwPointingRows, 1),
    Bit(IDC_BD_POINT_RADIUS, &R::m_dwPointingRows, 2),
    Flag(IDC_BD_CENTROID2, &R::m_bCentroid2Rows),
};
// The masks the ordinary dialog sets whole (the ratio rows have no box: OK turns them off).
constexpr std::uint32_t R::*kRowMasks[] = {&R::m_dwWidthRows, &R::m_dwRatioRows, &R::m_dwEllipticRows,
                                           &R::m_dwFlatTopRows, &R::m_dwPointingRows};

// The beam-propagation dialog's rows. Its rows use the first width level only: the other
// level boxes show the record and change nothing.
constexpr CheckField kPropagationChecks[] = {
    Bit(IDC_BD_WIDTH1, &R::m_dwWidthRows, 0),
    Bit(IDC_BD_WIDTH1 + 1, &R::m_dwWidthRows, 1, true),
    Bit(IDC_BD_WIDTH1 + 2, &R::m_dwWidthRows, 2, true),
    Bit(IDC_BD_WIDTH1 + 3, &R::m_dwWidthRows, 3, true),
    Bit(IDC_BD_SPOT1, &R::m_dwSpotMask, 0),
    Bit(IDC_BD_SPOT1 + 1, &R::m_dwSpotMask, 1),
    Bit(IDC_BD_SPOT1 + 2, &R::m_dwSpotMask, 2),
    Bit(IDC_BD_SPOT1 + 3, &R::m_dwSpotMask, 3),
    Bit(IDC_BD_SPOT1 + 4, &R::m_dwSpotMask, 4),
    Bit(IDC_BD_SPOT1 + 5, &R::m_dwSpotMask, 5),
    Bit(IDC_BD_SPOT1 + 6, &R::m_dwSpotMask, 6),
    Bit(IDC_BD_SPOT1 + 7, &R::m_dwSpotMask, 7),
    Bit(IDC_BD_SPOT1 + 8, &R::m_dwSpotMask, 8),
    Bit(IDC_BD_SPOT1 + 9, &R::m_dwSpotMask, 9),
    Flag(IDC_BD_WAIST_FIT, &R::m_bWaistFitRows),
    Flag(IDC_BD_M2, &R::m_bM2Rows),
    Flag(IDC_BD_WAIST, &R::m_bWaistWidthRows),
    Flag(IDC_BD_WAIST_LOCATION, &R::m_bWaistLocationRows),
    Flag(IDC_BD_FAR_DIVERGENCE, &R::m_bFarDivergenceRows),
    Flag(IDC_BD_RAYLEIGH, &R::m_bRayleighRows),
    Flag(IDC_BD_ASTIGMATISM, &R::m_bAstigmatismRow),
    Flag(IDC_BD_WAIST_ASYMMETRY, &R::m_bWaistAsymmetryRow),
    Flag(IDC_BD_DIV_ASYMMETRY, &R::m_bDivergenceAsymmetryRow),
    Flag(IDC_BD_BPP, &R::m_bBppRows),
};
// Only the spot mask is cleared before the propagation dialog reads its boxes. The width-level
// bits that it shows but does not read therefore keep their values, while bit 0 is still written
// by its box.
constexpr std::uint32_t R::*kPropagationMasks[] = {&R::m_dwSpotMask};

// Both dialogs' columns and log options.
constexpr CheckField kCommonChecks[] = {
    Bit(IDC_BD_COL_VALUE, &R::m_dwColumns, 0),     Bit(IDC_BD_COL_VALUE + 1, &R::m_dwColumns, 1),
    Bit(IDC_BD_COL_VALUE + 2, &R::m_dwColumns, 2), Bit(IDC_BD_COL_VALUE + 3, &R::m_dwColumns, 3),
    Bit(IDC_BD_COL_VALUE + 4, &R::m_dwColumns, 4), Bit(IDC_BD_COL_MIN_LIMIT, &R::m_dwColumns, 5),
    Bit(IDC_BD_COL_MAX_LIMIT, &R::m_dwColumns, 6), Flag(IDC_BD_LOG_DATE, &R::m_bLogDate),
    Flag(IDC_BD_LOG_TIME, &R::m_bLogTime),         Flag(IDC_BD_LOG_SERIAL, &R::m_bLogSerial),
};
// The log's date, time and serial switches are flags, so they need no clearing.
constexpr std::uint32_t R::*kCommonMasks[] = {&R::m_dwColumns};

bool IsChosen(const CheckField& f, const CBeamDataData& rec) {
    // A flag entry counts as on for any nonzero stored value, not only for 1.
    return f.mask ? (rec.*f.mask & f.bit) != 0 : rec.*f.flag != 0;
}

void StoreChoice(const CheckField& f, bool on, CBeamDataData* rec) {
    // Sets or clears only this entry's bit and leaves the mask's other bits alone; a flag is
    // normalized to 1 or 0.
    if (f.mask) rec->*f.mask = on ? rec->*f.mask | f.bit : rec->*f.mask & ~f.bit;
    else rec->*f.flag = on ? 1 : 0;
}

// Fill and ReadValues both go through this choice, so each dialog kind reads back exactly the
// boxes it filled.
std::span<const CheckField> RowChecks(bool propagation) {
    if (propagation) return kPropagationChecks;
    return kRowChecks;
}

std::span<std::uint32_t R::*const> RowMasks(bool propagation) {
    if (propagation) return kPropagationMasks;
    return kRowMasks;
}

} // namespace

// ---------------------------------------------------------------- File Logging

CFileLoggingDlg::CFileLoggingDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("File Logging"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("File name already exists!")));
    auto* row = new QHBoxLayout;
    // Each button reports its LOGFILE_* code through Answer, and the caller compares m_nAnswer
    // against those codes.
    const std::pair<const char*, int> buttons[] = {
        {"Append", LOGFILE_APPEND}, {"Overwrite", LOGFILE_OVERWRITE}, {"Cancel", LOGFILE_CANCEL}};
    for (const auto& [text, answer] : buttons) {
        auto* b = new QPushButton(QString::fromLatin1(text));
        // The binding is copied into a plain int and captured by value, so each button keeps its
        // own code after the loop ends.
        const int a = answer;
        connect(b, &QPushButton::clicked, this, [this, a] { Answer(a); });
        row->addWidget(b);
    }
    layout->addLayout(row);
}

void CFileLoggingDlg::Answer(int answer) {
    // m_nAnswer is set before the dialog closes, so the caller can read it whatever exec returns;
    // Cancel rejects, while Append and Overwrite accept.
    m_nAnswer = answer;
    if (answer == LOGFILE_CANCEL) reject();
    else accept();
}

// ---------------------------------------------------------------- Parameters

CBeamDataParameters::CBeamDataParameters(const CBeamDataData& rec, const BeamParamContext& ctx,
                                         std::function<int(QDialog&)> runModal, QWidget* parent)
    : CBeamDataParameters(rec, ctx, std::move(runModal), false, parent) {}

// The dialog works on its own copy m_rec. Build must run before Fill, because Fill finds every
// control through m_controls, which Build populates.
CBeamDataParameters::CBeamDataParameters(const CBeamDataData& rec, const BeamParamContext& ctx,
                                         std::function<int(QDialog&)> runModal, bool propagation, QWidget* parent)
    : QDialog(parent), m_rec(rec), m_ctx(ctx), m_runModal(std::move(runModal)), m_bPropagation(propagation) {
    setWindowTitle(QStringLiteral("Beam Statistics Parameters"));
    Build();
    Fill();
}

// The beam-propagation variant only passes true; Build, Fill and ReadValues branch on
// m_bPropagation.
CBeamDataParametersM2Dlg::CBeamDataParametersM2Dlg(const CBeamDataData& rec, const BeamParamContext& ctx,
                                                   std::function<int(QDialog&)> runModal, QWidget* parent)
    : CBeamDataParameters(rec, ctx, std::move(runModal), true, parent) {}

// Maps a combo text to its code: "Tab" gives 2 and "Comma" gives 4. Any other text, the empty one
// included, gives 1.
int CBeamDataParameters::DelimiterCode(const QString& name) {
    for (int i = 0; i < 4; ++i)
        if (name == QLatin1String(kDelimiterNames[i])) return i + 2;
    return 1;
}

QString CBeamDataParameters::DelimiterName(int code) {
    // This is the inverse for codes 2..5. Code 1, or anything outside that range, gives an empty
    // string, which Fill's findText does not match; the combo is left with no selection, and
    // ReadValues then stores 1 again.
    return code >= 2 && code <= 5 ? QString::fromLatin1(kDelimiterNames[code - 2]) : QString();
}

QCheckBox* CBeamDataParameters::Check(unsigned id, const QString& text) {
    auto* box = new QCheckBox(text);
    // The map's operator[] replaces any earlier entry, so each id is created once in Build.
    m_controls[id] = box;
    return box;
}

QWidget* CBeamDataParameters::Control(unsigned id) const {
    const auto it = m_controls.find(id);
    // Returns nullptr for an id never registered, e.g. a row box of the other dialog kind. The
    // helpers below then do nothing.
    return it == m_controls.end() ? nullptr : it->second;
}

void CBeamDataParameters::Click(unsigned id) {
    if (auto* b = qobject_cast<QAbstractButton*>(Control(id))) b->click();
}

void CBeamDataParameters::SetText(unsigned id, const QString& text) {
    if (auto* e = qobject_cast<QLineEdit*>(Control(id))) e->setText(text);
    else if (auto* c = qobject_cast<QComboBox*>(Control(id))) c->setCurrentText(text);
}

void CBeamDataParameters::SetChecked(unsigned id, bool on) {
    // The radio buttons of one group box share a parent, so checking one unchecks the others.
    if (auto* b = qobject_cast<QAbstractButton*>(Control(id))) b->setChecked(on);
}

bool CBeamDataParameters::IsChecked(unsigned id) const {
    auto* b = qobject_cast<QAbstractButton*>(Control(id));
    // An unregistered id, or a control that is not a button, reads as unchecked.
    return b && b->isChecked();
}

void CBeamDataParameters::Build() {
    const int method = m_ctx.nMethod;
    // The spots of beam-propagation mode are measured at the 13.5 % clip level (or as 4-sigma
    // widths), whatever the width method: their dialog speaks of widths only.
    const bool energy = method == 2 && !m_bPropagation;
    auto* rowsBox = new QGroupBox;
    auto* rows = new QGridLayout(rowsBox);
    auto* widthGroup = new QGroupBox(energy ? QStringLiteral("Beam Energy") : QStringLiteral("Beam Width"));
    m_controls[IDC_BD_WIDTH_GROUP] = widthGroup;
    auto* widths = new QGridLayout(widthGroup);
    // The two tables run in parallel: each energy label is 100 % less the slit level, e.g. 13.5 %
    // and 86.5 %.
    static const char* const kSlit[4] = {"13.5%", "36.8%", "50.0%", "60.7%"};
    static const char* const kEnergy[4] = {"86.5%", "63.2%", "50.0%", "39.3%"};
    for (int i = 0; i < 4; ++i) {
        QString text = QString::fromLatin1(energy ? kEnergy[i] : kSlit[i]);
        // With method 3 only the first level is shown, relabelled 4Sigma.
        if (i == 0 && method == 3) text = QStringLiteral("4Sigma");
        widths->addWidget(Check(IDC_BD_WIDTH1 + unsigned(i), text), i, 0, 1, 3);
        // With method 3, or in propagation mode, only the first level box shows. The hidden boxes
        // still exist, so Fill and ReadValues can still set and read them.
        if (i > 0 && (method == 3 || m_bPropagation)) Control(IDC_BD_WIDTH1 + unsigned(i))->hide();
    }
    // A click on the first level box enables or disables the spot boxes; OnWidth1 returns at once
    // outside propagation mode.
    connect(qobject_cast<QCheckBox*>(Control(IDC_BD_WIDTH1)), &QCheckBox::clicked, this,
            &CBeamDataParameters::OnWidth1);

    if (!m_bPropagation) {
        widths->addWidget(Check(IDC_BD_WIDTH1 + 4, QStringLiteral("User")), 4, 0);
        auto* user = new QLineEdit;
        m_controls[IDC_BD_USER_LEVEL] = user;
        auto* percent = new QLabel(QStringLiteral("%"));
        m_controls[IDC_BD_USER_PERCENT_LABEL] = percent;
        widths->addWidget(user, 4, 1);
        widths->addWidget(percent, 4, 2);
        // Method 3 hides the user level box, its edit and its label. ReadValues then skips the
        // edit and keeps the stored clip.
        if (method == 3)
            for (unsigned id :
                 {unsigned(IDC_BD_WIDTH1 + 4), unsigned(IDC_BD_USER_LEVEL), unsigned(IDC_BD_USER_PERCENT_LABEL)})
                Control(id)->hide();
        connect(qobject_cast<QCheckBox*>(Control(IDC_BD_WIDTH1 + 4)), &QCheckBox::clicked, this,
                &CBeamDataParameters::OnUser);
        // Hidden: the ratio level and the second centroid keep their values.
        auto* ratioUser = Check(IDC_BD_RATIO_USER, QStringLiteral("User%"));
        auto* ratioLevel = new QLineEdit;
        m_controls[IDC_BD_RATIO_LEVEL] = ratioLevel;
        auto* centroid2 = Check(IDC_BD_CENTROID2, QStringLiteral("Centroid"));
        for (QWidget* w :
             {static_cast<QWidget*>(ratioUser), static_cast<QWidget*>(ratioLevel), static_cast<QWidget*>(centroid2)}) {
            // Reparented to the dialog, so they are deleted with it although no layout holds them.
            w->setParent(this);
            w->hide();
        }
        rows->addWidget(widthGroup, 0, 0, 3, 1);

        auto* elliptic = new QGroupBox(QStringLiteral("Elliptical"));
        auto* el = new QVBoxLayout(elliptic);
        el->addWidget(Check(IDC_BD_ROTATION, QStringLiteral("Rotation")));
        el->addWidget(Check(IDC_BD_ELLIPTICITY, QStringLiteral("Ellipticity")));
        el->addWidget(Check(IDC_BD_ECCENTRICITY, QStringLiteral("Eccentricity")));
        for (unsigned id : {unsigned(IDC_BD_ROTATION), unsigned(IDC_BD_ELLIPTICITY), unsigned(IDC_BD_ECCENTRICITY)})
            Control(id)->setEnabled(m_ctx.bElliptic);
        rows->addWidget(elliptic, 0, 1);

        auto* flat = new QGroupBox(QStringLiteral("Flat Top"));
        auto* fl = new QVBoxLayout(flat);
        static const char* const kFlat[5] = {"Minimum", "Maximum", "Mean", "Flatness", "Uniformity"};
        for (unsigned i = 0; i < 5; ++i) {
            fl->addWidget(Check(IDC_BD_FT_MIN + i, QString::fromLatin1(kFlat[i])));
            Control(IDC_BD_FT_MIN + i)->setEnabled(m_ctx.bFlatTop);
        }
        fl->addWidget(Check(IDC_BD_ROI_ENERGY, QStringLiteral("Energy in ROI")));
        fl->addWidget(Check(IDC_BD_ROI_PERCENT, QStringLiteral("Energy(%)")));
        // The ROI energy rows need both flat-top and energy analysis.
        Control(IDC_BD_ROI_ENERGY)->setEnabled(m_ctx.bFlatTop && m_ctx.bEnergy);
        Control(IDC_BD_ROI_PERCENT)->setEnabled(m_ctx.bFlatTop && m_ctx.bEnergy);
        rows->addWidget(flat, 0, 2, 3, 1);

        auto* other = new QGroupBox;
        auto* ot = new QVBoxLayout(other);
        ot->addWidget(Check(IDC_BD_CENTROID, QStringLiteral("Centroid")));
        ot->addWidget(Check(IDC_BD_PEAK, QStringLiteral("Peak")));
        ot->addWidget(Check(IDC_BD_IRRADIANCE, QStringLiteral("Irradiance")));
        ot->addWidget(Check(IDC_BD_TOTAL_ENERGY, QStringLiteral("Total Energy")));
        ot->addWidget(Check(IDC_BD_DIVERGENCE, QStringLiteral("Divergence")));
        ot->addWidget(Check(IDC_BD_GAUSS, QStringLiteral("Gaussian Fit")));
        Control(IDC_BD_TOTAL_ENERGY)->setEnabled(m_ctx.bEnergy);
        Control(IDC_BD_DIVERGENCE)->setEnabled(m_ctx.bDivergence);
        Control(IDC_BD_GAUSS)->setEnabled(m_ctx.bGauss);
        rows->addWidget(other, 1, 1, 2, 1);

        auto* pointing = new QGroupBox(QStringLiteral("Pointing"));
        auto* po = new QVBoxLayout(pointing);
        po->addWidget(Check(IDC_BD_POINT_POSITION, QStringLiteral("Position")));
        po->addWidget(Check(IDC_BD_POINT_ANGLE, QStringLiteral("Angle")));
        po->addWidget(Check(IDC_BD_POINT_RADIUS, QStringLiteral("Radius")));
        for (unsigned id :
             {unsigned(IDC_BD_POINT_POSITION), unsigned(IDC_BD_POINT_ANGLE), unsigned(IDC_BD_POINT_RADIUS)})
            Control(id)->setEnabled(m_ctx.bPointingOpen);
        rows->addWidget(pointing, 0, 3, 3, 1);
    } else {
        auto* spots = new QHBoxLayout;
        // Ten spot boxes share the width group's row 4, below the level boxes in rows 0 to 3.
        for (unsigned i = 0; i < 10; ++i) spots->addWidget(Check(IDC_BD_SPOT1 + i, QString::number(i + 1)));
        widths->addLayout(spots, 4, 0, 1, 3);
        rows->addWidget(widthGroup, 0, 0, 1, 2);
        const std::pair<unsigned, const char*> kM2[] = {{IDC_BD_WAIST_FIT, "Beam Waist Width - Fit"},
                                                        {IDC_BD_M2, "Beam Propagation Ratio (M²)"},
                                                        {IDC_BD_WAIST, "Beam Waist Width"},
                                                        {IDC_BD_WAIST_LOCATION, "Beam Waist Location"},
                                                        {IDC_BD_FAR_DIVERGENCE, "Divergence"},
                                                        {IDC_BD_RAYLEIGH, "Rayleigh Range"},
                                                        {IDC_BD_ASTIGMATISM, "Astigmatism"},
                                                        {IDC_BD_WAIST_ASYMMETRY, "Beam Waist Asymmetry"},
                                                        {IDC_BD_DIV_ASYMMETRY, "Divergence Asymmetry"},
                                                        {IDC_BD_BPP, "Beam Parameter Product"}};
        // Because r starts at 1, the first entry lands at row 1, column 1 beside nothing, and the
        // rest fill two columns down to row 6. For example, r = 4 goes to row 3, column 0, and r =
        // 10 to row 6, column 0.
        int r = 1;
        for (const auto& [id, text] : kM2) {
            rows->addWidget(Check(id, QString::fromUtf8(text)), r / 2 + 1, r % 2);
            ++r;
        }
    }

    auto* stats = new QGroupBox(QStringLiteral("Statistics"));
    auto* st = new QGridLayout(stats);
    const std::pair<unsigned, const char*> kModes[] = {
        {IDC_BD_CONTINUOUS, "Continuous"}, {IDC_BD_ROLLING, "Rolling"}, {IDC_BD_FINITE, "Finite"}};
    int r = 0;
    for (const auto& [id, text] : kModes) {
        auto* radio = new QRadioButton(QString::fromLatin1(text));
        m_controls[id] = radio;
        st->addWidget(radio, r++, 0);
        // All three radio buttons share one handler, which rereads which of them is checked.
        connect(radio, &QRadioButton::clicked, this, &CBeamDataParameters::OnStatMode);
    }
    auto* rolling = new QLineEdit;
    auto* finite = new QLineEdit;
    m_controls[IDC_BD_ROLLING_COUNT] = rolling;
    m_controls[IDC_BD_FINITE_COUNT] = finite;
    st->addWidget(rolling, 1, 1);
    st->addWidget(finite, 2, 1);

    auto* display = new QGroupBox(QStringLiteral("Display"));
    auto* di = new QVBoxLayout(display);
    static const char* const kColumns[5] = {"Value", "Mean", "Minimum", "Maximum", "Standard Deviation"};
    for (unsigned i = 0; i < 5; ++i) di->addWidget(Check(IDC_BD_COL_VALUE + i, QString::fromLatin1(kColumns[i])));
    di->addWidget(Check(IDC_BD_COL_MIN_LIMIT, QStringLiteral("Minimum Limit")));
    di->addWidget(Check(IDC_BD_COL_MAX_LIMIT, QStringLiteral("Maximum Limit")));

    auto* logging = new QGroupBox(QStringLiteral("Logging"));
    auto* lo = new QGridLayout(logging);
    const std::pair<unsigned, const char*> kOutputs[] = {
        {IDC_BD_LOG_NONE, "None"}, {IDC_BD_LOG_FILE, "File"}, {IDC_BD_LOG_PORT, "Port"}};
    r = 0;
    for (const auto& [id, text] : kOutputs) {
        auto* radio = new QRadioButton(QString::fromLatin1(text));
        m_controls[id] = radio;
        lo->addWidget(radio, r++, 0);
        connect(radio, &QRadioButton::clicked, this, &CBeamDataParameters::OnLogOutput);
    }
    auto* path = new QLineEdit;
    // Allows 255 characters, one less than the 256-byte file field. ReadText still checks the
    // length after conversion to the code page.
    path->setMaxLength(255);
    auto* browse = new QPushButton(QStringLiteral("..."));
    browse->setAutoDefault(false);
    auto* port = new QComboBox;
    port->setEditable(true);
    port->addItems(CBeamLog::PortNames());
    // The edit limits characters, but ReadValues also checks the encoded byte length, which can be
    // larger for non-ASCII names.
    if (port->lineEdit()) port->lineEdit()->setMaxLength(BEAM_LOG_PORT_MAX);
    m_controls[IDC_BD_LOG_PATH] = path;
    m_controls[IDC_BD_LOG_BROWSE] = browse;
    m_controls[IDC_BD_LOG_PORT_NAME] = port;
    connect(browse, &QPushButton::clicked, this, &CBeamDataParameters::OnBrowse);
    lo->addWidget(path, 1, 1);
    lo->addWidget(browse, 1, 2);
    lo->addWidget(port, 2, 1, 1, 2);
    auto* delimiterLabel = new QLabel(QStringLiteral("Delimiter:"));
    auto* delimiter = new QComboBox;
    // Only the four named delimiters are offered as items; a record's code 1 has none.
    for (const char* name : kDelimiterNames) delimiter->addItem(QString::fromLatin1(name));
    m_controls[IDC_BD_DELIMITER_LABEL] = delimiterLabel;
    m_controls[IDC_BD_DELIMITER] = delimiter;
    lo->addWidget(delimiterLabel, 3, 0);
    lo->addWidget(delimiter, 3, 1, 1, 2);
    lo->addWidget(Check(IDC_BD_LOG_DATE, QStringLiteral("Date")), 4, 0);
    lo->addWidget(Check(IDC_BD_LOG_TIME, QStringLiteral("Time")), 4, 1);
    lo->addWidget(Check(IDC_BD_LOG_SERIAL, QStringLiteral("Serial Number:")), 5, 0);
    auto* serial = new QLineEdit;
    // Fifteen characters fit the 16-byte serial field with its NUL.
    serial->setMaxLength(15);
    m_controls[IDC_BD_SERIAL_TEXT] = serial;
    lo->addWidget(serial, 5, 1, 1, 2);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(stats);
    bottom->addWidget(display);
    bottom->addWidget(logging);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rowsBox);
    layout->addLayout(bottom);
    layout->addWidget(vantrel::OkCancelButtons(this));
}

void CBeamDataParameters::Fill() {
    const CBeamDataData& rec = m_rec;
    const int method = m_ctx.nMethod;
    // Both tables run, so the propagation dialog also puts the stored second to fourth level bits
    // on its hidden boxes.
    for (const std::span<const CheckField> table :
         {RowChecks(m_bPropagation), std::span<const CheckField>(kCommonChecks)})
        for (const CheckField& f : table) SetChecked(f.id, IsChosen(f, rec));
    if (!m_bPropagation) {
        // With method 2 the edit shows the complement: a stored 800 tenths shows as 20 rather than
        // 80.
        const double user = method == 2 ? (1000.0 - rec.m_nUserClip) / 10.0 : rec.m_nUserClip / 10.0;
        SetText(IDC_BD_USER_LEVEL, PercentText(user));
        // The ratio level is kept in m_dRatioPercent because its edit is hidden and never read;
        // ReadValues converts it back from here.
        m_dRatioPercent = method == 2 ? (1000.0 - rec.m_nUserRatio) / 10.0 : rec.m_nUserRatio / 10.0;
        SetText(IDC_BD_RATIO_LEVEL, PercentText(m_dRatioPercent));
        // Brings the user level edit's enabled state in line with the box just set.
        OnUser();
    } else {
        OnWidth1();
    }
    // Any stored mode other than Rolling or Finite shows as Continuous. Log output below falls
    // back to None in the same way.
    const unsigned mode = rec.m_nStatMode == STAT_ROLLING  ? IDC_BD_ROLLING
                          : rec.m_nStatMode == STAT_FINITE ? IDC_BD_FINITE
                                                           : IDC_BD_CONTINUOUS;
    SetChecked(mode, true);
    SetText(IDC_BD_ROLLING_COUNT, QString::number(rec.m_nRollingCount));
    SetText(IDC_BD_FINITE_COUNT, QString::number(rec.m_nFiniteCount));
    const unsigned output = rec.m_nLogOutput == LOG_FILE   ? IDC_BD_LOG_FILE
                            : rec.m_nLogOutput == LOG_PORT ? IDC_BD_LOG_PORT
                                                           : IDC_BD_LOG_NONE;
    SetChecked(output, true);
    SetText(IDC_BD_LOG_PATH, Cp1252ToString(rec.m_szLogFile, sizeof rec.m_szLogFile));
    SetText(IDC_BD_LOG_PORT_NAME, LogPortName(rec, m_ctx.strLogPort));
    auto* delimiter = qobject_cast<QComboBox*>(Control(IDC_BD_DELIMITER));
    delimiter->setCurrentIndex(delimiter->findText(DelimiterName(rec.m_nLogDelimiter)));
    SetText(IDC_BD_SERIAL_TEXT, Cp1252ToString(rec.m_szSerial, sizeof rec.m_szSerial));
    // Only the chosen mode's count edit is enabled.
    Control(IDC_BD_ROLLING_COUNT)->setEnabled(rec.m_nStatMode == STAT_ROLLING);
    Control(IDC_BD_FINITE_COUNT)->setEnabled(rec.m_nStatMode == STAT_FINITE);
    // Runs last, so the log controls' enabled state matches the radio button just checked.
    OnLogOutput();
}

void CBeamDataParameters::OnStatMode() {
    const bool rolling = IsChecked(IDC_BD_ROLLING), finite = IsChecked(IDC_BD_FINITE);
    Control(IDC_BD_ROLLING_COUNT)->setEnabled(rolling);
    Control(IDC_BD_FINITE_COUNT)->setEnabled(finite);
    // Focus moves to the count edit of the mode just chosen; Continuous enables neither edit.
    if (rolling) Control(IDC_BD_ROLLING_COUNT)->setFocus();
    if (finite) Control(IDC_BD_FINITE_COUNT)->setFocus();
}

void CBeamDataParameters::OnLogOutput() {
    const bool none = IsChecked(IDC_BD_LOG_NONE), file = IsChecked(IDC_BD_LOG_FILE), port = IsChecked(IDC_BD_LOG_PORT);
    Control(IDC_BD_LOG_PATH)->setEnabled(file);
    Control(IDC_BD_LOG_BROWSE)->setEnabled(file);
    Control(IDC_BD_LOG_PORT_NAME)->setEnabled(port);
    // The delimiter, the stamps and the serial apply to both File and Port, so they are disabled
    // only with None.
    for (unsigned id : {unsigned(IDC_BD_DELIMITER_LABEL), unsigned(IDC_BD_DELIMITER), unsigned(IDC_BD_LOG_TIME),
                        unsigned(IDC_BD_LOG_DATE), unsigned(IDC_BD_LOG_SERIAL), unsigned(IDC_BD_SERIAL_TEXT)})
        Control(id)->setEnabled(!none);
}

void CBeamDataParameters::OnUser() {
    const bool on = IsChecked(IDC_BD_WIDTH1 + 4);
    Control(IDC_BD_USER_LEVEL)->setEnabled(on);
    Control(IDC_BD_USER_PERCENT_LABEL)->setEnabled(on);
}

void CBeamDataParameters::OnWidth1() {
    // The spot boxes exist only in propagation mode.
    if (!m_bPropagation) return;
    const bool on = IsChecked(IDC_BD_WIDTH1);
    for (unsigned i = 0; i < 10; ++i) Control(IDC_BD_SPOT1 + i)->setEnabled(on);
}

void CBeamDataParameters::OnBrowse() {
    vantrel::FileDialogCall call;
    call.save = true;
    call.title = QStringLiteral("Log File");
    call.filters = QStringLiteral("Log Files (*.kzl)");
    call.defaultSuffix = QStringLiteral("kzl");
    call.initialPath = qobject_cast<QLineEdit*>(Control(IDC_BD_LOG_PATH))->text();
    const QString path = vantrel::GetFileName(this, call);
    // An empty result leaves the edit as it was.
    if (!path.isEmpty()) SetText(IDC_BD_LOG_PATH, path);
}

bool CBeamDataParameters::ReadValues(CBeamDataData* out) {
    // Starts from the dialog's copy, so fields that no control edits (widths, outputs, reserved
    // bytes) pass through unchanged.
    CBeamDataData r = m_rec;
    const int method = m_ctx.nMethod;
    // Whole masks are cleared and then rebuilt bit by bit from the boxes. In the ordinary dialog
    // this turns the ratio rows off, since none of its boxes writes them.
    for (const std::span<std::uint32_t R::*const> masks :
         {RowMasks(m_bPropagation), std::span<std::uint32_t R::*const>(kCommonMasks)})
        for (std::uint32_t R::*mask : masks) r.*mask = 0;
    for (const std::span<const CheckField> table :
         {RowChecks(m_bPropagation), std::span<const CheckField>(kCommonChecks)})
        for (const CheckField& f : table)
            if (!f.shownOnly) StoreChoice(f, IsChecked(f.id), &r);
    if (!m_bPropagation) {
        double user = 0.0;
        // The user level is a real number from 0 to 100 percent. An invalid entry stops ReadValues
        // after its prompt, with nothing written to out.
        if (method != 3 &&
            !ReadNumber(this, qobject_cast<QLineEdit*>(Control(IDC_BD_USER_LEVEL)), false, 0.0, 100.0, &user))
            return false;
        if (method != 3) {
            // Rounds half up to tenths: 13.54 gives 135. With method 2 the stored value is the
            // complement, 1000 - 135 = 865.
            const int tenths = int(std::floor(user * 10.0 + 0.5));
            r.m_nUserClip = std::uint16_t(method == 2 ? 1000 - tenths : tenths);
        }
        const int ratio = int(std::floor(m_dRatioPercent * 10.0 + 0.5));
        // The clamp keeps the stored ratio within 0..1000 tenths: a record holding 1200 comes back
        // as 1000 under either method.
        r.m_nUserRatio = std::uint16_t(std::clamp(method == 2 ? 1000 - ratio : ratio, 0, 1000));
    }
    r.m_nStatMode = IsChecked(IDC_BD_ROLLING) ? STAT_ROLLING : IsChecked(IDC_BD_FINITE) ? STAT_FINITE : STAT_CONTINUOUS;
    double count = 0.0;
    // A Rolling statistic over no samples has no mean: at least one.
    if (!ReadNumber(this, qobject_cast<QLineEdit*>(Control(IDC_BD_ROLLING_COUNT)), true, 1, 100, &count)) return false;
    r.m_nRollingCount = std::uint16_t(count);
    // The same 16383 bound is checked by IsUsable on records read from a file.
    if (!ReadNumber(this, qobject_cast<QLineEdit*>(Control(IDC_BD_FINITE_COUNT)), true, 0, 16383, &count)) return false;
    r.m_nFiniteCount = std::uint16_t(count);
    r.m_nLogOutput = IsChecked(IDC_BD_LOG_FILE) ? LOG_FILE : IsChecked(IDC_BD_LOG_PORT) ? LOG_PORT : LOG_NONE;
    // An empty combo text (no item selected) stores code 1.
    r.m_nLogDelimiter = DelimiterCode(qobject_cast<QComboBox*>(Control(IDC_BD_DELIMITER))->currentText());
    // The file name is validated and stored even when the log output is not File.
    if (!ReadText(this, qobject_cast<QLineEdit*>(Control(IDC_BD_LOG_PATH)), r.m_szLogFile, sizeof r.m_szLogFile))
        return false;
    // A port is named by its path, as long as the system allows one.
    auto* port = qobject_cast<QComboBox*>(Control(IDC_BD_LOG_PORT_NAME));
    const QString portName = port->currentText();
    // The bound applies to bytes in the file-name encoding, so a name with fewer characters can
    // still be refused when its characters take several bytes each.
    if (QFile::encodeName(portName).size() > BEAM_LOG_PORT_MAX) {
        vantrel::MessageBox(this, QStringLiteral("Enter no more than %1 characters.").arg(BEAM_LOG_PORT_MAX), {},
                            vantrel::MB_OK | vantrel::MB_ICONEXCLAMATION);
        port->setFocus();
        return false;
    }
    StoreLogPortField(&r, portName);
    // The full name stays with the dialog for the window, besides whatever StoreLogPortField puts
    // in the record.
    m_strLogPort = portName;
    if (!ReadText(this, qobject_cast<QLineEdit*>(Control(IDC_BD_SERIAL_TEXT)), r.m_szSerial, sizeof r.m_szSerial))
        return false;
    // The pointing flag is on only with a pointing view open and some pointing row chosen; the
    // propagation dialog leaves the copied value.
    if (!m_bPropagation) r.m_bPointingView = m_ctx.bPointingOpen && r.m_dwPointingRows != 0 ? 1 : 0;
    *out = r;
    return true;
}

void CBeamDataParameters::accept() {
    // With File, a name without an extension gets ".kzl" (the extension is looked for in the
    // file name only).
    if (IsChecked(IDC_BD_LOG_FILE)) {
        auto* edit = qobject_cast<QLineEdit*>(Control(IDC_BD_LOG_PATH));
        QString path = edit->text();
        // Only the last path component is searched, so "logs.d/run" still gets ".kzl" while
        // "run.txt" keeps its name.
        if (!QFileInfo(path).fileName().contains(u'.')) {
            path += QStringLiteral(".kzl");
            edit->setText(path);
        }
    }
    // Every field is checked before the question, so an answer of Overwrite never costs a file
    // while the dialog stays open over a wrong value.
    CBeamDataData r;
    if (!ReadValues(&r)) return;
    if (r.m_nLogOutput == LOG_FILE) {
        const QString path = Cp1252ToString(r.m_szLogFile, sizeof r.m_szLogFile);
        // The question comes only for a file that already exists. Append leaves the file in place,
        // while Overwrite deletes it here.
        if (QFileInfo::exists(path)) {
            CFileLoggingDlg question(this);
            // The caller's runModal runs the question when one was given; otherwise it runs
            // through a plain exec.
            if (m_runModal) m_runModal(question);
            else question.exec();
            if (question.m_nAnswer == LOGFILE_CANCEL) return;
            // A failed delete keeps the dialog open with m_rec untouched.
            if (question.m_nAnswer == LOGFILE_OVERWRITE && !QFile::remove(path)) {
                vantrel::MessageBox(this, QStringLiteral("Could not access specified file for data logging."));
                return;
            }
        }
    }
    // m_rec changes only after every check and the question have passed; the window reads it after
    // an Accepted result.
    m_rec = r;
    QDialog::accept();
}

// ---------------------------------------------------------------- Limits

CMeasLimDlg::CMeasLimDlg(const QString& rowName, bool bMin, double dMin, bool bMax, double dMax, QWidget* parent)
    : QDialog(parent), m_bMin(bMin), m_bMax(bMax), m_dMin(dMin), m_dMax(dMax) {
    setWindowTitle(rowName);
    m_pMinOn = new QCheckBox(QStringLiteral("Minimum Value:"));
    m_pMaxOn = new QCheckBox(QStringLiteral("Maximum Value:"));
    // Ten significant digits, so a limit such as 0.123456789 shows in full instead of at the
    // default six.
    m_pMin = new QLineEdit(QString::number(dMin, 'g', 10));
    m_pMax = new QLineEdit(QString::number(dMax, 'g', 10));
    m_pMinOn->setChecked(bMin);
    m_pMaxOn->setChecked(bMax);
    auto* grid = new QGridLayout;
    grid->addWidget(m_pMinOn, 0, 0);
    grid->addWidget(m_pMin, 0, 1);
    grid->addWidget(m_pMaxOn, 1, 0);
    grid->addWidget(m_pMax, 1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(vantrel::OkCancelButtons(this));
    connect(m_pMinOn, &QCheckBox::toggled, this, &CMeasLimDlg::Sync);
    connect(m_pMaxOn, &QCheckBox::toggled, this, &CMeasLimDlg::Sync);
    // An initial sync is needed because setChecked ran before the connects, so its toggled signals
    // reached no slot.
    Sync();
}

QWidget* CMeasLimDlg::Control(unsigned id) const {
    switch (id) {
    case IDC_LIM_MIN_ON: return m_pMinOn;
    case IDC_LIM_MAX_ON: return m_pMaxOn;
    case IDC_LIM_MIN: return m_pMin;
    case IDC_LIM_MAX: return m_pMax;
    default: return nullptr;
    }
}

void CMeasLimDlg::Sync() {
    m_pMin->setEnabled(m_pMinOn->isChecked());
    m_pMax->setEnabled(m_pMaxOn->isChecked());
}

void CMeasLimDlg::accept() {
    double lo = m_dMin, hi = m_dMax;
    const double big = 1e300;
    // An unchecked limit is not parsed and keeps its previous value, so bad text in a disabled
    // edit is never reported. Any finite value within plus or minus 1e300 is accepted.
    if (m_pMinOn->isChecked() && !ReadNumber(this, m_pMin, false, -big, big, &lo)) return;
    if (m_pMaxOn->isChecked() && !ReadNumber(this, m_pMax, false, -big, big, &hi)) return;
    // Equal limits pass; only a maximum below the minimum is refused, and then nothing is stored.
    if (m_pMinOn->isChecked() && m_pMaxOn->isChecked() && hi < lo) {
        vantrel::MessageBox(this, QStringLiteral("Minimum value must be smaller than maximum value!"));
        return;
    }
    m_bMin = m_pMinOn->isChecked();
    m_bMax = m_pMaxOn->isChecked();
    m_dMin = lo;
    m_dMax = hi;
    QDialog::accept();
}

// ---------------------------------------------------------------- Digital Outputs

CDigitalIO::CDigitalIO(const QStringList& rowNames, const std::int32_t (&ordinals)[BEAM_OUTPUTS], std::uint16_t mask,
                       std::uint16_t level, QWidget* parent)
    : QDialog(parent), m_wMask(mask), m_wLevel(level) {
    setWindowTitle(QStringLiteral("Digital Outputs"));
    auto* grid = new QGridLayout;
    for (int j = 0; j < BEAM_OUTPUTS; ++j) {
        m_nOrdinal[j] = ordinals[j];
        m_pCheck[j] = new QCheckBox(QString::number(j + 1));
        m_pRow[j] = new QComboBox;
        m_pRow[j]->addItems(rowNames);
        // An ordinal outside the list, e.g. -1 or one past the last row, leaves the combo with no
        // selection.
        m_pRow[j]->setCurrentIndex(ordinals[j] >= 0 && ordinals[j] < rowNames.size() ? ordinals[j] : -1);
        m_pLevel[j] = new QComboBox;
        m_pLevel[j]->addItems({QStringLiteral("Fail"), QStringLiteral("Pass")});
        // Bit j of the level word selects index 1 (Pass) or 0 (Fail).
        m_pLevel[j]->setCurrentIndex((level >> j) & 1u);
        m_pCheck[j]->setChecked((mask >> j) & 1u);
        // Each output gets its own handler with j captured by value. It is called once at once, so
        // the initial state matches the box.
        const auto sync = [this, j] {
            m_pRow[j]->setEnabled(m_pCheck[j]->isChecked());
            m_pLevel[j]->setEnabled(m_pCheck[j]->isChecked());
        };
        connect(m_pCheck[j], &QCheckBox::toggled, this, sync);
        sync();
        grid->addWidget(m_pCheck[j], j, 0);
        grid->addWidget(m_pRow[j], j, 1);
        grid->addWidget(new QLabel(QStringLiteral("High Level on:")), j, 2);
        grid->addWidget(m_pLevel[j], j, 3);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(vantrel::OkCancelButtons(this));
}

void CDigitalIO::accept() {
    m_wMask = 0;
    m_wLevel = 0;
    for (int j = 0; j < BEAM_OUTPUTS; ++j) {
        // The ordinal is taken for every output, assigned or not; a combo with no selection gives
        // -1.
        m_nOrdinal[j] = m_pRow[j]->currentIndex();
        if (m_pCheck[j]->isChecked()) m_wMask |= std::uint16_t(1u << j);
        // For example, output 3 checked with Pass sets bit 2 in both words: mask 0x0004 and level
        // 0x0004.
        if (m_pLevel[j]->currentIndex() == 1) m_wLevel |= std::uint16_t(1u << j);
    }
    QDialog::accept();
}

// ---------------------------------------------------------------- the window's commands

void CBeamData::OnParameters() {
    CZelkDoc* doc = GetDocument();
    // Document updates are held for the whole command and released at the end on both paths.
    if (doc) doc->LockUpdates();
    SaveColumnWidths();
    UnregisterClipLevels();
    // A File or Port log is closed while the dialog runs; OpenLog runs again on both OK and
    // Cancel.
    if (m_nLogOutput == LOG_FILE || m_nLogOutput == LOG_PORT) CloseLog();
    BeamParamContext ctx;
    // Without a document the dialog runs with the context's default values.
    if (doc) {
        ctx.nMethod = doc->GetISOWidthMethod();
        ctx.bFlatTop = doc->IsFlatTopAnalysis();
        ctx.bElliptic = doc->GetEllipticAnalysis();
        ctx.bDivergence = doc->IsDivergenceAnalysis();
        ctx.bEnergy = doc->IsEnergyAnalysis();
        // Only bit 0 of the Gaussian fit setting enables the Gaussian row.
        ctx.bGauss = (doc->GetGaussianFit() & 1) != 0;
    }
    ctx.bPointingOpen = ReadPointing(nullptr);
    ctx.strLogPort = m_strLogPort;
    const auto run = [this](QDialog& d) { return RunModal(d); };
    std::unique_ptr<CBeamDataParameters> dlg;
    // The document's propagation setting chooses the dialog kind. Both kinds run their file
    // question through this window's RunModal.
    if (doc && doc->GetRuduRovpagationAnalysis())
        dlg = std::make_unique<CBeamDataParametersM2Dlg>(*this, ctx, run, window());
    else dlg = std::make_unique<CBeamDataParameters>(*this, ctx, run, window());
    if (RunModal(*dlg) == QDialog::Accepted) {
        CBeamDataData& rec = *this;
        CBeamDataData chosen = dlg->m_rec;
        // The window's own counters stay the window's.
        chosen.m_nSamples = rec.m_nSamples;
        chosen.m_nRateCount = rec.m_nRateCount;
        chosen.m_nRateUnit = rec.m_nRateUnit;
        // Column widths also stay the window's, since the dialog never edits them.
        std::copy(std::begin(rec.m_nColumnWidth), std::end(rec.m_nColumnWidth), chosen.m_nColumnWidth);
        rec = chosen;
        m_strLogPort = dlg->m_strLogPort;
        OpenLog();
        // Rings are freed every time and made again only in Rolling mode, after the new count is
        // in place.
        FreeRings();
        if (m_nStatMode == STAT_ROLLING) CreateRings();
        // Statistics restart from zero: the sample count and every per-row accumulator.
        m_nSamples = 0;
        for (auto* a : {&m_pdValue, &m_pdSum, &m_pdMin, &m_pdMax, &m_pdSumSq}) std::fill(a->begin(), a->end(), 0.0);
        BuildRows(true);
        ApplyColumnWidths();
        UpdateCells(false);
    } else {
        OpenLog();
    }
    // Clip levels are registered again after either result, with the record now in force.
    RegisterClipLevels();
    SetTitle();
    if (doc) doc->UnlockUpdates();
}

void CBeamData::OnDigitalOutputs() {
    CZelkDoc* doc = GetDocument();
    if (doc) doc->LockUpdates();
    CDigitalIO dlg(LimitRowNames(), m_nOutputRow, m_wOutputMask, m_wOutputLevel, window());
    if (RunModal(dlg) == QDialog::Accepted) {
        // Names are cleared only on OK; NamesFromOrdinals then rebuilds them from the ordinals on
        // both paths.
        for (QString& name : m_strOutputName) name.clear();
        m_wOutputMask = dlg.m_wMask;
        m_wOutputLevel = dlg.m_wLevel;
        std::copy(std::begin(dlg.m_nOrdinal), std::end(dlg.m_nOrdinal), m_nOutputRow);
    }
    NamesFromOrdinals();
    if (doc) doc->UnlockUpdates();
}
