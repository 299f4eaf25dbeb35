/*
 * Holds the dialog's number parsing, its spin arrows and the Camera Settings dialog, where the
 * edits are the only path to the camera. A slider move or a spin step only rewrites an edit; the
 * edit's change handler parses it, checks the range, sends the value through the document, then
 * moves the slider and spin to match. m_bQuiet, set by WriteQuietly, ShowGain and ShowExposure,
 * keeps those echoes out of the handlers, and m_bInitialized keeps signals sent during
 * construction from reaching the camera. Both sliders are inverted, so their positions are
 * mirrored values.
 */
#include "document/camera/camerasettingsdlg.h"

#include "document/vantreldoc.h"
#include "platform/ui/buttonbox.h"
#include "platform/ui/messagebox.h"
#include "platform/core/stringtable.h"
#include "platform/types/exposure.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
// The spin's clamp allows for the float rounding of the limits.
constexpr float kSpinTolerance = 1.0f / 8388608.0f; // 2^-23

// Two decimals, so 1.2345 ms shows as "1.23".
QString Ms(double ms) { return QString::asprintf("%.2f", ms); }

bool IsBlank(QChar c) { return c == u' ' || c == u'\t'; }

// The text between leading and trailing blanks.
QByteArray Core(const QString& text) {
    // Only spaces and tabs are trimmed; a newline or any other character stays in the text and
    // fails the checks that follow.
    qsizetype first = 0, last = text.size();
    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    return text.mid(first, last - first).toLatin1();
}
} // namespace

bool ParseDialogNumber(const QString& text, double* pValue) {
    const QByteArray core = Core(text);
    double value = 0.0;
    if (!core.isEmpty()) {
        // Plain decimal numbers only: no hexadecimal, infinity or NaN.
        for (char c : core)
            if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return false;
        // strtod must use up every byte: "1.5e" stops after "1.5" and fails, and so does "1-2".
        char* end = nullptr;
        value = std::strtod(core.constData(), &end);
        // isfinite rejects overflow: "1e999" comes back from strtod as infinity and fails.
        if (end != core.constData() + core.size() || !std::isfinite(value)) return false;
    }
    // A null pValue only checks the text.
    if (pValue) *pValue = value;
    return true;
}

bool ParseDialogInteger(const QString& text, int* pValue) {
    const QByteArray core = Core(text);
    if (core.isEmpty()) return false;
    bool ok = false;
    // Base 10 only; a number outside the int range sets ok to false and fails.
    const int value = core.toInt(&ok, 10);
    if (!ok) return false;
    if (pValue) *pValue = value;
    return true;
}

// Six significant digits, so 1234567.0 is shown as "1.23457e+06".
QString FormatPromptLimit(double value) { return QString::asprintf("%.*g", 6, value); }

// ------------------------------------------------------------------------------ spin arrows

CSpinButton::CSpinButton(QWidget* parent) : QWidget(parent) {
    m_pUp = new QToolButton(this);
    m_pDown = new QToolButton(this);
    m_pUp->setArrowType(Qt::UpArrow);
    m_pDown->setArrowType(Qt::DownArrow);
    // Auto-repeat keeps a held arrow stepping; NoFocus leaves the focus in the edit whose text is
    // being stepped.
    for (QToolButton* b : {m_pUp, m_pDown}) {
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setFixedSize(18, 11);
    }
    connect(m_pUp, &QToolButton::clicked, this, [this] { Step(+1); });
    connect(m_pDown, &QToolButton::clicked, this, [this] { Step(-1); });
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(m_pUp);
    box->addWidget(m_pDown);
}

// The range is only read back through Minimum and Maximum; neither SetPos nor Step clamps to it,
// so the owner does the clamping.
void CSpinButton::SetRange(int lo, int hi) {
    m_nMin = lo;
    m_nMax = hi;
}

void CSpinButton::Step(int delta) {
    if (isEnabled()) emit stepped(delta);
}

// ------------------------------------------------------------------------------ the dialog

