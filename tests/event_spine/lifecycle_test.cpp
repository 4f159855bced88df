// Creation, init, update, close and release of the event system.
#include "event_test_support.h"
#include "kwav.hpp"
#include "project/kwav_eventcategoryi.h"
#include "project/kwav_eventgroupi.h"
#include "event/kwav_eventi.h"
#include "impl/kwav_eventimpl_simple.h"
#include "project/kwav_eventprojecti.h"
#include "system/kwav_eventrandom.h"
#include "music/kwav_musicsystemi.h"
#include "event/kwav_reverbdef.h"

#include <gtest/gtest.h>

#include <string.h>
#include <string>

using namespace KWAV;
using EventTest::LogCapture;
using EventTest::SystemFixture;
using EventTest::TestClock;

TEST(EventSystemCreate, RefusesNullOutAndASecondSystem)
{
    unsigned int level = 0;
    // Starts from level 0, so that a change made by a refused create would show.
    KWAV_Debug_SetLevel(0);
    EXPECT_EQ(EventSystem_Create(nullptr), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KWAV_EventSystem_Create(nullptr), KWAV_ERR_BAD_ARGUMENT);
    KWAV_Debug_GetLevel(&level);
    EXPECT_EQ(level, 0u) << "a refused create changes nothing";

    EventSystem *first = nullptr, *second = nullptr;
    ASSERT_EQ(EventSystem_Create(&first), KWAV_OK);
    KWAV_Debug_GetLevel(&level);
    // A successful create switches this level bit on, in contrast to the refused ones above. That
    // is why the level is set back to 0 at the end of the test.
    EXPECT_TRUE(level & 0x1000);
    EXPECT_EQ(EventSystem_Create(&second), KWAV_ERR_ALREADY_EXISTS);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(gEventSystem, EventSystemI::fromPublic(first));
    EXPECT_EQ(first->release(), KWAV_OK);
    EXPECT_EQ(gEventSystem, nullptr);

    // The C and C++ entry points share the one global system, so this create can succeed only
    // because release() cleared it.
    KWAV_EVENTSYSTEM *c = nullptr;
    ASSERT_EQ(KWAV_EventSystem_Create(&c), KWAV_OK) << "a new system after release";
    EXPECT_EQ(KWAV_EventSystem_Release(c), KWAV_OK);
    KWAV_Debug_SetLevel(0);
}

