// Channel handles and the channel operations.
#include <cmath>
#include <cstring>
#include "api/kwavlo_apiutil.h"
#include "api/kwavlo_channelgroupi.h"
#include "api/kwavlo_channeli.h"
#include "api/kwavlo_dspi.h"
#include "api/kwavlo_systemi.h"

namespace KWAV
{

// ---- handles ----

Channel *ChannelI::handleOf(const SystemI *system, const Voice *voice)
{
    // The handle is a number in the shape of a pointer: slot in the low bits, then the system
    // index, then the generation. Channel methods pass `this` to a lookup and read no member
    // through it, so it must not be dereferenced. If SLOT_BITS were 12 and SYSTEM_BITS 4, slot 5
    // of system 1 in generation 3 would give 0x30000 | 0x1000 | 5 = 0x31005.
    const uint64_t h = (static_cast<uint64_t>(voice->generation) << (SLOT_BITS + SYSTEM_BITS)) |
                       (static_cast<uint64_t>(system->index()) << SLOT_BITS) | voice->slot;
    return reinterpret_cast<Channel *>(static_cast<uintptr_t>(h));
}

// The inverse of handleOf, by mask and shift alone. Nothing is checked, so any pointer yields
// three numbers and the caller must compare the generation with the voice's. Null decodes to slot
// 0 of system 0 in generation 0.
void ChannelI::decode(const Channel *channel, unsigned int *system, uint32_t *slot, uint32_t *generation)
{
    const uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(channel));
    *slot = static_cast<uint32_t>(h & ((1u << SLOT_BITS) - 1));
    *system = static_cast<unsigned int>((h >> SLOT_BITS) & ((1u << SYSTEM_BITS) - 1));
    *generation = static_cast<uint32_t>(h >> (SLOT_BITS + SYSTEM_BITS));
}

// Resolves a handle and holds the mixer lock for the lifetime of the object; the outcome is read
// from result(), busy() and voice(). With tryOnly a taken lock sets mBusy instead of waiting. Both
// early returns come before mSystem is set, and the destructor unlocks only when it is set.
ChannelAccess::ChannelAccess(Channel *channel, bool allowEnded, bool tryOnly)
{
    unsigned int sys;
    uint32_t     slot, generation;
    ChannelI::decode(channel, &sys, &slot, &generation);
    // Null is tested apart from the decoded numbers, because they would name system 0, which can
    // be a real one.
    SystemI *s = channel ? SystemI::fromIndex(sys) : nullptr;
    if (!s)
        return;
    if (!tryOnly)
        s->lockMixer();
    else if (!s->tryLockMixer())
    {
        mBusy = true;
        return;
    }
    // The voice is looked at only under the lock, as its state and generation can change outside
    // it.
    Voice *v = s->mixer().voice(slot);
    // A match needs the generation as well as the state, so an old handle can't reach a newer play
    // in the same slot. If the voice is at generation 7 and its stolenGeneration is 6, a handle of
    // generation 6 answers "stolen" and one of generation 5 "bad handle".
    if (!v || generation == 0)
        mResult = KWAV_ERR_BAD_HANDLE;
    else if (v->generation == generation && (v->state == VOICE_PLAYING || (allowEnded && v->state == VOICE_ENDED)))
    {
        mVoice = v;
        mResult = KWAV_OK;
    }
    else
        mResult = v->stolenGeneration == generation ? KWAV_ERR_CHANNEL_STOLEN : KWAV_ERR_BAD_HANDLE;
    // Set after a failed match too, since the lock was taken either way and the destructor has to
    // release it.
    mSystem = s;
}

ChannelAccess::~ChannelAccess()
{
    // Done while the lock is still held, so that lock-free readers such as getPosition see what
    // the holder changed. A voice that is no longer playing has no progress to publish.
    if (mVoice && mVoice->state == VOICE_PLAYING)
        mSystem->mixer().publishProgress(*mVoice);
    if (mSystem)
        mSystem->unlockMixer();
}

// Gives callers elsewhere the same lookup that the setters here use; no ChannelAccess is made, so
// no mixer lock is held on return.
KWAV_RESULT ChannelI::lookup(Channel *channel, bool allowEnded, ChannelRef *ref)
{
    return lookupPublished(channel, allowEnded, ref);
}

