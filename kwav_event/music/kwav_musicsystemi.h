/* MusicSystemI: the music system of the event system. It exists for the
 * whole life of the event system but has a music engine only while a project
 * with music data is loaded; without one it answers as the public interface
 * says (most operations 93, the mixing setters and getters 0 with nothing
 * written). It keeps the cue prompts it made (kwav_musicprompt.h). */
#ifndef KWAV_MUSICSYSTEMI_H
#define KWAV_MUSICSYSTEMI_H

#include "system/kwav_eventbase.h"
#include "kwav_event.hpp"
#include "kwav_linkedlist.h"

#include <stdint.h>

namespace KWAV
{

class ChannelGroup;
class MemoryTracker;
class MusicEngine;
class EntityNameList;
class MusicSettings;
class SoundBank;

class MusicSystemI : public MusicSystem
{
public:
    MusicSystemI() : mMemoryTracked(false), mEngine(nullptr), mSystem(nullptr), mSettings(nullptr) {}

    static KWAV_RESULT create(MusicSystemI **music);

    KWAV_RESULT reset() override;
    KWAV_RESULT setVolume(float volume) override;
    KWAV_RESULT getVolume(float *volume) override;
    KWAV_RESULT setReverbProperties(const KWAV_REVERB_CHANNELPROPERTIES *properties) override;
    KWAV_RESULT getReverbProperties(KWAV_REVERB_CHANNELPROPERTIES *properties) override;
    KWAV_RESULT setPaused(bool paused) override;
    KWAV_RESULT getPaused(bool *paused) override;
    KWAV_RESULT setMute(bool mute) override;
    KWAV_RESULT getMute(bool *mute) override;
    KWAV_RESULT getInfo(KWAV_MUSIC_INFO *info) override;
    KWAV_RESULT promptCue(unsigned int cueid) override;
    KWAV_RESULT prepareCue(unsigned int cueid, MusicPrompt **prompt) override;
    KWAV_RESULT getParameterValue(unsigned int parameterid, float *value) override;
    KWAV_RESULT setParameterValue(unsigned int parameterid, float value) override;
    KWAV_RESULT getCues(KWAV_MUSIC_ITERATOR *it, const char *filter) override;
    KWAV_RESULT getNextCue(KWAV_MUSIC_ITERATOR *it) override;
    KWAV_RESULT getParameters(KWAV_MUSIC_ITERATOR *it, const char *filter) override;
    KWAV_RESULT getNextParameter(KWAV_MUSIC_ITERATOR *it) override;
    KWAV_RESULT loadSoundData(KWAV_EVENT_RESOURCE resource, unsigned int mode) override;
    KWAV_RESULT freeSoundData(bool waituntilready) override;
    KWAV_RESULT setCallback(KWAV_MUSIC_CALLBACK callback, void *userdata) override;
    KWAV_RESULT getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits, unsigned int *memoryused,
                              KWAV_MEMORY_USAGE_DETAILS *memoryused_details) override;
    ~MusicSystemI() override;

    /* For the rest of the event system. */
    KWAV_RESULT setSystem(System *system);
    bool isLoaded() const { return mEngine != nullptr; }
    MusicSettings *getSettings() const { return mSettings; }
    KWAV_RESULT init(ChannelGroup *parent, MusicSettings *settings);
    KWAV_RESULT close();
    /* Closes the music system and frees it; a close failure keeps it. */
    KWAV_RESULT release();
    KWAV_RESULT update();
    KWAV_RESULT stopPlayersUsingSoundBank(SoundBank *bank);
    KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker);
    KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);
    MusicEngine *getEngine() const { return mEngine; }

private:
    KWAV_RESULT firstOf(const EntityNameList &names, KWAV_MUSIC_ITERATOR *it, const char *filter);
    KWAV_RESULT nextOf(const EntityNameList &names, KWAV_MUSIC_ITERATOR *it);
    void detachPrompts();
    void freePrompts();

    bool mMemoryTracked;
    MusicEngine *mEngine;
    System *mSystem;
    MusicSettings *mSettings;
    LinkedListNode mPrompts;
};

} // namespace KWAV

#endif
