// The socket layer on loopback: connect (by address, by name through an
// injected resolver, bounded in time), listen, accept, exact reads, lines,
// writes, and aborts of blocked reads.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <dirent.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "kwav_net.h"
#include "kwav_os_net.h"

namespace
{

using Clock = std::chrono::steady_clock;

// Measures on the steady clock, so a change of the system time cannot distort the time limits
// tested below. The cast cuts off fractions: 149.9 ms counts as 149.
long msSince(Clock::time_point t)
{
    return (long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Counts the entries of /proc/self/fd, which exists only on systems with a Linux-style /proc.
// Gives -1 if the directory cannot be opened.
int openDescriptors()
{
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    if (!d)
        return -1;
    // The count includes "." and ".." and the descriptor that opendir itself holds, so it is a few
    // too high. That surplus is the same on each call, so compare two counts with each other and
    // do not read one as an exact number.
    while (readdir(d))
        n++;
    closedir(d);
    return n;
}

// A resolver that answers 127.0.0.1 for every name, counting its calls, or
// holds each call until released.
struct TestResolver
{
    // Atomic because a lookup can still be running on another thread while the test reads the
    // counters.
    std::atomic<int>        calls{0};
    std::atomic<int>        finished{0};
    std::mutex              mutex;
    std::condition_variable cv;
    // Set before the first connect. When true, resolve() waits for release() instead of answering
    // at once.
    bool                    block = false;
    bool                    released = false;
    KWAV_RESULT             answer = KWAV_OK;

    // Static so that it can be passed as a plain function; the object comes back through userdata.
    // The address is written even when answer is an error, so the caller has to go by the result.
    static KWAV_RESULT resolve(const char *, uint32_t *address, void *userdata)
    {
        TestResolver *self = static_cast<TestResolver *>(userdata);
        self->calls++;
        {
            std::unique_lock<std::mutex> lock(self->mutex);
            // The wait ends after 5 seconds even without release(), so a failing test cannot hang
            // here for good. The predicate also covers a release() that came before the wait
            // began.
            if (self->block)
                self->cv.wait_for(lock, std::chrono::seconds(5), [self] { return self->released; });
        }
        *address = htonl(INADDR_LOOPBACK);
        // Copied before finished is raised. Once waitFinished() sees the new count the test may
        // destroy this object, so nothing after the increment may touch self.
        KWAV_RESULT answer = self->answer;
        self->finished++;
        return answer;
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        cv.notify_all();
    }
    // Polls up to 500 times at 10 ms, about 5 seconds, and reports whether count lookups have
    // ended. Call it before a resolver that may still be in use goes out of scope.
    bool waitFinished(int count)
    {
        for (int i = 0; i < 500 && finished.load() < count; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return finished.load() >= count;
    }
};

// Gives each test a started layer and a loopback listener of its own. Tests may change the
// time-out and the resolver freely, because TearDown sets both again.
class NetSocket : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(KWAV_OK, KWAV_OS_Net_Init());
        KWAV_Net_SetTimeout(2000);
        // Port 0 lets the system pick a free port, so tests do not collide on a fixed number; the
        // next call asks which one it was.
        ASSERT_EQ(KWAV_OK, KWAV_OS_Net_ListenOn("127.0.0.1", 0, &mListen));
        ASSERT_EQ(KWAV_OK, KWAV_OS_Net_GetLocalPort(mListen, &mPort));
    }
    void TearDown() override
    {
        // Tests pass resolvers that live on their own stack and are gone by now, so the pointer
        // must not stay behind for a later connect.
        KWAV_OS_Net_SetResolver(nullptr, nullptr);
        KWAV_OS_Net_Close(mListen);
        KWAV_Net_SetTimeout(5000);
        KWAV_OS_Net_Shutdown();
    }

    // Accepts the connection that a connect made (accept does not block).
    KWAV_OS_SOCKET acceptOne()
    {
        KWAV_OS_SOCKET s = KWAV_OS_INVALID_SOCKET;
        // Tries up to 200 times at 5 ms, about one second. Any result other than "blocked" ends
        // the loop, and an error is reported as a test failure. If nothing arrives the caller sees
        // the invalid socket.
        for (int i = 0; i < 200; i++)
        {
            KWAV_RESULT r = KWAV_OS_Net_Accept(mListen, &s);
            if (r != KWAV_ERR_NET_BLOCKED)
            {
                EXPECT_EQ(KWAV_OK, r);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return s;
    }
    // One thread can do both halves: the system completes the connection on the listening socket
    // before anyone accepts it, so Connect returns first and acceptOne() picks it up afterwards.
    // Returns void because the ASSERT macros require it.
    void connectPair(KWAV_OS_SOCKET *client, KWAV_OS_SOCKET *server, const char *host = "127.0.0.1")
    {
        ASSERT_EQ(KWAV_OK, KWAV_OS_Net_Connect(host, mPort, client));
        *server = acceptOne();
        ASSERT_NE(KWAV_OS_INVALID_SOCKET, *server);
    }
    // Sends the text without its terminator and insists that the whole of it was taken. Inside the
    // fixture this name hides the system's send().
    static void send(KWAV_OS_SOCKET s, const char *text)
    {
        unsigned int written = 0;
        ASSERT_EQ(KWAV_OK, KWAV_OS_Net_Write(s, text, (unsigned int)strlen(text), &written));
        ASSERT_EQ(strlen(text), written);
    }

    // Starts invalid so that TearDown can close it even when SetUp stopped early; closing an
    // invalid socket gives KWAV_OK.
    KWAV_OS_SOCKET mListen = KWAV_OS_INVALID_SOCKET;
    uint16_t       mPort = 0;
};

// Uses plain TEST because the fixture would already have started the layer, and the first check
// needs it stopped.
TEST(NetSocketLayer, InitOnceShutdownOnce)
{
    EXPECT_EQ(KWAV_OK, KWAV_OS_Net_Shutdown()); // never started
    EXPECT_EQ(0u, KWAV_OS_Net_GetMemoryUsed());
    EXPECT_EQ(KWAV_OK, KWAV_OS_Net_Init());
    unsigned int held = KWAV_OS_Net_GetMemoryUsed();
    EXPECT_GT(held, 0u);
    EXPECT_EQ(KWAV_OK, KWAV_OS_Net_Init());
    // A second init must not allocate again, so the figure has to stay equal to the first one.
    EXPECT_EQ(held, KWAV_OS_Net_GetMemoryUsed());
    // One shutdown stops the layer, whatever the number of inits.
    EXPECT_EQ(KWAV_OK, KWAV_OS_Net_Shutdown());
    EXPECT_EQ(0u, KWAV_OS_Net_GetMemoryUsed());
}

TEST_F(NetSocket, AcceptWithNothingWaitingWouldBlock)
{
    // An arbitrary value that is not the invalid marker, so the check below proves that Accept
    // overwrites the output even when it has no connection to give.
    KWAV_OS_SOCKET s = 1234;
    EXPECT_EQ(KWAV_ERR_NET_BLOCKED, KWAV_OS_Net_Accept(mListen, &s));
    EXPECT_EQ(KWAV_OS_INVALID_SOCKET, s);
}

TEST_F(NetSocket, WriteAllReadExactAndPeerAddress)
{
    KWAV_OS_SOCKET client, server;
    ASSERT_EQ(KWAV_OK, KWAV_OS_Net_Connect("127.0.0.1", mPort, &client));
    uint32_t peer = 0;
    server = KWAV_OS_INVALID_SOCKET;
    // Polls like acceptOne(), but through AcceptFrom to get the peer address, which is in network
    // byte order as the htonl below shows.
    for (int i = 0; i < 200 && KWAV_OS_Net_AcceptFrom(mListen, &server, &peer) == KWAV_ERR_NET_BLOCKED; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(KWAV_OS_INVALID_SOCKET, server);
    EXPECT_EQ(htonl(INADDR_LOOPBACK), peer);

    // A megabyte goes out whole and comes back exact, in pieces of any size.
    std::string data(1 << 20, 0);
    // The i / 251 term breaks the 256-byte period that i * 7 alone would have. Byte 0 is 0, while
    // byte 256 is 1792 + 1, which is 1 after the cast, so data shifted by 256 bytes would be
    // noticed.
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (char)(i * 7 + i / 251);
    // The write needs its own thread: a megabyte may not fit in the socket buffers, and then Write
    // cannot finish until the client reads.
    std::thread writer([&] {
        unsigned int written = 0;
        EXPECT_EQ(KWAV_OK, KWAV_OS_Net_Write(server, data.data(), (unsigned int)data.size(), &written));
        EXPECT_EQ(data.size(), written);
    });
    std::string got(data.size(), 0);
    unsigned int read = 0;
    EXPECT_EQ(KWAV_OK, KWAV_OS_Net_Read(client, &got[0], (unsigned int)got.size(), &read));
    // Join before the checks and the closes, since the thread uses data and server by reference.
    writer.join();
    EXPECT_EQ(data.size(), read);
    EXPECT_TRUE(got == data);
    KWAV_OS_Net_Close(client);
    KWAV_OS_Net_Close(server);
}

TEST_F(NetSocket, ReadOfTenFromPeerThatSendsSixAndClosesGives22)
{
    KWAV_OS_SOCKET client, server;
    connectPair(&client, &server);
    send(server, "abcdef");
    // Closing right after the write does not lose the six bytes; the client gets them first and
    // then sees the end.
    KWAV_OS_Net_Close(server);
    char buffer[10];
    // Preset to a wrong count, so that 6 can only come from Read. The count is valid although the
    // result is an error, and callers can use the partial data.
    unsigned int read = 99;
    EXPECT_EQ(KWAV_ERR_END_OF_FILE, KWAV_OS_Net_Read(client, buffer, 10, &read));
    EXPECT_EQ(6u, read);
    EXPECT_EQ(0, memcmp(buffer, "abcdef", 6));
    KWAV_OS_Net_Close(client);
}

TEST_F(NetSocket, ReadLineDropsLineEndsCutsAndKeepsTheRest)
{
    KWAV_OS_SOCKET client, server;
    connectPair(&client, &server);
    // Covers a line longer than the buffer, a "\r\n" ending, a stray "\r" inside a line, which is
    // dropped so that "ab\rc" reads as "abc", and a last line without "\n".
    send(server, "HTTP/1.1 200 OK\r\nab\rc\nlast");
    KWAV_OS_Net_Close(server);
    char line[64];
    EXPECT_EQ(KWAV_OK, KWAV_OS_Net_ReadLine(client, line, 4));
    EXPECT_STREQ("HTT", line); // three characters and the terminator
    EXPECT_EQ(KWAV_OK, KWAV_OS_Net_ReadLine(client, line, sizeof(line)));
    EXPECT_STREQ("P/1.1 200 OK", line); // nothing of the long line was lost
    EXPECT_EQ(KWAV_OK, KWAV_OS_Net_ReadLine(client, line, sizeof(line)));
    EXPECT_STREQ("abc", line);
    EXPECT_EQ(KWAV_OK, KWAV_OS_Net_ReadLine(client, line, sizeof(line)));
    EXPECT_STREQ("last", line); // the connection ended the line
    // With nothing left ReadLine still gives KWAV_OK and an empty string, whereas Read reports
    // KWAV_ERR_END_OF_FILE when the connection ends early.
    EXPECT_EQ(KWAV_OK, KWAV_OS_Net_ReadLine(client, line, sizeof(line)));
    EXPECT_STREQ("", line);
    KWAV_OS_Net_Close(client);
}

TEST_F(NetSocket, BadArgumentsAndInvalidSockets)
{
    char buffer[4];
    // Nonzero at the start, to show that Read resets the count even when it rejects the socket.
    unsigned int n = 7;
    EXPECT_EQ(KWAV_ERR_NET_SOCKET_ERROR, KWAV_OS_Net_Read(KWAV_OS_INVALID_SOCKET, buffer, 4, &n));
    EXPECT_EQ(0u, n);
    EXPECT_EQ(KWAV_ERR_NET_SOCKET_ERROR, KWAV_OS_Net_Write(KWAV_OS_INVALID_SOCKET, buffer, 4, &n));
    EXPECT_EQ(KWAV_ERR_NET_SOCKET_ERROR, KWAV_OS_Net_ReadLine(KWAV_OS_INVALID_SOCKET, buffer, 4));
    KWAV_OS_SOCKET s;
    EXPECT_EQ(KWAV_ERR_NET_SOCKET_ERROR, KWAV_OS_Net_Accept(KWAV_OS_INVALID_SOCKET, &s));
    EXPECT_EQ(KWAV_OK, KWAV_OS_Net_Close(KWAV_OS_INVALID_SOCKET));

    // The argument checks need a live connection; with an invalid socket the socket error could
    // hide the argument error.
    KWAV_OS_SOCKET client, server;
    connectPair(&client, &server);
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, KWAV_OS_Net_Read(client, nullptr, 4, &n));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, KWAV_OS_Net_Read(client, buffer, 0, &n));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, KWAV_OS_Net_ReadLine(client, nullptr, 4));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, KWAV_OS_Net_ReadLine(client, buffer, 0));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, KWAV_OS_Net_Connect(nullptr, mPort, &s));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, KWAV_OS_Net_ListenOn("not an address", 0, &s));
    KWAV_OS_Net_Close(client);
    KWAV_OS_Net_Close(server);
}

