// SoundI: the internal side of Sound. One class serves user PCM sounds, KWB
// banks (a parent whose table holds its subsounds), the subsounds themselves
// and streams (a parent with a Stream pipeline shared by its subsounds).
//
// Threads: the host thread and the asynchronous worker threads create,
// change and release sounds; the mixer reads only what soundModuleGetVoiceSource
// copied into the voice, or the stream cursor. A parent's table lock guards its
// subsound table; the mixer lock is taken only to stop channels.
#ifndef KWAVLO_SOUND_H
#define KWAVLO_SOUND_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include "kwav.hpp"
#include "core/kwavlo_voice_source.h"

struct KWAV_SYNCPOINT
{
    uint32_t    frame;
    const char *name;
};

namespace KWAV
{

class SystemI;
class Stream;
class UserStream;
class KwbReader;

// What a bank's subsounds are bound to: the bank identity and, for banks kept
// compressed, the codec context. Shared and counted; a moved subsound is
// re-bound to its new parent's binding.
struct SoundBinding
{
    std::atomic<int> refs{1};
    uint64_t checkValue = 0;
    uint32_t bankFlags = 0;

    static SoundBinding *create(uint64_t checkValue, uint32_t bankFlags);
    void retain() { refs.fetch_add(1, std::memory_order_relaxed); }
    void release();
};

// The shared block that names the asynchronous thread serving a stream.
struct AsyncMark
{
    std::atomic<int> refs{1};
    int thread = 0;
    void retain() { refs.fetch_add(1, std::memory_order_relaxed); }
    void release();
};

// Block layout of a sound stored in a block codec.
struct KwbEntryCodec
{
    uint32_t blockFrames = 0;
    uint32_t blockAlign = 0;
};

class SoundI : public Sound
{
public:
    static SoundI *fromPublic(Sound *sound) { return static_cast<SoundI *>(sound); }
    static KWAV_RESULT create(SystemI *system, const char *name_or_data, KWAV_MODE mode,
                              unsigned int streamBufferSize, KWAV_TIMEUNIT bufferUnit,
                              KWAV_CREATESOUNDEXINFO *exinfo, File **fileSlot, bool firstLoad, SoundI **sound);
    static SoundI *make(SystemI *system);

    explicit SoundI(SystemI *system);
    ~SoundI();

    // ---- operations the event side needs beyond the public ones ----
    KWAV_RESULT getCheckValue(uint64_t *value) const;
    KWAV_RESULT setUserDataInternal(void *data);
    KWAV_RESULT getUserDataInternal(void **data) const;
    unsigned int getFlags() const { return mFlags.load(std::memory_order_acquire); }
    void setFlagBits(unsigned int bits) { mFlags.fetch_or(bits, std::memory_order_acq_rel); }
    void clearFlagBits(unsigned int bits) { mFlags.fetch_and(~bits, std::memory_order_acq_rel); }
    KWAV_MODE getModeInternal() const { return mMode; }
    int getNumSubSoundsInternal() const { return mNumSubs; }
    // The table itself (mNumSubs entries, null where not loaded). Read it
    // under the table lock when other threads may change it.
    SoundI **getSubSoundTable() const { return mSubs; }
    std::mutex &tableLock() { return rootOf()->mTableLock; }
    SoundI *getParent() const { return mParent; }
    int getSubSoundIndex() const { return mSubIndex; }
    // Rebinds this (detached) subsound to the decoder context of `owner`.
    KWAV_RESULT bindToDecoder(SoundI *owner);
    KWAV_RESULT unbindFromDecoder();
    // Adds the size count of `from` (a temporary load) to this sound's.
    void addSizeCount(const SoundI *from) { mSizeCount += from->mSizeCount; }
    uint64_t getSizeCount() const { return mSizeCount; }
    // Detaches, unbinds and releases subsound `index` (none there: 0).
    KWAV_RESULT releaseSubSound(int index);
    // Stream state.
    bool isStream() const { return rootOf()->mStream != nullptr || (mMode & KWAV_CREATESTREAM); }
    // The subsound the stream is primed at (or the stream itself).
    KWAV_RESULT getPlayingStream(SoundI **stream);
    bool hasChannelPlayed() const;
    bool isFinished() const { return (getFlags() & KWAV_SOUNDFLAG_FINISHED) != 0; }
    bool isFileBusy() const;
    // Marks the stream and each subsound as served by asynchronous thread q
    // (flag 0x10000 and a shared block naming q); 43 when the block cannot be made.
    KWAV_RESULT setAsyncThread(int q);
    int getAsyncThreadNumber() const { return mAsync ? mAsync->thread : -1; }
    SystemI *system() const { return mSystem; }
    // Adds this sound's bytes (subsounds and stream buffers included), bit n
    // into counters[n] for the low-level memory bits 0..21.
    void countMemory(uint64_t counters[22]) const;
    KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker);