// The one-value setters: the handle checked, the value fitted (`fit` may
// refuse it), the host's copy kept for the getter and one cell queued.
template <class Fit>
static KWAV_RESULT setOneValue(Channel *channel, ChangeKind kind, std::atomic<float> ChannelI::*copy, float value, Fit fit)
{
    ChannelRef        ref;
    const KWAV_RESULT lr = lookupPublished(channel, false, &ref);
    if (lr != KWAV_OK)
        return lr;
    // The fit runs after the lookup because it may need the system or the channel, for the mixer
    // rate or the source's channel count. A refusal returns before the copy and the queue are
    // touched, so the old value stays in force.
    const KWAV_RESULT fr = fit(ref, &value);
    if (fr != KWAV_OK)
        return fr;
    (ref.channel->*copy).store(value, std::memory_order_relaxed);
    // A new play may still be gathering its setup; it is closed first so that this change comes
    // after what the setup holds.
    if (ref.channel->mSetup.isOpen())
        ref.channel->mSetup.closeBefore(ref, false, false);
    // The copy was stored above, so the getter already answers the new value while this cell waits
    // for the mixer.
    ref.system->mixer().changes().pushValue(kind, ref.slot, ref.generation, value);
    return KWAV_OK;
}

// Queues a change that carries one float, one 64-bit word or both. The word is not always a clock:
// setMode sends its mode bits through it.
void ChannelI::change(const ChannelRef &ref, ChangeKind kind, float value, uint64_t clock)
{
    // The two flags tell the open setup that this change is an unpause (a pause with value 0.0) or
    // a stop. When closeBefore answers true the setup has carried the change along, and queuing it
    // here would send it twice.
    if (ref.channel->mSetup.isOpen() &&
        ref.channel->mSetup.closeBefore(ref, kind == CHANGE_VOICE_PAUSE && value == 0.0f, kind == CHANGE_VOICE_STOP))
        return; // the unpause went with the setup
    // Kinds that need only the float go as a value cell, which drops `clock`; a kind that relies
    // on the word must not count as a one-value change.
    if (isOneValueChange(kind))
    {
        ref.system->mixer().changes().pushValue(kind, ref.slot, ref.generation, value);
        return;
    }
    ref.system->mixer().changes().pushWord(kind, ref.slot, ref.generation, value, clock);
}

// The form for several floats. What `flags` means depends on the kind: setInputChannelMix passes
// the number of levels, set3DAttributes the bits that say which vectors were given.
void ChannelI::change(const ChannelRef &ref, ChangeKind kind, const float *values, int count, uint32_t flags)
{
    if (ref.channel->mSetup.isOpen())
        ref.channel->mSetup.closeBefore(ref, false, false);
    ref.system->mixer().changes().pushValues(kind, ref.slot, ref.generation, flags, values, count);
}

// Refills the host-side copies from a voice, so that getters answer for its play and not for an
// earlier one in the slot. The first stores are relaxed and the last two release: a thread that
// sees the new mFreshSends or mGroup through an acquire load also sees the stores made before it.
void ChannelI::resetFrom(const Voice &v)
{
    mVolume.store(v.volume, std::memory_order_relaxed);
    mFrequency.store(v.frequency, std::memory_order_relaxed);
    mPan.store(v.pan, std::memory_order_relaxed);
    mPaused.store(v.paused, std::memory_order_relaxed);
    mMuted.store(v.muted, std::memory_order_relaxed);
    // Zero is what getDelay answers until setDelay stores a clock.
    mStartDelay.store(0, std::memory_order_relaxed);
    mEndDelay.store(0, std::memory_order_relaxed);
    mSourceChannels.store(v.src.channels, std::memory_order_relaxed);
    // The fallback keeps the rate above zero, as fromFrames divides by it for milliseconds.
    mSourceRate.store(v.src.rate > 0 ? v.src.rate : 48000, std::memory_order_relaxed);
    // Bytes in one frame over all channels, with 2 per sample for PCM16 and 4 for the other types:
    // stereo PCM16 gives 4, stereo of another type 8.
    mFrameBytes.store(v.src.channels * (v.src.type == VOICE_SAMPLE_PCM16 ? 2 : 4), std::memory_order_relaxed);
    mMode.store(v.mode, std::memory_order_relaxed);
    // The callback flag and the user data belong to a play and not to its slot, so they start
    // empty.
    mHasCallback.store(false, std::memory_order_relaxed);
    mUserData.store(nullptr, std::memory_order_relaxed);
    mSound.store(v.src.sound, std::memory_order_relaxed);
    // stop() reads this to decide whether to try for the mixer lock and end the voice at once.
    mReadsStream.store(v.src.cursor != nullptr, std::memory_order_relaxed);
    // While this holds, setReverbProperties may answer without the lock; the first send applied to
    // the voice clears it.
    mFreshSends.store(true, std::memory_order_release);
    mGroup.store(v.group, std::memory_order_release);
}

Mixer &ChannelAccess::mixer() const { return mSystem->mixer(); }

