/* Public C interface of the event system. */
#ifndef KWAV_EVENT_H
#define KWAV_EVENT_H
/* The library's interface: exported although the libraries are built
 * with hidden visibility. */
#pragma GCC visibility push(default)

#include "kwav_errors.h"

#include "kwav.h"
#include "kwav_memoryinfo.h"

/* The reverb records are shared with the low-level library, whose header is
 * their one home. */
#ifndef KWAV_HAS_SHARED_EVENT_RECORDS
#error "kwav.h must define the reverb records shared with the event system"
#endif


#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handle types: each holds, bit for bit, the value the C++ interface
 * uses for the same object (an address, or an encoded event handle). */
typedef struct KWAV_EVENTSYSTEM KWAV_EVENTSYSTEM;
typedef struct KWAV_EVENTPROJECT KWAV_EVENTPROJECT;
typedef struct KWAV_EVENTGROUP KWAV_EVENTGROUP;
typedef struct KWAV_EVENTCATEGORY KWAV_EVENTCATEGORY;
typedef struct KWAV_EVENT KWAV_EVENT;
typedef struct KWAV_EVENTPARAMETER KWAV_EVENTPARAMETER;
typedef struct KWAV_EVENTREVERB KWAV_EVENTREVERB;
typedef struct KWAV_EVENTQUEUE KWAV_EVENTQUEUE;
typedef struct KWAV_EVENTQUEUEENTRY KWAV_EVENTQUEUEENTRY;
typedef struct KWAV_MUSICSYSTEM KWAV_MUSICSYSTEM;
typedef struct KWAV_MUSICPROMPT KWAV_MUSICPROMPT;

/* Optional record of EventSystem::load. The loader reads a field only when
 * `size` covers it (size at least the field's offset plus its width), so a
 * host built against an older, shorter record keeps working. */
typedef struct KWAV_EVENT_LOADINFO
{
    int          size;             /*  0: bytes of the record the caller filled */
    int          reserved;         /*  4 */
    const char  *bankkey;          /*  8: key every sample bank of the project opens its file with, or null */
    float        entryfraction;    /* 16: strictly between 0 and 1: keep this share of each sound's entries */
    unsigned int memorylength;     /* 20: not 0: the name is the address of the whole file, this its length */
    unsigned int applymixing;      /* 24: not 0: the file's category volume and pitch apply to existing ones */
    unsigned int instancepoolsize; /* 28: not 0: the project gets a pool of this many simple-event instances */
} KWAV_EVENT_LOADINFO;

/* Records whose fields arrive with the parts that fill them. */
typedef struct KWAV_EVENT_SOUNDBANKINFO KWAV_EVENT_SOUNDBANKINFO;

/* One sample bank, as the information calls report it (288 bytes). */
struct KWAV_EVENT_SOUNDBANKINFO
{
    char         name[256];     /* bank name and the current language's suffix */
    int          streamrefcnt;  /* stream instances reserved by events */
    int          samplerefcnt;  /* sum of the subsound reference counts */
    int          numstreams;    /* opened stream instances */
    int          maxstreams;    /* most stream instances */
    int          streamsinuse;  /* instances a sound plays now */
    unsigned int streammemory;  /* bytes of the opened streams */
    unsigned int samplememory;  /* bytes of the resident sound */
    int          type;          /* 0 stream, 1 compressed sample, 2 sample bank */
};

/* Filled by EventSystem::getInfo. */
typedef struct
{
    int                       numevents;         /* out: event templates over all projects */
    int                       numinstances;      /* out: their instances */
    int                       numwavebanks;      /* in: capacity of wavebankinfo (at most 1000); out: banks */
    KWAV_EVENT_SOUNDBANKINFO *wavebankinfo;      /* in: host array or null */
    int                       numplayingevents;  /* in: capacity of playingevents; out: playing instances */
    KWAV_EVENT              **playingevents;     /* in: host array of handles or null */
    unsigned int              loadqueuelength[5]; /* out: loads waiting in each sample-bank load queue */
} KWAV_EVENT_SYSTEMINFO;

