// Banks loaded into memory: the subsound table, moving and releasing
// subsounds, modes, sync points, flags, user data, open states and memory.
#include <gtest/gtest.h>
#include <cmath>
#include <cstddef>
#include "sound_fixture.h"
#include "kwavlo_analysis.h"
#include "api/kwavlo_systemi.h"
#include "kwav_memory.h"

using namespace KWAV;
using namespace SoundTest;

namespace
{

SoundI *I(Sound *s) { return SoundI::fromPublic(s); }

// The left output of a mono 16-bit subsound played alone at pan 0 is the
// sample times 0.7071; this recovers the samples.
std::vector<int16_t> playAndRecover(KWAVTest::RenderSystem &rs, Sound *sub, uint32_t frames)
{
    // Clears the recording first, so that frame 0 of the result is the first frame of the sound.
    rs.clear();
    Channel *ch = nullptr;
    EXPECT_EQ(KWAV_OK, rs.system()->playSound(KWAV_CHANNEL_FREE, sub, false, &ch));
    std::vector<float> l = renderLeft(rs, frames);
    std::vector<int16_t> out(frames);
    // A stored 16384 is heard as 0.5 * 0.7071 = 0.35355 and comes back as 16384. Rounding is
    // needed because a float just below a whole number would otherwise lose a step. This works
    // sample by sample only if the sound runs at the mixer's rate.
    for (uint32_t i = 0; i < frames; i++) out[i] = int16_t(std::lround(l[i] / 0.70710678f * 32768.0f));
    return out;
}

} // namespace

TEST(SoundBank, InclusionListMakesOnlyTheListedEntriesOfTheFullTable)
{
    KWAVTest::RenderSystem rs;
    KwbWriter w = fiveSoundBank();
    w.setCheckValue(0xABCDEF0123456789ull);
    std::vector<uint8_t> bank = w.build();
    KWAV_CREATESOUNDEXINFO ex = exinfoFor(bank);
    // The list is out of order on purpose of the check below: each listed sound must appear at its
    // index in the bank, not at its place in the list.
    const int list[] = {3, 1};
    ex.inclusionlist = list;
    ex.inclusionlistnum = 2;
    Sound *s = createFromMemory(rs.system(), bank, KWAV_CREATESAMPLE | KWAV_HARDWARE | KWAV_LOOP_NORMAL, &ex);
    ASSERT_NE(nullptr, s);
    int n = 0;
    ASSERT_EQ(KWAV_OK, s->getNumSubSounds(&n));
    EXPECT_EQ(5, n);
    for (int i = 0; i < 5; i++)
    {
        Sound *sub = nullptr;
        ASSERT_EQ(KWAV_OK, s->getSubSound(i, &sub));
        // An entry that was not loaded answers KWAV_OK with a null pointer, so callers have to
        // test the pointer and not just the result.
        EXPECT_EQ(i == 1 || i == 3, sub != nullptr) << i;
    }
    Sound *sub3 = nullptr;
    s->getSubSound(3, &sub3);
    Sound *parent = nullptr;
    sub3->getSubSoundParent(&parent);
    EXPECT_EQ(s, parent);
    KWAV_SOUND_TYPE type;
    KWAV_SOUND_FORMAT format;
    int channels = 0, bits = 0;
    ASSERT_EQ(KWAV_OK, sub3->getFormat(&type, &format, &channels, &bits));
    EXPECT_EQ(KWAV_SOUND_TYPE_KWB, type);
    EXPECT_EQ(KWAV_SOUND_FORMAT_PCM16, format);
    EXPECT_EQ(1, channels);
    EXPECT_EQ(16, bits);
    s->getFormat(&type, nullptr, nullptr, nullptr);
    EXPECT_EQ(KWAV_SOUND_TYPE_KWB, type);
    uint64_t check = 0;
    EXPECT_EQ(KWAV_OK, I(s)->getCheckValue(&check));
    EXPECT_EQ(0xABCDEF0123456789ull, check);
    // The check value belongs to the bank, and a subsound answers with the same one as its parent.
    EXPECT_EQ(KWAV_OK, I(sub3)->getCheckValue(&check));
    EXPECT_EQ(0xABCDEF0123456789ull, check);
    // A hardware request comes back as software; loop normal kept; 2D by default.
    KWAV_MODE mode = 0;
    sub3->getMode(&mode);
    EXPECT_EQ(KWAV_SOFTWARE, mode & KWAV_MODE_VOICE_MASK);
    EXPECT_EQ(KWAV_LOOP_NORMAL, mode & KWAV_MODE_LOOP_MASK);
    EXPECT_EQ(KWAV_2D, mode & KWAV_MODE_DIM_MASK);
    unsigned int len = 0;
    sub3->getLength(&len, KWAV_TIMEUNIT_PCM);
    EXPECT_EQ(1900u, len);
    sub3->getLength(&len, KWAV_TIMEUNIT_MS);
    // 1900 frames at 48000 Hz last 39.58 ms; the length is cut to whole milliseconds, not rounded.
    EXPECT_EQ(39u, len);
    char name[64];
    sub3->getName(name, sizeof(name));
    EXPECT_STREQ("sound3", name);
    // What plays is exactly the stored subsound.
    EXPECT_EQ(kwbTestSignal16(1900, 1, 3), playAndRecover(rs, sub3, 1900));
    EXPECT_EQ(KWAV_OK, s->release());
}

