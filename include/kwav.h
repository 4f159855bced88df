/* kwavlo, the low-level audio library: public C types and entries.
 *
 * The numbers below are part of the binary interface: callers store, compare
 * and pass them, so they never change. The C++ classes are in kwav.hpp. */
#ifndef KWAV_H
#define KWAV_H
/* The library's interface: exported although the libraries are built
 * with hidden visibility. */
#pragma GCC visibility push(default)

#include <stddef.h>
#include "kwav_errors.h"

#ifdef __cplusplus
namespace KWAV { class System; class Sound; class Channel; class ChannelGroup; class DSP; class Reverb; }
typedef KWAV::System       KWAV_SYSTEM;
typedef KWAV::Sound        KWAV_SOUND;
typedef KWAV::Channel      KWAV_CHANNEL;
typedef KWAV::ChannelGroup KWAV_CHANNELGROUP;
typedef KWAV::DSP          KWAV_DSP;
typedef KWAV::Reverb       KWAV_REVERB;
#else
typedef struct KWAV_SYSTEM       KWAV_SYSTEM;
typedef struct KWAV_SOUND        KWAV_SOUND;
typedef struct KWAV_CHANNEL      KWAV_CHANNEL;
typedef struct KWAV_CHANNELGROUP KWAV_CHANNELGROUP;
typedef struct KWAV_DSP          KWAV_DSP;
typedef struct KWAV_REVERB       KWAV_REVERB;
#endif

/* The 216-byte record of sound creation (defined with the sound types). */
typedef struct KWAV_CREATESOUNDEXINFO KWAV_CREATESOUNDEXINFO;

/* ---- mode bits of sounds and channels ---- */
typedef unsigned int KWAV_MODE;
#define KWAV_LOOP_OFF                  0x00000001u
#define KWAV_LOOP_NORMAL               0x00000002u
#define KWAV_LOOP_BIDI                 0x00000004u /* ping-pong */
#define KWAV_2D                        0x00000008u
#define KWAV_3D                        0x00000010u
#define KWAV_HARDWARE                  0x00000020u /* every voice is software: reported back as 0x40 */
#define KWAV_SOFTWARE                  0x00000040u
#define KWAV_BANK_PRELOADED_HINT       0x00000400u /* passed with bank flags, ignored */
#define KWAV_3D_HEADRELATIVE           0x00040000u
#define KWAV_3D_WORLDRELATIVE          0x00080000u
#define KWAV_3D_LOGROLLOFF             0x00100000u
#define KWAV_3D_LINEARROLLOFF          0x00200000u
#define KWAV_3D_LINEARSQUAREROLLOFF    0x00400000u
#define KWAV_STREAM_HINT               0x02000000u /* accepted and ignored */
#define KWAV_3D_CUSTOMROLLOFF          0x04000000u /* no attenuation by the library */
#define KWAV_MODEFLAG_HINT             0x08000000u /* accepted and ignored */
#define KWAV_CHANNEL_MODEBIT           0x40000000u /* stored and reported back */

/* The bit groups that setMode changes: only a group with at least one bit in
 * the argument is replaced; every other bit of the argument is ignored. */
#define KWAV_MODE_LOOP_MASK            0x00000007u
#define KWAV_MODE_DIM_MASK             0x00000018u
#define KWAV_MODE_VOICE_MASK           0x00000060u
#define KWAV_MODE_3DPOSITION_MASK      0x000C0000u
#define KWAV_MODE_ROLLOFF_MASK         0x04700000u

/* ---- time units ---- */
typedef enum
{
    KWAV_TIMEUNIT_MS       = 1,
    KWAV_TIMEUNIT_PCM      = 2,
    KWAV_TIMEUNIT_PCMBYTES = 3,
    KWAV_TIMEUNIT_RAWBYTES = 4,
    KWAV_TIMEUNIT_FORCEINT = 65536
} KWAV_TIMEUNIT;