// By default a SIGPIPE would end the whole test process, so reaching the final check is itself
// part of what is tested.
TEST_F(NetSocket, WriteToClosedPeerFailsWithoutSignal)
{
    KWAV_OS_SOCKET client, server;
    connectPair(&client, &server);
    KWAV_OS_Net_Close(server);
    std::string block(65536, 'x');
    KWAV_RESULT r = KWAV_OK;
    // The first writes may still be taken by the system; a broken pipe follows.
    for (int i = 0; i < 100 && r == KWAV_OK; i++)
        r = KWAV_OS_Net_Write(client, block.data(), (unsigned int)block.size(), nullptr);
    EXPECT_EQ(KWAV_ERR_NET_SOCKET_ERROR, r);
    KWAV_OS_Net_Close(client);
}

TEST_F(NetSocket, RefusedConnectGives50AndNoSocket)
{
    // A port that was just free: nothing listens there.
    KWAV_OS_SOCKET probe;
    uint16_t closed = 0;
    ASSERT_EQ(KWAV_OK, KWAV_OS_Net_ListenOn("127.0.0.1", 0, &probe));
    ASSERT_EQ(KWAV_OK, KWAV_OS_Net_GetLocalPort(probe, &closed));
    KWAV_OS_Net_Close(probe);
    // Taken after the probe is closed, so an equal count at the end means the failed connect left
    // no descriptor open.
    int before = openDescriptors();
    KWAV_OS_SOCKET s = 1234;
    EXPECT_EQ(KWAV_ERR_NET_NO_CONNECTION, KWAV_OS_Net_Connect("127.0.0.1", closed, &s));
    EXPECT_EQ(KWAV_OS_INVALID_SOCKET, s);
    EXPECT_EQ(before, openDescriptors());
}

