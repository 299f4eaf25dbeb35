#pragma once
// The application object: starts and ends the program, refuses a second running instance,
// registers the nine window kinds with their templates, claims the automation name, creates
// the main window and processes the command line. It owns File New, File Open, About and Help.
#include "framework/commandline.h"
#include "shell/helpwindow.h"
#include "shell/recentfiles.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <vector>

class CAutomationServer;
class CLimitSingleInstance;
class CMainFrame;
class CZelkDoc;
class CZelkMultiDocTemplate;

// The commands of the window kinds besides the video window (their menus, prompts and
// tooltips); the video window's and the document's are registered before the main frame.
void RegisterOtherViewCommands();

class CVantrelApp : public QObject {
    Q_OBJECT
public:
    CVantrelApp();
    ~CVantrelApp() override;

    // Runs the start-up in its fixed order; false ends the program. `arguments` are the
    // command-line arguments after the program name.
    bool InitInstance(const QStringList& arguments);
    int ExitInstance();

    void OnFileNew();
    void OnFileOpen();
    void OnAppAbout();
    // Opens a data or configuration file; a failed open keeps the open document, or ends with a
    // new, empty one when there was none. A relative name is taken from the current folder.
    CZelkDoc* OpenDocumentFile(const QString& name);
    void AddToRecentFileList(const QString& path);
    // Help on a context id (HELP_CONTEXT, HELP_CONTEXTPOPUP) or the contents (HELP_FINDER).
    void WinHelp(unsigned data, unsigned command);
    // An idle moment: with the main window visible, the frame's first-idle work (power-up
    // collection and AutoTrack once a camera is open). True asks for more idle time.
    bool OnIdle(long count);

    CMainFrame* MainFrame() const { return m_pMainFrame.get(); }
    CZelkMultiDocTemplate* MainTemplate() const { return m_templates.empty() ? nullptr : m_templates.front().get(); }
    const CCommandLineInfo& CommandLine() const { return m_cmdInfo; }
    CHelpWindow* HelpWindow() const { return m_pHelp; }
    // The start-up splash while it shows, else nullptr.
    QWidget* Splash() const { return m_pSplash; }
    CRecentFileList& RecentFiles() { return m_recent; }
    bool IsPrimaryInstance() const { return m_bPrimary; }

    static CVantrelApp* Instance();

    // Resets the floating-point environment and sets the "C" numeric conventions again (the
    // GUI toolkit takes the user's locale when it starts; stored numbers must not follow it).
    static void ResetNumericState();
    // SIGTERM, SIGINT and SIGHUP end the program as closing it does, without its questions:
    // the event loop ends, the document goes and the program's temporary files with it. A
    // signal during start-up (a question open, or none yet) ends the start-up, and the main
    // loop is not entered. A file-size limit gives a write error instead of ending the program.
    static void InstallTerminationHandler();

private:
    void RegisterTemplates();

    std::unique_ptr<CLimitSingleInstance> m_pInstanceGuard;
    std::unique_ptr<CAutomationServer> m_pAutomation;
    std::unique_ptr<CMainFrame> m_pMainFrame;
    std::vector<std::unique_ptr<CZelkMultiDocTemplate>> m_templates;
    QPointer<CHelpWindow> m_pHelp;
    // The start-up splash while it shows; it asks this application about the main window.
    QPointer<QWidget> m_pSplash;
    CCommandLineInfo m_cmdInfo;
    CRecentFileList m_recent{9};
    bool m_bPrimary = false;
};
