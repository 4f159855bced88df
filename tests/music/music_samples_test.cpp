// Music sample sounds from a resident bank, a stream bank and the host's
// sound callback: found, made ready, played and given back, with the
// bank's subsound reference counts right; and the music's sample data
// loaded and freed through the per-bank lists.
#include "music_fixture.h"

#include "banks/kwav_soundbank.h"
#include "music/kwav_coresamplecontainerinstance.h"
#include "kwb_writer.h"

#include <functional>
#include <stdlib.h>
#include <unistd.h>

using namespace KWAV;
using namespace KweTest;
using EventTest::LogCapture;

namespace
{

// Drives single sample instances by hand, with FakeHelper in place of a segment player, and
// follows them from cache through updateState and play to release. Each test gets two small banks
// in a temporary folder, one opened as resident samples and one as streams. loadMusic has to run
// before anything is played, because it loads the project and gives the helper the system it plays
// through. The tests read the banks' subsound reference counts directly, so that a reference taken
// is also seen to be given back. The last test takes its references through the lists of
// segments() as well.
const uint64_t CHECK = 0x5A5A1234;

// The segment player's side as a sample instance sees it: only the sound
// requests matter here, the rest answers as an idle player would.
class FakeHelper : public PlaybackHelper
{
public:
    KWAV_RESULT channelStarted(uint32_t, Channel *) override { return KWAV_OK; }
    KWAV_RESULT channelStopped(uint32_t, Channel *) override { return KWAV_OK; }
    KWAV_RESULT segmentBegun(uint32_t) override { return KWAV_OK; }
    KWAV_RESULT segmentFinished(uint32_t) override { return KWAV_OK; }
    KWAV_RESULT reportPosition(uint32_t, uint32_t) override { return KWAV_OK; }
    bool isPaused() override { return false; }
    uint64_t getPauseTime() override { return 0; }
    uint64_t getScheduleHorizon() override { return 0; }
    uint64_t getScheduleTime() override { return 0; }
    uint32_t getStartLatency() override { return 0; }
    uint32_t getOutputRate() override { return 48000; }
    // Adding a half before the cast rounds to the nearest sample; the cast alone would cut the
    // fraction off.
    uint64_t secondsToSamples(float seconds) override { return (uint64_t)(seconds * 48000 + 0.5f); }
    float samplesToSeconds(uint64_t samples) override { return samples / 48000.0f; }
    bool isFadingIn() override { return false; }
    bool isFadingOut() override { return false; }
    uint64_t getFadeStart() override { return 0; }
    uint64_t getFadeEnd() override { return 0; }
    void setFadeInStart(uint64_t) override {}
    void shiftTimes(int64_t) override {}
    void updateClock(uint64_t, Segment *, bool) override {}
    uint64_t getTime() override { return 0; }
    uint64_t quantizeStart(uint64_t time) override { return time; }
    KWAV_RESULT getDSPClock(uint64_t *time) override
    {
        *time = 0;
        return KWAV_OK;
    }
    KWAV_RESULT createSample(KWAV_MUSIC_SAMPLE_INFO *info, Sound **sound) override
    {
        // Noted before anything can fail, so created also counts the requests that end in an
        // error.
        created.push_back(*info);
        if (!onCreate)
            return KWAV_ERR_NO_MUSIC_CALLBACK;
        return onCreate(info, sound);
    }
    // Only records the call. The sound stays alive, and the test that made it has to release it.
    KWAV_RESULT releaseSample(KWAV_MUSIC_SAMPLE_INFO *info, Sound *sound) override
    {
        released.push_back(*info);
        releasedSounds.push_back(sound);
        return KWAV_OK;
    }
    KWAV_RESULT playSound(Sound *sound, Channel **channel) override
    {
        played.push_back(sound);
        return system->playSound(KWAV_CHANNEL_FREE, sound, true, channel);
    }
    // Null until loadMusic fills it in, so playSound may be called only after that.
    System *system = nullptr;
    // Left empty, it stands for a host without a callback, and createSample answers
    // KWAV_ERR_NO_MUSIC_CALLBACK.
    std::function<KWAV_RESULT(KWAV_MUSIC_SAMPLE_INFO *, Sound **)> onCreate;
    std::vector<KWAV_MUSIC_SAMPLE_INFO> created, released;
    std::vector<Sound *> played, releasedSounds;
};

class MusicSamples_ : public MusicTest::MusicFixture
{
protected:
    void SetUp() override
    {
        MusicTest::MusicFixture::SetUp();
        // A writable array, because mkdtemp replaces the six X in place to make a folder name not
        // yet in use.
        char folder[] = "/tmp/kwavmusicXXXXXX";
        ASSERT_NE(nullptr, mkdtemp(folder));
        dir = folder;
        for (const char *name : {"music", "other"})
        {
            KwbWriter w;
            // The flag decides how cache opens a sample of the bank: with 0x100 as a sample that
            // counts a reference, with 0x80 as a stream that counts none.
            w.setBankFlags(std::string(name) == "music" ? 0x100 : 0x80);
            // loadMusic puts the same constant into the project's bank descriptions, so that file
            // and project agree.
            w.setCheckValue(CHECK);
            // Three mono sounds of 4800 frames, 0.1 s at 48000 Hz; the length check in the
            // resident test relies on this number.
            for (int i = 0; i < 3; i++)
                w.addPcm16(kwbTestSignal16(4800, 1, (uint32_t)i), 1, 48000, "s" + std::to_string(i));
            ASSERT_TRUE(w.writeFile(dir + "/" + name + ".kwb"));
        }
    }
    void TearDown() override
    {
        // The base class finishes before the bank files go away. rmdir removes only an empty
        // folder, so both files are unlinked ahead of it.
        MusicTest::MusicFixture::TearDown();
        for (const char *name : {"music", "other"})
            unlink((dir + "/" + name + ".kwb").c_str());
        rmdir(dir.c_str());
    }
    // Loads a composition whose segments 200 and 201 use the banks.
    void loadMusic(const MusicDesc &m)
    {
        ASSERT_EQ(KWAV_OK, fixture.sys->setMediaPath((dir + "/").c_str()));
        ProjectDesc p = MusicTest::musicProject(m, 0x450000);
        for (BankDesc &b : p.banks)
            b.checkValues = {CHECK};
        ASSERT_EQ(KWAV_OK, load(p));
        fixture.sys->getSystemObject(&helper.system);
    }
    SoundBank *bank(const char *name)
    {
        // The list is circular and its head is not a bank: the walk starts behind the head and
        // ends on coming back to it.
        LinkedListNode *head = fixture.es->mMusicProject->getSoundBankHead();
        for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext())
            if (!strcmp(static_cast<SoundBank *>(n)->mName, name))
                return static_cast<SoundBank *>(n);
        return nullptr;
    }
    int32_t refs(const char *name, uint32_t index)
    {
        // The bank has to exist, as bank() answers null for an unknown name. A bank without a
        // count array, or an index past its sounds, reads as 0 references.
        SoundBank *b = bank(name);
        return b->mSubsoundRefCnt && index < b->mNumSubsounds ? b->mSubsoundRefCnt[index] : 0;
    }
    // sample is the position in the segment's sample list, not the subsound: instanceOf(200, 0)
    // stands for subsound 2 of music. The caller gives the instance back with release. EXPECT is
    // used since ASSERT cannot stand in a function that returns a value.
    CoreSampleContainerInstance *instanceOf(uint32_t segment, int32_t sample)
    {
        CoreSegment *s = static_cast<CoreSegment *>(segments()->find(segment));
        SampleContainerInstance *instance = nullptr;
        EXPECT_EQ(KWAV_OK, s->getSampleContainer()->createSampleInstance(sample, &instance));
        instance->setSegmentId(segment);
        return static_cast<CoreSampleContainerInstance *>(instance);
    }
    // Polls until the sound is ready and the loader has taken everything
    // queued (the loads run on their own threads, which a loaded machine can
    // hold back for seconds: up to 20 s). Only polls: waiting for the queued
    // loads would cancel one still queued.
    uint32_t waitReady(CoreSampleContainerInstance *instance)
    {
        uint32_t state = 99;
        bool starving = false;
        // 4000 rounds of 5 ms make the 20 s. When they run out, the last state seen is returned
        // and the caller has to compare it.
        for (int i = 0; i < 4000; i++)
        {
            fixture.sys->update();
            EXPECT_EQ(KWAV_OK, instance->updateState(&state, &starving));
            if (state == KWAV_OPENSTATE_READY && instance->getSound() && !SoundBank::isQueued(nullptr, 0, false))
                break;
            usleep(5000);
        }
        return state;
    }

