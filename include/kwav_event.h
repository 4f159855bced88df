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
/* The struct is left incomplete in this header, so C code can hold and pass a pointer but cannot
   read through it, copy the object or take its size. Because the handle types are distinct, a C
   compiler can still complain when a group is passed where a project is expected. */
typedef struct KWAV_EVENTPROJECT KWAV_EVENTPROJECT;
typedef struct KWAV_EVENTGROUP KWAV_EVENTGROUP;
typedef struct KWAV_EVENTCATEGORY KWAV_EVENTCATEGORY;
/* The value may be an encoded handle and not an address, so never dereference it, do arithmetic on
   it or infer alignment from it. Pass it back unchanged: changing even one bit makes it a
   different handle, and a malformed one is answered with KWAV_ERR_BAD_HANDLE (36). */
typedef struct KWAV_EVENT KWAV_EVENT;
/* Like an event, this is an encoded handle that is checked through the event it belongs to, so it
   is of no use once that event's handle has gone stale. */
typedef struct KWAV_EVENTPARAMETER KWAV_EVENTPARAMETER;
typedef struct KWAV_EVENTREVERB KWAV_EVENTREVERB;
typedef struct KWAV_EVENTQUEUE KWAV_EVENTQUEUE;
/* An entry is an object apart from the event it was made for:
   KWAV_EventSystem_CreateEventQueueEntry makes it from an event, KWAV_EventQueue_Add puts it into
   a queue, and it has its own release call. */
typedef struct KWAV_EVENTQUEUEENTRY KWAV_EVENTQUEUEENTRY;
typedef struct KWAV_MUSICSYSTEM KWAV_MUSICSYSTEM;
/* Comes from KWAV_MusicSystem_PrepareCue and is controlled with the KWAV_MusicPrompt functions at
   the end of this header. */
typedef struct KWAV_MUSICPROMPT KWAV_MUSICPROMPT;

/* Optional record of EventSystem::load. The loader reads a field only when
 * `size` covers it (size at least the field's offset plus its width), so a
 * host built against an older, shorter record keeps working. */
typedef struct KWAV_EVENT_LOADINFO
{
    /* Set this before the call, since it decides which of the later fields are looked at. With
       8-byte pointers the thresholds are 16 for bankkey, 20 for entryfraction, 24 for
       memorylength, 28 for applymixing and 32 for instancepoolsize. A caller that writes 20 gets
       its entryfraction read, while memorylength and what follows count as absent whatever the
       memory there holds. New fields therefore have to go at the end, because moving an old one
       would change what an existing size means. */
    int          size;             /*  0: bytes of the record the caller filled */
    /* Fills bytes 4 to 7, so that the pointer after it starts at 8, the alignment a 64-bit build
       needs, without hidden padding. */
    int          reserved;         /*  4 */
    const char  *bankkey;          /*  8: key every sample bank of the project opens its file with, or null */
    /* Both ends are excluded, so 0 from a cleared record and 1 both leave the entries alone. A
       value of 0.25 keeps a quarter: a sound with 8 entries would be left with about 2. */
    float        entryfraction;    /* 16: strictly between 0 and 1: keep this share of each sound's entries */
    /* Changes the meaning of the name argument of KWAV_EventSystem_Load. With 0 the argument is a
       file name; with 4096, say, it is the address of 4096 bytes that hold the file. Leaving a
       stale non-zero value here makes the loader treat a name as file contents. */
    unsigned int memorylength;     /* 20: not 0: the name is the address of the whole file, this its length */
    /* Matters when the project brings categories that are present already: with 0, the volume and
       pitch they have now are not replaced by those of the file. */
    unsigned int applymixing;      /* 24: not 0: the file's category volume and pitch apply to existing ones */
    /* The pool belongs to the project being loaded, so two projects loaded with 32 get a pool of
       32 each and do not share one. This is the last field, and size has to be at least 32 for it
       to be read. */
    unsigned int instancepoolsize; /* 28: not 0: the project gets a pool of this many simple-event instances */
} KWAV_EVENT_LOADINFO;

/* Records whose fields arrive with the parts that fill them. */
typedef struct KWAV_EVENT_SOUNDBANKINFO KWAV_EVENT_SOUNDBANKINFO;

/* One sample bank, as the information calls report it (288 bytes). */
struct KWAV_EVENT_SOUNDBANKINFO
{
    /* The suffix is part of the text, so the same bank can be reported under another name after
       the language changes. These 256 bytes and the eight 4-byte fields behind them give the 288
       bytes of the record (256 + 8 * 4), with no padding. */
    char         name[256];     /* bank name and the current language's suffix */
    /* Counts reservations, which is a different stage from numstreams (opened) and streamsinuse
       (playing now). The three may differ, for example when events have reserved instances that no
       sound plays at the moment. */
    int          streamrefcnt;  /* stream instances reserved by events */
    /* A sum over the subsounds and not a number of subsounds: two subsounds with counts 3 and 1
       give 4. */
    int          samplerefcnt;  /* sum of the subsound reference counts */
    int          numstreams;    /* opened stream instances */
    int          maxstreams;    /* most stream instances */
    int          streamsinuse;  /* instances a sound plays now */
    /* Covers opened streams, and samplememory covers the resident sound, so a total for the bank
       has to add the two. */
    unsigned int streammemory;  /* bytes of the opened streams */
    unsigned int samplememory;  /* bytes of the resident sound */
    /* Tells which of the counters are of interest: the stream fields describe a bank of type 0,
       and samplerefcnt and samplememory describe resident data. */
    int          type;          /* 0 stream, 1 compressed sample, 2 sample bank */
};

/* Filled by EventSystem::getInfo. */
typedef struct
{
    /* Counts templates, so an event with five instances adds 1 here and 5 to numinstances. */
    int                       numevents;         /* out: event templates over all projects */
    int                       numinstances;      /* out: their instances */
    /* Used in both directions, so it has to be set again before each call. If a call with capacity
       16 leaves 3 here, reusing the record unchanged announces room for 3. The array must have as
       many elements as announced: the largest accepted capacity, 1000, takes 288000 bytes at 288
       bytes each. Without an array, pass null in wavebankinfo. */
    int                       numwavebanks;      /* in: capacity of wavebankinfo (at most 1000); out: banks */
    KWAV_EVENT_SOUNDBANKINFO *wavebankinfo;      /* in: host array or null */
    /* Follows the same in and out rule as numwavebanks: set the capacity of playingevents again
       before each call, because the previous answer has overwritten it. */
    int                       numplayingevents;  /* in: capacity of playingevents; out: playing instances */
    /* The host owns the array; what it receives are event handles. An event may end after the
       call, so a stored handle can be stale by the time it is used. */
    KWAV_EVENT              **playingevents;     /* in: host array of handles or null */
    /* Valid indexes are 0 to 4, one for each queue. The length is part of the record's layout, so
       changing it would make existing hosts pass a record of the wrong size. */
    unsigned int              loadqueuelength[5]; /* out: loads waiting in each sample-bank load queue */
} KWAV_EVENT_SYSTEMINFO;

/* Filled by EventProject::getInfo. */
typedef struct
{
    /* Is an output here, unlike the index argument of KWAV_EventSystem_GetProjectByIndex. Check
       for -1 before handing it to that function. */
    int                       index;             /* out: position in the event system's projects, -1 if none */
    /* The text is stored in the record itself, so it remains usable after the project is released.
       A longer name arrives shortened, so two long names with the same beginning can look equal
       here. */
    char                      name[256];         /* out: the project's name, cut to fit */
    int                       numevents;         /* out: event templates of the project */
    int                       numinstances;      /* out: their instances */
    /* Has to be refilled before each call, as in KWAV_EVENT_SYSTEMINFO, because the answer
       replaces the capacity. */
    int                       numwavebanks;      /* in: capacity of wavebankinfo (at most 1000); out: banks */
    KWAV_EVENT_SOUNDBANKINFO *wavebankinfo;      /* in: host array or null */
    int                       numplayingevents;  /* in: capacity of playingevents; out: playing instances */
    KWAV_EVENT              **playingevents;     /* in: host array receiving the handles, or null */
} KWAV_EVENT_PROJECTINFO;

