/* The sample-bank load queues: five process-wide queues, one per low-level
 * asynchronous thread, served by a callback registered on that thread.
 *
 * One queue lock guards the queues, their counts, the free list, every
 * entry's fields, the count of workers inside the callback and the exit
 * flag. A worker does not hold it while it performs an entry (the bank lock
 * is taken instead), and an entry stays in its queue while it runs, so a host
 * that waits for queued loads also waits for running ones. */
#ifndef KWAV_SOUNDBANKQUEUE_H
#define KWAV_SOUNDBANKQUEUE_H

#include "system/kwav_eventbase.h"

#include <stdint.h>

namespace KWAV
{

class EventGroupI;
class EventI;
class File;
class SampleLoadRequest;
class SoundBank;

enum
{
    SOUNDBANK_LOAD_STREAM = 0,
    SOUNDBANK_LOAD_SAMPLES = 1
};

static const int SOUNDBANK_QUEUES = 5;
static const int SOUNDBANK_DEFAULT_QUEUE_SIZE = 64;

class SoundBankQueueEntry : public LinkedListNode
{
public:
    SoundBankQueueEntry() {}
    ~SoundBankQueueEntry() override {}

    SoundBank *mBank = nullptr;
    uint8_t mKind = 0;
    EventI *mEvent = nullptr;
    EventGroupI *mGroup = nullptr;
    SampleLoadRequest *mRequest = nullptr;
    uint32_t mStreamMode = 0;
    unsigned int mLoadMode = 0;
    /* The caller's music list: compared for duplicates, never read. */
    const uint32_t *mIndexList = nullptr;
    int mIndexCount = 0;
    /* The entry's own copy of that list, which the worker reads: the caller's
     * list may be freed before the load has run. */
    uint32_t *mIndexCopy = nullptr;
    /* The file the low-level reader reads for this entry; published and
     * cleared through the file-slot functions so that a cancel never reaches
     * a closed file. */
    File *mFile = nullptr;
    uint8_t mStarted = 0;
};

/* Test hooks: the state of the queues (all snapshots under the queue lock). */
struct SoundBankQueueState
{
    bool initialised;
    int poolSize;
    int freeEntries;
    unsigned int workersActive;
    int exitFlag;
    int started;             /* entries a worker is running */
    unsigned int lengths[SOUNDBANK_QUEUES];
};
void soundBankQueueState(SoundBankQueueState *state);

} // namespace KWAV

#endif
