// The category tree: mixing, pause counts, lookups, the file record merged
// under "master", channel groups and the playback limit.
#include "body_records.h"
#include "event_test_support.h"
#include "project/kwav_eventcategoryi.h"
#include "event/kwav_eventi.h"
#include "system/kwav_eventsystemi.h"
#include "kwav.hpp"

#include <gtest/gtest.h>

#include <math.h>

using namespace KWAV;
using BodyTest::Bytes;
using BodyTest::RecordFile;

namespace
{

// An initialised event system for one test, with helpers that build categories and find them by
// path. The built-in music category is already below master, so child counts there start at 1.
struct Tree : EventTest::SystemFixture
{
    // EXPECT is used because a fatal ASSERT returns from the function, which a constructor does
    // not allow; child() has the same limit since it returns a value.
    Tree() { EXPECT_EQ(KWAV_OK, init()); }
    EventCategoryI *master() { return es->mMasterCategory; }
    EventCategoryI *child(EventCategoryI *parent, const char *name)
    {
        EventCategoryI *c = nullptr;
        EXPECT_EQ(KWAV_OK, EventCategoryI::create("test", 1, &c));
        // The name must be set before addCategory, which compares it with the siblings to refuse
        // duplicates.
        c->setName(name);
        EXPECT_EQ(KWAV_OK, parent->addCategory(c));
        EXPECT_EQ(KWAV_OK, c->createChannelGroups(parent));
        return c;
    }
    EventCategoryI *find(const char *path)
    {
        EventCategory *c = nullptr;
        // Paths start below master and separate levels with a slash. Any error code becomes null,
        // so tests that care about the code call getCategory themselves.
        return master()->getCategory(path, &c) == KWAV_OK ? EventCategoryI::fromPublic(c) : nullptr;
    }
};

// A category record: name, volume, pitch, [max playbacks, code], children.
Bytes category(const char *name, float volume, float pitch, uint32_t max, uint32_t code,
               std::initializer_list<Bytes> children, bool gated = true)
{
    // Children are appended whole after their count, so the record nests depth first. With gated
    // false the limit and code are left out at this level only; each child must be built with the
    // same setting.
    Bytes b;
    b.name(name).f32(volume).f32(pitch);
    if (gated)
        b.u32(max).u32(code);
    b.u32((uint32_t)children.size());
    for (const Bytes &c : children)
        b.append(c);
    return b;
}

// Passed to load by a cast to KWAV_EVENT_LOADINFO, so the order and widths of the fields must
// match that type. The size of 32 is this layout with 8-byte pointers: 4 + 4 + 8 + 4 * 4.
struct LoadInfo
{
    int size = 32;
    int reserved = 0;
    const char *key = nullptr;
    float fraction = 0;
    unsigned int memory = 0;
    unsigned int applyMixing = 0;
    unsigned int pool = 0;
};

KWAV_RESULT loadMaster(Tree &t, const Bytes &b, unsigned int version, const LoadInfo *info = nullptr)
{
    // The record file lives only for this call and works on its own copy of the bytes.
    RecordFile f(b);
    return t.master()->load(&f.file, version, (const KWAV_EVENT_LOADINFO *)info, nullptr, nullptr);
}

} // namespace

