// Loaded templates: their system ids (a released project gives its entries
// back, and the next load fills those holes before it extends the table)
// and the definition bits a file may give them.
#include "kwe_fixture.h"

#include "event/kwav_eventi.h"
#include "kwe_writer_body.h"
#include "kwe_writer_simple.h"

#include <string>

using namespace KWAV;
using namespace KweTest;

namespace
{

const uint32_t VERSION = 0x450000;

WaveEntryDesc oscillator(float hz)
{
    WaveEntryDesc e;
    e.type = 1;
    e.frequency = hz;
    return e;
}

// A project of one group with `events` simple templates on one sound.
ProjectDesc simpleProject(const std::string &name, int events, uint16_t soundDef = 0,
                          uint32_t definitionFlags = 0x10)
{
    ProjectDesc p;
    p.version = VERSION;
    p.name = name;
    PropertyBlockDesc block;
    block.volumeMin = block.volumeMax = 1.0f;
    p.propertyBlocks = {block};
    SoundDefDesc def;
    def.name = "tone";
    def.entries = {oscillator(440.0f)};
    p.soundDefs = {def};
    GroupDesc g("sfx");
    for (int i = 0; i < events; i++)
    {
        std::string eventName = name + "_" + std::to_string(i);
        EventTemplateDesc t(eventName);
        t.nameIndex = (uint32_t)p.strings.size();
        p.strings.push_back(eventName);
        t.definitionFlags = definitionFlags;
        SimpleBodyDesc body;
        body.sound.soundDefIndex = soundDef;
        t.body = encodeSimpleBody(body, VERSION);
        g.events.push_back(encodeTemplate(t, VERSION));
    }
    p.groups = {g};
    return p;
}

class EventTable_ : public LoadFixture
{
protected:
    // The system ids of a project's templates, in project order.
    std::vector<uint32_t> ids(EventProject *loaded)
    {
        std::vector<uint32_t> out;
        EventProjectI *p = project(loaded);
        for (uint32_t i = 0; i < p->getNumEvents(); i++)
        {
            EventI *t = p->getEventTable()[i];
            out.push_back(t->getEventTableIndex());
            EXPECT_EQ(t, fixture.es->mEventTable[t->getEventTableIndex()]) << "entry " << i;
        }
        return out;
    }
    std::vector<uint32_t> range(uint32_t from, uint32_t n)
    {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < n; i++)
            out.push_back(from + i);
        return out;
    }
    unsigned int freeEntries() const
    {
        unsigned int n = 0;
        for (uint32_t i = 0; i < fixture.es->mEventTableCount; i++)
            n += fixture.es->mEventTable[i] == nullptr;
        return n;
    }
};

} // namespace

TEST_F(EventTable_, AReleasedProjectLeavesHolesThatTheNextLoadFills)
{
    EventProject *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_EQ(KWAV_OK, load(simpleProject("a", 2), &a));
    EXPECT_EQ(2u, fixture.es->mEventTableCount);
    EXPECT_EQ(range(0, 2), ids(a));
    ASSERT_EQ(KWAV_OK, load(simpleProject("b", 3), &b));
    EXPECT_EQ(5u, fixture.es->mEventTableCount);
    EXPECT_EQ(range(2, 3), ids(b));
    EXPECT_EQ(5u, fixture.es->mTotalEventCount);

    // The count never shrinks: a's entries become holes.
    ASSERT_EQ(KWAV_OK, a->release());
    EXPECT_EQ(5u, fixture.es->mEventTableCount);
    EXPECT_EQ(3u, fixture.es->mTotalEventCount);
    EXPECT_EQ(2u, freeEntries());
    EXPECT_EQ(nullptr, fixture.es->mEventTable[0]);
    EXPECT_EQ(nullptr, fixture.es->mEventTable[1]);
    EXPECT_EQ(range(2, 3), ids(b)) << "a loaded template keeps its id";

    // Three new templates: the two holes first, then one past the end.
    ASSERT_EQ(KWAV_OK, load(simpleProject("c", 3), &c));
    EXPECT_EQ(6u, fixture.es->mEventTableCount);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 5}), ids(c));
    EXPECT_EQ(0u, freeEntries());

    ASSERT_EQ(KWAV_OK, b->release());
    ASSERT_EQ(KWAV_OK, c->release());
    EXPECT_EQ(6u, fixture.es->mEventTableCount);
    EXPECT_EQ(6u, freeEntries());
    EXPECT_EQ(0u, fixture.es->mTotalEventCount);
}

