// Fuzz target: arbitrary byte streams reach the game side's command path
// (the read ring, its framing, the dispatcher and every handler) with a
// live event system behind it, as they would from a hostile peer. A
// handle field of 1, 2, 3 or 4 stands for the live system, event, master
// category and group, so the handlers behind the handle checks are reached
// too. Replies are produced and dropped.
#include "fuzz_event_system.h"
#include "kwav_event_net_packet.h"
#include "kwav_event_net_target.h"
#include "kwe_tone_project.h"
#include "kwe_writer_body.h"
#include "kwe_writer_simple.h"
#include "system/kwav_eventsystemi.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

using namespace KWAV;

namespace
{

// The target without its socket and thread: bytes go straight into its
// read ring, as the network thread would put them there.
class OfflineTarget : public EventNetTarget
{
public:
    bool prepare()
    {
        return mReadQueue.init(Net::QUEUE_SIZE) && mWriteQueue.init(Net::QUEUE_SIZE) &&
               KWAV_OS_CriticalSection_Create(&mLock, 0) == KWAV_OK;
    }
    // Appends what fits; a stream that cannot be framed ends the connection.
    void feed(const uint8_t *data, size_t size)
    {
        while (size)
        {
            uint32_t n = mReadQueue.getLengthFree();
            if (n > size)
                n = (uint32_t)size;
            if (!n || !mReadQueue.pushCmd(data, n))
                break;
            data += n;
            size -= n;
            bool malformed = false;
            mReadQueue.getNumCmds(&malformed);
            if (malformed)
            {
                emptyQueues();
                return;
            }
            update();
            mWriteQueue.clear();
        }
        update();
        mWriteQueue.clear();
    }
};

struct Live
{
    EventSystem *system;
    OfflineTarget *target;
    uint64_t handles[5];
};

Live &live()
{
    static Live l = [] {
        Live v = {};
        v.system = fuzzCreateEventSystem(0);
        KweTest::ProjectDesc p = KweTest::toneProject(KweTest::Container::Legacy, 0x400000);
        KweTest::GroupDesc sfx("sfx");
        KweTest::EventTemplateDesc tone("tone");
        tone.definitionFlags = 0x10;
        tone.body = KweTest::encodeSimpleBody(KweTest::SimpleBodyDesc(), p.version);
        sfx.events.push_back(KweTest::encodeTemplate(tone, p.version));
        p.groups = {sfx};
        std::vector<uint8_t> bytes = KweTest::writeProject(p);
        if (fuzzLoadFromMemory(v.system, bytes.data(), bytes.size(), nullptr) != KWAV_OK)
            abort();
        EventSystemI::fromPublic(v.system)->setUploadQuota(1 << 20);
        v.target = new OfflineTarget();
        v.target->attach(v.system);
        if (!v.target->prepare())
            abort();
        Event *event = nullptr;
        EventGroup *group = nullptr;
        EventCategory *master = nullptr;
        v.system->getEvent("game/sfx/tone", 0, &event);
        v.system->getGroup("game/sfx", false, &group);
        v.system->getCategory("master", &master);
        v.handles[1] = v.target->systemHandle();
        v.handles[2] = (uint64_t)(uintptr_t)event;
        v.handles[3] = v.target->categoryHandle(master);
        v.handles[4] = v.target->groupHandle(group);
        return v;
    }();
    return l;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Live &l = live();
    std::vector<uint8_t> bytes(data, data + size);
    // Walk the packets as the ring would frame them and put the live
    // handles in place of their stand-ins.
    for (size_t at = 0; at + Net::HEADER_SIZE <= bytes.size();)
    {
        uint32_t length = Net::get16(&bytes[at]);
        if (length < Net::HEADER_SIZE)
            break;
        uint64_t handle = Net::get64(&bytes[at + Net::OFF_HANDLE]);
        if (handle >= 1 && handle <= 4)
            Net::put64(&bytes[at + Net::OFF_HANDLE], l.handles[handle]);
        at += length;
    }
    l.target->feed(bytes.data(), bytes.size());
    l.target->getEventSystem()->closeFile(nullptr);
    l.system->update();
    return 0;
}
