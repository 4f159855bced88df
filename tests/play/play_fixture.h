// A playing event built by hand: an event system rendering into memory at
// 48 kHz stereo with 10 ms per update (the test millisecond clock moves with
// it), one project, one group, one sound definition and one simple template
// with instances; the tests start instances, update and measure what was
// rendered.
#ifndef PLAY_FIXTURE_H
#define PLAY_FIXTURE_H

#include "event_test_support.h"
#include "project/kwav_eventgroupi.h"
#include "event/kwav_eventi.h"
#include "impl/kwav_eventimpl_simple.h"
#include "event/kwav_eventinstancepool.h"
#include "project/kwav_eventprojecti.h"
#include "system/kwav_eventrandom.h"
#include "impl/kwav_eventsound.h"
#include "system/kwav_eventsystemi.h"
#include "banks/kwav_sounddef.h"
#include "kwe_writer.h"
#include "kwe_writer_simple.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace PlayTest
{

static const int RATE = 48000;
static const unsigned int BLOCK = 480; // 10 ms

// One callback as the host saw it.
struct Heard
{
    KWAV_EVENT_CALLBACKTYPE type;
    std::string name;
    intptr_t param2;
};

// The left channel the memory output of an event system has rendered so
// far, and clearing it.
std::vector<float> renderedLeft(KWAV::EventSystem *system);
std::vector<float> renderedChannel(KWAV::EventSystem *system, int channel);
void clearRendered(KWAV::EventSystem *system);

// A project "game" whose event "sfx/tick" plays the first subsound (100 ms)
// of the given bank through the given properties and sound record.
KweTest::ProjectDesc tickProject(const KweTest::BankDesc &bank, const KweTest::PropertyBlockDesc &block,
                                 const KweTest::SoundRecordDesc &sound, uint32_t implFlags = 1,
                                 uint32_t maxPlaybacks = 1);
// Writes the project into bytes (which must outlive the load) and loads it
// from memory.
KWAV_RESULT loadProject(KWAV::EventSystem *system, const KweTest::ProjectDesc &desc, std::vector<uint8_t> *bytes);

class PlayFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The template's one sound: an oscillator of the given waveform and
    // frequency; loops unless oneShot.
    void makeTemplate(bool oneShot, float hz = 440.0f, int instances = 2);
    // The template as a pooled simple event served by a project pool of
    // count instances.
    void makePooledTemplate(uint32_t count);
    // A pooled instance handed out as the group would: free one, bound to
    // the template, reset, with a pooled handle.
    KWAV::EventI *pooledInstance(KWAV::Event **handle = nullptr);
    // A handed-out instance (with a fresh handle).
    KWAV::EventI *instance(int index = 0);
    // Updates of the event system, each 10 ms of clock and one mixed block.
    void run(int updates);
    // The rendered left channel since the last clear.
    std::vector<float> left() const;
    void clearOutput();
    void listen(KWAV::EventI *event);
    std::vector<int> heardTypes() const;

    static KWAV_RESULT record(KWAV_EVENT *event, KWAV_EVENT_CALLBACKTYPE type, void *p1, void *p2, void *self);

    EventTest::TestClock clock;
    EventTest::SystemFixture f;
    KWAV::EventSystemI *es = nullptr;
    KWAV::EventProjectI project;
    KWAV::EventGroupI group;
    KWAV::SoundDef sounddef;
    KWAV::SoundDefProperties properties;
    KWAV::SoundDefEntry entries[2];
    KWAV::EventI *tmpl = nullptr;
    std::vector<Heard> heard;
    // Run inside the callback, once, when the given type arrives.
    int reactTo = -1;
    std::function<void(KWAV::EventI *)> reaction;
    KWAV::EventI *listened = nullptr;
};

} // namespace PlayTest

#endif
