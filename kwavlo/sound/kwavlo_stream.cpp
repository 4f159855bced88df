/*
 * Streams bank subsounds from a file through a ring of encoded units that playback decodes on
 * demand. The producer is pass(), which takes prime and seek requests and then reads chunks until
 * the ring is full. The consumer is a StreamCursor, whose reads and seeks reach the ring through
 * the stream. mRingLock guards the ring state the two share, while mJobLock admits one producer at
 * a time. Prime a subsound before creating a cursor on it. Passes come from an async thread or
 * from the per-system SoundService, which also runs queued opens on its own thread or in update().
 */
#include "sound/kwavlo_stream.h"
#include "sound/kwavlo_async.h"
#include "sound/kwavlo_codec.h"
#include "sound/kwavlo_soundmem.h"
#include "api/kwavlo_sound.h"
#include "api/kwavlo_systemi.h"
#include <algorithm>
#include <chrono>
#include <cstring>

namespace KWAV
{

namespace
{

const uint32_t MIN_RING_UNITS = 64;
const uint64_t MAX_RING_BYTES = 64u << 20;

/* Without a system (tools, tests of the pipeline) everything runs
 * synchronously, as in the non-real-time outputs. */
bool nonRealTime(SystemI *system)
{
    return !system || system->isNonRealTime();
}

/* Who refills the streams of the system that no async thread serves: update
 * on the host thread (non-real time, or asked for by the init flag), else the
 * stream thread. The mixer itself refills only in non-real time, where it
 * runs inside update anyway; a real-time mixer never reads files. */
bool refillsInUpdate(SystemI *system)
{
    return nonRealTime(system) || (system->initFlags() & KWAVLO_INIT_STREAM_FROM_UPDATE);
}

} // namespace

// On success the stream owns the input and deletes it in its destructor. On failure ownership
// stays with the caller, which is why mInput is cleared before the destructor runs.
KWAV_RESULT Stream::create(SystemI *system, SoundI *root, KwbInput *input, unsigned int bufferSize,
                           KWAV_TIMEUNIT bufferUnit, Stream **stream)
{
    *stream = nullptr;
    void *p = KWAVLO_ALLOC(sizeof(Stream), SOUNDMEM_OBJECT);
    if (!p) return KWAV_ERR_OUT_OF_MEMORY;
    Stream *s = new (p) Stream(system, root, input, bufferSize, bufferUnit);
    KWAV_RESULT r = s->mReader.open(input);
    if (r != KWAV_OK)
    {
        s->mInput = nullptr; /* the caller's again */
        s->~Stream();
        KWAVLO_FREE(p);
        return r;
    }
    *stream = s;
    return KWAV_OK;
}

// A buffer size of 0 becomes 16384 in whatever unit was passed, not necessarily bytes.
Stream::Stream(SystemI *system, SoundI *root, KwbInput *input, unsigned int bufferSize, KWAV_TIMEUNIT unit)
    : mSystem(system), mRoot(root), mInput(input), mBufferSize(bufferSize ? bufferSize : 16384),
      mBufferUnit(unit)
{
}

Stream::~Stream()
{
    // The reader was opened on the input, so it is closed before the input is deleted.
    mReader.close();
    kwavloDelete(mInput);
    KWAVLO_DELETE(mCodec);
    KWAVLO_FREE(mRing);
}

void Stream::destroy()
{
    {
        // The server is left before mJobLock is taken, and the two locks are never held together.
        // A service pass holds its pass lock while it waits for mJobLock, and removeStream() waits
        // for that pass lock, so nesting them here could deadlock.
        std::lock_guard<std::mutex> g(mServerLock);
        leaveServer();
    }
    {
        /* A pass that a cursor or an update started ends before the memory goes. */
        std::lock_guard<std::mutex> g(mJobLock);
    }
    this->~Stream();
    KWAVLO_FREE(this);
}

// Call with mServerLock held. Servers from 0 up are async threads and -1 is the system's
// SoundService, which is only looked up here, never created.
void Stream::leaveServer()
{
    int server = mServer.exchange(SERVER_NONE, std::memory_order_acq_rel);
    if (server >= 0)
    {
        AsyncThreadI::get(server)->removeStream(this);
    }
    else if (server == -1)
    {
        if (SoundService *svc = SoundService::get(mSystem, false)) svc->removeStream(this);
    }
}

void Stream::moveToServer(int server)
{
    std::lock_guard<std::mutex> g(mServerLock);
    if (server == mServer.load(std::memory_order_acquire))
    {
        return;
    }
    leaveServer();
    // Stored before the stream is added, so a wakeServer() from another thread already goes to the
    // new server.
    mServer.store(server, std::memory_order_release);
    if (server >= 0)
    {
        AsyncThreadI::get(server)->addStream(this);
    }
    else if (SoundService *svc = SoundService::get(mSystem, true))
    {
        svc->addStream(this);
    }
}

// Only records what is wanted; the next pass does the work in takeRequestsLocked(). A second
// request before that pass overwrites the first. mResetPending stops the cursor from reading any
// more of the old data meanwhile.
void Stream::requestPrime(int index, uint32_t frame)
{
    {
        std::lock_guard<std::mutex> g(mRingLock);
        mPrimeReq = true;
        mPrimeIndex = index;
        mPrimeFrame = frame;
        mResetPending = true;
        mPriming.store(true, std::memory_order_release);
    }
    wakeServer();
}

// createCursor() sets the REPRIME flag, so a stream that has been played once is not ready again
// until it is primed anew, even for the same subsound.
bool Stream::readyFor(int index) const
{
    return primeDone() && current() == index && !(mRoot->getFlags() & KWAV_SOUNDFLAG_REPRIME);
}

bool Stream::hasCursor()
{
    std::lock_guard<std::mutex> g(mRingLock);
    return mCursor != nullptr;
}

SoundI *Stream::cursorSound()
{
    std::lock_guard<std::mutex> g(mRingLock);
    return mCursor ? mCursor->mSub : nullptr;
}

void Stream::stopCursorChannel()
{
    // The lock is held only inside cursorSound(). cursorRelease() takes mRingLock too, and the
    // mutex is not recursive, so stopping the channel must happen without it.
    SoundI *sub = cursorSound();
    if (sub && mSystem)
    {
        mSystem->stopChannelsOfSound(sub);
    }
}

uint64_t Stream::ringBytes()
{
    std::lock_guard<std::mutex> g(mRingLock);
    return mRingAlloc;
}

unsigned int Stream::percentBuffered()
{
    std::lock_guard<std::mutex> g(mRingLock);
    if (mCapacity == 0)
    {
        return 0;
    }
    // mWritten and mRead are running byte totals, not ring positions, so their difference is the
    // fill. With 20480 written, 8192 read and a capacity of 16384, 12288 bytes are waiting, which
    // gives 75.
    return unsigned((mWritten - mRead) * 100 / mCapacity);
}

uint64_t Stream::memoryUsed()
{
    return sizeof(Stream) + ringBytes() + mReader.memoryUsed();
}

/* ---- producer ---- */

KWAV_RESULT Stream::setupSubsoundLocked(int index)
{
    // Runs under mRingLock and only from a pass. The new codec and ring are both obtained before
    // the old ones are released, so a failure leaves the previous setup whole. Since fillOnce()
    // reads into mRing without mRingLock, nothing outside the producer may replace the ring.
    const KwbEntry &e = mReader.entry(uint32_t(index));
    Codec *codec = codecCreate(e.format, e.channels, e.blockFrames, e.blockAlign);
    if (!codec)
    {
        return KWAV_ERR_UNKNOWN_FORMAT;
    }
    uint32_t unitBytes = codec->unitBytes();
    uint32_t unitFrames = codec->unitFrames();
    uint64_t bytes = mBufferSize;
    switch (mBufferUnit)
    {
    case KWAV_TIMEUNIT_PCM: bytes = uint64_t(mBufferSize) * unitBytes / unitFrames; break;
    // 500 ms at a rate of 44100 is 22050 frames; with units of 4 bytes and one frame, that makes
    // 88200 bytes.
    case KWAV_TIMEUNIT_MS: bytes = uint64_t(mBufferSize) * e.rate / 1000 * unitBytes / unitFrames; break;
    default: break; /* raw and PCM bytes: the stored bytes */
    }
    bytes = std::max<uint64_t>(bytes, uint64_t(MIN_RING_UNITS) * unitBytes);
    bytes = std::min<uint64_t>(bytes, MAX_RING_BYTES);
    // The capacity must be a whole number of units, so that no unit straddles the end of the ring
    // and each can be decoded in one piece. For 16384 bytes and 36-byte units, 4 bytes are dropped
    // and 16380 remain.
    bytes -= bytes % unitBytes;
    // The ring only grows. A later subsound that needs less keeps the larger block and uses the
    // first mCapacity bytes of it.
    if (bytes > mRingAlloc)
    {
        uint8_t *ring = static_cast<uint8_t *>(KWAVLO_ALLOC(size_t(bytes), SOUNDMEM_STREAMBUFFER));
        if (!ring)
        {
            KWAVLO_DELETE(codec);
            return KWAV_ERR_OUT_OF_MEMORY;
        }
        KWAVLO_FREE(mRing);
        mRing = ring;
        mRingAlloc = uint32_t(bytes);
    }
    KWAVLO_DELETE(mCodec);
    mCodec = codec;
    mCapacity = uint32_t(bytes);
    mUnitBytes = unitBytes;
    mUnitFrames = unitFrames;
    mLength = e.length;
    return KWAV_OK;
}

void Stream::refreshLoopLocked()
{
    int index = mCurrentIndex.load(std::memory_order_relaxed);
    SoundI *sub = (index >= 0 && index < mRoot->mNumSubs) ? mRoot->mSubs[index] : nullptr;
    if (!sub)
    {
        mLoopActive = false;
        return;
    }
    // Looping needs a loop mode, a count other than 0 and a range that is not empty. fillOnce()
    // lowers only positive counts, so a negative one loops without end.
    mLoopActive = (sub->mMode & (KWAV_LOOP_NORMAL | KWAV_LOOP_BIDI)) && sub->mLoopCount != 0 &&
                  sub->mLoopEnd > sub->mLoopStart;
    mLoopStart = sub->mLoopStart;
    mLoopEnd = sub->mLoopEnd;
    mWrapsLeft = sub->mLoopCount;
}

bool Stream::takeRequestsLocked()
{
    bool reset = false;
    if (mPrimeReq)
    {
        mPrimeReq = false;
        int index = mPrimeIndex;
        KWAV_RESULT r = (index >= 0 && uint32_t(index) < mReader.count()) ? setupSubsoundLocked(index)
                                                                            : KWAV_ERR_BAD_ARGUMENT;
        // A failed setup still stores the index and raises the generation, so older cursors stop.
        // mFailed then becomes mEnd below, which keeps fillOnce() from reading anything.
        mFailed.store(r != KWAV_OK, std::memory_order_release);
        if (r != KWAV_OK)
        {
            KWAVLO_LOG(KWAVLO_LOG_ERROR, "Stream::pass", "cannot prime subsound %d (%d)\n", index, int(r));
            mRoot->mOpenResult.store(r, std::memory_order_release);
        }
        mCurrentIndex.store(index, std::memory_order_release);
        refreshLoopLocked();
        mFileFrame = std::min(mPrimeFrame, mLength);
        // Cursors carry the generation they were made in, and this makes the older ones
        // superseded. A seek leaves the number alone because the same cursor goes on reading.
        mGeneration++;
        reset = true;
    }
    else if (mSeekReq)
    {
        mSeekReq = false;
        mFileFrame = std::min(mSeekFrame, mLength);
        reset = true;
    }
    if (reset)
    {
        // Both totals restart at 0, so the recorded wraps must go too: their positions are counted
        // in the old totals.
        mWritten = mRead = 0;
        mNumWraps = 0;
        mEnd = mFailed.load(std::memory_order_relaxed);
        // Taken before the rounding below, so a cursor created now starts at the exact frame that
        // was asked for.
        mDataFrame = mFileFrame;
        mResetPending = false;
        // A start at or behind the loop end never meets the loop, so the data is then read
        // straight through to the end of the subsound.
        mPastLoop = mFileFrame >= mLoopEnd;
        /* The ring holds whole units: start at the unit that holds the
         * frame and let the cursor skip the frames before it. */
        mHeadSkip = mFileFrame % mUnitFrames;
        // With 64-frame units and a start at frame 1000, reading begins at frame 960 and the
        // cursor skips 40 frames.
        mFileFrame -= mHeadSkip;
    }
    return reset;
}

/* Reads one chunk into the ring; false when there is nothing more to do. */
bool Stream::fillOnce()
{
    // The chunk is planned under mRingLock, read from the file without it so that the cursor can
    // go on consuming, and published under it again. True means try again, also when only a loop
    // wrap was recorded or stale data was dropped.
    uint64_t at;
    uint32_t frames;
    uint32_t index;
    {
        std::lock_guard<std::mutex> g(mRingLock);
        takeRequestsLocked();
        if (mEnd || mCurrentIndex.load(std::memory_order_relaxed) < 0)
        {
            return false;
        }
        /* Loop passes are read ahead as long as the sound's loop count
         * allows; a channel that does otherwise makes the cursor re-read. */
        bool looping = mLoopActive && !mPastLoop && mWrapsLeft != 0;
        uint32_t end = looping ? mLoopEnd : mLength;
        if (mFileFrame >= end)
        {
            if (!looping)
            {
                mEnd = true;
                return false;
            }
            // With all wrap slots taken, reading ahead pauses until the cursor has passed a wrap.
            // This can happen with short loops long before the ring is full.
            if (mNumWraps == MAX_WRAPS)
            {
                return false;
            }
            // The wrap notes the ring position where the data jumps, the frame it jumps from and
            // the frame it jumps to. The file position goes back to the start of the unit holding
            // the loop start; cursorSeek() sets the skip for the rest.
            mWraps[mNumWraps++] = Wrap{mWritten, mLoopEnd, mLoopStart};
            mFileFrame = mLoopStart - mLoopStart % mUnitFrames;
            if (mWrapsLeft > 0) mWrapsLeft--;
            return true;
        }
        uint64_t freeBytes = mCapacity - (mWritten - mRead);
        uint32_t writePos = uint32_t(mWritten % mCapacity);
        // A chunk never crosses the end of the ring. With a capacity of 16384, 12288 written and
        // 8192 read, 12288 bytes are free but only 4096 fit before the end; the next call fills
        // the remainder from position 0.
        uint64_t contiguous = std::min<uint64_t>(freeBytes, mCapacity - writePos);
        uint32_t units = uint32_t(contiguous / mUnitBytes);
        // Rounded up, since a subsound or loop may end inside a unit. From frame 960 to an end at
        // 1000 with 64-frame units, one unit is read and the file position becomes 1024, past the
        // end.
        uint32_t unitsLeft = (end - mFileFrame + mUnitFrames - 1) / mUnitFrames;
        units = std::min(units, unitsLeft);
        if (units == 0)
        {
            return false;
        }
        frames = units * mUnitFrames;
        at = writePos;
        index = uint32_t(mCurrentIndex.load(std::memory_order_relaxed));
    }
    uint32_t unitsToRead = frames / mUnitFrames;
    // mFileFrame may be read without mRingLock here because only the producer changes it, and
    // mJobLock keeps that to one thread.
    uint64_t offset = uint64_t(mFileFrame / mUnitFrames) * mUnitBytes;
    uint32_t bytes = unitsToRead * mUnitBytes;
    mFileBusy.store(true, std::memory_order_release);
    KWAV_RESULT r = mReader.readData(index, offset, mRing + at, bytes);
    mFileBusy.store(false, std::memory_order_release);
    std::lock_guard<std::mutex> g(mRingLock);
    if (mPrimeReq || mSeekReq)
    {
        return true; /* the data belongs to an old position: drop it */
    }
    // Checked after the stale-data test, so an error from a position already abandoned does not
    // fail the new one.
    if (r != KWAV_OK)
    {
        /* The stream cannot go on: its channel ends and the open state
         * reports the error. */
        KWAVLO_LOG(KWAVLO_LOG_ERROR, "Stream::pass", "read failed (%d)\n", int(r));
        mRoot->mOpenResult.store(r, std::memory_order_release);
        mFailed.store(true, std::memory_order_release);
        mEnd = true;
        return false;
    }
    // Only this step makes the new bytes visible to the cursor, so it must follow the completed
    // read.
    mWritten += uint64_t(unitsToRead) * mUnitBytes;
    mFileFrame += frames;
    return true;
}

void Stream::pass()
{
    std::lock_guard<std::mutex> g(mJobLock);
    mPasses.fetch_add(1, std::memory_order_relaxed);
    while (fillOnce())
    {
    }
    bool priming;
    {
        std::lock_guard<std::mutex> r(mRingLock);
        priming = mPrimeReq || mSeekReq;
    }
    // A request seen here keeps mPriming raised for the next pass. A failed prime clears it as
    // well, so nobody waits forever and createCursor() can report the failure.
    if (!priming && mPriming.load(std::memory_order_acquire))
    {
        mPriming.store(false, std::memory_order_release);
        mStarving.store(false, std::memory_order_release);
    }
}

// Returns false without waiting when a pass is already running. The probe lock is released first
// because pass() locks the same non-recursive mutex.
bool Stream::tryPass()
{
    if (!mJobLock.try_lock())
    {
        return false;
    }
    mJobLock.unlock();
    pass();
    return true;
}

/* ---- consumer ---- */

KWAV_RESULT Stream::createCursor(SoundI *sub, VoiceCursor **cursor)
{
    *cursor = nullptr;
    if (!primeDone() || current() != sub->mSubIndex)
    {
        return KWAV_ERR_NOT_YET;
    }
    std::lock_guard<std::mutex> g(mRingLock);
    if (mFailed)
    {
        return KWAV_ERR_SOUND_UNUSABLE;
    }
    StreamCursor *c = KWAVLO_NEW(StreamCursor, SOUNDMEM_OBJECT, this, sub, mGeneration, mDataFrame);
    if (c && mUnitFrames > 1)
    {
        /* Block codecs decode a whole unit at a time into the cursor. */
        c->mScratch = static_cast<float *>(
            KWAVLO_ALLOC(sizeof(float) * mUnitFrames * size_t(mCodec->channels()), SOUNDMEM_CODEC));
        if (!c->mScratch) KWAVLO_DELETE(c), c = nullptr;
    }
    if (!c)
    {
        return KWAV_ERR_OUT_OF_MEMORY;
    }
    // A cursor that was current until now finds itself replaced at its next read and gets no more
    // data.
    mCursor = c;
    mPlayed.store(false, std::memory_order_release);
    mRoot->clearFlagBits(KWAV_SOUNDFLAG_FINISHED);
    sub->clearFlagBits(KWAV_SOUNDFLAG_FINISHED);
    /* Playing makes the stream dirty: the next play must re-prime. */
    mRoot->setFlagBits(KWAV_SOUNDFLAG_REPRIME);
    sub->setFlagBits(KWAV_SOUNDFLAG_REPRIME);
    *cursor = c;
    return KWAV_OK;
}

uint32_t Stream::decodeLocked(float *out, uint32_t units)
{
    // The caller must have checked that this many units are in the ring. At read position 16376 of
    // 16384 with 4-byte units, 10 units are decoded as 2 up to the end and 8 from the start.
    uint32_t readPos = uint32_t(mRead % mCapacity);
    uint32_t first = std::min(units, (mCapacity - readPos) / mUnitBytes);
    int channels = mCodec->channels();
    mCodec->decode(mRing + readPos, first, out);
    if (units > first)
    {
        mCodec->decode(mRing, units - first, out + size_t(first) * mUnitFrames * size_t(channels));
    }
    mRead += uint64_t(units) * mUnitBytes;
    return units * mUnitFrames;
}

/* How far the cursor may read in the ring: up to the written data or the next
 * loop wrap. False when the producer looped where the channel reads on past
 * the loop end: then the data is read again from where the channel is. */
bool Stream::readLimitLocked(StreamCursor *c, uint64_t *limit)
{
    *limit = mWritten;
    if (mNumWraps > 0)
    {
        // Reads stop exactly at a wrap. A channel that loops calls cursorSeek(), which removes the
        // wrap; one that comes here instead is playing on past the loop end.
        if (mRead == mWraps[0].at)
        {
            mNumWraps = 0;
            mSeekReq = true;
            mSeekFrame = c->mPosition;
            mResetPending = true;
            return false;
        }
        *limit = std::min(*limit, mWraps[0].at);
    }
    return true;
}

uint32_t Stream::readUnitsLocked(StreamCursor *c, float *out, uint32_t frames)
{
    uint32_t done = 0;
    const uint32_t channels = uint32_t(mCodec->channels());
    while (done < frames && !mResetPending && c->mPosition < mLength)
    {
        // Decoded frames left over from the last unit go out first, so a request may end in the
        // middle of a unit and the next one continues there.
        if (c->mScratchPos < c->mScratchLen)
        {
            uint32_t n = std::min({frames - done, c->mScratchLen - c->mScratchPos, mLength - c->mPosition});
            std::memcpy(out + size_t(done) * channels, c->mScratch + size_t(c->mScratchPos) * channels,
                        sizeof(float) * n * channels);
            done += n;
            c->mScratchPos += n;
            c->mPosition += n;
            continue;
        }
        uint64_t limit;
        if (!readLimitLocked(c, &limit))
        {
            break;
        }
        if (limit - mRead < mUnitBytes)
        {
            break;
        }
        mCodec->decode(mRing + uint32_t(mRead % mCapacity), 1, c->mScratch);
        mRead += mUnitBytes;
        c->mScratchLen = mUnitFrames;
        // The skip applies to the first unit after a seek, prime or loop jump and is then cleared,
        // or every later unit would lose frames too.
        c->mScratchPos = mHeadSkip;
        mHeadSkip = 0;
    }
    mDataFrame = c->mPosition;
    return done;
}

uint32_t Stream::readLocked(StreamCursor *c, float *out, uint32_t frames)
{
    if (mUnitFrames > 1)
    {
        return readUnitsLocked(c, out, frames);
    }
    uint32_t done = 0;
    int channels = mCodec->channels();
    while (done < frames && !mResetPending && c->mPosition < mLength)
    {
        uint64_t limit;
        if (!readLimitLocked(c, &limit))
        {
            break;
        }
        /* PCM: a unit is one frame. */
        uint32_t units = std::min(uint32_t((limit - mRead) / mUnitBytes), std::min(frames - done, mLength - c->mPosition));
        // Less than one unit is available. The short count returned lets cursorRead() notice the
        // starvation.
        if (units == 0)
        {
            break;
        }
        uint32_t got = decodeLocked(out + size_t(done) * size_t(channels), units);
        done += got;
        c->mPosition += got;
        mDataFrame = c->mPosition;
    }
    return done;
}

void Stream::wakeServer()
{
    int server = mServer.load(std::memory_order_acquire);
    if (server >= 0)
    {
        AsyncThreadI::get(server)->wakeupThread();
    }
    else if (server == -1)
    {
        if (SoundService *svc = SoundService::get(mSystem, false)) svc->wake();
    }
}

// In real time there is one attempt, and a shortfall wakes the server and returns fewer frames.
// Otherwise up to two passes refill the ring between three attempts. The inner scope drops
// mRingLock before pass(), which needs it.
uint32_t Stream::cursorRead(StreamCursor *c, float *out, uint32_t frames)
{
    uint32_t total = 0;
    bool nrt = nonRealTime(mSystem);
    for (int attempt = 0;; attempt++)
    {
        {
            std::lock_guard<std::mutex> g(mRingLock);
            if (c != mCursor || c->mGeneration != mGeneration || !mCodec)
            {
                return total; /* superseded by a re-prime or another channel */
            }
            if (c->mFirstRead)
            {
                c->mFirstRead = false;
                mPlayed.store(true, std::memory_order_release);
            }
            total += readLocked(c, out + size_t(total) * size_t(mCodec->channels()), frames - total);
            bool atEnd = c->mPosition >= mLength;
            if (atEnd)
            {
                mRoot->setFlagBits(KWAV_SOUNDFLAG_FINISHED);
                c->mSub->setFlagBits(KWAV_SOUNDFLAG_FINISHED);
            }
            bool starving = total < frames && !atEnd;
            mStarving.store(starving, std::memory_order_release);
            if (!starving)
            {
                return total;
            }
        }
        if (!nrt || attempt == 2)
        {
            wakeServer();
            return total;
        }
        /* Non-real time: refill now, so the stream never starves. */
        pass();
    }
}

KWAV_RESULT Stream::cursorSeek(StreamCursor *c, uint32_t frame)
{
    {
        std::lock_guard<std::mutex> g(mRingLock);
        if (c != mCursor || c->mGeneration != mGeneration)
        {
            return KWAV_OK;
        }
        if (frame == c->mPosition)
        {
            return KWAV_OK;
        }
        // All three must match: the ring is consumed up to the wrap, the cursor stands at the loop
        // end and the target is the recorded loop start. For a wrap from 5000 to 1000, only a seek
        // to 1000 made at 5000 qualifies.
        if (mNumWraps > 0 && mRead == mWraps[0].at && c->mPosition == mWraps[0].from && frame == mWraps[0].to)
        {
            /* The producer read the loop ahead: continue seamlessly. */
            for (int i = 1; i < mNumWraps; i++) mWraps[i - 1] = mWraps[i];
            mNumWraps--;
            c->mPosition = frame;
            c->mScratchPos = c->mScratchLen = 0;
            // The data after the wrap starts at a unit boundary. Looping to frame 1000 with
            // 64-frame units, 40 frames of the first unit are skipped.
            mHeadSkip = frame % mUnitFrames;
            mDataFrame = frame;
            return KWAV_OK;
        }
        if (frame == mLoopStart && c->mPosition == mLoopEnd && mWrapsLeft > 0)
        {
            mWrapsLeft--; /* a loop pass the producer had not read ahead */
        }
        mSeekReq = true;
        mSeekFrame = std::min(frame, mLength);
        mResetPending = true;
        // The position moves at once, although the data follows only after a pass has served the
        // request.
        c->mPosition = mSeekFrame;
        c->mScratchPos = c->mScratchLen = 0;
        mDataFrame = mSeekFrame;
    }
    if (nonRealTime(mSystem))
    {
        pass();
    }
    else
    {
        wakeServer();
    }
    return KWAV_OK;
}

// A failed stream counts as superseded too, as no further data will come for the cursor.
bool Stream::cursorSuperseded(const StreamCursor *c)
{
    std::lock_guard<std::mutex> g(mRingLock);
    return c != mCursor || c->mGeneration != mGeneration || mFailed.load(std::memory_order_acquire);
}

void Stream::cursorRelease(StreamCursor *c)
{
    {
        std::lock_guard<std::mutex> g(mRingLock);
        // A cursor that was already replaced must not detach its successor or mark the stream
        // finished; it only frees itself.
        if (mCursor == c)
        {
            mCursor = nullptr;
            /* A stopped channel leaves the stream finished: it is idle again. */
            mRoot->setFlagBits(KWAV_SOUNDFLAG_FINISHED);
            c->mSub->setFlagBits(KWAV_SOUNDFLAG_FINISHED);
        }
    }
    KWAVLO_FREE(c->mScratch);
    KWAVLO_DELETE(c);
}

/* ---- the per-system service ---- */

namespace
{

std::mutex gServiceLock;
std::vector<std::pair<SystemI *, SoundService *>> gServices;

} // namespace

// The global lock covers both lookup and insertion, so two threads asking at once cannot create
// two services for one system.
SoundService *SoundService::get(SystemI *system, bool create)
{
    std::lock_guard<std::mutex> g(gServiceLock);
    for (auto &p : gServices)
    {
        if (p.first == system) return p.second;
    }
    if (!create)
    {
        return nullptr;
    }
    SoundService *s = KWAVLO_NEW(SoundService, SOUNDMEM_OBJECT, system);
    if (s)
    {
        gServices.push_back({system, s});
    }
    return s;
}

void SoundService::destroy(SystemI *system)
{
    SoundService *s = nullptr;
    {
        std::lock_guard<std::mutex> g(gServiceLock);
        for (size_t i = 0; i < gServices.size(); i++)
        {
            if (gServices[i].first == system)
            {
                s = gServices[i].second;
                gServices.erase(gServices.begin() + long(i));
                break;
            }
        }
    }
    // Deleted after the global lock is dropped, so a job still running on the stream thread can
    // call get() without blocking on it.
    KWAVLO_DELETE(s);
}

SoundService::SoundService(SystemI *system) : mSystem(system)
{
}

SoundService::~SoundService()
{
    freeDeferred();
    {
        std::lock_guard<std::mutex> g(mLock);
        // Set under mLock so that run() cannot miss it between testing the condition and starting
        // to wait. The lock must be free again before the thread is closed, as run() needs it to
        // leave.
        mExit = true;
    }
    mCv.notify_all();
    if (mThreadStarted)
    {
        mThread.close();
    }
}

// Call with mLock held. The thread starts with the first stream or open that needs it, and after a
// failed start the next one tries again.
void SoundService::ensureThread()
{
    if (!mThreadStarted && !refillsInUpdate(mSystem) && !mExit)
    {
        /* The body takes mLock (held here) only once this returns. */
        mThreadStarted = mThread.initThread("kwavlo stream", &SoundService::body, this, 1, nullptr, 0, false, 0,
                                            mSystem) == KWAV_OK;
        if (!mThreadStarted)
        {
            KWAVLO_LOG(KWAVLO_LOG_ERROR, "SoundService::ensureThread", "cannot start the stream thread\n");
        }
    }
}

KWAV_RESULT SoundService::body(void *self)
{
    static_cast<SoundService *>(self)->run();
    return KWAV_OK;
}

void SoundService::addStream(StreamJob *stream)
{
    std::lock_guard<std::mutex> g(mLock);
    mStreams.push_back(stream);
    ensureThread();
    mWake = true;
    mCv.notify_all();
}

void SoundService::removeStream(StreamJob *stream)
{
    {
        // mLock is released before the pass lock is taken, because update() and run() nest them
        // the other way round. Do not call this from inside a service pass: the thread would wait
        // for itself.
        std::lock_guard<std::mutex> g(mLock);
        mStreams.erase(std::remove(mStreams.begin(), mStreams.end(), stream), mStreams.end());
    }
    /* Passes over the list run under the pass lock: once we hold it, none of
     * them touches the stream any more. */
    std::lock_guard<std::mutex> p(mPassLock);
}

void SoundService::addOpen(SoundI *sound, void (*job)(SoundI *))
{
    std::lock_guard<std::mutex> g(mLock);
    mOpens.push_back(OpenJob{sound, job});
    ensureThread();
    mWake = true;
    mCv.notify_all();
}

// Once this returns, the job has either been dropped unrun or has finished, so the sound may go
// away. Calling it from within that same job would wait forever.
void SoundService::cancelOpen(SoundI *sound)
{
    std::unique_lock<std::mutex> g(mLock);
    for (size_t i = 0; i < mOpens.size(); i++)
    {
        if (mOpens[i].sound == sound)
        {
            mOpens.erase(mOpens.begin() + long(i));
            return;
        }
    }
    mOpenDone.wait(g, [&] { return mRunningOpen != sound; });
}

void SoundService::wake()
{
    std::lock_guard<std::mutex> g(mLock);
    mWake = true;
    mCv.notify_all();
}

void SoundService::runOpens()
{
    for (;;)
    {
        OpenJob job;
        {
            std::lock_guard<std::mutex> g(mLock);
            if (mOpens.empty())
            {
                return;
            }
            job = mOpens.front();
            mOpens.erase(mOpens.begin());
            // Set in the same locked step that takes the job off the queue, so cancelOpen() finds
            // it either queued or running, never in between.
            mRunningOpen = job.sound;
        }
        job.job(job.sound);
        {
            std::lock_guard<std::mutex> g(mLock);
            mRunningOpen = nullptr;
        }
        mOpenDone.notify_all();
    }
}

// The input is deleted by the next update(), or by the destructor if none follows.
void SoundService::deferFree(KwbInput *input)
{
    std::lock_guard<std::mutex> g(mLock);
    mDeferred.push_back(input);
}

void SoundService::freeDeferred()
{
    std::vector<KwbInput *> list;
    {
        std::lock_guard<std::mutex> g(mLock);
        // Swapped out so that the inputs are deleted without mLock, and other threads can add or
        // wake in the meantime.
        list.swap(mDeferred);
    }
    for (KwbInput *in : list) kwavloDelete(in);
}

void SoundService::update()
{
    freeDeferred();
    if (!refillsInUpdate(mSystem))
    {
        return;
    }
    runOpens();
    std::lock_guard<std::mutex> p(mPassLock);
    std::vector<StreamJob *> list;
    {
        std::lock_guard<std::mutex> g(mLock);
        // The passes work on a copy, leaving mLock free for wake() during file reads. The copied
        // pointers stay valid because removeStream() waits for the pass lock held here.
        list = mStreams;
    }
    for (StreamJob *s : list) s->pass();
}

void SoundService::run()
{
    std::unique_lock<std::mutex> g(mLock);
    while (!mExit)
    {
        // The result is ignored on purpose: after 5 ms without a wake the streams get a pass
        // anyway.
        mCv.wait_for(g, std::chrono::milliseconds(5), [this] { return mExit || mWake; });
        if (mExit)
        {
            break;
        }
        // Cleared before the work, so a wake that arrives during the passes starts another round
        // at once.
        mWake = false;
        g.unlock();
        runOpens();
        {
            std::lock_guard<std::mutex> p(mPassLock);
            std::vector<StreamJob *> list;
            {
                std::lock_guard<std::mutex> l(mLock);
                list = mStreams;
            }
            for (StreamJob *s : list) s->pass();
        }
        g.lock();
    }
}

void SoundService::track(SoundI *sound)
{
    std::lock_guard<std::mutex> g(mLock);
    mSounds.push_back(sound);
}

void SoundService::untrack(SoundI *sound)
{
    std::lock_guard<std::mutex> g(mLock);
    mSounds.erase(std::remove(mSounds.begin(), mSounds.end(), sound), mSounds.end());
}

void SoundService::releaseAll()
{
    for (;;)
    {
        SoundI *s;
        {
            std::lock_guard<std::mutex> g(mLock);
            if (mSounds.empty())
            {
                return;
            }
            s = mSounds.back();
        }
        // Called without mLock, since untrack() takes it. The loop relies on the release removing
        // the sound from mSounds, and looks at the list afresh each time in case others went with
        // it.
        s->releaseImpl(true);
    }
}

} // namespace KWAV
