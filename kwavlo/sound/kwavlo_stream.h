// Streams of a bank: the file is read while a channel plays it.
//
// One Stream serves a stream sound and all its subsounds: its own input, a
// ring buffer of stored (undecoded) units sized from the stream buffer setting,
// and a producer that fills the ring from the file. The producer runs in
// "passes" on one server: the system's stream thread, an asynchronous thread
// when the stream is marked for it, or synchronously inside the mix and the
// update in non-real-time modes. A channel reads through a StreamCursor that
// decodes units from the ring; it never waits for the file (starving plays
// silence).
//
// Locks: mJobLock serialises passes (file reads happen under it, not under the
// ring lock); mRingLock guards the ring counters, the requests and the cursor.
// A pass never takes the mixer lock, so the mixer may run a pass itself.
#ifndef KWAVLO_STREAM_H
#define KWAVLO_STREAM_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>
#include "sound/kwavlo_kwb.h"
#include "kwav_thread.h"
#include "core/kwavlo_voice_source.h"

namespace KWAV
{

class SoundI;
class SystemI;
class Codec;
class StreamCursor;

// Anything the stream thread (or update) refills with one producer pass.
class StreamJob
{
public:
    virtual void pass() = 0;

protected:
    ~StreamJob() {}
};

class Stream final : public StreamJob
{
public:
    // Takes ownership of `input` on success; on failure the caller keeps it
    // (and clears the slot that publishes its file before closing it).
    static KWAV_RESULT create(SystemI *system, SoundI *root, KwbInput *input, unsigned int bufferSize,
                              KWAV_TIMEUNIT bufferUnit, Stream **stream);
    // Leaves its server, waits for a running pass and frees everything.
    void destroy();

    KwbReader &reader() { return mReader; }

    // Re-primes at subsound `index`, `frame` frames in. Any thread, no lock
    // held. The root's open state is "seeking" until the pass has run.
    void requestPrime(int index, uint32_t frame);
    bool primeDone() const { return !mPriming.load(std::memory_order_acquire); }
    int current() const { return mCurrentIndex.load(std::memory_order_acquire); }
    // The subsound index a channel may play now without a re-prime: the
    // current one when it is primed and not played since; -1 otherwise.
    bool readyFor(int index) const;

    // One producer pass: serves requests and fills the ring. Returns false
    // without doing anything when another pass runs (tryPass only).
    void pass() override;
    bool tryPass();

    // A cursor for a channel that plays subsound `sub` (mixer lock held).
    // 54 while a prime is pending.
    KWAV_RESULT createCursor(SoundI *sub, VoiceCursor **cursor);
    // Loop settings of a subsound changed (its fields are written by the caller
    // under the ring lock through this call).
    template <class F> void changeSound(F &&change)
    {
        std::lock_guard<std::mutex> g(mRingLock);
        change();
        refreshLoopLocked();
    }

    bool fileBusy() const { return mFileBusy.load(std::memory_order_acquire); }
    bool starving() const { return mStarving.load(std::memory_order_acquire); }
    bool played() const { return mPlayed.load(std::memory_order_acquire); }
    bool hasCursor();
    // Ends the channel that plays the stream now (no lock may be held).
    void stopCursorChannel();
    // The subsound the current cursor plays (null without one).
    SoundI *cursorSound();
    bool failed() const { return mFailed.load(std::memory_order_acquire); }
    uint64_t ringBytes();
    unsigned int percentBuffered();
    int passes() const { return mPasses.load(std::memory_order_relaxed); }
    uint64_t memoryUsed();
    // The server that runs the passes: -1 the system's stream thread, 0..4 an
    // asynchronous thread.
    void moveToServer(int server);
    int server() const { return mServer.load(std::memory_order_acquire); }
    SystemI *system() const { return mSystem; }
    SoundI *root() const { return mRoot; }

    // Cursor side (called by StreamCursor under no lock).
    uint32_t cursorRead(StreamCursor *c, float *out, uint32_t frames);
    KWAV_RESULT cursorSeek(StreamCursor *c, uint32_t frame);
    void cursorRelease(StreamCursor *c);
    bool cursorSuperseded(const StreamCursor *c);

private:
    struct Wrap
    {
        uint64_t at;     // ring byte count at which the wrapped data begins
        uint32_t from;   // frame where the data left off (the loop end)
        uint32_t to;     // frame where it continues (the loop start)
    };
    static const int MAX_WRAPS = 8;
    static const int SERVER_NONE = -2;

    Stream(SystemI *system, SoundI *root, KwbInput *input, unsigned int bufferSize, KWAV_TIMEUNIT unit);
    ~Stream();
    bool takeRequestsLocked();
    KWAV_RESULT setupSubsoundLocked(int index);
    void refreshLoopLocked();
    bool fillOnce();
    uint32_t decodeLocked(float *out, uint32_t units);
    uint32_t readLocked(StreamCursor *c, float *out, uint32_t frames);
    uint32_t readUnitsLocked(StreamCursor *c, float *out, uint32_t frames);
    bool readLimitLocked(StreamCursor *c, uint64_t *limit);
    void wakeServer();
    void leaveServer();

    SystemI     *mSystem;
    SoundI      *mRoot;
    KwbInput    *mInput;
    KwbReader    mReader;
    unsigned int mBufferSize;
    KWAV_TIMEUNIT mBufferUnit;

