// The small parts of the event model that are fixed here: defaults, the
// instance array, serials, bank bits, reverb preset defaults, envelope points
// and the simple implementation's fixed answers.
#include "event_test_support.h"
#include "impl/kwav_eventenvelopepoint.h"
#include "event/kwav_eventi.h"
#include "impl/kwav_eventimpl_complex.h"
#include "impl/kwav_eventimpl_simple.h"
#include "event/kwav_eventinstancepool.h"
#include "event/kwav_reverbdef.h"

#include <gtest/gtest.h>

#include <string.h>

using namespace KWAV;

namespace
{

// A template or an instance with its record, outside any pool.
struct TestEvent
{
    // The event gets one record, template or instance, and which one it has decides what it is.
    // The record goes in before init(), so that init() already works on an event of the right
    // kind.
    explicit TestEvent(bool isTemplate)
    {
        if (isTemplate)
            event.setTemplateData(&parent);
        else
            event.setInstanceData(&instance);
        event.init();
    }
    ~TestEvent()
    {
        // setNumInstances allocates this array for a template that is not pooled. No pool owns the
        // event here, so the array has to be freed by hand.
        if (parent.instances)
            evFree(parent.instances, "test", 0);
    }
    // Both records are declared ahead of the event, so they are destroyed after it and its
    // pointers to them hold until the end.
    EventParentData parent{};
    EventInstanceData instance{};
    EventI event;
};

} // namespace

TEST(EventModel, InitSetsTheDocumentedDefaults)
{
    TestEvent t(true);
    EventI &e = t.event;
    EXPECT_FLOAT_EQ(e.mBaseVolume, 1.0f);
    EXPECT_EQ(e.mPriority, 128);
    EXPECT_EQ(e.getStealPriority(), 10000);
    EXPECT_FLOAT_EQ(e.shape().maxDistance, 10000.0f);
    EXPECT_FLOAT_EQ(e.shape().coneInsideAngle, 360.0f);
    EXPECT_FLOAT_EQ(e.shape().distanceFilterCenterFreq, 1500.0f);
    EXPECT_FLOAT_EQ(e.placement().orientation.z, 1.0f);
    const float speakers[8] = { 1, 1, 0, 0, 0, 0, 0, 0 };
    // A bytewise comparison of all eight levels: the first two are 1 and the other six must be
    // stored as plain positive zero.
    EXPECT_EQ(memcmp(e.shape().speakerLevels, speakers, sizeof(speakers)), 0);
    EXPECT_TRUE(e.isTemplate());
    EXPECT_FALSE(e.isInstance());
    EXPECT_EQ(e.getSerial(), 0u) << "a template reads as serial 0";
}

// A table handle has seven bits for the instance index, and 127 names the template itself.
// Instances can therefore use 0 to 126, which caps the count at 127: asking for 128 or 200 stores
// 127. A pooled template keeps its count but gets no array, as its instances live in a pool.
TEST(EventModel, InstanceArrayIsCappedAndAbsentForPooledEvents)
{
    struct Case { uint32_t asked, stored; bool pooled; bool hasArray; };
    const Case cases[] = { { 5, 5, false, true }, { 128, 127, false, true }, { 200, 127, false, true },
                           { 10, 10, true, false } };
    for (const Case &c : cases)
    {
        TestEvent t(true);
        // The flags have to be set before the count, because setNumInstances looks at them to
        // decide whether to make an array.
        if (c.pooled)
            t.event.setDefinitionFlags(KWAV_EVENTDEF_SIMPLE | KWAV_EVENTDEF_POOLED);
        ASSERT_EQ(t.event.setNumInstances(c.asked), KWAV_OK);
        EXPECT_EQ(t.event.getNumInstances(), c.stored);
        EXPECT_EQ(t.event.getInstances() != nullptr, c.hasArray) << c.asked;
    }
}

