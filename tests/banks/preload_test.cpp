// Banks the host opened itself and registered by file name: their checks,
// the lookup by name and stream-instance number, banks that take the host's
// sound before the disk, and withdrawing a bank that events use.
#include "bank_test_support.h"
#include "system/kwav_eventsystemi.h"
#include "system/kwav_memorykwb.h"

#include "api/kwavlo_sound.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace KWAV;
using namespace BankTest;

namespace
{

// Fixture for banks the host opens itself. It links the test project into the event system's own
// project list, so calls made on the system can reach the project's banks and not only calls made
// on the bank objects.
class PreloadTest : public BankFixture
{
protected:
    void SetUp() override
    {
        BankFixture::SetUp();
        system.sys->getSystemObject(&low);
        group = proj->addGroup("g");
        proj->project.addBefore(&system.es->mProjects);
    }
    void TearDown() override
    {
        // The order matters: the table entries point at templates of the test project, so they are
        // dropped first. Then the host's sounds are released, while the base fixture has not yet
        // taken down the system they were created on.
        system.es->mEventTableCount = 0;
        for (Sound *s : hostSounds)
            s->release();
        hostSounds.clear();
        BankFixture::TearDown();
    }
    // Opens a file the way a host application would. The fixture keeps ownership: TearDown
    // releases each sound that opened, so a test must not release the result itself. A failed open
    // is reported but does not stop the test, and the caller then gets null.
    Sound *hostBank(const std::string &path, KWAV_MODE mode = KWAV_CREATESAMPLE)
    {
        Sound *s = nullptr;
        EXPECT_EQ(KWAV_OK, low->createSound(path.c_str(), mode, nullptr, &s)) << path;
        if (s)
            hostSounds.push_back(s);
        return s;
    }
    // Makes the template reachable by the event system's table.
    void publish(EventI *templ)
    {
        // The old count is the slot and the count grows with the same step, so a count of 0 puts
        // the template in slot 0 and leaves 1.
        uint32_t id = system.es->mEventTableCount++;
        system.es->mEventTable[id] = templ;
    }
    System *low = nullptr;
    EventGroupI *group = nullptr;
    std::vector<Sound *> hostSounds;
};

TEST(PreloadBeforeInit, RefusedWith31)
{
    EventTest::SystemFixture system;
    int dummy = 0;
    // The address of a plain int stands in for a sound. It only has to be non-null, because the
    // call must fail on the missing init before it looks at the sound at all.
    EXPECT_EQ(KWAV_ERR_NOT_INITIALISED, system.sys->preloadKWB("a.kwb", 0, reinterpret_cast<Sound *>(&dummy), false));
    EXPECT_EQ(KWAV_ERR_NOT_INITIALISED, system.sys->unloadKWB("a.kwb", 0));
    EXPECT_EQ(KWAV_ERR_NOT_INITIALISED, system.es->findPreloadedKWB("a.kwb", 0, nullptr));
}

TEST(PreloadMemory, RecordsAndTheirSoundsAreInTheSystemsReport)
{
    EventTest::SystemFixture system;
    ASSERT_EQ(KWAV_OK, system.init());
    TempDir dir;
    writeBank(dir.file("b.kwb"), 3, 2000);
    System *low = nullptr;
    system.sys->getSystemObject(&low);
    Sound *host = nullptr;
    ASSERT_EQ(KWAV_OK, low->createSound(dir.file("b.kwb").c_str(), KWAV_CREATESAMPLE, nullptr, &host));
    unsigned int before = 0, after = 0;
    ASSERT_EQ(KWAV_OK, system.sys->getMemoryInfo(0, KWAV_EVENT_MEMBITS_ALL, &before, nullptr));
    // The host's sound exists before the first reading, so the difference between the two readings
    // comes from the registration alone and not from opening the file.
    ASSERT_EQ(KWAV_OK, system.sys->preloadKWB("b.kwb", 0, host, false));
    ASSERT_EQ(KWAV_OK, system.sys->getMemoryInfo(0, KWAV_EVENT_MEMBITS_ALL, &after, nullptr));
    // The lower bound is one record plus the sample data: 3 subsounds of 2000 samples at 2 bytes
    // each make 12000 bytes. It is a minimum because the sound objects add their own bytes on top.
    EXPECT_GE(after - before, unsigned(sizeof(MemoryKWB)) + 3 * 2000 * 2);
    // The record is withdrawn before the sound is released, so the system never holds a record
    // that points to a released sound.
    ASSERT_EQ(KWAV_OK, system.sys->unloadKWB("b.kwb", 0));
    host->release();
}

TEST_F(PreloadTest, ChecksOfTheRegistration)
{
    writeBank(dir->file("b.kwb"), 3);
    Sound *sample = hostBank(dir->file("b.kwb"));
    ASSERT_NE(nullptr, sample);
    // Each of these calls spoils one argument and leaves the others valid, so a refusal can be put
    // down to that argument. They share one error code, and the empty list checked afterwards
    // shows that a refused call leaves no record behind.
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, system.sys->preloadKWB("b.kwb", -1, sample, false));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, system.sys->preloadKWB("b.kwb", 0, nullptr, false));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, system.sys->preloadKWB(nullptr, 0, sample, false));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, system.sys->preloadKWB("b.kwb", 1, sample, false)); // not a stream
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, system.sys->preloadKWB(std::string(300, 'x').c_str(), 0, sample, false));
    EXPECT_TRUE(system.es->mPreloadedBanks.isEmpty());

    KWAV_CREATESOUNDEXINFO ex = {};
    ex.cbsize = sizeof(ex);
    ex.numchannels = 1;
    ex.defaultfrequency = 48000;
    ex.format = KWAV_SOUND_FORMAT_PCM16;
    ex.length = 2000;
    Sound *user = nullptr;
    ASSERT_EQ(KWAV_OK, low->createSound(nullptr, KWAV_OPENUSER, &ex, &user));
    hostSounds.push_back(user);
    // A sound the host fills itself is a valid sound object but was not read from a bank file, so
    // it gets a different error from the bad arguments above.
    EXPECT_EQ(KWAV_ERR_UNKNOWN_FORMAT, system.sys->preloadKWB("u.kwb", 0, user, false));

    ASSERT_EQ(KWAV_OK, system.sys->preloadKWB("b.kwb", 0, sample, false));
    // Registration marks the host's sound and withdrawal takes the mark off again. The record is
    // gone after the first withdrawal, so a repeat of the call finds nothing.
    EXPECT_TRUE(SoundI::fromPublic(sample)->getFlags() & KWAV_SOUNDFLAG_PRELOADED);
    EXPECT_EQ(KWAV_OK, system.sys->unloadKWB("B.KWB", 0)); // letter case does not matter
    EXPECT_FALSE(SoundI::fromPublic(sample)->getFlags() & KWAV_SOUNDFLAG_PRELOADED);
    EXPECT_EQ(KWAV_ERR_NOT_FOUND, system.sys->unloadKWB("b.kwb", 0));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, system.sys->unloadKWB("b.kwb", -1));
}