/* Filled by EventProject::getInfo. */
typedef struct
{
    int                       index;             /* out: position in the event system's projects, -1 if none */
    char                      name[256];         /* out: the project's name, cut to fit */
    int                       numevents;         /* out: event templates of the project */
    int                       numinstances;      /* out: their instances */
    int                       numwavebanks;      /* in: capacity of wavebankinfo (at most 1000); out: banks */
    KWAV_EVENT_SOUNDBANKINFO *wavebankinfo;      /* in: host array or null */
    int                       numplayingevents;  /* in: capacity of playingevents; out: playing instances */
    KWAV_EVENT              **playingevents;     /* in: host array receiving the handles, or null */
} KWAV_EVENT_PROJECTINFO;

typedef struct
{
    unsigned int Data1;
    unsigned short Data2;
    unsigned short Data3;
    unsigned char Data4[8];
} KWAV_GUID;

/* What Event::getInfo reports (64 bytes); the caller sets the two
 * capacities and may leave each array null. */
typedef struct KWAV_EVENT_INFO
{
    int                       reserved;         /*  0: always -1 */
    unsigned int              positionms;       /*  4: elapsed play time */
    int                       lengthms;         /*  8: -1 when endless */
    int                       channelsplaying;  /* 12 */
    int                       instancesactive;  /* 16: playing instances of the template */
    int                       numwavebanks;     /* 20: in: capacity (at most 1000); out: banks used */
    KWAV_EVENT_SOUNDBANKINFO *wavebankinfo;     /* 24 */
    unsigned int              projectid;        /* 32 */
    unsigned int              systemid;         /* 36 */
    float                     audibility;       /* 40 */
    int                       numinstances;     /* 44: in: capacity; out: instances of the template */
    KWAV_EVENT              **instances;        /* 48 */
    KWAV_GUID                *guid;             /* 56: 16 bytes the GUID is copied into */
} KWAV_EVENT_INFO;


/* Version word written by getVersion. */
#define KWAV_EVENT_VERSION 0x00044201

/* Event init flags (the last argument of init). */
#define KWAV_INIT_NORMAL                  0x00000000
#define KWAV_INIT_USERSOUNDS              0x00000001
#define KWAV_INIT_FAIL_ON_NO_STREAM       0x00000002
#define KWAV_INIT_DONTKEEPNAMES           0x00000004
#define KWAV_INIT_KEEPWAVENAMES           0x00000008
#define KWAV_INIT_LOADPLUGINS             0x00000010
#define KWAV_INIT_KEEPGUIDS               0x00000020
#define KWAV_INIT_UPPERCASE_BANKNAMES     0x00000040
#define KWAV_INIT_LOWERCASE_BANKNAMES     0x00000080
#define KWAV_INIT_RESETPARAMSTOZERO       0x00000100
#define KWAV_INIT_UNSIGNED_LISTENER_ANGLE 0x00000200
#define KWAV_INIT_STREAM_MODEFLAG_OFF     0x00000400

/* getEvent mode bits. */
#define KWAV_EVENT_MODE_DEFAULT            0x00000000
#define KWAV_EVENT_MODE_LOAD_ASYNC         0x00000001
#define KWAV_EVENT_MODE_NO_DISK_ACCESS     0x00000002
#define KWAV_EVENT_MODE_TEMPLATE_ONLY      0x00000004
#define KWAV_EVENT_MODE_HOST_CHANNEL_GROUP 0x00000008
#define KWAV_EVENT_MODE_LOAD_THREAD_1      0x00010000
#define KWAV_EVENT_MODE_LOAD_THREAD_2      0x00020000
#define KWAV_EVENT_MODE_LOAD_THREAD_3      0x00040000
#define KWAV_EVENT_MODE_LOAD_THREAD_4      0x00080000