TEST_F(NetSocket, ConnectThatNeverCompletesGives50WithinTheTimeout)
{
    // A listener whose accept queue is full drops further connection
    // requests, so the next connect stays pending.
    int full = socket(AF_INET, SOCK_STREAM, 0);
    // The listener is made with system calls rather than ListenOn so that the test can choose the
    // length of its queue.
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(sa);
    ASSERT_EQ(0, bind(full, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)));
    ASSERT_EQ(0, listen(full, 0));
    ASSERT_EQ(0, getsockname(full, reinterpret_cast<sockaddr *>(&sa), &len));
    uint16_t port = ntohs(sa.sin_port);

    KWAV_Net_SetTimeout(200);
    std::vector<KWAV_OS_SOCKET> queued;
    KWAV_RESULT r = KWAV_OK;
    long took = 0;
    // Even a queue length of 0 may admit a connection or so, hence several attempts until one
    // fails. Only the last attempt's time is kept, which is the one that had to wait.
    for (int i = 0; i < 8 && r == KWAV_OK; i++)
    {
        KWAV_OS_SOCKET s;
        Clock::time_point t = Clock::now();
        r = KWAV_OS_Net_Connect("127.0.0.1", port, &s);
        took = msSince(t);
        if (r == KWAV_OK)
            queued.push_back(s);
        else
            EXPECT_EQ(KWAV_OS_INVALID_SOCKET, s);
    }
    EXPECT_EQ(KWAV_ERR_NET_NO_CONNECTION, r);
    // A refused connect gives the same error code but returns at once. The lower bound shows that
    // the 200 ms limit ended this one, with some slack for timing.
    EXPECT_GE(took, 150);
    EXPECT_LT(took, 2000);
    for (KWAV_OS_SOCKET s : queued)
        KWAV_OS_Net_Close(s);
    close(full);
}

