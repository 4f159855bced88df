// The public System methods: argument checks and settings; the work is in
// SystemI.
#include <cmath>
#include <cstring>
#include "api/kwavlo_apiutil.h"
#include "api/kwavlo_channelgroupi.h"
#include "api/kwavlo_channeli.h"
#include "api/kwavlo_dspi.h"
#include "api/kwavlo_plugins.h"
#include "api/kwavlo_systemi.h"
#include "core/kwavlo_platform.h"

namespace KWAV
{

namespace
{

// Each public method turns its object into the SystemI behind it here, before it touches any
// state.
SystemI *self(System *s) { return SystemI::fromPublic(s); }

} // namespace

// Ends in the deletion of the object itself, so the pointer must not be used once this returns.
KWAV_RESULT System::release() { return self(this)->releaseImpl(); }
KWAV_RESULT System::setOutput(KWAV_OUTPUTTYPE output) { return self(this)->setOutputImpl(output); }

// Before init this gives the type that was asked for, afterwards the one that was opened. An
// autodetect request therefore reads back as ALSA or as no sound once init has run.
KWAV_RESULT System::getOutput(KWAV_OUTPUTTYPE *output)
{
    if (!output)
        return KWAV_ERR_BAD_ARGUMENT;
    SystemI *s = self(this);
    *output = s->mInitialised ? s->mActiveOutput : s->mOutputType;
    return KWAV_OK;
}

// Takes effect at the next init, which reads these fields to size the mixer and its block buffer.
// That is why a running system refuses the call.
KWAV_RESULT System::setSoftwareFormat(int samplerate, int numoutputchannels, int maxinputchannels,
                                      KWAV_DSP_RESAMPLER resamplemethod)
{
    SystemI *s = self(this);
    if (s->mInitialised)
        return KWAV_ERR_NOT_ALLOWED;
    // Both ends of each range are allowed, so 8000 and 192000 pass. Zero output channels is a
    // valid request too: initImpl then derives the count from the speaker mode.
    if (samplerate < 8000 || samplerate > 192000 || numoutputchannels < 0 || numoutputchannels > MIXER_MAX_OUTPUTS ||
        maxinputchannels < 0 || maxinputchannels > MIXER_MAX_INPUTS ||
        (resamplemethod != KWAV_DSP_RESAMPLER_LINEAR && resamplemethod != KWAV_DSP_RESAMPLER_CUBIC))
        return KWAV_ERR_BAD_ARGUMENT;
    // The cubic method is a known value, so it passes the argument check and gets its own error.
    // Nothing has been stored at this point, and the old format stays whole.
    if (resamplemethod != KWAV_DSP_RESAMPLER_LINEAR)
        return KWAV_ERR_NOT_SUPPORTED; // linear interpolation only, for now
    s->mRate = samplerate;
    s->mNumOutputChannels = numoutputchannels;
    // Zero means the largest count the mixer takes, and the replacement is what gets stored, so
    // getSoftwareFormat gives back MIXER_MAX_INPUTS rather than zero.
    s->mMaxInputChannels = maxinputchannels ? maxinputchannels : MIXER_MAX_INPUTS;
    s->mResampler = resamplemethod;
    return KWAV_OK;
}

KWAV_RESULT System::getSoftwareFormat(int *samplerate, int *numoutputchannels, int *maxinputchannels,
                                      KWAV_DSP_RESAMPLER *resamplemethod)
{
    SystemI *s = self(this);
    if (samplerate)
        *samplerate = s->mRate;
    // With a stored count of 0 and the 5.1 speaker mode, this gives 0 before init and 6 after it,
    // since initImpl hands the mixer the derived count.
    if (numoutputchannels)
        *numoutputchannels = s->mInitialised ? s->mMixer.outChannels() : s->mNumOutputChannels;
    if (maxinputchannels)
        *maxinputchannels = s->mMaxInputChannels;
    if (resamplemethod)
        *resamplemethod = s->mResampler;
    return KWAV_OK;
}

KWAV_RESULT System::setDSPBufferSize(unsigned int bufferlength, int numbuffers)
{
    SystemI *s = self(this);
    if (s->mInitialised)
        return KWAV_ERR_NOT_ALLOWED;
    // Two is the smallest number of blocks and 16 frames the smallest block; both fields are
    // checked before either is written, so a refused call changes nothing.
    if (bufferlength < 16 || bufferlength > 65536 || numbuffers < 2 || numbuffers > 64)
        return KWAV_ERR_BAD_ARGUMENT;
    s->mBufferLength = bufferlength;
    s->mNumBuffers = numbuffers;
    return KWAV_OK;
}

KWAV_RESULT System::getDSPBufferSize(unsigned int *bufferlength, int *numbuffers)
{
    SystemI *s = self(this);
    if (bufferlength)
        *bufferlength = s->mBufferLength;
    if (numbuffers)
        *numbuffers = s->mNumBuffers;
    return KWAV_OK;
}

// The mode decides the channel count just when the stored output channel count is zero. With an
// explicit count of 2, choosing the 7.1 mode still opens two channels.
KWAV_RESULT System::setSpeakerMode(KWAV_SPEAKERMODE mode)
{
    SystemI *s = self(this);
    if (s->mInitialised)
        return KWAV_ERR_NOT_ALLOWED;
    // The value 4 is refused by itself, in addition to the range test, and setSpeakerConfig keeps
    // the same rule. A new check on modes has to go into both.
    if (mode < KWAV_SPEAKERMODE_RAW || mode >= KWAV_SPEAKERMODE_MAX || mode == 4)
        return KWAV_ERR_BAD_ARGUMENT;
    s->mSpeakerMode = mode;
    return KWAV_OK;
}

KWAV_RESULT System::getSpeakerMode(KWAV_SPEAKERMODE *mode)
{
    if (!mode)
        return KWAV_ERR_BAD_ARGUMENT;
    *mode = self(this)->mSpeakerMode;
    return KWAV_OK;
}

// Sets the mode and the channel count in one call, with both checked first so that a bad count
// cannot leave a new mode behind.
KWAV_RESULT System::setSpeakerConfig(const KWAV_SPEAKERCONFIG *config)
{
    if (!config)
        return KWAV_ERR_BAD_ARGUMENT;
    SystemI *s = self(this);
    if (s->mInitialised)
        return KWAV_ERR_NOT_ALLOWED;
    if (config->mode < KWAV_SPEAKERMODE_RAW || config->mode >= KWAV_SPEAKERMODE_MAX || config->mode == 4 ||
        config->numoutputchannels < 0 || config->numoutputchannels > MIXER_MAX_OUTPUTS)
        return KWAV_ERR_BAD_ARGUMENT;
    s->mSpeakerMode = config->mode;
    // Shares its field with setSoftwareFormat, so the later of the two calls wins. A zero here
    // hands the choice back to the speaker mode.
    s->mNumOutputChannels = config->numoutputchannels;
    return KWAV_OK;
}

KWAV_RESULT System::getSpeakerConfig(KWAV_SPEAKERCONFIG *config)
{
    if (!config)
        return KWAV_ERR_BAD_ARGUMENT;
    SystemI *s = self(this);
    config->mode = s->mSpeakerMode;
    // Gives the stored request even while running: a zero stays zero here, whereas
    // getSoftwareFormat asks the mixer for the real count.
    config->numoutputchannels = s->mNumOutputChannels;
    config->reserved = 0;
    return KWAV_OK;
}

KWAV_RESULT System::setAdvancedSettings(const KWAV_ADVANCEDSETTINGS *settings)
{
    // The caller fills in cbsize beforehand. A struct of another size is turned away before the
    // whole-struct copy below could read past its end.
    if (!settings || settings->cbsize != static_cast<int>(sizeof(KWAV_ADVANCEDSETTINGS)))
        return KWAV_ERR_BAD_ARGUMENT;
    if (settings->resamplemethod != KWAV_DSP_RESAMPLER_LINEAR)
        return KWAV_ERR_NOT_SUPPORTED; // linear interpolation only, for now
    SystemI *s = self(this);
    // Allowed while the system runs, but the fields differ in when they act: the ramp length goes
    // to the mixer at once, while initImpl is what passes on the speed of sound and the distance
    // filter frequency.
    s->mAdvanced = *settings;
    s->mMixer.setRampFrames(settings->rampLength);
    return KWAV_OK;
}

KWAV_RESULT System::getAdvancedSettings(KWAV_ADVANCEDSETTINGS *settings)
{
    // The size is an input here as well, because the copy writes a full struct into the caller's
    // memory.
    if (!settings || settings->cbsize != static_cast<int>(sizeof(KWAV_ADVANCEDSETTINGS)))
        return KWAV_ERR_BAD_ARGUMENT;
    *settings = self(this)->mAdvanced;
    return KWAV_OK;
}

// An asynchronous read callback lifts the rule that open and read come together. Passing null for
// all callbacks is accepted too, as open and read then agree, and it clears what was set before.
KWAV_RESULT System::setFileSystem(KWAV_FILE_OPENCALLBACK useropen, KWAV_FILE_CLOSECALLBACK userclose,
                                  KWAV_FILE_READCALLBACK userread, KWAV_FILE_SEEKCALLBACK userseek,
                                  KWAV_FILE_ASYNCREADCALLBACK userasyncread,
                                  KWAV_FILE_ASYNCCANCELCALLBACK userasynccancel, int blockalign)
{
    if (blockalign < 0)
        return KWAV_ERR_BAD_ARGUMENT;
    // Synchronous callbacks come as a set: open without read (or the other
    // way round) could not serve a file.
    if ((useropen != nullptr) != (userread != nullptr) && !userasyncread)
        return KWAV_ERR_BAD_ARGUMENT;
    FileSettings &f = self(this)->mFileSettings;
    // initImpl sets this back pointer as well, so it is in place even when the host does not call
    // setFileSystem.
    f.system = this;
    f.open = useropen;
    f.close = userclose;
    f.read = userread;
    f.seek = userseek;
    f.asyncRead = userasyncread;
    f.asyncCancel = userasynccancel;
    f.blockSize = static_cast<unsigned int>(blockalign);
    return KWAV_OK;
}

KWAV_RESULT System::attachFileSystem(KWAV_FILE_RIDEROPENCALLBACK useropen, KWAV_FILE_RIDERCLOSECALLBACK userclose,
                                     KWAV_FILE_RIDERREADCALLBACK userread, KWAV_FILE_RIDERSEEKCALLBACK userseek)
{
    // These callbacks lie beside those of setFileSystem in the same settings, and neither call
    // clears the other's. A null argument removes that one callback.
    FileSettings &f = self(this)->mFileSettings;
    f.riderOpen = useropen;
    f.riderClose = userclose;
    f.riderRead = userread;
    f.riderSeek = userseek;
    return KWAV_OK;
}

KWAV_RESULT System::setStreamBufferSize(unsigned int size, KWAV_TIMEUNIT unit)
{
    if (size == 0 || unit < KWAV_TIMEUNIT_MS || unit > KWAV_TIMEUNIT_RAWBYTES)
        return KWAV_ERR_BAD_ARGUMENT;
    SystemI *s = self(this);
    // createSound and createStream read this pair at each call and pass it on by value, so a
    // change applies to sounds created from then on.
    s->mStreamBufferSize = size;
    s->mStreamBufferUnit = unit;
    return KWAV_OK;
}

KWAV_RESULT System::getStreamBufferSize(unsigned int *size, KWAV_TIMEUNIT *unit)
{
    SystemI *s = self(this);
    if (size)
        *size = s->mStreamBufferSize;
    if (unit)
        *unit = s->mStreamBufferUnit;
    return KWAV_OK;
}

KWAV_RESULT System::init(int maxchannels, KWAV_INITFLAGS flags, void *extradriverdata)
{
    return self(this)->initImpl(maxchannels, flags, extradriverdata);
}

KWAV_RESULT System::close() { return self(this)->closeImpl(); }
KWAV_RESULT System::update() { return self(this)->updateImpl(); }

KWAV_RESULT System::getDSPClock(unsigned int *hi, unsigned int *lo)
{
    // The clock is read once and then split, so both halves belong to the same moment. A count of
    // 4294967301 gives hi 1 and lo 5.
    const uint64_t c = self(this)->getDSPClock64();
    if (hi)
        *hi = static_cast<unsigned int>(c >> 32);
    if (lo)
        *lo = static_cast<unsigned int>(c);
    return KWAV_OK;
}

KWAV_RESULT System::getHardwareChannels(int *num)
{
    // The answer is zero in every state of the system; the argument check is the sole way to fail.
    if (!num)
        return KWAV_ERR_BAD_ARGUMENT;
    *num = 0;
    return KWAV_OK;
}

KWAV_RESULT System::getChannelsPlaying(int *channels)
{
    if (!channels)
        return KWAV_ERR_BAD_ARGUMENT;
    SystemI *s = self(this);
    int      n = 0;
    // The lock keeps the mixer from starting or ending voices during the count, so the total
    // describes a single moment.
    MixerLock guard(s);
    for (int i = 0; i < s->mMixer.maxVoices(); i++)
        n += s->mMixer.voice(static_cast<uint32_t>(i))->state == VOICE_PLAYING;
    *channels = n;
    return KWAV_OK;
}

KWAV_RESULT System::getNumPlugins(KWAV_PLUGINTYPE type, int *num)
{
    if (!num)
        return KWAV_ERR_BAD_ARGUMENT;
    *num = self(this)->mPlugins.count(type);
    return KWAV_OK;
}

KWAV_RESULT System::getPluginHandle(KWAV_PLUGINTYPE type, int index, unsigned int *handle)
{
    return self(this)->mPlugins.handleAt(type, index, handle);
}

KWAV_RESULT System::getPluginInfo(unsigned int handle, KWAV_PLUGINTYPE *type, char *name, int namelen,
                                  unsigned int *version)
{
    const PluginEntry *p = self(this)->mPlugins.entry(handle);
    if (!p)
        return KWAV_ERR_BAD_ARGUMENT;
    if (type)
        *type = p->type;
    // strncpy leaves out the terminator when the name is too long, so the last byte is set by
    // hand. With namelen 4 the name "Reverb" comes back as "Rev"; with namelen 1 just the
    // terminator is written.
    if (name && namelen > 0)
    {
        std::strncpy(name, p->name, static_cast<size_t>(namelen) - 1);
        name[namelen - 1] = 0;
    }
    if (version)
        *version = p->version;
    return KWAV_OK;
}

KWAV_RESULT System::loadPlugin(const char *filename, unsigned int *handle, unsigned int priority)
{
    return self(this)->mPlugins.load(filename, priority, handle);
}

KWAV_RESULT System::registerDSP(const KWAV_DSP_DESCRIPTION *description, unsigned int *handle)
{
    return self(this)->mPlugins.add(description, nullptr, 0, handle);
}

KWAV_RESULT System::createSound(const char *name_or_data, KWAV_MODE mode, KWAV_CREATESOUNDEXINFO *exinfo,
                                Sound **sound)
{
    SystemI *s = self(this);
    // Host calls pass no file slot and a false firstLoad; createSoundInternal is the way in for
    // callers that need to set them.
    return soundModuleCreate(s, name_or_data, mode, s->mStreamBufferSize, s->mStreamBufferUnit, exinfo, nullptr,
                             false, sound);
}

KWAV_RESULT System::createStream(const char *name_or_data, KWAV_MODE mode, KWAV_CREATESOUNDEXINFO *exinfo,
                                 Sound **sound)
{
    SystemI *s = self(this);
    // The same path as createSound with one mode bit forced on; the caller's other bits go through
    // unchanged.
    return soundModuleCreate(s, name_or_data, mode | 0x80u, s->mStreamBufferSize, s->mStreamBufferUnit, exinfo,
                             nullptr, false, sound);
}

KWAV_RESULT System::createDSPByType(KWAV_DSP_TYPE type, DSP **dsp)
{
    if (!dsp)
        return KWAV_ERR_BAD_ARGUMENT;
    *dsp = nullptr;
    // The result goes to a local pointer first and is handed out on success alone, so the caller
    // sees null after a failure.
    DSPI       *d = nullptr;
    KWAV_RESULT r = DSPI::create(self(this), type, &d);
    if (r == KWAV_OK)
        *dsp = d;
    return r;
}

KWAV_RESULT System::createDSPByPlugin(unsigned int handle, DSP **dsp)
{
    if (!dsp)
        return KWAV_ERR_BAD_ARGUMENT;
    *dsp = nullptr;
    const PluginEntry *p = self(this)->mPlugins.entry(handle);
    // A handle that names a plugin of another type gets the same error as an unknown handle.
    if (!p || p->type != KWAV_PLUGINTYPE_DSP)
        return KWAV_ERR_BAD_ARGUMENT;
    DSPI       *d = nullptr;
    // An entry with its user mark set is built from the entry itself; the others carry a built-in
    // type and take the same route as createDSPByType.
    KWAV_RESULT r = p->user ? DSPI::createUser(self(this), p, &d) : DSPI::create(self(this), p->dspType, &d);
    if (r == KWAV_OK)
        *dsp = d;
    return r;
}

KWAV_RESULT System::createChannelGroup(const char *name, ChannelGroup **channelgroup)
{
    return self(this)->createChannelGroupInternal(name, channelgroup, true, true);
}

KWAV_RESULT System::getMasterChannelGroup(ChannelGroup **channelgroup)
{
    if (!channelgroup)
        return KWAV_ERR_BAD_ARGUMENT;
    // The master group exists from init until close. Outside that span the caller gets null
    // together with the error.
    SystemI *s = self(this);
    *channelgroup = s->mMaster;
    return s->mMaster ? KWAV_OK : KWAV_ERR_NOT_INITIALISED;
}

KWAV_RESULT System::playSound(KWAV_CHANNELINDEX channelid, Sound *sound, bool paused, Channel **channel)
{
    // playImpl tells its two kinds of source apart by which pointer is set, so a missing sound is
    // caught here, and the caller's channel is cleared as on other failures.
    if (!sound)
    {
        if (channel)
            *channel = nullptr;
        return KWAV_ERR_BAD_ARGUMENT;
    }
    return self(this)->playImpl(channelid, sound, nullptr, paused, channel);
}

KWAV_RESULT System::playDSP(KWAV_CHANNELINDEX channelid, DSP *dsp, bool paused, Channel **channel)
{
    if (!dsp)
    {
        if (channel)
            *channel = nullptr;
        return KWAV_ERR_BAD_ARGUMENT;
    }
    return self(this)->playImpl(channelid, nullptr, dsp, paused, channel);
}

// Tells two failures apart: a number with no voice behind it is a bad argument, while an idle
// voice gives a bad handle.
KWAV_RESULT System::getChannel(int channelid, Channel **channel)
{
    if (!channel)
        return KWAV_ERR_BAD_ARGUMENT;
    *channel = nullptr;
    SystemI *s = self(this);
    // Held from the state check until the handle is made, so the voice cannot end and its slot go
    // to another play in between.
    MixerLock guard(s);
    // The sign is tested before the cast, because -1 would turn into 4294967295 as an unsigned
    // slot.
    Voice *v = channelid >= 0 ? s->mMixer.voice(static_cast<uint32_t>(channelid)) : nullptr;
    if (!v)
        return KWAV_ERR_BAD_ARGUMENT;
    if (v->state != VOICE_PLAYING)
        return KWAV_ERR_BAD_HANDLE;
    *channel = ChannelI::handleOf(s, v);
    return KWAV_OK;
}

KWAV_RESULT System::setUserData(void *userdata)
{
    self(this)->mUserData = userdata;
    return KWAV_OK;
}

KWAV_RESULT System::getUserData(void **userdata)
{
    if (!userdata)
        return KWAV_ERR_BAD_ARGUMENT;
    *userdata = self(this)->mUserData;
    return KWAV_OK;
}

} // namespace KWAV
