#pragma once
// The automation server: the program claims the name "Vantrel.Document" on the D-Bus session
// bus (never the system bus, never a network address) and answers on the object /Document for
// the open document: one interface "Vantrel.Document" with the document's properties (through
// org.freedesktop.DBus.Properties) and methods, each carrying its dispatch id as an
// annotation. A refused call answers the error "Vantrel.Document.Error.Code1001" .. "Code1007"
// with the refusal's text. Long members are answered when they are done, from the event loop;
// calls that arrive meanwhile wait their turn, so no member ever runs inside another.
#include "document/automation/automation.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QObject>
#include <QString>
#include <deque>

class CVantrelDoc;

class CAutomationServer : public QDBusVirtualObject {
    Q_OBJECT
public:
    static constexpr const char* kServiceName = "Vantrel.Document";
    static constexpr const char* kObjectPath = "/Document";
    static constexpr const char* kInterface = "Vantrel.Document";
    static constexpr const char* kErrorPrefix = "Vantrel.Document.Error.Code";

    explicit CAutomationServer(QObject* parent = nullptr);
    ~CAutomationServer() override;

    // Claims the name; false (and the reason in `error`) when there is no session bus or the
    // name cannot be had. The program then runs on without automation.
    bool Start(QString* error = nullptr);
    bool IsRunning() const { return m_bRunning; }

    // The introspection data of /Document: the interface with every member and its dispatch id.
    static QString InterfaceXml();

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

    // The answer to one call on /Document, of the interface or of its properties, sent by no
    // one: the member found by name, the arguments checked against the types `signature` names
    // (what the bus delivered them as, message.signature()), then the member run on `doc`.
    // Unknown members, arguments of other types or counts, no document (`doc` null) and
    // refusals answer with an error reply. Every call a client makes is answered by this.
    QDBusMessage Answer(const QDBusMessage& message, const QString& signature, CVantrelDoc* doc);

private:
    struct Pending {
        QDBusMessage message;
        QDBusConnection connection;
    };
    // Runs one call and sends its answer.
    void Dispatch(const QDBusMessage& message, const QDBusConnection& connection);
    // Runs the calls that waited behind a long member.
    void RunQueued();
    QDBusMessage Properties(const QDBusMessage& message, const QString& signature, CVantrelDoc* doc);
    QDBusMessage Method(const QDBusMessage& message, const QString& signature, const AutomationMember& member,
                        CVantrelDoc* doc);
    static CVantrelDoc* Document();
    static QDBusMessage Refused(const QDBusMessage& message, const AutomationError& error);

    CDocAutomation m_members;
    std::deque<Pending> m_queue;
    bool m_bBusy = false; // a long member is due or running
    bool m_bRunning = false;
};
