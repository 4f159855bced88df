// Envelopes on an effect and on the surround position, heard: a low-pass
// cutoff driven by a parameter on the natural frequency scale lets a tone
// at the cutoff through at -3 dB; a surround pan envelope on an eight
// channel output gives each speaker slot the gain of the speaker table.
#include "complex_play_fixture.h"

#include "impl/kwav_eventenvelope.h"
#include "impl/kwav_eventlayer.h"
#include "impl/kwav_eventpan.h"
#include "impl/kwav_eventsound.h"

#include <cmath>

using namespace KWAV;
using namespace ComplexTest;

namespace
{

const std::vector<EnvelopePointDesc> RISING = {{0.0f, 0.0f, 2}, {1.0f, 1.0f, 2}};

double toneAmplitude(const std::vector<float> &x, double hz)
{
    return KWAVTest::goertzelAmplitude(x, hz, PLAY_RATE, 0, x.size());
}

} // namespace

TEST_F(ComplexPlay, LowPassCutoffEnvelopePassesATonesAtItsCutoffAtMinus3dB)
{
    const double HZ = 1000.0;
    ComplexBodyDesc b;
    b.parameters = {ParameterDesc("cutoff", 0.0f, 1.0f)};
    LayerDesc layer;
    layer.flags = 0x2;
    layer.parameter = 0;
    layer.sounds = {toneSound(0.0f, 1.0f)};
    EnvelopeDesc cutoff = EnvelopeDesc::ofEffect("KWAV Lowpass", 0, 0, RISING);
    cutoff.logScale = 1;
    layer.envelopes = {cutoff};
    b.layers = {layer};
    ASSERT_EQ(loadBody(b, {(float)HZ}), KWAV_OK);
    EventParameter *p = parameter("cutoff");
    ASSERT_EQ(p->setValue(1.0f), KWAV_OK);
    ASSERT_EQ(event->start(), KWAV_OK);
    run(3);
    clearOutput();
    run(10);
    double open = toneAmplitude(channel(0), HZ);
    ASSERT_GT(open, 0.1);
    DSP *lowpass = listOf<EventEnvelope>(listOf<EventLayer>(complexOf(instance)->getLayerHead())[0]->getEnvelopeHead())[0]->m_dsp;
    ASSERT_NE(lowpass, nullptr);
    float lo = 0, hi = 0;
    ASSERT_EQ(lowpass->getParameterInfo(0, nullptr, nullptr, nullptr, 0, &lo, &hi), KWAV_OK);
    // Where on the axis the cutoff is the tone, and a decade above and below.
    auto at = [&](double hz) { return (float)((std::log(hz) - std::log(lo)) / (std::log(hi) - std::log(lo))); };
    struct Case
    {
        double cutoffHz, gain, tolerance;
    } cases[] = {{HZ, 0.7071, 0.05}, {HZ * 10.0, 1.0, 0.05}, {HZ / 10.0, 0.01, 0.02}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.cutoffHz);
        ASSERT_EQ(p->setValue(at(c.cutoffHz)), KWAV_OK);
        run(3);
        clearOutput();
        run(10);
        float applied = 0;
        ASSERT_EQ(lowpass->getParameter(0, &applied, nullptr, 0), KWAV_OK);
        EXPECT_NEAR(applied, c.cutoffHz, c.cutoffHz * 0.01);
        EXPECT_NEAR(toneAmplitude(channel(0), HZ) / open, c.gain, c.tolerance);
    }
    // Muting the envelope takes the filter out at the next update: the tone
    // comes through whole although the cutoff stays a decade below it.
    EventEnvelope *envelope = listOf<EventEnvelope>(listOf<EventLayer>(complexOf(instance)->getLayerHead())[0]->getEnvelopeHead())[0];
    envelope->m_def->m_flags |= ENVELOPEDEF_MUTED;
    run(3);
    clearOutput();
    run(10);
    EXPECT_NEAR(toneAmplitude(channel(0), HZ) / open, 1.0, 0.05) << "muted: bypassed";
    envelope->m_def->m_flags &= ~(uint32_t)ENVELOPEDEF_MUTED;
    run(3);
    clearOutput();
    run(10);
    EXPECT_NEAR(toneAmplitude(channel(0), HZ) / open, 0.01, 0.02) << "in the chain again";
}

