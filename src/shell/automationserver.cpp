/*
 * Serves the open document over the D-Bus session bus. Start claims the service name and registers
 * this object as a virtual object, introspect describes the members CDocAutomation lists, and
 * handleMessage routes each call. Short calls are answered inside the delivery through Dispatch
 * and Answer, which picks Properties or Method and runs the member through m_members on the
 * frame's current document. A long method sets m_bBusy and runs later from the event loop while
 * the camera's sleep hook keeps processing events. Calls arriving meanwhile are queued with
 * delayed replies, and RunQueued handles them in order once the long method is done.
 */
#include "shell/automationserver.h"

#include "framework/zelkframe.h"
#include "document/camera/camerasession.h"
#include "document/vantreldoc.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QMetaType>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace {
// The standard properties interface; calls on it go to Properties instead of being looked up as
// members.
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// Escapes ampersands, angle brackets and double quotes so a member name can stand inside an XML
// attribute.
QString Escaped(const QString& s) { return s.toHtmlEscaped(); }

// The members' arguments as introspection <arg> elements.
QString Args(const char* spec, const char* direction) {
    // Each space-separated item is a type, a colon and a name: "d:value" gives name="value"
    // type="d", taking the text after the first colon as the name. An empty spec yields no
    // elements.
    QString xml;
    for (const QString& item : QString::fromLatin1(spec).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        xml +=
            QStringLiteral("      <arg name=\"%1\" type=\"%2\" direction=\"%3\"/>\n")
                .arg(item.section(QLatin1Char(':'), 1), item.section(QLatin1Char(':'), 0, 0), QLatin1String(direction));
    return xml;
}

// The annotation line at six spaces' indent; a property takes it through mid(2), which drops two
// of those spaces.
QString DispatchId(int id) {
    return QStringLiteral("      <annotation name=\"Vantrel.Document.DispatchId\" value=\"%1\"/>\n").arg(id);
}

// The type letter a property's value has on the bus.
QMetaType::Type PropertyType(const AutomationMember& m) {
    // Only the first letter of the out spec counts: 'b' is a boolean, 'n' a 16-bit integer as in
    // D-Bus, anything else a double. Set compares the incoming value's type with this exactly, so
    // a 32-bit integer sent for an 'n' property is refused.
    switch (m.out[0]) {
    case 'b': return QMetaType::Bool;
    case 'n': return QMetaType::Short;
    default: return QMetaType::Double;
    }
}

// While a long member waits for the camera to settle, the window goes on being drawn: events
// other than user input are processed (calls from clients arriving meanwhile wait their turn).
class DrawnWhileWaiting {
public:
    // For the object's lifetime, a camera wait of ms milliseconds becomes a loop that processes
    // non-input events for up to 10 ms, then sleeps 2 ms, until the time has passed. As
    // handleMessage uses it, m_bBusy is set then, so bus calls delivered during the wait are
    // queued.
    DrawnWhileWaiting() {
        CCameraSession::SetSleepHook([](unsigned ms) {
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < qint64(ms)) {
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
                QThread::msleep(2);
            }
        });
    }
    // The hook is cleared again as soon as the long member's work ends.
    ~DrawnWhileWaiting() { CCameraSession::SetSleepHook({}); }
    DrawnWhileWaiting(const DrawnWhileWaiting&) = delete;
    DrawnWhileWaiting& operator=(const DrawnWhileWaiting&) = delete;
};

QDBusMessage InvalidArgs(const QDBusMessage& message, const QString& text) {
    return message.createErrorReply(QDBusError::InvalidArgs, text);
}
} // namespace

CAutomationServer::CAutomationServer(QObject* parent) : QDBusVirtualObject(parent) {
    // Lets members take or return 16-bit integer arrays and arrays of them; registered here,
    // before Start makes any call possible.
    qDBusRegisterMetaType<QList<qint16>>();
    qDBusRegisterMetaType<QList<QList<qint16>>>();
}

// Only a server whose Start succeeded unregisters; a failed Start has given back the name or never
// held it.
CAutomationServer::~CAutomationServer() {
    if (m_bRunning) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(QString::fromLatin1(kObjectPath));
        bus.unregisterService(QString::fromLatin1(kServiceName));
    }
}

