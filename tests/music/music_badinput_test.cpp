// Damaged music sections: each is refused with its code and a log line,
// and the project goes without leaving a byte behind.
#include "music_fixture.h"

using namespace KWAV;
using namespace KweTest;
using EventTest::LogCapture;

namespace
{

class MusicBadInput_ : public MusicTest::MusicFixture
{
};

// One row of the damage table. damage edits the music description before it is written, while
// reshape edits the chunk that came out of the writing, so a row can spoil either the content or
// the encoded bytes. logged is a piece of text searched for in the captured log, not a whole line.
struct Case
{
    const char *what;
    // Called without a check for an empty function, so a row that damages only the chunk passes
    // the do-nothing lambda here. reshape is tested first and may be null.
    std::function<void(MusicDesc &)> damage;
    // The composition chunk itself: cut or resized after writing.
    std::function<void(MusicChunkDesc &)> reshape;
    KWAV_RESULT expected;
    const char *logged;
};

} // namespace

TEST_F(MusicBadInput_, EachDamageGivesItsCodeALogLineAndAFullRelease)
{
    auto none = [](MusicDesc &) {};
    // Most rows leave the written data alone and change one count or size, so that the claim and
    // the bytes disagree. The expected texts carry the reader's own numbers: a bank name of 1100
    // characters is reported as 1101 bytes, and subsound 0xFFFFFFFF as the unsigned decimal
    // 4294967295.
    std::vector<Case> cases = {
        {"composition cut short", none, [](MusicChunkDesc &c) { c.payload.resize(c.payload.size() / 2); },
         KWAV_ERR_BAD_DATA, "does not fit"},
        {"composition larger than the file", none, [](MusicChunkDesc &c) { c.sizeOverride = 0x7FFFFFFF; },
         KWAV_ERR_BAD_DATA, "does not fit"},
        {"composition smaller than its header", none, [](MusicChunkDesc &c) { c.sizeOverride = 4; },
         KWAV_ERR_BAD_DATA, "does not fit"},
        {"segment count past the bytes left", [](MusicDesc &m) { m.countOverride["sgmh"] = 0xFFFF; }, nullptr,
         KWAV_ERR_BAD_DATA, "exceeds the"},
        {"link count past the bytes left", [](MusicDesc &m) { m.countOverride["lnkh"] = 40000; }, nullptr,
         KWAV_ERR_BAD_DATA, "exceeds the"},
        {"theme count past the bytes left", [](MusicDesc &m) { m.countOverride["thmh"] = 2000; }, nullptr,
         KWAV_ERR_BAD_DATA, "exceeds the"},
        {"sample count past the bytes left", [](MusicDesc &m) { m.countOverride["smph"] = 0x40000000; }, nullptr,
         KWAV_ERR_BAD_DATA, "exceeds the"},
        {"one parameter more than written", [](MusicDesc &m) { m.countOverride["prmh"] = 2; }, nullptr,
         KWAV_ERR_INCONSISTENT, "expected chunk \"prmd\""},
        {"link list count one more than written", [](MusicDesc &m) { m.countOverride["lfsh"] = 2; }, nullptr,
         KWAV_ERR_BAD_DATA, "exceeds the"},
        {"play mode 7", [](MusicDesc &m) { m.segments[1].playMode = 7; }, nullptr, KWAV_ERR_BAD_DATA,
         "play mode 7 refused"},
        {"unknown condition kind",
         [](MusicDesc &m) { m.links[0].condition.kind = MusicConditionDesc::Unknown; }, nullptr,
         KWAV_ERR_INCONSISTENT, "unknown condition kind \"cxyz\""},
        {"bank the project does not have", [](MusicDesc &m) { m.segments[0].samples[0].bank = "nowhere"; }, nullptr,
         KWAV_ERR_BAD_ARGUMENT, "the project has no bank \"nowhere\""},
        {"bank name longer than 1024", [](MusicDesc &m) { m.segments[0].samples[0].bank = std::string(1100, 'x'); },
         nullptr, KWAV_ERR_OUT_OF_MEMORY, "bank name of 1101 bytes"},
        {"subsound index no bank holds", [](MusicDesc &m) { m.segments[0].samples[0].subsound = 0xFFFFFFFF; },
         nullptr, KWAV_ERR_BAD_DATA, "subsound index 4294967295"},
        {"cue names running past their block", [](MusicDesc &m) { m.extraInCues = {{"entl", {2, 0, 2, 0, 1, 0, 0, 0, 2, 0, 0, 0, 'a', 'b'}}}; },
         nullptr, KWAV_ERR_BAD_DATA, "does not end inside"},
        {"inner chunk smaller than its header", [](MusicDesc &m) { m.extraInComposition = {{"junk", {}}}; },
         [](MusicChunkDesc &c) {
             // The junk chunk follows "sett" (16 bytes): its size becomes 3.
             c.payload[16] = 3;
         },
         KWAV_ERR_BAD_DATA, "of 3 bytes does not fit"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        // Built anew for each row, so the damage of one row cannot carry over into the next.
        MusicDesc m = minimalMusic();
        c.damage(m);
        ProjectDesc p = MusicTest::musicProject(m, 0x450000);
        // Runs after musicProject has made the chunk, so byte offsets used by a row, such as
        // payload[16], count from the start of the encoded payload.
        if (c.reshape)
            c.reshape(p.music[0]);
        // Read once m and p exist and compared while both are still alive, so a difference after
        // the refused load comes from what the load kept.
        long before = EventTest::bytesInUse();
        LogCapture log;
        // The checks up to the byte count are EXPECTs, so a wrong result code still lets the log
        // and the leftover state be reported for the same row.
        EXPECT_EQ(c.expected, load(p));
        // The failure message shows the last captured line. The test for an empty log comes first
        // because back() on an empty container is undefined.
        EXPECT_TRUE(log.contains(c.logged)) << (log.lines().empty() ? "" : log.lines().back());
        EXPECT_EQ(0u, numProjects());
        // The factory instance, the event system's music project and its loaded flag are checked
        // separately, since any one of them left set would outlive the refused project.
        EXPECT_EQ(nullptr, CoreFactory::getInstance());
        EXPECT_EQ(nullptr, fixture.es->mMusicProject);
        EXPECT_FALSE(fixture.es->mMusicDataLoaded);
        EXPECT_EQ(before, EventTest::bytesInUse());
        // And a sound project loads afterwards.
        EventProject *project = nullptr;
        ASSERT_EQ(KWAV_OK, load(MusicTest::musicProject(minimalMusic(), 0x450000), &project));
        // Releasing here brings the system back to no projects, which the next row's count of 0
        // and its byte baseline rely on.
        ASSERT_EQ(KWAV_OK, project->release());
    }
}

// Works through the ids one at a time, spoiling one chunk per load and expecting the reader to
// name exactly that id as the one it wanted.
TEST_F(MusicBadInput_, AFixedIdOfTheWrongKindIsRefused)
{
    // Every fixed chunk replaced by another id in turn.
    const char *ids[] = {"prmh", "prmd", "scnh", "scnd", "thmh", "thm ", "thmd", "cond", "tlnh", "tlnd", "sgmh",
                         "sgmd", "smps", "smph", "smp ", "lnkh", "lnk ", "lnkd", "lfsh", "lfsd"};
    for (const char *id : ids)
    {
        SCOPED_TRACE(id);
        MusicChunkDesc comp = writeMusic(minimalMusic(), 0x450000);
        // The payload is copied into a string only to use find on it. The damage at the found
        // offset goes into the payload itself.
        std::string bytes(comp.payload.begin(), comp.payload.end());
        // Finds the first occurrence only. The ids with a trailing space are four characters too,
        // so "thm " does not match "thmh" or "thmd".
        size_t at = bytes.find(id);
        ASSERT_NE(std::string::npos, at);
        // Changing the first letter turns "prmh" into "Xrmh". The size field and the data stay as
        // written, so the id is the only thing wrong.
        comp.payload[at] = 'X';
        ProjectDesc p = MusicTest::musicProject(minimalMusic(), 0x450000);
        p.music = {comp};
        long before = EventTest::bytesInUse();
        LogCapture log;
        EXPECT_EQ(KWAV_ERR_INCONSISTENT, load(p));
        // The wanted id in the message shows that the load stopped at the spoiled chunk and not at
        // another one with the same error code.
        EXPECT_TRUE(log.contains(std::string("expected chunk \"") + id));
        EXPECT_EQ(before, EventTest::bytesInUse());
    }
}

TEST_F(MusicBadInput_, EveryShortenedCompositionFailsCleanly)
{
    // Cut the composition at every length, keeping its size field honest.
    MusicDesc m = minimalMusic();
    // The sample file option, with one string and one map entry, is switched on so that the cuts
    // also run through that part of the composition.
    m.sampleFiles = true;
    m.sampleFileStrings = {"a.wav"};
    m.sampleFileMap = {{200, 0, 0}};
    MusicChunkDesc full = writeMusic(m, 0x450000);
    // Starts with an empty payload and stops one byte short of the full one, so the undamaged
    // composition is never loaded here.
    for (size_t length = 0; length < full.payload.size(); length++)
    {
        MusicChunkDesc cut = full;
        cut.payload.resize(length);
        ProjectDesc p = MusicTest::musicProject(m, 0x450000);
        p.music = {cut};
        long before = EventTest::bytesInUse();
        KWAV_RESULT result = load(p);
        // A cut may still load, so the result code is not fixed. What must hold either way is that
        // nothing remains, and a successful load has to be unloaded before that can be checked.
        if (result == KWAV_OK)
        {
            ASSERT_EQ(KWAV_OK, fixture.sys->unload()) << length;
        }
        EXPECT_EQ(before, EventTest::bytesInUse()) << length;
        EXPECT_EQ(0u, numProjects());
    }
}

TEST_F(MusicBadInput_, EveryFailedAllocationOfAMusicLoadLeavesNothingBehind)
{
    MusicDesc m = minimalMusic();
    // Play modes 6 and 4 and samples from two banks replace the plain defaults, so that the
    // allocations these need are among those made to fail.
    m.segments[0].playMode = 6;
    m.segments[0].samples = {{"music", 1}, {"other", 2}};
    m.segments[1].playMode = 4;
    // Written once, before any failure is armed, so the rounds load identical bytes and the
    // writer's own allocations are never the ones that fail.
    std::vector<uint8_t> bytes = writeProject(MusicTest::musicProject(m, 0x450000));
    long before = EventTest::bytesInUse();
    int failures = 0;
    // There is no upper bound: n grows by one each round and the loop ends with the first load
    // that succeeds, when the armed failure lies beyond what the load allocates.
    for (int n = 0;; n++)
    {
        LogCapture log;
        EventTest::failAllocation(n);
        EventProject *loaded = nullptr;
        KWAV_RESULT result = load(bytes, &loaded);
        // Disarmed straight after the load, so that the log search, the release and the checks
        // below cannot run into the failure.
        EventTest::failAllocation(-1);
        if (result == KWAV_OK)
        {
            ASSERT_EQ(KWAV_OK, loaded->release());
            break;
        }
        failures++;
        // A global play mode that cannot be made refuses the sample list.
        if (result == KWAV_ERR_BAD_DATA)
            ASSERT_TRUE(log.contains("refused (43)")) << n;
        else
            ASSERT_EQ(KWAV_ERR_OUT_OF_MEMORY, result) << n;
        // ASSERT rather than EXPECT, because bytes left by one round would make the same
        // comparison fail in the rounds after it.
        ASSERT_EQ(before, EventTest::bytesInUse()) << n;
        ASSERT_EQ(nullptr, CoreFactory::getInstance()) << n;
        ASSERT_FALSE(fixture.es->mMusicDataLoaded) << n;
    }
    // Guards against an empty pass: if no failure ever took effect, the load would succeed at n =
    // 0 and the checks inside the loop would never run.
    EXPECT_GT(failures, 30);
    EXPECT_EQ(before, EventTest::bytesInUse());
}
