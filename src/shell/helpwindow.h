#pragma once
// The program's help: HTML pages compiled into the program (res/help), shown in one help
// window. A context id (0x10000 + a command id for menu prompts, 0x20000 to 0x30000 for
// dialogs) opens the page that the context map names for it, else the page of its range.
#include <QUrl>
#include <QWidget>

class QTextBrowser;

enum : unsigned { HELP_CONTEXT = 1, HELP_CONTEXTPOPUP = 8, HELP_FINDER = 11 };

// The page for `contextId`; the contents page for 0.
QUrl HelpUrlForContext(unsigned contextId);

class CHelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit CHelpWindow(QWidget* parent = nullptr);
    void ShowPage(const QUrl& url);
    QUrl CurrentPage() const;

private:
    QTextBrowser* m_browser;
};