TEST(EventCategory, VolumePitchMuteAndTheChannelGroup)
{
    Tree t;
    EventCategoryI *sfx = t.child(t.master(), "sfx");
    ChannelGroup *group = nullptr;
    ASSERT_EQ(KWAV_OK, sfx->getChannelGroup(&group));
    ASSERT_NE(nullptr, group);
    // Volumes are held to the range 0 to 1. NaN is listed because it compares false with both
    // bounds and could slip through a plain clamp; it must be stored as 0.
    struct { float in, stored; } volumes[] = { { 1.5f, 1.0f }, { -0.2f, 0.0f }, { NAN, 0.0f }, { 0.5f, 0.5f } };
    for (auto &v : volumes)
    {
        ASSERT_EQ(KWAV_OK, sfx->setVolume(v.in));
        // Neither start value is a valid volume, so a getter that writes nothing is noticed.
        float out = -1, low = -1;
        sfx->getVolume(&out);
        group->getVolume(&low);
        EXPECT_EQ(v.stored, out);
        EXPECT_FLOAT_EQ(v.stored, low);
    }
    // The last row of the table left the volume at 0.5, so the channel group ends at 0.5 * 0.5 =
    // 0.25.
    ASSERT_EQ(KWAV_OK, sfx->setVolumeFactor(0.5f));
    float low = 0;
    group->getVolume(&low);
    EXPECT_FLOAT_EQ(0.25f, low); // volume times factor

    // One octave seen in three units: 12 semitones, a raw value of 0.25 (raw 1.0 is four octaves,
    // or 48 semitones) and a frequency ratio of 2 on the channel group.
    ASSERT_EQ(KWAV_OK, sfx->setPitch(12, KWAV_EVENT_PITCHUNITS_SEMITONES));
    float raw = 0, semis = 0, pitch = 0;
    sfx->getPitch(&raw, KWAV_EVENT_PITCHUNITS_RAW);
    sfx->getPitch(&semis, KWAV_EVENT_PITCHUNITS_SEMITONES);
    group->getPitch(&pitch);
    EXPECT_FLOAT_EQ(0.25f, raw);
    EXPECT_FLOAT_EQ(12.0f, semis);
    EXPECT_FLOAT_EQ(2.0f, pitch);

    // Mute is not passed down; a child takes it only when it is added.
    ASSERT_EQ(KWAV_OK, sfx->setMute(true));
    EventCategoryI *late = t.child(sfx, "late");
    bool mute = false;
    late->getMute(&mute);
    EXPECT_TRUE(mute);
    // The child holds its own copy of the flag, so unmuting the parent does not reach it either.
    sfx->setMute(false);
    late->getMute(&mute);
    EXPECT_TRUE(mute);
}

TEST(EventCategory, PauseCountsAcrossTheTree)
{
    Tree t;
    EventCategoryI *parent = t.child(t.master(), "parent");
    EventCategoryI *kid = t.child(parent, "kid");
    // A pause on the parent raises the count of both categories, a pause on the child only its
    // own: parent 1, child 1 + 1 = 2. The parent's resume takes one back from each, and the child
    // stays paused by its own request.
    parent->setPaused(true);
    kid->setPaused(true);
    EXPECT_EQ(2u, kid->getPauseCount());
    EXPECT_EQ(1u, parent->getPauseCount());
    parent->setPaused(false);
    EXPECT_EQ(1u, kid->getPauseCount());
    bool paused = false;
    kid->getPaused(&paused);
    EXPECT_TRUE(paused);
    kid->setPaused(false);
    kid->setPaused(false); // a resume at 0 stays at 0
    EXPECT_EQ(0u, kid->getPauseCount());
}

TEST(EventCategory, LookupsAndTheirCodes)
{
    Tree t;
    EventCategoryI *weapons = t.child(t.master(), "weapons");
    EventCategoryI *guns = t.child(weapons, "Guns");
    EventCategoryI *dup = nullptr;
    EventCategoryI::create("test", 1, &dup);
    dup->setName("GUNS");
    EXPECT_EQ(KWAV_ERR_DUPLICATE_NAME, weapons->addCategory(dup));
    // A refused category was not taken into the tree, so the test still owns it and releases it.
    dup->release();
    EXPECT_EQ(guns, t.find("WEAPONS/guns"));
    EventCategory *out = nullptr;
    // Names ignore case but must match whole: "gun" is only the start of "Guns", and "weaponsx"
    // runs on past "weapons".
    EXPECT_EQ(KWAV_ERR_NO_SUCH_ITEM, t.master()->getCategory("weapons/gun", &out));
    EXPECT_EQ(KWAV_ERR_NO_SUCH_ITEM, t.master()->getCategory("weaponsx", &out));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, guns->getCategory("x", &out)); // no children
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, guns->getCategoryByIndex(0, &out));
    // The parent has one child, so index 1 is just past the end. A category with children answers
    // a missing item differently from one without any.
    EXPECT_EQ(KWAV_ERR_NO_SUCH_ITEM, weapons->getCategoryByIndex(1, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(KWAV_OK, weapons->getCategoryByIndex(0, &out));
    EXPECT_EQ(guns->toPublic(), out);
    int index = -1, count = -1;
    char *name = nullptr;
    guns->getInfo(&index, &name);
    EXPECT_EQ(0, index);
    EXPECT_STREQ("Guns", name);
    t.master()->getNumCategories(&count);
    EXPECT_EQ(2, count); // music and weapons
    EXPECT_EQ(KWAV_OK, guns->getParentCategory(&out));
    EXPECT_EQ(weapons->toPublic(), out);
    Event *event = nullptr;
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, guns->getEventByIndex(0, 0, &event));
}

