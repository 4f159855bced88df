// The loaded entities and repositories answer their lookups at their
// limits: capacities, duplicates, first matches, empty repositories.
#include "music_fixture.h"

#include "music/kwav_musicsettings.h"
#include "music/kwav_musicsystemi.h"

using namespace KWAV;
using namespace KweTest;

namespace
{

class MusicEntities_ : public MusicTest::MusicFixture
{
};

} // namespace

TEST_F(MusicEntities_, LookupsAnswerAtTheirLimits)
{
    MusicDesc m = minimalMusic();
    m.parameters = {10, 10, 11};
    m.scenes[0].cueThemes = {{1, 100}, {2, 101}, {1, 102}};
    m.themes[0].entries = {200, 201};
    m.themes[0].stops = {202};
    m.themes[0].conditions = {MusicConditionDesc::always(), MusicConditionDesc()};
    m.volume = 0.25f;
    m.reverb = 0.125f;
    // 33 links leave segment 200.
    m.links.clear();
    MusicLinkListDesc many;
    for (uint32_t i = 0; i < 33; i++)
    {
        MusicLinkDesc link;
        link.id = 1000 + i;
        m.links.push_back(link);
        many.links.push_back(link.id);
    }
    m.linkLists = {many, {201, {1000}}};
    ASSERT_EQ(KWAV_OK, load(MusicTest::musicProject(m, 0x450000)));

    // Two parameters of one id: the first is found.
    EXPECT_EQ(parameters()->getParameter(0), parameters()->find(10));
    EXPECT_EQ(nullptr, parameters()->find(12));
    // A cue listed twice in a scene answers its first theme; an unlisted one 0.
    Scene *scene = scenes()->find(1);
    EXPECT_EQ(100u, scene->getThemeForCue(1));
    EXPECT_EQ(101u, scene->getThemeForCue(2));
    EXPECT_EQ(0u, scene->getThemeForCue(3));
    // Entries: a capacity of the entry count succeeds, one less is refused
    // and leaves the capacity alone.
    Theme *theme = themes()->find(100);
    uint32_t ids[2] = {0, 0}, capacity = 1;
    EXPECT_EQ(KWAV_ERR_INCONSISTENT, theme->getEntries(ids, &capacity));
    EXPECT_EQ(1u, capacity);
    capacity = 2;
    EXPECT_EQ(KWAV_OK, theme->getEntries(ids, &capacity));
    EXPECT_EQ(200u, ids[0]);
    EXPECT_EQ(201u, ids[1]);
    Condition c;
    EXPECT_EQ(KWAV_ERR_INCONSISTENT, theme->getEntryCondition(202, &c)); // a stop, not an entry
    bool stop = false;
    EXPECT_EQ(KWAV_OK, theme->isStopEntry(202, &stop));
    EXPECT_TRUE(stop);
    EXPECT_EQ(KWAV_OK, theme->isStopEntry(200, &stop));
    EXPECT_FALSE(stop);
    // Links leaving a segment: 32 do not fit 33.
    uint32_t links32[33];
    capacity = 32;
    EXPECT_EQ(KWAV_ERR_INCONSISTENT, links()->getLinksFrom(200, links32, &capacity));
    EXPECT_EQ(32u, capacity);
    capacity = 33;
    EXPECT_EQ(KWAV_OK, links()->getLinksFrom(200, links32, &capacity));
    EXPECT_EQ(33u, capacity);
    EXPECT_EQ(1032u, links32[32]);
    capacity = 33;
    EXPECT_EQ(KWAV_ERR_INCONSISTENT, links()->getLinksFrom(999, links32, &capacity));
    // The settings chunk: volume first, then reverb level.
    float level = 0, reverb = 0;
    fixture.es->mMusicSystem->getSettings()->getLevel(&level);
    fixture.es->mMusicSystem->getSettings()->getReverbLevel(&reverb);
    EXPECT_EQ(0.25f, level);
    EXPECT_EQ(0.125f, reverb);
    // The repositories through the factory are the loaded ones.
    EXPECT_EQ(cues(), CueRepository::get());
    EXPECT_EQ(segments(), SegmentRepository::get());
    EXPECT_EQ(links(), LinkRepository::get());
}

TEST_F(MusicEntities_, AReleasedRepositoryComesBackEmpty)
{
    EXPECT_EQ(KWAV_OK, CoreLinkRepository::releaseInstance());
    EXPECT_EQ(KWAV_OK, CoreLinkRepository::releaseInstance());
    CoreLinkRepository *fresh = links();
    ASSERT_NE(nullptr, fresh);
    EXPECT_EQ(nullptr, fresh->find(300));
    uint32_t capacity = 5;
    EXPECT_EQ(KWAV_OK, fresh->getLinksFrom(200, nullptr, &capacity));
    EXPECT_EQ(0u, capacity);
    EXPECT_TRUE(cues()->hasCue(42)); // no names read: every cue
    EXPECT_EQ(nullptr, SegmentRepository::get()); // no factory without music data
    EXPECT_EQ(KWAV_OK, CoreLinkRepository::releaseInstance());
    EXPECT_EQ(KWAV_OK, CoreCueRepository::releaseInstance());
}
