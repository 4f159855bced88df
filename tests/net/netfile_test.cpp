// The network file against a scripted HTTP server on loopback: requests,
// bodies (sized, chunked, radio streams with title blocks), redirects,
// retries, status codes, credentials, proxy, seeks, cancel, time-outs and
// hostile server input.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "kwav_debug.h"
#include "kwav_file_net.h"
#include "kwav_log.h"
#include "kwav_memory.h"
#include "kwav_net.h"
#include "kwav_os.h"
#include "kwav_os_net.h"
#include "net_server.h"

using namespace KWAV;
using KWAVTest::HttpResponse;
using KWAVTest::RequestHeader;
using KWAVTest::RequestLine;
using KWAVTest::ScriptedServer;

namespace
{

using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point t)
{
    return (long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

std::string audioBytes(size_t n, unsigned int seed = 1)
{
    std::string s(n, 0);
    for (size_t i = 0; i < n; i++)
        s[i] = (char)((i * 31 + seed * 7 + i / 253) & 0xFF);
    return s;
}

// A title block: its length byte and the text padded to whole 16 bytes.
std::string titleBlock(const std::string &text)
{
    size_t blocks = (text.size() + 15) / 16;
    std::string out(1, (char)blocks);
    out += text;
    out.append(blocks * 16 - text.size(), '\0');
    return out;
}

class NetFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KWAV_Net_SetTimeout(1000);
        KWAV_Net_SetProxy("");
    }
    void TearDown() override
    {
        mServer.stop();
        KWAV_Net_SetProxy("");
        KWAV_Net_SetTimeout(5000);
    }
    void serve() { ASSERT_TRUE(mServer.start()); }
    std::string url(const std::string &path = "/stream", const std::string &userinfo = "")
    {
        return "http://" + userinfo + "127.0.0.1:" + std::to_string(mServer.port()) + path;
    }
    KWAV_RESULT open(NetFile &file, const std::string &address)
    {
        EXPECT_EQ(KWAV_OK, file.init(nullptr, 0, 0));
        return file.open(address.c_str(), 0, false, nullptr);
    }
    // Reads through the file in pieces of step bytes until it answers other
    // than 0; the bytes and that answer.
    static KWAV_RESULT readAll(NetFile &file, std::string *out, unsigned int step = 4096)
    {
        std::string buffer(step, 0);
        for (int guard = 0; guard < 100000; guard++)
        {
            unsigned int got = 0;
            KWAV_RESULT r = file.read(&buffer[0], 1, step, &got);
            out->append(buffer.data(), got);
            if (r != KWAV_OK)
                return r;
        }
        return KWAV_ERR_INCONSISTENT;
    }
    static std::string tag(NetFile &file, const char *name, unsigned int *type = nullptr)
    {
        Metadata *tags = nullptr;
        if (file.getMetadata(&tags) != KWAV_OK)
            return "<no list>";
        TagInfo info;
        if (tags->getTag(name, 0, &info) != KWAV_OK)
            return "<none>";
        if (type)
            *type = info.type;
        return std::string(static_cast<const char *>(info.data));
    }

    ScriptedServer mServer;
};

TEST_F(NetFileTest, SizedBodyAndTheRequestItMade)
{
    mServer.add(HttpResponse("HTTP/1.1 200 OK", {"Content-Length: 11", "Content-Type: audio/mpeg"}, "hello world" "junk"));
    serve();
    NetFile file;
    ASSERT_EQ(KWAV_OK, open(file, url("/music/song.mp3")));
    unsigned int size = 0;
    file.getSize(&size);
    EXPECT_EQ(11u, size);
    std::string body;
    EXPECT_EQ(KWAV_ERR_END_OF_FILE, readAll(file, &body));
    EXPECT_EQ("hello world", body);
    EXPECT_EQ(NET_SERVER_HTTP, file.getServerKind());
    EXPECT_EQ(NET_FORMAT_MP3, file.getStreamFormat());
    EXPECT_EQ(200u, file.getStatus());
    file.close();

    std::vector<std::string> requests = mServer.requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("GET /music/song.mp3 HTTP/1.1", RequestLine(requests[0]));
    EXPECT_EQ("127.0.0.1", RequestHeader(requests[0], "Host"));
    EXPECT_EQ("KWAVLO/4.42.01", RequestHeader(requests[0], "User-Agent"));
    EXPECT_EQ("1", RequestHeader(requests[0], "Icy-MetaData"));
    EXPECT_EQ("close", RequestHeader(requests[0], "Connection"));
    EXPECT_EQ("<none>", RequestHeader(requests[0], "Authorization"));
}

