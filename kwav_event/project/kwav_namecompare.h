/* Name comparisons of path lookups. Every name lookup ignores the case of
 * the ASCII letters A-Z and nothing else; these compare a run of bytes a
 * word at a time, which matters for the many short names a path walk
 * compares. */
#ifndef KWAV_NAMECOMPARE_H
#define KWAV_NAMECOMPARE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace KWAV
{

/* Each byte of a word with A-Z turned to a-z; bytes of 0x80 and above stay
 * as they are. */
inline uint64_t nameFoldWord(uint64_t x)
{
    const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    uint64_t seven = x & ~highs;
    uint64_t atLeastA = seven + (0x80 - 'A') * ones;
    uint64_t pastZ = seven + (0x7F - 'Z') * ones;
    uint64_t upper = atLeastA & ~pastZ & ~x & highs;
    return x | upper >> 2;
}

inline uint64_t nameWordAt(const char *p)
{
    uint64_t word;
    memcpy(&word, p, sizeof(word));
    return word;
}

inline bool nameWordsEqualNoCase(uint64_t a, uint64_t b)
{
    return a == b || nameFoldWord(a) == nameFoldWord(b);
}

/* Whether length bytes of a and b are the same ignoring case; both hold at
 * least length bytes. */
inline bool nameBytesEqualNoCase(const char *a, const char *b, size_t length)
{
    if (length < 8)
    {
        for (size_t i = 0; i < length; i++)
        {
            unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
            if (x != y && (x ^ y) != 0x20)
                return false;
            if (x != y && (unsigned char)((x | 0x20) - 'a') >= 26)
                return false;
        }
        return true;
    }
    /* Whole words, then the last word (it may overlap the one before);
     * words of the same bytes, the usual case, need no folding. */
    for (size_t i = 0; i + 8 <= length; i += 8)
        if (!nameWordsEqualNoCase(nameWordAt(a + i), nameWordAt(b + i)))
            return false;
    return nameWordsEqualNoCase(nameWordAt(a + length - 8), nameWordAt(b + length - 8));
}

/* Whether a NUL-ended name equals a name of length bytes ignoring case. */
inline bool nameEqualsNoCase(const char *own, const char *name, size_t length)
{
    return own && strlen(own) == length && nameBytesEqualNoCase(own, name, length);
}

} // namespace KWAV

#endif