/* Event state bits. */
#define KWAV_EVENT_STATE_DATA_READY       0x001
#define KWAV_EVENT_STATE_DATA_LOADING     0x002
#define KWAV_EVENT_STATE_LOAD_FAILED      0x004
#define KWAV_EVENT_STATE_PLAYING          0x008
#define KWAV_EVENT_STATE_CHANNELS_ACTIVE  0x010
#define KWAV_EVENT_STATE_TEMPLATE         0x020
#define KWAV_EVENT_STATE_STARVING         0x040
#define KWAV_EVENT_STATE_DATA_NOT_LOADED  0x080

typedef enum
{
    KWAV_EVENT_CALLBACKTYPE_SYNC_POINT_REACHED    = 0,
    KWAV_EVENT_CALLBACKTYPE_SOUND_STARTED         = 1,
    KWAV_EVENT_CALLBACKTYPE_SOUND_ENDED           = 2,
    KWAV_EVENT_CALLBACKTYPE_INSTANCE_STOLEN       = 3,
    KWAV_EVENT_CALLBACKTYPE_EVENT_STOPPED         = 4,
    KWAV_EVENT_CALLBACKTYPE_NET_MODIFIED          = 5,
    KWAV_EVENT_CALLBACKTYPE_SOUND_CREATE_REQUEST  = 6,
    KWAV_EVENT_CALLBACKTYPE_SOUND_RELEASE_REQUEST = 7,
    KWAV_EVENT_CALLBACKTYPE_SOUND_CHOSEN          = 8,
    KWAV_EVENT_CALLBACKTYPE_EVENT_STARTING        = 9,
    KWAV_EVENT_CALLBACKTYPE_SOUND_INDEX_REQUEST   = 10,
    KWAV_EVENT_CALLBACKTYPE_OCCLUSION_COMPUTED    = 11
} KWAV_EVENT_CALLBACKTYPE;

/* Music. */
typedef enum
{
    KWAV_MUSIC_CALLBACKTYPE_SEGMENT_BEGUN          = 0,
    KWAV_MUSIC_CALLBACKTYPE_SEGMENT_FINISHED       = 1,
    KWAV_MUSIC_CALLBACKTYPE_SAMPLE_CREATE_REQUEST  = 2,
    KWAV_MUSIC_CALLBACKTYPE_SAMPLE_RELEASE_REQUEST = 3,
    KWAV_MUSIC_CALLBACKTYPE_SAMPLE_CHANNEL_STARTED = 4,
    KWAV_MUSIC_CALLBACKTYPE_SAMPLE_CHANNEL_STOPPED = 5,
    KWAV_MUSIC_CALLBACKTYPE_ENGINE_RESET           = 6,
    KWAV_MUSIC_CALLBACKTYPE_BAR_BEAT_CHANGED       = 7
} KWAV_MUSIC_CALLBACKTYPE;

typedef KWAV_RESULT (*KWAV_MUSIC_CALLBACK)(KWAV_MUSIC_CALLBACKTYPE type, void *param1, void *param2,
                                           void *userdata);

typedef struct
{
    int starving;            /* 1 when a segment player is starving for sample data */
    int all_samples_loaded;  /* 1 when the sample data of every segment sample list is loaded */
} KWAV_MUSIC_INFO;

/* The sample a music sound is made for: handed to the music callback with
   KWAV_MUSIC_CALLBACKTYPE_SAMPLE_CREATE_REQUEST and _RELEASE_REQUEST when the
   host creates the music sounds itself (KWAV_INIT_USERSOUNDS). */
typedef struct
{
    unsigned int segmentid;  /* the segment that plays the sample */
    unsigned int sampleindex;/* the sample's index in the segment's list */
    const char  *filename;   /* the sample's file name, or null when the project has none */
} KWAV_MUSIC_SAMPLE_INFO;

