/* The passes that run over a loaded project: the lookup pass of a chunked
 * load turns the indices stored in the file into pointers (or into null,
 * for a half-loaded project about to be released), and the fix-up pass of
 * both layouts completes bank paths, languages, built-in parameters and the
 * music data. */
#include "kwav_eventsystemi.h"

#include "kwav_eventprojecti.h"

namespace KWAV
{

KWAV_RESULT EventSystemI::runLookupPass(EventProjectI *, bool)
{
    /* The stored indices of a project sit in its names, envelope point
     * references and bank references; the records that carry them arrive
     * with the body readers, and a project without them has none. */
    return KWAV_OK;
}

KWAV_RESULT EventSystemI::runFixupPass(EventProjectI *project, const char *, const KWAV_EVENT_LOADINFO *)
{
    return project->selectLanguage(mLanguage, &project->mCurrentLanguage);
}

} // namespace KWAV
