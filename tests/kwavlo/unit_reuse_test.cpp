// What a play costs the system must not change what it does: a released
// oscillator unit comes back as a new one, releasing a unit stops exactly the
// channels that play it, and a play takes the lowest free slot.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>
#include "kwav.hpp"
#include "kwavlo_analysis.h"
#include "kwavlo_render.h"

using namespace KWAV;
using KWAVTest::RenderSystem;

namespace
{

int indexOf(Channel *c)
{
    int index = -1;
    return c && c->getIndex(&index) == KWAV_OK ? index : -1;
}

bool isPlaying(Channel *c)
{
    bool playing = false;
    return c->isPlaying(&playing) == KWAV_OK && playing;
}

} // namespace

TEST(KwavloUnitReuse, AReleasedOscillatorComesBackAsANewOne)
{
    RenderSystem r;
    ASSERT_EQ(r.initResult(), KWAV_OK);
    System *s = r.system();
    DSP *old = nullptr;
    ASSERT_EQ(s->createDSPByType(KWAV_DSP_TYPE_OSCILLATOR, &old), KWAV_OK);
    int marker = 0;
    ASSERT_EQ(old->setParameter(KWAV_DSP_OSCILLATOR_TYPE, 1.0f), KWAV_OK);
    ASSERT_EQ(old->setParameter(KWAV_DSP_OSCILLATOR_RATE, 1000.0f), KWAV_OK);
    ASSERT_EQ(old->setDefaults(1000.0f, 0.25f, 0.5f, 7), KWAV_OK);
    ASSERT_EQ(old->setBypass(true), KWAV_OK);
    ASSERT_EQ(old->setUserData(&marker), KWAV_OK);
    Channel *c = nullptr;
    ASSERT_EQ(s->playDSP(KWAV_CHANNEL_FREE, old, false, &c), KWAV_OK);
    r.update(2);
    ASSERT_EQ(old->setActive(false), KWAV_OK);
    ASSERT_EQ(old->release(), KWAV_OK);
    EXPECT_FALSE(isPlaying(c)) << "releasing the unit stops its channel";

    DSP *dsp = nullptr;
    ASSERT_EQ(s->createDSPByType(KWAV_DSP_TYPE_OSCILLATOR, &dsp), KWAV_OK);
    float value = -1.0f;
    ASSERT_EQ(dsp->getParameter(KWAV_DSP_OSCILLATOR_TYPE, &value, nullptr, 0), KWAV_OK);
    EXPECT_EQ(value, 0.0f);
    ASSERT_EQ(dsp->getParameter(KWAV_DSP_OSCILLATOR_RATE, &value, nullptr, 0), KWAV_OK);
    EXPECT_EQ(value, 220.0f);
    float frequency = 0, volume = 0, pan = 1;
    int priority = 0;
    ASSERT_EQ(dsp->getDefaults(&frequency, &volume, &pan, &priority), KWAV_OK);
    EXPECT_EQ(frequency, 48000.0f);
    EXPECT_EQ(volume, 1.0f);
    EXPECT_EQ(pan, 0.0f);
    EXPECT_EQ(priority, 128);
    bool flag = false;
    ASSERT_EQ(dsp->getActive(&flag), KWAV_OK);
    EXPECT_TRUE(flag);
    ASSERT_EQ(dsp->getBypass(&flag), KWAV_OK);
    EXPECT_FALSE(flag);
    void *user = &marker;
    ASSERT_EQ(dsp->getUserData(&user), KWAV_OK);
    EXPECT_EQ(user, nullptr);

    // It sounds as a new unit: a centred 220 Hz sine at full volume.
    ASSERT_EQ(s->playDSP(KWAV_CHANNEL_FREE, dsp, false, &c), KWAV_OK);
    r.update(2);
    r.clear();
    r.update(20);
    std::vector<float> left = r.channel(0);
    EXPECT_NEAR(KWAVTest::zeroCrossingFrequency(left, 48000, 0, left.size()), 220.0, 1.0);
    EXPECT_NEAR(KWAVTest::rms(left, 0, left.size()), 0.5, 0.01);
    ASSERT_EQ(dsp->release(), KWAV_OK);
}

