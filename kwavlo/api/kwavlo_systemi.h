// SystemI: the internal side of System. It owns the mixer, the output and the
// settings, and gives the other modules of the library (sounds, streams, the
// event system's internal entries) what they need from the system.
#ifndef KWAVLO_SYSTEMI_H
#define KWAVLO_SYSTEMI_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include "kwav.hpp"
#include "api/kwavlo_plugins.h"
#include "kwav_file_settings.h"
#include "core/kwavlo_mixer.h"

namespace KWAV
{

class Output;
class OutputThread;
class ChannelGroupI;
class ChannelI;
class DSPI;
class SoundI;
class File;

class SystemI : public System
{
public:
    static SystemI *fromPublic(System *system) { return static_cast<SystemI *>(system); }
    // The system a channel handle names (null when none); inline, as every
    // channel call starts with it.
    enum { REGISTRY_SIZE = 16 };
    static SystemI *fromIndex(unsigned int index)
    {
        return index < REGISTRY_SIZE ? sRegistry[index].load(std::memory_order_acquire) : nullptr;
    }
    static std::atomic<SystemI *> sRegistry[REGISTRY_SIZE];

    // ---- for the sound module ----
    // The one mixer lock: the mixer holds it for each block; every change of
    // what a voice reads takes it, except the parameter changes that go
    // through the mixer's change queue. Taking it applies the queued changes
    // first (waiting for another host thread's change half pushed ahead of
    // them), so the holder sees them all. Not re-entrant.
    // The setup the last play started paused keeps on the host side is
    // written into its voice here too (the mixer's own blocks do not need it).
    void lockMixer()
    {
        mMixerLock.lock();
        mMixer.applyAllChanges();
        if (mSetupSlot >= 0)
            applySetupLocked(false);
    }
    void unlockMixer() { mMixerLock.unlock(); }
    // The lock only when it is free (the mixer is between blocks).
    bool tryLockMixer()
    {
        if (!mMixerLock.try_lock())
            return false;
        mMixer.applyAllChanges();
        if (mSetupSlot >= 0)
            applySetupLocked(false);
        return true;
    }
    // True for the *_NRT outputs: update mixes, so streams refill synchronously.
    bool isNonRealTime() const { return mNonRealTime; }
    bool isInitialised() const { return mInitialised; }
    // The flags given to init (KWAVLO_INIT_*).
    KWAV_INITFLAGS initFlags() const { return mInitFlags; }
    // Stops every channel whose current sound is `sound` (exact pointer).
    // Takes the mixer lock itself: call it without holding the lock.
    void stopChannelsOfSound(Sound *sound);
    void stopChannelsOfSoundLocked(Sound *sound);
    // What the file classes read of the system: host and rider callbacks,
    // block size, main thread. The record stays at this address for the
    // system's life.
    const FileSettings *fileSettings() const { return &mFileSettings; }
    FileSettings        mFileSettings;
    // One slot for the sound module's per-system state.
    void *mSoundState = nullptr;

    // ---- internal entries of the event system ----
    KWAV_RESULT createSoundInternal(const char *name_or_data, KWAV_MODE mode, unsigned int streamBufferSize,
                                    KWAV_TIMEUNIT bufferUnit, KWAV_CREATESOUNDEXINFO *exinfo, File **fileSlot,
                                    bool firstLoad, Sound **sound);
    // A lighter group: no head unit of its own when ownHead is false, and not
    // listed among the master group's children for the host when hidden.
    KWAV_RESULT createChannelGroupInternal(const char *name, ChannelGroup **group, bool ownHead, bool visible);
    // The millisecond-clock value at which the DSP clock last advanced; 0
    // before the first mix.
    unsigned int getLastMixTimeMs() const { return mLastMixMs.load(std::memory_order_acquire); }
    uint64_t     getDSPClock64() const { return mMixer.clock(); }

