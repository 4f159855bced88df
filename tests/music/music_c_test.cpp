// Music through the C functions only: a cue prepared, begun and ended by its
// prompt is heard, its flag read back as 0 or 1, and the music system's
// flags set from ints of any non-zero value.
#include "music_play_fixture.h"

using namespace KWAV;
using namespace KweTest;
using namespace MusicPlayTest;

namespace
{

class MusicC : public MusicWorld
{
protected:
    // Views the fixture's C++ music system as the C handle type. It is the same object, and the
    // caller gets no ownership.
    KWAV_MUSICSYSTEM *c() const { return reinterpret_cast<KWAV_MUSICSYSTEM *>(mMusic); }
};

// Cue 1 "go" plays theme 100: segment 200 of sample 0 for 8 s.
MusicDesc oneTheme()
{
    MusicDesc m;
    m.themes = {themeOf(100, {200})};
    m.segments = {segmentOf(200, 100, 8.0f, 0)};
    m.linkLists = {{200, {}}};
    return m;
}

} // namespace

TEST_F(MusicC, APromptBegunAndEndedThroughCIsHeardAndReportsItselfActive)
{
    loadMusic(oneTheme());
    KWAV_MUSICSYSTEM *none = nullptr;
    KWAV_MUSICSYSTEM *fromSystem = nullptr;
    ASSERT_EQ(KWAV_EventSystem_GetMusicSystem(reinterpret_cast<KWAV_EVENTSYSTEM *>(f.sys), &fromSystem), KWAV_OK);
    // The handle obtained through C must be the very pointer the fixture holds, so the two can be
    // mixed freely below.
    EXPECT_EQ(fromSystem, c());
    KWAV_MUSICPROMPT *prompt = nullptr;
    // A null system is refused with an error code, and the prompt pointer must still be null
    // afterwards.
    EXPECT_EQ(KWAV_MusicSystem_PrepareCue(none, 1, &prompt), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(prompt, nullptr);
    ASSERT_EQ(KWAV_MusicSystem_PrepareCue(c(), 1, &prompt), KWAV_OK);
    ASSERT_NE(prompt, nullptr);
    // -7 is neither 0 nor 1, so a call that returned KWAV_OK without writing the flag would be
    // noticed.
    int active = -7;
    ASSERT_EQ(KWAV_MusicPrompt_IsActive(prompt, &active), KWAV_OK);
    EXPECT_EQ(active, 0);
    // Taken before the begin, so the search for the theme's level starts no later than the cue
    // itself.
    const uint64_t begun = dspClock();
    ASSERT_EQ(KWAV_MusicPrompt_Begin(prompt), KWAV_OK);
    ASSERT_EQ(KWAV_MusicPrompt_IsActive(prompt, &active), KWAV_OK);
    EXPECT_EQ(active, 1);
    EXPECT_EQ(KWAV_MusicPrompt_IsActive(prompt, nullptr), KWAV_OK) << "no int: asked all the same";
    // Half of RATE past the start is well inside the 8 second segment, so the theme is still
    // playing when the output is searched.
    runTo(begun + RATE / 2);
    EXPECT_NE(firstAt(LEVEL[0], begun), 0u) << "the cue's theme is heard";
    ASSERT_EQ(KWAV_MusicPrompt_End(prompt), KWAV_OK);
    ASSERT_EQ(KWAV_MusicPrompt_IsActive(prompt, &active), KWAV_OK);
    EXPECT_EQ(active, 0);
    EXPECT_EQ(KWAV_MusicPrompt_Release(prompt), KWAV_OK);
}

TEST_F(MusicC, TheMusicSystemsFlagsTakeAnyNonZeroIntAsTrue)
{
    loadMusic(oneTheme());
    ASSERT_EQ(KWAV_MusicSystem_PromptCue(c(), 1), KWAV_OK);
    run(5);
    // The order makes the flags change both ways: 0 has to clear what -1 set, and 1 has to set it
    // again. 2 and -1 must both read back as 1, not as the value passed in.
    for (int value : {2, -1, 0, 1})
    {
        int paused = -7, muted = -7;
        ASSERT_EQ(KWAV_MusicSystem_SetPaused(c(), value), KWAV_OK);
        ASSERT_EQ(KWAV_MusicSystem_SetMute(c(), value), KWAV_OK);
        ASSERT_EQ(KWAV_MusicSystem_GetPaused(c(), &paused), KWAV_OK);
        ASSERT_EQ(KWAV_MusicSystem_GetMute(c(), &muted), KWAV_OK);
        EXPECT_EQ(paused, value != 0 ? 1 : 0) << value;
        EXPECT_EQ(muted, value != 0 ? 1 : 0) << value;
    }
}
