// Energy calibration: the energy per count under changed gain and exposure, the database file's
// bytes and its refusals, the document's list with its active entry, and the dialog.
#include "document/docfixture.h"
#include "framework/updatecodes.h"
#include "document/energy/energycalib.h"
#include "document/energy/energycalibdlg.h"
#include "document/vantreldoc.h"
#include "platform/ui/filedialog.h"
#include "support/testsupport.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace {
using vantrel::test::ScriptedMessageBoxes;

// Builds a calibration entry with a fixed date, so the bytes written for it are the same on every
// run; the texts are copied to at most 255 and 15 bytes, inside the 256- and 16-byte fields shown
// by the database layout below.
CEnergyCalibDataLS Entry(const char* descriptor, float energy, const char* units, std::int64_t counts,
                         std::uint16_t gain = 0, float exposureMs = 1.0f) {
    CEnergyCalibDataLS e;
    std::strncpy(e.m_szDescriptor, descriptor, 255);
    std::strncpy(e.m_szUnits, units, 15);
    e.m_fEnergy = energy;
    e.m_nTotalCounts = counts;
    e.m_nGain = gain;
    e.m_fExposure = exposureMs;
    e.m_dtDate = 45000.5;
    return e;
}

// ---- energy per count ----

TEST(EnergyPerCount, GainAndExposureCorrections) {
    const CEnergyCalibDataLS e = Entry("laser", 10.0f, "mJ", 1000, 6, 2.0f); // exposure raw 100
    // At the calibrated gain and exposure each count is worth 10 / 1000 = 0.01. Gain is in dB, so
    // a gain 3 dB higher makes each count worth 0.01 × 10^(-3/20) ≈ 0.00708. Doubling the exposure
    // halves it to 0.005, and a zero exposure or no entry gives 0.
    struct Case {
        const char* what;
        const CEnergyCalibDataLS* entry;
        std::uint16_t gain, exposureRaw;
        double expected;
    } cases[] = {
        {"no entry", nullptr, 6, 100, 0.0},
        {"as calibrated", &e, 6, 100, 0.01},
        {"gain 3 dB higher", &e, 9, 100, 0.01 * std::pow(10.0, -3.0 / 20.0)},
        {"gain 6 dB lower", &e, 0, 100, 0.01 * std::pow(10.0, 6.0 / 20.0)},
        {"exposure doubled", &e, 6, 200, 0.005},
        {"exposure 0", &e, 6, 0, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(energycalib::EnergyPerCount(c.entry, c.gain, c.exposureRaw), c.expected, 1e-9) << c.what;

    // An entry with zero or negative counts gives 0 rather than dividing by them.
    for (std::int64_t counts : {std::int64_t(0), std::int64_t(-5)}) {
        const CEnergyCalibDataLS none = Entry("x", 10.0f, "J", counts);
        EXPECT_EQ(energycalib::EnergyPerCount(&none, 0, 50), 0.0f) << counts;
    }
    // A NaN energy also gives 0, so the broken value goes no further as NaN.
    const CEnergyCalibDataLS nan = Entry("x", std::nanf(""), "J", 10, 0, 1.0f);
    EXPECT_EQ(energycalib::EnergyPerCount(&nan, 0, 50), 0.0f);
}

// ---- the database file ----

TEST(EnergyDatabase, BytesOfTwoEntries) {
    // The first entry's counts, 3e9, do not fit in 32 bits, and its gain 3 and exposure 0.4 set
    // fields away from their defaults; the second entry keeps the defaults.
    std::vector<CEnergyCalibDataLS> in = {Entry("first", 1.5f, "\xB5J", 3000000000LL, 3, 0.4f),
                                          Entry("second", 2.0f, "W", 7)};
    const QByteArray b = energycalib::WriteDatabase(in, 1);
    // Each entry is 302 bytes: the counts as two 32-bit halves, the 256-byte descriptor, the
    // 16-byte unit text, the energy, a 32-bit field, the date as a double, the 16-bit gain and the
    // exposure float.
    const int entryBytes = 4 + 4 + 256 + 16 + 4 + 4 + 8 + 2 + 4;
    // The file holds the entry count (4), the active index (2) and a class record of tag, schema,
    // name length and the 18-byte class name (24). Then come the first entry, a 2-byte tag and the
    // second entry: 4 + 2 + 24 + 302 + 2 + 302 = 636 bytes.
    ASSERT_EQ(b.size(), 4 + 2 + (2 + 2 + 2 + 18) + entryBytes + 2 + entryBytes);
    const char* p = b.constData();
    EXPECT_EQ(qFromLittleEndian<std::int32_t>(p), 2);
    EXPECT_EQ(qFromLittleEndian<std::int16_t>(p + 4), 1);
    EXPECT_EQ(qFromLittleEndian<std::uint16_t>(p + 6), 0xFFFF);
    EXPECT_EQ(qFromLittleEndian<std::uint16_t>(p + 8), 1);
    EXPECT_EQ(qFromLittleEndian<std::uint16_t>(p + 10), 18);
    EXPECT_EQ(QByteArray(p + 12, 18), "CEnergyCalibDataLS");
    // Entries start after the 30-byte head, and the counts are stored high half first.
    const char* e0 = p + 30;
    EXPECT_EQ(qFromLittleEndian<std::int32_t>(e0), 0);                // high half of 3e9
    EXPECT_EQ(qFromLittleEndian<std::uint32_t>(e0 + 4), 3000000000u); // low half
    EXPECT_STREQ(e0 + 8, "first");
    EXPECT_STREQ(e0 + 264, "\xB5J");
    EXPECT_EQ(qFromLittleEndian<float>(e0 + 280), 1.5f);
    EXPECT_EQ(qFromLittleEndian<std::int32_t>(e0 + 284), 0);
    EXPECT_EQ(qFromLittleEndian<double>(e0 + 288), 45000.5);
    EXPECT_EQ(qFromLittleEndian<std::int16_t>(e0 + 296), 3);
    EXPECT_EQ(qFromLittleEndian<float>(e0 + 298), 0.4f);
    // The second entry starts with 0x8001 instead of a second class record.
    EXPECT_EQ(qFromLittleEndian<std::uint16_t>(e0 + entryBytes), 0x8001);

    std::vector<CEnergyCalibDataLS> out;
    // The index starts at a value the read must overwrite.
    std::int16_t active = -7;
    ASSERT_EQ(energycalib::ReadDatabase(b, &out, &active), energycalib::ReadResult::Read);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(active, 1);
    EXPECT_EQ(out[0].m_nTotalCounts, 3000000000LL);
    EXPECT_EQ(energycalib::Units(out[0]), QStringLiteral("µJ"));
    EXPECT_EQ(energycalib::UnitId(&out[0]), 13552);
    EXPECT_EQ(out[1].m_fEnergy, 2.0f);
    // Writing what was read gives the same bytes again, so a read and a write lose nothing.
    EXPECT_EQ(energycalib::WriteDatabase(out, active), b);
}

// Each case damages one field of a good two-entry file, and a refused read must leave the caller's
// list and active index untouched.
TEST(EnergyDatabase, RefusedFilesChangeNothing) {
    const QByteArray good = energycalib::WriteDatabase({Entry("a", 1.0f, "J", 5), Entry("b", 2.0f, "J", 6)}, 0);
    // Copies the good file and overwrites bytes at an offset, keeping its length.
    auto patched = [&](int offset, const QByteArray& with) {
        QByteArray b = good;
        b.replace(offset, with.size(), with);
        return b;
    };
    auto i32 = [](std::int32_t v) {
        char b[4];
        qToLittleEndian(v, b);
        return QByteArray(b, 4);
    };
    auto i16 = [](std::int16_t v) {
        char b[2];
        qToLittleEndian(v, b);
        return QByteArray(b, 2);
    };
    // The patch offsets follow the layout above: 0 is the count, 4 the active index, 6 the first
    // tag, 10 the name length, 12 the class name and 30 + 302 the tag before the second entry. The
    // last three cases keep the layout intact but hold values the reader must reject.
    struct Case {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"negative count", patched(0, i32(-1))},
        {"count beyond the file", patched(0, i32(0x7FFFFFFF))},
        {"active index = count", patched(4, i16(2))},
        {"active index below -1", patched(4, i16(-2))},
        {"another class", patched(12, "CEnergyCalibDataLX")},
        {"class name length", patched(10, i16(17))},
        {"reference before any class", patched(6, i16(std::int16_t(0x8001)))},
        {"second new class record", patched(30 + 302, i16(-1))},
        {"energy NaN", energycalib::WriteDatabase({Entry("a", std::nanf(""), "J", 5)}, 0)},
        {"energy beyond the dialog's", energycalib::WriteDatabase({Entry("a", 1.0e30f, "J", 5)}, 0)},
        {"exposure infinite", energycalib::WriteDatabase({Entry("a", 1.0f, "J", 5, 0, INFINITY)}, 0)},
    };
    // The list holds an unrelated entry before each read, so a refused read that cleared or
    // appended would change its size.
    const std::vector<CEnergyCalibDataLS> kept = {Entry("kept", 3.0f, "mW", 9)};
    for (const Case& c : cases) {
        std::vector<CEnergyCalibDataLS> out = kept;
        std::int16_t active = 0;
        EXPECT_EQ(energycalib::ReadDatabase(c.bytes, &out, &active), energycalib::ReadResult::BadFormat) << c.what;
        EXPECT_EQ(out.size(), 1u) << c.what;
        EXPECT_EQ(active, 0) << c.what;
    }
    // Every truncation of a good file is refused.
    for (int n = 1; n < good.size(); ++n) {
        // Every prefix of the good file, from 1 byte to one byte short, must be refused, so no
        // partial file yields entries.
        std::vector<CEnergyCalibDataLS> out = kept;
        std::int16_t active = 0;
        ASSERT_EQ(energycalib::ReadDatabase(good.left(n), &out, &active), energycalib::ReadResult::BadFormat) << n;
    }
    std::vector<CEnergyCalibDataLS> out = kept;
    std::int16_t active = 0;
    // Zero bytes count as Empty, not BadFormat, and the list is kept.
    EXPECT_EQ(energycalib::ReadDatabase({}, &out, &active), energycalib::ReadResult::Empty);
    EXPECT_EQ(out.size(), 1u);
}

TEST(EnergyDatabase, OtherSchemaReadsCountsAndTextsOnly) {
    // A class record of schema 2 whose entries end after the unit text.
    QByteArray b = energycalib::WriteDatabase({Entry("old", 4.0f, "nJ", 77)}, 0);
    // The file is cut after the 30-byte head and the first 4 + 4 + 256 + 16 bytes of the entry, at
    // the end of its unit text.
    b.truncate(30 + 4 + 4 + 256 + 16);
    // Byte 8 is the low byte of the schema number, here set to 2.
    b[8] = 2;
    std::vector<CEnergyCalibDataLS> out;
    std::int16_t active = -1;
    ASSERT_EQ(energycalib::ReadDatabase(b, &out, &active), energycalib::ReadResult::Read);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].m_nTotalCounts, 77);
    EXPECT_EQ(energycalib::Descriptor(out[0]), QStringLiteral("old"));
    // Fields that a schema-2 entry lacks read as 0.
    EXPECT_EQ(out[0].m_fEnergy, 0.0f);
    // Saved again, such an entry (no energy, no exposure) reads back.
    std::vector<CEnergyCalibDataLS> again;
    // Written back in the current layout, the entry with no energy and no exposure is still
    // accepted.
    EXPECT_EQ(energycalib::ReadDatabase(energycalib::WriteDatabase(out, active), &again, &active),
              energycalib::ReadResult::Read);
    EXPECT_EQ(again.size(), 1u);
}