    std::mutex   mJobLock;
    std::mutex   mRingLock;
    uint8_t     *mRing = nullptr;
    uint32_t     mCapacity = 0;      // bytes, a multiple of mUnitBytes
    uint32_t     mRingAlloc = 0;
    uint64_t     mWritten = 0;
    uint64_t     mRead = 0;
    uint32_t     mUnitBytes = 1;
    uint32_t     mUnitFrames = 1;
    Codec       *mCodec = nullptr;
    Wrap         mWraps[MAX_WRAPS];
    int          mNumWraps = 0;
    // Producer position (job lock) and loop settings of the current subsound (ring lock).
    uint32_t     mFileFrame = 0;
    bool         mEnd = false;
    bool         mLoopActive = false;
    int          mWrapsLeft = 0;     // further loop passes the producer reads ahead (-1 endless)
    bool         mPastLoop = false;  // positioned at or after the loop end: read on to the end
    uint32_t     mLoopStart = 0;
    uint32_t     mLoopEnd = 0;
    uint32_t     mLength = 0;
    // Requests (ring lock).
    bool         mPrimeReq = false;
    int          mPrimeIndex = 0;
    uint32_t     mPrimeFrame = 0;
    bool         mSeekReq = false;
    uint32_t     mSeekFrame = 0;
    bool         mResetPending = false;
    uint32_t     mDataFrame = 0;     // the frame the cursor reads next
    uint32_t     mHeadSkip = 0;      // frames to skip in the unit at mRead
    StreamCursor *mCursor = nullptr;
    uint32_t     mGeneration = 0;

    std::atomic<int>  mCurrentIndex{-1};
    std::atomic<bool> mPriming{false};
    std::atomic<bool> mFileBusy{false};
    std::atomic<bool> mStarving{false};
    std::atomic<bool> mPlayed{false};
    std::atomic<int>  mPasses{0};
    std::atomic<int> mServer{SERVER_NONE};
    std::mutex   mServerLock;          // moves between servers
    std::atomic<bool> mFailed{false};
};

// A channel's reader of a stream.
class StreamCursor : public VoiceCursor
{
public:
    StreamCursor(Stream *stream, SoundI *sub, uint32_t generation, uint32_t position)
        : mStream(stream), mSub(sub), mGeneration(generation), mPosition(position) {}
    uint32_t read(float *out, uint32_t frames) override { return mStream->cursorRead(this, out, frames); }
    KWAV_RESULT seek(uint32_t frame) override { return mStream->cursorSeek(this, frame); }
    void release() override { mStream->cursorRelease(this); }
    bool ended() const override { return mStream->cursorSuperseded(this); }

    Stream  *mStream;
    SoundI  *mSub;
    uint32_t mGeneration;
    uint32_t mPosition;
    bool     mFirstRead = true;
    // Block codecs: the decoded unit and the frames of it not yet read.
    float   *mScratch = nullptr;
    uint32_t mScratchPos = 0;
    uint32_t mScratchLen = 0;
    ~StreamCursor() override {}
};

// The per-system side of the sound module: the stream thread, the streams it
// serves and the non-blocking opens waiting to run.
class SoundService
{
public:
    static SoundService *get(SystemI *system, bool create);
    static void destroy(SystemI *system);

    void addStream(StreamJob *stream);
    // Returns when no pass of the stream is running on this server.
    void removeStream(StreamJob *stream);
    // Non-blocking opens: run by the stream thread, or by update in
    // non-real-time modes.
    void addOpen(SoundI *sound, void (*job)(SoundI *));
    // Removes a waiting open, or waits for a running one to end.
    void cancelOpen(SoundI *sound);
    void wake();
    // Start of System::update: in non-real-time modes (and real time with
    // KWAVLO_INIT_STREAM_FROM_UPDATE, where no stream thread runs) runs the waiting
    // opens and a pass of each stream, so they complete inside the update.
    void update();
    // Every sound of the system still alive is released at close.
    void track(SoundI *sound);
    void untrack(SoundI *sound);
    void releaseAll();
    // A file that was published in a load's file slot is freed only inside
    // the next update, on the host thread: the host may be cancelling it
    // through the slot until then.
    void deferFree(KwbInput *input);

    SoundService(SystemI *system);
    ~SoundService();

private:
    struct OpenJob
    {
        SoundI *sound;
        void (*job)(SoundI *);
    };
    static KWAV_RESULT body(void *self);
    // Returns only when the service closes (the body of the runtime thread).
    void run();
    void runOpens();
    void ensureThread();
    void freeDeferred();

    SystemI *mSystem;
    std::mutex mLock;               // streams, opens, tracked sounds
    std::mutex mPassLock;           // held while passes run over the list
    std::condition_variable mCv;
    std::condition_variable mOpenDone;
    std::vector<StreamJob *> mStreams;
    std::vector<OpenJob> mOpens;
    std::vector<SoundI *> mSounds;
    std::vector<KwbInput *> mDeferred;
    SoundI *mRunningOpen = nullptr;
    Thread mThread;
    bool mThreadStarted = false;
    bool mExit = false;
    bool mWake = false;
};

} // namespace KWAV

#endif