TEST_F(PreloadTest, LookupByNameNumberAndMediaPath)
{
    writeBank(dir->file("b.kwb"), 3);
    writeBank(dir->file("s.kwb"), 3, 4800, 0, 0x80);
    Sound *first = hostBank(dir->file("b.kwb"));
    Sound *second = hostBank(dir->file("b.kwb"));
    Sound *stream = hostBank(dir->file("s.kwb"), KWAV_CREATESTREAM);
    // Two different sounds share one name and number, so the lookups below can show which record
    // wins. The name has no suffix and no folder, which matters once a media path is set.
    ASSERT_EQ(KWAV_OK, system.sys->preloadKWB("bank", 0, first, false));
    ASSERT_EQ(KWAV_OK, system.sys->preloadKWB("bank", 0, second, false)); // not refused: two records
    ASSERT_EQ(KWAV_OK, system.sys->preloadKWB("two.kwb", 1, stream, false));
    Sound *found = nullptr;
    EXPECT_EQ(KWAV_OK, system.es->findPreloadedKWB("BANK", 0, &found));
    EXPECT_EQ(first, found);
    // The number is part of the key: both records called bank were registered with 0, so asking
    // for 1 finds neither.
    EXPECT_EQ(KWAV_ERR_NOT_FOUND, system.es->findPreloadedKWB("bank", 1, &found));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, system.es->findPreloadedKWB(nullptr, 0, &found));
    ASSERT_EQ(KWAV_OK, system.sys->setMediaPath("media/"));
    // With a media path set, a record also answers to path plus name plus suffix: bank is found as
    // media/bank.kwb, again ignoring letter case.
    EXPECT_EQ(KWAV_OK, system.es->findPreloadedKWB("Media/bank.kwb", 0, &found));
    EXPECT_EQ(KWAV_OK, system.es->findPreloadedKWB("media/two.kwb", 1, &found)); // no second suffix
    EXPECT_EQ(stream, found);
    // The name with the folder but without the suffix is neither the registered name nor the full
    // file name, so it does not match.
    EXPECT_EQ(KWAV_ERR_NOT_FOUND, system.es->findPreloadedKWB("media/bank", 0, &found));
    // Withdrawing takes the first record; the second one answers next.
    ASSERT_EQ(KWAV_OK, system.sys->unloadKWB("bank", 0));
    EXPECT_EQ(KWAV_OK, system.es->findPreloadedKWB("bank", 0, &found));
    EXPECT_EQ(second, found);
}

