// Complex event bodies written at every version gate of the record, in both
// containers: the loaded layers, sounds, envelopes, points, parameters and
// user properties are checked against the description the writer was given,
// an instance shares the template's definitions, and releasing the project
// gives back every byte.
#include "complex_fixture.h"

#include "impl/kwav_eventenvelope.h"
#include "impl/kwav_eventlayer.h"
#include "impl/kwav_eventparameteri.h"
#include "impl/kwav_eventsound.h"
#include "project/kwav_userproperty.h"

#include <cstring>

using namespace KWAV;
using namespace ComplexTest;

namespace
{

// What a file of this version holds of a parameter's flags.
uint32_t expectedParameterFlags(const ParameterDesc &p, uint32_t version)
{
    // Below 0x100000 the mask keeps bit 0 alone, and from 0xb0000 bits 1 to 3 come back from the
    // description. Flags of 0x1F thus become 0x1 at 0x70000, 0xF at 0xb0000 and stay 0x1F at
    // 0x100000.
    uint32_t flags = p.flags;
    if (version < 0x100000)
    {
        flags &= 0x1;
        if (version >= 0xb0000)
            flags |= p.flags & 0xE;
    }
    // The name alone sets this bit, at every version, so it is added after the masks, which would
    // otherwise strip it in old files.
    if (p.name == "(distance)")
        flags |= 0x10;
    return flags;
}

// What a file of this version holds of an envelope's kind.
uint32_t expectedKind(const EnvelopeDesc &e, uint32_t version)
{
    if (version >= 0x260000)
        return e.kind;
    // The mask keeps bits 3 to 12: a kind of 0x8080 is expected back as 0x80, while 0x200 passes
    // unchanged.
    return e.kind & 0x1FF8; // the kinds with names
}

// An ASSERT in here returns from this helper only; expectModel goes on to the next envelope, so
// the text in `where` is what ties a failure to its place.
void expectPoints(EventEnvelopeDef *d, const EnvelopeDesc &e, uint32_t version, const std::string &where)
{
    // Checked as fatal because the loop below indexes the loaded points by the description's
    // count.
    ASSERT_EQ(d->m_numpoints, (int16_t)e.points.size()) << where;
    for (size_t k = 0; k < e.points.size(); k++)
    {
        EventEnvelopePoint *p = d->getPoint((int)k);
        ASSERT_NE(p, nullptr) << where << " point " << k;
        // Coordinates are compared exactly, without a tolerance: loading must not rescale or round
        // them, whatever the envelope's scale setting.
        EXPECT_EQ(p->mX, e.points[k].x) << where << " point " << k;
        EXPECT_EQ(p->mY, e.points[k].y) << where << " point " << k;
        // Files older than 0xd0000 are expected to load every point with shape 1, whatever shape
        // the description asked for.
        EXPECT_EQ(p->mShape, version >= 0xd0000 ? e.points[k].shape : 1u) << where << " point " << k;
    }
}

// The template's data model against the description.
void expectModel(EventI *t, const ComplexBodyDesc &b, uint32_t version)
{
    // complexOf casts without checking the type, so the event passed in has to be a complex one;
    // the assertion catches only a null.
    EventImplComplex *impl = complexOf(t);
    ASSERT_NE(impl, nullptr);
    // List order is taken as description order: entry i here is compared with b.parameters[i], so
    // a reordered list fails as well as a missing entry.
    std::vector<EventParameterI *> parameters = listOf<EventParameterI>(impl->getParameterHead());
    ASSERT_EQ(parameters.size(), b.parameters.size());
    for (size_t i = 0; i < parameters.size(); i++)
    {
        const ParameterDesc &want = b.parameters[i];
        EventParameterDef *d = parameters[i]->getDef();
        std::string where = "parameter " + want.name;
        ASSERT_NE(d, nullptr);
        ASSERT_NE(d->getName(), nullptr) << where;
        EXPECT_STREQ(d->getName(), want.name.c_str());
        EXPECT_EQ(d->velocity, want.velocity) << where;
        EXPECT_EQ(d->rangeMin, want.rangeMin) << where;
        EXPECT_EQ(d->rangeMax, want.rangeMax) << where;
        // The parameter object holds a range minimum of its own beside the definition's, and both
        // have to agree with the description.
        EXPECT_EQ(parameters[i]->rangeMin, want.rangeMin) << where;
        EXPECT_EQ(d->flags, expectedParameterFlags(want, version)) << where;
        EXPECT_EQ(d->seekSpeed, version >= 0x120000 ? want.seekSpeed : 0.0f) << where;
        // Only the count is checked here; the table's entries wait until the layers have been
        // walked and their envelopes collected.
        EXPECT_EQ(d->numEnvelopes, envelopesFollowing(b, (int32_t)i)) << where;
        std::vector<float> sustain;
        // Sustain points are expected clamped to 0..1, so 1.5 becomes 1 and -0.2 becomes 0. Before
        // 0xc0000 the list is empty and the expected count is 0.
        for (float s : (version >= 0xc0000 ? want.sustainPoints : std::vector<float>()))
            sustain.push_back(s > 1.0f ? 1.0f : (s < 0.0f ? 0.0f : s));
        ASSERT_EQ(d->numSustainPoints, (int32_t)sustain.size()) << where;
        for (size_t k = 0; k < sustain.size(); k++)
            EXPECT_EQ(d->sustainPoints[k], sustain[k]) << where;
        // One reference means that the template alone holds the definition. This is true only
        // while no instance exists, so expectModel has to run before an event is handed out.
        EXPECT_EQ(d->refCount, 1u) << where;
        EXPECT_EQ(parameters[i]->getIndex(), (int)i);
    }
    // Reads entry 0 without a check, so the body described needs at least one parameter.
    EXPECT_EQ(complexOf(t)->getPrimaryParameter(), parameters[0]);

    std::vector<EventLayer *> layers = listOf<EventLayer>(impl->getLayerHead());
    ASSERT_EQ(layers.size(), b.layers.size());
    // Gathers the envelopes per parameter, layer by layer in list order, for the comparison with
    // each parameter's own table after the loop.
    std::vector<std::vector<EventEnvelope *>> following(b.parameters.size());
    for (size_t l = 0; l < layers.size(); l++)
    {
        const LayerDesc &want = b.layers[l];
        EventLayer *layer = layers[l];
        std::string where = "layer " + want.name;
        // A layer counts as driving effects when at least one envelope has kind 0 and no extra
        // flags; kind 0 with extra flags does not count.
        bool effects = false;
        for (const EnvelopeDesc &e : want.envelopes)
            effects = effects || (e.kind == 0 && e.extraFlags == 0);
        // Older files keep only bit 0x2 of the layer flags. A described 0x3 loads as 0x2 below
        // 0x1d0000, and as 0x12 once an effect envelope adds 0x10.
        uint32_t flags = version >= 0x1d0000 ? want.flags : (want.flags & 0x2);
        EXPECT_EQ(layer->m_flags, flags | (effects ? 0x10u : 0u)) << where;
        EXPECT_EQ(layer->m_priority, version >= 0x250000 ? want.priority : -1) << where;
        // A negative parameter index in the description stands for a layer that no parameter
        // controls, expected as a null pointer.
        EXPECT_EQ(layer->m_parameter, want.parameter >= 0 ? parameters[want.parameter] : nullptr) << where;
        EXPECT_EQ(layer->m_event, t);

        std::vector<EventSound *> sounds = listOf<EventSound>(layer->getSoundHead());
        ASSERT_EQ(sounds.size(), want.sounds.size()) << where;
        for (size_t s = 0; s < sounds.size(); s++)
        {
            EXPECT_EQ(sounds[s]->m_def->m_start, want.sounds[s].start) << where << " sound " << s;
            EXPECT_EQ(sounds[s]->m_def->m_length, want.sounds[s].length) << where << " sound " << s;
            // The flag exists from 0x1e0000 on; in an older file a sound described as chained has
            // to load unchained.
            EXPECT_EQ(sounds[s]->isChained(), version >= 0x1e0000 && want.sounds[s].chained) << where;
            EXPECT_EQ(sounds[s]->m_layer, layer);
            ASSERT_NE(sounds[s]->getSoundDef(), nullptr) << "bound to its sound definition";
        }

        std::vector<EventEnvelope *> envelopes = listOf<EventEnvelope>(layer->getEnvelopeHead());
        ASSERT_EQ(envelopes.size(), want.envelopes.size()) << where;
        for (size_t k = 0; k < envelopes.size(); k++)
        {
            const EnvelopeDesc &e = want.envelopes[k];
            EventEnvelopeDef *d = envelopes[k]->m_def;
            std::string at = where + " envelope " + e.name;
            // Bit 0x4 is expected on every loaded envelope, so kind 0x80 reads back as 0x84. Bit
            // 0x4000 is masked off first and passes either way.
            EXPECT_EQ(d->m_flags & ~0x4000u, 0x4u | expectedKind(e, version)) << at;
            EXPECT_EQ(d->isEffect(), e.kind == 0) << at;
            if (e.kind == 0)
            {
                EXPECT_STREQ(d->m_dsp_name, e.effect.c_str()) << at;
            }
            else
            {
                EXPECT_EQ(d->m_dsp_name, nullptr) << at << ": a kind name is not kept";
            }
            EXPECT_EQ(d->m_dsp_paramindex, e.effectParameter) << at;
            // The parent is an index into the same layer's envelope list, with a negative value
            // for none; the next check wants it resolved to the object at that position.
            EXPECT_EQ(d->m_parentindex, e.parent) << at;
            EXPECT_EQ(envelopes[k]->m_parent, e.parent >= 0 ? envelopes[e.parent] : nullptr) << at;
            EXPECT_EQ(d->m_logscale, version >= 0x1a0000 ? e.logScale : 0u) << at;
            // The definition refers to the parameter's definition, the envelope to the parameter
            // object. Instances share the first link but need their own second one, which
            // expectInstance checks.
            EXPECT_EQ(d->m_parameterdef, parameters[e.parameter]->getDef()) << at;
            EXPECT_EQ(envelopes[k]->m_parameter, parameters[e.parameter]) << at;
            EXPECT_EQ(d->m_refcount, 1u) << at;
            expectPoints(d, e, version, at);
            following[e.parameter].push_back(envelopes[k]);
        }
    }
    // Entries run across layers: if envelopes 0 and 2 of the first layer and envelope 0 of the
    // second follow one parameter, they fill slots 0, 1 and 2 in that order. The table's length
    // was covered by numEnvelopes above.
    for (size_t i = 0; i < parameters.size(); i++)
        for (size_t k = 0; k < following[i].size(); k++)
            EXPECT_EQ(parameters[i]->envelopes[k], following[i][k]) << "table of parameter " << i << " in list order";

    std::vector<UserProperty *> properties = listOf<UserProperty>(impl->getUserPropertyHead());
    ASSERT_EQ(properties.size(), b.properties.size());
    for (size_t i = 0; i < properties.size(); i++)
    {
        EXPECT_STREQ(properties[i]->getName(), b.properties[i].name.c_str());
        EXPECT_EQ(properties[i]->getType(), b.properties[i].type);
    }
    // These values, and the effect flag after them, belong to exampleComplexBody. Another
    // description passed to this function would need its own expectations here.
    EXPECT_EQ(properties[0]->getInt(), 7);
    EXPECT_STREQ(properties[1]->getString(), "boss");
    EXPECT_TRUE(t->getFlags() & KWAV_EVENTFLAG_HOST_CHANNEL_GROUP) << "a layer drives effects";
}

// An instance has its own layers, sounds, envelopes and parameters on the
// template's definitions.
void expectInstance(EventI *t, EventI *instance)
{
    // Template and instance are walked in parallel and matched by position, so each pair of lists
    // is first asserted to be of equal size before it is indexed.
    EventImplComplex *a = complexOf(t), *b = complexOf(instance);
    std::vector<EventParameterI *> tp = listOf<EventParameterI>(a->getParameterHead());
    std::vector<EventParameterI *> ip = listOf<EventParameterI>(b->getParameterHead());
    ASSERT_EQ(tp.size(), ip.size());
    for (size_t i = 0; i < tp.size(); i++)
    {
        EXPECT_NE(tp[i], ip[i]);
        EXPECT_EQ(tp[i]->getDef(), ip[i]->getDef());
        // With a single instance the expected count is 2: one reference for the template and one
        // for the instance.
        EXPECT_EQ(tp[i]->getDef()->refCount, 1u + t->getNumInstances()) << "one reference per instance";
        EXPECT_EQ(ip[i]->getEvent(), instance);
    }
    EXPECT_EQ(b->getPrimaryParameter(), ip[0]);
    std::vector<EventLayer *> tl = listOf<EventLayer>(a->getLayerHead());
    std::vector<EventLayer *> il = listOf<EventLayer>(b->getLayerHead());
    ASSERT_EQ(tl.size(), il.size());
    for (size_t l = 0; l < tl.size(); l++)
    {
        EXPECT_EQ(il[l]->m_flags, tl[l]->m_flags);
        // Handing out the instance built its effect chains.
        if (tl[l]->m_flags & 0x10)
        {
            EXPECT_NE(il[l]->m_ownchannelgroup, nullptr) << "a layer with effects plays into its own group";
            EXPECT_EQ(il[l]->m_channelgroup, il[l]->m_ownchannelgroup);
        }
        else
        {
            EXPECT_EQ(il[l]->m_ownchannelgroup, nullptr);
            EXPECT_EQ(il[l]->m_channelgroup, instance->getChannelGroupInternal());
        }
        // Finds the position of the template layer's parameter and wants the instance's parameter
        // at that same position. A layer without a parameter matches none, so nothing is checked
        // for it.
        for (size_t i = 0; i < tp.size(); i++)
        {
            if (tl[l]->m_parameter == tp[i])
            {
                EXPECT_EQ(il[l]->m_parameter, ip[i]) << "the instance's own parameter controls its layer";
            }
        }
        std::vector<EventEnvelope *> te = listOf<EventEnvelope>(tl[l]->getEnvelopeHead());
        std::vector<EventEnvelope *> ie = listOf<EventEnvelope>(il[l]->getEnvelopeHead());
        ASSERT_EQ(te.size(), ie.size());
        for (size_t k = 0; k < te.size(); k++)
        {
            EXPECT_EQ(ie[k]->m_def, te[k]->m_def);
            EXPECT_EQ(ie[k]->m_def->m_refcount, 1u + t->getNumInstances());
            // The parent index sits in the shared definition, so it is applied to the instance's
            // own list; a pointer left on the template's envelope would fail here.
            if (te[k]->m_parent)
            {
                EXPECT_EQ(ie[k]->m_parent, ie[te[k]->m_def->m_parentindex]);
            }
            for (size_t i = 0; i < tp.size(); i++)
            {
                if (te[k]->m_parameter == tp[i])
                {
                    EXPECT_EQ(ie[k]->m_parameter, ip[i]);
                }
            }
        }
        std::vector<EventSound *> ts = listOf<EventSound>(tl[l]->getSoundHead());
        std::vector<EventSound *> is = listOf<EventSound>(il[l]->getSoundHead());
        ASSERT_EQ(ts.size(), is.size());
        for (size_t s = 0; s < ts.size(); s++)
            EXPECT_EQ(is[s]->m_def, ts[s]->m_def);
    }
    // Two is the number of properties in exampleComplexBody, the same two that expectModel reads
    // by index.
    EXPECT_EQ(listOf<UserProperty>(b->getUserPropertyHead()).size(), 2u);
}

class ComplexLoad : public LoadFixture
{
protected:
    // Returns the first event in the project's table with exactly this name, case included, or
    // null if there is none. Events without a name are skipped before strcmp, which must not be
    // given a null.
    EventI *templateNamed(EventProject *loaded, const char *name)
    {
        EventProjectI *p = project(loaded);
        for (uint32_t i = 0; i < p->getNumEvents(); i++)
            if (p->getEventTable()[i]->getName() && !strcmp(p->getEventTable()[i]->getName(), name))
                return p->getEventTable()[i];
        return nullptr;
    }
};

} // namespace

