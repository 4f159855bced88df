// A raw live-update client for the target's tests: plain sockets on
// 127.0.0.1, requests built byte by byte from the wire layout, and replies
// awaited while the game's thread (this one) pumps the target. Every wait
// is bounded.
#ifndef KWAV_TEST_RAW_CLIENT_H
#define KWAV_TEST_RAW_CLIENT_H

#include "kwav_event_net_packet.h"

#include <stdint.h>
#include <string>
#include <vector>

namespace NetTest
{

typedef std::vector<uint8_t> Bytes;

// A request: header, then fields appended in wire order.
struct Packet
{
    Packet(uint16_t command, uint64_t handle = 0, uint64_t cookie = 1, uint16_t flags = 0);
    Packet &u8(uint8_t v);
    Packet &u32(uint32_t v);
    Packet &f32(float v);
    Packet &u64(uint64_t v);
    Packet &text(const std::string &t); // with its terminator
    Packet &raw(const Bytes &b);
    // The bytes with the length field set to the size (or to a forced value).
    Bytes bytes() const;
    Bytes data;
    bool forceLength = false;
    uint32_t length = 0;
};

class RawClient
{
public:
    explicit RawClient(uint16_t port);
    ~RawClient();
    bool connected() const { return mFd >= 0; }
    bool send(const Bytes &bytes);
    // Pumps the target (NetEventSystem_Update) until a whole reply arrived;
    // empty when none came within the time.
    Bytes reply(int timeoutMs = 2000);
    // Pumps until the target closed the connection; false if it stayed open.
    bool waitClosed(int timeoutMs = 2000);
    // Sends and waits for the reply.
    Bytes call(const Packet &p, int timeoutMs = 2000);
    void close();

private:
    int mFd = -1;
    Bytes mPending;
};

uint32_t result(const Bytes &reply);
uint64_t out64(const Bytes &reply, uint32_t at = 28);
uint32_t out32(const Bytes &reply, uint32_t at = 28);
float outF32(const Bytes &reply, uint32_t at = 28);
// Pumps the target for a while (no reply expected).
void pump(int ms);

} // namespace NetTest

#endif
