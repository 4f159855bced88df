// The mixer: voices, the channel-group tree, and the block render.
//
// The mixer knows nothing of outputs or public objects. Its caller holds the
// mixer lock around every call, except for the change queue (any thread
// pushes) and the published state of the voices (any thread reads). Per
// block it walks the group tree from the master group; a group gets a buffer of its own only when a unit of its chain
// does work, so groups without effects cost nothing: their volume and pitch
// simply fold into the gains and steps of the voices below them.
#ifndef KWAVLO_MIXER_H
#define KWAVLO_MIXER_H

#include <atomic>
#include <cstdint>
#include "kwav.h"
#include "core/kwavlo_biquad.h"
#include "core/kwavlo_changequeue.h"
#include "core/kwavlo_dspunit.h"
#include "core/kwavlo_reverb_engine.h"
#include "core/kwavlo_voice_source.h"

namespace KWAV
{

enum { MIXER_MAX_OUTPUTS = 8, MIXER_MAX_INPUTS = 8, MIXER_MAX_INPUTMIX = 16, MIXER_MAX_DEPTH = 24 };
enum { MIXER_MAX_LISTENERS = 4, MIXER_REVERB_BUSES = 4 };

struct Listener
{
    KWAV_VECTOR pos{0.0f, 0.0f, 0.0f};
    KWAV_VECTOR vel{0.0f, 0.0f, 0.0f};
    KWAV_VECTOR forward{0.0f, 0.0f, 1.0f};
    KWAV_VECTOR up{0.0f, 1.0f, 0.0f};
};

struct Settings3D
{
    float dopplerScale = 1.0f;
    float distanceFactor = 1.0f;   // units per metre
    float rolloffScale = 1.0f;
    float speedOfSound = 340.0f;   // metres per second
    float filterCenter = 1500.0f;  // default centre of the distance filter
    bool  rightHanded = false;     // z is mirrored
    int   numListeners = 1;
    Listener listeners[MIXER_MAX_LISTENERS];
};

// The 3D state of a channel: what the host set, and what the mixer derived
// from it for the current block.
struct Voice3D
{
    KWAV_VECTOR pos{0.0f, 0.0f, 0.0f};
    KWAV_VECTOR vel{0.0f, 0.0f, 0.0f};
    float       minDistance = 1.0f;
    float       maxDistance = 10000.0f;
    float       coneInside = 360.0f;
    float       coneOutside = 360.0f;
    float       coneOutsideVolume = 1.0f;
    KWAV_VECTOR coneOrientation{0.0f, 0.0f, 1.0f};
    float       dopplerLevel = 1.0f;
    float       spread = 0.0f;         // degrees
    float       panLevel = 1.0f;       // 0 = the 2D levels, 1 = the 3D pan
    float       directOcclusion = 0.0f;
    float       reverbOcclusion = 0.0f;
    float       geometryDirect = 0.0f; // from the occlusion callback
    float       geometryReverb = 0.0f;
    bool        filterOn = false;      // set3DDistanceFilter called
    bool        filterCustom = false;
    float       filterLevel = 0.0f;
    float       filterCenter = 1500.0f;

