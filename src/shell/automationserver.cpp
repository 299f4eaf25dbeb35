#include "shell/automationserver.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>

CAutomationServer::CAutomationServer(QObject* parent) : QObject(parent) {}

CAutomationServer::~CAutomationServer() {
    if (m_bRunning) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(QString::fromLatin1(kObjectPath));
        bus.unregisterService(QString::fromLatin1(kServiceName));
    }
}

bool CAutomationServer::Start(QString* error) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (error) *error = QStringLiteral("no D-Bus session bus (%1)").arg(bus.lastError().message());
        return false;
    }
    if (!bus.registerService(QString::fromLatin1(kServiceName))) {
        if (error)
            *error = QStringLiteral("the name %1 is taken (%2)")
                         .arg(QString::fromLatin1(kServiceName), bus.lastError().message());
        return false;
    }
    bus.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportAllSlots);
    m_bRunning = true;
    return true;
}
