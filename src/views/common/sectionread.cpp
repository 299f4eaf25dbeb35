/*
 * Reads one saved view section per window kind into throwaway records, so that a data file can be
 * checked section by section before any window exists. ReadViewSectionOfKind hands each known kind
 * to its own reader, seeded with default records. Took turns that reader's optional result into a
 * success flag and the base record as read. ProgramDataFileChecks pairs this reading with the
 * document's section check in the form the main frame takes.
 */
#include "views/common/sectionread.h"

#include "document/vantreldoc.h"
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

namespace {

// The reader's base record to `out`, when both are there.
template <class Section>
bool Took(const std::optional<Section>& read, CZelkViewData* out) {
    // An empty result means the section was missing or failed its checks, and `out` is then left
    // untouched.
    if (!read) return false;
    if (out) *out = read->base;
    return true;
}

} // namespace

bool ReadViewSectionOfKind(int kind, DataFileContext* ctx, std::uint32_t fileVersion, CZelkViewData* base) {
    // Every reader starts from a default base record, so the check never depends on the state of
    // an open window.
    const CZelkViewData start;
    switch (kind) {
    case WK_RUDUROVFILE: return Took(ReadProfileSection(ctx, {start, CProfileData()}), base);
    case WK_EDITNOTE: return Took(ReadNoteSection(ctx, start), base);
    case WK_LIVE: return Took(ReadLiveSection(ctx, {start, CLiveViewData()}), base);
    case WK_GRAPHSTAT: return Took(ReadTimeStatSection(ctx, start, CTimeStatData()), base);
    case WK_TARGET: return Took(ReadTargetSection(ctx, start, CTargetData()), base);
    case WK_M2: return Took(ReadM2Section(ctx, {start, CM2Data()}), base);
    case WK_SUMMARYGRAPH: return Took(ReadSummaryGraphSection(ctx, {start, CSummaryGraphData()}), base);
    case WK_BEAMDATA:
        // A beam statistics window reads a file of an unknown version as one of this program's.
        return Took(ReadBeamDataSection(ctx, start, CBeamDataData(), fileVersion ? fileVersion : DATAFILE_VERSION),
                    base);
    case WK_OI3DMODEL: return Took(Read3dSection(ctx, {start, C3dData()}), base);
    // Kinds without a reader of their own have only their view base block read.
    default: {
        CZelkViewData read;
        if (!ReadViewBase(ctx, start, &read)) return false;
        if (base) *base = read;
        return true;
    }
    }
}

CZelkFrame::DataFileChecks ProgramDataFileChecks() {
    // The lambda drops the base record, because the frame only needs to know whether each section
    // reads.
    return {&CVantrelDoc::CheckSection, [](int kind, DataFileContext* ctx, std::uint32_t fileVersion) {
                return ReadViewSectionOfKind(kind, ctx, fileVersion);
            }};
}