TEST_F(EventTable_, ReloadingTheSameProjectTakesBackTheSameIds)
{
    for (int round = 0; round < 3; round++)
    {
        EventProject *a = nullptr;
        ASSERT_EQ(KWAV_OK, load(simpleProject("a", 4), &a)) << round;
        EXPECT_EQ(4u, fixture.es->mEventTableCount) << round;
        EXPECT_EQ(range(0, 4), ids(a)) << round;
        ASSERT_EQ(KWAV_OK, a->release());
        EXPECT_EQ(4u, freeEntries()) << round;
    }
}

TEST_F(EventTable_, AFileRefusedAfterItsEventsWereNumberedGivesTheirEntriesBack)
{
    EventProject *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_EQ(KWAV_OK, load(simpleProject("a", 2), &a));
    ASSERT_EQ(KWAV_OK, load(simpleProject("b", 3), &b));
    ASSERT_EQ(KWAV_OK, a->release());

    // Its sound records name a sound definition the file does not have: the
    // templates took the two holes and one new entry before the refusal.
    EventProject *refused = nullptr;
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, load(simpleProject("bad", 3, 7), &refused));
    EXPECT_EQ(nullptr, refused);
    EXPECT_EQ(5u, fixture.es->mEventTableCount);
    EXPECT_EQ(3u, fixture.es->mTotalEventCount);
    EXPECT_EQ(nullptr, fixture.es->mEventTable[0]) << "no reservation left behind";
    EXPECT_EQ(nullptr, fixture.es->mEventTable[1]);
    EXPECT_EQ(range(2, 3), ids(b));

    ASSERT_EQ(KWAV_OK, load(simpleProject("c", 3), &c));
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 5}), ids(c));
    EXPECT_EQ(6u, fixture.es->mEventTableCount);
    EXPECT_EQ(KWAV_OK, b->release());
    EXPECT_EQ(KWAV_OK, c->release());
}

// The pool bits say that an instance was taken from the project's instance
// pool and is in use; only the pool sets them. Instances copy their
// template's bits, so a file that set them must not reach the template.
TEST_F(EventTable_, PoolBitsFromAFileAreDropped)
{
    struct Case
    {
        unsigned int poolSize;
        uint16_t templateFlags; // what the template keeps
        uint16_t instanceFlags; // what an instance handed out carries
    };
    const Case cases[] = {{0, 0x10, 0x10}, {4, 0x30, 0xF0}};
    for (const Case &c : cases)
    {
        std::vector<uint8_t> bytes = writeProject(simpleProject("p", 1, 0, 0x10 | 0x40 | 0x80));
        KWAV_EVENT_LOADINFO info = memoryInfo(bytes);
        info.instancepoolsize = c.poolSize;
        EventProject *p = nullptr;
        ASSERT_EQ(KWAV_OK, fixture.sys->load((const char *)bytes.data(), &info, &p)) << c.poolSize;
        EventI *t = project(p)->getEventTable()[0];
        EXPECT_EQ(c.templateFlags, t->getDefinitionFlags()) << c.poolSize;

        Event *handle = nullptr;
        ASSERT_EQ(KWAV_OK, p->getEventByProjectID(0, 0, &handle)) << c.poolSize;
        EventI *instance = nullptr;
        ASSERT_EQ(KWAV_OK, EventSystemI::validateEvent(handle, &instance));
        EXPECT_NE(t, instance);
        EXPECT_EQ(c.instanceFlags, instance->getDefinitionFlags()) << c.poolSize;
        EXPECT_EQ(KWAV_OK, p->release()) << c.poolSize;
    }
}