TEST(SoundBank, BadInputAnswersAResultCodeAndMakesNoSound)
{
    KWAVTest::RenderSystem rs;
    std::vector<uint8_t> bank = fiveSoundBank().build();
    struct Case
    {
        const char *what;
        std::vector<uint8_t> bytes;
        std::vector<int> inclusion;
        KWAV_RESULT expect;
    };
    // Cutting 100 bytes from the end leaves the start intact, so the input is still recognised as
    // a bank and fails as bad data. The garbage below is not recognised at all and gets the other
    // code.
    std::vector<uint8_t> truncated(bank.begin(), bank.begin() + long(bank.size() - 100));
    std::vector<uint8_t> garbage(bank.size(), 0x5A);
    std::vector<Case> cases = {
        {"truncated", truncated, {}, KWAV_ERR_BAD_DATA},
        {"not a bank", garbage, {}, KWAV_ERR_UNKNOWN_FORMAT},
        {"inclusion index past the count", bank, {1, 5}, KWAV_ERR_BAD_ARGUMENT},
        {"negative inclusion index", bank, {-1}, KWAV_ERR_BAD_ARGUMENT},
    };
    for (const Case &c : cases)
    {
        // Samples and streams have to refuse the same input with the same code.
        for (KWAV_MODE kind : {KWAV_CREATESAMPLE, KWAV_CREATESTREAM})
        {
            KWAV_CREATESOUNDEXINFO ex = exinfoFor(c.bytes);
            if (!c.inclusion.empty())
            {
                // The record only points at the list, which belongs to the case and so stays alive
                // through the create call.
                ex.inclusionlist = c.inclusion.data();
                ex.inclusionlistnum = int(c.inclusion.size());
            }
            // Starts as KWAV_OK, so a failure that is not reported shows up as a mismatch with the
            // expected code.
            KWAV_RESULT r = KWAV_OK;
            Sound *s = createFromMemory(rs.system(), c.bytes, kind, &ex, &r);
            EXPECT_EQ(c.expect, r) << c.what;
            EXPECT_EQ(nullptr, s) << c.what;
        }
    }
    Sound *s = nullptr;
    EXPECT_EQ(KWAV_ERR_NOT_FOUND, rs.system()->createSound("/nonexistent/bank.kwb", KWAV_CREATESAMPLE, nullptr, &s));
    KWAV_CREATESOUNDEXINFO bad = exinfoFor(bank);
    // The real size of the record is 216, as CreateRecordLayout checks; any use of the record
    // depends on this field being right.
    bad.cbsize = 100;
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, rs.system()->createSound(reinterpret_cast<const char *>(bank.data()),
                                                             KWAV_OPENMEMORY, &bad, &s));
}

