// Group records that hold real simple-event bodies: the tree is read past
// each body at every gate of the sound record, and every template ends up
// with its own sound bound to the project's sound definition. Files older
// than the definition flags hold complex events only.
#include "body_fixture.h"
#include "kwe_tone_project.h"
#include "kwe_writer_simple.h"

#include "event/kwav_eventi.h"
#include "impl/kwav_eventimpl_simple.h"
#include "impl/kwav_eventsound.h"
#include "banks/kwav_sounddef.h"
#include <algorithm>

using namespace KWAV;
using namespace KweTest;

namespace
{

class SimpleGroups : public BodyTest::BodyFixture
{
protected:
    // The simple events' own reader, not the test hook.
    void SetUp() override
    {
        BodyFixture::SetUp();
        EventBody_SetHooks(nullptr);
    }
};

// Each event's sound record differs in loop count and volume, so a body
// read one field short or long shows in the events after it.
EventTemplateDesc simpleEvent(const std::string &name, uint32_t nameIndex, int32_t loops, float volume,
                              uint32_t soundDef, uint32_t version)
{
    EventTemplateDesc t(name);
    t.nameIndex = nameIndex;
    t.definitionFlags = 0x10;
    t.maxPlaybacks = 2;
    SimpleBodyDesc body;
    body.sound.soundDefName = soundDef ? "hum" : "tone";
    body.sound.soundDefIndex = (uint16_t)soundDef;
    body.sound.loopCount = loops;
    body.sound.volume = volume;
    body.sound.fadeIn = 0.125f;
    t.body = encodeSimpleBody(body, version);
    return t;
}

// Two sound definitions; groups top > sub with events, and a flat group
// after the tree.
ProjectDesc simpleTree(ProjectDesc p)
{
    uint32_t v = p.version;
    if (v >= 0x410000)
        p.strings = {"", "shot", "reload", "click"};
    PropertyBlockDesc block;
    p.propertyBlocks = {block};
    p.soundDefs = {toneDef("tone", 220.0f), toneDef("hum", 220.0f)};
    GroupDesc top("top");
    GroupDesc sub("sub");
    sub.events.push_back(encodeTemplate(simpleEvent("shot", 1, 3, 0.5f, 1, v), v));
    sub.events.push_back(encodeTemplate(simpleEvent("reload", 2, 7, 0.25f, 0, v), v));
    top.subgroups.push_back(sub);
    GroupDesc flat("flat");
    flat.events.push_back(encodeTemplate(simpleEvent("click", 3, 5, 0.75f, 1, v), v));
    p.groups = {top, flat};
    return p;
}

} // namespace

TEST_F(SimpleGroups, TheTreeReadsPastRealBodiesAtEveryGate)
{
    struct Expect
    {
        const char *group, *name;
        int32_t loops;
        float volume;
        const char *soundDef;
    } expects[] = { { "top/sub", "shot", 3, 0.5f, "hum" },
                    { "top/sub", "reload", 7, 0.25f, "tone" },
                    { "flat", "click", 5, 0.75f, "hum" } };
    std::vector<ProjectDesc> projects;
    // Files before 0x340000 carry no definition flags: every event there is complex.
    for (uint32_t v : { 0x340000u, 0x380000u, 0x3a0000u, 0x400000u })
        projects.push_back(simpleTree(legacy(v)));
    for (uint32_t v : { 0x410000u, 0x450000u })
        projects.push_back(simpleTree(riff(v)));
    for (const ProjectDesc &desc : projects)
    {
        SCOPED_TRACE(testing::Message() << std::hex << desc.version);
        KWAV_RESULT result = KWAV_OK;
        EventProjectI *p = loadProject(desc, &result);
        ASSERT_EQ(result, KWAV_OK);
        ASSERT_NE(p, nullptr);
        for (const Expect &e : expects)
        {
            SCOPED_TRACE(e.name);
            EventI *t = event(p, e.group, e.name);
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->getNumInstances(), 2u);
            EventImplSimple *impl = static_cast<EventImplSimple *>(t->getEventImpl());
            ASSERT_NE(impl, nullptr);
            EventSound *sound = impl->getSound();
            ASSERT_NE(sound, nullptr);
            ASSERT_NE(sound->m_def, nullptr);
            EXPECT_EQ(sound->m_def->m_loopcount, e.loops);
            EXPECT_FLOAT_EQ(sound->m_def->m_volume, e.volume);
            EXPECT_FLOAT_EQ(sound->m_def->m_fadein, 0.125f);
            SoundDef *def = sound->getSoundDef();
            ASSERT_NE(def, nullptr) << "the sound is bound to its definition, by name or by index";
            EXPECT_STREQ(def->getName(), e.soundDef);
        }
        ASSERT_EQ(fixture.sys->unload(), KWAV_OK);
    }
}