/* The widths add up to 16 bytes (4 + 2 + 2 + 8) without padding, which is the size that
   KWAV_EVENT_INFO's guid pointer must have room for. */
typedef struct
{
    /* Data1 to Data3 are integers in the byte order of the machine, while Data4 is a plain run of
       bytes. Raw GUID bytes written in another order must therefore be swapped in the first three
       fields and left alone in the fourth. */
    unsigned int Data1;
    unsigned short Data2;
    unsigned short Data3;
    unsigned char Data4[8];
} KWAV_GUID;

/* What Event::getInfo reports (64 bytes); the caller sets the two
 * capacities and may leave each array null. */
typedef struct KWAV_EVENT_INFO
{
    /* Carries no information, but it must stay: removing it would shift the offsets of all the
       fields after it. */
    int                       reserved;         /*  0: always -1 */
    /* An unsigned 32-bit count of milliseconds, which can reach 4294967295, or about 49.7 days. */
    unsigned int              positionms;       /*  4: elapsed play time */
    /* Signed because of the -1. Test for that first: converted to unsigned it becomes 4294967295,
       and a progress computed as positionms / lengthms would be meaningless for an endless event. */
    int                       lengthms;         /*  8: -1 when endless */
    int                       channelsplaying;  /* 12 */
    /* Counts instances that play, whereas numinstances counts all instances of the template. With
       8 instances of which 3 play, this is 3 and numinstances is 8. */
    int                       instancesactive;  /* 16: playing instances of the template */
    /* One of the two fields the caller must fill. Set it before each call, since the number of
       banks used replaces the capacity. */
    int                       numwavebanks;     /* 20: in: capacity (at most 1000); out: banks used */
    KWAV_EVENT_SOUNDBANKINFO *wavebankinfo;     /* 24 */
    unsigned int              projectid;        /* 32 */
    unsigned int              systemid;         /* 36 */
    float                     audibility;       /* 40 */
    /* The other capacity the caller fills, this one for the instances array. It too is
       overwritten, so a record kept for repeated calls needs both set again. */
    int                       numinstances;     /* 44: in: capacity; out: instances of the template */
    KWAV_EVENT              **instances;        /* 48 */
    /* Points to memory of the caller, because the GUID is copied there and not returned by
       address. Set it to null when the GUID is not wanted; an uninitialised pointer would be
       written through. */
    KWAV_GUID                *guid;             /* 56: 16 bytes the GUID is copied into */
} KWAV_EVENT_INFO;


/* Version word written by getVersion. */
#define KWAV_EVENT_VERSION 0x00044201

/* Event init flags (the last argument of init). */
#define KWAV_INIT_NORMAL                  0x00000000
/* These bits go into the eventflags argument of KWAV_EventSystem_Init, not into its flags
   argument, which comes earlier in the list. Both are unsigned int, so the compiler does not
   notice a swap. With this bit the host makes the music sounds itself and has to handle the sample
   create and release requests in its music callback. */
#define KWAV_INIT_USERSOUNDS              0x00000001
/* The flags are single bits and are joined with |. This one with KWAV_INIT_KEEPGUIDS gives 0x02 |
   0x20 = 0x22. A new flag needs a bit not used here; the highest one taken is 0x400. */
#define KWAV_INIT_FAIL_ON_NO_STREAM       0x00000002
#define KWAV_INIT_DONTKEEPNAMES           0x00000004
#define KWAV_INIT_KEEPWAVENAMES           0x00000008
#define KWAV_INIT_LOADPLUGINS             0x00000010
#define KWAV_INIT_KEEPGUIDS               0x00000020
/* Upper and lower case are two separate bits and not two values of one field, so nothing in the
   numbers stops a caller from setting both (0xC0). Choose at most one. */
#define KWAV_INIT_UPPERCASE_BANKNAMES     0x00000040
#define KWAV_INIT_LOWERCASE_BANKNAMES     0x00000080
#define KWAV_INIT_RESETPARAMSTOZERO       0x00000100
#define KWAV_INIT_UNSIGNED_LISTENER_ANGLE 0x00000200
#define KWAV_INIT_STREAM_MODEFLAG_OFF     0x00000400

/* getEvent mode bits. */
#define KWAV_EVENT_MODE_DEFAULT            0x00000000
/* The mode bits are combined with | and passed as the mode argument of the calls that get events
   or load data. For instance, an asynchronous load with the second thread bit is 0x00000001 |
   0x00020000 = 0x00020001. */
#define KWAV_EVENT_MODE_LOAD_ASYNC         0x00000001
#define KWAV_EVENT_MODE_NO_DISK_ACCESS     0x00000002
#define KWAV_EVENT_MODE_TEMPLATE_ONLY      0x00000004
#define KWAV_EVENT_MODE_HOST_CHANNEL_GROUP 0x00000008
/* The thread choice takes one bit per thread, from bit 16 to bit 19, and is not a number stored in
   the upper half. The third thread is therefore 0x00040000; writing 3 << 16 would give 0x00030000,
   which sets the bits of threads 1 and 2 together. */
#define KWAV_EVENT_MODE_LOAD_THREAD_1      0x00010000
#define KWAV_EVENT_MODE_LOAD_THREAD_2      0x00020000
#define KWAV_EVENT_MODE_LOAD_THREAD_3      0x00040000
#define KWAV_EVENT_MODE_LOAD_THREAD_4      0x00080000

/* Event state bits. */
#define KWAV_EVENT_STATE_DATA_READY       0x001
/* Several state bits can be set at once, so test them with & and not with ==. A state of 0x019 is
   data ready (0x001), playing (0x008) and channels active (0x010); comparing it with
   KWAV_EVENT_STATE_PLAYING for equality would fail although the event plays. */
#define KWAV_EVENT_STATE_DATA_LOADING     0x002
#define KWAV_EVENT_STATE_LOAD_FAILED      0x004
/* Is a bit of its own, next to KWAV_EVENT_STATE_CHANNELS_ACTIVE, so code that waits for silence
   should look at both and not take one for the other. */
#define KWAV_EVENT_STATE_PLAYING          0x008
#define KWAV_EVENT_STATE_CHANNELS_ACTIVE  0x010
#define KWAV_EVENT_STATE_TEMPLATE         0x020
#define KWAV_EVENT_STATE_STARVING         0x040
/* Differs from KWAV_EVENT_STATE_LOAD_FAILED: one says that the data is not loaded, the other that
   loading it went wrong. Code that waits for data should test the failure bit as well, or it may
   wait for a load that has already ended. */
#define KWAV_EVENT_STATE_DATA_NOT_LOADED  0x080

/* Tells a KWAV_EVENT_CALLBACK why it is called. The numbers are written out because hosts are
   compiled with them: a new reason belongs at the end, after 11, and a callback should let types
   it does not know pass. */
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
    /* This request and the next come as a pair when the host makes the music sounds itself.
       Whatever the host creates for the first, it gets the chance to free at the second. */
    KWAV_MUSIC_CALLBACKTYPE_SAMPLE_CREATE_REQUEST  = 2,
    KWAV_MUSIC_CALLBACKTYPE_SAMPLE_RELEASE_REQUEST = 3,
    KWAV_MUSIC_CALLBACKTYPE_SAMPLE_CHANNEL_STARTED = 4,
    KWAV_MUSIC_CALLBACKTYPE_SAMPLE_CHANNEL_STOPPED = 5,
    KWAV_MUSIC_CALLBACKTYPE_ENGINE_RESET           = 6,
    KWAV_MUSIC_CALLBACKTYPE_BAR_BEAT_CHANGED       = 7
} KWAV_MUSIC_CALLBACKTYPE;

/* Unlike the event callback, this one is not given the object it concerns, so anything the host
   needs to find its own state has to come in through userdata. What param1 and param2 point to
   depends on type, so look at type before casting them. */
typedef KWAV_RESULT (*KWAV_MUSIC_CALLBACK)(KWAV_MUSIC_CALLBACKTYPE type, void *param1, void *param2,
                                           void *userdata);