// The same serial field serves two layouts. Table handles hold 11 bits, so 2047 is followed by 1;
// pooled handles hold 12 bits, so 2047 goes on to 2048 and 4095 is followed by 1. Zero is skipped
// in both.
TEST(EventModel, SerialsFollowTheirLayoutsWrap)
{
    TestEvent t(false);
    t.instance.serial = 2047;
    t.event.incrementSerial(false);
    EXPECT_EQ(t.event.getSerial(), 1u);
    t.instance.serial = 2047;
    t.event.incrementSerial(true);
    EXPECT_EQ(t.event.getSerial(), 2048u);
    t.instance.serial = 4095;
    t.event.incrementSerial(true);
    EXPECT_EQ(t.event.getSerial(), 1u);
}

TEST(EventModel, BankBitsStayInsideTheBankTable)
{
    TestEvent t(true);
    EXPECT_TRUE(t.event.areAllSoundBanksLoaded()) << "no banks: all loaded exactly while the mask is 0";
    t.parent.numSoundBanks = 3;
    EXPECT_FALSE(t.event.areAllSoundBanksLoaded());
    // One index below the range, the first one past the three banks, and one that a 32-bit mask
    // could not hold. Setting them must change nothing, which the two summary checks after the
    // loop confirm.
    for (int i : { -1, 3, 40 })
    {
        t.event.setSoundBankLoaded(i, true);
        t.event.setSoundBankLoadPending(i, true);
        EXPECT_FALSE(t.event.isSoundBankLoaded(i));
        EXPECT_FALSE(t.event.isSoundBankLoadPending(i));
    }
    EXPECT_FALSE(t.event.hasLoadedSoundBanks());
    EXPECT_FALSE(t.event.hasSoundBankLoadsPending());
    for (int i = 0; i < 3; i++)
        t.event.setSoundBankLoaded(i, true);
    EXPECT_TRUE(t.event.areAllSoundBanksLoaded());
    t.event.setSoundBankLoaded(1, false);
    EXPECT_FALSE(t.event.isSoundBankLoaded(1));
    // Banks 0 and 2 are still loaded. This query asks for at least one bank, where
    // areAllSoundBanksLoaded asks for the full set.
    EXPECT_TRUE(t.event.hasLoadedSoundBanks());
    t.event.setSoundBankLoadPending(2, true);
    EXPECT_TRUE(t.event.isSoundBankLoadPending(2));

    // 32 banks fill the mask without an undefined shift.
    t.parent.numSoundBanks = 32;
    for (int i = 0; i < 32; i++)
        t.event.setSoundBankLoaded(i, true);
    EXPECT_TRUE(t.event.areAllSoundBanksLoaded());
}

TEST(EventModel, InstancesReadIdentityThroughTheirTemplate)
{
    TestEvent tmpl(true);
    TestEvent inst(false);
    char name[] = "explosion";
    tmpl.event.setName(name);
    tmpl.event.setEventTableIndex(42);
    tmpl.event.setInstanceMemorySize(640);
    ASSERT_EQ(tmpl.event.setNumInstances(2), KWAV_OK);
    // The link is made by hand in both directions: the template finds the instance by its slot,
    // and the instance finds its name, table index and memory size through its parent pointer.
    tmpl.parent.instances[1] = &inst.event;
    inst.instance.parent = &tmpl.event;

    EXPECT_STREQ(inst.event.getName(), "explosion");
    EXPECT_EQ(inst.event.getEventTableIndex(), 42u);
    EXPECT_EQ(inst.event.getInstanceMemorySize(), 640u);
    EXPECT_EQ(tmpl.event.getInstanceIndexOf(&inst.event), 1);
    EXPECT_EQ(tmpl.event.removeInstance(&inst.event), KWAV_OK);
    EXPECT_EQ(tmpl.event.getInstanceIndexOf(&inst.event), -1);
    // The first removal emptied the slot, so a second one no longer finds the instance and is
    // refused as a bad argument.
    EXPECT_EQ(tmpl.event.removeInstance(&inst.event), KWAV_ERR_BAD_ARGUMENT);
}