/* ---- outputs ---- */
typedef enum
{
    KWAV_OUTPUTTYPE_AUTODETECT   = 0, /* ALSA when a device opens, else no sound */
    KWAV_OUTPUTTYPE_NOSOUND      = 1, /* real time, discards */
    KWAV_OUTPUTTYPE_WAVWRITER    = 2, /* real time, 32-bit float WAV file */
    KWAV_OUTPUTTYPE_NOSOUND_NRT  = 3, /* each update mixes one DSP buffer and discards it */
    KWAV_OUTPUTTYPE_WAVWRITER_NRT = 4, /* each update mixes one DSP buffer into the WAV file */
    KWAV_OUTPUTTYPE_MEMORY_NRT   = 5, /* each update mixes one DSP buffer into memory */
    KWAV_OUTPUTTYPE_ALSA         = 6, /* the "default" ALSA device */
    KWAV_OUTPUTTYPE_MAX,
    KWAV_OUTPUTTYPE_FORCEINT     = 65536
} KWAV_OUTPUTTYPE;

/* ---- speaker modes and the slots of every eight-value speaker array ---- */
typedef enum
{
    KWAV_SPEAKERMODE_RAW      = 0,
    KWAV_SPEAKERMODE_MONO     = 1,
    KWAV_SPEAKERMODE_STEREO   = 2,
    KWAV_SPEAKERMODE_QUAD     = 3,
    KWAV_SPEAKERMODE_5POINT1  = 5,
    KWAV_SPEAKERMODE_7POINT1  = 6,
    KWAV_SPEAKERMODE_MAX,
    KWAV_SPEAKERMODE_FORCEINT = 65536
} KWAV_SPEAKERMODE;

typedef enum
{
    KWAV_SPEAKER_FRONT_LEFT    = 0,
    KWAV_SPEAKER_FRONT_RIGHT   = 1,
    KWAV_SPEAKER_FRONT_CENTER  = 2,
    KWAV_SPEAKER_LOW_FREQUENCY = 3,
    KWAV_SPEAKER_BACK_LEFT     = 4,
    KWAV_SPEAKER_BACK_RIGHT    = 5,
    KWAV_SPEAKER_SIDE_LEFT     = 6,
    KWAV_SPEAKER_SIDE_RIGHT    = 7,
    KWAV_SPEAKER_MAX           = 8,
    KWAV_SPEAKER_FORCEINT      = 65536
} KWAV_SPEAKER;

/* The speaker configuration that init saves and restores on failure. */
typedef struct
{
    KWAV_SPEAKERMODE mode;
    int              numoutputchannels;
    int              reserved;
} KWAV_SPEAKERCONFIG;

/* ---- init flags of System::init (the event system's own flags use other
 * numbers, hence the distinct prefix) ---- */
typedef unsigned int KWAV_INITFLAGS;
#define KWAVLO_INIT_NORMAL               0x00000000u
#define KWAVLO_INIT_STREAM_FROM_UPDATE   0x00000001u /* no stream thread: refills inside update */
#define KWAVLO_INIT_3D_RIGHTHANDED       0x00000002u /* z is mirrored */
#define KWAVLO_INIT_OCCLUSION_CALLBACK   0x00000004u /* raise the type 3 callback every update */

/* ---- resamplers ---- */
typedef enum
{
    KWAV_DSP_RESAMPLER_LINEAR   = 0,
    KWAV_DSP_RESAMPLER_CUBIC    = 1,
    KWAV_DSP_RESAMPLER_FORCEINT = 65536
} KWAV_DSP_RESAMPLER;

/* ---- channels ---- */
typedef int KWAV_CHANNELINDEX;
#define KWAV_CHANNEL_FREE   (-1)
#define KWAV_CHANNEL_REUSE  (-2)

