/*
 * Builds the Timing dialog in one of two forms and fills it from the public members in DoModal. On
 * OK it checks each field through CheckField before storing the values back. A fractional entry is
 * rewritten as a whole number in a finer unit, and a rate is held to MaxRate for its unit. The
 * members change only when every shown field is accepted, so after IDCANCEL they hold what they
 * held before.
 */
#include "framework/timingdlg.h"

#include "platform/ui/messagebox.h"
#include "platform/core/stringtable.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {
constexpr int kUnits = 3;

// An empty list has index -1, which reads as the first unit.
int SelectedUnit(const QComboBox* list) { return std::clamp(list->currentIndex(), 0, kUnits - 1); }

bool IsWhole(double d) { return std::fabs(d - std::round(d)) < 1e-6; }
} // namespace

CTimingDlg::CTimingDlg(unsigned templateId, QWidget* parent) : QDialog(parent), m_nTemplate(templateId) {
    // Any template other than IDD_TIMING_DURATION gives the rate-only form, whose duration
    // pointers stay null.
    const bool durationForm = templateId == IDD_TIMING_DURATION;
    setWindowTitle(durationForm ? QStringLiteral("Timing & Duration") : QStringLiteral("Timing"));
    auto* grid = new QGridLayout;
    m_rateEdit = new QLineEdit(this);
    m_rateEdit->setObjectName(QStringLiteral("rate"));
    m_rateUnit = new QComboBox(this);
    m_rateUnit->setObjectName(QStringLiteral("rateUnit"));
    grid->addWidget(new QLabel(durationForm ? QStringLiteral("Frequency") : QStringLiteral("Plot Frequency"), this), 0,
                    0);
    grid->addWidget(m_rateEdit, 0, 1);
    grid->addWidget(m_rateUnit, 0, 2);
    if (durationForm) {
        m_durationEdit = new QLineEdit(this);
        m_durationEdit->setObjectName(QStringLiteral("duration"));
        m_durationUnit = new QComboBox(this);
        m_durationUnit->setObjectName(QStringLiteral("durationUnit"));
        grid->addWidget(new QLabel(QStringLiteral("Duration"), this), 1, 0);
        grid->addWidget(m_durationEdit, 1, 1);
        grid->addWidget(m_durationUnit, 1, 2);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CTimingDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CTimingDlg::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);
}

std::uint32_t CTimingDlg::MaxRate(std::uint32_t maxPerSecond, int unit) {
    // Tenths of a second per unit, so the product divided by 10 is the count per unit. For 10 per
    // second this gives 10, 600 and 36000; 20 per second per hour gives 72000, which is capped to
    // 65535. The 64-bit product cannot overflow.
    static constexpr std::uint64_t kTenthsPerUnit[] = {10, 600, 36000};
    const std::uint64_t m = std::uint64_t{maxPerSecond} * kTenthsPerUnit[std::clamp(unit, 0, kUnits - 1)] / 10;
    // The rate is kept in 16 bits: a maximum beyond that is 65535, never a wrapped value.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(m, 0xFFFF));
}

void CTimingDlg::InitControls() {
    m_rateEdit->setText(QString::number(m_nRate));
    // Cleared first so that repeated calls do not add the unit names twice; the names use
    // consecutive string ids starting at IDS_UPDATES_PER_SEC.
    m_rateUnit->clear();
    for (int i = 0; i < kUnits; ++i) m_rateUnit->addItem(vantrel::LoadString(IDS_UPDATES_PER_SEC + i));
    m_rateUnit->setCurrentIndex(std::clamp(m_nRateUnit, 0, kUnits - 1));
    if (m_bWithDuration && m_durationEdit) {
        m_durationEdit->setText(QString::number(m_nDuration));
        m_durationUnit->clear();
        for (int i = 0; i < kUnits; ++i) m_durationUnit->addItem(vantrel::LoadString(IDS_SECONDS + i));
        m_durationUnit->setCurrentIndex(std::clamp(m_nDurationUnit, 0, kUnits - 1));
    }
}