// The incremental load of the bank code: a temporary sound with the missing
// entries, whose subsounds move into the resident sound.
TEST(SoundBank, SubsoundsMoveIntoTheResidentSoundAndReleaseOneByOne)
{
    KWAVTest::RenderSystem rs;
    std::vector<uint8_t> bank = fiveSoundBank().build();
    KWAV_CREATESOUNDEXINFO ex = exinfoFor(bank);
    // inclusionlistnum is 1, so only the leading 3 is read and the resident sound starts with that
    // entry alone.
    const int first[] = {3, 5 - 2};
    ex.inclusionlist = first;
    ex.inclusionlistnum = 1;
    Sound *resident = createFromMemory(rs.system(), bank, KWAV_CREATESAMPLE, &ex);
    ASSERT_NE(nullptr, resident);
    const int missing[] = {4};
    // The record is used again with its count still at 1; just the list changes.
    ex.inclusionlist = missing;
    Sound *temp = createFromMemory(rs.system(), bank, KWAV_CREATESAMPLE, &ex);
    ASSERT_NE(nullptr, temp);
    // Taken before the move, so that the later comparison shows exactly what the moved subsound
    // added.
    uint64_t residentBytes = I(resident)->getSizeCount();

    Sound *sub = nullptr;
    ASSERT_EQ(KWAV_OK, temp->getSubSound(4, &sub));
    ASSERT_NE(nullptr, sub);
    // The subsound leaves the temporary sound's table first. Left there, it would go away with
    // that sound at the release below, and the resident sound would hold a dead pointer.
    ASSERT_EQ(KWAV_OK, temp->setSubSound(4, nullptr));
    // Bound to the resident sound before it enters its table, so that it no longer depends on the
    // temporary one when that is released.
    ASSERT_EQ(KWAV_OK, I(sub)->bindToDecoder(I(resident)));
    I(sub)->setFlagBits(KWAV_SOUNDFLAG_BEINGMOVED);
    ASSERT_EQ(KWAV_OK, resident->setSubSound(4, sub));
    // Reads the temporary sound's count, so it has to come before that sound is released.
    I(resident)->addSizeCount(I(temp));
    EXPECT_EQ(KWAV_OK, temp->release());
    // The mark stays on over the whole move and is cleared only once the old parent is gone.
    I(sub)->clearFlagBits(KWAV_SOUNDFLAG_BEINGMOVED);

    Sound *moved = nullptr;
    resident->getSubSound(4, &moved);
    EXPECT_EQ(sub, moved);
    Sound *parent = nullptr;
    moved->getSubSoundParent(&parent);
    EXPECT_EQ(resident, parent);
    // The moved sound has 2200 frames of 2 bytes, so the count grows by 4400.
    EXPECT_EQ(residentBytes + 2200 * 2, I(resident)->getSizeCount());
    // The moved subsound outlived its first sound and plays its own samples.
    EXPECT_EQ(kwbTestSignal16(2200, 1, 4), playAndRecover(rs, moved, 2200));

    // Setting the same entry again is harmless; an occupied entry is not
    // overwritten by another subsound; entries out of range are refused.
    EXPECT_EQ(KWAV_OK, resident->setSubSound(4, moved));
    Sound *other = nullptr;
    resident->getSubSound(3, &other);
    // Entry 4 holds the moved subsound and this one sits in entry 3, so accepting it would lose
    // the first and list the second twice.
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, resident->setSubSound(4, other));
    // The table has entries 0 to 4, and index 5 is refused even when it would only be emptied.
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, resident->setSubSound(5, nullptr));

    // Releasing one subsound stops its channel and empties its entry.
    Channel *ch = nullptr;
    rs.system()->playSound(KWAV_CHANNEL_FREE, moved, false, &ch);
    rs.update();
    ASSERT_EQ(KWAV_OK, I(resident)->releaseSubSound(4));
    bool playing = true;
    KWAV_RESULT r = ch->isPlaying(&playing);
    // Either answer will do: the handle may no longer be valid, or it may report a stopped
    // channel. playing starts as true, so a call that returns KWAV_OK without writing it fails.
    EXPECT_TRUE(r != KWAV_OK || !playing);
    resident->getSubSound(4, &moved);
    EXPECT_EQ(nullptr, moved);
    Sound *three = nullptr;
    resident->getSubSound(3, &three);
    // Entry 3 must survive the release of its neighbour.
    EXPECT_NE(nullptr, three);
    EXPECT_EQ(KWAV_OK, resident->release());
}

