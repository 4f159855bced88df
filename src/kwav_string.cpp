// 8-bit string helpers. Characters are compared and subtracted as signed
// 8-bit values, as callers (sorting, name matching) expect.
#include "kwav_string.h"

#include <stdio.h>
#include <string.h>

#include "kwav_memory.h"
#include "kwav_stringt.h"

// Binds the shared StringT templates to char, so most functions here are a single call into an
// algorithm that the 16-bit family uses too. The four text comparisons share one walk,
// compareUpTo, and differ only in the fold and the limit they hand it. Byte comparison,
// duplication, hex parsing and formatting are written out here. No state is kept between calls.
#define KWAV_SOURCE "kwav_string"

using namespace KWAV;

namespace
{
// compareUpTo counts its limit down before each step, so the largest unsigned value leaves the end
// to a difference or the terminator.
const unsigned int kNoLimit = ~0u;
} // namespace

unsigned int KWAV_String_Length(const char *string) { return StringT::length(string); }
char *KWAV_String_Copy(char *dest, const char *src) { return StringT::copy(dest, src); }
char *KWAV_String_CopyN(char *dest, const char *src, unsigned int n) { return StringT::copyN(dest, src, n); }
char *KWAV_String_Append(char *dest, const char *src) { return StringT::append(dest, src); }
char *KWAV_String_AppendN(char *dest, const char *src, unsigned int n) { return StringT::appendN(dest, src, n); }
char KWAV_String_ToLowerChar(char c) { return StringT::toLowerChar(c); }
char *KWAV_String_ToUpper(char *string) { return StringT::toUpper(string); }
char *KWAV_String_ToLower(char *string) { return StringT::toLower(string); }

int KWAV_String_Compare(const char *a, const char *b)
{
    // The signed type decides the order: byte 0xE9 counts as -23, so it sorts before 'A' (-23 - 65
    // = -88).
    return StringT::compareUpTo<char, signed char, StringT::same<char>>(a, b, kNoLimit);
}
int KWAV_String_CompareN(const char *a, const char *b, unsigned int n)
{
    return StringT::compareUpTo<char, signed char, StringT::same<char>>(a, b, n);
}
int KWAV_String_CompareNoCase(const char *a, const char *b)
{
    // Both sides are folded to lower case, which also moves letters against punctuation: '_'
    // against 'A' gives 95 - 97 = -2 here, but 95 - 65 = 30 in the plain comparison.
    return StringT::compareUpTo<char, signed char, StringT::toLowerChar<char>>(a, b, kNoLimit);
}
int KWAV_String_CompareNoCaseN(const char *a, const char *b, unsigned int n)
{
    return StringT::compareUpTo<char, signed char, StringT::toLowerChar<char>>(a, b, n);
}

char *KWAV_String_FindChar(const char *string, char c) { return StringT::findChar(string, c); }
char *KWAV_String_Find(const char *string, const char *pattern) { return StringT::find(string, pattern); }

int KWAV_String_CompareBytes(const void *a, const void *b, unsigned int n)
{
    const signed char *pa = static_cast<const signed char *>(a);
    const signed char *pb = static_cast<const signed char *>(b);
    for (unsigned int i = 0; i < n; ++i)
    {
        if (pa[i] != pb[i])
            return pa[i] - pb[i];
    }
    return 0;
}

void *KWAV_String_MoveBytes(void *dest, const void *src, unsigned int n) { return memmove(dest, src, n); }

char *KWAV_String_Duplicate(const char *string)
{
    // Widened before the 1 is added, so the sum is made in size_t; the extra byte lets memcpy
    // bring the terminator along.
    size_t bytes = static_cast<size_t>(StringT::length(string)) + 1;
    char *copy = static_cast<char *>(Memory_Alloc(bytes, KWAV_SOURCE, 242, 0));
    if (copy)
        memcpy(copy, string, bytes);
    return copy;
}

char *KWAV_String_SkipWhitespace(const char *string) { return StringT::skipWhitespace(string); }
// Characters must be digits: "12 " gives -16 + 20 + 100 = 104, because the blank counts as ' ' -
// '0'.
unsigned int KWAV_String_ParseDecimal(const char *string) { return StringT::parseDecimal(string); }

unsigned int KWAV_String_ParseHex(const char *string)
{
    if (!string)
        return 0;
    unsigned int value = 0;
    for (; *string; ++string)
    {
        char c = *string;
        // Shifts before the character is looked at, so "1G" gives 16, while "0x1F" still gives 31.
        // Beyond eight characters the high digits drop out of the 32 bits.
        value *= 16;
        if (c >= '0' && c <= '9')
            value += static_cast<unsigned int>(c - '0');
        else if (c >= 'A' && c <= 'F')
            value += static_cast<unsigned int>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            value += static_cast<unsigned int>(c - 'a' + 10);
    }
    return value;
}

void KWAV_String_FormatV(char *dest, unsigned int size, const char *format, va_list args)
{
    if (!dest || size == 0)
        return;
    vsnprintf(dest, size, format, args);
    // Covers a failing vsnprintf as well; after shorter text it only touches the last byte of the
    // buffer.
    dest[size - 1] = 0;
}

void KWAV_String_Format(char *dest, unsigned int size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    KWAV_String_FormatV(dest, size, format, args);
    va_end(args);
}