    // Has no trailing slash; paths built from it add their own.
    std::string dir;
    FakeHelper helper;
};

// Segment 200 draws on both banks, 201 on music alone. Both name subsound 2 of music and neither
// names subsound 1, which the counts in the last test depend on.
MusicDesc bankMusic()
{
    MusicDesc m = minimalMusic();
    m.segments[0].samples = {{"music", 2}, {"other", 1}, {"", 0}};
    m.segments[1].samples = {{"music", 0}, {"music", 2}};
    return m;
}

} // namespace

TEST_F(MusicSamples_, AResidentSampleLoadsThroughItsBankAndGivesItsReferenceBack)
{
    loadMusic(bankMusic());
    CoreSampleContainerInstance *instance = instanceOf(200, 0);
    uint32_t state = 99;
    bool starving = true;
    // Before cache nothing is reported.
    EXPECT_EQ(KWAV_OK, instance->updateState(&state, &starving));
    // Still the value from before the call, so updateState left its output alone.
    EXPECT_EQ(99u, state);
    EXPECT_TRUE(instance->usesResidentBank(bank("music")));
    uint32_t type = 0;
    EXPECT_EQ(KWAV_OK, instance->getBankType(&type));
    EXPECT_EQ(0x100u, type);
    LogCapture log;
    ASSERT_EQ(KWAV_OK, instance->cache(&helper, 0));
    EXPECT_TRUE(log.contains("creating a sample"));
    EXPECT_EQ(KWAV_OPENSTATE_READY, waitReady(instance));
    // Taken by cache for subsound 2, the one that sample 0 of segment 200 names.
    EXPECT_EQ(1, refs("music", 2));
    Channel *channel = nullptr;
    ASSERT_EQ(KWAV_OK, instance->play(&helper, &channel));
    EXPECT_NE(nullptr, channel);
    ASSERT_EQ(1u, helper.played.size());
    uint32_t length = 0;
    EXPECT_EQ(KWAV_OK, instance->getLength(&length, KWAV_TIMEUNIT_PCM));
    EXPECT_EQ(4800u, length);
    float frequency = 0;
    EXPECT_EQ(KWAV_OK, instance->getDefaultFrequency(&frequency));
    EXPECT_EQ(48000.0f, frequency);
    // Stopped first, so that the channel no longer plays the sound when release gives it up.
    channel->stop();
    EXPECT_EQ(KWAV_OK, instance->release(&helper));
    EXPECT_EQ(0, refs("music", 2));
}