typedef struct
{
    /* This flag and the next answer different questions: a player can starve at one moment while
       all_samples_loaded tells about the sample data of the whole project. */
    int starving;            /* 1 when a segment player is starving for sample data */
    int all_samples_loaded;  /* 1 when the sample data of every segment sample list is loaded */
} KWAV_MUSIC_INFO;

/* The sample a music sound is made for: handed to the music callback with
   KWAV_MUSIC_CALLBACKTYPE_SAMPLE_CREATE_REQUEST and _RELEASE_REQUEST when the
   host creates the music sounds itself (KWAV_INIT_USERSOUNDS). */
typedef struct
{
    /* Together with sampleindex this identifies the sample. The index counts within the list of
       this segment, so index 0 of two segments can mean two different samples, and a host that
       caches sounds needs both numbers in its key. */
    unsigned int segmentid;  /* the segment that plays the sample */
    unsigned int sampleindex;/* the sample's index in the segment's list */
    /* Check for null before using it as a path; the segment id and sample index still identify the
       sample in that case. */
    const char  *filename;   /* the sample's file name, or null when the project has none */
} KWAV_MUSIC_SAMPLE_INFO;

/* The state of a walk through the cues or the parameters, kept by the caller.
   KWAV_MusicSystem_GetCues or KWAV_MusicSystem_GetParameters begins it, and the matching GetNext
   function moves it on. Both listings use this one type, so the compiler will not notice when a
   walk begun on cues is continued with the parameter function; keep them apart. */
typedef struct
{
    /* Test it after the first call as well as after each step, since a listing without a match is
       at its end straight away. */
    const void *value;       /* current entry of the listing; null at the end */
    /* The record has room for a pointer and not for the text. The GetNext functions take no filter
       of their own, so the string has to stay valid until the walk is over. */
    const char *filter;      /* name to match, or null for every entry */
} KWAV_MUSIC_ITERATOR;

/* These are separate values and not bits: both kinds together is 0, and joining 1 and 2 with |
   gives 3, which is none of the values listed. */
typedef enum
{
    KWAV_EVENT_RESOURCE_STREAMS_AND_SAMPLES = 0,
    KWAV_EVENT_RESOURCE_STREAMS             = 1,
    KWAV_EVENT_RESOURCE_SAMPLES             = 2
} KWAV_EVENT_RESOURCE;

/* Units of event and category pitch values; raw 1.0 is four octaves. */
typedef enum
{
    /* Pitch values are a share of four octaves, so one octave is 0.25, one tone is 1/24 (about
       0.0417) and one semitone is 1/48 (about 0.0208). */
    KWAV_EVENT_PITCHUNITS_RAW       = 0,
    KWAV_EVENT_PITCHUNITS_OCTAVES   = 1,
    /* A semitone is a twelfth of an octave. The same shift of one octave up is therefore 0.25 raw,
       1 octave, 12 semitones or 6 tones; passing 12 with the wrong unit asks for something far
       larger. */
    KWAV_EVENT_PITCHUNITS_SEMITONES = 2,
    KWAV_EVENT_PITCHUNITS_TONES     = 3
} KWAV_EVENT_PITCHUNITS;

/* Types of user properties. */
typedef enum
{
    /* The type decides what the untyped value pointer of the property functions has to point to,
       so find it out before reading or writing a property that the host did not define itself. */
    KWAV_EVENTPROPERTY_TYPE_INT    = 0,
    KWAV_EVENTPROPERTY_TYPE_FLOAT  = 1,
    KWAV_EVENTPROPERTY_TYPE_STRING = 2
} KWAV_EVENTPROPERTY_TYPE;

/* Built-in event properties (Event::getPropertyByIndex and friends); the
 * event's user properties follow from KWAV_EVENTPROP_FIRST_USER on. */
typedef enum
{
    /* Only this first value is written out and the others count up from it, so inserting, removing
       or moving a line renumbers everything behind it, including the start of the user properties.
       Hosts pass these numbers as propertyindex, so the order is part of the interface. */
    KWAV_EVENTPROP_NAME = 0,
    KWAV_EVENTPROP_VOLUME,
    KWAV_EVENTPROP_VOLUME_RANDOM,
    /* The four pitch entries stand in the order of KWAV_EVENT_PITCHUNITS: this is 3, and adding
       the unit gives the entry for that unit, for example 3 + 2 (semitones) = 5,
       KWAV_EVENTPROP_PITCH_IN_SEMITONES. The random pitch entries repeat the pattern from 7, so 7
       + 2 = 9. Reordering one of the two enums would break the match. */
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
    /* Begins the run of eight speaker levels, 26 to 33, in the order in which they are listed. */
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
    /* Counting from KWAV_EVENTPROP_NAME as 0, this entry does land on 42, which makes it a handy
       check that nothing before it has been added or dropped. */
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
    /* Comes out as 53, so the first user property has index 53 and the third has 55. It is a
       boundary and not a built-in property. A further built-in entry before it would move all the
       user indexes; hosts should add to this constant and not write 53. */
    KWAV_EVENTPROP_FIRST_USER
} KWAV_EVENTPROPERTY;

/* The handle comes first, so one function can serve many events. The meaning of param1 and param2
   depends on type, which has to be checked before they are cast. */
typedef KWAV_RESULT (*KWAV_EVENT_CALLBACK)(KWAV_EVENT *event, KWAV_EVENT_CALLBACKTYPE type, void *param1,
                                           void *param2, void *userdata);

/* Event queues: what the queue callback is told, and the callback. */
typedef enum
{
    /* An entry that plays normally passes through 0, 1 and 2 in that order, while one that expires
       as it waits is reported with 3. In the first three cases the callback's result steers the
       queue: KWAV_OK (0) lets the step happen and any other code holds it back. */
    KWAV_EVENTQUEUE_CALLBACKTYPE_HEAD_DUE        = 0, /* the head may start; non-zero keeps it waiting */
    KWAV_EVENTQUEUE_CALLBACKTYPE_HEAD_READY      = 1, /* its event was fetched; non-zero keeps it unstarted */
    KWAV_EVENTQUEUE_CALLBACKTYPE_HEAD_DONE       = 2, /* it finished; non-zero keeps it for the next update */
    KWAV_EVENTQUEUE_CALLBACKTYPE_ENTRY_TIMED_OUT = 3  /* a waiting entry expired; the result is ignored */
} KWAV_EVENTQUEUE_CALLBACKTYPE;

/* The returned KWAV_RESULT acts as an answer and not merely as an error report. Passing on the
   code of some unrelated call that failed would hold the queue's head where it is, so return
   KWAV_OK unless holding is intended. */
typedef KWAV_RESULT (*KWAV_EVENTQUEUE_CALLBACK)(KWAV_EVENTQUEUE_CALLBACKTYPE type, KWAV_EVENTQUEUE *queue,
                                                KWAV_EVENTQUEUEENTRY *entry, void *userdata);

/* The C functions: one for every method of the class interface, named
 * KWAV_<Interface>_<Method>, with the object first. A null object answers
 * KWAV_ERR_BAD_ARGUMENT (37) and nothing else happens; every other answer is
 * the method's. Flags are ints (0 false, anything else true); a flag output
 * receives 0 or 1, and only when the call succeeds. */
/* The event system (KWAV_EventSystem_Create makes the one of the process, not initialised). */
KWAV_RESULT KWAV_EventSystem_Create(KWAV_EVENTSYSTEM **eventsystem);
/* Follows KWAV_EventSystem_Create, which hands out a system that is not initialised yet. It takes
   two sets of flags: flags, and after the driver data eventflags, which takes the event init flags
   defined above. */
KWAV_RESULT KWAV_EventSystem_Init(KWAV_EVENTSYSTEM *eventsystem, int maxchannels, unsigned int flags,
                                  void *extradriverdata, unsigned int eventflags);
KWAV_RESULT KWAV_EventSystem_Release(KWAV_EVENTSYSTEM *eventsystem);
/* Queues are driven from here: an entry whose done callback returns non-zero is offered again at
   the next update. A host that stops calling this stops that progress. */
