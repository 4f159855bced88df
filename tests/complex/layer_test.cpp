// Layers and their effect chains: a layer with effect envelopes plays into
// a channel group of its own holding the effects its envelopes name, in
// envelope order; a child envelope drives a further parameter of its
// parent's effect; a muted envelope bypasses its effect; an effect name the
// system does not know leaves the envelope without effect and says so.
#include "complex_fixture.h"

#include "impl/kwav_eventenvelope.h"
#include "impl/kwav_eventlayer.h"
#include "impl/kwav_eventparameteri.h"
#include "kwav.hpp"

#include <cmath>

using namespace KWAV;
using namespace ComplexTest;

namespace
{

// Shape 2 is the straight line, so the envelope's value equals the parameter's position: 0.5 on
// the parameter gives 0.5 here, and the tests can state expected effect values directly.
const std::vector<EnvelopePointDesc> RISING = {{0.0f, 0.0f, 2}, {1.0f, 1.0f, 2}};

// Describes the body all the layer tests load. The first layer mixes effect envelopes with one
// volume envelope; the second has built-in kinds only and serves as the contrast. The tests reach
// envelopes and parameters by index, so a new entry has to go at the end of its list or the
// indices in the tests must move with it.
ComplexBodyDesc effectsBody()
{
    ComplexBodyDesc b;
    b.parameters = {ParameterDesc("cutoff", 0.0f, 1.0f), ParameterDesc("spawn", 0.0f, 1.0f)};
    LayerDesc fx;
    fx.flags = 0x2; // software: effect envelopes are applied
    fx.parameter = 0;
    fx.sounds = {toneSound(0.0f, 1.0f)};
    EnvelopeDesc cutoff = EnvelopeDesc::ofEffect("KWAV Lowpass", 0, 0, RISING);
    cutoff.logScale = 1;
    EnvelopeDesc resonance = EnvelopeDesc::ofEffect("KWAV Lowpass", 1, 0, RISING);
    // The parent is given as an index into the layer's envelope list, here the cutoff envelope.
    // That is what makes this one drive parameter 1 of the same lowpass instead of getting a
    // lowpass of its own.
    resonance.parent = 0;
    EnvelopeDesc echo = EnvelopeDesc::ofEffect("kwav echo", 0, 0, RISING); // names resolve without case
    echo.muted = 1;
    EnvelopeDesc unknown = EnvelopeDesc::ofEffect("KWAV Nonesuch", 0, 0, RISING);
    // This order is what e[0] to e[4] mean in the tests: cutoff, resonance, echo, unknown, volume.
    fx.envelopes = {cutoff, resonance, echo, unknown, EnvelopeDesc::ofKind(0x8, 0, RISING)};
    LayerDesc plain;
    plain.parameter = 1;
    plain.sounds = {toneSound(0.0f, 1.0f)};
    // The third envelope is flat at 1, so the spawn intensity read from it does not depend on
    // where the "spawn" parameter stands.
    plain.envelopes = {EnvelopeDesc::ofKind(0x80, 1, RISING), EnvelopeDesc::ofKind(0x8, 1, RISING),
                       EnvelopeDesc::ofKind(0x1000, 1, {{0.0f, 1.0f, 2}, {1.0f, 1.0f, 2}})};
    b.layers = {fx, plain};
    return b;
}

// Starts from UNKNOWN so that a failed query cannot pass for the expected type. The check is an
// EXPECT because gtest's ASSERT macros only work in functions that return void.
KWAV_DSP_TYPE typeOf(DSP *dsp)
{
    KWAV_DSP_TYPE type = KWAV_DSP_TYPE_UNKNOWN;
    EXPECT_EQ(dsp->getType(&type), KWAV_OK);
    return type;
}

float parameterOf(DSP *dsp, int index)
{
    float v = -1.0f;
    EXPECT_EQ(dsp->getParameter(index, &v, nullptr, 0), KWAV_OK);
    return v;
}

bool bypassed(DSP *dsp)
{
    bool b = false;
    EXPECT_EQ(dsp->getBypass(&b), KWAV_OK);
    return b;
}

// Loads the body afresh for each test and resolves the public handle to the internal instance,
// since layers and envelopes can only be inspected there. The log capture is a member, so it
// exists before SetUp runs and catches what the load reports about the unknown effect.
class Layers : public LoadFixture
{
protected:
    void SetUp() override
    {
        LoadFixture::SetUp();
        ASSERT_EQ(load(complexProject({effectsBody()}, 0x450000)), KWAV_OK);
        Event *handle = nullptr;
        ASSERT_EQ(fixture.sys->getEvent("game/sfx/event", 0, &handle), KWAV_OK);
        ASSERT_EQ(EventSystemI::validateEvent(handle, &instance), KWAV_OK);
        std::vector<EventLayer *> layers = listOf<EventLayer>(complexOf(instance)->getLayerHead());
        // Checked before indexing, because the next two lines would otherwise read past the end of
        // the list.
        ASSERT_EQ(layers.size(), 2u);
        fx = layers[0];
        plain = layers[1];
        e = listOf<EventEnvelope>(fx->getEnvelopeHead());
    }
    EventI *instance = nullptr;
    EventLayer *fx = nullptr, *plain = nullptr;
    std::vector<EventEnvelope *> e;
    EventTest::LogCapture log;
};

} // namespace

