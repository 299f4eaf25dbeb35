/*
 * Three settings dialogs for the time-statistics view: timing (collection rate and duration, or a
 * manual point count), axes (X and Y limits and the X unit), and parameters (the plotted variable,
 * its clip level, and the series shown with their colours). Each dialog fills its controls from
 * its own fields once, at the first show, so the caller must set those fields before showing it.
 * Its accept reads and checks the controls. Only when every check passes does it store them in
 * those fields and close; a failed check warns and keeps the dialog open. Durations and X values
 * move between units by way of a point count, using PointsFromDuration and DurationFromPoints with
 * the rate and its unit.
 */
#include "views/timestat/timestatdlgs.h"

#include "framework/timingdlg.h"
#include "framework/zelkdoc.h"
#include "platform/core/stringtable.h"
#include "platform/ui/buttonbox.h"
#include "platform/ui/messagebox.h"
#include "views/common/chart2d.h"
#include "views/common/numberformat.h"
#include "views/common/spinarrows.h"
#include "views/timestat/timestatview.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// Most points one collection may hold. It is also the ceiling for spun durations and point counts,
// and for a duration converted to a new unit.
constexpr std::uint32_t kMaxPoints = 1000000;

// Shows at most the first 200 characters of the text, under the parameter-error title, with an OK
// button and a warning icon.
void Warn(QWidget* owner, const QString& text) {
    vantrel::MessageBox(owner, text.left(200), vantrel::LoadString(IDS_PARAMETER_ERROR),
                        vantrel::MB_OK | vantrel::MB_ICONEXCLAMATION);
}

// An unsigned number typed in an edit; false when the text is not one.
bool ReadUnsigned(const QLineEdit* edit, std::uint32_t* out) {
    bool ok = false;
    const qulonglong v = edit->text().trimmed().toULongLong(&ok);
    // Values above 32 bits are refused rather than truncated. On refusal *out keeps what the
    // caller put there, and callers use that as a zero default.
    if (!ok || v > 0xFFFFFFFFull) return false;
    *out = static_cast<std::uint32_t>(v);
    return true;
}

bool ReadFloat(const QLineEdit* edit, float* out) {
    bool ok = false;
    const float v = edit->text().trimmed().toFloat(&ok);
    // NaN and infinities are refused, so the clamps and comparisons that follow always see an
    // ordered number.
    if (!ok || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

QComboBox* MakeUnitList(QWidget* parent, unsigned firstId, int count) {
    auto* list = new QComboBox(parent);
    // String ids run consecutively from firstId, so list index i is string firstId + i and unit i.
    for (int i = 0; i < count; ++i) list->addItem(vantrel::LoadString(firstId + static_cast<unsigned>(i)));
    return list;
}

// "\nMax allowed is %d <unit>." for a duration unit (3 points).
QString MaxAllowedText(int unit, int value) {
    // The unit picks its string in reverse: unit 0 uses IDS_MAX_POINTS + 3 and unit 3 uses
    // IDS_MAX_POINTS itself. An out-of-range unit is clamped to 0..3 first.
    static constexpr unsigned kIds[4] = {IDS_MAX_POINTS + 3, IDS_MAX_POINTS + 2, IDS_MAX_POINTS + 1, IDS_MAX_POINTS};
    const unsigned id = kIds[std::clamp(unit, 0, 3)];
    return vantrel::FormatString(id, "d", value);
}

std::uint64_t ReadAvailableMemory() {
    QFile f(QStringLiteral("/proc/meminfo"));
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (!line.startsWith("MemAvailable:")) continue;
            const QList<QByteArray> parts = line.simplified().split(' ');
            // The figure is in kilobytes, so "MemAvailable: 2048 kB" gives 2048 × 1024 = 2,097,152
            // bytes.
            if (parts.size() >= 2) return parts[1].toULongLong() * 1024ull;
        }
    }
    // With no readable file or no such line, the largest value is returned, so the memory check in
    // accept never refuses.
    return ~std::uint64_t{0};
}

} // namespace

// ---------------------------------------------------------------- Timing

std::uint64_t (*CTimeTimDlg::AvailableMemory)() = ReadAvailableMemory;

