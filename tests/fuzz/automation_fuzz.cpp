// The automation members as a client calls them, on a document without a camera: a run of
// calls, each a member picked by one byte, its arguments read from the bytes that follow in the
// types its signature names (b one byte, n two, i four, d eight, arrays a count byte first);
// a property is set with such a value and then read. Members that run long (grabs, camera
// switches) or take a text (file and camera names) are passed over: they reach the disk or the
// camera, not the checks.
#include "fuzzsupport.h"
#include "smalldoc.h"

#include "document/automation/automation.h"

#include <QStringList>

namespace {

using Input = fuzz::ByteReader;

QList<qint16> Shorts(Input& in) {
    QList<qint16> v;
    for (int n = in.Take<std::uint8_t>() % 16; n > 0; --n) v.push_back(in.Take<qint16>());
    return v;
}

// One value of the type `type` names ("b", "n", "i", "d", "an", "aan").
QVariant Value(const QString& type, Input& in) {
    if (type == u"b") return bool(in.Take<std::uint8_t>() & 1);
    if (type == u"n") return QVariant::fromValue(in.Take<qint16>());
    if (type == u"i") return QVariant::fromValue(in.Take<qint32>());
    if (type == u"d") return in.Take<double>();
    if (type == u"an") return QVariant::fromValue(Shorts(in));
    if (type == u"aan") {
        QList<QList<qint16>> rows;
        for (int n = in.Take<std::uint8_t>() % 8; n > 0; --n) rows.push_back(Shorts(in));
        return QVariant::fromValue(rows);
    }
    return {};
}

// The argument types a "type:name ..." signature text lists.
QStringList Types(const char* spec) {
    QStringList types;
    for (const QString& part : QString::fromLatin1(spec).split(u' ', Qt::SkipEmptyParts))
        types.push_back(part.section(u':', 0, 0));
    return types;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InitProcess(true);
    fuzz::SmallDocument& doc = fuzz::SmallDocument::Get();
    doc.Reset();
    CDocAutomation automation;
    const auto members = CDocAutomation::Members();
    Input in(data, size);
    for (int calls = 0; calls < 32 && !in.Empty(); ++calls) {
        const AutomationMember& m = members[in.Take<std::uint8_t>() % members.size()];
        if (m.longRunning) continue;
        const QStringList types = Types(m.property ? m.out : m.in);
        if (types.contains(QStringLiteral("s")) || types.contains(QStringLiteral("as"))) continue;
        QVariantList args;
        for (const QString& t : types) args.push_back(Value(t, in));
        AutomationError error;
        if (m.property) {
            automation.SetProperty(doc, m, args.value(0), &error);
            QVariant value;
            automation.GetProperty(doc, m, &value, &error);
        } else {
            QVariantList out;
            automation.Call(doc, m, args, &out, &error);
        }
    }
    return 0;
}