// The order inside the loop matters: the template is checked while its definitions have one
// reference, then an instance is created and compared, and the release comes last so that the byte
// count covers both.
TEST_F(ComplexLoad, EveryVersionGateInBothContainersLoadsWhatTheWriterWasGiven)
{
    // Each gate of the record, and the versions just below the later ones.
    const uint32_t versions[] = {0x70000,  0xb0000,  0xc0000,  0xd0000,  0xf0000,  0x100000, 0x120000,
                                 0x190000, 0x1a0000, 0x1d0000, 0x1e0000, 0x250000, 0x260000, 0x270000,
                                 0x380000, 0x390000, 0x400000, 0x410000, 0x450000};
    ComplexBodyDesc body = exampleComplexBody();
    for (uint32_t version : versions)
    {
        SCOPED_TRACE(::testing::Message() << "version 0x" << std::hex << version);
        // Sampled anew for each version, so a leak is reported under the version that caused it
        // and does not spill into the next.
        long before = EventTest::bytesInUse();
        EventProject *loaded = nullptr;
        {
            // The capture lives only for the load. Its last line goes into the failure message,
            // guarded because back() on an empty vector is undefined.
            EventTest::LogCapture log;
            KWAV_RESULT result = load(complexProject({body}, version), &loaded);
            ASSERT_EQ(result, KWAV_OK) << (log.lines().empty() ? std::string() : log.lines().back());
        }
        EventI *t = templateNamed(loaded, "event");
        ASSERT_NE(t, nullptr);
        expectModel(t, body, version);

        Event *handle = nullptr;
        ASSERT_EQ(loaded->getEventByProjectID(0, 0, &handle), KWAV_OK);
        EventI *instance = nullptr;
        // Turns the public handle into the internal object that expectInstance needs for its lists
        // and definitions.
        ASSERT_EQ(EventSystemI::validateEvent(handle, &instance), KWAV_OK);
        expectInstance(t, instance);

        unsigned int memory = 0;
        EXPECT_EQ(handle->getMemoryInfo(0xFFFFFFFF, 0xFFFFFFFF, &memory, nullptr), KWAV_OK);
        EXPECT_GT(memory, 0u);
        ASSERT_EQ(loaded->release(), KWAV_OK);
        EXPECT_EQ(EventTest::bytesInUse(), before) << "every byte given back";
    }
}

