// Streams of a bank: the same samples as the bank in memory (also after a
// re-prime and through loops), open states, non-blocking opens, the ring
// buffer size, starving, file-busy and finished.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <thread>
#include "sound_fixture.h"
#include "kwavlo_analysis.h"
#include "thread_reports.h"
#include "api/kwavlo_systemi.h"
#include "sound/kwavlo_async.h"
#include "sound/kwavlo_soundmem.h"
#include "sound/kwavlo_stream.h"

using namespace KWAV;
using namespace SoundTest;

namespace
{

SoundI *I(Sound *s) { return SoundI::fromPublic(s); }

// Plays `sound` from the start and returns `frames` frames of the left output.
std::vector<float> render(KWAVTest::RenderSystem &rs, Sound *sound, uint32_t frames, int loopCount = 0)
{
    rs.clear();
    Channel *ch = nullptr;
    EXPECT_EQ(KWAV_OK, rs.system()->playSound(KWAV_CHANNEL_FREE, sound, true, &ch));
    if (loopCount != 0)
    {
        ch->setMode(KWAV_LOOP_NORMAL);
        ch->setLoopCount(loopCount);
    }
    ch->setPaused(false);
    return renderLeft(rs, frames);
}

// Index of the first sample where two renders differ; -1 when they are equal.
long firstDifference(const std::vector<float> &a, const std::vector<float> &b)
{
    if (a.size() != b.size()) return long(std::min(a.size(), b.size()));
    for (size_t i = 0; i < a.size(); i++)
    {
        if (a[i] != b[i]) return long(i);
    }
    return -1;
}

KWAV_OPENSTATE stateOf(Sound *s, KWAV_RESULT *result = nullptr, bool *starving = nullptr)
{
    KWAV_OPENSTATE st = KWAV_OPENSTATE_ERROR;
    KWAV_RESULT r = s->getOpenState(&st, nullptr, starving);
    if (result) *result = r;
    return st;
}

KwbWriter loopBank()
{
    KwbWriter w = fiveSoundBank();
    w.sound(2).loopStart = 100;
    w.sound(2).loopEnd = 700;
    return w;
}

} // namespace

// The stream plays exactly the samples of the same subsound loaded into
// memory, from disk with a ring much smaller than the sound, and again after
// re-priming at another subsound.
TEST(SoundStream, PlaysTheSamplesOfTheBankInMemoryAlsoAfterRepriming)
{
    KWAVTest::RenderSystem rs;
    TempBank file(fiveSoundBank());
    ASSERT_EQ(KWAV_OK, rs.system()->setStreamBufferSize(512, KWAV_TIMEUNIT_RAWBYTES));
    Sound *memory = nullptr, *stream = nullptr;
    ASSERT_EQ(KWAV_OK, rs.system()->createSound(file.path.c_str(), KWAV_CREATESAMPLE, nullptr, &memory));
    KWAV_CREATESOUNDEXINFO ex;
    std::memset(&ex, 0, sizeof(ex));
    ex.cbsize = sizeof(ex);
    ex.initialsubsound = 1;
    ASSERT_EQ(KWAV_OK, rs.system()->createStream(file.path.c_str(), KWAV_LOOP_OFF, &ex, &stream));
    EXPECT_TRUE(I(stream)->isStream());
    KWAV_MODE mode = 0;
    stream->getMode(&mode);
    EXPECT_NE(0u, mode & KWAV_CREATESTREAM);
    EXPECT_EQ(KWAV_OPENSTATE_READY, stateOf(stream));

    for (int index : {1, 4, 0, 1})
    {
        Sound *msub = nullptr, *ssub = nullptr;
        memory->getSubSound(index, &msub);
        ASSERT_EQ(KWAV_OK, stream->getSubSound(index, &ssub));
        ASSERT_NE(nullptr, ssub);
        rs.update(); // a re-prime completes inside the next update
        ASSERT_EQ(KWAV_OPENSTATE_READY, stateOf(stream)) << index;
        uint32_t frames = 1000 + 300 * uint32_t(index);
        std::vector<float> want = render(rs, msub, frames + 480);
        std::vector<float> got = render(rs, ssub, frames + 480);
        ASSERT_EQ(-1, firstDifference(want, got)) << "subsound " << index;
        EXPECT_TRUE(I(stream)->isFinished());
        EXPECT_TRUE(I(ssub)->isFinished());
        EXPECT_TRUE(I(stream)->hasChannelPlayed());
    }
    memory->release();
    stream->release();
}

