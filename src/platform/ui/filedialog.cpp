#include "platform/ui/filedialog.h"

#include "platform/core/termination.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>

namespace vantrel {
namespace {
FileDialogHook& Hook() {
    static FileDialogHook hook;
    return hook;
}
QString& LastFolder() {
    static QString folder;
    return folder;
}
} // namespace

QString LastFileFolder() { return LastFolder(); }

void SetFileDialogHook(FileDialogHook hook) {
    // Each hook starts as a first dialog would, without a folder remembered from before.
    Hook() = std::move(hook);
    LastFolder().clear();
}

QString GetFileName(QWidget* parent, const FileDialogCall& call) {
    // A program that a signal is ending asks for no file; a dialog it ended chose none.
    if (TerminationRequested()) return {};
    FileDialogCall asked = call;
    if (asked.initialPath.isEmpty()) asked.initialPath = LastFolder();
    QString chosen;
    if (Hook()) {
        chosen = Hook()(asked);
    } else {
        QFileDialog dialog(parent, asked.title, asked.initialPath, asked.filters);
        dialog.setAcceptMode(asked.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(asked.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (!asked.defaultSuffix.isEmpty()) dialog.setDefaultSuffix(asked.defaultSuffix);
        if (!asked.confirmOverwrite) dialog.setOption(QFileDialog::DontConfirmOverwrite);
        // Opened from a modal dialog (the energy calibration's Save...), the file dialog comes
        // to the top and takes the keyboard once it shows, never waiting behind its parent.
        QTimer::singleShot(0, &dialog, [&dialog] {
            dialog.raise();
            dialog.activateWindow();
        });
        if (dialog.exec() != QDialog::Accepted || TerminationRequested() || dialog.selectedFiles().isEmpty()) return {};
        chosen = dialog.selectedFiles().front();
        if (asked.selectedFilter) *asked.selectedFilter = dialog.selectedNameFilter();
    }
    if (!chosen.isEmpty()) LastFolder() = QFileInfo(chosen).absolutePath();
    return chosen;
}

} // namespace vantrel