TEST_F(PreloadTest, BankTakesThePreloadedSoundBeforeTheDisk)
{
    writeBank(dir->file("b.kwb"), 4, 64, 0x5151);
    Sound *host = hostBank(dir->file("b.kwb"));
    std::remove(dir->file("b.kwb").c_str()); // nothing on disk any more
    SoundBank *b = proj->addBank("b", 0x100, dir->path() + "/nowhere/", (dir->path() + "/").c_str(), false);
    EventI *e = proj->addEvent(group, {{b, {1, 2}}});
    std::string upper = dir->file("B.KWB"); // the variant-1 name, in other letters
    ASSERT_EQ(KWAV_OK, system.sys->preloadKWB(upper.c_str(), 0, host, false));
    b->mCheckValues[0] = 0x5151;
    // Forbidding disk access proves where the sound came from: a load that had to open a file
    // would be refused in this mode. The registered name matches only the bank's second file name,
    // so both variants are tried against the records.
    ASSERT_EQ(KWAV_OK, b->loadGroupSamples(KWAV_EVENT_MODE_NO_DISK_ACCESS, e, nullptr, nullptr, nullptr));
    EXPECT_EQ(host, b->mSound);
    EXPECT_TRUE(b->mFlags & SOUNDBANK_PRELOADED);
    EXPECT_EQ(1, refcount(b, 1));
    // Unloading forgets the sound without releasing it.
    b->adjustRefcnt(e, -1);
    // The count has to reach zero first, since unloading only drops subsounds that no event refers
    // to. For a preloaded bank the host's sound must stay whole, so all 4 subsounds are still
    // there afterwards, including number 2.
    EXPECT_EQ(KWAV_OK, b->unloadGroupSamples(e, true));
    EXPECT_EQ(nullptr, b->mSound);
    int subs = 0;
    EXPECT_EQ(KWAV_OK, host->getNumSubSounds(&subs));
    EXPECT_EQ(4, subs);
    Sound *sub = nullptr;
    EXPECT_EQ(KWAV_OK, host->getSubSound(2, &sub));
    EXPECT_NE(nullptr, sub);
    // A check value that differs refuses the host's bank and leaves it alone.
    b->mCheckValues[0] = 0x6262;
    // The file carries 0x5151 and the bank now expects 0x6262. The check therefore applies to a
    // host's sound just as it does to a file opened from disk.
    EXPECT_EQ(KWAV_ERR_BANK_DATA_MISMATCH, b->loadGroupSamples(0, e, nullptr, nullptr, nullptr));
    EXPECT_EQ(nullptr, b->mSound);
    ASSERT_EQ(KWAV_OK, system.sys->unloadKWB(upper.c_str(), 0));
}

