#include "platform/ui/filedialog.h"

#include <QFileDialog>

namespace vantrel {
namespace {
FileDialogHook& Hook() {
    static FileDialogHook hook;
    return hook;
}
} // namespace

void SetFileDialogHook(FileDialogHook hook) { Hook() = std::move(hook); }

QString GetFileName(QWidget* parent, const FileDialogCall& call) {
    if (Hook()) return Hook()(call);
    QFileDialog dialog(parent, call.title, call.initialPath, call.filters);
    dialog.setAcceptMode(call.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(call.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!call.defaultSuffix.isEmpty()) dialog.setDefaultSuffix(call.defaultSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
}

} // namespace vantrel
