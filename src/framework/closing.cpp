/*
 * Runs the closing steps in a fixed order. The bar state is saved first, so it is kept even when
 * the user then chooses to stay, and answering No to the prompt returns before the backup is
 * touched.
 */
#include "framework/closing.h"

#include "platform/ui/messagebox.h"
#include "platform/core/stringtable.h"

using vantrel::LoadString;

bool QueryCloseMainWindow(CClosingHost& host) {
    host.SaveBarState();
    if (host.IsPromptOnExit() &&
        vantrel::MessageBox(host.MessageOwner(), LoadString(IDS_LEAVING_ALREADY), LoadString(IDS_CLOSE_CAPTION),
                            vantrel::MB_YESNO | vantrel::MB_ICONEXCLAMATION) == vantrel::IDNO)
        return false;
    StopBackup(host);
    if (host.IsSaveOnExit()) host.SaveAs();
    if (host.ClipboardHasImage() &&
        vantrel::MessageBox(host.MessageOwner(), LoadString(IDS_CLEAR_CLIPBOARD), LoadString(IDS_CLOSE_CAPTION),
                            vantrel::MB_YESNO | vantrel::MB_ICONQUESTION) == vantrel::IDYES)
        host.ClearClipboard();
    return true;
}
