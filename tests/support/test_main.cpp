// Test main shared by every test executable.
#include "platform/core/settings.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <clocale>
#include <gmock/gmock.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // A runtime directory of its own (mode 0700, as the toolkit wants it): the single-instance
    // lock lives there, so a Vantrel the user is running, or another test run beside this one,
    // does not make the application under test refuse to start as a second instance.
    QTemporaryDir runtimeDir;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
    QApplication app(argc, argv);
    std::setlocale(LC_ALL, "C");
    vantrel::InitSettingsIdentity();

    // Each test run gets a settings store of its own, never the user's.
    QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());

    // A message box that no test scripted must not block the run: answer OK.
    vantrel::SetMessageBoxHook([](const vantrel::MessageBoxCall&) { return int(vantrel::IDOK); });
    return RUN_ALL_TESTS();
}
