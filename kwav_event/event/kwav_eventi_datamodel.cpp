/* EventI: the operations the data model needs of an event (stop
 * bookkeeping, audibility, bank collection, category membership, release);
 * see kwav_eventi.h. */
#include "event/kwav_eventi.h"

#include "banks/kwav_soundbank.h"
#include "project/kwav_eventcategoryi.h"
#include "project/kwav_eventgroupi.h"
#include "impl/kwav_eventimpl.h"
#include "project/kwav_eventprojecti.h"
#include "system/kwav_eventsystemi.h"
#include "project/kwav_projectaccess.h"
#include "system/kwav_simplemempool.h"
#include "kwav.hpp"

namespace KWAV
{

static const char *SOURCE = "kwav_eventi";

KWAV_RESULT EventI::collectSoundBanks()
{
    return mImpl ? mImpl->collectSoundBanks() : KWAV_ERR_INCONSISTENT;
}

bool EventI::hasStreamBankToOpen() const
{
    const EventParentData *r = templateRecord();
    if (!r || !r->soundBanks || !r->streamInstanceCounts)
        return false;
    // The mask has one bit for each of the first 32 banks. With a mask of 5, banks 0 and 2 are
    // open, so a stream bank at index 1 gives true. Stream banks from index 32 on have no bit and
    // count as still to open; the index test also keeps the shift in range.
    uint32_t opened = __atomic_load_n(&mSoundBankLoadedMask, __ATOMIC_ACQUIRE);
    for (uint32_t i = 0; i < r->numSoundBanks; i++)
    {
        SoundBank *bank = r->soundBanks[i];
        if (bank && (bank->loadFlags() & SOUNDBANK_STREAM) && !(i < 32 && (opened >> i & 1u)))
            return true;
    }
    return false;
}

KWAV_RESULT EventI::createStreamInstances(unsigned int mode)
{
    return mImpl ? mImpl->createStreamInstances(mode) : KWAV_ERR_INCONSISTENT;
}

// The category is remembered even when the event has no list node. An existing node leaves its old
// list first, so it is not linked into two at once, and a null category leaves it unlinked.
void EventI::setCategory(EventCategoryI *category)
{
    mCategory = category;
    LinkedListNode *node = getCategoryNode();
    if (!node)
        return;
    node->removeNode();
    node->setData(this);
    if (category)
        node->addBefore(category->getEventHead());
}

/* A piece of a typed pool goes back with the pool; other pieces one by
 * one. */
static void freePiece(EventMemPool *pool, unsigned int type, void *piece, int line)
{
    if (piece && !EventMemPool::supportsType(pool, type))
        poolFree(pool, piece, SOURCE, line);
}

KWAV_RESULT EventI::release(EventMemPool *pool, bool forceStreams, bool freeSelf)
{
    if (mFlags & KWAV_EVENTFLAG_RELEASING)
    {
        evLog(1, KWAV_HERE, "EventI::release", "Warning! Tried to recursively release event.  Returning.\n");
        return KWAV_OK;
    }
    evLog(1, KWAV_HERE, "EventI::release", "[%s]\n", getName() ? getName() : "");
    mFlags |= KWAV_EVENTFLAG_RELEASING;
    /* No host code runs into a half-released event: no stopped callback. */
    stopInternal(true, false);
    KWAV_RESULT result = releaseChannelGroup();
    if (result != KWAV_OK)
    {
        // Clearing the bit lets a later release() try again instead of stopping at the recursion
        // check above.
        mFlags &= ~KWAV_EVENTFLAG_RELEASING;
        return result;
    }
    if ((result = releaseStreamInstances(forceStreams)) != KWAV_OK)
        return result;
    EventMemPool *instancePool = getInstancePool();
    if (mTemplateData && mTemplateData->instances)
    {
        for (uint32_t i = 0; i < mTemplateData->numInstances; i++)
        {
            EventI *instance = mTemplateData->instances[i];
            // The instances outlive this array, so their link to the template is cut. When one is
            // released later, its null parent keeps it from calling removeInstance on a template
            // that is gone.
            if (instance && instance->mInstanceData)
                instance->mInstanceData->parent = nullptr;
            mTemplateData->instances[i] = nullptr;
        }
        evFree(mTemplateData->instances, KWAV_HERE);
        mTemplateData->instances = nullptr;
    }
    result = mImpl ? mImpl->releaseContents(pool) : KWAV_OK;
    if (result != KWAV_OK)
    {
        mFlags &= ~KWAV_EVENTFLAG_RELEASING;
        return result;
    }
    if (mTemplateData)
    {
        mTemplateData->categoryNode.removeNode();
        mTemplateData->categoryNode.setData(this);
    }
    if (mTemplateData)
    {
        if (mTemplateData->soundBanks)
            evFree(mTemplateData->soundBanks, KWAV_HERE);
        mTemplateData->soundBanks = nullptr;
        mTemplateData->numSoundBanks = 0;
        if (mTemplateData->userSoundNames)
            evFree(mTemplateData->userSoundNames, KWAV_HERE);
        mTemplateData->userSoundNames = nullptr;
        // The name and GUID of an event with an instance pool are not freed piece by piece.
        // Otherwise the name goes back through the project, or straight to the pool when the event
        // has no group or project.
        if (mTemplateData->name && !instancePool)
        {
            EventProjectI *project = mGroup ? mGroup->getProject() : nullptr;
            if (project)
                projectFreeString(project, pool, mTemplateData->name, KWAV_HERE);
            else
                poolFree(pool, mTemplateData->name, KWAV_HERE);
        }
        mTemplateData->name = nullptr;
        if (!instancePool)
            freePiece(pool, EVENTDATA_GUID, mTemplateData->guid, 944);
        mTemplateData->guid = nullptr;
        // The table slot is emptied so that systemIndex no longer leads to an event about to be
        // freed.
        if (gEventSystem)
            gEventSystem->setEventTableEntry(gEventSystem->mEventTableCount, mTemplateData->systemIndex, nullptr);
    }
    else if (mInstanceData && mInstanceData->parent)
    {
        mInstanceData->parent->removeInstance(this);
    }
    releaseSideRecords();
    removeNode();
    if (mImpl)
    {
        result = mImpl->release(pool);
        if (result != KWAV_OK)
        {
            mFlags &= ~KWAV_EVENTFLAG_RELEASING;
            return result;
        }
        mImpl = nullptr;
    }
    // With an instance pool the records are left in place, since destroying the pool below
    // disposes of them. Without one, each goes through freePiece and the pointers are cleared
    // while the event itself may live on, as freeSelf can be false.
    if (!instancePool)
    {
        freePiece(pool, EVENTDATA_PARENTDATA, mTemplateData, 960);
        freePiece(pool, EVENTDATA_INSTANCEDATA, mInstanceData, 961);
        mTemplateData = nullptr;
        mInstanceData = nullptr;
    }
    // This has to be the last step: it can free the memory this object occupies, so no member may
    // be touched afterwards.
    if (freeSelf)
    {
        if (instancePool)
            instancePool->destroy();
        else
            freePiece(pool, EVENTDATA_EVENT, this, 968);
    }
    return KWAV_OK;
}

} // namespace KWAV