CTimeTimDlg::CTimeTimDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Time Stat Timing"));
    m_manual = new QCheckBox(QStringLiteral("&Manual"), this);
    m_rateUnit = MakeUnitList(this, IDS_UPDATES_PER_SEC, 3);
    m_durationUnit = MakeUnitList(this, IDS_SECONDS, 4);
    m_points = new QLineEdit(this);
    m_rate = new QLineEdit(this);
    m_duration = new QLineEdit(this);

    auto* autoGroup = new QGroupBox(QStringLiteral("Automatic Data Collection"), this);
    auto* ag = new QGridLayout(autoGroup);
    ag->addWidget(new QLabel(QStringLiteral("Rate"), autoGroup), 0, 0);
    // Spin fields: 0 is the rate, 1 the duration, 2 the point count. Spin picks its edit and its
    // ceiling from this number.
    ag->addWidget(EditWithSpin(autoGroup, m_rate, new CSpinArrows(autoGroup, [this](bool up) { Spin(0, up); })), 0, 1);
    ag->addWidget(m_rateUnit, 0, 2);
    ag->addWidget(new QLabel(QStringLiteral("Duration"), autoGroup), 1, 0);
    ag->addWidget(EditWithSpin(autoGroup, m_duration, new CSpinArrows(autoGroup, [this](bool up) { Spin(1, up); })), 1,
                  1);
    ag->addWidget(m_durationUnit, 1, 2);
    auto* manualGroup = new QGroupBox(QStringLiteral("Manual Data Collection"), this);
    auto* mg = new QGridLayout(manualGroup);
    mg->addWidget(m_manual, 0, 0, 1, 2);
    mg->addWidget(new QLabel(QStringLiteral("Number of Points"), manualGroup), 1, 0);
    mg->addWidget(EditWithSpin(manualGroup, m_points, new CSpinArrows(manualGroup, [this](bool up) { Spin(2, up); })),
                  1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(autoGroup);
    layout->addWidget(manualGroup);
    layout->addWidget(vantrel::OkCancelButtons(this));
    // A rate unit picked in the list is stored at once, before accept. A duration unit goes
    // through OnDurationUnitChanged so the typed duration is converted.
    connect(m_rateUnit, &QComboBox::activated, this, [this](int i) { m_nRateUnit = i; });
    connect(m_durationUnit, &QComboBox::activated, this, [this](int i) { OnDurationUnitChanged(i); });
}

void CTimeTimDlg::showEvent(QShowEvent* event) {
    // Later shows keep whatever the user left in the controls.
    if (!m_bInitialised) InitControls();
    QDialog::showEvent(event);
}

void CTimeTimDlg::InitControls() {
    m_bInitialised = true;
    // Only the first rate unit's maximum comes from the caller; the other two are 60 and 3600
    // times it, so 100 gives 6000 and 360000.
    m_nMaxRate[1] = 60 * m_nMaxRate[0];
    m_nMaxRate[2] = 3600 * m_nMaxRate[0];
    // The unit OnDurationUnitChanged converts from, updated after each conversion.
    m_nPrevDurationUnit = m_nDurationUnit;
    m_manual->setChecked(m_bManual != 0);
    m_rateUnit->setCurrentIndex(m_nRateUnit);
    m_durationUnit->setCurrentIndex(m_nDurationUnit);
    m_rate->setText(QString::number(m_nRate));
    m_duration->setText(QString::number(m_nDuration));
    m_points->setText(QString::number(m_nPoints));
}

void CTimeTimDlg::OnDurationUnitChanged(int unit) {
    if (unit == m_nPrevDurationUnit) return;
    std::uint32_t duration = 0, rate = 0;
    ReadUnsigned(m_duration, &duration);
    ReadUnsigned(m_rate, &rate);
    const int rateUnit = m_rateUnit->currentIndex();
    // With a zero or unreadable rate no point count can be worked out. The text then stays as
    // typed and the previous unit is kept, so the next change still converts from that unit.
    if (rate == 0) return;
    // The duration keeps its number of points: that count is expressed in the new unit, then
    // clamped to 1..kMaxPoints and truncated to a whole number.
    const float n = PointsFromDuration(float(duration), m_nPrevDurationUnit, rate, rateUnit);
    const float d = DurationFromPoints(n, unit, rate, rateUnit);
    // A result below 1, as when moving to a much larger unit, shows as 1.
    const std::uint32_t shown = d < 1.0f ? 1u : d > float(kMaxPoints) ? kMaxPoints : static_cast<std::uint32_t>(d);
    m_duration->setText(QString::number(shown));
    m_nPrevDurationUnit = unit;
}

