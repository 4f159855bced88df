// A project read from a KWE file whose banks are KWB files in the media
// folder: sample data loaded ahead by event id and group path, at once and
// through the queues, the project's bank information, cancels and release.
#include "bank_test_support.h"
#include "body_fixture.h"
#include "banks/kwav_groupbanks.h"

using namespace KWAV;
using namespace KweTest;

namespace
{

class ProjectBanks : public BodyTest::BodyFixture
{
protected:
    void SetUp() override
    {
        BodyTest::BodyFixture::SetUp();
        BankTest::writeBank(dir.file("amb.kwb"), 8);
        BankTest::writeBank(dir.file("talk.kwb"), 2, 4800, 0, 0x80);
        // The media path is set before the project is loaded because the banks build their file
        // names from it at that point. Set later, the names would not point into the temporary
        // folder.
        ASSERT_EQ(KWAV_OK, fixture.sys->setMediaPath((dir.path() + "/").c_str()));
        ProjectDesc p = legacy(0x400000);
        BankDesc amb, talk;
        amb.name = "amb";
        amb.flags = 0x100;
        talk.name = "talk";
        talk.flags = 0x80;
        talk.maxStreams = 2;
        p.banks = {amb, talk};
        EventTemplateDesc one("one"), two("two"), three("three");
        // Each entry is a bank index and its subsounds. Event one uses 1 and 3 of amb and 0 of
        // talk, two uses 3 and 5 of amb, three uses 6 of amb. Subsound 3 is shared on purpose, so
        // that its count reaches 2.
        one.body = BodyTest::bankBody({{0, {1, 3}}, {1, {0}}});
        two.body = BodyTest::bankBody({{0, {3, 5}}});
        three.body = BodyTest::bankBody({{0, {6}}});
        // Pooled simple events: their instances come from the project's pool,
        // so loading their data makes none.
        for (EventTemplateDesc *t : {&one, &two, &three})
            t->definitionFlags = 0x30;
        GroupDesc g("g"), other("other");
        // Event ids follow this order through the groups: one is 0, two is 1 and three is 2. The
        // tests below load by these numbers.
        g.events = {encodeTemplate(one, 0x400000), encodeTemplate(two, 0x400000)};
        other.events = {encodeTemplate(three, 0x400000)};
        p.groups = {g, other};
        project = loadProject(p);
        ASSERT_NE(nullptr, project);
        ambBank = projectBankAt(project, 0);
        talkBank = projectBankAt(project, 1);
    }
    void TearDown() override
    {
        // The project may already be gone: one test releases it itself and clears the pointer, and
        // a failed load leaves it null.
        if (project)
        {
            EXPECT_EQ(KWAV_OK, project->release());
        }
        BodyTest::BodyFixture::TearDown();
    }
    BankTest::TempDir dir;
    EventProjectI *project = nullptr;
    SoundBank *ambBank = nullptr;
    SoundBank *talkBank = nullptr;
};

TEST_F(ProjectBanks, LoadSampleDataByIdAndByGroupPath)
{
    ASSERT_EQ(dir.file("amb.kwb"), std::string(ambBank->mFileNames[0][0]));
    int ids[] = {2};
    ASSERT_EQ(KWAV_OK, project->loadSampleData(ids, 1, nullptr, 0, 0));
    EXPECT_EQ(1, BankTest::refcount(ambBank, 6));
    EXPECT_EQ(1, BankTest::residentSubsoundCount(ambBank));

    char path[] = "g";
    char *paths[] = {path};
    ASSERT_EQ(KWAV_OK, project->loadSampleData(nullptr, 0, paths, 1,
                                               KWAV_EVENT_MODE_LOAD_ASYNC | KWAV_EVENT_MODE_LOAD_THREAD_3));
    // The call only queued the loads, so the counts may be read only after the queues have run
    // dry.
    BankTest::drainQueues();
    EXPECT_EQ(1, BankTest::refcount(ambBank, 1));
    // Both events of the group use subsound 3, hence 2. With subsound 6 from the first load, four
    // subsounds are resident: 1, 3, 5 and 6.
    EXPECT_EQ(2, BankTest::refcount(ambBank, 3));
    EXPECT_EQ(1, BankTest::refcount(ambBank, 5));
    EXPECT_EQ(4, BankTest::residentSubsoundCount(ambBank));
    EXPECT_EQ(nullptr, talkBank->mSound); // streams open per instance

    KWAV_EVENT_SOUNDBANKINFO banks[2];
    KWAV_EVENT_PROJECTINFO info = {};
    // On input this is the room in the array, on output the number of banks. The system query
    // below passes room for 1 and still gets 2 back, with only the first entry filled.
    info.numwavebanks = 2;
    info.wavebankinfo = banks;
    ASSERT_EQ(KWAV_OK, project->getInfo(&info));
    EXPECT_EQ(2, info.numwavebanks);
    EXPECT_STREQ("amb", banks[0].name);
    EXPECT_EQ(2, banks[0].type);
    // The sum of all counts in the bank: 1 for subsound 1, 2 for 3, 1 for 5 and 1 for 6.
    EXPECT_EQ(5, banks[0].samplerefcnt);
    EXPECT_STREQ("talk", banks[1].name);
    EXPECT_EQ(0, banks[1].type);
    EXPECT_EQ(2, banks[1].maxstreams);

    // The event system reports every project's banks the same way.
    KWAV_EVENT_SOUNDBANKINFO one[1];
    KWAV_EVENT_SYSTEMINFO all = {};
    all.numwavebanks = 1;
    all.wavebankinfo = one;
    ASSERT_EQ(KWAV_OK, fixture.sys->getInfo(&all));
    EXPECT_EQ(2, all.numwavebanks);
    EXPECT_EQ(3, all.numevents);
    EXPECT_STREQ("amb", one[0].name);
    EXPECT_EQ(5, one[0].samplerefcnt);
    for (int q = 0; q < 5; q++)
        EXPECT_EQ(0u, all.loadqueuelength[q]);

    int bad[] = {3};
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, project->loadSampleData(bad, 1, nullptr, 0, 0));
    char missing[] = "nowhere";
    char *missingPaths[] = {missing};
    EXPECT_EQ(KWAV_ERR_NO_SUCH_ITEM, project->loadSampleData(nullptr, 0, missingPaths, 1, 0));
}

