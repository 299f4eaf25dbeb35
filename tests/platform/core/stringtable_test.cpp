#include "platform/core/stringtable.h"

#include <QHash>
#include <gtest/gtest.h>

namespace {
QHash<unsigned, QString> g_parsed;
void Collect(unsigned id, const QString& text) { g_parsed.insert(id, text); }
} // namespace

TEST(StringTable, ParsesIdsTextsAndEscapes) {
    g_parsed.clear();
    const int skipped = vantrel::ParseStringTable(
        "# comment\n10\tplain\r\n11\ttwo\\nlines\\tand \\\\ slash\nbogus line\n\n12\t\n", Collect);
    EXPECT_EQ(skipped, 1);
    EXPECT_EQ(g_parsed.value(10), "plain");
    EXPECT_EQ(g_parsed.value(11), "two\nlines\tand \\ slash");
    EXPECT_TRUE(g_parsed.contains(12));
    EXPECT_EQ(g_parsed.value(12), "");
}

TEST(StringTable, CompiledTableHoldsProgramTexts) {
    EXPECT_EQ(vantrel::LoadString(10304), "No timers available");
    EXPECT_FALSE(vantrel::HasString(4000000000u));
    EXPECT_TRUE(vantrel::LoadString(4000000000u).isEmpty());
}

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>

namespace {
QString Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Every table file of the tree: id -> the files that define it, and the texts.
struct TreeTable {
    QMap<unsigned, QStringList> files;
    QHash<unsigned, QString> texts;
    QStringList skipped; // "file: n lines"
};
TreeTable* g_tree = nullptr;
QString g_file;
void AddToTree(unsigned id, const QString& text) {
    g_tree->files[id] << g_file;
    g_tree->texts.insert(id, text);
}
TreeTable LoadTreeTable() {
    TreeTable t;
    g_tree = &t;
    const QDir dir(QStringLiteral(VANTREL_SOURCE_DIR "/res/strings"));
    for (const QString& name : dir.entryList({QStringLiteral("*.tsv")}, QDir::Files, QDir::Name)) {
        g_file = name;
        const int skipped = vantrel::ParseStringTable(Read(dir.filePath(name)), AddToTree);
        if (skipped) t.skipped << QStringLiteral("%1: %2 lines").arg(name).arg(skipped);
    }
    g_tree = nullptr;
    return t;
}

// Every source file's text, by its path under src/.
QMap<QString, QString> Sources() {
    QMap<QString, QString> out;
    const QDir root(QStringLiteral(VANTREL_SOURCE_DIR "/src"));
    QDirIterator it(root.path(), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out.insert(root.relativeFilePath(path), Read(path));
    }
    return out;
}
} // namespace

TEST(StringTable, FormatConversionsAndCheckedFormatting) {
    struct Case {
        const char* format;
        const char* conversions;
    };
    const Case cases[] = {
        {"Error %s (0x%x) at %d.", "sxd"},
        {"%.1f%% Divergence", "f"},
        {"100%%", ""},
        {"%-8.3lf and %ld", "lfld"},
        {"%*d", "*d"},
        {"trailing %", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vantrel::FormatConversions(QString::fromLatin1(c.format)), QString::fromLatin1(c.conversions))
            << c.format;
    // A call that does not match the table's text gets the text as it stands.
    EXPECT_EQ(vantrel::FormatString(61, "sxd", "Timeout", 0x12u, 7), "Error Timeout (0x12) at 7. Contact Quorial Inc.");
    EXPECT_EQ(vantrel::FormatString(61, "s", "Timeout"), vantrel::LoadString(61));
}

// The table files of the tree as a whole: each line read, each id defined once, each string id
// the sources name present, no id under two names, and each formatted text's conversions the
// ones its call passes.
TEST(StringTable, EveryTableFileAgreesWithTheSources) {
    const TreeTable table = LoadTreeTable();
    ASSERT_FALSE(table.files.isEmpty());
    EXPECT_TRUE(table.skipped.isEmpty()) << "lines skipped: " << table.skipped.join(", ").toStdString();
    for (auto it = table.files.cbegin(); it != table.files.cend(); ++it)
        EXPECT_EQ(it.value().size(), 1) << "string " << it.key() << " is defined in "
                                        << it.value().join(", ").toStdString();

    const QMap<QString, QString> sources = Sources();
    ASSERT_FALSE(sources.isEmpty());
    // Named ids: IDS_... = number, in any enum of the sources.
    static const QRegularExpression named(QStringLiteral(R"(\b(IDS_[A-Z0-9_]+)\s*=\s*(\d+))"));
    QMap<unsigned, QStringList> names;
    QHash<QString, unsigned> byName;
    for (auto it = sources.cbegin(); it != sources.cend(); ++it)
        for (const auto& m : named.globalMatch(it.value())) {
            const unsigned id = m.captured(2).toUInt();
            if (!names[id].contains(m.captured(1))) names[id] << m.captured(1);
            byName.insert(m.captured(1), id);
        }
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        if (it.value().size() == 1 && it.value().front().endsWith(QStringLiteral("_BASE"))) continue; // an offset
        EXPECT_EQ(it.value().size(), 1) << "string " << it.key() << " has the names "
                                        << it.value().join(", ").toStdString();
        EXPECT_TRUE(table.texts.contains(it.key()))
            << it.value().join(", ").toStdString() << " (" << it.key() << ") is not in the table";
    }
    // Ids the sources look up by number.
    static const QRegularExpression byNumber(QStringLiteral(R"(LoadString\((\d+)\))"));
    for (auto it = sources.cbegin(); it != sources.cend(); ++it)
        for (const auto& m : byNumber.globalMatch(it.value()))
            EXPECT_TRUE(table.texts.contains(m.captured(1).toUInt()))
                << it.key().toStdString() << " looks up string " << m.captured(1).toStdString() << ", not in the table";
    // Formatted texts: FormatString(id, "conversions", ...), and no table text formatted unchecked.
    static const QRegularExpression formatted(QStringLiteral(R"(FormatString\(\s*(\w+)\s*,\s*"([^"]*)\")"));
    static const QRegularExpression unchecked(QStringLiteral(R"(asprintf\(\s*(vantrel::)?LoadString\()"));
    int calls = 0;
    for (auto it = sources.cbegin(); it != sources.cend(); ++it) {
        EXPECT_FALSE(unchecked.match(it.value()).hasMatch())
            << it.key().toStdString() << " formats a table text unchecked";
        for (const auto& m : formatted.globalMatch(it.value())) {
            const QString id = m.captured(1);
            bool numeric = false;
            unsigned value = id.toUInt(&numeric);
            if (!numeric && byName.contains(id)) value = byName.value(id);
            else if (!numeric) continue; // an id chosen at run time: checked where it is formatted
            ++calls;
            EXPECT_EQ(vantrel::FormatConversions(table.texts.value(value)), m.captured(2))
                << it.key().toStdString() << ": " << id.toStdString() << " (" << value << ") is \""
                << table.texts.value(value).toStdString() << "\"";
        }
    }
    EXPECT_GT(calls, 0);
}
