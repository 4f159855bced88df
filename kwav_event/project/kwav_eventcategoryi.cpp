/* EventCategoryI: the tree and its channel groups; see kwav_eventcategoryi.h. */
#include "project/kwav_eventcategoryi.h"

#include "project/kwav_duckingcategory.h"

#include "project/kwav_eventgroupi.h"
#include "event/kwav_eventi.h"
#include "event/kwav_eventinstancepool.h"
#include "project/kwav_eventprojecti.h"
#include "system/kwav_eventsystemi.h"
#include "load/kwav_loadinfo.h"
#include "load/kwav_recordreader.h"
#include "kwav.hpp"

#include <math.h>
#include <new>
#include <string.h>

namespace KWAV
{

// Keeps a tree of named categories and mirrors them onto channel groups, so that volume, pitch,
// mute and pause reach the sounds below. Children sit in a circular list behind mChildHead, a
// nameless category made with the first child. load() reads a record and its subcategories
// recursively: ordinary categories append their children, the parentless master merges them by
// name into the tree it already has. Volume changes reach the channel group through
// applyDucking(). Pausing, stopping and playback limits also walk event instances, found through
// the templates in mEvents or the projects' playing lists.
static const char *SOURCE = "kwav_eventcategoryi";

EventCategoryI::EventCategoryI()
{
    init();
}

// Neutral values: both volume factors are 1, a pitch of 0 gives a channel pitch of 2^0 = 1, and a
// mMaxPlaybacks of 0 means no limit to stealForMaxPlaybacks().
void EventCategoryI::init()
{
    mMemoryCounted = false;
    mName = nullptr;
    mIndex = 0;
    mPaused = false;
    mPauseCount = 0;
    mMute = false;
    mVolume = 1.0f;
    mVolumeFactor = 1.0f;
    mPitch = 0.0f;
    mMaxPlaybacks = 0;
    mPlaybackCount = 0;
    mFlags = 0;
    mChannelGroup = nullptr;
    mChildHead = nullptr;
    mParent = nullptr;
    mUserData = nullptr;
}

KWAV_RESULT EventCategoryI::create(const char *file, int line, EventCategoryI **category)
{
    // The object is built in place on evAlloc memory, so it has to end through release(), which
    // hands it to evFree, and not through delete. When the allocation fails, *category is null.
    void *memory = evAlloc(sizeof(EventCategoryI), file, line);
    *category = memory ? new (memory) EventCategoryI() : nullptr;
    return memory ? KWAV_OK : KWAV_ERR_OUT_OF_MEMORY;
}

KWAV_RESULT EventCategoryI::setName(const char *name)
{
    // The copy is made before the old name is freed, so running out of memory leaves the category
    // with the name it had.
    char *copy = evStrDup(name, KWAV_HERE);
    if (!copy)
        return KWAV_ERR_OUT_OF_MEMORY;
    if (mName)
        evFree(mName, SOURCE, 132);
    mName = copy;
    return KWAV_OK;
}

// The comparison ignores case, and children without a name are passed over. The walk starts after
// the head and ends on reaching it again, so the head itself is never returned.
EventCategoryI *EventCategoryI::findChild(const char *name) const
{
    if (!mChildHead || !name)
        return nullptr;
    for (LinkedListNode *n = mChildHead->getNext(); n != mChildHead; n = n->getNext())
    {
        EventCategoryI *child = static_cast<EventCategoryI *>(n);
        if (child->mName && !evStrICmp(child->mName, name))
            return child;
    }
    return nullptr;
}

unsigned int EventCategoryI::getNumChildren() const
{
    return mChildHead ? mChildHead->count() : 0;
}

KWAV_RESULT EventCategoryI::addCategory(EventCategoryI *child)
{
    if (!child)
        return KWAV_ERR_BAD_ARGUMENT;
    // Sibling names must differ by more than case, because findChild() and getCategory() stop at
    // the first match. A nameless child passes this test, since findChild() returns null for a
    // null name.
    if (mChildHead && findChild(child->mName))
        return KWAV_ERR_DUPLICATE_NAME;
    if (!mChildHead)
    {
        KWAV_RESULT result = create(SOURCE, 514, &mChildHead);
        if (result != KWAV_OK)
            return result;
    }
    // In a circular list the place before the head is the end, so children keep the order in which
    // they were added.
    child->addBefore(mChildHead);
    child->mParent = this;
    // Counted after the insertion, so the third child gets index 2. The index is not recomputed
    // when a sibling leaves the list.
    child->mIndex = mChildHead->count() - 1;
    return child->setMute(mMute);
}

KWAV_RESULT EventCategoryI::createChannelGroups(EventCategoryI *parent)
{
    // A category that has its group returns at once, without visiting its children, so a repeated
    // call makes no second group.
    if (mChannelGroup)
        return KWAV_OK;
    EventSystemI *es = gEventSystem;
    if (!es || !es->mSystem)
        return KWAV_ERR_NOT_INITIALISED;
    KWAV_RESULT result = KWAV_OK;
    bool isMusic = mName && !strcmp(mName, "music");
    if (isMusic)
    {
        /* One "music" channel group for the system; the music engine hangs
         * under it. */
        if (!es->mMusicChannelGroup)
        {
            // The comparison with "music" is exact, unlike findChild(). If the system already has
            // its music group, this category keeps a null mChannelGroup, and the linking and
            // mixing steps below are skipped for it.
            result = es->mSystem->createChannelGroup("music", &mChannelGroup);
            if (result != KWAV_OK)
                return result;
            es->mMusicChannelGroup = mChannelGroup;
        }
    }
    else
    {
        result = es->mSystem->createChannelGroup(mName, &mChannelGroup);
        if (result != KWAV_OK)
            return result;
    }
    if (mChannelGroup && parent)
    {
        bool parentIsMusic = parent->mName && !strcmp(parent->mName, "music");
        // A parent named "music" may have no group of its own, as the group is shared, so its
        // children take the system's pointer instead.
        ChannelGroup *parentGroup = parentIsMusic ? es->mMusicChannelGroup : parent->mChannelGroup;
        if (parentGroup)
        {
            result = parentGroup->addGroup(mChannelGroup);
            if (result != KWAV_OK)
                return result;
        }
        // setVolume() and setPitch() only store their values while there is no group, as during
        // loading. The new group therefore has to be given both here.
        result = setVolume(mVolume);
        if (result != KWAV_OK)
            return result;
        result = mChannelGroup->setPitch(powf(2.0f, mPitch * 4.0f));
        if (result != KWAV_OK)
            return result;
    }
    if (mChildHead)
    {
        for (LinkedListNode *n = mChildHead->getNext(); n != mChildHead; n = n->getNext())
        {
            result = static_cast<EventCategoryI *>(n)->createChannelGroups(this);
            if (result != KWAV_OK)
                return result;
        }
    }
    return KWAV_OK;
}

// Works from the leaves up, so that a child's group is gone before the group it hangs under. A
// failure ends the walk; groups already released are null by then, so a later call goes on with
// those that remain.
KWAV_RESULT EventCategoryI::releaseChannelGroups()
{
    if (mChildHead)
    {
        for (LinkedListNode *n = mChildHead->getNext(); n != mChildHead; n = n->getNext())
        {
            KWAV_RESULT result = static_cast<EventCategoryI *>(n)->releaseChannelGroups();
            if (result != KWAV_OK)
                return result;
        }
    }
    if (!mChannelGroup)
        return KWAV_OK;
    // The system's shared pointer is cleared before the group is released, otherwise it would lead
    // to a group that no longer exists. createChannelGroups() then makes a new music group when
    // next needed.
    if (gEventSystem && gEventSystem->mMusicChannelGroup == mChannelGroup)
        gEventSystem->mMusicChannelGroup = nullptr;
    KWAV_RESULT result = mChannelGroup->release();
    if (result != KWAV_OK)
        return result;
    mChannelGroup = nullptr;
    return KWAV_OK;
}

KWAV_RESULT EventCategoryI::getMemoryUsedImpl(MemoryTracker *tracker)
{
    MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_EVENTCATEGORY, sizeof(*this));
    if (mName)
        MemoryTracker::add(tracker, false, KWAV_MEMBITS_STRING, (unsigned int)strlen(mName) + 1);
    if (mChannelGroup)
    {
        KWAV_RESULT result = mChannelGroup->getMemoryUsed(tracker);
        if (result != KWAV_OK)
            return result;
    }
    if (!mChildHead)
        return KWAV_OK;
    for (LinkedListNode *n = mChildHead->getNext(); n != mChildHead; n = n->getNext())
    {
        KWAV_RESULT result = static_cast<EventCategoryI *>(n)->getMemoryUsed(tracker);
        if (result != KWAV_OK)
            return result;
    }
    // The list head is a full category too, so its own memory is reported last. It has no name,
    // group or children, which ends the recursion.
    return mChildHead->getMemoryUsed(tracker);
}