typedef struct
{
    const void *value;       /* current entry of the listing; null at the end */
    const char *filter;      /* name to match, or null for every entry */
} KWAV_MUSIC_ITERATOR;

typedef enum
{
    KWAV_EVENT_RESOURCE_STREAMS_AND_SAMPLES = 0,
    KWAV_EVENT_RESOURCE_STREAMS             = 1,
    KWAV_EVENT_RESOURCE_SAMPLES             = 2
} KWAV_EVENT_RESOURCE;

/* Units of event and category pitch values; raw 1.0 is four octaves. */
typedef enum
{
    KWAV_EVENT_PITCHUNITS_RAW       = 0,
    KWAV_EVENT_PITCHUNITS_OCTAVES   = 1,
    KWAV_EVENT_PITCHUNITS_SEMITONES = 2,
    KWAV_EVENT_PITCHUNITS_TONES     = 3
} KWAV_EVENT_PITCHUNITS;

/* Types of user properties. */
typedef enum
{
    KWAV_EVENTPROPERTY_TYPE_INT    = 0,
    KWAV_EVENTPROPERTY_TYPE_FLOAT  = 1,
    KWAV_EVENTPROPERTY_TYPE_STRING = 2
} KWAV_EVENTPROPERTY_TYPE;

/* Built-in event properties (Event::getPropertyByIndex and friends); the
 * event's user properties follow from KWAV_EVENTPROP_FIRST_USER on. */
typedef enum
{
    KWAV_EVENTPROP_NAME = 0,
    KWAV_EVENTPROP_VOLUME,
    KWAV_EVENTPROP_VOLUME_RANDOM,
    KWAV_EVENTPROP_PITCH,
    KWAV_EVENTPROP_PITCH_IN_OCTAVES,
    KWAV_EVENTPROP_PITCH_IN_SEMITONES,
    KWAV_EVENTPROP_PITCH_IN_TONES,
    KWAV_EVENTPROP_PITCH_RANDOM,
    KWAV_EVENTPROP_PITCH_RANDOM_IN_OCTAVES,
    KWAV_EVENTPROP_PITCH_RANDOM_IN_SEMITONES,
    KWAV_EVENTPROP_PITCH_RANDOM_IN_TONES,
    KWAV_EVENTPROP_PRIORITY,
    KWAV_EVENTPROP_INSTANCE_COUNT,
    KWAV_EVENTPROP_MAXPLAYBACKS_BEHAVIOR,
    KWAV_EVENTPROP_IS_3D,
    KWAV_EVENTPROP_CHANNEL_MODE_BIT,
    KWAV_EVENTPROP_ROLLOFF_MODE,
    KWAV_EVENTPROP_MIN_DISTANCE,
    KWAV_EVENTPROP_MAX_DISTANCE,
    KWAV_EVENTPROP_POSITION_MODE,
    KWAV_EVENTPROP_CONE_INNER_ANGLE,
    KWAV_EVENTPROP_CONE_OUTER_ANGLE,
    KWAV_EVENTPROP_CONE_OUTER_VOLUME,
    KWAV_EVENTPROP_DOPPLER_LEVEL,
    KWAV_EVENTPROP_SPEAKER_SPREAD,
    KWAV_EVENTPROP_PAN_LEVEL_3D,
    KWAV_EVENTPROP_LEVEL_FRONT_LEFT,
    KWAV_EVENTPROP_LEVEL_FRONT_CENTER,
    KWAV_EVENTPROP_LEVEL_FRONT_RIGHT,
    KWAV_EVENTPROP_LEVEL_SIDE_LEFT,
    KWAV_EVENTPROP_LEVEL_SIDE_RIGHT,
    KWAV_EVENTPROP_LEVEL_BACK_LEFT,
    KWAV_EVENTPROP_LEVEL_BACK_RIGHT,
    KWAV_EVENTPROP_LEVEL_LOW_FREQUENCY,
    KWAV_EVENTPROP_REVERB_WET_DB,
    KWAV_EVENTPROP_ONESHOT,
    KWAV_EVENTPROP_FADE_IN_TIME,
    KWAV_EVENTPROP_FADE_OUT_TIME,
    KWAV_EVENTPROP_REVERB_DRY_DB,
    KWAV_EVENTPROP_TIME_OFFSET,
    KWAV_EVENTPROP_SPAWN_INTENSITY,
    KWAV_EVENTPROP_SPAWN_INTENSITY_RANDOM,
    KWAV_EVENTPROP_INDEX_42,
    KWAV_EVENTPROP_POSITION_RANDOM_MIN,
    KWAV_EVENTPROP_POSITION_RANDOM_MAX,
    KWAV_EVENTPROP_EVENT_KIND,
    KWAV_EVENTPROP_STEAL_PRIORITY,
    KWAV_EVENTPROP_EFFECTS_AFFECT_REVERB,
    KWAV_EVENTPROP_ENDS_BY_ITSELF,
    KWAV_EVENTPROP_START_CLOCK_HIGH,
    KWAV_EVENTPROP_START_CLOCK_LOW,
    KWAV_EVENTPROP_DISTANCE_FILTER,
    KWAV_EVENTPROP_DISTANCE_FILTER_FREQUENCY,
    KWAV_EVENTPROP_FIRST_USER
} KWAV_EVENTPROPERTY;