// Turns a handle into the slot's ChannelI. The output is nulled before the handle is checked, so a
// failed call leaves no old pointer behind. The lock is released on return, so the result names
// the slot, which can later serve another play.
KWAV_RESULT ChannelI::validate(Channel *channel, ChannelI **channeli)
{
    if (!channeli)
        return KWAV_ERR_BAD_ARGUMENT;
    *channeli = nullptr;
    ChannelAccess a(channel);
    if (a.result() != KWAV_OK)
        return a.result();
    ChannelI *ci = &a.system()->mChannelIs[a.voice()->slot];
    // Remembers which play was validated, so that getFinalFrequency can rebuild this exact handle.
    // If the slot has gone to another play and was not validated again, the old generation no
    // longer matches and the call fails instead of answering for the wrong sound.
    ci->mGeneration = a.voice()->generation;
    *channeli = ci;
    return KWAV_OK;
}

KWAV_RESULT ChannelI::getFinalFrequency(float *frequency)
{
    if (!frequency)
        return KWAV_ERR_BAD_ARGUMENT;
    // A stand-alone voice that only feeds handleOf, which reads nothing from it but the slot and
    // the generation.
    Voice probe;
    probe.slot = mSlot;
    probe.generation = mGeneration;
    // The frequency is worked out from the live voice, so the lock is held until the method
    // returns.
    ChannelAccess a(ChannelI::handleOf(mSystem, &probe));
    if (a.result() != KWAV_OK)
        return a.result();
    *frequency = static_cast<float>(a.mixer().finalFrequency(a.voice()));
    return KWAV_OK;
}

// ---- operations ----

// The lock-free form: setters queue their change for the next block, getters
// read what the host set or what the mixer published.
#define CHANNEL_LOOKUP_IMPL(allowEnded)                                                                                \
    ChannelRef ref;                                                                                                \
    {                                                                                                              \
        const KWAV_RESULT lr = lookupPublished(this, allowEnded, &ref);                                             \
        if (lr != KWAV_OK)                                                                                         \
            return lr;                                                                                             \
    }                                                                                                              \
    ChannelI &ci = *ref.channel;                                                                                   \
    (void)ci

// The locked form, for values that have no host-side copy or are written straight into the voice.
// `a` lives to the end of the method that uses the macro, so the lock covers the rest of its body
// and is released on return. Argument checks stand before it where they don't need the voice, so
// that a bad call fails without waiting.
#define CHANNEL_ACCESS_IMPL(allowEnded)                                                                                      \
    ChannelAccess a(this, allowEnded);                                                                             \
    if (a.result() != KWAV_OK)                                                                                     \
        return a.result();                                                                                         \
    Voice &v = *a.voice();                                                                                         \
    (void)v

KWAV_RESULT Channel::getSystemObject(System **system)
{
    if (!system)
        return KWAV_ERR_BAD_ARGUMENT;
    CHANNEL_LOOKUP_IMPL(true);
    *system = ref.system;
    return KWAV_OK;
}

KWAV_RESULT Channel::stop()
{
    // Ended plays are refused, so a second stop reports the handle's state instead of ending
    // anything again.
    CHANNEL_LOOKUP_IMPL(false);
    if (ci.mReadsStream.load(std::memory_order_relaxed))
    {
        // A play that reads a stream ends now when the mixer is between
        // blocks, so that its stream is released on this thread.
        ChannelAccess a(this, false, true);
        // If the mixer holds the lock, control falls out of this block to the queued stop below
        // rather than waiting for it.
        if (!a.busy())
        {
            // The handle was checked again under the lock, as the voice may have ended or been
            // stolen since the first lookup; that second answer is the one returned.
            if (a.result() == KWAV_OK)
                a.mixer().endVoice(a.voice());
            return a.result();
        }
    }
    // The handle answers as a stopped one at once; the voice ends (and
    // queues its end callback) when the change is taken: by the next call
    // that takes the mixer lock, or before the mixer's next block, whichever
    // comes first.
    if (!ref.system->mixer().markStopped(ref.slot, ref.generation, ci.mHasCallback.load(std::memory_order_relaxed)))
        return ChannelI::lookup(this, false, &ref); // it ended or was stolen meanwhile
    // A new play cut short: the stop waits with the rest of its setup.
    if (!ci.mSetup.isOpen() || !ci.mSetup.keepStop(ref.generation))
        ChannelI::change(ref, CHANGE_VOICE_STOP, 0.0f);
    return KWAV_OK;
}

KWAV_RESULT Channel::isPlaying(bool *isplaying)
{
    // The output is false before the lookup, so a dead handle leaves it false along with the error
    // code.
    if (!isplaying)
        return KWAV_ERR_BAD_ARGUMENT;
    *isplaying = false;
    // Inside the callbacks of a channel that just ended it answers "not
    // playing" rather than "gone".
    CHANNEL_LOOKUP_IMPL(true);
    *isplaying = ref.playing;
    return KWAV_OK;
}

