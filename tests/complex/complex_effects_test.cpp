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
}

class SurroundPlay : public ComplexPlay
{
protected:
    void SetUp() override
    {
        KWAV::System *low = nullptr;
        ASSERT_NE(f.sys, nullptr);
        f.sys->getSystemObject(&low);
        ASSERT_EQ(low->setOutput(KWAV_OUTPUTTYPE_MEMORY_NRT), KWAV_OK);
        ASSERT_EQ(low->setSpeakerMode(KWAV_SPEAKERMODE_7POINT1), KWAV_OK);
        ASSERT_EQ(low->setSoftwareFormat(PLAY_RATE, 8), KWAV_OK);
        ASSERT_EQ(low->setDSPBufferSize(PLAY_BLOCK, 4), KWAV_OK);
        ASSERT_EQ(f.init(), KWAV_OK);
    }
};

TEST_F(SurroundPlay, SurroundPanEnvelopeGivesEachSpeakerSlotItsGain)
{
    // Three envelopes: x, y (each 2v - 1) and the spread toward the centre.
    ComplexBodyDesc b;
    b.parameters = {ParameterDesc("x", 0.0f, 1.0f), ParameterDesc("y", 0.0f, 1.0f), ParameterDesc("z", 0.0f, 1.0f)};
    LayerDesc layer;
    layer.flags = 0x2;
    layer.sounds = {toneSound(0.0f, 1.0f)};
    layer.envelopes = {EnvelopeDesc::ofKind(0x80, 0, RISING), EnvelopeDesc::ofKind(0x80, 1, RISING),
                       EnvelopeDesc::ofKind(0x80, 2, RISING)};
    b.layers = {layer};
    ASSERT_EQ(loadBody(b), KWAV_OK);
    ASSERT_EQ(event->start(), KWAV_OK);
    struct Case
    {
        float x, y, z;
    } cases[] = {{0.5f, 1.0f, 1.0f}, {0.0f, 0.5f, 1.0f}, {1.0f, 0.0f, 1.0f}, {0.85f, 0.85f, 0.5f}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << "," << c.z);
        ASSERT_EQ(parameter("x")->setValue(c.x), KWAV_OK);
        ASSERT_EQ(parameter("y")->setValue(c.y), KWAV_OK);
        ASSERT_EQ(parameter("z")->setValue(c.z), KWAV_OK);
        run(3);
        clearOutput();
        run(4);
        float levels[8];
        for (int i = 0; i < 8; i++)
            levels[i] = instance->mSpeakerLevels[i];
        calculateSpeakerLevelsFromPan(2 * c.x - 1, 2 * c.y - 1, c.z, 1, levels);
        std::vector<double> heard(8);
        double reference = 0;
        for (int s = 0; s < 8; s++)
        {
            std::vector<float> x = channel(s);
            heard[s] = KWAVTest::rms(x, 0, x.size()) * std::sqrt(2.0); // the sine's amplitude
            reference = std::max(reference, (double)levels[s]);
        }
        ASSERT_GT(reference, 0.0);
        for (int s = 0; s < 8; s++)
        {
            if (s != 3) // the low-frequency slot keeps the event's own level
            {
                EXPECT_NEAR(heard[s], levels[s], 0.02) << "slot " << s;
            }
        }
    }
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