TEST_F(MusicSamples_, AStreamSampleOpensTheBankAsAStreamOfItsOwn)
{
    loadMusic(bankMusic());
    CoreSampleContainerInstance *instance = instanceOf(200, 1);
    EXPECT_FALSE(instance->usesResidentBank(bank("other")));
    LogCapture log;
    ASSERT_EQ(KWAV_OK, instance->cache(&helper, 0));
    EXPECT_TRUE(log.contains("creating a stream"));
    // The stream exists as soon as cache returns; the sound is looked at only after the wait.
    ASSERT_NE(nullptr, instance->getStream());
    EXPECT_EQ(KWAV_OPENSTATE_READY, waitReady(instance));
    ASSERT_NE(nullptr, instance->getSound());
    Channel *channel = nullptr;
    ASSERT_EQ(KWAV_OK, instance->play(&helper, &channel));
    EXPECT_NE(nullptr, channel);
    channel->stop();
    // No bank reference is taken for a stream.
    EXPECT_EQ(0, refs("other", 1));
    EXPECT_EQ(KWAV_OK, instance->release(&helper));
}

TEST_F(MusicSamples_, ASampleWithoutBankPlaysNothing)
{
    loadMusic(bankMusic());
    CoreSampleContainerInstance *instance = instanceOf(200, 2);
    ASSERT_EQ(KWAV_OK, instance->cache(&helper, 0));
    // Both start with values the call has to overwrite, so the 0 and the false below are real
    // answers.
    uint32_t state = 99;
    bool starving = true;
    EXPECT_EQ(KWAV_OK, instance->updateState(&state, &starving));
    EXPECT_EQ(0u, state);
    EXPECT_FALSE(starving);
    // Any address but null will do, as it is never used as a channel. It shows that play writes
    // null instead of leaving the pointer alone.
    Channel *channel = (Channel *)&state;
    EXPECT_EQ(KWAV_OK, instance->play(&helper, &channel));
    EXPECT_EQ(nullptr, channel);
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, instance->play(nullptr, &channel));
    EXPECT_EQ(KWAV_ERR_INCONSISTENT, instance->updateState(nullptr, &starving));
    EXPECT_EQ(KWAV_OK, instance->release(&helper));
    // An index no play mode hands out makes an instance without a sample.
    instance = instanceOf(200, -1);
    // There is no bank behind this instance, yet it is released like the others.
    EXPECT_EQ(nullptr, instance->getSoundBank());
    EXPECT_EQ(KWAV_OK, instance->release(&helper));
}

