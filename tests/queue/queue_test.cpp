// Event queues on a loaded project: the order of entries by priority and
// interrupts, delay and expiry, the callbacks and their answers, pause,
// clear, remove and dump, and what bad input and re-entrant hosts get.
#include "queue_fixture.h"

#include "event/kwav_eventqueueentryi.h"
#include "kwav.hpp"

#include <math.h>

using namespace KWAV;
using namespace QueueTest;

namespace
{

// A small layer over the shared fixture: it turns the queue's own iteration into a vector that can
// be compared in one go, and counts the callbacks the fixture has noted in told.
class Queue : public QueueWorld
{
protected:
    // Walks the queue from the head with the public calls only. The end of the queue is a null
    // entry together with KWAV_OK, so the loop stops on null and an empty queue gives an empty
    // vector. The checks are EXPECT because googletest allows ASSERT only in functions returning
    // void.
    std::vector<EventQueueEntry *> order(EventQueue *q)
    {
        std::vector<EventQueueEntry *> out;
        EventQueueEntry *e = nullptr;
        EXPECT_EQ(q->findFirstEntry(&e), KWAV_OK);
        while (e)
        {
            out.push_back(e);
            EXPECT_EQ(q->findNextEntry(&e), KWAV_OK);
        }
        return out;
    }
    // The flags are read through the internal class, which the tests need to see FLAG_STARTED and
    // FLAG_INTERRUPTED on an entry.
    uint8_t flagsOf(EventQueueEntry *e) { return EventQueueEntryI::fromPublic(e)->getFlags(); }
    // Counts since the last told.clear(), so a test that wants the callbacks of one phase must
    // clear told before it.
    int countTold(int type) const
    {
        int n = 0;
        for (const Told &t : told)
            n += (int)t.type == type;
        return n;
    }
};

} // namespace

// Three queues, each for one rule: ties keep the order in which they were added, a started head
// cannot be overtaken, and priorities sort over the whole range of an unsigned char.
TEST_F(Queue, EntriesQueueByPriorityBehindEqualsAndNeverBeforeAStartedHead)
{
    EventQueue *q = newQueue();
    EventQueueEntry *a = entryOf("game/dialogue/a", 128), *b = entryOf("game/dialogue/b", 200),
                    *c = entryOf("game/dialogue/c", 128);
    ASSERT_EQ(q->add(a, true), KWAV_OK);
    ASSERT_EQ(q->add(b, true), KWAV_OK);
    ASSERT_EQ(q->add(c, true), KWAV_OK);
    // b passes a, which has not started since no update has run; c equals a and therefore stops
    // behind it.
    EXPECT_EQ(order(q), (std::vector<EventQueueEntry *>{ b, a, c })) << "200, then the two 128s in their order";

    // Before the head starts a higher priority goes in front; once it has
    // started, it stays first.
    EventQueue *r = newQueue();
    EventQueueEntry *low = entryOf("game/dialogue/a", 10), *top = entryOf("game/dialogue/b", 255);
    ASSERT_EQ(r->add(low, true), KWAV_OK);
    ASSERT_EQ(r->add(top, true), KWAV_OK);
    EXPECT_EQ(order(r), (std::vector<EventQueueEntry *>{ top, low }));
    ASSERT_EQ(r->clear(true), KWAV_OK);
    // Both entries went with the clear, so the pointers are given new entries before they are used
    // again.
    low = entryOf("game/dialogue/a", 10);
    ASSERT_EQ(r->add(low, true), KWAV_OK);
    // One update is enough to start an entry without delay. The flag is asserted before the 255 is
    // added, because with an unstarted head the next check would only repeat the case above.
    run(1);
    ASSERT_TRUE(flagsOf(low) & EventQueueEntryI::FLAG_STARTED);
    top = entryOf("game/dialogue/b", 255);
    ASSERT_EQ(r->add(top, true), KWAV_OK);
    EXPECT_EQ(order(r), (std::vector<EventQueueEntry *>{ low, top }));

    // The full range of priorities: 0 is the lowest, 255 the highest.
    EventQueue *s = newQueue();
    // 0 appears first and last so that the lowest priority has a tie. Step by step the queue reads
    // 0; 255 0; 255 1 0; 255 254 1 0; 255 254 128 1 0; and the last 0 goes to the end.
    const unsigned char priorities[] = { 0, 255, 1, 254, 128, 0 };
    std::vector<EventQueueEntry *> added;
    for (unsigned char p : priorities)
    {
        added.push_back(entryOf("game/dialogue/c", p));
        ASSERT_EQ(s->add(added.back(), true), KWAV_OK);
    }
    std::vector<unsigned char> got;
    for (EventQueueEntry *e : order(s))
    {
        unsigned char p = 0;
        ASSERT_EQ(e->getPriority(&p), KWAV_OK);
        got.push_back(p);
    }
    EXPECT_EQ(got, (std::vector<unsigned char>{ 255, 254, 128, 1, 0, 0 }));
    // The list of values cannot tell the two zeros apart, so the entry pointer shows which of them
    // is last.
    EXPECT_EQ(order(s).back(), added.back()) << "the later 0 behind the earlier";
}

