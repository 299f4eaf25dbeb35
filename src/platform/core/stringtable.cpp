/*
 * Loads the compiled-in *.tsv string resources once, on the first lookup, into one process-wide
 * id-to-text hash. ParseStringTable turns each "id<TAB>text" line into a call of its callback, and
 * AddToTable stores it; LoadString, HasString and FormatString all go through Loaded. FormatString
 * formats with printf arguments only when the text's conversions match the ones the caller
 * declares.
 */
#include "platform/core/stringtable.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <cstdarg>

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
        // A trailing lone backslash, or one before any character other than n, t or a backslash,
        // is kept as written.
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
    // The flag is set under the mutex, so only the first caller loads; the others wait on the
    // mutex and then read the filled table.
    if (!loaded) {
        loaded = true;
        const QDir dir(QStringLiteral(":/strings"));
        // Files are read in name order, and insert replaces, so a later file's duplicate id wins.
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
        // tab > 0 also rejects a line that starts with a tab or has none; ok then stays false and
        // the line is counted as skipped.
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

QString FormatConversions(const QString& format) {
    QString out;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] != u'%') continue;
        if (++i >= format.size()) break;
        if (format[i] == u'%') continue;
        while (i < format.size() && QStringLiteral("-+ #0'").contains(format[i])) ++i;
        while (i < format.size() && (format[i].isDigit() || format[i] == u'.' || format[i] == u'*')) {
            if (format[i] == u'*') out += u'*';
            ++i;
        }
        while (i < format.size() && QStringLiteral("hlLqjzt").contains(format[i])) out += format[i++];
        // The conversion letter after the flags, digits and length modifier; "%-8.2lf" gives "lf".
        if (i < format.size()) out += format[i];
    }
    return out;
}

QString FormatString(unsigned id, const char* conversions, ...) {
    const QString text = LoadString(id);
    if (FormatConversions(text) != QLatin1String(conversions)) return text;
    va_list args;
    va_start(args, conversions);
    const QString out = QString::vasprintf(text.toUtf8().constData(), args);
    va_end(args);
    return out;
}

bool HasString(unsigned id) { return Loaded().contains(id); }

} // namespace vantrel
