/* EventI: volume and pitch with their randomisations, the internal setters
 * that reach every instance of a template, and the random pitch offset and
 * spawn intensity; see kwav_eventi.h. */
#include "event/kwav_eventi.h"
#include "event/kwav_eventfamily.h"

#include "project/kwav_eventcategoryi.h"
#include "project/kwav_eventgroupi.h"
#include "impl/kwav_eventimpl.h"
#include "event/kwav_eventinstancepool.h"
#include "project/kwav_eventprojecti.h"
#include "system/kwav_eventrandom.h"
#include "impl/kwav_eventsound.h"
#include "system/kwav_eventsystemi.h"
#include "system/kwav_simplemempool.h"
#include "banks/kwav_soundbank.h"
#include "event/kwav_eventplayutil.h"
#include "kwav.hpp"

#include <math.h>
#include <string.h>

namespace KWAV
{

/* ---------------------------------------------------------------- volume and pitch */

static float clampVolume(float volume)
{
    // Written as a negated test so that NaN, which fails every comparison, comes back as 0 just as
    // a negative volume does; 1.5 comes back as 1.
    if (!(volume >= 0))
        return 0;
    return volume > 1.0f ? 1.0f : volume;
}

// Changes the user factor alone. Handing the current mBaseVolume back to setVolumeInternal makes
// it work out the whole product again and send it to the channel group, with a newly drawn random
// factor.
KWAV_RESULT EventI::setVolume(float volume)
{
    mUserVolume = clampVolume(volume);
    return setVolumeInternal(mBaseVolume, false);
}

KWAV_RESULT EventI::getVolume(float *volume)
{
    if (!volume)
        return KWAV_ERR_BAD_ARGUMENT;
    *volume = mUserVolume;
    return KWAV_OK;
}

KWAV_RESULT EventI::setVolumeRandomization(float randomization)
{
    // Stored without touching the channel group; it takes effect the next time setVolumeInternal
    // computes the product.
    mVolumeRandomization = randomization;
    return KWAV_OK;
}

KWAV_RESULT EventI::getVolumeRandomization(float *randomization)
{
    if (!randomization)
        return KWAV_ERR_BAD_ARGUMENT;
    *randomization = mVolumeRandomization;
    return KWAV_OK;
}

KWAV_RESULT EventI::setPitch(float pitch, KWAV_EVENT_PITCHUNITS units)
{
    return setPitchInternal(pitch, false, units);
}

// Reports the pitch that was set, converted back from the stored form; the random offset in
// mRandomPitch is not part of it.
KWAV_RESULT EventI::getPitch(float *pitch, KWAV_EVENT_PITCHUNITS units)
{
    if (!pitch)
        return KWAV_ERR_BAD_ARGUMENT;
    *pitch = fromStoredPitch(mPitch, units);
    return KWAV_OK;
}

KWAV_RESULT EventI::setPitchRandomization(float randomization)
{
    mPitchRandomization = randomization;
    return KWAV_OK;
}

KWAV_RESULT EventI::getPitchRandomization(float *randomization)
{
    if (!randomization)
        return KWAV_ERR_BAD_ARGUMENT;
    *randomization = mPitchRandomization;
    return KWAV_OK;
}

KWAV_RESULT EventI::getPitchRandomizationInUnits(float *out, KWAV_EVENT_PITCHUNITS units)
{
    if (!out)
        return KWAV_ERR_BAD_ARGUMENT;
    *out = fromStoredPitch(mPitchRandomization, units);
    return KWAV_OK;
}

KWAV_RESULT EventI::setVolumeInternal(float volume, bool allInstances)
{
    volume = clampVolume(volume);
    if (allInstances)
    {
        // An event without a template is taken to be the template itself, so the call may be made
        // on either.
        EventI *base = getTemplate() ? getTemplate() : this;
        base->mBaseVolume = volume;
        // Instances are called with allInstances false, so the recursion stops after one level.
        return forEachInstanceOf(base, [volume](EventI *e) { return e->setVolumeInternal(volume, false); });
    }
    mBaseVolume = volume;
    // This has to come before the group is fetched, since the call may bring one into being. With
    // no group the result is still OK: the volume waits in mBaseVolume.
    KWAV_RESULT result = ensureNeededChannelGroupWhilePlaying();
    if (result != KWAV_OK)
        return result;
    ChannelGroup *group = getChannelGroupInternal();
    if (!group)
        return KWAV_OK;
    // The factors multiply: base 0.5, fade level 0.5 and user volume 0.8 give 0.2 before the
    // random factor. The product is not clamped again here.
    float v = mBaseVolume * getFadeLevel() * mUserVolume * randomVolumeFactor(mVolumeRandomization);
    return group->setVolume(v);
}

KWAV_RESULT EventI::setPitchInternal(float pitch, bool allInstances, KWAV_EVENT_PITCHUNITS units)
{
    float stored = toStoredPitch(pitch, units);
    if (allInstances)
    {
        EventI *base = getTemplate() ? getTemplate() : this;
        base->mPitch = stored;
        // The value is already in stored form, so it is passed on as raw units; passing the
        // caller's units would convert it twice.
        return forEachInstanceOf(base, [stored](EventI *e) {
            return e->setPitchInternal(stored, false, KWAV_EVENT_PITCHUNITS_RAW);
        });
    }
    mPitch = stored;
    KWAV_RESULT result = ensureNeededChannelGroupWhilePlaying();
    if (result != KWAV_OK)
        return result;
    ChannelGroup *group = getChannelGroupInternal();
    // One stored unit spans four octaves: a sum of 0.25 gives a frequency ratio of 2, and -0.25
    // gives 0.5. The random offset is added before the power, so it shifts by the same interval at
    // any base pitch.
    if (group && (result = group->setPitch(powf(2.0f, (mPitch + mRandomPitch) * 4.0f))) != KWAV_OK)
        return result;
    if (mImpl && (mFlags & KWAV_EVENTFLAG_SCHEDULED_STARTS) && (result = mImpl->refreshSounds()) != KWAV_OK)
        return result;
    return KWAV_OK;
}

float EventI::getRandomPitchOffset()
{
    float r = mPitchRandomization;
    if (r == 0)
        return 0;
    // A draw from 0 to EVENT_RAND_MAX puts v between 0 and 2r; taking r off at the end centres the
    // offset on zero. The rounding comes first because the int cast cuts toward zero, so adding
    // 0.5 rounds to nearest only while v is not negative. With four octaves to the unit, 1/48 is a
    // semitone and 1/24 a whole tone. For r = 0.25 and v = 0.3, the semitone case makes 14.9 into
    // 14 steps, and less the 12 steps of r the offset is 2 semitones.
    float v = r * ((2.0f * (float)eventRand()) / (float)EVENT_RAND_MAX);
    uint32_t units = mFlags & KWAV_EVENTFLAG_PITCHUNITS_MASK;
    if (units == 0x40000000u)
        v = (float)(int)(v * 48.0f + 0.5f) / 48.0f;
    else if (units == 0x80000000u)
        v = (float)(int)(v * 24.0f + 0.5f) / 24.0f;
    return v - r;
}

float EventI::getRandomSpawnIntensity()
{
    float s = shape().spawnIntensity, r = shape().spawnIntensityRandomization;
    // The exponent runs from -1 to 1, so the spread is even in ratio: r = 1 gives anything from
    // half to double the intensity, and a middle draw leaves it unchanged.
    if (r != 0)
        s = s * powf(r + 1.0f, (2.0f * (float)eventRand()) / (float)EVENT_RAND_MAX - 1.0f);
    // The comparison is false for NaN too, which powf can give when r is below -1, so that case
    // also ends as 0.
    return s > 0 ? s : 0;
}

} // namespace KWAV