    // Derived per block.
    float attenuation = 1.0f;          // rolloff x cone
    float cone = 1.0f;                 // the cone part of it
    float distance = 0.0f;             // to the nearest listener
    float doppler = 1.0f;
    float cutoff = 0.0f;               // Hz of the distance filter; 0 = none
    float levels[MIXER_MAX_OUTPUTS];   // the 3D pan, in speaker slots
};

// The reverb send of a channel to one bus.
struct VoiceSend
{
    int   direct = 0;           // mB
    int   room = 0;             // mB
    unsigned int flags = 0;
    void *connection = nullptr;
    float gain = 0.0f;          // linear room level
};

struct Voice;

struct MixGroup
{
    float     volume = 1.0f;
    float     pitch = 1.0f;
    bool      paused = false;
    bool      muted = false;
    MixGroup *parent = nullptr;
    MixGroup *firstChild = nullptr;
    MixGroup *lastChild = nullptr;
    MixGroup *nextSibling = nullptr;
    MixGroup *prevSibling = nullptr;
    Voice    *firstVoice = nullptr;
    int       numVoices = 0;
    int       numChildren = 0;
    DSPUnit  *chainFirst = nullptr; // effects, first added processes first
    DSPUnit  *chainLast = nullptr;
    float     lastOutGain = 0.0f;   // for the ramp of a buffered group's output
    bool      hasLastOutGain = false;
    // Reverb sends taken from the group's output (its head as a channel's
    // connection point): the level per bus last written, and whether any is set.
    float     tapGain[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    bool      hasTap = false;
    // The parent, for readers without the mixer lock (audibility).
    std::atomic<MixGroup *> publishedParent{nullptr};

    bool needsBuffer() const;
    void attachChild(MixGroup *child);  // detaches from the old parent first
    void detachFromParent();
    void addUnit(DSPUnit *unit);       // moves it from any other chain
    static void removeUnit(DSPUnit *unit);
};

enum VoiceState : uint8_t
{
    VOICE_FREE = 0,
    VOICE_PLAYING,
    VOICE_ENDED     // finished; the slot waits for its queued callbacks
};

// What host threads read of a voice without the mixer lock: written by the
// holder of the lock whenever the voice changes state, and after each block.
struct VoicePublished
{
    std::atomic<uint64_t>   word{0};       // generation << 8 | VoiceState
    std::atomic<uint32_t>   stolen{0};     // the generation that was stolen from this slot
    std::atomic<uint32_t>   position{0};   // frames of the source
    std::atomic<float>      mixGain{1.0f}; // dry level x 3D attenuation x occlusion
};

struct Voice
{
    VoiceState state = VOICE_FREE;
    uint32_t   slot = 0;
    uint32_t   generation = 0;
    uint32_t   stolenGeneration = 0;
    uint32_t   pendingEvents = 0;

    MixGroup *group = nullptr;
    Voice    *groupNext = nullptr;
    Voice    *groupPrev = nullptr;

    VoiceSource     src;
    DSPUnit        *dsp = nullptr;      // a generator played as the source
    OscillatorState osc;

    bool      paused = false;
    bool      muted = false;
    float     volume = 1.0f;
    float     frequency = 48000.0f;
    float     pan = 0.0f;
    float     levels[MIXER_MAX_OUTPUTS];   // speaker slots
    float     inputMix[MIXER_MAX_INPUTMIX];
    KWAV_MODE mode = 0;
    int       loopCount = -1;
    int       priority = 128;
    uint32_t  loopStart = 0;
    uint32_t  loopEnd = 0;

    uint64_t pos = 0;                 // 32.32 frames of the source (window-relative for cursors)
    double   stepHz = -1.0;           // the frequency `step` was worked out for (memory sources)
    uint64_t step = 0;
    bool     reverse = false;         // the backward half of a ping-pong loop
    bool     hasStart = false;
    bool     hasEnd = false;
    uint64_t startClock = 0;
    uint64_t endClock = 0;

    KWAV_CHANNEL_CALLBACK callback = nullptr;

    float gains[MIXER_MAX_INPUTS * MIXER_MAX_OUTPUTS]; // last block's matrix, input-major
    bool  hasGains = false;
    // A mono voice's speaker levels folded onto the outputs, and the levels
    // they were folded from: levels seldom change, the fold is a chain of
    // sums per output every block.
    float foldedFrom[MIXER_MAX_OUTPUTS];
    float folded[MIXER_MAX_OUTPUTS];
    bool  hasFolded = false;

    // Cursor sources: a window of float frames read ahead of the playhead.
    float   *win = nullptr;
    uint32_t winCap = 0;       // frames
    uint32_t winLen = 0;       // frames held
    uint32_t readFrame = 0;    // source frame the next read delivers
    bool     readEnded = false;
    uint32_t segCount = 0;     // window index -> source frame mappings
    uint32_t segWin[8];
    uint32_t segFrame[8];

    Voice3D      d3;
    float        directGain = 1.0f;         // the dry level of the reverb record
    VoiceSend    sends[MIXER_REVERB_BUSES]; // bus 0 gets 0 mB unless set otherwise
    BiquadCoeffs filter;
    BiquadBlock  filterBlock;
    float        filterHz = 0.0f;           // what `filter` was designed for
    BiquadState  filterState[MIXER_MAX_INPUTS];
};

struct ReverbBus
{
    bool                   exists = false;
    KWAV_REVERB_PROPERTIES props;          // as set (bus 0: the blend when zones exist)
    ReverbEngine           engine;
    float                 *input = nullptr; // mono, one block
    bool                   fed = false;     // a voice wrote to the input this block
    bool                   active = false;  // audible this block
};

struct MixEvent
{
    uint32_t              slot;
    uint32_t              generation;
    int                   type;
    uint32_t              data;
    KWAV_CHANNEL_CALLBACK callback;
};

struct MixEventList
{
    MixEvent *items = nullptr;
    uint32_t  count = 0;
    uint32_t  capacity = 0;
    uint32_t  dropped = 0;
};

class Mixer
{
public:
    Mixer() {}
    ~Mixer() { shutdown(); }

