// Music sections load into the repositories at every version gate, in both
// containers, and give every byte back when they go.
#include "music_fixture.h"

#include "banks/kwav_soundbank.h"
#include "music/kwav_musicsettings.h"
#include "music/kwav_musicsystemi.h"

using namespace KWAV;
using namespace KweTest;
using EventTest::LogCapture;

namespace
{

// Holds the comparison shared by the loading tests. The description a test writes is also the
// expected result, and the version differences are worked out inside the helper, so one MusicDesc
// serves at every version gate without being edited.
class MusicLoad_ : public MusicTest::MusicFixture
{
protected:
    // Every repository answers what the description holds.
    void expectMatches(const MusicDesc &m, uint32_t version)
    {
        // The ASSERT lines below return from this helper only, not from the test that called it,
        // so a caller goes on after a fatal failure here. The trace puts the version into each
        // message.
        SCOPED_TRACE(testing::Message() << "version 0x" << std::hex << version);
        ASSERT_NE(nullptr, CoreFactory::getInstance());
        for (const MusicNameDesc &c : m.cues)
            EXPECT_TRUE(cues()->hasCue(c.id));
        EXPECT_FALSE(cues()->hasCue(999));
        EntityNameList cueNames = cues()->getNames();
        // The size is asserted before the loop because the loop indexes the returned array by the
        // description's count. Names must come back in the order in which they were written.
        ASSERT_EQ(m.cues.size(), cueNames.count);
        for (size_t i = 0; i < m.cues.size(); i++)
        {
            EXPECT_EQ(m.cues[i].id, cueNames.entries[i].id);
            EXPECT_STREQ(m.cues[i].name.c_str(), cueNames.entries[i].name);
        }
        ASSERT_EQ(m.parameters.size(), parameters()->getCount());
        for (uint32_t id : m.parameters)
        {
            ASSERT_NE(nullptr, parameters()->find(id));
            EXPECT_EQ(0.0f, parameters()->find(id)->getValue());
        }
        EXPECT_EQ(m.parameterNameList.size(), parameters()->getNames().count);
        // A scene answers the first theme listed for a cue, so a description passed to this helper
        // must not give one cue two different themes in the same scene.
        for (const MusicSceneDesc &s : m.scenes)
            for (const auto &p : s.cueThemes)
                EXPECT_EQ(p.second, scenes()->find(s.id)->getThemeForCue(p.first));
        for (const MusicThemeDesc &t : m.themes)
        {
            Theme *theme = themes()->find(t.id);
            ASSERT_NE(nullptr, theme);
            EXPECT_EQ(t.startMode, theme->getStartMode());
            EXPECT_EQ(t.transitionStyle, theme->getTransitionStyle());
            EXPECT_EQ(t.syncStyle, theme->getSyncStyle());
            EXPECT_EQ(t.timeout, theme->getTimeout());
            // Below 0x350000 the description's crossfade length is not expected back: a theme
            // written with 500 must answer 2000 at 0x340000 and 500 at 0x350000.
            EXPECT_EQ(version >= 0x350000 ? t.crossfadeLength : 2000u, theme->getCrossfadeLength());
            // The buffer has one slot more than needed. Capacity goes in as the room and comes out
            // as the count, so with two entries it goes in as 3 and returns as 2. One surplus
            // entry would still fit and then fail the comparison instead of being refused.
            std::vector<uint32_t> entries(t.entries.size() + 1);
            uint32_t capacity = (uint32_t)entries.size();
            ASSERT_EQ(KWAV_OK, theme->getEntries(entries.data(), &capacity));
            entries.resize(capacity);
            EXPECT_EQ(t.entries, entries);
            for (uint32_t stop : t.stops)
            {
                bool isStop = false;
                theme->isStopEntry(stop, &isStop);
                EXPECT_TRUE(isStop);
            }
            // Conditions run parallel to entries by index, so a description needs at least as many
            // conditions as entries. An entry written with kind None must still answer its lookup,
            // with a condition that is not valid.
            for (size_t i = 0; i < t.entries.size(); i++)
            {
                Condition c;
                ASSERT_EQ(KWAV_OK, theme->getEntryCondition(t.entries[i], &c));
                EXPECT_EQ(t.conditions[i].kind != MusicConditionDesc::None, c.isValid());
            }
        }
        for (uint32_t id : m.timelines)
            EXPECT_NE(nullptr, timelines()->find(id));
        ASSERT_EQ(m.segments.size(), segments()->getCount());
        for (const MusicSegmentDesc &s : m.segments)
        {
            CoreSegment *segment = static_cast<CoreSegment *>(segments()->find(s.id));
            ASSERT_NE(nullptr, segment);
            Segment::TimeSignature sig;
            segment->getTimeSignature(&sig);
            EXPECT_EQ(s.upper, sig.upper);
            EXPECT_EQ(s.lower, sig.lower);
            EXPECT_EQ(s.bpm, segment->getBeatsPerMinute());
            EXPECT_EQ(s.length, segment->getLength());
            EXPECT_EQ(s.steps, segment->getStepSequence());
            EXPECT_EQ(s.theme, segment->getThemeId());
            EXPECT_EQ(version >= 0x350000 ? s.timeline : 0u, segment->getTimelineId());
            CoreSampleContainer *container = segment->getCoreContainer();
            // Below 0x330000 a segment has exactly one sample and play mode 0, whatever the
            // description holds. A segment described with three samples is expected to have one at
            // 0x32ffff and three at 0x330000. The description must therefore hold at least one
            // sample per segment when checked at the older versions.
            size_t count = version >= 0x330000 ? s.samples.size() : 1;
            ASSERT_EQ(count, container->getSampleCount());
            EXPECT_EQ(version >= 0x330000 ? s.playMode : 0u, container->getPlayMode()->getType());
            for (size_t i = 0; i < count; i++)
            {
                const CoreMusicSample *sample = container->getSample((uint32_t)i);
                EXPECT_EQ(s.samples[i].subsound, sample->getSubsoundIndex());
                // A sample with an empty bank name has no sound bank at all. The name comparison
                // minds upper and lower case although loading does not, so descriptions checked
                // here must spell a bank exactly as the project does.
                if (s.samples[i].bank.empty())
                    EXPECT_EQ(nullptr, sample->getSoundBank());
                else
                    EXPECT_STREQ(s.samples[i].bank.c_str(), sample->getSoundBank()->mName);
            }
        }
        ASSERT_EQ(m.links.size(), links()->getCount());
        for (const MusicLinkDesc &l : m.links)
        {
            Link *link = links()->find(l.id);
            ASSERT_NE(nullptr, link);
            EXPECT_EQ(l.endSegment, link->getEndSegmentId());
            // From 0x3b0000 only the low three bits of the written transition survive, so 0xFF
            // reads back as 7. Before that version every link is expected to answer 4.
            EXPECT_EQ(version >= 0x3b0000 ? (l.transition & 7) : 4u, link->getTransitionType().bits());
            const Condition *c = link->getCondition();
            EXPECT_EQ(l.condition.kind != MusicConditionDesc::None, c->isValid());
        }
        for (const MusicLinkListDesc &list : m.linkLists)
        {
            // getLinksFrom refuses a buffer smaller than the number of links, so a description
            // with more than 32 links leaving one segment cannot be checked with this helper.
            std::vector<uint32_t> ids(32);
            uint32_t capacity = 32;
            ASSERT_EQ(KWAV_OK, links()->getLinksFrom(list.segment, ids.data(), &capacity));
            ids.resize(capacity);
            EXPECT_EQ(list.links, ids);
        }
    }
};

// Most values sit on the two sides of a format change: 0x2fffff and 0x300000 for the byte order of
// chunk ids, 0x32ffff and 0x330000 for sample lists and play modes, 0x340000 and 0x350000 for
// crossfade length and timeline, 0x3affff and 0x3b0000 for link transitions, 0x400000 and 0x410000
// for the container. A new gate in the readers needs its own pair here.
const uint32_t GATES[] = {0x2f0000, 0x2fffff, 0x300000, 0x32ffff, 0x330000, 0x340000,
                          0x350000, 0x3affff, 0x3b0000, 0x400000, 0x410000, 0x450000};

} // namespace