TEST(SoundBank, SetModeChangesOnlyTheGroupsGiven)
{
    KWAVTest::RenderSystem rs;
    std::vector<uint8_t> bank = fiveSoundBank().build();
    Sound *s = createFromMemory(rs.system(), bank, KWAV_CREATESAMPLE | KWAV_LOOP_NORMAL | KWAV_3D, nullptr);
    ASSERT_NE(nullptr, s);
    Sound *sub = nullptr;
    s->getSubSound(2, &sub);
    KWAV_MODE m = 0;
    sub->getMode(&m);
    EXPECT_EQ(KWAV_3D_LOGROLLOFF, m & KWAV_MODE_ROLLOFF_MASK) << "3D without rolloff gets log";
    // The creation bit can be read back from a subsound, although it was given to the parent.
    EXPECT_NE(0u, m & KWAV_CREATESAMPLE);
    // Bank flags (creation bits only) change nothing.
    sub->setMode(KWAV_CREATESTREAM | KWAV_CREATESAMPLE | KWAV_BANK_PRELOADED_HINT | KWAV_NONBLOCKING);
    KWAV_MODE after = 0;
    sub->getMode(&after);
    EXPECT_EQ(m, after);
    // Loop off: only the loop group changes.
    sub->setMode(KWAV_LOOP_OFF);
    sub->getMode(&after);
    // The expected value is the old mode with the loop bits swapped, so a change in any other
    // group fails too.
    EXPECT_EQ((m & ~KWAV_MODE_LOOP_MASK) | KWAV_LOOP_OFF, after);
    // On the parent, the mode reaches every subsound.
    s->setMode(KWAV_2D | KWAV_HARDWARE);
    sub->getMode(&after);
    EXPECT_EQ(KWAV_2D, after & KWAV_MODE_DIM_MASK);
    // setMode turns a hardware request into software, just as creation does.
    EXPECT_EQ(KWAV_SOFTWARE, after & KWAV_MODE_VOICE_MASK);
    // The mode given to the parent has no loop bits, so the loop setting made on this subsound
    // before stays as it was.
    EXPECT_EQ(KWAV_LOOP_OFF, after & KWAV_MODE_LOOP_MASK);
    s->release();
}

TEST(SoundBank, SyncPointsFlagsAndUserData)
{
    KWAVTest::RenderSystem rs;
    KwbWriter w;
    int i = w.addPcm16(kwbTestSignal16(4800, 1, 9), 1, 48000, "marked");
    // 300 characters are more than the 256-byte buffer below can take; 255 and the terminator are
    // what remains.
    std::string longName(300, 'n');
    w.sound(i).syncPoints = {{480, "beat"}, {2400, longName}};
    std::vector<uint8_t> bank = w.build();
    Sound *s = createFromMemory(rs.system(), bank, KWAV_CREATESAMPLE, nullptr);
    ASSERT_NE(nullptr, s);
    Sound *sub = nullptr;
    s->getSubSound(0, &sub);
    int n = 0;
    sub->getNumSyncPoints(&n);
    ASSERT_EQ(2, n);
    KWAV_SYNCPOINT *p = nullptr;
    ASSERT_EQ(KWAV_OK, KWAV_Sound_GetSyncPoint(sub, 1, &p));
    char name[256];
    unsigned int offset = 0;
    ASSERT_EQ(KWAV_OK, KWAV_Sound_GetSyncPointInfo(sub, p, name, 256, &offset, KWAV_TIMEUNIT_PCM));
    EXPECT_EQ(2400u, offset);
    EXPECT_EQ(std::string(255, 'n'), name) << "names are cut at 255 characters";
    KWAV_Sound_GetSyncPoint(sub, 0, &p);
    KWAV_Sound_GetSyncPointInfo(sub, p, name, 256, &offset, KWAV_TIMEUNIT_MS);
    EXPECT_STREQ("beat", name);
    // 480 frames at 48000 Hz are 10 ms.
    EXPECT_EQ(10u, offset);
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, KWAV_Sound_GetSyncPoint(sub, 2, &p));
    // These functions take the sound as an argument, so they can answer a null sound with a result
    // code, which a member call could not.
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, KWAV_Sound_GetSyncPoint(nullptr, 0, &p));

    // The preload mark lives in the flags word; nothing else changes it.
    I(s)->setFlagBits(KWAV_SOUNDFLAG_PRELOADED);
    // Creation and loop bits go through the mode call while the mark is set, so a flags word
    // shared with the mode would show here.
    s->setMode(KWAV_CREATESAMPLE | KWAV_LOOP_OFF);
    EXPECT_TRUE(I(s)->getFlags() & KWAV_SOUNDFLAG_PRELOADED);
    I(s)->clearFlagBits(KWAV_SOUNDFLAG_PRELOADED);
    EXPECT_FALSE(I(s)->getFlags() & KWAV_SOUNDFLAG_PRELOADED);

    // Two user-data slots: the host's and the internal one.
    int a = 1, b = 2;
    s->setUserData(&a);
    I(s)->setUserDataInternal(&b);
    void *got = nullptr;
    s->getUserData(&got);
    EXPECT_EQ(&a, got);
    I(s)->getUserDataInternal(&got);
    EXPECT_EQ(&b, got);
    // Starts as an error, so that READY can only come from the call.
    KWAV_OPENSTATE state = KWAV_OPENSTATE_ERROR;
    EXPECT_EQ(KWAV_OK, s->getOpenState(&state, nullptr, nullptr));
    EXPECT_EQ(KWAV_OPENSTATE_READY, state);
    EXPECT_FALSE(I(s)->isStream());
    s->release();
}

