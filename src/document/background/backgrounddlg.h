#pragma once
// The background commands and their dialogs: Camera Calibration, which takes a new background
// with the laser blocked, and Threshold, which chooses the pixel threshold of the analysis.
#include <QDialog>

class CZelkDoc;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

enum : unsigned {
    ID_BKGND_FRAME = 32953,
    ID_BKGND_MEAN = 32954,
    ID_BKGND_NONE = 32955,
    ID_THRESHOLD = 33050,
    IDS_CALIBRATED_ON = 182,  // "System calibrated on: %s."
    IDS_NOT_CALIBRATED = 183, // "The system is not currently calibrated."
    IDS_SYSTEM_UNCALIBRATED = 192,
    IDS_SYSTEM_CALIBRATED = 193,
    IDS_CONDITIONS_CHANGED = 194,
};

// Adds the background commands to the command table (once, at start-up).
void RegisterBackgroundCommands();

// "Camera Calibration": the status line, the instructions, and Calibrate, which runs the
// document's calibration (only while a camera is open).
class CLyvisCalibrate : public QDialog {
    Q_OBJECT
public:
    CLyvisCalibrate(CZelkDoc& doc, const QString& status, QWidget* parent = nullptr);
    void OnCalibrate();

    QLineEdit* m_pStatus;
    QPushButton* m_pCalibrate;
    QPushButton* m_pOk;
    QPushButton* m_pCancel;
    QLabel* m_pPicture;

private:
    CZelkDoc& m_doc;
};

// "Threshold": Off, Automatic (the calibration noise) or Manual (the level typed).
class CThreshold : public QDialog {
    Q_OBJECT
public:
    explicit CThreshold(int level = 0, int noise = 0, int mode = 1, int maximum = 255, QWidget* parent = nullptr);
    int GetMode() const { return m_nMode; }
    int GetLevel() const { return m_nLevel; }
    void accept() override;

    QRadioButton* m_pMode[3];
    QLabel* m_pLevelLabel;
    QSpinBox* m_pLevel;

private:
    void ShowMode(int mode);
    int m_nLevel, m_nNoise, m_nMode;
};