// Each version is loaded, compared, released and loaded again, with the byte count taken around
// every step. The count after each release must equal the one before the first load, so a single
// allocation left behind at any gate fails the test.
TEST_F(MusicLoad_, TheCompositionLoadsAtEveryGateInBothContainersAndGivesEveryByteBack)
{
    MusicDesc m = minimalMusic();
    m.links[0].transition = 0xFF; // only the low three bits count
    m.themes[0].timeout = 250;
    m.themes[0].startMode = 1;
    m.segments[1].playMode = 3;
    // The legacy container below 0x410000, the chunked one from there.
    for (uint32_t version : GATES)
        {
            SCOPED_TRACE(testing::Message() << "version 0x" << std::hex << version);
            long before = EventTest::bytesInUse();
            EventProject *project = nullptr;
            ProjectDesc desc = MusicTest::musicProject(m, version);
            ASSERT_EQ(KWAV_OK, load(desc, &project));
            // The local variable hides the fixture's method of the same name, so the call needs
            // this-> in front.
            EXPECT_TRUE(this->project(project)->mHasMusicData);
            EXPECT_TRUE(fixture.es->mMusicDataLoaded);
            expectMatches(m, version);
            float level = 0;
            fixture.es->mMusicSystem->getSettings()->getLevel(&level);
            // The level is not set in this test, so the value is the one minimalMusic writes and
            // has to change along with it.
            EXPECT_EQ(0.75f, level);
            long loaded = EventTest::bytesInUse();
            ASSERT_EQ(KWAV_OK, project->release());
            EXPECT_EQ(nullptr, CoreFactory::getInstance());
            EXPECT_FALSE(fixture.es->mMusicDataLoaded);
            EXPECT_EQ(before, EventTest::bytesInUse());
            // Loading again takes exactly as much.
            ASSERT_EQ(KWAV_OK, load(desc, &project));
            EXPECT_EQ(loaded, EventTest::bytesInUse());
            ASSERT_EQ(KWAV_OK, project->release());
            EXPECT_EQ(before, EventTest::bytesInUse());
        }
}