TEST(EnergyDatabase, UnterminatedTextsAreCutAtTheirField) {
    // All of both text fields are filled with no terminating zero. An active index of -1 means no
    // active entry and reads back unchanged.
    QByteArray b = energycalib::WriteDatabase({Entry("", 1.0f, "", 1)}, -1);
    b.replace(30 + 8, 256, QByteArray(256, 'd'));
    b.replace(30 + 264, 16, QByteArray(16, 'u'));
    std::vector<CEnergyCalibDataLS> out;
    std::int16_t active = 0;
    ASSERT_EQ(energycalib::ReadDatabase(b, &out, &active), energycalib::ReadResult::Read);
    // The descriptor reads as all 256 characters and the units as all 16, with nothing taken from
    // the bytes that follow.
    EXPECT_EQ(energycalib::Descriptor(out[0]), QString(256, u'd'));
    EXPECT_EQ(energycalib::Units(out[0]), QString(16, u'u'));
    EXPECT_EQ(active, -1);
}

// ---- the document ----

class TestDoc : public CVantrelDoc {
public:
    // Dialogs the document runs modally are answered by this hook, which by default rejects them
    // without blocking the test.
    std::function<int(QDialog&)> onModal = [](QDialog&) { return int(QDialog::Rejected); };

protected:
    int RunModal(QDialog& dlg) override { return onModal(dlg); }
};

