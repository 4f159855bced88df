// See queue_fixture.h.
#include "queue_fixture.h"

#include "kwavlo_analysis.h"
#include "kwavlo_render.h"
#include "kwb_writer.h"
#include "kwe_writer.h"
#include "kwe_writer_body.h"
#include "kwe_writer_simple.h"
#include "kwav.hpp"
#include "api/kwavlo_systemi.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

using namespace KWAV;
using namespace KweTest;

namespace QueueTest
{

namespace
{

// Builds the test project and its bank in code, loads them into an event system that renders to
// memory, and measures the result block by block. SetUp writes sines to a bank in a temporary
// folder, configures the low-level output before initialising, and loads the project from memory.
// From then on run moves the clock and updates, left fetches what was rendered, and level,
// onsetBlock and lastBlock turn it into amplitudes and block numbers. Callbacks take a separate
// path: listen registers hear, which fills told.
const uint32_t VERSION = 0x450000;
// 48 frames a millisecond x 200 ms = 9600 frames, exactly 20 blocks of 480.
const uint32_t LINE_FRAMES = RATE / 1000 * LINE_MS;
const uint32_t PING_FRAMES = 960; // 20 ms

std::vector<float> sine(double hz, uint32_t frames)
{
    std::vector<float> x(frames);
    for (uint32_t i = 0; i < frames; i++)
        x[i] = 0.5f * (float)sin(2 * M_PI * hz * i / RATE);
    return x;
}

// The subsound is a position in the bank, so it must match the order in which SetUp adds the
// waves: the three lines are 0 to 2, the ping 3.
SoundDefDesc bankDef(const std::string &name, uint32_t subsound, uint32_t ms)
{
    SoundDefDesc def;
    def.name = name;
    WaveEntryDesc sample;
    sample.type = 0;
    sample.bankIndex = 0;
    sample.subsound = subsound;
    sample.secondValue = ms;
    def.entries = { sample };
    return def;
}

// nameIndex points into the project's strings and soundDef into its soundDefs. The body is encoded
// first and embedded as bytes, so both encodings must use the same VERSION.
TemplateDesc eventOf(uint32_t nameIndex, uint16_t soundDef, bool oneShot, const std::string &category,
                     uint32_t mode = 0)
{
    EventTemplateDesc t;
    t.nameIndex = nameIndex;
    t.definitionFlags = 0x10;
    t.maxPlaybacks = 2;
    t.mode = mode;
    t.categories = { category };
    SimpleBodyDesc body;
    body.sound.soundDefIndex = soundDef;
    body.sound.flags = oneShot ? 0x1 : 0x0;
    t.body = encodeSimpleBody(body, VERSION);
    return encodeTemplate(t, VERSION);
}

} // namespace

ProjectDesc queueWorldProject()
{
    ProjectDesc p;
    p.version = VERSION;
    p.name = "game";
    BankDesc bank;
    bank.flags = 0x100; // loaded into memory
    p.banks = { bank };
    PropertyBlockDesc block;
    // Equal minimum and maximum leave the volume no range to vary in, so measured levels can be
    // compared between runs.
    block.volumeMin = block.volumeMax = 1.0f;
    block.volumeLowerBound = 1.0f;
    p.propertyBlocks = { block };
    SoundDefDesc bed;
    bed.name = "bedtone";
    WaveEntryDesc osc;
    osc.type = 1;
    osc.frequency = (float)BED_HZ;
    bed.entries = { osc };
    // Events refer to these by position. The bed's oscillator takes index 3 without using a wave,
    // so the ping is sound definition 4 but subsound 3.
    p.soundDefs = { bankDef("la", 0, LINE_MS), bankDef("lb", 1, LINE_MS), bankDef("lc", 2, LINE_MS), bed,
                    bankDef("pingsound", 3, 20) };
    p.strings = { "a", "b", "c", "bed", "ping" };
    p.master.children = { CategoryDesc("voice"), CategoryDesc("bgm"), CategoryDesc("fx") };
    GroupDesc dialogue("dialogue");
    for (uint32_t i = 0; i < 3; i++)
        dialogue.events.push_back(eventOf(i, (uint16_t)i, true, "voice"));
    GroupDesc amb("amb");
    amb.events.push_back(eventOf(3, 3, false, "bgm"));
    amb.events.push_back(eventOf(4, 4, true, "fx", KWAV_3D));
    p.groups = { dialogue, amb };
    return p;
}

void QueueWorld::SetUp()
{
    // mkdtemp writes the folder's final name into this array, so it has to be a writable copy.
    char pattern[] = "/tmp/kwavqueueXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    KwbWriter w;
    for (int i = 0; i < 3; i++)
        w.addFloat(sine(LINE_HZ[i], LINE_FRAMES), 1, RATE, std::string("line") + char('a' + i));
    w.addFloat(sine(1000.0, PING_FRAMES), 1, RATE, "ping");
    ASSERT_TRUE(w.writeFile(folder + "/bank.kwb"));
    System *low = nullptr;
    ASSERT_NE(f.sys, nullptr);
    f.sys->getSystemObject(&low);
    ASSERT_EQ(low->setOutput(KWAV_OUTPUTTYPE_MEMORY_NRT), KWAV_OK);
    ASSERT_EQ(low->setSoftwareFormat(RATE, 2), KWAV_OK);
    ASSERT_EQ(low->setDSPBufferSize((unsigned int)BLOCK, 4), KWAV_OK);
    KWAV_ADVANCEDSETTINGS advanced = {};
    advanced.cbsize = sizeof(advanced);
    // The current settings are read first so that only the ramp length changes. At 16 frames, a
    // volume ramp is over well inside the 80 frames that level skips.
    ASSERT_EQ(low->getAdvancedSettings(&advanced), KWAV_OK);
    advanced.rampLength = 16;
    ASSERT_EQ(low->setAdvancedSettings(&advanced), KWAV_OK);
    ASSERT_EQ(f.init(), KWAV_OK);
    ASSERT_EQ(f.sys->setMediaPath((folder + "/").c_str()), KWAV_OK);
    // The image is kept in a member, so it outlives the load call. Its length goes in the load
    // info because the pointer is to data, not a file name.
    bytes = writeProject(queueWorldProject());
    KWAV_EVENT_LOADINFO info = {};
    info.size = sizeof(info);
    info.memorylength = (unsigned int)bytes.size();
    ASSERT_EQ(f.sys->load((const char *)bytes.data(), &info, nullptr), KWAV_OK);
    // One update is spent and its output dropped, so block 0 in a test is the first block after
    // setup.
    run(1);
    clearOutput();
}

void QueueWorld::TearDown()
{
    if (KWAV::gEventSystem)
        f.sys->unload();
    // rmdir removes only an empty folder, so the bank has to go first.
    remove((folder + "/bank.kwb").c_str());
    rmdir(folder.c_str());
}

Event *QueueWorld::templateOf(const char *path)
{
    Event *e = nullptr;
    EXPECT_EQ(f.sys->getEvent(path, KWAV_EVENT_MODE_TEMPLATE_ONLY, &e), KWAV_OK) << path;
    return e;
}

EventQueueEntry *QueueWorld::entryOf(const char *path, unsigned char priority)
{
    EventQueueEntry *entry = nullptr;
    EXPECT_EQ(f.sys->createEventQueueEntry(templateOf(path), &entry), KWAV_OK) << path;
    if (entry)
    {
        EXPECT_EQ(entry->setPriority(priority), KWAV_OK);
    }
    return entry;
}

EventQueue *QueueWorld::newQueue()
{
    EventQueue *queue = nullptr;
    EXPECT_EQ(f.sys->createEventQueue(&queue), KWAV_OK);
    return queue;
}

EventCategory *QueueWorld::category(const char *name)
{
    EventCategory *c = nullptr;
    EXPECT_EQ(f.sys->getCategory(name, &c), KWAV_OK) << name;
    return c;
}

// The clock moves before the update, so the update already sees the new time. A failed update ends
// this loop but not the calling test, as the assertion only returns from run.
void QueueWorld::run(int updates, unsigned int ms)
{
    for (int i = 0; i < updates; i++)
    {
        clock.now += ms;
        ASSERT_EQ(f.sys->update(), KWAV_OK) << "update " << i;
    }
}

std::vector<float> QueueWorld::left() const
{
    System *low = nullptr;
    f.sys->getSystemObject(&low);
    return KWAVTest::memoryOutputChannel(low, 0);
}

void QueueWorld::clearOutput()
{
    System *low = nullptr;
    f.sys->getSystemObject(&low);
    KWAVTest::clearMemoryOutput(low);
}

// Skipping 80 of 480 frames leaves 400: 5 cycles of the 600 Hz bed and 10, 15 and 20 of the lines.
// Whole cycles keep one tone from leaking into another's measurement. A block not fully rendered
// counts as silent.
double QueueWorld::level(const std::vector<float> &x, size_t block, double hz)
{
    const size_t skip = 80;
    if ((block + 1) * BLOCK > x.size())
        return 0.0;
    return KWAVTest::goertzelAmplitude(x, hz, RATE, block * BLOCK + skip, BLOCK - skip);
}

long QueueWorld::onsetBlock(const std::vector<float> &x, double hz, size_t from)
{
    for (size_t b = from; (b + 1) * BLOCK <= x.size(); b++)
        if (level(x, b, hz) > 0.05)
            return (long)b;
    return -1;
}

// Scans to the end instead of stopping at the first quiet block, so a line that was paused in
// between is measured up to its real end.
long QueueWorld::lastBlock(const std::vector<float> &x, double hz)
{
    long last = -1;
    for (size_t b = 0; (b + 1) * BLOCK <= x.size(); b++)
        if (level(x, b, hz) > 0.05)
            last = (long)b;
    return last;
}

void QueueWorld::listen(EventQueue *queue)
{
    ASSERT_EQ(queue->setCallback(&QueueWorld::hear, this), KWAV_OK);
}

std::vector<int> QueueWorld::toldTypes() const
{
    std::vector<int> t;
    for (const Told &x : told)
        t.push_back((int)x.type);
    return t;
}

// The callback is recorded before the reaction runs, so told keeps the order of arrival even if
// the reaction causes further callbacks. Entries are kept as bare pointers, and a reaction may
// release them, so they serve for comparison only.
KWAV_RESULT QueueWorld::hear(KWAV_EVENTQUEUE_CALLBACKTYPE type, KWAV_EVENTQUEUE *queue, KWAV_EVENTQUEUEENTRY *entry,
                             void *self)
{
    QueueWorld *w = static_cast<QueueWorld *>(self);
    w->told.push_back({ type, entry });
    if ((int)type == w->reactTo)
    {
        // Cleared before the call, so a callback of the same type raised by the reaction cannot
        // run it again. Tests also read -1 here as a sign that the reaction has run.
        w->reactTo = -1;
        w->reaction(reinterpret_cast<EventQueue *>(queue), reinterpret_cast<EventQueueEntry *>(entry));
    }
    return (int)type == w->answerType ? w->answer : KWAV_OK;
}

} // namespace QueueTest