typedef enum
{
    KWAV_DELAYTYPE_DSPCLOCK_START = 1, /* start at a DSP clock */
    KWAV_DELAYTYPE_DSPCLOCK_END   = 2, /* stop at a DSP clock */
    KWAV_DELAYTYPE_FORCEINT       = 65536
} KWAV_DELAYTYPE;

typedef enum
{
    KWAV_CHANNEL_CALLBACKTYPE_END        = 0, /* the channel ended (data unused) */
    KWAV_CHANNEL_CALLBACKTYPE_RESERVED   = 1,
    KWAV_CHANNEL_CALLBACKTYPE_SYNCPOINT  = 2, /* data1 = index of the point in the current sound */
    KWAV_CHANNEL_CALLBACKTYPE_OCCLUSION  = 3, /* data1, data2 = float * direct and reverb occlusion */
    KWAV_CHANNEL_CALLBACKTYPE_FORCEINT   = 65536
} KWAV_CHANNEL_CALLBACKTYPE;

/* Raised on the host thread, inside System::update, never on the mixer thread. */
typedef KWAV_RESULT (*KWAV_CHANNEL_CALLBACK)(KWAV_CHANNEL *channel, KWAV_CHANNEL_CALLBACKTYPE type,
                                            void *commanddata1, void *commanddata2);

/* ---- DSP units ---- */
typedef enum
{
    KWAV_DSP_TYPE_UNKNOWN    = 0,  /* host or plug-in unit */
    KWAV_DSP_TYPE_MIXER      = 1,  /* the head unit of a channel group */
    KWAV_DSP_TYPE_OSCILLATOR = 2,
    KWAV_DSP_TYPE_LOWPASS    = 3,
    KWAV_DSP_TYPE_BANDPASS   = 4,
    KWAV_DSP_TYPE_HIGHPASS   = 5,
    KWAV_DSP_TYPE_PARAMEQ    = 10,
    KWAV_DSP_TYPE_REVERB     = 17,
    KWAV_DSP_TYPE_LOWSHELF   = 18,
    KWAV_DSP_TYPE_HIGHSHELF  = 22,
    KWAV_DSP_TYPE_ECHO       = 32,
    KWAV_DSP_TYPE_DISTORTION = 33,
    KWAV_DSP_TYPE_GAIN       = 34,
    KWAV_DSP_TYPE_CHORUS     = 35,
    KWAV_DSP_TYPE_FLANGE     = 36,
    KWAV_DSP_TYPE_COMPRESSOR = 37,
    KWAV_DSP_TYPE_FORCEINT   = 65536
} KWAV_DSP_TYPE;

/* Oscillator parameters and waveforms. */
#define KWAV_DSP_OSCILLATOR_TYPE  0
#define KWAV_DSP_OSCILLATOR_RATE  1
typedef enum
{
    KWAV_OSCILLATOR_SINE     = 0,
    KWAV_OSCILLATOR_SQUARE   = 1,
    KWAV_OSCILLATOR_SAWUP    = 2,
    KWAV_OSCILLATOR_SAWDOWN  = 3,
    KWAV_OSCILLATOR_TRIANGLE = 4,
    KWAV_OSCILLATOR_NOISE    = 5,
    KWAV_OSCILLATOR_FORCEINT = 65536
} KWAV_OSCILLATOR_WAVEFORM;

/* ---- plug-in table ---- */
typedef enum
{
    KWAV_PLUGINTYPE_OUTPUT   = 0,
    KWAV_PLUGINTYPE_CODEC    = 1,
    KWAV_PLUGINTYPE_DSP      = 2,
    KWAV_PLUGINTYPE_FORCEINT = 65536
} KWAV_PLUGINTYPE;

/* ---- records ---- */
typedef struct
{
    float x, y, z;
} KWAV_VECTOR;