TEST_F(Layers, EffectsByNameInTheirOwnGroupInEnvelopeOrder)
{
    ASSERT_NE(instance->getChannelGroupInternal(), nullptr);
    ASSERT_NE(fx->m_ownchannelgroup, nullptr);
    // Two pointers are kept: the group the layer owns and the group its sounds play into. They are
    // equal here; a layer without effects owns none and plays into the event's group.
    EXPECT_EQ(fx->m_channelgroup, fx->m_ownchannelgroup);
    EXPECT_NE(fx->m_ownchannelgroup, instance->getChannelGroupInternal());
    EXPECT_EQ(plain->m_ownchannelgroup, nullptr) << "built-in kinds only: the event's group";
    EXPECT_EQ(plain->m_channelgroup, instance->getChannelGroupInternal());
    EXPECT_TRUE(instance->getFlags() & KWAV_EVENTFLAG_SURROUND_PAN) << "a layer pans its sounds in surround";

    ASSERT_NE(e[0]->m_dsp, nullptr);
    EXPECT_EQ(typeOf(e[0]->m_dsp), KWAV_DSP_TYPE_LOWPASS);
    EXPECT_EQ(e[1]->m_dsp, e[0]->m_dsp) << "the child drives a parameter of its parent's effect";
    ASSERT_NE(e[2]->m_dsp, nullptr);
    EXPECT_EQ(typeOf(e[2]->m_dsp), KWAV_DSP_TYPE_ECHO);
    EXPECT_EQ(e[3]->m_dsp, nullptr) << "an effect the system does not know";
    EXPECT_TRUE(log.contains("KWAV Nonesuch"));
    EXPECT_EQ(e[4]->m_dsp, nullptr) << "a volume envelope drives no effect";
    EXPECT_TRUE(instance->getFlags() & KWAV_EVENTFLAG_HOST_CHANNEL_GROUP);

    // Built inactive; the start sets them active.
    bool active = true;
    // The variable starts as true, so the EXPECT_FALSE below can only pass if the query really
    // wrote to it.
    ASSERT_EQ(e[0]->m_dsp->getActive(&active), KWAV_OK);
    EXPECT_FALSE(active);
    ASSERT_EQ(fx->setEffectsActive(true), KWAV_OK);
    ASSERT_EQ(e[0]->m_dsp->getActive(&active), KWAV_OK);
    EXPECT_TRUE(active);

    // Release and rebuild must treat the shared effect as a unit. If the child kept its pointer
    // after the release it would point at a freed effect, and after the rebuild it would drive a
    // different effect from its parent.
    ASSERT_EQ(fx->releaseDSPNetwork(), KWAV_OK);
    EXPECT_EQ(e[0]->m_dsp, nullptr);
    EXPECT_EQ(e[1]->m_dsp, nullptr) << "the child forgets the shared effect";
    EXPECT_EQ(fx->m_ownchannelgroup, nullptr);
    ASSERT_EQ(fx->createDSPNetwork(instance->getChannelGroupInternal()), KWAV_OK);
    EXPECT_EQ(e[1]->m_dsp, e[0]->m_dsp) << "and shares the new one";
}