TEST_F(ProjectBanks, CancelAllLoadsEndsTheProjectsWaitingLoads)
{
    // Holding the bank keeps its loads from finishing before the cancel. The two ids lie in
    // different groups, so the test covers the whole project and not just one group.
    ambBank->lock();
    int ids[] = {0, 2};
    ASSERT_EQ(KWAV_OK, project->loadSampleData(ids, 2, nullptr, 0, KWAV_EVENT_MODE_LOAD_ASYNC));
    // The cancel has to return while this thread still holds the bank. If it waited for a load
    // that needs the bank, the test would hang here.
    EXPECT_EQ(KWAV_OK, project->cancelAllLoads());
    ambBank->unlock();
    BankTest::drainQueues();
    EventGroupI *g = group(project, "g");
    EventGroupI *other = group(project, "other");
    EXPECT_EQ(0, g->getPendingLoads());
    EXPECT_EQ(0, other->getPendingLoads());
}

TEST_F(ProjectBanks, ReleaseWithLoadsQueuedWaitsForThem)
{
    char path[] = "g";
    char *paths[] = {path};
    // One load goes to each of the five queues. Queue 0 needs no flag; the others use 0x10000
    // shifted by q - 1, so q = 4 gives 0x80000.
    for (int q = 0; q < 5; q++)
        ASSERT_EQ(KWAV_OK, project->loadSampleData(nullptr, 0, paths, 1,
                                                   KWAV_EVENT_MODE_LOAD_ASYNC | (q ? 0x10000u << (q - 1) : 0u)));
    EXPECT_EQ(KWAV_OK, project->release());
    // The project is gone after the release, so the pointer is cleared to keep TearDown from
    // releasing it a second time.
    project = nullptr;
    EXPECT_FALSE(SoundBank::isQueued(nullptr, 0, false));
}

} // namespace
