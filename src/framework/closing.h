#pragma once
// The questions of closing the main window: "Leaving already?" while Prompt on exit is set,
// the backup (switched off and offered for saving), Save Setup on exit, and the clipboard.
#include "framework/backup.h"

enum : unsigned {
    IDS_CLOSE_CAPTION = 10490,   // "Program Terminating"
    IDS_LEAVING_ALREADY = 10491, // "Leaving already?"
    IDS_CLEAR_CLIPBOARD = 10492, // "Do you want to clear the clipboard?"
};

class CClosingHost : public CBackupHost {
public:
    // The bar state goes to the preference section.
    virtual void SaveBarState() = 0;
    virtual bool IsPromptOnExit() = 0;
    virtual bool IsSaveOnExit() = 0;
    // The clipboard holds a picture.
    virtual bool ClipboardHasImage() = 0;
    virtual void ClearClipboard() = 0;
};

// Runs the closing questions; true when the main window goes on to close, false when the user
// chose to stay.
bool QueryCloseMainWindow(CClosingHost& host);
