/*
 * Each field of the dialog starts with the text of one setting. Accept reads all four back, each
 * within its range, and only then replaces the held settings and closes. A caller therefore reads
 * Settings() after the dialog is accepted and gets the values given to the constructor after a
 * cancel.
 */
#include "document/propagation/m2settingsdlg.h"

#include "document/analysis/analysisoptionsdlg.h"
#include "platform/ui/buttonbox.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {
// Positions and the focal length are plain numbers of the optical bench.
constexpr float kBench = 1.0e6f;
} // namespace

CM2SettingsDlg::CM2SettingsDlg(const PropagationSettings& s, QWidget* parent) : QDialog(parent), m_settings(s) {
    setWindowTitle(QStringLiteral("Beam Propagation"));
    const float values[4] = {s.fWavelength, s.fLaserPos, s.fLensFocal, s.fLensPos};
    // Index order is wavelength, laser position, focal length, lens position; the form rows,
    // Field() and accept() all use the same indices.
    for (int i = 0; i < 4; ++i) m_pFields[i] = new QLineEdit(FloatText(values[i]));

    auto* laser = new QGroupBox(QStringLiteral("Laser"));
    auto* laserForm = new QFormLayout(laser);
    laserForm->addRow(QStringLiteral("&Wavelength [nm]:"), m_pFields[0]);
    laserForm->addRow(QStringLiteral("&Position [mm]:"), m_pFields[1]);
    auto* lens = new QGroupBox(QStringLiteral("Lens"));
    auto* lensForm = new QFormLayout(lens);
    lensForm->addRow(QStringLiteral("&Focal Length [mm]:"), m_pFields[2]);
    lensForm->addRow(QStringLiteral("P&osition [mm]:"), m_pFields[3]);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(laser);
    layout->addWidget(lens);
    layout->addWidget(vantrel::OkCancelButtons(this));
}

void CM2SettingsDlg::accept() {
    PropagationSettings s;
    // The first field that does not read stops the chain, so later fields go unread. Because
    // accept() returns without closing, the dialog stays open with m_settings untouched.
    if (!ReadFloat(this, m_pFields[0], 250.0f, 1100.0f, FloatText(250.0f), FloatText(1100.0f), &s.fWavelength) ||
        !ReadFloat(this, m_pFields[1], -kBench, kBench, FloatText(-kBench), FloatText(kBench), &s.fLaserPos) ||
        !ReadFloat(this, m_pFields[2], -kBench, kBench, FloatText(-kBench), FloatText(kBench), &s.fLensFocal) ||
        !ReadFloat(this, m_pFields[3], -kBench, kBench, FloatText(-kBench), FloatText(kBench), &s.fLensPos))
        return;
    // Only a complete set of four values replaces the settings.
    m_settings = s;
    QDialog::accept();
}