TEST_F(Layers, EnvelopeValuesMapIntoTheEffectsParameterRange)
{
    // Built at position 0: the bottom of the cutoff range.
    EXPECT_NEAR(parameterOf(e[0]->m_dsp, 0), 10.0f, 1e-3);
    EventParameterI *p = e[0]->m_parameter;
    ASSERT_EQ(p->setValue(0.5f), KWAV_OK);
    ASSERT_EQ(fx->updateEffectEnvelopes(), KWAV_OK);
    // With the logarithmic scale the midpoint is taken between the logarithms of 10 and 22000,
    // which is the square root of 220000, about 469 Hz. A linear midpoint would be 11005 Hz.
    EXPECT_NEAR(parameterOf(e[0]->m_dsp, 0), std::exp((std::log(10.0) + std::log(22000.0)) / 2), 0.5)
        << "a frequency on the natural scale";
    EXPECT_EQ(e[0]->m_flags & ENVELOPE_VALUE_CHANGED, 0) << "applied";
    float lo = 0, hi = 0;
    // The range is asked of the effect instead of being written down here. The child has no log
    // scale set, so position 0.5 lands halfway between the two limits.
    ASSERT_EQ(e[0]->m_dsp->getParameterInfo(1, nullptr, nullptr, nullptr, 0, &lo, &hi), KWAV_OK);
    EXPECT_NEAR(parameterOf(e[0]->m_dsp, 1), lo + 0.5f * (hi - lo), 1e-3) << "the child's parameter, linearly";

    e[0]->m_def->m_logscale = 0;
    // Only the definition's scale has changed while the parameter still stands at 0.5, so the
    // envelopes are marked by hand to have the next update apply them again. The result is 10 +
    // 0.5 * (22000 - 10) = 11005.
    p->markEnvelopesDirty();
    ASSERT_EQ(fx->updateEffectEnvelopes(), KWAV_OK);
    EXPECT_NEAR(parameterOf(e[0]->m_dsp, 0), 11005.0f, 0.5f);
}

TEST_F(Layers, AMutedEnvelopeBypassesItsEffectAtTheNextUpdate)
{
    // The bypass state is read only after an update, because it is the update that carries the
    // definition's muted flag over to the effect.
    ASSERT_EQ(fx->updateEffectEnvelopes(), KWAV_OK);
    EXPECT_TRUE(bypassed(e[2]->m_dsp)) << "muted";
    EXPECT_FALSE(bypassed(e[0]->m_dsp));
    // Its value still reaches the effect while it is muted.
    e[2]->m_parameter->setValue(1.0f);
    ASSERT_EQ(fx->updateEffectEnvelopes(), KWAV_OK);
    float lo = 0, hi = 0;
    ASSERT_EQ(e[2]->m_dsp->getParameterInfo(0, nullptr, nullptr, nullptr, 0, &lo, &hi), KWAV_OK);
    EXPECT_NEAR(parameterOf(e[2]->m_dsp, 0), hi, 1e-3);
    // No parameter moves between the last update and the next one, so the update has to look at
    // the muted flag itself and not just at envelopes whose value changed.
    e[2]->m_def->m_flags &= ~(uint32_t)ENVELOPEDEF_MUTED;
    ASSERT_EQ(fx->updateEffectEnvelopes(), KWAV_OK);
    EXPECT_FALSE(bypassed(e[2]->m_dsp)) << "unmuted at the next update";
}

TEST_F(Layers, SpawnIntensityFromItsEnvelope)
{
    ASSERT_EQ(plain->updateEffectEnvelopes(), KWAV_OK);
    // The curve's value of 1 comes out as 100.
    EXPECT_NEAR(plain->m_spawnintensity, 100.0f, 1e-3);
    // The lookup goes by kind and returns the layer's own envelope object, the third in its list;
    // a kind the layer lacks gives null.
    EXPECT_EQ(plain->findEnvelope(ENVELOPEDEF_SPAWN_INTENSITY), listOf<EventEnvelope>(plain->getEnvelopeHead())[2]);
    EXPECT_EQ(plain->findEnvelope(ENVELOPEDEF_PITCH), nullptr);
}