// The second argument of add decides what happens to an event that is queued already: with false
// the new entry is left out, with true it goes in as well. No update runs in this test, so every
// head in it is still unstarted.
TEST_F(Queue, DuplicatesInterruptsAndTheEntryDefaults)
{
    EventQueue *q = newQueue();
    EventQueueEntry *first = entryOf("game/dialogue/a"), *again = entryOf("game/dialogue/a");
    ASSERT_EQ(q->add(first, false), KWAV_OK);
    // A different entry of the same event. The result is KWAV_OK although nothing was added, so a
    // caller cannot tell from the code alone whether the queue took the entry.
    EXPECT_EQ(q->add(again, false), KWAV_OK) << "already queued: 0, not added";
    EXPECT_EQ(order(q).size(), 1u);
    // Here it is the very same entry object, and allowing duplicate events does not help it.
    EXPECT_EQ(q->add(first, true), KWAV_ERR_BAD_ARGUMENT) << "an entry is in one queue at a time";
    // `again` stays loose and unload frees it.

    unsigned char priority = 0;
    // The variables start with values other than the expected ones (0 against 128, 7 against 0,
    // true against false), so a getter that returns KWAV_OK without writing is caught. The pointer
    // in real is only compared and never followed.
    unsigned int ms = 0;
    int crossfade = 7;
    bool interrupt = true;
    Event *real = reinterpret_cast<Event *>(this);
    EXPECT_EQ(again->getPriority(&priority), KWAV_OK);
    EXPECT_EQ(priority, 128);
    EXPECT_EQ(again->getExpiryTime(&ms), KWAV_OK);
    EXPECT_EQ(ms, 0xFFFFFFFFu);
    EXPECT_EQ(again->getDelayTime(&ms), KWAV_OK);
    EXPECT_EQ(ms, 0u);
    EXPECT_EQ(again->getInterrupt(&interrupt), KWAV_OK);
    EXPECT_FALSE(interrupt);
    EXPECT_EQ(again->getRealEvent(&real), KWAV_OK);
    EXPECT_EQ(real, nullptr);
    EventTest::LogCapture log;
    // A crossfade time is accepted with KWAV_OK but not kept: 1000 goes in, 0 comes back, and a
    // log line tells the host. A negative time gets the same KWAV_OK.
    EXPECT_EQ(again->setCrossfadeTime(1000), KWAV_OK);
    EXPECT_EQ(again->getCrossfadeTime(&crossfade), KWAV_OK);
    EXPECT_EQ(crossfade, 0) << "entries play one after another";
    EXPECT_TRUE(log.contains("crossfade of 1000 ms ignored"));
    EXPECT_EQ(again->setCrossfadeTime(-5), KWAV_OK);

    // An interrupt into an empty queue is appended at 255 and marks nothing.
    EventQueue *r = newQueue();
    EventQueueEntry *cut = entryOf("game/dialogue/b", 3);
    ASSERT_EQ(cut->setInterrupt(true), KWAV_OK);
    ASSERT_EQ(r->add(cut, true), KWAV_OK);
    EXPECT_EQ(cut->getPriority(&priority), KWAV_OK);
    // add itself raised the priority: the entry was made with 3 and reads 255 once it is in the
    // queue.
    EXPECT_EQ(priority, 255);
    EXPECT_EQ(flagsOf(cut) & EventQueueEntryI::FLAG_INTERRUPTED, 0);
    // Into a queue with entries it goes second and marks the head.
    EventQueueEntry *later = entryOf("game/dialogue/c", 200), *cut2 = entryOf("game/dialogue/a", 1);
    // q holds first at 128, so later at 200 becomes the head. cut2 then goes between them, giving
    // later, cut2, first. It is of the same event as first, which is why duplicates must be
    // allowed here.
    ASSERT_EQ(q->add(later, true), KWAV_OK);
    ASSERT_EQ(cut2->setInterrupt(true), KWAV_OK);
    ASSERT_EQ(q->add(cut2, true), KWAV_OK);
    std::vector<EventQueueEntry *> o = order(q);
    ASSERT_EQ(o.size(), 3u);
    EXPECT_EQ(o[1], cut2);
    EXPECT_TRUE(flagsOf(o[0]) & EventQueueEntryI::FLAG_INTERRUPTED);
}