// The chunk id is looked for in the raw bytes: comp is stored as pmoc below 0x300000. Each
// spelling must also be absent from the whole file at the other version, so no name in
// minimalMusic may contain either of them.
TEST_F(MusicLoad_, OldFilesStoreChunkIdsReversed)
{
    for (uint32_t version : {0x2f0000u, 0x300000u})
    {
        std::vector<uint8_t> bytes = writeProject(MusicTest::musicProject(minimalMusic(), version));
        // Building the string from a range keeps the zero bytes of the file, where a C string
        // would end at the first one.
        std::string text(bytes.begin(), bytes.end());
        bool reversed = version < 0x300000;
        EXPECT_EQ(reversed, text.find("pmoc") != std::string::npos);
        EXPECT_EQ(!reversed, text.find("comp") != std::string::npos);
        EXPECT_EQ(reversed, text.find("dmgs") != std::string::npos);
        EXPECT_EQ(KWAV_OK, load(bytes));
        EXPECT_NE(nullptr, segments()->find(200));
        // Only one project may hold music at a time, so the first version has to go before the
        // second is loaded.
        EXPECT_EQ(KWAV_OK, fixture.sys->unload());
    }
}

TEST_F(MusicLoad_, AnEmptyCompositionIsNoMusic)
{
    ProjectDesc p = MusicTest::musicProject(minimalMusic(), 0x450000);
    // The composition chunk is there but has no content. The project must load like any other and
    // be released normally, yet claim no music: no factory is made and no project is recorded as
    // the owner.
    p.music = {{"comp", {}}};
    long before = EventTest::bytesInUse();
    EventProject *project = nullptr;
    ASSERT_EQ(KWAV_OK, load(p, &project));
    EXPECT_FALSE(this->project(project)->mHasMusicData);
    EXPECT_FALSE(fixture.es->mMusicDataLoaded);
    EXPECT_EQ(nullptr, CoreFactory::getInstance());
    EXPECT_EQ(nullptr, fixture.es->mMusicProject);
    ASSERT_EQ(KWAV_OK, project->release());
    EXPECT_EQ(before, EventTest::bytesInUse());
}

TEST_F(MusicLoad_, ChunksTheReadersDoNotKnowArePassedOver)
{
    MusicDesc m = minimalMusic();
    // One unknown chunk has an odd length of five bytes and the other has none, so a reader that
    // miscounts what it skips would lose its place. The full comparison at the end shows that the
    // known chunks were still read.
    RawChunk junk{"junk", {1, 2, 3, 4, 5}};
    m.extraInComposition = {junk, RawChunk{"none", {}}};
    m.extraInCues = {junk};
    m.extraInParameters = {junk};
    m.extraInSegments = {junk};
    ASSERT_EQ(KWAV_OK, load(MusicTest::musicProject(m, 0x450000)));
    expectMatches(m, 0x450000);
}