/* 112 bytes; cbsize must be 112. */
typedef struct
{
    int          cbsize;              /*   0: 112 */
    int          resamplemethod;      /*   4: KWAV_DSP_RESAMPLER */
    unsigned int rampLength;          /*   8: volume ramp in frames, 0 = one DSP buffer */
    unsigned int reserved12;          /*  12 */
    unsigned int reserved16;          /*  16 */
    float        distanceFilterCenterFreq; /* 20 */
    float        speedOfSound;        /*  24 */
    int          maxListeners;        /*  28 */
    unsigned int reserved32[9];       /*  32 .. 67 */
    unsigned int sampleBankQueueSize; /*  68: 0 = the event system's default */
    unsigned int reserved72[7];       /*  72 .. 99 */
    unsigned int musicSchedulingDelayMs; /* 100 */
    unsigned int reserved104[2];      /* 104 .. 111 */
} KWAV_ADVANCEDSETTINGS;

/* --- sounds --- */
/* Creation bits of System::createSound and createStream. */
#define KWAV_CREATESTREAM              0x00000080u /* read from the file while playing */
#define KWAV_CREATESAMPLE              0x00000100u /* decoded into memory at load */
#define KWAV_CREATECOMPRESSEDSAMPLE    0x00000200u /* kept compressed in memory */
#define KWAV_OPENMEMORY                0x00000800u /* name_or_data is a block of exinfo->length bytes */
#define KWAV_OPENUSER                  0x00001000u /* user PCM: exinfo gives channels, rate, format, length */
#define KWAV_NONBLOCKING               0x00010000u /* open in the background; poll getOpenState */

typedef enum
{
    KWAV_SOUND_TYPE_UNKNOWN  = 0,
    KWAV_SOUND_TYPE_USER     = 1, /* user PCM */
    KWAV_SOUND_TYPE_WAV      = 2,
    KWAV_SOUND_TYPE_KWB      = 7, /* KWB sample bank, its subsounds and streams */
    KWAV_SOUND_TYPE_FORCEINT = 65536
} KWAV_SOUND_TYPE;

typedef enum
{
    KWAV_SOUND_FORMAT_NONE     = 0,
    KWAV_SOUND_FORMAT_PCM8     = 1,
    KWAV_SOUND_FORMAT_PCM16    = 2,
    KWAV_SOUND_FORMAT_PCM24    = 3,
    KWAV_SOUND_FORMAT_PCMFLOAT = 5,
    KWAV_SOUND_FORMAT_IMAADPCM = 6,
    KWAV_SOUND_FORMAT_FORCEINT = 65536
} KWAV_SOUND_FORMAT;

typedef enum
{
    KWAV_OPENSTATE_READY     = 0, /* opened and ready to play */
    KWAV_OPENSTATE_LOADING   = 1, /* a non-blocking open is running */
    KWAV_OPENSTATE_ERROR     = 2, /* the open failed: getOpenState answers its result */
    KWAV_OPENSTATE_BUFFERING = 4, /* a stream is filling its buffer */
    KWAV_OPENSTATE_SEEKING   = 5, /* a stream is being re-primed or moved */
    KWAV_OPENSTATE_STREAMING = 6, /* a channel plays the stream */
    KWAV_OPENSTATE_FORCEINT  = 65536
} KWAV_OPENSTATE;

/* The flags word of a sound (SoundI::getFlags): bits the event side reads or sets. */
#define KWAV_SOUNDFLAG_REPRIME         0x00000010u /* the stream must be re-primed before the next play */
#define KWAV_SOUNDFLAG_FINISHED        0x00000040u /* the sound or stream has played to its end */
#define KWAV_SOUNDFLAG_PRELOADED       0x00000100u /* registered as a preloaded bank */
#define KWAV_SOUNDFLAG_HOSTOWNED       0x00000200u /* a programmer sound the host owns */
#define KWAV_SOUNDFLAG_BEINGMOVED      0x00000400u /* a subsound moving into another sound */
#define KWAV_SOUNDFLAG_ASYNC           0x00010000u /* stream reads served by an asynchronous thread */

typedef struct KWAV_SYNCPOINT KWAV_SYNCPOINT;