TEST_F(PreloadTest, StreamWhereSamplesAreNeededIsRefused)
{
    writeBank(dir->file("s.kwb"), 3, 4800, 0, 0x80);
    Sound *stream = hostBank(dir->file("s.kwb"), KWAV_CREATESTREAM);
    SoundBank *b = proj->addBank("s", 0x100, dir->path() + "/");
    EventI *e = proj->addEvent(group, {{b, {0}}});
    ASSERT_EQ(KWAV_OK, system.sys->preloadKWB(dir->file("s.kwb").c_str(), 0, stream, false));
    // The file on disk is present, but the registered stream is found first. The load fails
    // instead of falling back to the file, because a stream cannot supply resident samples.
    EXPECT_EQ(KWAV_ERR_BANK_DATA_MISMATCH, b->loadGroupSamples(0, e, nullptr, nullptr, nullptr));
}

TEST_F(PreloadTest, PreloadedStreamServesItsInstanceNumberAndIsNeverReleased)
{
    writeBank(dir->file("s.kwb"), 3, 4800, 0, 0x80);
    Sound *host = hostBank(dir->file("s.kwb"), KWAV_CREATESTREAM);
    SoundBank *s = proj->addBank("s", 0x80, dir->path() + "/", nullptr, false, 3);
    EventI *e = proj->addEvent(group, {{s, {0}}});
    // Registered under number 1, so the host's stream is meant for the second instance of the
    // bank. The bank allows 3 streams, which leaves room for the two created next.
    ASSERT_EQ(KWAV_OK, system.sys->preloadKWB(dir->file("s.kwb").c_str(), 1, host, false));
    ASSERT_EQ(KWAV_OK, s->createStreamInstance(0x48, 0, e, nullptr, nullptr));
    ASSERT_EQ(KWAV_OK, s->createStreamInstance(0x48, 0, e, nullptr, nullptr));
    ASSERT_EQ(2u, s->mStreamInstances.count());
    StreamInstance *firstSi = static_cast<StreamInstance *>(s->mStreamInstances.getNext());
    StreamInstance *secondSi = static_cast<StreamInstance *>(firstSi->getNext());
    // The first instance has number 0, finds no record and opens the file itself. The second has
    // number 1 and takes the host's stream, which its mode records so that a release leaves that
    // sound alone.
    EXPECT_NE(host, firstSi->mSound);
    EXPECT_EQ(host, secondSi->mSound);
    EXPECT_TRUE(secondSi->mMode & SOUNDBANK_PRELOADED);
    ASSERT_EQ(KWAV_OK, s->releaseStreamInstances(-1, true));
    KWAV_MODE mode = 0;
    EXPECT_EQ(KWAV_OK, host->getMode(&mode)); // still the host's
    EXPECT_TRUE(mode & KWAV_CREATESTREAM);
}

