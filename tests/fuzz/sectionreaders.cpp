#include "sectionreaders.h"

#include "framework/datafile.h"
#include "framework/windowkinds.h"
#include "framework/zelkview.h"
#include "views/beamstats/beamdataview.h"
#include "views/kfactor/m2view.h"
#include "views/live/liveview.h"
#include "views/notes/noteview.h"
#include "views/profile/profileview.h"
#include "views/summary/summarygraph.h"
#include "views/target/targetview.h"
#include "views/timestat/timestatview.h"
#include "views/view3d/view3d.h"

namespace fuzz {

bool ReadViewSection(int kind, DataFileContext* ctx) {
    const CZelkViewData base;
    switch (kind) {
    case WK_RUDUROVFILE: return ReadProfileSection(ctx, {base, CProfileData()}).has_value();
    case WK_EDITNOTE: return ReadNoteSection(ctx, base).has_value();
    case WK_LIVE: return ReadLiveSection(ctx, {base, CLiveViewData()}).has_value();
    case WK_GRAPHSTAT: return ReadTimeStatSection(ctx, base, CTimeStatData()).has_value();
    case WK_TARGET: return ReadTargetSection(ctx, base, CTargetData()).has_value();
    case WK_M2: return ReadM2Section(ctx, {base, CM2Data()}).has_value();
    case WK_SUMMARYGRAPH: return ReadSummaryGraphSection(ctx, {base, CSummaryGraphData()}).has_value();
    case WK_BEAMDATA: return ReadBeamDataSection(ctx, base, CBeamDataData(), DATAFILE_VERSION).has_value();
    case WK_OI3DMODEL: return Read3dSection(ctx, {base, C3dData()}).has_value();
    default: {
        CZelkViewData read;
        return ReadViewBase(ctx, base, &read);
    }
    }
}

} // namespace fuzz