TEST_F(NetFileTest, UnsizedBodyRunsToTheEndOfTheConnection)
{
    std::string audio = audioBytes(10000);
    mServer.add(HttpResponse("HTTP/1.0 200 OK", {}, audio));
    serve();
    NetFile file;
    ASSERT_EQ(KWAV_OK, open(file, "http://127.0.0.1:" + std::to_string(mServer.port())));
    unsigned int size = 0;
    file.getSize(&size);
    EXPECT_EQ(0xFFFFFFFFu, size);
    std::string body;
    EXPECT_EQ(KWAV_ERR_END_OF_FILE, readAll(file, &body, 3000));
    EXPECT_TRUE(body == audio);
    file.close();
    EXPECT_EQ("GET / HTTP/1.1", RequestLine(mServer.requests()[0]));
}

TEST_F(NetFileTest, ChunkedBodyIsJoinedWithoutItsFraming)
{
    mServer.add(HttpResponse("HTTP/1.1 200 OK", {"transfer-encoding: Chunked"},
                             "5\r\nhello\r\n6;name=value\r\n world\r\n00\r\n\r\nafter"));
    serve();
    NetFile file;
    ASSERT_EQ(KWAV_OK, open(file, url()));
    std::string body;
    EXPECT_EQ(KWAV_ERR_END_OF_FILE, readAll(file, &body, 4));
    EXPECT_EQ("hello world", body);
    unsigned int got = 1;
    char c;
    EXPECT_EQ(KWAV_ERR_END_OF_FILE, file.read(&c, 1, 1, &got)); // stays at the end
}

TEST_F(NetFileTest, RadioStreamDeliversOnlyAudioAndPublishesTitles)
{
    // Three intervals of 8192 bytes; blocks of length 0 and more between them.
    const unsigned int interval = 8192;
    std::string a1 = audioBytes(interval, 1), a2 = audioBytes(interval, 2), a3 = audioBytes(interval, 3);
    std::string stream = a1 + titleBlock("StreamTitle='Miles Davis - So What';StreamUrl='http://x/';") + a2 +
                         titleBlock("") + a3 + titleBlock("StreamTitle='Solo';");
    mServer.add(HttpResponse("ICY 200 OK", {"icy-notice1: <BR>hello", "ICY-NAME: Jazz Radio", "icy-metaint: 8192",
                                            "icy-br:128"},
                             stream));
    serve();
    NetFile file;
    ASSERT_EQ(KWAV_OK, open(file, url("/live")));
    EXPECT_EQ(NET_SERVER_SHOUTCAST, file.getServerKind());
    EXPECT_EQ(NET_FORMAT_MP3, file.getStreamFormat());
    unsigned int type = 0;
    EXPECT_EQ("Jazz Radio", tag(file, "icy-name", &type));
    EXPECT_EQ(4u, type);
    EXPECT_EQ("128", tag(file, "icy-br"));

    std::string audio(interval + 100, 0);
    unsigned int got = 0;
    ASSERT_EQ(KWAV_OK, file.read(&audio[0], 1, (unsigned int)audio.size(), &got));
    EXPECT_EQ(audio.size(), got);
    EXPECT_TRUE(audio == (a1 + a2).substr(0, audio.size()));
    EXPECT_EQ("Miles Davis", tag(file, "ARTIST"));
    EXPECT_EQ("So What", tag(file, "TITLE"));
    EXPECT_EQ("http://x/", tag(file, "StreamUrl"));

    std::string rest;
    EXPECT_EQ(KWAV_ERR_END_OF_FILE, readAll(file, &rest, 1000));
    EXPECT_TRUE(audio + rest == a1 + a2 + a3);
    EXPECT_EQ("Solo", tag(file, "ARTIST"));

    // The unique tags were updated in place, not added again.
    Metadata *tags = nullptr;
    ASSERT_EQ(KWAV_OK, file.getMetadata(&tags));
    int count = 0;
    TagInfo info;
    while (tags->getTag("ARTIST", count, &info) == KWAV_OK)
        count++;
    EXPECT_EQ(1, count);
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, file.getMetadata(nullptr));
}

TEST_F(NetFileTest, TitleBlocksOfOtherServersAreRemovedButNotRead)
{
    // A plain server that also sends an interval: its stream is taken by
    // the address as Ogg, the blocks still leave the audio.
    std::string a1 = audioBytes(16, 1), a2 = audioBytes(16, 2);
    std::string body = a1 + titleBlock("StreamTitle='X - Y';") + a2 + titleBlock("");
    mServer.add(HttpResponse("HTTP/1.1 200 OK",
                             {"Content-Length: " + std::to_string(body.size()), "icy-metaint: 16",
                              "ice-name: Ogg Radio"},
                             body));
    serve();
    NetFile file;
    ASSERT_EQ(KWAV_OK, open(file, url("/radio.OGG")));
    EXPECT_EQ(NET_SERVER_HTTP, file.getServerKind());
    EXPECT_EQ(NET_FORMAT_OGG, file.getStreamFormat());
    unsigned int type = 0;
    EXPECT_EQ("Ogg Radio", tag(file, "ice-name", &type));
    EXPECT_EQ(5u, type);
    std::string audio(32, 0);
    unsigned int got = 0;
    EXPECT_EQ(KWAV_OK, file.read(&audio[0], 1, 32, &got));
    EXPECT_TRUE(audio == a1 + a2);
    EXPECT_EQ("<none>", tag(file, "ARTIST"));
}