// A seven-point-one output of eight channels (the layout with side
// speakers), or a five-point-one output of six.
class SurroundPlay : public ComplexPlay
{
protected:
    void SetUp() override
    {
        KWAV::System *low = nullptr;
        ASSERT_NE(f.sys, nullptr);
        f.sys->getSystemObject(&low);
        ASSERT_EQ(low->setOutput(KWAV_OUTPUTTYPE_MEMORY_NRT), KWAV_OK);
        ASSERT_EQ(low->setSpeakerMode(speakerMode), KWAV_OK);
        ASSERT_EQ(low->setSoftwareFormat(PLAY_RATE, outputs), KWAV_OK);
        ASSERT_EQ(low->setDSPBufferSize(PLAY_BLOCK, 4), KWAV_OK);
        ASSERT_EQ(f.init(), KWAV_OK);
    }
    struct Case
    {
        const char *what;
        uint32_t layoutFlag; // 0x8000 on the envelope: the layout without a centre speaker
        float vx, vy;        // the two envelopes' values (x = 2 vx - 1, y = 2 vy - 1)
        double gain[8];      // per slot; slot 3 (low frequency) keeps the event's own level
    };
    // A looping sine of amplitude 1 panned by "Surround pan" envelopes on
    // "x" and "y" (the third envelope, on "z", is not used by the pan);
    // each output slot's amplitude must be the case's gain.
    void playCases(const std::vector<Case> &cases)
    {
        for (const Case &c : cases)
        {
            SCOPED_TRACE(c.what);
            if (KWAV::gEventSystem)
                f.sys->unload();
            ComplexBodyDesc b;
            b.parameters = {ParameterDesc("x", 0.0f, 1.0f), ParameterDesc("y", 0.0f, 1.0f),
                            ParameterDesc("z", 0.0f, 1.0f)};
            LayerDesc layer;
            layer.flags = 0x2;
            layer.sounds = {toneSound(0.0f, 1.0f)};
            layer.envelopes = {EnvelopeDesc::ofKind(0x80 | c.layoutFlag, 0, RISING), EnvelopeDesc::ofKind(0x80, 1, RISING),
                               EnvelopeDesc::ofKind(0x80, 2, RISING)};
            b.layers = {layer};
            ASSERT_EQ(loadBody(b), KWAV_OK);
            ASSERT_EQ(parameter("x")->setValue(c.vx), KWAV_OK);
            ASSERT_EQ(parameter("y")->setValue(c.vy), KWAV_OK);
            ASSERT_EQ(parameter("z")->setValue(0.5f), KWAV_OK);
            ASSERT_EQ(event->start(), KWAV_OK);
            run(3);
            clearOutput();
            run(4);
            for (int s = 0; s < outputs; s++)
            {
                if (s == 3)
                    continue;
                std::vector<float> x = channel(s);
                double amplitude = KWAVTest::rms(x, 0, x.size()) * std::sqrt(2.0);
                EXPECT_NEAR(amplitude, c.gain[s], 0.01) << "slot " << s;
            }
        }
    }
    KWAV_SPEAKERMODE speakerMode = KWAV_SPEAKERMODE_7POINT1;
    int outputs = 8;
};

class SurroundPlay51 : public SurroundPlay
{
protected:
    SurroundPlay51()
    {
        speakerMode = KWAV_SPEAKERMODE_5POINT1;
        outputs = 6;
    }
};

// The gains worked out from the speaker table: a position at distance r
// and angle a (0 ahead, to the right positive) falls between two speakers
// at a fraction t of the angle between them; the focus f = log10(9 r + 1)
// blends from the pair (square roots of 1 - t and t) to an even spread.
// With both speakers of the pair focused (s = 0.5), D = 1 + s (1 - f)
// (speakers - 2): focused slots get sqrt(((level - s) f + s) / D), the
// others sqrt(s (1 - f) / D). With the angle on a speaker (s = 1, one
// focused slot), D = 1 + (1 - f) (speakers - 1).
const double H = 0.70710678;   // sqrt(1/2): half way between two speakers at the edge
const double C8 = 0.35355339;  // sqrt(1/8): the centre of eight slots
// r = 0.5 at a = pi/8 (half way between centre and front right), eight
// slots: f = log10(5.5) = 0.7403627, D = 1 + 0.5 (1 - f) 6 = 1.7789120;
// the pair sqrt(0.5 / D), the others sqrt(0.5 (1 - f) / D).
const double NEAR8 = 0.5301649, FAR8 = 0.2701428;

