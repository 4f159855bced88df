// Lookups and instance selection over simple events loaded from a project
// file: getEvent by path hands out real instances, and the playback limit
// chooses among instances that were really started, with their real start
// times and audibilities, rendered into memory with the test clock.
#include "event_test_support.h"
#include "kwav.hpp"
#include "event/kwav_eventi.h"
#include "impl/kwav_eventimpl_simple.h"
#include "system/kwav_eventsystemi.h"
#include "kwe_tone_project.h"
#include "kwe_writer_body.h"
#include "kwe_writer_simple.h"
#include "api/kwavlo_systemi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace KWAV;
using namespace KweTest;

namespace
{

struct Limited
{
    const char *name;
    uint32_t behaviour; // the file's code for what a full template does
    float volume;
};

// Two instances each; the behaviour codes as a project file stores them.
const Limited LIMITED[] = {
    { "oldest", 1, 1.0f }, { "newest", 2, 1.0f }, { "quietest", 3, 1.0f },
    { "refuse", 4, 1.0f }, { "louder", 5, 1.0f }, { "soft", 5, 0.25f },
};

ProjectDesc limitProject()
{
    ProjectDesc p = toneProject(Container::Legacy, 0x400000);
    GroupDesc sfx("sfx");
    for (const Limited &l : LIMITED)
    {
        EventTemplateDesc t(l.name);
        t.definitionFlags = 0x10;
        t.maxPlaybacks = 2;
        t.behaviour = l.behaviour;
        t.volume = l.volume;
        t.body = encodeSimpleBody(SimpleBodyDesc(), p.version);
        sfx.events.push_back(encodeTemplate(t, p.version));
    }
    GroupDesc ui("ui");
    EventTemplateDesc click("click");
    click.definitionFlags = 0x10;
    click.body = encodeSimpleBody(SimpleBodyDesc(), p.version);
    ui.events.push_back(encodeTemplate(click, p.version));
    sfx.subgroups.push_back(ui);
    p.groups = {sfx};
    return p;
}

struct Heard
{
    Event *event;
    KWAV_EVENT_CALLBACKTYPE type;
};

KWAV_RESULT hear(KWAV_EVENT *event, KWAV_EVENT_CALLBACKTYPE type, void *, void *, void *log)
{
    static_cast<std::vector<Heard> *>(log)->push_back({ event, type });
    return KWAV_OK;
}

class RealEvents : public ::testing::Test
{
protected:
    void SetUp() override
    {
        System *low = nullptr;
        f.sys->getSystemObject(&low);
        ASSERT_EQ(low->setOutput(KWAV_OUTPUTTYPE_MEMORY_NRT), KWAV_OK);
        ASSERT_EQ(low->setSoftwareFormat(48000, 2), KWAV_OK);
        ASSERT_EQ(low->setDSPBufferSize(480, 4), KWAV_OK);
        ASSERT_EQ(f.init(), KWAV_OK);
        output = SystemI::fromPublic(low);
        bytes = writeProject(limitProject());
        KWAV_EVENT_LOADINFO info = {};
        info.size = sizeof(info);
        info.memorylength = (unsigned int)bytes.size();
        ASSERT_EQ(f.sys->load((const char *)bytes.data(), &info, nullptr), KWAV_OK);
    }
    // Updates of 10 ms each, the clock moving with the mixer.
    void run(int updates)
    {
        for (int i = 0; i < updates; i++)
        {
            clock.now += 10;
            ASSERT_EQ(f.sys->update(), KWAV_OK);
        }
    }
    // The RMS of the left channel rendered since the last call.
    double level()
    {
        const float *samples = nullptr;
        uint64_t frames = 0;
        int channels = 0;
        output->getMemoryOutput(&samples, &frames, &channels);
        double sum = 0;
        for (uint64_t i = 0; i < frames; i++)
            sum += (double)samples[i * (uint64_t)channels] * samples[i * (uint64_t)channels];
        output->clearMemoryOutput();
        return frames ? std::sqrt(sum / (double)frames) : 0.0;
    }
    static EventI *resolve(Event *handle)
    {
        EventI *event = nullptr;
        return EventSystemI::validateEvent(handle, &event) == KWAV_OK ? event : nullptr;
    }
    static bool playing(Event *handle)
    {
        unsigned int state = 0;
        return handle->getState(&state) == KWAV_OK && (state & KWAV_EVENT_STATE_PLAYING);
    }
    // Gets and starts an instance at the given host volume, then plays on.
    Event *startOne(const std::string &path, float volume)
    {
        Event *e = nullptr;
        EXPECT_EQ(f.sys->getEvent(path.c_str(), 0, &e), KWAV_OK);
        if (!e)
            return nullptr;
        EXPECT_EQ(e->setVolume(volume), KWAV_OK);
        EXPECT_EQ(e->start(), KWAV_OK);
        run(5);
        return e;
    }

