// A world for playing music: an event system rendering into memory at
// 48 kHz mono, one 10 ms block (480 frames) per update, and a composition
// whose segments play samples of bank "music" that hold one DC level each
// (sample i: LEVEL[i] for its whole length), so one output value tells
// which segment sounds and a boundary is found to the frame.
#ifndef MUSIC_PLAY_FIXTURE_H
#define MUSIC_PLAY_FIXTURE_H

#include "event_test_support.h"
#include "kwav_event.hpp"
#include "kwe_writer.h"
#include "kwe_writer_music.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace MusicPlayTest
{

static const int RATE = 48000;
static const uint32_t BLOCK = 480;
static const uint32_t START_LATENCY = 2 * BLOCK;
static const uint32_t SCHEDULE_DELAY = RATE / 10; // the default 100 ms
static const uint32_t LOOK_AHEAD = RATE / 10;
static const int SAMPLES = 4;
static const float LEVEL[SAMPLES] = {0.125f, 0.25f, 0.5f, 0.0625f};

// One music callback as the host saw it.
struct Heard
{
    KWAV_MUSIC_CALLBACKTYPE type;
    uintptr_t param1, param2;
    uint32_t theme; // of the record of the channel reports
    uint64_t clock; // the DSP clock when it came
};

// A segment of a theme with the sample of index `sample`.
KweTest::MusicSegmentDesc segmentOf(uint32_t id, uint32_t theme, float seconds, uint32_t sample, float bpm = 120.0f,
                                    uint8_t upper = 4, uint8_t lower = 4, uint32_t steps = 0x11);
// A link from one segment to another at a transition type.
inline KweTest::MusicLinkDesc linkOf(uint32_t id, uint32_t to, uint32_t transition,
                                     KweTest::MusicConditionDesc condition = KweTest::MusicConditionDesc::always())
{
    return KweTest::musicLink(id, to, transition, condition);
}
// A theme entering at its segments, each without a condition.
KweTest::MusicThemeDesc themeOf(uint32_t id, std::vector<uint32_t> entries, uint8_t transitionStyle = 1,
                                uint8_t syncStyle = 1, uint32_t timeout = 0);

class MusicWorld : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads the composition with a cue 1 "go" mapped to theme 100 unless
    // the description maps cues itself; the sample data is loaded.
    void loadMusic(KweTest::MusicDesc m);
    KWAV::MusicSystem *music() const { return mMusic; }
    // Updates; every one must succeed.
    void run(int updates);
    // Updates until the DSP clock reaches at least that frame.
    void runTo(uint64_t frame);
    uint64_t dspClock() const;
    // What has been rendered since the output was last cleared; frame 0 is
    // DSP clock `outputStart`.
    std::vector<float> out() const;
    void clearOutput();
    // The first frame (a DSP clock) from `from` on whose value is within
    // 1e-4 of v; 0 when none.
    uint64_t firstAt(float v, uint64_t from = 0) const;
    // Value at a DSP clock (of what was rendered since the last clear).
    float at(uint64_t clock) const;
    void listen();
    std::vector<int> heardTypes() const;
    static KWAV_RESULT hear(KWAV_MUSIC_CALLBACKTYPE type, void *p1, void *p2, void *self);

    EventTest::TestClock clock;
    EventTest::SystemFixture f;
    unsigned int eventFlags = 0; // for the event system's init
    KWAV::MusicSystem *mMusic = nullptr;
    std::string folder;
    uint64_t outputStart = 0;
    std::vector<Heard> heard;
    int failType = -1;
    KWAV_RESULT failWith = KWAV_OK;
    // Answers the host-sound requests (the event init flag for host
    // sounds): subsounds of a sound of music.kwb made on the first request.
    bool makeSounds = false;
    KWAV::Sound *hostBank = nullptr;
};

} // namespace MusicPlayTest

#endif
