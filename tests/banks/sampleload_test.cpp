// Sample-data load requests: the events chosen by id and by group path,
// condensed into groups, banks and sorted subsound lists, loaded at once or
// through the queues, with the fixed limits refused.
#include "bank_test_support.h"
#include "system/kwav_eventsystemi.h"
#include "banks/kwav_sampleloadrequest.h"

using namespace KWAV;
using namespace BankTest;

namespace
{

// Number of calls made through the createInstances callback. SetUp() zeroes it, so a test reads
// its own calls alone.
int gInstancesMade = 0;

KWAV_RESULT findGroup(EventProjectI *project, const char *path, EventGroupI **group);
// Callback for SampleLoadProject::createInstances. It creates nothing and succeeds, so the counter
// tells how many events got as far as instance creation.
KWAV_RESULT makeInstances(EventI *)
{
    gInstancesMade++;
    return KWAV_OK;
}

// findGroup() takes its groups from here and ignores its project argument. SetUp() sets the
// pointer; TearDown() clears it once the queues are drained.
TestProject *gProject = nullptr;

// Linear search that compares the whole path with a group's own name, so "child" is found although
// it lies under "parent". The first match wins, and on failure *group stays unwritten. A null path
// must be refused before it gets here, because strcmp cannot take one.
KWAV_RESULT findGroup(EventProjectI *, const char *path, EventGroupI **group)
{
    for (EventGroupI *g : gProject->groups)
        if (!strcmp(g->getName(), path))
        {
            *group = g;
            return KWAV_OK;
        }
    return KWAV_ERR_NO_SUCH_ITEM;
}

class SampleLoadTest : public BankFixture
{
protected:
    // The base SetUp() runs first because the lines after it use proj and dir. Every test then
    // starts with three groups, two sample banks with files and one stream bank, but no events, so
    // the first addEvent() of a test has id 0.
    void SetUp() override
    {
        BankFixture::SetUp();
        gProject = proj.get();
        gInstancesMade = 0;
        parent = proj->addGroup("parent");
        child = proj->addGroup("child", parent);
        other = proj->addGroup("other");
        writeBank(dir->file("a.kwb"), 12);
        writeBank(dir->file("b.kwb"), 12);
        a = proj->addBank("a", 0x100, dir->path() + "/");
        b = proj->addBank("b", 0x100, dir->path() + "/");
        // No file is written for this bank: the tests expect a request to leave stream banks
        // alone.
        stream = proj->addBank("s", 0x80, dir->path() + "/");
    }
    void TearDown() override
    {
        // Queued work has to finish while gProject and the fixture's project still exist, so this
        // comes before both are taken down.
        drainQueues();
        gProject = nullptr;
        BankFixture::TearDown();
    }
    // Takes pointers and counts from the live vectors. A later addEvent() can move the event array
    // and leaves the counts stale, so call this after the events are added, and again after adding
    // more.
    SampleLoadProject project()
    {
        SampleLoadProject p;
        p.project = &proj->project;
        p.templates = proj->events.data();
        p.numTemplates = int(proj->events.size());
        p.numGroupsAllLevels = int(proj->groups.size());
        p.getGroup = &findGroup;
        p.createInstances = &makeInstances;
        p.scratch = reinterpret_cast<EventI **>(system.es->mScratch);
        p.scratchCapacity = int(system.es->mScratchCapacity);
        return p;
    }
    static SampleLoadRequest *newRequest()
    {
        // Built in place in zeroed memory from evCalloc, which is why the tests end a request with
        // release() and not with delete.
        return new (evCalloc(sizeof(SampleLoadRequest), __FILE__, __LINE__)) SampleLoadRequest();
    }
    // Copies the events into memory from evAlloc. The tests hand the array to build() and do not
    // free it afterwards, even when build() fails.
    static EventI **eventArray(const std::vector<EventI *> &events)
    {
        EventI **array = (EventI **)evAlloc(unsigned(events.size() * sizeof(EventI *)), __FILE__, __LINE__);
        std::copy(events.begin(), events.end(), array);
        return array;
    }
    EventGroupI *parent = nullptr, *child = nullptr, *other = nullptr;
    SoundBank *a = nullptr, *b = nullptr, *stream = nullptr;
};

TEST_F(SampleLoadTest, ArgumentErrors)
{
    proj->addEvent(other, {{a, {0}}});
    SampleLoadProject p = project();
    // The project holds one event, so id 0 is valid and id 1 is the first past the end.
    const int one[] = {0};
    const int past[] = {1};
    const int negative[] = {-1};
    const char *nullPath[] = {nullptr};
    // Choosing nothing at all is an error, not an empty success.
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, sampleLoadRequestLoad(p, nullptr, 0, nullptr, 0, 0));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, sampleLoadRequestLoad(p, nullptr, 1, nullptr, 0, 0));
    // A valid id does not make up for a path count without a path array.
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, sampleLoadRequestLoad(p, one, 1, nullptr, 1, 0));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, sampleLoadRequestLoad(p, past, 1, nullptr, 0, 0));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, sampleLoadRequestLoad(p, negative, 1, nullptr, 0, 0));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, sampleLoadRequestLoad(p, nullptr, 0, nullPath, 1, 0));
    const char *unknown[] = {"nowhere"};
    // This error is findGroup's own result, passed through to the caller.
    EXPECT_EQ(KWAV_ERR_NO_SUCH_ITEM, sampleLoadRequestLoad(p, nullptr, 0, unknown, 1, 0));
}