TEST_F(NetSocket, NamesGoThroughTheResolverButAddressesAndLocalhostDoNot)
{
    TestResolver resolver;
    KWAV_OS_Net_SetResolver(TestResolver::resolve, &resolver);
    KWAV_OS_SOCKET client, server;
    connectPair(&client, &server, "127.0.0.1");
    KWAV_OS_Net_Close(client);
    KWAV_OS_Net_Close(server);
    // Mixed case on purpose: the match on localhost must ignore case, or the resolver would be
    // called and the count below would be 1.
    connectPair(&client, &server, "LocalHost");
    KWAV_OS_Net_Close(client);
    KWAV_OS_Net_Close(server);
    EXPECT_EQ(0, resolver.calls.load());

    connectPair(&client, &server, "radio.example");
    EXPECT_EQ(1, resolver.calls.load());
    KWAV_OS_Net_Close(client);
    KWAV_OS_Net_Close(server);

    // The resolver still fills in the loopback address, where mPort is listening. A Connect that
    // ignored the resolver's error would therefore succeed here.
    resolver.answer = KWAV_ERR_NET_NAME_LOOKUP;
    KWAV_OS_SOCKET s = 1234;
    EXPECT_EQ(KWAV_ERR_NET_NAME_LOOKUP, KWAV_OS_Net_Connect("nowhere.example", mPort, &s));
    EXPECT_EQ(KWAV_OS_INVALID_SOCKET, s);
}