KWAV_RESULT KWAV_EventSystem_Update(KWAV_EVENTSYSTEM *eventsystem);
KWAV_RESULT KWAV_EventSystem_SetMediaPath(KWAV_EVENTSYSTEM *eventsystem, const char *path);
KWAV_RESULT KWAV_EventSystem_SetPluginPath(KWAV_EVENTSYSTEM *eventsystem, const char *path);
KWAV_RESULT KWAV_EventSystem_GetVersion(KWAV_EVENTSYSTEM *eventsystem, unsigned int *version);
KWAV_RESULT KWAV_EventSystem_GetInfo(KWAV_EVENTSYSTEM *eventsystem, KWAV_EVENT_SYSTEMINFO *info);
/* Gives access to the low-level system underneath, for calls that the event interface does not
   have. */
KWAV_RESULT KWAV_EventSystem_GetSystemObject(KWAV_EVENTSYSTEM *eventsystem, KWAV_SYSTEM **system);
KWAV_RESULT KWAV_EventSystem_GetMusicSystem(KWAV_EVENTSYSTEM *eventsystem, KWAV_MUSICSYSTEM **musicsystem);
KWAV_RESULT KWAV_EventSystem_SetLanguage(KWAV_EVENTSYSTEM *eventsystem, const char *language);
KWAV_RESULT KWAV_EventSystem_GetLanguage(KWAV_EVENTSYSTEM *eventsystem, char *language);
KWAV_RESULT KWAV_EventSystem_RegisterDSP(KWAV_EVENTSYSTEM *eventsystem, KWAV_DSP_DESCRIPTION *description,
                                         unsigned int *handle);
/* The loadinfo record is optional, and its memorylength decides whether name_or_data is read as a
   name or as the address of the file's bytes. When it is an address, the data may contain zero
   bytes, because its length comes from the record and not from a terminator. */
KWAV_RESULT KWAV_EventSystem_Load(KWAV_EVENTSYSTEM *eventsystem, const char *name_or_data,
                                  KWAV_EVENT_LOADINFO *loadinfo, KWAV_EVENTPROJECT **project);
/* Takes no project and so works on the whole system; to drop a single project use
   KWAV_EventProject_Release. */
KWAV_RESULT KWAV_EventSystem_Unload(KWAV_EVENTSYSTEM *eventsystem);
KWAV_RESULT KWAV_EventSystem_GetProject(KWAV_EVENTSYSTEM *eventsystem, const char *name, KWAV_EVENTPROJECT **project);
/* Indexes count from 0 up to one less than what KWAV_EventSystem_GetNumProjects reports. Releasing
   a project may change the positions, so keep the project pointer and not its index. */
KWAV_RESULT KWAV_EventSystem_GetProjectByIndex(KWAV_EVENTSYSTEM *eventsystem, int index, KWAV_EVENTPROJECT **project);
KWAV_RESULT KWAV_EventSystem_GetNumProjects(KWAV_EVENTSYSTEM *eventsystem, int *numprojects);
KWAV_RESULT KWAV_EventSystem_GetCategory(KWAV_EVENTSYSTEM *eventsystem, const char *name,
                                         KWAV_EVENTCATEGORY **category);
KWAV_RESULT KWAV_EventSystem_GetCategoryByIndex(KWAV_EVENTSYSTEM *eventsystem, int index,
                                                KWAV_EVENTCATEGORY **category);
KWAV_RESULT KWAV_EventSystem_GetMusicCategory(KWAV_EVENTSYSTEM *eventsystem, KWAV_EVENTCATEGORY **category);
KWAV_RESULT KWAV_EventSystem_GetNumCategories(KWAV_EVENTSYSTEM *eventsystem, int *numcategories);
KWAV_RESULT KWAV_EventSystem_GetGroup(KWAV_EVENTSYSTEM *eventsystem, const char *name, int cacheevents,
                                      KWAV_EVENTGROUP **group);
KWAV_RESULT KWAV_EventSystem_GetEvent(KWAV_EVENTSYSTEM *eventsystem, const char *name, unsigned int mode,
                                      KWAV_EVENT **event);
/* Takes the id that KWAV_EVENT_INFO reports as systemid. That record also has a projectid, which
   belongs to KWAV_EventProject_GetEventByProjectID; both are unsigned int, so mixing them up
   compiles without complaint. */
KWAV_RESULT KWAV_EventSystem_GetEventBySystemID(KWAV_EVENTSYSTEM *eventsystem, unsigned int systemid, unsigned int mode,
                                                KWAV_EVENT **event);
KWAV_RESULT KWAV_EventSystem_GetEventByGUID(KWAV_EVENTSYSTEM *eventsystem, const KWAV_GUID *guid, unsigned int mode,
                                            KWAV_EVENT **event);
/* Takes the GUID as text, whereas KWAV_EventSystem_GetEventByGUID takes the 16-byte record. A
   KWAV_GUID must not be cast and passed here. */
KWAV_RESULT KWAV_EventSystem_GetEventByGUIDString(KWAV_EVENTSYSTEM *eventsystem, const char *guid, unsigned int mode,
                                                  KWAV_EVENT **event);
KWAV_RESULT KWAV_EventSystem_GetNumEvents(KWAV_EVENTSYSTEM *eventsystem, int *numevents);
KWAV_RESULT KWAV_EventSystem_SetReverbProperties(KWAV_EVENTSYSTEM *eventsystem,
                                                 const KWAV_REVERB_PROPERTIES *properties);
KWAV_RESULT KWAV_EventSystem_GetReverbProperties(KWAV_EVENTSYSTEM *eventsystem, KWAV_REVERB_PROPERTIES *properties);
/* Looks a preset up by name and can report its index; KWAV_EventSystem_GetReverbPresetByIndex goes
   the other way and can report the name. The properties are written into a record of the caller. */
KWAV_RESULT KWAV_EventSystem_GetReverbPreset(KWAV_EVENTSYSTEM *eventsystem, const char *name,
                                             KWAV_REVERB_PROPERTIES *properties, int *index);
KWAV_RESULT KWAV_EventSystem_GetReverbPresetByIndex(KWAV_EVENTSYSTEM *eventsystem, int index,
                                                    KWAV_REVERB_PROPERTIES *properties, char **name);
KWAV_RESULT KWAV_EventSystem_GetNumReverbPresets(KWAV_EVENTSYSTEM *eventsystem, int *numpresets);
KWAV_RESULT KWAV_EventSystem_CreateReverb(KWAV_EVENTSYSTEM *eventsystem, KWAV_EVENTREVERB **reverb);
KWAV_RESULT KWAV_EventSystem_SetReverbAmbientProperties(KWAV_EVENTSYSTEM *eventsystem,
                                                        KWAV_REVERB_PROPERTIES *properties);
KWAV_RESULT KWAV_EventSystem_GetReverbAmbientProperties(KWAV_EVENTSYSTEM *eventsystem,
                                                        KWAV_REVERB_PROPERTIES *properties);
KWAV_RESULT KWAV_EventSystem_CreateEventQueue(KWAV_EVENTSYSTEM *eventsystem, KWAV_EVENTQUEUE **queue);
/* Makes the entry but does not queue it, as no queue is named. Set priority, expiry, delay and the
   like on the entry, then hand it to KWAV_EventQueue_Add. */
KWAV_RESULT KWAV_EventSystem_CreateEventQueueEntry(KWAV_EVENTSYSTEM *eventsystem, KWAV_EVENT *event,
                                                   KWAV_EVENTQUEUEENTRY **entry);
KWAV_RESULT KWAV_EventSystem_Set3DNumListeners(KWAV_EVENTSYSTEM *eventsystem, int numlisteners);
KWAV_RESULT KWAV_EventSystem_Get3DNumListeners(KWAV_EVENTSYSTEM *eventsystem, int *numlisteners);
/* The listener is chosen by index and has four vectors. Forward and up describe its orientation,
   so they should be of unit length and at right angles to each other. */
KWAV_RESULT KWAV_EventSystem_Set3DListenerAttributes(KWAV_EVENTSYSTEM *eventsystem, int listener,
                                                     const KWAV_VECTOR *pos, const KWAV_VECTOR *vel,
                                                     const KWAV_VECTOR *forward, const KWAV_VECTOR *up);