class Energy : public docfixture::DocumentTest {
protected:
    // Energy display is on, at gain 0 and exposure 50 (1 ms), with 2000 beam counts, so a
    // calibration of E at these settings gives E / 2000 per count.
    void SetUp() override {
        DocumentTest::SetUp();
        // The view records each update hint the document sends.
        doc.AddView(&view);
        doc.m_bEnergy = 1;
        doc.m_nGain = 0;
        doc.m_nExposure = 50; // 1 ms
        doc.m_beam.nTotalCounts = 2000;
    }
    void TearDown() override {
        doc.RemoveView(&view);
        // Clears any file-dialog hook a test installed so it does not reach later tests.
        vantrel::SetFileDialogHook({});
        DocumentTest::TearDown();
    }
    QString Path(const char* name) const { return tmp.filePath(QString::fromLatin1(name)); }
    TestDoc doc;
    docfixture::RecordingView view;
};

TEST_F(Energy, NoActiveEntryGivesNoEnergyAndTheNoUnitCaption) {
    QString caption;
    // Without an active entry both energies are 0 and the captions show "-" as the unit. With
    // energy display off, the density caption shows counts instead.
    EXPECT_EQ(doc.GetEnergyPerCount(), 0.0f);
    EXPECT_EQ(doc.ComputeTotalEnergy(), 0.0f);
    EXPECT_EQ(*doc.GetEnergyCaption(&caption), QStringLiteral(" (-)"));
    EXPECT_EQ(*doc.GetEnergyDensityCaption(&caption), QStringLiteral(" (-/cm²)"));
    doc.m_bEnergy = 0;
    EXPECT_EQ(*doc.GetEnergyDensityCaption(&caption), QStringLiteral(" (cnt)"));
}