TEST_F(NetFileTest, TitleBlocksMayStraddleChunks)
{
    std::string a1 = audioBytes(10, 1), a2 = audioBytes(10, 2);
    std::string inner = a1 + titleBlock("StreamTitle='A - B';") + a2;
    // Chunks of 7 bytes cut through audio, the length byte and the block.
    std::string body;
    for (size_t at = 0; at < inner.size(); at += 7)
    {
        std::string piece = inner.substr(at, 7);
        char size[8];
        snprintf(size, sizeof(size), "%zx", piece.size());
        body += std::string(size) + "\r\n" + piece + "\r\n";
    }
    body += "0\r\n\r\n";
    mServer.add(HttpResponse("ICY 200", {"icy-metaint: 10", "Transfer-Encoding: chunked"}, body));
    serve();
    NetFile file;
    ASSERT_EQ(KWAV_OK, open(file, url()));
    std::string audio;
    EXPECT_EQ(KWAV_ERR_END_OF_FILE, readAll(file, &audio, 3));
    EXPECT_TRUE(audio == a1 + a2);
    EXPECT_EQ("A", tag(file, "ARTIST"));
    EXPECT_EQ("B", tag(file, "TITLE"));
}

TEST_F(NetFileTest, RedirectsAbsolutePathOnlyAndRelative)
{
    serve();
    std::string port = std::to_string(mServer.port());
    mServer.add(HttpResponse("HTTP/1.1 302 Found", {"Location: http://127.0.0.1:" + port + "/dir/a.mp3"}));
    mServer.add(HttpResponse("HTTP/1.1 301 Moved", {"X-Other: 1", "location: next.mp3"}));
    mServer.add(HttpResponse("HTTP/1.1 307 Temporary", {"Location: /final?x=1"}));
    mServer.add(HttpResponse("HTTP/1.1 200 OK", {"Content-Length: 2"}, "ok"));
    NetFile file;
    ASSERT_EQ(KWAV_OK, open(file, url("/start")));
    std::string body;
    EXPECT_EQ(KWAV_ERR_END_OF_FILE, readAll(file, &body));
    EXPECT_EQ("ok", body);
    std::vector<std::string> requests = mServer.requests();
    ASSERT_EQ(4u, requests.size());
    EXPECT_EQ("GET /start HTTP/1.1", RequestLine(requests[0]));
    EXPECT_EQ("GET /dir/a.mp3 HTTP/1.1", RequestLine(requests[1]));
    EXPECT_EQ("GET /dir/next.mp3 HTTP/1.1", RequestLine(requests[2]));
    // A path alone kept the host and the port that is not 80.
    EXPECT_EQ("GET /final?x=1 HTTP/1.1", RequestLine(requests[3]));
}

TEST_F(NetFileTest, SixteenRedirectsAreFollowedTheSeventeenthFails)
{
    for (int i = 0; i < 16; i++)
        mServer.add(HttpResponse("HTTP/1.1 302 Found", {"Location: /hop" + std::to_string(i + 1)}));
    mServer.add(HttpResponse("HTTP/1.1 200 OK", {"Content-Length: 0"}));
    serve();
    NetFile file;
    EXPECT_EQ(KWAV_OK, open(file, url("/hop0")));
    file.close();
    EXPECT_EQ(17, mServer.connections());

    ScriptedServer endless;
    endless.add(HttpResponse("HTTP/1.1 302 Found", {"Location: /again"}));
    ASSERT_TRUE(endless.start());
    NetFile loop;
    EXPECT_EQ(KWAV_ERR_WEB_REQUEST_FAILED,
              open(loop, "http://127.0.0.1:" + std::to_string(endless.port()) + "/again"));
    EXPECT_EQ(17, endless.connections());
}

TEST_F(NetFileTest, RedirectWithoutLocationOrToHttpsFails)
{
    mServer.add(HttpResponse("HTTP/1.1 302 Found", {"Content-Length: 0"}));
    mServer.add(HttpResponse("HTTP/1.1 302 Found", {"Location: https://secure.example/x"}));
    serve();
    NetFile file;
    EXPECT_EQ(KWAV_ERR_WEB_REQUEST_FAILED, open(file, url()));
    // Never downgraded to a plain request.
    EXPECT_EQ(KWAV_ERR_NOT_ALLOWED, open(file, url()));
    EXPECT_EQ(2, mServer.connections());
}

