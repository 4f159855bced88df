// Sound definitions, property blocks and wave entries read from project
// files at the gates of their fields.
#include "body_fixture.h"

#include "banks/kwav_sounddef.h"
#include "kwav.hpp"

#include <string.h>

using namespace KWAV;
using namespace KweTest;

namespace
{

// Returns the definition at position n in file order, or null if the list is shorter. The list is
// a ring whose head is not a definition, so reaching the head means the end: with one definition,
// n = 1 steps onto the head and gives null.
SoundDef *firstDef(EventProjectI *project, int n = 0)
{
    LinkedListNode *head = project->getSoundDefHead();
    LinkedListNode *node = head->getNext();
    // Stopping at the head keeps a large n from running round the ring and returning an earlier
    // definition.
    for (int i = 0; i < n && node != head; i++)
        node = node->getNext();
    return node == head ? nullptr : static_cast<SoundDef *>(node);
}

// The default weight of 100 is also what a sample entry gets when its file is too old to carry
// one, so tests of the weight pass another number.
WaveEntryDesc wave(uint32_t type, uint32_t weight = 100)
{
    WaveEntryDesc w;
    w.type = type;
    w.weight = weight;
    return w;
}

} // namespace

class SoundDefs : public BodyTest::BodyFixture
{
};

// Here the properties are written inside the definition, not in a shared block. One definition is
// loaded at versions on both sides of the two points where the spawn fields change.
TEST_F(SoundDefs, InlineBlocksLegacyCodesAndSpawnIntensityWindow)
{
    struct Case
    {
        uint32_t version;
        int32_t spawnMin, spawnMax;
        // Spawns per second, turned into a window of half to one and a half times the mean gap.
        // 2.0 gives 1000 / 2 = 500 ms and so 250 to 750; 4.0 gives 250 ms and so 125 to 375.
        float intensity;
        // The expected window after loading. In the last case the file has a minimum of 40 above
        // its maximum of 20, and the minimum is lowered to 20.
        int32_t wantMin, wantMax;
    };
    // The spawn pair before 0x220000 and from 0x260000; an intensity between.
    const Case cases[] = {{0x21ffff, 10, 30, 0, 10, 30},
                          {0x220000, 0, 0, 2.0f, 250, 750},
                          {0x25ffff, 0, 0, 4.0f, 125, 375},
                          {0x260000, 40, 20, 0, 20, 20}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.version);
        ProjectDesc p = legacy(c.version);
        p.name = "s" + std::to_string(c.version);
        SoundDefDesc d;
        d.name = "boom";
        d.inlineProperties.playMode = 7; // sequential, keep position, global
        // All three spawn fields are filled in each time; the file version decides which of them
        // are written and read.
        d.inlineProperties.spawnMin = c.spawnMin;
        d.inlineProperties.spawnMax = c.spawnMax;
        d.inlineProperties.spawnIntensity = c.intensity;
        d.inlineProperties.volume = 0.5f;
        d.entries = {wave(2), wave(1)};
        p.soundDefs = {d};
        EventProjectI *project = loadProject(p);
        ASSERT_NE(nullptr, project);
        SoundDef *def = firstDef(project);
        ASSERT_NE(nullptr, def);
        EXPECT_STREQ("boom", def->getName());
        // The old code 7 is translated on load to the present code 11, so it must not be compared
        // with the number in the file.
        EXPECT_EQ(11u, def->properties->getPlayModeCode());
        EXPECT_EQ(c.wantMin, def->properties->spawnTimeMin);
        EXPECT_EQ(c.wantMax, def->properties->spawnTimeMax);
        EXPECT_EQ(0.5f, def->properties->volume);
        EXPECT_EQ(2u, def->entryCount);
        // The second entry was written as wave type 1. Looking at it also shows that the first
        // entry was read to its exact end.
        EXPECT_EQ((uint32_t)SOUNDDEF_ENTRY_OSCILLATOR, def->entries[1].type);
        EXPECT_EQ(440.0f, def->entries[1].frequency);
        ASSERT_EQ(KWAV_OK, project->release());
    }
}