TEST(SoundBank, MemoryInfoCountsSampleDataAndObjects)
{
    KWAVTest::RenderSystem rs;
    std::vector<uint8_t> bank = fiveSoundBank().build();
    Sound *s = createFromMemory(rs.system(), bank, KWAV_CREATESAMPLE, nullptr);
    ASSERT_NE(nullptr, s);
    unsigned int data = 0, all = 0, details[48] = {};
    ASSERT_EQ(KWAV_OK, s->getMemoryInfo(0x400, 0, &data, nullptr));
    // The five sounds add up to 8000 frames of 2 bytes, 16000 in all. The objects themselves are
    // not in this figure.
    EXPECT_EQ((1000u + 1300u + 1600u + 1900u + 2200u) * 2u, data);
    ASSERT_EQ(KWAV_OK, s->getMemoryInfo(0xFFFFFFFFu, 0, &all, details));
    EXPECT_GT(all, data);
    // The mask 0x400 is bit 10, and the same bytes appear at index 10 of the details.
    EXPECT_EQ(data, details[10]);
    EXPECT_GT(details[9], 0u);
    // Through a tracker a bank counts once per pass, under the sound bits.
    MemoryTracker t;
    ASSERT_EQ(KWAV_OK, s->getMemoryUsed(&t));
    unsigned once = t.getTotal();
    s->getMemoryUsed(&t);
    // The second call with the same tracker adds nothing, because the bank was already counted in
    // this pass.
    EXPECT_EQ(once, t.getTotal());
    EXPECT_EQ(data, t.getCounter(10));
    EXPECT_EQ(all, once);
    // A call with null ends the pass, so the next one counts the bank again. The tracker keeps its
    // earlier total, which is why it ends at twice the amount.
    s->getMemoryUsed(nullptr);
    s->getMemoryUsed(&t);
    EXPECT_EQ(2 * once, t.getTotal());
    s->getMemoryUsed(nullptr);
    // Releasing one subsound gives its bytes back.
    I(s)->releaseSubSound(0);
    s->getMemoryInfo(0x400, 0, &data, nullptr);
    // The first sound's 1000 frames are gone, which takes the total from 16000 to 14000 bytes.
    EXPECT_EQ((1300u + 1600u + 1900u + 2200u) * 2u, data);
    s->release();
}

