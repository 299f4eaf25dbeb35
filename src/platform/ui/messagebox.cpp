#include "platform/ui/messagebox.h"

#include "platform/core/termination.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <QScreen>
#include <cstdlib>
#include <vector>

namespace vantrel {
namespace {
MessageBoxHook& Hook() {
    static MessageBoxHook hook;
    return hook;
}

// A message box is as wide as its text; a window manager then cuts a longer caption short in
// the title bar ("Progr... ating"). The box is widened to hold its caption in a bold title font
// beside the title bar's icon and buttons, within the screen.
class CaptionSizedBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        // The box sizes itself from its layout whenever that changes: the room is asked of the
        // layout (through the button row), not set on the box afterwards.
        QFont title = font();
        title.setBold(true);
        const QFontMetrics metrics(title);
        // The window manager's title font is not known here: a quarter more than this one's,
        // and room for an icon and three buttons on either side of a centred caption.
        int need = metrics.horizontalAdvance(windowTitle()) * 5 / 4 + 8 * metrics.height();
        if (const QScreen* s = screen()) need = std::min(need, s->availableGeometry().width() * 9 / 10);
        if (auto* buttons = findChild<QDialogButtonBox*>()) {
            const QMargins m = layout() ? layout()->contentsMargins() : QMargins();
            buttons->setMinimumWidth(std::max(0, need - m.left() - m.right()));
        }
        QMessageBox::showEvent(event);
    }
};

AutomationCallScope* g_automationCall = nullptr;
} // namespace

void SetMessageBoxHook(MessageBoxHook hook) { Hook() = std::move(hook); }

AutomationCallScope::AutomationCallScope() : m_pOuter(g_automationCall) { g_automationCall = this; }
AutomationCallScope::~AutomationCallScope() { g_automationCall = m_pOuter; }
bool AutomationCallScope::Active() { return g_automationCall != nullptr; }

namespace {
struct Button {
    QMessageBox::StandardButton button;
    int answer;
};

// The answer of a box nobody answered: Cancel where there is one, else No, else the only or
// last answer. A program that is ending keeps what the question would have changed.
int Unanswered(const std::vector<Button>& buttons) {
    for (const int answer : {IDCANCEL, IDNO})
        for (const Button& b : buttons)
            if (b.answer == answer) return answer;
    return buttons.back().answer;
}

// The owner: the one given, else the active window, but never a splash screen: a box owned by
// the splash would go with it when the splash closes, before the user has seen or answered it.
QWidget* Owner(QWidget* parent) {
    QWidget* owner = parent ? parent : QApplication::activeWindow();
    return owner && owner->window()->windowType() == Qt::SplashScreen ? nullptr : owner;
}
} // namespace

int MessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned type) {
    const QString title = caption.isEmpty() ? QStringLiteral("Vantrel") : caption;
    std::vector<Button> buttons;
    switch (type & 0xF) {
    case MB_OKCANCEL: buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_ABORTRETRYIGNORE:
        buttons = {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
        break;
    case MB_YESNOCANCEL:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_YESNO: buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
    case MB_RETRYCANCEL: buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}}; break;
    default: buttons = {{QMessageBox::Ok, IDOK}}; break;
    }
    // A signal has asked the program to end: nothing more is asked.
    if (TerminationRequested()) return Unanswered(buttons);
    // A member called by an automation client: the message is kept for its refusal.
    if (g_automationCall) {
        g_automationCall->m_withheld.push_back({text, title, type});
        return Unanswered(buttons);
    }
    if (Hook()) return Hook()({text, title, type});

    CaptionSizedBox box(Owner(parent));
    box.setWindowTitle(title);
    box.setText(text);
    switch (type & 0xF0) {
    case MB_ICONSTOP: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    QMessageBox::StandardButtons all;
    for (const Button& b : buttons) all |= b.button;
    box.setStandardButtons(all);
    const size_t def = (type & MB_DEFBUTTON2) && buttons.size() > 1 ? 1 : 0;
    box.setDefaultButton(buttons[def].button);
    // Escape and the close button give Cancel where there is one, else the only or last answer.
    const int result = box.exec();
    // The box's loop ended by a signal: whatever exec() returned, nobody answered.
    if (TerminationRequested()) return Unanswered(buttons);
    for (const Button& b : buttons)
        if (b.button == result) return b.answer;
    for (const Button& b : buttons)
        if (b.answer == IDCANCEL) return IDCANCEL;
    return buttons.back().answer;
}

} // namespace vantrel

namespace vantrel {
void FatalAppExit(const QString& text) {
    MessageBox(nullptr, text, QStringLiteral("Vantrel"), MB_OK | MB_ICONSTOP);
    std::_Exit(3);
}
} // namespace vantrel