void CTimeTimDlg::Spin(int field, bool up) {
    QLineEdit* edit = field == 0 ? m_rate : field == 1 ? m_duration : m_points;
    std::uint32_t v = 0;
    ReadUnsigned(edit, &v);
    // An unreadable text counts as 0, so up gives 1 and down gives -1, which the clamp lifts to 1.
    // Using long long keeps 0 − 1 from wrapping.
    long long n = static_cast<long long>(v) + (up ? 1 : -1);
    if (field == 0) {
        const int unit = std::clamp(m_rateUnit->currentIndex(), 0, 2);
        // The rate's ceiling depends on its unit. The index is clamped to 0..2, so a list with no
        // selection (-1) uses the first unit's ceiling.
        n = std::clamp<long long>(n, 1, m_nMaxRate[static_cast<std::size_t>(unit)]);
    } else {
        n = std::clamp<long long>(n, 1, kMaxPoints);
    }
    edit->setText(QString::number(n));
}

void CTimeTimDlg::accept() {
    std::uint32_t rate = 0, duration = 0, points = 0;
    // Rate and duration must read as numbers even in manual mode. The point count is read here but
    // checked only in manual mode, because automatic mode computes it.
    const bool ok = ReadUnsigned(m_rate, &rate) && ReadUnsigned(m_duration, &duration);
    const bool pointsOk = ReadUnsigned(m_points, &points);
    if (!ok) {
        Warn(this, QStringLiteral("Please enter an unsigned integer."));
        return;
    }
    const int rateUnit = std::clamp(m_rateUnit->currentIndex(), 0, 2);
    const int durationUnit = std::clamp(m_durationUnit->currentIndex(), 0, 3);
    const bool manual = m_manual->isChecked();
    if (!manual) {
        // The typed rate must not exceed the maximum for its unit, as derived in InitControls.
        if (rate > m_nMaxRate[static_cast<std::size_t>(rateUnit)]) {
            Warn(this, vantrel::LoadString(IDS_RATE_TOO_HIGH_TS));
            return;
        }
        const float n = PointsFromDuration(float(duration), durationUnit, rate, rateUnit);
        if (n > float(kMaxPoints)) {
            // The message gives the longest duration, in the chosen unit, that still fits
            // kMaxPoints at this rate, truncated to an int.
            const int most = static_cast<int>(DurationFromPoints(float(kMaxPoints), durationUnit, rate, rateUnit));
            Warn(this, vantrel::LoadString(IDS_TOO_MANY_POINTS) + MaxAllowedText(durationUnit, most));
            return;
        }
        // Truncation towards zero: a duration giving 12.7 points collects 12.
        points = static_cast<std::uint32_t>(n);
    } else if (!pointsOk) {
        Warn(this, QStringLiteral("Please enter an integer between 5 and 1000000."));
        return;
    }
    // Each point of each series takes 4 bytes, so 2 series of 1,000,000 points need 8,000,000
    // bytes.
    if (std::uint64_t{m_nSeriesCount} * points * 4u > AvailableMemory()) {
        Warn(this, vantrel::LoadString(IDS_GLOBAL_MEMORY));
        return;
    }
    // In automatic mode the computed count is shown before the range check below, so the offending
    // count is in the edit when its warning appears.
    if (!manual) m_points->setText(QString::number(points));
    // Manual counts reach this check too, so both modes share one range.
    if (points < TS_MIN_POINTS || points > kMaxPoints) {
        Warn(this, QStringLiteral("Please enter an integer between 5 and 1000000."));
        return;
    }
    // The fields are written only here, after every check has passed.
    m_nRate = rate;
    m_nDuration = duration;
    m_nPoints = points;
    m_nRateUnit = rateUnit;
    m_nDurationUnit = durationUnit;
    m_bManual = manual ? 1 : 0;
    QDialog::accept();
}

// ---------------------------------------------------------------- Axes