TEST_F(SampleLoadTest, LoadedAndStreamOnlyEventsAreSkipped)
{
    EventI *loaded = proj->addEvent(other, {{a, {0}}});
    proj->addEvent(other, {{stream, {0}}});
    // With its single bank marked as loaded, the first event has nothing left to load, and the
    // second uses a stream bank alone. The request succeeds without opening a bank or creating an
    // instance.
    loaded->setSoundBankLoaded(0, true);
    const int ids[] = {0, 1};
    EXPECT_EQ(KWAV_OK, sampleLoadRequestLoad(project(), ids, 2, nullptr, 0, 0));
    EXPECT_EQ(nullptr, a->mSound);
    EXPECT_EQ(0, gInstancesMade);
}

TEST_F(SampleLoadTest, EventsOfIdsAndPathsLoadOnce)
{
    EventI *inChild = proj->addEvent(child, {{a, {3, 1}}, {stream, {0}}});
    EventI *inParent = proj->addEvent(parent, {{a, {1, 2}}, {b, {5}}});
    EventI *elsewhere = proj->addEvent(other, {{b, {5, 6}}});
    const int ids[] = {0, 2, 2};                // inChild is also in a named tree
    const char *paths[] = {"child", "parent"}; // a group and its parent
    ASSERT_EQ(KWAV_OK, sampleLoadRequestLoad(project(), ids, 3, paths, 2, 0));
    // Each event counts once however often it was chosen. Subsound 1 of a is wanted by inChild and
    // inParent, giving 2; subsound 3 by inChild alone, giving 1. Subsound 5 of b is wanted by
    // inParent and elsewhere, giving 2, although id 2 was passed twice.
    EXPECT_EQ(1, refcount(a, 3));
    EXPECT_EQ(2, refcount(a, 1));
    EXPECT_EQ(1, refcount(a, 2));
    EXPECT_EQ(2, refcount(b, 5));
    EXPECT_EQ(1, refcount(b, 6));
    EXPECT_EQ(3, gInstancesMade);
    EXPECT_TRUE(inChild->isSoundBankLoaded(0));
    EXPECT_FALSE(inChild->isSoundBankLoaded(1)); // the stream bank loads per instance
    EXPECT_TRUE(inParent->isSoundBankLoaded(1));
    EXPECT_TRUE(elsewhere->isSoundBankLoaded(0));
    EXPECT_FALSE(inParent->isSoundBankLoadPending(0));
}

TEST_F(SampleLoadTest, QueuedRequestKeepsItsOwnCopy)
{
    EventI *e1 = proj->addEvent(child, {{a, {4}}});
    EventI *e2 = proj->addEvent(other, {{a, {4, 7}}, {b, {0}}});
    const int ids[] = {0, 1};
    // The SampleLoadProject is a temporary that dies with this statement, while the work may
    // finish as late as drainQueues(). The queued request must therefore not point into it.
    ASSERT_EQ(KWAV_OK, sampleLoadRequestLoad(project(), ids, 2, nullptr, 0,
                                             KWAV_EVENT_MODE_LOAD_ASYNC | KWAV_EVENT_MODE_LOAD_THREAD_1));
    drainQueues();
    EXPECT_EQ(2, refcount(a, 4));
    EXPECT_EQ(1, refcount(a, 7));
    EXPECT_EQ(1, refcount(b, 0));
    EXPECT_EQ(0, child->getPendingLoads());
    // No event of parent was requested, but child lies below it, so its counter is checked as
    // well.
    EXPECT_EQ(0, parent->getPendingLoads());
    EXPECT_EQ(0, other->getPendingLoads());
    EXPECT_TRUE(e1->isSoundBankLoaded(0));
    EXPECT_TRUE(e2->isSoundBankLoaded(1));
}