TEST(SoundStream, LoopsMatchTheBankInMemory)
{
    KWAVTest::RenderSystem rs;
    TempBank file(loopBank());
    rs.system()->setStreamBufferSize(256, KWAV_TIMEUNIT_PCM);
    Sound *memory = nullptr, *stream = nullptr;
    KWAV_CREATESOUNDEXINFO ex = streamExinfo(2);
    openBoth(rs.system(), file.path, KWAV_LOOP_NORMAL, &ex, &memory, &stream);
    Sound *msub = nullptr, *ssub = nullptr;
    memory->getSubSound(2, &msub);
    stream->getSubSound(2, &ssub);
    unsigned a = 0, b = 0;
    ssub->getLoopPoints(&a, &b, KWAV_TIMEUNIT_PCM);
    EXPECT_EQ(100u, a);
    EXPECT_EQ(700u, b);
    // The stream reads loop passes ahead by the sound's loop count; a channel
    // that loops more or fewer times than that still hears the same samples.
    struct Case
    {
        int soundLoops, channelLoops;
    } cases[] = {{3, 3}, {-1, 2}, {0, 2}, {1, 4}};
    for (const Case &c : cases)
    {
        msub->setLoopCount(c.soundLoops);
        ssub->setLoopCount(c.soundLoops);
        stream->getSubSound(2, &ssub);
        rs.update();
        uint32_t total = 1600 + uint32_t(c.channelLoops) * 600 + 480;
        std::vector<float> want = render(rs, msub, total, c.channelLoops);
        std::vector<float> got = render(rs, ssub, total, c.channelLoops);
        ASSERT_EQ(-1, firstDifference(want, got)) << c.soundLoops << " " << c.channelLoops;
        EXPECT_GT(KWAVTest::rms(got, total - 960, 400), 0.05) << "the tail after the loops plays";
    }
    memory->release();
    stream->release();
}

std::atomic<int> gOpenCallbacks{0};
std::atomic<int> gOpenResult{-1};
KWAV_RESULT openDone(KWAV_SOUND *, KWAV_RESULT result)
{
    gOpenCallbacks++;
    gOpenResult = result;
    return KWAV_OK;
}