typedef KWAV_RESULT (*KWAV_SOUND_PCMREADCALLBACK)(KWAV_SOUND *sound, void *data, unsigned int datalen);
typedef KWAV_RESULT (*KWAV_SOUND_PCMSETPOSCALLBACK)(KWAV_SOUND *sound, int subsound, unsigned int position,
                                                    KWAV_TIMEUNIT postype);
typedef KWAV_RESULT (*KWAV_SOUND_NONBLOCKCALLBACK)(KWAV_SOUND *sound, KWAV_RESULT result);
/* Runs on asynchronous thread `threadnumber` (0..4). */
typedef KWAV_RESULT (*KWAV_ASYNCTHREAD_CALLBACK)(int threadnumber);

/* 216 bytes; cbsize must be 216. Fields not used by a kind of sound are ignored. */
struct KWAV_CREATESOUNDEXINFO
{
    int          cbsize;              /*   0: 216 */
    unsigned int length;              /*   4: bytes of a memory sound; bytes of PCM data of a user sound */
    unsigned int fileoffset;          /*   8: where the bank starts inside the file or block */
    int          numchannels;         /*  12: user sound */
    int          defaultfrequency;    /*  16: user sound, Hz */
    int          format;              /*  20: user sound, KWAV_SOUND_FORMAT */
    unsigned int reserved24;          /*  24 */
    int          initialsubsound;     /*  28: a stream is primed at this subsound */
    int          numsubsounds;        /*  32: user sound: 0 or 1 */
    int          inclusionlistnum;    /*  36 */
    const int   *inclusionlist;       /*  40: only these subsounds are created */
    void        *userdata;            /*  48: the sound's host user data */
    KWAV_SOUND_PCMREADCALLBACK pcmreadcallback;     /*  56: user sound data */
    KWAV_SOUND_PCMSETPOSCALLBACK pcmsetposcallback; /*  64 */
    KWAV_SOUND_NONBLOCKCALLBACK nonblockcallback;   /*  72: end of a non-blocking open */
    void        *reserved80;          /*  80 */
    const char  *encryptionkey;       /*  88: the bank's scrambling key */
    unsigned int reserved96[4];       /*  96 .. 111 */
    int          suggestedsoundtype;  /* 112: KWAV_SOUND_TYPE, 7 for banks */
    unsigned int reserved116;         /* 116 */
    void        *reserved120[6];      /* 120 .. 167: per-sound file callbacks (reserved) */
    unsigned int reserved168[4];      /* 168 .. 183 */
    unsigned int initialseekposition; /* 184: a stream starts here */
    KWAV_TIMEUNIT initialseekpostype; /* 188: unit of that position (1 ms, 2 PCM frames) */
    unsigned int reserved192[6];      /* 192 .. 215 */
};

/* --- end sound types --- */

/* ---- reverb records (their meaning comes with the reverb) ---- */
#define KWAV_HAS_SHARED_EVENT_RECORDS 1
/* Twenty 4-byte fields. */
typedef struct
{
    int          instance;
    int          preset;
    float        sizeScale;
    int          wetLevel;
    int          wetHFLevel;
    int          wetLFLevel;
    float        decayTime;
    float        hfDecayRatio;
    float        lfDecayRatio;
    int          earlyLevel;
    float        earlyDelay;
    int          lateLevel;
    float        lateDelay;
    float        reserved14;
    float        reserved15;
    float        hfReference;
    float        lfReference;
    float        rolloffFactor;
    float        reserved19;
    unsigned int flags;
} KWAV_REVERB_PROPERTIES;

/* 24 bytes: dry and wet levels in mB, instance bits 0x10 << i, the tap. */
typedef struct
{
    int          Direct;
    int          Room;
    unsigned int Flags;
    void        *ConnectionPoint;
} KWAV_REVERB_CHANNELPROPERTIES;

