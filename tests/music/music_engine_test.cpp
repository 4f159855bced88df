// The music engine heard and asked: theme changes through cue prompts,
// crossfades with their measured gains, pause and resume, the music
// system's volume, mute and reverb, the callbacks in their order, the
// information, the listings, the sample data, and bad input.
#include "music_play_fixture.h"

#include "music/kwav_musicengine.h"
#include "music/kwav_musicsystemi.h"

#include <functional>
#include <math.h>

using namespace KWAV;
using namespace KweTest;
using namespace MusicPlayTest;

namespace
{

class MusicEngine_ : public MusicWorld
{
protected:

    MusicEngine *engine() const { return static_cast<MusicSystemI *>(mMusic)->getEngine(); }
    MusicPrompt *prepared(unsigned int cue)
    {
        MusicPrompt *p = nullptr;
        EXPECT_EQ(KWAV_OK, music()->prepareCue(cue, &p));
        return p;
    }
};

uint64_t nextOnGridFrom(uint64_t time, uint64_t origin, uint64_t spacing)
{
    uint64_t e = time - origin;
    return origin + (e + spacing - 1) / spacing * spacing;
}

// Theme 100 (cue 1) plays 200 for 8 s; theme 101 (cue 2) enters at 210
// (sample 2); with the link, 200 hands over to 210 at its next bar once
// 101 is the current theme.
MusicDesc twoThemes(uint8_t style101, uint32_t crossfadeMs = 500, bool link = true)
{
    MusicDesc m;
    m.cues = {{1, "go"}, {2, "calm"}};
    MusicSceneDesc scene;
    scene.cueThemes = {{1, 100}, {2, 101}};
    m.scenes = {scene};
    MusicThemeDesc b = themeOf(101, {210}, style101, 1);
    b.crossfadeLength = crossfadeMs;
    m.themes = {themeOf(100, {200}), b};
    m.segments = {segmentOf(200, 100, 8.0f, 0), segmentOf(210, 101, 8.0f, 2)};
    if (link)
        m.links = {linkOf(300, 210, 2, MusicConditionDesc::state(0, 101, 0))};
    m.linkLists = {{200, link ? std::vector<uint32_t>{300} : std::vector<uint32_t>{}}, {210, {}}};
    return m;
}

TEST_F(MusicEngine_, ACuePromptPushesItsThemeAndThePlayerChangesOnTheNextBar)
{
    loadMusic(twoThemes(0));
    MusicPrompt *first = prepared(1);
    uint64_t begun = dspClock();
    ASSERT_EQ(KWAV_OK, first->begin());
    // Begun (not prompted), the player takes the theme up on the next
    // update and starts it on the one after.
    uint64_t a = begun + BLOCK + START_LATENCY;
    runTo(a + RATE / 2);
    MusicPrompt *second = prepared(2);
    ASSERT_EQ(KWAV_OK, second->begin());
    EXPECT_EQ(101u, engine()->getPrimaryState()->getCurrentTheme());
    EXPECT_EQ(2u, engine()->getPrimaryState()->getThemeCount());
    uint64_t bar = a + 96000; // the first bar line after the scheduling time
    runTo(bar + BLOCK);
    EXPECT_FLOAT_EQ(LEVEL[0], at(bar - 1));
    EXPECT_EQ(bar, firstAt(LEVEL[2], a));
    // Ending the second prompt makes theme 100 current again.
    ASSERT_EQ(KWAV_OK, second->end());
    EXPECT_EQ(100u, engine()->getPrimaryState()->getCurrentTheme());
    EXPECT_EQ(KWAV_OK, second->release());
    EXPECT_EQ(KWAV_OK, first->release());
}

TEST_F(MusicEngine_, ACrossfadeFadesTheOldPlayerOutAndTheNewOneInOverItsLength)
{
    const uint32_t FADE_MS = 500;
    const uint64_t FADE = RATE / 2;
    loadMusic(twoThemes(2, FADE_MS, false));
    MusicPrompt *first = prepared(1);
    ASSERT_EQ(KWAV_OK, first->begin());
    uint64_t a = dspClock() + BLOCK + START_LATENCY;
    runTo(a + RATE);
    MusicPrompt *second = prepared(2);
    uint64_t changed = dspClock();
    ASSERT_EQ(KWAV_OK, second->begin());
    MusicEngine::PlayerEntry *fresh = engine()->getActiveEntry();
    ASSERT_NE(engine()->getEntry(0), fresh);
    // The new player starts on the next bar of the beat clock (sync style
    // 1); the fade runs from there over its length.
    uint64_t start = nextOnGridFrom(changed + BLOCK + START_LATENCY, a, 96000);
    runTo(start + FADE + 4 * BLOCK);
    printf("start %llu a %llu changed %llu\n", (unsigned long long)start, (unsigned long long)a, (unsigned long long)changed);
    EXPECT_FLOAT_EQ(LEVEL[0], at(start - 1));
    // Inside the fade, every block holds the old level times (1 - f) at its
    // update time and the new level times f half a tenth of a second later.
    for (uint64_t frame = start + BLOCK; frame < start + FADE - BLOCK; frame += 4 * BLOCK)
    {
        uint64_t update = frame - frame % BLOCK;
        double fOld = std::min(1.0, (double)(update - start) / FADE);
        double fNew = std::min(1.0, (double)(update + RATE / 20 - start) / FADE);
        double expected = LEVEL[0] * (1.0 - fOld) + LEVEL[2] * fNew;
        EXPECT_NEAR(expected, at(frame + BLOCK / 2), 1e-4) << "frame " << frame - start;
    }
    // After it only the new theme sounds, at full volume; the old player
    // stopped itself.
    EXPECT_FLOAT_EQ(LEVEL[2], at(start + FADE + 2 * BLOCK));
    EXPECT_FALSE(engine()->getEntry(0)->mPlayer->isActive());
    first->release();
    second->release();
}

// Theme 100: 200 (1 s, sample 0) then 201 (0.5 s, sample 1) at its end.
MusicDesc chain()
{
    MusicDesc m;
    m.cues = {{1, "go"}, {2, "calm"}, {3, "go"}};
    m.parameters = {10, 11};
    m.parameterNameList = {{10, "intensity"}, {11, "danger"}};
    m.themes = {themeOf(100, {200})};
    m.segments = {segmentOf(200, 100, 1.0f, 0), segmentOf(201, 100, 0.5f, 1)};
    m.links = {linkOf(300, 201, 4)};
    m.linkLists = {{200, {300}}, {201, {}}};
    return m;
}

TEST_F(MusicEngine_, PauseAndResumeShiftTheScheduleByThePausedTime)
{
    loadMusic(chain());
    uint64_t a = dspClock() + START_LATENCY;
    ASSERT_EQ(KWAV_OK, music()->promptCue(1));
    runTo(a + RATE / 4);
    uint64_t paused = dspClock();
    ASSERT_EQ(KWAV_OK, music()->setPaused(true));
    bool flag = false;
    EXPECT_EQ(KWAV_OK, music()->getPaused(&flag));
    EXPECT_TRUE(flag);
    run(30);
    uint64_t resumed = dspClock();
    ASSERT_EQ(KWAV_OK, music()->setPaused(false));
    uint64_t shift = resumed + START_LATENCY - paused;
    runTo(a + 2 * RATE + shift);
    EXPECT_FLOAT_EQ(LEVEL[0], at(paused - 1));
    EXPECT_EQ(0.0f, at(paused));
    EXPECT_EQ(0.0f, at(paused + shift - 1));
    EXPECT_FLOAT_EQ(LEVEL[0], at(paused + shift));
    // The next segment moved with it, to the frame.
    EXPECT_FLOAT_EQ(LEVEL[0], at(a + RATE + shift - 1));
    EXPECT_EQ(a + RATE + shift, firstAt(LEVEL[1], a));
}

TEST_F(MusicEngine_, TheMusicSystemsVolumeMuteAndReverbAreHeard)
{
    loadMusic(chain());
    uint64_t a = dspClock() + START_LATENCY;
    ASSERT_EQ(KWAV_OK, music()->promptCue(1));
    runTo(a + BLOCK);
    EXPECT_FLOAT_EQ(LEVEL[0], at(dspClock() - 1));
    struct Step
    {
        const char *what;
        std::function<KWAV_RESULT()> apply;
        float gain;
    } steps[] = {
        {"volume 0.5", [&] { return music()->setVolume(0.5f); }, 0.5f},
        {"muted", [&] { return music()->setMute(true); }, 0.0f},
        {"unmuted", [&] { return music()->setMute(false); }, 0.5f},
        {"volume 1", [&] { return music()->setVolume(1.0f); }, 1.0f},
        {"the music category at 0.5",
         [&] {
             EventCategory *category = nullptr;
             KWAV_RESULT r = f.sys->getMusicCategory(&category);
             return r == KWAV_OK ? category->setVolume(0.5f) : r;
         },
         0.5f},
        {"the music category at 1",
         [&] {
             EventCategory *category = nullptr;
             KWAV_RESULT r = f.sys->getMusicCategory(&category);
             return r == KWAV_OK ? category->setVolume(1.0f) : r;
         },
         1.0f},
        {"direct send -600 mB",
         [&] {
             KWAV_REVERB_CHANNELPROPERTIES p = {-600, 0, 16, nullptr};
             return music()->setReverbProperties(&p);
         },
         (float)pow(10.0, -600.0 / 2000.0)},
    };
    for (const Step &step : steps)
    {
        SCOPED_TRACE(step.what);
        ASSERT_EQ(KWAV_OK, step.apply());
        run(2);
        EXPECT_NEAR(LEVEL[0] * step.gain, at(dspClock() - 1), 1e-5);
    }
    float volume = 0;
    bool mute = true;
    EXPECT_EQ(KWAV_OK, music()->getVolume(&volume));
    EXPECT_EQ(1.0f, volume);
    EXPECT_EQ(KWAV_OK, music()->getMute(&mute));
    EXPECT_FALSE(mute);
    KWAV_REVERB_CHANNELPROPERTIES back = {0, 0, 16, nullptr};
    EXPECT_EQ(KWAV_OK, music()->getReverbProperties(&back));
    EXPECT_EQ(-600, back.Direct);
}

TEST_F(MusicEngine_, TheCallbacksArriveInOrderWithTheirParameters)
{
    loadMusic(chain());
    listen();
    uint64_t a = dspClock() + START_LATENCY;
    ASSERT_EQ(KWAV_OK, music()->promptCue(1));
    runTo(a + 2 * RATE);
    ASSERT_EQ(KWAV_OK, music()->reset());
    std::vector<Heard> segments, beats;
    for (const Heard &h : heard)
        (h.type == KWAV_MUSIC_CALLBACKTYPE_BAR_BEAT_CHANGED ? beats : segments).push_back(h);
    struct Expected
    {
        int type;
        uintptr_t segment;
    } expected[] = {{4, 200}, {0, 200}, {4, 201}, {1, 200}, {5, 200}, {0, 201}, {1, 201}, {5, 201}, {6, 0}};
    ASSERT_EQ(sizeof(expected) / sizeof(expected[0]), segments.size());
    for (size_t i = 0; i < segments.size(); i++)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].type, (int)segments[i].type);
        EXPECT_EQ(expected[i].segment, segments[i].param1);
        if (segments[i].type == KWAV_MUSIC_CALLBACKTYPE_SAMPLE_CHANNEL_STARTED)
        {
            EXPECT_EQ(100u, segments[i].theme);
            EXPECT_NE(0u, segments[i].param2);
        }
    }
    // The segment reports come on the update after their times.
    EXPECT_GT(segments[1].clock, a);
    EXPECT_LE(segments[1].clock, a + BLOCK);
    // Bar and beat follow the beat clock from the first segment's start:
    // 120 quarter notes a minute in 4/4 make a beat 24000 frames long.
    ASSERT_GE(beats.size(), 4u);
    for (const Heard &h : beats)
    {
        uint64_t e = h.clock - a;
        EXPECT_EQ(e / 96000 + 1, h.param1) << h.clock;
        EXPECT_EQ(e % 96000 / 24000 + 1, h.param2) << h.clock;
    }
    EXPECT_EQ(1u, beats[0].param1);
    EXPECT_EQ(1u, beats[0].param2);
    EXPECT_EQ(2u, beats[1].param2);
}

