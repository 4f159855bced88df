// See play_fixture.h.
#include "play_fixture.h"

#include "kwav.hpp"
#include "kwavlo_render.h"
#include "api/kwavlo_systemi.h"
#include "system/kwav_simplemempool.h"
#include "kwe_writer_body.h"

#include <new>

using namespace KWAV;

namespace PlayTest
{

KweTest::ProjectDesc tickProject(const KweTest::BankDesc &bank, const KweTest::PropertyBlockDesc &block,
                                 const KweTest::SoundRecordDesc &sound, uint32_t implFlags,
                                 uint32_t maxPlaybacks)
{
    using namespace KweTest;
    // At this version names live in the string table, so nameIndex 0 has to point at "tick" in
    // p.strings. In the same way bankIndex 0 means the single bank in p.banks.
    const uint32_t version = 0x450000;
    ProjectDesc p;
    p.version = version;
    p.name = "game";
    p.banks = { bank };
    p.propertyBlocks = { block };
    SoundDefDesc def;
    def.name = "ticks";
    WaveEntryDesc sample;
    sample.type = 0;
    sample.bankIndex = 0;
    sample.subsound = 0;
    sample.secondValue = 100; // length in ms
    def.entries = { sample };
    p.soundDefs = { def };
    p.strings = { "tick" };
    EventTemplateDesc t("tick");
    t.nameIndex = 0;
    t.definitionFlags = 0x10;
    t.maxPlaybacks = maxPlaybacks;
    SimpleBodyDesc body;
    body.implFlags = implFlags;
    body.sound = sound;
    t.body = encodeSimpleBody(body, version);
    GroupDesc g("sfx");
    g.events.push_back(encodeTemplate(t, version));
    p.groups = { g };
    return p;
}

KWAV_RESULT loadProject(EventSystem *system, const KweTest::ProjectDesc &desc, std::vector<uint8_t> *bytes)
{
    *bytes = KweTest::writeProject(desc);
    KWAV_EVENT_LOADINFO info = {};
    info.size = sizeof(info);
    info.memorylength = (unsigned int)bytes->size();
    return system->load((const char *)bytes->data(), &info, nullptr);
}

void PlayFixture::SetUp()
{
    System *low = nullptr;
    ASSERT_NE(f.sys, nullptr);
    f.sys->getSystemObject(&low);
    ASSERT_EQ(low->setOutput(KWAV_OUTPUTTYPE_MEMORY_NRT), KWAV_OK);
    ASSERT_EQ(low->setSoftwareFormat(RATE, 2), KWAV_OK);
    ASSERT_EQ(low->setDSPBufferSize(BLOCK, 4), KWAV_OK);
    ASSERT_EQ(f.init(), KWAV_OK);
    es = f.es;
    // A fixed seed makes the random draws of a test repeat from run to run.
    eventRandSeed(1);
    // Project and group are linked into the system's lists by hand. TearDown has to unlink them,
    // because both are destroyed before f, whose system would otherwise keep pointers to them.
    project.setId(5);
    project.setEventSystem(es);
    project.addBefore(&es->mProjects);
    group.setProject(&project);
    group.addBefore(project.getGroupHead());
    // Neither volume nor pitch vary between plays unless a test asks.
    properties.volumeLowerBound = 1.0f;
    // entries and properties belong to the fixture, not to the definition. A test that changes
    // them should do so before makeTemplate(), whose binding step depends on them.
    sounddef.properties = &properties;
    sounddef.name.set((char *)"osc");
    sounddef.entryCount = 1;
    sounddef.entries = entries;
    sounddef.addBefore(project.getSoundDefHead());
    entries[0].type = SOUNDDEF_ENTRY_OSCILLATOR;
    entries[0].oscillatorType = 0;
    entries[0].frequency = 440.0f;
}

void PlayFixture::TearDown()
{
    if (project.getInstancePool())
    {
        project.getInstancePool()->release();
        project.setInstancePool(nullptr);
    }
    if (tmpl)
    {
        // Instances go before the template they were made from. A pooled template has none of its
        // own, hence the check on the array.
        EventI **instances = tmpl->getInstances();
        for (uint32_t i = 0; instances && i < tmpl->getNumInstances(); i++)
            if (instances[i])
                instances[i]->release(nullptr, true, true);
        tmpl->release(nullptr, true, true);
    }
    sounddef.removeNode();
    sounddef.name.set(nullptr);
    // Both point at members of the fixture; they are cleared so that the definition's destruction
    // finds nothing to act on.
    sounddef.entries = nullptr;
    sounddef.properties = nullptr;
    group.removeNode();
    project.removeNode();
    es->mEventTableCount = 0;
}

void PlayFixture::makeTemplate(bool oneShot, float hz, int instances)
{
    entries[0].frequency = hz;
    ASSERT_EQ(es->createEvent(EVENT_RECORDS_FOR_TEMPLATE, KWAV_EVENTDEF_SIMPLE, nullptr, &tmpl), KWAV_OK);
    tmpl->setEventGroupI(&group);
    tmpl->addBefore(group.getEventHead());
    tmpl->setDefinitionFlags(KWAV_EVENTDEF_SIMPLE);
    // The body a project file would hold: one sound bound to definition 0.
    void *memory = poolAllocTyped(nullptr, sizeof(EventSoundDef), EVENTDATA_SOUNDDEF, "play_fixture", 1);
    EventSoundDef *def = new (memory) EventSoundDef();
    EventSound *sound = nullptr;
    ASSERT_EQ(EventSound::create(nullptr, def, &sound), KWAV_OK);
    sound->m_event = tmpl;
    sound->m_flags = oneShot ? EVENTSOUND_ONESHOT : EVENTSOUND_LOOPING;
    def->m_sounddef.setIndex(0);
    // What reading the body adds to an instance's own pool: its sound.
    tmpl->setInstanceMemorySize(tmpl->getInstanceMemorySize() + (uint32_t)SimpleMemPool::roundUpSize(sizeof(EventSound)));
    EventImplSimple *impl = static_cast<EventImplSimple *>(tmpl->getEventImpl());
    impl->setSound(sound);
    impl->setFlags(1); // software: starts on the DSP clock
    // Binding resolves index 0 to the fixture's sounddef and raises template flags that follow
    // from it, such as ONESHOT and SCHEDULED_STARTS. It needs the sound and its index in place,
    // and comes before createInstances() so that instances are made from a finished template.
    ASSERT_EQ(impl->bindSoundDefs(0x400000), KWAV_OK);
    ASSERT_EQ(tmpl->setNumInstances((uint32_t)instances), KWAV_OK);
    uint32_t running = 0, id = 0;
    ASSERT_EQ(es->allocateEventTableIndex(&running, &id), KWAV_OK);
    tmpl->setEventTableIndex(id);
    ASSERT_EQ(es->rebuildEventTable(running, 1), KWAV_OK);
    ASSERT_EQ(group.createInstances(tmpl), KWAV_OK);
}

void PlayFixture::makePooledTemplate(uint32_t count)
{
    // The pool comes first, then a template with no instances of its own. POOLED is added last,
    // since makeTemplate() sets the definition flags to SIMPLE alone and would overwrite it.
    ASSERT_EQ(project.createInstancePool(count), KWAV_OK);
    makeTemplate(false, 440.0f, 0);
    tmpl->setDefinitionFlags(KWAV_EVENTDEF_SIMPLE | KWAV_EVENTDEF_POOLED);
}

EventI *PlayFixture::pooledInstance(Event **handleOut)
{
    EventInstancePool *pool = project.getInstancePool();
    EventI *event = nullptr;
    // The instance is found, claimed for the template, reset, and given a handle with the last
    // argument true, where instance() passes false. If the pool yields no event, the caller gets
    // null.
    EXPECT_EQ(pool->getFreeInstance(tmpl, &event), KWAV_OK);
    if (!event)
        return nullptr;
    EXPECT_EQ(pool->useInstance(tmpl, event), KWAV_OK);
    EXPECT_EQ(event->resetFromTemplate(), KWAV_OK);
    Event *handle = nullptr;
    EXPECT_EQ(es->createEventHandle(event, &handle, 0, true), KWAV_OK);
    if (handleOut)
        *handleOut = handle;
    return event;
}

EventI *PlayFixture::instance(int index)
{
    // index must be below the count given to makeTemplate(). Calling again for the same index
    // gives a fresh handle and the template's values, which lets a test reuse one instance for
    // several cases.
    EventI *event = tmpl->getInstances()[index];
    Event *handle = nullptr;
    EXPECT_EQ(es->createEventHandle(event, &handle, 0, false), KWAV_OK);
    EXPECT_EQ(event->resetFromTemplate(), KWAV_OK);
    return event;
}

void PlayFixture::run(int updates)
{
    for (int i = 0; i < updates; i++)
    {
        // 480 * 1000 / 48000 = 10, the milliseconds one block lasts, so clock and samples stay in
        // step.
        clock.now += BLOCK * 1000 / RATE;
        ASSERT_EQ(f.sys->update(), KWAV_OK);
    }
}

std::vector<float> renderedChannel(EventSystem *system, int channel)
{
    System *low = nullptr;
    system->getSystemObject(&low);
    return KWAVTest::memoryOutputChannel(low, channel);
}

std::vector<float> renderedLeft(EventSystem *system)
{
    return renderedChannel(system, 0);
}

void clearRendered(EventSystem *system)
{
    System *low = nullptr;
    system->getSystemObject(&low);
    KWAVTest::clearMemoryOutput(low);
}

std::vector<float> PlayFixture::left() const
{
    return renderedLeft(f.sys);
}

void PlayFixture::clearOutput()
{
    clearRendered(f.sys);
}

void PlayFixture::listen(EventI *event)
{
    listened = event;
    event->setCallback(&PlayFixture::record, this);
}

std::vector<int> PlayFixture::heardTypes() const
{
    std::vector<int> types;
    for (const Heard &h : heard)
        types.push_back((int)h.type);
    return types;
}

KWAV_RESULT PlayFixture::record(KWAV_EVENT *, KWAV_EVENT_CALLBACKTYPE type, void *p1, void *p2, void *self)
{
    PlayFixture *fx = static_cast<PlayFixture *>(self);
    Heard h{ type, "", (intptr_t)p2 };
    // p1 is read as text for these three types alone, and copied, so that a recorded name does not
    // depend on the caller's memory.
    if (p1 && (type == KWAV_EVENT_CALLBACKTYPE_SOUND_STARTED || type == KWAV_EVENT_CALLBACKTYPE_SOUND_ENDED ||
               type == KWAV_EVENT_CALLBACKTYPE_SYNC_POINT_REACHED))
        h.name = (const char *)p1;
    fx->heard.push_back(h);
    if ((int)type == fx->reactTo && fx->reaction)
    {
        // Disarmed before the call, so a callback of the same type raised inside the reaction
        // cannot start it again. Recording in heard first keeps the outer callback ahead of nested
        // ones.
        fx->reactTo = -1;
        fx->reaction(fx->listened);
    }
    return KWAV_OK;
}

} // namespace PlayTest