    // ---- used by the module ----
    KWAV_RESULT fillVoiceSource(VoiceSource *source);
    KWAV_RESULT releaseImpl(bool stopChannels);
    SoundI *rootOf() { return mParent ? mParent : this; }
    const SoundI *rootOf() const { return mParent ? mParent : this; }
    void setModeBits(KWAV_MODE mode);
    KWAV_RESULT setSyncPoints(const KWAV_SYNCPOINT *points, const char *const *names, uint32_t count);

    SystemI  *mSystem;
    SoundI   *mParent = nullptr;
    int       mSubIndex = -1;
    // The table of subsounds: changed under mTableLock, each change stored
    // whole (publishSub, publishTable), so that getSubSound, which every
    // play of a bank sample makes, reads it without the lock.
    SoundI  **mSubs = nullptr;
    int       mNumSubs = 0;
    std::mutex mTableLock;
    void publishSub(int index, SoundI *sub) { __atomic_store_n(&mSubs[index], sub, __ATOMIC_RELEASE); }
    // The count last: a reader that sees it sees the table it counts.
    void publishTable(SoundI **subs, int count)
    {
        __atomic_store_n(&mNumSubs, 0, __ATOMIC_RELEASE);
        __atomic_store_n(&mSubs, subs, __ATOMIC_RELEASE);
        __atomic_store_n(&mNumSubs, count, __ATOMIC_RELEASE);
    }

    KWAV_SOUND_TYPE mType = KWAV_SOUND_TYPE_UNKNOWN;
    KWAV_MODE mMode = 0;
    std::atomic<unsigned int> mFlags{0};
    char      mName[256] = {};

    // Playable data (a plain sound or a subsound).
    uint8_t   mStoredFormat = 0;          // KwbFormat of the stored data
    int       mChannels = 0;
    int       mRate = 0;
    uint32_t  mLength = 0;                // frames
    uint32_t  mLoopStart = 0;
    uint32_t  mLoopEnd = 0;               // exclusive
    uint32_t  mRawBytes = 0;              // stored bytes in the file
    KwbEntryCodec mCodecInfo;             // block codecs: the block layout
    VoiceSampleType mSampleType = VOICE_SAMPLE_NONE;
    void     *mData = nullptr;            // memory sounds: PCM16 or float, or compressed blocks (type NONE)
    size_t    mDataBytes = 0;
    float     mDefFrequency = 0.0f;
    float     mDefVolume = 1.0f;
    float     mDefPan = 0.0f;
    int       mDefPriority = 128;
    int       mLoopCount = -1;

    KWAV_SYNCPOINT *mSyncs = nullptr;
    uint32_t *mSyncFrames = nullptr;
    char     *mSyncNames = nullptr;
    uint32_t  mNumSyncs = 0;
    size_t    mSyncBytes = 0;

    SoundBinding *mBinding = nullptr;
    Stream   *mStream = nullptr;          // owned by the root
    UserStream *mUserStream = nullptr;    // a user sound opened as a stream
    AsyncMark *mAsync = nullptr;
    void     *mUserData = nullptr;
    std::atomic<void *> mUserDataInternal{nullptr};
    uint64_t  mSizeCount = 0;
    std::atomic<int> mOpenState{KWAV_OPENSTATE_READY};
    std::atomic<int> mOpenResult{KWAV_OK};
    KWAV_SOUND_NONBLOCKCALLBACK mNonblockCallback = nullptr;
    bool      mTracked = false;
};

// A non-blocking open that never ran gives its arguments back.
void soundDropPendingOpen(SoundI *sound);

// Converts a time value of a sound to frames and back.
uint64_t soundToFrames(uint64_t value, KWAV_TIMEUNIT unit, int rate, uint32_t bytesPerFrame);
uint64_t soundFromFrames(uint64_t frames, KWAV_TIMEUNIT unit, int rate, uint32_t bytesPerFrame);

} // namespace KWAV

#endif