    KWAV_RESULT init(int rate, int outChannels, uint32_t blockLength, int maxVoices, MixGroup *master);
    void        shutdown();

    // Renders `frames` (at most one block) into `out` (interleaved) and
    // advances the clock.
    void render(float *out, uint32_t frames);

    uint64_t clock() const { return mClock.load(std::memory_order_acquire); }
    int      rate() const { return mRate; }
    int      outChannels() const { return mOutChannels; }
    uint32_t blockLength() const { return mBlock; }
    int      maxVoices() const { return mMaxVoices; }
    Voice   *voice(uint32_t slot) { return slot < static_cast<uint32_t>(mMaxVoices) ? &mVoices[slot] : nullptr; }
    MixGroup *master() { return mMaster; }
    // Frames over which a gain change ramps; 0 = one block.
    void      setRampFrames(uint32_t frames) { mRampFrames = frames; }
    // Bytes of the voices, mix buffers and event queue.
    void      memoryBytes(unsigned int *voices, unsigned int *buffers) const;
    unsigned int reverbBytes() const;

    // A slot for a new play: `channelid` >= 0 takes that slot; otherwise a free
    // one, or the least important playing voice (priority, then audibility),
    // which is stolen. Null only when there are no slots at all.
    Voice *allocVoice(int channelid, int priority);
    // Fills in a new voice from its source; `paused` is its own pause flag.
    void   startVoice(Voice *v, const VoiceSource &src, DSPUnit *dsp, MixGroup *group, bool paused);
    // Ends a voice now (stop, end of data, end delay) and queues its end
    // callback. The slot is free again once the queued callbacks of the voice
    // have been delivered. A voice whose slot is taken over at once (stolen,
    // or replaced by a play into that slot) gets no end callback: its handle
    // already answers "stolen", so the callback could not read its user data.
    void   endVoice(Voice *v, bool raiseEnd = true);
    void   setVoiceGroup(Voice *v, MixGroup *group);
    // A new play's setup (a CHANGE_VOICE_SETUP record, or the same parts
    // written straight in by a host call holding the lock).
    void   applySetup(Voice &v, const Change &c);
    void   applySetup(Voice &v, uint32_t parts, MixGroup *group, const float *levels, KWAV_CHANNEL_CALLBACK callback);

    float  audibility(const Voice *v) const;
    double finalFrequency(const Voice *v) const; // including the pitch of every group above
    uint32_t positionFrames(const Voice *v) const;
    void   setPositionFrames(Voice *v, uint32_t frame);
    bool   isEffectivelyPaused(const Voice *v) const;

    // 3D: listeners and settings; the state of a 3D voice for now.
    Settings3D &settings3D() { return m3D; }
    void        compute3D(Voice &v) const;
    // Reverb buses 0..3 (the properties are applied at once).
    ReverbBus  &bus(int i) { return mBus[i]; }
    KWAV_RESULT setBusProperties(int i, const KWAV_REVERB_PROPERTIES &p);
    // Bit b set when bus b exists, for readers without the lock (a bus,
    // once made, lasts until shutdown).
    uint32_t    existingBuses() const { return mExistingBuses.load(std::memory_order_acquire); }

    // Parameter changes from host threads, applied by applyChanges (the
    // mixer lock held; the mix does it at the start of every block).
    ChangeQueue &changes() { return mChanges; }
    void         applyChanges();
    // Every change made so far, waiting for host threads still pushing:
    // before a group that changes may name is freed.
    void         applyAllChanges();
    // The published state of a slot (null outside the slots).
    const VoicePublished *published(uint32_t slot) const
    {
        return slot < static_cast<uint32_t>(mMaxVoices) ? &mPublished[slot] : nullptr;
    }
    // Publishes what readers without the lock see of a voice: its state, or
    // its position, group and level.
    void publishState(const Voice &v);
    void publishProgress(const Voice &v);
    // A host stop, published before the mixer takes it: the play's handle
    // answers "ended" (or "gone" when no callback will be delivered) at once.
    // False when the play is not playing any more.
    bool markStopped(uint32_t slot, uint32_t generation, bool keepForCallbacks)
    {
        if (slot >= static_cast<uint32_t>(mMaxVoices))
            return false;
        uint64_t       playing = (static_cast<uint64_t>(generation) << 8) | VOICE_PLAYING;
        const uint64_t stopped = (static_cast<uint64_t>(generation) << 8) | (keepForCallbacks ? VOICE_ENDED : VOICE_FREE);
        return mPublished[slot].word.compare_exchange_strong(playing, stopped, std::memory_order_acq_rel);
    }

