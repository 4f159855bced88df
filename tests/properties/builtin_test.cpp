// The 53 built-in event properties: what a read gives after a write, the
// read-only ones, the bad inputs, and the target rule that decides whether
// a write reaches one instance or the template and all of its instances.
#include "play_fixture.h"

#include "kwav.hpp"
#include "kwavlo_analysis.h"

#include <math.h>
#include <string.h>

using namespace KWAV;
using namespace PlayTest;

namespace
{

// Tests run against a simple template and its instances from PlayFixture. Some calls go straight
// to the EventI, others through the public handle that handleOf gives.
class BuiltIn : public PlayFixture
{
protected:
    // The cast through uintptr_t gives the handle pointer width before it becomes an Event
    // pointer.
    Event *handleOf(EventI *e) { return (Event *)(uintptr_t)e->getHandle(); }
};

// The property calls take an untyped pointer, so a row has to say which C type its value must have
// when its address is passed.
enum Kind
{
    F, // float
    I  // 32-bit integer
};

// Both values are doubles so that one row type serves floats and integers; a double holds any
// 32-bit integer exactly, and the test narrows it again before the call.
struct Case
{
    int index;
    Kind kind;
    double write;
    double read; // what a read of the same index gives afterwards
};

// One row for each property that can be written, and the edge rows of
// clamping, unit conversion and packing.
const Case CASES[] = {
    { KWAV_EVENTPROP_VOLUME, F, 0.5, 0.5 },
    { KWAV_EVENTPROP_VOLUME, F, 3.0, 1.0 },
    { KWAV_EVENTPROP_VOLUME_RANDOM, F, 0.3, 0.3 },
    { KWAV_EVENTPROP_PITCH, F, 0.25, 0.25 },
    { KWAV_EVENTPROP_PITCH_IN_OCTAVES, F, 1.0, 1.0 },
    { KWAV_EVENTPROP_PITCH_IN_SEMITONES, F, 12.0, 12.0 },
    { KWAV_EVENTPROP_PITCH_IN_TONES, F, -6.0, -6.0 },
    { KWAV_EVENTPROP_PITCH_RANDOM, F, 0.125, 0.125 },
    { KWAV_EVENTPROP_PITCH_RANDOM_IN_OCTAVES, F, 0.5, 0.5 },
    { KWAV_EVENTPROP_PITCH_RANDOM_IN_SEMITONES, F, 3.0, 3.0 },
    { KWAV_EVENTPROP_PITCH_RANDOM_IN_TONES, F, 2.0, 2.0 },
    { KWAV_EVENTPROP_PRIORITY, I, 77, 77 },
    { KWAV_EVENTPROP_MAXPLAYBACKS_BEHAVIOR, I, 2, 2 },
    { KWAV_EVENTPROP_MAXPLAYBACKS_BEHAVIOR, I, 3, 3 },
    { KWAV_EVENTPROP_MAXPLAYBACKS_BEHAVIOR, I, 4, 4 },
    { KWAV_EVENTPROP_MAXPLAYBACKS_BEHAVIOR, I, 5, 5 },
    { KWAV_EVENTPROP_MAXPLAYBACKS_BEHAVIOR, I, 0, 1 },
    { KWAV_EVENTPROP_MAXPLAYBACKS_BEHAVIOR, I, 6, 1 },
    { KWAV_EVENTPROP_MAXPLAYBACKS_BEHAVIOR, I, -1, 1 },
    { KWAV_EVENTPROP_IS_3D, I, KWAV_3D, KWAV_3D },
    { KWAV_EVENTPROP_IS_3D, I, 1, 0 },
    { KWAV_EVENTPROP_CHANNEL_MODE_BIT, I, 5, 1 },
    { KWAV_EVENTPROP_CHANNEL_MODE_BIT, I, 0, 0 },
    { KWAV_EVENTPROP_ROLLOFF_MODE, I, KWAV_3D_LINEARROLLOFF | 1, KWAV_3D_LINEARROLLOFF },
    { KWAV_EVENTPROP_MIN_DISTANCE, F, 2.0, 2.0 },
    { KWAV_EVENTPROP_MAX_DISTANCE, F, 50.0, 50.0 },
    { KWAV_EVENTPROP_POSITION_MODE, I, KWAV_3D_HEADRELATIVE | 0x10, KWAV_3D_HEADRELATIVE },
    { KWAV_EVENTPROP_CONE_INNER_ANGLE, F, 30.0, 30.0 },
    { KWAV_EVENTPROP_CONE_OUTER_ANGLE, F, 90.0, 90.0 },
    { KWAV_EVENTPROP_CONE_OUTER_VOLUME, F, 0.2, 0.2 },
    { KWAV_EVENTPROP_DOPPLER_LEVEL, F, 2.0, 2.0 },
    { KWAV_EVENTPROP_SPEAKER_SPREAD, F, 90.0, 90.0 },
    { KWAV_EVENTPROP_SPEAKER_SPREAD, F, 400.0, 360.0 },
    { KWAV_EVENTPROP_SPEAKER_SPREAD, F, -5.0, 0.0 },
    { KWAV_EVENTPROP_PAN_LEVEL_3D, F, 0.5, 0.5 },
    { KWAV_EVENTPROP_PAN_LEVEL_3D, F, 2.0, 1.0 },
    { KWAV_EVENTPROP_LEVEL_FRONT_LEFT, F, 0.1, 0.1 },
    { KWAV_EVENTPROP_LEVEL_FRONT_CENTER, F, 0.2, 0.2 },
    { KWAV_EVENTPROP_LEVEL_FRONT_RIGHT, F, 0.3, 0.3 },
    { KWAV_EVENTPROP_LEVEL_SIDE_LEFT, F, 0.4, 0.4 },
    { KWAV_EVENTPROP_LEVEL_SIDE_RIGHT, F, 0.5, 0.5 },
    { KWAV_EVENTPROP_LEVEL_BACK_LEFT, F, 0.6, 0.6 },
    { KWAV_EVENTPROP_LEVEL_BACK_RIGHT, F, 0.7, 0.7 },
    { KWAV_EVENTPROP_LEVEL_LOW_FREQUENCY, F, 0.8, 0.8 },
    { KWAV_EVENTPROP_REVERB_WET_DB, F, -6.0, -6.0 },
    { KWAV_EVENTPROP_ONESHOT, I, 1, 1 },
    { KWAV_EVENTPROP_ONESHOT, I, 0, 0 },
    { KWAV_EVENTPROP_FADE_IN_TIME, I, 250, 250 },
    { KWAV_EVENTPROP_FADE_IN_TIME, I, 40000, -25536 },
    { KWAV_EVENTPROP_FADE_OUT_TIME, I, 500, 500 },
    { KWAV_EVENTPROP_REVERB_DRY_DB, F, -3.0, -3.0 },
    { KWAV_EVENTPROP_TIME_OFFSET, F, 1.5, 1.5 },
    { KWAV_EVENTPROP_TIME_OFFSET, F, -2.0, 0.0 },
    { KWAV_EVENTPROP_SPAWN_INTENSITY, F, 2.0, 2.0 },
    { KWAV_EVENTPROP_SPAWN_INTENSITY, F, -1.0, 0.0 },
    { KWAV_EVENTPROP_SPAWN_INTENSITY_RANDOM, F, 0.5, 0.5 },
    { KWAV_EVENTPROP_SPAWN_INTENSITY_RANDOM, F, -1.0, 0.0 },
    { KWAV_EVENTPROP_INDEX_42, I, 7, 88 },
    { KWAV_EVENTPROP_POSITION_RANDOM_MIN, I, 3, 3 },
    { KWAV_EVENTPROP_POSITION_RANDOM_MAX, I, 9, 9 },
    { KWAV_EVENTPROP_STEAL_PRIORITY, I, 12, 12 },
    { KWAV_EVENTPROP_EFFECTS_AFFECT_REVERB, I, 1, 0 },
    { KWAV_EVENTPROP_EFFECTS_AFFECT_REVERB, I, 0, 1 },
    { KWAV_EVENTPROP_START_CLOCK_HIGH, I, 0x12, 0x12 },
    { KWAV_EVENTPROP_START_CLOCK_LOW, I, 0x345, 0x345 },
    { KWAV_EVENTPROP_DISTANCE_FILTER, I, 1, 1 },
    { KWAV_EVENTPROP_DISTANCE_FILTER, I, 0, 0 },
    { KWAV_EVENTPROP_DISTANCE_FILTER_FREQUENCY, F, 1500.0, 1500.0 },
};

// Every built-in index but the read-only ones appears in the table.
bool tableCoversEveryWritableIndex()
{
    // User properties begin at KWAV_EVENTPROP_FIRST_USER, so the loop visits indices 0 to 52. With
    // the four read-only ones skipped, 49 need at least one row.
    for (int index = 0; index < KWAV_EVENTPROP_FIRST_USER; index++)
    {
        if (index == KWAV_EVENTPROP_NAME || index == KWAV_EVENTPROP_INSTANCE_COUNT ||
            index == KWAV_EVENTPROP_EVENT_KIND || index == KWAV_EVENTPROP_ENDS_BY_ITSELF)
            continue;
        bool found = false;
        // Several rows may share an index, as the edge rows do; the first match is enough and
        // later ones change nothing.
        for (const Case &c : CASES)
            found = found || c.index == index;
        if (!found)
            return false;
    }
    return true;
}

} // namespace

