// Test main shared by every test executable.
#include "platform/core/settings.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <clocale>
#include <gmock/gmock.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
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
