/* kwav-c-host PROJECT.kwe OUT.wav: a host of the event system in plain C.
 *
 * It loads a project (the demo that kwav-make-demo writes: group "sfx" with
 * the events "tone", "blips", "chime", "hum" and "drive", and a music
 * composition with the cue "calm") and renders three seconds into a 48 kHz
 * WAV file, faster than real time: the looping "tone" from the start, turned
 * down and up a fifth after one second; a "chime" that an event queue plays
 * after half a second; "drive" with its parameter "speed" moved from 0 to 1;
 * and the music cue "calm". Everything goes through the C functions; the
 * millisecond clock follows the rendered audio, so fades and delays sound as
 * they would in real time. */
#include "kwav.h"
#include "kwav_clock.h"
#include "kwav_event.h"

#include <stdio.h>
#include <string.h>

#define RATE 48000u
#define SECONDS 3u

static unsigned int gAudioMs = 1;
static unsigned int audioClock(void *userdata)
{
    (void)userdata;
    return gAudioMs;
}

/* The music tells the host when its segments begin. */
static KWAV_RESULT musicCallback(KWAV_MUSIC_CALLBACKTYPE type, void *param1, void *param2, void *userdata)
{
    (void)param1;
    (void)param2;
    if (type == KWAV_MUSIC_CALLBACKTYPE_SEGMENT_BEGUN)
        (*(int *)userdata)++;
    return KWAV_OK;
}

static int failed(const char *what, KWAV_RESULT r)
{
    fprintf(stderr, "kwav-c-host: %s failed: %d %s\n", what, (int)r, KWAV_ErrorName(r));
    return 1;
}

/* The queue tells the host what happens to its entries. */
static KWAV_RESULT queueCallback(KWAV_EVENTQUEUE_CALLBACKTYPE type, KWAV_EVENTQUEUE *queue,
                                 KWAV_EVENTQUEUEENTRY *entry, void *userdata)
{
    (void)queue;
    (void)entry;
    if (type == KWAV_EVENTQUEUE_CALLBACKTYPE_HEAD_READY)
        *(int *)userdata = 1;
    return KWAV_OK;
}