TEST_F(MusicLoad_, CueNamesDecideWhichCuesExist)
{
    // Without a name list every cue exists; with one only the listed ones
    // (never 0).
    MusicDesc m = minimalMusic();
    m.cueNames = false;
    EventProject *project = nullptr;
    ASSERT_EQ(KWAV_OK, load(MusicTest::musicProject(m, 0x450000), &project));
    EXPECT_TRUE(cues()->hasCue(0));
    EXPECT_TRUE(cues()->hasCue(12345));
    EXPECT_EQ(0u, cues()->getNames().count);
    ASSERT_EQ(KWAV_OK, project->release());

    m = minimalMusic();
    // Ids decide, not names: cues 1 and 5 share a name and both exist. Cue 0 is refused even
    // though it is listed, while without a list it was accepted above.
    m.cues = {{0, "zero"}, {1, "go"}, {5, "go"}};
    ASSERT_EQ(KWAV_OK, load(MusicTest::musicProject(m, 0x450000), &project));
    EXPECT_FALSE(cues()->hasCue(0));
    EXPECT_TRUE(cues()->hasCue(1));
    EXPECT_TRUE(cues()->hasCue(5));
    EXPECT_FALSE(cues()->hasCue(2));
    ASSERT_EQ(KWAV_OK, project->release());
}

// An empty name list has two meanings. Here the ids were read and only the names dropped, so cue 2
// is still unknown, whereas a file without a name list accepts every cue. Code that sees a count
// of 0 must not conclude that all cues exist.
TEST_F(MusicLoad_, WithoutKeptNamesTheListsAreEmptyButTheCuesKnown)
{
    reinit(KWAV_INIT_DONTKEEPNAMES);
    ASSERT_EQ(KWAV_OK, load(MusicTest::musicProject(minimalMusic(), 0x450000)));
    EXPECT_EQ(0u, cues()->getNames().count);
    EXPECT_EQ(0u, parameters()->getNames().count);
    EXPECT_TRUE(cues()->hasCue(1));
    EXPECT_FALSE(cues()->hasCue(2));
    EXPECT_NE(nullptr, parameters()->find(10));
}

// The second project's first segment has id 900 instead of 200, which tells whose music is loaded.
// A refused load must leave the first project as owner with all its data in place.
TEST_F(MusicLoad_, OnlyOneProjectHoldsMusicAtATime)
{
    EventProject *first = nullptr;
    ASSERT_EQ(KWAV_OK, load(MusicTest::musicProject(minimalMusic(), 0x450000, Container::Riff, "a"), &first));
    LogCapture log;
    MusicDesc other = minimalMusic();
    other.segments[0].id = 900;
    ProjectDesc second = MusicTest::musicProject(other, 0x450000, Container::Riff, "b");
    EXPECT_EQ(KWAV_ERR_NOT_ALLOWED, load(second));
    EXPECT_TRUE(log.contains("ERROR: Music data already loaded!"));
    // The first project's music is untouched.
    expectMatches(minimalMusic(), 0x450000);
    EXPECT_EQ(this->project(first), fixture.es->mMusicProject);
    // A project with an empty composition still loads, and empties nothing.
    ProjectDesc empty = MusicTest::musicProject(minimalMusic(), 0x450000, Container::Riff, "c");
    MusicDesc hollow;
    hollow.scenes = {};
    empty.music = {{"comp", musicChunk("cues", {}, 0x450000)}};
    EXPECT_EQ(KWAV_OK, load(empty));
    expectMatches(minimalMusic(), 0x450000);
    // Once the first is released, the second loads.
    ASSERT_EQ(KWAV_OK, first->release());
    // Project c is still loaded at this point but owns no music, so it does not stand in the way.
    ASSERT_EQ(KWAV_OK, load(second));
    EXPECT_NE(nullptr, segments()->find(900));
    EXPECT_EQ(nullptr, segments()->find(200));
}

