/*
 * Builds a dialog's OK/Cancel row: the OK button, made default, is added with the accept role and
 * Cancel with the reject role, and the box's accepted and rejected signals call the dialog's
 * accept and reject.
 */
#include "platform/ui/buttonbox.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

namespace vantrel {

QDialogButtonBox* OkCancelButtons(QDialog* dlg, QPushButton** ok, const QString& okText) {
    auto* okButton = new QPushButton(okText);
    okButton->setDefault(true);
    auto* buttons = new QDialogButtonBox;
    buttons->addButton(okButton, QDialogButtonBox::AcceptRole);
    buttons->addButton(new QPushButton(QStringLiteral("Cancel")), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
    if (ok) *ok = okButton;
    return buttons;
}

} // namespace vantrel