TEST_F(NetFileTest, OneRetryAfter403WithAnotherUserAgent)
{
    mServer.add(HttpResponse("HTTP/1.1 403 Forbidden", {}));
    mServer.add(HttpResponse("HTTP/1.1 200 OK", {"Content-Length: 1"}, "x"));
    serve();
    NetFile file;
    ASSERT_EQ(KWAV_OK, open(file, url()));
    file.close();
    std::vector<std::string> requests = mServer.requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ("KWAVLO/4.42.01", RequestHeader(requests[0], "User-Agent"));
    EXPECT_EQ("Winamp", RequestHeader(requests[1], "User-Agent"));

    ScriptedServer denied;
    denied.add(HttpResponse("HTTP/1.1 403 Forbidden", {}));
    ASSERT_TRUE(denied.start());
    NetFile twice;
    EXPECT_EQ(KWAV_ERR_WEB_ACCESS_DENIED, open(twice, "http://127.0.0.1:" + std::to_string(denied.port()) + "/"));
    EXPECT_EQ(2, denied.connections());
}

TEST_F(NetFileTest, FinalStatusMapsToItsResult)
{
    const struct
    {
        const char *status;
        KWAV_RESULT result;
    } cases[] = {{"HTTP/1.1 401 Unauthorized", KWAV_ERR_WEB_ACCESS_DENIED},
                 {"HTTP/1.1 404 Not Found", KWAV_ERR_NOT_FOUND},
                 {"HTTP/1.1 407 Proxy Authentication Required", KWAV_ERR_WEB_PROXY_AUTH_REQUIRED},
                 {"HTTP/1.1 408 Request Timeout", KWAV_ERR_WEB_REQUEST_TIMEOUT},
                 {"HTTP/1.0 500 Internal Server Error", KWAV_ERR_WEB_SERVER_FAILURE},
                 {"HTTP/1.1 503 Service Unavailable", KWAV_ERR_WEB_SERVER_FAILURE},
                 {"HTTP/1.1 418 Teapot", KWAV_ERR_WEB_REQUEST_FAILED},
                 {"ICY 401 Service Unavailable", KWAV_ERR_WEB_ACCESS_DENIED},
                 {"HTTP/1.1 204", KWAV_ERR_WEB_REQUEST_FAILED}};
    for (auto &c : cases)
    {
        SCOPED_TRACE(c.status);
        ScriptedServer server;
        server.add(HttpResponse(c.status, {"Content-Length: 0"}));
        ASSERT_TRUE(server.start());
        NetFile file;
        EXPECT_EQ(c.result, open(file, "http://127.0.0.1:" + std::to_string(server.port()) + "/"));
        EXPECT_EQ(1, server.connections());
    }
}

// Captures the debugger output with every entry let through.
class NetFileLogTest : public NetFileTest
{
protected:
    void SetUp() override
    {
        NetFileTest::SetUp();
        KWAV_Debug_GetLevel(&mOldLevel);
        KWAV_Debug_SetLevel(0xF0FFFFFFu);
        KWAV_OS_Debug_SetOutput(&NetFileLogTest::sink, this);
    }
    void TearDown() override
    {
        KWAV_OS_Debug_SetOutput(nullptr, nullptr);
        KWAV_Debug_SetLevel(mOldLevel);
        NetFileTest::TearDown();
    }
    static void sink(const char *text, void *self) { static_cast<NetFileLogTest *>(self)->mLog += text; }
    std::string  mLog;
    unsigned int mOldLevel = 0;
};

TEST_F(NetFileLogTest, CredentialsGoOnlyToTheirOwnHostAndNeverToTheLog)
{
    serve();
    std::string port = std::to_string(mServer.port());
    // Same host: the header goes along. Another host name (the same
    // machine, so the test can see it): the header is dropped.
    mServer.add(HttpResponse("HTTP/1.1 302 Found", {"Location: /same"}));
    mServer.add(HttpResponse("HTTP/1.1 302 Found", {"Location: http://localhost:" + port + "/other"}));
    mServer.add(HttpResponse("HTTP/1.1 200 OK", {"Content-Length: 0"}));
    NetFile file;
    ASSERT_EQ(KWAV_OK, open(file, url("/first", "listener:s3cr3t@")));
    const char *name = nullptr;
    file.getName(&name);
    ASSERT_NE(nullptr, name);
    EXPECT_EQ(std::string::npos, std::string(name).find("s3cr3t"));
    file.close();

    std::vector<std::string> requests = mServer.requests();
    ASSERT_EQ(3u, requests.size());
    EXPECT_EQ("Basic bGlzdGVuZXI6czNjcjN0", RequestHeader(requests[0], "Authorization"));
    EXPECT_EQ("Basic bGlzdGVuZXI6czNjcjN0", RequestHeader(requests[1], "Authorization"));
    EXPECT_EQ("GET /other HTTP/1.1", RequestLine(requests[2]));
    EXPECT_EQ("localhost", RequestHeader(requests[2], "Host"));
    EXPECT_EQ("<none>", RequestHeader(requests[2], "Authorization"));

    EXPECT_NE(std::string::npos, mLog.find("NetFile::openHTTP")); // the log was on
    EXPECT_EQ(std::string::npos, mLog.find("s3cr3t"));
    EXPECT_EQ(std::string::npos, mLog.find("bGlzdGVuZXI6czNjcjN0"));
}

