#pragma once
// The OK/Cancel row of the program's dialogs: OK is the default button, OK accepts and Cancel
// rejects the dialog.
#include <QString>

class QDialog;
class QDialogButtonBox;
class QPushButton;

namespace vantrel {

// The row for `dlg`; `ok`, when given, receives the OK button (dialogs that enable it or put it
// in their tab order). `okText` is the button's text as that dialog has always shown it.
QDialogButtonBox* OkCancelButtons(QDialog* dlg, QPushButton** ok = nullptr,
                                  const QString& okText = QStringLiteral("OK"));

} // namespace vantrel
