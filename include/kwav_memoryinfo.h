/* Memory usage figures shared by the low-level library and the event system:
 * the memory-type bits that every allocation and every getMemoryInfo call
 * names, and the record of the 48 per-type counters. */
#ifndef KWAV_MEMORYINFO_H
#define KWAV_MEMORYINFO_H
/* The library's interface: exported although the libraries are built
 * with hidden visibility. */
#pragma GCC visibility push(default)

/* Low-level memory-type bits (counter n of the record for bit n). */
#define KWAV_MEMBITS_OTHER              0x00000001u /* file double buffers and others */
#define KWAV_MEMBITS_STRING             0x00000002u
#define KWAV_MEMBITS_THREAD             0x00000004u /* thread semaphores */
#define KWAV_MEMBITS_SYSTEM             0x00000008u /* system and output */
#define KWAV_MEMBITS_PLUGINS            0x00000010u
#define KWAV_MEMBITS_CHANNEL            0x00000020u
#define KWAV_MEMBITS_CHANNELGROUP       0x00000040u
#define KWAV_MEMBITS_CODEC              0x00000080u
#define KWAV_MEMBITS_FILE               0x00000100u
#define KWAV_MEMBITS_SOUND              0x00000200u
#define KWAV_MEMBITS_SOUND_SAMPLEDATA   0x00000400u
#define KWAV_MEMBITS_STREAMBUFFER       0x00000800u
#define KWAV_MEMBITS_DSPUNIT            0x00001000u
#define KWAV_MEMBITS_DSPBUFFER          0x00002000u
#define KWAV_MEMBITS_REVERB             0x00004000u
#define KWAV_MEMBITS_GEOMETRY           0x00008000u
#define KWAV_MEMBITS_SYNCPOINT          0x00010000u
#define KWAV_MEMBITS_RESERVED17         0x00020000u
#define KWAV_MEMBITS_ASYNCDATA          0x00040000u
#define KWAV_MEMBITS_REVERBCHANNELPROPS 0x00080000u
#define KWAV_MEMBITS_MISC               0x00100000u
#define KWAV_MEMBITS_LOCKS              0x00200000u /* locks and the queue-entry pool */
#define KWAV_MEMBITS_ALL                0x003FFFFFu
/* Not a counter: sends the bytes of a request to the pool's secondary counters. */
#define KWAV_MEMTYPE_SECONDARY          0x00400000u

/* Event memory-type bits (counter 22 + n of the record for bit n). */
#define KWAV_EVENT_MEMBITS_EVENTSYSTEM          0x00000001u
#define KWAV_EVENT_MEMBITS_MUSICSYSTEM          0x00000002u
#define KWAV_EVENT_MEMBITS_GUIDHASH             0x00000004u
#define KWAV_EVENT_MEMBITS_PRELOADEDBANKS       0x00000008u
#define KWAV_EVENT_MEMBITS_PROJECT              0x00000010u
#define KWAV_EVENT_MEMBITS_EVENTGROUP           0x00000020u
#define KWAV_EVENT_MEMBITS_SUBSOUNDCOUNTS       0x00000040u
#define KWAV_EVENT_MEMBITS_SOUNDBANKLIST        0x00000080u
#define KWAV_EVENT_MEMBITS_STREAMINSTANCE       0x00000100u
#define KWAV_EVENT_MEMBITS_SOUNDDEFCLASS        0x00000200u
#define KWAV_EVENT_MEMBITS_SOUNDDEFDEFCLASS     0x00000400u
#define KWAV_EVENT_MEMBITS_SOUNDDEFPOOL         0x00000800u
#define KWAV_EVENT_MEMBITS_REVERBDEF            0x00001000u
#define KWAV_EVENT_MEMBITS_EVENTREVERB          0x00002000u
#define KWAV_EVENT_MEMBITS_USERPROPERTY         0x00004000u
#define KWAV_EVENT_MEMBITS_EVENTINSTANCE        0x00008000u
#define KWAV_EVENT_MEMBITS_EVENTINSTANCE_SIMPLE 0x00010000u
#define KWAV_EVENT_MEMBITS_EVENTINSTANCE_COMPLEX 0x00020000u
#define KWAV_EVENT_MEMBITS_EVENTLAYER           0x00040000u
#define KWAV_EVENT_MEMBITS_EVENTSOUND           0x00080000u
#define KWAV_EVENT_MEMBITS_EVENTENVELOPE        0x00100000u
#define KWAV_EVENT_MEMBITS_EVENTENVELOPEDEF     0x00200000u
#define KWAV_EVENT_MEMBITS_EVENTPARAMETER       0x00400000u
#define KWAV_EVENT_MEMBITS_EVENTCATEGORY        0x00800000u
#define KWAV_EVENT_MEMBITS_EVENTENVELOPEPOINT   0x01000000u
#define KWAV_EVENT_MEMBITS_EVENTINSTANCEPOOL    0x02000000u /* counted, never summed */
#define KWAV_EVENT_MEMBITS_ALL                  0x01FFFFFFu

#define KWAV_MEMORY_USAGE_COUNTERS 48

/* One unsigned 32-bit counter per memory type, in bit order: 22 low-level
 * counters, then 26 event counters. */
typedef struct KWAV_MEMORY_USAGE_DETAILS
{
    unsigned int other;
    unsigned int string;
    unsigned int thread;
    unsigned int system;
    unsigned int plugins;
    unsigned int channel;
    unsigned int channelgroup;
    unsigned int codec;
    unsigned int file;
    unsigned int sound;
    unsigned int sound_sampledata;
    unsigned int streambuffer;
    unsigned int dspunit;
    unsigned int dspbuffer;
    unsigned int reverb;
    unsigned int geometry;
    unsigned int syncpoint;
    unsigned int reserved17;
    unsigned int asyncdata;
    unsigned int reverbchannelprops;
    unsigned int misc;
    unsigned int locks;
    unsigned int eventsystem;
    unsigned int musicsystem;
    unsigned int guidhash;
    unsigned int preloadedbanks;
    unsigned int project;
    unsigned int eventgroup;
    unsigned int subsoundcounts;
    unsigned int soundbanklist;
    unsigned int streaminstance;
    unsigned int sounddefclass;
    unsigned int sounddefdefclass;
    unsigned int sounddefpool;
    unsigned int reverbdef;
    unsigned int eventreverb;
    unsigned int userproperty;
    unsigned int eventinstance;
    unsigned int eventinstance_simple;
    unsigned int eventinstance_complex;
    unsigned int eventlayer;
    unsigned int eventsound;
    unsigned int eventenvelope;
    unsigned int eventenvelopedef;
    unsigned int eventparameter;
    unsigned int eventcategory;
    unsigned int eventenvelopepoint;
    unsigned int eventinstancepool;
} KWAV_MEMORY_USAGE_DETAILS;

#pragma GCC visibility pop
#endif