TEST_F(SurroundPlay, SurroundPanEnvelopeGivesEachSpeakerSlotItsGain)
{
    // x = sin(pi/8) / 2 = 0.1913417, y = cos(pi/8) / 2 = 0.4619398;
    // x = sin(3 pi/8) = 0.9238795, y = cos(3 pi/8) = 0.3826834.
    playCases({
        {"ahead, on the centre speaker", 0, 0.5f, 1.0f, {0, 0, 1, 0, 0, 0, 0, 0}},
        {"on the side-left speaker", 0, 0.0f, 0.5f, {0, 0, 0, 0, 0, 0, 1, 0}},
        {"behind on the right, on the back-right speaker", 0, 1.0f, 0.0f, {0, 0, 0, 0, 0, 1, 0, 0}},
        {"at the centre, even over every slot", 0, 0.5f, 0.5f, {C8, C8, C8, 0, C8, C8, C8, C8}},
        {"half way out between centre and front right", 0, 0.5956709f, 0.7309699f,
         {FAR8, NEAR8, NEAR8, 0, FAR8, FAR8, FAR8, FAR8}},
        {"at the edge between front right and side right", 0, 0.9619398f, 0.6913417f, {0, H, 0, 0, 0, 0, 0, H}},
        {"ahead without a centre speaker", 0x8000, 0.5f, 1.0f, {H, H, 0, 0, 0, 0, 0, 0}},
    });
}

TEST_F(SurroundPlay51, FivePointOneTakesTheLayoutWithoutSideSpeakers)
{
    // Without side speakers the left position lies half way between front
    // left (-pi/4) and back left (-3 pi/4).
    playCases({
        {"on the left, between front left and back left", 0, 0.0f, 0.5f, {H, 0, 0, 0, H, 0, 0, 0}},
        {"at the centre, even over six slots", 0, 0.5f, 0.5f, {0.4082483, 0.4082483, 0.4082483, 0, 0.4082483, 0.4082483, 0, 0}},
    });
}

TEST_F(ComplexPlay, ReverbLevelEnvelopeSetsTheWetSend)
{
    // A tone on 0..0.5 of "p" sent to a one-second room by a reverb level
    // envelope on "wet"; the tail after the tone stops is the wet signal.
    struct Case
    {
        float wet;
        int room;        // millibels on the channel's send
        double tailGain; // of the tail, against a full send
    } cases[] = {{1.0f, 0, 1.0}, {0.1f, -2000, 0.1}, {0.0f, -10000, 0.0}};
    double fullTail = 0;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.wet);
        if (gEventSystem)
            f.sys->unload();
        clearOutput();
        KWAV::System *low = nullptr;
        f.sys->getSystemObject(&low);
        const KWAV_REVERB_PROPERTIES room = KWAVTest::roomWith(0, 1.0f);
        ASSERT_EQ(low->setReverbProperties(&room), KWAV_OK);
        ComplexBodyDesc b;
        b.parameters = {ParameterDesc("p", 0.0f, 1.0f), ParameterDesc("wet", 0.0f, 1.0f)};
        LayerDesc layer;
        layer.flags = 0x2;
        layer.parameter = 0;
        layer.sounds = {toneSound(0.0f, 0.5f)};
        layer.envelopes = {EnvelopeDesc::ofKind(0x200, 1, RISING)};
        b.layers = {layer};
        ASSERT_EQ(loadBody(b), KWAV_OK);
        ASSERT_EQ(parameter("wet")->setValue(c.wet), KWAV_OK);
        ASSERT_EQ(event->start(), KWAV_OK);
        run(20);
        EventSound *s = listOf<EventSound>(listOf<EventLayer>(complexOf(instance)->getLayerHead())[0]->getSoundHead())[0];
        ASSERT_NE(s->m_channel, nullptr);
        KWAV_REVERB_CHANNELPROPERTIES send = {0, 0, 0x10, nullptr};
        ASSERT_EQ(s->m_channel->getReverbProperties(&send), KWAV_OK);
        EXPECT_EQ(send.Room, c.room);
        ASSERT_EQ(parameter("p")->setValue(0.8f), KWAV_OK); // the tone stops
        run(10);
        clearOutput();
        run(20);
        std::vector<float> x = channel(0);
        double tail = KWAVTest::rms(x, 0, x.size());
        if (c.wet == 1.0f)
        {
            fullTail = tail;
            EXPECT_GT(tail, 1e-3);
        }
        else
            EXPECT_NEAR(tail / fullTail, c.tailGain, 0.03);
    }
}
