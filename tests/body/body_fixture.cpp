#include "body_fixture.h"

#include "kwav_file.h"
#include "kwav_eventi.h"
#include "kwav_recordreader.h"

using namespace KWAV;

namespace BodyTest
{

KWAV_RESULT TestBodies::load(EventI *, File *file, unsigned int, void *context)
{
    static_cast<TestBodies *>(context)->loads++;
    uint32_t extra = 0;
    KWAV_RESULT result = file->readU32(&extra);
    if (result != KWAV_OK)
        return result;
    if (extra == 0xFFFFFFFFu)
        return KWAV_ERR_BAD_DATA;
    result = recordCheckCount(file, extra, 1, "TestBodies::load");
    return result == KWAV_OK ? recordSkip(file, extra) : result;
}

KWAV_RESULT TestBodies::collect(EventI *, void *context)
{
    static_cast<TestBodies *>(context)->collects++;
    return KWAV_OK;
}

std::vector<uint8_t> testBody(uint32_t extra)
{
    KweTest::ByteWriter w;
    w.u32(extra);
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

} // namespace BodyTest