int CTimingDlg::DoModal() {
    InitControls();
    return exec() == QDialog::Accepted ? vantrel::IDOK : vantrel::IDCANCEL;
}

bool CTimingDlg::CheckField(Field field, QLineEdit* edit, QComboBox* list, std::uint32_t* value, int* unit) {
    using namespace vantrel;
    const QString caption = LoadString(IDS_PARAMETER_ERROR);
    const QString text = edit->text();
    if (text.isEmpty()) {
        MessageBox(this, LoadString(IDS_ZERO_LENGTH_TIMING), caption, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    int u = SelectedUnit(list);
    std::uint32_t v = 0;
    bool ok = false;
    // Only the first seven characters are searched for a point. On a parse failure, or a negative
    // or non-finite number, v stays 0 and the field and unit are left untouched.
    if (text.left(7).contains(u'.')) {
        // A fraction is carried into the next finer unit (a rate of 0.5 per second is 30 per
        // minute, a duration of 1.5 minutes is 90 seconds) until it is whole; what is left at
        // the finest unit is rounded.
        double d = text.trimmed().toDouble(&ok);
        if (ok && d >= 0 && std::isfinite(d)) {
            // For a rate the finer unit has the higher index (per second to per minute); for a
            // duration it has the lower one (minutes to seconds). For example, 0.01 per second
            // becomes 0.6 per minute, then 36 per hour, which IsWhole accepts within 1e-6.
            if (field == Field::Rate)
                while (!IsWhole(d) && u < kUnits - 1) {
                    d *= 60;
                    ++u;
                }
            else
                while (!IsWhole(d) && u > 0) {
                    d *= 60;
                    --u;
                }
            // At the finest unit the value is rounded and capped to the 32-bit range. The field
            // and list are rewritten so that the user sees the converted entry.
            v = static_cast<std::uint32_t>(std::min(std::round(d), 4294967295.0));
            edit->setText(QString::number(v));
            list->setCurrentIndex(u);
        }
    } else {
        v = text.trimmed().toUInt(&ok);
        if (!ok) v = 0; // not a number
    }
    if (field == Field::Rate) {
        // A zero rate needs a Yes only while m_bWithDuration is false; otherwise it passes without
        // a prompt.
        if (v == 0 && !m_bWithDuration &&
            MessageBox(this, LoadString(IDS_SAMPLE_IS_ZERO), caption, MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
            return false;
        // The limit is taken in the unit after conversion, so 0.5 per second is checked as 30
        // against the per-minute maximum.
        const std::uint32_t max = MaxRate(m_nMaxPerSecond, u);
        if (v > max) {
            const QString message = LoadString(IDS_RATE_TOO_HIGH)
                                        .replace(QStringLiteral("%u"), QString::number(max))
                                        .replace(QStringLiteral("%s"), LoadString(IDS_UPDATES_PER_SEC + u));
            MessageBox(this, message, caption, MB_OK | MB_ICONEXCLAMATION);
            return false;
        }
    }
    *value = v;
    *unit = u;
    return true;
}

void CTimingDlg::accept() {
    std::uint32_t rate = 0, duration = m_nDuration;
    int rateUnit = 0, durationUnit = m_nDurationUnit;
    // The rate is checked first, and the duration only when the form has it. Results go to locals,
    // so a rejected field leaves every member unchanged.
    if (!CheckField(Field::Rate, m_rateEdit, m_rateUnit, &rate, &rateUnit)) return;
    const bool withDuration = m_bWithDuration && m_durationEdit;
    if (withDuration && !CheckField(Field::Duration, m_durationEdit, m_durationUnit, &duration, &durationUnit)) return;
    m_nRate = rate;
    m_nRateUnit = rateUnit;
    if (withDuration) {
        m_nDuration = duration;
        m_nDurationUnit = durationUnit;
    }
    QDialog::accept();
}