// Two definitions share one property block and are loaded twice from the same bytes, with
// different fractions of their entries kept.
TEST_F(SoundDefs, SharedBlocksFractionsWeightsAndShuffleOrders)
{
    ProjectDesc p = riff(0x450000);
    PropertyBlockDesc shuffleGlobal;
    shuffleGlobal.playMode = 5;
    shuffleGlobal.pitchRecalc = 2;
    shuffleGlobal.positionMin = 1.0f;
    shuffleGlobal.positionMax = 3.0f;
    shuffleGlobal.startOffsetMin = 10;
    shuffleGlobal.startOffsetMax = 20;
    shuffleGlobal.maxSpawns = 4;
    // The default block comes first, so index 1 differs from what a reader that ignored the index
    // would pick.
    p.propertyBlocks = {PropertyBlockDesc(), shuffleGlobal};
    SoundDefDesc three;
    three.name = "three";
    three.propertyBlock = 1;
    // Different weights let the check on entry 1 show that the kept entries are the first ones, in
    // file order.
    three.entries = {wave(3, 5), wave(2, 6), wave(3, 7)};
    SoundDefDesc four = three;
    four.name = "four";
    four.entries.push_back(wave(2));
    p.soundDefs = {three, four};
    std::vector<uint8_t> bytes = writeProject(p);
    KWAV_EVENT_LOADINFO info = memoryInfo(bytes);
    info.entryfraction = 0.5f;
    EventProject *loaded = nullptr;
    // Loaded through the system directly, because the entry fraction travels in the load info.
    ASSERT_EQ(KWAV_OK, fixture.sys->load((const char *)bytes.data(), &info, &loaded));
    EventProjectI *project = KweTest::LoadFixture::project(loaded);
    SoundDef *a = firstDef(project), *b = firstDef(project, 1);
    EXPECT_STREQ("three", a->getName()); // resolved from the string table
    EXPECT_EQ(a->properties, b->properties); // one shared block
    EXPECT_EQ(2u, a->entryCount);            // 3 x 0.5 + 0.5
    EXPECT_EQ(2u, b->entryCount);            // 4 x 0.5 + 0.5 = 2.5
    EXPECT_EQ(6u, a->entries[1].weight);
    // A global shuffle with more than one entry needs an order kept in the definition, where all
    // its sounds share it.
    ASSERT_NE(nullptr, a->globalShuffleOrder);
    EXPECT_EQ(1u, a->globalShuffleOrder[1]);
    EXPECT_EQ(2u, a->properties->getPitchRecalcMode());
    EXPECT_EQ(1.0f, a->properties->positionMin);
    EXPECT_EQ(20, a->properties->startOffsetMax);
    EXPECT_EQ(4, a->properties->maxSpawns);
    ASSERT_EQ(KWAV_OK, loaded->release());

    // One kept entry of a global shuffle needs no order; a fraction of 0.1
    // of four keeps one.
    info.entryfraction = 0.1f;
    // 4 x 0.1 + 0.5 is 0.9, which would cut down to 0 entries; the loader keeps at least one.
    ASSERT_EQ(KWAV_OK, fixture.sys->load((const char *)bytes.data(), &info, &loaded));
    project = KweTest::LoadFixture::project(loaded);
    EXPECT_EQ(1u, firstDef(project, 1)->entryCount);
    EXPECT_EQ(nullptr, firstDef(project, 1)->globalShuffleOrder);
    ASSERT_EQ(KWAV_OK, loaded->release());
}

// A sample's weight is read only from 0x110000 on. Before that the 30 is not taken and the entry
// gets 100.
TEST_F(SoundDefs, BankSampleWeightGateAndApplicationSounds)
{
    // Entries of application-supplied sounds name no bank to find.
    ASSERT_EQ(KWAV_OK, fixture.sys->release());
    // Cleared at once, so the fixture is not left with pointers to the released system if the next
    // step ends the test.
    fixture.sys = nullptr;
    fixture.es = nullptr;
    ASSERT_EQ(KWAV_OK, EventSystem_Create(&fixture.sys));
    fixture.es = EventSystemI::fromPublic(fixture.sys);
    System *low = nullptr;
    fixture.sys->getSystemObject(&low);
    // The output has to be chosen before init, and this one needs no sound device.
    low->setOutput(KWAV_OUTPUTTYPE_NOSOUND_NRT);
    ASSERT_EQ(KWAV_OK, fixture.init(KWAV_INIT_USERSOUNDS));
    for (uint32_t v : {0x10ffffu, 0x110000u})
    {
        SCOPED_TRACE(v);
        ProjectDesc p = legacy(v);
        p.name = "w" + std::to_string(v);
        SoundDefDesc d;
        WaveEntryDesc sample = wave(0, 30);
        sample.waveName = "kick.wav";
        sample.subsound = 7;
        d.entries = {sample, wave(1, 40)};
        p.soundDefs = {d};
        EventProjectI *project = loadProject(p);
        ASSERT_NE(nullptr, project);
        SoundDef *def = firstDef(project);
        EXPECT_EQ(v >= 0x110000 ? 30u : 100u, def->entries[0].weight);
        EXPECT_EQ(40u, def->entries[1].weight); // other kinds take it from 0xe0000
        EXPECT_STREQ("kick.wav", def->entries[0].waveName);
        EXPECT_EQ(7u, def->entries[0].subsoundIndex);
        // With application-supplied sounds the load succeeds without a bank; the wave name and the
        // subsound index are still kept.
        EXPECT_EQ(nullptr, def->entries[0].bank.get());
        ASSERT_EQ(KWAV_OK, project->release());
    }
}

