// A small scripted TCP server for network tests, on 127.0.0.1 with a port
// chosen by the system. Each accepted connection takes the next script: the
// server reads the request (up to its empty line), records it, sends the
// script's bytes and then closes, or holds the connection open until the
// test stops the server (to show cancels and silent peers). When the scripts
// run out, the last one serves every further connection.
//
// It uses plain system sockets, not the socket layer under test. Every wait
// in it is bounded, so a faulty client cannot hang a test.
#ifndef KWAV_TEST_NET_SERVER_H
#define KWAV_TEST_NET_SERVER_H

#include <atomic>
#include <mutex>
#include <stdint.h>
#include <string>
#include <thread>
#include <vector>

namespace KWAVTest
{

struct NetScript
{
    std::string bytes;
    bool        hold = false;       // keep the connection open after the bytes
    bool        readRequest = true; // wait for the request before answering
};

class ScriptedServer
{
public:
    ScriptedServer();
    ~ScriptedServer();

    void add(const std::string &bytes, bool hold = false);
    void add(const NetScript &script);

    // Starts listening and serving; false when no socket could be made.
    bool start();
    void stop();
    uint16_t port() const { return mPort; }

    // Requests received so far, one string each (up to and with the empty line).
    std::vector<std::string> requests();
    int connections() const { return mConnections.load(); }
    // Waits (at most timeoutMs) until count connections were accepted.
    bool waitForConnections(int count, int timeoutMs);

private:
    void serve();
    void serveOne(int fd, const NetScript &script);
    bool stopping() const { return mStop.load(); }

    int                      mListen = -1;
    uint16_t                 mPort = 0;
    std::thread              mThread;
    std::atomic<bool>        mStop{false};
    std::atomic<int>         mConnections{0};
    std::mutex               mMutex;
    std::vector<NetScript>   mScripts;
    std::vector<std::string> mRequests;
};

// An HTTP response: status line, the header lines given (each without its
// line end) and the body.
std::string HttpResponse(const std::string &status, const std::vector<std::string> &headers,
                         const std::string &body = std::string());

// The header value of name in a recorded request (case-insensitive name),
// or "<none>".
std::string RequestHeader(const std::string &request, const std::string &name);
// The request line of a recorded request.
std::string RequestLine(const std::string &request);

} // namespace KWAVTest

#endif
