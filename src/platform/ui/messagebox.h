#pragma once
// One message-box helper for the whole program. The type word combines one button set and
// one icon, with the values the program's texts and stored choices have always used; the
// answer is one of the ID* values. Tests install a hook that answers and records instead of
// showing a window.
#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace vantrel {

enum : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ABORTRETRYIGNORE = 0x2,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_ICONSTOP = 0x10,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_DEFBUTTON2 = 0x100,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

struct MessageBoxCall {
    QString text;
    QString caption;
    unsigned type = MB_OK;
};

using MessageBoxHook = std::function<int(const MessageBoxCall&)>;

// Shows a modal message box owned by `parent` (or the active window) and returns the answer.
// An empty caption shows the program's name.
int MessageBox(QWidget* parent, const QString& text, const QString& caption = {}, unsigned type = MB_OK);

// Replaces the window by `hook` (tests). An empty hook restores the real message box.
void SetMessageBoxHook(MessageBoxHook hook);

// A call from an automation client never waits for a user: while one of these exists (on the
// GUI thread, around one member's work), MessageBox shows nothing, neither to a window nor to
// the test hook; it keeps the message and answers as a box nobody answered (Cancel, else No,
// else the only or last answer). The member then answers its client with a refusal in place of the message.
class AutomationCallScope {
public:
    AutomationCallScope();
    ~AutomationCallScope();
    AutomationCallScope(const AutomationCallScope&) = delete;
    AutomationCallScope& operator=(const AutomationCallScope&) = delete;
    // The messages the member's work would have shown, in order.
    const std::vector<MessageBoxCall>& Withheld() const { return m_withheld; }
    // Whether a member's work is running for an automation client now.
    static bool Active();

private:
    friend int MessageBox(QWidget*, const QString&, const QString&, unsigned);
    AutomationCallScope* m_pOuter;
    std::vector<MessageBoxCall> m_withheld;
};

} // namespace vantrel

namespace vantrel {
// Tells the user `text` (stop icon) and ends the program at once.
[[noreturn]] void FatalAppExit(const QString& text);
} // namespace vantrel
