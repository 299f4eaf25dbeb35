#pragma once
// The Camera Settings dialog (dialog 332): gain in whole decibels and exposure in milliseconds,
// each an edit with spin arrows and a vertical slider, applied to the camera at once as they
// change; "&Auto" runs Auto Settings and reloads. The command that opens it restores the gain
// and exposure it started with on any end but OK (CVantrelDoc::OnCameraSettings).
//
// Without a usable camera the dialog only shows the values: sliders, spins, Auto and OK are
// disabled and the edits read-only.
#include <QDialog>
#include <QWidget>

class CVantrelDoc;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QToolButton;

enum : unsigned {
    IDD_CAMERA_SETTINGS = 332,
    IDC_GAIN_SLIDER = 2031,
    IDC_GAIN_EDIT = 2032,
    IDC_GAIN_MIN_LABEL = 2033,
    IDC_GAIN_MAX_LABEL = 2034,
    IDC_GAIN_SPIN = 2035,
    IDC_EXPOSURE_SLIDER = 2036,
    IDC_EXPOSURE_EDIT = 2037,
    IDC_EXPOSURE_MIN_LABEL = 2038,
    IDC_EXPOSURE_MAX_LABEL = 2039,
    IDC_EXPOSURE_SPIN = 2040,
    IDC_AUTO_SETTINGS = 2042,
    // the standard prompts of its number fields.
    AFX_IDP_PARSE_INT = 61712,
    AFX_IDP_PARSE_REAL = 61713,
    AFX_IDP_PARSE_INT_RANGE = 61714,
    AFX_IDP_PARSE_REAL_RANGE = 61715,
};

// Spin arrows beside an edit: a position in a range, and a step of +1 (up) or -1 (down) that
// the owner turns into a change of the edit.
class CSpinButton : public QWidget {
    Q_OBJECT
public:
    explicit CSpinButton(QWidget* parent = nullptr);
    void SetRange(int lo, int hi);
    int Minimum() const { return m_nMin; }
    int Maximum() const { return m_nMax; }
    // The position is kept as given, inside the range or not.
    void SetPos(int pos) { m_nPos = pos; }
    int Pos() const { return m_nPos; }
    // What a click on an arrow does.
    void Step(int delta);

signals:
    void stepped(int delta);

private:
    QToolButton* m_pUp = nullptr;
    QToolButton* m_pDown = nullptr;
    int m_nMin = 0, m_nMax = 100, m_nPos = 0;
};

// A number as a dialog's number field reads it: leading and trailing blanks allowed, the rest of the text
// must be consumed. An empty text reads as 0 for a number and fails for an integer.
bool ParseDialogNumber(const QString& text, double* pValue);
bool ParseDialogInteger(const QString& text, int* pValue);
// "%.*g" with 6 significant digits, as the range prompts show limits.
QString FormatPromptLimit(double value);

class CCameraSettingsDlg : public QDialog {
    Q_OBJECT
public:
    CCameraSettingsDlg(CVantrelDoc& doc, int gain, int exposureRaw, int exposureMin, int exposureMax, int gainCount,
                       QWidget* parent = nullptr);

    QLineEdit* GainEdit() const { return m_pGainEdit; }
    CSpinButton* GainSpin() const { return m_pGainSpin; }
    QSlider* GainSlider() const { return m_pGainSlider; }
    QLabel* GainMaxLabel() const { return m_pGainMaxLabel; }
    QLabel* GainMinLabel() const { return m_pGainMinLabel; }
    QLineEdit* ExposureEdit() const { return m_pExposureEdit; }
    CSpinButton* ExposureSpin() const { return m_pExposureSpin; }
    QSlider* ExposureSlider() const { return m_pExposureSlider; }
    QLabel* ExposureMaxLabel() const { return m_pExposureMaxLabel; }
    QLabel* ExposureMinLabel() const { return m_pExposureMinLabel; }
    QPushButton* AutoButton() const { return m_pAuto; }
    QPushButton* OkButton() const { return m_pOk; }

private:
    void OnGainSlider(int pos);
    void OnExposureSlider(int pos);
    void OnGainChanged();
    void OnExposureChanged();
    void OnGainSpin(int delta);
    void OnExposureSpin(int delta);
    void OnAuto();
    // Writes an edit without running its change handler.
    void WriteQuietly(QLineEdit* edit, const QString& text);
    void ShowGain(int gain);    // slider and spin follow the gain
    void ShowExposure(int raw); // slider and spin follow the raw exposure
    void Prompt(unsigned id, const QString& a = {}, const QString& b = {});

    CVantrelDoc& m_doc;
    int m_nMin, m_nMax, m_nGainCount;
    bool m_bInitialized = false;
    bool m_bQuiet = false;
    QLineEdit* m_pGainEdit = nullptr;
    CSpinButton* m_pGainSpin = nullptr;
    QSlider* m_pGainSlider = nullptr;
    QLabel* m_pGainMaxLabel = nullptr;
    QLabel* m_pGainMinLabel = nullptr;
    QLineEdit* m_pExposureEdit = nullptr;
    CSpinButton* m_pExposureSpin = nullptr;
    QSlider* m_pExposureSlider = nullptr;
    QLabel* m_pExposureMaxLabel = nullptr;
    QLabel* m_pExposureMinLabel = nullptr;
    QPushButton* m_pAuto = nullptr;
    QPushButton* m_pOk = nullptr;
};