TEST_F(NetSocket, LocalhostWorksWithTheSystemResolver)
{
    KWAV_OS_SOCKET client, server;
    connectPair(&client, &server, "localhost");
    KWAV_OS_Net_Close(client);
    KWAV_OS_Net_Close(server);
}

TEST_F(NetSocket, SlowLookupGives52AfterTheTimeoutAndLeavesNoSocket)
{
    TestResolver resolver;
    // The lookup now waits for release(), up to 5 seconds, so a Connect that returns in under 2
    // seconds has left it running in the background.
    resolver.block = true;
    KWAV_OS_Net_SetResolver(TestResolver::resolve, &resolver);
    KWAV_Net_SetTimeout(150);
    int before = openDescriptors();
    KWAV_OS_SOCKET s = 1234;
    Clock::time_point t = Clock::now();
    EXPECT_EQ(KWAV_ERR_NET_NAME_LOOKUP, KWAV_OS_Net_Connect("slow.example", mPort, &s));
    long took = msSince(t);
    EXPECT_GE(took, 140);
    EXPECT_LT(took, 2000);
    EXPECT_EQ(KWAV_OS_INVALID_SOCKET, s);
    EXPECT_EQ(before, openDescriptors());
    // The late answer lands in memory the lookup still owns.
    resolver.release();
    // Keeps resolver alive until the late lookup has finished with it; leaving the test earlier
    // would destroy the mutex and condition it is using.
    EXPECT_TRUE(resolver.waitFinished(1));
}