bool CAutomationServer::Start(QString* error) {
    // The session bus only: clients of this user's session reach the document; nothing is
    // offered on the system bus or on a network address.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (error) *error = QStringLiteral("no D-Bus session bus (%1)").arg(bus.lastError().message());
        return false;
    }
    // The name is claimed before the object is registered, and given back if registration fails,
    // so it is never held with no object behind it.
    if (!bus.registerService(QString::fromLatin1(kServiceName))) {
        if (error)
            *error = QStringLiteral("the name %1 is taken (%2)")
                         .arg(QString::fromLatin1(kServiceName), bus.lastError().message());
        return false;
    }
    // SingleNode: this object answers for the path itself only, not for paths below it.
    if (!bus.registerVirtualObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::SingleNode)) {
        if (error) *error = QStringLiteral("the object %1 cannot be registered").arg(QString::fromLatin1(kObjectPath));
        bus.unregisterService(QString::fromLatin1(kServiceName));
        return false;
    }
    m_bRunning = true;
    return true;
}

// Lists every member of CDocAutomation in order. A property becomes a readwrite property element
// typed by its out spec's signature, and a method gets in and out arguments; both carry their
// dispatch id.
QString CAutomationServer::InterfaceXml() {
    QString xml = QStringLiteral("  <interface name=\"%1\">\n").arg(QString::fromLatin1(kInterface));
    for (const AutomationMember& m : CDocAutomation::Members()) {
        if (m.property) {
            xml += QStringLiteral("    <property name=\"%1\" type=\"%2\" access=\"readwrite\">\n")
                       .arg(Escaped(QLatin1String(m.name)), CDocAutomation::Signature(m.out));
            xml += DispatchId(m.id).mid(2);
            xml += QStringLiteral("    </property>\n");
        } else {
            xml += QStringLiteral("    <method name=\"%1\">\n").arg(Escaped(QLatin1String(m.name)));
            xml += Args(m.in, "in") + Args(m.out, "out") + DispatchId(m.id);
            xml += QStringLiteral("    </method>\n");
        }
    }
    xml += QStringLiteral("  </interface>\n");
    return xml;
}

// Describes /Document only; any other path gets an empty string. The properties interface is
// written out here because handleMessage answers Get, Set and GetAll itself.
QString CAutomationServer::introspect(const QString& path) const {
    if (path != QLatin1String(kObjectPath)) return {};
    return InterfaceXml() + QStringLiteral(R"(  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="property_name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Set">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="property_name" type="s" direction="in"/>
      <arg name="value" type="v" direction="in"/>
    </method>
    <method name="GetAll">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="properties" type="a{sv}" direction="out"/>
    </method>
  </interface>
)");
}

// Returning false leaves calls for other paths or interfaces to the bus library; an empty
// interface is accepted, and the member is then found by name alone.
bool CAutomationServer::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    const QString iface = message.interface();
    if (message.path() != QLatin1String(kObjectPath)) return false;
    if (iface != kProperties && iface != QLatin1String(kInterface) && !iface.isEmpty()) return false;
    // While busy, every call is queued with a delayed reply, short and property calls included, so
    // calls are answered in arrival order and none runs inside the long member's waits.
    if (m_bBusy) {
        // Behind a long member: answered in turn, once it is done.
        message.setDelayedReply(true);
        m_queue.push_back({message, connection});
        return true;
    }
    const AutomationMember* member = iface == kProperties ? nullptr : CDocAutomation::Find(message.member());
    // Only a long method takes this path; a property flagged long-running is still answered at
    // once.
    if (member && member->longRunning && !member->property) {
        // Answered from the event loop when done: the client's call is not held inside this
        // delivery, and the window is drawn before the work starts.
        message.setDelayedReply(true);
        m_bBusy = true;
        // The inner block ends DrawnWhileWaiting before RunQueued, so queued calls run without the
        // hook unless one is long itself.
        QTimer::singleShot(0, this, [this, message, connection] {
            {
                DrawnWhileWaiting drawn;
                Dispatch(message, connection);
            }
            RunQueued();
        });
        return true;
    }
    Dispatch(message, connection);
    return true;
}

// Busy is cleared first so queued calls are handled rather than queued again. A queued long method
// sets it again through handleMessage, which stops this loop. Example: a queue of short A, long B
// and short C answers A, schedules B, and C runs in the RunQueued that follows B.
void CAutomationServer::RunQueued() {
    m_bBusy = false;
    while (!m_queue.empty() && !m_bBusy) {
        Pending next = std::move(m_queue.front());
        m_queue.pop_front();
        handleMessage(next.message, next.connection);
    }
}

// The connection is copied because send is not const. The document is looked up when the call
// runs, so a queued call acts on the document current after the long member, not at its arrival.
void CAutomationServer::Dispatch(const QDBusMessage& message, const QDBusConnection& connection) {
    QDBusConnection(connection).send(Answer(message, message.signature(), Document()));
}