/* ---- units described by the host or a plug-in file ---- */
#define KWAV_HAS_DSP_DESCRIPTION 1
typedef struct KWAV_DSP_STATE
{
    KWAV_DSP *instance;   /* the unit */
    void     *plugindata; /* for the unit's own state */
} KWAV_DSP_STATE;

typedef KWAV_RESULT (*KWAV_DSP_CREATECALLBACK)(KWAV_DSP_STATE *state);
typedef KWAV_RESULT (*KWAV_DSP_RELEASECALLBACK)(KWAV_DSP_STATE *state);
typedef KWAV_RESULT (*KWAV_DSP_RESETCALLBACK)(KWAV_DSP_STATE *state);
/* Interleaved buffers of `length` frames. */
typedef KWAV_RESULT (*KWAV_DSP_READCALLBACK)(KWAV_DSP_STATE *state, float *inbuffer, float *outbuffer,
                                             unsigned int length, int inchannels, int outchannels);
typedef KWAV_RESULT (*KWAV_DSP_SETPOSITIONCALLBACK)(KWAV_DSP_STATE *state, unsigned int position);
typedef KWAV_RESULT (*KWAV_DSP_SETPARAMCALLBACK)(KWAV_DSP_STATE *state, int index, float value);
typedef KWAV_RESULT (*KWAV_DSP_GETPARAMCALLBACK)(KWAV_DSP_STATE *state, int index, float *value, char *valuestr);

typedef struct
{
    float       min;
    float       max;
    float       defaultval;
    char        name[16];
    char        label[16];
    const char *description;
} KWAV_DSP_PARAMETERDESC;

typedef struct KWAV_DSP_DESCRIPTION
{
    char                         name[32];
    unsigned int                 version;
    int                          channels;     /* 0 = any */
    KWAV_DSP_CREATECALLBACK      create;
    KWAV_DSP_RELEASECALLBACK     release;
    KWAV_DSP_RESETCALLBACK       reset;
    KWAV_DSP_READCALLBACK        read;
    KWAV_DSP_SETPOSITIONCALLBACK setposition;
    int                          numparameters; /* at most 16 */
    KWAV_DSP_PARAMETERDESC      *paramdesc;
    KWAV_DSP_SETPARAMCALLBACK    setparameter;
    KWAV_DSP_GETPARAMCALLBACK    getparameter;
    void                        *userdata;
} KWAV_DSP_DESCRIPTION;

/* What a plug-in file exports: its unit's description. */
typedef KWAV_DSP_DESCRIPTION *(*KWAVLO_GETDSPDESCRIPTION)(void);
#define KWAVLO_DSP_DESCRIPTION_GETTER "KWAVLO_GetDSPDescription"