    // Callback events queued by the mix; taken by the host thread.
    void swapEvents(MixEventList &other);
    // Whether events (or a count of dropped ones) wait, read without the
    // lock: a host with nothing to take need not wait for a block in mix.
    bool eventsWaiting() const { return mEventsWaiting.load(std::memory_order_relaxed); }
    void eventsDelivered(const MixEventList &list); // frees slots waiting for them

private:
    void mixGroup(MixGroup *g, float *const *target, uint32_t frames, float gain, double pitch, bool paused,
                  bool muted, int depth);
    void renderVoice(Voice &v, float *const *target, uint32_t frames, float gain, double pitch, bool paused,
                     bool muted);
    uint32_t renderSpan(Voice &v, float *const *out, uint32_t offset, uint32_t n, double hz, const float *g0,
                        const float *dg, bool write);
    uint32_t renderMemory(Voice &v, float *const *out, uint32_t offset, uint32_t n, uint64_t step,
                          const float *g0, const float *dg, bool write);
    uint32_t renderReverse(Voice &v, float *const *out, uint32_t offset, uint32_t n, uint64_t step,
                           const float *g0, const float *dg, bool write);
    uint32_t renderCursor(Voice &v, float *const *out, uint32_t offset, uint32_t n, uint64_t step,
                          const float *g0, const float *dg, bool write);
    uint32_t renderGenerator(Voice &v, float *const *out, uint32_t offset, uint32_t n, double hz,
                             const float *g0, const float *dg, bool write);
    void     fillWindow(Voice &v, uint32_t needed);
    uint32_t windowToFrame(const Voice &v, uint32_t index) const;
    void     compactWindow(Voice &v);
    void     syncPoints(Voice &v, uint32_t from, uint32_t to);
    void     queueEvent(Voice &v, int type, uint32_t data);
    void     computeGains(Voice &v, float gain, float *matrix) const;
    const float *foldedLevels(Voice &v, const float *levels) const;
    bool     needsProcessing(const Voice &v) const;
    void     tapGroup(const MixGroup &g, float *const *bufs, uint32_t frames, float gain);
    uint32_t renderProcessed(Voice &v, float *const *out, uint32_t n, double hz, const float *g0, const float *dg,
                             uint32_t rampN, const float *target, float gain);
    void     freeVoice(Voice &v);
    void     applyChange(const Change &c);
    void     apply3DChange(Voice &v, const Change &c);

    int       mRate = 48000;
    int       mOutChannels = 2;
    uint32_t  mBlock = 1024;
    uint32_t  mRampFrames = 0;
    int       mMaxVoices = 0;
    // No slot below this one is free: the search for a free slot starts
    // here (the lowest free slot is still the one taken).
    int       mFirstFree = 0;
    // How many slots are free: none, and a play goes straight to stealing
    // (plays that end wait in their slots for their callbacks).
    int       mFreeVoices = 0;
    Voice    *mVoices = nullptr;
    VoicePublished *mPublished = nullptr;
    ChangeQueue     mChanges;
    MixGroup *mMaster = nullptr;
    std::atomic<uint64_t> mClock{0};
    float    *mScratch = nullptr;     // planar buffers: per depth, outChannels x mPlane
    // Floats from one scratch plane to the next: the block, rounded up to
    // whole 32-byte vectors and padded by one cache line, so that the planes
    // of one mix (left and right) never lie a multiple of 4 KiB apart, where
    // the stores to one make the loads of the other wait.
    uint32_t  mPlane = 0;
    float    *mGenerator = nullptr;   // block + 1 mono frames
    MixEventList mEvents;
    std::atomic<bool> mEventsWaiting{false}; // set with each queued event, cleared by the swap
    float    mFold[MIXER_MAX_OUTPUTS * MIXER_MAX_OUTPUTS];
    int      mSpanChannels = 2;   // channels the source renderers write (the outputs, or a voice's inputs)
    float   *mVoiceBuf = nullptr; // MIXER_MAX_INPUTS planar blocks for processed voices
    Settings3D m3D;
    ReverbBus  mBus[MIXER_REVERB_BUSES];
    std::atomic<uint32_t> mExistingBuses{1};
};

} // namespace KWAV

#endif
