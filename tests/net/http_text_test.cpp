// The HTTP text of the network file, without any connection: addresses,
// redirect targets, status lines, Base64, numbers from servers, title blocks
// and the net settings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kwav_net.h"
#include "kwav_net_http.h"

using namespace KWAV;

namespace
{

struct UrlCase
{
    const char *url;
    KWAV_RESULT result;
    const char *host = "";
    const char *credentials = ""; // Base64 form
    uint16_t    port = 0;
    bool        hasport = false;
    const char *path = "";
    bool        mms = false;
};

TEST(NetHttpText, ParseUrl)
{
    const UrlCase cases[] = {
        {"http://user:pass@radio.example:8000/live.mp3", KWAV_OK, "radio.example", "dXNlcjpwYXNz", 8000, true,
         "/live.mp3", false},
        {"HTTP://host", KWAV_OK, "host", "", 80, false, "/", false},
        {"http:\\\\host/x", KWAV_OK, "host", "", 80, false, "/x", false},
        {"http://host/x?y=1  \t\n", KWAV_OK, "host", "", 80, false, "/x?y=1", false},
        {"http://host:/x", KWAV_OK, "host", "", 80, false, "/x", false},
        {"http://u:p@ss@host/", KWAV_OK, "host", "dTpwQHNz", 80, false, "/", false},
        {"http:///path", KWAV_OK, "", "", 80, false, "/path", false},
        {"mms://host/x", KWAV_OK, "host", "", 80, false, "/x", true},
        {"https://host/x", KWAV_ERR_NOT_ALLOWED},
        {"HTTPS:\\\\host/x", KWAV_ERR_NOT_ALLOWED},
        {"ftp://host/x", KWAV_ERR_BAD_ARGUMENT},
        {"host/x", KWAV_ERR_BAD_ARGUMENT},
        {"http://host/a b", KWAV_ERR_BAD_ARGUMENT},
        {"http://host/a\r\nX-Injected: 1", KWAV_ERR_BAD_ARGUMENT},
        {"http://ho\tst/", KWAV_ERR_BAD_ARGUMENT},
        {"http://host/\x7f", KWAV_ERR_BAD_ARGUMENT},
        {"http://host:99999/", KWAV_ERR_BAD_ARGUMENT},
        {"http://host:0/", KWAV_ERR_BAD_ARGUMENT},
        {"http://host:80a/", KWAV_ERR_BAD_ARGUMENT},
    };
    for (const UrlCase &c : cases)
    {
        SCOPED_TRACE(c.url);
        char host[NET_HOST_SIZE] = "?", creds[NET_CREDENTIALS_SIZE] = "?", path[NET_PATH_SIZE] = "?";
        uint16_t port = 1;
        bool hasport = true, mms = true;
        ASSERT_EQ(c.result, Net_ParseUrl(c.url, host, sizeof(host), creds, sizeof(creds), &port, &hasport, path,
                                         sizeof(path), &mms));
        if (c.result != KWAV_OK)
            continue;
        EXPECT_STREQ(c.host, host);
        EXPECT_STREQ(c.credentials, creds);
        EXPECT_EQ(c.port, port);
        EXPECT_EQ(c.hasport, hasport);
        EXPECT_STREQ(c.path, path);
        EXPECT_EQ(c.mms, mms);
    }
}

TEST(NetHttpText, ParseUrlBoundsEveryPart)
{
    char host[NET_HOST_SIZE], creds[16], path[NET_PATH_SIZE];
    uint16_t port;
    std::string longHost = "http://" + std::string(NET_HOST_SIZE, 'h') + "/";
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, Net_ParseUrl(longHost.c_str(), host, sizeof(host), nullptr, 0, &port,
                                                  nullptr, path, sizeof(path), nullptr));
    std::string hostFits = "http://" + std::string(NET_HOST_SIZE - 1, 'h') + "/";
    EXPECT_EQ(KWAV_OK, Net_ParseUrl(hostFits.c_str(), host, sizeof(host), nullptr, 0, &port, nullptr, path,
                                    sizeof(path), nullptr));
    std::string longPath = "http://h/" + std::string(NET_PATH_SIZE, 'p');
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, Net_ParseUrl(longPath.c_str(), host, sizeof(host), nullptr, 0, &port,
                                                  nullptr, path, sizeof(path), nullptr));
    // "user:password" needs 20 Base64 characters and a terminator.
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, Net_ParseUrl("http://user:password@h/", host, sizeof(host), creds,
                                                  sizeof(creds), &port, nullptr, path, sizeof(path), nullptr));
}