TEST_F(Energy, CalibrationGivesEnergyPerCountAndTellsTheViews) {
    // Once active, 4 µJ at 2000 counts gives 0.002 µJ per count; at 1000 counts the total is then
    // 2.0 µJ.
    ASSERT_EQ(doc.AddEnergyCalibration(QStringLiteral("meter"), 4.0f, QStringLiteral("µJ")), 0);
    EXPECT_EQ(doc.GetSelectedEnergyCalibration(), -1); // adding does not activate
    ASSERT_TRUE(doc.SelectEnergyCalibration(0));
    // Activating an entry sends one hint to the views.
    EXPECT_EQ(view.hints, std::vector<std::intptr_t>{0x40950});
    EXPECT_FLOAT_EQ(doc.GetEnergyPerCount(), 0.002f);
    doc.m_beam.nTotalCounts = 1000;
    EXPECT_FLOAT_EQ(doc.ComputeTotalEnergy(), 2.0f);
    QString caption;
    EXPECT_EQ(*doc.GetEnergyCaption(&caption), QStringLiteral(" (µJ)"));
    EXPECT_EQ(*doc.GetEnergyDensityCaption(&caption), QStringLiteral(" (µJ/cm²)"));
    doc.m_bEnergy = 0;
    EXPECT_EQ(doc.ComputeTotalEnergy(), 0.0f);

    view.hints.clear();
    // Clearing the selection with -1 succeeds, index 1 does not exist, and neither call sends a
    // hint.
    EXPECT_TRUE(doc.SelectEnergyCalibration(-1));
    EXPECT_FALSE(doc.SelectEnergyCalibration(1));
    EXPECT_TRUE(view.hints.empty());
    EXPECT_EQ(doc.GetSelectedEnergyCalibration(), -1);
}

