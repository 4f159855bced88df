// Sound definitions: play modes, weighted and shuffled choice, and the random
// draws of each play, with the system's generator.
#include "system/kwav_eventrandom.h"
#include "banks/kwav_sounddef.h"

#include <gtest/gtest.h>

#include <math.h>
#include <set>
#include <vector>

using namespace KWAV;

namespace
{

// Checks which entry a sound definition plays next, and what volume, pitch, offset and spawn times
// its properties give. Def ties a definition to entries and a property block it holds itself, and
// next() asks for one index while the caller's SoundDefPlayState carries the history between
// calls. One state passed repeatedly follows a single sound; two states show what the definition
// shares between sounds. Tests with random draws seed the generator first, so a run can be
// repeated.
struct Def
{
    explicit Def(std::vector<uint32_t> types, uint32_t code = 0, std::vector<uint32_t> weights = {})
        : entries(types.size())
    {
        for (size_t i = 0; i < types.size(); i++)
        {
            entries[i].type = types[i];
            // An empty weight list means 100 for each entry; a given list must be at least as long
            // as types, because it is indexed without a check.
            entries[i].weight = weights.empty() ? 100 : weights[i];
        }
        // The code is the packed form, kind * 4 + flags: 5 is kind 1 with flag 1, 8 is kind 2 with
        // none.
        props.setPlayModeCode(code);
        def.properties = &props;
        def.entries = entries.data();
        def.entryCount = (uint32_t)entries.size();
    }
    ~Def()
    {
        // The vector owns the entries, so the definition has to drop them before release; props is
        // a member as well, and false keeps the release away from it.
        def.entries = nullptr;
        def.entryCount = 0;
        def.release(false);
    }
    void makeGlobalOrder()
    {
        def.globalShuffleOrder = (uint32_t *)evAlloc(def.entryCount * 4, "test", 1);
        for (uint32_t i = 0; i < def.entryCount; i++)
            def.globalShuffleOrder[i] = i;
    }
    int next(SoundDefPlayState &state)
    {
        int index = -1;
        EXPECT_EQ(KWAV_OK, def.chooseEntry(&state, &index));
        return index;
    }
    std::vector<SoundDefEntry> entries;
    SoundDefProperties props;
    SoundDef def;
};

const uint32_t S = SOUNDDEF_ENTRY_BANKSAMPLE, D = SOUNDDEF_ENTRY_DONTPLAY;

} // namespace

TEST(SoundDefPlayMode, LegacyCodesRoundTripAndPack)
{
    struct Case { uint32_t legacy; uint32_t packed; };
    // kind * 4 + flag bits by kind.
    const Case cases[] = { { 0, 9 }, { 1, 3 }, { 2, 0 }, { 3, 8 }, { 4, 4 }, { 5, 12 }, { 6, 5 }, { 7, 11 } };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.legacy);
        SoundDefPlayMode mode;
        mode.setFromLegacyCode(c.legacy);
        EXPECT_EQ(c.packed, mode.getPackedCode());
        EXPECT_EQ(c.legacy, mode.toLegacyCode());
        SoundDefPlayMode other;
        other.assign(mode);
        EXPECT_TRUE(other.equals(mode));
    }
    SoundDefPlayMode mode;
    mode.setFromLegacyCode(6);
    mode.setFromLegacyCode(99); // unknown codes change nothing
    EXPECT_EQ(5u, mode.getPackedCode());
    SoundDefProperties props;
    EXPECT_EQ(0x0Cu, props.flags);
    props.setPlayMode(mode);
    EXPECT_EQ(1u, props.getPlayModeKind());
    EXPECT_TRUE(props.isShuffleGlobal());
    props.setPitchRecalcMode(7); // two bits only
    EXPECT_EQ(3u, props.getPitchRecalcMode());
    EXPECT_EQ(1u, props.getVolumeRandomizationKind());
}

TEST(SoundDef, OneEntryAndEmptyDefinitions)
{
    Def one({ S });
    SoundDefPlayState state;
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(0, one.next(state));
    EXPECT_EQ(-1, one.def.lastIndex); // nothing else changes
    SoundDef empty;
    int index;
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, empty.chooseEntry(&state, &index));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, one.def.chooseEntry(nullptr, &index));
}

