// kwavlo, the low-level audio library: the C++ interface.
//
// Every method returns a KWAV_RESULT; a null output pointer answers 37.
// Channel pointers are handles: each play hands out a new value, and a call on
// a channel that is gone answers 36 (11 when its voice was stolen). Callbacks
// are raised on the host thread, inside System::update.
#ifndef KWAV_HPP
#define KWAV_HPP
/* The library's interface: exported although the libraries are built
 * with hidden visibility. */
#pragma GCC visibility push(default)

#include "kwav.h"
#include "kwav_fileio.h"

namespace KWAV
{

class System;
class Sound;
class Channel;
class ChannelGroup;
class DSP;
class Reverb;
class MemoryTracker;

KWAV_RESULT System_Create(System **system);

class System
{
public:
    KWAV_RESULT release();

    // Before init.
    KWAV_RESULT setOutput(KWAV_OUTPUTTYPE output);
    KWAV_RESULT getOutput(KWAV_OUTPUTTYPE *output);
    KWAV_RESULT setSoftwareFormat(int samplerate, int numoutputchannels = 0, int maxinputchannels = 0,
                                  KWAV_DSP_RESAMPLER resamplemethod = KWAV_DSP_RESAMPLER_LINEAR);
    KWAV_RESULT getSoftwareFormat(int *samplerate, int *numoutputchannels = nullptr,
                                  int *maxinputchannels = nullptr,
                                  KWAV_DSP_RESAMPLER *resamplemethod = nullptr);
    KWAV_RESULT setDSPBufferSize(unsigned int bufferlength, int numbuffers);
    KWAV_RESULT getDSPBufferSize(unsigned int *bufferlength, int *numbuffers);
    KWAV_RESULT setSpeakerMode(KWAV_SPEAKERMODE mode);
    KWAV_RESULT getSpeakerMode(KWAV_SPEAKERMODE *mode);
    KWAV_RESULT setSpeakerConfig(const KWAV_SPEAKERCONFIG *config);
    KWAV_RESULT getSpeakerConfig(KWAV_SPEAKERCONFIG *config);
    KWAV_RESULT setAdvancedSettings(const KWAV_ADVANCEDSETTINGS *settings);
    KWAV_RESULT getAdvancedSettings(KWAV_ADVANCEDSETTINGS *settings);
    // Host file callbacks (all null: files come from the disk) and the block
    // size of buffered reads (0 reads unbuffered); the rider callbacks watch
    // every read and may each be null.
    KWAV_RESULT setFileSystem(KWAV_FILE_OPENCALLBACK useropen, KWAV_FILE_CLOSECALLBACK userclose,
                              KWAV_FILE_READCALLBACK userread, KWAV_FILE_SEEKCALLBACK userseek,
                              KWAV_FILE_ASYNCREADCALLBACK userasyncread,
                              KWAV_FILE_ASYNCCANCELCALLBACK userasynccancel, int blockalign);
    KWAV_RESULT attachFileSystem(KWAV_FILE_RIDEROPENCALLBACK useropen, KWAV_FILE_RIDERCLOSECALLBACK userclose,
                                 KWAV_FILE_RIDERREADCALLBACK userread, KWAV_FILE_RIDERSEEKCALLBACK userseek);
    KWAV_RESULT setStreamBufferSize(unsigned int size, KWAV_TIMEUNIT unit);
    KWAV_RESULT getStreamBufferSize(unsigned int *size, KWAV_TIMEUNIT *unit);

    // Life cycle. The WAV writers take the file name (const char *) as extra
    // driver data. A second init answers 80.
    KWAV_RESULT init(int maxchannels, KWAV_INITFLAGS flags, void *extradriverdata);
    KWAV_RESULT close();
    // Non-real-time outputs: mixes exactly one DSP buffer. Always: delivers the
    // queued channel callbacks. Before init it does nothing and answers 0.
    KWAV_RESULT update();

    // Queries.
    KWAV_RESULT getDSPClock(unsigned int *hi, unsigned int *lo);
    KWAV_RESULT getHardwareChannels(int *num); // always 0: every voice is software
    KWAV_RESULT getChannelsPlaying(int *channels);
    KWAV_RESULT getNumPlugins(KWAV_PLUGINTYPE type, int *num);
    KWAV_RESULT getPluginHandle(KWAV_PLUGINTYPE type, int index, unsigned int *handle);
    KWAV_RESULT getPluginInfo(unsigned int handle, KWAV_PLUGINTYPE *type, char *name, int namelen,
                              unsigned int *version);

