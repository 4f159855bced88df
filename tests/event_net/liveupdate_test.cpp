// The property changes a sound-design tool makes by path: envelope edits,
// sound volumes, reverb presets reaching the zones that play them, and the
// change notices reaching pooled instances. Value bytes come from a peer:
// each buffer here is exactly as long as the data length says.
#include "net_projects.h"

#include "event_test_support.h"
#include "kwav.hpp"
#include "kwe_envelope_edit.h"
#include "kwe_tone_project.h"
#include "kwe_writer_body.h"
#include "kwe_writer_complex.h"
#include "kwe_writer_simple.h"
#include "api/kwavlo_systemi.h"
#include "event/kwav_eventi.h"
#include "event/kwav_eventreverbi.h"
#include "event/kwav_reverbdef.h"
#include "impl/kwav_eventenvelope.h"
#include "impl/kwav_eventimpl_complex.h"
#include "impl/kwav_eventlayer.h"
#include "impl/kwav_eventsound.h"
#include "system/kwav_eventsystemi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace KWAV;
using namespace KweTest;

namespace
{

// Copies the float in the machine's own byte order, the form in which plain property values are
// passed here. Reverb presets differ: their fields are big-endian.
std::vector<uint8_t> floatBytes(float v)
{
    std::vector<uint8_t> b(4);
    memcpy(b.data(), &v, 4);
    return b;
}

// One live change as the target hands it on: the path is cut in place.
KWAV_RESULT change(EventSystemI *es, const std::string &path, unsigned int code, const std::vector<uint8_t> &value)
{
    // The path needs its own writable, zero-terminated copy, since a string literal must not be
    // modified.
    std::vector<char> writable(path.begin(), path.end());
    writable.push_back(0);
    // A fresh copy holds just the value's bytes, so a read beyond the stated length leaves the
    // buffer and a memory checker can catch it. An empty value is passed as null with length 0.
    std::vector<uint8_t> exact(value);
    return es->applyLiveUpdate(writable.data(), code, (unsigned int)exact.size(), exact.empty() ? nullptr : exact.data());
}

using Edit = EnvelopeEdit;

// Loads one complex event, "engine", and one reverb preset, "Hall", with no sound output. The
// tests apply changes by path and then look at the definitions in memory, so nothing needs to be
// rendered.
class LiveComplex : public ::testing::Test
{
protected:
    void SetUp() override
    {
        System *low = nullptr;
        f.sys->getSystemObject(&low);
        ASSERT_EQ(low->setOutput(KWAV_OUTPUTTYPE_NOSOUND_NRT), KWAV_OK);
        ASSERT_EQ(f.init(), KWAV_OK);
        ProjectDesc p = complexEventsProject({ exampleComplexBody() }, 0x400000, "engine");
        p.reverbs = { ReverbDesc("Hall") };
        bytes = writeProject(p);
        KWAV_EVENT_LOADINFO info = {};
        info.size = sizeof(info);
        info.memorylength = (unsigned int)bytes.size();
        ASSERT_EQ(f.sys->load((const char *)bytes.data(), &info, nullptr), KWAV_OK);
        es = EventSystemI::fromPublic(f.sys);
        char path[] = "game/sfx/engine";
        tmpl = es->findEventByNamePath(path);
        ASSERT_NE(tmpl, nullptr);
        ASSERT_TRUE(tmpl->isTemplate());
    }
    // Walks from the list head to the first layer and returns the definition behind its envelope
    // 0, or null if either is absent. This is the curve that an edit for layer 0, envelope 0
    // changes. The cast holds only because "engine" is a complex event.
    EventEnvelopeDef *volumeCurve()
    {
        EventImplComplex *impl = static_cast<EventImplComplex *>(tmpl->getEventImpl());
        EventLayer *layer = EventLayer::fromNode(impl->getLayerHead()->getNext());
        EventEnvelope *envelope = layer ? layer->getEnvelope(0) : nullptr;
        return envelope ? envelope->m_def : nullptr;
    }

    EventTest::SystemFixture f;
    std::vector<uint8_t> bytes;
    EventSystemI *es = nullptr;
    EventI *tmpl = nullptr;
};

} // namespace

