/*
 * Feeds a playing channel from the host's read callback through a ring of float frames. The
 * producer side repeats one step, plan under the ring lock, call the host without it, store under
 * it again, until the ring is full; the cursor side copies frames out and wakes the producer when
 * it falls short. Both sides meet in the counters mWritten and mConsumed, which restart at zero on
 * a seek. A generation number, raised by each such seek, lets the producer drop a chunk it was
 * fetching for the old position.
 */
#include "sound/kwavlo_user_stream.h"
#include "sound/kwavlo_codec_pcm.h"
#include "sound/kwavlo_kwb.h"
#include "sound/kwavlo_soundmem.h"
#include "api/kwavlo_sound.h"
#include "api/kwavlo_systemi.h"
#include <algorithm>
#include <cstring>
#include <new>

namespace KWAV
{

namespace
{

const uint32_t MIN_RING_FRAMES = 1024;
const uint32_t MAX_RING_FRAMES = 1u << 22;
const uint32_t CHUNK_FRAMES = 1024;

// The larger of the setting and the two minimums wins, then the maximum caps it. A block of 2048
// asks for 8192 frames even if the setting gives 3000; with a block of 128 the floor of 1024
// frames decides, as four blocks are just 512.
uint32_t ringFrames(SystemI *system, unsigned int size, KWAV_TIMEUNIT unit, int rate, uint32_t bytesPerFrame)
{
    uint64_t frames = soundToFrames(size ? size : 16384, unit, rate, bytesPerFrame);
    unsigned int block = 1024;
    if (system) system->getDSPBufferSize(&block, nullptr);
    /* Four mixer blocks at least: one refill per update then covers a block
     * mixed at up to four times the source rate. */
    frames = std::max<uint64_t>(frames, std::max<uint64_t>(MIN_RING_FRAMES, uint64_t(block) * 4));
    return uint32_t(std::min<uint64_t>(frames, MAX_RING_FRAMES));
}

} // namespace

KWAV_RESULT UserStream::create(SystemI *system, SoundI *sound, KWAV_SOUND_PCMREADCALLBACK read,
                               KWAV_SOUND_PCMSETPOSCALLBACK setpos, unsigned int bufferSize, KWAV_TIMEUNIT unit,
                               UserStream **stream)
{
    *stream = nullptr;
    void *p = KWAVLO_ALLOC(sizeof(UserStream), SOUNDMEM_OBJECT);
    if (!p) return KWAV_ERR_OUT_OF_MEMORY;
    UserStream *s = new (p) UserStream();
    s->mSystem = system;
    s->mSound = sound;
    s->mRead = read;
    s->mSetPos = setpos;
    s->mChannels = sound->mChannels;
    s->mFormat = sound->mStoredFormat;
    s->mBytesPerFrame = kwbBytesPerSample(s->mFormat) * uint32_t(s->mChannels);
    s->mLength = sound->mLength;
    s->mLoopStart = sound->mLoopStart;
    // A loop end of 0 means none is set, so the producer wraps at the end of the sound.
    s->mLoopEnd = sound->mLoopEnd ? sound->mLoopEnd : sound->mLength;
    s->mCapacity = ringFrames(system, bufferSize, unit, sound->mRate, s->mBytesPerFrame);
    s->mChunk = std::min(CHUNK_FRAMES, s->mCapacity);
    const size_t ch = size_t(s->mChannels);
    s->mRing = static_cast<float *>(KWAVLO_ALLOC(sizeof(float) * ch * s->mCapacity, SOUNDMEM_STREAMBUFFER));
    s->mScratch = static_cast<float *>(KWAVLO_ALLOC(sizeof(float) * ch * s->mChunk, SOUNDMEM_STREAMBUFFER));
    s->mRaw = static_cast<uint8_t *>(KWAVLO_ALLOC(size_t(s->mBytesPerFrame) * s->mChunk, SOUNDMEM_STREAMBUFFER));
    if (!s->mRing || !s->mScratch || !s->mRaw)
    {
        s->destroy();
        return KWAV_ERR_OUT_OF_MEMORY;
    }
    // The first fill runs before the stream is registered, so no other thread can reach it yet. A
    // failure shows in mFailed, and its result is copied out before destroy frees the object that
    // holds it.
    s->pass();
    if (s->mFailed)
    {
        KWAV_RESULT r = s->mFailResult;
        s->destroy();
        return r;
    }
    if (SoundService *svc = system ? SoundService::get(system, true) : nullptr)
    {
        svc->addStream(s);
        s->mServed = true;
    }
    *stream = s;
    return KWAV_OK;
}

UserStream::~UserStream()
{
    KWAVLO_FREE(mRing);
    KWAVLO_FREE(mScratch);
    KWAVLO_FREE(mRaw);
}

void UserStream::destroy()
{
    if (mServed)
    {
        if (SoundService *svc = SoundService::get(mSystem, false)) svc->removeStream(this);
    }
    {
        // The scope closes before the destructor runs, because the mutex is a member of the object
        // freed below.
        std::lock_guard<std::mutex> g(mPassLock); /* a pass of update or create ends first */
    }
    this->~UserStream();
    KWAVLO_FREE(this);
}

uint64_t UserStream::memoryBytes() const
{
    const uint64_t ch = uint64_t(mChannels);
    return sizeof(UserStream) + sizeof(float) * ch * (uint64_t(mCapacity) + mChunk) + uint64_t(mBytesPerFrame) * mChunk;
}

/* One chunk from the host into the ring; false when the ring is full, the
 * host failed, or there is nothing to read. */
bool UserStream::fillOnce()
{
    uint32_t frames;
    uint32_t generation;
    bool setPos;
    uint32_t setPosFrame;
    {
        std::lock_guard<std::mutex> g(mRingLock);
        if (mFailed) return false;
        // With a loop from 2000 to 8000 and a start at 0, the producer reaches 8000, notes mWrapAt
        // = 8000 and goes on at 2000. When it gets to 8000 again it stops here until the channel
        // has passed the first wrap.
        if (mProducerPos >= mLoopEnd)
        {
            if (mWrapped) return false; /* one wrap ahead at most */
            /* Read on from the loop start: a looping channel seeks there
             * exactly when it reaches this point of the ring. */
            mWrapped = true;
            mWrapAt = mWritten;
            mProducerPos = mLoopStart;
            mSetPosPending = true;
        }
        // The counters run on without wrapping, so their difference is the fill level: 5000
        // written and 1500 consumed leave 3500 held, and room for 596 in a ring of 4096.
        const uint64_t room = mCapacity - (mWritten - mConsumed);
        // A chunk ends at the loop end at the latest, so a wrap falls between two chunks and one
        // start frame describes the whole chunk.
        frames = uint32_t(std::min<uint64_t>({room, mChunk, mLoopEnd - mProducerPos}));
        if (frames == 0) return false;
        generation = mSeekGeneration;
        setPos = mSetPosPending;
        setPosFrame = mProducerPos;
        // Cleared while the lock is held: a seek that arrives during the callbacks sets it again
        // for the next chunk.
        mSetPosPending = false;
    }
    if (setPos && mSetPos)
    {
        mSetPos(mSound, 0, setPosFrame, KWAV_TIMEUNIT_PCM);
    }
    const uint32_t bytes = frames * mBytesPerFrame;
    // Whatever the callback leaves unwritten is zero bytes, not data of the previous chunk.
    std::memset(mRaw, 0, bytes);
    KWAV_RESULT r = mRead(mSound, mRaw, bytes);
    const size_t samples = size_t(frames) * size_t(mChannels);
    pcmToFloat(mFormat, mRaw, mScratch, samples);
    std::lock_guard<std::mutex> g(mRingLock);
    if (r != KWAV_OK)
    {
        KWAVLO_LOG(KWAVLO_LOG_ERROR, "UserStream::pass", "the read callback failed (%d); the stream stops\n", int(r));
        mFailed = true;
        mFailResult = r;
        return false;
    }
    // Returning true makes pass loop again, so the new position is filled in the same pass.
    if (generation != mSeekGeneration)
    {
        return true; /* a seek came in meanwhile: this chunk belongs to the old position */
    }
    const size_t ch = size_t(mChannels);
    // Copied frame by frame since a chunk may run over the end of the ring: in a ring of 4096 with
    // 4000 written, frame 96 of the chunk lands in slot 0.
    for (uint32_t i = 0; i < frames; i++)
    {
        const uint64_t at = (mWritten + i) % mCapacity;
        std::memcpy(mRing + at * ch, mScratch + size_t(i) * ch, sizeof(float) * ch);
    }
    mWritten += frames;
    mProducerPos += frames;
    return true;
}

void UserStream::pass()
{
    // Also protects mRaw and mScratch, which fillOnce uses outside the ring lock.
    std::lock_guard<std::mutex> p(mPassLock);
    while (fillOnce())
    {
    }
}

void UserStream::wake()
{
    if (SoundService *svc = mServed ? SoundService::get(mSystem, false) : nullptr) svc->wake();
}

// Empties the ring and puts both sides at the frame; the caller holds mRingLock and wakes the
// producer after letting it go. A failed stream stays failed.
void UserStream::requestSeekLocked(uint32_t frame)
{
    frame = std::min(frame, mLength);
    mSeekGeneration++;
    mWritten = mConsumed = 0;
    mWrapped = false;
    mProducerPos = mConsumerPos = frame;
    mSetPosPending = true;
    mDirty = false;
}

KWAV_RESULT UserStream::createCursor(VoiceCursor **cursor)
{
    void *p = KWAVLO_ALLOC(sizeof(UserStreamCursor), SOUNDMEM_OBJECT);
    if (!p) return KWAV_ERR_OUT_OF_MEMORY;
    bool seek;
    {
        std::lock_guard<std::mutex> g(mRingLock);
        if (mFailed)
        {
            KWAVLO_FREE(p);
            return KWAV_ERR_SOUND_UNUSABLE;
        }
        // The raised number supersedes an earlier cursor, which from then on reads nothing and
        // reports itself ended.
        mGeneration++;
        mCursor = new (p) UserStreamCursor(this, mGeneration);
        /* A fresh channel starts at the beginning; what is primed there is kept. */
        seek = mDirty || mConsumerPos != 0;
        if (seek) requestSeekLocked(0);
    }
    if (seek) wake();
    *cursor = mCursor;
    return KWAV_OK;
}

bool UserStream::hasCursor()
{
    std::lock_guard<std::mutex> g(mRingLock);
    return mCursor != nullptr;
}

uint32_t UserStream::cursorRead(UserStreamCursor *c, float *out, uint32_t frames)
{
    uint32_t n;
    {
        std::lock_guard<std::mutex> g(mRingLock);
        if (c != mCursor || c->mGeneration != mGeneration || mFailed) return 0;
        uint64_t avail = mWritten - mConsumed;
        // At most the frames before the wrap are handed out: with mWrapAt at 8000 and 7800
        // consumed, a read gets 200 even if 1000 are in the ring.
        if (mWrapped) avail = std::min(avail, mWrapAt - mConsumed); /* the channel seeks at the wrap */
        // The test keeps the unsigned subtraction from going below zero when the channel stands at
        // or past the loop end.
        n = uint32_t(std::min<uint64_t>({avail, frames, mLoopEnd > mConsumerPos ? mLoopEnd - mConsumerPos : 0}));
        const size_t ch = size_t(mChannels);
        for (uint32_t i = 0; i < n; i++)
        {
            const uint64_t at = (mConsumed + i) % mCapacity;
            std::memcpy(out + size_t(i) * ch, mRing + at * ch, sizeof(float) * ch);
        }
        mConsumed += n;
        mConsumerPos += n;
        // Set even when no frame was copied, so the next cursor then starts with a seek to 0.
        mDirty = true;
    }
    if (n < frames) wake();
    return n;
}

void UserStream::cursorSeek(UserStreamCursor *c, uint32_t frame)
{
    {
        std::lock_guard<std::mutex> g(mRingLock);
        if (c != mCursor || c->mGeneration != mGeneration) return;
        if (frame == mConsumerPos) return;
        // The loop case: everything before the wrap is consumed and the next frame in the ring is
        // the loop start. Just the position changes, the counters run on, and clearing mWrapped
        // lets the producer wrap once more.
        if (mWrapped && mConsumed == mWrapAt && frame == mLoopStart)
        {
            mWrapped = false; /* the data after the wrap is already in the ring */
            mConsumerPos = frame;
            return;
        }
        requestSeekLocked(frame);
    }
    wake();
}

void UserStream::cursorRelease(UserStreamCursor *c)
{
    {
        std::lock_guard<std::mutex> g(mRingLock);
        // A newer cursor may have taken the place already; releasing the old one must not clear
        // it.
        if (mCursor == c) mCursor = nullptr;
    }
    c->~UserStreamCursor();
    KWAVLO_FREE(c);
}

bool UserStream::cursorSuperseded(const UserStreamCursor *c)
{
    std::lock_guard<std::mutex> g(mRingLock);
    // A failed host also counts as superseded, so the channel ends instead of waiting for data.
    return c != mCursor || c->mGeneration != mGeneration || mFailed;
}

} // namespace KWAV
