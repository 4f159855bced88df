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
