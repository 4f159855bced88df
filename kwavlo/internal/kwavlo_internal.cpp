// The event library's entry points, answered by the internal objects.
#include "kwavlo_internal.h"
#include <mutex>
#include "api/kwavlo_channeli.h"
#include "api/kwavlo_sound.h"
#include "api/kwavlo_systemi.h"

namespace KWAV
{

const FileSettings *kwavloFileSettings(System *system)
{
    return SystemI::fromPublic(system)->fileSettings();
}

KWAV_RESULT kwavloCreateSound(System *system, const char *name_or_data, KWAV_MODE mode,
                              unsigned int streamBufferSize, KWAV_TIMEUNIT bufferUnit,
                              KWAV_CREATESOUNDEXINFO *exinfo, File **fileSlot, bool firstLoad, Sound **sound)
{
    return SystemI::fromPublic(system)->createSoundInternal(name_or_data, mode, streamBufferSize, bufferUnit, exinfo,
                                                            fileSlot, firstLoad, sound);
}

KWAV_RESULT kwavloCreateChannelGroup(System *system, const char *name, ChannelGroup **group, bool ownHead,
                                     bool visible)
{
    return SystemI::fromPublic(system)->createChannelGroupInternal(name, group, ownHead, visible);
}

unsigned int kwavloLastMixTimeMs(System *system)
{
    return SystemI::fromPublic(system)->getLastMixTimeMs();
}

KWAV_RESULT kwavloSystemMemoryUsed(System *system, MemoryTracker *tracker)
{
    return SystemI::fromPublic(system)->getMemoryUsed(tracker);
}

KWAV_RESULT kwavloSoundCheckValue(Sound *sound, uint64_t *value)
{
    return SoundI::fromPublic(sound)->getCheckValue(value);
}

KWAV_MODE kwavloSoundMode(Sound *sound)
{
    return SoundI::fromPublic(sound)->getModeInternal();
}

void kwavloSoundSetFlags(Sound *sound, unsigned int bits)
{
    SoundI::fromPublic(sound)->setFlagBits(bits);
}

void kwavloSoundClearFlags(Sound *sound, unsigned int bits)
{
    SoundI::fromPublic(sound)->clearFlagBits(bits);
}

KWAV_RESULT kwavloSoundBindToDecoder(Sound *subsound, Sound *owner)
{
    return SoundI::fromPublic(subsound)->bindToDecoder(SoundI::fromPublic(owner));
}

void kwavloSoundAddSizeCount(Sound *to, Sound *from)
{
    SoundI::fromPublic(to)->addSizeCount(SoundI::fromPublic(from));
}

KWAV_RESULT kwavloSoundReleaseSubSound(Sound *bank, int index)
{
    return SoundI::fromPublic(bank)->releaseSubSound(index);
}

KWAV_RESULT kwavloSoundMemoryUsed(Sound *sound, MemoryTracker *tracker)
{
    return SoundI::fromPublic(sound)->getMemoryUsedImpl(tracker);
}

void kwavloSoundCountMemory(Sound *sound, uint64_t counters[22])
{
    SoundI::fromPublic(sound)->countMemory(counters);
}

// Tags `sound` itself first, then each entry of its subsound table; the walk goes one level deep
// here and does not open the tables of the entries. The first failure ends it with that result,
// and the sounds tagged before it keep the new tag.
KWAV_RESULT kwavloSoundTagTree(Sound *sound, void *tag)
{
    SoundI *s = SoundI::fromPublic(sound);
    KWAV_RESULT result = s->setUserDataInternal(tag);
    if (result != KWAV_OK)
        return result;
    // Taken after the call on the root, so that call runs without the table lock; from here the
    // lock keeps the table pointer, the count and the entries consistent for the whole walk.
    std::lock_guard<std::mutex> guard(s->tableLock());
    SoundI **table = s->getSubSoundTable();
    // A sound without a table gives a null pointer, which ends the loop before the first index and
    // leaves KWAV_OK.
    for (int i = 0; table && i < s->getNumSubSoundsInternal(); i++)
        if (table[i])
        {
            result = table[i]->setUserDataInternal(tag);
            if (result != KWAV_OK)
                return result;
        }
    return KWAV_OK;
}

// `root` must be a live sound, because its table is read; `sound` is never dereferenced.
bool kwavloSoundOwns(Sound *root, const Sound *sound)
{
    if (root == sound)
        return true;
    SoundI *s = SoundI::fromPublic(root);
    std::lock_guard<std::mutex> guard(s->tableLock());
    SoundI **table = s->getSubSoundTable();
    for (int i = 0; table && i < s->getNumSubSoundsInternal(); i++)
        if (table[i] && static_cast<const Sound *>(table[i]) == sound)
            return true;
    return false;
}

// A sound that is not a stream is never busy. For a stream the answer comes from the sound that
// getPlayingStream reports, and when that call fails or reports none the stream counts as not
// busy.
bool kwavloStreamBusy(Sound *stream)
{
    SoundI *s = SoundI::fromPublic(stream);
    if (!s->isStream())
        return false;
    SoundI *playing = nullptr;
    if (s->getPlayingStream(&playing) != KWAV_OK || !playing)
        return false;
    // Either finished flag is enough to leave this test. For example, with a played subsound that
    // is unfinished while the stream itself is finished, the result depends on isFileBusy alone.
    if (playing->hasChannelPlayed() && !s->isFinished() && !playing->isFinished())
        return true;
    return playing->isFileBusy();
}

KWAV_RESULT kwavloStreamSetAsyncThread(Sound *stream, int queue)
{
    return SoundI::fromPublic(stream)->setAsyncThread(queue);
}

KWAV_RESULT kwavloChannelFinalFrequency(Channel *channel, float *frequency)
{
    ChannelI *c = nullptr;
    // `c` is used only after validate has returned KWAV_OK; otherwise its error goes back to the
    // caller and this function leaves `frequency` unwritten.
    KWAV_RESULT result = ChannelI::validate(channel, &c);
    return result != KWAV_OK ? result : c->getFinalFrequency(frequency);
}

} // namespace KWAV