// One instance takes the rows in table order, so what a row writes stays in place for the rows
// after it. The instance is not started, which the fade time rows depend on: a playing instance
// refuses them.
TEST_F(BuiltIn, EachPropertyReadsBackWhatItsWriteStored)
{
    // A new writable index without a row stops the test here, before the table is run.
    ASSERT_TRUE(tableCoversEveryWritableIndex());
    makeTemplate(false);
    EventI *e = instance(0);
    Event *h = handleOf(e);
    for (const Case &c : CASES)
    {
        // An index can occur in several rows, so the trace carries the written value too and a
        // failure points to one row.
        SCOPED_TRACE(testing::Message() << "property " << c.index << " written " << c.write);
        if (c.kind == F)
        {
            // No row expects -1234, so a read that returns KWAV_OK without filling in its output
            // still fails the comparison.
            float v = (float)c.write, back = -1234;
            ASSERT_EQ(h->setPropertyByIndex(c.index, &v, true), KWAV_OK);
            ASSERT_EQ(h->getPropertyByIndex(c.index, &back, true), KWAV_OK);
            // The tolerance covers values such as 0.3, which a float holds only approximately, and
            // rounding in unit conversions.
            EXPECT_NEAR(back, c.read, 1e-5);
        }
        else
        {
            int32_t v = (int32_t)c.write, back = -1234;
            ASSERT_EQ(h->setPropertyByIndex(c.index, &v, true), KWAV_OK);
            ASSERT_EQ(h->getPropertyByIndex(c.index, &back, true), KWAV_OK);
            // Integers must match exactly. A fade-in time of 40000 comes back as -25536, which is
            // 40000 - 65536: the value is kept as a signed 16-bit number. The playback behaviours
            // 0, 6 and -1, outside 2 to 5, come back as 1.
            EXPECT_EQ(back, (int32_t)c.read);
        }
    }
}

