// The music engine heard and asked: theme changes through cue prompts,
// crossfades with their measured gains, pause and resume, the music
// system's volume, mute and reverb, the callbacks in their order, the
// information, the listings, the sample data, and bad input.
#include "music_play_fixture.h"

#include "music/kwav_musicengine.h"
#include "music/kwav_musicsystemi.h"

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

} // namespace
