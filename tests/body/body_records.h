// Little-endian record bytes for the body tests, and a memory file over
// them. Names are written with their NUL unless a test asks otherwise.
#ifndef BODY_RECORDS_H
#define BODY_RECORDS_H

#include "kwav_file_memory.h"

#include <stdint.h>
#include <string.h>
#include <string>
#include <vector>

namespace BodyTest
{

struct Bytes
{
    std::vector<uint8_t> data;

    Bytes &u32(uint32_t v)
    {
        for (int i = 0; i < 4; i++)
            data.push_back((uint8_t)(v >> (8 * i)));
        return *this;
    }
    Bytes &u16(uint16_t v)
    {
        data.push_back((uint8_t)v);
        data.push_back((uint8_t)(v >> 8));
        return *this;
    }
    Bytes &f32(float f)
    {
        uint32_t v;
        memcpy(&v, &f, 4);
        return u32(v);
    }
    Bytes &raw(const void *p, size_t n)
    {
        data.insert(data.end(), (const uint8_t *)p, (const uint8_t *)p + n);
        return *this;
    }
    // A length (the NUL included) and the bytes.
    Bytes &name(const std::string &s)
    {
        u32((uint32_t)s.size() + 1);
        return raw(s.c_str(), s.size() + 1);
    }
    Bytes &append(const Bytes &other) { return raw(other.data.data(), other.data.size()); }
};

// A memory file over a copy of the bytes.
struct RecordFile
{
    explicit RecordFile(const Bytes &b) : bytes(b.data)
    {
        if (bytes.empty())
            bytes.push_back(0);
        file.init(nullptr, 0, 0);
        file.open(bytes.data(), (unsigned int)b.data.size(), false, nullptr);
    }
    ~RecordFile() { file.close(); }
    unsigned int position()
    {
        unsigned int p = 0;
        file.tell(&p);
        return p;
    }
    std::vector<uint8_t> bytes;
    KWAV::MemoryFile file;
};

} // namespace BodyTest

#endif