    // 3D: up to four listeners; a 3D channel is heard from the nearest one.
    // Null vectors leave a value unchanged (set) or are not asked (get).
    KWAV_RESULT set3DNumListeners(int numlisteners);
    KWAV_RESULT get3DNumListeners(int *numlisteners);
    KWAV_RESULT set3DListenerAttributes(int listener, const KWAV_VECTOR *pos, const KWAV_VECTOR *vel,
                                        const KWAV_VECTOR *forward, const KWAV_VECTOR *up);
    KWAV_RESULT get3DListenerAttributes(int listener, KWAV_VECTOR *pos, KWAV_VECTOR *vel, KWAV_VECTOR *forward,
                                        KWAV_VECTOR *up);
    KWAV_RESULT set3DSettings(float dopplerscale, float distancefactor, float rolloffscale);
    KWAV_RESULT get3DSettings(float *dopplerscale, float *distancefactor, float *rolloffscale);
    // There is no geometry: both occlusions are 0.
    KWAV_RESULT getGeometryOcclusion(const KWAV_VECTOR *listener, const KWAV_VECTOR *source, float *direct,
                                     float *reverb);

    // Reverb instances 0..3, chosen by the record's instance field. An
    // instance never set answers 71 (instance 0 always exists, silent by
    // default). The ambient properties apply outside every 3D zone.
    KWAV_RESULT setReverbProperties(const KWAV_REVERB_PROPERTIES *prop);
    KWAV_RESULT getReverbProperties(KWAV_REVERB_PROPERTIES *prop);
    KWAV_RESULT setReverbAmbientProperties(KWAV_REVERB_PROPERTIES *prop);
    KWAV_RESULT getReverbAmbientProperties(KWAV_REVERB_PROPERTIES *prop);
    KWAV_RESULT createReverb(Reverb **reverb);

    // Objects.
    KWAV_RESULT createSound(const char *name_or_data, KWAV_MODE mode, KWAV_CREATESOUNDEXINFO *exinfo,
                            Sound **sound);
    KWAV_RESULT createStream(const char *name_or_data, KWAV_MODE mode, KWAV_CREATESOUNDEXINFO *exinfo,
                             Sound **sound);
    KWAV_RESULT createDSPByType(KWAV_DSP_TYPE type, DSP **dsp);
    // A new unit of a plug-in of the table (built-in units included).
    KWAV_RESULT createDSPByPlugin(unsigned int handle, DSP **dsp);
    // Adds a unit to the plug-in table: from a shared object that exports
    // KWAVLO_GetDSPDescription (23 no such file, 25 not a plug-in, 19 a bad
    // description), or from a description (copied). Handles stay valid.
    KWAV_RESULT loadPlugin(const char *filename, unsigned int *handle, unsigned int priority = 0);
    KWAV_RESULT registerDSP(const KWAV_DSP_DESCRIPTION *description, unsigned int *handle);
    KWAV_RESULT createChannelGroup(const char *name, ChannelGroup **channelgroup);
    KWAV_RESULT getMasterChannelGroup(ChannelGroup **channelgroup);
    KWAV_RESULT playSound(KWAV_CHANNELINDEX channelid, Sound *sound, bool paused, Channel **channel);
    KWAV_RESULT playDSP(KWAV_CHANNELINDEX channelid, DSP *dsp, bool paused, Channel **channel);
    KWAV_RESULT getChannel(int channelid, Channel **channel);

    KWAV_RESULT setUserData(void *userdata);
    KWAV_RESULT getUserData(void **userdata);
    // Bytes of the system, its outputs, channels, groups and units (sounds
    // count themselves) under the given memory bits; details is the
    // 48-counter record.
    KWAV_RESULT getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits, unsigned int *memoryused,
                              unsigned int *memoryused_details);

protected:
    System() {}
    ~System() {}
};