// Pitch is stored once and converted for the index in use, so a write in one unit must show up in
// the other three. The speaker level indices likewise lead to one array, but in a different order.
TEST_F(BuiltIn, PitchUnitsAndSpeakerSlotsAreOneValueSeenFourWays)
{
    makeTemplate(false);
    EventI *e = instance(0);
    float semitones = 12.0f, back = 0;
    ASSERT_EQ(e->setPropertyByIndex(KWAV_EVENTPROP_PITCH_IN_SEMITONES, &semitones, true), KWAV_OK);
    // A stored pitch of 1.0 spans four octaves, or 48 semitones, so 12 semitones become 12 / 48 =
    // 0.25.
    EXPECT_FLOAT_EQ(e->mPitch, 0.25f);
    const float expected[4] = { 0.25f, 1.0f, 12.0f, 6.0f };
    for (int u = 0; u < 4; u++)
    {
        // Adding u works because the four pitch indices are consecutive, in the order of expected:
        // stored value, octaves, semitones, tones.
        ASSERT_EQ(e->getPropertyByIndex(KWAV_EVENTPROP_PITCH + u, &back, true), KWAV_OK);
        EXPECT_FLOAT_EQ(back, expected[u]) << "unit " << u;
    }
    float tones = 3.0f;
    ASSERT_EQ(e->setPropertyByIndex(KWAV_EVENTPROP_PITCH_RANDOM_IN_TONES, &tones, true), KWAV_OK);
    // Randomization uses the same scale: four octaves are 24 tones, so 3 tones become 3 / 24 =
    // 0.125.
    EXPECT_FLOAT_EQ(e->mPitchRandomization, 0.125f);

    // Indices 26 to 33 name the slots in this order.
    const int slots[8] = { 0, 2, 1, 6, 7, 4, 5, 3 };
    for (int k = 0; k < 8; k++)
    {
        // The levels run from 0.05 to 0.4 and all differ, so a level landing in the wrong slot is
        // noticed. For k = 1 the level 0.1 must be in slot 2, and for k = 7 the level 0.4 in slot
        // 3.
        float level = 0.05f * (float)(k + 1);
        ASSERT_EQ(e->setPropertyByIndex(KWAV_EVENTPROP_LEVEL_FRONT_LEFT + k, &level, true), KWAV_OK);
        EXPECT_FLOAT_EQ(e->shape().speakerLevels[slots[k]], level) << "index " << 26 + k;
    }
    // Writing levels by index must also raise this flag; the bad input test checks the reverse,
    // that a refused level leaves it clear.
    EXPECT_TRUE(e->getFlags() & KWAV_EVENTFLAG_SPEAKERLEVELS_CUSTOM);

    // The two halves of the start clock make one 64-bit value.
    uint32_t high = 0x1, low = 0x80000000u;
    ASSERT_EQ(e->setPropertyByIndex(KWAV_EVENTPROP_START_CLOCK_HIGH, &high, true), KWAV_OK);
    ASSERT_EQ(e->setPropertyByIndex(KWAV_EVENTPROP_START_CLOCK_LOW, &low, true), KWAV_OK);
    // The low half has its top bit set on purpose: if it were sign-extended when joined, the upper
    // 32 bits would be filled with ones instead of holding 1.
    EXPECT_EQ(e->getScheduledStartClock(), 0x180000000ull);
}