TEST_F(MusicLoad_, SampleFileNamesAreKeptWhenTheHostMakesTheSounds)
{
    MusicDesc m = minimalMusic();
    m.sampleFiles = true;
    m.sampleFileStrings = {"intro.wav", "loop.wav"};
    // Each map entry is a segment id, a sample index within that segment and an index into the
    // strings. The first entry gives segment 200 string 1, loop.wav, and the second gives segment
    // 201 string 0, intro.wav.
    m.sampleFileMap = {{200, 0, 1}, {201, 0, 0}};
    // Without the flag the chunk is skipped whole, even a bad one.
    MusicDesc bad = m;
    bad.sampleFileMap = {{99, 0, 0}};
    ASSERT_EQ(KWAV_OK, load(MusicTest::musicProject(bad, 0x450000, Container::Riff, "skip")));
    EXPECT_EQ(nullptr, segments()->getSegment(0)->getCoreContainer()->getSample(0)->getFilename());
    ASSERT_EQ(KWAV_OK, fixture.sys->unload());

    reinit(KWAV_INIT_USERSOUNDS);
    ASSERT_EQ(KWAV_OK, load(MusicTest::musicProject(m, 0x450000)));
    EXPECT_STREQ("loop.wav", segments()->getSegment(0)->getCoreContainer()->getSample(0)->getFilename());
    EXPECT_STREQ("intro.wav", segments()->getSegment(1)->getCoreContainer()->getSample(0)->getFilename());
    ASSERT_EQ(KWAV_OK, fixture.sys->unload());

    // Each case breaks one of the three map fields: a segment that does not exist, a sample index
    // beyond the segment's samples, and string 1 where only string 0 exists. The load must fail,
    // log the reason, leave no project behind and return all its memory.
    struct Case
    {
        std::vector<std::string> strings;
        std::vector<MusicSampleFileDesc> map;
        const char *logged;
    } cases[] = {
        {{"a.wav"}, {{99, 0, 0}}, "Error: getSegment bad - id = 99"},
        {{"a.wav"}, {{200, 5, 0}}, "Error: setSampleFilename bad - id = 5"},
        {{"a.wav"}, {{200, 0, 1}}, "string index 1 of 1 strings"},
    };
    for (const Case &c : cases)
    {
        MusicDesc d = m;
        d.sampleFileStrings = c.strings;
        d.sampleFileMap = c.map;
        long before = EventTest::bytesInUse();
        LogCapture log;
        EXPECT_EQ(KWAV_ERR_BAD_DATA, load(MusicTest::musicProject(d, 0x450000))) << c.logged;
        EXPECT_TRUE(log.contains(c.logged)) << c.logged;
        EXPECT_EQ(0u, numProjects());
        EXPECT_EQ(before, EventTest::bytesInUse()) << c.logged;
    }
}

// The lists gather subsounds over all segments, sorted, without duplicates, and with bank names
// matched regardless of case. Music is given 4, 1, 4 and 0 and ends as 0, 1, 4; other is given 2
// and 7. The sample without a bank, subsound 9, appears in neither list.
TEST_F(MusicLoad_, EachBankGetsTheAscendingListOfItsSubsounds)
{
    MusicDesc m = minimalMusic();
    m.segments[0].playMode = 2;
    m.segments[0].samples = {{"music", 4}, {"other", 2}, {"music", 1}, {"", 9}};
    m.segments[1].samples = {{"music", 4}, {"MUSIC", 0}, {"Other", 7}};
    ASSERT_EQ(KWAV_OK, load(MusicTest::musicProject(m, 0x450000)));
    ASSERT_EQ(2u, segments()->getEntryListCount());
    SoundBankEntryList *a = segments()->getEntryList(0), *b = segments()->getEntryList(1);
    EXPECT_STREQ("music", a->getSoundBank()->mName);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 4}), std::vector<uint32_t>(a->getIndices(), a->getIndices() + a->getCount()));
    EXPECT_STREQ("other", b->getSoundBank()->mName);
    EXPECT_EQ((std::vector<uint32_t>{2, 7}), std::vector<uint32_t>(b->getIndices(), b->getIndices() + b->getCount()));
    // Built once.
    EXPECT_EQ(KWAV_OK, segments()->buildSoundBankEntryLists());
    EXPECT_EQ(a, segments()->getEntryList(0));
}

// With no bank to load from there are no entry lists, so loading succeeds at once and the state
// already says that all samples are loaded. A segment without samples answers -1 as its highest
// subsound, which keeps it apart from one that uses subsound 0.
TEST_F(MusicLoad_, SamplesWithoutBanksNeedNoSampleData)
{
    MusicDesc m = minimalMusic();
    m.segments[0].samples = {{"", 3}};
    m.segments[1].samples = {};
    ASSERT_EQ(KWAV_OK, load(MusicTest::musicProject(m, 0x450000)));
    EXPECT_EQ(0u, segments()->getEntryListCount());
    EXPECT_EQ(KWAV_OK, segments()->loadSampleData(KWAV_EVENT_RESOURCE_SAMPLES, 0));
    KWAV_MUSIC_INFO info = {};
    EXPECT_EQ(KWAV_OK, segments()->getSampleDataState(&info));
    EXPECT_EQ(1, info.all_samples_loaded);
    EXPECT_TRUE(segments()->getSegment(1)->getCoreContainer()->hasNoBankSamples());
    EXPECT_EQ(-1, segments()->getSegment(1)->getMaxSubsoundIndex());
}

