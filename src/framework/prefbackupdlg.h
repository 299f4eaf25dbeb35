#pragma once
// "Automatic Data Backup": backup on or off and the interval, 1 to 120, typed or stepped with
// the scroll bar beside the field (its up arrow adds 1, its down arrow subtracts 1).
#include <QDialog>
#include <cstdint>

class QCheckBox;
class QLineEdit;
class QScrollBar;

class CPrefBackupDlg : public QDialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 6016,
        IDC_BACKUP_ON = 6000,
        IDC_INTERVAL = 6019,
        IDC_INTERVAL_SCROLL = 6023,
        IDC_MINUTES = 6206
    };

    CPrefBackupDlg(bool backupOn, std::uint16_t interval, QWidget* parent = nullptr);

    bool m_bBackup;
    std::uint16_t m_nInterval;

    QCheckBox* BackupOnBox() const { return m_check; }
    QLineEdit* IntervalEdit() const { return m_edit; }
    QScrollBar* IntervalScroll() const { return m_scroll; }

public slots:
    // OK: the interval must be a number from 1 to 120, else the field is shown again.
    void accept() override;

private:
    void Step(int delta);

    QCheckBox* m_check;
    QLineEdit* m_edit;
    QScrollBar* m_scroll;
};