// A set of an oscillator's waveform to what the unit already has is not
// queued: whatever came before, the waveform last set is the one heard, on a
// new unit and on a reused one.
TEST(KwavloUnitReuse, TheWaveformLastSetIsTheOneHeard)
{
    struct Case
    {
        const char        *name;
        std::vector<float> waveforms; // set in this order before the play
        double             rms;       // of the left output (a centred channel)
    };
    const double sine = 0.5, square = 0.70710678;
    const Case   cases[] = {
        {"the default again", {0.0f}, sine},
        {"square", {1.0f}, square},
        {"square, then the default again", {1.0f, 0.0f}, sine},
        {"the default, square, the default, square", {0.0f, 1.0f, 0.0f, 1.0f}, square},
    };
    // The first create makes a new unit; each later one gets back the unit
    // released before it.
    RenderSystem r;
    for (int round = 0; round < 2; round++)
        for (const Case &c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + (round ? ", second round" : ""));
            DSP *dsp = nullptr;
            ASSERT_EQ(r.system()->createDSPByType(KWAV_DSP_TYPE_OSCILLATOR, &dsp), KWAV_OK);
            for (float w : c.waveforms)
                ASSERT_EQ(dsp->setParameter(KWAV_DSP_OSCILLATOR_TYPE, w), KWAV_OK);
            ASSERT_EQ(dsp->setParameter(KWAV_DSP_OSCILLATOR_RATE, 1000.0f), KWAV_OK);
            Channel *ch = nullptr;
            ASSERT_EQ(r.system()->playDSP(KWAV_CHANNEL_FREE, dsp, false, &ch), KWAV_OK);
            r.update(1);
            r.clear();
            r.update(10);
            std::vector<float> left = r.channel(0);
            EXPECT_NEAR(KWAVTest::rms(left, 0, left.size()), c.rms, 0.01);
            // Told again while it plays: nothing changes.
            ASSERT_EQ(dsp->setParameter(KWAV_DSP_OSCILLATOR_TYPE, c.waveforms.back()), KWAV_OK);
            r.clear();
            r.update(10);
            left = r.channel(0);
            EXPECT_NEAR(KWAVTest::rms(left, 0, left.size()), c.rms, 0.01);
            float value = -1;
            ASSERT_EQ(dsp->getParameter(KWAV_DSP_OSCILLATOR_TYPE, &value, nullptr, 0), KWAV_OK);
            EXPECT_EQ(value, c.waveforms.back());
            ASSERT_EQ(dsp->release(), KWAV_OK); // kept by the system for the next create
            r.update(1);
            r.clear();
        }
}

TEST(KwavloUnitReuse, ReleasingAUnitStopsTheChannelsOfThatUnitOnly)
{
    RenderSystem r;
    ASSERT_EQ(r.initResult(), KWAV_OK);
    System *s = r.system();
    DSP *a = nullptr, *b = nullptr;
    ASSERT_EQ(s->createDSPByType(KWAV_DSP_TYPE_OSCILLATOR, &a), KWAV_OK);
    ASSERT_EQ(s->createDSPByType(KWAV_DSP_TYPE_OSCILLATOR, &b), KWAV_OK);
    Channel *a1 = nullptr, *a2 = nullptr, *b1 = nullptr, *ended = nullptr;
    ASSERT_EQ(s->playDSP(KWAV_CHANNEL_FREE, a, false, &ended), KWAV_OK);
    ASSERT_EQ(ended->stop(), KWAV_OK); // a play of the unit that ended before
    ASSERT_EQ(s->playDSP(KWAV_CHANNEL_FREE, a, false, &a1), KWAV_OK);
    ASSERT_EQ(s->playDSP(KWAV_CHANNEL_FREE, b, false, &b1), KWAV_OK);
    ASSERT_EQ(s->playDSP(KWAV_CHANNEL_FREE, a, false, &a2), KWAV_OK);
    r.update(1);
    ASSERT_EQ(a->release(), KWAV_OK);
    EXPECT_FALSE(isPlaying(a1));
    EXPECT_FALSE(isPlaying(a2));
    EXPECT_TRUE(isPlaying(b1));
    // Played into a slot of its own, then again elsewhere: both go with it.
    ASSERT_EQ(s->playDSP(5, b, false, &a1), KWAV_OK);
    ASSERT_EQ(s->playDSP(5, b, false, &a2), KWAV_OK); // replaces the play in slot 5
    EXPECT_FALSE(isPlaying(a1));
    ASSERT_EQ(b->release(), KWAV_OK);
    EXPECT_FALSE(isPlaying(b1));
    EXPECT_FALSE(isPlaying(a2));
    int playing = -1;
    ASSERT_EQ(s->getChannelsPlaying(&playing), KWAV_OK);
    EXPECT_EQ(playing, 0);
}

