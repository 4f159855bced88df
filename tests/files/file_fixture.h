// Shared pieces of the file tests: reference data, a scripted device, a
// temporary folder and a log capture.
#ifndef KWAV_TEST_FILE_FIXTURE_H
#define KWAV_TEST_FILE_FIXTURE_H

#include <atomic>
#include <mutex>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "kwav_debug.h"
#include "kwav_file.h"
#include "kwav_global.h"
#include "kwav_os.h"

// Deterministic bytes that differ from their neighbours and their blocks.
inline std::vector<uint8_t> referenceData(size_t size, unsigned int seed = 1)
{
    std::vector<uint8_t> data(size);
    uint32_t x = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < size; ++i)
    {
        x = x * 214013u + 2531011u;
        data[i] = uint8_t(x >> 16);
    }
    return data;
}

// Bit order reversal of a byte: what the descrambling key builds on.
inline uint8_t bitReverse(uint8_t v)
{
    uint8_t r = 0;
    for (int b = 0; b < 8; ++b)
        if (v & (1 << b))
            r |= uint8_t(0x80 >> b);
    return r;
}

// A device over a byte vector whose behaviour a test scripts: reads capped
// at a number of bytes, a failing read, a device that cannot seek, reads
// that complete later (asynchronous) or never.
class ScriptFile : public KWAV::File
{
public:
    std::vector<uint8_t> data;
    bool seekable = true;
    unsigned int maxPerRead = 0;             // 0: no cap
    int failOnRead = -1;                     // read number (from 0) that fails
    KWAV_RESULT failResult = KWAV_ERR_BAD_DATA;
    std::atomic<bool> async{false};          // requests complete in complete()
    bool honourOffset = false;               // async: read at the request's offset
    std::atomic<int> reads{0};
    std::atomic<int> seeks{0};
    std::atomic<int> cancels{0};
    std::mutex lock;
    std::vector<KWAV_FILE_READREQUEST *> pending;
    unsigned int position = 0;

    ScriptFile(std::vector<uint8_t> bytes) : data(std::move(bytes)) {}

    KWAV_RESULT reallyOpen(const void *, unsigned int *filesize) override
    {
        *filesize = (unsigned int)data.size();
        position = 0;
        if (!seekable)
            clearFlag(KWAV::KWAV_FILE_SEEKABLE);
        return KWAV_OK;
    }
    KWAV_RESULT reallyClose() override { return KWAV_OK; }
    KWAV_RESULT reallySeek(unsigned int pos) override
    {
        ++seeks;
        if (!seekable)
            return KWAV_ERR_SEEK_FAILED;
        position = pos;
        return KWAV_OK;
    }
    KWAV_RESULT readAt(unsigned int at, void *buffer, unsigned int size, unsigned int *got)
    {
        int n = reads++;
        *got = 0;
        if (n == failOnRead)
            return failResult;
        if (maxPerRead && size > maxPerRead)
            size = maxPerRead;
        KWAV_RESULT result = KWAV_OK;
        if ((uint64_t)at + size > data.size())
        {
            size = at < data.size() ? (unsigned int)(data.size() - at) : 0;
            result = KWAV_ERR_END_OF_FILE;
        }
        memcpy(buffer, data.data() + at, size);
        *got = size;
        return result;
    }
    KWAV_RESULT reallyRead(void *buffer, unsigned int size, unsigned int *got) override
    {
        KWAV_RESULT result = readAt(position, buffer, size, got);
        position += *got;
        return result;
    }
    KWAV_RESULT reallyAsyncRead(KWAV_FILE_READREQUEST *request) override
    {
        if (!async)
            return File::reallyAsyncRead(request);
        KWAV::File_SetRequestResult(request, KWAV_ERR_NOT_YET);
        std::lock_guard<std::mutex> guard(lock);
        pending.push_back(request);
        return KWAV_OK;
    }
    KWAV_RESULT reallyCancel() override
    {
        ++cancels;
        return KWAV_OK;
    }
    // Completes the requests that are waiting; returns how many.
    int complete()
    {
        std::lock_guard<std::mutex> guard(lock);
        int n = 0;
        for (KWAV_FILE_READREQUEST *request : pending)
        {
            unsigned int got = 0;
            unsigned int at = honourOffset ? request->offset : position;
            KWAV_RESULT result = readAt(at, request->buffer, request->sizebytes, &got);
            if (!honourOffset)
                position += got;
            KWAV::File_SetRequestBytes(request, got);
            KWAV::File_SetRequestResult(request, result);
            ++n;
        }
        pending.clear();
        return n;
    }
};

