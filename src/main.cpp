// Vantrel: a laser-beam profiler.
#include "shell/vantrelapp.h"
#include "platform/core/termination.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    CVantrelApp app;
    CVantrelApp::InstallTerminationHandler();
    QStringList args = QApplication::arguments();
    args.removeFirst();
    int rc = 0;
    // A signal that came during start-up has ended it; the main loop would not hear it again.
    if (app.InitInstance(args) && !vantrel::TerminationRequested()) rc = QApplication::exec();
    app.ExitInstance();
    return rc;
}