int main(int argc, char **argv)
{
    KWAV_EVENTSYSTEM *events = NULL;
    KWAV_SYSTEM *mixer = NULL;
    KWAV_EVENT *tone = NULL, *chime = NULL, *drive = NULL;
    KWAV_EVENTPARAMETER *speed = NULL;
    KWAV_MUSICSYSTEM *music = NULL;
    KWAV_MUSIC_ITERATOR cues = {NULL, NULL};
    int segmentsBegun = 0;
    KWAV_EVENTQUEUE *queue = NULL;
    KWAV_EVENTQUEUEENTRY *entry = NULL;
    char folder[1024] = ".";
    const char *project, *slash;
    unsigned int hi = 0, lo = 0, state = 0;
    int chimeStarted = 0, changed = 0, block;
    KWAV_RESULT r;

    if (argc < 3)
    {
        fprintf(stderr, "usage: kwav-c-host PROJECT.kwe OUT.wav\n");
        return 2;
    }
    project = argv[1];
    slash = strrchr(project, '/');
    if (slash && (size_t)(slash - project) + 2 <= sizeof folder)
    {
        memcpy(folder, project, (size_t)(slash - project) + 1);
        folder[slash - project + 1] = '\0';
        project = slash + 1;
    }

    /* The clock first, then the event system with its mixer writing the WAV
     * file as fast as it is asked to. */
    KWAV_OS_Time_SetMsClock(&audioClock, NULL);
    if ((r = KWAV_EventSystem_Create(&events)) != KWAV_OK)
        return failed("creating the event system", r);
    if ((r = KWAV_EventSystem_GetSystemObject(events, &mixer)) != KWAV_OK
        || (r = KWAV_System_SetOutput(mixer, KWAV_OUTPUTTYPE_WAVWRITER_NRT)) != KWAV_OK
        || (r = KWAV_EventSystem_Init(events, 64, 0, argv[2], KWAV_INIT_NORMAL)) != KWAV_OK)
        return failed("opening the WAV file", r);
    if ((r = KWAV_EventSystem_SetMediaPath(events, folder)) != KWAV_OK
        || (r = KWAV_EventSystem_Load(events, project, NULL, NULL)) != KWAV_OK)
        return failed("loading the project", r);

    /* An event to play now ... */
    if ((r = KWAV_EventSystem_GetEvent(events, "demo/sfx/tone", KWAV_EVENT_MODE_DEFAULT, &tone)) != KWAV_OK
        || (r = KWAV_Event_Start(tone)) != KWAV_OK)
        return failed("starting the tone", r);

    /* ... and one for a queue: an entry names the event's template, and the
     * queue fetches an instance when the entry's turn comes. */
    if ((r = KWAV_EventSystem_GetEvent(events, "demo/sfx/chime", KWAV_EVENT_MODE_TEMPLATE_ONLY, &chime)) != KWAV_OK
        || (r = KWAV_EventSystem_CreateEventQueue(events, &queue)) != KWAV_OK
        || (r = KWAV_EventQueue_SetCallback(queue, &queueCallback, &chimeStarted)) != KWAV_OK
        || (r = KWAV_EventSystem_CreateEventQueueEntry(events, chime, &entry)) != KWAV_OK
        || (r = KWAV_EventQueueEntry_SetDelayTime(entry, 500)) != KWAV_OK
        || (r = KWAV_EventQueue_Add(queue, entry, 1)) != KWAV_OK)
        return failed("queueing the chime", r);

    /* A complex event steered by its parameter ... */
    if ((r = KWAV_EventSystem_GetEvent(events, "demo/sfx/drive", KWAV_EVENT_MODE_DEFAULT, &drive)) != KWAV_OK
        || (r = KWAV_Event_GetParameter(drive, "speed", &speed)) != KWAV_OK
        || (r = KWAV_EventParameter_SetValue(speed, 0.0f)) != KWAV_OK
        || (r = KWAV_Event_Start(drive)) != KWAV_OK)
        return failed("starting drive", r);

    /* ... and the music: its samples loaded first, then the cue "calm"
     * (cue 1 of the demo composition) prompted. */
    if ((r = KWAV_EventSystem_GetMusicSystem(events, &music)) != KWAV_OK
        || (r = KWAV_MusicSystem_SetCallback(music, &musicCallback, &segmentsBegun)) != KWAV_OK
        || (r = KWAV_MusicSystem_LoadSoundData(music, KWAV_EVENT_RESOURCE_SAMPLES, 0)) != KWAV_OK
        || (r = KWAV_MusicSystem_GetCues(music, &cues, "calm")) != KWAV_OK)
        return failed("preparing the music", r);
    if (!cues.value)
        return failed("finding the cue calm", KWAV_ERR_NO_SUCH_MUSIC_ITEM);
    if ((r = KWAV_MusicSystem_PromptCue(music, 1)) != KWAV_OK)
        return failed("prompting the cue calm", r);

    for (block = 0; block < 10000 && lo < SECONDS * RATE; block++)
    {
        if ((r = KWAV_EventParameter_SetValue(speed, (float)lo / (float)(SECONDS * RATE))) != KWAV_OK)
            return failed("moving speed", r);
        if (!changed && lo >= RATE)
        {
            /* Half the volume, up a fifth. */
            if ((r = KWAV_Event_SetVolume(tone, 0.5f)) != KWAV_OK
                || (r = KWAV_Event_SetPitch(tone, 7.0f, KWAV_EVENT_PITCHUNITS_SEMITONES)) != KWAV_OK)
                return failed("changing the tone", r);
            changed = 1;
        }
        if ((r = KWAV_EventSystem_Update(events)) != KWAV_OK)
            return failed("update", r);
        if ((r = KWAV_System_GetDSPClock(mixer, &hi, &lo)) != KWAV_OK)
            return failed("reading the mixer's clock", r);
        gAudioMs = 1 + (unsigned int)((unsigned long long)lo * 1000u / RATE);
    }

    if ((r = KWAV_Event_GetState(tone, &state)) != KWAV_OK)
        return failed("reading the tone's state", r);
    KWAV_Event_Stop(tone, 1);
    KWAV_Event_Stop(drive, 1);
    KWAV_EventQueue_Release(queue);
    KWAV_EventSystem_Release(events);
    printf("rendered %u samples in %d updates into %s; the tone %s, the queue %s the chime, the music began %d "
           "segments\n",
           lo, block, argv[2], state & KWAV_EVENT_STATE_PLAYING ? "played to the end" : "stopped early",
           chimeStarted ? "played" : "never played", segmentsBegun);
    return lo >= SECONDS * RATE && changed && chimeStarted && segmentsBegun > 0 && (state & KWAV_EVENT_STATE_PLAYING)
               ? 0
               : 1;
}
