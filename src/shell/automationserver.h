#pragma once
// The automation server: the program claims the name "Vantrel.Document" on the D-Bus session
// bus, so that other programs can find and drive the running instance.
#include <QObject>
#include <QString>

class CAutomationServer : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kServiceName = "Vantrel.Document";
    static constexpr const char* kObjectPath = "/Document";

    explicit CAutomationServer(QObject* parent = nullptr);
    ~CAutomationServer() override;

    // Claims the name; false (and the reason in `error`) when there is no session bus or the
    // name cannot be had. The program then runs on without automation.
    bool Start(QString* error = nullptr);
    bool IsRunning() const { return m_bRunning; }

private:
    bool m_bRunning = false;
};