TEST_F(MusicLoad_, MemoryReportsCountTheMusicWhileItIsLoaded)
{
    unsigned int without = 0, with = 0, after = 0;
    ASSERT_EQ(KWAV_OK, fixture.sys->getMemoryInfo(0, KWAV_EVENT_MEMBITS_MUSICSYSTEM, &without, nullptr));
    EventProject *project = nullptr;
    ASSERT_EQ(KWAV_OK, load(MusicTest::musicProject(largeMusic(50, 5, 200), 0x450000), &project));
    ASSERT_EQ(KWAV_OK, fixture.sys->getMemoryInfo(0, KWAV_EVENT_MEMBITS_MUSICSYSTEM, &with, nullptr));
    // At least the segment array, the link array and the link lists.
    EXPECT_GT(with, without + 50 * sizeof(CoreSegment) + 200 * sizeof(CoreLink) + 200 * 4);
    unsigned int twice = 0;
    ASSERT_EQ(KWAV_OK, fixture.sys->getMemoryInfo(0, KWAV_EVENT_MEMBITS_MUSICSYSTEM, &twice, nullptr));
    // Asking twice must give the same total, so a report may not add to what an earlier one
    // counted. After the release the figure returns to exactly what it was without music.
    EXPECT_EQ(with, twice);
    ASSERT_EQ(KWAV_OK, project->release());
    ASSERT_EQ(KWAV_OK, fixture.sys->getMemoryInfo(0, KWAV_EVENT_MEMBITS_MUSICSYSTEM, &after, nullptr));
    EXPECT_EQ(without, after);
}

TEST_F(MusicLoad_, LinksAndThemesThatFormCyclesLoadAndGo)
{
    // 1 -> 2 -> 3 -> 1, a link to itself, a theme entering where it stops.
    MusicDesc m = minimalMusic();
    // The segment is copied before the list is cleared, so the three new segments keep its sample
    // and timing data and differ only in their ids.
    MusicSegmentDesc s = m.segments[0];
    m.segments.clear();
    m.linkLists.clear();
    m.links.clear();
    for (uint32_t i = 1; i <= 3; i++)
    {
        s.id = i;
        m.segments.push_back(s);
        MusicLinkDesc link;
        link.id = 10 + i;
        // The remainder closes the ring: 1 leads to 2, 2 to 3, and 3 % 3 + 1 gives 1 again.
        link.endSegment = i % 3 + 1;
        m.links.push_back(link);
        // Every segment also lists link 20, which ends at segment 1. From segment 1 that is a link
        // to itself, and one link is shared by three lists, so releasing the music must not free
        // it once per list.
        m.linkLists.push_back({i, {10 + i, 20}});
    }
    MusicLinkDesc self;
    self.id = 20;
    self.endSegment = 1;
    m.links.push_back(self);
    m.themes[0].entries = {1, 2};
    m.themes[0].stops = {1};
    m.themes[0].conditions = {MusicConditionDesc::state(0, 100, 0), MusicConditionDesc()};
    long before = EventTest::bytesInUse();
    EventProject *project = nullptr;
    ASSERT_EQ(KWAV_OK, load(MusicTest::musicProject(m, 0x450000), &project));
    expectMatches(m, 0x450000);
    ASSERT_EQ(KWAV_OK, project->release());
    EXPECT_EQ(before, EventTest::bytesInUse());
}

// The project is not released by the test. The factory is reached through a static function, so it
// would outlast the event system if the system's release did not take it down.
TEST_F(MusicLoad_, TheSystemsReleaseTakesTheMusicWithIt)
{
    ASSERT_EQ(KWAV_OK, load(MusicTest::musicProject(minimalMusic(), 0x450000)));
    ASSERT_NE(nullptr, CoreFactory::getInstance());
    ASSERT_EQ(KWAV_OK, fixture.sys->release());
    fixture.sys = nullptr;
    EXPECT_EQ(nullptr, CoreFactory::getInstance());
}