TEST_F(Queue, DelayCountsDownAtTheHeadAndExpiryIsHandledBeforeIt)
{
    // Delay 500 in updates of 200 ms: due on the third (200, 400, then the
    // 100 left is not more than 200).
    EventQueue *q = newQueue();
    listen(q);
    EventQueueEntry *e = entryOf("game/dialogue/a");
    ASSERT_EQ(e->setDelayTime(500), KWAV_OK);
    ASSERT_EQ(q->add(e, true), KWAV_OK);
    run(2, 200);
    EXPECT_EQ(countTold(KWAV_EVENTQUEUE_CALLBACKTYPE_HEAD_DUE), 0);
    run(1, 200);
    EXPECT_EQ(countTold(KWAV_EVENTQUEUE_CALLBACKTYPE_HEAD_DUE), 1);
    // Starts at 1 so that the 0 must come from the getter. The countdown works on the entry's own
    // delay, so the 500 set above can no longer be read back.
    unsigned int delay = 1;
    EXPECT_EQ(e->getDelayTime(&delay), KWAV_OK);
    EXPECT_EQ(delay, 0u);
    ASSERT_EQ(q->clear(true), KWAV_OK);
    // The callbacks of the first part are dropped here; the exact count of two further down
    // depends on it.
    told.clear();

    // Expiry 300 in updates of 100 times out on the third, for a waiting
    // entry behind the head and for a head still in its delay alike; a
    // started head never expires.
    EventQueueEntry *head = entryOf("game/dialogue/a", 200), *waiting = entryOf("game/dialogue/b", 100);
    // The delay of 1000 is far longer than the expiry of 300, so the head cannot start before it
    // times out. After two updates of 100 both entries have 100 left, and the third removes both.
    ASSERT_EQ(head->setDelayTime(1000), KWAV_OK);
    ASSERT_EQ(head->setExpiryTime(300), KWAV_OK);
    ASSERT_EQ(waiting->setExpiryTime(300), KWAV_OK);
    ASSERT_EQ(q->add(head, true), KWAV_OK);
    ASSERT_EQ(q->add(waiting, true), KWAV_OK);
    run(2, 100);
    EXPECT_EQ(order(q).size(), 2u);
    run(1, 100);
    EXPECT_TRUE(order(q).empty());
    // Exactly two callbacks, the head's before the waiting entry's. The waiting entry is not
    // reported as due, although the head before it leaves in the same update.
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].type, KWAV_EVENTQUEUE_CALLBACKTYPE_ENTRY_TIMED_OUT);
    EXPECT_EQ(told[0].entry, reinterpret_cast<KWAV_EVENTQUEUEENTRY *>(head));
    EXPECT_EQ(told[1].entry, reinterpret_cast<KWAV_EVENTQUEUEENTRY *>(waiting));

    EventQueueEntry *playing = entryOf("game/dialogue/c");
    // Without a delay the entry starts in the next update, before its 20 ms have run out. Starting
    // replaces the expiry with 0xFFFFFFFF, the same value a new entry has.
    ASSERT_EQ(playing->setExpiryTime(20), KWAV_OK);
    ASSERT_EQ(q->add(playing, true), KWAV_OK);
    run(1);
    unsigned int expiry = 0;
    ASSERT_EQ(playing->getExpiryTime(&expiry), KWAV_OK);
    EXPECT_EQ(expiry, 0xFFFFFFFFu) << "started: never";
    run(5);
    EXPECT_EQ(order(q).size(), 1u);

    // A "negative" delay is a delay of nearly 50 days: the head waits.
    EventQueue *r = newQueue();
    EventQueueEntry *never = entryOf("game/dialogue/a");
    // The conversion wraps to 4294967196 ms, about 49.7 days. The 20 updates of 1000 ms below take
    // only 20 seconds from it.
    ASSERT_EQ(never->setDelayTime((unsigned int)-100), KWAV_OK);
    ASSERT_EQ(r->add(never, true), KWAV_OK);
    run(20, 1000);
    EXPECT_FALSE(EventQueueEntryI::fromPublic(never)->isStarted());
}

