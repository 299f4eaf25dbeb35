/*
 * Checks how preferences are read from and written to the application settings under the
 * "QUORIALLYVIS32" group. It covers the defaults of an empty store, the key each field is written
 * under, stored values out of range or of the wrong type, and the rules for the last data file
 * path and for the stale backup name. The fixture removes the whole group before and after each
 * test, so values planted by one test never reach another.
 */
#include "framework/preferences.h"
#include "platform/core/settings.h"

#include <QDir>
#include <QSettings>
#include <gtest/gtest.h>

namespace {
class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override { vantrel::OpenSettings()->remove("QUORIALLYVIS32"); }
    void TearDown() override { vantrel::OpenSettings()->remove("QUORIALLYVIS32"); }
    // Store and Stored reach past the preference API to the raw settings. A test can therefore
    // plant values the writer would not produce, and can check the exact key names the writer
    // used.
    static void Store(const char* key, const QVariant& v) {
        vantrel::OpenSettings()->setValue(QString("QUORIALLYVIS32/") + key, v);
    }
    static QVariant Stored(const char* key) { return vantrel::OpenSettings()->value(QString("QUORIALLYVIS32/") + key); }
};
} // namespace

TEST_F(PreferencesTest, EmptyStoreGivesDefaults) {
    const Preferences p = ReadPreferences();
    // Comparing with a default-constructed Preferences and then pinning each field separately
    // means that a change to the struct's defaults fails here too.
    EXPECT_EQ(p, Preferences{});
    EXPECT_EQ(p.nBackupInterval, 10);
    EXPECT_FALSE(p.bLoadPrevious);
    EXPECT_FALSE(p.bAutoFind);
    EXPECT_TRUE(p.bGlobalCollect);
    EXPECT_FALSE(p.bLogo);
    EXPECT_FALSE(p.bSaveOnExit);
    EXPECT_TRUE(p.bPrompt);
    EXPECT_EQ(p.nImageType, 0);
    EXPECT_EQ(p.nImageQuality, 100);
    // With nothing stored, the last data file falls back to SAMPLE.LYV in the current working
    // directory.
    EXPECT_EQ(ReadLastDataFile(), QDir::currentPath() + "/SAMPLE.LYV");
    EXPECT_EQ(ReadStaleBackupName(), QString("DAZIZURI.BAK"));
}

TEST_F(PreferencesTest, WrittenUnderTheirKeysAndReadBack) {
    Preferences p;
    p.nBackupInterval = 120;
    p.bLoadPrevious = true;
    p.bAutoFind = true;
    p.bGlobalCollect = false;
    p.bLogo = true;
    p.bSaveOnExit = true;
    p.bPrompt = false;
    p.nImageType = 4;
    p.nImageQuality = 35;
    const QString last = "/data/run 1/beam.zvd";
    // The optional path pointer controls whether DEFAULTLYV is written at all; the call without
    // it, further down, leaves the stored path alone.
    ASSERT_TRUE(WritePreferences(p, &last));
    EXPECT_EQ(ReadPreferences(), p);
    EXPECT_EQ(ReadLastDataFile(), last);

    EXPECT_EQ(Stored("DEFAULTLYV").toString(), last);
    EXPECT_EQ(Stored("BACKUPINTERVAL").toInt(), 120);
    // Booleans are stored as the integers 1 and 0, not as text, so these checks read them back
    // with toInt.
    EXPECT_EQ(Stored("PREF_LOAD").toInt(), 1);
    EXPECT_EQ(Stored("PREF_AUTOFIND").toInt(), 1);
    EXPECT_EQ(Stored("PREF_GLOBALCOLLECT").toInt(), 0);
    EXPECT_EQ(Stored("PREF_LOGO").toInt(), 1);
    EXPECT_EQ(Stored("PREF_SAVE").toInt(), 1);
    EXPECT_EQ(Stored("PREF_PROMPT").toInt(), 0);
    EXPECT_EQ(Stored("ImageType").toInt(), 4);
    EXPECT_EQ(Stored("ImageQuality").toInt(), 35);

    // Without a path the last data file stays.
    ASSERT_TRUE(WritePreferences(Preferences{}));
    EXPECT_EQ(ReadLastDataFile(), last);
    EXPECT_EQ(ReadPreferences(), Preferences{});
}

TEST_F(PreferencesTest, UnusableStoredValuesReadAsDefaults) {
    struct Case {
        const char* key;
        QVariant value;
    };
    // Each planted value falls just outside what the reader accepts, or is not a number. The
    // interval rejects −1, 65536 and "ten". The image type accepts 4 but not −1 or 5. The quality
    // accepts 35 and 100 but not 0 or 101.
    const Case cases[] = {
        {"BACKUPINTERVAL", -1}, {"BACKUPINTERVAL", 65536}, {"BACKUPINTERVAL", "ten"}, {"ImageType", 5},
        {"ImageType", -1},      {"ImageQuality", 0},       {"ImageQuality", 101},
    };
    for (const Case& c : cases) {
        Store(c.key, c.value);
        EXPECT_EQ(ReadPreferences(), Preferences{}) << c.key << " " << c.value.toString().toStdString();
        // Clearing the group after every case means each read sees exactly one planted key on top
        // of an empty store.
        vantrel::OpenSettings()->remove("QUORIALLYVIS32");
    }
}

TEST_F(PreferencesTest, LastDataFileAndStaleBackupName) {
    struct Case {
        QString stored;
        QString read;
    };
    // A relative name is resolved against the current directory and an absolute one is kept. An
    // empty name, or one 5000 characters long, falls back to the SAMPLE.LYV default.
    const Case lastFiles[] = {
        {"beam.zvd", QDir::currentPath() + "/beam.zvd"},
        {"/abs/beam.zvd", "/abs/beam.zvd"},
        {"", QDir::currentPath() + "/SAMPLE.LYV"},
        {QString(5000, 'a'), QDir::currentPath() + "/SAMPLE.LYV"},
    };
    for (const Case& c : lastFiles) {
        Store("DEFAULTLYV", c.stored);
        EXPECT_EQ(ReadLastDataFile(), c.read) << c.stored.left(40).toStdString();
    }
    // The stale backup is deleted by name: only a plain name in the current directory.
    const Case stale[] = {
        {"OLD.BAK", "OLD.BAK"},       {"/home/u/thesis.zvd", "DAZIZURI.BAK"},
        {"../x.zvd", "DAZIZURI.BAK"}, {"..", "DAZIZURI.BAK"},
        {"", "DAZIZURI.BAK"},
    };
    for (const Case& c : stale) {
        Store("BACKUPFILE", c.stored);
        EXPECT_EQ(ReadStaleBackupName(), c.read) << c.stored.toStdString();
    }
}
