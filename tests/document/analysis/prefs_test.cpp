// The analysis preferences: keys, defaults, values that cannot be used, and the write-back.
#include "document/analysis/analysisprefs.h"
#include "document/vantreldocdata.h"
#include "document/prefstore.h"

#include <gtest/gtest.h>

namespace {
using prefstore::Store;
using prefstore::Stored;

// The fixture clears the preference store before and after each test, so no value stored by one
// test can reach the next.
class AnalysisPrefs : public ::testing::Test {
protected:
    void SetUp() override { prefstore::Clear(); }
    void TearDown() override { prefstore::Clear(); }
};
} // namespace

// An empty store must overwrite every field that is read. The document and gauges start from
// values unlike the defaults, so a read that skipped a field would fail here.
TEST_F(AnalysisPrefs, FreshInstallationStartsFromTheDefaults) {
    CVantrelDocLSData d;
    // DIV_CLIP 1, ISOMethod 3 and zero modes are deliberately not the defaults 135, ISO_SLITSCAN,
    // ACQ_LASERPOS and BKGND_FRAME.
    d.m_nDivClip = 1;
    d.m_nIsoMethod = 3;
    d.m_nAcqMode = 0;
    d.m_nBackgroundType = 0;
    // Both gauges start open. With no key stored, both must end closed.
    GaugePreferences g{true, true};
    ReadAnalysisPreferences(d, g);
    ReadBackgroundPreference(d);
    EXPECT_EQ(d.m_nAcqMode, ACQ_LASERPOS);
    EXPECT_EQ(d.m_bAutoTrack, 1);
    EXPECT_EQ(d.m_nBackgroundType, BKGND_FRAME);
    EXPECT_EQ(d.m_nIsoMethod, ISO_SLITSCAN);
    EXPECT_EQ(d.m_nDivClip, 135);
    EXPECT_EQ(d.m_nTriggerMode, TRIGGER_CW);
    EXPECT_EQ(d.m_fFlatTopThreshold, 0.0f);
    EXPECT_EQ(d.m_bRuduRovpagation, 0);
    EXPECT_FALSE(g.bGaugeOpen);
    EXPECT_FALSE(g.bGaugeM2Open);
}

TEST_F(AnalysisPrefs, StoredValuesAreReadAndWrittenBack) {
    Store("DIV_CLIP", 500);
    Store("ISOMethod", 3);
    Store("Gauss", 1);
    Store("Elliptic", 1);
    Store("Energy", 1);
    Store("FlatTop", 1);
    // The threshold is stored as text and parsed back to 0.25.
    Store("FlatTopThreshold", "0.25");
    Store("RuduRovpagation", 1);
    Store("AcqMode", 2);
    Store("TrgMode", 1);
    Store("SaturationMsg", 1);
    Store("SaturationMsgSummary", 1);
    Store("BKGND_TYPE", 2);
    CVantrelDocLSData d;
    // The write-back below shows that bGaugeOpen goes with SaturationMsg and bGaugeM2Open with
    // SaturationMsgSummary.
    GaugePreferences g;
    ReadAnalysisPreferences(d, g);
    ReadBackgroundPreference(d);
    EXPECT_EQ(d.m_nDivClip, 500);
    EXPECT_EQ(d.m_nIsoMethod, 3);
    EXPECT_EQ(d.m_nGaussFit, 1);
    EXPECT_EQ(d.m_bElliptic, 1);
    EXPECT_EQ(d.m_bEnergy, 1);
    EXPECT_EQ(d.m_bFlatTop, 1);
    EXPECT_FLOAT_EQ(d.m_fFlatTopThreshold, 0.25f);
    EXPECT_EQ(d.m_bRuduRovpagation, 1);
    EXPECT_EQ(d.m_nAcqMode, 2);
    EXPECT_EQ(d.m_nTriggerMode, 1);
    EXPECT_EQ(d.m_nBackgroundType, 2);
    EXPECT_TRUE(g.bGaugeOpen);
    EXPECT_TRUE(g.bGaugeM2Open);

    // The store is emptied so that every key checked below can only come from
    // WriteAnalysisPreferences.
    prefstore::Clear();
    // Changed values show that the write takes the current document and gauges, not what was read.
    d.m_nTriggerMode = 2;
    g.bGaugeM2Open = false;
    ASSERT_TRUE(WriteAnalysisPreferences(d, g));
    // The float is written as text with six decimals, so 0.25 becomes "0.250000".
    EXPECT_EQ(Stored("FlatTopThreshold").toString(), "0.250000");
    EXPECT_EQ(Stored("TrgMode").toInt(), 2);
    // BKGND_TYPE is read by ReadBackgroundPreference but written by WriteAnalysisPreferences.
    EXPECT_EQ(Stored("BKGND_TYPE").toInt(), 2);
    EXPECT_EQ(Stored("ISOMethod").toInt(), 3);
    EXPECT_EQ(Stored("Gauss").toInt(), 1);
    EXPECT_EQ(Stored("Elliptic").toInt(), 1);
    EXPECT_EQ(Stored("Energy").toInt(), 1);
    EXPECT_EQ(Stored("FlatTop").toInt(), 1);
    EXPECT_EQ(Stored("RuduRovpagation").toInt(), 1);
    EXPECT_EQ(Stored("AcqMode").toInt(), 2);
    EXPECT_EQ(Stored("SaturationMsg").toInt(), 1);
    EXPECT_EQ(Stored("SaturationMsgSummary").toInt(), 0);
    EXPECT_FALSE(Stored("DIV_CLIP").isValid()); // only ever read
}

