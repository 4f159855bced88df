/* EventI: the name match that path lookups ask of an event; see
 * kwav_eventi.h. The state, the channel group and the reset from the
 * template are in kwav_eventi_play.cpp with the rest of the life cycle. */
#include "event/kwav_eventi.h"

#include "impl/kwav_eventimpl.h"
#include "system/kwav_eventsystemi.h"
#include "kwav.hpp"

namespace KWAV
{

uint32_t EventI::nameHashNoCase(const char *name)
{
    uint32_t hash = 2166136261u;
    for (const unsigned char *c = (const unsigned char *)name; *c; c++)
    {
        unsigned char lower = *c >= 'A' && *c <= 'Z' ? (unsigned char)(*c + ('a' - 'A')) : *c;
        hash = (hash ^ lower) * 16777619u;
    }
    return hash;
}

bool EventI::matchesNameFully(const char *name, uint32_t hash)
{
    if (!mNameHashValid)
    {
        const char *own = getName();
        if (!own)
            return false;
        mNameHash = nameHashNoCase(own);
        mNameHashValid = true;
    }
    if (mNameHash != hash || !name)
        return false;
    const char *own = getName();
    return own && !evStrICmp(own, name);
}

} // namespace KWAV