TEST_F(NetFileLogTest, ProxyGetsTheAbsoluteAddressWithoutCredentials)
{
    mServer.add(HttpResponse("HTTP/1.1 200 OK", {"Content-Length: 2"}, "ok"));
    serve();
    ASSERT_EQ(KWAV_OK, KWAV_Net_SetProxy(("proxyuser:pr0xyp4ss@127.0.0.1:" + std::to_string(mServer.port())).c_str()));
    NetFile file;
    // The radio's name is never looked up: the proxy is asked for it.
    ASSERT_EQ(KWAV_OK, open(file, "http://fan:pw@radio.example:8000/live"));
    file.close();
    std::vector<std::string> requests = mServer.requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("GET http://radio.example:8000/live HTTP/1.1", RequestLine(requests[0]));
    EXPECT_EQ("radio.example", RequestHeader(requests[0], "Host"));
    EXPECT_EQ("Basic cHJveHl1c2VyOnByMHh5cDRzcw==", RequestHeader(requests[0], "Proxy-Authorization"));
    EXPECT_EQ("Basic ZmFuOnB3", RequestHeader(requests[0], "Authorization"));
    EXPECT_EQ(std::string::npos, mLog.find("pr0xyp4ss"));
    EXPECT_EQ(std::string::npos, mLog.find("cHJveHl1c2VyOnByMHh5cDRzcw=="));
}

TEST_F(NetFileTest, RefusedAddressesMakeNoConnection)
{
    serve();
    std::string port = std::to_string(mServer.port());
    const struct
    {
        std::string address;
        KWAV_RESULT result;
    } cases[] = {{"http://127.0.0.1:" + port + "/a b", KWAV_ERR_BAD_ARGUMENT},
                 {"http://127.0.0.1:" + port + "/a\r\nX-Injected: yes", KWAV_ERR_BAD_ARGUMENT},
                 {"http://127.0.0.1:" + port + "/\x01", KWAV_ERR_BAD_ARGUMENT},
                 {"https://127.0.0.1:" + port + "/", KWAV_ERR_NOT_ALLOWED},
                 {"mms://127.0.0.1:" + port + "/", KWAV_ERR_NOT_ALLOWED},
                 {"ftp://127.0.0.1:" + port + "/", KWAV_ERR_BAD_ARGUMENT},
                 {"http:///nohost", KWAV_ERR_BAD_ARGUMENT}};
    for (auto &c : cases)
    {
        SCOPED_TRACE(c.address);
        NetFile file;
        EXPECT_EQ(c.result, open(file, c.address));
    }
    EXPECT_EQ(0, mServer.connections());
}

TEST_F(NetFileTest, SixteenBitNames)
{
    mServer.add(HttpResponse("HTTP/1.1 200 OK", {"Content-Length: 1"}, "x"));
    serve();
    std::string address = url("/wide");
    std::u16string wide(address.begin(), address.end());
    NetFile file;
    ASSERT_EQ(KWAV_OK, file.init(nullptr, 0, 0));
    ASSERT_EQ(KWAV_OK, file.open(wide.c_str(), 0, true, nullptr));
    file.close();
    EXPECT_EQ("GET /wide HTTP/1.1", RequestLine(mServer.requests()[0]));
}

// A wide address is ASCII: a character whose low byte is "@" or "/" would
// name another host or path if its high byte were dropped.
TEST_F(NetFileTest, WideNamesOutsideAsciiAreRefused)
{
    serve();
    for (char16_t odd : {u'\u0140', u'\u012F', u'\u00E9'})
    {
        std::string address = url("/wide");
        std::u16string wide(address.begin(), address.end());
        wide.insert(wide.begin() + 7, odd); // inside the host part
        NetFile file;
        ASSERT_EQ(KWAV_OK, file.init(nullptr, 0, 0));
        EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, file.open(wide.c_str(), 0, true, nullptr));
    }
    EXPECT_EQ(0, mServer.connections());
}

