/*
 * Builds the backup preferences dialog and checks it on OK. The check box and the interval field
 * start from the constructor's values, and the scroll bar only steps the number in the field.
 * accept() copies both values into m_bBackup and m_nInterval once the interval lies between
 * BACKUP_INTERVAL_MIN and BACKUP_INTERVAL_MAX.
 */
#include "framework/prefbackupdlg.h"

#include "framework/backup.h"
#include "platform/ui/messagebox.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <algorithm>

CPrefBackupDlg::CPrefBackupDlg(bool backupOn, std::uint16_t interval, QWidget* parent)
    : QDialog(parent), m_bBackup(backupOn), m_nInterval(interval) {
    setWindowTitle(QStringLiteral("Automatic Data Backup"));
    m_check = new QCheckBox(QStringLiteral("&Backup On"), this);
    m_check->setChecked(backupOn);
    // The field shows the interval exactly as given, even outside the range, so an unusable stored
    // value must be corrected before OK succeeds. The three-digit limit still lets any typed value
    // up to 999 reach that check.
    m_edit = new QLineEdit(QString::number(interval), this);
    m_edit->setMaxLength(3);
    m_scroll = new QScrollBar(Qt::Vertical, this);
    m_scroll->setRange(BACKUP_INTERVAL_MIN, BACKUP_INTERVAL_MAX);
    // Only the bar is clamped, because its range cannot hold an outside value: an interval of 0
    // puts the bar at BACKUP_INTERVAL_MIN.
    m_scroll->setValue(std::clamp<int>(interval, BACKUP_INTERVAL_MIN, BACKUP_INTERVAL_MAX));
    m_scroll->setFixedHeight(m_edit->sizeHint().height());
    // The arrows step the field, not the bar: up adds one, down takes one away.
    connect(m_scroll, &QAbstractSlider::actionTriggered, this, [this](int action) {
        // On a vertical bar the up arrow triggers SliderSingleStepSub, which is why it maps to +1.
        if (action == QAbstractSlider::SliderSingleStepSub) Step(+1);
        else if (action == QAbstractSlider::SliderSingleStepAdd) Step(-1);
    });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CPrefBackupDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* grid = new QGridLayout(this);
    grid->addWidget(m_check, 0, 0, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("Backup Interval"), this), 1, 0);
    grid->addWidget(m_edit, 1, 1);
    grid->addWidget(m_scroll, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("minutes"), this), 1, 3);
    grid->addWidget(buttons, 2, 0, 1, 4);
}

// Steps from the number in the field, or from the bar's position when the field holds no integer,
// and clamps the result to the range. At the maximum the up arrow leaves the value unchanged, and
// the bar then follows the field.
void CPrefBackupDlg::Step(int delta) {
    bool ok = false;
    const int current = m_edit->text().trimmed().toInt(&ok);
    const int next =
        std::clamp((ok ? current : m_scroll->value()) + delta, int(BACKUP_INTERVAL_MIN), int(BACKUP_INTERVAL_MAX));
    m_edit->setText(QString::number(next));
    m_scroll->setSliderPosition(next);
}

void CPrefBackupDlg::accept() {
    bool ok = false;
    const QString text = m_edit->text().trimmed();
    const uint value = text.toUInt(&ok);
    // Empty, negative or non-numeric text fails toUInt and gets the same message as an
    // out-of-range number. The dialog stays open with the field selected, and the members keep
    // their earlier values.
    if (!ok || value < BACKUP_INTERVAL_MIN || value > BACKUP_INTERVAL_MAX) {
        vantrel::MessageBox(this,
                            QStringLiteral("Please enter an integer between %1 and %2.")
                                .arg(BACKUP_INTERVAL_MIN)
                                .arg(BACKUP_INTERVAL_MAX),
                            {}, vantrel::MB_OK | vantrel::MB_ICONEXCLAMATION);
        m_edit->setFocus();
        m_edit->selectAll();
        return;
    }
    m_bBackup = m_check->isChecked();
    m_nInterval = static_cast<std::uint16_t>(value);
    QDialog::accept();
}
