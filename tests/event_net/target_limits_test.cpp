// Where the target listens and what sizes a tool may ask of the system:
// only the loopback address unless the host names another, and channel and
// listener counts within what the system can hold.
#include "raw_client.h"

#include "event_test_support.h"
#include "kwav.hpp"
#include "kwav_event_net.hpp"
#include "system/kwav_eventsystemi.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace KWAV;
using namespace NetTest;
using namespace KWAV::Net;

namespace
{

// The local addresses of the listening TCP sockets on that port, as the
// kernel shows them (the address as eight hex digits, low byte first).
std::vector<std::string> listenersOn(uint16_t port)
{
    std::vector<std::string> found;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    char wanted[8];
    snprintf(wanted, sizeof(wanted), ":%04X", (unsigned int)port);
    while (std::getline(table, line))
    {
        char local[64] = {}, remote[64] = {};
        unsigned int slot = 0, state = 0;
        if (sscanf(line.c_str(), " %u: %63s %63s %x", &slot, local, remote, &state) != 4 || state != 0x0A)
            continue;
        std::string address(local);
        if (address.size() == 13 && address.compare(8, 5, wanted) == 0)
            found.push_back(address.substr(0, 8));
    }
    return found;
}

} // namespace

TEST(NetTargetBind, ListensOnLoopbackUnlessTheHostNamesAnotherAddress)
{
    struct Case
    {
        const char *what;
        const char *bindaddress;
        const char *kernelAddress;
    } cases[] = {
        { "no address given", nullptr, "0100007F" },
        { "another loopback address", "127.0.0.2", "0200007F" },
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        uint16_t port = openTarget(nullptr, c.bindaddress);
        ASSERT_NE(port, 0);
        EXPECT_EQ(listenersOn(port), std::vector<std::string>{ c.kernelAddress });
        EXPECT_EQ(NetEventSystem_Shutdown(), KWAV_OK);
    }

    uint16_t port = 0;
    for (const char *bad : { "localhost", "1.2.3.4.5", "", "127.0.0.1 ", "::1" })
    {
        SCOPED_TRACE(bad);
        KWAV_NET_TARGET_SETTINGS settings = {};
        settings.size = sizeof(settings);
        settings.anyport = 1;
        settings.bindaddress = bad;
        EXPECT_EQ(NetEventSystem_InitEx(nullptr, 0, &settings), KWAV_ERR_BAD_ARGUMENT);
        EXPECT_EQ(NetEventSystem_GetPort(&port), KWAV_ERR_NOT_INITIALISED);
    }
}

TEST(NetTargetLimits, ChannelCountsOutsideWhatTheSystemHoldsAreRefused)
{
    uint16_t port = openTarget(nullptr);
    ASSERT_NE(port, 0);
    {
        RawClient c(port);
        Bytes hello = c.call(Packet(CMD_GETREMOTEPOINTER));
        ASSERT_EQ(hello.size(), 40u);
        uint64_t system = out64(hello);
        for (uint32_t channels : { 0u, 4097u, 0xFFFFFFFFu, 0x7FFFFFFFu, 100000u })
        {
            SCOPED_TRACE(channels);
            Bytes r = c.call(Packet(CMD_SYSTEM_INIT, system).u32(channels).u32(0).u64(0).u32(0));
            ASSERT_EQ(r.size(), 28u);
            EXPECT_EQ(result(r), (uint32_t)KWAV_ERR_BAD_ARGUMENT);
        }
        EventSystem *audition = nullptr;
        ASSERT_EQ(EventNet_TargetGetEventSystemObject(&audition), KWAV_OK);
        ASSERT_NE(audition, nullptr);
        EXPECT_FALSE(EventSystemI::fromPublic(audition)->isInitialised());
    }
    EXPECT_EQ(NetEventSystem_Shutdown(), KWAV_OK);
}

TEST(NetTargetLimits, ListenerCountsOutsideOneToFourAreRefused)
{
    EventTest::SystemFixture f;
    System *low = nullptr;
    f.sys->getSystemObject(&low);
    ASSERT_EQ(low->setOutput(KWAV_OUTPUTTYPE_NOSOUND_NRT), KWAV_OK);
    ASSERT_EQ(f.init(), KWAV_OK);
    uint16_t port = openTarget(f.sys);
    ASSERT_NE(port, 0);
    {
        RawClient c(port);
        uint64_t system = out64(c.call(Packet(CMD_GETREMOTEPOINTER)));
        struct Case
        {
            uint32_t count;
            KWAV_RESULT result;
            int heard;
        } cases[] = {
            { 2, KWAV_OK, 2 },  { 0, KWAV_ERR_BAD_ARGUMENT, 2 },          { 5, KWAV_ERR_BAD_ARGUMENT, 2 },
            { 4, KWAV_OK, 4 },  { 0xFFFFFFFFu, KWAV_ERR_BAD_ARGUMENT, 4 }, { 1, KWAV_OK, 1 },
        };
        for (const Case &k : cases)
        {
            SCOPED_TRACE(k.count);
            Bytes r = c.call(Packet(CMD_SYSTEM_SET3DNUMLISTENERS, system).u32(k.count));
            ASSERT_EQ(r.size(), 28u);
            EXPECT_EQ(result(r), (uint32_t)k.result);
            int listeners = 0;
            ASSERT_EQ(f.sys->get3DNumListeners(&listeners), KWAV_OK);
            EXPECT_EQ(listeners, k.heard);
        }
    }
    EXPECT_EQ(NetEventSystem_Shutdown(), KWAV_OK);
}
