// The project's instance pool: hand-out order, hand-back, pooled handles,
// a pooled event playing and released through its handle, a pool that
// fails half way, and records that must not pass from one owner to the next.
#include "play_fixture.h"
#include "kwavlo_analysis.h"

#include <new>

using namespace KWAV;
using namespace PlayTest;

namespace
{

// Drives the instance pool both directly and through event handles, and checks slots, serials,
// callbacks, rendered sound and memory in use. Most of the tests build a pooled template through
// the fixture, take instances with pooledInstance() and give them back by freeInstance() or by
// releasing the handle. The failure test instead builds bare pools and makes their allocations
// fail one after another. The in-use flag and the serial of an instance carry its ownership, so
// they are what the tests look at after a hand-back.
class Pool : public PlayFixture
{
};

uint32_t slotOf(EventInstancePool *pool, EventI *event)
{
    // Starts outside the slots of the small pools used here, so a lookup that writes nothing
    // cannot look like slot 0.
    uint32_t slot = 99;
    EXPECT_EQ(pool->getInstanceIndex(event, &slot), KWAV_OK);
    return slot;
}

} // namespace

TEST_F(Pool, HandsOutInCyclicOrderAndRefusesHandedBackHandles)
{
    makePooledTemplate(3);
    EventInstancePool *pool = project.getInstancePool();
    ASSERT_EQ(pool->getNumInstances(), 3u);
    EXPECT_EQ(tmpl->getInstances(), nullptr) << "a pooled template owns no instance array";
    Event *h[3] = {};
    EventI *e[3] = {};
    for (int i = 0; i < 3; i++)
    {
        e[i] = pooledInstance(&h[i]);
        ASSERT_NE(e[i], nullptr);
        EXPECT_EQ(slotOf(pool, e[i]), (uint32_t)i);
        EXPECT_TRUE(EventHandle::isPooled((uint32_t)(uintptr_t)h[i]));
    }
    uint32_t inUse = 0;
    // The instance passed in only leads to its template: the count covers all three instances, not
    // just this one.
    EXPECT_EQ(pool->countInstancesInUse(e[0], &inUse), KWAV_OK);
    EXPECT_EQ(inUse, 3u);
    EXPECT_EQ(pool->freeInstance(e[1], false), KWAV_OK);
    EventI *resolved = nullptr;
    EXPECT_EQ(EventSystemI::validateEvent(h[1], &resolved), KWAV_ERR_BAD_HANDLE) << "its serial moved on";
    uint32_t serial = e[1]->getSerial();
    // The serial moves only when an owned instance comes back, so a repeated return leaves it as
    // it was.
    EXPECT_EQ(pool->freeInstance(e[1], false), KWAV_OK) << "handing back a free instance changes nothing";
    EXPECT_EQ(e[1]->getSerial(), serial);
    // The last hand-out was slot 2, so the scan wraps to slot 0, finds it in use and takes slot 1,
    // the only free one.
    EventI *again = pooledInstance();
    EXPECT_EQ(again, e[1]) << "the scan starts after the last hand-out and wraps";
    EventI *none = nullptr;
    // Valid indices run from 0 to 2, so 3 is the first one out of range.
    EXPECT_EQ(pool->getInstance(3, &none), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(pool->freeInstance(tmpl, false), KWAV_OK) << "a template hands back all of its instances";
    EXPECT_EQ(pool->countInstancesInUse(tmpl, &inUse), KWAV_OK);
    EXPECT_EQ(inUse, 0u);
}

TEST_F(Pool, APooledEventPlaysAndIsReleasedThroughItsHandle)
{
    makePooledTemplate(2);
    Event *h = nullptr;
    EventI *e = pooledInstance(&h);
    ASSERT_NE(e, nullptr);
    listen(e);
    ASSERT_EQ(h->start(), KWAV_OK);
    run(3);
    // Drops the output of the first updates, so level and pitch are measured on a tone that is
    // already running.
    clearOutput();
    run(10);
    std::vector<float> out = left();
    EXPECT_GT(KWAVTest::rms(out, 0, out.size()), 0.1);
    EXPECT_NEAR(KWAVTest::zeroCrossingFrequency(out, RATE, 0, out.size()), 440.0, 2.0);
    // Forgets the callbacks of the start, so the list compared below holds only those caused by
    // the release.
    heard.clear();
    ASSERT_EQ(h->release(), KWAV_OK);
    EXPECT_EQ(heardTypes(), (std::vector<int>{ 4, 2 })) << "handing back stops the event";
    EXPECT_FALSE(e->getDefinitionFlags() & KWAV_EVENTDEF_POOL_IN_USE);
    EXPECT_EQ(h->start(), KWAV_ERR_BAD_HANDLE);
    clearOutput();
    run(3);
    out = left();
    // The first block after the release is left out of the silence check.
    EXPECT_LT(KWAVTest::peak(out, BLOCK, out.size() - BLOCK), 1e-6f);
}

TEST_F(Pool, ReleasingAPooledEventInsideItsOwnCallbackIsRefused)
{
    makePooledTemplate(1);
    Event *h = nullptr;
    EventI *e = pooledInstance(&h);
    listen(e);
    // Preset to a value the test does not expect, so it also fails if the callback never runs.
    KWAV_RESULT inside = KWAV_OK;
    reactTo = KWAV_EVENT_CALLBACKTYPE_SOUND_STARTED;
    reaction = [&](EventI *) { inside = h->release(); };
    ASSERT_EQ(h->start(), KWAV_OK);
    EXPECT_EQ(inside, KWAV_ERR_LIMIT_REACHED);
    // The refused release changed nothing: the instance still belongs to its owner and the handle
    // can release it later.
    EXPECT_TRUE(e->getDefinitionFlags() & KWAV_EVENTDEF_POOL_IN_USE);
    EXPECT_EQ(h->release(), KWAV_OK) << "outside the callback it goes";
}

TEST_F(Pool, APoolThatFailsHalfWayHoldsOnlyWholeInstancesAndReleasesCleanly)
{
    long baseline = EventTest::bytesInUse();
    int failures = 0;
    // Each round lets one more allocation succeed. Steps 0, 1 and 2 fail and step 3 completes and
    // leaves the loop; 200 is only a cap in case init() never succeeds.
    for (int step = 0; step < 200; step++)
    {
        // Allocated before the failure is armed, so only allocations inside init() count as steps.
        // The pool's release() also gives this memory back, as the baseline check shows.
        void *memory = evAlloc(sizeof(EventInstancePool), "pool_test", 1);
        ASSERT_NE(memory, nullptr);
        EventInstancePool *pool = new (memory) EventInstancePool();
        EventTest::failAllocation(step);
        KWAV_RESULT result = pool->init(3);
        // Disarmed before anything else runs, so the checks and release() work with normal
        // allocation.
        EventTest::failAllocation(-1);
        if (result == KWAV_OK)
        {
            EXPECT_EQ(pool->getNumInstances(), 3u);
            EXPECT_EQ(pool->release(), KWAV_OK);
            break;
        }
        failures++;
        EXPECT_EQ(result, KWAV_ERR_OUT_OF_MEMORY);
        EXPECT_LE(pool->getNumInstances(), 3u);
        for (uint32_t i = 0; i < pool->getNumInstances(); i++)
        {
            EventI *event = nullptr;
            EXPECT_EQ(pool->getInstance(i, &event), KWAV_OK);
            EXPECT_NE(event, nullptr) << "every counted slot holds an instance";
        }
        EXPECT_EQ(pool->release(), KWAV_OK);
        EXPECT_EQ(EventTest::bytesInUse(), baseline) << "after a failure at allocation " << step;
    }
    // The pool object, its block and the slot array: the instances are cut
    // from the block and make no allocation of their own (their channel
    // groups come when they first need one).
    EXPECT_EQ(failures, 3);
}

TEST_F(Pool, AReusedInstanceStartsWithoutThePreviousOwnersReverbRecords)
{
    makePooledTemplate(1);
    EventI *e = pooledInstance();
    KWAV_REVERB_CHANNELPROPERTIES p = { -500, -200, 0x20, nullptr };
    ASSERT_EQ(e->setReverbProperties(&p), KWAV_OK);
    // Taken after the properties are set, so it includes the records that the hand-back or the
    // next hand-out must free.
    long held = EventTest::bytesInUse();
    ASSERT_EQ(project.getInstancePool()->freeInstance(e, false), KWAV_OK);
    EventI *next = pooledInstance();
    ASSERT_EQ(next, e);
    KWAV_REVERB_CHANNELPROPERTIES q = { 0, 0, 0x20, nullptr };
    EXPECT_EQ(next->getReverbProperties(&q), KWAV_OK);
    EXPECT_EQ(q.Direct, 0) << "the new owner has default sends";
    EXPECT_EQ(q.Flags, 0x20u);
    EXPECT_LT(EventTest::bytesInUse(), held) << "the old records were freed, not leaked";
}

TEST_F(Pool, AFullPoolStealsAPlayingInstanceOrRefuses)
{
    makePooledTemplate(1);
    Event *first = nullptr;
    EventI *e = pooledInstance(&first);
    listen(e);
    ASSERT_EQ(first->start(), KWAV_OK);
    run(2);
    heard.clear();
    EventI *stolen = nullptr;
    // Asks the pool directly: the only instance is playing, and the template's present flags let
    // it be taken.
    ASSERT_EQ(project.getInstancePool()->getFreeInstance(tmpl, &stolen), KWAV_OK);
    EXPECT_EQ(stolen, e) << "the one instance, taken from its playing owner";
    // The old bits of the mask are cleared first so that none stays beside JUST_FAIL. The stolen
    // instance is still in use, so the same request is now refused.
    tmpl->setFlags((tmpl->getFlags() & ~0x800F00u) | KWAV_EVENTFLAG_JUST_FAIL);
    EventI *none = nullptr;
    EXPECT_EQ(project.getInstancePool()->getFreeInstance(tmpl, &none), KWAV_ERR_MAXPLAYBACKS_REFUSED);
    EXPECT_EQ(none, nullptr);
}
