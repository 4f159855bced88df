/*
 * Writes and reads the bodies that the tests place in event records, and owns the event system
 * they load into. testBody and bankBody produce the bytes; SetUp installs hooks through which
 * TestBodies::load receives each event body and tells the two forms apart by their first u32. The
 * hooks carry a pointer to the fixture's own counters, so TearDown removes them before the fixture
 * goes away. The remaining methods describe, load and look up projects, and answer null where a
 * lookup fails.
 */
#include "body_fixture.h"

#include "kwav_file.h"
#include "kwav.hpp"
#include "event/kwav_eventi.h"
#include "banks/kwav_groupbanks.h"
#include "load/kwav_recordreader.h"

#include <string.h>
#include <vector>

using namespace KWAV;

namespace BodyTest
{

/* The bank uses of a test body: u32 count; per use u32 bank index, u32 n,
 * n subsound indices. They fill the template's bank table as an event
 * implementation would, in one block that the template frees. */
static KWAV_RESULT readBankUses(EventI *t, File *file)
{
    uint32_t uses = 0;
    KWAV_RESULT result = file->readU32(&uses);
    if (result != KWAV_OK || !uses)
        return result;
    // The limits of 32 uses and 64 indices per use stop a corrupt count before it can grow the
    // vectors.
    if (uses > 32)
        return KWAV_ERR_BAD_DATA;
    // Everything is collected first, because the block's size is known only after the last list.
    // An early return on a read error therefore leaves the template's table untouched.
    std::vector<SoundBank *> banks;
    std::vector<std::vector<uint32_t>> lists;
    EventProjectI *project = t->getEventGroupI()->getProject();
    for (uint32_t u = 0; u < uses; u++)
    {
        uint32_t index = 0, n = 0;
        result = file->readU32(&index);
        if (result == KWAV_OK)
            result = file->readU32(&n);
        if (result == KWAV_OK && n > 64)
            result = KWAV_ERR_BAD_DATA;
        if (result != KWAV_OK)
            return result;
        banks.push_back(projectBankAt(project, index));
        lists.emplace_back();
        for (uint32_t i = 0; i < n; i++)
        {
            uint32_t s = 0;
            result = file->readU32(&s);
            if (result != KWAV_OK)
                return result;
            lists.back().push_back(s);
        }
        // The terminator belongs to the stored list, not to the file, so a use with no indices
        // still takes one u32.
        lists.back().push_back(0xFFFFFFFFu);
    }
    // Two uses with 3 and 0 indices give lists of 4 and 1 entries: with 8-byte pointers that is 2
    // * 2 * 8 + 5 * 4 = 52 bytes. The pointer arrays come first, which keeps them aligned without
    // padding.
    size_t bytes = uses * 2 * sizeof(void *);
    for (auto &l : lists)
        bytes += l.size() * 4;
    char *block = (char *)evCalloc((unsigned int)bytes, "test", 1);
    EventParentData *r = t->getTemplateData();
    r->soundBanks = (SoundBank **)block;
    r->subsoundLists = (uint32_t **)(block + uses * sizeof(void *));
    uint32_t *indices = (uint32_t *)(block + uses * 2 * sizeof(void *));
    for (uint32_t u = 0; u < uses; u++)
    {
        r->soundBanks[u] = banks[u];
        r->subsoundLists[u] = indices;
        memcpy(indices, lists[u].data(), lists[u].size() * 4);
        indices += lists[u].size();
    }
    r->numSoundBanks = uses;
    return KWAV_OK;
}

KWAV_RESULT TestBodies::load(EventI *t, File *file, unsigned int, void *context)
{
    // Counted before any read, so a load that fails counts too.
    static_cast<TestBodies *>(context)->loads++;
    uint32_t extra = 0;
    KWAV_RESULT result = file->readU32(&extra);
    if (result != KWAV_OK)
        return result;
    // Both special values must be tested before the u32 is taken as a byte count.
    if (extra == 0xFFFFFFFFu)
        return KWAV_ERR_BAD_DATA;
    if (extra == 0xB0B0B0B0u)
        return readBankUses(t, file);
    result = recordCheckCount(file, extra, 1, "TestBodies::load");
    return result == KWAV_OK ? recordSkip(file, extra) : result;
}

KWAV_RESULT TestBodies::collect(EventI *, void *context)
{
    static_cast<TestBodies *>(context)->collects++;
    return KWAV_OK;
}

std::vector<uint8_t> bankBody(const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> &uses)
{
    KweTest::ByteWriter w;
    w.u32(0xB0B0B0B0u);
    w.u32((uint32_t)uses.size());
    for (auto &u : uses)
    {
        w.u32(u.first);
        w.u32((uint32_t)u.second.size());
        for (uint32_t s : u.second)
            w.u32(s);
    }
    return w.take();
}

std::vector<uint8_t> testBody(uint32_t extra)
{
    KweTest::ByteWriter w;
    w.u32(extra);
    // A count of 3 is followed by the bytes 0, 1, 2. The failing count 0xFFFFFFFF gets no bytes,
    // or the loop would write 4 GB.
    for (uint32_t i = 0; i < extra && extra != 0xFFFFFFFFu; i++)
        w.u8((uint8_t)i);
    return w.take();
}

void BodyFixture::SetUp()
{
    KweTest::LoadFixture::SetUp();
    EventBodyHooks hooks = { &TestBodies::load, &TestBodies::collect, &bodies };
    EventBody_SetHooks(&hooks);
}

void BodyFixture::TearDown()
{
    EventBody_SetHooks(nullptr);
}

KweTest::ProjectDesc BodyFixture::legacy(uint32_t version)
{
    KweTest::ProjectDesc p;
    p.container = KweTest::Container::Legacy;
    p.version = version;
    return p;
}

KweTest::ProjectDesc BodyFixture::riff(uint32_t version)
{
    KweTest::ProjectDesc p;
    p.version = version;
    return p;
}

EventProjectI *BodyFixture::loadProject(const KweTest::ProjectDesc &desc, KWAV_RESULT *result)
{
    EventProject *p = nullptr;
    KWAV_RESULT r = load(desc, &p);
    // Written on failure as well, so a test can check which error came back with the null.
    if (result)
        *result = r;
    return r == KWAV_OK ? project(p) : nullptr;
}

EventGroupI *BodyFixture::group(EventProjectI *p, const char *path)
{
    EventGroup *g = nullptr;
    return p->getGroup(path, false, &g) == KWAV_OK ? EventGroupI::fromPublic(g) : nullptr;
}

EventI *BodyFixture::event(EventProjectI *p, const char *groupPath, const char *name)
{
    EventGroupI *g = group(p, groupPath);
    EventI *t = nullptr;
    if (g)
        g->findEvent(name, &t, nullptr);
    return t;
}

void BodyFixture::reinit(unsigned int eventflags)
{
    // Releasing the system ends everything obtained from it, so pointers held from before this
    // call must not be used. fixture.es has to be taken again from the new system, and the output
    // type is set before init.
    ASSERT_EQ(KWAV_OK, fixture.sys->release());
    ASSERT_EQ(KWAV_OK, EventSystem_Create(&fixture.sys));
    fixture.es = EventSystemI::fromPublic(fixture.sys);
    System *low = nullptr;
    fixture.sys->getSystemObject(&low);
    low->setOutput(KWAV_OUTPUTTYPE_NOSOUND_NRT);
    ASSERT_EQ(KWAV_OK, fixture.init(eventflags));
}

} // namespace BodyTest