KWAV_RESULT KWAV_EventSystem_Get3DListenerAttributes(KWAV_EVENTSYSTEM *eventsystem, int listener, KWAV_VECTOR *pos,
                                                     KWAV_VECTOR *vel, KWAV_VECTOR *forward, KWAV_VECTOR *up);
KWAV_RESULT KWAV_EventSystem_SetUserData(KWAV_EVENTSYSTEM *eventsystem, void *userdata);
KWAV_RESULT KWAV_EventSystem_GetUserData(KWAV_EVENTSYSTEM *eventsystem, void **userdata);
/* The bank is named by filename and streaminstance together. KWAV_EventSystem_UnloadKWB takes the
   same two arguments, so keep both in order to undo this call. */
KWAV_RESULT KWAV_EventSystem_PreloadKWB(KWAV_EVENTSYSTEM *eventsystem, const char *filename, int streaminstance,
                                        KWAV_SOUND *sound, int unloadprevious);
KWAV_RESULT KWAV_EventSystem_UnloadKWB(KWAV_EVENTSYSTEM *eventsystem, const char *filename, int streaminstance);
/* Each of the interfaces in this header has a GetMemoryInfo with these same four arguments after
   the object. The two masks select what is counted; the total goes to memoryused and the breakdown
   to memoryused_details. */
KWAV_RESULT KWAV_EventSystem_GetMemoryInfo(KWAV_EVENTSYSTEM *eventsystem, unsigned int memorybits,
                                           unsigned int event_memorybits, unsigned int *memoryused,
                                           KWAV_MEMORY_USAGE_DETAILS *memoryused_details);

/* A loaded project. */
KWAV_RESULT KWAV_EventProject_Release(KWAV_EVENTPROJECT *eventproject);
KWAV_RESULT KWAV_EventProject_GetInfo(KWAV_EVENTPROJECT *eventproject, KWAV_EVENT_PROJECTINFO *info);
KWAV_RESULT KWAV_EventProject_GetGroup(KWAV_EVENTPROJECT *eventproject, const char *name, int cacheevents,
                                       KWAV_EVENTGROUP **group);
KWAV_RESULT KWAV_EventProject_GetGroupByIndex(KWAV_EVENTPROJECT *eventproject, int index, int cacheevents,
                                              KWAV_EVENTGROUP **group);
KWAV_RESULT KWAV_EventProject_GetNumGroups(KWAV_EVENTPROJECT *eventproject, int *numgroups);
KWAV_RESULT KWAV_EventProject_GetEvent(KWAV_EVENTPROJECT *eventproject, const char *name, unsigned int mode,
                                       KWAV_EVENT **event);
KWAV_RESULT KWAV_EventProject_GetEventByProjectID(KWAV_EVENTPROJECT *eventproject, unsigned int projectid,
                                                  unsigned int mode, KWAV_EVENT **event);
KWAV_RESULT KWAV_EventProject_GetNumEvents(KWAV_EVENTPROJECT *eventproject, int *numevents);
/* Takes two independent lists, events by id and groups by name, each with its own count. A count
   must not exceed the length of its array, since the arrays themselves carry no end mark. */
KWAV_RESULT KWAV_EventProject_LoadSampleData(KWAV_EVENTPROJECT *eventproject, int *eventids, int numeventids,
                                             char **groupnames, int numgroupnames, unsigned int mode);
/* The immediate flag is the same choice that KWAV_Event_Stop offers for one event.
   KWAV_EventCategory_StopAllEvents has no such argument, so the choice is not available there. */
KWAV_RESULT KWAV_EventProject_StopAllEvents(KWAV_EVENTPROJECT *eventproject, int immediate);
KWAV_RESULT KWAV_EventProject_CancelAllLoads(KWAV_EVENTPROJECT *eventproject);
KWAV_RESULT KWAV_EventProject_SetUserData(KWAV_EVENTPROJECT *eventproject, void *userdata);
KWAV_RESULT KWAV_EventProject_GetUserData(KWAV_EVENTPROJECT *eventproject, void **userdata);
KWAV_RESULT KWAV_EventProject_GetMemoryInfo(KWAV_EVENTPROJECT *eventproject, unsigned int memorybits,
                                            unsigned int event_memorybits, unsigned int *memoryused,
                                            KWAV_MEMORY_USAGE_DETAILS *memoryused_details);

/* An event group. */
KWAV_RESULT KWAV_EventGroup_GetInfo(KWAV_EVENTGROUP *eventgroup, int *index, char **name);
KWAV_RESULT KWAV_EventGroup_LoadEventData(KWAV_EVENTGROUP *eventgroup, KWAV_EVENT_RESOURCE resource, unsigned int mode);
/* Takes an event besides the group, so the data to free can be narrowed down to that event. With
   waituntilready set the call may block, which matters on a thread that must not stall. */
KWAV_RESULT KWAV_EventGroup_FreeEventData(KWAV_EVENTGROUP *eventgroup, KWAV_EVENT *event, int waituntilready);
KWAV_RESULT KWAV_EventGroup_GetGroup(KWAV_EVENTGROUP *eventgroup, const char *name, int cacheevents,
                                     KWAV_EVENTGROUP **group);
KWAV_RESULT KWAV_EventGroup_GetGroupByIndex(KWAV_EVENTGROUP *eventgroup, int index, int cacheevents,
                                            KWAV_EVENTGROUP **group);
KWAV_RESULT KWAV_EventGroup_GetParentGroup(KWAV_EVENTGROUP *eventgroup, KWAV_EVENTGROUP **group);
KWAV_RESULT KWAV_EventGroup_GetParentProject(KWAV_EVENTGROUP *eventgroup, KWAV_EVENTPROJECT **project);
KWAV_RESULT KWAV_EventGroup_GetNumGroups(KWAV_EVENTGROUP *eventgroup, int *numgroups);
KWAV_RESULT KWAV_EventGroup_GetEvent(KWAV_EVENTGROUP *eventgroup, const char *name, unsigned int mode,
                                     KWAV_EVENT **event);
KWAV_RESULT KWAV_EventGroup_GetEventByIndex(KWAV_EVENTGROUP *eventgroup, int index, unsigned int mode,
                                            KWAV_EVENT **event);
KWAV_RESULT KWAV_EventGroup_GetNumEvents(KWAV_EVENTGROUP *eventgroup, int *numevents);
/* The value pointer is untyped and no size is passed, so the caller has to supply storage that
   fits the property's type. */
KWAV_RESULT KWAV_EventGroup_GetProperty(KWAV_EVENTGROUP *eventgroup, const char *propertyname, void *value);
KWAV_RESULT KWAV_EventGroup_GetPropertyByIndex(KWAV_EVENTGROUP *eventgroup, int propertyindex, void *value);
KWAV_RESULT KWAV_EventGroup_GetNumProperties(KWAV_EVENTGROUP *eventgroup, int *numproperties);
KWAV_RESULT KWAV_EventGroup_GetState(KWAV_EVENTGROUP *eventgroup, unsigned int *state);
KWAV_RESULT KWAV_EventGroup_SetUserData(KWAV_EVENTGROUP *eventgroup, void *userdata);
KWAV_RESULT KWAV_EventGroup_GetUserData(KWAV_EVENTGROUP *eventgroup, void **userdata);
KWAV_RESULT KWAV_EventGroup_GetMemoryInfo(KWAV_EVENTGROUP *eventgroup, unsigned int memorybits,
                                          unsigned int event_memorybits, unsigned int *memoryused,
                                          KWAV_MEMORY_USAGE_DETAILS *memoryused_details);

/* An event category. */
KWAV_RESULT KWAV_EventCategory_GetInfo(KWAV_EVENTCATEGORY *eventcategory, int *index, char **name);
KWAV_RESULT KWAV_EventCategory_GetCategory(KWAV_EVENTCATEGORY *eventcategory, const char *name,
                                           KWAV_EVENTCATEGORY **category);
KWAV_RESULT KWAV_EventCategory_GetCategoryByIndex(KWAV_EVENTCATEGORY *eventcategory, int index,
                                                  KWAV_EVENTCATEGORY **category);
