#pragma once
// The Settings Status dialog: the measurement settings of the document as read-only texts.
#include <QDialog>
#include <QString>
#include <utility>
#include <vector>

class CVantrelDocLSData;

enum : unsigned {
    IDD_STATUS = 369,
};

// The rows of the dialog, label and text, in the dialog's order.
std::vector<std::pair<QString, QString>> StatusTexts(const CVantrelDocLSData& data);

class CStatusDlg : public QDialog {
    Q_OBJECT
public:
    explicit CStatusDlg(const CVantrelDocLSData& data, QWidget* parent = nullptr);
    // The text shown beside `label`, or an empty string.
    QString TextOf(const QString& label) const;
};
