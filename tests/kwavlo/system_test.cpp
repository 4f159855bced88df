// System life cycle, settings and the outputs.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include "api/kwavlo_systemi.h"
#include "kwav.hpp"
#include "kwavlo_analysis.h"
#include "kwavlo_render.h"
#include "kwav_os.h"

using namespace KWAV;
using KWAVTest::RenderSystem;

// Drives a System through its public interface: settings, plugin table, outputs, memory figures,
// clocks, restart and file callbacks. The tests set the output and buffer size first, then init,
// mix and release, because several settings are refused once init has succeeded. With the
// non-real-time outputs the mixing happens inside update(), so those tests expect exact frame
// counts. The real-time outputs mix on their own, so their tests poll the DSP clock with a bounded
// number of short sleeps. The WAV tests release the system first and then read the file back
// through readFile and u32.
TEST(KwavloSystem, SettingsBeforeAndAfterInit)
{
    System *s = nullptr;
    ASSERT_EQ(System_Create(&s), KWAV_OK);
    EXPECT_EQ(s->update(), KWAV_OK); // before init: nothing to do
    KWAV_SPEAKERMODE mode;
    ASSERT_EQ(s->getSpeakerMode(&mode), KWAV_OK);
    EXPECT_EQ(mode, KWAV_SPEAKERMODE_STEREO);
    int rate = 0;
    s->getSoftwareFormat(&rate);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(s->setDSPBufferSize(480, 4), KWAV_OK);
    // A refused call must change nothing: the clock ends at 3 x 480 = 1440 only if neither this
    // zero nor the 1024 tried after init replaced the 480.
    EXPECT_EQ(s->setDSPBufferSize(0, 4), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(s->setOutput(KWAV_OUTPUTTYPE_NOSOUND_NRT), KWAV_OK);
    EXPECT_EQ(s->setOutput(static_cast<KWAV_OUTPUTTYPE>(99)), KWAV_ERR_BAD_ARGUMENT);

    KWAV_ADVANCEDSETTINGS adv;
    std::memset(&adv, 0, sizeof(adv));
    EXPECT_EQ(s->getAdvancedSettings(&adv), KWAV_ERR_BAD_ARGUMENT); // size not given
    adv.cbsize = sizeof(adv);
    ASSERT_EQ(s->getAdvancedSettings(&adv), KWAV_OK);
    EXPECT_EQ(adv.sampleBankQueueSize, 0u);
    EXPECT_EQ(adv.musicSchedulingDelayMs, 100u);
    adv.musicSchedulingDelayMs = 40;
    EXPECT_EQ(s->setAdvancedSettings(&adv), KWAV_OK);

    ASSERT_EQ(s->init(16, KWAVLO_INIT_NORMAL, nullptr), KWAV_OK);
    EXPECT_EQ(s->init(16, KWAVLO_INIT_NORMAL, nullptr), KWAV_ERR_NOT_ALLOWED);
    EXPECT_EQ(s->setSpeakerMode(KWAV_SPEAKERMODE_MONO), KWAV_ERR_NOT_ALLOWED);
    EXPECT_EQ(s->setDSPBufferSize(1024, 4), KWAV_ERR_NOT_ALLOWED);
    int hw = -1;
    EXPECT_EQ(s->getHardwareChannels(&hw), KWAV_OK);
    EXPECT_EQ(hw, 0);
    // Wiped before asking again, so the 40 can only come from the system: the setting made before
    // init has to survive it.
    std::memset(&adv, 0, sizeof(adv));
    adv.cbsize = sizeof(adv);
    s->getAdvancedSettings(&adv);
    EXPECT_EQ(adv.musicSchedulingDelayMs, 40u);

    // Every update of a non-real-time output mixes exactly one buffer.
    unsigned int hi = 1, lo = 1;
    // Both halves start at 1, so the zeros checked next must have been written by the call.
    s->getDSPClock(&hi, &lo);
    EXPECT_EQ(hi, 0u);
    EXPECT_EQ(lo, 0u);
    EXPECT_EQ(SystemI::fromPublic(s)->getLastMixTimeMs(), 0u);
    for (int i = 0; i < 3; i++)
        s->update();
    s->getDSPClock(&hi, &lo);
    EXPECT_EQ(lo, 1440u);
    EXPECT_EQ(s->close(), KWAV_OK);
    // release() has to succeed on a system that is already closed; most tests here release without
    // closing first.
    EXPECT_EQ(s->release(), KWAV_OK);
}

TEST(KwavloSystem, PluginTableListsTheOscillator)
{
    RenderSystem r;
    int          n = 0;
    ASSERT_EQ(r.system()->getNumPlugins(KWAV_PLUGINTYPE_DSP, &n), KWAV_OK);
    ASSERT_GE(n, 1);
    bool found = false;
    for (int i = 0; i < n; i++)
    {
        unsigned int handle = 0, version = 0;
        ASSERT_EQ(r.system()->getPluginHandle(KWAV_PLUGINTYPE_DSP, i, &handle), KWAV_OK);
        char name[1024];
        // The length passed is one less than the array, which leaves room for a terminator
        // whichever way the callee counts.
        ASSERT_EQ(r.system()->getPluginInfo(handle, nullptr, name, 1023, &version), KWAV_OK);
        if (std::string(name) == "KWAV Oscillator")
        {
            found = true;
            DSP *dsp = nullptr;
            // The handle alone is enough to create the unit, and its type then ties the table
            // entry to the built-in oscillator.
            ASSERT_EQ(r.system()->createDSPByPlugin(handle, &dsp), KWAV_OK);
            KWAV_DSP_TYPE type;
            dsp->getType(&type);
            EXPECT_EQ(type, KWAV_DSP_TYPE_OSCILLATOR);
            dsp->release();
        }
    }
    EXPECT_TRUE(found);
    unsigned int h;
    // Valid indices run from 0 to n - 1, so n is the first one that must be refused.
    EXPECT_EQ(r.system()->getPluginHandle(KWAV_PLUGINTYPE_DSP, n, &h), KWAV_ERR_BAD_ARGUMENT);
}

// Returns an empty vector when the file does not open, so callers check the size before they index
// into the header. A read error ends the loop just as the end of the file does.
static std::vector<unsigned char> readFile(const std::string &path)
{
    std::vector<unsigned char> data;
    FILE                      *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return data;
    unsigned char buf[4096];
    size_t        n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        data.insert(data.end(), buf, buf + n);
    std::fclose(f);
    return data;
}

// Little-endian read: 80 BB 00 00 gives 0x80 + (0xBB << 8) = 128 + 47872 = 48000. The top byte is
// widened to unsigned first, since a value of 0x80 or more shifted by 24 does not fit a signed
// int.
static uint32_t u32(const unsigned char *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

TEST(KwavloSystem, WavWriterWritesFloatWavOfWhatWasMixed)
{
    // Named for this process: other runs of the suite share the folder.
    const std::string path = ::testing::TempDir() + "kwavlo_wavwriter_test_" + std::to_string(getpid()) + ".wav";
    System           *s = nullptr;
    System_Create(&s);
    s->setOutput(KWAV_OUTPUTTYPE_WAVWRITER_NRT);
    s->setDSPBufferSize(480, 4);
    ASSERT_EQ(s->init(8, KWAVLO_INIT_NORMAL, const_cast<char *>(path.c_str())), KWAV_OK);
    DSP *osc = nullptr;
    ASSERT_EQ(s->createDSPByType(KWAV_DSP_TYPE_OSCILLATOR, &osc), KWAV_OK);
    osc->setParameter(KWAV_DSP_OSCILLATOR_TYPE, KWAV_OSCILLATOR_SQUARE);
    osc->setParameter(KWAV_DSP_OSCILLATOR_RATE, 100.0f);
    Channel *ch = nullptr;
    ASSERT_EQ(s->playDSP(KWAV_CHANNEL_FREE, osc, false, &ch), KWAV_OK);
    // Nothing is mixed before the first update(), so a pan set after the channel has started still
    // holds for frame 0, the one checked below.
    ch->setPan(-1.0f);
    for (int i = 0; i < 10; i++)
        s->update();
    // The release comes before the file is read, because the sizes in the header are compared with
    // the finished file.
    s->release();

    const std::vector<unsigned char> f = readFile(path);
    // The checks below use fixed offsets up to byte 57, so a missing or short file has to stop the
    // test here. An extra chunk or a longer format block in the writer would shift them.
    ASSERT_GE(f.size(), 58u);
    EXPECT_EQ(std::memcmp(f.data(), "RIFF", 4), 0);
    EXPECT_EQ(std::memcmp(f.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(f[20] | f[21] << 8, 3);  // float
    EXPECT_EQ(f[22] | f[23] << 8, 2);  // stereo
    EXPECT_EQ(u32(f.data() + 24), 48000u);
    EXPECT_EQ(f[34] | f[35] << 8, 32);
    EXPECT_EQ(std::memcmp(f.data() + 50, "data", 4), 0);
    const uint32_t dataBytes = u32(f.data() + 54);
    // Ten updates of 480 frames make 4800 frames of two 4-byte samples, 38400 bytes; with the 58
    // of the header the file is 38458 long and its RIFF size field reads 38450.
    EXPECT_EQ(dataBytes, 4800u * 2 * 4);
    ASSERT_EQ(f.size(), 58u + dataBytes);
    EXPECT_EQ(u32(f.data() + 4), f.size() - 8);
    float first[2];
    // Copied rather than cast, as offset 58 is not a multiple of four. The eight bytes are one
    // interleaved frame, left then right.
    std::memcpy(first, f.data() + 58, sizeof(first));
    EXPECT_FLOAT_EQ(first[0], 1.0f); // a square starts high; pan -1 puts it all left
    EXPECT_FLOAT_EQ(first[1], 0.0f);
    std::remove(path.c_str());
}

TEST(KwavloSystem, WavWriterWithoutFileNameFailsToInit)
{
    System *s = nullptr;
    System_Create(&s);
    s->setOutput(KWAV_OUTPUTTYPE_WAVWRITER_NRT);
    // The writer gets its path from the last argument of init(), so null leaves it nothing to
    // open.
    EXPECT_EQ(s->init(8, KWAVLO_INIT_NORMAL, nullptr), KWAV_ERR_OUTPUT_INIT);
    // The failed init leaves the system usable for another try.
    s->setOutput(KWAV_OUTPUTTYPE_NOSOUND_NRT);
    EXPECT_EQ(s->init(8, KWAVLO_INIT_NORMAL, nullptr), KWAV_OK);
    s->release();
}

TEST(KwavloSystem, RealTimeNoSoundAdvancesOnItsOwnThread)
{
    System *s = nullptr;
    System_Create(&s);
    s->setOutput(KWAV_OUTPUTTYPE_NOSOUND);
    s->setDSPBufferSize(256, 4);
    ASSERT_EQ(s->init(8, KWAVLO_INIT_NORMAL, nullptr), KWAV_OK);
    unsigned int hi = 0, lo = 0;
    // No update() is called here, so any advance comes from the output itself. The loop waits at
    // most 200 x 5 ms, about a second, and leaves as soon as the clock moves.
    for (int i = 0; i < 200 && lo == 0; i++)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        s->getDSPClock(&hi, &lo);
    }
    EXPECT_GT(lo, 0u);
    // The clock moves by whole buffers, so whenever it is read it is a multiple of 256.
    EXPECT_EQ(lo % 256u, 0u);
    EXPECT_NE(SystemI::fromPublic(s)->getLastMixTimeMs(), 0u);
    s->release();
}

TEST(KwavloSystem, AutodetectFallsBackToNoSoundWithoutDevice)
{
    System *s = nullptr;
    System_Create(&s);
    ASSERT_EQ(s->init(8, KWAVLO_INIT_NORMAL, nullptr), KWAV_OK);
    KWAV_OUTPUTTYPE out;
    s->getOutput(&out);
    // No output was chosen, so the result depends on the machine: ALSA where a device opens,
    // otherwise silence, but never a failed init.
    EXPECT_TRUE(out == KWAV_OUTPUTTYPE_ALSA || out == KWAV_OUTPUTTYPE_NOSOUND);
    s->release();
}

TEST(KwavloSystem, AlsaNullDevicePlays)
{
    System *s = nullptr;
    System_Create(&s);
    s->setOutput(KWAV_OUTPUTTYPE_ALSA);
    s->setDSPBufferSize(512, 4);
    // ALSA's "null" device discards what it is given, so the test needs no sound hardware.
    const KWAV_RESULT r = s->init(8, KWAVLO_INIT_NORMAL, const_cast<char *>("null"));
    if (r != KWAV_OK)
    {
        // A system whose init failed still has to be released, and before the skip, which returns
        // from the test.
        s->release();
        GTEST_SKIP() << "no ALSA device opens here";
    }
    unsigned int hi = 0, lo = 0;
    // 2048 frames are four buffers of 512, as many as were configured, so the output has to keep
    // asking for more after its first buffer.
    for (int i = 0; i < 200 && lo < 2048; i++)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        s->getDSPClock(&hi, &lo);
    }
    EXPECT_GE(lo, 2048u);
    s->release();
}

TEST(KwavloSystem, MissingAlsaDeviceIsAClearError)
{
    System *s = nullptr;
    System_Create(&s);
    s->setOutput(KWAV_OUTPUTTYPE_ALSA);
    // An output chosen by name has no fallback: the error must reach the caller, unlike the
    // automatic choice, which may settle for no sound.
    EXPECT_EQ(s->init(8, KWAVLO_INIT_NORMAL, const_cast<char *>("no_such_device_kwavlo")), KWAV_ERR_OUTPUT_INIT);
    s->release();
}

TEST(KwavloSystem, MemoryInfoCountsGroupsUnitsAndChannels)
{
    RenderSystem r(64);
    unsigned int details[48] = {0};
    unsigned int total = 0;
    ASSERT_EQ(r.system()->getMemoryInfo(0xFFFFFFFFu, 0, &total, details), KWAV_OK);
    // Kept as a baseline, since the system already holds a group of its own; the later checks look
    // for growth, not for absolute sizes.
    const unsigned int groups0 = details[6], units0 = details[12];
    EXPECT_GT(details[3], 0u); // system
    EXPECT_GT(details[5], 0u); // channels
    EXPECT_GT(groups0, 0u);    // the master group
    EXPECT_GT(total, 0u);
    ChannelGroup *g = nullptr;
    r.system()->createChannelGroup("a name", &g);
    DSP *dsp = nullptr;
    r.system()->createDSPByType(KWAV_DSP_TYPE_OSCILLATOR, &dsp);
    ASSERT_EQ(r.system()->getMemoryInfo(0xFFFFFFFFu, 0, &total, details), KWAV_OK);
    EXPECT_GT(details[6], groups0);
    EXPECT_GT(details[12], units0);
    // Asking twice gives the same figures (each group counted once per pass).
    unsigned int again[48] = {0};
    r.system()->getMemoryInfo(0xFFFFFFFFu, 0, nullptr, again);
    EXPECT_EQ(std::vector<unsigned int>(details, details + 48), std::vector<unsigned int>(again, again + 48));
    unsigned int channelsOnly = 0;
    // 0x20 is 1 << 5, so the mask bit matches index 5 of the details, the channels, and the total
    // then holds that figure alone. Either result pointer may be null.
    r.system()->getMemoryInfo(0x20, 0, &channelsOnly, nullptr);
    EXPECT_EQ(channelsOnly, details[5]);
    dsp->release();
    g->release();
}

namespace
{

// The time testClock reports; it moves only when the test changes it.
unsigned int gTestMs = 0;
unsigned int testClock(void *) { return gTestMs; }

} // namespace

TEST(KwavloSystem, LastMixTimeFollowsTheInstalledMillisecondClock)
{
    // Installed before the system exists and removed after it is gone, so one clock serves its
    // whole life and later tests do not inherit it. The checks between are EXPECTs, which do not
    // return, so a failure still reaches the removal.
    KWAV_OS_Time_SetMsClock(testClock, nullptr);
    {
        RenderSystem r; // 480 frames at 48 kHz: one update is 10 ms
        gTestMs = 5000;
        // Still zero although the clock already reads 5000: the time is stamped by a mix, not by
        // init.
        EXPECT_EQ(SystemI::fromPublic(r.system())->getLastMixTimeMs(), 0u);
        for (int i = 1; i <= 5; i++)
        {
            // The clock moves before the update, so the first mix is stamped 5010 and the fifth
            // 5050.
            gTestMs += 10;
            r.update(1);
            EXPECT_EQ(SystemI::fromPublic(r.system())->getLastMixTimeMs(), 5000u + 10u * i);
        }
        unsigned int hi, lo;
        r.system()->getDSPClock(&hi, &lo);
        // Five updates of 480 frames are 2400 frames, and 2400 x 1000 / 48000 = 50 ms.
        EXPECT_EQ(lo * 1000u / 48000u, 50u); // audio and the clock advanced together
    }
    KWAV_OS_Time_SetMsClock(nullptr, nullptr);
}

TEST(KwavloSystem, CloseAndInitAgain)
{
    System *s = nullptr;
    System_Create(&s);
    s->setOutput(KWAV_OUTPUTTYPE_NOSOUND_NRT);
    ASSERT_EQ(s->init(4, KWAVLO_INIT_NORMAL, nullptr), KWAV_OK);
    ChannelGroup *g = nullptr;
    s->createChannelGroup("g", &g);
    DSP *d = nullptr;
    s->createDSPByType(KWAV_DSP_TYPE_OSCILLATOR, &d);
    Channel *ch = nullptr;
    s->playDSP(KWAV_CHANNEL_FREE, d, false, &ch);
    s->update();
    // The group, the unit and the playing channel are left unreleased on purpose, to make close()
    // deal with them.
    ASSERT_EQ(s->close(), KWAV_OK); // frees what is left
    bool playing = true;
    // The channel pointer outlives the close, and a call through it must answer with an error.
    EXPECT_NE(ch->isPlaying(&playing), KWAV_OK);
    EXPECT_EQ(s->setSpeakerMode(KWAV_SPEAKERMODE_MONO), KWAV_OK);
    ASSERT_EQ(s->init(4, KWAVLO_INIT_NORMAL, nullptr), KWAV_OK);
    unsigned int hi, lo;
    s->update();
    s->getDSPClock(&hi, &lo);
    // One buffer of the default size. A clock carried over from the first run would read 2048, and
    // the non-real-time output has to survive the close for a single update to mix exactly one
    // buffer.
    EXPECT_EQ(lo, 1024u); // a fresh clock
    s->release();
}

TEST(KwavloSystem, RealTimeWavWriterWritesWhatItsThreadMixed)
{
    const std::string path = ::testing::TempDir() + "kwavlo_rt_wavwriter_test_" + std::to_string(getpid()) + ".wav";
    System           *s = nullptr;
    System_Create(&s);
    s->setOutput(KWAV_OUTPUTTYPE_WAVWRITER);
    s->setDSPBufferSize(256, 4);
    ASSERT_EQ(s->init(4, KWAVLO_INIT_NORMAL, const_cast<char *>(path.c_str())), KWAV_OK);
    unsigned int hi = 0, lo = 0;
    for (int i = 0; i < 400 && lo < 2048; i++)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        s->getDSPClock(&hi, &lo);
    }
    s->release();
    const std::vector<unsigned char> f = readFile(path);
    ASSERT_GE(f.size(), 58u);
    const uint32_t dataBytes = u32(f.data() + 54);
    // A frame is two 4-byte samples, so 8 bytes. The thread may go on mixing between the last
    // clock reading and the release, hence a lower bound and a check for whole blocks instead of
    // an exact size.
    EXPECT_GE(dataBytes, 2048u * 8);
    EXPECT_EQ(dataBytes % (256 * 8), 0u); // whole blocks
    EXPECT_EQ(f.size(), 58u + dataBytes);
    std::remove(path.c_str());
}

namespace
{

// These two stubs serve only as recognisable addresses to install and compare; the test opens no
// file.
KWAV_RESULT noOpen(const void *, int, unsigned int *, void **, void **) { return KWAV_ERR_NOT_FOUND; }
KWAV_RESULT noRead(void *, void *, unsigned int, unsigned int *, void *) { return KWAV_ERR_END_OF_FILE; }

} // namespace

TEST(KwavloSystem, FileSettingsCarryTheHostCallbacksAndTheMainThread)
{
    System *s = nullptr;
    System_Create(&s);
    // Fetched once and read again after each change below, so fileSettings() has to hand out the
    // live settings, at an address that init leaves alone.
    const FileSettings *f = SystemI::fromPublic(s)->fileSettings();
    EXPECT_FALSE(f->usesHostCallbacks());
    EXPECT_EQ(f->blockSize, 2048u);
    // An open callback without a read one is refused; with both, the other four may be null.
    EXPECT_EQ(s->setFileSystem(noOpen, nullptr, nullptr, nullptr, nullptr, nullptr, 512), KWAV_ERR_BAD_ARGUMENT);
    ASSERT_EQ(s->setFileSystem(noOpen, nullptr, noRead, nullptr, nullptr, nullptr, 512), KWAV_OK);
    EXPECT_TRUE(f->usesHostCallbacks());
    EXPECT_EQ(f->blockSize, 512u);
    ASSERT_EQ(s->attachFileSystem(nullptr, nullptr, noRead, nullptr), KWAV_OK);
    // The attached read callback is kept in a field of its own, beside the host callbacks set
    // above.
    EXPECT_EQ(f->riderRead, noRead);
    s->setOutput(KWAV_OUTPUTTYPE_NOSOUND_NRT);
    ASSERT_EQ(s->init(4, KWAVLO_INIT_NORMAL, nullptr), KWAV_OK);
    EXPECT_TRUE(f->hasMainThread);
    EXPECT_EQ(f->system, static_cast<void *>(SystemI::fromPublic(s)));
    s->release();
}
