/* EventSystemI: how a host finds and browses what is loaded; see
 * kwav_eventsystemi.h. A name or index that matches nothing below a project
 * answers 89; the project level and the presets answer 37, as hosts written
 * against this interface expect. */
#include "system/kwav_eventsystemi.h"

#include "project/kwav_eventcategoryi.h"
#include "project/kwav_eventgroupi.h"
#include "event/kwav_eventi.h"
#include "project/kwav_eventprojecti.h"
#include "event/kwav_eventqueueentryi.h"
#include "event/kwav_eventqueuei.h"
#include "event/kwav_eventreverbi.h"
#include "event/kwav_reverbdef.h"
#include "kwav.hpp"

#include <string.h>

namespace KWAV
{

/* ---- projects --------------------------------------------------------------- */

EventProjectI *EventSystemI::findProject(const char *name)
{
    // A null name or an uninitialised system reads the same as no match here, so getProject makes
    // both checks itself to give each its own error.
    if (!isInitialised() || !name)
        return nullptr;
    // The list is circular and mProjects is its head, not a project, so the walk ends when it
    // comes back round to the head.
    for (LinkedListNode *n = mProjects.getNext(); n != &mProjects; n = n->getNext())
    {
        EventProjectI *project = EventProjectI::fromNode(n);
        // Projects without a name are passed over. If two names differ only in case, the one
        // nearer the front of the list wins.
        if (project->getName() && !evStrICmp(project->getName(), name))
            return project;
    }
    return nullptr;
}

KWAV_RESULT EventSystemI::getProject(const char *name, EventProject **project)
{
    if (!isInitialised())
        return KWAV_ERR_NOT_INITIALISED;
    if (!name || !project)
        return KWAV_ERR_BAD_ARGUMENT;
    EventProjectI *found = findProject(name);
    // On failure *project keeps whatever the host had in it, whereas getProjectByIndex stores null
    // when the index matches nothing.
    if (!found)
        return KWAV_ERR_BAD_ARGUMENT;
    *project = found;
    return KWAV_OK;
}

KWAV_RESULT EventSystemI::getProjectByIndex(int index, EventProject **project)
{
    if (!isInitialised())
        return KWAV_ERR_NOT_INITIALISED;
    // With no project loaded the call ends here and *project is not written; past this point it is
    // set in either case.
    if (!project || mProjects.isEmpty())
        return KWAV_ERR_BAD_ARGUMENT;
    LinkedListNode *node = mProjects.getNodeByIndex(index);
    *project = node ? EventProjectI::fromNode(node) : nullptr;
    return node ? KWAV_OK : KWAV_ERR_BAD_ARGUMENT;
}

KWAV_RESULT EventSystemI::getNumProjects(int *numprojects)
{
    if (!isInitialised())
        return KWAV_ERR_NOT_INITIALISED;
    if (!numprojects)
        return KWAV_ERR_BAD_ARGUMENT;
    *numprojects = (int)mProjects.count();
    return KWAV_OK;
}

/* The loaded project whose name is exactly the first segment of the path,
 * compared without case; rest receives the path from that first '/' on.
 * False when the path has no '/'. */
static bool splitProjectPath(LinkedListNode *projects, const char *path, EventProjectI **project, const char **rest)
{
    // For "Cars/engine/idle" the slash is at offset 4, so the first four characters are the
    // project name and rest becomes "/engine/idle", with its leading slash.
    const char *slash = strchr(path, '/');
    *project = nullptr;
    *rest = slash;
    if (!slash)
        return false;
    size_t length = (size_t)(slash - path);
    for (LinkedListNode *n = projects->getNext(); n != projects; n = n->getNext())
    {
        EventProjectI *candidate = EventProjectI::fromNode(n);
        if (evNameEqualsSegment(candidate->getName(), path, length))
        {
            *project = candidate;
            break;
        }
    }
    // True says only that the path had a slash. The project may still be null, and the callers
    // have to test for that themselves.
    return true;
}

/* ---- categories ------------------------------------------------------------- */

KWAV_RESULT EventSystemI::getCategory(const char *name, EventCategory **category)
{
    if (!isInitialised())
        return KWAV_ERR_NOT_INITIALISED;
    if (!name || !category)
        return KWAV_ERR_BAD_ARGUMENT;
    // The root answers to "master" in any case before its children are searched, so a child
    // category of that name cannot be reached through this call.
    if (!evStrICmp(name, "master"))
    {
        *category = mMasterCategory->toPublic();
        return KWAV_OK;
    }
    return mMasterCategory->getCategory(name, category);
}

KWAV_RESULT EventSystemI::getCategoryByIndex(int index, EventCategory **category)
{
    if (!isInitialised())
        return KWAV_ERR_NOT_INITIALISED;
    if (!category)
        return KWAV_ERR_BAD_ARGUMENT;
    *category = nullptr;
    // Index -1 stands for the master category itself; every other index is passed on to the master
    // category's own lookup.
    if (index == -1)
    {
        *category = mMasterCategory->toPublic();
        return KWAV_OK;
    }
    return mMasterCategory->getCategoryByIndex(index, category);
}

KWAV_RESULT EventSystemI::getMusicCategory(EventCategory **category)
{
    // The music category pointer is itself the test here, not isInitialised, so the call answers
    // as not initialised for as long as no such category is set.
    if (!mMusicCategory)
        return KWAV_ERR_NOT_INITIALISED;
    if (!category)
        return KWAV_ERR_BAD_ARGUMENT;
    *category = mMusicCategory->toPublic();
    return KWAV_OK;
}

KWAV_RESULT EventSystemI::getNumCategories(int *numcategories)
{
    if (!isInitialised())
        return KWAV_ERR_NOT_INITIALISED;
    return mMasterCategory->getNumCategories(numcategories);
}

/* ---- groups and events ------------------------------------------------------ */

KWAV_RESULT EventSystemI::getGroup(const char *name, bool cacheevents, EventGroup **group)
{
    if (!isInitialised())
        return KWAV_ERR_NOT_INITIALISED;
    if (!name || !group)
        return KWAV_ERR_BAD_ARGUMENT;
    EventProjectI *project = nullptr;
    const char *rest = nullptr;
    // A path without a slash and a path whose project is not loaded get the same answer here;
    // getEvent tells the two apart.
    if (!splitProjectPath(&mProjects, name, &project, &rest) || !project)
        return KWAV_ERR_BAD_ARGUMENT;
    return project->getGroup(rest, cacheevents, group);
}

KWAV_RESULT EventSystemI::getEvent(const char *name, unsigned int mode, Event **event)
{
    if (!isInitialised())
        return KWAV_ERR_NOT_INITIALISED;
    if (!name || !event)
        return KWAV_ERR_BAD_ARGUMENT;
    EventProjectI *project = nullptr;
    const char *rest = nullptr;
    // A path with no slash is a malformed argument, while a well-formed path that names no loaded
    // project is reported below as a missing item.
    if (!splitProjectPath(&mProjects, name, &project, &rest))
        return KWAV_ERR_BAD_ARGUMENT;
    if (!project)
        return KWAV_ERR_NO_SUCH_ITEM;
    return project->getEvent(rest, mode, event);
}

// Last step shared by the lookups by system id and by GUID: it turns the template they found into
// what the host asked for, either a handle on the template or an instance of it.
KWAV_RESULT EventSystemI::handOutEvent(EventI *eventTemplate, unsigned int mode, Event **event)
{
    // In this mode the handle is made for the template directly, so no instance is taken and the
    // template needs no group.
    if (mode & KWAV_EVENT_MODE_TEMPLATE_ONLY)
        return createEventHandle(eventTemplate, event, mode, false);
    // Instances are given out by the group that owns the event, so a template without one cannot
    // be served.
    EventGroupI *group = eventTemplate->getEventGroupI();
    if (!group)
        return KWAV_ERR_INCONSISTENT;
    return group->getEventInstance(eventTemplate, event, mode);
}

KWAV_RESULT EventSystemI::getEventBySystemID(unsigned int systemid, unsigned int mode, Event **event)
{
    if (!isInitialised())
        return KWAV_ERR_NOT_INITIALISED;
    // The id is unsigned, so one comparison covers the whole range: with a table count of 3, ids 0
    // to 2 pass.
    if (!event || systemid >= mEventTableCount)
        return KWAV_ERR_BAD_ARGUMENT;
    /* Ids of unloaded projects stay in the table as holes until a later
     * load reuses them. */
    EventI *eventTemplate = mEventTable[systemid];
    // The reserved value is a marker kept in a slot, not a real event, so it has to be sorted out
    // before the pointer is used.
    if (!eventTemplate || eventTemplate == KWAV_EVENTTABLE_RESERVED)
        return KWAV_ERR_NO_SUCH_ITEM;
    return handOutEvent(eventTemplate, mode, event);
}

KWAV_RESULT EventSystemI::getEventByGUID(const KWAV_GUID *guid, unsigned int mode, Event **event)
{
    if (!guid || !event)
        return KWAV_ERR_BAD_ARGUMENT;
    // The lookup depends on the GUID table alone, so a missing table is what counts as not
    // initialised.
    if (!mGUIDTable)
        return KWAV_ERR_NOT_INITIALISED;
    // The table hands back an untyped pointer. The cast holds only as long as nothing but event
    // templates is entered in it.
    EventI *eventTemplate = (EventI *)mGUIDTable->find(guid);
    if (!eventTemplate)
        return KWAV_ERR_NO_SUCH_ITEM;
    return handOutEvent(eventTemplate, mode, event);
}

// Gives the value of one hexadecimal digit in either case, so 'c' and 'C' are both 12. Anything
// else gives -1, the terminating zero included, which keeps readHex from running past the end of a
// string.
static int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/* Reads count hexadecimal digits; false at the first other character. */
static bool readHex(const char *text, int count, uint32_t *value)
{
    // The digits are gathered in a local, so *value is untouched when a bad character turns up.
    uint32_t v = 0;
    for (int i = 0; i < count; i++)
    {
        int digit = hexDigit(text[i]);
        if (digit < 0)
            return false;
        // Each digit moves the earlier ones up by four bits: "1A" gives 1, then 16 + 10 = 26.
        // Eight digits fill the 32 bits, so count must not be larger than 8.
        v = v << 4 | (uint32_t)digit;
    }
    *value = v;
    return true;
}

KWAV_RESULT EventSystemI::parseGUID(const char *text, KWAV_GUID *guid)
{
    static const size_t GUID_TEXT_LENGTH = 38;
    // strnlen looks at no more than 39 characters, so an overlong text is refused without being
    // read to its end. The exact length also makes all the fixed offsets below valid.
    if (!text || !guid || strnlen(text, GUID_TEXT_LENGTH + 1) != GUID_TEXT_LENGTH)
        return KWAV_ERR_BAD_ARGUMENT;
    if (text[0] != '{' || text[37] != '}')
        return KWAV_ERR_BAD_ARGUMENT;
    uint32_t data1 = 0, data2 = 0, data3 = 0, data4 = 0;
    // The groups start at offsets 1, 10, 15 and 20, and the last twelve digits at 25. Offsets 9,
    // 14, 19 and 24 are the separators and are stepped over.
    if (!readHex(text + 1, 8, &data1) || !readHex(text + 10, 4, &data2) || !readHex(text + 15, 4, &data3) ||
        !readHex(text + 20, 4, &data4))
        return KWAV_ERR_BAD_ARGUMENT;
    uint8_t tail[6];
    for (int i = 0; i < 6; i++)
    {
        uint32_t byte = 0;
        // Two digits make one byte: i = 0 reads offsets 25 and 26, and i = 5 reads 35 and 36, just
        // before the closing brace.
        if (!readHex(text + 25 + 2 * i, 2, &byte))
            return KWAV_ERR_BAD_ARGUMENT;
        tail[i] = (uint8_t)byte;
    }
    // The result is written only after every group has been read, so a text that fails leaves the
    // caller's GUID as it was.
    guid->Data1 = data1;
    guid->Data2 = (uint16_t)data2;
    guid->Data3 = (uint16_t)data3;
    // The fourth group was read as one number but is stored as two bytes in the order of the text,
    // so the high byte goes first: "A1B2" becomes A1, then B2.
    guid->Data4[0] = (uint8_t)(data4 >> 8);
    guid->Data4[1] = (uint8_t)data4;
    memcpy(guid->Data4 + 2, tail, sizeof(tail));
    return KWAV_OK;
}

KWAV_RESULT EventSystemI::getEventByGUIDString(const char *text, unsigned int mode, Event **event)
{
    KWAV_GUID guid;
    KWAV_RESULT result = parseGUID(text, &guid);
    // The local GUID has no value until parsing succeeds, so it must not be used after an error. A
    // null event pointer is caught by getEventByGUID.
    if (result != KWAV_OK)
        return result;
    return getEventByGUID(&guid, mode, event);
}

// Answers with the stored total and not with mEventTableCount, because the table's range also
// takes in the holes left by unloaded projects.
KWAV_RESULT EventSystemI::getNumEvents(int *numevents)
{
    if (!isInitialised())
        return KWAV_ERR_NOT_INITIALISED;
    if (!numevents)
        return KWAV_ERR_BAD_ARGUMENT;
    *numevents = (int)mTotalEventCount;
    return KWAV_OK;
}

/* ---- reverb ------------------------------------------------------------------ */

/* The global reverb belongs to the low-level library; these only pass the
 * call on. */
KWAV_RESULT EventSystemI::setReverbProperties(const KWAV_REVERB_PROPERTIES *properties)
{
    // The low-level system's pointer is the only thing tested in these four calls; its own result
    // goes back to the host unchanged.
    return mSystem ? mSystem->setReverbProperties(properties) : KWAV_ERR_NOT_INITIALISED;
}

KWAV_RESULT EventSystemI::getReverbProperties(KWAV_REVERB_PROPERTIES *properties)
{
    return mSystem ? mSystem->getReverbProperties(properties) : KWAV_ERR_NOT_INITIALISED;
}

KWAV_RESULT EventSystemI::setReverbAmbientProperties(KWAV_REVERB_PROPERTIES *properties)
{
    return mSystem ? mSystem->setReverbAmbientProperties(properties) : KWAV_ERR_NOT_INITIALISED;
}

KWAV_RESULT EventSystemI::getReverbAmbientProperties(KWAV_REVERB_PROPERTIES *properties)
{
    return mSystem ? mSystem->getReverbAmbientProperties(properties) : KWAV_ERR_NOT_INITIALISED;
}

KWAV_RESULT EventSystemI::getReverbPreset(const char *name, KWAV_REVERB_PROPERTIES *properties, int *index)
{
    if (!name || !properties)
        return KWAV_ERR_BAD_ARGUMENT;
    ReverbDef *definition = nullptr;
    int position = 0;
    KWAV_RESULT result = findReverbDef(name, &definition, &position);
    if (result != KWAV_OK)
        return result;
    // The position is optional and is written only once the preset has been found. The properties
    // are copied out, so the host can change its copy without altering the preset.
    if (index)
        *index = position;
    *properties = *definition->getProperties();
    return KWAV_OK;
}

KWAV_RESULT EventSystemI::getReverbPresetByIndex(int index, KWAV_REVERB_PROPERTIES *properties, char **name)
{
    if (!properties)
        return KWAV_ERR_BAD_ARGUMENT;
    ReverbDef *definition = nullptr;
    KWAV_RESULT result = getReverbDefByIndex(index, &definition);
    if (result != KWAV_OK)
        return result;
    *properties = *definition->getProperties();
    // The host receives the definition's own name pointer, not a copy. The const is dropped only
    // to fit the signature, so the text must not be written through it.
    if (name)
        *name = const_cast<char *>(definition->getName());
    return KWAV_OK;
}

KWAV_RESULT EventSystemI::getNumReverbPresets(int *numpresets)
{
    if (!isInitialised())
        return KWAV_ERR_NOT_INITIALISED;
    if (!numpresets)
        return KWAV_ERR_BAD_ARGUMENT;
    *numpresets = (int)mReverbDefs.count();
    return KWAV_OK;
}

KWAV_RESULT EventSystemI::createReverb(EventReverb **reverb)
{
    if (!reverb)
        return KWAV_ERR_BAD_ARGUMENT;
    *reverb = nullptr;
    // A reverb here has two halves: the low-level one that does the work, and the event-side
    // instance that holds it and is what the host sees.
    Reverb *zone = nullptr;
    KWAV_RESULT result = mSystem->createReverb(&zone);
    if (result != KWAV_OK)
        return result;
    EventReverbI *instance = nullptr;
    result = EventReverbI::create(&instance);
    if (result != KWAV_OK)
    {
        // Nothing else refers to the low-level reverb yet, so it would be lost if it were not
        // released here.
        zone->release();
        return result;
    }
    instance->setReverb(zone);
    // Adding before the head of a circular list puts the instance at its end, so the list keeps
    // the order of creation.
    instance->addBefore(&mReverbInstances);
    *reverb = instance->toPublic();
    return KWAV_OK;
}

/* ---- event queues ------------------------------------------------------------ */

KWAV_RESULT EventSystemI::createEventQueue(EventQueue **queue)
{
    if (!isInitialised())
        return KWAV_ERR_NOT_INITIALISED;
    if (!queue)
        return KWAV_ERR_BAD_ARGUMENT;
    *queue = nullptr;
    EventQueueI *created = nullptr;
    KWAV_RESULT result = EventQueueI::create(&created);
    if (result != KWAV_OK)
        return result;
    result = created->init();
    if (result != KWAV_OK)
    {
        // The queue is not in the system's list yet, so releasing it is all the cleanup needed.
        created->release();
        return result;
    }
    // Linked only after init has succeeded, so a queue that failed to start never enters the list.
    created->addBefore(&mEventQueues);
    *queue = created->toPublic();
    return KWAV_OK;
}

KWAV_RESULT EventSystemI::createEventQueueEntry(Event *event, EventQueueEntry **entry)
{
    if (!isInitialised())
        return KWAV_ERR_NOT_INITIALISED;
    if (!entry)
        return KWAV_ERR_BAD_ARGUMENT;
    *entry = nullptr;
    EventI *resolved = nullptr;
    // The host passes a public handle; this checks it and yields the internal event, which is
    // needed for the template test.
    KWAV_RESULT result = validateEvent(event, &resolved);
    if (result != KWAV_OK)
        return result;
    /* A queue entry plays its own instance of an event given as a template. */
    if (!resolved->isTemplate())
        return KWAV_ERR_BAD_ARGUMENT;
    EventQueueEntryI *created = nullptr;
    // The list for loose entries goes into create, which is why no separate linking step follows
    // as it does for queues.
    result = EventQueueEntryI::create(&mLooseQueueEntries, &created);
    if (result != KWAV_OK)
        return result;
    // The entry is given the host's handle, not the resolved event. If it refuses the handle, the
    // entry is released and *entry stays null.
    result = created->setInfoOnlyEvent(event);
    if (result != KWAV_OK)
    {
        created->release();
        return result;
    }
    *entry = created->toPublic();
    return KWAV_OK;
}

/* ---- listeners and user data -------------------------------------------------- */

KWAV_RESULT EventSystemI::set3DNumListeners(int numlisteners)
{
    if (!isInitialised())
        return KWAV_ERR_NOT_INITIALISED;
    return mSystem->set3DNumListeners(numlisteners);
}

KWAV_RESULT EventSystemI::get3DNumListeners(int *numlisteners)
{
    if (!isInitialised())
        return KWAV_ERR_NOT_INITIALISED;
    return mSystem->get3DNumListeners(numlisteners);
}

/* Events that depend on the listener recompute only in frames where some
 * listener really moved; update clears the bit. */
KWAV_RESULT EventSystemI::set3DListenerAttributes(int listener, const KWAV_VECTOR *pos, const KWAV_VECTOR *vel,
                                                  const KWAV_VECTOR *forward, const KWAV_VECTOR *up)
{
    if (!isInitialised())
        return KWAV_ERR_NOT_INITIALISED;
    if (pos)
    {
        // The old position has to be read before the new one is set below, or the two would always
        // compare equal.
        KWAV_VECTOR old = { 0, 0, 0 };
        mSystem->get3DListenerAttributes(listener, &old, nullptr, nullptr, nullptr);
        // The comparison is exact, so even the smallest shift counts as a move. Only the position
        // is looked at: a call that changes just velocity or orientation leaves the bit as it is.
        if (old.x != pos->x || old.y != pos->y || old.z != pos->z)
            mSystemState |= KWAV_SYSSTATE_LISTENER_MOVED;
    }
    return mSystem->set3DListenerAttributes(listener, pos, vel, forward, up);
}

KWAV_RESULT EventSystemI::get3DListenerAttributes(int listener, KWAV_VECTOR *pos, KWAV_VECTOR *vel,
                                                  KWAV_VECTOR *forward, KWAV_VECTOR *up)
{
    if (!isInitialised())
        return KWAV_ERR_NOT_INITIALISED;
    return mSystem->get3DListenerAttributes(listener, pos, vel, forward, up);
}

KWAV_RESULT EventSystemI::setUserData(void *userdata)
{
    // The pointer is stored without being looked at. Neither this call nor its getter asks for an
    // initialised system, so a host may set it beforehand.
    mUserData = userdata;
    return KWAV_OK;
}

KWAV_RESULT EventSystemI::getUserData(void **userdata)
{
    if (!userdata)
        return KWAV_ERR_BAD_ARGUMENT;
    *userdata = mUserData;
    return KWAV_OK;
}

} // namespace KWAV