// Takes one entry through its three head callbacks and lets each fail in turn. The answer stays
// KWAV_ERR_BAD_DATA throughout; only answerType moves on, from HEAD_DUE to HEAD_READY to
// HEAD_DONE, so each stage shows what the queue keeps when the host refuses there.
TEST_F(Queue, CallbacksComeInTheirOrderAndTheirAnswersHoldTheHead)
{
    EventQueue *q = newQueue();
    listen(q);
    int marker = 0;
    EventQueueEntry *e = entryOf("game/dialogue/a");
    ASSERT_EQ(e->setUserData(&marker), KWAV_OK);
    ASSERT_EQ(q->add(e, true), KWAV_OK);

    // A HEAD_DUE that fails keeps the head waiting, and every update says so.
    answerType = KWAV_EVENTQUEUE_CALLBACKTYPE_HEAD_DUE;
    answer = KWAV_ERR_BAD_DATA;
    for (int i = 0; i < 3; i++)
    {
        clock.now += 10;
        // update is called directly because its result matters: the code the callback returned
        // comes out of it unchanged.
        EXPECT_EQ(f.sys->update(), KWAV_ERR_BAD_DATA);
    }
    EXPECT_EQ(toldTypes(), (std::vector<int>{ 0, 0, 0 }));
    Event *real = nullptr;
    ASSERT_EQ(e->getRealEvent(&real), KWAV_OK);
    // The event is fetched only after HEAD_DUE has been answered with KWAV_OK, so there is none
    // yet.
    EXPECT_EQ(real, nullptr);

    // A HEAD_READY that fails keeps the fetched event and starts nothing.
    told.clear();
    answerType = KWAV_EVENTQUEUE_CALLBACKTYPE_HEAD_READY;
    // HEAD_DUE passes in this update, the event is fetched, and HEAD_READY then refuses.
    clock.now += 10;
    EXPECT_EQ(f.sys->update(), KWAV_ERR_BAD_DATA);
    ASSERT_EQ(e->getRealEvent(&real), KWAV_OK);
    ASSERT_NE(real, nullptr);
    unsigned int state = 0;
    ASSERT_EQ(real->getState(&state), KWAV_OK);
    EXPECT_FALSE(state & (KWAV_EVENT_STATE_PLAYING | KWAV_EVENT_STATE_TEMPLATE)) << "an idle instance";
    EXPECT_FALSE(EventQueueEntryI::fromPublic(e)->isStarted());

    // Then it starts; a HEAD_DONE that fails keeps the finished entry, and
    // the callback comes again.
    told.clear();
    answerType = KWAV_EVENTQUEUE_CALLBACKTYPE_HEAD_DONE;
    run(1);
    // Both callbacks come again although the event was already fetched: a refused HEAD_READY sends
    // the head back to HEAD_DUE, so a host must expect HEAD_DUE more than once for one entry.
    EXPECT_EQ(toldTypes(), (std::vector<int>{ 0, 1 }));
    ASSERT_EQ(e->getRealEvent(&real), KWAV_OK);
    ASSERT_EQ(real->getState(&state), KWAV_OK);
    EXPECT_TRUE(state & KWAV_EVENT_STATE_PLAYING);
    int updates = 0;
    KWAV_RESULT result = KWAV_OK;
    // When an update fails, the first condition ends the loop before updates is raised again, so
    // updates is then the number of updates made. If none fails, the loop ends after 100 and the
    // check of the result reports it.
    while (result == KWAV_OK && updates++ < 100)
    {
        clock.now += 10;
        result = f.sys->update();
    }
    EXPECT_EQ(result, KWAV_ERR_BAD_DATA);
    EXPECT_GE(updates, (int)LINE_MS / 10) << "done only once the line has played";
    for (int i = 0; i < 2; i++)
    {
        clock.now += 10;
        EXPECT_EQ(f.sys->update(), KWAV_ERR_BAD_DATA);
    }
    // One from the loop that waited for the end of the line and two from the updates after it.
    EXPECT_EQ(countTold(KWAV_EVENTQUEUE_CALLBACKTYPE_HEAD_DONE), 3);
    EXPECT_EQ(order(q).size(), 1u);
    // No callback has type -1, so every callback is answered with success again and the next
    // HEAD_DONE lets the entry go.
    answerType = -1;
    run(1);
    EXPECT_TRUE(order(q).empty());
    EXPECT_EQ(told.back().entry, reinterpret_cast<KWAV_EVENTQUEUEENTRY *>(e));

    // The real event carries the template's event callback.
    struct Seen
    {
        // Static, as the callback is a plain function pointer; the vector reaches it through the
        // user data given to setCallback.
        static KWAV_RESULT cb(KWAV_EVENT *, KWAV_EVENT_CALLBACKTYPE type, void *, void *, void *self)
        {
            static_cast<std::vector<int> *>(self)->push_back((int)type);
            return KWAV_OK;
        }
    };
    std::vector<int> events;
    // The callback is set on the template before the queue fetches an instance, and the test
    // itself never touches that instance. What arrives in events therefore shows that the instance
    // took the callback over.
    ASSERT_EQ(templateOf("game/dialogue/b")->setCallback(&Seen::cb, &events), KWAV_OK);
    ASSERT_EQ(q->add(entryOf("game/dialogue/b"), true), KWAV_OK);
    run(30);
    EXPECT_FALSE(events.empty());
    EXPECT_EQ(events.back(), KWAV_EVENT_CALLBACKTYPE_EVENT_STOPPED);
}