TEST(KwavloVoiceSlots, APlayTakesTheLowestFreeSlot)
{
    RenderSystem r(8);
    ASSERT_EQ(r.initResult(), KWAV_OK);
    System *s = r.system();
    DSP *dsp = nullptr;
    ASSERT_EQ(s->createDSPByType(KWAV_DSP_TYPE_OSCILLATOR, &dsp), KWAV_OK);
    std::vector<Channel *> c(6);
    for (int i = 0; i < 6; i++)
    {
        ASSERT_EQ(s->playDSP(KWAV_CHANNEL_FREE, dsp, false, &c[i]), KWAV_OK);
        EXPECT_EQ(indexOf(c[i]), i);
    }
    ASSERT_EQ(c[4]->stop(), KWAV_OK);
    ASSERT_EQ(c[1]->stop(), KWAV_OK);
    Channel *n = nullptr;
    ASSERT_EQ(s->playDSP(KWAV_CHANNEL_FREE, dsp, false, &n), KWAV_OK);
    EXPECT_EQ(indexOf(n), 1);
    // A slot taken by index leaves the lower free ones to the next play.
    ASSERT_EQ(c[0]->stop(), KWAV_OK);
    ASSERT_EQ(s->playDSP(7, dsp, false, &n), KWAV_OK);
    EXPECT_EQ(indexOf(n), 7);
    ASSERT_EQ(s->playDSP(KWAV_CHANNEL_FREE, dsp, false, &n), KWAV_OK);
    EXPECT_EQ(indexOf(n), 0);
    ASSERT_EQ(s->playDSP(KWAV_CHANNEL_FREE, dsp, false, &n), KWAV_OK);
    EXPECT_EQ(indexOf(n), 4);
    ASSERT_EQ(s->playDSP(KWAV_CHANNEL_FREE, dsp, false, &n), KWAV_OK);
    EXPECT_EQ(indexOf(n), 6);
    // With every slot busy the play steals one; a slot freed after that is
    // the next one taken.
    ASSERT_EQ(s->playDSP(KWAV_CHANNEL_FREE, dsp, false, &n), KWAV_OK);
    EXPECT_GE(indexOf(n), 0);
    ASSERT_EQ(c[3]->stop(), KWAV_OK);
    ASSERT_EQ(s->playDSP(KWAV_CHANNEL_FREE, dsp, false, &n), KWAV_OK);
    EXPECT_EQ(indexOf(n), 3);
    ASSERT_EQ(dsp->release(), KWAV_OK);
}

// Host threads make, play, steer and release oscillators (so released units
// are taken again at once) while the mixer thread mixes them.
TEST(KwavloUnitStress, HostThreadsPlayAndReleaseOscillatorsWhileTheMixerRuns)
{
    System *sys = nullptr;
    ASSERT_EQ(KWAVTest::startRealTimeSystem(16, &sys), KWAV_OK);
    std::atomic<bool> stop{false};
    std::atomic<int>  plays{0};
    auto host = [&](uint32_t x) {
        while (!stop.load())
        {
            x = x * 214013u + 2531011u;
            DSP *dsp = nullptr;
            if (sys->createDSPByType(KWAV_DSP_TYPE_OSCILLATOR, &dsp) != KWAV_OK)
                continue;
            float frequency = 0, volume = 0, pan = 0;
            int priority = 0;
            dsp->getDefaults(&frequency, &volume, &pan, &priority);
            dsp->setDefaults(frequency, volume, pan, static_cast<int>((x >> 16) % 256));
            dsp->setParameter(KWAV_DSP_OSCILLATOR_RATE, 100.0f + static_cast<float>((x >> 8) % 2000));
            Channel *c = nullptr;
            if (sys->playDSP(KWAV_CHANNEL_FREE, dsp, true, &c) == KWAV_OK)
            {
                plays.fetch_add(1);
                c->setPaused(false);
                if (x & 0x10000)
                    std::this_thread::yield();
                dsp->setDefaults(frequency * 0.5f, volume, pan, priority);
                if (x & 0x20000)
                    c->stop();
            }
            dsp->release();
        }
    };
    std::thread a(host, 1u), b(host, 2u);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until)
    {
        sys->update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop.store(true);
    a.join();
    b.join();
    sys->update();
    EXPECT_GT(plays.load(), 0);
    int playing = -1;
    ASSERT_EQ(sys->getChannelsPlaying(&playing), KWAV_OK);
    EXPECT_EQ(playing, 0) << "every unit was released, and its channels with it";
    EXPECT_EQ(sys->release(), KWAV_OK);
}