struct LocationCase
{
    const char *location;
    KWAV_RESULT result;
    const char *host = "";
    uint16_t    port = 0;
    const char *path = "";
};

TEST(NetHttpText, RedirectTargets)
{
    const LocationCase cases[] = {
        {"http://other/p", KWAV_OK, "other", 80, "/p"},
        {"HTTP://other:81", KWAV_OK, "other", 81, "/"},
        {"http://user:pw@other/p", KWAV_OK, "other", 80, "/p"},
        {"/new", KWAV_OK, "radio", 8000, "/new"},       // keeps the port
        {"next.mp3", KWAV_OK, "radio", 8000, "/dir/next.mp3"},
        {"//cdn.example/s", KWAV_OK, "cdn.example", 80, "/s"},
        {"/x  ", KWAV_OK, "radio", 8000, "/x"},
        {"https://secure/x", KWAV_ERR_NOT_ALLOWED},
        {"ftp://x/y", KWAV_ERR_WEB_REQUEST_FAILED},
        {"", KWAV_ERR_WEB_REQUEST_FAILED},
        {"/a b", KWAV_ERR_BAD_ARGUMENT},
    };
    for (const LocationCase &c : cases)
    {
        SCOPED_TRACE(c.location);
        char host[NET_HOST_SIZE] = "radio", path[NET_PATH_SIZE] = "/dir/a.mp3?x=/y";
        uint16_t port = 8000;
        ASSERT_EQ(c.result, Net_ResolveLocation(c.location, host, &port, path));
        if (c.result != KWAV_OK)
            continue;
        EXPECT_STREQ(c.host, host);
        EXPECT_EQ(c.port, port);
        EXPECT_STREQ(c.path, path);
    }
    char host[NET_HOST_SIZE] = "radio", path[NET_PATH_SIZE] = "/";
    uint16_t port = 80;
    std::string tooLong = "/" + std::string(NET_PATH_SIZE, 'x');
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, Net_ResolveLocation(tooLong.c_str(), host, &port, path));
    EXPECT_STREQ("/", path);

    // Relative to a current path without any "/": the "/" put in front
    // counts against the room, so the longest name that fits is one shorter.
    const std::string longest(NET_PATH_SIZE - 2, 'x');
    std::strcpy(path, "a.mp3");
    ASSERT_EQ(KWAV_OK, Net_ResolveLocation(longest.c_str(), host, &port, path));
    EXPECT_EQ("/" + longest, std::string(path));
    std::strcpy(path, "a.mp3");
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, Net_ResolveLocation((longest + "x").c_str(), host, &port, path));
    EXPECT_STREQ("a.mp3", path);
}

TEST(NetHttpText, AbsoluteUrlForProxiesNeverCarriesCredentials)
{
    char out[64];
    EXPECT_TRUE(Net_FormatAbsoluteUrl(out, sizeof(out), "h", 80, "/a"));
    EXPECT_STREQ("http://h/a", out);
    EXPECT_TRUE(Net_FormatAbsoluteUrl(out, sizeof(out), "h", 8000, "/a"));
    EXPECT_STREQ("http://h:8000/a", out);
    EXPECT_FALSE(Net_FormatAbsoluteUrl(out, 10, "h", 8000, "/a"));
}

struct StatusCase
{
    const char *line;
    int         length; // 0: the whole line
    KWAV_RESULT result;
    int         version = 0;
    int         status = 0;
};

TEST(NetHttpText, StatusLines)
{
    const StatusCase cases[] = {
        {"HTTP/1.1 302 Found", 0, KWAV_OK, 1, 302},
        {"HTTP/1.0 200 OK", 0, KWAV_OK, 0, 200},
        {"ICY 200 OK", 0, KWAV_OK, 2, 200},
        {"ICY 200", 0, KWAV_OK, 2, 200}, // no reason phrase
        {"HTTP/2 200 OK", 0, KWAV_ERR_BAD_ARGUMENT},
        {"RTSP/1.0 200 OK", 0, KWAV_ERR_BAD_ARGUMENT},
        {"http/1.1 200 OK", 0, KWAV_ERR_BAD_ARGUMENT},
        {"HTTP/1.1", 0, KWAV_ERR_BAD_ARGUMENT},
        {"HTTP/1.1 20", 0, KWAV_ERR_BAD_ARGUMENT},
        {"HTTP/1.1 2000 OK", 0, KWAV_ERR_BAD_ARGUMENT},
        {"HTTP/1.1 2x0 OK", 0, KWAV_ERR_BAD_ARGUMENT},
        {"HTTP/1.1 200 OK", 8, KWAV_ERR_BAD_ARGUMENT}, // the blank lies past the length
        {"", 0, KWAV_ERR_BAD_ARGUMENT},
    };
    for (const StatusCase &c : cases)
    {
        SCOPED_TRACE(c.line);
        char line[64];
        snprintf(line, sizeof(line), "%s", c.line);
        int version = -1, status = -1;
        int length = c.length ? c.length : (int)strlen(line) + 1;
        ASSERT_EQ(c.result, KWAV_Net_ParseHTTPStatus(line, length, &version, &status));
        if (c.result == KWAV_OK)
        {
            EXPECT_EQ(c.version, version);
            EXPECT_EQ(c.status, status);
        }
    }
    int v, s;
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, KWAV_Net_ParseHTTPStatus(nullptr, 5, &v, &s));
}

