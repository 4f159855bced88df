// The low-level library's internal entry points for the event library: what
// the event system needs of systems, sounds and channels beyond the public
// API, in public types only. Neither the mixer's structures nor its locks
// cross this line; the event library sees kwavlo through kwav.hpp and this
// header, nothing else. Not installed: hosts never see it.
#ifndef KWAVLO_INTERNAL_H
#define KWAVLO_INTERNAL_H
/* Part of the runtime that the event library links against in libkwavlo:
 * exported although the libraries are built with hidden visibility. */
#pragma GCC visibility push(default)

#include <cstdint>
#include "kwav.hpp"

namespace KWAV
{

class File;
struct FileSettings;

// ---- systems ----
// What the file classes read of the system (host callbacks, block size); the
// record stays at this address for the system's life.
const FileSettings *kwavloFileSettings(System *system);
// createSound with the event system's extras: the file slot a load queue may
// cancel, and whether this is the bank's first load.
KWAV_RESULT kwavloCreateSound(System *system, const char *name_or_data, KWAV_MODE mode,
                              unsigned int streamBufferSize, KWAV_TIMEUNIT bufferUnit,
                              KWAV_CREATESOUNDEXINFO *exinfo, File **fileSlot, bool firstLoad, Sound **sound);
// A lighter group: no head unit of its own when ownHead is false, and not
// listed among the master group's children for the host when hidden.
KWAV_RESULT kwavloCreateChannelGroup(System *system, const char *name, ChannelGroup **group, bool ownHead,
                                     bool visible);
// The millisecond-clock value at which the DSP clock last advanced; 0 before
// the first mix.
unsigned int kwavloLastMixTimeMs(System *system);
// Adds the system's own bytes to the tracker, once per tracking pass.
KWAV_RESULT kwavloSystemMemoryUsed(System *system, MemoryTracker *tracker);

// ---- sounds and banks ----
KWAV_RESULT kwavloSoundCheckValue(Sound *sound, uint64_t *value);
KWAV_MODE   kwavloSoundMode(Sound *sound);
// KWAV_SOUNDFLAG_* bits of a sound.
void kwavloSoundSetFlags(Sound *sound, unsigned int bits);
void kwavloSoundClearFlags(Sound *sound, unsigned int bits);
// Rebinds a detached subsound to the decoder context of the bank it moves into.
KWAV_RESULT kwavloSoundBindToDecoder(Sound *subsound, Sound *owner);
// Adds the size count of `from` (a temporary load) to the resident bank's.
void kwavloSoundAddSizeCount(Sound *to, Sound *from);
// Detaches, unbinds and releases subsound `index` of a bank (none there: 0).
KWAV_RESULT kwavloSoundReleaseSubSound(Sound *bank, int index);
KWAV_RESULT kwavloSoundMemoryUsed(Sound *sound, MemoryTracker *tracker);
// This sound's bytes, bit n into counters[n] for the low-level memory bits 0..21.
void kwavloSoundCountMemory(Sound *sound, uint64_t counters[22]);
// Sets the internal user data of a sound and of each of its subsounds.
KWAV_RESULT kwavloSoundTagTree(Sound *sound, void *tag);
// True when `sound` is `root` or one of its subsounds (only compared: it may
// be anything the host passed).
bool kwavloSoundOwns(Sound *root, const Sound *sound);

// ---- streams ----
// True while a stream may not be released yet: it is being read, or primed
// at a subsound that has played and is not finished.
bool kwavloStreamBusy(Sound *stream);
// Marks the stream and each subsound as served by asynchronous thread `queue`.
KWAV_RESULT kwavloStreamSetAsyncThread(Sound *stream, int queue);

// ---- channels ----
// The frequency the resampler uses, with the pitch of every group above.
KWAV_RESULT kwavloChannelFinalFrequency(Channel *channel, float *frequency);

} // namespace KWAV

#pragma GCC visibility pop
#endif