typedef KWAV_RESULT (*KWAV_EVENT_CALLBACK)(KWAV_EVENT *event, KWAV_EVENT_CALLBACKTYPE type, void *param1,
                                           void *param2, void *userdata);

/* Event queues: what the queue callback is told, and the callback. */
typedef enum
{
    KWAV_EVENTQUEUE_CALLBACKTYPE_HEAD_DUE        = 0, /* the head may start; non-zero keeps it waiting */
    KWAV_EVENTQUEUE_CALLBACKTYPE_HEAD_READY      = 1, /* its event was fetched; non-zero keeps it unstarted */
    KWAV_EVENTQUEUE_CALLBACKTYPE_HEAD_DONE       = 2, /* it finished; non-zero keeps it for the next update */
    KWAV_EVENTQUEUE_CALLBACKTYPE_ENTRY_TIMED_OUT = 3  /* a waiting entry expired; the result is ignored */
} KWAV_EVENTQUEUE_CALLBACKTYPE;

typedef KWAV_RESULT (*KWAV_EVENTQUEUE_CALLBACK)(KWAV_EVENTQUEUE_CALLBACKTYPE type, KWAV_EVENTQUEUE *queue,
                                                KWAV_EVENTQUEUEENTRY *entry, void *userdata);

/* Creates the one event system of the process (not initialised). */
KWAV_RESULT KWAV_EventSystem_Create(KWAV_EVENTSYSTEM **eventsystem);
KWAV_RESULT KWAV_EventSystem_Init(KWAV_EVENTSYSTEM *eventsystem, int maxchannels, unsigned int flags,
                                  void *extradriverdata, unsigned int eventflags);
KWAV_RESULT KWAV_EventSystem_Release(KWAV_EVENTSYSTEM *eventsystem);
KWAV_RESULT KWAV_EventSystem_Update(KWAV_EVENTSYSTEM *eventsystem);
KWAV_RESULT KWAV_EventSystem_SetMediaPath(KWAV_EVENTSYSTEM *eventsystem, const char *path);
KWAV_RESULT KWAV_EventSystem_SetPluginPath(KWAV_EVENTSYSTEM *eventsystem, const char *path);
KWAV_RESULT KWAV_EventSystem_GetVersion(KWAV_EVENTSYSTEM *eventsystem, unsigned int *version);

#ifdef __cplusplus
}
#endif

#pragma GCC visibility pop
#endif