class Channel
{
public:
    KWAV_RESULT getSystemObject(System **system);
    KWAV_RESULT stop();
    KWAV_RESULT isPlaying(bool *isplaying);          // paused and delayed channels are playing
    KWAV_RESULT setPaused(bool paused);              // the channel's own flag
    KWAV_RESULT getPaused(bool *paused);
    KWAV_RESULT setMute(bool mute);
    KWAV_RESULT getMute(bool *mute);
    KWAV_RESULT setMode(KWAV_MODE mode);             // changes only the bit groups given
    KWAV_RESULT getMode(KWAV_MODE *mode);
    KWAV_RESULT setVolume(float volume);             // linear, clamped to 0..1
    KWAV_RESULT getVolume(float *volume);
    KWAV_RESULT setFrequency(float frequency);       // Hz of the source
    KWAV_RESULT getFrequency(float *frequency);
    KWAV_RESULT setPan(float pan);                   // -1..1, constant power
    KWAV_RESULT getPan(float *pan);
    // Literal gains in the slot order of KWAV_SPEAKER.
    KWAV_RESULT setSpeakerMix(float frontleft, float frontright, float center, float lfe, float backleft,
                              float backright, float sideleft, float sideright);
    KWAV_RESULT getSpeakerMix(float *frontleft, float *frontright, float *center, float *lfe, float *backleft,
                              float *backright, float *sideleft, float *sideright);
    KWAV_RESULT setInputChannelMix(float *levels, int numlevels);
    KWAV_RESULT getInputChannelMix(float *levels, int numlevels);
    KWAV_RESULT setPosition(unsigned int position, KWAV_TIMEUNIT unit);
    KWAV_RESULT getPosition(unsigned int *position, KWAV_TIMEUNIT unit);
    KWAV_RESULT setDelay(KWAV_DELAYTYPE type, unsigned int hi, unsigned int lo);
    KWAV_RESULT getDelay(KWAV_DELAYTYPE type, unsigned int *hi, unsigned int *lo);
    KWAV_RESULT setLoopCount(int loopcount);         // further passes; -1 endless
    KWAV_RESULT getLoopCount(int *loopcount);
    KWAV_RESULT setLoopPoints(unsigned int loopstart, unsigned int loopend, KWAV_TIMEUNIT unit);
    KWAV_RESULT getLoopPoints(unsigned int *loopstart, unsigned int *loopend, KWAV_TIMEUNIT unit);
    KWAV_RESULT setPriority(int priority);           // 0 most important, 256 least
    KWAV_RESULT getPriority(int *priority);
    KWAV_RESULT setChannelGroup(ChannelGroup *channelgroup);
    KWAV_RESULT getChannelGroup(ChannelGroup **channelgroup);
    KWAV_RESULT setCallback(KWAV_CHANNEL_CALLBACK callback);
    KWAV_RESULT setUserData(void *userdata);
    KWAV_RESULT getUserData(void **userdata);
    KWAV_RESULT getAudibility(float *audibility);
    KWAV_RESULT getCurrentSound(Sound **sound);
    KWAV_RESULT getCurrentDSP(DSP **dsp);
    KWAV_RESULT getIndex(int *index);

    // 3D (heard when the mode has KWAV_3D).
    KWAV_RESULT set3DAttributes(const KWAV_VECTOR *pos, const KWAV_VECTOR *vel);
    KWAV_RESULT get3DAttributes(KWAV_VECTOR *pos, KWAV_VECTOR *vel);
    KWAV_RESULT set3DMinMaxDistance(float mindistance, float maxdistance);
    KWAV_RESULT get3DMinMaxDistance(float *mindistance, float *maxdistance);
    KWAV_RESULT set3DConeSettings(float insideconeangle, float outsideconeangle, float outsidevolume);
    KWAV_RESULT get3DConeSettings(float *insideconeangle, float *outsideconeangle, float *outsidevolume);
    KWAV_RESULT set3DConeOrientation(KWAV_VECTOR *orientation);
    KWAV_RESULT get3DConeOrientation(KWAV_VECTOR *orientation);
    KWAV_RESULT set3DDopplerLevel(float level);           // 0..5
    KWAV_RESULT get3DDopplerLevel(float *level);
    // custom false: a low-pass that closes with distance towards the centre
    // frequency; custom true: the given level (0 no filter .. 1 the centre).
    KWAV_RESULT set3DDistanceFilter(bool custom, float customlevel, float centerfreq);
    KWAV_RESULT get3DDistanceFilter(bool *custom, float *customlevel, float *centerfreq);
    KWAV_RESULT set3DSpread(float angle);                 // degrees 0..360
    KWAV_RESULT get3DSpread(float *angle);
    KWAV_RESULT set3DPanLevel(float level);               // 0 the 2D levels .. 1 the 3D pan
    KWAV_RESULT get3DPanLevel(float *level);
    KWAV_RESULT set3DOcclusion(float directocclusion, float reverbocclusion);
    KWAV_RESULT get3DOcclusion(float *directocclusion, float *reverbocclusion);
    // Reverb sends, one record per instance bit (0x10 << i); 71 for an
    // instance that was never set.
    KWAV_RESULT setReverbProperties(const KWAV_REVERB_CHANNELPROPERTIES *prop);
    KWAV_RESULT getReverbProperties(KWAV_REVERB_CHANNELPROPERTIES *prop);

private:
    Channel() = delete; // handles are never objects
};

