#pragma once
// The Energy Calibration dialog: the document's calibration entries with the active one
// checked, and the fields and buttons that make, replace, delete, load and save entries.
#include <QDialog>

class CVantrelDoc;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

enum : unsigned {
    ID_ENERGY_CALIBRATION = 33080,
    IDD_ENERGY_CALIB = 6018,
    IDC_CALIB_LIST = 2044,
    IDC_CALIB_DESCRIPTOR = 2045,
    IDC_CALIB_ENERGY = 2046,
    IDC_CALIB_CALIBRATE = 2047,
    IDC_CALIB_DELETE = 2048,
    IDC_CALIB_UNITS = 2049,
    IDC_CALIB_LOAD = 2050,
    IDC_CALIB_SAVE = 2051,
    IDC_CALIB_CLOSE = 2,
};

// Adds the dialog's command to the command table (once, at start-up).
void RegisterEnergyCommands();

class CEnergyCalibDlg : public QDialog {
    Q_OBJECT
public:
    CEnergyCalibDlg(CVantrelDoc& doc, QWidget* parent = nullptr);

    QWidget* Control(unsigned id) const;
    void Click(unsigned id);
    QTreeWidget* List() const { return m_pList; }

    void OnCalibrate();
    void OnDelete();
    void OnLoad();
    void OnSave();
    // Makes row i the active entry when the document accepts it.
    void MakeActive(int i);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillRows();
    void SetRowTexts(QTreeWidgetItem* item, int i);
    void ShowEntry(int i);
    void ClearFields();
    void OnCurrentRow();
    void OnItemChanged(QTreeWidgetItem* item, int column);
    void CheckOnly(int i);

    CVantrelDoc& m_doc;
    QTreeWidget* m_pList;
    QLineEdit* m_pDescriptor;
    QLineEdit* m_pEnergy;
    QComboBox* m_pUnits;
    QPushButton* m_pCalibrate;
    QPushButton* m_pDelete;
    QPushButton* m_pLoad;
    QPushButton* m_pSave;
    QPushButton* m_pClose;
    bool m_bFilling = false;
};