KWAV_RESULT Channel::setPaused(bool paused)
{
    CHANNEL_LOOKUP_IMPL(false);
    // Stored before the change is queued, so getPaused agrees with the host at once.
    ci.mPaused.store(paused, std::memory_order_relaxed);
    // A new play's pause flag waits with the rest of its setup.
    if (!ci.mSetup.isOpen() || !ci.mSetup.keepPaused(ref.generation, paused))
        ChannelI::change(ref, CHANGE_VOICE_PAUSE, paused ? 1.0f : 0.0f);
    return KWAV_OK;
}

KWAV_RESULT Channel::getPaused(bool *paused)
{
    if (!paused)
        return KWAV_ERR_BAD_ARGUMENT;
    CHANNEL_LOOKUP_IMPL(false);
    *paused = ci.mPaused.load(std::memory_order_relaxed);
    return KWAV_OK;
}

KWAV_RESULT Channel::setMute(bool mute)
{
    CHANNEL_LOOKUP_IMPL(false);
    ci.mMuted.store(mute, std::memory_order_relaxed);
    // The mute has no place in a new play's setup: change() closes an open one and queues the mute
    // after it.
    ChannelI::change(ref, CHANGE_VOICE_MUTE, mute ? 1.0f : 0.0f);
    return KWAV_OK;
}

KWAV_RESULT Channel::getMute(bool *mute)
{
    if (!mute)
        return KWAV_ERR_BAD_ARGUMENT;
    CHANNEL_LOOKUP_IMPL(false);
    *mute = ci.mMuted.load(std::memory_order_relaxed);
    return KWAV_OK;
}

KWAV_RESULT Channel::setMode(KWAV_MODE mode)
{
    CHANNEL_LOOKUP_IMPL(false);
    // Each mask holds alternatives, and a group is replaced only when the request has a bit in it.
    // For a mask of 0x7, a current mode of 0x12 and a request of 0x4 give 0x10 | 0x4 = 0x14.
    // Request bits outside these groups are ignored.
    static const KWAV_MODE groups[] = {KWAV_MODE_LOOP_MASK, KWAV_MODE_DIM_MASK, KWAV_MODE_VOICE_MASK,
                                       KWAV_MODE_3DPOSITION_MASK, KWAV_MODE_ROLLOFF_MASK, KWAV_CHANNEL_MODEBIT};
    if (mode & KWAV_MODE_VOICE_MASK)
        mode = (mode & ~KWAV_MODE_VOICE_MASK) | KWAV_SOFTWARE; // every voice is software
    KWAV_MODE now = ci.mMode.load(std::memory_order_relaxed);
    for (KWAV_MODE g : groups)
        if (mode & g)
            now = (now & ~g) | (mode & g);
    ci.mMode.store(now, std::memory_order_relaxed);
    // The merged mode is sent, not just the requested bits, and it travels in the word argument;
    // the 0.0 carries nothing.
    ChannelI::change(ref, CHANGE_VOICE_MODE, 0.0f, now);
    return KWAV_OK;
}

KWAV_RESULT Channel::getMode(KWAV_MODE *mode)
{
    if (!mode)
        return KWAV_ERR_BAD_ARGUMENT;
    CHANNEL_LOOKUP_IMPL(false);
    *mode = ci.mMode.load(std::memory_order_relaxed);
    return KWAV_OK;
}

KWAV_RESULT Channel::setVolume(float volume)
{
    // This comes before the clamp because NaN compares false with both limits and would pass
    // through unchanged.
    if (badFloat(volume))
        return KWAV_ERR_BAD_FLOAT;
    // Out-of-range volumes are not an error: 1.4 becomes 1.0 and -0.2 becomes 0.0, and getVolume
    // answers the clamped value.
    volume = volume < 0.0f ? 0.0f : (volume > 1.0f ? 1.0f : volume);
    return setOneValue(this, CHANGE_VOICE_VOLUME, &ChannelI::mVolume, volume,
                       [](const ChannelRef &, float *) { return KWAV_OK; });
}

KWAV_RESULT Channel::getVolume(float *volume)
{
    if (!volume)
        return KWAV_ERR_BAD_ARGUMENT;
    CHANNEL_LOOKUP_IMPL(false);
    *volume = ci.mVolume.load(std::memory_order_relaxed);
    return KWAV_OK;
}

KWAV_RESULT Channel::setFrequency(float frequency)
{
    if (badFloat(frequency))
        return KWAV_ERR_BAD_FLOAT;
    return setOneValue(this, CHANGE_VOICE_FREQUENCY, &ChannelI::mFrequency, frequency,
                       [](const ChannelRef &ref, float *f) {
                           // The ceiling is 64 times the mixer rate, 3072000 at 48000. The clamp
                           // sits in the fit because the rate is known only once the lookup has
                           // found the system. Negative values become 0.
                           const float most = 64.0f * static_cast<float>(ref.system->mixer().rate());
                           *f = *f < 0.0f ? 0.0f : (*f > most ? most : *f);
                           return KWAV_OK;
                       });
}