TEST_F(LiveComplex, AnEnvelopeEditReshapesTheCurveAndIsHeldToTheBytesSent)
{
    // Taking an instance first means the edit meets a template that is in use.
    Event *playing = nullptr;
    ASSERT_EQ(f.sys->getEvent("game/sfx/engine", 0, &playing), KWAV_OK);
    EventEnvelopeDef *def = volumeCurve();
    ASSERT_NE(def, nullptr);

    // An entry for a missing layer first; the next entry still applies.
    Edit good(2);
    good.entry(9, 0, { { 0.0f, 1.0f, 2 } });
    good.entry(0, 0, { { 0.0f, 1.0f, 2 }, { 0.5f, 0.2f, 2 }, { 1.0f, 0.0f, 2 } });
    ASSERT_EQ(change(es, "game/sfx/engine", 65, good.bytes), KWAV_OK);
    EXPECT_EQ(def->m_numpoints, 3);
    float v = -1;
    // 0.5 is the position of the middle point, so the curve must return that point's value, 0.2,
    // with no interpolation involved.
    ASSERT_EQ(def->getValue(0.5f, &v), KWAV_OK);
    EXPECT_NEAR(v, 0.2f, 1e-5);

    // The data length ends before the points the edit claims: refused whole.
    Edit claimsMore(1);
    claimsMore.entry(0, 0, { { 0.0f, 0.0f, 2 }, { 0.25f, 0.9f, 2 }, { 0.5f, 0.9f, 2 }, { 1.0f, 0.0f, 2 } });
    // The entry still claims four points, but its last 12 bytes are missing.
    std::vector<uint8_t> cut(claimsMore.bytes.begin(), claimsMore.bytes.end() - 12);
    EXPECT_EQ(change(es, "game/sfx/engine", 65, cut), KWAV_ERR_BAD_DATA);
    EXPECT_EQ(change(es, "game/sfx/engine", 65, {}), KWAV_ERR_BAD_DATA);
    // The curve still has the three points of the first edit. Had the refused one been applied in
    // part, the count or the value at 0.5 would differ.
    EXPECT_EQ(def->m_numpoints, 3);
    ASSERT_EQ(def->getValue(0.5f, &v), KWAV_OK);
    EXPECT_NEAR(v, 0.2f, 1e-5);

    // An event that is not there changes nothing and is not an error.
    EXPECT_EQ(change(es, "game/sfx/nothing", 65, good.bytes), KWAV_OK);
}

TEST_F(LiveComplex, SoundChangesFindTheSoundByLayerAndPosition)
{
    EventSound *sound = nullptr;
    // The same sound is fetched directly by layer 1, position 0, so that the path ";;1;;0" can be
    // checked against it.
    ASSERT_EQ(tmpl->getEventImpl()->findSound(1, 0, &sound), KWAV_OK);
    ASSERT_NE(sound, nullptr);
    ASSERT_NE(sound->m_def, nullptr);
    EXPECT_FLOAT_EQ(sound->m_def->m_volume, 1.0f);

    // The path reads as event, layer and sound position, parted by double semicolons. Code 76 sets
    // the volume from a 4-byte float.
    EXPECT_EQ(change(es, "game/sfx/engine;;1;;0", 76, floatBytes(0.3f)), KWAV_OK);
    EXPECT_FLOAT_EQ(sound->m_def->m_volume, 0.3f);

    struct Case
    {
        const char *path;
        unsigned int code;
        std::vector<uint8_t> value;
        KWAV_RESULT result;
    } cases[] = {
        { "game/sfx/engine;;1;;0", 77, {}, KWAV_ERR_BAD_ARGUMENT },          // found, then refused
        { "game/sfx/engine;;1;;0", 76, { 0, 0 }, KWAV_ERR_BAD_ARGUMENT },    // a float needs 4 bytes
        { "game/sfx/engine;;7;;0", 76, floatBytes(0.9f), KWAV_ERR_BAD_ARGUMENT }, // no such layer
        { "game/sfx/engine;;1;;4", 76, floatBytes(0.9f), KWAV_ERR_BAD_ARGUMENT }, // no such sound
        { "game/sfx/engine;1;;0", 76, floatBytes(0.9f), KWAV_ERR_BAD_ARGUMENT },  // no pair of semicolons
        { "game/sfx/engine;;1", 76, floatBytes(0.9f), KWAV_ERR_BAD_ARGUMENT },    // no second pair
        { "game/sfx/engine;;x;;0", 76, floatBytes(0.9f), KWAV_ERR_BAD_ARGUMENT }, // not a position
        { "game/sfx/other;;1;;0", 76, floatBytes(0.9f), KWAV_ERR_BAD_ARGUMENT },  // no such event
    };
    // Each case must leave the volume at the 0.3 set above. Most of them send 0.9, so a change
    // that slipped through in spite of the error would show.
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(change(es, c.path, c.code, c.value), c.result);
        EXPECT_FLOAT_EQ(sound->m_def->m_volume, 0.3f);
    }
}