// Each case stores one bad value in an otherwise empty store. The result is compared with a
// default-constructed document, and the threshold with 0.
TEST_F(AnalysisPrefs, ValuesThatCannotBeUsedGiveTheDefault) {
    struct Case {
        const char* key;
        QVariant value;
    };
    // The accepted values elsewhere, AcqMode 2, ISOMethod 3, DIV_CLIP 500 and threshold 0.25, sit
    // between the refused ones here. The threshold cases also include text that parses to NaN or
    // infinity.
    for (const Case& c :
         {Case{"AcqMode", 3}, Case{"AcqMode", -1}, Case{"TrgMode", 9}, Case{"ISOMethod", 0}, Case{"ISOMethod", 4},
          Case{"BKGND_TYPE", 3}, Case{"DIV_CLIP", 0}, Case{"DIV_CLIP", 1000}, Case{"FlatTopThreshold", "1.5"},
          Case{"FlatTopThreshold", "-0.1"}, Case{"FlatTopThreshold", "nan"}, Case{"FlatTopThreshold", "inf"}}) {
        // One test body covers every case, so the trace names the key and value of a failing one.
        SCOPED_TRACE(std::string(c.key) + "=" + c.value.toString().toStdString());
        prefstore::Clear();
        Store(c.key, c.value);
        CVantrelDocLSData d;
        GaugePreferences g;
        ReadAnalysisPreferences(d, g);
        ReadBackgroundPreference(d);
        const CVantrelDocLSData defaults;
        EXPECT_EQ(d.m_nAcqMode, defaults.m_nAcqMode);
        EXPECT_EQ(d.m_nTriggerMode, defaults.m_nTriggerMode);
        EXPECT_EQ(d.m_nIsoMethod, defaults.m_nIsoMethod);
        EXPECT_EQ(d.m_nBackgroundType, defaults.m_nBackgroundType);
        EXPECT_EQ(d.m_nDivClip, defaults.m_nDivClip);
        EXPECT_EQ(d.m_fFlatTopThreshold, 0.0f);
    }
}

// The cases cover leading spaces, a plus sign, trailing text, text with no digits, empty text, an
// exponent and a negative number. Each case yields the leading number, or 0 when there is none.
TEST(LeadingNumber, ReadsLikeTheCLibrary) {
    for (auto [text, value] : {std::pair{"0.25", 0.25},
                               {"  0.5", 0.5},
                               {"+0.75xyz", 0.75},
                               {"abc", 0.0},
                               {"", 0.0},
                               {"1e-1", 0.1},
                               {"-2", -2.0}})
        EXPECT_DOUBLE_EQ(LeadingNumber(QString::fromLatin1(text)), value) << text;
}