TEST_F(MusicEngine_, InformationListingsParametersAndSampleData)
{
    loadMusic(chain());
    KWAV_MUSIC_INFO info = {9, 9};
    EXPECT_EQ(KWAV_OK, music()->getInfo(&info));
    EXPECT_EQ(0, info.starving);
    EXPECT_EQ(1, info.all_samples_loaded);
    EXPECT_EQ(KWAV_OK, music()->freeSoundData(true));
    EXPECT_EQ(KWAV_OK, music()->getInfo(&info));
    EXPECT_EQ(0, info.all_samples_loaded);
    EXPECT_EQ(KWAV_OK, music()->loadSoundData(KWAV_EVENT_RESOURCE_SAMPLES, 0));
    EXPECT_EQ(KWAV_OK, music()->getInfo(&info));
    EXPECT_EQ(1, info.all_samples_loaded);

    struct Listing
    {
        const char *filter;
        std::vector<std::string> names;
    } listings[] = {{nullptr, {"go", "calm", "go"}}, {"go", {"go", "go"}}, {"calm", {"calm"}}, {"Go", {}}};
    for (const Listing &l : listings)
    {
        SCOPED_TRACE(l.filter ? l.filter : "(all)");
        KWAV_MUSIC_ITERATOR it = {nullptr, nullptr};
        ASSERT_EQ(KWAV_OK, music()->getCues(&it, l.filter));
        std::vector<std::string> names;
        while (it.value && names.size() < 10)
        {
            names.push_back(*(const char *const *)it.value);
            ASSERT_EQ(KWAV_OK, music()->getNextCue(&it));
        }
        EXPECT_EQ(l.names, names);
    }
    KWAV_MUSIC_ITERATOR it = {nullptr, nullptr};
    ASSERT_EQ(KWAV_OK, music()->getParameters(&it, "danger"));
    ASSERT_NE(nullptr, it.value);
    const char *inside = (const char *)it.value + 1;
    it.value = inside;
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, music()->getNextParameter(&it));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, music()->getNextCue(nullptr));

    float value = -1;
    EXPECT_EQ(KWAV_OK, music()->setParameterValue(11, 0.25f));
    EXPECT_EQ(KWAV_OK, music()->getParameterValue(11, &value));
    EXPECT_EQ(0.25f, value);
    EXPECT_EQ(KWAV_ERR_NO_SUCH_MUSIC_ITEM, music()->getParameterValue(12, &value));
    EXPECT_EQ(0.0f, value);
    EXPECT_EQ(KWAV_ERR_NO_SUCH_MUSIC_ITEM, music()->setParameterValue(12, 1.0f));
    unsigned int total = 0;
    EXPECT_EQ(KWAV_OK, music()->getMemoryInfo(0, KWAV_EVENT_MEMBITS_MUSICSYSTEM, &total, nullptr));
    EXPECT_GT(total, 10 * sizeof(SegmentPlayer));
}