CCameraSettingsDlg::CCameraSettingsDlg(CVantrelDoc& doc, int gain, int exposureRaw, int exposureMin, int exposureMax,
                                       int gainCount, QWidget* parent)
    : QDialog(parent), m_doc(doc), m_nMin(exposureMin), m_nMax(exposureMax), m_nGainCount(std::max(gainCount, 1)) {
    setWindowTitle(QStringLiteral("Camera Settings"));
    // Each control carries its id number as its object name.
    const auto named = [](QWidget* w, unsigned id) {
        w->setObjectName(QString::number(id));
        return w;
    };

    m_pGainEdit = new QLineEdit(QString::number(gain));
    m_pGainSpin = new CSpinButton;
    m_pGainSlider = new QSlider(Qt::Vertical);
    // m_nGainCount is at least 1, so the top label reads at least "0 dB" and the range 0 to
    // count-1 is never inverted.
    m_pGainMaxLabel = new QLabel(QString::asprintf("%d dB", m_nGainCount - 1));
    m_pGainMinLabel = new QLabel(QString::asprintf("%d dB", 0));
    m_pExposureEdit = new QLineEdit(Ms(exposureRaw * kExposureMsPerRaw));
    m_pExposureSpin = new CSpinButton;
    m_pExposureSlider = new QSlider(Qt::Vertical);
    m_pExposureMaxLabel = new QLabel(QString::asprintf("%.2f ms", m_nMax * kExposureMsPerRaw));
    m_pExposureMinLabel = new QLabel(QString::asprintf("%.2f ms", m_nMin * kExposureMsPerRaw));
    m_pAuto = new QPushButton(QStringLiteral("&Auto"));
    // The helper hands back the OK button through m_pOk so it can be disabled below.
    QDialogButtonBox* buttons = vantrel::OkCancelButtons(this, &m_pOk);
    named(m_pGainEdit, IDC_GAIN_EDIT);
    named(m_pGainSpin, IDC_GAIN_SPIN);
    named(m_pGainSlider, IDC_GAIN_SLIDER);
    named(m_pGainMaxLabel, IDC_GAIN_MAX_LABEL);
    named(m_pGainMinLabel, IDC_GAIN_MIN_LABEL);
    named(m_pExposureEdit, IDC_EXPOSURE_EDIT);
    named(m_pExposureSpin, IDC_EXPOSURE_SPIN);
    named(m_pExposureSlider, IDC_EXPOSURE_SLIDER);
    named(m_pExposureMaxLabel, IDC_EXPOSURE_MAX_LABEL);
    named(m_pExposureMinLabel, IDC_EXPOSURE_MIN_LABEL);
    named(m_pAuto, IDC_AUTO_SETTINGS);

    // The top of each slider is the highest value, as on the original trackbars: position 0 is
    // drawn at the top.
    m_pGainSlider->setInvertedAppearance(true);
    m_pGainSlider->setInvertedControls(true);
    m_pGainSlider->setRange(0, m_nGainCount - 1);
    // Mirrored: with 13 gains, a gain of 3 puts the slider at position 9.
    m_pGainSlider->setValue(m_nGainCount - 1 - gain);
    m_pGainSpin->SetRange(0, m_nGainCount - 1);
    m_pGainSpin->SetPos(gain);
    m_pExposureSlider->setInvertedAppearance(true);
    m_pExposureSlider->setInvertedControls(true);
    m_pExposureSlider->setRange(m_nMin, m_nMax);
    // With a range of 1 to 4095, a raw exposure of 100 puts the slider at position 3996.
    m_pExposureSlider->setValue(m_nMin + m_nMax - exposureRaw);
    m_pExposureSpin->SetRange(m_nMin, m_nMax);
    m_pExposureSpin->SetPos(exposureRaw);

    // Checked once, at construction; a camera that becomes ready while the dialog is open does not
    // enable the controls.
    if (!m_doc.IsCameraReady()) {
        for (QWidget* w : std::initializer_list<QWidget*>{m_pGainSlider, m_pExposureSlider, m_pGainSpin,
                                                          m_pExposureSpin, m_pAuto, m_pOk})
            w->setEnabled(false);
        m_pGainEdit->setReadOnly(true);
        m_pExposureEdit->setReadOnly(true);
    }

    // The connections come after the initial values are set, so those setValue calls reach no
    // handler.
    connect(m_pGainSlider, &QSlider::valueChanged, this, &CCameraSettingsDlg::OnGainSlider);
    connect(m_pExposureSlider, &QSlider::valueChanged, this, &CCameraSettingsDlg::OnExposureSlider);
    connect(m_pGainEdit, &QLineEdit::textChanged, this, &CCameraSettingsDlg::OnGainChanged);
    connect(m_pExposureEdit, &QLineEdit::textChanged, this, &CCameraSettingsDlg::OnExposureChanged);
    connect(m_pGainSpin, &CSpinButton::stepped, this, &CCameraSettingsDlg::OnGainSpin);
    connect(m_pExposureSpin, &CSpinButton::stepped, this, &CCameraSettingsDlg::OnExposureSpin);
    connect(m_pAuto, &QPushButton::clicked, this, &CCameraSettingsDlg::OnAuto);

    const auto group = [](const QString& title, QLineEdit* edit, CSpinButton* spin, const QString& unit,
                          QSlider* slider, QLabel* top, QLabel* bottom) {
        auto* box = new QGroupBox(title);
        auto* grid = new QGridLayout(box);
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        row->addWidget(edit);
        row->addWidget(spin);
        grid->addLayout(row, 0, 0);
        grid->addWidget(new QLabel(unit), 0, 1);
        grid->addWidget(top, 0, 2);
        grid->addWidget(slider, 1, 2, 2, 1);
        grid->addWidget(bottom, 3, 2);
        return box;
    };
    auto* layout = new QGridLayout(this);
    layout->addWidget(group(QStringLiteral("&Gain"), m_pGainEdit, m_pGainSpin, QStringLiteral("dB"), m_pGainSlider,
                            m_pGainMaxLabel, m_pGainMinLabel),
                      0, 0);
    layout->addWidget(group(QStringLiteral("&Exposure Time"), m_pExposureEdit, m_pExposureSpin, QStringLiteral("ms"),
                            m_pExposureSlider, m_pExposureMaxLabel, m_pExposureMinLabel),
                      0, 1);
    auto* side = new QVBoxLayout;
    side->addWidget(m_pAuto);
    side->addStretch();
    layout->addLayout(side, 0, 2);
    layout->addWidget(buttons, 1, 0, 1, 3);

    // From here on a change of a slider or an edit reaches the camera.
    m_bInitialized = true;
}