CTimeAxesDlg::CTimeAxesDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Time Stat Axes"));
    for (int i = 0; i < 4; ++i) {
        m_edit[static_cast<std::size_t>(i)] = new QLineEdit(this);
        // Edits and arrows share one index: 0 X max, 1 X min, 2 Y max, 3 Y min. EnableAxis relies
        // on this order, and Spin pairs each index with index ^ 1.
        m_spin[static_cast<std::size_t>(i)] = new CSpinArrows(this, [this, i](bool up) { Spin(i, up); });
    }
    m_unit = MakeUnitList(this, IDS_SECONDS, 4);
    m_autoX = new QCheckBox(QStringLiteral("Au&to"), this);
    m_autoY = new QCheckBox(QStringLiteral("&Auto"), this);
    auto* yGroup = new QGroupBox(QStringLiteral("Y Axis"), this);
    auto* yg = new QGridLayout(yGroup);
    yg->addWidget(m_autoY, 0, 0, 1, 2);
    yg->addWidget(new QLabel(QStringLiteral("Max"), yGroup), 1, 0);
    yg->addWidget(EditWithSpin(yGroup, m_edit[2], m_spin[2]), 1, 1);
    yg->addWidget(new QLabel(QStringLiteral("Min"), yGroup), 2, 0);
    yg->addWidget(EditWithSpin(yGroup, m_edit[3], m_spin[3]), 2, 1);
    auto* xGroup = new QGroupBox(QStringLiteral("X Axis"), this);
    auto* xg = new QGridLayout(xGroup);
    xg->addWidget(m_autoX, 0, 0, 1, 2);
    xg->addWidget(new QLabel(QStringLiteral("Max"), xGroup), 1, 0);
    xg->addWidget(EditWithSpin(xGroup, m_edit[0], m_spin[0]), 1, 1);
    xg->addWidget(new QLabel(QStringLiteral("Min"), xGroup), 2, 0);
    xg->addWidget(EditWithSpin(xGroup, m_edit[1], m_spin[1]), 2, 1);
    xg->addWidget(new QLabel(QStringLiteral("Units"), xGroup), 3, 0);
    xg->addWidget(m_unit, 3, 1);
    auto* groups = new QHBoxLayout;
    groups->addWidget(yGroup);
    groups->addWidget(xGroup);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(groups);
    layout->addWidget(vantrel::OkCancelButtons(this));
    connect(m_autoX, &QCheckBox::toggled, this, [this] { EnableAxis(true); });
    connect(m_autoY, &QCheckBox::toggled, this, [this] { EnableAxis(false); });
    connect(m_unit, &QComboBox::activated, this, [this](int i) { OnUnitChanged(i); });
}

void CTimeAxesDlg::showEvent(QShowEvent* event) {
    if (!m_bInitialised) InitControls();
    QDialog::showEvent(event);
}

void CTimeAxesDlg::InitControls() {
    m_bInitialised = true;
    m_autoX->setChecked(m_bAutoX != 0);
    m_autoY->setChecked(m_bAutoY != 0);
    // Both axes are set explicitly, because setChecked emits toggled only when the state actually
    // changes.
    EnableAxis(true);
    EnableAxis(false);
    m_unit->setCurrentIndex(m_nXUnit);
    // Tracks the unit the X edits are written in. This is separate from m_nXUnit, which only
    // accept updates.
    m_nShownUnit = m_nXUnit;
    const float values[4] = {m_fXMax, m_fXMin, m_fYMax, m_fYMin};
    for (int i = 0; i < 4; ++i) m_edit[static_cast<std::size_t>(i)]->setText(FormatSignificant(values[i], 6));
}

void CTimeAxesDlg::EnableAxis(bool x) {
    // An axis's edits and arrows are usable only while its Auto box is clear.
    const bool on = !(x ? m_autoX : m_autoY)->isChecked();
    for (int i : x ? std::array{0, 1} : std::array{2, 3}) {
        m_edit[static_cast<std::size_t>(i)]->setEnabled(on);
        m_spin[static_cast<std::size_t>(i)]->setEnabled(on);
    }
}

void CTimeAxesDlg::OnUnitChanged(int unit) {
    if (unit == m_nShownUnit) return;
    const int old = m_nShownUnit;
    // Moves a value between units through its point count at the current rate, so a limit keeps
    // the same number of samples in the new unit.
    auto carry = [&](float v) {
        return DurationFromPoints(PointsFromDuration(v, old, m_nRate, m_nRateUnit), unit, m_nRate, m_nRateUnit);
    };
    // The X limits are converted too, because accept compares the typed X values against them in
    // the shown unit.
    m_fXLimitMax = carry(m_fXLimitMax);
    m_fXLimitMin = carry(m_fXLimitMin);
    for (int i = 0; i < 2; ++i) {
        float v = 0.0f;
        // An X edit that does not read as a number is left as typed.
        if (ReadFloat(m_edit[static_cast<std::size_t>(i)], &v))
            m_edit[static_cast<std::size_t>(i)]->setText(FormatSignificant(carry(v), 6));
    }
    m_nShownUnit = unit;
}