TEST_F(Queue, PauseClearRemoveAndDump)
{
    EventQueue *q = newQueue();
    // a leads with 100; b and c tie at 50 and stay in the order they are added, which the dump and
    // the removals below rely on.
    EventQueueEntry *a = entryOf("game/dialogue/a", 100), *b = entryOf("game/dialogue/b", 50),
                    *c = entryOf("game/dialogue/c", 50);
    int ua = 1, ub = 2;
    a->setUserData(&ua);
    b->setUserData(&ub);
    ASSERT_EQ(q->add(a, true), KWAV_OK);
    ASSERT_EQ(q->add(b, true), KWAV_OK);
    ASSERT_EQ(q->add(c, true), KWAV_OK);
    {
        // The capture has a block of its own so that it ends with the dump and the later steps run
        // without it.
        EventTest::LogCapture log;
        ASSERT_EQ(q->dump(), KWAV_OK);
        char line[128];
        // The expected lines are built with %p as well, because the text of a pointer differs
        // between platforms.
        snprintf(line, sizeof(line), "queue %p\n", (void *)q);
        EXPECT_TRUE(log.contains(line));
        snprintf(line, sizeof(line), "entry %p  ud=%p pri=%d\n", (void *)b, (void *)&ub, 50);
        EXPECT_TRUE(log.contains(line));
        EXPECT_LT(log.indexOf("pri=100"), log.indexOf("pri=50"));
        EXPECT_TRUE(log.contains(".\n"));
    }

    run(1);
    Event *real = nullptr;
    ASSERT_EQ(a->getRealEvent(&real), KWAV_OK);
    ASSERT_EQ(q->setPaused(true), KWAV_OK);
    bool paused = false;
    EXPECT_EQ(q->getPaused(&paused), KWAV_OK);
    EXPECT_TRUE(paused);
    EXPECT_EQ(real->getPaused(&paused), KWAV_OK);
    EXPECT_TRUE(paused) << "the head's event pauses with the queue";
    // While paused, the head neither ends nor leaves, and no entry moves up.
    run(40);
    EXPECT_EQ(order(q).size(), 3u) << "a paused queue moves nothing";
    ASSERT_EQ(q->setPaused(false), KWAV_OK);
    EXPECT_EQ(real->getPaused(&paused), KWAV_OK);
    EXPECT_FALSE(paused);

    // remove and removeHead free the entries; findNextEntry refuses another
    // queue's entry.
    EXPECT_EQ(q->remove(c), KWAV_OK);
    EXPECT_EQ(order(q), (std::vector<EventQueueEntry *>{ a, b }));
    EventQueue *other = newQueue();
    EventQueueEntry *theirs = entryOf("game/dialogue/c");
    ASSERT_EQ(other->add(theirs, true), KWAV_OK);
    // findNextEntry takes its argument as input and output, so it gets a copy and theirs stays as
    // it was.
    EventQueueEntry *probe = theirs;
    EXPECT_EQ(q->findNextEntry(&probe), KWAV_ERR_BAD_ARGUMENT);
    // a has started, yet only the entry goes; its event still answers through real and plays on.
    // The test then stops it by hand before b gets its turn.
    EXPECT_EQ(q->removeHead(), KWAV_OK);
    unsigned int state = 0;
    ASSERT_EQ(real->getState(&state), KWAV_OK);
    EXPECT_TRUE(state & KWAV_EVENT_STATE_PLAYING) << "removing does not stop the event";
    ASSERT_EQ(real->stop(true), KWAV_OK);
    EXPECT_EQ(order(q), (std::vector<EventQueueEntry *>{ b }));

    // clear with stopping stops the started head at once.
    run(1);
    ASSERT_EQ(b->getRealEvent(&real), KWAV_OK);
    ASSERT_EQ(q->clear(true), KWAV_OK);
    ASSERT_EQ(real->getState(&state), KWAV_OK);
    EXPECT_FALSE(state & KWAV_EVENT_STATE_PLAYING);
    EXPECT_TRUE(order(q).empty());
    EXPECT_EQ(q->removeHead(), KWAV_OK) << "an empty queue";
}

