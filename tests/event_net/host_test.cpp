// The tool side end to end on loopback: a client built from the proxies
// drives a target attached to a playing event system, whose game thread
// runs beside it; and a target in audition mode plays a project sent over
// the connection.
#include "raw_client.h"

#include "event_test_support.h"
#include "kwav.hpp"
#include "kwav_event_net.hpp"
#include "kwav_event_net_entry.h"
#include "kwav_event_net_host.h"
#include "kwav_event_net_node.h"
#include "kwe_tone_project.h"
#include "kwe_writer_body.h"
#include "kwe_writer_simple.h"
#include "api/kwavlo_systemi.h"
#include "system/kwav_eventsystemi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace KWAV;
using namespace KweTest;

namespace
{

// Both events are encoded with the project's own version, so the bodies and templates match the
// container they are written into. The two names come out in this order, and the listing test
// depends on that.
ProjectDesc toolProject()
{
    ProjectDesc p = toneProject(Container::Legacy, 0x400000);
    GroupDesc sfx("sfx");
    for (const char *name : { "tone", "other" })
    {
        EventTemplateDesc t(name);
        t.definitionFlags = 0x10;
        t.body = encodeSimpleBody(SimpleBodyDesc(), p.version);
        sfx.events.push_back(encodeTemplate(t, p.version));
    }
    // The assignment replaces whatever groups the tone project came with, leaving "sfx" as the
    // single group.
    p.groups = {sfx};
    return p;
}

// The game's thread: updates the event system and the live update until stopped.
class GameThread
{
public:
    // A null system is allowed. The thread then only pumps the target, which is what the audition
    // test needs.
    explicit GameThread(EventSystem *system) : mSystem(system) {}
    ~GameThread() { stop(); }
    // The thread must not already be running: assigning over a joinable std::thread ends the
    // process. heard() therefore calls stop() before it starts the game again.
    void start()
    {
        // The flag is raised before the thread exists. Set afterwards, the new thread could read
        // false first and leave its loop at once.
        mRun = true;
        mThread = std::thread([this] {
            while (mRun)
            {
                if (mSystem)
                    mSystem->update();
                // The tool on the test's thread pumps its own replies.
                NetEventSystem_UpdateTarget();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    // It can be called repeatedly, or without any start(), because a thread that is not joinable
    // is skipped. Once it returns, the game thread no longer touches the system, so the test's
    // thread may update it.
    void stop()
    {
        mRun = false;
        if (mThread.joinable())
            mThread.join();
    }

private:
    EventSystem *mSystem;
    std::atomic<bool> mRun{false};
    std::thread mThread;
};

// Each test gets an event system that renders into memory, with a project loaded and a network
// target attached on loopback. SetUp starts no game thread: a test starts one before it connects,
// because replies are sent from NetEventSystem_UpdateTarget().
class NetHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        System *low = nullptr;
        f.sys->getSystemObject(&low);
        // The output, format and buffer settings are made on the low-level system before f.init()
        // brings it up. level() later reads the rendered samples back from this memory output.
        ASSERT_EQ(low->setOutput(KWAV_OUTPUTTYPE_MEMORY_NRT), KWAV_OK);
        ASSERT_EQ(low->setSoftwareFormat(48000, 2), KWAV_OK);
        ASSERT_EQ(low->setDSPBufferSize(480, 4), KWAV_OK);
        ASSERT_EQ(f.init(), KWAV_OK);
        output = SystemI::fromPublic(low);
        bytes = writeProject(toolProject());
        KWAV_EVENT_LOADINFO info = {};
        info.size = sizeof(info);
        // The project is handed over as bytes rather than as a file, so its length has to travel
        // in the load info.
        info.memorylength = (unsigned int)bytes.size();
        ASSERT_EQ(f.sys->load((const char *)bytes.data(), &info, nullptr), KWAV_OK);
        KWAV_NET_TARGET_SETTINGS settings = {};
        settings.size = sizeof(settings);
        // With any port allowed and 0 requested, the port in use is known only afterwards. It is
        // read back and put into the address that the tests connect to.
        settings.anyport = 1;
        ASSERT_EQ(NetEventSystem_InitEx(f.sys, 0, &settings), KWAV_OK);
        ASSERT_EQ(NetEventSystem_GetPort(&port), KWAV_OK);
        address = "127.0.0.1:" + std::to_string(port);
    }
    void TearDown() override
    {
        // The game thread is joined before the target shuts down, so no update of the target can
        // overlap its removal.
        game.stop();
        // The timeout is static and would outlive the test. Resetting it here also covers a test
        // that stops early at a failed assertion while the short value is set.
        EventNetNode::sReplyTimeoutMs = 30000;
        EXPECT_EQ(NetEventSystem_Shutdown(), KWAV_OK);
    }
    // Returns the root mean square of the first channel over the given number of updates: a steady
    // 0.5 gives 0.5, and no frames give 0. It updates the system itself, so the game thread must
    // be stopped while it runs.
    double level(int updates)
    {
        output->clearMemoryOutput();
        for (int i = 0; i < updates; i++)
            f.sys->update();
        const float *samples = nullptr;
        uint64_t frames = 0;
        int channels = 0;
        output->getMemoryOutput(&samples, &frames, &channels);
        double sum = 0;
        // Samples are interleaved, so stepping by the channel count stays on channel 0. With two
        // channels, the indexes are 0, 2, 4 and so on.
        for (uint64_t i = 0; i < frames; i++)
            sum += (double)samples[i * (uint64_t)channels] * samples[i * (uint64_t)channels];
        return frames ? std::sqrt(sum / (double)frames) : 0.0;
    }
    // Lets the game thread run the change in, then measures on this thread.
    double heard()
    {
        game.stop();
        // The first ten updates are rendered and thrown away, so sound from before or during the
        // change does not count in the measured level.
        level(10);
        double l = level(10);
        // The game is running again on return, which the next remote call needs to get its reply.
        game.start();
        return l;
    }

    EventTest::SystemFixture f;
    SystemI *output = nullptr;
    std::vector<uint8_t> bytes;
    uint16_t port = 0;
    std::string address;
    // This has to stay declared below f. Members are built in order, so f.sys is set when it is
    // copied here, and they are destroyed in reverse, so the thread is gone before the system.
    GameThread game{f.sys};
};

} // namespace

TEST_F(NetHost, AToolListsGroupsEventsAndCategoriesAndChangesAPlayingEvent)
{
    // The game must be running before the connection is made, since the handshake waits for
    // answers that the game thread sends.
    game.start();
    NetEventSystem *remote = nullptr;
    ASSERT_EQ(EventNet_InitHost(address.c_str(), &remote), KWAV_OK);
    ASSERT_NE(remote, nullptr);
    // There is one host at a time. A second attempt is refused while the first is connected, and
    // the first stays usable for the rest of the test.
    NetEventSystem *second = nullptr;
    EXPECT_EQ(EventNet_InitHost(address.c_str(), &second), KWAV_ERR_ALREADY_EXISTS);

    NetEvent *tone = nullptr;
    ASSERT_EQ(remote->getEvent("game/sfx/tone", 0, &tone), KWAV_OK);
    int index = -1;
    char *name = nullptr;
    ASSERT_EQ(tone->getInfo(&index, &name, nullptr), KWAV_OK);
    EXPECT_STREQ(name, "tone");

    NetEventGroup *group = nullptr;
    ASSERT_EQ(tone->getParentGroup(&group), KWAV_OK);
    ASSERT_EQ(group->getInfo(&index, &name), KWAV_OK);
    EXPECT_STREQ(name, "sfx");
    std::vector<std::string> events;
    // The loop has no count to go by and ends at the first index that yields no event, here index
    // 2.
    for (int i = 0;; i++)
    {
        NetEvent *e = nullptr;
        if (group->getEventByIndex(i, KWAV_EVENT_MODE_TEMPLATE_ONLY, &e) != KWAV_OK)
            break;
        ASSERT_EQ(e->getInfo(nullptr, &name, nullptr), KWAV_OK);
        events.push_back(name);
    }
    EXPECT_EQ(events, (std::vector<std::string>{ "tone", "other" }));
    NetEvent *again = nullptr;
    ASSERT_EQ(group->getEvent("other", 0, &again), KWAV_OK);
    NetEvent *same = nullptr;
    ASSERT_EQ(group->getEvent("other", 0, &same), KWAV_OK);
    EXPECT_EQ(same, again); // reused by name, no round trip

    NetEventCategory *category = nullptr;
    ASSERT_EQ(tone->getCategory(&category), KWAV_OK);
    ASSERT_EQ(category->getInfo(&index, &name), KWAV_OK);
    EXPECT_STREQ(name, "master");

    // Played, then changed while it plays.
    ASSERT_EQ(tone->start(), KWAV_OK);
    double loud = heard();
    ASSERT_GT(loud, 0.05);
    ASSERT_EQ(tone->setVolume(0.25f), KWAV_OK);
    float v = 0;
    ASSERT_EQ(tone->getVolume(&v), KWAV_OK);
    EXPECT_FLOAT_EQ(v, 0.25f);
    // Volume scales the amplitude linearly, so a quarter of the volume gives a quarter of the
    // level measured before. Comparing the ratio keeps the test independent of how loud the tone
    // is.
    EXPECT_NEAR(heard() / loud, 0.25, 0.03);
    ASSERT_EQ(tone->setPitch(2.0f), KWAV_OK);
    ASSERT_EQ(tone->getPitch(&v), KWAV_OK);
    EXPECT_FLOAT_EQ(v, 2.0f);
    unsigned int state = 0;
    ASSERT_EQ(tone->getState(&state), KWAV_OK);
    EXPECT_TRUE(state & KWAV_EVENT_STATE_PLAYING);
    // The proxy refuses callbacks outright, so the made-up address is not called.
    EXPECT_EQ(tone->setCallback((KWAV_EVENT_CALLBACK)0x1234, nullptr), KWAV_ERR_NOT_ALLOWED);
    // The event keeps its own volume of 0.25, so the silence that follows can come only from the
    // category above it.
    ASSERT_EQ(category->setVolume(0.0f), KWAV_OK);
    EXPECT_LT(heard(), 1e-4);
    ASSERT_EQ(category->setVolume(1.0f), KWAV_OK);

    NetEventParameter *parameter = nullptr;
    EXPECT_NE(tone->getParameterByIndex(0, &parameter), KWAV_OK); // a simple event has none
    NetEventParameter *none = nullptr;
    EXPECT_NE(category->getParameter("x", &none), KWAV_OK);
    unsigned int version = 0;
    EXPECT_EQ(remote->getVersion(&version), KWAV_OK);
    EXPECT_NE(version, 0u);
}

TEST_F(NetHost, ALateReplyToATimedOutRequestCompletesNothing)
{
    game.start();
    NetEventSystem *remote = nullptr;
    ASSERT_EQ(EventNet_InitHost(address.c_str(), &remote), KWAV_OK);
    NetEvent *tone = nullptr;
    ASSERT_EQ(remote->getEvent("game/sfx/tone", 0, &tone), KWAV_OK);
    // The old reply will carry 0.75 and the later request expects 0.5, so a mix-up between the two
    // would show in the value.
    ASSERT_EQ(tone->setVolume(0.75f), KWAV_OK);

    game.stop(); // the game stops answering
    // Nobody answers now, so the request runs for the whole timeout. At 100 ms the test does not
    // sit through the usual 30 seconds.
    EventNetNode::sReplyTimeoutMs = 100;
    float v = -1;
    EXPECT_EQ(tone->getVolume(&v), KWAV_ERR_NET_SOCKET_ERROR);
    // A request that times out leaves the caller's variable as it was.
    EXPECT_EQ(v, -1.0f);
    EventNetNode::sReplyTimeoutMs = 30000;
    game.start(); // the old reply arrives now; this request's reply is its own
    ASSERT_EQ(tone->setVolume(0.5f), KWAV_OK);
    ASSERT_EQ(tone->getVolume(&v), KWAV_OK);
    EXPECT_FLOAT_EQ(v, 0.5f);
}

// The table pins three port rules: no colon gives the default 19287, a colon with nothing behind
// it gives 0, and a number is cut to 16 bits, so 65537 becomes 65537 - 65536 = 1. The long row of
// ones is tried against the 64-byte text buffer and must be refused.
TEST(NetHostUrl, ParsesDottedAddressesWithAnOptionalPort)
{
    struct Case
    {
        const char *url;
        KWAV_RESULT result;
        uint16_t port;
    } cases[] = {
        { "127.0.0.1", KWAV_OK, 19287 },      { "127.0.0.1:", KWAV_OK, 0 },
        { "127.0.0.1:0", KWAV_OK, 0 },        { "127.0.0.1:8080", KWAV_OK, 8080 },
        { "127.0.0.1:65537", KWAV_OK, 1 },    { "localhost", KWAV_ERR_BAD_ARGUMENT, 0 },
        { "127.0.0.1:80a", KWAV_ERR_BAD_ARGUMENT, 0 },
        { "1111111111111111111111111111111111111111111111111111111111111111", KWAV_ERR_BAD_ARGUMENT, 0 },
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.url);
        char text[64];
        uint16_t port = 0;
        EXPECT_EQ(EventNetHost::parseUrl(c.url, text, &port), c.result);
        // The port is compared only after a success. What a refused address leaves in it is not
        // part of the contract tested here.
        if (c.result == KWAV_OK)
        {
            EXPECT_EQ(port, c.port);
        }
    }
    NetEventSystem *remote = nullptr;
    EXPECT_EQ(EventNet_InitHost("localhost", &remote), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(EventNet_InitHost(nullptr, &remote), KWAV_ERR_BAD_ARGUMENT);
    // With neither a host nor a target set up, updating and shutting down still succeed.
    EXPECT_EQ(NetEventSystem_Update(), KWAV_OK);
    EXPECT_EQ(NetEventSystem_Shutdown(), KWAV_OK);
}

namespace
{

// A stand-in target that answers the handshake with a chosen version.
class FakeTarget
{
public:
    // Binding with port 0 lets the system pick a free one, which getsockname() reads back. The
    // socket already listens before the thread starts, so a client can connect as soon as the
    // constructor returns, even if accept() has not been reached.
    explicit FakeTarget(uint32_t version) : mVersion(version)
    {
        mListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(mListen, reinterpret_cast<sockaddr *>(&sa), sizeof(sa));
        listen(mListen, 3);
        socklen_t len = sizeof(sa);
        getsockname(mListen, reinterpret_cast<sockaddr *>(&sa), &len);
        port = ntohs(sa.sin_port);
        mThread = std::thread([this] { serve(); });
    }
    ~FakeTarget()
    {
        // Shutting the socket down wakes a thread still blocked in accept(), so the join can
        // finish when no client ever came. A connected client should be shut down first, otherwise
        // serve() waits for its receive timeout.
        shutdown(mListen, SHUT_RDWR);
        close(mListen);
        mThread.join();
    }
    uint16_t port = 0;

private:
    void serve()
    {
        int fd = accept(mListen, nullptr, nullptr);
        if (fd < 0)
            return;
        // A host that goes quiet holds a receive for two seconds at most, which keeps the
        // destructor's join from hanging.
        timeval tv = { 2, 0 };
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        for (int i = 0; i < 2; i++)
        {
            uint8_t request[24];
            // Each request is taken as a bare 24-byte header. MSG_WAITALL gathers it whole even
            // when it arrives in pieces.
            if (recv(fd, request, 24, MSG_WAITALL) != 24)
                break;
            uint16_t command = Net::get16(request + 6);
            uint8_t reply[40] = {};
            uint32_t size = command == 1 ? 40 : 32;
            // The reply repeats the request's command and its 64-bit cookie, by which the host can
            // tell which request was answered. The result at offset 24 stays zero, and the
            // answer's value starts at 28.
            Net::putHeader(reply, size, 2, command, Net::get64(request + 8), 0);
            if (command == 1)
                Net::put64(reply + 28, 5);
            else
                Net::put32(reply + 28, mVersion);
            send(fd, reply, size, MSG_NOSIGNAL);
        }
        uint8_t rest[64];
        // The connection is held open until the host closes it or the timeout passes, so the host
        // does not see a hang-up right after the handshake.
        while (recv(fd, rest, sizeof(rest), 0) > 0)
        {
        }
        close(fd);
    }
    uint32_t mVersion;
    int mListen = -1;
    std::thread mThread;
};

} // namespace

TEST(NetHostVersion, RefusesATargetOlderThanTheOldestItSpeaksTo)
{
    // The two versions sit on either side of the limit: 0x10601 is the last one refused and
    // 0x10602 the first accepted.
    for (uint32_t version : { 0x10601u, 0x10602u })
    {
        SCOPED_TRACE(version);
        FakeTarget fake(version);
        NetEventSystem *remote = nullptr;
        std::string address = "127.0.0.1:" + std::to_string(fake.port);
        KWAV_RESULT result = EventNet_InitHost(address.c_str(), &remote);
        EXPECT_EQ(result, version < 0x10602u ? KWAV_ERR_VERSION_MISMATCH : KWAV_OK);
        EXPECT_EQ(remote != nullptr, result == KWAV_OK);
        // Shutdown succeeds after a refusal as well as after a connection. It must run in each
        // round, because a host left over would make the next connection fail as already existing.
        EXPECT_EQ(NetEventSystem_Shutdown(), KWAV_OK);
    }
    // Nobody listening: the connection fails and no host remains.
    uint16_t closed = 0;
    {
        // This fake is there to obtain a port that was really in use. The connection inside the
        // block proves it answers, and once the block ends its listener is closed.
        FakeTarget gone(0x44201);
        closed = gone.port;
        NetEventSystem *remote = nullptr;
        std::string address = "127.0.0.1:" + std::to_string(closed);
        ASSERT_EQ(EventNet_InitHost(address.c_str(), &remote), KWAV_OK);
        EXPECT_EQ(NetEventSystem_Shutdown(), KWAV_OK);
    }
    NetEventSystem *remote = nullptr;
    std::string address = "127.0.0.1:" + std::to_string(closed);
    EXPECT_EQ(EventNet_InitHost(address.c_str(), &remote), KWAV_ERR_NET_NO_CONNECTION);
    EXPECT_EQ(NetEventSystem_Shutdown(), KWAV_OK);
}

TEST(NetAudition, AToolUploadsAProjectPlaysAnEventFromItAndItsSystemGoesWithIt)
{
    KWAV_NET_TARGET_SETTINGS settings = {};
    settings.size = sizeof(settings);
    settings.anyport = 1;
    // Passing no event system selects audition mode. The query below then succeeds but yields
    // null, because the system is created only when a tool connects.
    ASSERT_EQ(NetEventSystem_InitEx(nullptr, 0, &settings), KWAV_OK);
    uint16_t port = 0;
    ASSERT_EQ(NetEventSystem_GetPort(&port), KWAV_OK);
    EventSystem *audition = nullptr;
    EXPECT_EQ(EventNet_TargetGetEventSystemObject(&audition), KWAV_OK);
    EXPECT_EQ(audition, nullptr);

    GameThread game(nullptr);
    game.start();
    NetEventSystem *remote = nullptr;
    std::string address = "127.0.0.1:" + std::to_string(port);
    ASSERT_EQ(EventNet_InitHost(address.c_str(), &remote), KWAV_OK);
    EXPECT_EQ(EventNet_TargetGetEventSystemObject(&audition), KWAV_OK);
    ASSERT_NE(audition, nullptr);
    // The state is held in the low two bits, hence the mask of 3.
    EXPECT_EQ(EventSystemI::fromPublic(audition)->mSystemState & 3u, (uint32_t)KWAV_SYSSTATE_NET_AUDITION);

    // Loading plug-ins is masked out; a second init is refused.
    ASSERT_EQ(remote->init(32, 0, nullptr, 0, 0x10), KWAV_OK);
    EXPECT_EQ(remote->init(32, 0, nullptr, 0, 0), KWAV_ERR_ALREADY_EXISTS);
    std::vector<uint8_t> project = writeProject(toolProject());
    ASSERT_EQ(remote->openFile("audition.kwe"), KWAV_OK);
    // The project goes over in blocks of at most MAX_FILE_BLOCK bytes, with the remainder last:
    // two and a half blocks of data make three writes. The blocks must be sent in order, between
    // openFile() and closeFile().
    for (size_t at = 0; at < project.size(); at += Net::MAX_FILE_BLOCK)
    {
        size_t n = std::min<size_t>(Net::MAX_FILE_BLOCK, project.size() - at);
        ASSERT_EQ(remote->writeFileData(project.data() + at, (unsigned int)n), KWAV_OK);
    }
    EXPECT_EQ(remote->writeFileData(project.data(), Net::MAX_FILE_BLOCK + 1), KWAV_ERR_BAD_ARGUMENT);
    ASSERT_EQ(remote->closeFile("audition.kwe"), KWAV_OK);
    ASSERT_EQ(remote->load("audition.kwe", nullptr), KWAV_OK);
    NetEvent *tone = nullptr;
    ASSERT_EQ(remote->getEvent("game/sfx/tone", 0, &tone), KWAV_OK);
    ASSERT_EQ(tone->start(), KWAV_OK);
    unsigned int state = 0;
    // The start takes effect as the target is updated, so the state is polled. Each getState()
    // waits for its reply, and 50 tries without the playing bit fail the check below.
    for (int i = 0; i < 50 && !(state & KWAV_EVENT_STATE_PLAYING); i++)
        ASSERT_EQ(tone->getState(&state), KWAV_OK);
    EXPECT_TRUE(state & KWAV_EVENT_STATE_PLAYING);
    // The path is copied now because the audition system that owns it is gone after the shutdown.
    std::string folder = EventSystemI::fromPublic(audition)->mTempPath;
    game.stop();
    EXPECT_EQ(NetEventSystem_Shutdown(), KWAV_OK);
    // The audition system and its upload folder went with the target.
    EXPECT_NE(access(folder.c_str(), F_OK), 0);
    // Creating a new event system has to work once the audition one is gone.
    EventSystem *fresh = nullptr;
    ASSERT_EQ(EventSystem_Create(&fresh), KWAV_OK);
    fresh->release();
}

TEST_F(NetHost, StressAToolHammersTheTargetWhileTheGamePlaysAndReloads)
{
    std::atomic<bool> run{true};
    std::atomic<int> reloads{0};
    // This test runs its own loop instead of the fixture's game thread, because unloading,
    // loading, updating and answering the tool must all happen on one thread.
    std::thread gameThread([&] {
        EventProject *project = nullptr;
        f.sys->getProjectByIndex(0, &project);
        for (int i = 0; run; i++)
        {
            f.sys->update();
            NetEventSystem_UpdateTarget();
            // The reload comes on every tenth pass, at i = 9, 19, 29 and so on, leaving the tool
            // time for requests in between.
            if (i % 10 == 9 && project)
            {
                // The game unloads and loads its project under the tool's feet.
                project->release();
                KWAV_EVENT_LOADINFO info = {};
                info.size = sizeof(info);
                info.memorylength = (unsigned int)bytes.size();
                // The released pointer is cleared before the load. If the load fails and leaves it
                // null, the test above skips any further reload instead of releasing the project
                // twice.
                project = nullptr;
                if (f.sys->load((const char *)bytes.data(), &info, &project) == KWAV_OK)
                    reloads++;
                Event *e = nullptr;
                if (f.sys->getEvent("game/sfx/other", 0, &e) == KWAV_OK)
                    e->start();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    NetEventSystem *remote = nullptr;
    ASSERT_EQ(EventNet_InitHost(address.c_str(), &remote), KWAV_OK);
    int answered = 0;
    for (int i = 0; i < 50; i++)
    {
        NetEvent *e = nullptr;
        KWAV_RESULT r = remote->getEvent("game/sfx/tone", 0, &e);
        // A lookup can fall into a reload and fail. Such a round is skipped and does not count as
        // answered.
        if (r != KWAV_OK)
            continue;
        e->start();
        // The event may vanish between two calls, so an error about the event is tolerated here. A
        // socket error is not: the connection itself has to survive the reloads.
        EXPECT_NE(e->setVolume(0.5f), KWAV_ERR_NET_SOCKET_ERROR);
        unsigned int state = 0;
        r = e->getState(&state);
        EXPECT_TRUE(r == KWAV_OK || r == KWAV_ERR_BAD_HANDLE) << r;
        answered++;
    }
    run = false;
    // The thread is joined before the counts are checked and before TearDown shuts down the target
    // it updates.
    gameThread.join();
    // Of the 50 rounds more than 30 must find the event, so a target that fails nearly all lookups
    // cannot pass.
    EXPECT_GT(answered, 30);
    EXPECT_GT(reloads.load(), 0);
}