TEST(SoundStream, OpensWithoutBlockingAtTheSubsoundAndOffsetAsked)
{
    KWAVTest::RenderSystem rs;
    TempBank file(fiveSoundBank());
    KWAV_CREATESOUNDEXINFO ex;
    std::memset(&ex, 0, sizeof(ex));
    ex.cbsize = sizeof(ex);
    ex.initialsubsound = 3;
    ex.initialseekposition = 10;         // ms
    ex.initialseekpostype = KWAV_TIMEUNIT_MS;
    ex.nonblockcallback = openDone;
    gOpenCallbacks = 0;
    Sound *stream = nullptr;
    ASSERT_EQ(KWAV_OK, rs.system()->createStream(file.path.c_str(), KWAV_NONBLOCKING | KWAV_LOOP_OFF, &ex, &stream));
    EXPECT_EQ(KWAV_OPENSTATE_LOADING, stateOf(stream));
    EXPECT_EQ(0, gOpenCallbacks.load());
    Channel *ch = nullptr;
    EXPECT_EQ(KWAV_ERR_NOT_YET, rs.system()->playSound(KWAV_CHANNEL_FREE, stream, true, &ch));
    rs.update();
    ASSERT_EQ(KWAV_OPENSTATE_READY, stateOf(stream));
    EXPECT_EQ(1, gOpenCallbacks.load());
    EXPECT_EQ(KWAV_OK, gOpenResult.load());
    int n = 0;
    stream->getNumSubSounds(&n);
    EXPECT_EQ(5, n);
    // Playing the parent plays the subsound it is primed at, from 480 frames in.
    rs.clear();
    ASSERT_EQ(KWAV_OK, rs.system()->playSound(KWAV_CHANNEL_FREE, stream, false, &ch));
    EXPECT_EQ(KWAV_OPENSTATE_STREAMING, stateOf(stream));
    rs.update();
    unsigned int pos = 0;
    ch->getPosition(&pos, KWAV_TIMEUNIT_PCM);
    EXPECT_EQ(480u + 480u, pos) << "positions count from the start offset";
    std::vector<float> l = renderLeft(rs, 1900 - 480);
    std::vector<int16_t> sig = kwbTestSignal16(1900, 1, 3);
    for (size_t i = 0; i < l.size(); i += 97)
    {
        ASSERT_NEAR(sig[480 + i] / 32768.0f * 0.70710678f, l[i], 1e-6) << i;
    }
    rs.update(2);
    EXPECT_EQ(KWAV_OPENSTATE_READY, stateOf(stream)) << "idle again once the channel has ended";
    stream->release();

    // A missing file ends the non-blocking open in the error state with 23.
    ASSERT_EQ(KWAV_OK, rs.system()->createStream("/nonexistent/x.kwb", KWAV_NONBLOCKING, &ex, &stream));
    rs.update();
    KWAV_RESULT r = KWAV_OK;
    EXPECT_EQ(KWAV_OPENSTATE_ERROR, stateOf(stream, &r));
    EXPECT_EQ(KWAV_ERR_NOT_FOUND, r);
    EXPECT_EQ(KWAV_ERR_NOT_FOUND, gOpenResult.load());
    EXPECT_EQ(KWAV_ERR_SOUND_UNUSABLE, rs.system()->playSound(KWAV_CHANNEL_FREE, stream, true, &ch));
    stream->release();
    // A damaged bank opened in the background is reported unusable (38).
    KwbWriter w = fiveSoundBank();
    std::vector<uint8_t> damaged = w.build();
    damaged.resize(damaged.size() / 2);
    KWAV_CREATESOUNDEXINFO dex = exinfoFor(damaged);
    ASSERT_EQ(KWAV_OK, rs.system()->createStream(reinterpret_cast<const char *>(damaged.data()),
                                                 KWAV_OPENMEMORY | KWAV_NONBLOCKING, &dex, &stream));
    rs.update();
    EXPECT_EQ(KWAV_OPENSTATE_ERROR, stateOf(stream, &r));
    EXPECT_EQ(KWAV_ERR_SOUND_UNUSABLE, r);
    stream->release();
    // Released before it ran: nothing is left behind.
    ASSERT_EQ(KWAV_OK, rs.system()->createStream(file.path.c_str(), KWAV_NONBLOCKING, &ex, &stream));
    stream->release();
    rs.update();
}

