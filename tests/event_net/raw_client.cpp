/*
 * Builds packets by hand and exchanges them with a target over a loopback socket, so that a test
 * controls every byte sent, including a false length. A Packet grows by chained appends, and
 * bytes() settles its length field last. RawClient sends the result and then waits by calling
 * NetEventSystem_Update() between non-blocking reads, because the target runs on the same thread
 * and could not answer during a blocking one. The free functions pick values out of a reply and
 * return a fixed fallback when it is too short.
 */
#include "raw_client.h"

#include "kwav_event_net.hpp"

#include <arpa/inet.h>
#include <chrono>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace NetTest
{

using namespace KWAV::Net;

// The length is written as 0 for now, since the size is not known until the body has been
// appended.
Packet::Packet(uint16_t command, uint64_t handle, uint64_t cookie, uint16_t flags) : data(HEADER_SIZE, 0)
{
    putHeader(data.data(), 0, flags, command, cookie, handle);
}

Packet &Packet::u8(uint8_t v)
{
    data.push_back(v);
    return *this;
}
Packet &Packet::u32(uint32_t v)
{
    uint8_t b[4];
    put32(b, v);
    data.insert(data.end(), b, b + 4);
    return *this;
}
Packet &Packet::f32(float v)
{
    uint8_t b[4];
    putF32(b, v);
    data.insert(data.end(), b, b + 4);
    return *this;
}
Packet &Packet::u64(uint64_t v)
{
    uint8_t b[8];
    put64(b, v);
    data.insert(data.end(), b, b + 8);
    return *this;
}
// Text goes out with a closing zero byte, so an empty string still adds one byte. raw() adds
// neither terminator nor length.
Packet &Packet::text(const std::string &t)
{
    data.insert(data.end(), t.begin(), t.end());
    data.push_back(0);
    return *this;
}
Packet &Packet::raw(const Bytes &b)
{
    data.insert(data.end(), b.begin(), b.end());
    return *this;
}
// The length is patched into a copy, so a packet can be extended or sent again afterwards. It
// counts the header too: one u32() gives HEADER_SIZE + 4, unless forceLength puts in the test's
// own number.
Bytes Packet::bytes() const
{
    Bytes out = data;
    put32(out.data(), forceLength ? length : (uint32_t)out.size());
    return out;
}

RawClient::RawClient(uint16_t port)
{
    mFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connection leaves the descriptor at -1 instead of reporting an error, and later
    // sends return false.
    if (connect(mFd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0)
        close();
}

RawClient::~RawClient() { close(); }

void RawClient::close()
{
    if (mFd >= 0)
        ::close(mFd);
    mFd = -1;
}

bool RawClient::send(const Bytes &bytes)
{
    size_t done = 0;
    while (done < bytes.size())
    {
        // A send may take only part of the data, so the loop continues from where it stopped.
        // MSG_NOSIGNAL turns a closed connection into an error instead of a signal that would end
        // the test program.
        ssize_t n = ::send(mFd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += (size_t)n;
    }
    return true;
}

Bytes RawClient::reply(int timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end)
    {
        KWAV::NetEventSystem_Update();
        uint8_t buf[4096];
        ssize_t n = recv(mFd, buf, sizeof(buf), MSG_DONTWAIT);
        if (n > 0)
            mPending.insert(mPending.end(), buf, buf + n);
        // The stream has no packet borders, so bytes collect in mPending until one packet is
        // complete. If packets of 32 and 40 bytes arrive together, this call returns 32 and the
        // next finds the other 40. Looking here before the end-of-stream check still delivers a
        // packet that came just before the close.
        if (mPending.size() >= HEADER_SIZE)
        {
            uint32_t length = get16(mPending.data());
            if (length >= HEADER_SIZE && mPending.size() >= length)
            {
                Bytes out(mPending.begin(), mPending.begin() + length);
                mPending.erase(mPending.begin(), mPending.begin() + length);
                return out;
            }
        }
        if (n == 0)
            return Bytes();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return Bytes();
}

// Data that arrives while waiting is discarded. A reset counts as closed just like an orderly end,
// while "nothing to read yet" keeps the wait going until the time is up.
bool RawClient::waitClosed(int timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end)
    {
        KWAV::NetEventSystem_Update();
        uint8_t buf[4096];
        ssize_t n = recv(mFd, buf, sizeof(buf), MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

Bytes RawClient::call(const Packet &p, int timeoutMs)
{
    if (!send(p.bytes()))
        return Bytes();
    return reply(timeoutMs);
}

// The result follows the 24-byte header. A missing or short reply gives 0xFFFFFFFF, so a timeout
// cannot pass for a result of zero.
uint32_t result(const Bytes &reply) { return reply.size() >= 28 ? get32(reply.data() + 24) : 0xFFFFFFFFu; }
uint64_t out64(const Bytes &reply, uint32_t at) { return reply.size() >= at + 8 ? get64(reply.data() + at) : 0; }
uint32_t out32(const Bytes &reply, uint32_t at) { return reply.size() >= at + 4 ? get32(reply.data() + at) : 0; }
float outF32(const Bytes &reply, uint32_t at) { return reply.size() >= at + 4 ? getF32(reply.data() + at) : -1.0f; }

void pump(int ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end)
    {
        KWAV::NetEventSystem_Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace NetTest