// With the event init flag for host sounds, every segment's sound comes
// from the host through the music callback, and goes back through it.
class MusicHostSounds_ : public MusicEngine_
{
protected:
    void SetUp() override
    {
        eventFlags = KWAV_INIT_USERSOUNDS;
        makeSounds = true;
        MusicEngine_::SetUp();
    }
};

TEST_F(MusicHostSounds_, TheHostMakesAndTakesBackEverySegmentsSound)
{
    loadMusic(chain());
    listen();
    uint64_t a = dspClock() + START_LATENCY;
    ASSERT_EQ(KWAV_OK, music()->promptCue(1));
    runTo(a + 2 * RATE);
    EXPECT_EQ(a, firstAt(LEVEL[0]));
    EXPECT_EQ(a + RATE, firstAt(LEVEL[1]));
    std::vector<Heard> requests;
    for (const Heard &h : heard)
        if (h.type == KWAV_MUSIC_CALLBACKTYPE_SAMPLE_CREATE_REQUEST ||
            h.type == KWAV_MUSIC_CALLBACKTYPE_SAMPLE_RELEASE_REQUEST)
            requests.push_back(h);
    struct Expected
    {
        int type;
        uintptr_t segment;
    } expected[] = {{2, 200}, {2, 201}, {3, 200}, {3, 201}};
    ASSERT_EQ(4u, requests.size());
    for (size_t i = 0; i < 4; i++)
    {
        EXPECT_EQ(expected[i].type, (int)requests[i].type) << i;
        EXPECT_EQ(expected[i].segment, requests[i].param1) << i;
        EXPECT_EQ(0u, requests[i].theme) << i; // the segment's first sample
        EXPECT_NE(0u, requests[i].param2) << i;
    }
}

} // namespace