TEST(ReverbDefinition, ConstructionValuesInFieldOrder)
{
    ReverbDef *def = nullptr;
    ASSERT_EQ(ReverbDef::create(&def), KWAV_OK);
    EXPECT_EQ(def->getName(), nullptr);
    EXPECT_EQ(def->getProject(), nullptr);
    // Views the properties as twenty four-byte fields, so that each can be checked by position in
    // its own type.
    union Field { int32_t i; uint32_t u; float f; } f[20];
    memcpy(f, def->getProperties(), sizeof(f));
    // Entries whose index is missing from the loop below are fillers for fields of another type;
    // field 2, for example, is a float and is checked against floats[2]. The two loops and the
    // check of field 19 together cover each of the twenty fields once.
    const int ints[] = { 0, -1, 0, -10000, -10000, 0, 0, 0, 0, -2602, 0, 200 };
    for (int index : { 0, 1, 3, 4, 5, 9, 11 })
        EXPECT_EQ(f[index].i, ints[index]) << "field " << index;
    const float floats[] = { 0, 0, 1.0f, 0, 0, 0, 1.0f, 1.0f, 1.0f, 0, 0.007f, 0, 0.011f, 0.25f, 0.0f,
                             5000.0f, 250.0f, 0.0f, 0.0f };
    for (int index : { 2, 6, 7, 8, 10, 12, 13, 14, 15, 16, 17, 18 })
        EXPECT_FLOAT_EQ(f[index].f, floats[index]) << "field " << index;
    EXPECT_EQ(f[19].u, 0x33Fu);

    LinkedListNode list;
    def->addBefore(&list);
    def->setName(evStrDup("Hall", "test", 1));
    ReverbDef *copy = nullptr;
    ASSERT_EQ(ReverbDef::create(&copy), KWAV_OK);
    ASSERT_EQ(copy->copy(def), KWAV_OK);
    EXPECT_STREQ(copy->getName(), "Hall");
    // Different pointers show that copy() made a string of its own, so releasing one definition
    // cannot take the name away from the other.
    EXPECT_NE(copy->getName(), def->getName());
    EXPECT_EQ(def->release(), KWAV_OK);
    // release() also unlinks the definition; otherwise the list head would keep pointing at freed
    // memory.
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(copy->release(), KWAV_OK);
}

TEST(EnvelopePointRepository, GrowsByTenAndKeepsIndicesDense)
{
    EventEnvelopePointRepository repo;
    EXPECT_EQ(repo.reserve(0), KWAV_ERR_INCONSISTENT);
    EXPECT_EQ(repo.addPoint(nullptr, nullptr), KWAV_ERR_INCONSISTENT);
    ASSERT_EQ(repo.reserve(3), KWAV_OK);
    EventEnvelopePoint *points[15];
    // Points 0 to 2 fill the reserved block, 3 to 12 the next and 13 to 14 the third, which gives
    // 3 + 10 + 10 = 23 places. Growth adds blocks and moves no points, so the pointers kept here
    // stay good. Each point stores its index in mX to be recognised later.
    for (uint32_t i = 0; i < 15; i++)
    {
        uint32_t index = 99;
        ASSERT_EQ(repo.addPoint(&points[i], &index), KWAV_OK);
        EXPECT_EQ(index, i);
        EXPECT_EQ(points[i]->mShape, (uint32_t)KWAV_ENVELOPE_SHAPE_BEZIER);
        EXPECT_EQ(points[i]->mX, 0.0f);
        points[i]->mX = (float)i;
    }
    EXPECT_EQ(repo.getNumBlocks(), 3u) << "3 reserved, then two blocks of 10";
    EXPECT_EQ(repo.getNumReserved(), 23u);

    EventEnvelopePointRepository::Block *block = nullptr;
    uint32_t offset = 0;
    // Index 4 lies past the first block of 3, so it is found at 4 - 3 = 1 in the second block.
    ASSERT_EQ(repo.findPoint(4, &block, &offset), KWAV_OK);
    EXPECT_EQ(block->getCount(), 10u);
    EXPECT_EQ(offset, 1u);
    EXPECT_EQ(block->getPoints() + offset, points[4]);
    EXPECT_EQ(repo.findPoint(-1, &block, &offset), KWAV_ERR_INCONSISTENT);
    // findPoint accepts any reserved place, 0 to 22 here, whereas lookup below stops at the points
    // handed out, 0 to 14.
    EXPECT_EQ(repo.findPoint(23, &block, &offset), KWAV_ERR_INCONSISTENT);
    EXPECT_EQ(repo.findPoint(0, nullptr, &offset), KWAV_ERR_INCONSISTENT);

    EventEnvelopePoint *found = nullptr;
    ASSERT_EQ(repo.lookup(14, &found), KWAV_OK);
    EXPECT_EQ(found->mX, 14.0f);
    EXPECT_EQ(repo.lookup(15, &found), KWAV_ERR_INCONSISTENT) << "reserved but never handed out";
}