    EventTest::TestClock clock;
    EventTest::SystemFixture f;
    SystemI *output = nullptr;
    std::vector<uint8_t> bytes;
};

} // namespace

TEST_F(RealEvents, GetEventByPathHandsOutInstancesOfTheLoadedTemplateThatPlay)
{
    Event *a = nullptr, *b = nullptr, *click = nullptr;
    ASSERT_EQ(f.sys->getEvent("game/sfx/oldest", 0, &a), KWAV_OK);
    ASSERT_EQ(f.sys->getEvent("game/sfx/oldest", 0, &b), KWAV_OK);
    EventI *ia = resolve(a), *ib = resolve(b);
    ASSERT_NE(ia, nullptr);
    ASSERT_NE(ib, nullptr);
    EXPECT_NE(ia, ib);
    EventI *t = ia->getTemplate();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(ib->getTemplate(), t);
    EXPECT_EQ(t->getNumInstances(), 2u);
    // Each instance has a strategy and a sound of its own, not the template's.
    for (EventI *i : { ia, ib })
    {
        EventImplSimple *impl = static_cast<EventImplSimple *>(i->getEventImpl());
        ASSERT_NE(impl, nullptr);
        EXPECT_NE(impl, t->getEventImpl());
        ASSERT_NE(impl->getSound(), nullptr);
        EXPECT_NE(impl->getSound(), static_cast<EventImplSimple *>(t->getEventImpl())->getSound());
    }

    ASSERT_EQ(f.sys->getEvent("game/sfx/ui/click", 0, &click), KWAV_OK);
    level();
    ASSERT_EQ(click->start(), KWAV_OK);
    run(5);
    EXPECT_TRUE(playing(click));
    EXPECT_GT(level(), 0.05);
    ASSERT_EQ(click->stop(true), KWAV_OK);
    run(3);
    level();
    run(3);
    EXPECT_LT(level(), 1e-6);

    Event *missing = nullptr;
    EXPECT_NE(f.sys->getEvent("game/sfx/nothing", 0, &missing), KWAV_OK);
    EXPECT_EQ(missing, nullptr);
}

TEST_F(RealEvents, AFullTemplateChoosesAmongStartedInstancesByTheirStartAndAudibility)
{
    struct Case
    {
        const char *event;
        float volumes[2]; // host volumes of the first and the later instance
        int stolen;       // which one the third request takes, -1 for a refusal
    } cases[] = {
        { "oldest", { 1.0f, 1.0f }, 0 },
        { "newest", { 1.0f, 1.0f }, 1 },
        // The quieter one is taken although it is the newer.
        { "quietest", { 0.8f, 0.2f }, 1 },
        { "quietest", { 0.2f, 0.8f }, 0 },
        { "refuse", { 0.1f, 0.1f }, -1 },
        // A request at full design volume is louder than the quietest playing.
        { "louder", { 0.8f, 0.2f }, 1 },
        // Equal to the quietest playing is not louder.
        { "soft", { 1.0f, 1.0f }, -1 },
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.event << " " << c.volumes[0] << "/" << c.volumes[1]);
        std::string path = std::string("game/sfx/") + c.event;
        Event *first = startOne(path, c.volumes[0]);
        Event *later = startOne(path, c.volumes[1]);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(later, nullptr);
        ASSERT_TRUE(playing(first));
        ASSERT_TRUE(playing(later));
        EventI *instances[2] = { resolve(first), resolve(later) };

        Event *third = nullptr;
        KWAV_RESULT result = f.sys->getEvent(path.c_str(), 0, &third);
        if (c.stolen < 0)
        {
            EXPECT_EQ(result, KWAV_ERR_MAXPLAYBACKS_REFUSED);
            EXPECT_EQ(third, nullptr);
            EXPECT_TRUE(playing(first));
            EXPECT_TRUE(playing(later));
        }
        else
        {
            ASSERT_EQ(result, KWAV_OK);
            EXPECT_EQ(resolve(third), instances[c.stolen]);
            Event *taken = c.stolen ? later : first, *kept = c.stolen ? first : later;
            EXPECT_EQ(resolve(taken), nullptr) << "the old handle of a stolen instance is stale";
            EXPECT_FALSE(playing(third)) << "a stolen instance comes back stopped";
            EXPECT_TRUE(playing(kept));
            kept->stop(true);
        }
        if (c.stolen != 0)
            first->stop(true);
        if (c.stolen != 1)
            later->stop(true);
        run(3);
        level();
    }
}

