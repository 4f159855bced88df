/*
 * Runs a sound system from creation to release: it registers the object, builds mixer, buffers and
 * output in init, plays voices, and takes it all down in close. Blocks go from mixAndWrite through
 * the mixer to the output, driven by the output thread, or by updateImpl when a non-real-time
 * output was requested. Host calls and the mix share state under the mixer lock, which methods
 * ending in Locked expect to be held already. Events from the mix reach host callbacks through
 * updateImpl. Plays need a finished init, and release closes first.
 */
#include "api/kwavlo_systemi.h"
#include "api/kwavlo_reverbi.h"
#include <cmath>
#include <cstring>
#include "api/kwavlo_apiutil.h"
#include "api/kwavlo_channelgroupi.h"
#include "api/kwavlo_channeli.h"
#include "api/kwavlo_dspi.h"
#include "core/kwavlo_platform.h"
#include "kwav_os.h"
#include "output/kwavlo_output.h"

namespace KWAV
{

namespace
{

// Guards who takes a place in SystemI::sRegistry, the live systems a
// handle's system bits index.
std::mutex gRegistryLock;
// System_Create walks the registry up to the handle's limit, so a smaller registry would be
// overrun.
static_assert(static_cast<int>(SystemI::REGISTRY_SIZE) == static_cast<int>(ChannelI::MAX_SYSTEMS), "one registry entry for each system a handle can name");

// Modes without a case of their own count as stereo. The result is used in init when no explicit
// channel count was set.
int channelsOf(KWAV_SPEAKERMODE mode)
{
    switch (mode)
    {
    case KWAV_SPEAKERMODE_MONO: return 1;
    case KWAV_SPEAKERMODE_QUAD: return 4;
    case KWAV_SPEAKERMODE_5POINT1: return 6;
    case KWAV_SPEAKERMODE_7POINT1: return 8;
    default: return 2;
    }
}

// Gives the output thread a plain function to call; the context is the SystemI that initImpl
// passes to start.
KWAV_RESULT mixThunk(void *context, uint32_t frames)
{
    return static_cast<SystemI *>(context)->mixAndWrite(frames);
}

} // namespace

// Static storage starts out null, and null is what marks a place as free.
std::atomic<SystemI *> SystemI::sRegistry[SystemI::REGISTRY_SIZE];

SystemI::SystemI()
{
    std::memset(&mAdvanced, 0, sizeof(mAdvanced));
    // getAdvancedSettings overwrites the caller's whole struct with this one, so the size must be
    // right from the start for the result to be accepted by setAdvancedSettings.
    mAdvanced.cbsize = sizeof(KWAV_ADVANCEDSETTINGS);
    mAdvanced.distanceFilterCenterFreq = 1500.0f;
    mAdvanced.speedOfSound = 340.0f;
    mAdvanced.maxListeners = 4;
    mAdvanced.musicSchedulingDelayMs = 100;
    defaultReverbProperties(&mInstance0, 0);
    defaultReverbProperties(&mAmbient, 0);
    defaultReverbProperties(&mLastBlend, 0);
}

SystemI::~SystemI() {}

KWAV_RESULT System_Create(System **system)
{
    if (!system)
        return KWAV_ERR_BAD_ARGUMENT;
    *system = nullptr;
    SystemI *s = kwavloNew<SystemI>(KWAVLO_MEMTYPE_SYSTEM);
    if (!s)
        return KWAV_ERR_OUT_OF_MEMORY;
    // Held over both the search and the store, so two creations at once cannot take the same
    // place. A place freed by releaseImpl is found again, as the search starts from zero each
    // time.
    std::lock_guard<std::mutex> guard(gRegistryLock);
    for (unsigned int i = 0; i < ChannelI::MAX_SYSTEMS; i++)
    {
        if (!SystemI::sRegistry[i].load())
        {
            // The index is written before the pointer is published with release order, so a thread
            // that finds the system through an acquiring load also sees its index.
            s->mIndex = i;
            SystemI::sRegistry[i].store(s, std::memory_order_release);
            *system = s;
            return KWAV_OK;
        }
    }
    // No place was taken, so the object can be deleted directly without the steps of releaseImpl.
    kwavloDelete(s);
    KWAVLO_LOG(KWAVLO_LOG_ERROR, "System_Create", "too many systems\n");
    return KWAV_ERR_LIMIT_REACHED;
}

// The order matters: close stops the mixing first, then the sound module lets go of the system,
// then the zones go, and the memory is freed last.
KWAV_RESULT SystemI::releaseImpl()
{
    closeImpl();
    soundModuleSystemClose(this);
    {
        MixerLock guard(this);
        // closeImpl leaves reverb zones alone so that they last over a close and a new init; here
        // they have to go with the system.
        releaseZonesLocked(this);
    }
    {
        std::lock_guard<std::mutex> guard(gRegistryLock);
        // The place is cleared before the object is deleted, so the registry does not hold a
        // pointer to freed memory.
        SystemI::sRegistry[mIndex].store(nullptr, std::memory_order_release);
    }
    kwavloDelete(this);
    return KWAV_OK;
}

KWAV_RESULT SystemI::setOutputImpl(KWAV_OUTPUTTYPE output)
{
    if (mInitialised)
        return KWAV_ERR_NOT_ALLOWED;
    if (output < KWAV_OUTPUTTYPE_AUTODETECT || output >= KWAV_OUTPUTTYPE_MAX)
        return KWAV_ERR_BAD_ARGUMENT;
    mOutputType = output;
    return KWAV_OK;
}

// Needs a mixer that has been initialised, because the output's channel count comes from it.
// Leaves mOutput set on success and null when open fails.
KWAV_RESULT SystemI::openOutput(KWAV_OUTPUTTYPE type, void *extradriverdata)
{
    OutputFormat f;
    f.rate = mRate;
    f.channels = mMixer.outChannels();
    f.blockFrames = mBufferLength;
    f.numBlocks = mNumBuffers;
    // The host's driver data is read as a C string here. Autodetect drops it again, since it
    // cannot know which output the string was meant for.
    f.target = static_cast<const char *>(extradriverdata);
    if (type == KWAV_OUTPUTTYPE_AUTODETECT)
    {
        // A device when one opens, else silence at the pace of the clock.
        f.target = nullptr;
        mOutput = createAlsaOutput();
        if (mOutput && mOutput->open(f) == KWAV_OK)
        {
            // mOutputType keeps the autodetect request, so a later init looks for a device again.
            mActiveOutput = KWAV_OUTPUTTYPE_ALSA;
            return KWAV_OK;
        }
        destroyOutput(mOutput);
        KWAVLO_LOG(KWAVLO_LOG_INFO, "SystemI::openOutput", "no audio device, no sound\n");
        type = KWAV_OUTPUTTYPE_NOSOUND;
    }
    // The real-time and non-real-time variants share one output object. They differ in
    // mNonRealTime, which decides whether a thread or updateImpl calls for blocks.
    switch (type)
    {
    case KWAV_OUTPUTTYPE_NOSOUND:
    case KWAV_OUTPUTTYPE_NOSOUND_NRT: mOutput = createNoSoundOutput(); break;
    case KWAV_OUTPUTTYPE_WAVWRITER:
    case KWAV_OUTPUTTYPE_WAVWRITER_NRT: mOutput = createWavOutput(); break;
    case KWAV_OUTPUTTYPE_MEMORY_NRT: mOutput = createMemoryOutput(); break;
    case KWAV_OUTPUTTYPE_ALSA: mOutput = createAlsaOutput(); break;
    default: return KWAV_ERR_BAD_ARGUMENT;
    }
    if (!mOutput)
        return KWAV_ERR_OUT_OF_MEMORY;
    KWAV_RESULT r = mOutput->open(f);
    if (r != KWAV_OK)
    {
        destroyOutput(mOutput);
        // Cleared so that the closeImpl call of a failed init does not close and destroy this
        // output again.
        mOutput = nullptr;
        return r;
    }
    mActiveOutput = type;
    return KWAV_OK;
}

// Builds in order of need: master group, mixer, buffers, output, and the thread last. Once the
// master exists, a failure goes through closeImpl, so a partly built system is taken down by the
// same code as a whole one.
KWAV_RESULT SystemI::initImpl(int maxchannels, KWAV_INITFLAGS flags, void *extradriverdata)
{
    if (mInitialised)
        return KWAV_ERR_NOT_ALLOWED;
    if (maxchannels < 0 || maxchannels > ChannelI::MAX_SLOTS)
        return KWAV_ERR_BAD_ARGUMENT;
    // An explicit count wins over the speaker mode: a count of 2 with the 5.1 mode gives 2, while
    // 0 with the same mode gives 6.
    const int outCh = mNumOutputChannels ? mNumOutputChannels : channelsOf(mSpeakerMode);
    ChannelGroupI *master = nullptr;
    KWAV_RESULT    r = ChannelGroupI::create(this, "master", true, &master);
    if (r != KWAV_OK)
        return r;
    mMaster = master;
    // The result is not tested until the allocations are done, which gives the mixer and the
    // buffers a common failure path.
    r = mMixer.init(mRate, outCh, mBufferLength, maxchannels, master);
    mMixer.setRampFrames(mAdvanced.rampLength);
    mMixer.settings3D().speedOfSound = mAdvanced.speedOfSound > 0.0f ? mAdvanced.speedOfSound : 340.0f;
    mMixer.settings3D().rightHanded = (flags & KWAVLO_INIT_3D_RIGHTHANDED) != 0;
    if (mAdvanced.distanceFilterCenterFreq > 0.0f)
        mMixer.settings3D().filterCenter = mAdvanced.distanceFilterCenterFreq;
    // Zero channels is a legal request. Asking for at least one entry keeps an empty allocation
    // from coming back null and being taken for a lack of memory.
    mOcclusionCalls = static_cast<OcclusionCall *>(
        KWAVLO_ALLOC(sizeof(OcclusionCall) * (maxchannels ? maxchannels : 1), KWAVLO_MEMTYPE_CHANNEL));
    // Room for one block: 1024 frames with 6 channels need 6144 floats. A mix of more than
    // mBufferLength frames would not fit.
    mBlock = static_cast<float *>(KWAVLO_ALLOC(sizeof(float) * mBufferLength * outCh, KWAVLO_MEMTYPE_SYSTEM));
    mChannelIs = static_cast<ChannelI *>(
        KWAVLO_ALLOC(sizeof(ChannelI) * (maxchannels ? maxchannels : 1), KWAVLO_MEMTYPE_CHANNEL));
    // Leaves four events for each channel plus a reserve of 256, so 32 channels give 384.
    const uint32_t eventCapacity = static_cast<uint32_t>(maxchannels) * 4 + 256;
    mDelivery.items = static_cast<MixEvent *>(KWAVLO_ALLOC(sizeof(MixEvent) * eventCapacity, KWAVLO_MEMTYPE_CHANNEL));
    mDelivery.capacity = eventCapacity;
    if (r == KWAV_OK && (!mBlock || !mChannelIs || !mDelivery.items || !mOcclusionCalls))
        r = KWAV_ERR_OUT_OF_MEMORY;
    if (r == KWAV_OK)
    {
        for (int i = 0; i < maxchannels; i++)
        {
            // The array is raw memory, so each object is constructed in place. Its slot equals its
            // index, which is what lets playLocked index mChannelIs by a voice's slot.
            new (&mChannelIs[i]) ChannelI();
            mChannelIs[i].mSystem = this;
            mChannelIs[i].mSlot = static_cast<uint32_t>(i);
        }
        // Judged by the requested type, so an autodetect that ends in silence still gets a thread
        // to pace it.
        mNonRealTime = mOutputType == KWAV_OUTPUTTYPE_NOSOUND_NRT || mOutputType == KWAV_OUTPUTTYPE_WAVWRITER_NRT ||
                       mOutputType == KWAV_OUTPUTTYPE_MEMORY_NRT;
        r = openOutput(mOutputType, extradriverdata);
    }
    if (r != KWAV_OK)
    {
        KWAVLO_LOG(KWAVLO_LOG_ERROR, "System::init", "init failed (%d)\n", r);
        mInitialised = true; // lets close free what was built
        closeImpl();
        return r;
    }
    mInitFlags = flags;
    mFileSettings.system = this;
    mFileSettings.hasMainThread = KWAV_OS_Thread_GetCurrentID(&mFileSettings.mainThreadId) == KWAV_OK;
    mLastMixMs.store(0);
    mInitialised = true;
    // The thread may ask for a block as soon as it starts, so this comes after the output, the
    // buffers and the flags are in place.
    if (!mNonRealTime)
    {
        mThread = kwavloNew<OutputThread>(KWAVLO_MEMTYPE_SYSTEM);
        if (!mThread)
        {
            closeImpl();
            return KWAV_ERR_OUT_OF_MEMORY;
        }
        if (mThread->start(mOutput, mixThunk, this, mBufferLength, mRate, this) != KWAV_OK)
        {
            KWAVLO_LOG(KWAVLO_LOG_ERROR, "System::init", "cannot start the mixer thread\n");
            closeImpl();
            return KWAV_ERR_OUTPUT_INIT;
        }
    }
    return KWAV_OK;
}

// Returns early when nothing is open, which makes a repeated close harmless. The rate, buffer and
// speaker settings stay, so init can be called again without setting them anew.
KWAV_RESULT SystemI::closeImpl()
{
    if (!mInitialised)
        return KWAV_OK;
    if (mThread)
    {
        // Stopped before the mixer lock is taken: mixAndWrite needs that lock to finish its block,
        // and waiting for the thread while holding it could hang.
        mThread->stop();
        kwavloDelete(mThread);
        mThread = nullptr;
    }
    {
        MixerLock guard(this);
        mMixer.applyAllChanges(); // none may name a group after it is gone
        // No end callbacks: nothing delivers them after close.
        for (int i = 0; i < mMixer.maxVoices(); i++)
            mMixer.endVoice(mMixer.voice(static_cast<uint32_t>(i)), false);
        mMaster = nullptr; // groups now go without moving anything to the master
        // The loop counts on destroyLocked to unlink the group, which moves the head on; a group
        // left in the list would keep it running forever.
        while (mGroups)
            mGroups->destroyLocked();
        while (mDSPs)
            mDSPs->destroyLocked();
        // Spare oscillators are kept on a list of their own. They are freed after the DSP loop
        // because mInitialised is still true during it, so keepSpareOscillatorLocked would still
        // accept more.
        freeSpareOscillatorsLocked();
        mMixer.shutdown();
    }
    if (mOutput)
    {
        mOutput->close();
        destroyOutput(mOutput);
        mOutput = nullptr;
    }
    KWAVLO_FREE(mBlock);
    KWAVLO_FREE(mChannelIs);
    KWAVLO_FREE(mDelivery.items);
    KWAVLO_FREE(mOcclusionCalls);
    mOcclusionCalls = nullptr;
    // Zones outlive close (the host releases them); the instances start anew.
    mBlending = false;
    mAmbientSet = false;
    defaultReverbProperties(&mInstance0, 0);
    defaultReverbProperties(&mAmbient, 0);
    std::memset(&mLastBlend, 0xff, sizeof(mLastBlend));
    mBlock = nullptr;
    mChannelIs = nullptr;
    mSetupSlot = -1;
    // The items were freed above; a fresh list forgets the old pointer and capacity.
    mDelivery = MixEventList();
    mInitialised = false;
    mNonRealTime = false;
    return KWAV_OK;
}

// Mixes one block under the lock and writes it after letting go, so a slow output does not hold up
// API calls that wait for the mixer.
KWAV_RESULT SystemI::mixAndWrite(unsigned int frames)
{
    {
        // The mix takes what is queued without waiting for anyone (a change
        // half pushed waits for the next block).
        std::lock_guard<std::mutex> guard(mMixerLock);
        if (!mOutput || !mBlock)
            return KWAV_ERR_NOT_INITIALISED;
        mMixer.applyChanges(); // the listener the zones blend for, too
        // A paused play's kept unpause or stop, as the queue would bring it.
        if (mSetupSlot >= 0)
        {
            // A true result from applyForMix means nothing is left to bring over, and the slot
            // need not be looked at again. Otherwise it is tried again at the next block.
            ChannelSetup &setup = mChannelIs[mSetupSlot].mSetup;
            if (!setup.isOpen() || setup.applyForMix(mMixer, static_cast<uint32_t>(mSetupSlot)))
                mSetupSlot = -1;
        }
        // Runs after the queued changes and before the render, so the block is mixed with the
        // reverb for the listener's newest position. A blend under way goes on even when no zones
        // are left.
        if (mZones || mBlending)
            updateReverbZonesLocked();
        mMixer.render(mBlock, frames);
        mLastMixMs.store(kwavloTimeMs(), std::memory_order_release);
    }
    // Only this thread touches the block buffer, so the write needs no lock.
    return mOutput->write(mBlock, frames);
}

// Without a thread, each call mixes exactly one block: 480 frames at 48000 Hz move the sound on by
// 10 ms however much time has passed. Events come last, so an end reached in that block is
// reported by the same call, and a mix error is returned after they are delivered.
KWAV_RESULT SystemI::updateImpl()
{
    if (!mInitialised)
        return KWAV_OK;
    soundModuleSystemUpdate(this);
    KWAV_RESULT r = KWAV_OK;
    if (mInitFlags & KWAVLO_INIT_OCCLUSION_CALLBACK)
        raiseOcclusionCallbacks();
    if (mNonRealTime)
        r = mixAndWrite(mBufferLength);
    deliverEvents();
    return r;
}

void SystemI::deliverEvents()
{
    // The real-time mixer holds its lock for a whole block: with nothing
    // queued, the frame's update does not wait for it. An event queued
    // after this look is taken by the next update, as one queued after the
    // swap would be.
    if (!mMixer.eventsWaiting())
        return;
    {
        MixerLock guard(this);
        mMixer.swapEvents(mDelivery);
    }
    if (mDelivery.count == 0)
        return;
    // Callbacks run without the lock, so they may call back into the library.
    for (uint32_t i = 0; i < mDelivery.count; i++)
    {
        const MixEvent &e = mDelivery.items[i];
        // The slot may already belong to a new play, so the handle is built from the saved
        // generation and names the play that the event is about.
        Voice           probe;
        probe.slot = e.slot;
        probe.generation = e.generation;
        Channel *handle = ChannelI::handleOf(this, &probe);
        // The event's number travels inside the pointer argument; the callback has to read it as a
        // value and not follow it.
        if (e.callback)
            e.callback(handle, static_cast<KWAV_CHANNEL_CALLBACKTYPE>(e.type),
                       reinterpret_cast<void *>(static_cast<uintptr_t>(e.data)), nullptr);
    }
    MixerLock guard(this);
    if (mMixer.maxVoices() > 0)
        mMixer.eventsDelivered(mDelivery);
    // Empties the list so that the same events are not delivered again after the next swap.
    mDelivery.count = 0;
}

// Takes either a sound or a DSP, and the DSP wins if both are set. The caller's channel is null on
// every failure past the first check.
KWAV_RESULT SystemI::playImpl(KWAV_CHANNELINDEX channelid, Sound *sound, DSP *dsp, bool paused, Channel **channel)
{
    if (!channel || (!sound && !dsp))
        return KWAV_ERR_BAD_ARGUMENT;
    *channel = nullptr;
    if (!mInitialised)
        return KWAV_ERR_NOT_INITIALISED;
    // KWAV_CHANNEL_REUSE is the lowest id accepted. Ids from 0 up name a voice, and playLocked
    // turns negative ones into a free choice.
    if (channelid < KWAV_CHANNEL_REUSE || channelid >= mMixer.maxVoices())
        return KWAV_ERR_BAD_ARGUMENT;
    MixerLock guard(this);
    if (dsp)
    {
        DSPI *d = DSPI::fromPublic(dsp);
        d->reachMixer();
        return playLocked(channelid, kNoVoiceSource, d->mUnit, paused, channel);
    }
    VoiceSource src = kNoVoiceSource;
    KWAV_RESULT r = soundModuleGetVoiceSource(sound, &src);
    if (r != KWAV_OK)
        return r;
    // Kept with the voice so that stopChannelsOfSoundLocked can find the plays of this sound.
    src.sound = sound;
    return playLocked(channelid, src, nullptr, paused, channel);
}

// Takes over the cursor in the source. It is released here when the arguments are bad and by
// playLocked when the play fails, so the caller must not release it again.
KWAV_RESULT SystemI::playSource(KWAV_CHANNELINDEX channelid, const VoiceSource &source, bool paused,
                                Channel **channel)
{
    if (!channel || !mInitialised || channelid < KWAV_CHANNEL_REUSE || channelid >= mMixer.maxVoices())
    {
        if (source.cursor)
            source.cursor->release();
        if (channel)
            *channel = nullptr;
        return !channel ? KWAV_ERR_BAD_ARGUMENT : (!mInitialised ? KWAV_ERR_NOT_INITIALISED : KWAV_ERR_BAD_ARGUMENT);
    }
    MixerLock guard(this);
    return playLocked(channelid, source, nullptr, paused, channel);
}

// Needs the mixer lock. Checks the source, gets a voice, starts it and makes the handle; each
// failure before the start gives back the source's cursor if it has one.
KWAV_RESULT SystemI::playLocked(KWAV_CHANNELINDEX channelid, const VoiceSource &src, DSPUnit *unit, bool paused,
                                Channel **channel)
{
    *channel = nullptr;
    int priority = 128;
    if (!unit)
    {
        const bool memoryOk = src.data && (src.type == VOICE_SAMPLE_PCM16 || src.type == VOICE_SAMPLE_FLOAT);
        // A source needs a sane format and one of two ways to supply samples: memory in PCM16 or
        // float, or a cursor. Compressed or missing data without a cursor is refused.
        if (src.channels < 1 || src.channels > MIXER_MAX_INPUTS || src.rate <= 0 || (!memoryOk && !src.cursor))
        {
            if (src.cursor)
                src.cursor->release();
            KWAVLO_LOG(KWAVLO_LOG_ERROR, "System::playSound", "the sound cannot be played\n");
            return KWAV_ERR_SOUND_UNUSABLE;
        }
        priority = src.defaultPriority;
    }
    else
    {
        // Just units that produce sound by themselves can be played on a channel; one that needs
        // input is refused.
        if (!unit->isGenerator())
            return KWAV_ERR_BAD_ARGUMENT;
        priority = DSPUnit::loadDefault(&unit->mDefaultPriority);
    }
    Voice *v = mMixer.allocVoice(channelid >= 0 ? channelid : -1, priority);
    if (!v)
    {
        if (src.cursor)
            src.cursor->release();
        return KWAV_ERR_LIMIT_REACHED;
    }
    mMixer.startVoice(v, src, unit, mMaster, paused);
    // Follows startVoice because it takes its values from the voice as started. Anything the
    // slot's previous play left in the object is replaced.
    mChannelIs[v->slot].resetFrom(*v);
    // Only the newest paused play keeps its setup: the one before gets
    // what it kept now.
    if (mSetupSlot >= 0)
        applySetupLocked(true);
    // Comes after the older setup was applied, since mSetupSlot can name one slot. With a paused
    // play in slot 3 and a new one in slot 5, slot 3 is settled first and then 5 is recorded.
    if (paused)
    {
        mChannelIs[v->slot].mSetup.open(v->generation);
        mSetupSlot = static_cast<int>(v->slot);
    }
    *channel = ChannelI::handleOf(this, v);
    return KWAV_OK;
}

// Needs the mixer lock and a slot that is not negative, as it is used as an index at once. While
// applyLocked returns false, the slot stays recorded for a later try.
void SystemI::applySetupLocked(bool close)
{
    const uint32_t slot = static_cast<uint32_t>(mSetupSlot);
    // Only a play started under this lock opens a setup: once closed (its
    // first queued change sent it), it stays closed and is looked at no more.
    if (!mChannelIs[slot].mSetup.isOpen() || mChannelIs[slot].mSetup.applyLocked(mMixer, slot, close))
        mSetupSlot = -1;
}

// The caller holds the mixer lock; stopChannelsOfSound is the variant for callers that do not.
void SystemI::stopChannelsOfSoundLocked(Sound *sound)
{
    for (int i = 0; i < mMixer.maxVoices(); i++)
    {
        Voice *v = mMixer.voice(static_cast<uint32_t>(i));
        if (v->state == VOICE_PLAYING && v->src.sound == sound)
            mMixer.endVoice(v);
    }
}

void SystemI::stopChannelsOfSound(Sound *sound)
{
    MixerLock guard(this);
    stopChannelsOfSoundLocked(sound);
}

void SystemI::stopChannelsOfDSPLocked(DSP *dsp)
{
    DSPUnit *unit = DSPI::fromPublic(dsp)->mUnit;
    // Stops early once the unit has no playing voices left, which relies on endVoice lowering the
    // count. A DSP that is not playing costs no search at all.
    for (int i = 0; i < mMixer.maxVoices() && unit->mPlayingVoices; i++)
    {
        Voice *v = mMixer.voice(static_cast<uint32_t>(i));
        if (v->state == VOICE_PLAYING && v->dsp == unit)
            mMixer.endVoice(v);
    }
}

KWAV_RESULT SystemI::createSoundInternal(const char *name_or_data, KWAV_MODE mode, unsigned int streamBufferSize,
                                         KWAV_TIMEUNIT bufferUnit, KWAV_CREATESOUNDEXINFO *exinfo, File **fileSlot,
                                         bool firstLoad, Sound **sound)
{
    return soundModuleCreate(this, name_or_data, mode, streamBufferSize, bufferUnit, exinfo, fileSlot, firstLoad,
                             sound);
}

// The group is made first and the lock taken just to hang it under the master, so every group
// created here starts as a child of the master. That is also why init has to come first.
KWAV_RESULT SystemI::createChannelGroupInternal(const char *name, ChannelGroup **group, bool ownHead, bool visible)
{
    (void)visible;
    if (!group)
        return KWAV_ERR_BAD_ARGUMENT;
    *group = nullptr;
    if (!mInitialised)
        return KWAV_ERR_NOT_INITIALISED;
    ChannelGroupI *g = nullptr;
    KWAV_RESULT    r = ChannelGroupI::create(this, name, ownHead, &g);
    if (r == KWAV_OK)
    {
        MixerLock guard(this);
        mMaster->attachChild(g);
        *group = g;
    }
    return r;
}

KWAV_RESULT SystemI::getMemoryOutput(const float **samples, uint64_t *frames, int *channels)
{
    if (!samples || !frames)
        return KWAV_ERR_BAD_ARGUMENT;
    // Both tests are needed: closeImpl leaves mActiveOutput at its last value, so after a close it
    // may still name the memory output when mOutput is null.
    if (!mOutput || mActiveOutput != KWAV_OUTPUTTYPE_MEMORY_NRT)
        return KWAV_ERR_NOT_ALLOWED;
    mOutput->memory(samples, frames);
    if (channels)
        *channels = mMixer.outChannels();
    return KWAV_OK;
}

KWAV_RESULT SystemI::clearMemoryOutput()
{
    if (!mOutput || mActiveOutput != KWAV_OUTPUTTYPE_MEMORY_NRT)
        return KWAV_ERR_NOT_ALLOWED;
    mOutput->clearMemory();
    return KWAV_OK;
}

// Returns null when there is no spare, and the caller then has to make a new one. The link is
// cleared because linkDSP uses the same field for the list of live DSPs.
DSPI *SystemI::takeSpareOscillatorLocked()
{
    DSPI *d = mSpareOscillators;
    if (!d)
        return nullptr;
    mSpareOscillators = d->mSysNext;
    mSpareOscillatorCount--;
    d->mSysNext = nullptr;
    return d;
}

// A false result leaves the object with the caller, who still has to free it. On true it belongs
// to the spare list. The unit must really be an OscillatorUnit, and the object must be out of the
// live list, since its link field is reused.
bool SystemI::keepSpareOscillatorLocked(DSPI *d)
{
    if (!mInitialised || mSpareOscillatorCount >= MAX_SPARE_OSCILLATORS)
        return false;
    // As a new unit: parameters, defaults, flags, user data and state.
    OscillatorUnit *unit = static_cast<OscillatorUnit *>(d->mUnit);
    // Destroying and constructing in the same memory resets every field without an allocation. The
    // unit pointer is held in a local because rebuilding the DSPI wipes its members, and they are
    // set again below.
    unit->~OscillatorUnit();
    new (unit) OscillatorUnit();
    d->~DSPI();
    new (d) DSPI();
    d->mSystem = this;
    d->mUnit = unit;
    d->mSpareable = true;
    d->mSysNext = mSpareOscillators;
    mSpareOscillators = d;
    mSpareOscillatorCount++;
    return true;
}

void SystemI::freeSpareOscillatorsLocked()
{
    while (DSPI *d = takeSpareOscillatorLocked())
    {
        // The unit and its DSPI are separate allocations, so both are deleted, the unit first
        // while the DSPI still points to it.
        kwavloDelete(d->mUnit);
        kwavloDelete(d);
    }
}

// New groups go in at the head, which takes the same time for any number of groups. A null
// mSysPrev marks the head.
void SystemI::linkGroup(ChannelGroupI *g)
{
    g->mSysPrev = nullptr;
    g->mSysNext = mGroups;
    if (mGroups)
        mGroups->mSysPrev = g;
    mGroups = g;
}

// Without a predecessor the list head itself is moved on. The group must be linked: calling this
// twice for one group would find both links null and set mGroups to null, losing the rest of the
// list.
void SystemI::unlinkGroup(ChannelGroupI *g)
{
    (g->mSysPrev ? g->mSysPrev->mSysNext : mGroups) = g->mSysNext;
    if (g->mSysNext)
        g->mSysNext->mSysPrev = g->mSysPrev;
    g->mSysNext = g->mSysPrev = nullptr;
}

// Puts the DSP at the head, by the same scheme as the groups, so closeImpl takes the newest one
// down first.
void SystemI::linkDSP(DSPI *d)
{
    d->mSysPrev = nullptr;
    d->mSysNext = mDSPs;
    if (mDSPs)
        mDSPs->mSysPrev = d;
    mDSPs = d;
}

// Has to run before keepSpareOscillatorLocked reuses mSysNext. As with groups, a DSP that is not
// in the list would overwrite the head.
void SystemI::unlinkDSP(DSPI *d)
{
    (d->mSysPrev ? d->mSysPrev->mSysNext : mDSPs) = d->mSysNext;
    if (d->mSysNext)
        d->mSysNext->mSysPrev = d->mSysPrev;
    d->mSysNext = d->mSysPrev = nullptr;
}

} // namespace KWAV
