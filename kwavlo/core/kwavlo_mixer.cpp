/*
 * Mixes the playing voices, through a tree of groups, into interleaved output blocks. A slot
 * passes from allocVoice to startVoice, plays until endVoice, and stays in the ended state while
 * queued callback events still refer to it; swapEvents hands those events out and eventsDelivered
 * then frees the slot. The generation, renewed at each allocation, is how late changes and events
 * for an earlier play are recognised and ignored. render applies the queued changes first, then
 * mixes, and last publishes each voice's progress and advances the clock.
 */
#include "core/kwavlo_mixer.h"
#include <cstring>
#include "core/kwavlo_pan.h"
#include "core/kwavlo_resample.h"
#include "core/kwavlo_platform.h"

namespace KWAV
{

const VoiceSource kNoVoiceSource{};

namespace
{

// The 3D state of a new play, copied from here: building the default in
// place is a block fill, slower on every play than the copy. Never written;
// not const, so that the compiler copies it rather than rebuilding it.
Voice3D kFresh3D{};

} // namespace

KWAV_RESULT Mixer::init(int rate, int outChannels, uint32_t blockLength, int maxVoices, MixGroup *master)
{
    // Runs before the arguments are checked, so a rejected call also leaves the mixer empty.
    shutdown();
    if (rate <= 0 || outChannels < 1 || outChannels > MIXER_MAX_OUTPUTS || blockLength == 0 || maxVoices < 0)
        return KWAV_ERR_BAD_ARGUMENT;
    mRate = rate;
    mOutChannels = outChannels;
    mBlock = blockLength;
    mMaster = master;
    mClock.store(0, std::memory_order_release);
    speakerFold(outChannels, mFold);

    // At least one element is requested even for zero voices, so a null result can be read as out
    // of memory.
    mVoices = static_cast<Voice *>(KWAVLO_ALLOC(sizeof(Voice) * (maxVoices ? maxVoices : 1), KWAVLO_MEMTYPE_CHANNEL));
    mPublished = static_cast<VoicePublished *>(
        KWAVLO_ALLOC(sizeof(VoicePublished) * (maxVoices ? maxVoices : 1), KWAVLO_MEMTYPE_CHANNEL));
    // Room for a few changes to every voice between two blocks (a one-value
    // change takes one cell, one of several values up to eight); the
    // overflow takes any burst beyond.
    const bool changesOk = mChanges.init((static_cast<uint32_t>(maxVoices) * 2 + 1024) * 4);
    // Rounds the block up to a multiple of 8 floats and adds 16 spare ones: a block of 1001 gives
    // planes 1024 floats apart.
    mPlane = (blockLength + 7) / 8 * 8 + 16;
    // One layer of output planes for each buffered group depth; layer 0 belongs to the master.
    mScratch = static_cast<float *>(
        KWAVLO_ALLOC(sizeof(float) * MIXER_MAX_DEPTH * outChannels * mPlane, KWAVLO_MEMTYPE_DSPBUFFER));
    mGenerator = static_cast<float *>(KWAVLO_ALLOC(sizeof(float) * (blockLength + 1), KWAVLO_MEMTYPE_DSPBUFFER));
    mVoiceBuf = static_cast<float *>(
        KWAVLO_ALLOC(sizeof(float) * MIXER_MAX_INPUTS * blockLength, KWAVLO_MEMTYPE_DSPBUFFER));
    mSpanChannels = outChannels;
    bool busesOk = true;
    for (int b = 0; b < MIXER_REVERB_BUSES; b++)
    {
        mBus[b].input = static_cast<float *>(KWAVLO_ALLOC(sizeof(float) * blockLength, KWAVLO_MEMTYPE_REVERB));
        busesOk = busesOk && mBus[b].input;
        if (mBus[b].input)
            std::memset(mBus[b].input, 0, sizeof(float) * blockLength);
        mBus[b].exists = b == 0; // bus 0 always exists (silent until set)
        mBus[b].fed = mBus[b].active = false;
        defaultReverbProperties(&mBus[b].props, b);
    }
    mExistingBuses.store(1, std::memory_order_release);
    mEvents.capacity = static_cast<uint32_t>(maxVoices) * 4 + 256;
    mEvents.items = static_cast<MixEvent *>(KWAVLO_ALLOC(sizeof(MixEvent) * mEvents.capacity, KWAVLO_MEMTYPE_CHANNEL));
    if (!mVoices || !mPublished || !changesOk || !mScratch || !mGenerator || !mEvents.items || !mVoiceBuf || !busesOk)
    {
        // mMaxVoices is still 0 here, so shutdown frees the arrays without walking voices that
        // were never constructed.
        shutdown();
        return KWAV_ERR_OUT_OF_MEMORY;
    }
    mMaxVoices = maxVoices;
    mFirstFree = 0;
    mFreeVoices = maxVoices;
    for (int i = 0; i < maxVoices; i++)
    {
        new (&mVoices[i]) Voice();
        mVoices[i].slot = static_cast<uint32_t>(i);
        new (&mPublished[i]) VoicePublished();
    }
    return KWAV_OK;
}

void Mixer::shutdown()
{
    // Voices are ended while the published slots, the event list and the groups still exist,
    // because endVoice writes to them.
    for (int i = 0; i < mMaxVoices; i++)
    {
        Voice &v = mVoices[i];
        if (v.state == VOICE_PLAYING)
            endVoice(&v);
        KWAVLO_FREE(v.win);
        v.~Voice();
    }
    KWAVLO_FREE(mVoices);
    if (mPublished)
        for (int i = 0; i < mMaxVoices; i++)
            mPublished[i].~VoicePublished();
    KWAVLO_FREE(mPublished);
    mPublished = nullptr;
    mChanges.release();
    KWAVLO_FREE(mScratch);
    KWAVLO_FREE(mGenerator);
    KWAVLO_FREE(mVoiceBuf);
    mVoiceBuf = nullptr;
    for (int b = 0; b < MIXER_REVERB_BUSES; b++)
    {
        KWAVLO_FREE(mBus[b].input);
        mBus[b].input = nullptr;
        mBus[b].engine.release();
        mBus[b].exists = mBus[b].active = false;
    }
    mExistingBuses.store(0, std::memory_order_release);
    KWAVLO_FREE(mEvents.items);
    mVoices = nullptr;
    mScratch = mGenerator = nullptr;
    mEvents = MixEventList();
    // With the count at 0 a second shutdown walks no voices.
    mMaxVoices = 0;
}

// ---- voices ----

Voice *Mixer::allocVoice(int channelid, int priority)
{
    if (mMaxVoices == 0)
        return nullptr;
    Voice *v = nullptr;
    if (channelid >= 0)
    {
        // A caller that names a slot gets that slot, whatever it is playing; the old play ends
        // without an end event.
        if (channelid >= mMaxVoices)
            return nullptr;
        v = &mVoices[channelid];
        if (v->state == VOICE_PLAYING)
            endVoice(v, false);
    }
    else
    {
        // mFirstFree is where the search begins, and freeVoice moves it back when a lower slot is
        // released. The mFreeVoices test skips the scan when all slots are taken.
        for (int i = mFirstFree; mFreeVoices > 0 && i < mMaxVoices && !v; i++)
            if (mVoices[i].state == VOICE_FREE)
                v = &mVoices[i];
        if (!v)
        {
            // Every slot is busy: steal the least important voice, the
            // quietest among equals; a voice that has ended and only waits
            // for its callbacks goes first.
            Voice *best = nullptr;
            float  bestAud = 0.0f;
            for (int i = 0; i < mMaxVoices; i++)
            {
                Voice &c = mVoices[i];
                if (c.state == VOICE_ENDED)
                {
                    best = &c;
                    break;
                }
                const float aud = audibility(&c);
                // A larger priority number means less important: a voice at 200 is taken before
                // one at 128 however loud it is, and audibility decides only between equal
                // numbers.
                if (!best || c.priority > best->priority || (c.priority == best->priority && aud < bestAud))
                {
                    best = &c;
                    bestAud = aud;
                }
            }
            v = best;
            if (v->state == VOICE_PLAYING)
            {
                KWAVLO_LOG(KWAVLO_LOG_INFO, "Mixer::allocVoice", "channel %u stolen (priority %d for %d)\n",
                           v->slot, v->priority, priority);
                // Recorded before the generation moves on, so that the published state names the
                // play that was lost to stealing.
                v->stolenGeneration = v->generation;
                endVoice(v, false);
            }
        }
    }
    // An ended voice is taken even if its events are undelivered. Freeing it first keeps
    // mFreeVoices right, since startVoice subtracts only for a free slot.
    if (v->state == VOICE_ENDED)
        freeVoice(*v);
    if (static_cast<int>(v->slot) == mFirstFree)
        mFirstFree = static_cast<int>(v->slot) + 1;
    // A counter that wraps to 0 is set to 1, so an allocated play never has generation 0.
    v->generation = (v->generation + 1) ? v->generation + 1 : 1;
    // Events of the former play may still be on their way; their generation no longer matches, so
    // they must not count against this one.
    v->pendingEvents = 0;
    v->priority = priority;
    publishState(*v);
    return v;
}

// Sets up a slot obtained from allocVoice, which must not be playing. With dsp the defaults come
// from the unit, otherwise from src. Later steps depend on earlier ones: the levels need the final
// channel count, and the 3D levels are copied from the 2D ones.
void Mixer::startVoice(Voice *v, const VoiceSource &src, DSPUnit *dsp, MixGroup *group, bool paused)
{
    if (v->state == VOICE_FREE)
        mFreeVoices--;
    v->state = VOICE_PLAYING;
    v->src = src;
    v->dsp = dsp;
    if (dsp)
        dsp->mPlayingVoices++;
    v->osc = OscillatorState();
    // An odd multiplier gives every slot a different seed, so voices playing noise together do not
    // start with the same sequence: slot 0 gets 1, slot 1 gets 2654435762.
    v->osc.noise = v->slot * 2654435761u + 1u;
    v->paused = paused;
    v->muted = false;
    if (dsp)
    {
        v->volume = DSPUnit::loadDefault(&dsp->mDefaultVolume);
        const float frequency = DSPUnit::loadDefault(&dsp->mDefaultFrequency);
        v->frequency = frequency > 0.0f ? frequency : static_cast<float>(mRate);
        v->pan = DSPUnit::loadDefault(&dsp->mDefaultPan);
        v->priority = DSPUnit::loadDefault(&dsp->mDefaultPriority);
        // Overrides the copied source: a unit is played as one channel at the mixer's own rate.
        v->src.channels = 1;
        v->src.rate = mRate;
        v->mode = KWAV_LOOP_OFF | KWAV_2D | KWAV_SOFTWARE;
        v->loopCount = 0;
    }
    else
    {
        v->volume = src.defaultVolume;
        v->frequency = src.defaultFrequency > 0.0f ? src.defaultFrequency : static_cast<float>(src.rate);
        v->pan = src.defaultPan;
        v->priority = src.defaultPriority;
        v->mode = src.mode;
        v->loopCount = src.loopCount;
    }
    // The second test is negated so that NaN enters too and ends up as 0; 1.5 becomes 1.
    if (v->volume < 0.0f || !(v->volume <= 1.0f))
        v->volume = v->volume > 1.0f ? 1.0f : 0.0f;
    // Every voice is software.
    v->mode = (v->mode & ~KWAV_MODE_VOICE_MASK) | KWAV_SOFTWARE;
    v->loopStart = src.loopStart;
    // An end of 0 or beyond the sound means the whole length. With a length of 1000, an end of 0
    // becomes 1000, and a start of 1200 then falls back to 0.
    v->loopEnd = (src.loopEnd == 0 || src.loopEnd > src.length) ? src.length : src.loopEnd;
    if (v->loopStart >= v->loopEnd)
        v->loopStart = 0;
    panToLevels(v->pan, v->src.channels, v->levels);
    for (int i = 0; i < MIXER_MAX_INPUTMIX; i++)
        v->inputMix[i] = 1.0f;
    const uint32_t start = src.startPosition < src.length ? src.startPosition : src.length;
    // pos is fixed point with the frame in the upper 32 bits and the fraction below. For a cursor
    // voice it counts within the decoded window, which begins empty, so it starts at 0.
    v->pos = v->src.cursor ? 0 : static_cast<uint64_t>(start) << 32;
    v->reverse = false;
    v->hasStart = v->hasEnd = false;
    v->startClock = v->endClock = 0;
    v->callback = nullptr;
    v->hasGains = false;
    v->d3 = kFresh3D;
    // The shared template cannot know the mixer's current setting, so it is filled in after the
    // copy.
    v->d3.filterCenter = m3D.filterCenter;
    // Until 3D levels are computed, the voice sits where its 2D pan puts it.
    for (int s = 0; s < MIXER_MAX_OUTPUTS; s++)
        v->d3.levels[s] = v->levels[s];
    // A 3D voice given no rolloff model rolls off logarithmically.
    if ((v->mode & KWAV_3D) && !(v->mode & KWAV_MODE_ROLLOFF_MASK))
        v->mode |= KWAV_3D_LOGROLLOFF;
    v->directGain = 1.0f;
    for (int b = 0; b < MIXER_REVERB_BUSES; b++)
    {
        v->sends[b] = VoiceSend();
        // Each bus has its own bit: 0x10 for bus 0, 0x20 for the next, and so on.
        v->sends[b].flags = 0x10u << b;
    }
    v->sends[0].gain = 1.0f;
    v->filterHz = 0.0f;
    for (int c = 0; c < MIXER_MAX_INPUTS; c++)
        v->filterState[c] = BiquadState();
    v->winLen = 0;
    v->readFrame = start;
    v->readEnded = false;
    // One segment maps window position 0 to the source frame where reading starts.
    v->segCount = 1;
    v->segWin[0] = 0;
    v->segFrame[0] = start;
    if (v->src.cursor)
    {
        // Room for four blocks and 8 more frames: a block of 1024 needs 4104 frames, or 8208
        // floats in stereo. winCap counts floats, so a buffer left by an earlier play is reused
        // whenever it is large enough, even if the channel count differs.
        const uint32_t cap = mBlock * 4 + 8;
        const uint32_t ch = static_cast<uint32_t>(v->src.channels > 0 ? v->src.channels : 1);
        if (!v->win || v->winCap < cap * ch)
        {
            KWAVLO_FREE(v->win);
            v->win = static_cast<float *>(KWAVLO_ALLOC(sizeof(float) * cap * ch, KWAVLO_MEMTYPE_DSPBUFFER));
            v->winCap = v->win ? cap * ch : 0;
        }
    }
    // endVoice has already unlinked the slot from its old group, so clearing the pointer makes
    // setVoiceGroup only link it.
    v->group = nullptr;
    setVoiceGroup(v, group ? group : mMaster);
    publishProgress(*v);
    publishState(*v);
}

// Moves a voice between the groups' doubly linked lists; a null group only unlinks it. New members
// go to the head, and a null groupPrev marks the head, in which case removal has to move the
// group's firstVoice.
void Mixer::setVoiceGroup(Voice *v, MixGroup *group)
{
    if (v->group == group)
        return;
    if (v->group)
    {
        (v->groupPrev ? v->groupPrev->groupNext : v->group->firstVoice) = v->groupNext;
        if (v->groupNext)
            v->groupNext->groupPrev = v->groupPrev;
        v->group->numVoices--;
    }
    v->group = group;
    v->groupPrev = nullptr;
    v->groupNext = nullptr;
    if (group)
    {
        v->groupNext = group->firstVoice;
        if (group->firstVoice)
            group->firstVoice->groupPrev = v;
        group->firstVoice = v;
        group->numVoices++;
    }
}

void Mixer::endVoice(Voice *v, bool raiseEnd)
{
    if (v->state != VOICE_PLAYING)
        return;
    // Must come before the pendingEvents test below: the queued event keeps the slot in the ended
    // state until its callback has been delivered. A voice with no events waiting is freed at
    // once.
    if (raiseEnd)
        queueEvent(*v, KWAV_CHANNEL_CALLBACKTYPE_END, 0);
    if (v->src.cursor)
    {
        v->src.cursor->release();
        v->src.cursor = nullptr;
    }
    if (v->dsp)
        v->dsp->mPlayingVoices--;
    setVoiceGroup(v, nullptr);
    v->state = VOICE_ENDED;
    if (v->pendingEvents == 0)
        freeVoice(*v);
    else
        publishState(*v);
}

void Mixer::freeVoice(Voice &v)
{
    // Tested so that freeing a slot that is already free does not count it twice.
    if (v.state != VOICE_FREE)
        mFreeVoices++;
    v.state = VOICE_FREE;
    v.src = kNoVoiceSource;
    v.dsp = nullptr;
    v.pendingEvents = 0;
    if (static_cast<int>(v.slot) < mFirstFree)
        mFirstFree = static_cast<int>(v.slot);
    publishState(v);
}

void Mixer::publishState(const Voice &v)
{
    VoicePublished &p = mPublished[v.slot];
    p.stolen.store(v.stolenGeneration, std::memory_order_release);
    // Generation and state share one 64-bit word, so a reader can never pair the state of one play
    // with the generation of another. The stolen generation is stored first, which makes it
    // visible to whoever acquires the new word.
    p.word.store((static_cast<uint64_t>(v.generation) << 8) | v.state, std::memory_order_release);
}

void Mixer::publishProgress(const Voice &v)
{
    VoicePublished &p = mPublished[v.slot];
    float g = v.directGain;
    // The published level holds the direct gain and the 3D factors; the voice volume and the group
    // volumes are left out.
    if (v.mode & KWAV_3D)
        g *= v.d3.attenuation * (1.0f - v.d3.directOcclusion) * (1.0f - v.d3.geometryDirect);
    p.mixGain.store(g, std::memory_order_relaxed);
    p.position.store(positionFrames(&v), std::memory_order_release);
}

// ---- changes from host threads ----

void Mixer::applyChanges()
{
    if (mChanges.ready())
        mChanges.drain([this](const Change &c) { applyChange(c); });
}

void Mixer::applyAllChanges()
{
    if (mChanges.ready())
        mChanges.drainAll([this](const Change &c) { applyChange(c); });
}

void Mixer::applyChange(const Change &c)
{
    // Unit and listener changes are handled before any voice lookup, because their slot field
    // holds a parameter or listener index.
    if (c.kind == CHANGE_DSP_PARAMETER)
    {
        c.unit->setParameter(static_cast<int>(c.slot), c.value);
        return;
    }
    if (c.kind == CHANGE_LISTENER)
    {
        Listener   &l = m3D.listeners[c.slot < MIXER_MAX_LISTENERS ? c.slot : 0];
        KWAV_VECTOR *parts[4] = {&l.pos, &l.vel, &l.forward, &l.up};
        // Bit k of the flags selects vector k, and the others keep their value: flags of 5 set the
        // position from values 0 to 2 and the forward vector from values 6 to 8.
        for (int k = 0; k < 4; k++)
            if (c.flags & (1u << k))
                *parts[k] = KWAV_VECTOR{c.values[k * 3], c.values[k * 3 + 1], c.values[k * 3 + 2]};
        return;
    }
    // Relies on the order of the kinds: every group kind must come after all the voice kinds in
    // the enumeration.
    if (c.kind >= CHANGE_GROUP_VOLUME)
    {
        MixGroup *g = c.group;
        switch (c.kind)
        {
        case CHANGE_GROUP_VOLUME: g->volume = c.value; break;
        case CHANGE_GROUP_PITCH: g->pitch = c.value; break;
        case CHANGE_GROUP_PAUSE: g->paused = c.value != 0.0f; break;
        case CHANGE_GROUP_MUTE: g->muted = c.value != 0.0f; break;
        default: break;
        }
        return;
    }
    // A change made for a play that has ended since is dropped.
    Voice *v = voice(c.slot);
    if (!v || v->generation != c.generation || v->state != VOICE_PLAYING)
        return;
    switch (c.kind)
    {
    case CHANGE_VOICE_VOLUME: v->volume = c.value; break;
    case CHANGE_VOICE_FREQUENCY: v->frequency = c.value; break;
    case CHANGE_VOICE_PAN:
        v->pan = c.value;
        panToLevels(v->pan, v->src.channels, v->levels);
        break;
    case CHANGE_VOICE_MUTE: v->muted = c.value != 0.0f; break;
    case CHANGE_VOICE_PAUSE:
    {
        const bool paused = c.value != 0.0f;
        if (v->paused != paused)
            v->hasGains = false; // a paused voice resumes without a ramp
        v->paused = paused;
        break;
    }
    case CHANGE_VOICE_START_DELAY:
        // A clock of 0 removes the delay.
        v->hasStart = c.clock != 0;
        v->startClock = c.clock;
        break;
    case CHANGE_VOICE_END_DELAY:
        v->hasEnd = c.clock != 0;
        v->endClock = c.clock;
        break;
    case CHANGE_VOICE_STOP: endVoice(v); return;
    case CHANGE_VOICE_MODE:
        // The mode bits travel in the clock field of the change.
        v->mode = static_cast<KWAV_MODE>(c.clock);
        publishProgress(*v); // the level and the loop's wrap depend on it
        break;
    case CHANGE_VOICE_PRIORITY: v->priority = static_cast<int>(c.value); break;
    case CHANGE_VOICE_GROUP:
        setVoiceGroup(v, c.group ? c.group : mMaster);
        // Gains kept from the old group would otherwise be the start of a ramp.
        v->hasGains = false;
        break;
    case CHANGE_VOICE_CALLBACK: v->callback = c.callback; break;
    case CHANGE_VOICE_SPEAKER_MIX:
        for (int s = 0; s < MIXER_MAX_OUTPUTS; s++)
            v->levels[s] = c.values[s];
        break;
    case CHANGE_VOICE_SETUP: applySetup(*v, c); break;
    case CHANGE_VOICE_INPUT_MIX:
        // For this kind the flags field carries the number of values; input channels past it keep
        // their mix.
        for (uint32_t i = 0; i < c.flags && i < MIXER_MAX_INPUTMIX; i++)
            v->inputMix[i] = c.values[i];
        break;
    default:
        apply3DChange(*v, c);
        publishProgress(*v); // the 3D attenuation is part of the published level
        break;
    }
}

// Out of line: applyChange, which every queued change goes through, stays
// small enough to inline into the drain.
__attribute__((noinline)) void Mixer::applySetup(Voice &v, const Change &c)
{
    KWAV_CHANNEL_CALLBACK callback;
    // The callback pointer is carried as raw bytes inside the float array, so it is copied out
    // instead of being read through a cast.
    std::memcpy(&callback, &c.values[SETUP_CALLBACK_VALUE], sizeof(callback));
    applySetup(v, c.flags, c.group, c.values, callback);
}

void Mixer::applySetup(Voice &v, uint32_t parts, MixGroup *group, const float *levels, KWAV_CHANNEL_CALLBACK callback)
{
    // The callback is set first and the stop is handled last, so an end event raised by the same
    // setup reaches the new callback.
    if (parts & SETUP_CALLBACK)
        v.callback = callback;
    if (parts & SETUP_GROUP)
    {
        setVoiceGroup(&v, group ? group : mMaster);
        v.hasGains = false;
    }
    if (parts & SETUP_LEVELS)
        std::memcpy(v.levels, levels, sizeof(v.levels));
    if ((parts & SETUP_UNPAUSE) && v.paused)
    {
        v.hasGains = false; // a paused voice resumes without a ramp
        v.paused = false;
    }
    if (parts & SETUP_STOP)
        endVoice(&v);
}

void Mixer::apply3DChange(Voice &v, const Change &c)
{
    Voice3D &d = v.d3;
    switch (c.kind)
    {
    case CHANGE_VOICE_3D_ATTRIBUTES:
        if (c.flags & 1)
            d.pos = KWAV_VECTOR{c.values[0], c.values[1], c.values[2]};
        if (c.flags & 2)
            d.vel = KWAV_VECTOR{c.values[3], c.values[4], c.values[5]};
        break;
    case CHANGE_VOICE_3D_MINMAX:
        d.minDistance = c.values[0];
        d.maxDistance = c.values[1];
        break;
    case CHANGE_VOICE_3D_CONE:
        d.coneInside = c.values[0];
        d.coneOutside = c.values[1];
        d.coneOutsideVolume = c.values[2];
        break;
    case CHANGE_VOICE_3D_CONE_ORIENTATION: d.coneOrientation = KWAV_VECTOR{c.values[0], c.values[1], c.values[2]}; break;
    case CHANGE_VOICE_3D_DOPPLER: d.dopplerLevel = c.value; break;
    case CHANGE_VOICE_3D_SPREAD: d.spread = c.value; break;
    case CHANGE_VOICE_3D_PAN_LEVEL: d.panLevel = c.value; break;
    case CHANGE_VOICE_3D_OCCLUSION:
        d.directOcclusion = c.values[0];
        d.reverbOcclusion = c.values[1];
        break;
    // Returns before the computation below, so an unknown kind leaves the voice as it was.
    default: return;
    }
    // Attenuation and doppler follow at once, as a locked caller reads them.
    if (v.mode & KWAV_3D)
        compute3D(v);
}

bool Mixer::isEffectivelyPaused(const Voice *v) const
{
    if (v->paused)
        return true;
    // A pause anywhere up the chain of parents is enough.
    for (const MixGroup *g = v->group; g; g = g->parent)
        if (g->paused)
            return true;
    return false;
}

float Mixer::audibility(const Voice *v) const
{
    if (v->state != VOICE_PLAYING || v->muted)
        return 0.0f;
    // The product of all gains from the voice up to the root: a volume of 0.5 in a group at 0.5
    // under a master at 0.8 gives 0.2. Pausing is not considered, so a paused voice keeps its rank
    // when allocVoice looks for one to steal.
    float a = v->volume * v->directGain;
    if (v->mode & KWAV_3D)
        a *= v->d3.attenuation * (1.0f - v->d3.directOcclusion) * (1.0f - v->d3.geometryDirect);
    for (const MixGroup *g = v->group; g; g = g->parent)
    {
        if (g->muted)
            return 0.0f;
        a *= g->volume;
    }
    return a;
}

double Mixer::finalFrequency(const Voice *v) const
{
    double f = v->frequency;
    if (v->mode & KWAV_3D)
        f *= v->d3.doppler;
    // Pitches multiply up the tree: 44100 Hz in a group at 1.5 under a master at 1 plays at 66150
    // Hz.
    for (const MixGroup *g = v->group; g; g = g->parent)
        f *= g->pitch;
    return f;
}

uint32_t Mixer::positionFrames(const Voice *v) const
{
    // For a cursor voice pos is relative to the window and has to be mapped back to a source
    // frame; with an empty window the next frame to read is the position.
    if (v->src.cursor)
        return v->winLen ? windowToFrame(*v, static_cast<uint32_t>(v->pos >> 32)) : v->readFrame;
    uint32_t frame = static_cast<uint32_t>(v->pos >> 32);
    // A loop that has passed its end is wrapped by the next block: report
    // where that puts it, not a frame beyond the loop.
    const bool wraps = (v->mode & KWAV_LOOP_NORMAL) && v->loopCount != 0 && v->loopEnd > v->loopStart;
    if (wraps && frame >= v->loopEnd)
    {
        // With a loop from 100 to 500, frame 510 is reported as 110. If one subtraction is not
        // enough, as for frame 150 in a loop from 100 to 110, the loop start is reported.
        frame -= v->loopEnd - v->loopStart;
        if (frame >= v->loopEnd)
            frame = v->loopStart;
    }
    return frame;
}

void Mixer::setPositionFrames(Voice *v, uint32_t frame)
{
    // A generator has no position to set.
    if (v->dsp)
        return;
    if (frame > v->src.length)
        frame = v->src.length;
    if (v->src.cursor)
    {
        v->src.cursor->seek(frame);
        v->readFrame = frame;
        v->readEnded = false;
        // The decoded frames belong to the old position, so the window is emptied and its map
        // restarted at the new frame.
        v->winLen = 0;
        v->pos = 0;
        v->segCount = 1;
        v->segWin[0] = 0;
        v->segFrame[0] = frame;
        publishProgress(*v);
        return;
    }
    v->pos = static_cast<uint64_t>(frame) << 32;
    v->reverse = false;
    publishProgress(*v);
}

// ---- events ----

void Mixer::queueEvent(Voice &v, int type, uint32_t data)
{
    if (!v.callback)
        return;
    // Set ahead of the capacity test, so a full queue raises the flag as well.
    mEventsWaiting.store(true, std::memory_order_relaxed);
    if (mEvents.count == mEvents.capacity)
    {
        // A dropped event is not added to pendingEvents; otherwise the voice would wait for a
        // delivery that never comes.
        mEvents.dropped++;
        return;
    }
    mEvents.items[mEvents.count++] = MixEvent{v.slot, v.generation, type, data, v.callback};
    v.pendingEvents++;
}

void Mixer::swapEvents(MixEventList &other)
{
    // Exchanges the lists with their storage, so no events are copied. The caller's list becomes
    // the new queue and must bring its own buffer: with a capacity of 0 every later event would be
    // dropped.
    MixEventList t = mEvents;
    mEvents = other;
    other = t;
    mEvents.count = 0;
    mEventsWaiting.store(false, std::memory_order_relaxed);
    if (other.dropped)
    {
        KWAVLO_LOG(KWAVLO_LOG_ERROR, "Mixer::swapEvents", "%u channel callbacks dropped (queue full)\n", other.dropped);
        other.dropped = 0;
    }
}

void Mixer::eventsDelivered(const MixEventList &list)
{
    for (uint32_t i = 0; i < list.count; i++)
    {
        const MixEvent &e = list.items[i];
        Voice *v = voice(e.slot);
        // Skips events whose slot has been given to a newer play since they were queued.
        if (!v || v->generation != e.generation || v->pendingEvents == 0)
            continue;
        // The last delivered event releases a slot that endVoice had to leave in the ended state.
        if (--v->pendingEvents == 0 && v->state == VOICE_ENDED)
            freeVoice(*v);
    }
}

void Mixer::syncPoints(Voice &v, uint32_t from, uint32_t to)
{
    if (!v.callback || from >= to)
        return;
    for (uint32_t k = 0; k < v.src.numSyncPoints; k++)
    {
        const uint32_t f = v.src.syncFrames[k];
        // The range excludes its end, so neighbouring spans raise a point once: with spans 0 to
        // 512 and 512 to 1024, a point at 512 belongs to the second.
        if (f >= from && f < to)
            queueEvent(v, KWAV_CHANNEL_CALLBACKTYPE_SYNCPOINT, k);
    }
}

// ---- render ----

void Mixer::render(float *out, uint32_t frames)
{
    // The buffers hold one block, so a longer request is cut to that, and the clock advances by
    // the shortened count.
    if (frames > mBlock)
        frames = mBlock;
    applyChanges();
    float *bufs[MIXER_MAX_OUTPUTS];
    for (int c = 0; c < mOutChannels; c++)
    {
        bufs[c] = mScratch + static_cast<size_t>(c) * mPlane;
        std::memset(bufs[c], 0, frames * sizeof(float));
    }
    for (int b = 0; b < MIXER_REVERB_BUSES; b++)
    {
        ReverbBus &bus = mBus[b];
        // A bus whose engine is silent is left out of the whole block: its input is neither
        // cleared, fed by group taps nor processed.
        bus.active = bus.exists && !bus.engine.silent();
        if (bus.active)
            std::memset(bus.input, 0, sizeof(float) * frames);
        bus.fed = false;
    }
    if (mMaster)
    {
        // The master's volume goes in as the starting gain, so its own effects below work on the
        // signal after its volume. Effects of a buffered child group work before that child's
        // volume.
        mixGroup(mMaster, bufs, frames, mMaster->volume, mMaster->pitch, mMaster->paused, mMaster->muted, 0);
        // The reverb tails enter the master mix before its own effects.
        for (int b = 0; b < MIXER_REVERB_BUSES; b++)
            if (mBus[b].active)
                mBus[b].engine.process(mBus[b].input, bufs[0], bufs[mOutChannels > 1 ? 1 : 0], frames);
        for (DSPUnit *u = mMaster->chainFirst; u; u = u->mChainNext)
            if (u->doesWork())
                u->process(bufs, frames, mOutChannels, mRate);
    }
    if (mOutChannels == 2)
        interleaveStereo(bufs[0], bufs[1], out, frames);
    else
        for (uint32_t i = 0; i < frames; i++)
            for (int c = 0; c < mOutChannels; c++)
                out[i * mOutChannels + c] = bufs[c][i];
    for (int i = 0; i < mMaxVoices; i++)
        if (mVoices[i].state == VOICE_PLAYING)
            publishProgress(mVoices[i]);
    // Advanced last, so during the mix the clock still names the block's first frame.
    mClock.fetch_add(frames, std::memory_order_acq_rel);
}

// Gain, pitch, pause and mute accumulate on the way down the tree and reach renderVoice already
// combined. depth counts the scratch layers in use, not the levels of the tree.
void Mixer::mixGroup(MixGroup *g, float *const *target, uint32_t frames, float gain, double pitch, bool paused,
                     bool muted, int depth)
{
    for (Voice *v = g->firstVoice; v;)
    {
        Voice *next = v->groupNext; // the voice may end and leave the list
        renderVoice(*v, target, frames, gain, pitch, paused, muted);
        v = next;
    }
    for (MixGroup *c = g->firstChild; c; c = c->nextSibling)
    {
        const double cp = pitch * c->pitch;
        const bool   cpaused = paused || c->paused;
        const bool   cmuted = muted || c->muted;
        // The scratch memory has MIXER_MAX_DEPTH layers, so a group that would need one more is
        // mixed straight into its parent's buffers.
        if (!c->needsBuffer() || depth + 1 >= MIXER_MAX_DEPTH)
        {
            // If the group gets a buffer again later, it must start at its current gain and not
            // ramp from an old one.
            c->hasLastOutGain = false;
            mixGroup(c, target, frames, gain * c->volume, cp, cpaused, cmuted, depth);
            continue;
        }
        // A group with effects: its own submix, processed, then added with
        // the gain of the chain above it.
        float *bufs[MIXER_MAX_OUTPUTS];
        for (int o = 0; o < mOutChannels; o++)
        {
            // Siblings share the layer below their parent, which works because each one is added
            // to the target before the next clears it. With two outputs, a child of layer 0 uses
            // planes 2 and 3.
            bufs[o] = mScratch + (static_cast<size_t>(depth + 1) * mOutChannels + o) * mPlane;
            std::memset(bufs[o], 0, frames * sizeof(float));
        }
        // The voices are mixed at full gain because the group's volume is applied when the submix
        // is added.
        mixGroup(c, bufs, frames, 1.0f, cp, cpaused, cmuted, depth + 1);
        for (DSPUnit *u = c->chainFirst; u; u = u->mChainNext)
            if (u->doesWork())
                u->process(bufs, frames, mOutChannels, mRate);
        const float target1 = gain * c->volume;
        if (c->hasTap)
            tapGroup(*c, bufs, frames, target1);
        const float start = c->hasLastOutGain ? c->lastOutGain : target1;
        // Ramps from the last block's gain to avoid a step. From 0.5 to 1 over 4 frames the
        // factors are 0.5, 0.625, 0.75 and 0.875, and the next block starts at 1.
        const float step = (target1 - start) / static_cast<float>(frames);
        for (int o = 0; o < mOutChannels; o++)
            for (uint32_t i = 0; i < frames; i++)
                target[o][i] += bufs[o][i] * (start + step * static_cast<float>(i));
        c->lastOutGain = target1;
        c->hasLastOutGain = true;
    }
}

void Mixer::tapGroup(const MixGroup &g, float *const *bufs, uint32_t frames, float gain)
{
    for (int b = 0; b < MIXER_REVERB_BUSES; b++)
    {
        if (!mBus[b].active || !(g.tapGain[b] > 0.0f))
            continue;
        // The bus input is mono, so the outputs are averaged: a gain of 1 and a tap of 0.5 in
        // stereo add each side at 0.25.
        const float k = gain * g.tapGain[b] / static_cast<float>(mOutChannels);
        for (int o = 0; o < mOutChannels; o++)
            mixScaled(bufs[o], mBus[b].input, k, frames);
        mBus[b].fed = true;
    }
}

// The levels' fold onto the outputs, summed in the same order whether new or
// kept from an earlier block with the same levels (compared bit for bit).
const float *Mixer::foldedLevels(Voice &v, const float *levels) const
{
    // The kept result depends only on the levels and on mFold, which init sets, so it stays valid
    // even when the slot starts another play.
    if (v.hasFolded && std::memcmp(v.foldedFrom, levels, sizeof(v.foldedFrom)) == 0)
        return v.folded;
    std::memcpy(v.foldedFrom, levels, sizeof(v.foldedFrom));
    for (int o = 0; o < mOutChannels; o++)
    {
        float sum = 0.0f;
        for (int s = 0; s < MIXER_MAX_OUTPUTS; s++)
            sum += levels[s] * mFold[s * mOutChannels + o];
        v.folded[o] = sum;
    }
    v.hasFolded = true;
    return v.folded;
}

// Fills m with one row per input channel and one column per output. The gain passed in is
// multiplied by the direct gain, the 3D factors and the channel's input mix; the voice volume is
// not read here.
void Mixer::computeGains(Voice &v, float gain, float *m) const
{
    const int inCh = v.src.channels < 1 ? 1 : (v.src.channels > MIXER_MAX_INPUTS ? MIXER_MAX_INPUTS : v.src.channels);
    gain *= v.directGain;
    float        blend[MIXER_MAX_OUTPUTS];
    const float *levels = v.levels;
    if (v.mode & KWAV_3D)
    {
        const Voice3D &d = v.d3;
        gain *= d.attenuation * (1.0f - d.directOcclusion) * (1.0f - d.geometryDirect);
        if (inCh == 1 && d.panLevel > 0.0f)
        {
            // The 3D pan level blends the 2D levels with the 3D pan.
            for (int s = 0; s < MIXER_MAX_OUTPUTS; s++)
                blend[s] = v.levels[s] + (d.levels[s] - v.levels[s]) * d.panLevel;
            levels = blend;
        }
    }
    if (inCh == 1)
    {
        const float *folded = foldedLevels(v, levels);
        for (int o = 0; o < mOutChannels; o++)
            m[o] = folded[o] * gain * v.inputMix[0];
        return;
    }
    const bool multi3D = (v.mode & KWAV_3D) && v.d3.panLevel > 0.0f;
    for (int c = 0; c < inCh; c++)
    {
        for (int o = 0; o < mOutChannels; o++)
        {
            // In a multichannel source, input channel c feeds only speaker c, at that speaker's
            // level.
            float sum = v.levels[c] * mFold[c * mOutChannels + o];
            if (multi3D)
            {
                // A multichannel 3D source is heard as its mono downmix at
                // its position, blended by the 3D pan level.
                float p = 0.0f;
                for (int s = 0; s < MIXER_MAX_OUTPUTS; s++)
                    p += v.d3.levels[s] * mFold[s * mOutChannels + o];
                // Moves from the 2D gain towards the downmix by the pan level: at 1 each of two
                // channels gets half of the positioned gain, at 0.5 the result lies midway.
                sum += (p / static_cast<float>(inCh) - sum) * v.d3.panLevel;
            }
            m[c * mOutChannels + o] = sum * gain * v.inputMix[c];
        }
    }
}

} // namespace KWAV

namespace KWAV
{

// Sums in 64 bits and limits each result to the largest 32-bit value, so a huge total does not
// wrap to a small one.
void Mixer::memoryBytes(unsigned int *voices, unsigned int *buffers) const
{
    uint64_t v = static_cast<uint64_t>(mMaxVoices) * (sizeof(Voice) + sizeof(VoicePublished)) +
                 mEvents.capacity * sizeof(MixEvent) + mChanges.bytes();
    uint64_t b = mVoices ? (static_cast<uint64_t>(MIXER_MAX_DEPTH) * mOutChannels * mBlock + mBlock + 1) * sizeof(float)
                         : 0;
    // Window buffers stay with their slot after a play ends, so free slots are counted too.
    for (int i = 0; i < mMaxVoices; i++)
        b += static_cast<uint64_t>(mVoices[i].winCap) * sizeof(float);
    *voices = v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned int>(v);
    *buffers = b > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned int>(b);
}

} // namespace KWAV
