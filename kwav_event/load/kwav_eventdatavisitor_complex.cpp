/* The visits of the two passes to the data of complex events: parameter
 * names and envelope points stored as indices by chunked files, and the
 * built-in parameters marked by name; see kwav_eventdatavisitor.h. */
#include "load/kwav_eventdatavisitor.h"

#include "impl/kwav_eventenvelope.h"
#include "impl/kwav_eventimpl_complex.h"
#include "impl/kwav_eventparameteri.h"

namespace KWAV
{

KWAV_RESULT RepositoryLookupVisitor::visitParameterDef(EventParameterDef *definition)
{
    if (!definition->nameIsIndex)
        return KWAV_OK;
    KWAV_RESULT result = resolveSlot(mStrings, definition->name.slot());
    /* Whatever the lookup wrote (a name, or null from a pass that only
     * clears) is a pointer from now on. */
    definition->nameIsIndex = false;
    return result;
}

KWAV_RESULT RepositoryLookupVisitor::visitEnvelopeDef(EventEnvelopeDef *definition)
{
    if (!(definition->m_flags2 & ENVELOPEDEF2_POINTS_BY_INDEX) || !definition->m_points)
        return KWAV_OK;
    for (int i = 0; i < definition->m_numpoints; i++)
    {
        KWAV_RESULT result = resolveSlot(mPoints, definition->m_points[i].slot());
        if (result != KWAV_OK)
        {
            /* Slots not yet resolved must never be read as points. */
            for (int k = i; k < definition->m_numpoints; k++)
                definition->m_points[k].set(nullptr);
            return result;
        }
    }
    /* The points this definition reads are checked like those of older
     * files, which come inline. */
    for (int i = 0; i < definition->m_numpoints; i++)
    {
        EventEnvelopePoint *point = definition->getPoint(i);
        KWAV_RESULT result = point ? EventImplComplex::checkPoint(point, "EventSystemI::load") : KWAV_OK;
        if (result != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

KWAV_RESULT PostLoadFixupVisitor::visitParameterDef(EventParameterDef *definition)
{
    definition->flags |= builtInParameterBits(definition->getName());
    return KWAV_OK;
}

} // namespace KWAV
