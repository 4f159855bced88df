/* EventProjectI: binding an event sound to its sound definition; see
 * kwav_eventprojecti.h. */
#include "project/kwav_eventprojecti.h"

#include "event/kwav_eventi.h"
#include "impl/kwav_eventsound.h"
#include "banks/kwav_sounddef.h"

namespace KWAV
{

// The definition list has to be filled before this runs, since the search only walks what is
// already linked. A sound without an event still binds and returns KWAV_OK; it just has nothing to
// flag.
KWAV_RESULT EventProjectI::bindSoundDef(unsigned int version, EventSound *sound)
{
    if (!sound || !sound->m_def)
        return KWAV_ERR_BAD_ARGUMENT;
    EventSoundDef *def = sound->m_def;
    SoundDef *found = nullptr;
    LinkedListNode *head = getSoundDefHead();
    if (version < 0x270000)
    {
        for (LinkedListNode *n = head->getNext(); !found && def->m_sounddefname && n != head; n = n->getNext())
        {
            SoundDef *candidate = (SoundDef *)n;
            if (candidate->getName() && evStrICmp(candidate->getName(), def->m_sounddefname) == 0)
                found = candidate;
        }
        // The name goes whether or not a match was found, so a second bind of the same old-version
        // sound finds no name and returns KWAV_ERR_BAD_ARGUMENT.
        if (def->m_sounddefname)
            evFree(def->m_sounddefname, KWAV_HERE);
        def->m_sounddefname = nullptr;
    }
    else
    {
        uint32_t index = def->m_sounddef.getIndex();
        LinkedListNode *n = head->getNext();
        // Index 0 is the node after the head; index 2 takes two steps to the third. An index past
        // the end stops at the head and leaves found null.
        for (uint32_t i = 0; n != head && i < index; i++)
            n = n->getNext();
        if (n != head)
            found = (SoundDef *)n;
    }
    if (!found)
        return KWAV_ERR_BAD_ARGUMENT;
    def->m_sounddef.set(found);
    if (sound->needsScheduledStart() && sound->m_event)
        sound->m_event->setFlags(sound->m_event->getFlags() | KWAV_EVENTFLAG_SCHEDULED_STARTS);
    return KWAV_OK;
}

} // namespace KWAV