void CTimeAxesDlg::Spin(int field, bool up) {
    float v = 0.0f;
    ReadFloat(m_edit[static_cast<std::size_t>(field)], &v);
    const bool x = field < 2;
    // X moves by 1 in the shown unit; Y moves by m_fYStep.
    const float step = x ? 1.0f : m_fYStep;
    v += up ? step : -step;
    // std::clamp needs its low bound not above its high. A maximum below the minimum is therefore
    // raised to it, pinning the value to the minimum.
    v = x ? std::clamp(v, m_fXLimitMin, std::max(m_fXLimitMin, m_fXLimitMax))
          : std::clamp(v, m_fYLimitMin, std::max(m_fYLimitMin, m_fYLimitMax));
    // The partner edit: maximum and minimum of the same axis.
    const int other = field ^ 1;
    float o = 0.0f;
    // An unreadable partner counts as 0.
    ReadFloat(m_edit[static_cast<std::size_t>(other)], &o);
    // Even indices are maxima, odd ones minima.
    const bool isMax = (field & 1) == 0;
    const float mn = isMax ? o : v, mx = isMax ? v : o;
    // If the step leaves the maximum not above the minimum, the value is set 1 past the partner.
    // For example, with X min at 10, spinning X max down from 10 to 9 sets it to 11.
    if (!(mn < mx)) v = isMax ? o + 1.0f : o - 1.0f;
    m_edit[static_cast<std::size_t>(field)]->setText(FormatSignificant(v, 6));
}

void CTimeAxesDlg::accept() {
    float xMax = 0, xMin = 0, yMax = 0, yMin = 0;
    // All four edits must read as numbers, even for an axis set to Auto.
    if (!ReadFloat(m_edit[0], &xMax) || !ReadFloat(m_edit[1], &xMin) || !ReadFloat(m_edit[2], &yMax) ||
        !ReadFloat(m_edit[3], &yMin)) {
        Warn(this, QStringLiteral("Please enter a number."));
        return;
    }
    const int unit = std::clamp(m_unit->currentIndex(), 0, 3);
    const bool autoX = m_autoX->isChecked(), autoY = m_autoY->isChecked();
    auto pts = [&](float v) { return PointsFromDuration(v, unit, m_nRate, m_nRateUnit); };
    auto compose = [](unsigned title, unsigned text, const QString& detail) {
        QString s = vantrel::LoadString(title) + u'\n' + vantrel::LoadString(text);
        // Title and text go on their own lines. The detail gets a line of its own unless it
        // already starts with a newline.
        if (!detail.startsWith(u'\n')) s += u'\n';
        return s + detail;
    };
    QString message;
    // In manual collection any X unit except index 3 is refused. Each failing check below
    // overwrites the message, so only the last failure is shown.
    if (m_bManual && unit != 3) message = vantrel::LoadString(IDS_MANUAL_POINTS);
    const int m = static_cast<int>(pts(m_fXLimitMax));
    // The span between the typed X limits must not hold more points than m_fXLimitMax does,
    // whether or not X is automatic.
    if (static_cast<int>(pts(xMax - xMin)) > m)
        message = vantrel::LoadString(IDS_AXIS_TOO_MANY) +
                  MaxAllowedText(unit, static_cast<int>(DurationFromPoints(float(m), unit, m_nRate, m_nRateUnit))) +
                  vantrel::LoadString(IDS_INCREASE_LIMIT);
    if (!autoX) {
        // Requires more than 5 points between the limits: with min at 100 points, max must exceed
        // 105 points.
        if (pts(xMin) + 5.0f >= pts(xMax))
            message =
                compose(IDS_XVARIABLE, IDS_RANGE_TOO_SMALL, QStringLiteral(" Range must be greater than 5 samples"));
        if (xMax > m_fXLimitMax)
            message =
                compose(IDS_XVARIABLE, IDS_ABOVE_MAXIMUM, QString::asprintf("\n XMaxVal < %.1f", double(m_fXLimitMax)));
        if (xMin < m_fXLimitMin)
            message =
                compose(IDS_XVARIABLE, IDS_BELOW_MINIMUM, QString::asprintf("\n XMinVal > %.1f", double(m_fXLimitMin)));
    }
    // X problems are reported before Y is checked, so one warning covers only one axis.
    if (!message.isEmpty()) {
        Warn(this, message);
        return;
    }
    if (!autoY) {
        // Equal Y limits pass; only a minimum above the maximum fails.
        if (yMin > yMax)
            message =
                compose(IDS_YVARIABLE, IDS_RANGE_TOO_SMALL, QString::asprintf("fYMax must be > %.3f", double(yMin)));
        if (yMax > m_fYLimitMax)
            message = compose(IDS_YVARIABLE, IDS_ABOVE_MAXIMUM,
                              QString::asprintf("\n YMaxVal <= %.3f", double(m_fYLimitMax)));
        if (yMin < m_fYLimitMin)
            message =
                compose(IDS_YVARIABLE, IDS_BELOW_MINIMUM, QString::asprintf("\n YMinVal > %.3f", double(m_fYLimitMin)));
    }
    if (!message.isEmpty()) {
        Warn(this, message);
        return;
    }
    m_fXMax = xMax;
    m_fXMin = xMin;
    m_fYMax = yMax;
    m_fYMin = yMin;
    m_nXUnit = unit;
    m_bAutoX = autoX ? 1 : 0;
    m_bAutoY = autoY ? 1 : 0;
    QDialog::accept();
}