// The previous flag is restored rather than cleared, so a quiet write nested inside another quiet
// step keeps the outer step quiet.
void CCameraSettingsDlg::WriteQuietly(QLineEdit* edit, const QString& text) {
    const bool was = m_bQuiet;
    m_bQuiet = true;
    edit->setText(text);
    m_bQuiet = was;
}

void CCameraSettingsDlg::ShowGain(int gain) {
    const bool was = m_bQuiet;
    m_bQuiet = true;
    m_pGainSpin->SetPos(gain);
    m_pGainSlider->setValue(m_nGainCount - 1 - gain);
    m_bQuiet = was;
}

void CCameraSettingsDlg::ShowExposure(int raw) {
    const bool was = m_bQuiet;
    m_bQuiet = true;
    m_pExposureSpin->SetPos(raw);
    m_pExposureSlider->setValue(m_nMin + m_nMax - raw);
    m_bQuiet = was;
}

// The string's %1 and %2 are replaced; a prompt without them ignores a and b.
void CCameraSettingsDlg::Prompt(unsigned id, const QString& a, const QString& b) {
    QString text = vantrel::LoadString(id);
    text.replace(QStringLiteral("%1"), a).replace(QStringLiteral("%2"), b);
    vantrel::MessageBox(this, text, {}, vantrel::MB_OK | vantrel::MB_ICONEXCLAMATION);
}

void CCameraSettingsDlg::OnGainSlider(int pos) {
    if (!m_bInitialized || m_bQuiet) return;
    // The mirrored position is turned back into a gain; the new text runs OnGainChanged, which
    // applies it.
    m_pGainEdit->setText(QString::number(m_nGainCount - 1 - pos));
}

void CCameraSettingsDlg::OnExposureSlider(int pos) {
    if (!m_bInitialized || m_bQuiet) return;
    m_pExposureEdit->setText(Ms((m_nMin + m_nMax - pos) * kExposureMsPerRaw));
}