TEST(EventCategory, RecordMergesIntoMasterAndMusic)
{
    Tree t;
    EventCategoryI *music = t.es->mMusicCategory;
    Bytes file = category("master", 0.3f, 0.1f, 0, 0,
                          { category("music", 0.5f, 0.25f, 0, 0, { category("stingers", 1, 0, 0, 0, {}) }),
                            category("weapons", 0.7f, 0, 4, 1, {}) });
    ASSERT_EQ(KWAV_OK, loadMaster(t, file, 0x290000));
    // No apply-mixing flag: master and the existing music keep their mix.
    float v = 0;
    t.master()->getVolume(&v);
    EXPECT_EQ(1.0f, v);
    music->getVolume(&v);
    EXPECT_EQ(1.0f, v);
    // The file creates this category, so it takes the recorded volume, limit and code even without
    // the flag. Only categories that existed before the load keep their mix.
    EventCategoryI *weapons = t.find("weapons");
    ASSERT_NE(nullptr, weapons);
    weapons->getVolume(&v);
    EXPECT_FLOAT_EQ(0.7f, v);
    EXPECT_EQ(4u, weapons->getMaxPlaybacks());
    EXPECT_EQ(1u, weapons->getBehaviour());
    // Its channel group hangs under the master's.
    ChannelGroup *parent = nullptr;
    ASSERT_NE(nullptr, weapons->getChannelGroupInternal());
    weapons->getChannelGroupInternal()->getParentGroup(&parent);
    EXPECT_EQ(t.master()->getChannelGroupInternal(), parent);
    // The music child merged into the built-in one, and its own child hangs
    // under the system's music channel group.
    EventCategoryI *stingers = t.find("music/stingers");
    ASSERT_NE(nullptr, stingers);
    EXPECT_EQ(music, stingers->getParent());
    stingers->getChannelGroupInternal()->getParentGroup(&parent);
    EXPECT_EQ(t.es->mMusicChannelGroup, parent);

    // With the flag the file's mix applies to the existing categories.
    LoadInfo info;
    info.applyMixing = 1;
    ASSERT_EQ(KWAV_OK, loadMaster(t, category("master", 0.3f, 0, 0, 0, { category("music", 0.5f, 0.25f, 0, 0, {}) }),
                                  0x290000, &info));
    t.master()->getVolume(&v);
    EXPECT_FLOAT_EQ(0.3f, v);
    music->getVolume(&v);
    EXPECT_FLOAT_EQ(0.5f, v);
    int count = 0;
    // Still music and weapons: music was merged rather than added again, and weapons stays
    // although the second record does not name it.
    t.master()->getNumCategories(&count);
    EXPECT_EQ(2, count);
}

TEST(EventCategory, MasterBehaviourCodesReplaceAcrossProjects)
{
    Tree t;
    // All loads go into the same tree, so each check also shows what is left of the code before
    // it.
    ASSERT_EQ(KWAV_OK, loadMaster(t, category("master", 1, 0, 3, 1, {}), 0x290000));
    EXPECT_EQ(1u, t.master()->getBehaviour());
    ASSERT_EQ(KWAV_OK, loadMaster(t, category("master", 1, 0, 3, 2, {}), 0x290000));
    EXPECT_EQ(2u, t.master()->getBehaviour()); // not 1 | 2 = refuse
    ASSERT_EQ(KWAV_OK, loadMaster(t, category("master", 1, 0, 3, 4, {}), 0x290000));
    EXPECT_EQ(4u, t.master()->getBehaviour());
    ASSERT_EQ(KWAV_OK, loadMaster(t, category("master", 1, 0, 3, 9, {}), 0x290000));
    EXPECT_EQ(4u, t.master()->getBehaviour()); // unknown codes change nothing
}

