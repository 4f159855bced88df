/* EventCategoryI: the tree and its channel groups; see kwav_eventcategoryi.h. */
#include "kwav_eventcategoryi.h"

#include "kwav_eventsystemi.h"
#include "kwav.hpp"

#include <math.h>
#include <new>
#include <string.h>

namespace KWAV
{

// Keeps a tree of categories and a matching tree of channel groups in the core runtime. The
// children of a category sit in a circular list whose head is itself a category object, made when
// the first child is added; loops start after the head and stop on reaching it again. Channel
// groups are created from the parent down, once the event system has its core system, and released
// from the children up. Releasing a category first releases the groups of its whole subtree and
// then frees the nodes. The music group is shared through the event system.
static const char *SOURCE = "kwav_eventcategoryi";

EventCategoryI::EventCategoryI()
{
    init();
}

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
    // The object lives in evAlloc memory, which is why release ends with evFree and not with
    // delete.
    void *memory = evAlloc(sizeof(EventCategoryI), file, line);
    *category = memory ? new (memory) EventCategoryI() : nullptr;
    return memory ? KWAV_OK : KWAV_ERR_OUT_OF_MEMORY;
}

KWAV_RESULT EventCategoryI::setName(const char *name)
{
    // The copy is made before the old name is freed, so running out of memory leaves the old name
    // in place, and a category may be given its own name again.
    char *copy = evStrDup(name, SOURCE, 120);
    if (!copy)
        return KWAV_ERR_OUT_OF_MEMORY;
    if (mName)
        evFree(mName, SOURCE, 132);
    mName = copy;
    return KWAV_OK;
}

EventCategoryI *EventCategoryI::findChild(const char *name) const
{
    if (!mChildHead || !name)
        return nullptr;
    for (LinkedListNode *n = mChildHead->getNext(); n != mChildHead; n = n->getNext())
    {
        EventCategoryI *child = static_cast<EventCategoryI *>(n);
        // The comparison ignores case, and children without a name are passed over.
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
    // Sibling names must differ by more than case: "SFX" is refused beside "sfx". Unnamed children
    // are not checked against each other.
    if (mChildHead && findChild(child->mName))
        return KWAV_ERR_DUPLICATE_NAME;
    if (!mChildHead)
    {
        KWAV_RESULT result = create(SOURCE, 514, &mChildHead);
        if (result != KWAV_OK)
            return result;
    }
    // Inserting before the head appends at the end of the circular list. The index counts from 0,
    // so the third child gets 3 - 1 = 2.
    child->addBefore(mChildHead);
    child->mParent = this;
    child->mIndex = mChildHead->count() - 1;
    return child->inheritMute(mMute);
}

/* A child takes its parent's mute. */
KWAV_RESULT EventCategoryI::inheritMute(bool mute)
{
    mMute = mute;
    return mChannelGroup ? mChannelGroup->setMute(mute) : KWAV_OK;
}

KWAV_RESULT EventCategoryI::createChannelGroups(EventCategoryI *parent)
{
    // A repeated call stops here without visiting the children. Children added after the first
    // call therefore need a call of their own, with this category as the parent.
    if (mChannelGroup)
        return KWAV_OK;
    EventSystemI *es = gEventSystem;
    if (!es || !es->mSystem)
        return KWAV_ERR_NOT_INITIALISED;
    KWAV_RESULT result = KWAV_OK;
    // This comparison is case-sensitive, unlike findChild, so "Music" gets an ordinary group. When
    // the shared group already exists, a further "music" category keeps a null group of its own.
    bool isMusic = mName && !strcmp(mName, "music");
    if (isMusic)
    {
        /* One "music" channel group for the system; the music engine hangs
         * under it. */
        if (!es->mMusicChannelGroup)
        {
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
        // A music parent may hold no group itself, so its children are attached to the shared one.
        ChannelGroup *parentGroup = parentIsMusic ? es->mMusicChannelGroup : parent->mChannelGroup;
        if (parentGroup)
        {
            result = parentGroup->addGroup(mChannelGroup);
            if (result != KWAV_OK)
                return result;
        }
        // Volume and pitch are set only where a parent was passed; a group created without one
        // keeps the settings it was created with.
        result = mChannelGroup->setVolume(mVolume * mVolumeFactor);
        if (result != KWAV_OK)
            return result;
        // One unit of pitch is four octaves: 0 gives a factor of 1, 0.25 gives 2 and -0.5 gives
        // 0.25.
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

KWAV_RESULT EventCategoryI::releaseChannelGroups()
{
    // Children go first, so that their groups are released while the parent's group still exists.
    // A category without a group still has its children visited.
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
    // The shared pointer is cleared before the group goes, so nothing can reach a released group
    // through it and a later createChannelGroups can make a new one.
    if (gEventSystem && gEventSystem->mMusicChannelGroup == mChannelGroup)
        gEventSystem->mMusicChannelGroup = nullptr;
    KWAV_RESULT result = mChannelGroup->release();
    if (result != KWAV_OK)
        return result;
    // Cleared only after success; after a failure the pointer stays and the release can be tried
    // again.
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
    // The list head is a full category object too, so its memory is reported like that of a child;
    // it has no name, group or children to add.
    return mChildHead->getMemoryUsed(tracker);
}

KWAV_RESULT EventCategoryI::getMemoryUsed(MemoryTracker *tracker)
{
    return MemoryTracker_Once(mMemoryCounted, tracker, [this](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

KWAV_RESULT EventCategoryI::release()
{
    // A failure here returns before any node is freed, so the tree itself stays whole.
    KWAV_RESULT result = releaseChannelGroups();
    if (result != KWAV_OK)
        return result;
    if (mChildHead)
    {
        LinkedListNode *n = mChildHead->getNext();
        while (n != mChildHead)
        {
            // The next node must be read first: removeNode points the node at itself, and release
            // then frees it.
            LinkedListNode *next = n->getNext();
            n->removeNode();
            result = static_cast<EventCategoryI *>(n)->release();
            if (result != KWAV_OK)
                return result;
            n = next;
        }
        // The list is empty by now, so releasing the head frees just that one object.
        result = mChildHead->release();
        if (result != KWAV_OK)
            return result;
        mChildHead = nullptr;
    }
    // Takes the category out of its parent's list before its memory goes. For a node already
    // unlinked by the loop above this changes nothing.
    removeNode();
    if (mName)
        evFree(mName, SOURCE, 132);
    evFree(this, SOURCE, 135);
    return KWAV_OK;
}

} // namespace KWAV
