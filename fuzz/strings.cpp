// The string helpers on arbitrary bytes, each text in a buffer of exactly
// its size so that any read or write past it is caught, with the results
// checked against what the helpers promise.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kwav_memory.h"
#include "kwav_string.h"

namespace
{

void check(bool ok)
{
    if (!ok)
        std::abort();
}

int sign(int v) { return (v > 0) - (v < 0); }

// The next text of the input: up to the next NUL or the end, at most 300.
std::vector<char> text(const uint8_t *&data, size_t &size)
{
    std::vector<char> out;
    while (size && *data && out.size() < 300)
    {
        out.push_back(static_cast<char>(*data++));
        --size;
    }
    if (size)
    {
        ++data;
        --size;
    }
    out.push_back(0);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    unsigned int n = data[0];
    unsigned int capacity = data[1];
    data += 2;
    size -= 2;
    std::vector<char> a = text(data, size);
    std::vector<char> b = text(data, size);
    unsigned int la = static_cast<unsigned int>(a.size() - 1);
    unsigned int lb = static_cast<unsigned int>(b.size() - 1);

    check(KWAV_String_Length(a.data()) == la);
    check(sign(KWAV_String_Compare(a.data(), b.data())) == -sign(KWAV_String_Compare(b.data(), a.data())));
    check((KWAV_String_Compare(a.data(), a.data())) == 0);
    check((KWAV_String_CompareNoCase(a.data(), b.data()) == 0) ==
          (KWAV_String_CompareNoCase(b.data(), a.data()) == 0));
    if (n)
    {
        KWAV_String_CompareN(a.data(), b.data(), n);
        KWAV_String_CompareNoCaseN(a.data(), b.data(), n);
    }
    char *found = KWAV_String_Find(a.data(), b.data());
    if (found)
        check(found >= a.data() && found + lb <= a.data() + la && std::memcmp(found, b.data(), lb) == 0);
    else
        check(lb > 0 && (lb > la || !std::strstr(a.data(), b.data())));
    char *c = KWAV_String_FindChar(a.data(), lb ? b[0] : 0);
    if (c)
        check(*c == b[0] && c < a.data() + la);
    KWAV_String_SkipWhitespace(a.data());
    KWAV_String_ParseDecimal(a.data());
    KWAV_String_ParseHex(a.data());

    // Bounded copies and appends into exactly sized buffers.
    std::vector<char> dest(la + lb + 1);
    KWAV_String_Copy(dest.data(), a.data());
    KWAV_String_AppendN(dest.data(), b.data(), lb);
    check(KWAV_String_Length(dest.data()) == la + lb);
    std::vector<char> cut(n ? n : 1);
    KWAV_String_CopyN(cut.data(), a.data(), static_cast<unsigned int>(cut.size()));
    std::vector<char> formatted(n ? n : 1);
    KWAV_String_Format(formatted.data(), static_cast<unsigned int>(formatted.size()), "%s|%s", a.data(), b.data());
    check(std::memchr(formatted.data(), 0, formatted.size()) != nullptr);

    // Widening in place checks its capacity; narrowing gives the bytes back.
    std::vector<char> wide(capacity ? capacity : 1);
    unsigned int keep = la < wide.size() ? la : static_cast<unsigned int>(wide.size()) - 1;
    std::memcpy(wide.data(), a.data(), keep);
    wide[keep] = 0;
    char16_t *w = KWAV_StringW_FromNarrow(wide.data(), static_cast<unsigned int>(wide.size()));
    check((w != nullptr) == ((keep + 1) * 2 <= wide.size()));
    if (w)
    {
        check(KWAV_StringW_Length(w) == keep);
        char *back = KWAV_StringW_ToNarrow(w);
        check(std::memcmp(back, a.data(), keep) == 0 && back[keep] == 0);
    }
    char *dup = KWAV_String_Duplicate(b.data());
    check(dup && std::strcmp(dup, b.data()) == 0);
    KWAV::Memory_Free(dup, "fuzz", 1);
    return 0;
}