TEST_F(SimpleGroups, ATruncatedBodyInsideTheTreeFailsTheLoadAndLeavesNothingLoaded)
{
    for (uint32_t v : { 0x340000u, 0x450000u })
    {
        SCOPED_TRACE(testing::Message() << std::hex << v);
        ProjectDesc desc = simpleTree(v < 0x410000 ? legacy(v) : riff(v));
        // The middle event's body loses its last field.
        EventTemplateDesc cut = simpleEvent("reload", 2, 7, 0.25f, 0, v);
        cut.body.resize(cut.body.size() - 4);
        desc.groups[0].subgroups[0].events[1] = encodeTemplate(cut, v);
        KWAV_RESULT result = KWAV_OK;
        EXPECT_EQ(loadProject(desc, &result), nullptr);
        EXPECT_NE(result, KWAV_OK);
        EXPECT_EQ(numProjects(), 0u);
    }
}

// A file that ends anywhere inside a simple event's sound record (which one
// read takes as a run of words after its head) fails the load with the end
// of the data and its log line, and keeps nothing; the whole file loads.
TEST_F(SimpleGroups, AFileCutInsideASoundRecordIsRefusedAtEveryCut)
{
    for (uint32_t v : { 0x340000u, 0x400000u })
    {
        SCOPED_TRACE(testing::Message() << std::hex << v);
        ProjectDesc desc = legacy(v);
        desc.propertyBlocks = {PropertyBlockDesc()};
        desc.soundDefs = {toneDef("tone", 220.0f)};
        SimpleBodyDesc body;
        body.implFlags = 0x5EED5EEDu; // marks where the sound record starts
        body.sound.soundDefName = "tone";
        body.sound.loopCount = 3;
        EventTemplateDesc t("the_one_event");
        t.definitionFlags = 0x10;
        t.body = encodeSimpleBody(body, v);
        GroupDesc g("g");
        g.events.push_back(encodeTemplate(t, v));
        desc.groups = {g};
        std::vector<uint8_t> bytes = writeProject(desc);
        auto at = std::search(bytes.begin(), bytes.end(), t.body.begin(), t.body.end());
        ASSERT_NE(at, bytes.end());
        size_t record = (size_t)(at - bytes.begin()) + 4;
        size_t end = record + t.body.size() - 4;
        for (size_t cut = record; cut < end; cut++)
        {
            SCOPED_TRACE(cut - record);
            std::vector<uint8_t> shortFile(bytes.begin(), bytes.begin() + (long)cut);
            EventTest::LogCapture log;
            EXPECT_EQ(load(shortFile), KWAV_ERR_END_OF_FILE);
            std::string line = "refused at byte " + std::to_string(cut) + " of " + std::to_string(cut) +
                               ": the file ends before its records do";
            EXPECT_TRUE(log.contains(line)) << line;
            EXPECT_EQ(numProjects(), 0u);
        }
        EventProject *loaded = nullptr;
        ASSERT_EQ(load(bytes, &loaded), KWAV_OK);
        EventI *e = event(EventProjectI::fromPublic(loaded), "g", "the_one_event");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(static_cast<EventImplSimple *>(e->getEventImpl())->getSound()->m_def->m_loopcount, 3);
        ASSERT_EQ(fixture.sys->unload(), KWAV_OK);
    }
}