QDBusMessage CAutomationServer::Answer(const QDBusMessage& message, const QString& signature, CVantrelDoc* doc) {
    // A method call naming a property gets the unknown-member error, as does a name not found at
    // all.
    if (message.interface() == kProperties) return Properties(message, signature, doc);
    if (const AutomationMember* member = CDocAutomation::Find(message.member()); member && !member->property)
        return Method(message, signature, *member, doc);
    return message.createErrorReply(QDBusError::UnknownMethod,
                                    QStringLiteral("No member \"%1\" on %2").arg(message.member(), kInterface));
}

// Null when there is no main frame or current document, or when that document is not a
// CVantrelDoc; calls then answer UnknownObject.
CVantrelDoc* CAutomationServer::Document() {
    CZelkFrame* frame = CZelkFrame::Main();
    return frame ? dynamic_cast<CVantrelDoc*>(frame->GetCurrentDocument()) : nullptr;
}

// The error name carries the refusal's code: code 1003 gives Vantrel.Document.Error.Code1003, with
// the refusal's text as the message.
QDBusMessage CAutomationServer::Refused(const QDBusMessage& message, const AutomationError& error) {
    return message.createErrorReply(QString::fromLatin1(kErrorPrefix) + QString::number(error.code), error.text);
}

QDBusMessage CAutomationServer::Method(const QDBusMessage& message, const QString& signature,
                                       const AutomationMember& member, CVantrelDoc* doc) {
    // Arguments must match exactly the signature derived from the in spec, and they are checked
    // before the document, so wrong types or counts answer InvalidArgs even with no document open.
    const QString expected = CDocAutomation::Signature(member.in);
    if (signature != expected)
        return InvalidArgs(
            message, QStringLiteral("%1 takes (%2), not (%3)").arg(QLatin1String(member.name), expected, signature));
    if (!doc) return message.createErrorReply(QDBusError::UnknownObject, QStringLiteral("No document is open."));
    QVariantList out;
    AutomationError error;
    // Call fills out with the reply's values, or error with the refusal.
    if (!m_members.Call(*doc, member, message.arguments(), &out, &error)) return Refused(message, error);
    return message.createReply(out);
}

QDBusMessage CAutomationServer::Properties(const QDBusMessage& message, const QString& sig, CVantrelDoc* doc) {
    const QVariantList args = message.arguments();
    const QString op = message.member();
    // Each operation is recognised only with its exact signature: a Get sent with "sv" is answered
    // as an unknown method, not as a bad argument.
    const bool get = op == QLatin1String("Get") && sig == QLatin1String("ss");
    const bool set = op == QLatin1String("Set") && sig == QLatin1String("ssv");
    const bool all = op == QLatin1String("GetAll") && sig == QLatin1String("s");
    if (!get && !set && !all)
        return message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("No method %1(%2)").arg(op, sig));
    const QString iface = args.value(0).toString();
    // An empty interface name is taken to mean this interface; any other is refused.
    if (!iface.isEmpty() && iface != QLatin1String(kInterface))
        return message.createErrorReply(QDBusError::UnknownInterface, QStringLiteral("No interface %1").arg(iface));
    if (!doc) return message.createErrorReply(QDBusError::UnknownObject, QStringLiteral("No document is open."));

    if (all) {
        // Every property that answers now; one that the present mode does not offer is left out.
        QVariantMap values;
        for (const AutomationMember& m : CDocAutomation::Members()) {
            QVariant v;
            // With a null error pointer, a property that refuses now is simply left out of the
            // map.
            if (m.property && m_members.GetProperty(*doc, m, &v, nullptr)) values.insert(QLatin1String(m.name), v);
        }
        return message.createReply(QVariant::fromValue(values));
    }
    const AutomationMember* member = CDocAutomation::Find(args.value(1).toString());
    if (!member || !member->property)
        return message.createErrorReply(QDBusError::UnknownProperty,
                                        QStringLiteral("No property \"%1\"").arg(args.value(1).toString()));
    AutomationError error;
    if (get) {
        QVariant v;
        if (!m_members.GetProperty(*doc, *member, &v, &error)) return Refused(message, error);
        // Wrapped in QDBusVariant so the value goes out as a variant, type v, as Get declares.
        return message.createReply(QVariant::fromValue(QDBusVariant(v)));
    }
    // Set's third argument arrives as a variant; its contents are checked against PropertyType
    // before SetProperty runs.
    const QVariant value = args.value(2).value<QDBusVariant>().variant();
    if (value.metaType().id() != PropertyType(*member))
        return InvalidArgs(message, QStringLiteral("%1 is of type %2")
                                        .arg(QLatin1String(member->name), CDocAutomation::Signature(member->out)));
    if (!m_members.SetProperty(*doc, *member, value, &error)) return Refused(message, error);
    return message.createReply();
}
