// Bank records of the body at their gates, bank references of wave entries,
// bank lists built from the events of a loaded project, and bank file names.
#include "body_fixture.h"

#include "banks/kwav_groupbanks.h"
#include "banks/kwav_sounddef.h"
#include "banks/kwav_soundbank.h"

using namespace KWAV;
using namespace KweTest;

namespace
{

// Describes a bank with one check value and one suffix for each of two languages. The stream limit
// of 3 differs from the 10 a bank gets when its file has no such field, so the tests can tell the
// two apart.
BankDesc bank(const std::string &name, uint32_t flags = 0x100)
{
    BankDesc b;
    b.name = name;
    b.flags = flags;
    b.maxStreams = 3;
    b.checkValues = {0x1122334455667788ull, 0x99};
    b.suffixes = {"", "_fr"};
    return b;
}

SoundBank *bankAt(EventProjectI *p, uint32_t i)
{
    return projectBankAt(p, i);
}

} // namespace

class BankRecords : public BodyTest::BodyFixture
{
};

TEST_F(BankRecords, FieldsAtTheirGates)
{
    struct Case
    {
        uint32_t version;
        bool riff;
        uint32_t wantStreams;
        uint64_t wantCheck;
    };
    // The first four rows are pairs on either side of a gate. The stream limit is read from
    // 0x140000 on, and 10 is used before. The check value is read from 0x3d0000 on, and is 0
    // before. The last row covers the RIFF form with two languages.
    const Case cases[] = {{0x13ffff, false, 10, 0},
                          {0x140000, false, 3, 0},
                          {0x3cffff, false, 3, 0},
                          {0x3d0000, false, 3, 0x1122334455667788ull},
                          {0x450000, true, 3, 0x1122334455667788ull}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.version);
        ProjectDesc p = c.riff ? riff(c.version) : legacy(c.version);
        p.name = "b" + std::to_string(c.version);
        if (c.riff)
            p.languages = {"en", "fr"};
        p.banks = {bank("drums"), bank("voice", 0x80)};
        // Taken before the load and compared after the release, so every allocation made for the
        // banks must have been returned.
        long before = EventTest::bytesInUse();
        EventProjectI *project = loadProject(p);
        ASSERT_NE(nullptr, project);
        SoundBank *drums = bankAt(project, 0), *voice = bankAt(project, 1);
        ASSERT_NE(nullptr, voice);
        EXPECT_STREQ("drums", drums->mName);
        EXPECT_EQ(0x100u, drums->mFlags);
        EXPECT_EQ((int32_t)c.wantStreams, drums->mMaxStreams);
        EXPECT_EQ(c.wantCheck, drums->mCheckValues[0]);
        EXPECT_TRUE(voice->mFlags & 0x80);
        // The fixup built the file names of every language.
        ASSERT_NE(nullptr, drums->mFileNames[0][0]);
        EXPECT_STREQ("drums.kwb", drums->mFileNames[0][0]);
        if (c.riff)
        {
            EXPECT_EQ(0x99u, drums->mCheckValues[1]);
            EXPECT_STREQ("_fr", (const char *)drums->mSuffixes[1].get());
            // The language suffix goes between the bank name and the extension: "drums" with "_fr"
            // gives "drums_fr.kwb". The first language has an empty suffix and keeps the plain
            // name.
            EXPECT_STREQ("drums_fr.kwb", drums->mFileNames[0][1]);
        }
        ASSERT_EQ(KWAV_OK, project->release());
        EXPECT_EQ(before, EventTest::bytesInUse());
    }
}

TEST_F(BankRecords, LoadInfoKeyIsCopiedIntoEveryBank)
{
    ProjectDesc p = legacy(0x400000);
    p.banks = {bank("a"), bank("b")};
    std::vector<uint8_t> bytes = writeProject(p);
    KWAV_EVENT_LOADINFO info = memoryInfo(bytes);
    char key[] = "secret";
    info.bankkey = key;
    EventProject *loaded = nullptr;
    ASSERT_EQ(KWAV_OK, fixture.sys->load((const char *)bytes.data(), &info, &loaded));
    // The second bank is looked at, so a key given to the first bank alone would not pass.
    SoundBank *b = bankAt(project(loaded), 1);
    ASSERT_NE(nullptr, b->mKey);
    EXPECT_STREQ("secret", b->mKey);
    // A different address shows that the bank has its own copy and does not depend on the caller's
    // buffer.
    EXPECT_NE(key, b->mKey);
    ASSERT_EQ(KWAV_OK, loaded->release());
}