KWAV_RESULT KWAV_EventCategory_GetNumCategories(KWAV_EVENTCATEGORY *eventcategory, int *numcategories);
KWAV_RESULT KWAV_EventCategory_GetEventByIndex(KWAV_EVENTCATEGORY *eventcategory, int index, unsigned int mode,
                                               KWAV_EVENT **event);
KWAV_RESULT KWAV_EventCategory_GetNumEvents(KWAV_EVENTCATEGORY *eventcategory, int *numevents);
KWAV_RESULT KWAV_EventCategory_GetParentCategory(KWAV_EVENTCATEGORY *eventcategory, KWAV_EVENTCATEGORY **category);
KWAV_RESULT KWAV_EventCategory_StopAllEvents(KWAV_EVENTCATEGORY *eventcategory);
KWAV_RESULT KWAV_EventCategory_SetVolume(KWAV_EVENTCATEGORY *eventcategory, float volume);
KWAV_RESULT KWAV_EventCategory_GetVolume(KWAV_EVENTCATEGORY *eventcategory, float *volume);
/* The unit is part of the call: 0.25 raw and 12 semitones are the same pitch. Read the value back
   with the unit in which it will be used, as KWAV_EventCategory_GetPitch has its own units
   argument. */
KWAV_RESULT KWAV_EventCategory_SetPitch(KWAV_EVENTCATEGORY *eventcategory, float pitch, KWAV_EVENT_PITCHUNITS units);
KWAV_RESULT KWAV_EventCategory_GetPitch(KWAV_EVENTCATEGORY *eventcategory, float *pitch, KWAV_EVENT_PITCHUNITS units);
KWAV_RESULT KWAV_EventCategory_SetPaused(KWAV_EVENTCATEGORY *eventcategory, int paused);
KWAV_RESULT KWAV_EventCategory_GetPaused(KWAV_EVENTCATEGORY *eventcategory, int *paused);
KWAV_RESULT KWAV_EventCategory_SetMute(KWAV_EVENTCATEGORY *eventcategory, int mute);
KWAV_RESULT KWAV_EventCategory_GetMute(KWAV_EVENTCATEGORY *eventcategory, int *mute);
KWAV_RESULT KWAV_EventCategory_GetChannelGroup(KWAV_EVENTCATEGORY *eventcategory, KWAV_CHANNELGROUP **channelgroup);
KWAV_RESULT KWAV_EventCategory_SetUserData(KWAV_EVENTCATEGORY *eventcategory, void *userdata);
KWAV_RESULT KWAV_EventCategory_GetUserData(KWAV_EVENTCATEGORY *eventcategory, void **userdata);
KWAV_RESULT KWAV_EventCategory_GetMemoryInfo(KWAV_EVENTCATEGORY *eventcategory, unsigned int memorybits,
                                             unsigned int event_memorybits, unsigned int *memoryused,
                                             KWAV_MEMORY_USAGE_DETAILS *memoryused_details);

/* An event: the event facade validates the handle first (36 for a stale or malformed one). */
KWAV_RESULT KWAV_Event_Release(KWAV_EVENT *event, int freeeventdata, int waituntilready);
KWAV_RESULT KWAV_Event_Start(KWAV_EVENT *event);
KWAV_RESULT KWAV_Event_Stop(KWAV_EVENT *event, int immediate);
KWAV_RESULT KWAV_Event_GetInfo(KWAV_EVENT *event, int *index, char **name, KWAV_EVENT_INFO *info);
KWAV_RESULT KWAV_Event_GetState(KWAV_EVENT *event, unsigned int *state);
KWAV_RESULT KWAV_Event_GetParentGroup(KWAV_EVENT *event, KWAV_EVENTGROUP **group);
KWAV_RESULT KWAV_Event_GetChannelGroup(KWAV_EVENT *event, KWAV_CHANNELGROUP **channelgroup);
KWAV_RESULT KWAV_Event_SetCallback(KWAV_EVENT *event, KWAV_EVENT_CALLBACK callback, void *userdata);
KWAV_RESULT KWAV_Event_GetParameter(KWAV_EVENT *event, const char *name, KWAV_EVENTPARAMETER **parameter);
KWAV_RESULT KWAV_Event_GetParameterByIndex(KWAV_EVENT *event, int index, KWAV_EVENTPARAMETER **parameter);
KWAV_RESULT KWAV_Event_GetNumParameters(KWAV_EVENT *event, int *numparameters);
/* With this_instance the call concerns the one instance behind the handle and not the event in
   general. Use the same choice for a get and the set that goes with it, or the value read may not
   be the one written. */
KWAV_RESULT KWAV_Event_GetProperty(KWAV_EVENT *event, const char *propertyname, void *value, int this_instance);
KWAV_RESULT KWAV_Event_GetPropertyByIndex(KWAV_EVENT *event, int propertyindex, void *value, int this_instance);
KWAV_RESULT KWAV_Event_SetProperty(KWAV_EVENT *event, const char *propertyname, void *value, int this_instance);
/* The index is a KWAV_EVENTPROPERTY value, or KWAV_EVENTPROP_FIRST_USER plus a position for a user
   property. Value points to the new value and is not the value itself, even for an int. */
KWAV_RESULT KWAV_Event_SetPropertyByIndex(KWAV_EVENT *event, int propertyindex, void *value, int this_instance);
KWAV_RESULT KWAV_Event_GetNumProperties(KWAV_EVENT *event, int *numproperties);
/* Propertyindex is a pointer here, not a number as in KWAV_Event_GetPropertyByIndex. The reported
   type tells how the value pointer of the get and set calls is to be understood. */
KWAV_RESULT KWAV_Event_GetPropertyInfo(KWAV_EVENT *event, int *propertyindex, char **propertyname,
                                       KWAV_EVENTPROPERTY_TYPE *type);
KWAV_RESULT KWAV_Event_GetCategory(KWAV_EVENT *event, KWAV_EVENTCATEGORY **category);
KWAV_RESULT KWAV_Event_SetVolume(KWAV_EVENT *event, float volume);
KWAV_RESULT KWAV_Event_GetVolume(KWAV_EVENT *event, float *volume);
KWAV_RESULT KWAV_Event_SetPitch(KWAV_EVENT *event, float pitch, KWAV_EVENT_PITCHUNITS units);
KWAV_RESULT KWAV_Event_GetPitch(KWAV_EVENT *event, float *pitch, KWAV_EVENT_PITCHUNITS units);
KWAV_RESULT KWAV_Event_SetPaused(KWAV_EVENT *event, int paused);
KWAV_RESULT KWAV_Event_GetPaused(KWAV_EVENT *event, int *paused);
KWAV_RESULT KWAV_Event_SetMute(KWAV_EVENT *event, int mute);
KWAV_RESULT KWAV_Event_GetMute(KWAV_EVENT *event, int *mute);
KWAV_RESULT KWAV_Event_Set3DAttributes(KWAV_EVENT *event, const KWAV_VECTOR *position, const KWAV_VECTOR *velocity,
                                       const KWAV_VECTOR *orientation);
KWAV_RESULT KWAV_Event_Get3DAttributes(KWAV_EVENT *event, KWAV_VECTOR *position, KWAV_VECTOR *velocity,
                                       KWAV_VECTOR *orientation);
/* Has two separate amounts, one for the direct path and one for the reverb, so a sound can be
   muffled directly while its reverb is left as it is. */
KWAV_RESULT KWAV_Event_Set3DOcclusion(KWAV_EVENT *event, float directocclusion, float reverbocclusion);
KWAV_RESULT KWAV_Event_Get3DOcclusion(KWAV_EVENT *event, float *directocclusion, float *reverbocclusion);
KWAV_RESULT KWAV_Event_SetReverbProperties(KWAV_EVENT *event, const KWAV_REVERB_CHANNELPROPERTIES *properties);
KWAV_RESULT KWAV_Event_GetReverbProperties(KWAV_EVENT *event, KWAV_REVERB_CHANNELPROPERTIES *properties);
KWAV_RESULT KWAV_Event_SetUserData(KWAV_EVENT *event, void *userdata);
KWAV_RESULT KWAV_Event_GetUserData(KWAV_EVENT *event, void **userdata);
KWAV_RESULT KWAV_Event_GetMemoryInfo(KWAV_EVENT *event, unsigned int memorybits, unsigned int event_memorybits,
                                     unsigned int *memoryused, KWAV_MEMORY_USAGE_DETAILS *memoryused_details);

