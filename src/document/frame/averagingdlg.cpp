/*
 * Lets the user set the document's averaging count through a line edit paired with a vertical
 * scroll bar that serves as spin arrows. Each valid entry, typed or stepped, goes straight to the
 * document through OnEditChanged, and reject puts back the count read here.
 */
#include "document/frame/averagingdlg.h"

#include "framework/zelkdoc.h"
#include "document/vantreldocdata.h"
#include "platform/ui/buttonbox.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>

CAveragingDlg::CAveragingDlg(CZelkDoc& doc, QWidget* parent) : QDialog(parent), m_doc(doc) {
    setWindowTitle(QStringLiteral("Averaging"));
    // Kept for reject, which restores it however many counts were applied in the meantime.
    m_nKept = doc.GetAveraging();
    m_pEdit = new QLineEdit(QString::number(m_nKept));
    m_pScroll = new QScrollBar(Qt::Vertical);
    m_pScroll->setRange(MIN_AVERAGE, MAX_AVERAGE);
    m_pScroll->setSingleStep(1);
    m_pScroll->setValue(std::clamp(m_nKept, int(MIN_AVERAGE), int(MAX_AVERAGE)));
    QDialogButtonBox* buttons = vantrel::OkCancelButtons(this, nullptr, QStringLiteral("Ok"));
    connect(m_pEdit, &QLineEdit::textChanged, this, &CAveragingDlg::OnEditChanged);
    connect(m_pScroll, &QScrollBar::actionTriggered, this, &CAveragingDlg::OnScrollAction);

    // The arrows sit against the field they step, as tall as it is: one spin control.
    m_pScroll->setFixedSize(m_pScroll->sizeHint().width(), m_pEdit->sizeHint().height());
    auto* spin = new QHBoxLayout;
    spin->setSpacing(0);
    spin->addWidget(m_pEdit);
    spin->addWidget(m_pScroll);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Number of samples to average:")), 0, 0);
    grid->addLayout(spin, 0, 1);
    grid->addWidget(buttons, 1, 0, 1, 2);
}

void CAveragingDlg::StepBy(int delta) {
    bool ok = false;
    int value = m_pEdit->text().toInt(&ok);
    // Text that does not parse as a number is stepped from the document's count instead.
    if (!ok) value = m_doc.GetAveraging();
    value = std::clamp(value + delta, int(MIN_AVERAGE), int(MAX_AVERAGE));
    // Setting the text runs OnEditChanged, and that call is what hands the new count to the
    // document.
    m_pEdit->setText(QString::number(value));
    m_pScroll->setSliderPosition(value);
}

void CAveragingDlg::OnScrollAction(int action) {
    // The arrows step the count; the other parts of the bar do nothing but keep the thumb on it.
    if (action == QAbstractSlider::SliderSingleStepSub) {
        // On a vertical bar SingleStepSub is the upper arrow, so here it raises the count, the
        // opposite of the way the bar itself moves.
        StepBy(+1);
    } else if (action == QAbstractSlider::SliderSingleStepAdd) {
        StepBy(-1);
    } else {
        bool ok = false;
        const int value = m_pEdit->text().toInt(&ok);
        m_pScroll->setSliderPosition(ok ? value : m_doc.GetAveraging());
    }
}

void CAveragingDlg::OnEditChanged(const QString& text) {
    // Empty text is left alone so the field can be cleared before a new number is typed;
    // m_bWriting stops the reset below from re-entering this handler.
    if (m_bWriting || text.isEmpty()) return;
    bool ok = false;
    const int value = text.toInt(&ok);
    if (ok && value >= MIN_AVERAGE && value <= MAX_AVERAGE) {
        m_doc.SetAveraging(value);
        return;
    }
    // An entry that does not parse or is out of range, such as letters, is replaced by the
    // document's current count.
    m_bWriting = true;
    m_pEdit->setText(QString::number(m_doc.GetAveraging()));
    m_bWriting = false;
}

void CAveragingDlg::reject() {
    m_doc.SetAveraging(m_nKept);
    QDialog::reject();
}