TEST_F(PreloadTest, BankInUseIsRefusedOrGivenUpByItsEvents)
{
    writeBank(dir->file("b.kwb"), 4);
    Sound *host = hostBank(dir->file("b.kwb"));
    SoundBank *b = proj->addBank("b", 0x100, dir->path() + "/");
    EventI *e = proj->addEvent(group, {{b, {0, 3}}});
    publish(e);
    e->setSoundBankLoadPending(0, true);
    ASSERT_EQ(KWAV_OK, b->loadGroupSamples(0, e, nullptr, nullptr, nullptr));
    // The bank is loaded directly here and not through a call on the event, so the test sets the
    // event's flag by hand. The checks below need it set to see it cleared.
    e->setSoundBankLoaded(0, true);
    std::string name = dir->file("b.kwb");
    // The last argument decides what happens to a bank already in use. With false the call is
    // refused and records nothing; with true the events give the bank up first and the host's
    // sound is then registered.
    EXPECT_EQ(KWAV_ERR_ALREADY_LOADED, system.sys->preloadKWB(name.c_str(), 0, host, false));
    EXPECT_TRUE(system.es->mPreloadedBanks.isEmpty());
    ASSERT_EQ(KWAV_OK, system.sys->preloadKWB(name.c_str(), 0, host, true));
    EXPECT_EQ(nullptr, b->mSound);
    EXPECT_FALSE(e->isSoundBankLoaded(0));
    EXPECT_FALSE(system.es->mPreloadedBanks.isEmpty());
    // The next load takes the host's bank.
    ASSERT_EQ(KWAV_OK, b->loadGroupSamples(0, e, nullptr, nullptr, nullptr));
    e->setSoundBankLoaded(0, true);
    EXPECT_EQ(host, b->mSound);
    // Withdrawing makes the events give it up again.
    ASSERT_EQ(KWAV_OK, system.sys->unloadKWB(name.c_str(), 0));
    // Withdrawal has no such argument: a bank that still uses the host's sound is unloaded and the
    // event's loaded flag cleared, so nothing keeps pointing at a sound the host may now release.
    EXPECT_EQ(nullptr, b->mSound);
    EXPECT_FALSE(e->isSoundBankLoaded(0));
}

TEST_F(PreloadTest, RegistrationWaitsForQueuedLoads)
{
    writeBank(dir->file("b.kwb"), 4);
    writeBank(dir->file("p.kwb"), 2);
    Sound *host = hostBank(dir->file("p.kwb"));
    SoundBank *b = proj->addBank("b", 0x100, dir->path() + "/");
    EventI *e = proj->addEvent(group, {{b, {1}}});
    // Another thread holds the bank, so the queued load stays in the worker for a while.
    std::mutex m;
    std::condition_variable cv;
    bool held = false;
    std::thread holder([&] {
        b->lock();
        {
            std::lock_guard<std::mutex> g(m);
            held = true;
        }
        cv.notify_all();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        b->unlock();
    });
    {
        std::unique_lock<std::mutex> g(m);
        // The wait checks the flag as well as the signal, so it also works when the holder signals
        // before this thread starts to wait, or when the wait wakes without a signal.
        cv.wait(g, [&] { return held; });
    }
    e->setSoundBankLoadPending(0, true);
    ASSERT_EQ(KWAV_OK, b->loadGroupSamples(KWAV_EVENT_MODE_LOAD_ASYNC, e, nullptr, nullptr, nullptr));
    // This registers p.kwb while the load of b.kwb is still held up. The two banks are unrelated,
    // yet the call must not return before the queues are empty, which the next line checks.
    ASSERT_EQ(KWAV_OK, system.sys->preloadKWB(dir->file("p.kwb").c_str(), 0, host, false));
    EXPECT_FALSE(SoundBank::isQueued(nullptr, 0, false));
    // The holder's lambda uses the mutex, the condition variable and the flag by reference, so it
    // has to end before they go out of scope.
    holder.join();
    // The wait cancels the read of a running load: it ends loaded or with 21.
    if (e->getErrorCode() == 0)
        EXPECT_EQ(1, refcount(b, 1));
    else
        EXPECT_EQ(uint32_t(KWAV_ERR_SOUND_OPEN_FAILED), e->getErrorCode());
}

} // namespace
