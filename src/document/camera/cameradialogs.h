#pragma once
// The camera connection's small dialogs: Camera Selection (dialog 391), which lists the
// installed cameras by display name, and Bandwidth (dialog 396), the IEEE 1394 packet size.
#include <QDialog>
#include <cstdint>

class CZelkDoc;
class QComboBox;
class QLineEdit;
class QPushButton;

enum : unsigned {
    IDD_CAMERA_SELECTION = 391,
    IDC_CAMERA_LIST = 2043,
    IDD_BANDWIDTH = 396,
    IDC_PACKET_SIZE = 2082,
};

class CCameraSelectionDlg : public QDialog {
    Q_OBJECT
public:
    // Fills the list from CZelkDoc::GetCameraNames in order and selects `selected` (-1: none);
    // without names OK is disabled.
    CCameraSelectionDlg(CZelkDoc& doc, int selected, QWidget* parent = nullptr);
    QComboBox* List() const { return m_pList; }
    QPushButton* OkButton() const { return m_pOk; }
    // OK stores the list's selection here (-1 when none).
    void accept() override;

    int m_nSelected = -1;

private:
    QComboBox* m_pList = nullptr;
    QPushButton* m_pOk = nullptr;
};

class C1394BandwidthDlg : public QDialog {
    Q_OBJECT
public:
    explicit C1394BandwidthDlg(QWidget* parent = nullptr);
    // The camera's packet size and its limits, shown in the edit.
    void Load(std::int64_t value, std::int64_t min, std::int64_t max);
    QLineEdit* Edit() const { return m_pEdit; }
    // OK takes an integer from the minimum to the maximum; anything else is prompted for with
    // the standard range text and keeps the dialog open.
    void accept() override;

    std::int64_t m_nValue = 4096;
    std::int64_t m_nMin = 1;
    std::int64_t m_nMax = 4096;

private:
    QLineEdit* m_pEdit = nullptr;
};
