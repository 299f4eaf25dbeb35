/*
 * Builds two dialogs. The camera selection lists the document's camera names and returns the
 * chosen index. The bandwidth dialog edits a packet size; Load fills in its value and limits
 * before the dialog runs, and OK refuses any text that is not an integer within those limits.
 */
#include "document/camera/cameradialogs.h"

#include "framework/zelkdoc.h"
#include "document/camera/camerasettingsdlg.h" // ParseDialogInteger, the prompt ids
#include "platform/ui/buttonbox.h"
#include "platform/ui/messagebox.h"
#include "platform/core/stringtable.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

CCameraSelectionDlg::CCameraSelectionDlg(CZelkDoc& doc, int selected, QWidget* parent)
    : QDialog(parent), m_nSelected(selected) {
    setWindowTitle(QStringLiteral("Camera Selection"));
    m_pList = new QComboBox;
    m_pList->setObjectName(QString::number(IDC_CAMERA_LIST));
    m_pList->setMinimumContentsLength(32);
    if (const QStringList* names = doc.GetCameraNames()) m_pList->addItems(*names);
    // A selection outside the list leaves no item current; OK is usable only when there is at
    // least one camera.
    m_pList->setCurrentIndex(m_nSelected >= 0 && m_nSelected < m_pList->count() ? m_nSelected : -1);
    QDialogButtonBox* buttons = vantrel::OkCancelButtons(this, &m_pOk);
    m_pOk->setEnabled(m_pList->count() > 0);

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Installed Cameras:")), 0, 0);
    grid->addWidget(m_pList, 1, 0);
    grid->addWidget(buttons, 2, 0);
}

void CCameraSelectionDlg::accept() {
    // Can be -1 when no item is current.
    m_nSelected = m_pList->currentIndex();
    QDialog::accept();
}

C1394BandwidthDlg::C1394BandwidthDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Bandwidth"));
    // Shows m_nValue as it stands until Load replaces it.
    m_pEdit = new QLineEdit(QString::number(m_nValue));
    m_pEdit->setObjectName(QString::number(IDC_PACKET_SIZE));
    QPushButton* ok = nullptr;
    QDialogButtonBox* buttons = vantrel::OkCancelButtons(this, &ok);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Bytes per packet:")), 0, 0);
    grid->addWidget(m_pEdit, 0, 1);
    grid->addWidget(buttons, 1, 0, 1, 2);
}

void C1394BandwidthDlg::Load(std::int64_t value, std::int64_t min, std::int64_t max) {
    m_nValue = value;
    m_nMin = min;
    m_nMax = max;
    m_pEdit->setText(QString::number(value));
}

void C1394BandwidthDlg::accept() {
    int value = 0;
    // Reports the error with the limits filled into %1 and %2, puts focus back on the text and
    // returns without closing the dialog.
    const auto prompt = [&](unsigned id) {
        QString text = vantrel::LoadString(id);
        text.replace(QStringLiteral("%1"), QString::number(m_nMin))
            .replace(QStringLiteral("%2"), QString::number(m_nMax));
        vantrel::MessageBox(this, text, {}, vantrel::MB_OK | vantrel::MB_ICONEXCLAMATION);
        m_pEdit->setFocus();
        m_pEdit->selectAll();
    };
    if (!ParseDialogInteger(m_pEdit->text(), &value)) return prompt(AFX_IDP_PARSE_INT);
    // The limits are inclusive: with 100..200, 200 is accepted and 201 prompts.
    if (value < m_nMin || value > m_nMax) return prompt(AFX_IDP_PARSE_INT_RANGE);
    m_nValue = value;
    QDialog::accept();
}