// Null output pointers first, then the ducking levels, then the calls that succeed but have
// nothing to do or to report.
TEST_F(Queue, BadArgumentsAnswerTheirCodes)
{
    EventQueue *q = newQueue();
    EventQueueEntry *e = entryOf("game/dialogue/a");
    EXPECT_EQ(q->add(nullptr, true), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(q->remove(nullptr), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(q->findFirstEntry(nullptr), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(q->findNextEntry(nullptr), KWAV_ERR_BAD_ARGUMENT);
    // A valid pointer to a null entry is refused as well. A walk must therefore test for null
    // before it asks for the next entry, as order() does.
    EventQueueEntry *none = nullptr;
    EXPECT_EQ(q->findNextEntry(&none), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(q->getPaused(nullptr), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(q->getUserData(nullptr), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(e->getInfoOnlyEvent(nullptr), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(e->getRealEvent(nullptr), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(e->getPriority(nullptr), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(e->getExpiryTime(nullptr), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(e->getDelayTime(nullptr), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(e->getInterrupt(nullptr), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(e->getCrossfadeTime(nullptr), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(e->getUserData(nullptr), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(EventQueueEntryI::fromPublic(e)->setRealEvent(nullptr), KWAV_ERR_BAD_ARGUMENT);
    Event *info = nullptr;
    EXPECT_EQ(e->getInfoOnlyEvent(&info), KWAV_OK);
    // The info-only event is the template itself, not an instance of it.
    EXPECT_EQ(info, templateOf("game/dialogue/a"));
    EXPECT_EQ(f.sys->createEventQueue(nullptr), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(f.sys->createEventQueueEntry(templateOf("game/dialogue/a"), nullptr), KWAV_ERR_BAD_ARGUMENT);

    // Ducking: a null category, levels not in order, NaN and infinite ones.
    EventCategory *bgm = category("bgm");
    struct Case
    {
        EventCategory *category;
        float ducked, unducked;
    };
    // Every ordered comparison with NaN is false, so a plain test for ducked not below unducked
    // would let NaN through; that is why each level is tried with it.
    const float nan = NAN, inf = INFINITY;
    // The first case has good levels, so only the null category can be the reason for its refusal.
    // The 0.5 and 0.5 case shows that equal levels are refused too: ducked must lie strictly below
    // unducked.
    const Case cases[] = { { nullptr, 0.2f, 1.0f }, { bgm, 0.5f, 0.5f }, { bgm, 0.8f, 0.2f },
                           { bgm, nan, 1.0f },       { bgm, 0.2f, nan },  { bgm, -inf, 1.0f },
                           { bgm, 0.0f, inf } };
    for (const Case &c : cases)
        EXPECT_EQ(q->includeDuckingCategory(c.category, c.ducked, c.unducked, 100, 100), KWAV_ERR_BAD_ARGUMENT)
            << c.ducked << " " << c.unducked;
    EventTest::LogCapture log;
    EXPECT_EQ(q->excludeDuckingCategory(bgm), KWAV_OK);
    EXPECT_TRUE(log.contains("ducking categories stay until the queue is released"));
    // 7 is there to be overwritten, and it is set again before the second call, which would
    // otherwise find the 0 of the first.
    unsigned int total = 7;
    EXPECT_EQ(q->getMemoryInfo(KWAV_MEMBITS_ALL, KWAV_EVENT_MEMBITS_ALL, &total, nullptr), KWAV_OK);
    EXPECT_EQ(total, 0u) << "queues report no bytes of their own";
    total = 7;
    EXPECT_EQ(e->getMemoryInfo(KWAV_MEMBITS_ALL, KWAV_EVENT_MEMBITS_ALL, &total, nullptr), KWAV_OK);
    EXPECT_EQ(total, 0u);
    // This entry was never added to a queue, so the test still owns it and gives it back.
    e->release();
}

TEST_F(Queue, AnEntryWhoseEventWasReleasedIsDroppedOnce)
{
    EventQueue *q = newQueue();
    // Fetched while the project is loaded, since the creation further down needs the pointer of a
    // template that is already released.
    Event *tmpl = templateOf("game/dialogue/a");
    EventQueueEntry *gone = entryOf("game/dialogue/a");
    ASSERT_EQ(q->add(gone, true), KWAV_OK);
    EventProject *project = nullptr;
    ASSERT_EQ(f.sys->getProject("game", &project), KWAV_OK);
    ASSERT_EQ(project->release(), KWAV_OK);
    // Creating an entry of the released template fails; the queued one is
    // dropped with the code once, and the queue goes on.
    EventQueueEntry *late = nullptr;
    EXPECT_EQ(f.sys->createEventQueueEntry(tmpl, &late), KWAV_ERR_BAD_HANDLE);
    EventTest::LogCapture log;
    clock.now += 10;
    EXPECT_EQ(f.sys->update(), KWAV_ERR_BAD_HANDLE);
    EXPECT_TRUE(log.contains("its event no longer exists; removed"));
    // Any non-null value will do; it is never followed and only shows that findFirstEntry wrote
    // the null.
    EventQueueEntry *head = reinterpret_cast<EventQueueEntry *>(this);
    EXPECT_EQ(q->findFirstEntry(&head), KWAV_OK);
    EXPECT_EQ(head, nullptr);
    run(3);
}

TEST_F(Queue, AnEntryOfAPooledEventCannotPlayAndIsDroppedOnce)
{
    // The same events in a project with an instance pool: its simple
    // events are pooled and have no index in their group to fetch one by.
    KweTest::ProjectDesc desc = queueWorldProject();
    // A name of its own lets this project stay loaded beside the fixture's one, so the same event
    // can be reached as game/... and as pooled/...
    desc.name = "pooled";
    extraBytes = KweTest::writeProject(desc);
    KWAV_EVENT_LOADINFO info = {};
    info.size = sizeof(info);
    // The length goes with the first argument of load, which here is the project's bytes in memory
    // and not a file name.
    info.memorylength = (unsigned int)extraBytes.size();
    info.instancepoolsize = 4;
    ASSERT_EQ(f.sys->load((const char *)extraBytes.data(), &info, nullptr), KWAV_OK);
    EventQueue *q = newQueue();
    // Adding the pooled event succeeds; the error comes only when the head is to play. Both
    // entries have the default priority, so the pooled one is the head and the other waits behind
    // it.
    ASSERT_EQ(q->add(entryOf("pooled/dialogue/a"), true), KWAV_OK);
    ASSERT_EQ(q->add(entryOf("game/dialogue/b"), true), KWAV_OK);
    EventTest::LogCapture log;
    clock.now += 10;
    EXPECT_EQ(f.sys->update(), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_TRUE(log.contains("its event has no index in its group; removed"));
    run(40);
    std::vector<float> x = left();
    // The proof is in the sound: the tone of the second line must turn up in the recorded output.
    EXPECT_GE(onsetBlock(x, LINE_HZ[1]), 0) << "the queue goes on with the next";
}
