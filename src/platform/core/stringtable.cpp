#include "platform/core/stringtable.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

namespace vantrel {
namespace {

QHash<unsigned, QString>& Table() {
    static QHash<unsigned, QString> table;
    return table;
}

QString Unescape(QStringView s) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        QChar c = s[i];
        if (c == u'\\' && i + 1 < s.size()) {
            QChar n = s[++i];
            if (n == u'n') out += u'\n';
            else if (n == u't') out += u'\t';
            else if (n == u'\\') out += u'\\';
            else {
                out += c;
                out += n;
            }
        } else {
            out += c;
        }
    }
    return out;
}

void AddToTable(unsigned id, const QString& text) { Table().insert(id, text); }

const QHash<unsigned, QString>& Loaded() {
    static QMutex mutex;
    static bool loaded = false;
    QMutexLocker lock(&mutex);
    if (!loaded) {
        loaded = true;
        const QDir dir(QStringLiteral(":/strings"));
        for (const QString& name : dir.entryList({QStringLiteral("*.tsv")}, QDir::Files, QDir::Name)) {
            QFile f(dir.filePath(name));
            if (f.open(QIODevice::ReadOnly)) ParseStringTable(QString::fromUtf8(f.readAll()), AddToTable);
        }
    }
    return Table();
}

} // namespace

int ParseStringTable(const QString& text, void (*add)(unsigned, const QString&)) {
    int skipped = 0;
    const QStringList lines = text.split(u'\n');
    for (const QString& raw : lines) {
        QStringView line(raw);
        if (line.endsWith(u'\r')) line.chop(1);
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        const qsizetype tab = line.indexOf(u'\t');
        bool ok = false;
        const unsigned id = tab > 0 ? line.left(tab).toUInt(&ok) : 0;
        if (!ok) {
            ++skipped;
            continue;
        }
        add(id, Unescape(line.mid(tab + 1)));
    }
    return skipped;
}

QString LoadString(unsigned id) { return Loaded().value(id); }

bool HasString(unsigned id) { return Loaded().contains(id); }

} // namespace vantrel