TEST_F(ComplexLoad, TheObjectCountTableOfATool)
{
    // From the chunked layout on, objects come from the project's pool, whose
    // limits are the counts of the file's table: exactly what the bodies hold.
    ComplexBodyDesc body = exampleComplexBody();
    // Kept in a variable because the same description is loaded twice, first with correct counts
    // and then with one of them lowered.
    ProjectDesc p = complexProject({body, body}, 0x450000);
    EventProject *loaded = nullptr;
    ASSERT_EQ(load(p, &loaded), KWAV_OK);
    ASSERT_EQ(loaded->release(), KWAV_OK);

    // One layer fewer in the table than the file holds runs the pool dry.
    for (ObjectCount &c : p.objectCounts)
        if (c.type == 9)
            c.count--;
    // The file's table lists layers under type 9, while the pool's message names type 7: the two
    // numberings differ, so neither can be derived from the other here.
    EventTest::LogCapture log;
    EXPECT_EQ(load(p), KWAV_ERR_OUT_OF_MEMORY);
    EXPECT_TRUE(log.contains("would exceed limit for type 7"));
}

TEST_F(ComplexLoad, ParameterHandlesNameTheInstancesOwnParameters)
{
    EventProject *loaded = nullptr;
    ASSERT_EQ(load(complexProject({exampleComplexBody()}, 0x450000), &loaded), KWAV_OK);
    Event *a = nullptr, *b = nullptr;
    ASSERT_EQ(fixture.sys->getEvent("game/sfx/event", 0, &a), KWAV_OK);
    ASSERT_EQ(fixture.sys->getEvent("game/sfx/event", 0, &b), KWAV_OK);
    ASSERT_NE(a, b);
    EventParameter *pa = nullptr, *pb = nullptr, *primary = nullptr;
    ASSERT_EQ(a->getParameter("LOAD", &pa), KWAV_OK) << "names compare without case";
    ASSERT_EQ(b->getParameter("load", &pb), KWAV_OK);
    // Index -1 asks for the primary parameter; getInfo then shows it to be the first one, "rpm" at
    // index 0.
    ASSERT_EQ(a->getParameterByIndex(-1, &primary), KWAV_OK);
    int index = -1;
    char *name = nullptr;
    ASSERT_EQ(primary->getInfo(&index, &name), KWAV_OK);
    EXPECT_EQ(index, 0);
    EXPECT_STREQ(name, "rpm");
    // Only the first instance is written. Reading both back shows that the value is kept per
    // instance although the definition is shared.
    ASSERT_EQ(pa->setValue(0.5f), KWAV_OK);
    float va = 0, vb = 0;
    EXPECT_EQ(pa->getValue(&va), KWAV_OK);
    EXPECT_EQ(pb->getValue(&vb), KWAV_OK);
    EXPECT_FLOAT_EQ(va, 0.5f);
    EXPECT_FLOAT_EQ(vb, -1.0f) << "the other instance keeps its own value";
    float lo = 0, hi = 0;
    EXPECT_EQ(pb->getRange(&lo, &hi), KWAV_OK);
    EXPECT_EQ(lo, -1.0f);
    EXPECT_EQ(hi, 1.0f);
    EventParameter *none = nullptr;
    // An unknown name and an index out of range give different errors. With three parameters, 3 is
    // the first index past the end, and -2 is refused although -1 is accepted.
    EXPECT_EQ(a->getParameter("torque", &none), KWAV_ERR_NO_SUCH_ITEM);
    EXPECT_EQ(a->getParameterByIndex(3, &none), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(a->getParameterByIndex(-2, &none), KWAV_ERR_BAD_ARGUMENT);
    int count = 0;
    EXPECT_EQ(a->getNumParameters(&count), KWAV_OK);
    EXPECT_EQ(count, 3);
}