KWAV_RESULT Channel::getFrequency(float *frequency)
{
    if (!frequency)
        return KWAV_ERR_BAD_ARGUMENT;
    CHANNEL_LOOKUP_IMPL(false);
    *frequency = ci.mFrequency.load(std::memory_order_relaxed);
    return KWAV_OK;
}

KWAV_RESULT Channel::setPan(float pan)
{
    if (badFloat(pan))
        return KWAV_ERR_BAD_FLOAT;
    pan = pan < -1.0f ? -1.0f : (pan > 1.0f ? 1.0f : pan);
    // Pan applies to sources of one or two channels. The count comes from the copy made by
    // resetFrom, so the test needs no lock, and a refused pan leaves getPan's answer as it was.
    return setOneValue(this, CHANGE_VOICE_PAN, &ChannelI::mPan, pan, [](const ChannelRef &ref, float *) {
        return ref.channel->mSourceChannels.load(std::memory_order_relaxed) > 2 ? KWAV_ERR_PAN_NOT_APPLICABLE : KWAV_OK;
    });
}

KWAV_RESULT Channel::getPan(float *pan)
{
    if (!pan)
        return KWAV_ERR_BAD_ARGUMENT;
    CHANNEL_LOOKUP_IMPL(false);
    *pan = ci.mPan.load(std::memory_order_relaxed);
    return KWAV_OK;
}

KWAV_RESULT Channel::setSpeakerMix(float frontleft, float frontright, float center, float lfe, float backleft,
                                   float backright, float sideleft, float sideright)
{
    // The array order is the speaker index, and getSpeakerMix must list its outputs in the same
    // order. The levels are not clamped here.
    const float l[MIXER_MAX_OUTPUTS] = {frontleft, frontright, center, lfe, backleft, backright, sideleft, sideright};
    if (anyBadFloat<MIXER_MAX_OUTPUTS>(l))
        return KWAV_ERR_BAD_FLOAT;
    CHANNEL_LOOKUP_IMPL(false);
    // An open setup of this same play takes the levels in; if there is none or it declines, they
    // are queued on their own.
    if (!ci.mSetup.isOpen() || !ci.mSetup.keepLevels(ref.generation, l))
        ChannelI::change(ref, CHANGE_VOICE_SPEAKER_MIX, l, MIXER_MAX_OUTPUTS);
    return KWAV_OK;
}

KWAV_RESULT Channel::getSpeakerMix(float *frontleft, float *frontright, float *center, float *lfe, float *backleft,
                                   float *backright, float *sideleft, float *sideright)
{
    CHANNEL_ACCESS_IMPL(false);
    float *outs[MIXER_MAX_OUTPUTS] = {frontleft, frontright, center, lfe, backleft, backright, sideleft, sideright};
    // A null output is skipped, so a caller can ask for just some of the speakers.
    for (int s = 0; s < MIXER_MAX_OUTPUTS; s++)
        if (outs[s])
            *outs[s] = v.levels[s];
    return KWAV_OK;
}

KWAV_RESULT Channel::setInputChannelMix(float *levels, int numlevels)
{
    // Zero levels are accepted, and the upper limit keeps the list within the voice's inputMix.
    if (!levels || numlevels < 0 || numlevels > MIXER_MAX_INPUTMIX)
        return KWAV_ERR_BAD_ARGUMENT;
    for (int i = 0; i < numlevels; i++)
        if (badFloat(levels[i]))
            return KWAV_ERR_BAD_FLOAT;
    // Sent with every frame by layers with input-level envelopes: queued
    // like the other levels, taken before the next block.
    CHANNEL_LOOKUP_IMPL(false);
    // The count goes twice: once for how many floats to copy, and once as flags, which travel with
    // the change.
    ChannelI::change(ref, CHANGE_VOICE_INPUT_MIX, levels, numlevels, static_cast<uint32_t>(numlevels));
    return KWAV_OK;
}

KWAV_RESULT Channel::getInputChannelMix(float *levels, int numlevels)
{
    if (!levels || numlevels < 0 || numlevels > MIXER_MAX_INPUTMIX)
        return KWAV_ERR_BAD_ARGUMENT;
    CHANNEL_ACCESS_IMPL(false);
    for (int i = 0; i < numlevels; i++)
        levels[i] = v.inputMix[i];
    return KWAV_OK;
}

