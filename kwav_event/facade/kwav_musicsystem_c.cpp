/* The C functions of the music system, in their order of declaration: each refuses a
 * null object and forwards to the class interface unchanged. */
#include "facade/kwav_event_c.h"

using namespace KWAV;

// Lets C code drive the music system through plain functions that take the object first and hand
// back a KWAV_RESULT. Arguments go through as given, apart from flags, which cross the C boundary
// as int, and the prompt handle of PrepareCue, which is converted. Flags going in are compared
// with 0, while flags coming out use a forwarding macro of their own. Nothing is stored here
// between calls, so a listing of cues or parameters lives wholly in the iterator that the caller
// passes to both of its steps.
extern "C" KWAV_RESULT KWAV_MusicSystem_Reset(KWAV_MUSICSYSTEM *musicsystem)
{
    KWAV_C_FORWARD(musicsystem, reset());
}

extern "C" KWAV_RESULT KWAV_MusicSystem_SetVolume(KWAV_MUSICSYSTEM *musicsystem, float volume)
{
    KWAV_C_FORWARD(musicsystem, setVolume(volume));
}

extern "C" KWAV_RESULT KWAV_MusicSystem_GetVolume(KWAV_MUSICSYSTEM *musicsystem, float *volume)
{
    KWAV_C_FORWARD(musicsystem, getVolume(volume));
}

extern "C" KWAV_RESULT KWAV_MusicSystem_SetReverbProperties(KWAV_MUSICSYSTEM *musicsystem,
                                                            const KWAV_REVERB_CHANNELPROPERTIES *properties)
{
    KWAV_C_FORWARD(musicsystem, setReverbProperties(properties));
}

extern "C" KWAV_RESULT KWAV_MusicSystem_GetReverbProperties(KWAV_MUSICSYSTEM *musicsystem,
                                                            KWAV_REVERB_CHANNELPROPERTIES *properties)
{
    KWAV_C_FORWARD(musicsystem, getReverbProperties(properties));
}

extern "C" KWAV_RESULT KWAV_MusicSystem_SetPaused(KWAV_MUSICSYSTEM *musicsystem, int paused)
{
    // Every nonzero int counts as paused: 1, 2 and -1 all arrive as true, and only 0 arrives as
    // false.
    KWAV_C_FORWARD(musicsystem, setPaused(paused != 0));
}

extern "C" KWAV_RESULT KWAV_MusicSystem_GetPaused(KWAV_MUSICSYSTEM *musicsystem, int *paused)
{
    // The name flag is not declared in this function but supplied by the macro, so the argument
    // has to be spelled exactly this way; the caller's int pointer is named separately, as the
    // macro's second argument.
    KWAV_C_FORWARD_FLAG(musicsystem, paused, getPaused(flag));
}

extern "C" KWAV_RESULT KWAV_MusicSystem_SetMute(KWAV_MUSICSYSTEM *musicsystem, int mute)
{
    KWAV_C_FORWARD(musicsystem, setMute(mute != 0));
}

extern "C" KWAV_RESULT KWAV_MusicSystem_GetMute(KWAV_MUSICSYSTEM *musicsystem, int *mute)
{
    KWAV_C_FORWARD_FLAG(musicsystem, mute, getMute(flag));
}

extern "C" KWAV_RESULT KWAV_MusicSystem_GetInfo(KWAV_MUSICSYSTEM *musicsystem, KWAV_MUSIC_INFO *info)
{
    KWAV_C_FORWARD(musicsystem, getInfo(info));
}

extern "C" KWAV_RESULT KWAV_MusicSystem_PromptCue(KWAV_MUSICSYSTEM *musicsystem, unsigned int cueid)
{
    KWAV_C_FORWARD(musicsystem, promptCue(cueid));
}

extern "C" KWAV_RESULT KWAV_MusicSystem_PrepareCue(KWAV_MUSICSYSTEM *musicsystem, unsigned int cueid,
                                                   KWAV_MUSICPROMPT **prompt)
{
    // The caller's out pointer is typed for the C handle, so fromC converts it to the type that
    // prepareCue takes.
    KWAV_C_FORWARD(musicsystem, prepareCue(cueid, fromC(prompt)));
}

extern "C" KWAV_RESULT KWAV_MusicSystem_GetParameterValue(KWAV_MUSICSYSTEM *musicsystem, unsigned int parameterid,
                                                          float *value)
{
    KWAV_C_FORWARD(musicsystem, getParameterValue(parameterid, value));
}

extern "C" KWAV_RESULT KWAV_MusicSystem_SetParameterValue(KWAV_MUSICSYSTEM *musicsystem, unsigned int parameterid,
                                                          float value)
{
    KWAV_C_FORWARD(musicsystem, setParameterValue(parameterid, value));
}

extern "C" KWAV_RESULT KWAV_MusicSystem_GetCues(KWAV_MUSICSYSTEM *musicsystem, KWAV_MUSIC_ITERATOR *it,
                                                const char *filter)
{
    // No copy of the iterator is kept here, so the caller has to pass the same one on to
    // GetNextCue to continue the listing.
    KWAV_C_FORWARD(musicsystem, getCues(it, filter));
}

extern "C" KWAV_RESULT KWAV_MusicSystem_GetNextCue(KWAV_MUSICSYSTEM *musicsystem, KWAV_MUSIC_ITERATOR *it)
{
    KWAV_C_FORWARD(musicsystem, getNextCue(it));
}

extern "C" KWAV_RESULT KWAV_MusicSystem_GetParameters(KWAV_MUSICSYSTEM *musicsystem, KWAV_MUSIC_ITERATOR *it,
                                                      const char *filter)
{
    KWAV_C_FORWARD(musicsystem, getParameters(it, filter));
}

extern "C" KWAV_RESULT KWAV_MusicSystem_GetNextParameter(KWAV_MUSICSYSTEM *musicsystem, KWAV_MUSIC_ITERATOR *it)
{
    // Cue and parameter listings share one iterator type, so the compiler accepts either kind
    // here; keeping them apart is up to the caller.
    KWAV_C_FORWARD(musicsystem, getNextParameter(it));
}

extern "C" KWAV_RESULT KWAV_MusicSystem_LoadSoundData(KWAV_MUSICSYSTEM *musicsystem, KWAV_EVENT_RESOURCE resource,
                                                      unsigned int mode)
{
    KWAV_C_FORWARD(musicsystem, loadSoundData(resource, mode));
}

extern "C" KWAV_RESULT KWAV_MusicSystem_FreeSoundData(KWAV_MUSICSYSTEM *musicsystem, int waituntilready)
{
    KWAV_C_FORWARD(musicsystem, freeSoundData(waituntilready != 0));
}

extern "C" KWAV_RESULT KWAV_MusicSystem_SetCallback(KWAV_MUSICSYSTEM *musicsystem, KWAV_MUSIC_CALLBACK callback,
                                                    void *userdata)
{
    // No adapter is put around the callback: the function pointer and userdata go on just as the C
    // caller gave them.
    KWAV_C_FORWARD(musicsystem, setCallback(callback, userdata));
}

extern "C" KWAV_RESULT KWAV_MusicSystem_GetMemoryInfo(KWAV_MUSICSYSTEM *musicsystem, unsigned int memorybits,
                                                      unsigned int event_memorybits, unsigned int *memoryused,
                                                      KWAV_MEMORY_USAGE_DETAILS *memoryused_details)
{
    // Both masks are unsigned int, so swapping them would still compile; their order has to follow
    // the method's.
    KWAV_C_FORWARD(musicsystem, getMemoryInfo(memorybits, event_memorybits, memoryused, memoryused_details));
}