TEST(NetHttpText, Base64)
{
    const char *cases[][2] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                              {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="},
                              {"Aladdin:open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="}};
    for (auto &c : cases)
    {
        char out[64];
        ASSERT_EQ(KWAV_OK, KWAV_Net_EncodeBase64(c[0], out, sizeof(out)));
        EXPECT_STREQ(c[1], out);
    }
    char out[9];
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, KWAV_Net_EncodeBase64("foobar", out, 8)); // no room for the terminator
    EXPECT_EQ(KWAV_OK, KWAV_Net_EncodeBase64("foobar", out, 9));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, KWAV_Net_EncodeBase64(nullptr, out, 9));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, KWAV_Net_EncodeBase64("a", nullptr, 9));
}

TEST(NetHttpText, NumbersFromServersAreBounded)
{
    struct
    {
        const char *text;
        bool        ok;
        uint32_t    value = 0;
    } decimals[] = {{"123", true, 123}, {"4294967295", true, 4294967295u}, {"12 ", true, 12},
                    {"4294967296", false}, {"99999999999999999999", false}, {"12x", false},
                    {"-1", false}, {"", false}},
      chunks[] = {{"1a", true, 26}, {"0", true, 0}, {"1A;name=value", true, 26}, {"10 ; x", true, 16},
                  {"ffffffff", true, 0xFFFFFFFFu}, {"0000000000001", true, 1}, {"100000000", false},
                  {"fffffffffffffffff", false}, {"zz", false}, {"", false}, {"12 x", false}};
    for (auto &c : decimals)
    {
        uint32_t v = 7;
        EXPECT_EQ(c.ok, Net_ParseDecimal(c.text, &v)) << c.text;
        if (c.ok)
        {
            EXPECT_EQ(c.value, v) << c.text;
        }
    }
    for (auto &c : chunks)
    {
        uint32_t v = 7;
        EXPECT_EQ(c.ok, Net_ParseChunkSize(c.text, &v)) << c.text;
        if (c.ok)
        {
            EXPECT_EQ(c.value, v) << c.text;
        }
    }
}

TEST(NetHttpText, HeaderNamesMatchWithoutRegardToCase)
{
    const char *value = nullptr;
    EXPECT_TRUE(Net_MatchHeader("content-LENGTH: \t 5", "Content-Length", &value));
    EXPECT_STREQ("5", value);
    EXPECT_TRUE(Net_MatchHeader("Location:/x", "Location", &value));
    EXPECT_STREQ("/x", value);
    EXPECT_FALSE(Net_MatchHeader("Content-Lengthy: 5", "Content-Length", &value));
    EXPECT_FALSE(Net_MatchHeader("Content-Length 5", "Content-Length", &value));
    EXPECT_FALSE(Net_MatchHeader("X-Content-Length: 5", "Content-Length", &value));
}