namespace
{

// Frames of the source for a position in `unit`; false for a unit that does
// not apply.
bool toFrames(const Voice &v, unsigned int value, KWAV_TIMEUNIT unit, uint64_t *frames)
{
    // The same fallback as in resetFrom, so positions set through the voice and read through the
    // copies use one rate.
    const int rate = v.src.rate > 0 ? v.src.rate : 48000;
    const int bytesPerFrame = v.src.channels * (v.src.type == VOICE_SAMPLE_PCM16 ? 2 : 4);
    switch (unit)
    {
    // The product is 64 bits wide before the division, so long times don't overflow: 1500 ms at
    // 44100 gives 66150 frames.
    case KWAV_TIMEUNIT_MS: *frames = static_cast<uint64_t>(value) * rate / 1000u; return true;
    case KWAV_TIMEUNIT_PCM: *frames = value; return true;
    // A byte offset inside a frame rounds down to that frame: with 4 bytes per frame, byte 10 is
    // frame 2. A source without channels gives 0 instead of a division by zero.
    case KWAV_TIMEUNIT_PCMBYTES: *frames = bytesPerFrame ? value / bytesPerFrame : 0; return true;
    default: return false;
    }
}

// Takes the rate and frame size instead of a voice, so that getPosition can pass the host-side
// copies without the lock. The rate must not be zero; both callers supply 48000 when the source
// has none.
bool fromFrames(int rate, int bytesPerFrame, uint64_t frames, KWAV_TIMEUNIT unit, unsigned int *value)
{
    // Worked in 64 bits and then held at the largest 32-bit value instead of wrapping: 2^31 frames
    // of 4 bytes make 2^33 bytes, which is answered as 0xFFFFFFFF.
    uint64_t r;
    switch (unit)
    {
    case KWAV_TIMEUNIT_MS: r = frames * 1000u / rate; break;
    case KWAV_TIMEUNIT_PCM: r = frames; break;
    case KWAV_TIMEUNIT_PCMBYTES: r = frames * bytesPerFrame; break;
    default: return false;
    }
    *value = r > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<unsigned int>(r);
    return true;
}

bool fromFrames(const Voice &v, uint64_t frames, KWAV_TIMEUNIT unit, unsigned int *value)
{
    return fromFrames(v.src.rate > 0 ? v.src.rate : 48000, v.src.channels * (v.src.type == VOICE_SAMPLE_PCM16 ? 2 : 4),
                      frames, unit, value);
}

} // namespace

KWAV_RESULT Channel::setPosition(unsigned int position, KWAV_TIMEUNIT unit)
{
    // The move is made on the voice under the lock; when `a` is destroyed it publishes the
    // progress, which is where getPosition reads it.
    CHANNEL_ACCESS_IMPL(false);
    uint64_t frames;
    if (!toFrames(v, position, unit, &frames))
        return KWAV_ERR_BAD_ARGUMENT;
    // A large time can exceed 32 bits of frames, about 206 billion for the largest millisecond
    // value at 48000, so it is capped rather than cut to its low bits.
    a.mixer().setPositionFrames(&v, frames > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(frames));
    return KWAV_OK;
}

KWAV_RESULT Channel::getPosition(unsigned int *position, KWAV_TIMEUNIT unit)
{
    if (!position)
        return KWAV_ERR_BAD_ARGUMENT;
    CHANNEL_LOOKUP_IMPL(false);
    // As of the last block, or of the last call that moved it.
    const uint32_t frames = ref.system->mixer().published(ref.slot)->position.load(std::memory_order_acquire);
    // Rate and frame size are the copies resetFrom made for this play, so the conversion needs no
    // voice.
    return fromFrames(ci.mSourceRate.load(std::memory_order_relaxed), ci.mFrameBytes.load(std::memory_order_relaxed),
                      frames, unit, position)
               ? KWAV_OK
               : KWAV_ERR_BAD_ARGUMENT;
}

KWAV_RESULT Channel::setDelay(KWAV_DELAYTYPE type, unsigned int hi, unsigned int lo)
{
    CHANNEL_LOOKUP_IMPL(false);
    // The mixer takes it before it mixes the next block, so a start or end on
    // a clock still ahead stays exact to the sample.
    const uint64_t clock = (static_cast<uint64_t>(hi) << 32) | lo;
    // `hi` 1 and `lo` 5 make clock 4294967301. The whole clock is kept for getDelay, which splits
    // it again. The type is tested after the lookup, so a bad handle is reported before a bad
    // type.
    if (type == KWAV_DELAYTYPE_DSPCLOCK_START)
    {
        ci.mStartDelay.store(clock, std::memory_order_relaxed);
        ChannelI::change(ref, CHANGE_VOICE_START_DELAY, 0.0f, clock);
    }
    else if (type == KWAV_DELAYTYPE_DSPCLOCK_END)
    {
        ci.mEndDelay.store(clock, std::memory_order_relaxed);
        ChannelI::change(ref, CHANGE_VOICE_END_DELAY, 0.0f, clock);
    }
    else
        return KWAV_ERR_BAD_ARGUMENT;
    return KWAV_OK;
}