TEST_F(RealEvents, TheStolenPlayingInstanceTellsItsOwnerStopsSoundingAndServesTheNewHandle)
{
    std::vector<Heard> heard;
    Event *first = startOne("game/sfx/oldest", 1.0f);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->setCallback(hear, &heard), KWAV_OK);
    Event *later = startOne("game/sfx/oldest", 1.0f);
    ASSERT_NE(later, nullptr);
    heard.clear();

    Event *third = nullptr;
    ASSERT_EQ(f.sys->getEvent("game/sfx/oldest", 0, &third), KWAV_OK);
    // Told first, then stopped; stopping a looping sound ends it after that.
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0].type, KWAV_EVENT_CALLBACKTYPE_INSTANCE_STOLEN);
    EXPECT_EQ(heard[0].event, first);
    EXPECT_EQ(heard[1].type, KWAV_EVENT_CALLBACKTYPE_EVENT_STOPPED);
    EXPECT_EQ(heard[2].type, KWAV_EVENT_CALLBACKTYPE_SOUND_ENDED);
    EXPECT_EQ(first->start(), KWAV_ERR_BAD_HANDLE);
    EXPECT_TRUE(playing(later));

    // With the other stopped too, nothing sounds: the stolen one really stopped.
    ASSERT_EQ(later->stop(true), KWAV_OK);
    run(3);
    level();
    run(5);
    EXPECT_LT(level(), 1e-6);
    ASSERT_EQ(third->start(), KWAV_OK);
    run(5);
    EXPECT_GT(level(), 0.05);
    EXPECT_EQ(heard.size(), 3u) << "the new owner does not inherit the old callback";
}

TEST_F(RealEvents, ReleasingAPlayedProjectLeavesHolesInTheEventTableThatTheNextLoadReuses)
{
    EventSystemI *es = EventSystemI::fromPublic(f.sys);
    unsigned int projects = es->mProjects.count();
    uint32_t table = es->mEventTableCount, total = es->mTotalEventCount;
    ProjectDesc desc = limitProject();
    desc.name = "level";
    std::vector<uint8_t> more = writeProject(desc);
    KWAV_EVENT_LOADINFO info = {};
    info.size = sizeof(info);
    info.memorylength = (unsigned int)more.size();
    for (int round = 0; round < 2; round++)
    {
        SCOPED_TRACE(round);
        EventProject *level = nullptr;
        ASSERT_EQ(f.sys->load((const char *)more.data(), &info, &level), KWAV_OK);
        EXPECT_EQ(es->mEventTableCount, 2 * table) << "the second load takes the holes of the first";
        Event *e = startOne("level/sfx/oldest", 1.0f);
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(level->release(), KWAV_OK);
        EXPECT_EQ(es->mProjects.count(), projects);
        EXPECT_EQ(es->mTotalEventCount, total);
        // The count never shrinks; the released templates leave empty entries.
        EXPECT_EQ(es->mEventTableCount, 2 * table);
        for (uint32_t id = table; id < es->mEventTableCount; id++)
            EXPECT_EQ(es->mEventTable[id], nullptr);
        EXPECT_EQ(e->start(), KWAV_ERR_BAD_HANDLE);
        run(3);
    }
}