KWAV_RESULT EventCategoryI::getMemoryUsed(MemoryTracker *tracker)
{
    return MemoryTracker_Once(mMemoryCounted, tracker, [this](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

KWAV_RESULT EventCategoryI::release()
{
    // The groups go first, while the tree is still whole. If one cannot be released, the function
    // returns before any category has been freed.
    KWAV_RESULT result = releaseChannelGroups();
    if (result != KWAV_OK)
        return result;
    if (mChildHead)
    {
        LinkedListNode *n = mChildHead->getNext();
        while (n != mChildHead)
        {
            // The successor is read first, because release() frees the node that holds the link.
            LinkedListNode *next = n->getNext();
            n->removeNode();
            result = static_cast<EventCategoryI *>(n)->release();
            if (result != KWAV_OK)
                return result;
            n = next;
        }
        // The head is an empty category by now, so the same release() only has to free its memory.
        result = mChildHead->release();
        if (result != KWAV_OK)
            return result;
        mChildHead = nullptr;
    }
    /* Queues that duck this category outlive it: their records forget it. */
    while (!mDuckingRecords.isEmpty())
        DuckingCategory::fromCategoryNode(mDuckingRecords.getNext())->detachCategory();
    removeNode();
    if (mName)
        evFree(mName, SOURCE, 132);
    // The memory is given back without a destructor call, so the name, children, group and ducking
    // links must all have been dealt with above.
    evFree(this, SOURCE, 135);
    return KWAV_OK;
}

} // namespace KWAV

/* ---- public operations ------------------------------------------------------ */

namespace KWAV
{

KWAV_RESULT EventCategoryI::getInfo(int *index, char **name)
{
    if (index)
        *index = (int)mIndex;
    // The caller gets the category's own buffer, not a copy. It lasts until the category is
    // renamed or released. Either output may be null when it isn't wanted.
    if (name)
        *name = mName;
    return KWAV_OK;
}

// Resolves one path part per call. For "a/b" the slash is at offset 1, so a child of length 1
// matching "a" is sought, and that child is then asked for "b". A path that goes on below a
// category without children gives KWAV_ERR_BAD_ARGUMENT, while an unknown name among existing
// children gives KWAV_ERR_NO_SUCH_ITEM.
KWAV_RESULT EventCategoryI::getCategory(const char *path, EventCategory **category)
{
    if (!path || !category || !mChildHead)
        return KWAV_ERR_BAD_ARGUMENT;
    *category = nullptr;
    const char *slash = strchr(path, '/');
    size_t length = slash ? (size_t)(slash - path) : strlen(path);
    for (LinkedListNode *n = mChildHead->getNext(); n != mChildHead; n = n->getNext())
    {
        EventCategoryI *child = fromNode(n);
        // The lengths must agree as well, since the comparison covers only the path part: without
        // this test the part "gun" would also match a child called "guns".
        if (!child->mName || strlen(child->mName) != length || KWAV_String_CompareNoCaseN(child->mName, path, (int)length))
            continue;
        if (!slash)
        {
            *category = child->toPublic();
            return KWAV_OK;
        }
        return child->getCategory(slash + 1, category);
    }
    return KWAV_ERR_NO_SUCH_ITEM;
}

KWAV_RESULT EventCategoryI::getCategoryByIndex(int index, EventCategory **category)
{
    if (!category || !mChildHead)
        return KWAV_ERR_BAD_ARGUMENT;
    *category = nullptr;
    // A negative index skips the walk and ends as KWAV_ERR_NO_SUCH_ITEM, like one past the last
    // child. The position in the list decides, not the stored mIndex.
    if (index >= 0)
    {
        int i = 0;
        for (LinkedListNode *n = mChildHead->getNext(); n != mChildHead; n = n->getNext(), i++)
        {
            if (i == index)
            {
                *category = fromNode(n)->toPublic();
                return KWAV_OK;
            }
        }
    }
    return KWAV_ERR_NO_SUCH_ITEM;
}

KWAV_RESULT EventCategoryI::getNumCategories(int *count)
{
    if (!count)
        return KWAV_ERR_BAD_ARGUMENT;
    *count = (int)getNumChildren();
    return KWAV_OK;
}

// mEvents links event templates, and the index counts along that list. A negative index or one
// past the end leaves found null, which is reported as a bad argument.
KWAV_RESULT EventCategoryI::getEventByIndex(int index, unsigned int mode, Event **event)
{
    if (!event)
        return KWAV_ERR_BAD_ARGUMENT;
    LinkedListNode *found = nullptr;
    int i = 0;
    for (LinkedListNode *n = mEvents.getNext(); n != &mEvents && index >= 0; n = n->getNext(), i++)
    {
        if (i == index)
        {
            found = n;
            break;
        }
    }
    if (!found)
        return KWAV_ERR_BAD_ARGUMENT;
    EventI *eventTemplate = (EventI *)found->getData();
    if (!eventTemplate)
        return KWAV_ERR_NO_SUCH_ITEM;
    // In this mode the caller gets a handle on the template itself; otherwise the template's group
    // is asked for an instance to play.
    if (mode & KWAV_EVENT_MODE_TEMPLATE_ONLY)
        return gEventSystem ? gEventSystem->createEventHandle(eventTemplate, event, mode, false)
                            : KWAV_ERR_NOT_INITIALISED;
    EventGroupI *group = eventTemplate->getEventGroupI();
    if (!group)
        return KWAV_ERR_BAD_ARGUMENT;
    return group->getEventInstance(eventTemplate, event, mode);
}

KWAV_RESULT EventCategoryI::getNumEvents(int *count)
{
    if (!count)
        return KWAV_ERR_BAD_ARGUMENT;
    *count = (int)mEvents.count();
    return KWAV_OK;
}

// A category at the top has no parent: the result is then null with KWAV_OK.
KWAV_RESULT EventCategoryI::getParentCategory(EventCategory **category)
{
    if (!category)
        return KWAV_ERR_BAD_ARGUMENT;
    *category = mParent ? mParent->toPublic() : nullptr;
    return KWAV_OK;
}

static float clampUnit(float value)
{
    if (value > 1.0f)
        return 1.0f;
    // Written as a negated comparison so that NaN, which fails every comparison, becomes 0 instead
    // of reaching the channel group.
    if (!(value >= 0.0f))
        return 0.0f;
    return value;
}

KWAV_RESULT EventCategoryI::setVolume(float volume)
{
    // Only the category's own volume is stored. Factor and ducking stay separate, so getVolume()
    // returns what was set here, clamped to 0..1, even while the category is ducked.
    mVolume = clampUnit(volume);
    return applyDucking();
}

// The lowest level wins and levels are not multiplied: records at 0.5 and 0.3 give 0.3. Idle
// records don't count, and with none active the result is 1, which leaves the volume as it is.
float EventCategoryI::getDuckLevel() const
{
    float level = 1.0f;
    for (LinkedListNode *n = mDuckingRecords.getNext(); n != &mDuckingRecords; n = n->getNext())
    {
        const DuckingCategory *record = DuckingCategory::fromCategoryNode(n);
        if (record->holdsCategory() && record->getLevel() < level)
            level = record->getLevel();
    }
    return level;
}

KWAV_RESULT EventCategoryI::applyDucking()
{
    return mChannelGroup ? mChannelGroup->setVolume(mVolume * mVolumeFactor * getDuckLevel()) : KWAV_OK;
}

KWAV_RESULT EventCategoryI::getVolume(float *volume)
{
    if (!volume)
        return KWAV_ERR_BAD_ARGUMENT;
    *volume = mVolume;
    return KWAV_OK;
}

KWAV_RESULT EventCategoryI::setVolumeFactor(float factor)
{
    mVolumeFactor = clampUnit(factor);
    return setVolume(mVolume);
}

KWAV_RESULT EventCategoryI::getVolumeFactor(float *factor)
{
    if (!factor)
        return KWAV_ERR_BAD_ARGUMENT;
    *factor = mVolumeFactor;
    return KWAV_OK;
}

// How many of each unit make up a stored pitch of 1, which spans four octaves: 4 octaves, 24 whole
// tones or 48 semitones. Other units are taken as the stored scale itself.
static float pitchUnitScale(KWAV_EVENT_PITCHUNITS units)
{
    switch (units)
    {
    case KWAV_EVENT_PITCHUNITS_OCTAVES:
        return 4.0f;
    case KWAV_EVENT_PITCHUNITS_SEMITONES:
        return 48.0f;
    case KWAV_EVENT_PITCHUNITS_TONES:
        return 24.0f;
    default:
        return 1.0f;
    }
}

KWAV_RESULT EventCategoryI::setPitch(float pitch, KWAV_EVENT_PITCHUNITS units)
{
    // For 12 semitones this stores 12 / 48 = 0.25; the group then gets 2^(0.25 * 4) = 2, one
    // octave up. Keeping one scale lets getPitch() answer in a different unit from the one used to
    // set it.
    mPitch = pitch / pitchUnitScale(units);
    return mChannelGroup ? mChannelGroup->setPitch(powf(2.0f, mPitch * 4.0f)) : KWAV_OK;
}

KWAV_RESULT EventCategoryI::getPitch(float *pitch, KWAV_EVENT_PITCHUNITS units)
{
    if (!pitch)
        return KWAV_ERR_BAD_ARGUMENT;
    *pitch = mPitch * pitchUnitScale(units);
    return KWAV_OK;
}

/* Calls f on every instance of the category's templates: the instances of a
 * template's own array, and for pooled simple events the instances of the
 * project's pool that are handed out for that template. */
template <class F> KWAV_RESULT EventCategoryI::forEachInstance(F f, bool stopOnPooledFailureOnly)
{
    for (LinkedListNode *n = mEvents.getNext(); n != &mEvents; n = n->getNext())
    {
        EventI *t = (EventI *)n->getData();
        if (!t)
            continue;
        // Events that are not pooled own their instances. Empty slots are skipped, and a template
        // without an array passes straight through the loop.
        if (!(t->getDefinitionFlags() & KWAV_EVENTDEF_POOLED))
        {
            EventI **instances = t->getInstances();
            for (uint32_t i = 0; instances && i < t->getNumInstances(); i++)
            {
                if (!instances[i])
                    continue;
                KWAV_RESULT result = f(instances[i]);
                // With stopOnPooledFailureOnly set, a failure here is dropped and the next
                // instance is still visited.
                if (result != KWAV_OK && !stopOnPooledFailureOnly)
                    return result;
            }
            continue;
        }
        EventGroupI *group = t->getEventGroupI();
        EventProjectI *project = group ? group->getProject() : nullptr;
        EventInstancePool *pool = project ? project->getInstancePool() : nullptr;
        if (!pool || !pool->getInstances())
            continue;
        for (uint32_t i = 0; i < pool->getNumInstances(); i++)
        {
            EventI *instance = pool->getInstances()[i];
            // The pool belongs to the whole project, so it also holds free instances and those
            // lent to other templates. Both have to be filtered out, or f would act on events of
            // other categories.
            if (!instance || !(instance->getDefinitionFlags() & KWAV_EVENTDEF_POOL_IN_USE) ||
                instance->getTemplate() != t)
                continue;
            KWAV_RESULT result = f(instance);
            if (result != KWAV_OK)
                return result;
        }
    }
    return KWAV_OK;
}

// mPaused records only what was asked of this category. Pauses inherited from ancestors show in
// mPauseCount alone, so getPaused() can be false while a parent is paused.
KWAV_RESULT EventCategoryI::setPaused(bool paused)
{
    if (mChannelGroup)
        mChannelGroup->setPaused(paused);
    mPaused = paused;
    return setPausedInternal(paused);
}

KWAV_RESULT EventCategoryI::setPausedInternal(bool paused)
{
    uint32_t before = mPauseCount;
    /* A resume at a count of 0 leaves it at 0: the count says how many
     * pauses of this category and its ancestors are in force. */
    if (paused)
        mPauseCount++;
    else if (mPauseCount)
        mPauseCount--;
    // The children are visited before the early return below, because their counts must follow
    // each pause and resume even when this category's instances need no work.
    if (mChildHead)
    {
        for (LinkedListNode *n = mChildHead->getNext(); n != mChildHead; n = n->getNext())
        {
            KWAV_RESULT result = fromNode(n)->setPausedInternal(paused);
            if (result != KWAV_OK)
                return result;
        }
    }
    // The pause that finds a count of 0 banks the play positions. A further pause, say from 1 to
    // 2, ends here so that they are not banked again, and so does a resume with no pause in force.
    if (paused ? before != 0 : before == 0)
        return KWAV_OK;
    return forEachInstance(
        [paused](EventI *instance) -> KWAV_RESULT {
            if (paused)
                return instance->bankPlayPosition();
            // On a resume each instance's last clock is set to the current DSP time. If the clock
            // cannot be read, the old value stays and the walk ends with the error.
            uint64_t clock = 0;
            KWAV_RESULT result = instance->getDSPClockMs(&clock);
            if (result == KWAV_OK)
                instance->setLastClock(clock);
            return result;
        },
        false);
}

KWAV_RESULT EventCategoryI::getPaused(bool *paused)
{
    if (!paused)
        return KWAV_ERR_BAD_ARGUMENT;
    *paused = mPaused;
    return KWAV_OK;
}

KWAV_RESULT EventCategoryI::setMute(bool mute)
{
    if (mChannelGroup)
        mChannelGroup->setMute(mute);
    // The flag is kept even without a channel group, and addCategory() hands it on to a child that
    // joins.
    mMute = mute;
    return KWAV_OK;
}

KWAV_RESULT EventCategoryI::getMute(bool *mute)
{
    if (!mute)
        return KWAV_ERR_BAD_ARGUMENT;
    *mute = mMute;
    return KWAV_OK;
}

// Subcategories are stopped first. A failure in one of them ends the call before this category's
// own instances are reached.
KWAV_RESULT EventCategoryI::stopAllEvents()
{
    if (mChildHead)
    {
        for (LinkedListNode *n = mChildHead->getNext(); n != mChildHead; n = n->getNext())
        {
            KWAV_RESULT result = fromNode(n)->stopAllEvents();
            if (result != KWAV_OK)
                return result;
        }
    }
    /* A failing table instance does not end the walk; a failing pooled
     * instance does. */
    return forEachInstance([](EventI *instance) { return instance->stop(false); }, true);
}

// The result can be null with KWAV_OK: before createChannelGroups() has run, or for a "music"
// category that found the system's group already made.
KWAV_RESULT EventCategoryI::getChannelGroup(ChannelGroup **channelgroup)
{
    if (!channelgroup)
        return KWAV_ERR_BAD_ARGUMENT;
    *channelgroup = mChannelGroup;
    return KWAV_OK;
}

KWAV_RESULT EventCategoryI::setUserData(void *userdata)
{
    mUserData = userdata;
    return KWAV_OK;
}

KWAV_RESULT EventCategoryI::getUserData(void **userdata)
{
    if (!userdata)
        return KWAV_ERR_BAD_ARGUMENT;
    *userdata = mUserData;
    return KWAV_OK;
}

KWAV_RESULT EventCategoryI::getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits,
                                          unsigned int *memoryused, KWAV_MEMORY_USAGE_DETAILS *details)
{
    return evReportMemory(this, memorybits, event_memorybits, memoryused, details);
}

/* ---- max playbacks ---------------------------------------------------------- */

KWAV_RESULT EventCategoryI::chooseMaxPlaybacksVictim(EventI *newEvent, EventI **victim)
{
    *victim = nullptr;
    // A null victim with KWAV_OK is a valid answer: stealForMaxPlaybacks() turns it into a refusal
    // of the new event.
    uint32_t code = getBehaviour();
    if (code == CATEGORY_REFUSE)
        return KWAV_OK;
    uint32_t newest = 0, oldest = 0xFFFFFFFFu;
    float lowest = 9999999.0f;
    if (code == CATEGORY_STOP_QUIETEST_OR_REFUSE)
    {
        // Starting from the new event's own audibility means only quieter instances can be chosen.
        // If the new event has 0.5 and those playing have 0.6 and 0.7, no victim is found and the
        // new one is refused; one playing at 0.4 would be stopped.
        KWAV_RESULT result = newEvent->getAudibility(&lowest);
        if (result != KWAV_OK)
            return result;
    }
    EventSystemI *es = gEventSystem;
    if (!es)
        return KWAV_OK;
    // Events of several projects can share a category, so the playing list of each project is
    // searched.
    for (LinkedListNode *p = es->mProjects.getNext(); p != &es->mProjects; p = p->getNext())
    {
        LinkedListNode *head = static_cast<EventProjectI *>(p)->getPlayingHead();
        for (LinkedListNode *node = head->getNext(); node != head; node = node->getNext())
        {
            EventI *instance = (EventI *)node->getData();
            // Only events directly in this category are candidates; those in its subcategories are
            // not.
            if (!instance || instance->getEventCategoryI() != this)
                continue;
            // Start times are compared by the upper 32 bits of the 64-bit start clock. On a tie
            // the instance met first stays the choice, as the comparisons below are strict.
            uint32_t startMs = (uint32_t)(instance->getStartClock() >> 32);
            if (code == CATEGORY_STOP_NEWEST)
            {
                if (startMs > newest)
                {
                    newest = startMs;
                    *victim = instance;
                }
            }
            else if (code == CATEGORY_STOP_QUIETEST || code == CATEGORY_STOP_QUIETEST_OR_REFUSE)
            {
                float audibility = 0;
                KWAV_RESULT result = instance->getChannelAudibility(&audibility);
                if (result != KWAV_OK)
                    return result;
                if (audibility < lowest)
                {
                    lowest = audibility;
                    *victim = instance;
                }
            }
            else if (startMs < oldest)
            {
                // Codes not handled above end here, so stopping the oldest instance is the
                // default.
                oldest = startMs;
                *victim = instance;
            }
        }
    }
    return KWAV_OK;
}

KWAV_RESULT EventCategoryI::stealForMaxPlaybacks(EventI *newEvent)
{
    // A limit of 0 means unlimited. With a limit of 3, a count of 2 lets the new event through,
    // while a count of 3 needs a victim first.
    if (!mMaxPlaybacks || mPlaybackCount < mMaxPlaybacks)
        return KWAV_OK;
    if (!newEvent)
        return KWAV_ERR_BAD_ARGUMENT;
    EventI *victim = nullptr;
    KWAV_RESULT result = chooseMaxPlaybacksVictim(newEvent, &victim);
    if (result != KWAV_OK)
        return result;
    if (!victim)
        return KWAV_ERR_MAXPLAYBACKS_REFUSED;
    // One instance is stopped per call, making room for one new event. mPlaybackCount is not
    // changed here.
    return victim->stop(true);
}

/* ---- the category record -------------------------------------------------- */

KWAV_RESULT EventCategoryI::readRecordFields(File *file, unsigned int version, bool applyMixing, bool isMaster,
                                             uint32_t *subcount)
{
    static const char *LOADFN = "EventCategoryI::load";
    uint32_t length = 0;
    KWAV_RESULT result = file->readU32(&length);
    if (result != KWAV_OK)
        return result;
    if (isMaster)
    {
        // The master keeps its own name, so the one in the file is skipped. The length is checked
        // first, as it comes from the file and decides how far to move.
        result = recordCheckCount(file, length, 1, LOADFN);
        if (result == KWAV_OK)
            result = recordSkip(file, length);
    }
    else
    {
        char *name = nullptr;
        result = recordReadName(file, length, nullptr, &name, LOADFN);
        if (result == KWAV_OK)
        {
            // The old name is freed only once the new one has been read, so a failed read leaves
            // the category named.
            if (mName)
                evFree(mName, SOURCE, 132);
            mName = name;
        }
    }
    if (result != KWAV_OK)
        return result;
    float volume = 0, pitch = 0;
    result = recordReadFloat(file, &volume);
    if (result == KWAV_OK)
        result = recordReadFloat(file, &pitch);
    if (result != KWAV_OK)
        return result;
    // Volume and pitch are read in any case to keep the file position right, but the master, which
    // projects share, takes them only when the load asks for mixing to be applied.
    if (!isMaster || applyMixing)
    {
        result = setVolume(volume);
        if (result == KWAV_OK)
            result = setPitch(pitch, KWAV_EVENT_PITCHUNITS_RAW);
        if (result != KWAV_OK)
            return result;
    }
    // Records of lower versions lack these two fields, so the limit and behaviour stay as they
    // were and the subcategory count follows directly.
    if (version >= 0x290000)
    {
        uint32_t code = 0;
        result = file->readU32(&mMaxPlaybacks);
        if (result == KWAV_OK)
            result = file->readU32(&code);
        if (result != KWAV_OK)
            return result;
        /* The code replaces the previous one: the master category outlives
         * every project, and accumulating the codes of several files would
         * give a behaviour none of them asked for. */
        if (code >= 1 && code <= 4)
            mFlags = (mFlags & ~7u) | code;
    }
    return file->readU32(subcount);
}

KWAV_RESULT EventCategoryI::load(File *file, unsigned int version, const KWAV_EVENT_LOADINFO *info,
                                 EventCategoryI *parent, const char *parentPath, int depth)
{
    (void)parentPath;
    if (!file)
        return KWAV_ERR_BAD_ARGUMENT;
    // The nesting comes from the file and each level is one more recursive call, so the limit
    // keeps a damaged file from exhausting the stack.
    if (depth > RECORD_MAX_DEPTH)
    {
        evLog(2, KWAV_HERE, "EventCategoryI::load", "categories nested deeper than %d\n", RECORD_MAX_DEPTH);
        return KWAV_ERR_BAD_DATA;
    }
    bool applyMixing = loadInfoU32(info, LOADINFO_APPLYMIXING) != 0;
    uint32_t subcount = 0;
    // A null parent marks the master category, here and in the branches below.
    KWAV_RESULT result = readRecordFields(file, version, applyMixing, parent == nullptr, &subcount);
    if (result != KWAV_OK)
        return result;
    /* Every subcategory takes at least its fixed fields. */
    result = recordCheckCount(file, subcount, 16, "EventCategoryI::load");
    if (result != KWAV_OK)
        return result;
    if (parent)
    {
        // The group has to exist before the children are loaded, because each child hangs its own
        // group under it.
        result = createChannelGroups(parent);
        if (result != KWAV_OK)
            return result;
    }
    EventSystemI *es = gEventSystem;
    // The first category named exactly "music" is remembered for the system; later ones leave that
    // choice alone.
    if (es && !es->mMusicCategory && mName && !strcmp(mName, "music"))
        es->mMusicCategory = this;
    for (uint32_t i = 0; i < subcount; i++)
    {
        EventCategoryI *child = nullptr;
        result = create(SOURCE, 283, &child);
        if (result != KWAV_OK)
            return result;
        result = child->load(file, version, info, this, nullptr, depth + 1);
        // An ordinary category was created for this load, so its children are simply appended, and
        // a repeated name is an error. The master may already hold categories from an earlier
        // load, so its children are merged by name.
        if (result == KWAV_OK)
            result = parent ? addCategory(child) : mergeCategory(child, applyMixing);
        // If the master already had a category of that name, the loaded child was only a carrier
        // for its values and is still in no list, so it is released here. A child taken into the
        // tree stays. After an error the child is released too, and the first error is the one
        // returned.
        if (result == KWAV_OK && !parent && child->isEmpty())
            result = child->release();
        else if (result != KWAV_OK)
            child->release();
        if (result != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

// Brings a loaded category into this one's children. If "sfx" with "guns" exists and the file has
// "sfx" with "guns" and "steps", then "steps" moves into the existing "sfx", while the existing
// "guns" stays and takes the file's volume and pitch only with applyMixing.
KWAV_RESULT EventCategoryI::mergeCategory(EventCategoryI *category, bool applyMixing)
{
    if (!category)
        return KWAV_ERR_BAD_ARGUMENT;
    EventCategoryI *found = findChild(category->mName);
    if (!found)
    {
        // The groups made during loading may hang under the group of a temporary parent that is
        // about to go. They are released here and made again under this category once it is
        // linked.
        KWAV_RESULT result = category->releaseChannelGroups();
        if (result != KWAV_OK)
            return result;
        // The node must leave the temporary parent's list before addCategory() links it into this
        // one.
        category->removeNode();
        result = addCategory(category);
        if (result != KWAV_OK)
            return result;
        return category->createChannelGroups(this);
    }
    if (applyMixing)
    {
        KWAV_RESULT result = found->setVolume(category->mVolume);
        if (result == KWAV_OK)
            result = found->setPitch(category->mPitch, KWAV_EVENT_PITCHUNITS_RAW);
        if (result != KWAV_OK)
            return result;
    }
    if (!category->mChildHead)
        return KWAV_OK;
    LinkedListNode *n = category->mChildHead->getNext();
    while (n != category->mChildHead)
    {
        // The merge may move n into another list, after which its next link would lead through
        // that list instead.
        LinkedListNode *next = n->getNext();
        KWAV_RESULT result = found->mergeCategory(fromNode(n), applyMixing);
        if (result != KWAV_OK)
            return result;
        n = next;
    }
    return KWAV_OK;
}

KWAV_RESULT EventCategoryI::copyFrom(const EventCategoryI *source)
{
    if (!source)
        return KWAV_ERR_BAD_ARGUMENT;
    char *name = nullptr;
    if (source->mName)
    {
        // The name is copied before anything changes, so a failed allocation leaves this category
        // as it was.
        name = evStrDup(source->mName, KWAV_HERE);
        if (!name)
            return KWAV_ERR_OUT_OF_MEMORY;
    }
    if (mName)
        evFree(mName, SOURCE, 132);
    mName = name;
    mPaused = source->mPaused;
    mMute = source->mMute;
    mVolume = source->mVolume;
    mVolumeFactor = source->mVolumeFactor;
    mPitch = source->mPitch;
    mMaxPlaybacks = source->mMaxPlaybacks;
    mFlags = source->mFlags;
    // Only the pointer is taken over: the copy knows its parent but is not linked among that
    // parent's children.
    mParent = source->mParent;
    mIndex = 0;
    mPlaybackCount = 0;
    // Group and children are not shared with the source. The old pointers are overwritten without
    // a release, so this category must hold neither when it is called.
    mChannelGroup = nullptr;
    mChildHead = nullptr;
    mEvents.initNode();
    return KWAV_OK;
}

} // namespace KWAV
