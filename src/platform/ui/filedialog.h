#pragma once
// The file dialogs of the program, behind one helper that tests answer through a hook.
#include <QString>
#include <functional>

class QWidget;

namespace vantrel {

struct FileDialogCall {
    bool save = false; // a Save As dialog (asks before overwriting), else an Open dialog
    // A Save As dialog asks about the name chosen; a caller that writes another name (it puts
    // the chosen type's extension on it) asks about that one itself.
    bool confirmOverwrite = true;
    QString title;
    QString filters;       // "Data Files (*.zvd);;Configuration Files (*.zvc)"
    QString defaultSuffix; // added to a name typed without one ("zvd")
    QString initialPath;   // empty: the folder of the last file chosen in any file dialog
    // Where the dialog writes the file type the user chose (one of `filters`), when given.
    QString* selectedFilter = nullptr;
};

using FileDialogHook = std::function<QString(const FileDialogCall&)>;

// The chosen path, or an empty string when the user cancelled. A chosen path's folder is
// where the next dialog without an initial path starts.
QString GetFileName(QWidget* parent, const FileDialogCall& call);

// The folder of the last file chosen in a file dialog, or an empty string.
QString LastFileFolder();

// Replaces the dialog by `hook` (tests); an empty hook restores the dialog.
void SetFileDialogHook(FileDialogHook hook);

} // namespace vantrel
