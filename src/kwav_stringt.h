/* The string algorithms shared by the 8-bit and the 16-bit families,
 * written once over the character type C and its signed counterpart S
 * (comparisons subtract characters as signed values). Internal to
 * kwav_string.cpp and kwav_stringw.cpp. */
#ifndef KWAV_STRINGT_H
#define KWAV_STRINGT_H

#include <string.h>

namespace KWAV
{
namespace StringT
{

template <class C> unsigned int length(const C *s)
{
    unsigned int n = 0;
    while (s[n])
        ++n;
    return n;
}

template <class C> C *copy(C *dest, const C *src)
{
    C *d = dest;
    while ((*d++ = *src++) != 0)
    {
    }
    return dest;
}

template <class C> C *copyN(C *dest, const C *src, unsigned int n)
{
    for (unsigned int i = 0; i < n; ++i)
    {
        dest[i] = src[i];
        if (!src[i])
            break;
    }
    return dest;
}

template <class C> C *append(C *dest, const C *src)
{
    copy(dest + length(dest), src);
    return dest;
}

template <class C> C *appendN(C *dest, const C *src, unsigned int n)
{
    if (n == 0)
        return dest;
    C *d = dest + length(dest);
    unsigned int i = 0;
    for (; i < n && src[i]; ++i)
        d[i] = src[i];
    d[i] = 0;
    return dest;
}

template <class C> C toLowerChar(C c) { return (c >= 'A' && c <= 'Z') ? static_cast<C>(c + ('a' - 'A')) : c; }

template <class C> C *toUpper(C *s)
{
    for (C *p = s; *p; ++p)
    {
        if (*p >= 'a' && *p <= 'z')
            *p = static_cast<C>(*p - ('a' - 'A'));
    }
    return s;
}

template <class C> C *toLower(C *s)
{
    for (C *p = s; *p; ++p)
        *p = toLowerChar(*p);
    return s;
}

template <class C> inline C same(C c) { return c; }

/* Walks while a's character is not 0, equals b's (after fold) and fewer
 * than n characters are behind; the difference where it stops. */
template <class C, class S, C (*Fold)(C)> int compareUpTo(const C *a, const C *b, unsigned int n)
{
    if (n == 0)
        return 0;
    C ca = Fold(*a);
    while (--n && ca && ca == Fold(*b))
    {
        ++a;
        ++b;
        ca = Fold(*a);
    }
    return static_cast<S>(ca) - static_cast<S>(Fold(*b));
}

template <class C> C *findChar(const C *s, C c)
{
    for (; *s; ++s)
    {
        if (*s == c)
            return const_cast<C *>(s);
    }
    return nullptr;
}

template <class C> C *find(const C *s, const C *pattern)
{
    unsigned int plen = length(pattern);
    if (plen == 0)
        return const_cast<C *>(s);
    unsigned int left = length(s);
    for (; left >= plen; ++s, --left)
    {
        if (memcmp(s, pattern, static_cast<size_t>(plen) * sizeof(C)) == 0)
            return const_cast<C *>(s);
    }
    return nullptr;
}

template <class C> C *skipWhitespace(const C *s)
{
    while (*s == ' ' || *s == '\t' || *s == '\n')
        ++s;
    return const_cast<C *>(s);
}

template <class C> unsigned int parseDecimal(const C *s)
{
    if (!s)
        return 0;
    unsigned int value = 0;
    unsigned int scale = 1;
    for (unsigned int i = length(s); i > 0; --i)
    {
        value += static_cast<unsigned int>(s[i - 1] - '0') * scale;
        scale *= 10;
    }
    return value;
}

} // namespace StringT
} // namespace KWAV

#endif