TEST(SoundDef, RandomRulesForRepeatsSilenceAndZeroWeights)
{
    eventRandSeed(12345);
    {
        Def zero({ S, S, S }, 0, { 0, 0, 0 });
        SoundDefPlayState state;
        // Weights 0 give index 0; the repeat rule then moves it on.
        EXPECT_EQ(0, zero.next(state));
    }
    {
        Def pair({ S, S });
        SoundDefPlayState state;
        int last = pair.next(state);
        for (int i = 0; i < 200; i++)
        {
            int now = pair.next(state);
            ASSERT_NE(last, now) << "a repeat without repeats allowed";
            last = now;
        }
    }
    {
        Def runs({ D, D, S });
        SoundDefPlayState state;
        bool sawFirstSilence = false;
        int last = -1;
        for (int i = 0; i < 300; i++)
        {
            int now = runs.next(state);
            if (i == 0)
                sawFirstSilence = now != 2;
            // Indices 0 and 1 are the silences; -1, before the first draw, is passed over. After
            // either silence even the other one is barred, which leaves 2.
            if (last >= 0 && last < 2)
            {
                ASSERT_EQ(2, now) << "a silence followed a silence";
            }
            last = now;
        }
        (void)sawFirstSilence;
    }
    {
        // Repeats and silence runs allowed: the weighted choice stands, and
        // a heavy entry wins most draws.
        Def weighted({ S, S }, 3, { 900, 100 });
        SoundDefPlayState state;
        int first = 0;
        for (int i = 0; i < 1000; i++)
            first += weighted.next(state) == 0;
        // About 900 of 1000 are expected, with a standard deviation near 9.5, so the bounds are
        // loose for chance yet rule out an even split and a draw that ignores the light entry.
        EXPECT_GT(first, 820);
        EXPECT_LT(first, 970);
    }
}

TEST(SoundDef, GlobalShuffleStartsAtTheSecondElementAndNeverRepeatsAcrossPasses)
{
    eventRandSeed(77);
    Def def({ S, S, S, S }, 5);
    def.makeGlobalOrder();
    SoundDefPlayState state;
    // Element 0 of the identity order is skipped on the first pass: the draws are 1, 2, 3, and the
    // fourth call makes a new order.
    EXPECT_EQ(1, def.next(state));
    EXPECT_EQ(2, def.next(state));
    EXPECT_EQ(3, def.next(state));
    int last = 3;
    for (int pass = 0; pass < 50; pass++)
    {
        std::set<int> seen;
        for (int i = 0; i < 4; i++)
        {
            int now = def.next(state);
            if (i == 0)
            {
                ASSERT_NE(last, now) << "the new order began with the old last element";
            }
            seen.insert(now);
            last = now;
        }
        ASSERT_EQ(4u, seen.size());
    }
    // The position is compared with the entry index returned last, not with a place in the order,
    // which would be 3 after a full pass.
    EXPECT_EQ(last, state.position);
}

TEST(SoundDef, PerSoundShuffleAndSequentialModes)
{
    eventRandSeed(5);
    Def shuffle({ S, S, S }, 4);
    SoundDefPlayState a, b;
    std::set<int> seen;
    for (int i = 0; i < 3; i++)
        seen.insert(shuffle.next(a));
    EXPECT_EQ(3, a.shuffleLength);
    EXPECT_EQ(3u, seen.size()) << "one pass covers every entry";
    // The order belongs to the play state, which Def does not hold, so it is given back here.
    a.releaseShuffleOrder();

    Def perSound({ S, S, S }, 8);
    SoundDefPlayState s;
    EXPECT_EQ(0, perSound.next(s));
    EXPECT_EQ(1, perSound.next(s));
    EXPECT_EQ(2, perSound.next(s));
    EXPECT_EQ(0, perSound.next(s));
    // Under code 8 y would start at its own 0; under 11 the two states take turns through one
    // sequence.
    Def global({ S, S, S }, 11);
    SoundDefPlayState x, y;
    EXPECT_EQ(0, global.next(x));
    EXPECT_EQ(1, global.next(y)); // the position belongs to the definition
    EXPECT_EQ(2, global.next(x));
    EXPECT_EQ(2, x.lastEntryIndex);
    EXPECT_EQ(2, global.def.lastIndex);
    (void)b;
}

TEST(SoundDefProperties, VolumeDraws)
{
    eventRandSeed(9);
    SoundDefProperties p;
    p.setVolumeRandomizationKind(0);
    p.volume = 0.8f;
    p.volumeRangeMin = p.volumeRangeMax = 0.5f;
    EXPECT_FLOAT_EQ(0.4f, p.getRandomVolume());
    p.volumeRangeMin = 0.5f;
    p.volumeRangeMax = 0.50005f; // narrower than a step
    EXPECT_FLOAT_EQ(0.8f * 0.50005f, p.getRandomVolume());
    p.volumeRangeMin = 0.2f;
    p.volumeRangeMax = 0.6f;
    for (int i = 0; i < 100; i++)
    {
        float v = p.getRandomVolume();
        ASSERT_GT(v, 0.8f * 0.2f);
        ASSERT_LE(v, 0.8f * 0.6f + 1e-6f);
    }
    p.volumeRangeMax = INFINITY; // the step count saturates
    EXPECT_EQ(1.0f, p.getRandomVolume());
    p.setVolumeRandomizationKind(1);
    p.volume = 2.0f;
    p.volumeLowerBound = 1.0f;
    EXPECT_EQ(1.0f, p.getRandomVolume()); // clamped
    // NaN fails each ordered comparison, so the clamp has to be written so that it ends in 0
    // instead of letting NaN through.
    p.volume = NAN;
    EXPECT_EQ(0.0f, p.getRandomVolume());
}

