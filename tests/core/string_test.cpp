// The 8-bit and 16-bit string helpers: their exact limits, terminators and
// results.
#include "core_fixture.h"

#include "kwav_string.h"

namespace
{

// Runs a copy or append into a buffer prefilled with '#' and returns the
// buffer's first 8 bytes, so that missing terminators and overruns show.
template <class F> std::string into(const char *start, F op)
{
    // The ninth byte stays zero as a stop behind the eight compared ones, so a helper that scans
    // for a terminator still finds one when the eight hold none.
    char buffer[9];
    std::memset(buffer, '#', 8);
    buffer[8] = 0;
    // An empty start copies nothing, not even its terminator, so the buffer stays all '#'; "x" is
    // copied with its terminator and can be appended to.
    std::memcpy(buffer, start, std::strlen(start) + (start[0] ? 1 : 0));
    op(buffer);
    std::string out(buffer, 8);
    // Terminators become '0' so that they show in the comparison: the bytes a, b, c, 0 and four
    // '#' read "abc0####".
    for (char &c : out)
        if (c == 0)
            c = '0';
    return out;
}

int sign(int v) { return (v > 0) - (v < 0); }

} // namespace

TEST(String8, CopiesAndAppendsToTheLetter)
{
    // Each result is computed in its own buffer while the array is built. CopyN writes a
    // terminator only when the count leaves room for it: count 3 gives "abc#####", count 5 gives
    // "abc0####", with one terminator and no zero padding up to the count. AppendN terminates even
    // when the count cuts the source short.
    struct Row
    {
        const char *name;
        std::string got, want;
    } rows[] = {
        {"CopyN abc 2", into("", [](char *b) { KWAV_String_CopyN(b, "abc", 2); }), "ab######"},
        {"CopyN abc 3", into("", [](char *b) { KWAV_String_CopyN(b, "abc", 3); }), "abc#####"},
        {"CopyN abc 5", into("", [](char *b) { KWAV_String_CopyN(b, "abc", 5); }), "abc0####"},
        {"CopyN 0", into("", [](char *b) { KWAV_String_CopyN(b, "abc", 0); }), "########"},
        {"Copy", into("", [](char *b) { KWAV_String_Copy(b, "abc"); }), "abc0####"},
        {"Append", into("x", [](char *b) { KWAV_String_Append(b, "abc"); }), "xabc0###"},
        {"AppendN 0", into("x", [](char *b) { KWAV_String_AppendN(b, "abc", 0); }), "x0######"},
        {"AppendN 2", into("x", [](char *b) { KWAV_String_AppendN(b, "abc", 2); }), "xab0####"},
        {"AppendN 9", into("x", [](char *b) { KWAV_String_AppendN(b, "abc", 9); }), "xabc0###"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(row.got, row.want) << row.name;
}

TEST(String8, ComparesAsSignedCharacters)
{
    // The exact difference of the first unequal characters is expected, not just its sign: "\x80"
    // against "a" gives -128 - 97 = -225. The '[' row also fixes the direction of folding: 91 - 97
    // = -6 holds only if letters fold to lower case, since folding 'a' to 'A' would give 91 - 65 =
    // 26.
    struct Row
    {
        int         got;
        int         want;
        const char *name;
    } rows[] = {
        {KWAV_String_Compare("abc", "abc"), 0, "equal"},
        {KWAV_String_Compare("abc", "abd"), 'c' - 'd', "last differs"},
        {KWAV_String_Compare("ab", "abc"), -'c', "prefix"},
        {KWAV_String_Compare("\x80", "a"), -128 - 'a', "high byte is negative"},
        {KWAV_String_CompareN("abcx", "abcy", 3), 0, "CompareN stops"},
        {KWAV_String_CompareN("abcx", "abcy", 4), 'x' - 'y', "CompareN reaches"},
        {KWAV_String_CompareN("a", "b", 1), -1, "CompareN 1"},
        {KWAV_String_CompareNoCase("MiXeD Name", "mixed nAME"), 0, "case only"},
        {KWAV_String_CompareNoCase("a", "B"), 'a' - 'b', "a vs B"},
        {KWAV_String_CompareNoCase("[", "a"), '[' - 'a', "only letters fold"},
        {KWAV_String_CompareNoCaseN("ABCx", "abcY", 3), 0, "NoCaseN stops"},
        {KWAV_String_CompareNoCaseN("ABCx", "abcY", 4), 'x' - 'y', "NoCaseN reaches"},
        {KWAV_String_CompareBytes("a\0b", "a\0c", 3), 'b' - 'c', "bytes pass terminators"},
        {KWAV_String_CompareBytes("\xff", "\x01", 1), -2, "bytes signed"},
        {KWAV_String_CompareBytes("xyz", "xyz", 3), 0, "bytes equal"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(row.got, row.want) << row.name;
}

TEST(String8, SearchesCaseAndSkipping)
{
    // Results are compared as addresses, so the text needs one named pointer; two equal literals
    // need not share an address.
    const char *abc = "abc";
    EXPECT_EQ(KWAV_String_Find(abc, ""), abc);
    EXPECT_EQ(KWAV_String_Find(abc, "bc"), abc + 1);
    EXPECT_EQ(KWAV_String_Find(abc, "bcd"), nullptr);
    EXPECT_EQ(KWAV_String_Find(abc, "abcd"), nullptr);
    const char *aab = "aab";
    // The first 'a' starts a match that fails on the second character, so the search has to resume
    // one character further, not after the part it compared.
    EXPECT_EQ(KWAV_String_Find(aab, "ab"), aab + 1);
    EXPECT_EQ(KWAV_String_FindChar(abc, 'c'), abc + 2);
    // Unlike strchr, a search for the terminator itself answers null.
    EXPECT_EQ(KWAV_String_FindChar(abc, 0), nullptr);
    EXPECT_EQ(KWAV_String_FindChar(abc, 'z'), nullptr);

    const char *ws = " \t\nx";
    EXPECT_EQ(KWAV_String_SkipWhitespace(ws), ws + 3);
    const char *cr = "\r x";
    // A carriage return does not count as whitespace here, so the pointer comes back unmoved.
    EXPECT_EQ(KWAV_String_SkipWhitespace(cr), cr);

    char text[] = "Hello, World 9";
    EXPECT_STREQ(KWAV_String_ToUpper(text), "HELLO, WORLD 9");
    EXPECT_STREQ(KWAV_String_ToLower(text), "hello, world 9");
    EXPECT_EQ(KWAV_String_ToLowerChar('Q'), 'q');
    // '@' is the character just before 'A', the lower edge of the range that folds.
    EXPECT_EQ(KWAV_String_ToLowerChar('@'), '@');
    EXPECT_EQ(KWAV_String_Length(""), 0u);
    EXPECT_EQ(KWAV_String_Length("abcd"), 4u);

    char overlap[] = "abcdef";
    // The target overlaps the end of the source. A plain forward byte copy would read bytes it had
    // already overwritten and give "ababab".
    KWAV_String_MoveBytes(overlap + 2, overlap, 4);
    EXPECT_STREQ(overlap, "ababcd");
    // Now the target lies below the source, where a copy from the end backwards would go wrong and
    // give "cdcdcd".
    KWAV_String_MoveBytes(overlap, overlap + 2, 4);
    EXPECT_STREQ(overlap, "abcdcd");
}

TEST(String8, ParsesNumbersAsWritten)
{
    // Characters are not checked for being digits. In decimal each adds its distance from '0', so
    // "1g" is 10 + 55 = 65 and "fF" is 54 * 10 + 22 = 562. In hex the 'g' counts as a zero digit
    // and does not end the number: 1 * 16 + 0 = 16.
    struct Row
    {
        const char  *text;
        unsigned int dec, hex;
    } rows[] = {
        {"", 0, 0},
        {"0", 0, 0},
        {"123", 123, 0x123},
        {"1g", 1 * 10 + ('g' - '0'), 16},
        {"fF", ('F' - '0') + ('f' - '0') * 10, 0xFF},
        {"4294967295", 4294967295u, 0x94967295u}, // hex keeps the low 32 bits
    };
    for (const Row &row : rows)
    {
        EXPECT_EQ(KWAV_String_ParseDecimal(row.text), row.dec) << row.text;
        EXPECT_EQ(KWAV_String_ParseHex(row.text), row.hex) << row.text;
    }
    EXPECT_EQ(KWAV_String_ParseDecimal(nullptr), 0u);
    EXPECT_EQ(KWAV_String_ParseHex(nullptr), 0u);
}

TEST(String8, FormatAlwaysTerminates)
{
    char out[8];
    std::memset(out, '#', sizeof(out));
    // Size 4 counts the terminator, so three characters fit and out[4] keeps its '#'.
    KWAV_String_Format(out, 4, "%s", "abcde");
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(out[4], '#');
    KWAV_String_Format(out, 8, "%d-%d", 1, 22);
    EXPECT_STREQ(out, "1-22");
    std::memset(out, '#', sizeof(out));
    KWAV_String_Format(out, 0, "%s", "abc"); // size 0 writes nothing
    EXPECT_EQ(out[0], '#');
    // A null target must be accepted; the call passes by returning.
    KWAV_String_Format(nullptr, 4, "x");
}

using StringPool = CoreTest;

TEST_F(StringPool, DuplicatesComeFromThePool)
{
    KWAV::MemPool *pool = KWAV::Memory_GetPool();
    // The process pool may already hold memory, so the counter is checked relative to this value.
    unsigned int before = pool->getCurrentPrimary();
    logAt(KWAV_LOG_MEMORY | KWAV_LOG_SHOW_LINE);
    char *copy = KWAV_String_Duplicate("name");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "name");
    // Four characters and the terminator, plus the pool's 8-byte header: 13 bytes. The wide copy
    // below takes 5 * 2 + 8 = 18 more.
    EXPECT_EQ(pool->getCurrentPrimary(), before + 5 + 8);
    // The entry carries the place the helper itself hands to the pool, not this caller's, so this
    // number must match the one in the helper.
    EXPECT_NE(log().find("kwav_string(242)"), std::string::npos) << log();
    clearLog();
    char16_t *wide = KWAV_StringW_Duplicate(u"name");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(KWAV_StringW_Compare(wide, u"name"), 0);
    EXPECT_EQ(pool->getCurrentPrimary(), before + 13 + 10 + 8);
    EXPECT_NE(log().find("kwav_stringw(202)"), std::string::npos) << log();
    KWAV::Memory_Free(copy, "test", 1);
    KWAV::Memory_Free(wide, "test", 2);
    EXPECT_EQ(pool->getCurrentPrimary(), before);
}

TEST_F(StringPool, DuplicateAnswersNullWhenThePoolFails)
{
    KWAV::MemPool pool;
    KWAV::MemPool *process = KWAV::Memory_GetPool();
    // Swap a failing pool in for the process pool for the duration.
    ASSERT_EQ(pool.setCallbacks(nullptr, nullptr, nullptr), KWAV_OK);
    mGlobal->mMemPool = &pool;
    char *copy = KWAV_String_Duplicate("x");
    char16_t *wide = KWAV_StringW_Duplicate(u"x");
    // Put back before the checks, and before the local pool is destroyed, so that nothing later
    // allocates from it.
    mGlobal->mMemPool = process;
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(wide, nullptr);
}

// ---- 16-bit ----------------------------------------------------------------------

TEST(String16, SameRulesOnWideCharacters)
{
    char16_t buffer[8];
    std::fill(buffer, buffer + 8, u'#');
    KWAV_StringW_CopyN(buffer, u"abc", 2);
    EXPECT_EQ(buffer[1], u'b');
    EXPECT_EQ(buffer[2], u'#');
    KWAV_StringW_CopyN(buffer, u"abc", 5);
    EXPECT_EQ(buffer[3], 0);
    EXPECT_EQ(buffer[4], u'#');
    // The 'x' overwrites the old terminator at index 3, 'y' goes to 4 and the new terminator to 5,
    // leaving index 6 untouched.
    KWAV_StringW_AppendN(buffer, u"xyz", 2);
    EXPECT_EQ(KWAV_StringW_Compare(buffer, u"abcxy"), 0);
    EXPECT_EQ(buffer[6], u'#');
    KWAV_StringW_AppendN(buffer, u"xyz", 0);
    EXPECT_EQ(KWAV_StringW_Length(buffer), 5u);
    KWAV_StringW_Copy(buffer, u"ab");
    KWAV_StringW_Append(buffer, u"cd");
    EXPECT_EQ(KWAV_StringW_Compare(buffer, u"abcd"), 0);

    EXPECT_EQ(KWAV_StringW_CompareNoCase(u"NaMe", u"nAmE"), 0);
    EXPECT_EQ(KWAV_StringW_CompareNoCase(u"a", u"B"), -1);
    EXPECT_EQ(sign(KWAV_StringW_Compare(u"\x8000", u"a")), -1); // signed 16-bit
    // The difference is taken as int: -32768 - 97 = -32865 would not fit in 16 bits.
    EXPECT_EQ(KWAV_StringW_Compare(u"\x8000", u"a"), -32768 - 'a');
    EXPECT_EQ(KWAV_StringW_CompareN(u"abX", u"abY", 2), 0);
    EXPECT_EQ(KWAV_StringW_CompareNoCaseN(u"ABx", u"aby", 3), 'x' - 'y');
    // A match needs every 16-bit unit, not only the low bytes.
    const char16_t *text = u"a\x0162" u"b";
    // The unit 0x0162 has the low byte 0x62, which is 'b', so a bytewise search would stop at text
    // + 1. The literal is split because 'b' would otherwise be read as another hex digit of the
    // escape.
    EXPECT_EQ(KWAV_StringW_Find(text, u"\x0062"), text + 2);
    EXPECT_EQ(KWAV_StringW_Find(text, u""), text);
    EXPECT_EQ(KWAV_StringW_FindChar(text, u'b'), text + 2);
    EXPECT_EQ(KWAV_StringW_FindChar(text, 0), nullptr);
    const char16_t *ws = u" \t\r";
    EXPECT_EQ(KWAV_StringW_SkipWhitespace(ws), ws + 2);
    EXPECT_EQ(KWAV_StringW_ParseDecimal(u"907"), 907u);
    EXPECT_EQ(KWAV_StringW_ParseDecimal(nullptr), 0u);
    char16_t upper[] = u"mixed Case";
    KWAV_StringW_ToUpper(upper);
    EXPECT_EQ(KWAV_StringW_Compare(upper, u"MIXED CASE"), 0);
    KWAV_StringW_ToLower(upper);
    EXPECT_EQ(KWAV_StringW_Compare(upper, u"mixed case"), 0);
    EXPECT_EQ(KWAV_StringW_ToLowerChar(u'\x00C4'), u'\x00C4'); // ASCII only
}

TEST(String16, NarrowAndWidenInPlace)
{
    char16_t wide[] = u"ab\x0141";
    char *narrow = KWAV_StringW_ToNarrow(wide);
    EXPECT_STREQ(narrow, "ab\x41"); // the low byte of each unit
    EXPECT_EQ(KWAV_StringW_ToNarrow(nullptr), nullptr);

    // Aligned for char16_t, since the same bytes are read as 16-bit units after widening.
    alignas(2) char buffer[8] = "ab";
    // The size is in bytes: two characters and the terminator need 3 * 2 = 6, so 5 is refused.
    EXPECT_EQ(KWAV_StringW_FromNarrow(buffer, 5), nullptr);
    EXPECT_STREQ(buffer, "ab"); // refused: untouched
    char16_t *widened = KWAV_StringW_FromNarrow(buffer, 6);
    ASSERT_NE(widened, nullptr);
    EXPECT_EQ(KWAV_StringW_Compare(widened, u"ab"), 0);
    EXPECT_EQ(KWAV_StringW_FromNarrow(nullptr, 10), nullptr);
    alignas(2) char empty[2] = "";
    // Even an empty string needs 2 bytes, for its wide terminator.
    EXPECT_NE(KWAV_StringW_FromNarrow(empty, 2), nullptr);
    EXPECT_EQ(KWAV_StringW_FromNarrow(empty, 1), nullptr);
}