KWAV_RESULT Channel::getDelay(KWAV_DELAYTYPE type, unsigned int *hi, unsigned int *lo)
{
    CHANNEL_LOOKUP_IMPL(false);
    uint64_t clock;
    if (type == KWAV_DELAYTYPE_DSPCLOCK_START)
        clock = ci.mStartDelay.load(std::memory_order_relaxed);
    else if (type == KWAV_DELAYTYPE_DSPCLOCK_END)
        clock = ci.mEndDelay.load(std::memory_order_relaxed);
    else
        return KWAV_ERR_BAD_ARGUMENT;
    // Either half may be left out by passing null.
    if (hi)
        *hi = static_cast<unsigned int>(clock >> 32);
    if (lo)
        *lo = static_cast<unsigned int>(clock);
    return KWAV_OK;
}

KWAV_RESULT Channel::setLoopCount(int loopcount)
{
    if (loopcount < -1)
        return KWAV_ERR_BAD_ARGUMENT;
    CHANNEL_ACCESS_IMPL(false);
    // Written straight into the voice under the lock, so it is in force on return and getLoopCount
    // reads it from the same field.
    v.loopCount = loopcount;
    return KWAV_OK;
}

KWAV_RESULT Channel::getLoopCount(int *loopcount)
{
    if (!loopcount)
        return KWAV_ERR_BAD_ARGUMENT;
    CHANNEL_ACCESS_IMPL(false);
    *loopcount = v.loopCount;
    return KWAV_OK;
}

KWAV_RESULT Channel::setLoopPoints(unsigned int loopstart, unsigned int loopend, KWAV_TIMEUNIT unit)
{
    CHANNEL_ACCESS_IMPL(false);
    uint64_t s, e;
    // A voice that plays a DSP unit is refused. Both ends are converted before anything is stored,
    // so a failed call leaves the old loop whole.
    if (v.dsp || !toFrames(v, loopstart, unit, &s) || !toFrames(v, loopend, unit, &e))
        return KWAV_ERR_BAD_ARGUMENT;
    // The loop end is inclusive here, as callers name the last frame.
    if (s > e || e >= v.src.length)
        return KWAV_ERR_BAD_ARGUMENT;
    // The voice keeps an exclusive end: loop points 0 and 99 are stored as 0 and 100, a loop of
    // 100 frames. The check above makes the stored end at most the source length.
    v.loopStart = static_cast<uint32_t>(s);
    v.loopEnd = static_cast<uint32_t>(e) + 1;
    return KWAV_OK;
}

KWAV_RESULT Channel::getLoopPoints(unsigned int *loopstart, unsigned int *loopend, KWAV_TIMEUNIT unit)
{
    CHANNEL_ACCESS_IMPL(false);
    // Undoes the +1 of setLoopPoints, so a stored 100 is answered as 99. A stored end of 0 stays
    // 0, as subtracting would wrap. The unit is checked only for an output that was asked for.
    if ((loopstart && !fromFrames(v, v.loopStart, unit, loopstart)) ||
        (loopend && !fromFrames(v, v.loopEnd ? v.loopEnd - 1 : 0, unit, loopend)))
        return KWAV_ERR_BAD_ARGUMENT;
    return KWAV_OK;
}

KWAV_RESULT Channel::setPriority(int priority)
{
    if (priority < 0 || priority > 256)
        return KWAV_ERR_BAD_ARGUMENT;
    CHANNEL_LOOKUP_IMPL(false);
    // Whole numbers from 0 to 256 are exact in a float. No host-side copy is kept, so getPriority
    // has to read the voice under the lock.
    ChannelI::change(ref, CHANGE_VOICE_PRIORITY, static_cast<float>(priority));
    return KWAV_OK;
}

KWAV_RESULT Channel::getPriority(int *priority)
{
    if (!priority)
        return KWAV_ERR_BAD_ARGUMENT;
    CHANNEL_ACCESS_IMPL(false);
    *priority = v.priority;
    return KWAV_OK;
}