TEST_F(SoundDefs, BadDefinitionsAnswerBadData)
{
    struct Case
    {
        const char *what;
        ProjectDesc project;
    };
    std::vector<Case> cases;
    {
        ProjectDesc p = riff(0x450000);
        p.propertyBlocks = {PropertyBlockDesc()};
        SoundDefDesc d;
        // The project has one block, so 0 is the only valid index and 1 is the first one past the
        // end.
        d.propertyBlock = 1;
        p.soundDefs = {d};
        cases.push_back({"property block index past the blocks", p});
    }
    {
        ProjectDesc p = legacy(0x400000);
        SoundDefDesc d;
        d.entries = {wave(5)};
        p.soundDefs = {d};
        cases.push_back({"unknown wave type", p});
    }
    {
        ProjectDesc p = legacy(0x400000);
        SoundDefDesc d;
        WaveEntryDesc w = wave(0);
        w.waveName = std::string(300, 'w');
        d.entries = {w};
        p.soundDefs = {d};
        cases.push_back({"wave name over 256 bytes", p});
    }
    for (Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each of these definitions fails after part of the project has been read, and that part
        // has to be given back.
        long before = EventTest::bytesInUse();
        EXPECT_EQ(KWAV_ERR_BAD_DATA, load(c.project));
        EXPECT_EQ(before, EventTest::bytesInUse());
    }
    // An entry count the file cannot hold, and one past the 16-bit play state.
    ProjectDesc p = legacy(0x400000);
    p.soundDefs = {SoundDefDesc()};
    std::vector<uint8_t> bytes = writeProject(p);
    // The definition is the name "sound" then an i32 block index and the count 0.
    for (uint32_t count : {0x7FFFu + 1, 0x7000u})
    {
        std::vector<uint8_t> bad = bytes;
        // The comparison takes 6 bytes, the name and its NUL, and the loop bound leaves room for
        // the 4 bytes written at i + 10.
        for (size_t i = 0; i + 14 < bad.size(); i++)
            if (!memcmp(&bad[i], "sound", 6))
            {
                memcpy(&bad[i + 6 + 4], &count, 4);
                break;
            }
        EXPECT_EQ(KWAV_ERR_BAD_DATA, load(bad)) << count;
    }
}

TEST_F(SoundDefs, SoundDefinitionPoolServesNamesAndEntriesAndGoesBackWhole)
{
    // A pool for the definitions' names and entries; a definition that
    // fails half-way is released into that pool, never into the heap.
    for (uint32_t type : {2u, 5u})
    {
        SCOPED_TRACE(type);
        ProjectDesc p = legacy(0x400000);
        p.soundDefPoolSize = 4096;
        p.propertyBlocks = {PropertyBlockDesc()};
        SoundDefDesc ok;
        ok.name = "first";
        ok.entries = {wave(2), wave(1)};
        SoundDefDesc second;
        second.name = "second";
        // Type 2 makes the definition valid. Type 5 fails on the second entry, when the name and
        // the first entry have already been taken from the pool.
        second.entries = {wave(2), wave(type)};
        p.soundDefs = {ok, second};
        long before = EventTest::bytesInUse();
        EventProject *loaded = nullptr;
        EXPECT_EQ(type == 2 ? KWAV_OK : KWAV_ERR_BAD_DATA, load(p, &loaded));
        // Null in the failing pass, where there is no project to release and the memory check
        // below has to hold all the same.
        if (loaded)
        {
            EXPECT_STREQ("first", firstDef(project(loaded))->getName());
            EXPECT_EQ(KWAV_OK, loaded->release());
        }
        EXPECT_EQ(before, EventTest::bytesInUse());
    }
}