#ifdef __cplusplus
extern "C" {
#endif

KWAV_RESULT KWAV_System_Create(KWAV_SYSTEM **system);
KWAV_RESULT KWAV_System_Release(KWAV_SYSTEM *system);
KWAV_RESULT KWAV_System_SetOutput(KWAV_SYSTEM *system, KWAV_OUTPUTTYPE output);
KWAV_RESULT KWAV_System_Init(KWAV_SYSTEM *system, int maxchannels, KWAV_INITFLAGS flags,
                             void *extradriverdata);
KWAV_RESULT KWAV_System_Close(KWAV_SYSTEM *system);
KWAV_RESULT KWAV_System_Update(KWAV_SYSTEM *system);
KWAV_RESULT KWAV_System_GetDSPClock(KWAV_SYSTEM *system, unsigned int *hi, unsigned int *lo);

/* The value set by Channel::setUserData; works inside the channel's callbacks,
 * also for a channel that has just ended. */
KWAV_RESULT KWAV_Channel_GetUserData(KWAV_CHANNEL *channel, void **userdata);
/* The sound (subsound) that the channel plays; null for a DSP channel. */
KWAV_RESULT KWAV_Channel_GetCurrentSound(KWAV_CHANNEL *channel, KWAV_SOUND **sound);

/* 3D and reverb, as the methods of the same names (flags as int: 0 false). */
KWAV_RESULT KWAV_System_Set3DNumListeners(KWAV_SYSTEM *system, int numlisteners);
KWAV_RESULT KWAV_System_Get3DNumListeners(KWAV_SYSTEM *system, int *numlisteners);
KWAV_RESULT KWAV_System_Set3DListenerAttributes(KWAV_SYSTEM *system, int listener, const KWAV_VECTOR *pos,
                                                const KWAV_VECTOR *vel, const KWAV_VECTOR *forward,
                                                const KWAV_VECTOR *up);
KWAV_RESULT KWAV_System_Get3DListenerAttributes(KWAV_SYSTEM *system, int listener, KWAV_VECTOR *pos,
                                                KWAV_VECTOR *vel, KWAV_VECTOR *forward, KWAV_VECTOR *up);
KWAV_RESULT KWAV_System_Set3DSettings(KWAV_SYSTEM *system, float dopplerscale, float distancefactor,
                                      float rolloffscale);
KWAV_RESULT KWAV_System_Get3DSettings(KWAV_SYSTEM *system, float *dopplerscale, float *distancefactor,
                                      float *rolloffscale);
KWAV_RESULT KWAV_System_GetGeometryOcclusion(KWAV_SYSTEM *system, const KWAV_VECTOR *listener,
                                             const KWAV_VECTOR *source, float *direct, float *reverb);
KWAV_RESULT KWAV_System_SetReverbProperties(KWAV_SYSTEM *system, const KWAV_REVERB_PROPERTIES *prop);
KWAV_RESULT KWAV_System_GetReverbProperties(KWAV_SYSTEM *system, KWAV_REVERB_PROPERTIES *prop);
KWAV_RESULT KWAV_System_SetReverbAmbientProperties(KWAV_SYSTEM *system, KWAV_REVERB_PROPERTIES *prop);
KWAV_RESULT KWAV_System_GetReverbAmbientProperties(KWAV_SYSTEM *system, KWAV_REVERB_PROPERTIES *prop);
KWAV_RESULT KWAV_System_CreateReverb(KWAV_SYSTEM *system, KWAV_REVERB **reverb);

KWAV_RESULT KWAV_Channel_Set3DAttributes(KWAV_CHANNEL *channel, const KWAV_VECTOR *pos, const KWAV_VECTOR *vel);
KWAV_RESULT KWAV_Channel_Get3DAttributes(KWAV_CHANNEL *channel, KWAV_VECTOR *pos, KWAV_VECTOR *vel);
KWAV_RESULT KWAV_Channel_Set3DMinMaxDistance(KWAV_CHANNEL *channel, float mindistance, float maxdistance);
KWAV_RESULT KWAV_Channel_Get3DMinMaxDistance(KWAV_CHANNEL *channel, float *mindistance, float *maxdistance);
KWAV_RESULT KWAV_Channel_Set3DConeSettings(KWAV_CHANNEL *channel, float insideconeangle, float outsideconeangle,
                                           float outsidevolume);
KWAV_RESULT KWAV_Channel_Get3DConeSettings(KWAV_CHANNEL *channel, float *insideconeangle, float *outsideconeangle,
                                           float *outsidevolume);
KWAV_RESULT KWAV_Channel_Set3DConeOrientation(KWAV_CHANNEL *channel, KWAV_VECTOR *orientation);
KWAV_RESULT KWAV_Channel_Get3DConeOrientation(KWAV_CHANNEL *channel, KWAV_VECTOR *orientation);
KWAV_RESULT KWAV_Channel_Set3DDopplerLevel(KWAV_CHANNEL *channel, float level);
KWAV_RESULT KWAV_Channel_Get3DDopplerLevel(KWAV_CHANNEL *channel, float *level);
KWAV_RESULT KWAV_Channel_Set3DDistanceFilter(KWAV_CHANNEL *channel, int custom, float customlevel,
                                             float centerfreq);
KWAV_RESULT KWAV_Channel_Get3DDistanceFilter(KWAV_CHANNEL *channel, int *custom, float *customlevel,
                                             float *centerfreq);
KWAV_RESULT KWAV_Channel_Set3DSpread(KWAV_CHANNEL *channel, float angle);
KWAV_RESULT KWAV_Channel_Get3DSpread(KWAV_CHANNEL *channel, float *angle);
KWAV_RESULT KWAV_Channel_Set3DPanLevel(KWAV_CHANNEL *channel, float level);
KWAV_RESULT KWAV_Channel_Get3DPanLevel(KWAV_CHANNEL *channel, float *level);
KWAV_RESULT KWAV_Channel_Set3DOcclusion(KWAV_CHANNEL *channel, float directocclusion, float reverbocclusion);
KWAV_RESULT KWAV_Channel_Get3DOcclusion(KWAV_CHANNEL *channel, float *directocclusion, float *reverbocclusion);
KWAV_RESULT KWAV_Channel_SetReverbProperties(KWAV_CHANNEL *channel, const KWAV_REVERB_CHANNELPROPERTIES *prop);
KWAV_RESULT KWAV_Channel_GetReverbProperties(KWAV_CHANNEL *channel, KWAV_REVERB_CHANNELPROPERTIES *prop);

KWAV_RESULT KWAV_ChannelGroup_Set3DOcclusion(KWAV_CHANNELGROUP *group, float directocclusion,
                                             float reverbocclusion);
KWAV_RESULT KWAV_ChannelGroup_OverrideReverbProperties(KWAV_CHANNELGROUP *group,
                                                       const KWAV_REVERB_CHANNELPROPERTIES *prop);

KWAV_RESULT KWAV_Reverb_Release(KWAV_REVERB *reverb);
KWAV_RESULT KWAV_Reverb_Set3DAttributes(KWAV_REVERB *reverb, const KWAV_VECTOR *position, float mindistance,
                                        float maxdistance);
KWAV_RESULT KWAV_Reverb_Get3DAttributes(KWAV_REVERB *reverb, KWAV_VECTOR *position, float *mindistance,
                                        float *maxdistance);
KWAV_RESULT KWAV_Reverb_SetProperties(KWAV_REVERB *reverb, const KWAV_REVERB_PROPERTIES *properties);
KWAV_RESULT KWAV_Reverb_GetProperties(KWAV_REVERB *reverb, KWAV_REVERB_PROPERTIES *properties);
KWAV_RESULT KWAV_Reverb_SetActive(KWAV_REVERB *reverb, int active);
KWAV_RESULT KWAV_Reverb_GetActive(KWAV_REVERB *reverb, int *active);
KWAV_RESULT KWAV_Reverb_SetUserData(KWAV_REVERB *reverb, void *userdata);
KWAV_RESULT KWAV_Reverb_GetUserData(KWAV_REVERB *reverb, void **userdata);

/* --- sounds --- */
/* Sync point `index` of a sound, and the name (up to 255 characters) and
 * offset of a point. */
KWAV_RESULT KWAV_Sound_GetSyncPoint(KWAV_SOUND *sound, int index, KWAV_SYNCPOINT **point);
KWAV_RESULT KWAV_Sound_GetSyncPointInfo(KWAV_SOUND *sound, KWAV_SYNCPOINT *point, char *name, int namelen,
                                        unsigned int *offset, KWAV_TIMEUNIT offsettype);
KWAV_RESULT KWAV_Sound_Release(KWAV_SOUND *sound);
KWAV_RESULT KWAV_Sound_GetOpenState(KWAV_SOUND *sound, KWAV_OPENSTATE *openstate,
                                    unsigned int *percentbuffered, int *starving);
/* --- end sounds --- */

#ifdef __cplusplus
}
#endif

#pragma GCC visibility pop
#endif
