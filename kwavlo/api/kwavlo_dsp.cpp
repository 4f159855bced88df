// DSP units: the framework of parameters, defaults, active and bypass, and
// the units the system can create.
#include <cmath>
#include <cstdio>
#include <cstring>
#include "api/kwavlo_apiutil.h"
#include "api/kwavlo_channelgroupi.h"
#include "api/kwavlo_dspi.h"
#include "api/kwavlo_plugins.h"
#include "core/kwavlo_dsp_effects.h"
#include "core/kwavlo_dsp_user.h"
#include "api/kwavlo_systemi.h"
#include "core/kwavlo_platform.h"

namespace KWAV
{

namespace
{

DSPI *self(DSP *d) { return DSPI::fromPublic(d); }

void copyText(char *dst, const char *src, int len)
{
    // A null destination or a length of zero or less writes nothing. Otherwise strncpy fills at
    // most len - 1 bytes, padding a short text with zeros, and the last byte is set by hand
    // because strncpy leaves a text that fills the space unended. With len 16, a text of 20
    // characters keeps its first 15.
    if (!dst || len <= 0)
        return;
    std::strncpy(dst, src ? src : "", static_cast<size_t>(len) - 1);
    dst[len - 1] = 0;
}

} // namespace

// Oscillators are first sought among the released spares; other types are built by
// createEffectUnit from the output rate and channel count. Allocation happens outside the mixer
// lock, which is held just to take or link a unit. On failure *dsp is not written.
KWAV_RESULT DSPI::create(SystemI *system, KWAV_DSP_TYPE type, DSPI **dsp)
{
    if (!system->isInitialised())
        return KWAV_ERR_NOT_INITIALISED;
    if (type == KWAV_DSP_TYPE_OSCILLATOR)
    {
        MixerLock lock(system);
        if (DSPI *spare = system->takeSpareOscillatorLocked())
        {
            // The record must match the unit's present values before anyone can set a parameter,
            // or setParameterOnce could drop a set that does change something. Doing this before
            // linkDSP, with the lock held, keeps that order.
            spare->learnParameters();
            spare->mOffMixer.store(true, std::memory_order_relaxed);
            system->linkDSP(spare);
            *dsp = spare;
            return KWAV_OK;
        }
    }
    DSPUnit *unit = nullptr;
    switch (type)
    {
    case KWAV_DSP_TYPE_OSCILLATOR: unit = kwavloNew<OscillatorUnit>(KWAVLO_MEMTYPE_DSPUNIT); break;
    default:
        unit = createEffectUnit(type, system->outputRate(), system->mixer().outChannels());
        if (unit)
            break;
        // createEffectUnit returns null both for a type it does not build and for a failed
        // allocation. For these four types null is reported as lack of memory, for others as an
        // unknown unit.
        if (type == KWAV_DSP_TYPE_ECHO || type == KWAV_DSP_TYPE_REVERB || type == KWAV_DSP_TYPE_CHORUS ||
            type == KWAV_DSP_TYPE_FLANGE)
            return KWAV_ERR_OUT_OF_MEMORY;
        KWAVLO_LOG(KWAVLO_LOG_ERROR, "System::createDSPByType", "no unit of type %d\n", type);
        return KWAV_ERR_UNKNOWN_PLUGIN;
    }
    DSPI *d = unit ? kwavloNew<DSPI>(KWAVLO_MEMTYPE_DSPUNIT) : nullptr;
    if (!d)
    {
        kwavloDelete(unit);
        return KWAV_ERR_OUT_OF_MEMORY;
    }
    d->mSystem = system;
    d->mUnit = unit;
    d->mSpareable = type == KWAV_DSP_TYPE_OSCILLATOR;
    MixerLock lock(system);
    d->learnParameters();
    // Just an oscillator starts out of the mixer's reach. The parameters of other units go through
    // the queue from their first set.
    d->mOffMixer.store(d->mSpareable, std::memory_order_relaxed);
    system->linkDSP(d);
    *dsp = d;
    return KWAV_OK;
}

// No learnParameters here: mSpareable stays false for a user unit, so no values are recorded for
// it and each set reaches its unit.
KWAV_RESULT DSPI::createUser(SystemI *system, const PluginEntry *plugin, DSPI **dsp)
{
    if (!system->isInitialised())
        return KWAV_ERR_NOT_INITIALISED;
    UserDSPUnit *unit =
        kwavloNew<UserDSPUnit>(KWAVLO_MEMTYPE_DSPUNIT, &plugin->description, plugin->params, plugin->description.numparameters);
    DSPI *d = unit ? kwavloNew<DSPI>(KWAVLO_MEMTYPE_DSPUNIT) : nullptr;
    // The unit is set up before it is linked, so a refusal needs no unlinking, just the two
    // deletes. Afterwards a null d tells lack of memory (KWAV_ERR_OUT_OF_MEMORY) from a unit that
    // refused to start (KWAV_ERR_BAD_DATA).
    if (!d || !unit->create(d, system->mixer().blockLength(), system->mixer().outChannels()))
    {
        const KWAV_RESULT r = d ? KWAV_ERR_BAD_DATA : KWAV_ERR_OUT_OF_MEMORY;
        KWAVLO_LOG(KWAVLO_LOG_ERROR, "System::createDSPByPlugin", "the unit could not be created\n");
        kwavloDelete(unit);
        kwavloDelete(d);
        return r;
    }
    d->mSystem = system;
    d->mUnit = unit;
    MixerLock lock(system);
    system->linkDSP(d);
    *dsp = d;
    return KWAV_OK;
}

// Returns null when memory runs out. The unit is not passed to linkDSP, and mHeadOf marks it, so
// that release() refuses it and destroyLocked() does not try to unlink it.
DSPI *DSPI::createHead(SystemI *system, ChannelGroupI *group)
{
    DSPUnit *unit = kwavloNew<DSPHeadUnit>(KWAVLO_MEMTYPE_DSPUNIT);
    DSPI    *d = unit ? kwavloNew<DSPI>(KWAVLO_MEMTYPE_DSPUNIT) : nullptr;
    if (!d)
    {
        kwavloDelete(unit);
        return nullptr;
    }
    d->mSystem = system;
    d->mUnit = unit;
    d->mHeadOf = group;
    return d;
}

// The order matters: queued changes are taken first, then playing channels are stopped, then the
// unit leaves the system's list and its group, and only then is it kept as a spare or freed.
void DSPI::destroyLocked()
{
    mSystem->mixer().applyAllChanges(); // none may name the unit once it is freed
    if (!mHeadOf)
    {
        mSystem->stopChannelsOfDSPLocked(this);
        mSystem->unlinkDSP(this);
    }
    MixGroup::removeUnit(mUnit);
    // A kept spare retains both objects, and create() hands the same pair out again. Spares are
    // chained through mSysNext like the system's own units, so the unit has to be unlinked before
    // it gets here.
    if (mSpareable && mSystem->keepSpareOscillatorLocked(this))
        return;
    kwavloDelete(mUnit);
    kwavloDelete(this);
}

KWAV_RESULT DSP::release()
{
    DSPI     *d = self(this);
    MixerLock lock(d->mSystem);
    if (d->mHeadOf)
        return KWAV_ERR_NOT_ALLOWED; // a head goes with its group
    d->destroyLocked();
    return KWAV_OK;
}

KWAV_RESULT DSP::getSystemObject(System **system)
{
    if (!system)
        return KWAV_ERR_BAD_ARGUMENT;
    *system = self(this)->mSystem;
    return KWAV_OK;
}

KWAV_RESULT DSP::getType(KWAV_DSP_TYPE *type)
{
    if (!type)
        return KWAV_ERR_BAD_ARGUMENT;
    *type = self(this)->mUnit->type();
    return KWAV_OK;
}

KWAV_RESULT DSP::getNumParameters(int *numparams)
{
    if (!numparams)
        return KWAV_ERR_BAD_ARGUMENT;
    *numparams = self(this)->mUnit->numParameters();
    return KWAV_OK;
}

// A value goes one of four ways: dropped when the record shows the parameter already has it,
// written in place while the mixer cannot reach the unit, queued, or set under the mixer lock. A
// repeated waveform on an oscillator therefore returns KWAV_OK and queues nothing.
KWAV_RESULT DSP::setParameter(int index, float value)
{
    DSPI *d = self(this);
    if (index < 0 || index >= d->mUnit->numParameters())
        return KWAV_ERR_BAD_ARGUMENT;
    if (badFloat(value))
        return KWAV_ERR_BAD_FLOAT;
    // The unit takes it before the next block (envelopes move parameters
    // every frame); a reader takes the lock, which applies it first.
    d->setParameterOnce(index, value, [&] {
        if (d->setParameterOffMixer(index, value))
            return;
        // The queue carries the unit's bare address. It stays valid because destroyLocked()
        // applies all queued changes before it frees a unit.
        if (d->mSystem->mixer().changes().pushWord(CHANGE_DSP_PARAMETER, static_cast<uint32_t>(index), 0, value,
                                                   reinterpret_cast<uintptr_t>(d->mUnit)))
            return;
        MixerLock lock(d->mSystem); // no queue before init
        d->mUnit->setParameter(index, value);
    });
    return KWAV_OK;
}

// Looks at mOffMixer twice. The first look, without the lock, is a quick way out for units in use;
// the second, under mParamBusy, decides, since reachMixer() may have cleared the flag in between.
// In that case nothing is written and the caller queues the value.
bool DSPI::setParameterOffMixer(int index, float value)
{
    if (!mOffMixer.load(std::memory_order_relaxed))
        return false;
    // Index 0 comes here with the lock held by setParameterOnce.
    const bool held = index < KNOWN_PARAMETERS;
    // Judging by the index alone works because mOffMixer is true for spareable units only, and for
    // those setParameterOnce has taken the lock when the index is below KNOWN_PARAMETERS.
    if (!held)
        lockParameters();
    const bool off = mOffMixer.load(std::memory_order_relaxed);
    if (off)
        mUnit->setParameter(index, value);
    if (!held)
        unlockParameters();
    return off;
}

// Clearing the flag under mParamBusy waits for a write in place that is already under way. Once
// this returns, later sets find the flag false and go through the queue, so none can touch the
// unit while it is mixed.
void DSPI::reachMixer()
{
    if (!mOffMixer.load(std::memory_order_relaxed))
        return;
    lockParameters();
    mOffMixer.store(false, std::memory_order_relaxed);
    unlockParameters();
}

float DSPI::readParameter(int index)
{
    // Only a spareable unit can be written in place without the mixer lock. For the rest the
    // caller's mixer lock is enough.
    if (!mSpareable)
        return mUnit->parameter(index);
    lockParameters();
    const float v = mUnit->parameter(index);
    unlockParameters();
    return v;
}

// For a unit that is not spareable the loop never runs and the mask stays 0, so setParameterOnce
// passes on each set. For an oscillator, with KNOWN_PARAMETERS at 1, mKnown[0] takes the value of
// parameter 0 and the mask becomes 1.
void DSPI::learnParameters()
{
    mKnownMask = 0;
    for (int i = 0; mSpareable && i < KNOWN_PARAMETERS && i < mUnit->numParameters(); i++)
    {
        mKnown[i] = mUnit->parameter(i);
        mKnownMask = static_cast<uint8_t>(mKnownMask | 1u << i);
    }
}

KWAV_RESULT DSP::getParameter(int index, float *value, char *valuestr, int valuestrlen)
{
    DSPI *d = self(this);
    if (index < 0 || index >= d->mUnit->numParameters())
        return KWAV_ERR_BAD_ARGUMENT;
    // Taking the lock applies the queued changes, so a value set just before is the one read back.
    MixerLock lock(d->mSystem);
    const float v = d->readParameter(index);
    if (value)
        *value = v;
    // snprintf cuts the text to the space given and ends it: 0.5 gives "0.50", but with
    // valuestrlen 3 just "0." fits.
    if (valuestr && valuestrlen > 0)
        std::snprintf(valuestr, static_cast<size_t>(valuestrlen), "%.2f", v);
    return KWAV_OK;
}

KWAV_RESULT DSP::getParameterInfo(int index, char *name, char *label, char *description, int descriptionlen,
                                  float *min, float *max)
{
    DSPI *d = self(this);
    if (index < 0 || index >= d->mUnit->numParameters())
        return KWAV_ERR_BAD_ARGUMENT;
    const DSPParamDesc *p = d->mUnit->parameterDesc(index);
    // Name and label buffers must hold 16 bytes each: copyText pads, so all 16 are written even
    // for a short text. The description is bounded by the caller's length instead.
    copyText(name, p->name, 16);
    copyText(label, p->label, 16);
    copyText(description, p->description, descriptionlen);
    if (min)
        *min = p->min;
    if (max)
        *max = p->max;
    return KWAV_OK;
}

// Frequency, volume and pan are brought into range, while a priority outside 0 to 256 is refused.
// Volume 1.5 is stored as 1, pan -3 as -1 and frequency -100 as 0. The checks come before the
// first store, so a refused call changes nothing.
KWAV_RESULT DSP::setDefaults(float frequency, float volume, float pan, int priority)
{
    if (badFloat(frequency) || badFloat(volume) || badFloat(pan))
        return KWAV_ERR_BAD_FLOAT;
    if (priority < 0 || priority > 256)
        return KWAV_ERR_BAD_ARGUMENT;
    /* No mixer lock: an event sets its priority on every play, and the
     * mixer and getDefaults read each field whole. */
    DSPUnit *u = self(this)->mUnit;
    DSPUnit::storeDefault(&u->mDefaultFrequency, frequency < 0.0f ? 0.0f : frequency);
    DSPUnit::storeDefault(&u->mDefaultVolume, volume < 0.0f ? 0.0f : (volume > 1.0f ? 1.0f : volume));
    DSPUnit::storeDefault(&u->mDefaultPan, pan < -1.0f ? -1.0f : (pan > 1.0f ? 1.0f : pan));
    DSPUnit::storeDefault(&u->mDefaultPriority, priority);
    return KWAV_OK;
}

KWAV_RESULT DSP::getDefaults(float *frequency, float *volume, float *pan, int *priority)
{
    /* No mixer lock: an event update asks this of every playing sound each
     * frame, and it must not wait while the mixer thread mixes. */
    DSPI     *d = self(this);
    DSPUnit  *u = d->mUnit;
    if (frequency)
    {
        // A stored 0 means the system's output rate, so setting 0 on a system that runs at 48000
        // reads back as 48000.
        const float f = DSPUnit::loadDefault(&u->mDefaultFrequency);
        *frequency = f > 0.0f ? f : static_cast<float>(d->mSystem->outputRate());
    }
    if (volume)
        *volume = DSPUnit::loadDefault(&u->mDefaultVolume);
    if (pan)
        *pan = DSPUnit::loadDefault(&u->mDefaultPan);
    if (priority)
        *priority = DSPUnit::loadDefault(&u->mDefaultPriority);
    return KWAV_OK;
}

KWAV_RESULT DSP::setActive(bool active)
{
    DSPI     *d = self(this);
    // The mixer mixes with this lock held, so the flag does not change in the middle of a block.
    MixerLock lock(d->mSystem);
    d->mUnit->mActive = active;
    return KWAV_OK;
}

KWAV_RESULT DSP::getActive(bool *active)
{
    if (!active)
        return KWAV_ERR_BAD_ARGUMENT;
    *active = self(this)->mUnit->mActive;
    return KWAV_OK;
}

KWAV_RESULT DSP::setBypass(bool bypass)
{
    DSPI     *d = self(this);
    MixerLock lock(d->mSystem);
    d->mUnit->mBypass = bypass;
    return KWAV_OK;
}

KWAV_RESULT DSP::getBypass(bool *bypass)
{
    if (!bypass)
        return KWAV_ERR_BAD_ARGUMENT;
    *bypass = self(this)->mUnit->mBypass;
    return KWAV_OK;
}

// Group structure (membership, chain order) is not a connection: there are
// no extra taps yet, so cutting them leaves the mix as it is.
namespace
{

// The connections of a unit are the reverb taps at a group's head: cutting
// them stops the sends taken there. Chain and group structure stay.
void cutTaps(DSPI *d)
{
    // The caller holds the mixer lock. Units that are not a group's head have no taps and are left
    // as they are; at a head the gains and hasTap are cleared together so that they agree.
    if (!d->mHeadOf)
        return;
    MixGroup *g = d->mHeadOf;
    for (float &t : g->tapGain)
        t = 0.0f;
    g->hasTap = false;
}

} // namespace

// A target that is not null is accepted and changes nothing.
KWAV_RESULT DSP::disconnectFrom(DSP *target)
{
    DSPI     *d = self(this);
    MixerLock lock(d->mSystem);
    // Null cuts every connection; a unit can only be connected to a bus.
    if (!target)
        cutTaps(d);
    return KWAV_OK;
}

KWAV_RESULT DSP::disconnectAll(bool inputs, bool outputs)
{
    (void)inputs;
    DSPI     *d = self(this);
    MixerLock lock(d->mSystem);
    // Taps count as outputs, so a call with just inputs set returns KWAV_OK without a change.
    if (outputs)
        cutTaps(d);
    return KWAV_OK;
}

KWAV_RESULT DSP::reset()
{
    DSPI     *d = self(this);
    // The unit's reset runs on the calling thread; the lock keeps it apart from the mixing of a
    // block.
    MixerLock lock(d->mSystem);
    d->mUnit->reset();
    return KWAV_OK;
}

KWAV_RESULT DSP::setUserData(void *userdata)
{
    self(this)->mUnit->mUserData = userdata;
    return KWAV_OK;
}

KWAV_RESULT DSP::getUserData(void **userdata)
{
    if (!userdata)
        return KWAV_ERR_BAD_ARGUMENT;
    *userdata = self(this)->mUnit->mUserData;
    return KWAV_OK;
}

} // namespace KWAV