TEST(SoundStream, Repriming)
{
    KWAVTest::RenderSystem rs;
    TempBank file(fiveSoundBank());
    Sound *stream = nullptr;
    ASSERT_EQ(KWAV_OK, rs.system()->createStream(file.path.c_str(), KWAV_LOOP_OFF, nullptr, &stream));
    Sound *s0 = nullptr, *s2 = nullptr;
    stream->getSubSound(0, &s0);
    EXPECT_FALSE(I(stream)->getFlags() & KWAV_SOUNDFLAG_REPRIME);
    EXPECT_EQ(KWAV_OPENSTATE_READY, stateOf(stream)) << "primed at 0 and not played: no re-prime";
    Channel *ch = nullptr;
    ASSERT_EQ(KWAV_OK, rs.system()->playSound(KWAV_CHANNEL_FREE, s0, false, &ch));
    EXPECT_TRUE(I(stream)->getFlags() & KWAV_SOUNDFLAG_REPRIME) << "playing makes it dirty";
    rs.update();
    // Re-priming at another subsound ends the playing channel and seeks.
    stream->getSubSound(2, &s2);
    EXPECT_EQ(KWAV_OPENSTATE_SEEKING, stateOf(stream));
    bool playing = true;
    KWAV_RESULT pr = ch->isPlaying(&playing);
    EXPECT_TRUE(pr != KWAV_OK || !playing);
    EXPECT_FALSE(I(stream)->getFlags() & KWAV_SOUNDFLAG_REPRIME);
    EXPECT_EQ(KWAV_ERR_NOT_YET, rs.system()->playSound(KWAV_CHANNEL_FREE, s2, true, &ch));
    rs.update();
    EXPECT_EQ(KWAV_OPENSTATE_READY, stateOf(stream));
    // Its subsounds go only with the stream.
    EXPECT_EQ(KWAV_ERR_NOT_ALLOWED, s2->release());
    EXPECT_EQ(KWAV_ERR_NOT_ALLOWED, I(stream)->releaseSubSound(2));
    SoundI *playingStream = nullptr;
    I(stream)->getPlayingStream(&playingStream);
    EXPECT_EQ(I(s2), playingStream);
    // Playing a dirty stream again re-primes it by itself.
    ASSERT_EQ(KWAV_OK, rs.system()->playSound(KWAV_CHANNEL_FREE, s2, false, &ch));
    rs.update(2);
    EXPECT_EQ(KWAV_ERR_NOT_YET, rs.system()->playSound(KWAV_CHANNEL_FREE, s2, false, &ch));
    rs.update();
    EXPECT_EQ(KWAV_OK, rs.system()->playSound(KWAV_CHANNEL_FREE, s2, false, &ch));
    // One channel per stream: a second play ends the first.
    Channel *second = nullptr;
    rs.update();
    stream->getSubSound(2, &s2); // dirty: re-prime, ends the channel
    rs.update();
    ASSERT_EQ(KWAV_OK, rs.system()->playSound(KWAV_CHANNEL_FREE, s2, false, &second));
    EXPECT_NE(ch, second);
    EXPECT_TRUE(ch->isPlaying(&playing) != KWAV_OK || !playing);
    stream->release();
}

TEST(SoundStream, RingBufferIsSizedFromTheStreamBufferSetting)
{
    KWAVTest::RenderSystem rs;
    KwbWriter w;
    w.addPcm16(kwbTestSignal16(48000, 2, 1), 2, 48000);
    TempBank file(w);
    struct Case
    {
        unsigned size;
        KWAV_TIMEUNIT unit;
        unsigned bytes;
    } cases[] = {{8192, KWAV_TIMEUNIT_RAWBYTES, 8192}, {1000, KWAV_TIMEUNIT_PCM, 4000}, {100, KWAV_TIMEUNIT_MS, 19200},
                 {8191, KWAV_TIMEUNIT_RAWBYTES, 8188}, {1, KWAV_TIMEUNIT_RAWBYTES, 256}};
    for (const Case &c : cases)
    {
        rs.system()->setStreamBufferSize(c.size, c.unit);
        Sound *stream = nullptr;
        ASSERT_EQ(KWAV_OK, rs.system()->createStream(file.path.c_str(), 0, nullptr, &stream));
        unsigned used = 0;
        stream->getMemoryInfo(0x800, 0, &used, nullptr);
        EXPECT_EQ(c.bytes, used) << c.size << " unit " << c.unit;
        unsigned percent = 0;
        stream->getOpenState(nullptr, &percent, nullptr);
        EXPECT_EQ(100u, percent) << "primed full";
        stream->release();
    }
}