/* An event parameter: a handle too, validated through its event. */
KWAV_RESULT KWAV_EventParameter_GetInfo(KWAV_EVENTPARAMETER *eventparameter, int *index, char **name);
KWAV_RESULT KWAV_EventParameter_GetRange(KWAV_EVENTPARAMETER *eventparameter, float *rangemin, float *rangemax);
KWAV_RESULT KWAV_EventParameter_SetValue(KWAV_EVENTPARAMETER *eventparameter, float value);
KWAV_RESULT KWAV_EventParameter_GetValue(KWAV_EVENTPARAMETER *eventparameter, float *value);
/* Velocity and seek speed are separate settings with their own get and set calls, so changing one
   through this interface does not name the other. */
KWAV_RESULT KWAV_EventParameter_SetVelocity(KWAV_EVENTPARAMETER *eventparameter, float value);
KWAV_RESULT KWAV_EventParameter_GetVelocity(KWAV_EVENTPARAMETER *eventparameter, float *value);
KWAV_RESULT KWAV_EventParameter_SetSeekSpeed(KWAV_EVENTPARAMETER *eventparameter, float value);
KWAV_RESULT KWAV_EventParameter_GetSeekSpeed(KWAV_EVENTPARAMETER *eventparameter, float *value);
KWAV_RESULT KWAV_EventParameter_SetUserData(KWAV_EVENTPARAMETER *eventparameter, void *userdata);
KWAV_RESULT KWAV_EventParameter_GetUserData(KWAV_EVENTPARAMETER *eventparameter, void **userdata);
KWAV_RESULT KWAV_EventParameter_KeyOff(KWAV_EVENTPARAMETER *eventparameter);
KWAV_RESULT KWAV_EventParameter_DisableAutomation(KWAV_EVENTPARAMETER *eventparameter, int disable);
KWAV_RESULT KWAV_EventParameter_GetMemoryInfo(KWAV_EVENTPARAMETER *eventparameter, unsigned int memorybits,
                                              unsigned int event_memorybits, unsigned int *memoryused,
                                              KWAV_MEMORY_USAGE_DETAILS *memoryused_details);

/* A reverb zone. */
KWAV_RESULT KWAV_EventReverb_Release(KWAV_EVENTREVERB *eventreverb);
/* Position and both distances are set in one call, so moving a zone means passing its distances
   again; read them first with KWAV_EventReverb_Get3DAttributes if they are not at hand. */
KWAV_RESULT KWAV_EventReverb_Set3DAttributes(KWAV_EVENTREVERB *eventreverb, const KWAV_VECTOR *position,
                                             float mindistance, float maxdistance);
KWAV_RESULT KWAV_EventReverb_Get3DAttributes(KWAV_EVENTREVERB *eventreverb, KWAV_VECTOR *position, float *mindistance,
                                             float *maxdistance);
KWAV_RESULT KWAV_EventReverb_SetProperties(KWAV_EVENTREVERB *eventreverb, const KWAV_REVERB_PROPERTIES *properties);
KWAV_RESULT KWAV_EventReverb_GetProperties(KWAV_EVENTREVERB *eventreverb, KWAV_REVERB_PROPERTIES *properties);
KWAV_RESULT KWAV_EventReverb_SetActive(KWAV_EVENTREVERB *eventreverb, int active);
KWAV_RESULT KWAV_EventReverb_GetActive(KWAV_EVENTREVERB *eventreverb, int *active);
KWAV_RESULT KWAV_EventReverb_SetUserData(KWAV_EVENTREVERB *eventreverb, void *userdata);
KWAV_RESULT KWAV_EventReverb_GetUserData(KWAV_EVENTREVERB *eventreverb, void **userdata);
KWAV_RESULT KWAV_EventReverb_GetMemoryInfo(KWAV_EVENTREVERB *eventreverb, unsigned int memorybits,
                                           unsigned int event_memorybits, unsigned int *memoryused,
                                           KWAV_MEMORY_USAGE_DETAILS *memoryused_details);

/* An event queue. */
KWAV_RESULT KWAV_EventQueue_Release(KWAV_EVENTQUEUE *eventqueue);
/* With allowduplicates 0 the caller asks that duplicates be kept out, so check the result before
   assuming that the entry is now in the queue. */
KWAV_RESULT KWAV_EventQueue_Add(KWAV_EVENTQUEUE *eventqueue, KWAV_EVENTQUEUEENTRY *entry, int allowduplicates);
KWAV_RESULT KWAV_EventQueue_Remove(KWAV_EVENTQUEUE *eventqueue, KWAV_EVENTQUEUEENTRY *entry);
KWAV_RESULT KWAV_EventQueue_RemoveHead(KWAV_EVENTQUEUE *eventqueue);
KWAV_RESULT KWAV_EventQueue_Clear(KWAV_EVENTQUEUE *eventqueue, int stopallevents);
KWAV_RESULT KWAV_EventQueue_FindFirstEntry(KWAV_EVENTQUEUE *eventqueue, KWAV_EVENTQUEUEENTRY **entry);
/* Continues a walk begun with KWAV_EventQueue_FindFirstEntry. The walk has no iterator record of
   its own: the queue and the entry pointer are all that is passed, so keep the last entry in that
   variable between calls. */
KWAV_RESULT KWAV_EventQueue_FindNextEntry(KWAV_EVENTQUEUE *eventqueue, KWAV_EVENTQUEUEENTRY **entry);
KWAV_RESULT KWAV_EventQueue_SetPaused(KWAV_EVENTQUEUE *eventqueue, int paused);
KWAV_RESULT KWAV_EventQueue_GetPaused(KWAV_EVENTQUEUE *eventqueue, int *paused);
/* Registers a category with a ducked and an unducked volume and a separate time for each
   direction. The order is ducked before unducked in both pairs, and swapped arguments compile.
   KWAV_EventQueue_ExcludeDuckingCategory undoes it by category alone. */
KWAV_RESULT KWAV_EventQueue_IncludeDuckingCategory(KWAV_EVENTQUEUE *eventqueue, KWAV_EVENTCATEGORY *category,
                                                   float ducked_volume, float unducked_volume, unsigned int duck_time,
                                                   unsigned int unduck_time);
KWAV_RESULT KWAV_EventQueue_ExcludeDuckingCategory(KWAV_EVENTQUEUE *eventqueue, KWAV_EVENTCATEGORY *category);
KWAV_RESULT KWAV_EventQueue_SetCallback(KWAV_EVENTQUEUE *eventqueue, KWAV_EVENTQUEUE_CALLBACK callback,
                                        void *callbackuserdata);
KWAV_RESULT KWAV_EventQueue_SetUserData(KWAV_EVENTQUEUE *eventqueue, void *userdata);
KWAV_RESULT KWAV_EventQueue_GetUserData(KWAV_EVENTQUEUE *eventqueue, void **userdata);
KWAV_RESULT KWAV_EventQueue_Dump(KWAV_EVENTQUEUE *eventqueue);
KWAV_RESULT KWAV_EventQueue_GetMemoryInfo(KWAV_EVENTQUEUE *eventqueue, unsigned int memorybits,
                                          unsigned int event_memorybits, unsigned int *memoryused,
                                          KWAV_MEMORY_USAGE_DETAILS *memoryused_details);

/* An entry of an event queue. */
KWAV_RESULT KWAV_EventQueueEntry_Release(KWAV_EVENTQUEUEENTRY *eventqueueentry);
KWAV_RESULT KWAV_EventQueueEntry_GetInfoOnlyEvent(KWAV_EVENTQUEUEENTRY *eventqueueentry, KWAV_EVENT **event);
KWAV_RESULT KWAV_EventQueueEntry_GetRealEvent(KWAV_EVENTQUEUEENTRY *eventqueueentry, KWAV_EVENT **event);
/* The priority is one byte, so it ranges from 0 to 255. A larger int is reduced on the way in: 256
   arrives as 0 and 300 as 44, so clamp before calling. */