class ChannelGroup
{
public:
    KWAV_RESULT release();       // children and channels move to the master group
    KWAV_RESULT getSystemObject(System **system);
    KWAV_RESULT setVolume(float volume);
    KWAV_RESULT getVolume(float *volume);   // exactly the group's own last value
    KWAV_RESULT setPitch(float pitch);
    KWAV_RESULT getPitch(float *pitch);
    KWAV_RESULT setPaused(bool paused);
    KWAV_RESULT getPaused(bool *paused);
    KWAV_RESULT setMute(bool mute);
    KWAV_RESULT getMute(bool *mute);
    KWAV_RESULT stop();
    KWAV_RESULT addGroup(ChannelGroup *group); // re-parents; idempotent
    KWAV_RESULT getNumGroups(int *numgroups);
    KWAV_RESULT getGroup(int index, ChannelGroup **group);
    KWAV_RESULT getParentGroup(ChannelGroup **group);
    KWAV_RESULT getDSPHead(DSP **dsp);
    KWAV_RESULT addDSP(DSP *dsp);               // first added processes first
    // Speaker levels for every channel now below the group.
    KWAV_RESULT overrideSpeakerMix(float frontleft, float frontright, float center, float lfe, float backleft,
                                   float backright, float sideleft, float sideright);
    // Occlusion and reverb sends for every channel now below the group.
    KWAV_RESULT set3DOcclusion(float directocclusion, float reverbocclusion);
    KWAV_RESULT overrideReverbProperties(const KWAV_REVERB_CHANNELPROPERTIES *prop);
    KWAV_RESULT getNumChannels(int *numchannels);
    KWAV_RESULT getChannel(int index, Channel **channel);
    KWAV_RESULT getName(char *name, int namelen);
    KWAV_RESULT setUserData(void *userdata);
    KWAV_RESULT getUserData(void **userdata);
    KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);

protected:
    ChannelGroup() {}
    ~ChannelGroup() {}
};

class DSP
{
public:
    KWAV_RESULT release();       // leaves its chain first
    KWAV_RESULT getSystemObject(System **system);
    KWAV_RESULT getType(KWAV_DSP_TYPE *type);
    KWAV_RESULT getNumParameters(int *numparams);
    KWAV_RESULT setParameter(int index, float value);
    KWAV_RESULT getParameter(int index, float *value, char *valuestr, int valuestrlen);
    KWAV_RESULT getParameterInfo(int index, char *name, char *label, char *description, int descriptionlen,
                                 float *min, float *max);
    KWAV_RESULT setDefaults(float frequency, float volume, float pan, int priority);
    KWAV_RESULT getDefaults(float *frequency, float *volume, float *pan, int *priority);
    KWAV_RESULT setActive(bool active);   // inactive and bypassed units pass the signal through
    KWAV_RESULT getActive(bool *active);
    KWAV_RESULT setBypass(bool bypass);
    KWAV_RESULT getBypass(bool *bypass);
    KWAV_RESULT disconnectFrom(DSP *target);
    KWAV_RESULT disconnectAll(bool inputs, bool outputs);
    KWAV_RESULT reset();
    KWAV_RESULT setUserData(void *userdata);
    KWAV_RESULT getUserData(void **userdata);
    KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);

protected:
    DSP() {}
    ~DSP() {}
};

// A 3D reverb zone: full strength inside the minimum distance, fading to
// nothing at the maximum; zones blend by distance from listener 0 into
// reverb instance 0, with the ambient properties filling the rest.
class Reverb
{
public:
    KWAV_RESULT release();
    KWAV_RESULT set3DAttributes(const KWAV_VECTOR *position, float mindistance, float maxdistance);
    KWAV_RESULT get3DAttributes(KWAV_VECTOR *position, float *mindistance, float *maxdistance);
    KWAV_RESULT setProperties(const KWAV_REVERB_PROPERTIES *properties);
    KWAV_RESULT getProperties(KWAV_REVERB_PROPERTIES *properties);
    KWAV_RESULT setActive(bool active);
    KWAV_RESULT getActive(bool *active);
    KWAV_RESULT setUserData(void *userdata);
    KWAV_RESULT getUserData(void **userdata);
    KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);