namespace
{

// An input whose reads wait until the test lets them go.
class GatedInput : public KwbInput
{
public:
    GatedInput(std::vector<uint8_t> b) : mBytes(std::move(b)) {}
    uint64_t size() const override { return mBytes.size(); }
    KWAV_RESULT readAt(uint64_t offset, void *dst, uint32_t bytes) override
    {
        std::unique_lock<std::mutex> g(mLock);
        mWaiting++;
        mCv.notify_all();
        mCv.wait(g, [&] { return mOpen || !mArmed; });
        mWaiting--;
        if (offset > mBytes.size() || bytes > mBytes.size() - offset) return KWAV_ERR_BAD_DATA;
        std::memcpy(dst, mBytes.data() + offset, bytes);
        return KWAV_OK;
    }
    void arm()
    {
        std::lock_guard<std::mutex> g(mLock);
        mArmed = true;
    }
    void open()
    {
        std::lock_guard<std::mutex> g(mLock);
        mOpen = true;
        mCv.notify_all();
    }
    void waitForReader()
    {
        std::unique_lock<std::mutex> g(mLock);
        mCv.wait(g, [&] { return mWaiting > 0; });
    }

private:
    std::vector<uint8_t> mBytes;
    std::mutex mLock;
    std::condition_variable mCv;
    int mWaiting = 0;
    bool mOpen = false;
    bool mArmed = false;
};

} // namespace

// Directly on the pipeline (no mixer): a cursor that reads faster than the
// file starves, the file is busy while a read is in flight, and the stream
// finishes at the end of the subsound.
TEST(SoundStream, StarvingFileBusyAndFinished)
{
    KwbWriter w;
    w.addPcm16(kwbTestSignal16(20000, 1, 5), 1, 48000);
    // A real-time system: cursor reads never refill by themselves.
    System *sys = nullptr;
    ASSERT_EQ(KWAV_OK, System_Create(&sys));
    sys->setOutput(KWAV_OUTPUTTYPE_NOSOUND);
    ASSERT_EQ(KWAV_OK, sys->init(8, KWAVLO_INIT_NORMAL, nullptr));
    GatedInput *input = kwavloNew<GatedInput>(SOUNDMEM_OBJECT, w.build());
    SoundI *root = SoundI::make(nullptr);
    Stream *st = nullptr;
    ASSERT_EQ(KWAV_OK, Stream::create(SystemI::fromPublic(sys), root, input, 1024, KWAV_TIMEUNIT_RAWBYTES, &st));
    root->mStream = st;
    root->mNumSubs = 1;
    root->mSubs = static_cast<SoundI **>(KWAVLO_ALLOC(sizeof(SoundI *), SOUNDMEM_OBJECT));
    SoundI *sub = SoundI::make(nullptr);
    sub->mParent = root;
    sub->mSubIndex = 0;
    sub->mLength = 20000;
    sub->mLoopEnd = 20000;
    root->mSubs[0] = sub;
    st->requestPrime(0, 0);
    st->pass();
    input->arm(); // from here reads wait for the test
    ASSERT_TRUE(st->primeDone());
    VoiceCursor *cursor = nullptr;
    ASSERT_EQ(KWAV_OK, st->createCursor(sub, &cursor));
    std::vector<float> out(20000);
    uint32_t got = cursor->read(out.data(), 20000);
    EXPECT_EQ(512u, got) << "the ring holds 1024 bytes";
    EXPECT_TRUE(st->starving());
    EXPECT_TRUE(st->played());
    EXPECT_FALSE(st->fileBusy());
    std::thread producer([&] { st->pass(); });
    input->waitForReader();
    EXPECT_TRUE(st->fileBusy());
    input->open();
    producer.join();
    EXPECT_FALSE(st->fileBusy());
    uint32_t total = got;
    while (total < 20000)
    {
        uint32_t n = cursor->read(out.data() + total, 20000 - total);
        if (n == 0) st->pass();
        total += n;
    }
    EXPECT_FALSE(st->starving());
    EXPECT_TRUE(root->isFinished());
    std::vector<int16_t> sig = kwbTestSignal16(20000, 1, 5);
    for (size_t i = 0; i < 20000; i += 111) ASSERT_EQ(sig[i] / 32768.0f, out[i]) << i;
    cursor->release();
    root->releaseImpl(false);
    sys->release();
}

