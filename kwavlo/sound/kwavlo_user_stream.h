// A user sound opened as a stream: the host's PCM read callback fills a ring
// of float frames as the channel plays, instead of the whole sound being read
// into memory at open.
//
// The host callbacks (read and set-position) never run under the mixer lock
// and never on a real-time mixer thread: the stream thread calls them, or
// update before it mixes (non-real time, or KWAVLO_INIT_STREAM_FROM_UPDATE).
// The ring holds at least four mixer blocks, so a refill per update keeps a
// non-real-time mix from starving. The producer reads on past the end from
// the loop start, so a looping channel wraps without a gap.
#ifndef KWAVLO_USER_STREAM_H
#define KWAVLO_USER_STREAM_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include "sound/kwavlo_stream.h"
#include "core/kwavlo_voice_source.h"

namespace KWAV
{

class SoundI;
class SystemI;
class UserStreamCursor;

class UserStream final : public StreamJob
{
public:
    // `sound` holds the format (channels, rate, length, stored format); the
    // ring is sized from the stream buffer setting. The first fill runs here,
    // on the caller's thread; its failure fails the open.
    static KWAV_RESULT create(SystemI *system, SoundI *sound, KWAV_SOUND_PCMREADCALLBACK read,
                              KWAV_SOUND_PCMSETPOSCALLBACK setpos, unsigned int bufferSize, KWAV_TIMEUNIT unit,
                              UserStream **stream);
    // Leaves the stream thread, waits for a running pass and frees everything.
    void destroy();

    void pass() override;
    // A cursor for a new channel (mixer lock held); the previous channel of
    // the stream has been stopped by the caller.
    KWAV_RESULT createCursor(VoiceCursor **cursor);
    bool hasCursor();
    uint64_t memoryBytes() const;

    // ---- cursor entries (mixer lock held) ----
    uint32_t cursorRead(UserStreamCursor *c, float *out, uint32_t frames);
    void cursorSeek(UserStreamCursor *c, uint32_t frame);
    void cursorRelease(UserStreamCursor *c);
    bool cursorSuperseded(const UserStreamCursor *c);

private:
    UserStream() {}
    ~UserStream();
    void requestSeekLocked(uint32_t frame);
    void wake();
    bool fillOnce();

    SystemI *mSystem = nullptr;
    SoundI *mSound = nullptr;
    KWAV_SOUND_PCMREADCALLBACK mRead = nullptr;
    KWAV_SOUND_PCMSETPOSCALLBACK mSetPos = nullptr;
    int mChannels = 0;
    uint8_t mFormat = 0;
    uint32_t mBytesPerFrame = 0;
    uint32_t mLength = 0;
    uint32_t mLoopStart = 0;
    uint32_t mLoopEnd = 0;

    std::mutex mPassLock;     // one producer pass at a time
    std::mutex mRingLock;     // everything below
    float *mRing = nullptr;   // mCapacity frames
    uint32_t mCapacity = 0;
    uint64_t mWritten = 0;    // frames written into the ring since the last seek
    uint64_t mConsumed = 0;   // frames read out of it
    uint32_t mProducerPos = 0;
    uint32_t mConsumerPos = 0;
    bool mSetPosPending = false; // the host's position must follow mProducerPos
    bool mWrapped = false;       // the producer continued at the loop start ...
    uint64_t mWrapAt = 0;        // ... after this many frames
    uint32_t mSeekGeneration = 0;
    bool mDirty = false;         // read since the last seek
    bool mFailed = false;
    KWAV_RESULT mFailResult = KWAV_OK;
    UserStreamCursor *mCursor = nullptr;
    uint32_t mGeneration = 0;

    uint8_t *mRaw = nullptr;     // one chunk of the host's format
    float *mScratch = nullptr;   // the same chunk as float
    uint32_t mChunk = 0;         // frames
    bool mServed = false;        // registered with the stream thread
};

class UserStreamCursor : public VoiceCursor
{
public:
    UserStreamCursor(UserStream *stream, uint32_t generation) : mStream(stream), mGeneration(generation) {}
    uint32_t read(float *out, uint32_t frames) override { return mStream->cursorRead(this, out, frames); }
    KWAV_RESULT seek(uint32_t frame) override
    {
        mStream->cursorSeek(this, frame);
        return KWAV_OK;
    }
    void release() override { mStream->cursorRelease(this); }
    bool ended() const override { return mStream->cursorSuperseded(this); }

    UserStream *mStream;
    uint32_t mGeneration;
};

} // namespace KWAV

#endif