namespace
{

std::atomic<int> gUnitEnds{0};
KWAV_RESULT countUnitEnd(KWAV_CHANNEL *, KWAV_CHANNEL_CALLBACKTYPE type, void *, void *)
{
    gUnitEnds += type == KWAV_CHANNEL_CALLBACKTYPE_END;
    return KWAV_OK;
}

} // namespace

// An event's oscillator play cut short: the unit is set up, played paused,
// given its callback, levels and sends, unpaused (or not), stopped and
// released at once, on host threads while the mixer thread mixes; each
// play's end reaches its callback once and no channel is left.
TEST(KwavloUnitStress, AUnitReleasedRightAfterItsPlayIsStoppedWhileTheMixerRuns)
{
    System *sys = nullptr;
    ASSERT_EQ(KWAVTest::startRealTimeSystem(16, &sys), KWAV_OK);
    std::atomic<int> plays{0}, failures{0};
    const KWAV_REVERB_CHANNELPROPERTIES full{0, 0, 0xF0, nullptr};
    gUnitEnds = 0;
    auto host = [&](uint32_t x) {
        for (int n = 0; n < 400; n++)
        {
            x = x * 214013u + 2531011u;
            DSP *dsp = nullptr;
            if (sys->createDSPByType(KWAV_DSP_TYPE_OSCILLATOR, &dsp) != KWAV_OK)
            {
                failures++;
                continue;
            }
            dsp->setParameter(KWAV_DSP_OSCILLATOR_TYPE, static_cast<float>(x >> 16 & 3));
            Channel *c = nullptr;
            if (sys->playDSP(KWAV_CHANNEL_FREE, dsp, true, &c) == KWAV_OK)
            {
                plays++;
                int bad = c->setCallback(countUnitEnd) != KWAV_OK;
                bad += c->setSpeakerMix(0.5f, 0.5f, 0, 0, 0, 0, 0, 0) != KWAV_OK;
                const KWAV_RESULT sent = c->setReverbProperties(&full);
                bad += sent != KWAV_ERR_REVERB_SEND_IGNORED && sent != KWAV_ERR_CHANNEL_STOLEN;
                if (x & 0x10000)
                    c->setPaused(false);
                if (x & 0x20000)
                    std::this_thread::yield(); // now and then the mixer takes the setup first
                const KWAV_RESULT stopped = c->stop();
                bad += stopped != KWAV_OK && stopped != KWAV_ERR_CHANNEL_STOLEN;
                failures += bad;
            }
            if (dsp->release() != KWAV_OK)
                failures++;
            // Fewer ends waiting for the update than its queue holds.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (gUnitEnds.load() + 64 < plays.load() && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
        }
    };
    std::atomic<bool> done{false};
    std::thread       a([&] { host(1u); }), b([&] { host(2u); });
    std::thread       joiner([&] {
        a.join();
        b.join();
        done = true;
    });
    while (!done.load())
    {
        sys->update(); // delivers the ends
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    joiner.join();
    sys->update();
    EXPECT_EQ(failures.load(), 0);
    int playing = -1;
    ASSERT_EQ(sys->getChannelsPlaying(&playing), KWAV_OK);
    EXPECT_EQ(playing, 0);
    // A stolen play hears no end; with 16 slots and two threads none is.
    EXPECT_EQ(gUnitEnds.load(), plays.load());
    EXPECT_EQ(sys->release(), KWAV_OK);
}
