/*
 * Builds sample-bank projects in memory for the tests and reads bank state back. TestProject links
 * groups and events into the project's lists and hands the code under test raw pointers into its
 * own vectors, so those vectors must outlive every load. Banks are the exception: they are made in
 * the event system's memory and go through their own release. The read helpers take the bank lock
 * around each look, as workers may change the same bank. drainQueues lets loads finish before a
 * test checks results.
 */
#include "bank_test_support.h"

#include "api/kwavlo_sound.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <dirent.h>
#include <unistd.h>

namespace BankTest
{

TempDir::TempDir()
{
    // mkdtemp fills in the X's in place, so the template must be a writable array, not a literal.
    char tmpl[] = "/tmp/kwbbanksXXXXXX";
    const char *made = mkdtemp(tmpl);
    mPath = made ? made : "/tmp";
}

TempDir::~TempDir()
{
    DIR *d = opendir(mPath.c_str());
    if (!d)
        return;
    while (dirent *e = readdir(d))
    {
        std::string name = e->d_name;
        if (name != "." && name != "..")
            std::remove(file(name).c_str());
    }
    closedir(d);
    // rmdir removes only an empty folder, which is why the files go first.
    rmdir(mPath.c_str());
}

void writeBank(const std::string &path, int count, uint32_t frames, uint64_t check, uint32_t flags)
{
    KWAV::KwbWriter w;
    w.setBankFlags(flags);
    w.setCheckValue(check);
    // The index goes into both the signal and the name: a count of 3 gives s0, s1 and s2.
    for (int i = 0; i < count; i++)
        w.addPcm16(KWAV::kwbTestSignal16(frames, 1, uint32_t(i)), 1, 48000, "s" + std::to_string(i));
    // A failed ASSERT leaves only this function; the calling test runs on.
    ASSERT_TRUE(w.writeFile(path)) << path;
}

TestProject::TestProject(uint32_t languages)
{
    project.setNumLanguages(languages);
}

// Banks go first, since their release waits for loads that still use events and groups. The nodes
// are then unlinked while the list heads in groups and project still exist; the members free the
// objects afterwards.
TestProject::~TestProject()
{
    releaseBanks();
    for (KWAV::EventI *e : events)
        e->removeNode();
    for (auto &g : mGroups)
        g->removeNode();
    project.removeNode();
}

void TestProject::releaseBanks()
{
    if (mReleased)
        return;
    mReleased = true;
    for (KWAV::SoundBank *b : banks)
        b->release(nullptr, true);
    banks.clear();
}

KWAV::EventGroupI *TestProject::addGroup(const char *name, KWAV::EventGroupI *parent)
{
    mGroups.emplace_back(new KWAV::EventGroupI());
    KWAV::EventGroupI *g = mGroups.back().get();
    g->setName(name);
    g->setProject(&project);
    g->setParentGroup(parent);
    // The lists are circular, so inserting before the head appends: groups keep the order in which
    // they were added.
    g->addBefore(parent ? parent->getSubgroupHead() : project.getGroupHead());
    groups.push_back(g);
    return g;
}

KWAV::SoundBank *TestProject::addBank(const char *name, uint32_t flags, const std::string &prefix1,
                                      const char *prefix2, bool secondFirst, int maxStreams)
{
    void *place = KWAV::evAlloc(sizeof(KWAV::SoundBank), __FILE__, __LINE__);
    KWAV::SoundBank *b = new (place) KWAV::SoundBank();
    b->mProject = &project;
    b->mFlags = flags;
    b->mMaxStreams = maxStreams;
    b->mName = KWAV::evStrDup(name, __FILE__, __LINE__);
    // EXPECT, because ASSERT needs a function that returns void.
    EXPECT_EQ(KWAV_OK, b->buildFileNames(prefix1.c_str(), prefix2, secondFirst));
    b->addBefore(project.getSoundBankHead());
    banks.push_back(b);
    return b;
}

// The template data holds bare pointers into the member tables. Growth of an outer vector moves
// the inner ones but not their buffers, so pointers given to earlier events stay valid.
KWAV::EventI *TestProject::addEvent(KWAV::EventGroupI *group, const std::vector<BankUse> &uses)
{
    mEvents.emplace_back(new KWAV::EventI());
    KWAV::EventI *e = mEvents.back().get();
    e->init();
    mParents.emplace_back(new KWAV::EventParentData());
    KWAV::EventParentData *p = mParents.back().get();
    mBankTables.emplace_back();
    mListTables.emplace_back();
    mStreamCounts.emplace_back(uses.size(), 0u);
    for (const BankUse &u : uses)
    {
        mBankTables.back().push_back(u.bank);
        mLists.emplace_back(u.indices);
        // The end mark goes in before data() is taken, as push_back may move the buffer. Indices
        // {1, 2} become 1, 2, SOUNDBANK_LIST_END.
        mLists.back().push_back(KWAV::SOUNDBANK_LIST_END);
        mListTables.back().push_back(mLists.back().data());
    }
    p->numSoundBanks = uint32_t(uses.size());
    p->soundBanks = mBankTables.back().data();
    p->subsoundLists = mListTables.back().data();
    p->streamInstanceCounts = mStreamCounts.back().data();
    e->setTemplateData(p);
    e->setEventGroupI(group);
    e->addBefore(group->getEventHead());
    events.push_back(e);
    return e;
}

// The instance joins neither the group's event list nor events, so buildBankLists does not count
// it.
KWAV::EventI *TestProject::addInstance(KWAV::EventI *templ)
{
    mEvents.emplace_back(new KWAV::EventI());
    KWAV::EventI *e = mEvents.back().get();
    e->init();
    mInstances.emplace_back(new KWAV::EventInstanceData());
    KWAV::EventInstanceData *d = mInstances.back().get();
    memset(static_cast<void *>(d), 0, sizeof(*d));
    d->parent = templ;
    e->setInstanceData(d);
    e->setEventGroupI(templ->getEventGroupI());
    return e;
}

// Merges the lists of a group's own events, without its subgroups: events using one bank with {0,
// 1} and {1, 2} give {0, 1, 2}.
void TestProject::buildBankLists()
{
    for (KWAV::EventGroupI *g : groups)
    {
        mBankTables.emplace_back();
        mListTables.emplace_back();
        std::vector<KWAV::SoundBank *> &table = mBankTables.back();
        std::vector<std::vector<uint32_t>> lists;
        KWAV::LinkedListNode *head = g->getEventHead();
        for (KWAV::LinkedListNode *n = head->getNext(); n != head; n = n->getNext())
        {
            KWAV::EventI *e = static_cast<KWAV::EventI *>(n);
            for (uint32_t b = 0; b < e->getNumSoundBanks(); b++)
            {
                // table and lists grow together, so one position means the same bank in both.
                size_t at = 0;
                while (at < table.size() && table[at] != e->getSoundBanks()[b])
                    at++;
                if (at == table.size())
                {
                    table.push_back(e->getSoundBanks()[b]);
                    lists.emplace_back();
                }
                for (const uint32_t *i = e->getSubsoundLists()[b]; *i != KWAV::SOUNDBANK_LIST_END; i++)
                    if (std::find(lists[at].begin(), lists[at].end(), *i) == lists[at].end())
                        lists[at].push_back(*i);
            }
        }
        for (auto &l : lists)
        {
            l.push_back(KWAV::SOUNDBANK_LIST_END);
            mLists.push_back(l);
            mListTables.back().push_back(mLists.back().data());
        }
        g->setSoundBanks(int(table.size()), table.data(), mListTables.back().data());
    }
}

int refcount(KWAV::SoundBank *bank, uint32_t index)
{
    bank->lock();
    // An index past the end gives -1 too, not only a missing table.
    int r = (bank->mSubsoundRefCnt && index < bank->mNumSubsounds) ? bank->mSubsoundRefCnt[index] : -1;
    bank->unlock();
    return r;
}

bool hasSubsound(KWAV::SoundBank *bank, int index)
{
    bank->lock();
    KWAV::Sound *sub = nullptr;
    bool has = bank->mSound && bank->mSound->getSubSound(index, &sub) == KWAV_OK && sub;
    bank->unlock();
    return has;
}

int residentSubsoundCount(KWAV::SoundBank *bank)
{
    int n = 0;
    bank->lock();
    int total = 0;
    if (bank->mSound)
        bank->mSound->getNumSubSounds(&total);
    for (int i = 0; i < total; i++)
    {
        KWAV::Sound *sub = nullptr;
        if (bank->mSound->getSubSound(i, &sub) == KWAV_OK && sub)
            n++;
    }
    bank->unlock();
    return n;
}

void drainQueues()
{
    // Has no time limit: a caller that holds a bank lock a worker needs must unlock first.
    while (KWAV::SoundBank::isQueued(nullptr, 0, false))
        usleep(500);
}

void BankFixture::SetUp()
{
    ASSERT_NE(nullptr, system.es);
    ASSERT_EQ(KWAV_OK, system.init());
    dir.reset(new TempDir());
    proj.reset(new TestProject());
}

void BankFixture::TearDown()
{
    // The project goes before the folder because releasing its banks waits for loads that may
    // still read files there.
    proj.reset();
    dir.reset();
}

} // namespace BankTest