TEST(EventImplementations, SimpleEventsHaveNoParametersOrProperties)
{
    TestEvent t(true);
    // Built in pool memory with placement new, because the implementation's own release() gives
    // the block back at the end of the test.
    EventImplSimple *impl = new (evAlloc(sizeof(EventImplSimple), "test", 1)) EventImplSimple();
    impl->setEvent(&t.event);
    t.event.setEventImpl(impl);
    // The pointers start as dummy non-null values, so a call that clears its output on failure can
    // be told from one that leaves it alone.
    KWAV_EVENTPARAMETER *handle = (KWAV_EVENTPARAMETER *)1;
    EventParameterI *parameter = (EventParameterI *)1;
    int count = -1;
    EXPECT_EQ(impl->getParameter("x", &handle), KWAV_ERR_NO_SUCH_ITEM);
    EXPECT_EQ(impl->getParameterByIndex(-1, &handle), KWAV_ERR_NO_SUCH_ITEM);
    EXPECT_EQ(impl->getParameterInstance(0, &parameter), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(parameter, nullptr);
    EXPECT_EQ(impl->findParameterByDef(nullptr, &parameter), KWAV_ERR_INCONSISTENT);
    EXPECT_EQ(impl->getNumParameters(&count), KWAV_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(impl->getNumProperties(&count), KWAV_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(impl->setEnvelopePoints(nullptr, 0), KWAV_OK);
    unsigned int ends = 7;
    EXPECT_EQ(impl->getEndsByItself(&ends), KWAV_OK);
    EXPECT_EQ(ends, 0u);
    // The answer follows the event's one-shot flag: 0 without it, 1 once it is set.
    t.event.setFlags(KWAV_EVENTFLAG_ONESHOT);
    EXPECT_EQ(impl->getEndsByItself(&ends), KWAV_OK);
    EXPECT_EQ(ends, 1u);
    EXPECT_EQ(impl->getEndsByItself(nullptr), KWAV_ERR_BAD_ARGUMENT);

    // Without a sound there is nothing to update.
    EXPECT_EQ(impl->update(16), KWAV_OK);
    EXPECT_EQ(impl->release(nullptr), KWAV_OK);
}

TEST(EventImplementations, ComplexEventsCountTheirLists)
{
    TestEvent t(true);
    EventImplComplex *impl = new (evAlloc(sizeof(EventImplComplex), "test", 1)) EventImplComplex();
    impl->setEvent(&t.event);
    int count = -1;
    EXPECT_EQ(impl->getNumParameters(&count), KWAV_OK);
    EXPECT_EQ(count, 0);
    EventParameterI *parameter = (EventParameterI *)1;
    EXPECT_EQ(impl->getParameterInstance(0, &parameter), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(parameter, nullptr);
    // The contents can be released ahead of the object itself, and the release that follows must
    // cope with lists that are already gone.
    EXPECT_EQ(impl->releaseContents(nullptr), KWAV_OK);
    EXPECT_EQ(impl->release(nullptr), KWAV_OK);
}

// A pool without instances still checks its arguments first: a null output or event gives a bad
// argument, and a missing object is reported only after that. getInstanceIndex also resets its
// output, here from 5 to 0, although it fails.
TEST(EventInstancePoolLookups, AnswerMissingObjectWithoutInstances)
{
    EventInstancePool pool;
    EventI *event = nullptr;
    uint32_t index = 5;
    TestEvent t(false);
    EXPECT_EQ(pool.getInstance(0, nullptr), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(pool.getInstance(0, &event), KWAV_ERR_MISSING_OBJECT);
    EXPECT_EQ(pool.getInstanceIndex(&t.event, nullptr), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(pool.getInstanceIndex(&t.event, &index), KWAV_ERR_MISSING_OBJECT);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(pool.freeInstance(nullptr, false), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(pool.freeInstance(&t.event, false), KWAV_ERR_MISSING_OBJECT);
}