TEST_F(SampleLoadTest, BuildGivesDistinctSortedListsPerBankInFirstSeenOrder)
{
    EventI *x = proj->addEvent(other, {{b, {9, 2}}, {stream, {1}}, {a, {5}}});
    EventI *y = proj->addEvent(child, {{a, {5, 0}}, {b, {2, 11}}});
    SampleLoadRequest *r = newRequest();
    // Event x gives b {9, 2} and a {5}, with its stream bank left out; y adds a {5, 0} and b {2,
    // 11}. Merged and sorted, b has 2, 9, 11 and a has 0, 5. Bank b comes first because x names it
    // first.
    ASSERT_EQ(KWAV_OK, r->build(eventArray({x, y}), 2));
    ASSERT_EQ(2, r->mNumBanks);
    EXPECT_EQ(b, r->mBanks[0]);
    EXPECT_EQ(a, r->mBanks[1]);
    const uint32_t bList[] = {2, 9, 11, SOUNDBANK_LIST_END};
    const uint32_t aList[] = {0, 5, SOUNDBANK_LIST_END};
    // Comparing up to and including the end marker also proves that no duplicate is left in the
    // list.
    EXPECT_EQ(0, memcmp(bList, r->mSubsoundLists[0], sizeof(bList)));
    EXPECT_EQ(0, memcmp(aList, r->mSubsoundLists[1], sizeof(aList)));
    ASSERT_EQ(2, r->mNumGroups);
    EXPECT_EQ(other, r->mGroups[0]);
    EXPECT_EQ(child, r->mGroups[1]);

    SampleLoadRequest *copy = nullptr;
    ASSERT_EQ(KWAV_OK, r->clone(&copy));
    // The clone has lists of its own, so each of the two requests is released separately.
    EXPECT_NE(r->mSubsoundLists[0], copy->mSubsoundLists[0]);
    EXPECT_EQ(0, memcmp(bList, copy->mSubsoundLists[0], sizeof(bList)));
    EXPECT_EQ(r->mNumEvents, copy->mNumEvents);
    copy->release();
    r->release();
    SampleLoadRequest *empty = newRequest();
    // A request whose build() was refused still has to be released.
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, empty->build(nullptr, 0));
    empty->release();
}

TEST_F(SampleLoadTest, CloneCopiesAListHoldingOnlyItsEnd)
{
    EventI *x = proj->addEvent(other, {{a, {}}});
    SampleLoadRequest *r = newRequest();
    ASSERT_EQ(KWAV_OK, r->build(eventArray({x}), 1));
    ASSERT_EQ(1, r->mNumBanks);
    // An event can name a bank without any subsound. The list then holds just the end marker, and
    // a clone has to copy that one element too.
    EXPECT_EQ(SOUNDBANK_LIST_END, r->mSubsoundLists[0][0]);
    SampleLoadRequest *copy = nullptr;
    ASSERT_EQ(KWAV_OK, r->clone(&copy));
    EXPECT_EQ(SOUNDBANK_LIST_END, copy->mSubsoundLists[0][0]);
    copy->release();
    r->release();
}

TEST_F(SampleLoadTest, LimitsAreRefusedNotOverrun)
{
    std::vector<EventI *> many;
    // Every event gets a group of its own but the same bank and subsound, so the group count alone
    // passes its limit. The groups share one name, which shows that they are told apart by object.
    for (int i = 0; i < SampleLoadRequest::MAX_GROUPS + 1; i++)
        many.push_back(proj->addEvent(proj->addGroup("x"), {{a, {0}}}));
    SampleLoadRequest *r = newRequest();
    EXPECT_EQ(KWAV_ERR_LIMIT_REACHED, r->build(eventArray(many), int(many.size())));
    r->release();
    r = newRequest();
    // One event fewer gives exactly MAX_GROUPS groups, which is still accepted.
    EXPECT_EQ(KWAV_OK, r->build(eventArray(std::vector<EventI *>(many.begin(), many.end() - 1)), int(many.size()) - 1));
    r->release();

    // MAX_SUBSOUND_INDEX is an exclusive bound: an index equal to it is already refused, even next
    // to a valid one.
    EventI *far = proj->addEvent(other, {{a, {3, SampleLoadRequest::MAX_SUBSOUND_INDEX}}});
    r = newRequest();
    EXPECT_EQ(KWAV_ERR_LIMIT_REACHED, r->build(eventArray({far}), 1));
    r->release();
}

TEST_F(SampleLoadTest, GatheringStopsAtTheScratchCapacity)
{
    EventGroupI *big = proj->addGroup("big");
    // These events have no banks and so nothing to load, yet they still take up room while being
    // gathered: 9999 fit, and the 10000th makes the request fail.
    for (int i = 0; i < 9999; i++)
        proj->addEvent(big, {});
    const char *paths[] = {"big"};
    EXPECT_EQ(KWAV_OK, sampleLoadRequestLoad(project(), nullptr, 0, paths, 1, 0));
    proj->addEvent(big, {});
    EXPECT_EQ(KWAV_ERR_OUT_OF_MEMORY, sampleLoadRequestLoad(project(), nullptr, 0, paths, 1, 0));
}

} // namespace
