// Vantrel: a laser-beam profiler.
#include "shell/vantrelapp.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    CVantrelApp app;
    CVantrelApp::InstallTerminationHandler();
    QStringList args = QApplication::arguments();
    args.removeFirst();
    int rc = 0;
    if (app.InitInstance(args)) rc = QApplication::exec();
    app.ExitInstance();
    return rc;
}
