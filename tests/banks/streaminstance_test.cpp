// Stream banks: reservations up to the limit, handing instances out and
// back, releasing idle ones, and the failures of opening one.
#include "bank_test_support.h"

#include "api/kwavlo_sound.h"

using namespace KWAV;
using namespace BankTest;

namespace
{

// The two modes differ only in bits 0x08 and 0x10, the pair that the dimension test masks with
// 0x18.
const uint32_t SOFT_2D = 0x48;
const uint32_t SOFT_3D = 0x50;

// Each test starts with one stream bank limited to two instances and one event that uses its
// subsound 0. A reservation raises mStreamRefCnt; an opened instance is an entry of
// mStreamInstances. The two numbers can differ, and most checks here are about how they move apart
// and together again.
class StreamInstanceTest : public BankFixture
{
protected:
    void SetUp() override
    {
        BankFixture::SetUp();
        group = proj->addGroup("g");
        writeBank(dir->file("s.kwb"), 3, 4800, 0, 0x80);
        bank = proj->addBank("s", 0x80, dir->path() + "/", nullptr, false, 2);
        event = proj->addEvent(group, {{bank, {0}}});
    }
    int listed() const { return int(bank->mStreamInstances.count()); }
    EventGroupI *group = nullptr;
    SoundBank *bank = nullptr;
    EventI *event = nullptr;
};

TEST_F(StreamInstanceTest, ReservationsBeyondTheLimitOnlyCount)
{
    EventTest::LogCapture log;
    // The third reservation succeeds as well but opens nothing: the bank then counts 3
    // reservations for 2 instances.
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(KWAV_OK, bank->createStreamInstance(SOFT_2D, 0, event, nullptr, nullptr));
    EXPECT_EQ(3, bank->mStreamRefCnt);
    EXPECT_EQ(2, listed());
    EXPECT_TRUE(log.contains("m_maxstreams reached (2)"));

    Sound *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_EQ(KWAV_OK, bank->getSoundInstance(SOFT_2D, &a));
    ASSERT_EQ(KWAV_OK, bank->getSoundInstance(SOFT_2D, &b));
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_NE(a, b);
    // Reserving does not guarantee a sound. With both instances handed out, the third request
    // fails and leaves c null.
    EXPECT_EQ(KWAV_ERR_NO_STREAM_INSTANCE, bank->getSoundInstance(SOFT_2D, &c));
    EXPECT_EQ(nullptr, c);

    KWAV_EVENT_SOUNDBANKINFO info;
    ASSERT_EQ(KWAV_OK, bank->getInfo(&info));
    // streamrefcnt reports reservations, numstreams the opened instances and streamsinuse those
    // handed out.
    EXPECT_EQ(3, info.streamrefcnt);
    EXPECT_EQ(2, info.numstreams);
    EXPECT_EQ(2, info.streamsinuse);
    EXPECT_GT(info.streammemory, 0u);

    // The first reservation given back is the one without an instance.
    ASSERT_EQ(KWAV_OK, bank->releaseSoundInstance(a));
    ASSERT_EQ(KWAV_OK, bank->releaseStreamInstances(1, false));
    EXPECT_EQ(2, bank->mStreamRefCnt);
    EXPECT_EQ(2, listed());
    // The next one releases the idle instance.
    ASSERT_EQ(KWAV_OK, bank->releaseStreamInstances(1, false));
    EXPECT_EQ(1, bank->mStreamRefCnt);
    EXPECT_EQ(1, listed());
    // With every instance busy nothing is released, but the count drops.
    ASSERT_EQ(KWAV_OK, bank->releaseStreamInstances(1, false));
    EXPECT_EQ(0, bank->mStreamRefCnt);
    EXPECT_EQ(1, listed());
    // The message shows the count before it drops, hence 1 here although mStreamRefCnt is 0
    // afterwards. The instance left in the list is the one handed out as b.
    EXPECT_TRUE(log.contains("Couldn't find a streaminstance to free! m_streamrefcnt=1  m_maxstreams=2"));
    EXPECT_TRUE(log.contains("1 streaminstances in list. 1 used"));
    // A new reservation reuses the opened instance instead of opening one more.
    ASSERT_EQ(KWAV_OK, bank->createStreamInstance(SOFT_2D, 0, event, nullptr, nullptr));
    EXPECT_EQ(1, bank->mStreamRefCnt);
    EXPECT_EQ(1, listed());
}

TEST_F(StreamInstanceTest, SoftwareInstanceSwitchesToTheRequestedDimensions)
{
    // Opened as 3D but requested as 2D below: the existing instance is switched, and no second one
    // is needed.
    ASSERT_EQ(KWAV_OK, bank->createStreamInstance(SOFT_3D, 0, event, nullptr, nullptr));
    Sound *s = nullptr;
    ASSERT_EQ(KWAV_OK, bank->getSoundInstance(SOFT_2D, &s));
    ASSERT_NE(nullptr, s);
    KWAV_MODE mode = 0;
    ASSERT_EQ(KWAV_OK, s->getMode(&mode));
    EXPECT_EQ(0x08u, mode & 0x18);
    void *user = nullptr;
    SoundI::fromPublic(s)->getUserDataInternal(&user);
    // The stream's sound carries its bank as internal user data.
    EXPECT_EQ(bank, user);
    // A subsound of the stream gives the instance back too.
    Sound *sub = nullptr;
    ASSERT_EQ(KWAV_OK, s->getSubSound(1, &sub));
    ASSERT_NE(nullptr, sub);
    EXPECT_EQ(KWAV_OK, bank->releaseSoundInstance(sub));
    Sound *again = nullptr;
    // The bank has a single instance, so this request can only succeed if releasing the subsound
    // made the whole stream idle again.
    EXPECT_EQ(KWAV_OK, bank->getSoundInstance(SOFT_2D, &again));
    EXPECT_EQ(s, again);
}

TEST_F(StreamInstanceTest, UnknownSoundIsRefusedAndLogged)
{
    ASSERT_EQ(KWAV_OK, bank->createStreamInstance(SOFT_2D, 0, event, nullptr, nullptr));
    EventTest::LogCapture log;
    int dummy = 0;
    // The pointer has a valid address but belongs to no instance of the bank, so the call must
    // fail and not release something else.
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, bank->releaseSoundInstance(reinterpret_cast<Sound *>(&dummy)));
    EXPECT_TRUE(log.contains("couldn't find sound"));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, bank->getSoundInstance(SOFT_2D, nullptr));
}