void CCameraSettingsDlg::OnGainChanged() {
    if (!m_bInitialized || m_bQuiet) return;
    // The dialog's data exchange: an integer from 0 to the highest gain of the table.
    int gain = 0;
    // textChanged fires on every keystroke, so clearing the edit or typing "-" prompts at once;
    // the camera, slider and spin keep their values.
    if (!ParseDialogInteger(m_pGainEdit->text(), &gain)) {
        Prompt(AFX_IDP_PARSE_INT);
        m_pGainEdit->setFocus();
        return;
    }
    if (gain < 0 || gain > m_nGainCount - 1) {
        Prompt(AFX_IDP_PARSE_INT_RANGE, QString::number(0), QString::number(m_nGainCount - 1));
        m_pGainEdit->setFocus();
        return;
    }
    // If the camera refuses, the edit is quietly rewritten with the gain the document still holds.
    if (!m_doc.SetCameraGain(gain, true)) {
        vantrel::MessageBox(this, QStringLiteral("Error setting the gain"), {}, vantrel::MB_OK);
        gain = m_doc.GetCameraGain();
        WriteQuietly(m_pGainEdit, QString::number(gain));
    }
    // This runs on success too, so the slider and spin follow a gain typed into the edit.
    ShowGain(gain);
}

void CCameraSettingsDlg::OnExposureChanged() {
    if (!m_bInitialized || m_bQuiet) return;
    double ms = 0.0;
    if (!ParseDialogNumber(m_pExposureEdit->text(), &ms)) {
        Prompt(AFX_IDP_PARSE_REAL);
        m_pExposureEdit->setFocus();
        return;
    }
    // Truncated toward zero, so a time between two raw steps takes the lower one.
    const double raw = std::trunc(ms / kExposureMsPerRaw);
    // The lower bound here is 0, not m_nMin, yet the prompt shows m_nMin as its limit.
    if (raw > m_nMax || raw < 0) {
        Prompt(AFX_IDP_PARSE_REAL_RANGE, FormatPromptLimit(m_nMin * kExposureMsPerRaw),
               FormatPromptLimit(m_nMax * kExposureMsPerRaw));
        m_pExposureEdit->setFocus();
        return;
    }
    int value = int(raw);
    // Below the camera's minimum the controls show the value but the camera does not get it.
    if (value >= m_nMin && !m_doc.SetExposureRaw(value, false, true)) {
        vantrel::MessageBox(this, QStringLiteral("Error setting the exposure"), {}, vantrel::MB_OK);
        value = m_doc.GetExposureRaw();
        WriteQuietly(m_pExposureEdit, Ms(value * kExposureMsPerRaw));
    }
    // QSlider clamps to its range, so below the minimum the slider rests at its bottom end while
    // the spin keeps the value.
    ShowExposure(value);
}

void CCameraSettingsDlg::OnGainSpin(int delta) {
    // The spin writes its number into the edit, starting from the number the edit holds.
    int gain = m_pGainSpin->Pos();
    ParseDialogInteger(m_pGainEdit->text(), &gain);
    // With a highest gain of 12, "12" stepped up stays 12; the new text is applied through
    // OnGainChanged.
    gain = std::clamp(gain + delta, m_pGainSpin->Minimum(), m_pGainSpin->Maximum());
    m_pGainSpin->SetPos(gain);
    m_pGainEdit->setText(QString::number(gain));
}

void CCameraSettingsDlg::OnExposureSpin(int delta) {
    double number = 0.0;
    // When the edit's text does not parse, the step does nothing.
    if (!ParseDialogNumber(m_pExposureEdit->text(), &number)) return;
    // One step is one raw unit in milliseconds, added in float arithmetic; a value past a limit
    // only by rounding is kept, then shown with two decimals.
    float ms = float(number) + float(delta) * float(kExposureMsPerRaw);
    const float lo = float(m_nMin * kExposureMsPerRaw), hi = float(m_nMax * kExposureMsPerRaw);
    if (ms < lo - kSpinTolerance) ms = lo;
    if (ms > hi + kSpinTolerance) ms = hi;
    m_pExposureEdit->setText(Ms(ms));
}

void CCameraSettingsDlg::OnAuto() {
    // The search's result is not checked; the dialog reloads whatever gain and exposure the
    // document holds afterwards, writing them quietly so they are not sent to the camera again.
    m_doc.RunAutoSettings();
    const int gain = m_doc.GetCameraGain();
    const int raw = m_doc.GetExposureRaw();
    WriteQuietly(m_pGainEdit, QString::number(gain));
    WriteQuietly(m_pExposureEdit, Ms(raw * kExposureMsPerRaw));
    ShowGain(gain);
    ShowExposure(raw);
}