TEST_F(LiveComplex, APresetEditReachesTheZonesPlayingItButNotTheHostsOwn)
{
    ReverbDef *hall = nullptr;
    int index = -1;
    ASSERT_EQ(es->findReverbDef("Hall", &hall, &index), KWAV_OK);
    ASSERT_NE(hall, nullptr);

    EventReverb *zone = nullptr, *own = nullptr;
    ASSERT_EQ(f.sys->createReverb(&zone), KWAV_OK);
    ASSERT_EQ(f.sys->createReverb(&own), KWAV_OK);
    // Only this zone is tied to the preset. The other keeps the properties the host gave it, and
    // the snapshot below is what it is compared with at the end.
    EventReverbI::fromPublic(zone)->setReverbDef(hall);
    ASSERT_EQ(zone->setActive(true), KWAV_OK);
    KWAV_REVERB_PROPERTIES before = {};
    ASSERT_EQ(own->getProperties(&before), KWAV_OK);

    // Twenty big-endian fields: the first is 1, the room level -1000.
    std::vector<uint8_t> record(80, 0);
    record[3] = 1;
    int32_t room = -1000;
    // Writes -1000, which is 0xFFFFFC18, as FF FC-style big-endian order: bytes FF, FF, FC, 18 at
    // offsets 8 to 11. That is field 2, since each field takes four bytes.
    for (int b = 0; b < 4; b++)
        record[8 + b] = (uint8_t)((uint32_t)room >> (24 - 8 * b));
    ASSERT_EQ(change(es, "hall", 78, record), KWAV_OK); // the name ignores case

    // The stored properties are copied out as twenty 32-bit words. They are now in the machine's
    // byte order, so the fields compare as plain numbers.
    uint32_t fields[20];
    memcpy(fields, hall->getProperties(), 80);
    EXPECT_EQ(fields[0], 1u);
    EXPECT_EQ((int32_t)fields[2], -1000);
    KWAV_REVERB_PROPERTIES heard = {};
    ASSERT_EQ(zone->getProperties(&heard), KWAV_OK);
    // The zone must hold the same 80 bytes as the preset, and the edit must not have switched it
    // off.
    EXPECT_EQ(memcmp(&heard, hall->getProperties(), 80), 0);
    bool active = false;
    ASSERT_EQ(zone->getActive(&active), KWAV_OK);
    EXPECT_TRUE(active);
    KWAV_REVERB_PROPERTIES after = {};
    ASSERT_EQ(own->getProperties(&after), KWAV_OK);
    EXPECT_EQ(memcmp(&before, &after, sizeof(after)), 0);

    // A record one byte short, an unknown preset name and a code other than 78 are each refused.
    EXPECT_EQ(change(es, "Hall", 78, std::vector<uint8_t>(79, 0)), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(change(es, "Cave", 78, record), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(change(es, "Hall", 79, {}), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(zone->release(), KWAV_OK);
    EXPECT_EQ(own->release(), KWAV_OK);
}

namespace
{

// Adds one to the int passed as user data for each change notice and ignores the other callback
// types, so that ordinary event activity does not disturb the count.
KWAV_RESULT countNotice(KWAV_EVENT *, KWAV_EVENT_CALLBACKTYPE type, void *, void *, void *count)
{
    if (type == KWAV_EVENT_CALLBACKTYPE_NET_MODIFIED)
        ++*static_cast<int *>(count);
    return KWAV_OK;
}

} // namespace

TEST(LivePooled, AChangeNoticeReachesEveryPooledInstanceInUseAndNoOther)
{
    EventTest::SystemFixture f;
    System *low = nullptr;
    f.sys->getSystemObject(&low);
    ASSERT_EQ(low->setOutput(KWAV_OUTPUTTYPE_NOSOUND_NRT), KWAV_OK);
    ASSERT_EQ(f.init(), KWAV_OK);
    ProjectDesc p = NetTest::toneEventsProject({ "tone", "other" });
    std::vector<uint8_t> bytes = writeProject(p);
    KWAV_EVENT_LOADINFO info = {};
    info.size = sizeof(info);
    info.memorylength = (unsigned int)bytes.size();
    // The project gets a pool of four instances, enough for the three this test takes. The
    // simple-event check further down confirms that they come from it.
    info.instancepoolsize = 4;
    ASSERT_EQ(f.sys->load((const char *)bytes.data(), &info, nullptr), KWAV_OK);
    EventSystemI *es = EventSystemI::fromPublic(f.sys);

    int tones = 0, others = 0;
    Event *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_EQ(f.sys->getEvent("game/sfx/tone", 0, &a), KWAV_OK);
    ASSERT_EQ(f.sys->getEvent("game/sfx/tone", 0, &b), KWAV_OK);
    ASSERT_EQ(f.sys->getEvent("game/sfx/other", 0, &c), KWAV_OK);
    ASSERT_NE(a, b);
    EventI *ai = nullptr;
    ASSERT_EQ(EventSystemI::validateEvent(a, &ai), KWAV_OK);
    ASSERT_TRUE(ai->isSimple()) << "the instances come from the project's pool";
    // The two instances of "tone" share one counter and "other" has its own. The callbacks must be
    // in place before the change is applied.
    ASSERT_EQ(a->setCallback(countNotice, &tones), KWAV_OK);
    ASSERT_EQ(b->setCallback(countNotice, &tones), KWAV_OK);
    ASSERT_EQ(c->setCallback(countNotice, &others), KWAV_OK);

    // A numeric property by index, template-wide; each instance hears it.
    std::vector<uint8_t> value(8, 0);
    uint32_t index = KWAV_EVENTPROP_VOLUME;
    float half = 0.5f;
    memcpy(value.data(), &index, 4);
    memcpy(value.data() + 4, &half, 4);
    ASSERT_EQ(change(es, "game/sfx/tone", 63, value), KWAV_OK);
    // Two means one notice for each "tone" instance in use. A notice for an unused pool slot has
    // no callback here to count it, while one sent to "other" would show in its counter.
    EXPECT_EQ(tones, 2);
    EXPECT_EQ(others, 0);
}