// The properties are read first through the instance, then written with both flag values, then
// read again through the template to show that the refusals left the values alone.
TEST_F(BuiltIn, ReadOnlyPropertiesAnswer78AndChangeNothing)
{
    makeTemplate(false, 440.0f, 3);
    tmpl->setName(evStrDup("tick", "test", 1));
    EventI *e = instance(1);
    const char *name = nullptr;
    // The name was given to the template, yet a read with the instance flag set finds it too.
    ASSERT_EQ(e->getPropertyByIndex(KWAV_EVENTPROP_NAME, &name, true), KWAV_OK);
    EXPECT_STREQ(name, "tick");
    // The starting values differ from the expected 3, 0 and 0, so a read that leaves its output
    // untouched is caught.
    int32_t count = 0, kind = -1, ends = -1;
    ASSERT_EQ(e->getPropertyByIndex(KWAV_EVENTPROP_INSTANCE_COUNT, &count, true), KWAV_OK);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(e->getPropertyByIndex(KWAV_EVENTPROP_EVENT_KIND, &kind, true), KWAV_OK);
    EXPECT_EQ(kind, 0) << "a simple event";
    ASSERT_EQ(e->getPropertyByIndex(KWAV_EVENTPROP_ENDS_BY_ITSELF, &ends, true), KWAV_OK);
    EXPECT_EQ(ends, 0) << "a looping sound never ends by itself";

    const char *other = "other";
    EXPECT_EQ(e->setPropertyByIndex(KWAV_EVENTPROP_NAME, &other, false), KWAV_ERR_READ_ONLY_PROPERTY);
    // 9 differs from the real count and kind, so a write that slipped through would show in the
    // reads below.
    int32_t value = 9;
    for (int index : { (int)KWAV_EVENTPROP_INSTANCE_COUNT, (int)KWAV_EVENTPROP_EVENT_KIND,
                       (int)KWAV_EVENTPROP_ENDS_BY_ITSELF })
    {
        EXPECT_EQ(e->setPropertyByIndex(index, &value, true), KWAV_ERR_READ_ONLY_PROPERTY) << index;
        // The flag selects a different target, so the refusal has to hold on both paths.
        EXPECT_EQ(e->setPropertyByIndex(index, &value, false), KWAV_ERR_READ_ONLY_PROPERTY) << index;
    }
    // These reads pass false and so answer for the template, where a template-wide write would
    // have landed.
    ASSERT_EQ(e->getPropertyByIndex(KWAV_EVENTPROP_NAME, &name, false), KWAV_OK);
    EXPECT_STREQ(name, "tick");
    ASSERT_EQ(e->getPropertyByIndex(KWAV_EVENTPROP_INSTANCE_COUNT, &count, false), KWAV_OK);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(e->getPropertyByIndex(KWAV_EVENTPROP_EVENT_KIND, &kind, false), KWAV_OK);
    EXPECT_EQ(kind, 0);
}