// ---------------------------------------------------------------- Parameters

namespace {
// An edit's frame and text margins beside its text, in pixels.
constexpr int kEditRoom = 16;
} // namespace

CTSParam::CTSParam(CZelkDoc* doc, QWidget* parent) : QDialog(parent), m_pDoc(doc) {
    setWindowTitle(QStringLiteral("Parameters"));
    m_variable = new QComboBox(this);
    m_clipGroup = new QGroupBox(QStringLiteral("Cliplevel"), this);
    auto* cg = new QGridLayout(m_clipGroup);
    // Radios 0–3 are the presets and 4 is the user percentage. For Beam Width,
    // ConfigureForVariable replaces these texts.
    static const char* kClip[5] = {"Radio1", "Radio2", "Radio3", "Radio4", "User%"};
    auto* clipButtons = new QButtonGroup(this);
    for (int i = 0; i < 5; ++i) {
        m_clip[static_cast<std::size_t>(i)] = new QRadioButton(QString::fromLatin1(kClip[i]), m_clipGroup);
        clipButtons->addButton(m_clip[static_cast<std::size_t>(i)], i);
        cg->addWidget(m_clip[static_cast<std::size_t>(i)], i, 0);
        connect(m_clip[static_cast<std::size_t>(i)], &QRadioButton::clicked, this, [this, i] { OnClipRadio(i); });
    }
    m_user = new QLineEdit(m_clipGroup);
    // Room for the widest percentage ("100.0") in this platform's font, whatever size the
    // dialog is given.
    m_user->setMinimumWidth(m_user->fontMetrics().horizontalAdvance(QStringLiteral("100.0")) + kEditRoom);
    cg->addWidget(m_user, 4, 1);
    auto* series = new QGroupBox(QStringLiteral("Display && Color"), this);
    auto* sg = new QGridLayout(series);
    // Series modes 0, 1 and 2, with 2 labelled Both. A click stores the mode at once.
    static const char* kSeries[3] = {"Apr0", "Apr1", "Both"};
    auto* seriesButtons = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        m_seriesRadio[static_cast<std::size_t>(i)] = new QRadioButton(QString::fromLatin1(kSeries[i]), series);
        seriesButtons->addButton(m_seriesRadio[static_cast<std::size_t>(i)], i);
        sg->addWidget(m_seriesRadio[static_cast<std::size_t>(i)], i, 0);
        connect(m_seriesRadio[static_cast<std::size_t>(i)], &QRadioButton::clicked, this,
                [this, i] { m_nSeriesMode = i; });
    }
    for (int i = 0; i < 2; ++i) {
        // Swatch i shows series i's colour, and clicking it opens a colour picker for that series.
        m_swatch[static_cast<std::size_t>(i)] = new QPushButton(series);
        m_swatch[static_cast<std::size_t>(i)]->setFixedSize(32, 18);
        sg->addWidget(m_swatch[static_cast<std::size_t>(i)], i, 1);
        connect(m_swatch[static_cast<std::size_t>(i)], &QPushButton::clicked, this, [this, i] { PickColour(i); });
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_variable);
    auto* row = new QHBoxLayout;
    row->addWidget(m_clipGroup);
    row->addWidget(series);
    layout->addLayout(row);
    layout->addWidget(vantrel::OkCancelButtons(this));
    // Picking a variable at once rebuilds the clip group and series labels for it.
    connect(m_variable, &QComboBox::activated, this, [this](int) { ConfigureForVariable(m_variable->currentText()); });
}

void CTSParam::showEvent(QShowEvent* event) {
    if (!m_bInitialised) InitControls();
    QDialog::showEvent(event);
}

