/*
 * Checks that profile values written under a section and key read back unchanged, including
 * non-ASCII text and bytes with zeros, and that missing or unparsable entries give the caller's
 * default or an empty array.
 */
#include "platform/core/settings.h"

#include <QSettings>
#include <gtest/gtest.h>

using namespace vantrel;

TEST(Settings, RoundTripAndDefaults) {
    EXPECT_EQ(GetProfileInt("Test", "Missing", 42), 42);
    ASSERT_TRUE(WriteProfileInt("Test", "Number", -7));
    EXPECT_EQ(GetProfileInt("Test", "Number", 0), -7);
    ASSERT_TRUE(WriteProfileString("Test", "Text", "µm²"));
    EXPECT_EQ(GetProfileString("Test", "Text"), "µm²");
    // The explicit length 3 keeps every byte, the leading zero included, where a plain C string
    // would end at it.
    ASSERT_TRUE(WriteProfileBinary("Test", "Blob", QByteArray("\0\1\2", 3)));
    EXPECT_EQ(GetProfileBinary("Test", "Blob"), QByteArray("\0\1\2", 3));
    EXPECT_TRUE(GetProfileBinary("Test", "None").isEmpty());
}

TEST(Settings, UnreadableNumberGivesDefault) {
    ASSERT_TRUE(WriteProfileString("Test", "NotNumber", "twelve"));
    EXPECT_EQ(GetProfileInt("Test", "NotNumber", 5), 5);
}