TEST_F(Energy, SameParametersReplaceTheEntryInPlace) {
    // An entry with the same descriptor, energy and units is replaced at its index and takes the
    // current counts; a change of units makes a new entry.
    doc.AddEnergyCalibration(QStringLiteral("a"), 1.0f, QStringLiteral("J"));
    doc.AddEnergyCalibration(QStringLiteral("b"), 1.0f, QStringLiteral("J"));
    doc.m_beam.nTotalCounts = 500;
    EXPECT_EQ(doc.AddEnergyCalibration(QStringLiteral("a"), 1.0f, QStringLiteral("J")), 0);
    EXPECT_EQ(doc.AddEnergyCalibration(QStringLiteral("a"), 1.0f, QStringLiteral("mJ")), 2);
    CEnergyCalibDataLS e;
    ASSERT_TRUE(doc.GetEnergyCalibration(0, &e));
    EXPECT_EQ(e.m_nTotalCounts, 500);
    EXPECT_EQ(doc.GetEnergyCalibrationCount(), 3);
    // A text the file's code page cannot hold is refused rather than stored changed.
    EXPECT_EQ(doc.AddEnergyCalibration(QStringLiteral("日本"), 1.0f, QStringLiteral("J")), -1);
    // A 256-character descriptor is refused too: with its terminator it needs one byte more than
    // the 256-byte field.
    EXPECT_EQ(doc.AddEnergyCalibration(QString(256, u'x'), 1.0f, QStringLiteral("J")), -1);
    // Index 3 is past the three entries.
    EXPECT_FALSE(doc.DeleteEnergyCalibration(3));
    EXPECT_TRUE(doc.DeleteEnergyCalibration(0));
    EXPECT_EQ(doc.GetEnergyCalibrationCount(), 2);
}

TEST_F(Energy, SavedDatabaseReloadsToTheSameEnergyPerCount) {
    // The entries are taken at one gain and exposure, the second with 3e9 counts, and the energy
    // per count is read at gain 1. A reload must therefore restore every stored field and the
    // active index to give exactly the same value.
    doc.m_nGain = 4;
    doc.m_nExposure = 75;
    doc.AddEnergyCalibration(QStringLiteral("one"), 7.0f, QStringLiteral("mW"));
    doc.m_beam.nTotalCounts = 3000000000LL;
    doc.AddEnergyCalibration(QStringLiteral("two"), 9.0f, QStringLiteral("W"));
    doc.SelectEnergyCalibration(1);
    doc.m_nGain = 1;
    const float before = doc.GetEnergyPerCount();
    ASSERT_GT(before, 0.0f);
    ASSERT_TRUE(doc.SaveEnergyCalibrations(Path("cal.pwr")));

    TestDoc other;
    // The other document starts empty and gets the same settings only after loading.
    ASSERT_TRUE(other.LoadEnergyCalibrations(Path("cal.pwr")));
    other.m_bEnergy = 1;
    other.m_nGain = 1;
    other.m_nExposure = 75;
    EXPECT_EQ(other.GetEnergyCalibrationCount(), 2);
    EXPECT_EQ(other.GetSelectedEnergyCalibration(), 1);
    EXPECT_EQ(other.GetEnergyPerCount(), before);
}