TEST_F(MusicSamples_, TheHostMakesTheSoundsWhenItAsksTo)
{
    // Comes before loadMusic, which loads the project into the system and takes helper.system from
    // it.
    reinit(KWAV_INIT_USERSOUNDS);
    MusicDesc m = bankMusic();
    m.sampleFiles = true;
    m.sampleFileStrings = {"intro.wav", "loop.wav"};
    // Segment 200, sample 0, string 1: the callback is given loop.wav, not intro.wav.
    m.sampleFileMap = {{200, 0, 1}};
    loadMusic(m);
    // No callback: 95; a callback that leaves the sound out: 36 and a line.
    CoreSampleContainerInstance *instance = instanceOf(200, 0);
    EXPECT_EQ(KWAV_ERR_NO_MUSIC_CALLBACK, instance->cache(&helper, 0));
    // Reports success but leaves the sound unset, so cache has to look at the pointer as well as
    // the result.
    helper.onCreate = [](KWAV_MUSIC_SAMPLE_INFO *, Sound **) { return KWAV_OK; };
    LogCapture log;
    EXPECT_EQ(KWAV_ERR_BAD_HANDLE, instance->cache(&helper, 0));
    EXPECT_TRUE(log.contains("Error: Segment Create callback returned null sound"));
    // A callback that makes the sound.
    Sound *made = nullptr;
    // Hands out subsound 1 where the project names subsound 2, and keeps the parent sound in made
    // for the release at the end.
    helper.onCreate = [&](KWAV_MUSIC_SAMPLE_INFO *, Sound **sound) {
        KWAV_RESULT r = helper.system->createSound((dir + "/music.kwb").c_str(), KWAV_2D, nullptr, &made);
        Sound *sub = nullptr;
        if (r == KWAV_OK)
            r = made->getSubSound(1, &sub);
        *sound = sub;
        return r;
    };
    ASSERT_EQ(KWAV_OK, instance->cache(&helper, 0));
    // The two failed calls to cache count as well.
    ASSERT_EQ(3u, helper.created.size());
    EXPECT_EQ(200u, helper.created.back().segmentid);
    EXPECT_EQ(0u, helper.created.back().sampleindex);
    EXPECT_STREQ("loop.wav", helper.created.back().filename);
    EXPECT_EQ(KWAV_OPENSTATE_READY, waitReady(instance));
    Channel *channel = nullptr;
    ASSERT_EQ(KWAV_OK, instance->play(&helper, &channel));
    channel->stop();
    // The bank is not asked for anything.
    EXPECT_EQ(0, refs("music", 2));
    EXPECT_EQ(KWAV_OK, instance->release(&helper));
    // One release for three requests: the failed calls to cache left nothing to give back.
    ASSERT_EQ(1u, helper.released.size());
    EXPECT_STREQ("loop.wav", helper.released[0].filename);
    // Released last, since the subsound the instance used belongs to it.
    ASSERT_EQ(KWAV_OK, made->release());
}