// A server that answers one byte at a time, just within the receive
// time-out each, against a clock the test moves: three seconds a byte.
class TricklingStream final : public NetStream
{
public:
    static unsigned int sNow;
    static unsigned int clock(void *) { return sNow; }
    KWAV_RESULT write(const void *, unsigned int) override { return KWAV_OK; }
    KWAV_RESULT read(void *buffer, unsigned int length, unsigned int *read) override
    {
        static const char kAnswer[] = "HTTP/1.1 200 OK\r\nX-Slow: ";
        char *out = static_cast<char *>(buffer);
        for (unsigned int i = 0; i < length; i++, mSent++)
        {
            out[i] = mSent < sizeof(kAnswer) - 1 ? kAnswer[mSent] : 'z'; // a header line without end
            sNow += 3000;
        }
        *read = length;
        return KWAV_OK;
    }
    void abort() override {}
    void release() override { delete this; }

private:
    unsigned int mSent = 0;
};
unsigned int TricklingStream::sNow = 0;

KWAV_RESULT trickle(const char *, uint16_t, NetStream **stream, void *)
{
    *stream = new TricklingStream;
    return KWAV_OK;
}

TEST_F(NetFileTest, AnOpenHasAnOverallDeadline)
{
    KWAV_Net_SetTimeout(5000);
    KWAV_OS_Time_SetMsClock(TricklingStream::clock, nullptr);
    NetFile_SetConnector(trickle, nullptr);
    NetFile file;
    KWAV_RESULT result = open(file, "http://slow.example/stream");
    unsigned int elapsed = TricklingStream::sNow;
    NetFile_SetConnector(nullptr, nullptr);
    KWAV_OS_Time_SetMsClock(nullptr, nullptr);
    EXPECT_EQ(KWAV_ERR_WEB_REQUEST_TIMEOUT, result);
    EXPECT_LE(elapsed, 30000u + 3000u) << "six receive time-outs, and the byte under way";
}

// The file base refuses every move on a device that cannot seek; the
// device's own forward seek serves those that read on.
TEST_F(NetFileTest, SeeksOnlyForward)
{
    std::string audio = audioBytes(50000);
    mServer.add(HttpResponse("HTTP/1.1 200 OK", {"Content-Length: 50000"}, audio));
    serve();
    NetFile file;
    ASSERT_EQ(KWAV_OK, open(file, url()));
    EXPECT_FALSE(file.hasFlag(KWAV_FILE_SEEKABLE));
    char c = 0;
    unsigned int got = 0;
    ASSERT_EQ(KWAV_OK, file.reallySeek(40000));
    ASSERT_EQ(KWAV_OK, file.reallyRead(&c, 1, &got));
    EXPECT_EQ(audio[40000], c);
    EXPECT_EQ(KWAV_OK, file.reallySeek(40001)); // where it stands
    EXPECT_EQ(KWAV_ERR_SEEK_FAILED, file.reallySeek(100));
    EXPECT_EQ(KWAV_ERR_SEEK_FAILED, file.reallySeek(60000)); // past the end of the body
}

TEST_F(NetFileTest, ForwardSeekDropsTitleBlocksToo)
{
    std::string a1 = audioBytes(100, 1), a2 = audioBytes(100, 2);
    mServer.add(HttpResponse("ICY 200 OK", {"icy-metaint: 100"}, a1 + titleBlock("StreamTitle='T';") + a2));
    serve();
    NetFile file;
    ASSERT_EQ(KWAV_OK, open(file, url()));
    ASSERT_EQ(KWAV_OK, file.reallySeek(150));
    char c = 0;
    unsigned int got = 0;
    ASSERT_EQ(KWAV_OK, file.reallyRead(&c, 1, &got));
    EXPECT_EQ(a2[50], c);
    EXPECT_EQ("T", tag(file, "ARTIST"));
}