KWAV_RESULT KWAV_EventQueueEntry_SetPriority(KWAV_EVENTQUEUEENTRY *eventqueueentry, unsigned char priority);
KWAV_RESULT KWAV_EventQueueEntry_GetPriority(KWAV_EVENTQUEUEENTRY *eventqueueentry, unsigned char *priority);
/* The time is unsigned, so a -1 meant as "none" arrives as 4294967295. The delay time behaves the
   same way, but the crossfade time is a signed int and can carry a negative number. */
KWAV_RESULT KWAV_EventQueueEntry_SetExpiryTime(KWAV_EVENTQUEUEENTRY *eventqueueentry, unsigned int expirytime);
KWAV_RESULT KWAV_EventQueueEntry_GetExpiryTime(KWAV_EVENTQUEUEENTRY *eventqueueentry, unsigned int *expirytime);
KWAV_RESULT KWAV_EventQueueEntry_SetDelayTime(KWAV_EVENTQUEUEENTRY *eventqueueentry, unsigned int delay);
KWAV_RESULT KWAV_EventQueueEntry_GetDelayTime(KWAV_EVENTQUEUEENTRY *eventqueueentry, unsigned int *delay);
KWAV_RESULT KWAV_EventQueueEntry_SetInterrupt(KWAV_EVENTQUEUEENTRY *eventqueueentry, int interrupt);
KWAV_RESULT KWAV_EventQueueEntry_GetInterrupt(KWAV_EVENTQUEUEENTRY *eventqueueentry, int *interrupt);
KWAV_RESULT KWAV_EventQueueEntry_SetCrossfadeTime(KWAV_EVENTQUEUEENTRY *eventqueueentry, int crossfade);
KWAV_RESULT KWAV_EventQueueEntry_GetCrossfadeTime(KWAV_EVENTQUEUEENTRY *eventqueueentry, int *crossfade);
KWAV_RESULT KWAV_EventQueueEntry_SetUserData(KWAV_EVENTQUEUEENTRY *eventqueueentry, void *userdata);
KWAV_RESULT KWAV_EventQueueEntry_GetUserData(KWAV_EVENTQUEUEENTRY *eventqueueentry, void **userdata);
KWAV_RESULT KWAV_EventQueueEntry_GetMemoryInfo(KWAV_EVENTQUEUEENTRY *eventqueueentry, unsigned int memorybits,
                                               unsigned int event_memorybits, unsigned int *memoryused,
                                               KWAV_MEMORY_USAGE_DETAILS *memoryused_details);

/* The music system. */
KWAV_RESULT KWAV_MusicSystem_Reset(KWAV_MUSICSYSTEM *musicsystem);
KWAV_RESULT KWAV_MusicSystem_SetVolume(KWAV_MUSICSYSTEM *musicsystem, float volume);
KWAV_RESULT KWAV_MusicSystem_GetVolume(KWAV_MUSICSYSTEM *musicsystem, float *volume);
KWAV_RESULT KWAV_MusicSystem_SetReverbProperties(KWAV_MUSICSYSTEM *musicsystem,
                                                 const KWAV_REVERB_CHANNELPROPERTIES *properties);
KWAV_RESULT KWAV_MusicSystem_GetReverbProperties(KWAV_MUSICSYSTEM *musicsystem,
                                                 KWAV_REVERB_CHANNELPROPERTIES *properties);
KWAV_RESULT KWAV_MusicSystem_SetPaused(KWAV_MUSICSYSTEM *musicsystem, int paused);
KWAV_RESULT KWAV_MusicSystem_GetPaused(KWAV_MUSICSYSTEM *musicsystem, int *paused);
KWAV_RESULT KWAV_MusicSystem_SetMute(KWAV_MUSICSYSTEM *musicsystem, int mute);
KWAV_RESULT KWAV_MusicSystem_GetMute(KWAV_MUSICSYSTEM *musicsystem, int *mute);
KWAV_RESULT KWAV_MusicSystem_GetInfo(KWAV_MUSICSYSTEM *musicsystem, KWAV_MUSIC_INFO *info);
/* Returns no prompt, so the caller has nothing to end or release afterwards. Use
   KWAV_MusicSystem_PrepareCue when the cue has to be started later or ended by hand. */
KWAV_RESULT KWAV_MusicSystem_PromptCue(KWAV_MUSICSYSTEM *musicsystem, unsigned int cueid);
/* Hands out a prompt that is begun and ended with the KWAV_MusicPrompt functions and given back
   with KWAV_MusicPrompt_Release. */
KWAV_RESULT KWAV_MusicSystem_PrepareCue(KWAV_MUSICSYSTEM *musicsystem, unsigned int cueid, KWAV_MUSICPROMPT **prompt);
KWAV_RESULT KWAV_MusicSystem_GetParameterValue(KWAV_MUSICSYSTEM *musicsystem, unsigned int parameterid, float *value);
KWAV_RESULT KWAV_MusicSystem_SetParameterValue(KWAV_MUSICSYSTEM *musicsystem, unsigned int parameterid, float value);
/* Fills in the caller's iterator with the first match. A typical walk calls this, uses the entry
   while value is not null, and calls KWAV_MusicSystem_GetNextCue to move on. */
KWAV_RESULT KWAV_MusicSystem_GetCues(KWAV_MUSICSYSTEM *musicsystem, KWAV_MUSIC_ITERATOR *it, const char *filter);
KWAV_RESULT KWAV_MusicSystem_GetNextCue(KWAV_MUSICSYSTEM *musicsystem, KWAV_MUSIC_ITERATOR *it);
KWAV_RESULT KWAV_MusicSystem_GetParameters(KWAV_MUSICSYSTEM *musicsystem, KWAV_MUSIC_ITERATOR *it, const char *filter);
KWAV_RESULT KWAV_MusicSystem_GetNextParameter(KWAV_MUSICSYSTEM *musicsystem, KWAV_MUSIC_ITERATOR *it);
KWAV_RESULT KWAV_MusicSystem_LoadSoundData(KWAV_MUSICSYSTEM *musicsystem, KWAV_EVENT_RESOURCE resource,
                                           unsigned int mode);
/* The counterpart of KWAV_MusicSystem_LoadSoundData, but without a resource argument, so streams
   and samples cannot be chosen separately here. */
KWAV_RESULT KWAV_MusicSystem_FreeSoundData(KWAV_MUSICSYSTEM *musicsystem, int waituntilready);
KWAV_RESULT KWAV_MusicSystem_SetCallback(KWAV_MUSICSYSTEM *musicsystem, KWAV_MUSIC_CALLBACK callback, void *userdata);
KWAV_RESULT KWAV_MusicSystem_GetMemoryInfo(KWAV_MUSICSYSTEM *musicsystem, unsigned int memorybits,
                                           unsigned int event_memorybits, unsigned int *memoryused,
                                           KWAV_MEMORY_USAGE_DETAILS *memoryused_details);

/* A music prompt. */
KWAV_RESULT KWAV_MusicPrompt_Release(KWAV_MUSICPROMPT *musicprompt);
/* Beginning and ending are separate from releasing, so one prepared prompt can be controlled for
   as long as the host holds it; after KWAV_MusicPrompt_Release the pointer must not be used again. */
KWAV_RESULT KWAV_MusicPrompt_Begin(KWAV_MUSICPROMPT *musicprompt);
KWAV_RESULT KWAV_MusicPrompt_End(KWAV_MUSICPROMPT *musicprompt);
KWAV_RESULT KWAV_MusicPrompt_IsActive(KWAV_MUSICPROMPT *musicprompt, int *active);
KWAV_RESULT KWAV_MusicPrompt_GetMemoryInfo(KWAV_MUSICPROMPT *musicprompt, unsigned int memorybits,
                                           unsigned int event_memorybits, unsigned int *memoryused,
                                           KWAV_MEMORY_USAGE_DETAILS *memoryused_details);

#ifdef __cplusplus
}
#endif

#pragma GCC visibility pop
#endif