TEST_F(MusicSamples_, SampleDataLoadsAndFreesThroughTheBankLists)
{
    loadMusic(bankMusic());
    // One list for each bank the samples name: music and other.
    ASSERT_EQ(2u, segments()->getEntryListCount());
    KWAV_MUSIC_INFO info = {};
    EXPECT_EQ(KWAV_OK, segments()->getSampleDataState(&info));
    EXPECT_EQ(0, info.all_samples_loaded);
    ASSERT_EQ(KWAV_OK, segments()->loadSampleData(KWAV_EVENT_RESOURCE_SAMPLES, 0));
    // Subsound 2 is named by both segments and still counted once; subsound 1 is named by neither
    // and stays at 0.
    EXPECT_EQ(1, refs("music", 0));
    EXPECT_EQ(0, refs("music", 1));
    EXPECT_EQ(1, refs("music", 2));
    // Loading twice takes no second reference.
    ASSERT_EQ(KWAV_OK, segments()->loadSampleData(KWAV_EVENT_RESOURCE_SAMPLES, 0));
    EXPECT_EQ(1, refs("music", 0));
    EXPECT_EQ(KWAV_OK, segments()->getSampleDataState(&info));
    EXPECT_EQ(1, info.all_samples_loaded);
    // A sample instance adds its own reference and gives it back.
    CoreSampleContainerInstance *instance = instanceOf(201, 0);
    ASSERT_EQ(KWAV_OK, instance->cache(&helper, 0));
    waitReady(instance);
    // One reference from loadSampleData and one from the instance. The release below takes back
    // only the second, so the loaded data keeps its own.
    EXPECT_EQ(2, refs("music", 0));
    EXPECT_EQ(KWAV_OK, instance->release(&helper));
    EXPECT_EQ(1, refs("music", 0));
    ASSERT_EQ(KWAV_OK, segments()->freeSampleData(false));
    EXPECT_EQ(0, refs("music", 0));
    EXPECT_EQ(0, refs("music", 2));
    EXPECT_EQ(KWAV_OK, segments()->getSampleDataState(&info));
    EXPECT_EQ(0, info.all_samples_loaded);
    // Freeing what is not loaded does nothing; the streams resource only
    // counts as loaded.
    EXPECT_EQ(KWAV_OK, segments()->freeSampleData(false));
    ASSERT_EQ(KWAV_OK, segments()->loadSampleData(KWAV_EVENT_RESOURCE_STREAMS, 0));
    EXPECT_EQ(0, refs("music", 0));
    // The list is marked as loaded although no subsound reference was taken, so the flag says
    // nothing about the counts.
    EXPECT_TRUE(segments()->getEntryList(0)->getLoadedFlag());
    EXPECT_EQ(KWAV_OK, segments()->freeSampleData(false));
    EXPECT_EQ(0, refs("music", 0));
}