TEST_F(BankRecords, WaveEntriesReferToBanksByNameOrIndex)
{
    // Before 0x410000 by name at once, case ignored; from 0x410000 by index,
    // resolved by the lookup pass.
    ProjectDesc legacyProject = legacy(0x400000);
    legacyProject.banks = {bank("drums"), bank("voice")};
    SoundDefDesc d;
    WaveEntryDesc w;
    w.type = 0;
    // Differs from the bank's name "voice" in case only and still has to resolve to the bank at
    // index 1.
    w.bankName = "VOICE";
    w.subsound = 4;
    d.entries = {w};
    legacyProject.soundDefs = {d};
    legacyProject.propertyBlocks = {PropertyBlockDesc()};
    EventProjectI *project = loadProject(legacyProject);
    ASSERT_NE(nullptr, project);
    SoundDef *def = static_cast<SoundDef *>(project->getSoundDefHead()->getNext());
    EXPECT_EQ(bankAt(project, 1), def->entries[0].bank.get());
    ASSERT_EQ(KWAV_OK, project->release());

    // An unknown bank name makes the whole load fail; the entry is not left without a bank.
    legacyProject.soundDefs[0].entries[0].bankName = "nothing";
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, load(legacyProject));

    ProjectDesc r = riff(0x450000);
    r.banks = {bank("drums"), bank("voice")};
    r.propertyBlocks = {PropertyBlockDesc()};
    // The entry still carries its bank name, but in this version the index decides.
    w.bankIndex = 1;
    d.entries = {w};
    r.soundDefs = {d};
    KWAV_RESULT loadResult = KWAV_OK;
    {
        // The captured log is printed only if the load fails, to show the reason next to the
        // failed checks.
        EventTest::LogCapture log;
        project = loadProject(r, &loadResult);
        if (!project)
            for (auto &l : log.lines())
                printf("%s", l.c_str());
    }
    EXPECT_EQ(KWAV_OK, loadResult);
    ASSERT_NE(nullptr, project);
    def = static_cast<SoundDef *>(project->getSoundDefHead()->getNext());
    EXPECT_EQ(bankAt(project, 1), def->entries[0].bank.get());
    ASSERT_EQ(KWAV_OK, project->release());
    // Two banks have the indices 0 and 1, so 2 is the first one out of range.
    r.soundDefs[0].entries[0].bankIndex = 2; // the bank count
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, load(r));
}

TEST_F(BankRecords, LanguageListAndBankRecordsMustAgree)
{
    ProjectDesc r = riff(0x450000);
    r.languages = {"en", "fr", "de"};
    // The list names three languages while the body states two. The load must refuse this and give
    // back everything allocated up to that point.
    r.bodyLanguageCount = 2;
    r.banks = {bank("drums")};
    long before = EventTest::bytesInUse();
    EXPECT_EQ(KWAV_ERR_BAD_DATA, load(r));
    EXPECT_EQ(before, EventTest::bytesInUse());
    r.bodyLanguageCount = 33;
    EXPECT_EQ(KWAV_ERR_BAD_DATA, load(r));
}

TEST_F(BankRecords, GroupBankListsFromTheEventsOfAFile)
{
    ProjectDesc p = legacy(0x400000);
    p.banks = {bank("a"), bank("b"), bank("c")};
    EventTemplateDesc one("one"), two("two");
    // Each pair holds a bank index and its subsounds. The first event uses bank 2 with 7, 3 and
    // bank 0 with 1; the second uses bank 0 with 1, 9. The group thus lists bank 2 first, and bank
    // 0 with 1, 9, where the repeated 1 is dropped.
    one.body = BodyTest::bankBody({{2, {7, 3}}, {0, {1}}});
    two.body = BodyTest::bankBody({{0, {1, 9}}});
    GroupDesc g("g"), sub("sub");
    // Events are encoded for the same version as the project that contains them.
    g.events = {encodeTemplate(one, 0x400000), encodeTemplate(two, 0x400000)};
    EventTemplateDesc three("three");
    three.body = BodyTest::bankBody({{1, {}}});
    sub.events = {encodeTemplate(three, 0x400000)};
    g.subgroups = {sub};
    p.groups = {g};
    EventProjectI *project = loadProject(p);
    ASSERT_NE(nullptr, project);
    // The local variable hides the fixture's method of the same name, even in its own initializer,
    // so this-> is required.
    EventGroupI *group = this->group(project, "g");
    // The count is 2, not 3: bank 1 is used by the subgroup alone and does not move up into the
    // parent's list.
    ASSERT_EQ(2, group->getNumBanks());
    EXPECT_EQ(bankAt(project, 2), group->getBanks()[0]);
    EXPECT_EQ(bankAt(project, 0), group->getBanks()[1]);
    EXPECT_EQ(7u, group->getSubsoundLists()[0][0]);
    EXPECT_EQ(3u, group->getSubsoundLists()[0][1]);
    EXPECT_EQ(0xFFFFFFFFu, group->getSubsoundLists()[0][2]);
    EXPECT_EQ(1u, group->getSubsoundLists()[1][0]);
    EXPECT_EQ(9u, group->getSubsoundLists()[1][1]);
    EventGroupI *subgroup = this->group(project, "g/sub");
    ASSERT_EQ(1, subgroup->getNumBanks()); // each group keeps its own
    EXPECT_EQ(0xFFFFFFFFu, subgroup->getSubsoundLists()[0][0]);
    ASSERT_EQ(KWAV_OK, project->release());
}
