/* EventI: the flat property space of an event (the built-in properties by
 * index, the implementation's user properties by index and by name) and
 * the internal setters a write reaches; see kwav_eventi.h. */
#include "event/kwav_eventi.h"
#include "event/kwav_eventfamily.h"

#include "impl/kwav_eventimpl.h"
#include "kwav.hpp"

#include <math.h>

namespace KWAV
{

static const char *SOURCE = "kwav_eventi_properties";

// Splits the index space: an index below this is answered from the event's own fields, and the
// rest go to the implementation with the index unchanged. The implementation's first user property
// therefore has to be numbered KWAV_EVENTPROP_FIRST_USER, not 0.
static const int BUILTIN_COUNT = KWAV_EVENTPROP_FIRST_USER;

/* The five maximum-playbacks behaviours, which property 13 numbers 1 to 5. */
static const uint32_t BEHAVIOUR_BITS = KWAV_EVENTFLAG_STEAL_OLDEST | KWAV_EVENTFLAG_STEAL_NEWEST |
                                       KWAV_EVENTFLAG_STEAL_QUIETEST | KWAV_EVENTFLAG_JUST_FAIL |
                                       KWAV_EVENTFLAG_JUST_FAIL_IF_QUIETEST;

// Masks into mMode. A property write replaces the bits under its own mask and carries the rest of
// the word over, so one mode property does not disturb another on the target.
static const uint32_t MODE_3D_BITS = 0x18u;
static const uint32_t MODE_CHANNEL_BIT = 0x40000000u;
static const uint32_t MODE_POSITION_BITS = 0xC0000u;
// With this bit set on an instance, its maximum distance is given as a factor of the template's
// maximum instead of as a distance.
static const uint32_t MODE_RELATIVE_MAX_DISTANCE = 0x4000000u;

/* Property 42 reports bits 8 to 12 of the definition flags when bit 0 says
 * they were written, and this marker otherwise. */
static const int32_t INDEX_42_UNSET = 88;

/* The speaker slot each of properties 26 to 33 names. */
static const int SPEAKER_SLOT[8] = { 0, 2, 1, 6, 7, 4, 5, 3 };

/* ------------------------------------------------------------ bad input */

/* Says why a property call was refused, naming the call and the property. */
static KWAV_RESULT refuse(KWAV_RESULT result, const char *function, const char *why, int index)
{
    // Callers without a property index pass -1. The result comes back unchanged, so a refusal can
    // be logged and returned in one statement.
    evLog(1, SOURCE, __LINE__, function, "%s (property %d)\n", why, index);
    return result;
}

/* Built-in floats come from the host as bits: a NaN or an infinity would
 * spread into every mix the event reaches. */
static KWAV_RESULT readFloat(const void *value, int index, const char *function, float *out)
{
    float v = *(const float *)value;
    // On failure *out keeps its old value, so the caller has to test the result before using the
    // float.
    if (!isfinite(v))
        return refuse(KWAV_ERR_BAD_FLOAT, function, "value is not a finite number", index);
    *out = v;
    return KWAV_OK;
}

/* ------------------------------------------------------------ targets */

/* The event a property operation works on: the event itself with the
 * this-instance-only flag, else its template when it has one. */
static EventI *propertyTarget(EventI *event, bool thisInstanceOnly)
{
    // Reads and writes both choose their event here. A value written to one instance with the flag
    // is therefore seen by a read with the flag, while a read without it still gives the
    // template's value.
    return thisInstanceOnly ? event : eventFamilyHead(event);
}

/* The family walk of a setter: with allInstances the value is stored on
 * the template (never applied: a template has no channel group), then
 * stored and applied on every instance; otherwise on this event alone. */
template <class Store, class Apply>
static KWAV_RESULT writeFamily(EventI *event, bool allInstances, Store store, Apply apply)
{
    // This path runs apply even when the event is itself a template, so an apply callback has to
    // cope with an event that has no implementation or channel group.
    if (!allInstances)
    {
        store(event);
        return apply(event);
    }
    EventI *base = eventFamilyHead(event);
    // The template is stored first and is not put back if an instance later fails, so after an
    // error the template can already hold the new value while some instances hold the old one.
    store(base);
    return forEachInstanceOf(base, [&](EventI *e) {
        store(e);
        return apply(e);
    });
}

/* writeFamily for the shaping properties: each event's record is made on
 * its first write, and one that cannot be made ends the walk with 43. */
template <class Store, class Apply>
static KWAV_RESULT writeShapeFamily(EventI *event, bool allInstances, Store store, Apply apply)
{
    // The store callback returns nothing, so a record that could not be made is noted here and
    // reported by the apply step, which writeFamily runs after the store on the same event. From
    // then on the caller's apply is no longer run.
    KWAV_RESULT failed = KWAV_OK;
    auto edit = [&](EventI *e) {
        EventShape *shape = e->editShape();
        if (shape)
            store(e, *shape);
        else
            failed = KWAV_ERR_OUT_OF_MEMORY;
    };
    KWAV_RESULT result = writeFamily(event, allInstances, edit, [&](EventI *e) {
        return failed != KWAV_OK ? failed : apply(e);
    });
    // A template without instances never reaches the apply step. Its failed record would go
    // unnoticed if only the result of the walk were returned.
    return result != KWAV_OK ? result : failed;
}

/* Setters whose value reaches the channels at the implementation's next
 * update, or only the next start. */
static KWAV_RESULT stored(EventI *)
{
    return KWAV_OK;
}

/* ------------------------------------------------------------ reads */

static int32_t behaviourNumber(uint32_t flags)
{
    // The tests run in order of number, so with several behaviour bits set the lowest number is
    // reported. With none set the answer is 1, the same as for steal-oldest.
    if (flags & KWAV_EVENTFLAG_STEAL_OLDEST)
        return 1;
    if (flags & KWAV_EVENTFLAG_STEAL_NEWEST)
        return 2;
    if (flags & KWAV_EVENTFLAG_STEAL_QUIETEST)
        return 3;
    if (flags & KWAV_EVENTFLAG_JUST_FAIL)
        return 4;
    if (flags & KWAV_EVENTFLAG_JUST_FAIL_IF_QUIETEST)
        return 5;
    return 1;
}

// The inverse of behaviourNumber. A number outside 2 to 5 becomes steal-oldest, so a write leaves
// exactly one behaviour bit set: writing 9 reads back as 1.
static uint32_t behaviourBit(int32_t number)
{
    switch (number)
    {
    case 2: return KWAV_EVENTFLAG_STEAL_NEWEST;
    case 3: return KWAV_EVENTFLAG_STEAL_QUIETEST;
    case 4: return KWAV_EVENTFLAG_JUST_FAIL;
    case 5: return KWAV_EVENTFLAG_JUST_FAIL_IF_QUIETEST;
    default: return KWAV_EVENTFLAG_STEAL_OLDEST;
    }
}

// The host's buffer carries no type, so the caller has to know from the index whether a float or a
// 32-bit integer is written there.
static void putFloat(void *value, float v)
{
    *(float *)value = v;
}

static void putInt(void *value, int32_t v)
{
    *(int32_t *)value = v;
}

// The index must already be known to lie between 0 and BUILTIN_COUNT - 1. The default case takes
// whatever has no case of its own as a speaker level, so a new built-in property without a case
// would index SPEAKER_SLOT outside its eight entries.
static KWAV_RESULT readBuiltIn(EventI *t, int index, void *value)
{
    // The instance count belongs to the family, so it is taken from the head even when the caller
    // asked for this instance only.
    EventI *head = eventFamilyHead(t);
    switch (index)
    {
    // This property writes a pointer, so the buffer must have room for one; the other properties
    // need four bytes.
    case KWAV_EVENTPROP_NAME: *(const char **)value = t->getName(); break;
    case KWAV_EVENTPROP_VOLUME: putFloat(value, t->mBaseVolume); break;
    case KWAV_EVENTPROP_VOLUME_RANDOM: putFloat(value, t->mVolumeRandomization); break;
    case KWAV_EVENTPROP_PITCH:
    case KWAV_EVENTPROP_PITCH_IN_OCTAVES:
    case KWAV_EVENTPROP_PITCH_IN_SEMITONES:
    case KWAV_EVENTPROP_PITCH_IN_TONES:
        // The unit is the distance from the first pitch property, so KWAV_EVENTPROP_PITCH itself
        // gives unit 0. The four property numbers have to stay consecutive and in the order of
        // KWAV_EVENT_PITCHUNITS; the random pitch below relies on the same rule.
        putFloat(value, fromStoredPitch(t->mPitch, (KWAV_EVENT_PITCHUNITS)(index - KWAV_EVENTPROP_PITCH)));
        break;
    case KWAV_EVENTPROP_PITCH_RANDOM:
    case KWAV_EVENTPROP_PITCH_RANDOM_IN_OCTAVES:
    case KWAV_EVENTPROP_PITCH_RANDOM_IN_SEMITONES:
    case KWAV_EVENTPROP_PITCH_RANDOM_IN_TONES:
        putFloat(value, fromStoredPitch(t->mPitchRandomization,
                                        (KWAV_EVENT_PITCHUNITS)(index - KWAV_EVENTPROP_PITCH_RANDOM)));
        break;
    case KWAV_EVENTPROP_PRIORITY: putInt(value, t->mPriority); break;
    case KWAV_EVENTPROP_INSTANCE_COUNT: putInt(value, (int32_t)head->getNumInstances()); break;
    case KWAV_EVENTPROP_MAXPLAYBACKS_BEHAVIOR: putInt(value, behaviourNumber(t->mFlags)); break;
    // Reports the masked mode bits themselves, so the value is 0, 8, 16 or 24 and not a plain 0 or
    // 1.
    case KWAV_EVENTPROP_IS_3D: putInt(value, (int32_t)(t->mMode & MODE_3D_BITS)); break;
    case KWAV_EVENTPROP_CHANNEL_MODE_BIT: putInt(value, (t->mMode & MODE_CHANNEL_BIT) ? 1 : 0); break;
    case KWAV_EVENTPROP_ROLLOFF_MODE: putInt(value, (int32_t)t->getRolloffBits()); break;
    case KWAV_EVENTPROP_MIN_DISTANCE: putFloat(value, t->shape().minDistance); break;
    case KWAV_EVENTPROP_MAX_DISTANCE: putFloat(value, t->shape().maxDistance); break;
    case KWAV_EVENTPROP_POSITION_MODE: putInt(value, (int32_t)(t->mMode & MODE_POSITION_BITS)); break;
    case KWAV_EVENTPROP_CONE_INNER_ANGLE: putFloat(value, t->shape().coneInsideAngle); break;
    case KWAV_EVENTPROP_CONE_OUTER_ANGLE: putFloat(value, t->shape().coneOutsideAngle); break;
    case KWAV_EVENTPROP_CONE_OUTER_VOLUME: putFloat(value, t->shape().coneOutsideVolume); break;
    case KWAV_EVENTPROP_DOPPLER_LEVEL: putFloat(value, t->shape().dopplerScale); break;
    case KWAV_EVENTPROP_SPEAKER_SPREAD: putFloat(value, t->shape().speakerSpread); break;
    case KWAV_EVENTPROP_PAN_LEVEL_3D: putFloat(value, t->shape().panLevel3D); break;
    case KWAV_EVENTPROP_REVERB_WET_DB: putFloat(value, t->shape().reverbWetLevel); break;
    case KWAV_EVENTPROP_ONESHOT: putInt(value, (t->mFlags & KWAV_EVENTFLAG_ONESHOT) ? 1 : 0); break;
    case KWAV_EVENTPROP_FADE_IN_TIME: putInt(value, t->mFadeInTime); break;
    case KWAV_EVENTPROP_FADE_OUT_TIME: putInt(value, t->mFadeOutTime); break;
    case KWAV_EVENTPROP_REVERB_DRY_DB: putFloat(value, t->shape().reverbDryLevel); break;
    case KWAV_EVENTPROP_TIME_OFFSET: putFloat(value, t->getTimeOffset()); break;
    case KWAV_EVENTPROP_SPAWN_INTENSITY: putFloat(value, t->shape().spawnIntensity); break;
    case KWAV_EVENTPROP_SPAWN_INTENSITY_RANDOM: putFloat(value, t->shape().spawnIntensityRandomization); break;
    case KWAV_EVENTPROP_INDEX_42:
        // Definition flags of 0x0501 give 5, because bit 0 is set and bits 8 to 12 hold 5; 0x0500
        // gives 88. Five bits reach 31 at most, so the marker cannot be mistaken for a written
        // value.
        putInt(value, (t->mDefinitionFlags & 0x1) ? (int32_t)((t->mDefinitionFlags >> 8) & 0x1F) : INDEX_42_UNSET);
        break;
    case KWAV_EVENTPROP_POSITION_RANDOM_MIN: putInt(value, (int32_t)t->shape().positionRandomizationMin); break;
    case KWAV_EVENTPROP_POSITION_RANDOM_MAX: putInt(value, (int32_t)t->shape().positionRandomizationMax); break;
    case KWAV_EVENTPROP_EVENT_KIND: putInt(value, (t->mDefinitionFlags & KWAV_EVENTDEF_SIMPLE) ? 0 : 1); break;
    case KWAV_EVENTPROP_STEAL_PRIORITY: putInt(value, t->mStealPriority); break;
    case KWAV_EVENTPROP_EFFECTS_AFFECT_REVERB:
        putInt(value, (t->mDefinitionFlags & KWAV_EVENTDEF_EFFECTS_AFFECT_REVERB) ? 0 : 1);
        break;
    case KWAV_EVENTPROP_ENDS_BY_ITSELF:
        // The implementation fills the buffer itself and its result is passed on. Without an
        // implementation the buffer is left untouched.
        return t->mImpl ? t->mImpl->getEndsByItself((unsigned int *)value) : KWAV_ERR_MISSING_OBJECT;
    // The 64-bit clock is handed out as two 32-bit halves: 0x0000000200000005 reads as 2 from the
    // high property and 5 from the low one.
    case KWAV_EVENTPROP_START_CLOCK_HIGH: putInt(value, (int32_t)(uint32_t)(t->getScheduledStartClock() >> 32)); break;
    case KWAV_EVENTPROP_START_CLOCK_LOW: putInt(value, (int32_t)(uint32_t)t->getScheduledStartClock()); break;
    case KWAV_EVENTPROP_DISTANCE_FILTER: putInt(value, t->shape().distanceFilter ? 1 : 0); break;
    case KWAV_EVENTPROP_DISTANCE_FILTER_FREQUENCY: putFloat(value, t->shape().distanceFilterCenterFreq); break;
    default: /* the eight speaker levels */
        // Property order and slot order differ: the property one after front left reads slot 2,
        // and the last of the eight reads slot 3. The write goes through the same table, which
        // keeps the two in agreement.
        putFloat(value, t->shape().speakerLevels[SPEAKER_SLOT[index - KWAV_EVENTPROP_LEVEL_FRONT_LEFT]]);
        break;
    }
    return KWAV_OK;
}

/* ------------------------------------------------------------ public operations */

KWAV_RESULT EventI::getPropertyByIndex(int index, void *value, bool thisInstanceOnly)
{
    EventI *t = propertyTarget(this, thisInstanceOnly);
    if (index < 0 || !value)
        return refuse(KWAV_ERR_BAD_ARGUMENT, "EventI::getPropertyByIndex", "negative index or no value", index);
    if (index < BUILTIN_COUNT)
        return readBuiltIn(t, index, value);
    // An event without an implementation has no user properties, so it gives the same result as an
    // unknown index. That result is logged; other failures of the implementation are returned
    // without a message here.
    KWAV_RESULT result = t->mImpl ? t->mImpl->getPropertyByIndex(index, value) : KWAV_ERR_NO_SUCH_ITEM;
    if (result == KWAV_ERR_NO_SUCH_ITEM)
        refuse(result, "EventI::getPropertyByIndex", "no such user property", index);
    return result;
}

/* The value of a built-in write as the table gives it: a float (finite),
 * or the 32 bits of an integer. */
static KWAV_RESULT writeBuiltIn(EventI *event, EventI *t, int index, const void *value, bool all)
{
    static const char *FN = "EventI::setPropertyByIndex";
    // Four bytes are read before the index is looked at, so the buffer must hold that many
    // whatever the property. For a float property these integers are just its bits and go unused.
    const int32_t i = *(const int32_t *)value;
    const uint32_t u = (uint32_t)i;
    float f = 0;
    KWAV_RESULT result;
    // Integer and read-only properties have to be handled in this first switch, because whatever
    // falls through is checked as a float. An integer of -1, for example, has the bits of a NaN
    // and would be refused.
    switch (index)
    {
    case KWAV_EVENTPROP_NAME:
    case KWAV_EVENTPROP_INSTANCE_COUNT:
    case KWAV_EVENTPROP_EVENT_KIND:
    case KWAV_EVENTPROP_ENDS_BY_ITSELF:
        return refuse(KWAV_ERR_READ_ONLY_PROPERTY, FN, "read-only property", index);
    case KWAV_EVENTPROP_PRIORITY: return t->setPriorityInternal(i, all);
    case KWAV_EVENTPROP_MAXPLAYBACKS_BEHAVIOR:
        // Clearing all five behaviour bits before setting one keeps the old behaviour from
        // surviving beside the new one, where behaviourNumber could report the old.
        t->mFlags = (t->mFlags & ~BEHAVIOUR_BITS) | behaviourBit(i);
        return t->setFlagsInternal(t->mFlags, 0, all);
    // The value is expected in the form the read gives, as mode bits in place. A written 1 has no
    // bit under the 0x18 mask and clears both.
    case KWAV_EVENTPROP_IS_3D: return t->setModeInternal((t->mMode & ~MODE_3D_BITS) | (u & MODE_3D_BITS), all);
    case KWAV_EVENTPROP_CHANNEL_MODE_BIT:
        return t->setModeInternal(i ? (t->mMode | MODE_CHANNEL_BIT) : (t->mMode & ~MODE_CHANNEL_BIT), all);
    case KWAV_EVENTPROP_ROLLOFF_MODE:
    {
        // setRolloffBits edits mMode in place. The edited word is taken out and the old one put
        // back, so that the change is made by setModeInternal, which stores it across the family
        // and applies it to the implementations.
        uint32_t saved = t->mMode;
        t->setRolloffBits(u);
        uint32_t mode = t->mMode;
        t->mMode = saved;
        return t->setModeInternal(mode, all);
    }
    case KWAV_EVENTPROP_POSITION_MODE:
        return t->setModeInternal((t->mMode & ~MODE_POSITION_BITS) | (u & MODE_POSITION_BITS), all);
    case KWAV_EVENTPROP_ONESHOT:
        t->mFlags = i ? (t->mFlags | KWAV_EVENTFLAG_ONESHOT) : (t->mFlags & ~(uint32_t)KWAV_EVENTFLAG_ONESHOT);
        return t->setFlagsInternal(t->mFlags, 0, all);
    // The setter takes both fade times, so the one not being written is passed on from the target.
    // The new time is cut to 16 bits and has to be 32767 or less: 40000 would be stored as -25536.
    case KWAV_EVENTPROP_FADE_IN_TIME: return t->setFadeInOutInternal((int16_t)u, t->mFadeOutTime, all);
    case KWAV_EVENTPROP_FADE_OUT_TIME: return t->setFadeInOutInternal(t->mFadeInTime, (int16_t)u, all);
    case KWAV_EVENTPROP_INDEX_42: return t->setIgnoredPropertyInternal(i, all);
    // Called on the event and not on the target, which comes to the same thing: without the
    // this-instance-only flag the setter finds the family head itself, and with it the two are one
    // event.
    case KWAV_EVENTPROP_POSITION_RANDOM_MIN: return event->setPositionRandomizationMinInternal(u, all);
    case KWAV_EVENTPROP_POSITION_RANDOM_MAX: return event->setPositionRandomizationMaxInternal(u, all);
    case KWAV_EVENTPROP_STEAL_PRIORITY: return t->setStealPriorityInternal(i, all);
    case KWAV_EVENTPROP_EFFECTS_AFFECT_REVERB:
        t->mDefinitionFlags = (uint16_t)(i ? (t->mDefinitionFlags | KWAV_EVENTDEF_EFFECTS_AFFECT_REVERB)
                                           : (t->mDefinitionFlags & ~KWAV_EVENTDEF_EFFECTS_AFFECT_REVERB));
        return t->setFlagsInternal(0, t->mDefinitionFlags, all);
    case KWAV_EVENTPROP_START_CLOCK_HIGH:
    case KWAV_EVENTPROP_START_CLOCK_LOW:
    {
        // The start clock is written on the target alone, with no walk over the instances. The
        // host record is made on first use.
        EventHostData *host = t->editHost();
        if (!host)
            return KWAV_ERR_OUT_OF_MEMORY;
        uint64_t &clock = host->scheduledStartClock;
        // One half is replaced and the other kept: writing 2 to the high property turns
        // 0x0000000100000005 into 0x0000000200000005. Between the two writes of a full update the
        // clock holds one new half and one old half.
        clock = index == KWAV_EVENTPROP_START_CLOCK_HIGH ? (clock & 0xFFFFFFFFull) | (uint64_t)u << 32
                                                         : (clock & ~0xFFFFFFFFull) | u;
        return KWAV_OK;
    }
    case KWAV_EVENTPROP_DISTANCE_FILTER:
        t->setAutoDistanceFilteringInternal(i != 0, all);
        return KWAV_OK;
    default: break;
    }
    /* Every other built-in property holds a float. */
    if ((result = readFloat(value, index, FN, &f)) != KWAV_OK)
        return result;
    // From here f is known to be finite. The setters below limit its range where the property has
    // one.
    switch (index)
    {
    case KWAV_EVENTPROP_VOLUME: return t->setVolumeInternal(f, all);
    case KWAV_EVENTPROP_VOLUME_RANDOM: return t->setVolumeRandomizationInternal(f, all);
    case KWAV_EVENTPROP_PITCH:
    case KWAV_EVENTPROP_PITCH_IN_OCTAVES:
    case KWAV_EVENTPROP_PITCH_IN_SEMITONES:
    case KWAV_EVENTPROP_PITCH_IN_TONES:
        return t->setPitchInternal(f, all, (KWAV_EVENT_PITCHUNITS)(index - KWAV_EVENTPROP_PITCH));
    case KWAV_EVENTPROP_PITCH_RANDOM:
    case KWAV_EVENTPROP_PITCH_RANDOM_IN_OCTAVES:
    case KWAV_EVENTPROP_PITCH_RANDOM_IN_SEMITONES:
    case KWAV_EVENTPROP_PITCH_RANDOM_IN_TONES:
        return t->setPitchRandomizationInternal(f, all, (KWAV_EVENT_PITCHUNITS)(index - KWAV_EVENTPROP_PITCH_RANDOM));
    // The distance setter reads the relative-maximum bit from the event it is called on. It is
    // therefore called on the event the host used, not on the template, whose own bit may differ.
    case KWAV_EVENTPROP_MIN_DISTANCE: return event->set3DMinMaxDistanceInternal(f, t->shape().maxDistance, all);
    case KWAV_EVENTPROP_MAX_DISTANCE: return event->set3DMinMaxDistanceInternal(t->shape().minDistance, f, all);
    case KWAV_EVENTPROP_CONE_INNER_ANGLE:
        // The three cone values are set as a group, so the two not being written come from the
        // target. In a family write they also replace any differing values the instances had.
        return event->set3DConeSettingsInternal(f, t->shape().coneOutsideAngle, t->shape().coneOutsideVolume, all);
    case KWAV_EVENTPROP_CONE_OUTER_ANGLE:
        return event->set3DConeSettingsInternal(t->shape().coneInsideAngle, f, t->shape().coneOutsideVolume, all);
    case KWAV_EVENTPROP_CONE_OUTER_VOLUME:
        return event->set3DConeSettingsInternal(t->shape().coneInsideAngle, t->shape().coneOutsideAngle, f, all);
    case KWAV_EVENTPROP_DOPPLER_LEVEL: return t->set3DDopplerLevelInternal(f, all);
    case KWAV_EVENTPROP_SPEAKER_SPREAD: return t->set3DSpreadInternal(f, all);
    case KWAV_EVENTPROP_PAN_LEVEL_3D: return t->set3DPanLevelInternal(f, all);
    case KWAV_EVENTPROP_REVERB_WET_DB: return t->setReverbWetLevelInternal(f, all);
    case KWAV_EVENTPROP_REVERB_DRY_DB: return t->setReverbDryLevelInternal(f, all);
    case KWAV_EVENTPROP_TIME_OFFSET: return t->setTimeOffsetInternal(f, all);
    case KWAV_EVENTPROP_SPAWN_INTENSITY: return t->setSpawnIntensityInternal(f, all);
    case KWAV_EVENTPROP_SPAWN_INTENSITY_RANDOM: return t->setSpawnIntensityRandomizationInternal(f, all);
    case KWAV_EVENTPROP_DISTANCE_FILTER_FREQUENCY:
        t->setDistanceFilterCenterFreqInternal(f, all);
        return KWAV_OK;
    default: /* the eight speaker levels */
    {
        float levels[8];
        // The setter takes all eight levels, so the target's current ones are copied and one slot
        // is replaced. A family write thereby gives every instance the target's other seven levels
        // as well.
        for (int s = 0; s < 8; s++)
            levels[s] = t->shape().speakerLevels[s];
        levels[SPEAKER_SLOT[index - KWAV_EVENTPROP_LEVEL_FRONT_LEFT]] = f;
        return t->setSpeakerLevelsInternal(levels, all);
    }
    }
}

KWAV_RESULT EventI::setPropertyByIndex(int index, void *value, bool thisInstanceOnly)
{
    // Both this event and the chosen target are handed to writeBuiltIn, since a few setters need
    // the event the host used. The absence of the this-instance-only flag is what turns a built-in
    // write into a family write.
    EventI *t = propertyTarget(this, thisInstanceOnly);
    if (index < 0 || !value)
        return refuse(KWAV_ERR_BAD_ARGUMENT, "EventI::setPropertyByIndex", "negative index or no value", index);
    if (index < BUILTIN_COUNT)
        return writeBuiltIn(this, t, index, value, !thisInstanceOnly);
    /* A user property is written on the target's implementation alone. */
    KWAV_RESULT result = t->mImpl ? t->mImpl->setPropertyByIndex(index, value) : KWAV_ERR_NO_SUCH_ITEM;
    // The result is logged and still returned below, so the host sees the implementation's own
    // answer.
    if (result == KWAV_ERR_NO_SUCH_ITEM)
        refuse(result, "EventI::setPropertyByIndex", "no such user property", index);
    return result;
}

// The name goes straight to the implementation, with no lookup among the built-in properties,
// which this class reads by index.
KWAV_RESULT EventI::getProperty(const char *name, void *value, bool thisInstanceOnly)
{
    EventI *t = propertyTarget(this, thisInstanceOnly);
    if (!name || !value)
        return refuse(KWAV_ERR_BAD_ARGUMENT, "EventI::getProperty", "no name or no value", -1);
    KWAV_RESULT result = t->mImpl ? t->mImpl->getProperty(name, value) : KWAV_ERR_NO_SUCH_ITEM;
    if (result == KWAV_ERR_NO_SUCH_ITEM)
        evLog(1, SOURCE, __LINE__, "EventI::getProperty", "no user property '%s'\n", name);
    return result;
}

// Writes to the target's implementation and does not walk the family. Without the
// this-instance-only flag that is the template's implementation, and the instances' own are not
// touched here.
KWAV_RESULT EventI::setProperty(const char *name, void *value, bool thisInstanceOnly)
{
    EventI *t = propertyTarget(this, thisInstanceOnly);
    if (!name || !value)
        return refuse(KWAV_ERR_BAD_ARGUMENT, "EventI::setProperty", "no name or no value", -1);
    KWAV_RESULT result = t->mImpl ? t->mImpl->setProperty(name, value) : KWAV_ERR_NO_SUCH_ITEM;
    if (result == KWAV_ERR_NO_SUCH_ITEM)
        evLog(1, SOURCE, __LINE__, "EventI::setProperty", "no user property '%s'\n", name);
    return result;
}

KWAV_RESULT EventI::getNumProperties(int *count)
{
    if (!count)
        return refuse(KWAV_ERR_BAD_ARGUMENT, "EventI::getNumProperties", "no count", -1);
    EventI *head = eventFamilyHead(this);
    // An event without an implementation counts zero user properties, which is a success and not
    // an error. With three user properties the host gets BUILTIN_COUNT + 3; if the implementation
    // fails, nothing is added.
    KWAV_RESULT result = head->mImpl ? head->mImpl->getNumProperties(count) : (*count = 0, KWAV_OK);
    if (result == KWAV_OK)
        *count += BUILTIN_COUNT;
    return result;
}

KWAV_RESULT EventI::getPropertyInfo(int *index, char **name, KWAV_EVENTPROPERTY_TYPE *type)
{
    if (!index || !name)
        return refuse(KWAV_ERR_BAD_ARGUMENT, "EventI::getPropertyInfo", "no index or no name", -1);
    EventI *head = eventFamilyHead(this);
    // Descriptions come from the family head's implementation and from nowhere else, so an
    // instance gives the same answer as its template. Without one the call fails as a bad
    // argument, not as a missing item, and logs nothing.
    if (!head->mImpl)
        return KWAV_ERR_BAD_ARGUMENT;
    return head->mImpl->getPropertyInfo(index, name, (unsigned int *)type);
}

/* ------------------------------------------------------------ internal setters */

KWAV_RESULT EventI::setVolumeRandomizationInternal(float randomization, bool allInstances)
{
    // The value is stored without being applied to anything, so sound that is already playing does
    // not change through this call.
    return writeFamily(this, allInstances, [=](EventI *e) { e->mVolumeRandomization = randomization; }, stored);
}

KWAV_RESULT EventI::setPitchRandomizationInternal(float randomization, bool allInstances,
                                                  KWAV_EVENT_PITCHUNITS units)
{
    // Converted once, before the walk, so the whole family gets the same stored number. Reading it
    // back through readBuiltIn converts it the other way.
    float value = toStoredPitch(randomization, units);
    return writeFamily(this, allInstances, [=](EventI *e) { e->mPitchRandomization = value; }, stored);
}

KWAV_RESULT EventI::setPriorityInternal(int priority, bool allInstances)
{
    return writeFamily(this, allInstances, [=](EventI *e) { e->mPriority = priority; }, stored);
}

KWAV_RESULT EventI::setStealPriorityInternal(int priority, bool allInstances)
{
    return writeFamily(this, allInstances, [=](EventI *e) { e->mStealPriority = priority; }, stored);
}

KWAV_RESULT EventI::setModeInternal(uint32_t mode, bool allInstances)
{
    // The whole mode word is replaced on each event. The caller has to merge in the bits it wants
    // kept, and in a family write those merged bits also overwrite whatever the instances had.
    return writeFamily(this, allInstances, [=](EventI *e) { e->mMode = mode; },
                       [](EventI *e) { return e->mImpl ? e->mImpl->applyMode() : KWAV_OK; });
}

KWAV_RESULT EventI::set3DMinMaxDistanceInternal(float minimum, float maximum, bool allInstances)
{
    if (allInstances)
    {
        /* An event whose maximum is relative to its template's leaves the
         * template's distances alone. */
        bool relative = (mMode & MODE_RELATIVE_MAX_DISTANCE) != 0;
        // A null record can mean two things here: the template is skipped on purpose, or its
        // record could not be made. The test after it tells them apart, and only the second is an
        // error.
        EventI *base = eventFamilyHead(this);
        EventShape *shape = relative ? nullptr : base->editShape();
        if (!relative && !shape)
            return KWAV_ERR_OUT_OF_MEMORY;
        if (shape)
        {
            shape->minDistance = minimum;
            shape->maxDistance = maximum;
        }
        // Each instance goes through the single-event path below, so its own relative bit decides
        // how the values are taken. The template has been written by then, which matters because a
        // relative instance multiplies the template's maximum.
        return forEachInstanceOf(
            base, [=](EventI *e) { return e->set3DMinMaxDistanceInternal(minimum, maximum, false); });
    }
    EventShape *shape = editShape();
    if (!shape)
        return KWAV_ERR_OUT_OF_MEMORY;
    // Here the maximum is a factor: with a template maximum of 100 and a factor of 0.5 the
    // instance stores 50. The minimum passed in is not used, and an event without a template takes
    // both values as plain distances.
    if ((mMode & MODE_RELATIVE_MAX_DISTANCE) && getTemplate())
        shape->maxDistance = getTemplate()->shape().maxDistance * maximum;
    else
    {
        shape->minDistance = minimum;
        shape->maxDistance = maximum;
    }
    // Without an implementation there is nothing to update, and having stored the distances counts
    // as success.
    return mImpl ? mImpl->apply3DMinMaxDistance() : KWAV_OK;
}

KWAV_RESULT EventI::set3DConeSettingsInternal(float insideAngle, float outsideAngle, float outsideVolume,
                                              bool allInstances)
{
    // All three values are stored before the apply step, so the implementation is told once and
    // never sees a mix of old and new cone settings.
    return writeShapeFamily(
        this, allInstances,
        [=](EventI *, EventShape &s) {
            s.coneInsideAngle = insideAngle;
            s.coneOutsideAngle = outsideAngle;
            s.coneOutsideVolume = outsideVolume;
        },
        [](EventI *e) { return e->mImpl ? e->mImpl->apply3DConeSettings() : KWAV_OK; });
}

KWAV_RESULT EventI::set3DDopplerLevelInternal(float level, bool allInstances)
{
    return writeShapeFamily(this, allInstances, [=](EventI *, EventShape &s) { s.dopplerScale = level; },
                       [](EventI *e) { return e->mImpl ? e->mImpl->apply3DDopplerLevel() : KWAV_OK; });
}

KWAV_RESULT EventI::set3DSpreadInternal(float degrees, bool allInstances)
{
    // Kept between 0 and 360 degrees: -10 is stored as 0 and 400 as 360. The pan level below is
    // held between 0 and 1 in the same way.
    float value = degrees < 0 ? 0.0f : (degrees > 360.0f ? 360.0f : degrees);
    return writeShapeFamily(this, allInstances, [=](EventI *, EventShape &s) { s.speakerSpread = value; }, stored);
}

KWAV_RESULT EventI::set3DPanLevelInternal(float level, bool allInstances)
{
    float value = level < 0 ? 0.0f : (level > 1.0f ? 1.0f : level);
    return writeShapeFamily(this, allInstances, [=](EventI *, EventShape &s) { s.panLevel3D = value; }, stored);
}

KWAV_RESULT EventI::setSpeakerLevelsInternal(const float levels[8], bool allInstances)
{
    // The levels are copied first, so both callbacks see the same eight values even if the array
    // passed in belongs to one of the records being written. Capturing the copy by reference is
    // sound because the walk ends before this function returns.
    float l[8];
    for (int s = 0; s < 8; s++)
        l[s] = levels[s];
    return writeShapeFamily(
        this, allInstances,
        [&l](EventI *e, EventShape &shape) {
            for (int s = 0; s < 8; s++)
                shape.speakerLevels[s] = l[s];
            // Marks the event as having levels of its own. The flag goes on the template too in a
            // family write, since this callback runs there as well.
            e->mFlags |= KWAV_EVENTFLAG_SPEAKERLEVELS_CUSTOM;
        },
        [&l](EventI *e) {
            // This has to come before the group is fetched, as it may create it. If there is still
            // no group, the levels simply stay in the record and the call succeeds.
            KWAV_RESULT made = e->ensureChannelGroupWhilePlaying();
            if (made != KWAV_OK)
                return made;
            ChannelGroup *group = e->getChannelGroupInternal();
            return group ? group->overrideSpeakerMix(l[0], l[1], l[2], l[3], l[4], l[5], l[6], l[7]) : KWAV_OK;
        });
}

KWAV_RESULT EventI::setReverbWetLevelInternal(float db, bool allInstances)
{
    return writeShapeFamily(this, allInstances, [=](EventI *, EventShape &s) { s.reverbWetLevel = db; },
                       [](EventI *e) { return e->mImpl ? e->mImpl->applyReverbWetLevel() : KWAV_OK; });
}

KWAV_RESULT EventI::setReverbDryLevelInternal(float db, bool allInstances)
{
    return writeShapeFamily(this, allInstances, [=](EventI *, EventShape &s) { s.reverbDryLevel = db; },
                       [](EventI *e) { return e->mImpl ? e->mImpl->applyReverbDryLevel() : KWAV_OK; });
}

static KWAV_RESULT refuseFadeWhilePlaying()
{
    evLog(1, SOURCE, __LINE__, "EventI::setFadeInOutInternal", "Attempted to set fade time while an instance is playing\n");
    return KWAV_ERR_NOT_ALLOWED;
}

/* Fade times are what the next start and stop use; a playing event keeps
 * the ones it started with. */
KWAV_RESULT EventI::setFadeInOutInternal(int16_t fadeIn, int16_t fadeOut, bool allInstances)
{
    if (!allInstances)
    {
        // The single-event path refuses a playing event before changing anything, so both times
        // keep their old values.
        if (mFlags & KWAV_EVENTFLAG_PLAYING)
            return refuseFadeWhilePlaying();
        mFadeInTime = fadeIn;
        mFadeOutTime = fadeOut;
        if (mInstanceData)
            mFadeRemaining = 0;
        return KWAV_OK;
    }
    EventI *base = eventFamilyHead(this);
    // The first pass only looks and the second writes. If the third of three instances is playing,
    // the first two keep their fade times too, instead of the family being left half changed.
    KWAV_RESULT result = forEachInstanceOf(base, [](EventI *e) {
        return (e->mFlags & KWAV_EVENTFLAG_PLAYING) ? KWAV_ERR_NOT_ALLOWED : KWAV_OK;
    });
    if (result != KWAV_OK)
        return refuseFadeWhilePlaying();
    if ((result = forEachInstanceOf(base, [=](EventI *e) { return e->setFadeInOutInternal(fadeIn, fadeOut, false); })) !=
        KWAV_OK)
        return result;
    // The template is written last and directly, so it keeps its old times if writing an instance
    // failed.
    base->mFadeInTime = fadeIn;
    base->mFadeOutTime = fadeOut;
    return KWAV_OK;
}

KWAV_RESULT EventI::setTimeOffsetInternal(float seconds, bool allInstances)
{
    float value = seconds < 0 ? 0.0f : seconds;
    KWAV_RESULT made = KWAV_OK;
    KWAV_RESULT result = writeFamily(
        this, allInstances,
        [&](EventI *e) {
            // The host record is made only when there is something to keep in it. A zero offset on
            // an event without a record leaves it without one, and on an event that has one it
            // overwrites the old offset.
            EventHostData *host = value != 0 || e->mHost ? e->editHost() : nullptr;
            if (host)
                host->timeOffset = value;
            else if (value != 0)
                made = KWAV_ERR_OUT_OF_MEMORY;
        },
        [&](EventI *) { return made; });
    // The failure is returned here as well because a template without instances never runs the
    // apply callback that reports it.
    return result != KWAV_OK ? result : made;
}

KWAV_RESULT EventI::setSpawnIntensityInternal(float intensity, bool allInstances)
{
    // This local hides the stored() callback inside this function, so stored cannot be passed to a
    // family walk here.
    float stored = intensity < 0 ? 0.0f : intensity;
    if (allInstances)
    {
        /* The template draws its current intensity too. */
        EventI *base = eventFamilyHead(this);
        // The template goes through the single-event path, which both stores and draws. If that
        // fails, no instance has been touched.
        KWAV_RESULT result = base->setSpawnIntensityInternal(stored, false);
        if (result != KWAV_OK)
            return result;
        return forEachInstanceOf(base, [=](EventI *e) { return e->setSpawnIntensityInternal(stored, false); });
    }
    EventShape *shape = editShape();
    if (!shape)
        return KWAV_ERR_OUT_OF_MEMORY;
    shape->spawnIntensity = stored;
    // Drawn after the record is written, so that the draw can work from the new intensity.
    // Reversing the two lines would leave a current value based on the old one.
    mCurrentSpawnIntensity = getRandomSpawnIntensity();
    return KWAV_OK;
}

KWAV_RESULT EventI::setSpawnIntensityRandomizationInternal(float randomization, bool allInstances)
{
    // A negative range becomes zero. Unlike the intensity setter this one makes no new draw, so
    // the current intensity stays as it is after the call.
    float value = randomization < 0 ? 0.0f : randomization;
    return writeShapeFamily(this, allInstances, [=](EventI *, EventShape &s) { s.spawnIntensityRandomization = value; },
                            stored);
}

/* A new limit draws a new random position offset, the template's too. */
KWAV_RESULT EventI::setPositionRandomizationMinInternal(uint32_t minimum, bool allInstances)
{
    // A failed draw is noted without ending the walk, so the remaining events still get the new
    // limit. If several fail, the last failure is the one returned, and a record that could not be
    // made takes precedence over it.
    KWAV_RESULT drawn = KWAV_OK;
    KWAV_RESULT result = writeShapeFamily(
        this, allInstances,
        [&](EventI *e, EventShape &s) {
            s.positionRandomizationMin = minimum;
            KWAV_RESULT r = e->randomizePosition();
            if (r != KWAV_OK)
                drawn = r;
        },
        stored);
    return result != KWAV_OK ? result : drawn;
}

// Works like the minimum setter and leaves the stored minimum alone. The limit is written before
// the draw in both, so the new offset is drawn with the new limit in place.
KWAV_RESULT EventI::setPositionRandomizationMaxInternal(uint32_t maximum, bool allInstances)
{
    KWAV_RESULT drawn = KWAV_OK;
    KWAV_RESULT result = writeShapeFamily(
        this, allInstances,
        [&](EventI *e, EventShape &s) {
            s.positionRandomizationMax = maximum;
            KWAV_RESULT r = e->randomizePosition();
            if (r != KWAV_OK)
                drawn = r;
        },
        stored);
    return result != KWAV_OK ? result : drawn;
}

KWAV_RESULT EventI::setAutoDistanceFilteringInternal(bool enabled, bool allInstances)
{
    // Stored as 0 or 1, and the read turns it back into the same two numbers.
    return writeShapeFamily(this, allInstances, [=](EventI *, EventShape &s) { s.distanceFilter = enabled ? 1 : 0; },
                            stored);
}

KWAV_RESULT EventI::setDistanceFilterCenterFreqInternal(float hz, bool allInstances)
{
    return writeShapeFamily(this, allInstances, [=](EventI *, EventShape &s) { s.distanceFilterCenterFreq = hz; },
                            stored);
}

// Lets a write to property 42 succeed without changing anything. Reads go on taking their answer
// from the definition flags, so the written value is not seen again.
KWAV_RESULT EventI::setIgnoredPropertyInternal(int, bool)
{
    return KWAV_OK;
}

} // namespace KWAV