TEST(SoundDefProperties, PitchDrawsAndSaturation)
{
    eventRandSeed(3);
    SoundDefProperties p;
    p.setPitchRandomizationKind(1);
    p.pitch = 0.25f;
    // The factor is 2^(4 * pitch), so 0.25 gives 2; a spread of 0.25 either way gives 2^0 to 2^2,
    // the bounds of the loop below.
    EXPECT_FLOAT_EQ(2.0f, p.getRandomPitch());
    p.pitchSpread = 0.25f;
    for (int i = 0; i < 100; i++)
    {
        float f = p.getRandomPitch();
        ASSERT_GE(f, 1.0f - 1e-5f);
        ASSERT_LE(f, 4.0f + 1e-5f);
    }
    p.setPitchRandomizationKind(0);
    p.pitch = 0;
    p.pitchRangeMin = 0;
    p.pitchRangeMax = 1000.0f; // 2^4000 is infinite: the step count saturates
    float f = p.getRandomPitch();
    EXPECT_TRUE(isfinite(f));
    EXPECT_GT(f, 1.0f);
    // Steps are 1/10000 and one draw covers at most 32768 of them, so the sum ends at 4.2768
    // however wide the range is.
    EXPECT_LE(f, 1.0f + 32768.0f / 10000.0f);
    p.pitchRangeMax = 0;
    EXPECT_FLOAT_EQ(1.0f, p.getRandomPitch());
    p.pitch = 2.0f; // 256 times: clamped
    EXPECT_EQ(16.0f, p.getRandomPitch());
    // Converting a float outside the int range is undefined in C++, so the limits must be tested
    // before the cast; values in range are cut towards zero.
    EXPECT_EQ(INT32_MAX, saturateToInt(1e20f));
    EXPECT_EQ(INT32_MIN, saturateToInt(-1e20f));
    EXPECT_EQ(INT32_MIN, saturateToInt(NAN));
    EXPECT_EQ(7, saturateToInt(7.9f));
}

TEST(SoundDefProperties, PositionOffsetsAndSpawnTimes)
{
    eventRandSeed(11);
    SoundDefProperties p;
    KWAV_VECTOR v = p.getRandomPositionOffset();
    EXPECT_EQ(0.0f, v.x + v.y + v.z);
    p.positionMin = p.positionMax = 2.0f;
    for (int i = 0; i < 20; i++)
    {
        v = p.getRandomPositionOffset();
        ASSERT_NEAR(2.0f, sqrtf(v.x * v.x + v.y * v.y + v.z * v.z), 1e-4f);
    }
    p.spawnTimeMin = 50;
    p.spawnTimeMax = -3;
    // The maximum is raised from -3 to 0 and the minimum brought down from 50 to meet it, so the
    // pair stays ordered.
    p.clampSpawnTimes();
    EXPECT_EQ(0, p.spawnTimeMax);
    EXPECT_EQ(0, p.spawnTimeMin);
    p.setSpawnIntensity(2.0f);
    // 1000 / 2 is 500, spread by half to both sides: 250 and 750.
    EXPECT_EQ(250, p.spawnTimeMin);
    EXPECT_EQ(750, p.spawnTimeMax);
    p.setSpawnIntensity(1e-30f); // saturates instead of overflowing
    EXPECT_EQ(INT32_MAX, p.spawnTimeMax);
    p.setSpawnIntensity(-1.0f);
    EXPECT_EQ(0, p.spawnTimeMin + p.spawnTimeMax);
}

TEST(SoundDef, CopyDuplicatesTheNameAndTheBlock)
{
    Def source({ S, S }, 8);
    source.def.name.set(evStrDup("boom", "test", 1));
    SoundDef copy;
    ASSERT_EQ(KWAV_OK, copy.copy(&source.def));
    EXPECT_STREQ("boom", copy.getName());
    EXPECT_NE(copy.getName(), source.def.getName());
    EXPECT_EQ(8u, copy.properties->getPlayModeCode());
    EXPECT_EQ(0u, copy.entryCount);
    // release(false) leaves the block alive, so its pointer is saved first and the block is
    // released on its own.
    SoundDefProperties *block = copy.properties;
    copy.release(false);
    block->release();
}
