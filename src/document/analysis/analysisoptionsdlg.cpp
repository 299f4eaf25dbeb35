/*
 * Builds the Data Analysis and magnification-factor dialogs and the number-field helpers the
 * document dialogs share. The Data Analysis dialog copies the options into m_opt and sets its
 * controls from them, and its handlers keep labels and enable states consistent. Only the ISO
 * method is written to m_opt while the dialog is open. accept validates the percent fields and
 * copies the controls into m_opt, staying open on a bad value, while reject restores the ISO
 * method seen at open. Control and Click reach the controls by dialog id so they can be driven as
 * a user would.
 */
#include "document/analysis/analysisoptionsdlg.h"

#include "framework/commands.h"
#include "document/analysis/analysisprefs.h"
#include "document/camera/camerasettingsdlg.h"
#include "document/vantreldocdata.h"
#include "platform/ui/buttonbox.h"
#include "platform/ui/messagebox.h"
#include "platform/core/stringtable.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>

using vantrel::LoadString;

// ---- number fields ----

namespace {

void RangePrompt(QWidget* parent, const QString& lo, const QString& hi) {
    QString text = LoadString(AFX_IDP_PARSE_REAL_RANGE);
    // The prompt carries %1 and %2 for the bounds, filled from the caller's display texts rather
    // than from the numeric limits.
    text.replace(QStringLiteral("%1"), lo).replace(QStringLiteral("%2"), hi);
    vantrel::MessageBox(parent, text, {}, vantrel::MB_OK | vantrel::MB_ICONEXCLAMATION);
}

} // namespace

// A float field read as the dialogs' number fields are: the whole text a number within lo..hi,
// else the standard prompt and the focus back on the edit.
bool ReadFloat(QWidget* parent, QLineEdit* edit, float lo, float hi, const QString& loText, const QString& hiText,
               float* pValue) {
    bool ok = false;
    // The whole trimmed text must parse, so "12abc" fails here, unlike with LeadingNumber;
    // infinity and NaN are rejected as well. On any failure *pValue is left as it was.
    const float v = edit->text().trimmed().toFloat(&ok);
    if (!ok || !std::isfinite(v)) {
        vantrel::MessageBox(parent, LoadString(AFX_IDP_PARSE_REAL), {}, vantrel::MB_OK | vantrel::MB_ICONEXCLAMATION);
    } else if (v < lo || v > hi) {
        RangePrompt(parent, loText, hiText);
    } else {
        *pValue = v;
        return true;
    }
    // Focus and selection return to the edit so the user can retype at once.
    edit->setFocus();
    edit->selectAll();
    return false;
}

// Uses six significant digits with %g: 13.5 shows as "13.5", 1000 as "1000" and 0.01 as "0.01".
QString FloatText(float v) { return QString::asprintf("%.*g", 6, double(v)); }

// ---- Data Analysis dialog ----