TEST(SoundBank, NonBlockingLoadCompletesInsideTheNextUpdate)
{
    KWAVTest::RenderSystem rs;
    std::vector<uint8_t> bank = fiveSoundBank().build();
    KWAV_CREATESOUNDEXINFO ex = exinfoFor(bank);
    const int list[] = {2};
    ex.inclusionlist = list;
    ex.inclusionlistnum = 1;
    Sound *s = createFromMemory(rs.system(), bank, KWAV_CREATESAMPLE | KWAV_NONBLOCKING, &ex);
    ASSERT_NE(nullptr, s);
    KWAV_OPENSTATE state;
    s->getOpenState(&state, nullptr, nullptr);
    // This can be relied on because the load runs inside update. With a thread of its own it might
    // already be finished here.
    EXPECT_EQ(KWAV_OPENSTATE_LOADING, state);
    // A single update has to finish the load; the test does not wait or try again.
    rs.update();
    EXPECT_EQ(KWAV_OK, s->getOpenState(&state, nullptr, nullptr));
    EXPECT_EQ(KWAV_OPENSTATE_READY, state);
    Sound *sub = nullptr;
    s->getSubSound(2, &sub);
    EXPECT_EQ(kwbTestSignal16(1600, 1, 2), playAndRecover(rs, sub, 1600));
    // A parent of subsounds cannot be played itself; neither can an empty stream.
    Channel *ch = nullptr;
    EXPECT_EQ(KWAV_ERR_SOUND_UNUSABLE, rs.system()->playSound(KWAV_CHANNEL_FREE, s, false, &ch));
    s->release();
    // A bank without sounds is valid and opens as a stream; only playing it is refused.
    std::vector<uint8_t> empty = KwbWriter().build();
    KWAV_CREATESOUNDEXINFO ex2 = exinfoFor(empty);
    Sound *stream = nullptr;
    ASSERT_EQ(KWAV_OK, rs.system()->createStream(reinterpret_cast<const char *>(empty.data()), KWAV_OPENMEMORY, &ex2, &stream));
    EXPECT_EQ(KWAV_ERR_SOUND_UNUSABLE, rs.system()->playSound(KWAV_CHANNEL_FREE, stream, false, &ch));
    stream->release();
}

TEST(SoundBank, SampleFormatsPlayAtTheirValues)
{
    KWAVTest::RenderSystem rs;
    KwbWriter w;
    // 8-bit samples are unsigned with silence at 128, so 192 is (192 - 128) / 128 = 0.5.
    w.addPcm8(std::vector<uint8_t>(960, 192), 1, 48000);            // +0.5
    // A 24-bit sample is divided by 8388608: -2097152 gives -0.25.
    w.addPcm24(std::vector<int32_t>(960, -2097152), 1, 48000);       // -0.25
    w.addFloat(std::vector<float>(960, 0.125f), 1, 48000);
    std::vector<uint8_t> bank = w.build();
    Sound *s = createFromMemory(rs.system(), bank, KWAV_CREATESAMPLE, nullptr);
    ASSERT_NE(nullptr, s);
    const float expect[] = {0.5f, -0.25f, 0.125f};
    for (int i = 0; i < 3; i++)
    {
        Sound *sub = nullptr;
        s->getSubSound(i, &sub);
        rs.clear();
        Channel *ch = nullptr;
        ASSERT_EQ(KWAV_OK, rs.system()->playSound(KWAV_CHANNEL_FREE, sub, false, &ch));
        std::vector<float> l = renderLeft(rs, 960);
        // The sounds are constant, so one frame from the middle, well away from start and end,
        // stands for the rest.
        EXPECT_NEAR(expect[i] * 0.70710678f, l[500], 1e-5) << i;
    }
    s->release();
}

