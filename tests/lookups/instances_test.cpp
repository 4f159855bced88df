// Handing out event instances: round robin, the playback-limit rules, the
// stolen callback, pooled instances, host channel groups and instance pools.
#include "lookup_fixture.h"

#include "system/kwav_eventhandle.h"
#include "system/kwav_simplemempool.h"

using namespace KWAV;
using namespace LookupTest;

namespace
{

// Gives each test one project with one group. Templates are added with their number of instances,
// then their flags, then whether they draw on the project's pool.
class Instances : public World
{
protected:
    void SetUp() override
    {
        World::SetUp();
        project = addProject("proj", 1);
        group = addGroup(project, "grp");
    }
    // Creates the instances of a template and returns them.
    std::vector<EventI *> instancesOf(EventI *t)
    {
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns one. The vector copies the slot pointers and owns nothing.
        EXPECT_EQ(group->createInstances(t), KWAV_OK);
        return std::vector<EventI *>(t->getInstances(), t->getInstances() + t->getNumInstances());
    }
    EventProjectI *project = nullptr;
    EventGroupI *group = nullptr;
};

TEST_F(Instances, RoundRobinResumesAfterTheLastInstanceHandedOut)
{
    EventI *t = addTemplate(group, "ev", 3);
    std::vector<EventI *> inst = instancesOf(t);
    // The search starts one past this index and wraps, so 2 of 3 makes instance 0 the first one
    // tried.
    t->setLastInstanceIndex(2);
    for (int expected : { 0, 1, 2, 0 })
    {
        Event *h = nullptr;
        ASSERT_EQ(handOut(t, &h), KWAV_OK);
        EXPECT_EQ(resolve(h), inst[expected]);
        EXPECT_EQ(t->getLastInstanceIndex(), (uint32_t)expected);
    }
    // A playing instance is skipped.
    play(inst[1], 10);
    // The last index is 0 here, so instance 1 would be next if it were not playing.
    Event *h = nullptr;
    ASSERT_EQ(handOut(t, &h), KWAV_OK);
    EXPECT_EQ(resolve(h), inst[2]);
}

TEST_F(Instances, EveryHandOutGivesAFreshHandleAndTheOldOneDies)
{
    EventI *t = addTemplate(group, "ev", 1);
    Event *first = nullptr, *second = nullptr;
    // No instances were created beforehand: a hand-out builds the missing ones itself. With a
    // single slot both requests land on the same instance.
    ASSERT_EQ(handOut(t, &first), KWAV_OK);
    ASSERT_EQ(handOut(t, &second), KWAV_OK);
    EXPECT_NE(first, second);
    EventI *event = nullptr;
    // The instance lives on, but only its newest handle resolves, so an earlier owner cannot reach
    // it any more.
    EXPECT_EQ(EventSystemI::validateEvent(first, &event), KWAV_ERR_BAD_HANDLE);
    EXPECT_EQ(resolve(second), t->getInstances()[0]);
}

// All instances play; which one does each rule give up?
struct StealCase
{
    const char *name;
    // With no steal bit set the oldest instance is given up.
    uint32_t flags;
    uint32_t startMs[3];
    // The part of the start below a millisecond. The rules ignore it, so two starts at 100 tie
    // whatever stands here, and the lower index wins.
    uint32_t fraction[3];
    float audibility[3];
    float incoming;   // the template's audibility, for the refuse-unless-louder rule
    int expected;     // index stolen, -1 for a refusal (83)
};

// Ties show that a later instance must be strictly better to win: starts of 300, 100, 100 give up
// index 1, not 2.
const StealCase STEAL_CASES[] = {
    { "oldest by default", 0, { 300, 100, 100 }, {}, { 1, 1, 1 }, 1, 1 },
    { "oldest by its bit", KWAV_EVENTFLAG_STEAL_OLDEST, { 300, 200, 100 }, {}, { 1, 1, 1 }, 1, 2 },
    { "oldest compares whole milliseconds", 0, { 100, 100, 300 }, { 0xF0000000u, 0x10000000u, 0 }, { 1, 1, 1 }, 1, 0 },
    { "newest", KWAV_EVENTFLAG_STEAL_NEWEST, { 100, 300, 300 }, {}, { 1, 1, 1 }, 1, 1 },
    { "newest compares whole milliseconds", KWAV_EVENTFLAG_STEAL_NEWEST, { 300, 300, 100 }, { 1, 0xFFFFFFFFu, 0 },
      { 1, 1, 1 }, 1, 0 },
    // A start in the very first millisecond never counts as newer than 0.
    { "newest never takes a start of 0", KWAV_EVENTFLAG_STEAL_NEWEST, { 0, 0, 0 }, {}, { 1, 1, 1 }, 1, -1 },
    { "quietest", KWAV_EVENTFLAG_STEAL_QUIETEST, { 100, 200, 300 }, {}, { 0.5f, 0.2f, 0.2f }, 1, 1 },
    { "quietest, all equal: the oldest", KWAV_EVENTFLAG_STEAL_QUIETEST, { 200, 100, 150 }, {}, { 0.3f, 0.3f, 0.3f }, 1,
      1 },
    { "refuse", KWAV_EVENTFLAG_JUST_FAIL, { 100, 200, 300 }, {}, { 0.1f, 0.1f, 0.1f }, 1, -1 },
    { "quietest unless louder: equal is refused", KWAV_EVENTFLAG_JUST_FAIL_IF_QUIETEST, { 100, 200, 300 }, {},
      { 0.6f, 0.4f, 0.5f }, 0.4f, -1 },
    { "quietest unless louder: louder takes it", KWAV_EVENTFLAG_JUST_FAIL_IF_QUIETEST, { 100, 200, 300 }, {},
      { 0.6f, 0.4f, 0.5f }, 0.41f, 1 },
    // No fallback to the oldest under this rule when all are equal.
    { "quietest unless louder: all equal", KWAV_EVENTFLAG_JUST_FAIL_IF_QUIETEST, { 300, 200, 100 }, {},
      { 0.3f, 0.3f, 0.3f }, 0.5f, 0 },
    // Refusal is tested before the other bits.
    { "refuse beats newest", KWAV_EVENTFLAG_JUST_FAIL | KWAV_EVENTFLAG_STEAL_NEWEST, { 100, 200, 300 }, {},
      { 1, 1, 1 }, 1, -1 },
    { "newest beats quietest", KWAV_EVENTFLAG_STEAL_NEWEST | KWAV_EVENTFLAG_STEAL_QUIETEST, { 100, 300, 200 }, {},
      { 0.1f, 0.9f, 0.5f }, 1, 1 },
};

TEST_F(Instances, WhenAllPlayTheRuleChoosesWithTiesToTheEarlierInstance)
{
    for (const StealCase &c : STEAL_CASES)
    {
        SCOPED_TRACE(c.name);
        EventI *t = addTemplate(group, c.name, 3, c.flags);
        // Read by the unless-louder rule as the loudness of the request. It does not reach the
        // instances, since each gets a new FakeImpl with audibility 1; theirs are set below.
        FakeImpl::of(t)->audibility = c.incoming;
        std::vector<EventI *> inst = instancesOf(t);
        Event *h = nullptr;
        // Hand all three out once so that each has an owner.
        for (int i = 0; i < 3; i++)
            ASSERT_EQ(handOut(t, &h), KWAV_OK);
        // Started only after the hand-outs, so that the next request finds no idle instance and
        // has to apply the rule.
        for (int i = 0; i < 3; i++)
        {
            play(inst[i], c.startMs[i], c.fraction[i]);
            FakeImpl::of(inst[i])->audibility = c.audibility[i];
        }
        uint32_t lastBefore = t->getLastInstanceIndex();
        // Cleared so that the handle left from the third hand-out cannot hide a refusal that wrote
        // one.
        h = nullptr;
        KWAV_RESULT result = handOut(t, &h);
        if (c.expected < 0)
        {
            // A refusal must leave no trace: no handle is given, and all three instances play on
            // without a stop.
            EXPECT_EQ(result, KWAV_ERR_MAXPLAYBACKS_REFUSED);
            EXPECT_EQ(h, nullptr);
            for (EventI *i : inst)
            {
                EXPECT_TRUE(i->getFlags() & KWAV_EVENTFLAG_PLAYING);
                EXPECT_EQ(FakeImpl::of(i)->stops, 0);
            }
            continue;
        }
        ASSERT_EQ(result, KWAV_OK);
        EventI *stolen = resolve(h);
        EXPECT_EQ(stolen, inst[c.expected]);
        // The steal goes through the strategy's own stop, once, and hands the instance over idle.
        EXPECT_FALSE(stolen->getFlags() & KWAV_EVENTFLAG_PLAYING);
        EXPECT_EQ(FakeImpl::of(stolen)->stops, 1);
        // The round robin stays where it was.
        EXPECT_EQ(t->getLastInstanceIndex(), lastBefore);
    }
}

TEST_F(Instances, TheStolenOwnerHearsItFirstThenTheInstanceStopsAndForgetsTheCallback)
{
    EventI *t = addTemplate(group, "ev", 2);
    std::vector<EventI *> inst = instancesOf(t);
    Event *a = nullptr, *b = nullptr;
    ASSERT_EQ(handOut(t, &a), KWAV_OK);
    ASSERT_EQ(handOut(t, &b), KWAV_OK);
    EventI *older = resolve(a);
    // Set after the hand-out, which would have cleared it.
    older->editHost()->callback = recordCallback;
    // Starting at 100 against 200 makes this the oldest, the one the default rule takes.
    play(older, 100);
    play(resolve(b), 200);

    Event *c = nullptr;
    ASSERT_EQ(handOut(t, &c), KWAV_OK);
    EXPECT_EQ(resolve(c), older);
    ASSERT_EQ(callbackLog().size(), 2u);
    EXPECT_EQ(callbackLog()[0].type, KWAV_EVENT_CALLBACKTYPE_INSTANCE_STOLEN);
    // The callback names the handle the old owner held, not the new one. A handle is a 32-bit
    // value carried in a pointer, hence the cast through uintptr_t.
    EXPECT_EQ(callbackLog()[0].handle, (uint32_t)(uintptr_t)a);
    EXPECT_EQ(callbackLog()[1].type, KWAV_EVENT_CALLBACKTYPE_EVENT_STOPPED);
    // The new owner must not inherit the old one's callback.
    EXPECT_EQ(older->getCallback(), nullptr);
}

TEST_F(Instances, AnIdleInstanceHandedOutBeforeAlsoHearsThatItIsTaken)
{
    EventI *t = addTemplate(group, "ev", 1);
    std::vector<EventI *> inst = instancesOf(t);
    // Never handed out: no owner to tell.
    inst[0]->editHost()->callback = recordCallback;
    Event *first = nullptr;
    ASSERT_EQ(handOut(t, &first), KWAV_OK);
    EXPECT_TRUE(callbackLog().empty());

    // The first hand-out reset the callback, so it is put back on behalf of the first owner.
    inst[0]->editHost()->callback = recordCallback;
    Event *second = nullptr;
    ASSERT_EQ(handOut(t, &second), KWAV_OK);
    // One entry only: no stop is reported for an instance that was idle.
    ASSERT_EQ(callbackLog().size(), 1u);
    EXPECT_EQ(callbackLog()[0].type, KWAV_EVENT_CALLBACKTYPE_INSTANCE_STOLEN);
    EXPECT_EQ(callbackLog()[0].handle, (uint32_t)(uintptr_t)first);
    // It did not play, so nothing was stopped.
    EXPECT_EQ(FakeImpl::of(inst[0])->stops, 0);
}

// With a single instance there is nothing to choose between, so the steal bits are passed over and
// the instance is taken. Only the refusing bit still counts.
TEST_F(Instances, OneInstanceIsAlwaysTakenUnlessTheRuleRefuses)
{
    EventI *newest = addTemplate(group, "newest", 1, KWAV_EVENTFLAG_STEAL_NEWEST);
    EventI *refuse = addTemplate(group, "refuse", 1, KWAV_EVENTFLAG_JUST_FAIL);
    for (EventI *t : { newest, refuse })
    {
        std::vector<EventI *> inst = instancesOf(t);
        // Started at 0: the newest rule alone would find nothing.
        play(inst[0], 0);
        Event *h = nullptr;
        KWAV_RESULT result = handOut(t, &h);
        if (t == newest)
        {
            ASSERT_EQ(result, KWAV_OK);
            EXPECT_EQ(resolve(h), inst[0]);
            EXPECT_EQ(FakeImpl::of(inst[0])->stops, 1);
        }
        else
            EXPECT_EQ(result, KWAV_ERR_MAXPLAYBACKS_REFUSED);
    }
}

TEST_F(Instances, StateAndAudibilityFailuresComeBackExceptAnUnwantedAccess)
{
    EventI *t = addTemplate(group, "ev", 2, KWAV_EVENTFLAG_STEAL_QUIETEST);
    std::vector<EventI *> inst = instancesOf(t);
    Event *h = nullptr;
    // The last index of two, so the search begins at instance 0, the one given the error code.
    t->setLastInstanceIndex(1);
    // A load that failed because the disk was not to be touched still
    // leaves the instance usable.
    inst[0]->setErrorCode(KWAV_ERR_UNWANTED_ACCESS);
    ASSERT_EQ(handOut(t, &h), KWAV_OK);
    EXPECT_EQ(resolve(h), inst[0]);
    // Cleared so that the failures below come only from the strategy.
    inst[0]->setErrorCode(0);

    // Instance 0 was handed out last, so the search asks instance 1 first. Its failure ends the
    // request; the idle instance 0 is not tried instead.
    FakeImpl::of(inst[1])->stateResult = KWAV_ERR_INCONSISTENT;
    EXPECT_EQ(handOut(t, &h), KWAV_ERR_INCONSISTENT);
    FakeImpl::of(inst[1])->stateResult = KWAV_OK;

    // Both have to play, or an idle one would be handed out before the quietest rule asks for any
    // audibility.
    play(inst[0], 10);
    play(inst[1], 20);
    FakeImpl::of(inst[1])->audibilityResult = KWAV_ERR_BAD_FLOAT;
    EXPECT_EQ(handOut(t, &h), KWAV_ERR_BAD_FLOAT);
    // The failure came before anything was given up, so the other instance still plays.
    EXPECT_TRUE(inst[0]->getFlags() & KWAV_EVENTFLAG_PLAYING);

    EXPECT_EQ(group->getEventInstance(nullptr, &h, 0), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(group->getEventInstance(t, nullptr, 0), KWAV_ERR_BAD_ARGUMENT);
}

TEST_F(Instances, AHandOutLoadsTheInstancesDataWithTheModeAndReturnsAFailedLoad)
{
    EventI *t = addTemplate(group, "ev", 2);
    std::vector<EventI *> inst = instancesOf(t);
    t->setLastInstanceIndex(1);
    // Several bits together, to show that the loader gets the mode whole and not just the bits the
    // hand-out looks at.
    const unsigned int mode = KWAV_EVENT_MODE_LOAD_ASYNC | KWAV_EVENT_MODE_NO_DISK_ACCESS | KWAV_EVENT_MODE_LOAD_THREAD_2;
    Event *h = nullptr;
    ASSERT_EQ(handOut(t, &h, mode), KWAV_OK);
    EXPECT_EQ(FakeImpl::of(inst[0])->streamLoads, 1u);
    EXPECT_EQ(FakeImpl::of(inst[0])->lastStreamMode, mode);

    // Every stream instance busy: the request fails with the loader's code
    // and hands out nothing.
    FakeImpl::of(inst[1])->streamResult = KWAV_ERR_NO_STREAM_INSTANCE;
    // Round robin has moved on to instance 1, whose load now fails. The handle is cleared so that
    // an old value cannot pass for a new one.
    h = nullptr;
    EXPECT_EQ(handOut(t, &h, mode), KWAV_ERR_NO_STREAM_INSTANCE);
    EXPECT_EQ(h, nullptr);
    // Instance 1 had no owner before, and the failed request must not leave it with a handle.
    EXPECT_EQ(inst[1]->getHandle(), 0u);

    // The template alone needs no data.
    unsigned int loads = FakeImpl::of(inst[0])->streamLoads + FakeImpl::of(inst[1])->streamLoads;
    // Neither instance's count may move, since this request names the template and no instance is
    // picked.
    ASSERT_EQ(es->getEventBySystemID(t->getEventTableIndex(), KWAV_EVENT_MODE_TEMPLATE_ONLY, &h), KWAV_OK);
    EXPECT_EQ(FakeImpl::of(inst[0])->streamLoads + FakeImpl::of(inst[1])->streamLoads, loads);
}

TEST_F(Instances, HostChannelGroupModeStaysOnTheTemplate)
{
    EventI *t = addTemplate(group, "ev", 2);
    std::vector<EventI *> inst = instancesOf(t);
    Event *h = nullptr;
    // One request with the mode bit marks the template as well as the instance, and the mark
    // outlasts the request.
    ASSERT_EQ(handOut(t, &h, KWAV_EVENT_MODE_HOST_CHANNEL_GROUP), KWAV_OK);
    EXPECT_TRUE(t->getFlags() & KWAV_EVENTFLAG_HOST_CHANNEL_GROUP);
    EventI *first = resolve(h);
    EXPECT_TRUE(first->getFlags() & KWAV_EVENTFLAG_HOST_CHANNEL_GROUP);
    EXPECT_NE(first->getChannelGroupInternal(), nullptr);

    // A later plain request still gets the host-visible kind.
    ASSERT_EQ(handOut(t, &h), KWAV_OK);
    EventI *second = resolve(h);
    // Round robin gives the other instance, so its channel group cannot be a leftover of the first
    // request.
    EXPECT_NE(second, first);
    EXPECT_TRUE(second->getFlags() & KWAV_EVENTFLAG_HOST_CHANNEL_GROUP);
    EXPECT_NE(second->getChannelGroupInternal(), nullptr);
}

TEST_F(Instances, AHandOutResetsTheInstanceFromItsTemplate)
{
    EventI *t = addTemplate(group, "ev", 1);
    t->setBaseVolume(0.25f);
    t->setStealPriority(7);
    std::vector<EventI *> inst = instancesOf(t);
    // Changed away from the template's 0.25, so that the check below proves a reset and not just
    // the values from creation.
    inst[0]->setBaseVolume(0.9f);
    inst[0]->editHost()->userData = this;
    inst[0]->editHost()->callback = recordCallback;
    Event *h = nullptr;
    ASSERT_EQ(handOut(t, &h), KWAV_OK);
    EXPECT_FLOAT_EQ(inst[0]->getBaseVolume(), 0.25f);
    EXPECT_EQ(inst[0]->getStealPriority(), 7);
    // User data and callback belong to the host that held the instance before, so they are emptied
    // rather than kept for the next one.
    EXPECT_EQ(inst[0]->getHostUserData(), nullptr);
    EXPECT_EQ(inst[0]->getCallback(), nullptr);
}

TEST_F(Instances, InstancesTakeTheirMemoryFromAPoolOfTheTemplatesBudget)
{
    EventI *t = addTemplate(group, "ev", 2);
    // A size other than 0 gives each instance a pool of its own, so two instances mean two blocks
    // of 4096 bytes.
    t->setInstanceMemorySize(4096);
    std::vector<EventI *> inst = instancesOf(t);
    for (EventI *i : inst)
    {
        SimpleMemPool *pool = static_cast<SimpleMemPool *>(i->getInstancePool());
        ASSERT_NE(pool, nullptr);
        EXPECT_EQ(pool->getSize(), 4096u);
        // The instance object itself lies inside its pool, and so does its data; neither may be
        // used after the pool is gone.
        EXPECT_TRUE(pool->contains(i));
        EXPECT_TRUE(pool->contains(i->getInstanceData()));
    }
    EXPECT_NE(inst[0]->getInstancePool(), inst[1]->getInstancePool());
}

TEST_F(Instances, AFailedCreationLeavesTheSlotEmptyAndGivesBackItsMemory)
{
    EventI *t = addTemplate(group, "ev", 1);
    t->setInstanceMemorySize(4096);
    // Measured after the template exists, so that only what the creation takes and returns can
    // change it.
    long before = EventTest::bytesInUse();
    EventTest::failAllocation(0);
    EXPECT_EQ(group->createInstances(t), KWAV_ERR_OUT_OF_MEMORY);
    // Failing is switched off again, because the second half needs its allocations to succeed for
    // the strategy's error to be the one returned.
    EventTest::failAllocation(-1);
    EXPECT_EQ(t->getInstances()[0], nullptr);
    EXPECT_EQ(EventTest::bytesInUse(), before);

    // A strategy that cannot build the instance: nothing is kept either.
    t->setInstanceMemorySize(0);
    // The fake returns this code before it allocates, so all memory to give back here was taken by
    // the group's own creation step.
    FakeImpl::of(t)->createResult = KWAV_ERR_BAD_DATA;
    EXPECT_EQ(group->createInstances(t), KWAV_ERR_BAD_DATA);
    EXPECT_EQ(t->getInstances()[0], nullptr);
    EXPECT_EQ(EventTest::bytesInUse(), before);

    Event *h = nullptr;
    // The slot is still empty, so the hand-out tries to build the instance and returns that
    // failure.
    EXPECT_EQ(handOut(t, &h), KWAV_ERR_BAD_DATA);
}

TEST_F(Instances, CreateInstancesWithoutATemplateFillsTheGroupsOwnListOnly)
{
    EventI *a = addTemplate(group, "a", 2);
    EventI *pooled = addTemplate(group, "p", 0, 0, true);
    EventGroupI *sub = addGroup(project, "sub", group);
    EventI *deep = addTemplate(sub, "deep", 1);
    // A null template stands for the templates of this group. The walk does not go down into
    // subgroups, so deep keeps an empty slot.
    ASSERT_EQ(group->createInstances(nullptr), KWAV_OK);
    EXPECT_NE(a->getInstances()[0], nullptr);
    EXPECT_NE(a->getInstances()[1], nullptr);
    // A pooled template has no list at all, unlike deep, whose list exists with nothing in it.
    EXPECT_EQ(pooled->getInstances(), nullptr);
    EXPECT_EQ(deep->getInstances()[0], nullptr);
    EventI *slot = nullptr;
    EXPECT_EQ(group->createInstance(a, nullptr), KWAV_ERR_BAD_ARGUMENT);
    (void)slot;
}

// Two templates without instances of their own share a project pool of three, so each request
// draws on the same instances.
class Pooled : public Instances
{
protected:
    void SetUp() override
    {
        Instances::SetUp();
        addPool(project, 3);
        a = addTemplate(group, "a", 0, 0, true);
        b = addTemplate(group, "b", 0, 0, true);
    }
    EventI *a = nullptr, *b = nullptr;
};

TEST_F(Pooled, FreePoolInstancesAreBoundToTheTemplateAndHandedOutPooled)
{
    Event *h = nullptr;
    ASSERT_EQ(handOut(a, &h), KWAV_OK);
    uint32_t value = (uint32_t)(uintptr_t)h;
    EXPECT_TRUE(EventHandle::isPooled(value));
    EventI *instance = resolve(h);
    EXPECT_EQ(instance, poolInstances[0]);
    // A pool instance belongs to no fixed template; the hand-out binds it to the one that asked.
    EXPECT_EQ(instance->getTemplate(), a);
    EXPECT_TRUE(instance->getDefinitionFlags() & KWAV_EVENTDEF_POOL_IN_USE);
    // A free pool instance is not stopped.
    EXPECT_EQ(FakeImpl::of(instance)->stops, 0);
    // The template's own round robin is not used: the pool keeps the scan position, which is why b
    // gets the second instance next.
    EXPECT_EQ(a->getLastInstanceIndex(), 0u);

    ASSERT_EQ(handOut(b, &h), KWAV_OK);
    EXPECT_EQ(resolve(h), poolInstances[1]);
}

TEST_F(Pooled, AFullPoolStealsAcrossTemplatesAndSkipsHigherStealPriorities)
{
    Event *h[3] = {};
    // The order fills the pool as b, b, a, which leaves instances 0 and 1 with the other template
    // when a asks again.
    ASSERT_EQ(handOut(b, &h[0]), KWAV_OK);
    ASSERT_EQ(handOut(b, &h[1]), KWAV_OK);
    ASSERT_EQ(handOut(a, &h[2]), KWAV_OK);
    for (int i = 0; i < 3; i++)
        play(poolInstances[i], 100 + (uint32_t)i);
    // Priorities and callback are set after the hand-outs, since each hand-out resets them from
    // the template.
    poolInstances[0]->setStealPriority(20000);
    poolInstances[1]->setStealPriority(10000);
    poolInstances[1]->editHost()->callback = recordCallback;

    // Instance 0 is oldest but matters more than template a (10000); 1 is
    // taken although it belongs to b, and b's owner hears of it.
    Event *stolen = nullptr;
    ASSERT_EQ(handOut(a, &stolen), KWAV_OK);
    EventI *instance = resolve(stolen);
    EXPECT_EQ(instance, poolInstances[1]);
    EXPECT_EQ(instance->getTemplate(), a);
    EXPECT_EQ(FakeImpl::of(instance)->stops, 1);
    // At least one, as the stop that follows the steal may be reported too.
    ASSERT_GE(callbackLog().size(), 1u);
    EXPECT_EQ(callbackLog()[0].type, KWAV_EVENT_CALLBACKTYPE_INSTANCE_STOLEN);
    EXPECT_EQ(callbackLog()[0].handle, (uint32_t)(uintptr_t)h[1]);
    // After a full search without a free instance the scan position stays
    // where the search started.
    EXPECT_EQ(EventInstancePoolTestAccess::lastIndex(project->getInstancePool()), 2u);

    // Every instance above the template's priority: refused.
    for (int i = 0; i < 3; i++)
    {
        // Started again because the steal above left instance 1 idle, and an idle instance would
        // be handed out whatever its priority.
        play(poolInstances[i], 100 + (uint32_t)i);
        // One above the template's 10000. An equal priority could still be taken, as instance 1
        // was before.
        poolInstances[i]->setStealPriority(10001);
    }
    EXPECT_EQ(handOut(a, &stolen), KWAV_ERR_MAXPLAYBACKS_REFUSED);
}

TEST_F(Pooled, ATemplateOnlyRequestOfAPooledEventNamesTheTemplate)
{
    // The template's own handle is table-formed (b: system id 1; id 0 with
    // no instances would encode as the null handle).
    Event *h = nullptr;
    EXPECT_EQ(es->getEventBySystemID(b->getEventTableIndex(), KWAV_EVENT_MODE_TEMPLATE_ONLY, &h), KWAV_OK);
    EXPECT_FALSE(EventHandle::isPooled((uint32_t)(uintptr_t)h));
    // The answer is the template itself, and no pool instance is spent on it.
    EXPECT_EQ(resolve(h), b);
}

} // namespace