// Refusals are checked in two groups: bad pointers, indices and names first, then non-finite
// floats. The values are read again at the end, since an error code alone does not prove that
// nothing was stored.
TEST_F(BuiltIn, BadInputGetsItsCodeAndALogLineAndWritesNothing)
{
    makeTemplate(false);
    EventI *e = instance(0);
    Event *h = handleOf(e);
    float before = 0;
    ASSERT_EQ(e->getPropertyByIndex(KWAV_EVENTPROP_VOLUME, &before, true), KWAV_OK);
    // The capture starts after the setup, so its line count covers the refused calls below.
    EventTest::LogCapture log;

    EXPECT_EQ(h->setPropertyByIndex(KWAV_EVENTPROP_VOLUME, nullptr, true), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(h->getPropertyByIndex(KWAV_EVENTPROP_VOLUME, nullptr, true), KWAV_ERR_BAD_ARGUMENT);
    float v = 0.5f;
    EXPECT_EQ(h->setPropertyByIndex(-1, &v, true), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(h->getPropertyByIndex(-1, &v, true), KWAV_ERR_BAD_ARGUMENT);
    // A simple event has no user properties: the first index past the
    // built-in ones is past the count.
    EXPECT_EQ(h->setPropertyByIndex(KWAV_EVENTPROP_FIRST_USER, &v, true), KWAV_ERR_NO_SUCH_ITEM);
    EXPECT_EQ(h->getPropertyByIndex(KWAV_EVENTPROP_FIRST_USER, &v, true), KWAV_ERR_NO_SUCH_ITEM);
    // An unknown name is a missing item, while a null name is a bad argument.
    EXPECT_EQ(h->getProperty("anything", &v, true), KWAV_ERR_NO_SUCH_ITEM);
    EXPECT_EQ(h->setProperty(nullptr, &v, true), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(h->getNumProperties(nullptr), KWAV_ERR_BAD_ARGUMENT);
    // Nine calls have been refused so far. The count is kept as a baseline, so that the float loop
    // can be checked for an exact number of new lines.
    const size_t refusals = log.lines().size();
    EXPECT_GE(refusals, 9u);

    const float bad[] = { NAN, INFINITY, -INFINITY };
    for (int index : { (int)KWAV_EVENTPROP_VOLUME, (int)KWAV_EVENTPROP_PITCH_IN_SEMITONES,
                       (int)KWAV_EVENTPROP_MIN_DISTANCE, (int)KWAV_EVENTPROP_LEVEL_FRONT_LEFT,
                       (int)KWAV_EVENTPROP_REVERB_WET_DB })
        for (float b : bad)
        {
            float x = b;
            EXPECT_EQ(h->setPropertyByIndex(index, &x, true), KWAV_ERR_BAD_FLOAT) << index;
            // A template-wide write must refuse the value as well, before it is handed on to the
            // template and its instances.
            EXPECT_EQ(h->setPropertyByIndex(index, &x, false), KWAV_ERR_BAD_FLOAT) << index;
        }
    // Five indices, three bad values and two flag settings make 5 * 3 * 2 = 30 calls. A
    // template-wide refusal counts as one line, not one for each target.
    EXPECT_EQ(log.lines().size(), refusals + 30) << "one line for each refused float";
    float after = 0, level = 0, minimum = 0;
    ASSERT_EQ(e->getPropertyByIndex(KWAV_EVENTPROP_VOLUME, &after, true), KWAV_OK);
    EXPECT_EQ(after, before);
    // Level and minimum distance are read from the template, the target of the writes made with
    // false.
    ASSERT_EQ(e->getPropertyByIndex(KWAV_EVENTPROP_LEVEL_FRONT_LEFT, &level, false), KWAV_OK);
    EXPECT_EQ(level, 1.0f);
    ASSERT_EQ(e->getPropertyByIndex(KWAV_EVENTPROP_MIN_DISTANCE, &minimum, false), KWAV_OK);
    EXPECT_TRUE(isfinite(minimum));
    EXPECT_FALSE(e->getFlags() & KWAV_EVENTFLAG_SPEAKERLEVELS_CUSTOM);

    // Built-in properties have neither name nor type; a simple event
    // counts the 53 alone.
    int index = 10, count = 0;
    char *name = nullptr;
    KWAV_EVENTPROPERTY_TYPE type = KWAV_EVENTPROPERTY_TYPE_INT;
    // With a null name the lookup goes by index, and 10 is a built-in index.
    EXPECT_EQ(h->getPropertyInfo(&index, &name, &type), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(h->getPropertyInfo(nullptr, &name, &type), KWAV_ERR_BAD_ARGUMENT);
    ASSERT_EQ(h->getNumProperties(&count), KWAV_OK);
    EXPECT_EQ(count, 53);
}

// The writes go through one instance and are then checked on the template and all three instances.
// This shows both how far a template-wide write spreads and that an instance's own write stays
// with it.
TEST_F(BuiltIn, WithoutThisInstanceOnlyAWriteReachesTheTemplateAndEveryInstance)
{
    makeTemplate(false, 440.0f, 3);
    EventI *a = instance(0), *b = instance(1), *c = instance(2);
    float half = 0.5f;
    ASSERT_EQ(b->setPropertyByIndex(KWAV_EVENTPROP_VOLUME, &half, false), KWAV_OK);
    for (EventI *e : { tmpl, a, b, c })
        EXPECT_FLOAT_EQ(e->mBaseVolume, 0.5f);

    float quarter = 0.25f, read = 0;
    // This makes b differ from the template, which lets the two reads below tell which of them
    // answered.
    ASSERT_EQ(b->setPropertyByIndex(KWAV_EVENTPROP_VOLUME, &quarter, true), KWAV_OK);
    EXPECT_FLOAT_EQ(b->mBaseVolume, 0.25f);
    for (EventI *e : { tmpl, a, c })
        EXPECT_FLOAT_EQ(e->mBaseVolume, 0.5f);
    // A read without the flag answers for the template.
    ASSERT_EQ(b->getPropertyByIndex(KWAV_EVENTPROP_VOLUME, &read, false), KWAV_OK);
    EXPECT_FLOAT_EQ(read, 0.5f);
    ASSERT_EQ(b->getPropertyByIndex(KWAV_EVENTPROP_VOLUME, &read, true), KWAV_OK);
    EXPECT_FLOAT_EQ(read, 0.25f);

    // The start clock is the template's own: its instances keep theirs.
    uint32_t low = 99;
    // The write goes through a with the flag off, so the template takes 99 while a itself stays at
    // 0, unlike the volume above.
    ASSERT_EQ(a->setPropertyByIndex(KWAV_EVENTPROP_START_CLOCK_LOW, &low, false), KWAV_OK);
    EXPECT_EQ(tmpl->getScheduledStartClock(), 99u);
    EXPECT_EQ(a->getScheduledStartClock(), 0u);

    // Flags travel through the template's instance array.
    int32_t behaviour = 4;
    ASSERT_EQ(c->setPropertyByIndex(KWAV_EVENTPROP_MAXPLAYBACKS_BEHAVIOR, &behaviour, false), KWAV_OK);
    // The mask keeps bits 8 to 11 and bit 23. Comparing the whole masked value also proves that no
    // bits of another behaviour are left set.
    for (EventI *e : { tmpl, a, b, c })
        EXPECT_EQ(e->getFlags() & 0x800f00u, (uint32_t)KWAV_EVENTFLAG_JUST_FAIL);
}

// Two of four pool slots are taken. A template-wide write must change the template and those two,
// and pass over the slots that nobody holds.
TEST_F(BuiltIn, APooledTemplatesWriteReachesItsInUseSlotsOnly)
{
    makePooledTemplate(4);
    EventI *a = pooledInstance(), *b = pooledInstance();
    ASSERT_TRUE(a && b);
    float spread = 45.0f;
    ASSERT_EQ(a->setPropertyByIndex(KWAV_EVENTPROP_SPEAKER_SPREAD, &spread, false), KWAV_OK);
    EXPECT_FLOAT_EQ(tmpl->shape().speakerSpread, 45.0f);
    EXPECT_FLOAT_EQ(a->shape().speakerSpread, 45.0f);
    EXPECT_FLOAT_EQ(b->shape().speakerSpread, 45.0f);
    EventInstancePool *pool = project.getInstancePool();
    int freeSlots = 0;
    for (uint32_t i = 0; i < pool->getNumInstances(); i++)
    {
        // Slots are told apart by address: a and b point into the pool's own array.
        EventI *slot = pool->getInstances()[i];
        if (slot == a || slot == b)
            continue;
        freeSlots++;
        EXPECT_NE(slot->shape().speakerSpread, 45.0f) << "free slot " << i;
    }
    // Finding exactly 4 - 2 = 2 free slots confirms that a and b were both met in the array and
    // that the loop above really checked something.
    EXPECT_EQ(freeSlots, 2);
    float own = 10.0f;
    ASSERT_EQ(b->setPropertyByIndex(KWAV_EVENTPROP_SPEAKER_SPREAD, &own, true), KWAV_OK);
    EXPECT_FLOAT_EQ(a->shape().speakerSpread, 45.0f);
    EXPECT_FLOAT_EQ(b->shape().speakerSpread, 10.0f);
}

// Only a plays at first. Its playing blocks its own write and the template-wide one made through
// b, but not a write to b alone.
TEST_F(BuiltIn, FadeTimesAreRefusedWhilePlayingAndTakenFromTheNextStart)
{
    makeTemplate(false, 440.0f, 2);
    EventI *a = instance(0), *b = instance(1);
    ASSERT_EQ(a->start(), KWAV_OK);
    run(2);
    EventTest::LogCapture log;
    int32_t fade = 200;
    EXPECT_EQ(a->setPropertyByIndex(KWAV_EVENTPROP_FADE_IN_TIME, &fade, true), KWAV_ERR_NOT_ALLOWED);
    EXPECT_EQ(b->setPropertyByIndex(KWAV_EVENTPROP_FADE_IN_TIME, &fade, false), KWAV_ERR_NOT_ALLOWED)
        << "one playing instance refuses the template-wide write";
    EXPECT_TRUE(log.contains("Attempted to set fade time while an instance is playing"));
    // The template and the idle b must also still be at 0: the refusal comes before any target is
    // changed, so there is no partial write.
    for (EventI *e : { tmpl, a, b })
        EXPECT_EQ(e->mFadeInTime, 0);
    // A stopped instance takes it, and fades in on its next start.
    ASSERT_EQ(b->setPropertyByIndex(KWAV_EVENTPROP_FADE_IN_TIME, &fade, true), KWAV_OK);
    // a must be out of the mix before b is measured, or its steady tone would fill the quiet start
    // of the fade.
    a->stop(true);
    run(2);
    ASSERT_EQ(b->start(), KWAV_OK);
    // Clearing after the start and before the next update makes the recording begin with the fade
    // itself.
    clearOutput();
    run(30);
    std::vector<float> out = left();
    const size_t w = 960; // 20 ms
    // The end of the recording serves as the reference level. A fade rising evenly over 200 ms
    // gets to a tenth of full level in 20 ms, so the limit of one half leaves a wide margin.
    double early = KWAVTest::rms(out, 0, w), late = KWAVTest::rms(out, out.size() - w, w);
    ASSERT_GT(late, 0.05);
    EXPECT_LT(early, late * 0.5) << "the first 20 ms of a 200 ms fade-in";
}
