// Reading a network file from a loopback server: a sized body, a chunked
// body (its size lines are read a byte per receive) and a radio stream with
// title blocks. Each iteration opens the file and reads the whole body.
#include <benchmark/benchmark.h>

#include <string>

#include "kwav_file_net.h"
#include "kwav_net.h"
#include "net_server.h"

namespace
{

// Each benchmark builds a complete HTTP response in memory, hands it to a scripted loopback server
// and times a NetFile opening the URL and reading to the end. The body builders all work from this
// size, so the payload is 1 MiB in each case and only the framing around it differs. The chunk
// sizes and title intervals passed as arguments divide it exactly, so their loops do not run past
// it.
const size_t kBody = 1 << 20;

std::string chunked(size_t chunk)
{
    std::string body;
    char size[16];
    // Chunked coding wants the size in hexadecimal: 64 becomes "40" and gives 16,384 chunks, 4096
    // becomes "1000" and gives 256.
    snprintf(size, sizeof(size), "%zx\r\n", chunk);
    for (size_t at = 0; at < kBody; at += chunk)
        body += size + std::string(chunk, 'a') + "\r\n";
    return body + "0\r\n\r\n";
}

std::string radio(size_t interval)
{
    std::string body;
    std::string block = std::string(1, '\2') + "StreamTitle='A - B';";
    // The first byte counts units of 16, so 2 announces 32 bytes and the block takes 33 with that
    // byte. The title text has 20 characters; zeros pad the rest.
    block.resize(33, '\0');
    for (size_t at = 0; at < kBody; at += interval)
        body += std::string(interval, 'a') + block;
    return body;
}

void readAll(benchmark::State &state, const std::string &response)
{
    KWAVTest::ScriptedServer server;
    server.add(response);
    if (!server.start())
    {
        state.SkipWithError("no server");
        return;
    }
    std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/a.mp3";
    std::string buffer(4096, 0);
    size_t total = 0;
    for (auto _ : state)
    {
        KWAV::NetFile file;
        file.init(nullptr, 0, 0);
        if (file.open(url.c_str(), 0, false, nullptr) != KWAV_OK)
        {
            state.SkipWithError("open failed");
            break;
        }
        unsigned int got = 0;
        while (file.read(&buffer[0], 1, (unsigned int)buffer.size(), &got) == KWAV_OK)
            total += got;
        // The read that ends the loop can still have delivered a last partial buffer, so its count
        // is added here.
        total += got;
        file.close();
    }
    state.SetBytesProcessed((int64_t)total);
}

void BM_SizedBody(benchmark::State &state)
{
    readAll(state, KWAVTest::HttpResponse("HTTP/1.1 200 OK", {"Content-Length: " + std::to_string(kBody)},
                                          std::string(kBody, 'a')));
}
BENCHMARK(BM_SizedBody)->Unit(benchmark::kMillisecond);

void BM_ChunkedBody(benchmark::State &state)
{
    readAll(state, KWAVTest::HttpResponse("HTTP/1.1 200 OK", {"Transfer-Encoding: chunked"},
                                          chunked((size_t)state.range(0))));
}
BENCHMARK(BM_ChunkedBody)->Arg(64)->Arg(4096)->Unit(benchmark::kMillisecond);

void BM_RadioStream(benchmark::State &state)
{
    readAll(state, KWAVTest::HttpResponse("ICY 200 OK", {"icy-metaint: " + std::to_string(state.range(0))},
                                          radio((size_t)state.range(0))));
}
BENCHMARK(BM_RadioStream)->Arg(8192)->Arg(256)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