// Completes a scripted device's requests from a thread of its own, every
// `pause` microseconds, from construction (when on) to destruction.
class AsyncCompleter
{
public:
    AsyncCompleter(ScriptFile &device, bool on, unsigned int pause = 300) : mDevice(device)
    {
        if (!on)
            return;
        device.async = true;
        mThread = std::thread([this, pause] {
            while (!mStop)
            {
                mDevice.complete();
                usleep(pause);
            }
        });
    }
    ~AsyncCompleter()
    {
        mStop = true;
        if (mThread.joinable())
            mThread.join();
    }

private:
    ScriptFile &mDevice;
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

// A folder of its own under the temporary folder, removed with its files.
class TempDir
{
public:
    TempDir()
    {
        const char *base = getenv("TMPDIR");
        mPath = std::string(base && *base ? base : "/tmp") + "/kwavfileXXXXXX";
        if (!mkdtemp(&mPath[0]))
            mPath.clear();
    }
    ~TempDir()
    {
        for (const std::string &file : mFiles)
            unlink(file.c_str());
        rmdir(mPath.c_str());
    }
    std::string write(const std::string &name, const std::vector<uint8_t> &bytes)
    {
        std::string file = mPath + "/" + name;
        FILE *f = fopen(file.c_str(), "wb");
        if (f)
        {
            if (!bytes.empty())
                fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
        }
        mFiles.push_back(file);
        return file;
    }
    const std::string &path() const { return mPath; }

private:
    std::string mPath;
    std::vector<std::string> mFiles;
};

// Reads on from `from` in pieces of `step` bytes until a read answers other
// than 0; returns the bytes now in out and that last answer.
inline unsigned int readToEnd(KWAV::File &file, std::vector<uint8_t> &out, unsigned int from, unsigned int step,
                              KWAV_RESULT *last)
{
    unsigned int total = from, got = 0;
    KWAV_RESULT result = KWAV_OK;
    while (result == KWAV_OK && total + step <= out.size())
    {
        result = file.read(out.data() + total, 1, step, &got);
        total += got;
    }
    *last = result;
    return total;
}

// The polls of readers and file threads sleep 10 ms; while alive, a short
// real sleep stands in, which keeps the tests quick without changing what
// they check.
class QuickSleep
{
public:
    QuickSleep() { KWAV_OS_Time_SetSleep(&QuickSleep::sleep, nullptr); }
    ~QuickSleep() { KWAV_OS_Time_SetSleep(nullptr, nullptr); }

private:
    static void sleep(unsigned int ms, void *) { usleep(ms ? 500 : 0); }
};

// Makes sure the global block exists before a test uses files.
inline KWAV::Global *globals()
{
    KWAV::Global *global = nullptr;
    KWAV::SystemI::getGlobals(&global);
    return global;
}

// Captures the debug log for the length of a test.
class LogCapture
{
public:
    explicit LogCapture(unsigned int level = KWAV_LOG_ERROR | KWAV_LOG_FILE)
    {
        globals();
        KWAV_Debug_GetLevel(&mOldLevel);
        KWAV_Debug_SetLevel(level);
        KWAV::Debug_ResetState();
        KWAV_OS_Debug_SetOutput(&LogCapture::sink, this);
    }
    ~LogCapture()
    {
        KWAV_OS_Debug_SetOutput(nullptr, nullptr);
        KWAV_Debug_SetLevel(mOldLevel);
        KWAV::Debug_ResetState();
    }
    std::string text()
    {
        std::lock_guard<std::mutex> guard(mLock);
        return mText;
    }
    bool contains(const char *needle) { return text().find(needle) != std::string::npos; }

private:
    static void sink(const char *text, void *self)
    {
        LogCapture *capture = static_cast<LogCapture *>(self);
        std::lock_guard<std::mutex> guard(capture->mLock);
        capture->mText += text;
    }
    std::mutex mLock;
    std::string mText;
    unsigned int mOldLevel = 0;
};

#endif