TEST_F(StreamInstanceTest, ReleaseAllTakesBusyInstancesToo)
{
    ASSERT_EQ(KWAV_OK, bank->createStreamInstance(SOFT_2D, 0, event, nullptr, nullptr));
    ASSERT_EQ(KWAV_OK, bank->createStreamInstance(SOFT_2D, 0, event, nullptr, nullptr));
    Sound *s = nullptr;
    ASSERT_EQ(KWAV_OK, bank->getSoundInstance(SOFT_2D, &s));
    // The first list entry is the instance just handed out. Its own release(false) refuses while
    // it is in use.
    StreamInstance *busy = static_cast<StreamInstance *>(bank->mStreamInstances.getNext());
    EXPECT_EQ(KWAV_ERR_INCONSISTENT, busy->release(false));
    // A count of -1 with the second argument true takes every instance, busy or idle, and brings
    // the reservations from 2 down to 0.
    ASSERT_EQ(KWAV_OK, bank->releaseStreamInstances(-1, true));
    EXPECT_EQ(0, listed());
    EXPECT_EQ(0, bank->mStreamRefCnt);
}

TEST_F(StreamInstanceTest, OpenFailuresGiveTheRecordBack)
{
    EventTest::LogCapture log;
    // The low-level side keeps per-system state from its first sound on.
    ASSERT_EQ(KWAV_OK, bank->createStreamInstance(SOFT_2D, 0, event, nullptr, nullptr));
    ASSERT_EQ(KWAV_OK, bank->releaseStreamInstances(-1, true));
    EXPECT_EQ(KWAV_ERR_INCONSISTENT, bank->createStreamInstance(SOFT_2D, 0, nullptr, nullptr, nullptr));
    // The file exists, so the mode flag alone causes this failure. The log names the full path
    // that would have been opened.
    EXPECT_EQ(KWAV_ERR_UNWANTED_ACCESS,
              bank->createStreamInstance(SOFT_2D, KWAV_EVENT_MODE_NO_DISK_ACCESS, event, nullptr, nullptr));
    EXPECT_TRUE(log.contains("ERROR - failed on unwanted disk access - trying to open " + dir->path() + "/s.kwb"));
    SoundBank *missing = proj->addBank("missing", 0x80, dir->path() + "/");
    EventI *e2 = proj->addEvent(group, {{missing, {0}}});
    // Measured after addBank() and addEvent(), so that what they allocate does not count as a leak
    // of the failed open.
    long before = EventTest::bytesInUse();
    EXPECT_EQ(KWAV_ERR_NOT_FOUND, missing->createStreamInstance(SOFT_2D, 0, e2, nullptr, nullptr));
    EXPECT_TRUE(log.contains("createSound failed ??"));
    // A failed open leaves no trace: no list entry, no reservation and no memory.
    EXPECT_EQ(0u, missing->mStreamInstances.count());
    EXPECT_EQ(0, missing->mStreamRefCnt);
    EXPECT_EQ(before, EventTest::bytesInUse());
}

TEST_F(StreamInstanceTest, SampleBankGivesItsResidentSound)
{
    writeBank(dir->file("m.kwb"), 2);
    SoundBank *m = proj->addBank("m", 0x100, dir->path() + "/");
    EventI *e = proj->addEvent(group, {{m, {1}}});
    // Starts out non-null to prove that the call writes null. A sample bank that is not loaded yet
    // answers with success and no sound, not with an error.
    Sound *s = reinterpret_cast<Sound *>(1);
    EXPECT_EQ(KWAV_OK, m->getSoundInstance(SOFT_2D, &s));
    EXPECT_EQ(nullptr, s);
    ASSERT_EQ(KWAV_OK, m->loadGroupSamples(0, e, nullptr, nullptr, nullptr));
    EXPECT_EQ(KWAV_OK, m->getSoundInstance(SOFT_2D, &s));
    // Here the caller gets the bank's own sound, not an instance reserved for it, and giving it
    // back is accepted too.
    EXPECT_EQ(m->mSound, s);
    EXPECT_EQ(KWAV_OK, m->releaseSoundInstance(s));
}

} // namespace
