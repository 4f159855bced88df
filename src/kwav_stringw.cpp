// 16-bit string helpers: the 8-bit family's rules on UTF-16 code units,
// each taken as one character; comparisons subtract signed 16-bit values.
#include "kwav_string.h"

#include <string.h>

#include "kwav_memory.h"
#include "kwav_stringt.h"

#define KWAV_SOURCE "kwav_stringw"

using namespace KWAV;

namespace
{
const unsigned int kNoLimit = ~0u;
typedef char16_t W;
} // namespace

unsigned int KWAV_StringW_Length(const W *string) { return StringT::length(string); }
W *KWAV_StringW_Copy(W *dest, const W *src) { return StringT::copy(dest, src); }
W *KWAV_StringW_CopyN(W *dest, const W *src, unsigned int n) { return StringT::copyN(dest, src, n); }
W *KWAV_StringW_Append(W *dest, const W *src) { return StringT::append(dest, src); }
W *KWAV_StringW_AppendN(W *dest, const W *src, unsigned int n) { return StringT::appendN(dest, src, n); }
W KWAV_StringW_ToLowerChar(W c) { return StringT::toLowerChar(c); }
W *KWAV_StringW_ToUpper(W *string) { return StringT::toUpper(string); }
W *KWAV_StringW_ToLower(W *string) { return StringT::toLower(string); }

int KWAV_StringW_Compare(const W *a, const W *b)
{
    return StringT::compareUpTo<W, int16_t, StringT::same<W>>(a, b, kNoLimit);
}
int KWAV_StringW_CompareN(const W *a, const W *b, unsigned int n)
{
    return StringT::compareUpTo<W, int16_t, StringT::same<W>>(a, b, n);
}
int KWAV_StringW_CompareNoCase(const W *a, const W *b)
{
    return StringT::compareUpTo<W, int16_t, StringT::toLowerChar<W>>(a, b, kNoLimit);
}
int KWAV_StringW_CompareNoCaseN(const W *a, const W *b, unsigned int n)
{
    return StringT::compareUpTo<W, int16_t, StringT::toLowerChar<W>>(a, b, n);
}

W *KWAV_StringW_FindChar(const W *string, W c) { return StringT::findChar(string, c); }
W *KWAV_StringW_Find(const W *string, const W *pattern) { return StringT::find(string, pattern); }

W *KWAV_StringW_Duplicate(const W *string)
{
    size_t bytes = static_cast<size_t>(StringT::length(string)) * 2 + 2;
    W *copy = static_cast<W *>(Memory_Alloc(bytes, KWAV_SOURCE, 202, 0));
    if (copy)
        memcpy(copy, string, bytes);
    return copy;
}

W *KWAV_StringW_SkipWhitespace(const W *string) { return StringT::skipWhitespace(string); }
unsigned int KWAV_StringW_ParseDecimal(const W *string) { return StringT::parseDecimal(string); }

char *KWAV_StringW_ToNarrow(W *buffer)
{
    if (!buffer)
        return nullptr;
    // Byte i is written after unit i has been read, and unit i starts at
    // byte 2i, so nothing is overwritten before it is read.
    char *out = reinterpret_cast<char *>(buffer);
    unsigned int i = 0;
    for (;; ++i)
    {
        W c;
        memcpy(&c, out + 2 * static_cast<size_t>(i), sizeof(c));
        if (!c)
            break;
        out[i] = static_cast<char>(c & 0xFF);
    }
    out[i] = 0;
    return out;
}

W *KWAV_StringW_FromNarrow(void *buffer, unsigned int capacity)
{
    if (!buffer)
        return nullptr;
    char *in = static_cast<char *>(buffer);
    uint64_t length = strlen(in);
    if ((length + 1) * 2 > capacity)
        return nullptr;
    // From the terminator backwards: unit i lands on bytes 2i and 2i+1,
    // above every byte not read yet.
    for (uint64_t i = length + 1; i-- > 0;)
    {
        W c = static_cast<unsigned char>(in[i]);
        memcpy(in + 2 * i, &c, sizeof(c));
    }
    return static_cast<W *>(buffer);
}
