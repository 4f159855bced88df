// Sample banks loaded into memory: file names per language, opening and
// verifying the file, incremental subsound loads with reference counts, and
// unloading when no event needs a subsound any more.
#include "bank_test_support.h"
#include "system/kwav_eventsystemi.h"
#include "banks/kwav_sampleloadrequest.h"

#include "api/kwavlo_sound.h"

#include <strings.h>

using namespace KWAV;
using namespace BankTest;

namespace
{

class SampleBankTest : public BankFixture
{
protected:
    EventGroupI *group = nullptr;
    void SetUp() override
    {
        BankFixture::SetUp();
        group = proj->addGroup("g");
    }
    // Writes the file first and then adds a bank whose names point to it. The check value goes
    // into the file only; the bank's expected value is left as it is, and a test that wants a
    // comparison sets it itself.
    SoundBank *bankWithFile(const char *name, int subsounds = 8, uint64_t fileCheck = 0, uint32_t flags = 0x100)
    {
        writeBank(dir->file(std::string(name) + ".kwb"), subsounds, 64, fileCheck);
        return proj->addBank(name, flags, dir->path() + "/");
    }
};

// One row of the naming test: the inputs that shape the names and the two names expected, in the
// order in which the bank tries them.
struct NameCase
{
    const char *label;
    const char *prefix2;     // null: none
    bool secondFirst;
    unsigned int initFlags;
    const char *variant0;
    const char *variant1;    // null: none
};

class FileNameTest : public SampleBankTest, public ::testing::WithParamInterface<NameCase>
{
};

TEST_P(FileNameTest, VariantsInOrderWithCaseOptions)
{
    const NameCase &c = GetParam();
    system.es->mEventInitFlags = c.initFlags;
    TestProject p(2);
    SoundBank *b = p.addBank("Bank", 0x100, "Media/", c.prefix2, c.secondFirst);
    *b->mSuffixes[1].slot() = (uintptr_t) "_De";
    // The suffix was put in place after the bank was added, so the names are built again to pick
    // it up.
    b->buildFileNames("Media/", c.prefix2, c.secondFirst);
    EXPECT_STREQ(c.variant0, b->mFileNames[0][0]);
    if (c.variant1)
        EXPECT_STREQ(c.variant1, b->mFileNames[1][0]);
    else
        EXPECT_EQ(nullptr, b->mFileNames[1][0]);
    // The second language carries its suffix; the third does not exist.
    std::string second = b->mFileNames[0][1];
    // The last 7 characters are the language suffix plus .kwb. Case is ignored here because the
    // init flags may have turned the whole name to upper or lower case.
    EXPECT_EQ(0, strcasecmp(second.substr(second.size() - 7).c_str(), "_de.kwb")) << second;
    EXPECT_EQ(nullptr, b->mFileNames[0][2]);
    system.es->mEventInitFlags = 0;
}

// The case options change the bank's name and its extension but not the folder, which stays
// Media/. In WithDirectory the second prefix comes first, so its name becomes variant 0.
INSTANTIATE_TEST_SUITE_P(
    Names, FileNameTest,
    ::testing::Values(
        NameCase{"NoDirectory", "", false, 0, "Media/Bank.kwb", "Bank.kwb"},
        NameCase{"WithDirectory", "Media/proj/", true, 0, "Media/proj/Bank.kwb", "Media/Bank.kwb"},
        NameCase{"OnlyFirst", nullptr, false, 0, "Media/Bank.kwb", nullptr},
        NameCase{"Lower", "", false, KWAV_INIT_LOWERCASE_BANKNAMES, "Media/bank.kwb", "bank.kwb"},
        NameCase{"Upper", "", false, KWAV_INIT_UPPERCASE_BANKNAMES, "Media/BANK.KWB", "BANK.KWB"},
        NameCase{"BothUpperWins", "", false, KWAV_INIT_UPPERCASE_BANKNAMES | KWAV_INIT_LOWERCASE_BANKNAMES,
                 "Media/BANK.KWB", "BANK.KWB"}),
    [](const ::testing::TestParamInfo<NameCase> &i) { return std::string(i.param.label); });

TEST_F(SampleBankTest, MatchesEitherVariantIgnoringCase)
{
    SoundBank *b = proj->addBank("Amb", 0x100, "m/", "", false);
    EXPECT_TRUE(b->matchesFileName("M/AMB.kwb"));
    EXPECT_TRUE(b->matchesFileName("amb.KWB"));
    EXPECT_FALSE(b->matchesFileName("m/amb"));
    EXPECT_FALSE(b->matchesFileName(nullptr));
}

TEST_F(SampleBankTest, OpensSecondVariantWhenFirstIsMissing)
{
    writeBank(dir->file("b.kwb"), 4);
    std::string missing = dir->path() + "/nowhere/";
    SoundBank *b = proj->addBank("b", 0x100, missing, (dir->path() + "/").c_str(), false);
    EventI *e = proj->addEvent(group, {{b, {1}}});
    EXPECT_EQ(KWAV_OK, b->loadGroupSamples(0, e, nullptr, nullptr, nullptr));
    EXPECT_TRUE(hasSubsound(b, 1));

    SoundBank *none = proj->addBank("none", 0x100, missing, (dir->path() + "/").c_str(), false);
    EventI *e2 = proj->addEvent(group, {{none, {0}}});
    // Both names fail for this bank, so the error reaches the caller and no sound is left set. The
    // bank before it shows that one missing name alone is no error.
    EXPECT_EQ(KWAV_ERR_NOT_FOUND, none->loadGroupSamples(0, e2, nullptr, nullptr, nullptr));
    EXPECT_EQ(nullptr, none->mSound);
}

TEST_F(SampleBankTest, NoDiskAccessRefusesWithoutOpeningTheFile)
{
    SoundBank *b = bankWithFile("b");
    EventI *e = proj->addEvent(group, {{b, {0}}});
    // The file does exist, so the refusal comes from the mode and not from a failed open.
    EXPECT_EQ(KWAV_ERR_UNWANTED_ACCESS, b->loadGroupSamples(KWAV_EVENT_MODE_NO_DISK_ACCESS, e, nullptr, nullptr, nullptr));
    EXPECT_EQ(nullptr, b->mSound);
}

TEST_F(SampleBankTest, CheckValueZeroSkipsMismatchRefuses)
{
    SoundBank *unchecked = bankWithFile("c", 4, 0x42);
    EventI *e2 = proj->addEvent(group, {{unchecked, {0}}});
    EXPECT_EQ(KWAV_OK, unchecked->loadGroupSamples(0, e2, nullptr, nullptr, nullptr));
    SoundBank *b = bankWithFile("b", 4, 0x1122334455667788ull);
    EventI *e = proj->addEvent(group, {{b, {0}}});
    b->mCheckValues[0] = 0x99;
    long before = EventTest::bytesInUse();
    EXPECT_EQ(KWAV_ERR_BANK_DATA_MISMATCH, b->loadGroupSamples(0, e, nullptr, nullptr, nullptr));
    EXPECT_EQ(nullptr, b->mSound);
    EXPECT_EQ(before, EventTest::bytesInUse()); // the opened file was released again
    // The same bank loads once the value agrees, which shows that the refused attempt left nothing
    // behind that blocks a retry.
    b->mCheckValues[0] = 0x1122334455667788ull;
    EXPECT_EQ(KWAV_OK, b->loadGroupSamples(0, e, nullptr, nullptr, nullptr));
}

TEST_F(SampleBankTest, IncrementalLoadsMoveOnlyMissingSubsounds)
{
    SoundBank *b = bankWithFile("b", 10);
    EventI *a = proj->addEvent(group, {{b, {3, 5}}});
    EventI *c = proj->addEvent(group, {{b, {5, 7}}});
    ASSERT_EQ(KWAV_OK, b->loadGroupSamples(0, a, nullptr, nullptr, nullptr));
    Sound *resident = b->mSound;
    ASSERT_NE(nullptr, resident);
    // The table has one slot for each subsound in the file, so an index from an event can be used
    // directly. Slots that no event asked for stay empty.
    EXPECT_EQ(10u, b->mNumSubsounds); // the full table, though only two were read
    EXPECT_EQ(2, residentSubsoundCount(b));
    ASSERT_EQ(KWAV_OK, b->loadGroupSamples(0, c, nullptr, nullptr, nullptr));
    // The second load needs 5 and 7, and 5 is already there. Only 7 is read, through a temporary
    // sound, and moved into the resident one, so pointers to the resident sound stay valid.
    EXPECT_EQ(resident, b->mSound);
    EXPECT_EQ(3, residentSubsoundCount(b));
    EXPECT_TRUE(hasSubsound(b, 7));
    EXPECT_FALSE(hasSubsound(b, 6));
    EXPECT_EQ(1, refcount(b, 3));
    EXPECT_EQ(2, refcount(b, 5));
    EXPECT_EQ(1, refcount(b, 7));
    // The moved subsound belongs to the resident sound and plays its data.
    Sound *seven = nullptr;
    ASSERT_EQ(KWAV_OK, resident->getSubSound(7, &seven));
    Sound *parent = nullptr;
    seven->getSubSoundParent(&parent);
    EXPECT_EQ(resident, parent);
    EXPECT_FALSE(SoundI::fromPublic(seven)->getFlags() & KWAV_SOUNDFLAG_BEINGMOVED);
    unsigned int length = 0;
    EXPECT_EQ(KWAV_OK, seven->getLength(&length, KWAV_TIMEUNIT_PCM));
    EXPECT_EQ(64u, length);
}

TEST_F(SampleBankTest, FailedIncrementalLoadKeepsWhatWasLoaded)
{
    SoundBank *b = bankWithFile("b", 10);
    EventI *a = proj->addEvent(group, {{b, {3, 5}}});
    EventI *c = proj->addEvent(group, {{b, {5, 7, 8}}});
    ASSERT_EQ(KWAV_OK, b->loadGroupSamples(0, a, nullptr, nullptr, nullptr));
    int failures = 0;
    // Each round makes a later allocation fail, so every step of the load gets its turn to break.
    // The loop ends when k lies beyond the last allocation the load makes and the load succeeds.
    for (int k = 0; k < 400; k++)
    {
        long before = EventTest::bytesInUse();
        EventTest::failAllocation(k);
        KWAV_RESULT r = b->loadGroupSamples(0, c, nullptr, nullptr, nullptr);
        EventTest::failAllocation(-1);
        if (r == KWAV_OK)
            break;
        failures++;
        // The temporary sound went back; what moved already stays, nothing else changed.
        EXPECT_TRUE(hasSubsound(b, 3)) << k;
        EXPECT_TRUE(hasSubsound(b, 5)) << k;
        EXPECT_EQ(1, refcount(b, 5)) << k;
        // Counts go up only when the whole load has succeeded. A subsound that was moved before
        // the failure can therefore be resident with a count of 0.
        EXPECT_EQ(0, refcount(b, 7)) << k;
        // The byte count is compared only while neither new subsound has moved in, since one that
        // has moved rightly keeps its memory. Later rounds then start with it already resident.
        if (!hasSubsound(b, 7) && !hasSubsound(b, 8))
        {
            EXPECT_EQ(before, EventTest::bytesInUse()) << "allocation " << k << " result " << r;
        }
    }
    // Guards the test itself: if the load succeeded almost at once, the failure paths would hardly
    // have been tried.
    EXPECT_GT(failures, 3);
    EXPECT_EQ(2, refcount(b, 5));
    EXPECT_EQ(1, refcount(b, 8));
    // The resident subsounds are 3, 5, 7 and 8. Subsound 5 counts 2 because both events use it.
    EXPECT_EQ(4, residentSubsoundCount(b));
}

TEST_F(SampleBankTest, UnloadKeepsSharedSubsoundsAndDropsTheLastUser)
{
    SoundBank *b = bankWithFile("b", 10);
    EventI *a = proj->addEvent(group, {{b, {3, 5}}});
    EventI *c = proj->addEvent(group, {{b, {5, 7}}});
    ASSERT_EQ(KWAV_OK, b->loadGroupSamples(0, a, nullptr, nullptr, nullptr));
    ASSERT_EQ(KWAV_OK, b->loadGroupSamples(0, c, nullptr, nullptr, nullptr));

    // Unloading does not lower the counts itself, so the caller does that first. After this step 3
    // is at 0 while 5 and 7 are at 1, so only 3 may go.
    b->adjustRefcnt(a, -1);
    EXPECT_EQ(KWAV_OK, b->unloadGroupSamples(a, true));
    EXPECT_NE(nullptr, b->mSound);
    EXPECT_FALSE(hasSubsound(b, 3));
    EXPECT_TRUE(hasSubsound(b, 5));
    EXPECT_TRUE(hasSubsound(b, 7));

    b->adjustRefcnt(c, -1);
    EXPECT_EQ(KWAV_OK, b->unloadGroupSamples(c, true));
    // With the last count gone the bank returns to its unloaded state: both the sound and the
    // table of counts are freed.
    EXPECT_EQ(nullptr, b->mSound);
    EXPECT_EQ(nullptr, b->mSubsoundRefCnt);
}

TEST_F(SampleBankTest, OverReleaseClampsAtZeroAndLogs)
{
    SoundBank *b = bankWithFile("b", 4);
    EventI *a = proj->addEvent(group, {{b, {1, 2}}});
    EventTest::LogCapture log;
    // No table of counts exists before the first load. The call still reports success, changes
    // nothing and only writes a log line.
    EXPECT_EQ(KWAV_OK, b->adjustRefcnt(a, +1));
    EXPECT_TRUE(log.contains("!m_subsoundrefcnt"));
    ASSERT_EQ(KWAV_OK, b->loadGroupSamples(0, a, nullptr, nullptr, nullptr));
    b->adjustRefcnt(a, -1);
    // The first call brought the counts from 1 to 0. This one would make them negative, so they
    // stay at 0 and the event is logged.
    b->adjustRefcnt(a, -1);
    EXPECT_EQ(0, refcount(b, 1));
    EXPECT_TRUE(log.contains("m_subsoundrefcnt < 0 !!!"));
    // An index beyond the bank's table never reaches the counts.
    const uint32_t far[] = {2, 4000000, SOUNDBANK_LIST_END};
    // Index 2 goes from 0 to 5, while 4000000 is skipped because the bank has only 4 subsounds.
    // The call still succeeds, and the end marker is not part of the 2 entries passed.
    EXPECT_EQ(KWAV_OK, b->adjustRefcnt(far, 2, +5));
    EXPECT_EQ(5, refcount(b, 2));
}

TEST_F(SampleBankTest, OutOfRangeIndexIsRefusedByTheLoad)
{
    SoundBank *b = bankWithFile("b", 4);
    EventI *a = proj->addEvent(group, {{b, {1, 9}}});
    // Index 1 is valid and 9 is not, since the bank holds 0 to 3. One bad index refuses the whole
    // load, so not even subsound 1 becomes resident.
    EXPECT_NE(KWAV_OK, b->loadGroupSamples(0, a, nullptr, nullptr, nullptr));
    EXPECT_EQ(nullptr, b->mSound);
}

TEST_F(SampleBankTest, GroupLoadReferencesOnlyPendingEvents)
{
    SoundBank *b = bankWithFile("b", 6);
    EventI *a = proj->addEvent(group, {{b, {0, 1}}});
    EventI *c = proj->addEvent(group, {{b, {1, 2}}});
    // Gathers the subsounds of the group's events into the group's list, which a load by group
    // reads. It has to run after the events are added and before the load.
    proj->buildBankLists();
    a->setSoundBankLoadPending(0, true);
    ASSERT_EQ(KWAV_OK, b->loadGroupSamples(0, nullptr, group, nullptr, nullptr));
    EXPECT_EQ(3, residentSubsoundCount(b)); // the group's list: 0, 1, 2
    EXPECT_EQ(1, refcount(b, 0));
    EXPECT_EQ(1, refcount(b, 1));
    // Subsound 2 was read because it is in the group's list, but only event c uses it and c was
    // not pending. It is therefore resident without a reference.
    EXPECT_EQ(0, refcount(b, 2));
    EXPECT_FALSE(a->isSoundBankLoadPending(0));
    EXPECT_FALSE(c->isSoundBankLoadPending(0));
}

TEST_F(SampleBankTest, LoadErrorsOfTheOwner)
{
    SoundBank *b = bankWithFile("b", 4);
    SoundBank *other = bankWithFile("o", 4);
    EventI *a = proj->addEvent(group, {{other, {0}}});
    // A load needs an owner: with neither an event nor a group there is no list of subsounds to
    // read. An event that does not use this bank is a different error.
    EXPECT_EQ(KWAV_ERR_INCONSISTENT, b->loadGroupSamples(0, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, b->loadGroupSamples(0, a, nullptr, nullptr, nullptr));
    // A stream bank loads nothing here: its streams open per instance.
    SoundBank *s = proj->addBank("s", 0x80, dir->path() + "/");
    EXPECT_EQ(KWAV_OK, s->loadGroupSamples(0, a, nullptr, nullptr, nullptr));
}

TEST_F(SampleBankTest, CompressedBankLoadsAndReportsItsType)
{
    SoundBank *b = bankWithFile("c", 4, 0, 0x200);
    b->mFlags = 0x200;
    EventI *a = proj->addEvent(group, {{b, {2}}});
    ASSERT_EQ(KWAV_OK, b->loadGroupSamples(0, a, nullptr, nullptr, nullptr));
    KWAV_EVENT_SOUNDBANKINFO info;
    ASSERT_EQ(KWAV_OK, b->getInfo(&info));
    EXPECT_EQ(1, info.type);
    EXPECT_EQ(1, info.samplerefcnt);
    EXPECT_GT(info.samplememory, 0u);
}

TEST_F(SampleBankTest, InfoNameTypeAndCounts)
{
    std::string longName(255, 'n');
    SoundBank *b = proj->addBank(longName.c_str(), 0x100, "x/");
    *b->mSuffixes[0].slot() = (uintptr_t) "_suffix";
    KWAV_EVENT_SOUNDBANKINFO info;
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, b->getInfo(nullptr));
    ASSERT_EQ(KWAV_OK, b->getInfo(&info));
    // A name of 255 characters leaves no room for the language suffix, so only the name is
    // reported. The short name further down gets its suffix in full.
    EXPECT_EQ(longName, std::string(info.name));
    EXPECT_EQ(2, info.type);
    EXPECT_EQ(0, info.samplerefcnt);
    EXPECT_EQ(0u, info.samplememory);

    SoundBank *s = proj->addBank("s", 0x80, "x/", nullptr, false, 7);
    *s->mSuffixes[0].slot() = (uintptr_t) "_en";
    ASSERT_EQ(KWAV_OK, s->getInfo(&info));
    EXPECT_STREQ("s_en", info.name);
    EXPECT_EQ(0, info.type);
    EXPECT_EQ(7, info.maxstreams);
}

TEST_F(SampleBankTest, MemoryAccountingCountsNamesSoundAndCounts)
{
    SoundBank *b = bankWithFile("b", 4);
    EventI *a = proj->addEvent(group, {{b, {0, 1}}});
    MemoryTracker before;
    b->getMemoryUsed(&before);
    ASSERT_EQ(KWAV_OK, b->loadGroupSamples(0, a, nullptr, nullptr, nullptr));
    // Passing null starts a new counting pass. Without it the bank would still be marked as
    // counted by the pass before, and the second tracker would miss it.
    b->getMemoryUsed(nullptr);
    MemoryTracker after;
    ASSERT_EQ(KWAV_OK, b->getMemoryUsed(&after));
    // The margin is 512 bytes. The two loaded subsounds hold 256 bytes of samples between them, so
    // the sound objects and the counts must be included to pass it.
    EXPECT_GT(after.getTotal(), before.getTotal() + 4 * 64 * 2);
    // Counted once per pass.
    unsigned int total = after.getTotal();
    b->getMemoryUsed(&after);
    EXPECT_EQ(total, after.getTotal());
}

TEST_F(SampleBankTest, MusicListLoadsAndUnloads)
{
    SoundBank *b = bankWithFile("b", 6);
    const uint32_t list[] = {4, 1};
    // Loads from a plain list without an event or group, and the order of the indices does not
    // matter. Both calls change the counts themselves, so no separate count step is needed before
    // the unload.
    ASSERT_EQ(KWAV_OK, b->loadSubsounds(0, list, 2));
    EXPECT_EQ(1, refcount(b, 4));
    EXPECT_EQ(1, refcount(b, 1));
    EXPECT_EQ(KWAV_OK, b->unloadSubsounds(list, 2));
    EXPECT_EQ(nullptr, b->mSound);
}

TEST_F(SampleBankTest, ReleaseDropsEverythingAndFreesItsMemory)
{
    // The low-level side keeps per-system state from the first sound on.
    SoundBank *warm = bankWithFile("w", 1);
    EventI *w = proj->addEvent(group, {{warm, {0}}});
    ASSERT_EQ(KWAV_OK, warm->loadGroupSamples(0, w, nullptr, nullptr, nullptr));
    warm->adjustRefcnt(w, -1);
    warm->unloadGroupSamples(w, true);
    // Measured only after the first bank has been loaded and unloaded, so that lasting allocations
    // of the sound system do not look like a leak of the second bank.
    long before = EventTest::bytesInUse();
    SoundBank *b = bankWithFile("b", 4);
    EventI *a = proj->addEvent(group, {{b, {0, 3}}});
    ASSERT_EQ(KWAV_OK, b->loadGroupSamples(0, a, nullptr, nullptr, nullptr));
    b->release(nullptr, true);
    // The released bank must also leave the project's list, or the fixture would release it again
    // when it is torn down.
    proj->banks.pop_back();
    EXPECT_EQ(before, EventTest::bytesInUse());
}

} // namespace