TEST(SoundBank, UserSoundsReadTheirDataThroughTheCallback)
{
    KWAVTest::RenderSystem rs;
    KWAV_CREATESOUNDEXINFO ex;
    std::memset(&ex, 0, sizeof(ex));
    ex.cbsize = sizeof(ex);
    ex.numchannels = 1;
    ex.defaultfrequency = 48000;
    ex.format = KWAV_SOUND_FORMAT_PCM16;
    // The length is in bytes: 480 frames of 2.
    ex.length = 480 * 2;
    // The lambda captures nothing, which is what lets it convert to the plain function pointer of
    // the record.
    ex.pcmreadcallback = [](KWAV_SOUND *, void *data, unsigned int len) -> KWAV_RESULT {
        int16_t *p = static_cast<int16_t *>(data);
        // The ramp starts at 0 on each call, so the values checked below hold only if the data is
        // read in one piece. The highest, 479 * 50 = 23950, still fits 16 bits.
        for (unsigned i = 0; i < len / 2; i++) p[i] = int16_t(i * 50);
        return KWAV_OK;
    };
    Sound *s = nullptr;
    ASSERT_EQ(KWAV_OK, rs.system()->createSound(nullptr, KWAV_OPENUSER, &ex, &s));
    KWAV_SOUND_TYPE type;
    s->getFormat(&type, nullptr, nullptr, nullptr);
    EXPECT_EQ(KWAV_SOUND_TYPE_USER, type);
    float freq = 0;
    s->getDefaults(&freq, nullptr, nullptr, nullptr);
    EXPECT_EQ(48000.0f, freq);
    void *p1 = nullptr, *p2 = nullptr;
    unsigned l1 = 0, l2 = 0;
    ASSERT_EQ(KWAV_OK, s->lock(0, 960, &p1, &p2, &l1, &l2));
    EXPECT_EQ(960u, l1);
    EXPECT_EQ(100, static_cast<int16_t *>(p1)[2]);
    // The callback left 400 * 50 = 20000 here. Hearing 16384, or 0.5, shows that the lock gives
    // access to the memory that is played; frame 200 still has the callback's value.
    static_cast<int16_t *>(p1)[400] = 16384;
    s->unlock(p1, p2, l1, l2);
    Channel *ch = nullptr;
    ASSERT_EQ(KWAV_OK, rs.system()->playSound(KWAV_CHANNEL_FREE, s, false, &ch));
    std::vector<float> l = renderLeft(rs, 480);
    EXPECT_NEAR(0.5f * 0.70710678f, l[400], 1e-5);
    EXPECT_NEAR(200 * 50 / 32768.0f * 0.70710678f, l[200], 1e-5);
    s->release();
    // The rest of the record is unchanged and was accepted above, so the refusal comes from the
    // format alone.
    ex.format = KWAV_SOUND_FORMAT_IMAADPCM;
    EXPECT_EQ(KWAV_ERR_UNKNOWN_FORMAT, rs.system()->createSound(nullptr, KWAV_OPENUSER, &ex, &s));
    ex.format = KWAV_SOUND_FORMAT_PCM16;
    ex.numchannels = 0;
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, rs.system()->createSound(nullptr, KWAV_OPENUSER, &ex, &s));
}

TEST(SoundBank, ScrambledBankOpensWithItsKeyFromDisk)
{
    KWAVTest::RenderSystem rs;
    KwbWriter w = fiveSoundBank();
    // The key has to be set before TempBank gets the writer and puts the bank on disk.
    w.setKey("secret");
    TempBank file(w);
    KWAV_CREATESOUNDEXINFO ex;
    std::memset(&ex, 0, sizeof(ex));
    ex.cbsize = sizeof(ex);
    Sound *s = nullptr;
    // Without the key the file is not recognised as a bank, so the answer is an unknown format and
    // not bad data.
    EXPECT_EQ(KWAV_ERR_UNKNOWN_FORMAT, rs.system()->createSound(file.path.c_str(), KWAV_CREATESAMPLE, &ex, &s));
    ex.encryptionkey = "secret";
    ASSERT_EQ(KWAV_OK, rs.system()->createSound(file.path.c_str(), KWAV_CREATESAMPLE, &ex, &s));
    Sound *sub = nullptr;
    s->getSubSound(1, &sub);
    EXPECT_EQ(kwbTestSignal16(1300, 1, 1), playAndRecover(rs, sub, 1300));
    s->release();
}

// The create record's size and the offsets the event side writes.
TEST(SoundBank, CreateRecordLayout)
{
    // A wrong size stops the build, while a wrong offset below fails only when the test runs. The
    // offsets suppose 8-byte pointers: the 4-byte count at 36 ends at 40, where the list pointer
    // begins.
    static_assert(sizeof(KWAV_CREATESOUNDEXINFO) == 216, "216 bytes");
    EXPECT_EQ(28u, offsetof(KWAV_CREATESOUNDEXINFO, initialsubsound));
    EXPECT_EQ(36u, offsetof(KWAV_CREATESOUNDEXINFO, inclusionlistnum));
    EXPECT_EQ(40u, offsetof(KWAV_CREATESOUNDEXINFO, inclusionlist));
    EXPECT_EQ(88u, offsetof(KWAV_CREATESOUNDEXINFO, encryptionkey));
    EXPECT_EQ(112u, offsetof(KWAV_CREATESOUNDEXINFO, suggestedsoundtype));
    EXPECT_EQ(184u, offsetof(KWAV_CREATESOUNDEXINFO, initialseekposition));
    EXPECT_EQ(188u, offsetof(KWAV_CREATESOUNDEXINFO, initialseekpostype));
}
