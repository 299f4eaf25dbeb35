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
