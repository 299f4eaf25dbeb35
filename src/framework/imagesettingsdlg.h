#pragma once
// The Image Settings dialog: the picture format of Export and screen captures, and the JPEG
// quality (its controls are enabled only while the format is JPEG).
#include <QDialog>

class QComboBox;
class QSlider;
class QSpinBox;

class CImageSettingsDlg : public QDialog {
    Q_OBJECT
public:
    CImageSettingsDlg(int type, int quality, QWidget* parent = nullptr);
    int Type() const { return m_nType; }
    int Quality() const { return m_nQuality; }

    QComboBox* FormatList() const { return m_format; }
    QSlider* QualitySlider() const { return m_slider; }
    QSpinBox* QualityEdit() const { return m_edit; }

private:
    void UpdateQualityControls();

    int m_nType;
    int m_nQuality;
    QComboBox* m_format;
    QSlider* m_slider;
    QSpinBox* m_edit;
};