protected:
    Reverb() {}
    ~Reverb() {}
};

// --- sounds ---
// A sound: a user PCM sound, a KWB bank (its subsounds are sounds too) or a
// stream of a bank. Subsounds belong to their parent: releasing the parent
// releases them; releasing a sound stops the channels that play it.
class Sound
{
public:
    KWAV_RESULT release();
    KWAV_RESULT getSystemObject(System **system);
    KWAV_RESULT getName(char *name, int namelen);
    KWAV_RESULT getFormat(KWAV_SOUND_TYPE *type, KWAV_SOUND_FORMAT *format, int *channels, int *bits);
    KWAV_RESULT getLength(unsigned int *length, KWAV_TIMEUNIT lengthtype);   // ms, PCM frames or PCM bytes
    KWAV_RESULT setDefaults(float frequency, float volume, float pan, int priority);
    KWAV_RESULT getDefaults(float *frequency, float *volume, float *pan, int *priority);
    KWAV_RESULT setMode(KWAV_MODE mode);   // changes only the bit groups given; creation bits are ignored
    KWAV_RESULT getMode(KWAV_MODE *mode);
    KWAV_RESULT setLoopCount(int loopcount); // further passes; -1 endless
    KWAV_RESULT getLoopCount(int *loopcount);
    KWAV_RESULT setLoopPoints(unsigned int loopstart, unsigned int loopend, KWAV_TIMEUNIT unit); // end exclusive
    KWAV_RESULT getLoopPoints(unsigned int *loopstart, unsigned int *loopend, KWAV_TIMEUNIT unit);
    KWAV_RESULT getNumSubSounds(int *numsubsounds);  // a bank's full count, also with an inclusion list
    // Null for an entry that is not loaded. On a stream, re-primes the stream at
    // that subsound unless it is primed there and not played since.
    KWAV_RESULT getSubSound(int index, Sound **subsound);
    // Puts a subsound into entry `index` (null empties it without freeing it).
    KWAV_RESULT setSubSound(int index, Sound *subsound);
    KWAV_RESULT getSubSoundParent(Sound **parent);
    KWAV_RESULT getOpenState(KWAV_OPENSTATE *openstate, unsigned int *percentbuffered, bool *starving);
    KWAV_RESULT getNumSyncPoints(int *numsyncpoints);
    KWAV_RESULT getSyncPoint(int index, KWAV_SYNCPOINT **point);
    KWAV_RESULT getSyncPointInfo(KWAV_SYNCPOINT *point, char *name, int namelen, unsigned int *offset,
                                 KWAV_TIMEUNIT offsettype);
    // Direct access to the PCM data of a sound held in memory, in its own
    // sample format (16-bit or float; the IMA ADPCM blocks of a sound kept
    // compressed). The data is one block, so ptr2 is null.
    KWAV_RESULT lock(unsigned int offset, unsigned int length, void **ptr1, void **ptr2, unsigned int *len1,
                     unsigned int *len2);
    KWAV_RESULT unlock(void *ptr1, void *ptr2, unsigned int len1, unsigned int len2);
    KWAV_RESULT setUserData(void *userdata);
    KWAV_RESULT getUserData(void **userdata);
    // Bytes of the sound (subsounds and stream buffers included) under the
    // given low-level memory bits; details is the 48-counter record.
    KWAV_RESULT getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits, unsigned int *memoryused,
                              unsigned int *memoryused_details);
    KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);

protected:
    Sound() {}
    ~Sound() {}
};

// Worker threads 0..4, shared by the process and created on demand. A thread
// runs its registered callbacks after every wake-up and also periodically.
class AsyncThread
{
public:
    static KWAV_RESULT getAsyncThread(int number, AsyncThread **thread);
    KWAV_RESULT addCallback(KWAV_ASYNCTHREAD_CALLBACK callback);
    // Returns when the callback is not running and will not be called again.
    KWAV_RESULT removeCallback(KWAV_ASYNCTHREAD_CALLBACK callback);
    KWAV_RESULT wakeupThread();
    KWAV_RESULT getNumber(int *number);

protected:
    AsyncThread() {}
    ~AsyncThread() {}
};
// --- end sounds ---

} // namespace KWAV

#pragma GCC visibility pop
#endif