void CTSParam::InitControls() {
    m_bInitialised = true;
    m_variable->clear();
    QStringList items;
    // The list depends on the caller's flags: propagation entries replace the others, and each
    // optional measurement adds its own entries.
    if (m_bPropagation) {
        items = {QStringLiteral("Beam Waist Width - Fit"), QStringLiteral("Beam Propagation Ratio (M²)"),
                 QStringLiteral("Beam Parameter Product"), QStringLiteral("Beam Waist Width"),
                 QStringLiteral("Beam Waist Location"),    QStringLiteral("Beam Divergence"),
                 QStringLiteral("Rayleigh Length"),        QStringLiteral("Astigmatism"),
                 QStringLiteral("Beam Waist Asymmetry"),   QStringLiteral("Divergence Asymmetry")};
    } else {
        items = {QStringLiteral("Beam Width"), QStringLiteral("Centroid"), QStringLiteral("Peak"),
                 QStringLiteral("Irradiance")};
        if (m_bEnergy) items << QStringLiteral("Total Energy");
        if (m_bElliptic)
            items << QStringLiteral("Rotation") << QStringLiteral("Ellipticity") << QStringLiteral("Eccentricity");
        if (m_bFlatTop)
            items << QStringLiteral("FlatTop Min") << QStringLiteral("FlatTop Max") << QStringLiteral("FlatTop Mean")
                  << QStringLiteral("FlatTop Flatness") << QStringLiteral("FlatTop Uniformity")
                  << QStringLiteral("FlatTop ROI Energy") << QStringLiteral("FlatTop Energy Percentage");
        if (m_bDivergence) items << QStringLiteral("Divergence");
        if (m_bGaussFit) items << QStringLiteral("Gaussian Fit");
        if (m_bPointingView)
            items << QStringLiteral("Pointing Position") << QStringLiteral("Pointing Angle")
                  << QStringLiteral("Pointing Radius");
    }
    m_variable->addItems(items);
    // Under iso method 2 the user percentage is the complement of the stored level.
    const bool ee = m_nIsoMethod == 2;
    // Clip levels are in tenths of a percent, so 135 is 13.5%. A level matching no preset selects
    // the user radio.
    static constexpr std::uint16_t kPresets[4] = {135, 368, 500, 607};
    int radio = 4;
    for (int i = 0; i < 4; ++i)
        if (m_nClipLevel == kPresets[i]) radio = i;
    m_clip[static_cast<std::size_t>(radio)]->setChecked(true);
    // A level of 200 shows 20.0, or 80.0 under method 2. With a preset chosen, the box shows a
    // default instead.
    if (radio == 4) m_user->setText(QString::asprintf("%.1f", (ee ? 1000 - m_nClipLevel : m_nClipLevel) / 10.0));
    else m_user->setText(ee ? QStringLiteral("20.0") : QStringLiteral("80.0"));
    m_user->setEnabled(radio == 4);
    // After filling, the list selects its first item, and an unknown stored variable leaves it
    // there. The controls are still configured for the stored caption.
    const int index = m_variable->findText(m_strVariable);
    if (index >= 0) m_variable->setCurrentIndex(index);
    ConfigureForVariable(m_strVariable);
    PaintSwatches();
}

void CTSParam::PaintSwatches() {
    for (int i = 0; i < 2; ++i) {
        const QColor c = ColorFromRef(m_crSeries[static_cast<std::size_t>(i)]);
        // Each swatch is painted through a style sheet from the stored colour.
        m_swatch[static_cast<std::size_t>(i)]->setStyleSheet(QStringLiteral("background-color: %1").arg(c.name()));
    }
}

void CTSParam::PickColour(int i) {
    const QColor c = QColorDialog::getColor(ColorFromRef(m_crSeries[static_cast<std::size_t>(i)]), this);
    // A cancelled picker returns an invalid colour, which leaves the stored colour unchanged.
    if (!c.isValid()) return;
    m_crSeries[static_cast<std::size_t>(i)] = RefFromColor(c);
    PaintSwatches();
}

std::uint16_t CTSParam::ClipLevelFromRadios() {
    static constexpr std::uint16_t kPresets[4] = {135, 368, 500, 607};
    const bool ee = m_nIsoMethod == 2;
    for (int i = 0; i < 4; ++i)
        if (m_clip[static_cast<std::size_t>(i)]->isChecked()) return kPresets[i];
    float v = 0.0f;
    // An unreadable user box counts as 0 here; accept refuses it before storing.
    ReadFloat(m_user, &v);
    v = std::clamp(v, 0.0f, 100.0f);
    // The small nudge keeps a product that float rounding leaves just under a whole number
    // (3.9999998 for an intended 4) from truncating to the tenth below.
    const int level = static_cast<int>(v * 10.0f + 1e-3f);
    // Under method 2, a typed 80.0 gives 800 and is stored as 200, which InitControls shows back
    // as 80.0.
    return static_cast<std::uint16_t>(ee ? 1000 - level : level);
}