TEST(NetHttpText, StreamTitleBlocks)
{
    struct
    {
        const char *block;
        bool        hasTitle;
        const char *artist = nullptr;
        const char *title = nullptr; // null: none
        const char *url = nullptr;   // null: none
    } cases[] = {
        {"StreamTitle='Artist - Title';StreamUrl='http://x/';", true, "Artist", "Title", "http://x/"},
        {"StreamTitle='Only';", true, "Only", nullptr, nullptr},
        {"StreamTitle='';", true, "", nullptr, nullptr},
        {"StreamTitle=';", true, "", nullptr, nullptr},
        {"StreamTitle='A - B; Remix';", true, "A", "B; Remix", nullptr},
        {"StreamTitle='It's - fine';", true, "It's", "fine", nullptr},
        {"StreamTitle='open", true, "open", nullptr, nullptr},
        {"StreamUrl='u';", false, nullptr, nullptr, "u"},
        {"nothing here", false, nullptr, nullptr, nullptr},
    };
    for (auto &c : cases)
    {
        SCOPED_TRACE(c.block);
        NetStreamTitle t;
        Net_ParseStreamTitle(c.block, (unsigned int)strlen(c.block), &t);
        EXPECT_EQ(c.hasTitle, t.hasTitle);
        if (c.artist)
        {
            EXPECT_EQ(std::string(c.artist), std::string(t.artist, t.artistLength));
        }
        EXPECT_EQ(c.title != nullptr, t.title != nullptr);
        if (c.title)
        {
            EXPECT_EQ(std::string(c.title), std::string(t.title, t.titleLength));
        }
        EXPECT_EQ(c.url != nullptr, t.hasUrl);
        if (c.url)
        {
            EXPECT_EQ(std::string(c.url), std::string(t.url, t.urlLength));
        }
    }
    // Only the given length is looked at, and zero bytes end the text.
    const char raw[] = "StreamTitle='Abc';\0StreamUrl='hidden';";
    NetStreamTitle t;
    Net_ParseStreamTitle(raw, sizeof(raw), &t);
    EXPECT_FALSE(t.hasUrl);
    Net_ParseStreamTitle(raw, 14, &t);
    EXPECT_EQ("A", std::string(t.artist, t.artistLength));
    Net_ParseStreamTitle(raw, 12, &t);
    EXPECT_FALSE(t.hasTitle);
}

TEST(NetHttpText, StatusToResult)
{
    const struct
    {
        unsigned int status;
        KWAV_RESULT  result;
    } cases[] = {{401, KWAV_ERR_WEB_ACCESS_DENIED},      {403, KWAV_ERR_WEB_ACCESS_DENIED},
                 {404, KWAV_ERR_NOT_FOUND},              {407, KWAV_ERR_WEB_PROXY_AUTH_REQUIRED},
                 {408, KWAV_ERR_WEB_REQUEST_TIMEOUT},    {500, KWAV_ERR_WEB_SERVER_FAILURE},
                 {505, KWAV_ERR_WEB_SERVER_FAILURE},     {506, KWAV_ERR_WEB_REQUEST_FAILED},
                 {400, KWAV_ERR_WEB_REQUEST_FAILED},     {304, KWAV_ERR_WEB_REQUEST_FAILED}};
    for (auto &c : cases)
        EXPECT_EQ(c.result, Net_StatusResult(c.status)) << c.status;
}

TEST(NetHttpText, ProxySettingKeepsNoPasswordInClear)
{
    ASSERT_EQ(KWAV_OK, KWAV_Net_SetProxy("user:secret@proxy.example:3128"));
    char text[64];
    KWAV_Net_GetProxy(text, sizeof(text));
    EXPECT_STREQ("user@proxy.example:3128", text);
    KWAV_Net_GetProxy(text, 5);
    EXPECT_STREQ("user", text);
    NetProxyCopy copy;
    ASSERT_TRUE(Net_CopyProxySetting(&copy));
    EXPECT_STREQ("proxy.example", copy.host);
    EXPECT_EQ(3128, copy.port);
    EXPECT_STREQ("dXNlcjpzZWNyZXQ=", copy.credentials);

    ASSERT_EQ(KWAV_OK, KWAV_Net_SetProxy("cache"));
    ASSERT_TRUE(Net_CopyProxySetting(&copy));
    EXPECT_STREQ("cache", copy.host);
    EXPECT_EQ(80, copy.port);
    EXPECT_STREQ("", copy.credentials);

    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, KWAV_Net_SetProxy("bad host:1"));
    EXPECT_FALSE(Net_CopyProxySetting(&copy));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, KWAV_Net_SetProxy("host:70000"));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, KWAV_Net_SetProxy("user@"));
    ASSERT_EQ(KWAV_OK, KWAV_Net_SetProxy(""));
    EXPECT_FALSE(Net_CopyProxySetting(&copy));
    KWAV_Net_GetProxy(text, sizeof(text));
    EXPECT_STREQ("", text);
    KWAV_Net_GetProxy(nullptr, 10); // nothing to write to
}

TEST(NetHttpText, Timeout)
{
    unsigned int ms = 0;
    EXPECT_EQ(KWAV_OK, KWAV_Net_GetTimeout(&ms));
    EXPECT_EQ(5000u, ms);
    EXPECT_EQ(KWAV_OK, KWAV_Net_SetTimeout(250));
    KWAV_Net_GetTimeout(&ms);
    EXPECT_EQ(250u, ms);
    KWAV_Net_SetTimeout(5000);
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, KWAV_Net_GetTimeout(nullptr));
}

} // namespace
