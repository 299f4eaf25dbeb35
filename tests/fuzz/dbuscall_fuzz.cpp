// Calls on the automation object as the bus delivers them, answered by the server's own checks
// and dispatch (CAutomationServer::Answer) without a bus, on a document without a camera: a run
// of up to 8 messages, each of the interface, of its properties or of no interface, to a
// member named from the table, a near miss of a name or any name, with an argument list of any
// types and count (every basic type, variants, string and byte arrays, arrays, dictionaries and
// structures, strings up to 16 k characters) or the member's own signature with values from
// the bytes. Members that reach the disk or the camera (file writes, grabs) are sent only with
// arguments their type check refuses. Every answer must be a reply of the types the interface
// announces or an error with a name and, for a refusal, a code from 1001 to 1007.
//
// Encoding of one message: a byte that picks the interface (bits 0-1) and the operation, a byte
// that picks the member's name, then a byte whose bit 7 asks for the member's own signature
// and whose low three bits are otherwise the number of arguments, each a type byte and its
// value.
#include "fuzzsupport.h"
#include "smalldoc.h"

#include "document/automation/automation.h"
#include "shell/automationserver.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusSignature>
#include <QDBusVariant>

namespace {

using Input = fuzz::ByteReader;

const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// A text: a length byte below 128 takes that many bytes as Latin-1 characters; above, one
// character repeated (length - 127) x 128 times, up to 16 k, far past any name's 255.
QString Text(Input& in) {
    const int length = in.Byte();
    if (length >= 128) return QString((length - 127) * 128, QChar(in.Byte()));
    QByteArray bytes;
    for (int i = 0; i < length && !in.Empty(); ++i) bytes.push_back(char(in.Byte()));
    return QString::fromLatin1(bytes);
}

// A name of the table, one with a character changed, or any text.
QString Name(Input& in) {
    const auto members = CDocAutomation::Members();
    const std::uint8_t pick = in.Byte();
    if (pick < 200) return QLatin1String(members[pick % members.size()].name);
    if (pick < 250) {
        QString name = QLatin1String(members[in.Byte() % members.size()].name);
        const int at = in.Byte() % (name.size() + 1);
        const QChar c(in.Byte());
        if (at == name.size()) name += c;
        else if (c.unicode() == 0) name.remove(at, 1);
        else name[at] = c;
        return name;
    }
    return Text(in);
}

// One argument as the bus delivers it: the value Qt's demarshalling gives and its type's
// signature. Basic types come as their own types, "as" as a string list, "ay" as a byte array,
// "v" as a variant, every other array and structure as an argument still to be read.
struct Arg {
    QString signature;
    QVariant value;
};

Arg Value(Input& in, int depth);

Arg Basic(char type, Input& in) {
    switch (type) {
    case 'b': return {QStringLiteral("b"), bool(in.Byte() & 1)};
    case 'y': return {QStringLiteral("y"), QVariant::fromValue(in.Take<uchar>())};
    case 'n': return {QStringLiteral("n"), QVariant::fromValue(in.Take<qint16>())};
    case 'q': return {QStringLiteral("q"), QVariant::fromValue(in.Take<quint16>())};
    case 'i': return {QStringLiteral("i"), QVariant::fromValue(in.Take<qint32>())};
    case 'u': return {QStringLiteral("u"), QVariant::fromValue(in.Take<quint32>())};
    case 'x': return {QStringLiteral("x"), QVariant::fromValue(in.Take<qint64>())};
    case 't': return {QStringLiteral("t"), QVariant::fromValue(in.Take<quint64>())};
    case 'd': return {QStringLiteral("d"), in.Take<double>()};
    default: return {QStringLiteral("s"), Text(in)};
    }
}

Arg Value(Input& in, int depth) {
    const std::uint8_t type = in.Byte() % 16;
    static constexpr char kBasic[] = "bynqiuxtds";
    if (type < 10) return Basic(kBasic[type], in);
    switch (type) {
    case 10: return {QStringLiteral("o"), QVariant::fromValue(QDBusObjectPath(QStringLiteral("/Document")))};
    case 11: return {QStringLiteral("g"), QVariant::fromValue(QDBusSignature(QStringLiteral("nd")))};
    case 12: {
        // A variant holds any one value; nested ones only so deep.
        const Arg inner = depth < 2 ? Value(in, depth + 1) : Basic('d', in);
        return {QStringLiteral("v"), QVariant::fromValue(QDBusVariant(inner.value))};
    }
    case 13: {
        QStringList list;
        for (int n = in.Byte() % 8; n > 0; --n) list.push_back(Text(in));
        return {QStringLiteral("as"), list};
    }
    case 14: {
        QByteArray bytes;
        for (int n = in.Byte() % 32; n > 0; --n) bytes.push_back(char(in.Byte()));
        return {QStringLiteral("ay"), bytes};
    }
    default: {
        QDBusArgument arg;
        switch (in.Byte() % 4) {
        case 0: {
            QList<qint16> v;
            for (int n = in.Byte() % 16; n > 0; --n) v.push_back(in.Take<qint16>());
            arg << v;
            return {QStringLiteral("an"), QVariant::fromValue(arg)};
        }
        case 1: {
            QList<double> v;
            for (int n = in.Byte() % 8; n > 0; --n) v.push_back(in.Take<double>());
            arg << v;
            return {QStringLiteral("ad"), QVariant::fromValue(arg)};
        }
        case 2: {
            QVariantMap map;
            for (int n = in.Byte() % 4; n > 0; --n) map.insert(Name(in), in.Take<double>());
            arg << map;
            return {QStringLiteral("a{sv}"), QVariant::fromValue(arg)};
        }
        default:
            arg.beginStructure();
            arg << in.Take<qint32>() << in.Take<double>();
            arg.endStructure();
            return {QStringLiteral("(id)"), QVariant::fromValue(arg)};
        }
    }
    }
}

// The bus signature of a value a reply carries.
QString SignatureOf(const QVariant& v) {
    const char* sig = QDBusMetaType::typeToSignature(v.metaType());
    return sig ? QString::fromLatin1(sig) : QString();
}

const AutomationMember* Property(const QString& name) {
    const AutomationMember* m = CDocAutomation::Find(name);
    return m && m->property ? m : nullptr;
}

// The answer must be one a client can take: a reply whose values have the types the interface
// announces, or an error with a name, a refusal with its code and its text.
void CheckAnswer(const QDBusMessage& call, const QDBusMessage& answer) {
    if (answer.type() == QDBusMessage::ErrorMessage) {
        const QString name = answer.errorName();
        if (name.isEmpty()) __builtin_trap();
        const QString prefix = QLatin1String(CAutomationServer::kErrorPrefix);
        if (name.startsWith(prefix)) {
            bool ok = false;
            const int code = name.mid(prefix.size()).toInt(&ok);
            if (!ok || code < AUTOERR_RANGE || code > AUTOERR_CAMERA_LIST || answer.errorMessage().isEmpty())
                __builtin_trap();
        }
        return;
    }
    if (answer.type() != QDBusMessage::ReplyMessage) __builtin_trap();
    const QVariantList out = answer.arguments();
    if (call.interface() == kProperties) {
        const QString op = call.member();
        if (op == u"Set") {
            if (!out.isEmpty()) __builtin_trap();
        } else if (op == u"Get") {
            const AutomationMember* m = Property(call.arguments().value(1).toString());
            if (!m || out.size() != 1 || out[0].metaType() != QMetaType::fromType<QDBusVariant>()) __builtin_trap();
            if (SignatureOf(out[0].value<QDBusVariant>().variant()) != CDocAutomation::Signature(m->out))
                __builtin_trap();
        } else {
            if (out.size() != 1 || out[0].metaType() != QMetaType::fromType<QVariantMap>()) __builtin_trap();
            const QVariantMap values = out[0].toMap();
            for (auto it = values.begin(); it != values.end(); ++it) {
                const AutomationMember* m = Property(it.key());
                if (!m || SignatureOf(it.value()) != CDocAutomation::Signature(m->out)) __builtin_trap();
            }
        }
        return;
    }
    const AutomationMember* m = CDocAutomation::Find(call.member());
    if (!m || m->property) __builtin_trap();
    QString sig;
    for (const QVariant& v : out) sig += SignatureOf(v);
    if (sig != CDocAutomation::Signature(m->out)) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InitProcess(true);
    static const bool registered = [] {
        qDBusRegisterMetaType<QList<qint16>>();
        qDBusRegisterMetaType<QList<QList<qint16>>>();
        qDBusRegisterMetaType<QList<double>>();
        return true;
    }();
    (void)registered;
    fuzz::SmallDocument& doc = fuzz::SmallDocument::Get();
    doc.Reset();
    // A server of its own per run: what a client set before (ShowWindow) does not carry over.
    CAutomationServer server;
    const QString object = QLatin1String(CAutomationServer::kObjectPath);
    const QString iface = QLatin1String(CAutomationServer::kInterface);
    Input in(data, size);
    for (int calls = 0; calls < 8 && !in.Empty(); ++calls) {
        const std::uint8_t head = in.Byte();
        // The interfaces the server takes a message for: its own, the properties', none.
        const int which = head % 4;
        const QString to = which == 1 ? kProperties : which == 2 ? QString() : iface;
        QString member;
        QString own; // the member's own signature
        const AutomationMember* m = nullptr;
        if (which == 1) {
            static const char* const kOps[] = {"Get", "Set", "GetAll"};
            const int op = (head >> 2) % 4;
            member = op < 3 ? QString::fromLatin1(kOps[op]) : Name(in);
            own = op == 0 ? QStringLiteral("ss") : op == 1 ? QStringLiteral("ssv") : QStringLiteral("s");
        } else {
            member = Name(in);
            m = CDocAutomation::Find(member);
            if (m && !m->property) own = CDocAutomation::Signature(m->in);
        }

        QString signature;
        QVariantList args;
        const std::uint8_t count = in.Byte();
        if (count & 0x80) {
            // The member's own types, values from the bytes; a property's name and, for a set,
            // a value of the property's type in most runs.
            const AutomationMember* prop = nullptr;
            for (int i = 0; i < own.size(); ++i) {
                const char type = own[i].toLatin1();
                Arg a;
                if (which == 1 && type == 's' && i == 0) {
                    a = {QStringLiteral("s"), (count & 0x40) ? Text(in) : iface};
                } else if (which == 1 && type == 's') {
                    a = {QStringLiteral("s"), Name(in)};
                    prop = Property(a.value.toString());
                } else if (type == 'v') {
                    const bool typed = prop && (count & 0x20) == 0;
                    const Arg inner = typed ? Basic(prop->out[0], in) : Value(in, 1);
                    a = {QStringLiteral("v"), QVariant::fromValue(QDBusVariant(inner.value))};
                } else {
                    a = Basic(type, in);
                }
                signature += a.signature;
                args.push_back(a.value);
            }
        } else {
            for (int n = count % 8; n > 0; --n) {
                const Arg a = Value(in, 0);
                signature += a.signature;
                args.push_back(a.value);
            }
        }
        // A member that writes a file or runs the camera goes out only with arguments its type
        // check refuses.
        if (m && m->longRunning && signature == own) continue;

        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("Vantrel.Document"), object, to, member);
        call.setArguments(args);
        const QDBusMessage answer = server.Answer(call, signature, &doc);
        CheckAnswer(call, answer);
    }
    return 0;
}
