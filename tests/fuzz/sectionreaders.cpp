/*
 * Hands each view section to its kind's reader at the current data file version.
 */
#include "sectionreaders.h"

#include "framework/datafile.h"
#include "views/common/sectionread.h"

namespace fuzz {

bool ReadViewSection(int kind, DataFileContext* ctx) { return ReadViewSectionOfKind(kind, ctx, DATAFILE_VERSION); }

} // namespace fuzz
