// A world for event queues: an event system rendering into memory at 48 kHz
// stereo, one 10 ms block per update whatever the test clock moves, and a
// project "game" written by the fixture writers:
//   dialogue/a, dialogue/b, dialogue/c  one-shot lines of 200 ms at 1200,
//                                       1800 and 2400 Hz (category "voice")
//   amb/bed                             a looping 600 Hz tone ("bgm")
//   amb/ping                            a 3D one-shot 20 ms burst ("fx")
// Every frequency fits a whole number of cycles into the last 400 samples
// of a block, where the measurements are taken (volume changes ramp over the
// first 16 frames of a block).
#ifndef QUEUE_FIXTURE_H
#define QUEUE_FIXTURE_H

#include "event_test_support.h"
#include "kwav_event.hpp"
#include "kwe_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace QueueTest
{

static const int RATE = 48000;
static const size_t BLOCK = 480;
static const double LINE_HZ[3] = { 1200.0, 1800.0, 2400.0 };
static const double BED_HZ = 600.0;
static const unsigned int LINE_MS = 200;

// The project the world loads, for tests that load it again in another way.
KweTest::ProjectDesc queueWorldProject();

// One queue callback as the host saw it.
struct Told
{
    KWAV_EVENTQUEUE_CALLBACKTYPE type;
    KWAV_EVENTQUEUEENTRY *entry;
};

class QueueWorld : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The template of a path, as a queue entry wants it.
    KWAV::Event *templateOf(const char *path);
    // A new entry of a template, with a priority.
    KWAV::EventQueueEntry *entryOf(const char *path, unsigned char priority = 128);
    KWAV::EventQueue *newQueue();
    KWAV::EventCategory *category(const char *name);
    // Updates, each moving the test clock by ms; every one must succeed.
    void run(int updates, unsigned int ms = 10);
    // Rendered left channel so far, and its clearing.
    std::vector<float> left() const;
    void clearOutput();
    // Amplitude of a frequency in the measured part of one block.
    static double level(const std::vector<float> &x, size_t block, double hz);
    // First block in which the frequency is heard (above 0.05); -1: never.
    static long onsetBlock(const std::vector<float> &x, double hz, size_t from = 0);
    // Last block in which it is heard; -1: never.
    static long lastBlock(const std::vector<float> &x, double hz);
    // Records every callback into `told`; answers `answer` for `answerType`.
    void listen(KWAV::EventQueue *queue);
    std::vector<int> toldTypes() const;
    static KWAV_RESULT hear(KWAV_EVENTQUEUE_CALLBACKTYPE type, KWAV_EVENTQUEUE *queue, KWAV_EVENTQUEUEENTRY *entry,
                            void *self);

    EventTest::TestClock clock;
    EventTest::SystemFixture f;
    std::string folder;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> extraBytes; // a further project loaded by a test
    std::vector<Told> told;
    int answerType = -1;
    KWAV_RESULT answer = KWAV_OK;
    // Run once inside the callback when the given type arrives.
    int reactTo = -1;
    std::function<void(KWAV::EventQueue *, KWAV::EventQueueEntry *)> reaction;
};

} // namespace QueueTest

#endif