void CTSParam::OnClipRadio(int index) {
    m_user->setEnabled(index == 4);
    m_nClipLevel = ClipLevelFromRadios();
    // Series labels depend on the clip level, so they are rebuilt for the new level.
    ConfigureForVariable(m_strVariable);
}

void CTSParam::ConfigureForVariable(const QString& caption) {
    m_strVariable = caption;
    auto showSeries = [&](bool both) {
        m_seriesRadio[1]->setVisible(both);
        m_seriesRadio[2]->setVisible(both);
        m_swatch[1]->setVisible(both);
        if (both) m_seriesRadio[static_cast<std::size_t>(std::clamp(m_nSeriesMode, 0, 2))]->setChecked(true);
        else m_seriesRadio[0]->setChecked(true);
    };
    const unsigned variable = CTimeStatView::GetVariableFromCaption(caption);
    // Only Beam Width uses a clip level; for any other variable the whole group is hidden.
    if (caption == QStringLiteral("Beam Width")) {
        m_clipGroup->setVisible(true);
        const bool ee = m_nIsoMethod == 2;
        m_clipGroup->setTitle(ee ? QStringLiteral("Beam Energy") : QStringLiteral("Beam Width"));
        // Under method 2 each preset is labelled 100 minus its percentage (86.5% for 13.5%),
        // matching the complemented level.
        static const char* kEe[4] = {"86.5%", "63.2%", "50.0%", "39.3%"};
        static const char* kSlit[4] = {"13.5%", "36.8%", "50.0%", "60.7%"};
        for (int i = 0; i < 4; ++i)
            m_clip[static_cast<std::size_t>(i)]->setText(QString::fromLatin1(ee ? kEe[i] : kSlit[i]));
        // Method 3 offers one fixed choice: the first radio, relabelled 4Sigma. The other radios
        // and the user box are hidden and disabled.
        const bool sigma = m_nIsoMethod == 3;
        if (sigma) m_clip[0]->setText(QStringLiteral("4Sigma"));
        for (int i = 1; i < 5; ++i) {
            m_clip[static_cast<std::size_t>(i)]->setVisible(!sigma);
            m_clip[static_cast<std::size_t>(i)]->setEnabled(!sigma);
        }
        m_clip[0]->setVisible(true);
        m_clip[0]->setEnabled(true);
        m_user->setVisible(!sigma);
        m_user->setEnabled(!sigma && m_clip[4]->isChecked());
    } else {
        m_clipGroup->setVisible(false);
    }
    QString l1, l2;
    bool both = true;
    // If no labels are found, the series radios keep their texts and visibility. A single series
    // hides the second and Both radios and the second swatch, and selects the first radio.
    if (SeriesLabelsFor(m_pDoc, variable, m_nClipLevel, true, true, &l1, &l2, &both)) {
        m_seriesRadio[0]->setText(l1);
        if (both) m_seriesRadio[1]->setText(l2);
        showSeries(both);
    }
}

void CTSParam::accept() {
    float percent = 0.0f;
    // The percentage is checked only when the user radio is chosen; otherwise m_fUserPercent is
    // stored as 0.
    if (m_clip[4]->isChecked() && (!ReadFloat(m_user, &percent) || percent < 0.0f || percent > 100.0f)) {
        Warn(this, QStringLiteral("Please enter a number between 0 and 100."));
        return;
    }
    m_fUserPercent = percent;
    m_strVariable = m_variable->currentText();
    m_nClipLevel = ClipLevelFromRadios();
    // Runs again for the list's present text, so the stored labels match the chosen variable and
    // clip level.
    ConfigureForVariable(m_strVariable);
    m_strLabel1 = m_seriesRadio[0]->text();
    m_strLabel2 = m_seriesRadio[1]->text();
    // Uses isHidden rather than isVisible, so a radio hidden by showSeries counts as unchosen
    // whether or not the dialog is on screen. If no shown radio is checked, the mode is 0.
    m_nSeriesMode = (m_seriesRadio[2]->isChecked() && !m_seriesRadio[2]->isHidden())   ? 2
                    : (m_seriesRadio[1]->isChecked() && !m_seriesRadio[1]->isHidden()) ? 1
                                                                                       : 0;
    QDialog::accept();
}