TEST_F(Energy, FailedLoadsKeepTheListAndAMissingFileEmptiesIt) {
    doc.AddEnergyCalibration(QStringLiteral("mine"), 1.0f, QStringLiteral("J"));
    doc.SelectEnergyCalibration(0);
    QFile bad(Path("bad.pwr"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // These are the first 100 bytes of a valid file, which ends inside its only entry.
    bad.write(energycalib::WriteDatabase({Entry("x", 1.0f, "J", 1)}, 0).left(100));
    bad.close();
    bool badFormat = false;
    EXPECT_FALSE(doc.LoadEnergyCalibrations(Path("bad.pwr"), &badFormat));
    EXPECT_TRUE(badFormat);
    EXPECT_FALSE(doc.LoadEnergyCalibrations(tmp.path(), &badFormat)); // a folder cannot be read
    QFile empty(Path("empty.pwr"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    // An empty file loads as a success and leaves the list and the active entry as they were.
    EXPECT_TRUE(doc.LoadEnergyCalibrations(Path("empty.pwr")));
    EXPECT_EQ(doc.GetEnergyCalibrationCount(), 1);
    EXPECT_EQ(doc.GetSelectedEnergyCalibration(), 0);

    EXPECT_FALSE(doc.SaveEnergyCalibrations(Path("no/such/folder/cal.pwr")));
    // A file that does not exist counts as an empty database: success, no entries and none active.
    EXPECT_TRUE(doc.LoadEnergyCalibrations(Path("missing.pwr")));
    EXPECT_EQ(doc.GetEnergyCalibrationCount(), 0);
    EXPECT_EQ(doc.GetSelectedEnergyCalibration(), -1);
}

// ---- the dialog ----

QTreeWidget* List(CEnergyCalibDlg& d) { return d.List(); }
// Types the three calibration fields as a user would, choosing the unit by its text in the combo
// box.
void Fill(CEnergyCalibDlg& d, const char* descriptor, const char* energy, const char* units) {
    qobject_cast<QLineEdit*>(d.Control(IDC_CALIB_DESCRIPTOR))->setText(QString::fromUtf8(descriptor));
    qobject_cast<QLineEdit*>(d.Control(IDC_CALIB_ENERGY))->setText(QString::fromUtf8(energy));
    auto* combo = qobject_cast<QComboBox*>(d.Control(IDC_CALIB_UNITS));
    combo->setCurrentIndex(combo->findText(QString::fromUtf8(units)));
}
// Returns the rows whose check box is ticked; the ticked row shows the document's active entry.
std::vector<int> CheckedRows(CEnergyCalibDlg& d) {
    std::vector<int> rows;
    for (int i = 0; i < List(d)->topLevelItemCount(); ++i)
        if (List(d)->topLevelItem(i)->checkState(0) == Qt::Checked) rows.push_back(i);
    return rows;
}

TEST_F(Energy, DialogRecalibratesAfterAskingOnce) {
    CEnergyCalibDlg dlg(doc);
    // Saving stays off while the list is empty.
    EXPECT_FALSE(dlg.Control(IDC_CALIB_SAVE)->isEnabled());
    Fill(dlg, "meter", "5", "mJ");
    dlg.Click(IDC_CALIB_CALIBRATE);
    ASSERT_EQ(List(dlg)->topLevelItemCount(), 1);
    // The energy column shows two decimals and the unit, and the new entry becomes the active one.
    EXPECT_EQ(List(dlg)->topLevelItem(0)->text(1), QStringLiteral("5.00 mJ"));
    EXPECT_EQ(CheckedRows(dlg), std::vector<int>{0});
    EXPECT_EQ(doc.GetSelectedEnergyCalibration(), 0);
    EXPECT_TRUE(dlg.Control(IDC_CALIB_SAVE)->isEnabled());

    {
        // The same descriptor, energy and unit again make the dialog ask once. Answering "no"
        // keeps the entry with its counts of 2000.
        ScriptedMessageBoxes boxes({vantrel::IDNO});
        doc.m_beam.nTotalCounts = 99;
        Fill(dlg, "meter", "5", "mJ");
        dlg.Click(IDC_CALIB_CALIBRATE);
        ASSERT_EQ(boxes.calls.size(), 1u);
        EXPECT_EQ(boxes.calls[0].text,
                  QStringLiteral("There is a calibration with these parameters.\nDo you want to recalibrate?"));
        CEnergyCalibDataLS e;
        doc.GetEnergyCalibration(0, &e);
        EXPECT_EQ(e.m_nTotalCounts, 2000);
    }
    // Answering "yes" replaces the entry in place, with the new count of 99.
    ScriptedMessageBoxes boxes({vantrel::IDYES});
    Fill(dlg, "meter", "5", "mJ");
    dlg.Click(IDC_CALIB_CALIBRATE);
    EXPECT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(List(dlg)->topLevelItemCount(), 1);
    CEnergyCalibDataLS e;
    doc.GetEnergyCalibration(0, &e);
    EXPECT_EQ(e.m_nTotalCounts, 99);

    // Out-of-range energies are refused by the field's check.
    Fill(dlg, "other", "1000.5", "J");
    // An energy of 1000.5 is above the field's range, so nothing is added and the range message is
    // shown.
    dlg.Click(IDC_CALIB_CALIBRATE);
    EXPECT_EQ(doc.GetEnergyCalibrationCount(), 1);
    EXPECT_EQ(boxes.texts().back(), QStringLiteral("Please enter a number between 1 and 1000."));
}

// Every column of a calibration shows whole at the dialog's own size; a long descriptor is
// the one that gives way.
TEST_F(Energy, DialogShowsTheEnergyAndTheDateWhole) {
    CEnergyCalibDlg dlg(doc);
    // The descriptor is longer than its column can show, so the energy and date columns must still
    // keep their full width.
    Fill(dlg, "a descriptor long enough to fill the whole of its column and more", "5", "mJ");
    dlg.Click(IDC_CALIB_CALIBRATE);
    ASSERT_EQ(List(dlg)->topLevelItemCount(), 1);
    ASSERT_FALSE(List(dlg)->topLevelItem(0)->text(2).isEmpty());
    dlg.show();
    // Lets the shown dialog lay out its header before the columns are measured.
    QCoreApplication::processEvents();
    QHeaderView* header = List(dlg)->header();
    for (int column : {1, 2}) {
        SCOPED_TRACE(column);
        const QString text = List(dlg)->topLevelItem(0)->text(column);
        // Each section must be wider than its text and no narrower than its size hint, and the
        // whole header must fit in the viewport.
        EXPECT_GT(header->sectionSize(column), List(dlg)->fontMetrics().horizontalAdvance(text)) << text.toStdString();
        EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column));
    }
    EXPECT_LE(header->length(), List(dlg)->viewport()->width());
    dlg.hide();
}

TEST_F(Energy, DialogDeleteKeepsTheActiveEntry) {
    for (const char* name : {"a", "b", "c"})
        doc.AddEnergyCalibration(QString::fromLatin1(name), 1.0f, QStringLiteral("J"));
    doc.SelectEnergyCalibration(2);
    CEnergyCalibDlg dlg(doc);
    EXPECT_EQ(CheckedRows(dlg), std::vector<int>{2});
    // Making row 0 current copies its values into the fields and enables Delete.
    List(dlg)->setCurrentItem(List(dlg)->topLevelItem(0));
    EXPECT_TRUE(dlg.Control(IDC_CALIB_DELETE)->isEnabled());
    EXPECT_EQ(qobject_cast<QLineEdit*>(dlg.Control(IDC_CALIB_DESCRIPTOR))->text(), QStringLiteral("a"));
    dlg.Click(IDC_CALIB_DELETE);
    // Deleting row 0, which lies before the active row 2, moves the active entry to index 1; it is
    // still entry "c".
    EXPECT_EQ(doc.GetSelectedEnergyCalibration(), 1);
    EXPECT_EQ(CheckedRows(dlg), std::vector<int>{1});
    CEnergyCalibDataLS e;
    doc.GetEnergyCalibration(1, &e);
    EXPECT_STREQ(e.m_szDescriptor, "c");

    // Deleting the active row itself leaves no entry active.
    List(dlg)->setCurrentItem(List(dlg)->topLevelItem(1));
    List(dlg)->topLevelItem(1)->setSelected(true);
    dlg.Click(IDC_CALIB_DELETE);
    EXPECT_EQ(doc.GetSelectedEnergyCalibration(), -1);
    EXPECT_TRUE(CheckedRows(dlg).empty());

    // A click on a row's check box makes it active.
    List(dlg)->topLevelItem(0)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(doc.GetSelectedEnergyCalibration(), 0);
}

TEST_F(Energy, DialogLoadAsksFirstAndReportsAFileThatIsNoDatabase) {
    QFile bad(Path("bad.pwr"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a database");
    bad.close();
    doc.AddEnergyCalibration(QStringLiteral("mine"), 1.0f, QStringLiteral("J"));
    CEnergyCalibDlg dlg(doc);
    // The hook checks the offered filter and answers with a file that holds no database.
    vantrel::SetFileDialogHook([&](const vantrel::FileDialogCall& call) {
        EXPECT_EQ(call.filters, QStringLiteral("Energy Calibration File (*.pwr)"));
        return Path("bad.pwr");
    });
    {
        // Loading first asks whether to replace the list, and "no" stops before the file is read.
        ScriptedMessageBoxes boxes({vantrel::IDNO});
        dlg.Click(IDC_CALIB_LOAD);
        EXPECT_EQ(boxes.calls.size(), 1u);
    }
    // After "yes", the unreadable file is reported, and the list in both the dialog and the
    // document stays as before.
    ScriptedMessageBoxes boxes({vantrel::IDYES, vantrel::IDOK});
    dlg.Click(IDC_CALIB_LOAD);
    ASSERT_EQ(boxes.calls.size(), 2u);
    EXPECT_EQ(boxes.calls[1].text, QStringLiteral("Unexpected file format."));
    EXPECT_EQ(List(dlg)->topLevelItemCount(), 1);
    EXPECT_EQ(doc.GetEnergyCalibrationCount(), 1);
}

} // namespace