TEST(EventSystemCreate, NewSystemHasPluginPathLowLevelSystemAndMusic)
{
    SystemFixture f;
    ASSERT_NE(f.es, nullptr);
    EXPECT_STREQ(f.es->mPluginPath, ".\\");
    EXPECT_EQ(f.es->mMediaPath, nullptr);
    System *low = nullptr;
    EXPECT_EQ(f.sys->getSystemObject(&low), KWAV_OK);
    EXPECT_NE(low, nullptr);
    MusicSystem *music = nullptr;
    EXPECT_EQ(f.sys->getMusicSystem(&music), KWAV_OK);
    EXPECT_EQ(music, f.es->mMusicSystem);
    EXPECT_EQ(f.sys->getSystemObject(nullptr), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(f.sys->getMusicSystem(nullptr), KWAV_ERR_BAD_ARGUMENT);
    unsigned int version = 0;
    EXPECT_EQ(f.sys->getVersion(&version), KWAV_OK);
    EXPECT_EQ(version, 0x00044201u);
    EXPECT_EQ(f.sys->getVersion(nullptr), KWAV_ERR_BAD_ARGUMENT);

    // The two paths differ: the media path is refused until init has run, while the plug-in path
    // can be set, replaced or cleared with null before it.
    EXPECT_EQ(f.sys->setMediaPath("media/"), KWAV_ERR_NOT_INITIALISED);
    EXPECT_EQ(f.sys->setPluginPath("plugins/"), KWAV_OK);
    EXPECT_STREQ(f.es->mPluginPath, "plugins/");
    EXPECT_EQ(f.sys->setPluginPath(nullptr), KWAV_OK);
    EXPECT_EQ(f.es->mPluginPath, nullptr);
    // Before init only the music system and the low-level system run.
    EXPECT_EQ(f.sys->update(), KWAV_OK);
}

// Walks through creation by letting a later allocation fail on each pass. If creation makes k
// allocations, steps 0 to k - 1 fail and step k succeeds and ends the loop. After each failure the
// output, the global and the pool's byte count must be as they were before.
TEST(EventSystemCreate, EveryFailedStepUnwindsCompletely)
{
    long baseline = EventTest::bytesInUse();
    int failures = 0;
    for (int step = 0;; step++)
    {
        EventTest::failAllocation(step);
        EventSystem *sys = nullptr;
        KWAV_RESULT result = EventSystem_Create(&sys);
        // Disarmed straight after the call, since a countdown that was not used up would strike in
        // release() or in a later test.
        EventTest::failAllocation(-1);
        if (result == KWAV_OK)
        {
            EXPECT_EQ(sys->release(), KWAV_OK);
            break;
        }
        failures++;
        EXPECT_EQ(result, KWAV_ERR_OUT_OF_MEMORY) << "step " << step;
        EXPECT_EQ(sys, nullptr);
        EXPECT_EQ(gEventSystem, nullptr) << "step " << step;
        EXPECT_EQ(EventTest::bytesInUse(), baseline) << "step " << step;
        // Ends the test if creation keeps failing, as the loop has no bound of its own.
        ASSERT_LT(step, 20);
    }
    EXPECT_GE(failures, 3) << "at least the object, the plug-in path and the music system";
    EXPECT_EQ(EventTest::bytesInUse(), baseline);
}

TEST(EventSystemInit, BuildsMasterAndMusicWithTheirChannelGroups)
{
    // Locals are destroyed in reverse order, so the system is released while the clock and the log
    // capture it may still use exist. The clock gets its value before init, which takes the random
    // seed from it.
    TestClock clock;
    clock.now = 4242;
    LogCapture log;
    SystemFixture f;
    ASSERT_EQ(f.init(), KWAV_OK);
    EXPECT_TRUE(log.contains("maxchannels = 32.  flags = 00000000"));
    EXPECT_TRUE(log.contains("EventSystemI::init"));
    EXPECT_TRUE(log.contains("done"));

    EventCategoryI *master = f.es->mMasterCategory;
    EventCategoryI *music = f.es->mMusicCategory;
    ASSERT_TRUE(master && music);
    EXPECT_STREQ(master->getName(), "master");
    EXPECT_STREQ(music->getName(), "music");
    EXPECT_EQ(music->getParent(), master);
    // The category is called "music", so finding it as "MUSIC" shows that the lookup ignores case.
    EXPECT_EQ(master->findChild("MUSIC"), music);
    EXPECT_EQ(f.es->mMusicChannelGroup, music->getChannelGroupInternal());

    ChannelGroup *parent = nullptr, *lowMaster = nullptr;
    ASSERT_NE(music->getChannelGroupInternal(), nullptr);
    ASSERT_EQ(music->getChannelGroupInternal()->getParentGroup(&parent), KWAV_OK);
    // The channel groups mirror the categories: music feeds master, and master feeds the low-level
    // system's own master group.
    EXPECT_EQ(parent, master->getChannelGroupInternal());
    System *low = nullptr;
    f.sys->getSystemObject(&low);
    low->getMasterChannelGroup(&lowMaster);
    ASSERT_EQ(master->getChannelGroupInternal()->getParentGroup(&parent), KWAV_OK);
    EXPECT_EQ(parent, lowMaster);

    EXPECT_NE(f.es->mScratch, nullptr);
    EXPECT_EQ(f.es->mScratchCapacity, 10000u);
    EXPECT_EQ(f.es->mGUIDTable, nullptr) << "GUIDs are kept only when asked";
    EXPECT_EQ(f.es->mSystemState & KWAV_SYSSTATE_NAMES_DROPPED, 0u);

    // The generator was seeded from the clock: its sequence is the LCG's from 4242.
    uint32_t state = 4242;
    // The first step gives 4242 * 214013 + 2531011 = 910374157, whose bits 16 to 30 make 13891. A
    // number drawn anywhere between init and this loop would shift the sequence and fail the test.
    for (int i = 0; i < 4; i++)
    {
        state = state * 214013u + 2531011u;
        EXPECT_EQ(eventRand(), (int)((state >> 16) & 0x7FFF));
    }
}

TEST(EventSystemInit, KeepsGuidsAndDropsNamesWhenAsked)
{
    SystemFixture f;
    ASSERT_EQ(f.init(KWAV_INIT_KEEPGUIDS | KWAV_INIT_DONTKEEPNAMES), KWAV_OK);
    EXPECT_NE(f.es->mGUIDTable, nullptr);
    EXPECT_TRUE(f.es->mSystemState & KWAV_SYSSTATE_NAMES_DROPPED);
    EXPECT_EQ(f.es->mEventInitFlags, (unsigned)(KWAV_INIT_KEEPGUIDS | KWAV_INIT_DONTKEEPNAMES));
}

TEST(EventSystemInit, LowLevelFailureIsReturnedAndSpeakersRestored)
{
    SystemFixture f;
    System *low = nullptr;
    f.sys->getSystemObject(&low);
    // A mode set by hand, so that a failed init which left its own choice behind would be noticed.
    ASSERT_EQ(low->setSpeakerMode(KWAV_SPEAKERMODE_5POINT1), KWAV_OK);
    // Asks the low-level system directly for its answer to -1 channels. The event system must
    // return that same code, whatever it is.
    KWAV_RESULT expected = low->init(-1, 0, nullptr);
    ASSERT_NE(expected, KWAV_OK);
    EXPECT_EQ(f.sys->init(-1, 0, nullptr, 0), expected) << "passed up unchanged";
    // Starts at a different mode, so the check below passes only if getSpeakerMode writes the real
    // one.
    KWAV_SPEAKERMODE mode = KWAV_SPEAKERMODE_STEREO;
    low->getSpeakerMode(&mode);
    EXPECT_EQ(mode, KWAV_SPEAKERMODE_5POINT1);
    EXPECT_FALSE(f.es->isInitialised());
    EXPECT_EQ(f.es->mScratch, nullptr);
    EXPECT_EQ(f.init(), KWAV_OK) << "a good init after a failed one";
}

TEST(EventSystemInit, LaterFailuresCloseWhatWasBuilt)
{
    int failures = 0;
    for (int step = 0;; step++)
    {
        // Each pass needs a new system, because the previous one has been through a failed init.
        // The baseline is taken after creation, so it measures what init itself allocates and has
        // to give back.
        SystemFixture f;
        long baseline = EventTest::bytesInUse();
        EventTest::failAllocation(step);
        // Asking for GUIDs brings the GUID table into the sequence, so the steps that allocate it
        // are made to fail as well.
        KWAV_RESULT result = f.init(KWAV_INIT_KEEPGUIDS);
        EventTest::failAllocation(-1);
        if (result == KWAV_OK)
            break;
        failures++;
        EXPECT_EQ(result, KWAV_ERR_OUT_OF_MEMORY) << "step " << step;
        EXPECT_FALSE(f.es->isInitialised());
        EXPECT_EQ(f.es->mMusicCategory, nullptr);
        EXPECT_EQ(f.es->mGUIDTable, nullptr);
        EXPECT_EQ(f.es->mScratch, nullptr);
        EXPECT_EQ(f.es->mMusicChannelGroup, nullptr);
        EXPECT_EQ(EventTest::bytesInUse(), baseline) << "step " << step;
        ASSERT_LT(step, 200);
    }
    EXPECT_GE(failures, 6);
}

namespace
{

// An implementation whose frame step records its elapsed time and answers a
// scripted result.
class ScriptedImpl : public EventImplSimple
{
public:
    // Stands in for the per-frame work of a playing event, so a test can see through calls and
    // lastElapsed whether and how the system's update reached it, and choose the result that
    // update gets back.
    KWAV_RESULT updateParameters(unsigned int elapsedMs) override
    {
        calls++;
        lastElapsed = elapsedMs;
        // Leaves the playing list in the middle of the system's walk over it, as an event that
        // ends during its own update would.
        if (removeSelf)
            mEvent->getPlayingNode()->removeNode();
        return answer;
    }
    // The object was placed in evAlloc memory, so it frees its own block. No member may be touched
    // after that, which is why the result is a constant.
    KWAV_RESULT release(EventMemPool *) override
    {
        evFree(this, "test", 0);
        return KWAV_OK;
    }
    int calls = 0;
    unsigned int lastElapsed = 0;
    KWAV_RESULT answer = KWAV_OK;
    bool removeSelf = false;
};

// A project with one group and playing instances of one template.
struct PlayingProject
{
    explicit PlayingProject(EventSystemI *es) : es(es)
    {
        group.setName("weapons");
        group.setProject(&project);
        group.addBefore(project.getGroupHead());
        project.addBefore(&es->mProjects);
        EXPECT_EQ(es->createEvent(EVENT_RECORDS_FOR_TEMPLATE, 16, nullptr, &tmpl), KWAV_OK);
        // This struct owns the name. The destructor frees it after the template that refers to it.
        name = evStrDup("gun", "test", 1);
        tmpl->setName(name);
        tmpl->setEventGroupI(&group);
    }
    ScriptedImpl *addInstance()
    {
        EventI *instance = nullptr;
        EXPECT_EQ(es->createEvent(EVENT_RECORDS_FOR_INSTANCE, 16, nullptr, &instance), KWAV_OK);
        // createEvent has already supplied an implementation. It is released before the scripted
        // one takes its place, or its memory would be lost.
        instance->getEventImpl()->release(nullptr);
        ScriptedImpl *impl = new (evAlloc(sizeof(ScriptedImpl), "test", 2)) ScriptedImpl();
        impl->setEvent(instance);
        instance->setEventImpl(impl);
        instance->getInstanceData()->parent = tmpl;
        instance->setEventGroupI(&group);
        // The node's data is the way back from a list entry to its event, so it is set before the
        // node joins the list.
        instance->getPlayingNode()->setData(instance);
        // Inserting before the head appends at the tail, so instances are updated in the order
        // they were added. The tests with a first and a second instance depend on that.
        instance->getPlayingNode()->addBefore(project.getPlayingHead());
        instances[count++] = instance;
        return impl;
    }
    // Runs before the fixture's destructor, because tests declare the project after the fixture.
    // The project is thus unlinked before the system is released. Instances go before the template
    // they point to.
    ~PlayingProject()
    {
        for (int i = 0; i < count; i++)
        {
            instances[i]->getPlayingNode()->removeNode();
            instances[i]->getEventImpl()->release(nullptr);
            evFree(instances[i]->getInstanceData(), "test", 3);
            evFree(instances[i], "test", 4);
        }
        tmpl->getEventImpl()->release(nullptr);
        evFree(tmpl->getTemplateData(), "test", 5);
        evFree(tmpl, "test", 6);
        evFree(name, "test", 7);
        group.removeNode();
        project.removeNode();
    }
    EventSystemI *es;
    EventProjectI project;
    EventGroupI group;
    EventI *tmpl = nullptr;
    // A test may add at most eight instances.
    EventI *instances[8];
    int count = 0;
    char *name = nullptr;
};

} // namespace

TEST(EventSystemUpdate, ElapsedTimeFollowsTheClockAcrossAWrap)
{
    TestClock clock;
    SystemFixture f;
    ASSERT_EQ(f.init(), KWAV_OK);
    PlayingProject p(f.es);
    ScriptedImpl *impl = p.addInstance();

    clock.now = 5000;
    ASSERT_EQ(f.sys->update(), KWAV_OK);
    EXPECT_EQ(impl->lastElapsed, 0u) << "the first update reads the clock twice";
    clock.now = 5016;
    ASSERT_EQ(f.sys->update(), KWAV_OK);
    EXPECT_EQ(impl->lastElapsed, 16u);
    // Forces the stored time to just below the 32-bit limit. 0x10 - 0xFFFFFFF0 is 0x20 in unsigned
    // arithmetic, so 32 ms have passed and not a huge or negative time.
    f.es->mLastUpdateTime = 0xFFFFFFF0u;
    clock.now = 0x10;
    ASSERT_EQ(f.sys->update(), KWAV_OK);
    EXPECT_EQ(impl->lastElapsed, 0x20u) << "unsigned difference across the wrap";
    EXPECT_EQ(impl->calls, 3);
}

TEST(EventSystemUpdate, StolenChannelIsLoggedAndSkipped)
{
    TestClock clock;
    SystemFixture f;
    ASSERT_EQ(f.init(), KWAV_OK);
    PlayingProject p(f.es);
    ScriptedImpl *first = p.addInstance();
    ScriptedImpl *second = p.addInstance();
    first->answer = KWAV_ERR_CHANNEL_STOLEN;
    // The frame clears this flag near its end, which makes it a marker: cleared below means that
    // the stolen channel did not cut the frame short.
    f.es->mSystemState |= KWAV_SYSSTATE_LISTENER_MOVED;
    // Opened after init, so it holds the lines of this one frame.
    LogCapture log;
    EXPECT_EQ(f.sys->update(), KWAV_OK);
    EXPECT_EQ(second->calls, 1);
    // The path in the message is made of the group's name and the event's name, which the instance
    // reads from its template.
    EXPECT_TRUE(log.contains(
        "Event weapons/gun failed update due to a stolen channel! Attempting to continue anyway..."));
    EXPECT_TRUE(log.contains("This may be resolved by increasing the maxchannels parameter of EventSystem::init."));
    EXPECT_TRUE(log.contains("Contact KWAV support for more information."));
    EXPECT_EQ(f.es->mSystemState & KWAV_SYSSTATE_LISTENER_MOVED, 0u);
}

TEST(EventSystemUpdate, OtherFailureEndsTheFrameAtOnce)
{
    TestClock clock;
    SystemFixture f;
    ASSERT_EQ(f.init(), KWAV_OK);
    PlayingProject p(f.es);
    ScriptedImpl *first = p.addInstance();
    ScriptedImpl *second = p.addInstance();
    // Any error other than a stolen channel stops the walk: the second instance is not updated,
    // the code is returned to the caller, and the log shows its number, 19.
    first->answer = KWAV_ERR_BAD_DATA;
    f.es->mSystemState |= KWAV_SYSSTATE_LISTENER_MOVED;
    LogCapture log;
    EXPECT_EQ(f.sys->update(), KWAV_ERR_BAD_DATA);
    EXPECT_EQ(second->calls, 0);
    EXPECT_TRUE(log.contains("Event weapons/gun failed update! result = 19"));
    EXPECT_TRUE(f.es->mSystemState & KWAV_SYSSTATE_LISTENER_MOVED) << "the rest of the frame is skipped";
}

TEST(EventSystemUpdate, AnEventMayLeaveThePlayingListDuringItsUpdate)
{
    SystemFixture f;
    ASSERT_EQ(f.init(), KWAV_OK);
    PlayingProject p(f.es);
    ScriptedImpl *first = p.addInstance();
    ScriptedImpl *second = p.addInstance();
    // The walk must have its next node in hand before it runs an event, since a node that has just
    // been unlinked cannot be relied on to lead to the second instance.
    first->removeSelf = true;
    EXPECT_EQ(f.sys->update(), KWAV_OK);
    EXPECT_EQ(second->calls, 1);
    EXPECT_EQ(p.project.getPlayingHead()->count(), 1u);
}

TEST(EventSystemRelease, TearsDownInOrderAndFreesEverything)
{
    // Taken before the system is created, so the final comparison covers creation, init, the media
    // path and the reverb definition together.
    long baseline = EventTest::bytesInUse();
    LogCapture log;
    {
        SystemFixture f;
        ASSERT_EQ(f.init(KWAV_INIT_KEEPGUIDS), KWAV_OK);
        ASSERT_EQ(f.sys->setMediaPath("media/"), KWAV_OK);
        ReverbDef *def = nullptr;
        ASSERT_EQ(ReverbDef::create(&def), KWAV_OK);
        // The test does not release this definition itself. Being linked into the system's list
        // hands it over, and the byte count at the end shows that release() frees it.
        def->addBefore(&f.es->mReverbDefs);
        // Drops the lines of creation and init, so the positions below refer to the release alone.
        log.clear();
        // Releases inside the scope; the fixture's destructor then finds the global null and does
        // nothing.
        EXPECT_EQ(f.sys->release(), KWAV_OK);
        EXPECT_EQ(gEventSystem, nullptr);
    }
    EXPECT_EQ(EventTest::bytesInUse(), baseline);
    size_t dashes = log.indexOf("----------------------------------------");
    size_t releasing = log.indexOf("releasing..");
    size_t released = log.indexOf("released.");
    // A missing text gives the largest size_t. This check rules that out for the dashes, the
    // comparisons rule it out for "releasing..", and the last line does so for "released.", which
    // must also be the final line logged.
    ASSERT_NE(dashes, (size_t)-1);
    EXPECT_LT(dashes, releasing);
    EXPECT_LT(releasing, released);
    EXPECT_EQ(released, log.lines().size() - 1);
}

TEST(EventSystemAccessors, MediaPathWarnsWithoutTrailingSeparator)
{
    SystemFixture f;
    ASSERT_EQ(f.init(), KWAV_OK);
    struct Case { const char *path; bool warns; };
    const Case cases[] = { { "sounds", true }, { "sounds/", false }, { "sounds\\", false }, { "", false } };
    for (const Case &c : cases)
    {
        // A new capture for each path, so a warning from an earlier case is not found again. An
        // empty path has no last character to look at and must not warn.
        LogCapture log;
        EXPECT_EQ(f.sys->setMediaPath(c.path), KWAV_OK);
        EXPECT_STREQ(f.es->mMediaPath, c.path);
        EXPECT_EQ(log.contains("Warning: Possibly forgot to put a slash/backslash at the end of media path"), c.warns)
            << c.path;
    }
    EXPECT_EQ(f.sys->setMediaPath(nullptr), KWAV_OK);
    EXPECT_EQ(f.es->mMediaPath, nullptr);
}

TEST(EventSystemAccessors, LanguageIsCutToItsField)
{
    SystemFixture f;
    char out[256];
    EXPECT_EQ(f.sys->setLanguage(nullptr), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(f.sys->getLanguage(nullptr), KWAV_ERR_BAD_ARGUMENT);
    ASSERT_EQ(f.sys->getLanguage(out), KWAV_OK);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(f.sys->setLanguage("german"), KWAV_OK);
    ASSERT_EQ(f.sys->getLanguage(out), KWAV_OK);
    EXPECT_STREQ(out, "german");
    // 300 characters go in and 255 come out: the field holds 256 with its terminator, and the
    // longer name is cut without an error. The fixture is not initialised here, so language calls
    // work before init.
    std::string longName(300, 'x');
    EXPECT_EQ(f.sys->setLanguage(longName.c_str()), KWAV_OK);
    ASSERT_EQ(f.sys->getLanguage(out), KWAV_OK);
    EXPECT_EQ(strlen(out), 255u);
}

TEST(EventSystemAccessors, GetInfoChecksTheBankArray)
{
    SystemFixture f;
    ASSERT_EQ(f.init(), KWAV_OK);
    KWAV_EVENT_SYSTEMINFO info;
    // Filled with 0xFF, so the zeros expected below must have been written by getInfo. The counts
    // are also inputs that state the caller's array sizes. Zero banks go with a null array, and
    // room for four playing events without an array is accepted while nothing plays.
    memset(&info, 0xFF, sizeof(info));
    info.numwavebanks = 0;
    info.wavebankinfo = nullptr;
    info.numplayingevents = 4;
    info.playingevents = nullptr;
    EXPECT_EQ(f.sys->getInfo(&info), KWAV_OK);
    EXPECT_EQ(info.numevents, 0);
    EXPECT_EQ(info.numwavebanks, 0);
    EXPECT_EQ(info.numplayingevents, 0);
    EXPECT_EQ(info.loadqueuelength[4], 0u);
    // The array pointer is non-null just to get past the null check. 1001 is refused for its size,
    // and nothing may be written through the pointer.
    info.numwavebanks = 1001;
    info.wavebankinfo = (KWAV_EVENT_SOUNDBANKINFO *)&info;
    EXPECT_EQ(f.sys->getInfo(&info), KWAV_ERR_BAD_ARGUMENT);
    // The opposite case: an acceptable count without an array to fill.
    info.numwavebanks = 1;
    info.wavebankinfo = nullptr;
    EXPECT_EQ(f.sys->getInfo(&info), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(f.sys->getInfo(nullptr), KWAV_ERR_BAD_ARGUMENT);
}

TEST(MusicSystemWithoutMusic, AnswersNoMusicData)
{
    SystemFixture f;
    MusicSystem *music = nullptr;
    ASSERT_EQ(f.sys->getMusicSystem(&music), KWAV_OK);
    EXPECT_FALSE(static_cast<MusicSystemI *>(music)->isLoaded());
    EXPECT_EQ(music->promptCue(1), KWAV_ERR_NO_MUSIC_DATA);
    // Without music data, calls split into two kinds. Volume, pause and reset succeed and do no
    // more, so paused keeps its value; calls that need a cue, a parameter or information report
    // that there is no music data.
    EXPECT_EQ(music->setVolume(0.5f), KWAV_OK);
    bool paused = true;
    EXPECT_EQ(music->getPaused(&paused), KWAV_OK);
    EXPECT_TRUE(paused) << "untouched";
    // The value starts as a non-null pointer, so the check below can see it cleared. The filter is
    // stored even though the call fails.
    KWAV_MUSIC_ITERATOR it = { &it, nullptr };
    EXPECT_EQ(music->getCues(&it, "intro"), KWAV_ERR_NO_MUSIC_DATA);
    EXPECT_EQ(it.value, nullptr);
    EXPECT_STREQ(it.filter, "intro");
    // A null iterator is refused as a bad argument before the missing music data matters.
    EXPECT_EQ(music->getCues(nullptr, nullptr), KWAV_ERR_BAD_ARGUMENT);
    MusicPrompt *prompt = (MusicPrompt *)&it;
    EXPECT_EQ(music->prepareCue(3, &prompt), KWAV_ERR_NO_MUSIC_DATA);
    EXPECT_EQ(prompt, nullptr);
    float value = 7;
    EXPECT_EQ(music->getParameterValue(1, &value), KWAV_ERR_NO_MUSIC_DATA);
    EXPECT_EQ(value, 0.0f);
    KWAV_MUSIC_INFO info;
    EXPECT_EQ(music->getInfo(&info), KWAV_ERR_NO_MUSIC_DATA);
    EXPECT_EQ(music->getInfo(nullptr), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(music->reset(), KWAV_OK);
}

TEST(EventSystemMemory, ReportsTheSystemItsCategoriesAndStrings)
{
    SystemFixture f;
    ASSERT_EQ(f.init(), KWAV_OK);
    ASSERT_EQ(f.sys->setMediaPath("media/"), KWAV_OK);
    ReverbDef *def = nullptr;
    ASSERT_EQ(ReverbDef::create(&def), KWAV_OK);
    def->setName(evStrDup("Cave", "test", 1));
    def->addBefore(&f.es->mReverbDefs);

    // Both outputs are optional.
    EXPECT_EQ(f.sys->getMemoryInfo(0, 0, nullptr, nullptr), KWAV_OK);
    unsigned int total = 0, again = 0;
    KWAV_MEMORY_USAGE_DETAILS details, second;
    ASSERT_EQ(f.sys->getMemoryInfo(KWAV_MEMBITS_ALL, KWAV_EVENT_MEMBITS_ALL, &total, &details), KWAV_OK);
    ASSERT_EQ(f.sys->getMemoryInfo(KWAV_MEMBITS_ALL, KWAV_EVENT_MEMBITS_ALL, &again, &second), KWAV_OK);
    EXPECT_EQ(total, again) << "each report starts a new pass";
    EXPECT_EQ(memcmp(&details, &second, sizeof(details)), 0);

    // Fills a tracker directly, so single counters can be read by index instead of the summed
    // report.
    MemoryTracker tracker;
    ASSERT_EQ(f.es->measureMemoryUsed(&tracker), KWAV_OK);
    EXPECT_EQ(f.es->measureMemoryUsed(nullptr), KWAV_ERR_BAD_ARGUMENT);
    // The scratch array holds 10000 pointers, the capacity that init sets, and the plug-in table
    // counts by its capacity, not by the names in use.
    const unsigned int own = sizeof(EventSystemI) + 10000 * sizeof(void *) +
                             (unsigned int)f.es->mPluginNameCapacity * sizeof(char *);
    EXPECT_EQ(tracker.getCounter(22), own) << "the system, its plug-in table and its scratch array";
    EXPECT_EQ(tracker.getCounter(22 + 1), (unsigned int)sizeof(MusicSystemI));
    EXPECT_EQ(tracker.getCounter(22 + 12), (unsigned int)sizeof(ReverbDef));
    EXPECT_GE(tracker.getCounter(22 + 23), 3 * (unsigned int)sizeof(EventCategoryI))
        << "master, music and the head of master's children";
    // The five strings have 6 + 2 + 4 + 6 + 5 = 23 characters, and the added 5 covers their
    // terminators, giving 28. The plug-in names follow in the loop, each with a terminator of its
    // own.
    unsigned int strings = (unsigned int)(strlen("media/") + strlen(".\\") + strlen("Cave") + strlen("master") +
                                          strlen("music") + 5);
    for (int i = 0; i < f.es->mPluginNameCount; i++)
        strings += (unsigned int)strlen(f.es->mPluginNames[i]) + 1;
    EXPECT_EQ(tracker.getCounter(1), strings);
    unsigned int onlyEvents = 0;
    // With no low-level bits and one event bit the total must be the system's own share, without
    // music, categories or strings.
    ASSERT_EQ(f.sys->getMemoryInfo(0, KWAV_EVENT_MEMBITS_EVENTSYSTEM, &onlyEvents, nullptr), KWAV_OK);
    EXPECT_EQ(onlyEvents, own);
}

TEST(EventSystemMemory, IncludesTheLowLevelSystemOnce)
{
    SystemFixture f;
    ASSERT_EQ(f.init(), KWAV_OK);
    DSP *dsp = nullptr;
    ASSERT_EQ(f.es->createDSPByName("kwav oscillator", &dsp), KWAV_OK);
    System *low = nullptr;
    ASSERT_EQ(f.sys->getSystemObject(&low), KWAV_OK);

    // Everything but strings comes from the low-level system alone, its
    // groups (those of the categories too) and units counted once.
    const unsigned int lowBits = KWAV_MEMBITS_ALL & ~KWAV_MEMBITS_STRING;
    unsigned int fromEvents = 0, fromLow = 0, systemOnly = 0, lowSystemOnly = 0;
    ASSERT_EQ(f.sys->getMemoryInfo(lowBits, 0, &fromEvents, nullptr), KWAV_OK);
    ASSERT_EQ(low->getMemoryInfo(lowBits, 0, &fromLow, nullptr), KWAV_OK);
    // The categories' channel groups can be reached from the categories and from the low-level
    // system. Equal totals show that neither route adds them a second time.
    EXPECT_EQ(fromEvents, fromLow);
    ASSERT_EQ(f.sys->getMemoryInfo(KWAV_MEMBITS_SYSTEM, 0, &systemOnly, nullptr), KWAV_OK);
    ASSERT_EQ(low->getMemoryInfo(KWAV_MEMBITS_SYSTEM, 0, &lowSystemOnly, nullptr), KWAV_OK);
    EXPECT_EQ(systemOnly, lowSystemOnly);
    EXPECT_GT(systemOnly, 0u);

    // A released oscillator stays with the system for the next one (events
    // make one for every play), still counted once; the next oscillator
    // takes it, and a unit of another kind is freed when released.
    unsigned int withUnit = fromEvents;
    // Measured with the oscillator in use. The same figure after the next create shows that no new
    // memory was taken for it.
    long poolWithUnit = EventTest::bytesInUse();
    ASSERT_EQ(dsp->release(), KWAV_OK);
    ASSERT_EQ(f.sys->getMemoryInfo(lowBits, 0, &fromEvents, nullptr), KWAV_OK);
    EXPECT_EQ(fromEvents, withUnit) << "the kept unit is counted once";
    ASSERT_EQ(low->getMemoryInfo(lowBits, 0, &fromLow, nullptr), KWAV_OK);
    EXPECT_EQ(fromEvents, fromLow);
    ASSERT_EQ(f.es->createDSPByName("kwav oscillator", &dsp), KWAV_OK);
    EXPECT_EQ(EventTest::bytesInUse(), poolWithUnit) << "the next oscillator reuses the kept unit";
    ASSERT_EQ(f.sys->getMemoryInfo(lowBits, 0, &fromEvents, nullptr), KWAV_OK);
    EXPECT_EQ(fromEvents, withUnit);
    ASSERT_EQ(dsp->release(), KWAV_OK);

    DSP *echo = nullptr;
    ASSERT_EQ(low->createDSPByType(KWAV_DSP_TYPE_ECHO, &echo), KWAV_OK);
    ASSERT_EQ(f.sys->getMemoryInfo(lowBits, 0, &withUnit, nullptr), KWAV_OK);
    ASSERT_EQ(echo->release(), KWAV_OK);
    // The echo unit is not kept for reuse, so the total has to drop below the one measured while
    // it existed.
    ASSERT_EQ(f.sys->getMemoryInfo(lowBits, 0, &fromEvents, nullptr), KWAV_OK);
    EXPECT_LT(fromEvents, withUnit) << "the released unit leaves the report";
}
