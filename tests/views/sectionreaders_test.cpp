// The views' section readers as functions of the bytes alone: a number that is not finite (or
// outside what the window's dialogs accept) fails the read, the same section with a usable
// number reads, and no window is needed for either.
#include "framework/datafile.h"
#include "views/beamstats/beamdataview.h"
#include "views/kfactor/m2view.h"
#include "views/target/targetview.h"
#include "views/timestat/timestatview.h"

#include <QBuffer>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The bytes `write` puts through an archive, after the view base's block.
QByteArray Section(const std::function<void(DataFileContext*)>& write) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    CArchive ar(&buf, CArchive::Store);
    DataFileContext ctx{FILEKIND_DATA, &ar};
    // The view base's record goes first so every section starts the same way before the view's own
    // data; a zero result fails the test, but the bytes are still returned.
    EXPECT_NE(CDataCrc16::WriteRecord(&ctx, CZelkViewData()), 0);
    write(&ctx);
    return bytes;
}

// The bytes are taken by value because the QBuffer needs an array it can point at, and each case's
// array is const.
bool Reads(QByteArray bytes, const std::function<bool(DataFileContext*)>& read) {
    QBuffer buf(&bytes);
    buf.open(QIODevice::ReadOnly);
    CArchive ar(&buf, CArchive::Load);
    DataFileContext ctx{FILEKIND_DATA, &ar};
    return read(&ctx);
}

QByteArray M2(float wavelength, float dmin) {
    CM2Data r;
    r.m_fWavelength = wavelength;
    // Only the second Dmin entry is set, so the infinite case's failure can come from that one
    // value alone.
    r.m_fDmin[1] = dmin;
    return Section([&](DataFileContext* ctx) { CDataCrc16::WriteRecord(ctx, r); });
}

QByteArray TimeStat(float yMax, float clipPercent) {
    CTimeStatData r;
    r.m_fYMax = yMax;
    r.m_fClipPercent = clipPercent;
    // The time statistics record writes itself through its own Save, where M2 and Target go
    // through WriteRecord.
    return Section([&](DataFileContext* ctx) { r.Save(ctx); });
}

QByteArray Target(float distance) {
    CTargetData r;
    r.m_fDistance = distance;
    return Section([&](DataFileContext* ctx) { CDataCrc16::WriteRecord(ctx, r); });
}

// The record, five statistics blocks and four limit blocks; one statistic and one limit set.
QByteArray BeamData(double mean, double maxLimit) {
    return Section([&](DataFileContext* ctx) {
        CDataCrc16::WriteRecord(ctx, CBeamDataData());
        // Every row starts at 1.0, a usable value, so only index 3 or index 7 can make the read
        // fail.
        std::vector<double> values(BEAM_ROWS, 1.0);
        for (int s = 0; s < 5; ++s) {
            // The mean goes into index 3 of the first statistics block only; BeamData(nan, 9.0)
            // writes NaN once and 1.0 in the other four blocks.
            values[3] = s == 0 ? mean : 1.0;
            CDataCrc16::WriteBlock(ctx, values.data(), values.size() * sizeof(double));
        }
        // Index 3 is reset so the first limit block is all 1.0; the next block changes only index
        // 7.
        values[3] = 1.0;
        CDataCrc16::WriteBlock(ctx, values.data(), values.size() * sizeof(double));
        values[7] = maxLimit;
        CDataCrc16::WriteBlock(ctx, values.data(), values.size() * sizeof(double));
        // The last two limit blocks hold int32 values, all zero, and are written the same way
        // twice.
        const std::vector<std::int32_t> on(BEAM_ROWS, 0);
        for (int s = 0; s < 2; ++s) CDataCrc16::WriteBlock(ctx, on.data(), on.size() * sizeof(std::int32_t));
    });
}

} // namespace

TEST(SectionReaders, ANumberThatIsNotUsableFailsTheReadAndAUsableOneReads) {
    const float nan = std::nanf("");
    // Each lambda gives its reader default records and keeps only whether the optional result
    // holds a section.
    const auto m2 = [](DataFileContext* ctx) { return ReadM2Section(ctx, {CZelkViewData(), CM2Data()}).has_value(); };
    const auto timestat = [](DataFileContext* ctx) {
        return ReadTimeStatSection(ctx, CZelkViewData(), CTimeStatData()).has_value();
    };
    const auto target = [](DataFileContext* ctx) {
        return ReadTargetSection(ctx, CZelkViewData(), CTargetData()).has_value();
    };
    const auto beam = [](DataFileContext* ctx) {
        return ReadBeamDataSection(ctx, CZelkViewData(), CBeamDataData(), DATAFILE_VERSION).has_value();
    };
    struct Case {
        const char* what;
        QByteArray bytes;
        std::function<bool(DataFileContext*)> read;
        bool reads;
    };
    // Each usable case is followed by failing ones that change one value; a clip percent of 1e30
    // is finite, so that case fails on range, not on finiteness.
    const Case cases[] = {
        {"wizard", M2(632.8f, 40.0f), m2, true},
        {"wizard wavelength NaN", M2(nan, 40.0f), m2, false},
        {"wizard Dmin infinite", M2(632.8f, INFINITY), m2, false},
        {"time statistics", TimeStat(5.0f, 13.5f), timestat, true},
        {"time statistics y limit NaN", TimeStat(nan, 13.5f), timestat, false},
        {"time statistics clip percent 1e30", TimeStat(5.0f, 1.0e30f), timestat, false},
        {"pointing", Target(250.0f), target, true},
        {"pointing distance NaN", Target(nan), target, false},
        {"beam statistics", BeamData(2.5, 9.0), beam, true},
        {"beam statistics mean NaN", BeamData(std::nan(""), 9.0), beam, false},
        {"beam statistics limit infinite", BeamData(2.5, HUGE_VAL), beam, false},
    };
    // The case's name goes into the failure message, so a wrong result names the case.
    for (const Case& c : cases) EXPECT_EQ(Reads(c.bytes, c.read), c.reads) << c.what;
}
