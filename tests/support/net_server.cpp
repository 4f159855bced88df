/*
 * Runs a loopback listener on one background thread, which handles connections strictly one after
 * another: accept, pick a script, read, record, send, close. Scripts and recorded requests are
 * shared with the test under mMutex, while the stop flag and the connection count are atomics. The
 * listening socket belongs to start() and stop(), and the port is known only once start() has
 * succeeded. The free functions at the end build response bytes and take recorded requests apart.
 */
#include "net_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace KWAVTest
{

namespace
{

// Length of one wait slice: the loops look at the stop flag between slices, and the idle counters
// grow by it.
const int kPollMs = 10;
const size_t kMaxRequest = 65536;

} // namespace

ScriptedServer::ScriptedServer() {}

ScriptedServer::~ScriptedServer() { stop(); }

void ScriptedServer::add(const std::string &bytes, bool hold)
{
    NetScript script;
    script.bytes = bytes;
    script.hold = hold;
    add(script);
}

void ScriptedServer::add(const NetScript &script)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mScripts.push_back(script);
}

bool ScriptedServer::start()
{
    mListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (mListen < 0)
        return false;
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(sa);
    // The zeroed sin_port asks the system for a free port, and getsockname reads the choice back
    // into sa. Listening begins before the thread exists, so a client may connect as soon as
    // start() returns.
    if (bind(mListen, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0 || listen(mListen, 16) != 0 ||
        getsockname(mListen, reinterpret_cast<sockaddr *>(&sa), &len) != 0)
    {
        close(mListen);
        mListen = -1;
        return false;
    }
    mPort = ntohs(sa.sin_port);
    mThread = std::thread([this] { serve(); });
    return true;
}

void ScriptedServer::stop()
{
    // The thread polls mListen, so it is joined before the socket is closed. The joinable and
    // descriptor checks let the destructor call this again after an explicit stop.
    mStop.store(true);
    if (mThread.joinable())
        mThread.join();
    if (mListen >= 0)
        close(mListen);
    mListen = -1;
}

std::vector<std::string> ScriptedServer::requests()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mRequests;
}

bool ScriptedServer::waitForConnections(int count, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += kPollMs)
    {
        if (mConnections.load() >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    // One more look after the last sleep, which also gives a timeout of 0 a single check.
    return mConnections.load() >= count;
}

void ScriptedServer::serve()
{
    while (!stopping())
    {
        pollfd p = {mListen, POLLIN, 0};
        if (poll(&p, 1, kPollMs) <= 0)
            continue;
        int fd = accept4(mListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        NetScript script;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            // The count is read before it is raised, so it is this connection's index: with two
            // scripts, connections 0, 1, 2 get scripts 0, 1, 1. With none, the default script
            // reads the request and sends nothing.
            size_t index = (size_t)mConnections.load();
            if (!mScripts.empty())
                script = mScripts[index < mScripts.size() ? index : mScripts.size() - 1];
        }
        // Counted before it is served, so waitForConnections can return before the request is
        // recorded.
        mConnections.fetch_add(1);
        serveOne(fd, script);
        close(fd);
    }
}

void ScriptedServer::serveOne(int fd, const NetScript &script)
{
    std::string request;
    // The request ends with an empty line; give up after a second of silence.
    for (int idle = 0; script.readRequest && idle < 1000 && !stopping();)
    {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, kPollMs) <= 0)
        {
            idle += kPollMs;
            continue;
        }
        char buffer[4096];
        ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0)
            break;
        request.append(buffer, (size_t)n);
        // The whole text is searched, since the empty line may be split across two reads.
        if (request.find("\r\n\r\n") != std::string::npos || request.size() > kMaxRequest)
            break;
    }
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Recorded even when empty, which keeps request i matched to connection i.
        mRequests.push_back(request);
    }
    size_t sent = 0;
    for (int idle = 0; sent < script.bytes.size() && idle < 2000 && !stopping();)
    {
        pollfd p = {fd, POLLOUT, 0};
        if (poll(&p, 1, kPollMs) <= 0)
        {
            idle += kPollMs;
            continue;
        }
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE. A send may
        // take only part of the bytes.
        ssize_t n = send(fd, script.bytes.data() + sent, script.bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += (size_t)n;
    }
    // Holding keeps the only serving thread here, so no later connection is accepted until the
    // stop.
    while (script.hold && !stopping())
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
}

// Adds no headers of its own; a Content-Length must come from the caller.
std::string HttpResponse(const std::string &status, const std::vector<std::string> &headers,
                         const std::string &body)
{
    std::string out = status + "\r\n";
    for (const std::string &h : headers)
        out += h + "\r\n";
    out += "\r\n";
    return out + body;
}

std::string RequestLine(const std::string &request) { return request.substr(0, request.find("\r\n")); }

std::string RequestHeader(const std::string &request, const std::string &name)
{
    size_t at = request.find("\r\n");
    while (at != std::string::npos && at + 2 < request.size())
    {
        size_t start = at + 2;
        size_t end = request.find("\r\n", start);
        std::string line = request.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // The size test keeps the index in range, and the colon test stops "Host" from matching
        // "Hostname: x".
        if (line.size() > name.size() && line[name.size()] == ':' &&
            strncasecmp(line.c_str(), name.c_str(), name.size()) == 0)
        {
            size_t v = name.size() + 1;
            while (v < line.size() && line[v] == ' ')
                v++;
            return line.substr(v);
        }
        at = end;
    }
    return "<none>";
}

} // namespace KWAVTest