// Reads of a stream marked for an asynchronous thread are served by it.
TEST(SoundStream, MarkedStreamsAreServedByTheirAsynchronousThread)
{
    KWAVTest::RenderSystem rs;
    TempBank file(fiveSoundBank());
    Sound *stream = nullptr;
    ASSERT_EQ(KWAV_OK, rs.system()->createStream(file.path.c_str(), 0, nullptr, &stream));
    ASSERT_EQ(KWAV_OK, I(stream)->setAsyncThread(3));
    EXPECT_TRUE(I(stream)->getFlags() & KWAV_SOUNDFLAG_ASYNC);
    Sound *sub = nullptr;
    stream->getSubSound(0, &sub);
    EXPECT_TRUE(I(sub)->getFlags() & KWAV_SOUNDFLAG_ASYNC);
    EXPECT_EQ(3, I(sub)->getAsyncThreadNumber());
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, I(stream)->setAsyncThread(5));
    int before = I(stream)->mStream->passes();
    stream->getSubSound(4, &sub); // re-prime: the thread does it, not update
    for (int i = 0; i < 400 && stateOf(stream) != KWAV_OPENSTATE_READY; i++)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(KWAV_OPENSTATE_READY, stateOf(stream));
    EXPECT_GT(I(stream)->mStream->passes(), before);
    stream->release();
}

// In real time, streams are refilled and opened by the stream thread, unless
// init asks for it to happen inside update: then no stream thread starts, and
// a non-blocking open waits for the next update.
TEST(SoundStream, RealTimeStreamsFollowTheStreamFromUpdateFlag)
{
    TempBank file(fiveSoundBank());
    KWAVTest::startThreadReports("kwavlo stream");
    for (KWAV_INITFLAGS flags : {KWAVLO_INIT_STREAM_FROM_UPDATE, KWAVLO_INIT_NORMAL})
    {
        SCOPED_TRACE(flags);
        int before = KWAVTest::threadReports();
        System *sys = nullptr;
        ASSERT_EQ(KWAV_OK, System_Create(&sys));
        sys->setOutput(KWAV_OUTPUTTYPE_NOSOUND);
        ASSERT_EQ(KWAV_OK, sys->init(8, flags, nullptr));
        Sound *stream = nullptr;
        ASSERT_EQ(KWAV_OK, sys->createStream(file.path.c_str(), KWAV_NONBLOCKING, nullptr, &stream));
        if (flags == KWAVLO_INIT_STREAM_FROM_UPDATE)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            EXPECT_EQ(KWAV_OPENSTATE_LOADING, stateOf(stream)) << "nothing runs the open outside update";
            ASSERT_EQ(KWAV_OK, sys->update());
            EXPECT_EQ(KWAV_OPENSTATE_READY, stateOf(stream));
            EXPECT_EQ(before, KWAVTest::threadReports());
        }
        else
        {
            for (int i = 0; i < 400 && stateOf(stream) != KWAV_OPENSTATE_READY; i++)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            EXPECT_EQ(KWAV_OPENSTATE_READY, stateOf(stream)) << "the stream thread opened it";
            EXPECT_EQ(before + 1, KWAVTest::threadReports());
        }
        // Re-priming at another subsound follows the same rule.
        Sound *sub = nullptr;
        stream->getSubSound(4, &sub);
        if (flags == KWAVLO_INIT_STREAM_FROM_UPDATE)
        {
            EXPECT_NE(KWAV_OPENSTATE_READY, stateOf(stream));
            sys->update();
        }
        for (int i = 0; i < 400 && stateOf(stream) != KWAV_OPENSTATE_READY; i++)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(KWAV_OPENSTATE_READY, stateOf(stream));
        stream->release();
        sys->release();
    }
    KWAVTest::stopThreadReports();
}