CDataAnalysis::CDataAnalysis(const AnalysisOptions& options, QWidget* parent)
    : QDialog(parent), m_opt(options), m_nIsoMethodAtOpen(options.nIsoMethod) {
    setWindowTitle(QStringLiteral("Data Analysis"));
    auto* iso = new QGroupBox(QStringLiteral("ISO Profiles"));
    auto* isoLayout = new QVBoxLayout(iso);
    const char* isoTexts[3] = {"D &Slit", "D &Energy", "D &4Sigma"};
    for (int i = 0; i < 3; ++i) {
        m_pIso[i] = new QRadioButton(QString::fromUtf8(isoTexts[i]));
        isoLayout->addWidget(m_pIso[i]);
        // Radio index i stands for ISO method i + 1, so the three buttons cover methods 1 to 3.
        connect(m_pIso[i], &QRadioButton::clicked, this, [this, i] { OnIsoMethod(i + 1); });
    }
    m_pElliptic = new QCheckBox(QStringLiteral("Elliptical &Analysis"));
    m_pGauss = new QCheckBox(QStringLiteral("&Gaussian Fit"));
    m_pFlatTop = new QCheckBox(QStringLiteral("&Flat Top Analysis"));
    m_pThresholdLabel = new QLabel(QStringLiteral("&Threshold(%):"));
    m_pThreshold = new QLineEdit(FloatText(m_opt.fFlatTopPercent));
    m_pThresholdLabel->setBuddy(m_pThreshold);
    m_pEnergy = new QCheckBox(QStringLiteral("Energ&y"));
    isoLayout->addWidget(m_pElliptic);
    isoLayout->addWidget(m_pGauss);
    isoLayout->addWidget(m_pFlatTop);
    auto* thresholdRow = new QHBoxLayout;
    thresholdRow->addWidget(m_pThresholdLabel);
    thresholdRow->addWidget(m_pThreshold);
    isoLayout->addLayout(thresholdRow);
    isoLayout->addWidget(m_pEnergy);
    connect(m_pFlatTop, &QCheckBox::clicked, this, &CDataAnalysis::OnFlatTop);

    auto* div = new QGroupBox(QStringLiteral("Divergence"));
    auto* divLayout = new QGridLayout(div);
    const char* divTexts[4] = {"&Off", "&Lens", "&Point Source", "&Numeric Aperture"};
    for (int i = 0; i < 4; ++i) {
        m_pDiv[i] = new QRadioButton(QString::fromUtf8(divTexts[i]));
        divLayout->addWidget(m_pDiv[i], i, 0, 1, 2);
        // Radio index i equals the DIV_ value, from DIV_OFF at 0 to DIV_NA at 3.
        connect(m_pDiv[i], &QRadioButton::clicked, this, [this, i] { OnDivMethod(i); });
    }
    m_pParamLabel = new QLabel;
    m_pParam = new QLineEdit;
    m_pClipLabel = new QLabel(QStringLiteral("&Cliplevel(%):"));
    m_pClip = new QLineEdit(FloatText(m_opt.fClipPercent));
    m_pClipLabel->setBuddy(m_pClip);
    divLayout->addWidget(m_pParamLabel, 4, 0);
    divLayout->addWidget(m_pParam, 4, 1);
    divLayout->addWidget(m_pClipLabel, 5, 0);
    divLayout->addWidget(m_pClip, 5, 1);

    m_pPropagation = new QCheckBox(QStringLiteral("&Beam Propagation"));
    m_pWeighting = new QCheckBox(QStringLiteral("Weighted ISO Fit"));
    connect(m_pPropagation, &QCheckBox::clicked, this, &CDataAnalysis::OnPropagation);

    auto* buttons = vantrel::OkCancelButtons(this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(iso);
    layout->addWidget(div);
    layout->addWidget(m_pPropagation);
    layout->addWidget(m_pWeighting);
    layout->addWidget(buttons);

    // The stored state, then the labels and enable states that follow from it.
    const int isoIndex = std::clamp(m_opt.nIsoMethod, 1, 3) - 1;
    m_pIso[isoIndex]->setChecked(true);
    m_pClipLabel->setText(LoadString(isoIndex == 1 ? IDS_ENERGY_PERCENT : IDS_CLIPLEVEL));
    m_pElliptic->setChecked(m_opt.bElliptic);
    m_pGauss->setChecked((m_opt.nGaussFit & 1) != 0);
    m_pFlatTop->setChecked(m_opt.bFlatTop);
    m_pEnergy->setChecked(m_opt.bEnergy);
    m_pPropagation->setChecked(m_opt.bPropagation);
    m_pWeighting->setChecked(m_opt.bWeighting);
    const int divIndex = m_opt.nDivMethod >= 0 && m_opt.nDivMethod <= 3 ? m_opt.nDivMethod : 0;
    m_pDiv[divIndex]->setChecked(true);
    // The handlers run after every check state is set, since each reads the controls.
    // OnPropagation goes last so its disabling wins; with propagation on and the energy button
    // checked, it prompts and switches to ISO_4SIGMA during construction.
    OnDivMethod(divIndex);
    OnFlatTop();
    OnPropagation();
}

QWidget* CDataAnalysis::Control(unsigned id) const {
    switch (id) {
    case IDC_ISO_SLIT: return m_pIso[0];
    case IDC_ISO_ENERGY: return m_pIso[1];
    case IDC_ISO_4SIGMA: return m_pIso[2];
    case IDC_ELLIPTIC: return m_pElliptic;
    case IDC_GAUSSFIT: return m_pGauss;
    case IDC_FLATTOP: return m_pFlatTop;
    case IDC_FLATTOP_THRESHOLD: return m_pThreshold;
    case IDC_FLATTOP_THRESHOLD_LABEL: return m_pThresholdLabel;
    case IDC_ENERGY: return m_pEnergy;
    case IDC_DIV_OFF: return m_pDiv[0];
    case IDC_DIV_LENS: return m_pDiv[1];
    case IDC_DIV_POINT: return m_pDiv[2];
    case IDC_DIV_NA: return m_pDiv[3];
    case IDC_DIV_PARAM: return m_pParam;
    case IDC_DIV_PARAM_LABEL: return m_pParamLabel;
    case IDC_DIV_CLIP: return m_pClip;
    case IDC_DIV_CLIP_LABEL: return m_pClipLabel;
    case IDC_PROPAGATION: return m_pPropagation;
    case IDC_WEIGHTING: return m_pWeighting;
    default: return nullptr;
    }
}

void CDataAnalysis::Click(unsigned id) {
    // Only buttons respond; a label, an edit or an unknown id casts to null and nothing happens.
    // click() emits clicked, so the connected handler runs.
    if (auto* button = qobject_cast<QAbstractButton*>(Control(id))) button->click();
}

int CDataAnalysis::CheckedDivMethod() const {
    // Scans from the last button down and falls back to DIV_OFF, so the Off button is never
    // tested.
    for (int i = 3; i > 0; --i)
        if (m_pDiv[i]->isChecked()) return i;
    return DIV_OFF;
}

void CDataAnalysis::UpdateDivergenceFields() {
    const bool on = CheckedDivMethod() != DIV_OFF;
    // The clip field is enabled only with divergence on and the third ISO button (4Sigma)
    // unchecked.
    const bool clip = on && !m_pIso[2]->isChecked();
    m_pParamLabel->setEnabled(on);
    m_pParam->setEnabled(on);
    m_pClipLabel->setEnabled(clip);
    m_pClip->setEnabled(clip);
}

void CDataAnalysis::OnIsoMethod(int nMethod) {
    // Reselecting the current method keeps the typed clip text. A change resets it to 86.5 for
    // encircled energy or 13.5 otherwise, the two readings of key 135.
    if (m_opt.nIsoMethod != nMethod)
        m_pClip->setText(nMethod == ISO_ENCIRCLED ? QStringLiteral("86.5") : QStringLiteral("13.5"));
    // Written at once rather than at accept, which is why reject restores m_nIsoMethodAtOpen.
    m_opt.nIsoMethod = nMethod;
    // Checked here as well because OnPropagation calls this without a click.
    m_pIso[nMethod - 1]->setChecked(true);
    m_pClipLabel->setText(LoadString(nMethod == ISO_ENCIRCLED ? IDS_ENERGY_PERCENT : IDS_CLIPLEVEL));
    UpdateDivergenceFields();
}

void CDataAnalysis::OnDivMethod(int nMethod) {
    if (nMethod == DIV_OFF) {
        m_pParamLabel->clear();
    } else if (nMethod == DIV_LENS) {
        m_pParamLabel->setText(LoadString(IDS_FOCAL_LENGTH));
        // The field is refilled from m_opt, which keeps the values from open until accept, so text
        // typed before switching method is dropped; a value of 50 shows as "50.00".
        m_pParam->setText(QString::asprintf("%.2f", double(m_opt.fFocalLength)));
    } else {
        // Point source and numerical aperture share the distance field.
        m_pParamLabel->setText(LoadString(IDS_POINT_DISTANCE));
        m_pParam->setText(QString::asprintf("%.2f", double(m_opt.fDistance)));
    }
    UpdateDivergenceFields();
}

void CDataAnalysis::OnFlatTop() {
    const bool on = m_pFlatTop->isChecked();
    m_pThresholdLabel->setEnabled(on);
    m_pThreshold->setEnabled(on);
}

void CDataAnalysis::OnPropagation() {
    const bool on = m_pPropagation->isChecked();
    // Energy is not allowed with propagation, so the method is forced to ISO_4SIGMA before the
    // energy button is disabled below.
    if (on && m_pIso[1]->isChecked()) {
        vantrel::MessageBox(this, QStringLiteral("For \"Beam Propagation\" D energy is not a valid ISO profile."));
        OnIsoMethod(ISO_4SIGMA);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{m_pIso[1], m_pGauss, m_pFlatTop, m_pThresholdLabel, m_pThreshold,
                                                      m_pEnergy, m_pDiv[0], m_pDiv[1], m_pDiv[2], m_pDiv[3]})
        w->setEnabled(!on);
    // With propagation on, every divergence field is disabled whatever the radios say; with it
    // off, UpdateDivergenceFields recomputes them.
    if (on) {
        for (QWidget* w : std::initializer_list<QWidget*>{m_pParamLabel, m_pParam, m_pClipLabel, m_pClip})
            w->setEnabled(false);
    } else {
        UpdateDivergenceFields();
    }
    // Weighting is editable only while propagation is checked.
    m_pWeighting->setEnabled(on);
}

bool CDataAnalysis::ReadPercent(QLineEdit* edit, float* pValue) {
    return ReadFloat(this, edit, 0.0f, 100.0f, QStringLiteral("0"), QStringLiteral("100"), pValue);
}

void CDataAnalysis::accept() {
    AnalysisOptions o = m_opt;
    o.nGaussFit = m_pGauss->isChecked() ? 1 : 0;
    o.nDivMethod = CheckedDivMethod();
    // The parameter is read leniently and with no range check: "12abc" gives 12 and "x" gives 0.
    // Only the checked method's value is stored, the other keeps its previous value, and DIV_OFF
    // stores neither.
    const float param = static_cast<float>(LeadingNumber(m_pParam->text()));
    if (o.nDivMethod == DIV_POINT || o.nDivMethod == DIV_NA) o.fDistance = param;
    else if (o.nDivMethod == DIV_LENS) o.fFocalLength = param;
    o.bElliptic = m_pElliptic->isChecked();
    o.bFlatTop = m_pFlatTop->isChecked();
    o.bEnergy = m_pEnergy->isChecked();
    o.bPropagation = m_pPropagation->isChecked();
    o.bWeighting = m_pWeighting->isChecked();
    // The threshold is read first, and the clip only if the threshold passes; both are read even
    // when their fields are disabled. On failure the dialog stays open and m_opt is untouched.
    if (!ReadPercent(m_pThreshold, &o.fFlatTopPercent) || !ReadPercent(m_pClip, &o.fClipPercent)) return;
    m_opt = o;
    QDialog::accept();
}

void CDataAnalysis::reject() {
    // Undoes the live write from OnIsoMethod; no other field was written before accept.
    m_opt.nIsoMethod = m_nIsoMethodAtOpen;
    QDialog::reject();
}

// ---- Magnification Factor dialog ----

CMagnificationFactorDlg::CMagnificationFactorDlg(float fFactor, QWidget* parent) : QDialog(parent), m_fFactor(fFactor) {
    setWindowTitle(QStringLiteral("External Optics Magnification Factor"));
    auto* text = new QLabel(QStringLiteral(
        "Enter the magnification factor for any front end optics along the path between your laser beam and the "
        "camera.\nFor instance, if you have a small beam and the optics enlarge the image by 2, enter 2."));
    text->setWordWrap(true);
    m_pEdit = new QLineEdit(FloatText(fFactor));
    auto* buttons = vantrel::OkCancelButtons(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(m_pEdit);
    layout->addWidget(buttons);
}

void CMagnificationFactorDlg::accept() {
    float v = 0.0f;
    // The bound texts come from FloatText, so the prompt shows "0.01" and "1000".
    if (!ReadFloat(this, m_pEdit, 0.01f, 1000.0f, FloatText(0.01f), FloatText(1000.0f), &v)) return;
    m_fFactor = v;
    // m_fFactor changes only on a valid OK, so Factor() after a cancel returns the value passed
    // in.
    QDialog::accept();
}

// ---- commands ----

void RegisterAnalysisOptionCommands() {
    static const std::array<CommandSpec, 4> kSpecs = {{
        {ID_DATA_ANALYSIS, "&Data Analysis...", nullptr},
        {ID_MAGNIFICATION_FACTOR, "Magnification &Factor...", nullptr},
        {ID_ANGLE_MRAD, "Mi&lliradians", nullptr, KeyScope::Main, nullptr, true},
        {ID_ANGLE_DEG, "D&egrees", nullptr, KeyScope::Main, nullptr, true},
    }};
    CommandTable::Register(kSpecs);
}
