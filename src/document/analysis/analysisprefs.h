#pragma once
// The analysis preferences the document reads from the settings store when it is made and
// writes back when it ends, in the program's preference section.
#include <QString>

class CVantrelDocLSData;

enum : unsigned {
    IDS_KEY_DIV_CLIP = 11141,
    IDS_KEY_BKGND_TYPE = 11150,
    IDS_KEY_ISOMETHOD = 11367,
    IDS_KEY_GAUSS = 11368,
    IDS_KEY_ELLIPTIC = 11369,
    IDS_KEY_FLATTOP = 11370,
    IDS_KEY_FLATTOP_THRESHOLD = 11371,
    IDS_KEY_ENERGY = 11372,
    IDS_KEY_PROPAGATION = 11422,
    IDS_KEY_ACQMODE = 11426,
    IDS_KEY_TRGMODE = 11427,
    IDS_KEY_GAUGE = 11437,
    IDS_KEY_GAUGE_M2 = 11438,
};

// The two remembered gauge windows.
struct GaugePreferences {
    bool bGaugeOpen = false;
    bool bGaugeM2Open = false;
};

// Reads every preference but the background type into `data` and `gauges`. A value that
// cannot be used (an enumeration outside its values, a clip level outside 1..999, a threshold
// that is not a finite fraction 0..1) gives its default.
void ReadAnalysisPreferences(CVantrelDocLSData& data, GaugePreferences& gauges);
// The background correction type, read after the beam library is ready.
void ReadBackgroundPreference(CVantrelDocLSData& data);
// Writes them back (all but the clip level, which is only read); false when the store failed.
bool WriteAnalysisPreferences(const CVantrelDocLSData& data, const GaugePreferences& gauges);
// One gauge's flag, written when the user opens or closes it: a document made while this one
// is still open (a data file's) reads what is open now.
bool WriteGaugePreference(bool bPropagation, bool bOpen);

// The leading number of `text` as the C library's atof reads it ("0.25" -> 0.25, "x" -> 0).
double LeadingNumber(const QString& text);
