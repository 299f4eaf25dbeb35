/*
 * Reads the document's analysis settings from the preference store into the data record and gauge
 * flags, and writes them back. Reads go through PrefReader, which reads the store once and
 * replaces an out-of-range value with its default. LeadingNumber parses the flat-top threshold,
 * which is stored as text. The background type is read on its own by ReadBackgroundPreference, and
 * a single gauge flag can be written alone.
 */
#include "document/analysis/analysisprefs.h"

#include "framework/preferences.h" // IDS_PREF_SECTION
#include "document/vantreldocdata.h"
#include "platform/core/settings.h"
#include "platform/core/stringtable.h"

#include <charconv>
#include <cmath>

namespace {
using vantrel::LoadString;

QString Section() { return LoadString(IDS_PREF_SECTION); }

// The document's defaults are read together, from one opening of the store.
class PrefReader {
public:
    int Int(unsigned keyId, int def) const { return m_store.Int(m_section, LoadString(keyId), def); }
    QString String(unsigned keyId, const QString& def) const {
        return m_store.String(m_section, LoadString(keyId), def);
    }
    // An enumerated value: its default unless it lies in lo..hi.
    int Choice(unsigned keyId, int def, int lo, int hi) const {
        // An out-of-range value gives the default, not the nearest bound: 9 for a 1..3 choice
        // becomes the default.
        const int v = Int(keyId, def);
        return v >= lo && v <= hi ? v : def;
    }

private:
    vantrel::ProfileReader m_store;
    QString m_section = Section();
};
} // namespace

double LeadingNumber(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    const char* p = bytes.constData();
    const char* end = p + bytes.size();
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
    if (p < end && *p == '+') ++p;
    double v = 0.0;
    const auto r = std::from_chars(p, end, v);
    // A failed or out-of-range parse, such as "x" or "1e999", returns 0.
    return r.ec == std::errc() ? v : 0.0;
}

void ReadAnalysisPreferences(CVantrelDocLSData& data, GaugePreferences& gauges) {
    const PrefReader r;
    const int clip = r.Int(IDS_KEY_DIV_CLIP, 135);
    // A clip key outside 1..999 falls back to 135.
    data.m_nDivClip = static_cast<std::uint16_t>(clip >= 1 && clip <= 999 ? clip : 135);
    data.m_nIsoMethod = r.Choice(IDS_KEY_ISOMETHOD, ISO_SLITSCAN, ISO_SLITSCAN, ISO_4SIGMA);
    // The Gauss, elliptic, energy and flat-top values are taken as stored, with no range check.
    data.m_nGaussFit = r.Int(IDS_KEY_GAUSS, 0);
    data.m_bElliptic = r.Int(IDS_KEY_ELLIPTIC, 0);
    data.m_bEnergy = r.Int(IDS_KEY_ENERGY, 0);
    data.m_bFlatTop = r.Int(IDS_KEY_FLATTOP, 0);
    // The threshold is stored as a fraction, so "0.5" is kept but "50" falls back to 0.
    const double threshold = LeadingNumber(r.String(IDS_KEY_FLATTOP_THRESHOLD, QStringLiteral("0.0")));
    data.m_fFlatTopThreshold =
        std::isfinite(threshold) && threshold >= 0.0 && threshold <= 1.0 ? static_cast<float>(threshold) : 0.0f;
    data.m_bRuduRovpagation = r.Int(IDS_KEY_PROPAGATION, 0);
    data.m_nAcqMode = r.Choice(IDS_KEY_ACQMODE, ACQ_LASERPOS, ACQ_ANALYSIS, ACQ_SINGLESHOT);
    data.m_nTriggerMode = r.Choice(IDS_KEY_TRGMODE, TRIGGER_CW, TRIGGER_CW, TRIGGER_EXTERNAL);
    gauges.bGaugeOpen = r.Int(IDS_KEY_GAUGE, 0) != 0;
    gauges.bGaugeM2Open = r.Int(IDS_KEY_GAUGE_M2, 0) != 0;
}

bool WriteGaugePreference(bool bPropagation, bool bOpen) {
    return vantrel::WriteProfileInt(Section(), LoadString(bPropagation ? IDS_KEY_GAUGE_M2 : IDS_KEY_GAUGE),
                                    bOpen ? 1 : 0);
}

void ReadBackgroundPreference(CVantrelDocLSData& data) {
    data.m_nBackgroundType = PrefReader().Choice(IDS_KEY_BKGND_TYPE, BKGND_FRAME, BKGND_NONE, BKGND_MEAN);
}

bool WriteAnalysisPreferences(const CVantrelDocLSData& data, const GaugePreferences& gauges) {
    const QString section = Section();
    auto put = [&](unsigned keyId, int v) { return vantrel::WriteProfileInt(section, LoadString(keyId), v); };
    // Each later write comes before "&& ok", so it is still attempted after an earlier failure; ok
    // ends false if any write failed.
    bool ok = put(IDS_KEY_BKGND_TYPE, data.m_nBackgroundType);
    ok = put(IDS_KEY_ISOMETHOD, data.m_nIsoMethod) && ok;
    ok = put(IDS_KEY_GAUSS, data.m_nGaussFit) && ok;
    ok = put(IDS_KEY_ELLIPTIC, data.m_bElliptic) && ok;
    ok = put(IDS_KEY_ENERGY, data.m_bEnergy) && ok;
    ok = put(IDS_KEY_FLATTOP, data.m_bFlatTop) && ok;
    // "%f" gives six decimals, for example 0.25 as "0.250000", which LeadingNumber reads back
    // unchanged.
    ok = vantrel::WriteProfileString(section, LoadString(IDS_KEY_FLATTOP_THRESHOLD),
                                     QString::asprintf("%f", double(data.m_fFlatTopThreshold))) &&
         ok;
    ok = put(IDS_KEY_PROPAGATION, data.m_bRuduRovpagation) && ok;
    ok = put(IDS_KEY_ACQMODE, data.m_nAcqMode) && ok;
    ok = put(IDS_KEY_TRGMODE, data.m_nTriggerMode) && ok;
    ok = put(IDS_KEY_GAUGE, gauges.bGaugeOpen ? 1 : 0) && ok;
    ok = put(IDS_KEY_GAUGE_M2, gauges.bGaugeM2Open ? 1 : 0) && ok;
    return ok;
}
