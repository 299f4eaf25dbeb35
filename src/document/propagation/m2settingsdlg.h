#pragma once
// The Beam Propagation settings dialog: the laser's wavelength and position and the lens's
// focal length and position of the ten-spot attachment.
#include <QDialog>

class QLineEdit;

enum : unsigned {
    IDD_M2_SETTINGS = 393,
    ID_M2_SETTINGS = 33187,
};

struct PropagationSettings {
    float fWavelength = 632.8f; // nm
    float fLaserPos = 0.0f;     // mm
    float fLensFocal = 200.0f;  // mm
    float fLensPos = 0.0f;      // mm
};

// Registers "Beam Propagation..." (once, at start-up).
void RegisterPropagationCommands();

class CM2SettingsDlg : public QDialog {
    Q_OBJECT
public:
    CM2SettingsDlg(const PropagationSettings& s, QWidget* parent);
    const PropagationSettings& Settings() const { return m_settings; }
    QLineEdit* Field(int i) const { return m_pFields[i]; } // wavelength, laser, focal, lens
    void accept() override;

private:
    PropagationSettings m_settings;
    QLineEdit* m_pFields[4] = {};
};