KWAV_RESULT Channel::setChannelGroup(ChannelGroup *channelgroup)
{
    CHANNEL_LOOKUP_IMPL(false);
    // A group is freed only after the queued changes that name it are taken.
    MixGroup *group = channelgroup ? static_cast<MixGroup *>(ChannelGroupI::fromPublic(channelgroup)) : nullptr;
    // Null stands for the master group in the host's copy, while the setup or the queued change
    // carries the null itself.
    ci.mGroup.store(group ? group : ref.system->mixer().master(), std::memory_order_release);
    if (!ci.mSetup.isOpen() || !ci.mSetup.keepGroup(ref.generation, group))
        ref.system->mixer().changes().pushWord(CHANGE_VOICE_GROUP, ref.slot, ref.generation, 0.0f,
                                               reinterpret_cast<uintptr_t>(group));
    return KWAV_OK;
}

KWAV_RESULT Channel::getChannelGroup(ChannelGroup **channelgroup)
{
    if (!channelgroup)
        return KWAV_ERR_BAD_ARGUMENT;
    // Answers from the voice under the lock, not from mGroup.
    CHANNEL_ACCESS_IMPL(false);
    *channelgroup = v.group ? ChannelGroupI::fromMix(v.group) : nullptr;
    return KWAV_OK;
}

KWAV_RESULT Channel::setCallback(KWAV_CHANNEL_CALLBACK callback)
{
    CHANNEL_LOOKUP_IMPL(false);
    // Set at once because stop() hands it to markStopped: a stop right after this call must know
    // of the callback even if the change is still queued.
    ci.mHasCallback.store(callback != nullptr, std::memory_order_relaxed);
    if (!ci.mSetup.isOpen() || !ci.mSetup.keepCallback(ref.generation, callback))
        ref.system->mixer().changes().pushWord(CHANGE_VOICE_CALLBACK, ref.slot, ref.generation, 0.0f,
                                               reinterpret_cast<uintptr_t>(callback));
    return KWAV_OK;
}

KWAV_RESULT Channel::setUserData(void *userdata)
{
    CHANNEL_LOOKUP_IMPL(false);
    // Lives only in this copy; nothing is sent to the mixer.
    ci.mUserData.store(userdata, std::memory_order_relaxed);
    return KWAV_OK;
}

KWAV_RESULT Channel::getUserData(void **userdata)
{
    if (!userdata)
        return KWAV_ERR_BAD_ARGUMENT;
    // Read inside callbacks too, while the mixer may be mixing.
    CHANNEL_LOOKUP_IMPL(true);
    *userdata = ci.mUserData.load(std::memory_order_relaxed);
    return KWAV_OK;
}

KWAV_RESULT Channel::getAudibility(float *audibility)
{
    if (!audibility)
        return KWAV_ERR_BAD_ARGUMENT;
    CHANNEL_LOOKUP_IMPL(false);
    *audibility = ChannelGroupI::audibilityOf(ref);
    return KWAV_OK;
}

KWAV_RESULT Channel::getCurrentSound(Sound **sound)
{
    if (!sound)
        return KWAV_ERR_BAD_ARGUMENT;
    *sound = nullptr;
    // Ended plays are allowed, so an end callback can still ask which sound it was. On a bad
    // handle the output stays null.
    CHANNEL_LOOKUP_IMPL(true);
    *sound = ci.mSound.load(std::memory_order_relaxed);
    return KWAV_OK;
}

KWAV_RESULT Channel::getCurrentDSP(DSP **dsp)
{
    if (!dsp)
        return KWAV_ERR_BAD_ARGUMENT;
    *dsp = nullptr;
    CHANNEL_ACCESS_IMPL(true);
    // Finds the DSP object whose unit the voice plays. The second test keeps a DSP without a unit
    // from matching a voice without one; a channel that plays a sound therefore answers OK with
    // null.
    for (DSPI *d = a.system()->mDSPs; d; d = d->mSysNext)
        if (d->mUnit == v.dsp && v.dsp)
            *dsp = d;
    return KWAV_OK;
}

KWAV_RESULT Channel::getIndex(int *index)
{
    if (!index)
        return KWAV_ERR_BAD_ARGUMENT;
    // The index is the slot, so plays that follow each other in one slot share it; only the handle
    // tells them apart.
    CHANNEL_LOOKUP_IMPL(true);
    *index = static_cast<int>(ref.slot);
    return KWAV_OK;
}

} // namespace KWAV

// ---- C entries ----

extern "C" KWAV_RESULT KWAV_Channel_GetUserData(KWAV_CHANNEL *channel, void **userdata)
{
    // Tested before the call because calling a member function on a null pointer is undefined in
    // C++.
    if (!channel)
        return KWAV_ERR_BAD_ARGUMENT;
    return channel->getUserData(userdata);
}

extern "C" KWAV_RESULT KWAV_Channel_GetCurrentSound(KWAV_CHANNEL *channel, KWAV_SOUND **sound)
{
    // The same guard as in the entry above; the output pointer is left for the method to check.
    if (!channel)
        return KWAV_ERR_BAD_ARGUMENT;
    return channel->getCurrentSound(sound);
}
