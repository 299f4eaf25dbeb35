#pragma once
// The Averaging dialog: the number of frames averaged, applied to the document as it is typed
// or stepped with the arrows; Cancel puts the count back that the document had at the start.
#include <QDialog>

class CZelkDoc;
class QLineEdit;
class QScrollBar;

enum : unsigned { IDD_AVERAGING = 6013 };

class CAveragingDlg : public QDialog {
    Q_OBJECT
public:
    CAveragingDlg(CZelkDoc& doc, QWidget* parent = nullptr);

    QLineEdit* Edit() const { return m_pEdit; }
    QScrollBar* ScrollBar() const { return m_pScroll; }
    // The count the document had when the dialog opened.
    int KeptCount() const { return m_nKept; }

    // One step of the arrows: +1 for the upper arrow, -1 for the lower, within 1..1000.
    void StepBy(int delta);

    void reject() override;

private:
    void OnEditChanged(const QString& text);
    void OnScrollAction(int action);

    CZelkDoc& m_doc;
    QLineEdit* m_pEdit = nullptr;
    QScrollBar* m_pScroll = nullptr;
    int m_nKept = 1;
    bool m_bWriting = false; // the dialog itself is writing the edit
};
