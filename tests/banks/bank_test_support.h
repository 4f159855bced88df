// Test-made projects for the sample-bank tests: groups, event templates
// with their bank tables and subsound lists, and banks whose KWB files the
// test writer puts into a temporary folder.
#ifndef BANK_TEST_SUPPORT_H
#define BANK_TEST_SUPPORT_H

#include "event_test_support.h"
#include "project/kwav_eventgroupi.h"
#include "event/kwav_eventi.h"
#include "project/kwav_eventprojecti.h"
#include "banks/kwav_soundbank.h"
#include "banks/kwav_soundbankqueue.h"
#include "kwb_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

namespace BankTest
{

// A temporary folder that removes itself with what it holds.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    const std::string &path() const { return mPath; }
    std::string file(const std::string &name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};

// Writes a bank of `count` mono PCM16 subsounds of `frames` frames each.
void writeBank(const std::string &path, int count, uint32_t frames = 64, uint64_t check = 0, uint32_t flags = 0x100);

struct BankUse
{
    KWAV::SoundBank *bank;
    std::vector<uint32_t> indices;
};

class TestProject
{
public:
    explicit TestProject(uint32_t languages = 1);
    ~TestProject();

    KWAV::EventProjectI project;

    KWAV::EventGroupI *addGroup(const char *name, KWAV::EventGroupI *parent = nullptr);
    // A bank record as the project reader leaves it; names built against the
    // given prefixes (no second prefix when null).
    KWAV::SoundBank *addBank(const char *name, uint32_t flags, const std::string &prefix1,
                             const char *prefix2 = nullptr, bool secondFirst = false, int maxStreams = 10);
    // A template in the group using the banks with the subsound indices.
    KWAV::EventI *addEvent(KWAV::EventGroupI *group, const std::vector<BankUse> &uses);
    // An instance of the template.
    KWAV::EventI *addInstance(KWAV::EventI *templ);
    // The group's own bank lists from its events (as the group tree builds them).
    void buildBankLists();
    // Releases every bank (each waits for its queued loads).
    void releaseBanks();

    std::vector<KWAV::EventGroupI *> groups;
    std::vector<KWAV::SoundBank *> banks;
    std::vector<KWAV::EventI *> events;

private:
    struct Owned;
    std::vector<std::unique_ptr<KWAV::EventGroupI>> mGroups;
    std::vector<std::unique_ptr<KWAV::EventI>> mEvents;
    std::vector<std::unique_ptr<KWAV::EventParentData>> mParents;
    std::vector<std::unique_ptr<KWAV::EventInstanceData>> mInstances;
    std::vector<std::vector<uint32_t>> mLists;
    std::vector<std::vector<uint32_t *>> mListTables;
    std::vector<std::vector<KWAV::SoundBank *>> mBankTables;
    std::vector<std::vector<uint32_t>> mStreamCounts;
    bool mReleased = false;
};

// Reference count of subsound i of a bank, read under the bank lock (-1: no counts).
int refcount(KWAV::SoundBank *bank, uint32_t index);
// Whether the bank's resident sound holds subsound i.
bool hasSubsound(KWAV::SoundBank *bank, int index);
int residentSubsoundCount(KWAV::SoundBank *bank);
// Waits until no bank load is queued, without cancelling any (the queue's own
// wait cancels the reads of running loads, which then fail).
void drainQueues();

// The event system, initialised on a silent non-real-time output, and a
// test project on it; both go at the end of the test.
class BankFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    EventTest::SystemFixture system;
    std::unique_ptr<TempDir> dir;
    std::unique_ptr<TestProject> proj;
};

} // namespace BankTest

#endif