    // Adds the system's own bytes (output, voices, groups below the master,
    // units) to the tracker, once per tracking pass.
    KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker);
    KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);
    bool        mTracked = false;
    const FileSettings *getFileSettings() const { return &mFileSettings; }

    // ---- for tests: what the memory output rendered (interleaved floats) ----
    KWAV_RESULT getMemoryOutput(const float **samples, uint64_t *frames, int *channels);
    KWAV_RESULT clearMemoryOutput();

    // ---- used by the API objects ----
    Mixer         &mixer() { return mMixer; }
    unsigned int   index() const { return mIndex; }
    ChannelGroupI *master() { return mMaster; }
    int            outputRate() const { return mRate; }
    // Mixes one block and hands it to the output; the output thread calls it.
    KWAV_RESULT    mixAndWrite(unsigned int frames);

    KWAV_RESULT releaseImpl();
    KWAV_RESULT setOutputImpl(KWAV_OUTPUTTYPE output);
    KWAV_RESULT initImpl(int maxchannels, KWAV_INITFLAGS flags, void *extradriverdata);
    KWAV_RESULT closeImpl();
    KWAV_RESULT updateImpl();
    KWAV_RESULT playImpl(KWAV_CHANNELINDEX channelid, Sound *sound, DSP *dsp, bool paused, Channel **channel);
    // Plays a source described directly (a cursor in it is owned by the
    // channel from here on, also on failure). playSound ends here; tests use
    // it to play data of their own.
    KWAV_RESULT playSource(KWAV_CHANNELINDEX channelid, const VoiceSource &source, bool paused, Channel **channel);

    SystemI();
    ~SystemI();

    // Settings and state; internal, read by the API objects.
    KWAV_RESULT openOutput(KWAV_OUTPUTTYPE type, void *extradriverdata);
    KWAV_RESULT playLocked(KWAV_CHANNELINDEX channelid, const VoiceSource &src, DSPUnit *unit, bool paused,
                           Channel **channel);
    void        deliverEvents();

    std::mutex mMixerLock;
    Mixer      mMixer;
    // The slot whose play keeps its setup on the host side (-1: none); the
    // mixer lock guards it.
    int        mSetupSlot = -1;
    void       applySetupLocked(bool close);
    Output       *mOutput = nullptr;
    OutputThread *mThread = nullptr;
    ChannelGroupI *mMaster = nullptr;
    unsigned int  mIndex = 0;
    bool          mInitialised = false;
    bool          mNonRealTime = false;
    KWAV_OUTPUTTYPE mOutputType = KWAV_OUTPUTTYPE_AUTODETECT;
    KWAV_OUTPUTTYPE mActiveOutput = KWAV_OUTPUTTYPE_AUTODETECT;
    int           mRate = 48000;
    int           mNumOutputChannels = 0; // 0 = from the speaker mode
    int           mMaxInputChannels = 8;
    KWAV_DSP_RESAMPLER mResampler = KWAV_DSP_RESAMPLER_LINEAR;
    unsigned int  mBufferLength = 1024;
    int           mNumBuffers = 4;
    KWAV_SPEAKERMODE mSpeakerMode = KWAV_SPEAKERMODE_STEREO;
    KWAV_ADVANCEDSETTINGS mAdvanced;
    unsigned int  mStreamBufferSize = 16384;
    KWAV_TIMEUNIT mStreamBufferUnit = KWAV_TIMEUNIT_RAWBYTES;
    KWAV_INITFLAGS mInitFlags = 0;
    void         *mUserData = nullptr;
    PluginTable   mPlugins;
    std::atomic<unsigned int> mLastMixMs{0};
    float        *mBlock = nullptr;   // interleaved block handed to the output
    MixEventList  mDelivery;       // events taken from the mixer, delivered unlocked

public:
    // Every group and unit the system made (freed by close), and the
    // internal objects of the channel slots.
    ChannelGroupI *mGroups = nullptr;
    DSPI          *mDSPs = nullptr;
    ChannelI      *mChannelIs = nullptr;
    void linkGroup(ChannelGroupI *g);
    void unlinkGroup(ChannelGroupI *g);
    void linkDSP(DSPI *d);
    void unlinkDSP(DSPI *d);
    void stopChannelsOfDSPLocked(DSP *dsp);
    // Oscillator units released by the host, kept for the next oscillator
    // the system creates (an event makes one for every play): reset on
    // reuse, counted among the system's units, freed by close.
    enum { MAX_SPARE_OSCILLATORS = 32 };
    DSPI    *mSpareOscillators = nullptr;
    uint32_t mSpareOscillatorCount = 0;
    DSPI    *takeSpareOscillatorLocked();
    bool     keepSpareOscillatorLocked(DSPI *d);
    void     freeSpareOscillatorsLocked();

    // Reverb: the properties set for instance 0, the ambient ones, and the
    // 3D zones that blend into instance 0.
    class ReverbI         *mZones = nullptr;
    KWAV_REVERB_PROPERTIES mInstance0;
    KWAV_REVERB_PROPERTIES mAmbient;
    bool                   mAmbientSet = false;
    KWAV_REVERB_PROPERTIES mLastBlend;
    bool                   mBlending = false;
    // Before each mix, with the mixer lock held: instance 0 from the zones.
    void updateReverbZonesLocked();
    // The occlusion callback (type 3) of every 3D channel that has a
    // callback, with writable occlusion values; in update, without the lock.
    void raiseOcclusionCallbacks();
    struct OcclusionCall
    {
        uint32_t              slot;
        uint32_t              generation;
        KWAV_CHANNEL_CALLBACK callback;
        float                 direct;
        float                 reverb;
    };
    OcclusionCall *mOcclusionCalls = nullptr;
};

} // namespace KWAV

#endif