TEST(EventCategory, VersionGateOfThePlaybackLimit)
{
    Tree t;
    // Before 0x290000 the record has no limit fields: the same bytes read
    // at both versions land differently.
    Bytes old = category("master", 1, 0, 0, 0, { category("a", 0.5f, 0, 0, 0, {}, false) }, false);
    // 0x28ffff is the last version below the gate.
    ASSERT_EQ(KWAV_OK, loadMaster(t, old, 0x28ffff));
    ASSERT_NE(nullptr, t.find("a"));
    EXPECT_EQ(0u, t.find("a")->getMaxPlaybacks());
    // Read with the gate, the child count 1 becomes the limit and the name length 2 becomes the
    // code. The next u32 takes "a", its NUL and two zero bytes of 0.5f, which is 0x61, or 97
    // children with only 10 bytes left.
    EXPECT_NE(KWAV_OK, loadMaster(t, old, 0x290000));
}

TEST(EventCategory, BadRecordsAnswerBadDataAndKeepTheTree)
{
    Tree t;
    // The record is well formed with 81 levels below master, so only its depth can be the reason
    // to reject it.
    Bytes deep = category("leaf", 1, 0, 0, 0, {});
    for (int i = 0; i < 80; i++)
        deep = category("n", 1, 0, 0, 0, { deep });
    struct Case
    {
        const char *what;
        Bytes bytes;
    };
    // The first entry only holds a place: name() always writes the NUL, so its bytes are put
    // together by hand below. The others claim more children or name bytes than the file holds, or
    // a name of length 0, which has no room even for the NUL.
    Case cases[] = {
        { "child name without NUL", category("master", 1, 0, 0, 0, {}).append(Bytes()) },
        { "deep nesting", category("master", 1, 0, 0, 0, { deep }) },
        { "count past the end", Bytes().name("master").f32(1).f32(0).u32(0).u32(0).u32(1000000) },
        { "huge name", Bytes().name("master").f32(1).f32(0).u32(0).u32(0).u32(1).u32(0x7FFFFFFF) },
        { "zero name", Bytes().name("master").f32(1).f32(0).u32(0).u32(0).u32(1).u32(0).f32(1) },
    };
    // A child whose name lacks its NUL.
    cases[0].bytes = Bytes().name("master").f32(1).f32(0).u32(0).u32(0).u32(1).u32(3).raw("abc", 3).f32(1).f32(0)
                         .u32(0).u32(0).u32(0);
    // The cases share one tree, so whatever a failed load left behind would show in the count
    // after the loop.
    for (Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(KWAV_ERR_BAD_DATA, loadMaster(t, c.bytes, 0x290000));
    }
    int count = 0;
    t.master()->getNumCategories(&count);
    EXPECT_EQ(1, count); // music only
    // A duplicate sibling in a file is 88.
    EXPECT_EQ(KWAV_ERR_DUPLICATE_NAME,
              loadMaster(t, category("master", 1, 0, 0, 0, { category("w", 1, 0, 0, 0, { category("x", 1, 0, 0, 0, {}),
                                                                                         category("X", 1, 0, 0, 0, {}) }) }),
                         0x290000));
}

TEST(EventCategoryMusic, AMusicCategoryElsewhereSharesTheSystemsMusicGroup)
{
    Tree t;
    // "music" below another category gets no group of its own while the
    // system's music group exists; its children hang under that group.
    Bytes file = category("master", 1, 0, 0, 0,
                          { category("ambience", 1, 0, 0, 0, { category("music", 1, 0, 0, 0, { category("pads", 1, 0, 0, 0, {}) }) }) });
    ASSERT_EQ(KWAV_OK, loadMaster(t, file, 0x290000));
    // Lookups still find this category by name; only its channel group is absent, so code that
    // uses the group must expect null here.
    EventCategoryI *inner = t.find("ambience/music");
    ASSERT_NE(nullptr, inner);
    EXPECT_EQ(nullptr, inner->getChannelGroupInternal());
    EventCategoryI *pads = t.find("ambience/music/pads");
    ChannelGroup *parent = nullptr;
    pads->getChannelGroupInternal()->getParentGroup(&parent);
    EXPECT_EQ(t.es->mMusicChannelGroup, parent);
    // The name is matched exactly: "Music" is an ordinary category.
    ASSERT_EQ(KWAV_OK, loadMaster(t, category("master", 1, 0, 0, 0, { category("Muzak", 1, 0, 0, 0, { category("Music", 1, 0, 0, 0, {}) }) }),
                                  0x290000));
    // The lookup ignores case and finds "Music", while the test for the special name does not, so
    // this one has a group.
    EXPECT_NE(nullptr, t.find("muzak/music")->getChannelGroupInternal());
}
