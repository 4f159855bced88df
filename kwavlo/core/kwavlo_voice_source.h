// How a voice of the mixer reads sample frames from a sound, and the entries
// through which the system reaches the sound module.
//
// At playSound the system asks the sound module for a VoiceSource: a plain
// description copied into the voice. Memory sounds hand out their PCM data
// (16-bit or float, interleaved) and the mixer resamples it in place, which is
// the fast path. Sounds that are not plain PCM in memory (streams, and later
// compressed banks) hand out a VoiceCursor, one per channel, that the mixer
// pulls float frames from.
//
// Every call into a VoiceCursor happens with the mixer lock held, on the mixer
// thread in real-time modes: cursors must never block. The sound module takes
// the same lock (SystemI::lockMixer) before it changes anything a voice reads,
// and stops the channels of a sound before that sound's data goes away
// (SystemI::stopChannelsOfSound).
#ifndef KWAVLO_VOICE_SOURCE_H
#define KWAVLO_VOICE_SOURCE_H

#include <cstdint>
#include "kwav.hpp"

namespace KWAV
{

class SoundI;
class SystemI;
class File;

enum VoiceSampleType : uint8_t
{
    VOICE_SAMPLE_NONE  = 0,
    VOICE_SAMPLE_PCM16 = 1, // signed 16-bit, native endianness
    VOICE_SAMPLE_FLOAT = 2  // 32-bit float, -1..1
};

// Sequential float reader for a channel. Positions are PCM frames of the
// current sound (subsound).
class VoiceCursor
{
public:
    // Writes up to `frames` frames (interleaved, `channels` floats each) from the
    // read position and advances it. Fewer than asked means the data is not
    // there yet (starving: the mixer plays silence for the missing part and
    // asks again in the next block) or the end of the sound was reached. The
    // first call marks the stream as "played".
    virtual uint32_t read(float *out, uint32_t frames) = 0;
    // Moves the read position. The mixer calls it at each loop wrap (to the
    // loop start) and for Channel::setPosition. Non-blocking; in non-real-time
    // modes the data must be there by the next read.
    virtual KWAV_RESULT seek(uint32_t frame) = 0;
    // The channel ended or was stopped; the cursor is not used again. The
    // cursor frees itself here.
    virtual void release() = 0;
    // True once the cursor has nothing more for this channel (its stream was
    // re-primed or taken by another channel): a short read then ends the
    // channel as at the end of the sound.
    virtual bool ended() const { return false; }

protected:
    virtual ~VoiceCursor() {}
};

struct VoiceSource
{
    Sound       *sound = nullptr;    // reported by Channel::getCurrentSound
    int          channels = 0;       // 1..8
    int          rate = 0;           // Hz of the data
    uint32_t     length = 0;         // frames
    uint32_t     loopStart = 0;      // frames; the loop is [loopStart, loopEnd)
    uint32_t     loopEnd = 0;        // exclusive; equal to length for the whole sound
    uint32_t     startPosition = 0;  // frame the channel starts at (a cursor is already there)

    // Memory PCM: data is set (channels * length values of `type`).
    const void     *data = nullptr;
    VoiceSampleType type = VOICE_SAMPLE_NONE;
    // Otherwise: a cursor made for this channel (the mixer releases it).
    VoiceCursor    *cursor = nullptr;

    // Sync points by frame offset; the index in this array is the index the
    // callback reports. The array stays valid while the sound lives.
    const uint32_t *syncFrames = nullptr;
    uint32_t        numSyncPoints = 0;

    // Taken by the channel at playSound.
    float     defaultFrequency = 0.0f; // 0 = rate
    float     defaultVolume = 1.0f;
    float     defaultPan = 0.0f;
    int       defaultPriority = 128;
    KWAV_MODE mode = KWAV_LOOP_OFF | KWAV_2D | KWAV_SOFTWARE;
    int       loopCount = -1;         // further passes when looping; -1 endless
};

// ---- Entries of the sound module (kwavlo/api/kwavlo_sound.*). ----
//
// System::createSound, System::createStream (mode | 0x80) and
// SystemI::createSoundInternal all call soundModuleCreate.
// No source (a free slot's); copy it rather than build a default in place,
// which is a block fill on every play.
extern const VoiceSource kNoVoiceSource;

KWAV_RESULT soundModuleCreate(SystemI *system, const char *name_or_data, KWAV_MODE mode,
                              unsigned int streamBufferSize, KWAV_TIMEUNIT bufferUnit,
                              KWAV_CREATESOUNDEXINFO *exinfo, File **fileSlot, bool firstLoad, Sound **sound);
// Called by playSound with the mixer lock held. Fills `source` for a new
// channel (creating a cursor where needed). 54 while the sound is not ready;
// 38 when it cannot be played (a parent of subsounds, an error state).
KWAV_RESULT soundModuleGetVoiceSource(Sound *sound, VoiceSource *source);
// Start of System::update, on the host thread, without the mixer lock.
void soundModuleSystemUpdate(SystemI *system);
// System::close and System::release, before the mixer goes away: frees the
// sounds' per-system state and the worker threads.
void soundModuleSystemClose(SystemI *system);

} // namespace KWAV

#endif
