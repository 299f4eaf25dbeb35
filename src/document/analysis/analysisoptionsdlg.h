#pragma once
// The Data Analysis and External Optics Magnification Factor dialogs, and the number fields the
// document dialogs share.
#include "document/analysis/analysisoptions.h"

#include <QDialog>
#include <QString>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;

// The Data Analysis dialog.
class CDataAnalysis : public QDialog {
    Q_OBJECT
public:
    explicit CDataAnalysis(const AnalysisOptions& options, QWidget* parent = nullptr);

    // The values taken on OK (the width method is also kept while the dialog is open).
    const AnalysisOptions& Options() const { return m_opt; }
    // The control of a dialog id (IDC_*), null for an unknown id.
    QWidget* Control(unsigned id) const;
    // Clicks a radio or check as the user would (it then runs its handler).
    void Click(unsigned id);

    void accept() override;
    void reject() override;

private:
    void OnIsoMethod(int nMethod);
    void OnDivMethod(int nMethod);
    void OnFlatTop();
    void OnPropagation();
    void UpdateDivergenceFields();
    int CheckedDivMethod() const;
    // A percent field: false (after the standard prompt, focus on the edit) unless it holds a
    // number from 0 to 100.
    bool ReadPercent(QLineEdit* edit, float* pValue);

    AnalysisOptions m_opt;
    int m_nIsoMethodAtOpen = 3;
    QRadioButton* m_pIso[3] = {};
    QRadioButton* m_pDiv[4] = {};
    QCheckBox* m_pElliptic = nullptr;
    QCheckBox* m_pGauss = nullptr;
    QCheckBox* m_pFlatTop = nullptr;
    QCheckBox* m_pEnergy = nullptr;
    QCheckBox* m_pPropagation = nullptr;
    QCheckBox* m_pWeighting = nullptr;
    QLabel* m_pThresholdLabel = nullptr;
    QLineEdit* m_pThreshold = nullptr;
    QLabel* m_pParamLabel = nullptr;
    QLineEdit* m_pParam = nullptr;
    QLabel* m_pClipLabel = nullptr;
    QLineEdit* m_pClip = nullptr;
};

// The External Optics Magnification Factor dialog: the factor of the optics in front of the
// camera, 0.01 to 1000.
class CMagnificationFactorDlg : public QDialog {
    Q_OBJECT
public:
    explicit CMagnificationFactorDlg(float fFactor, QWidget* parent = nullptr);

    QLineEdit* Edit() const { return m_pEdit; }
    float Factor() const { return m_fFactor; }

    void accept() override;

private:
    QLineEdit* m_pEdit = nullptr;
    float m_fFactor = 1.0f;
};

// Registers the commands' menu texts (once, at start-up).
void RegisterAnalysisOptionCommands();

// The document dialogs' number fields: a float field whose whole text (read in the C locale,
// whatever the user's) is a number within lo..hi, else the standard prompt and the focus back
// on the edit; a float as the fields show it.
bool ReadFloat(QWidget* parent, QLineEdit* edit, float lo, float hi, const QString& loText, const QString& hiText,
               float* pValue);
QString FloatText(float v);