TEST_F(NetSocket, AbortWakesABlockedRead)
{
    // Well above the one-second limit checked below, so a quick return can only come from the
    // abort and not from the time-out.
    KWAV_Net_SetTimeout(5000);
    KWAV_OS_SOCKET client, server;
    connectPair(&client, &server);
    std::atomic<bool> returned{false};
    KWAV_RESULT result = KWAV_OK;
    std::thread reader([&] {
        char buffer[16];
        unsigned int read = 0;
        result = KWAV_OS_Net_Read(client, buffer, sizeof(buffer), &read);
        returned = true;
    });
    // Gives the reader time to enter the blocked read. The server sends nothing, so returned must
    // still be false afterwards.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned.load());
    Clock::time_point t = Clock::now();
    KWAV_OS_Net_Abort(client);
    reader.join();
    EXPECT_LT(msSince(t), 1000);
    // result is not atomic; reading it is sound only after the join. The sockets are closed after
    // the join as well, so the reader does not use a closed descriptor.
    EXPECT_NE(KWAV_OK, result);
    KWAV_OS_Net_Close(client);
    KWAV_OS_Net_Close(server);
}

TEST_F(NetSocket, SilentPeerEndsAReadAfterTheTimeout)
{
    KWAV_Net_SetTimeout(100);
    KWAV_OS_SOCKET client, server;
    connectPair(&client, &server);
    char buffer[4];
    unsigned int read = 0;
    Clock::time_point t = Clock::now();
    // The peer is silent but still connected, so the result is "blocked" and not end of file.
    // ReadLine follows the same rule.
    EXPECT_EQ(KWAV_ERR_NET_BLOCKED, KWAV_OS_Net_Read(client, buffer, 4, &read));
    EXPECT_LT(msSince(t), 2000);
    char line[8];
    EXPECT_EQ(KWAV_ERR_NET_BLOCKED, KWAV_OS_Net_ReadLine(client, line, sizeof(line)));
    KWAV_OS_Net_Close(client);
    KWAV_OS_Net_Close(server);
}

// Lookups that finish around the time-out from several threads at once: the
// shared lookup record must be freed exactly once, by whoever lets go last.
TEST(NetSocketStress, LookupsThatAnswerAroundTheTimeout)
{
    ASSERT_EQ(KWAV_OK, KWAV_OS_Net_Init());
    struct Delayed
    {
        static KWAV_RESULT resolve(const char *host, uint32_t *address, void *userdata)
        {
            std::atomic<int> *done = static_cast<std::atomic<int> *>(userdata);
            // Slow names answer after 40 ms, 10 ms past the 30 ms time-out set below, and the
            // others at once, so both orders of letting go occur.
            std::this_thread::sleep_for(std::chrono::milliseconds(host[0] == 's' ? 40 : 0));
            *address = htonl(INADDR_LOOPBACK);
            // The last use of done, which the test may let go out of scope once the count reaches
            // 20.
            done->fetch_add(1);
            return KWAV_OK;
        }
    };
    std::atomic<int> done{0};
    KWAV_OS_Net_SetResolver(Delayed::resolve, &done);
    KWAV_Net_SetTimeout(30);
    std::vector<std::thread> threads;
    std::atomic<int> answered{0};
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; i++)
            {
                KWAV_OS_SOCKET s;
                // The parity of t + i mixes both kinds across the threads: thread 0 starts with a
                // fast name and thread 1 with a slow one. Over 4 threads of 5 rounds that makes 10
                // of each. Whether port 9 accepts does not matter, since only the lookup is under
                // test.
                KWAV_RESULT r = KWAV_OS_Net_Connect((t + i) % 2 ? "slow.example" : "fast.example", 9, &s);
                if (r != KWAV_ERR_NET_NAME_LOOKUP)
                    answered++;
                // Also runs after a failed connect, which is allowed because that leaves the
                // invalid socket.
                KWAV_OS_Net_Close(s);
            }
        });
    for (std::thread &t : threads)
        t.join();
    // Joining the threads is not enough: lookups that timed out may still be running and hold a
    // pointer to done. This waits up to about 5 seconds for all 4 * 5 = 20 of them.
    for (int i = 0; i < 500 && done.load() < 20; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(20, done.load());
    KWAV_OS_Net_SetResolver(nullptr, nullptr);
    KWAV_Net_SetTimeout(5000);
    KWAV_OS_Net_Shutdown();
}

} // namespace