TEST_F(NetFileTest, CancelWakesABlockedRead)
{
    KWAV_Net_SetTimeout(5000);
    mServer.add(HttpResponse("HTTP/1.1 200 OK", {}, "some"), true); // then silence
    serve();
    NetFile file;
    ASSERT_EQ(KWAV_OK, open(file, url()));
    std::atomic<bool> done{false};
    KWAV_RESULT result = KWAV_OK;
    std::thread reader([&] {
        char buffer[64];
        unsigned int got = 0;
        result = file.read(buffer, 1, sizeof(buffer), &got);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());
    Clock::time_point t = Clock::now();
    EXPECT_EQ(KWAV_OK, file.cancel());
    reader.join();
    EXPECT_LT(msSince(t), 1000);
    EXPECT_NE(KWAV_OK, result);
    EXPECT_EQ(KWAV_OK, file.close());
}

TEST_F(NetFileTest, TimeoutSettingBoundsASilentServer)
{
    KWAV_Net_SetTimeout(150);
    mServer.add(std::string(), true); // accepts, reads the request, answers nothing
    serve();
    NetFile file;
    Clock::time_point t = Clock::now();
    EXPECT_EQ(KWAV_ERR_WEB_REQUEST_TIMEOUT, open(file, url()));
    EXPECT_LT(msSince(t), 3000);

    ScriptedServer stalls;
    stalls.add(HttpResponse("HTTP/1.1 200 OK", {"Content-Length: 100"}, "abc"), true);
    ASSERT_TRUE(stalls.start());
    NetFile body;
    ASSERT_EQ(KWAV_OK, open(body, "http://127.0.0.1:" + std::to_string(stalls.port()) + "/"));
    std::string got;
    EXPECT_EQ(KWAV_ERR_NET_BLOCKED, readAll(body, &got, 10));
    EXPECT_EQ("", got.substr(0, 0));
}

// ---- Hostile and broken servers ---------------------------------------------

struct BadCase
{
    const char *name;
    std::string response;
    KWAV_RESULT open;
    KWAV_RESULT read = KWAV_OK; // the answer that ends reading, when open succeeds
    std::string body = "";
};

std::string repeat(const std::string &s, int n)
{
    std::string out;
    for (int i = 0; i < n; i++)
        out += s;
    return out;
}

TEST_F(NetFileTest, BadServerInputAnswersItsCode)
{
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    const BadCase cases[] = {
        {"endless headers", ok + repeat("X-Pad: 0123456789\r\n", 400) + "\r\n", KWAV_ERR_BAD_DATA},
        {"header line too long", ok + std::string(9000, 'a') + "\r\n\r\n", KWAV_ERR_BAD_DATA},
        {"status line without end", "HTTP/1.1 200 OK" + std::string(10000, ' '), KWAV_ERR_BAD_DATA},
        {"nothing at all", "", KWAV_ERR_WEB_REQUEST_FAILED},
        {"status cut short", "HTTP/1.1 20", KWAV_ERR_WEB_REQUEST_FAILED},
        {"another protocol", "RTSP/1.0 200 OK\r\n\r\n", KWAV_ERR_BAD_ARGUMENT},
        {"closed inside the headers", ok + "Content-Le", KWAV_OK, KWAV_ERR_END_OF_FILE},
        {"length with letters", ok + "Content-Length: 12abc\r\n\r\n", KWAV_ERR_BAD_DATA},
        {"length past 32 bits", ok + "Content-Length: 99999999999\r\n\r\n", KWAV_ERR_BAD_DATA},
        {"body shorter than its length", ok + "Content-Length: 10\r\n\r\nabc", KWAV_OK, KWAV_ERR_END_OF_FILE, "abc"},
        {"chunk size past 32 bits", ok + "Transfer-Encoding: chunked\r\n\r\nfffffffff\r\nabc", KWAV_OK,
         KWAV_ERR_BAD_DATA},
        {"huge chunk, early close", ok + "Transfer-Encoding: chunked\r\n\r\nffffffff\r\nabc", KWAV_OK,
         KWAV_ERR_END_OF_FILE, "abc"},
        {"chunk size not hex", ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\nabc", KWAV_OK, KWAV_ERR_BAD_DATA},
        {"chunk size line too long", ok + "Transfer-Encoding: chunked\r\n\r\n" + std::string(300, '0') + "1\r\nx",
         KWAV_OK, KWAV_ERR_BAD_DATA},
        {"chunk without its line end", ok + "Transfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n0\r\n\r\n", KWAV_OK,
         KWAV_ERR_BAD_DATA},
        {"chunk size line without end", ok + "Transfer-Encoding: chunked\r\n\r\n3", KWAV_OK, KWAV_ERR_END_OF_FILE},
        {"interval with letters", "ICY 200 OK\r\nicy-metaint: 8k\r\n\r\n", KWAV_ERR_BAD_DATA},
        {"title block cut short", "ICY 200 OK\r\nicy-metaint: 3\r\n\r\nabc\x05StreamTitle", KWAV_OK,
         KWAV_ERR_END_OF_FILE, "abc"},
        {"no length byte", "ICY 200 OK\r\nicy-metaint: 3\r\n\r\nabc", KWAV_OK, KWAV_ERR_END_OF_FILE, "abc"},
        {"redirect without location", "HTTP/1.1 302 Found\r\nServer: x\r\n\r\n", KWAV_ERR_WEB_REQUEST_FAILED},
        {"location too long", "HTTP/1.1 302 Found\r\nLocation: /" + std::string(9000, 'x') + "\r\n\r\n",
         KWAV_ERR_BAD_DATA},
        {"location with a foreign scheme", "HTTP/1.1 302 Found\r\nLocation: gopher://h/\r\n\r\n",
         KWAV_ERR_WEB_REQUEST_FAILED},
        {"endless headers before a location", "HTTP/1.1 302 Found\r\n" + repeat("X: y\r\n", 400),
         KWAV_ERR_BAD_DATA},
    };
    for (const BadCase &c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        server.add(c.response);
        ASSERT_TRUE(server.start());
        NetFile file;
        Clock::time_point t = Clock::now();
        KWAV_RESULT opened = open(file, "http://127.0.0.1:" + std::to_string(server.port()) + "/");
        EXPECT_EQ(c.open, opened);
        if (opened == KWAV_OK)
        {
            std::string body;
            EXPECT_EQ(c.read, readAll(file, &body, 7));
            EXPECT_EQ(c.body, body);
        }
        EXPECT_LT(msSince(t), 3000); // no hang
        file.close();
    }
}

TEST_F(NetFileTest, MemoryAccountingCountsTheFile)
{
    mServer.add(HttpResponse("ICY 200 OK", {"icy-metaint: 4"}, "abcd"));
    serve();
    NetFile file;
    ASSERT_EQ(KWAV_OK, open(file, url()));
    MemoryTracker tracker;
    ASSERT_EQ(KWAV_OK, file.getMemoryUsed(&tracker));
    EXPECT_GE(tracker.getTotal(), (unsigned int)sizeof(NetFile));
    EXPECT_GE(tracker.getCounter(8), (unsigned int)sizeof(NetFile)); // low-level type 256
    unsigned int first = tracker.getTotal();
    EXPECT_EQ(KWAV_OK, file.getMemoryUsed(&tracker)); // counted once per pass
    EXPECT_EQ(first, tracker.getTotal());
    file.getMemoryUsed(nullptr);
}

} // namespace

namespace
{

TEST_F(NetFileTest, LocalhostNeedsNoNameService)
{
    mServer.add(HttpResponse("HTTP/1.1 200 OK", {"Content-Length: 2"}, "hi"));
    serve();
    // A resolver that knows nothing: "localhost" must not need it.
    KWAV_OS_Net_SetResolver([](const char *, uint32_t *, void *) { return KWAV_ERR_NET_NAME_LOOKUP; }, nullptr);
    NetFile file;
    KWAV_RESULT opened = open(file, "http://localhost:" + std::to_string(mServer.port()) + "/");
    KWAV_OS_Net_SetResolver(nullptr, nullptr);
    ASSERT_EQ(KWAV_OK, opened);
    std::string body;
    EXPECT_EQ(KWAV_ERR_END_OF_FILE, readAll(file, &body));
    EXPECT_EQ("hi", body);
}

KWAV_RESULT refuseConnection(const char *, uint16_t, NetStream **, void *)
{
    return KWAV_ERR_NET_NO_CONNECTION;
}

// Opens on one thread while another changes the proxy setting: each open
// works on a copy of the setting (ThreadSanitizer and AddressSanitizer check
// that nothing is read while it is freed).
TEST(NetFileStress, ProxyChangesWhileOpening)
{
    NetFile_SetConnector(refuseConnection, nullptr);
    std::atomic<bool> stop{false};
    std::thread changer([&] {
        for (int i = 0; !stop.load(); i++)
            KWAV_Net_SetProxy(i % 2 ? "user:secret@proxy.example:3128" : "");
    });
    for (int i = 0; i < 300; i++)
    {
        NetFile file;
        ASSERT_EQ(KWAV_OK, file.init(nullptr, 0, 0));
        EXPECT_EQ(KWAV_ERR_NET_NO_CONNECTION, file.open("http://radio.example/s", 0, false, nullptr));
        char text[64];
        KWAV_Net_GetProxy(text, sizeof(text));
    }
    stop = true;
    changer.join();
    NetFile_SetConnector(nullptr, nullptr);
    KWAV_Net_SetProxy("");
}

// Cancels from another thread at random moments of a stream that never ends:
// every read returns, and nothing is touched after the file let it go.
TEST(NetFileStress, CancelWhileReading)
{
    KWAV_Net_SetTimeout(5000);
    std::string endless = HttpResponse("ICY 200 OK", {"icy-metaint: 16"}, "");
    for (int i = 0; i < 2000; i++)
        endless += std::string(16, 'a') + std::string(1, '\0');
    for (int round = 0; round < 10; round++)
    {
        ScriptedServer server;
        server.add(endless, true);
        ASSERT_TRUE(server.start());
        NetFile file;
        ASSERT_EQ(KWAV_OK, file.init(nullptr, 0, 0));
        ASSERT_EQ(KWAV_OK, file.open(("http://127.0.0.1:" + std::to_string(server.port()) + "/").c_str(), 0,
                                     false, nullptr));
        std::atomic<int> reads{0};
        std::thread reader([&] {
            char buffer[512];
            unsigned int got = 0;
            while (file.read(buffer, 1, sizeof(buffer), &got) == KWAV_OK)
                reads++;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 3));
        file.cancel();
        reader.join();
        EXPECT_EQ(KWAV_OK, file.close());
    }
    KWAV_Net_SetTimeout(5000);
}

} // namespace
