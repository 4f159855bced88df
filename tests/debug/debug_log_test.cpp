// The debug log: filter, line layouts, indent, truncation, folding of
// repeats and the exported level and mode functions.
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "debug_fixture.h"

namespace
{

// Each test sets a level, logs through Debug_Log and compares the captured text with a complete
// expected line, so column widths and spaces count. The level word does two jobs: some bits choose
// which entries pass, and the layout bits named here choose what a line shows and whether repeats
// fold. Time comes from the fixture's mNow, which makes deltas exact. Previous time and repeat
// count carry over from one entry to the next, so the order of calls inside a test matters, and so
// do the resets between table rows.
const unsigned int kLayoutBits =
    KWAV_LOG_SHOW_TIME | KWAV_LOG_SHOW_LINE | KWAV_LOG_FOLD_REPEATS | KWAV_LOG_SHOW_THREAD;

// Gives the id of the calling thread, so it has to be called on the thread that logs the line.
std::string tid()
{
    return std::to_string(int(gettid()));
}

TEST_F(DebugLog, FilterByLevelAndGroupBits)
{
    // An entry needs a bit in common with the level, and when both name groups they must share a
    // group too. 0x20000001 against 0x10000001 shares bit 0 but the groups 2 and 1 differ, so it
    // is dropped; 0x30000000 against 0x20000000 passes on the group bit alone.
    struct { unsigned int level, flags; bool written; } table[] = {
        {0x00000001, 0x00000002, false},
        {0x00000003, 0x00000002, true},
        {0x00000000, 0x00000001, false},
        {0x20000001, 0x10000001, false}, // both carry group bits and share none
        {0x20000001, 0x20000001, true},
        {0x20000001, 0x00000001, true},  // the entry names no group
        {0x00000001, 0x10000001, true},  // the level names no group
        {0x10000000, 0x20000000, false},
        {0x30000000, 0x20000000, true},
        {0xFFFFFFFF, KWAV_LOG_DETAIL, true},
        {KWAV_LOG_SHOW_TIME, 0x00000001, false}, // layout bits select nothing
    };
    for (auto &row : table)
    {
        KWAV_Debug_SetLevel(row.level);
        clear();
        KWAV::Debug_Log(row.flags, "kwav_test", 1, "Test::filter", "x\n");
        // Only emptiness is compared, because the level 0xFFFFFFFF also switches on the layout
        // bits and changes the text.
        EXPECT_EQ(!text().empty(), row.written) << std::hex << row.level << " " << row.flags;
        // Debug_Wants has to agree with what Debug_Log does, or code that asks first would skip
        // entries that should be written.
        EXPECT_EQ(KWAV::Debug_Wants(row.flags), row.written) << std::hex << row.level << " " << row.flags;
    }
}

TEST_F(DebugLog, LayoutsOverTheLevelBits)
{
    const std::string body = "File::open                     :     opened a.kwb\n";
    // "kwav_file(123)" is 14 characters, and 46 spaces bring it to the 60 columns kept for the
    // source position, which takes the place of "KWAV: ".
    const std::string pad46(46, ' ');
    const std::string thread = "[THREADID " + tid() + "] ";
    const std::string time = "[    1500 ms delta =  500] ";
    struct { unsigned int bits; std::string line; } table[] = {
        {0, "KWAV: " + body},
        {KWAV_LOG_SHOW_THREAD, "KWAV: " + thread + body},
        {KWAV_LOG_SHOW_TIME, "KWAV: " + time + body},
        {KWAV_LOG_SHOW_THREAD | KWAV_LOG_SHOW_TIME, "KWAV: " + thread + time + body},
        {KWAV_LOG_SHOW_LINE, "kwav_file(123)" + pad46 + ": " + body},
        {KWAV_LOG_SHOW_LINE | KWAV_LOG_SHOW_THREAD, "kwav_file(123)" + pad46 + ": " + thread + body},
        {KWAV_LOG_SHOW_LINE | KWAV_LOG_SHOW_TIME, "kwav_file(123)" + pad46 + ": " + time + body},
        {KWAV_LOG_SHOW_LINE | KWAV_LOG_SHOW_THREAD | KWAV_LOG_SHOW_TIME,
         "kwav_file(123)" + pad46 + ": " + thread + time + body},
    };
    for (auto &row : table)
    {
        // Forgets the previous row's time, so the delta is measured from this row's own first
        // line.
        KWAV::Debug_ResetState();
        KWAV_Debug_SetLevel(KWAV_LOG_INFO | row.bits);
        mNow = 1000;
        // Sets the previous time to 1000; the line under test at 1500 then shows a delta of 500.
        KWAV::Debug_Log(KWAV_LOG_INFO, "kwav_file", 100, "File::init", "earlier\n");
        clear();
        mNow = 1500;
        // Adds the four spaces before "opened" and takes them back at the end of the row, so the
        // next "earlier" line starts flat.
        KWAV::DebugIndent indent;
        KWAV::Debug_Log(KWAV_LOG_INFO, "kwav_file", 123, "File::open", "opened %s\n", "a.kwb");
        EXPECT_EQ(text(), row.line) << std::hex << row.bits;
    }
}

TEST_F(DebugLog, LongSourcePositionsAreNotPaddedAndTheFirstDeltaIsZero)
{
    KWAV_Debug_SetLevel(KWAV_LOG_INFO | KWAV_LOG_SHOW_LINE | KWAV_LOG_SHOW_TIME);
    const std::string file(58, 'f'); // "fff...(7)" is 61 characters
    mNow = 77;
    KWAV::Debug_Log(KWAV_LOG_INFO, file.c_str(), 7, "A::b", "m\n");
    EXPECT_EQ(text(), file + "(7): [      77 ms delta =    0] A::b                           : m\n");
}

// The clock is unsigned but printed signed, so 0xFFFFFFF0 shows as -16. The delta is taken modulo
// 2^32: 0x10 - 0xFFFFFFF0 = 0x20, which is 32 ms and not a huge or negative number.
TEST_F(DebugLog, TimestampsAcrossAClockWrap)
{
    KWAV_Debug_SetLevel(KWAV_LOG_INFO | KWAV_LOG_SHOW_TIME);
    mNow = 0xFFFFFFF0u;
    KWAV::Debug_Log(KWAV_LOG_INFO, "s", 1, "A::b", "one\n");
    mNow = 0x10u;
    KWAV::Debug_Log(KWAV_LOG_INFO, "s", 1, "A::b", "two\n");
    EXPECT_EQ(text(), "KWAV: [     -16 ms delta =    0] A::b                           : one\n"
                      "KWAV: [      16 ms delta =   32] A::b                           : two\n");
}

TEST_F(DebugLog, IndentNestsPerThreadAndIsBounded)
{
    KWAV_Debug_SetLevel(KWAV_LOG_INFO);
    {
        KWAV::DebugIndent outer;
        {
            KWAV::DebugIndent inner;
            KWAV::Debug_Log(KWAV_LOG_INFO, "s", 1, "A::b", "deep\n");
            // Another thread logging meanwhile has an indent of its own.
            KWAV_OS_THREAD t;
            ASSERT_EQ(KWAV_OS_Thread_Create("other", [](void *) -> unsigned int {
                KWAV::Debug_Log(KWAV_LOG_INFO, "s", 1, "A::c", "other\n");
                return 0;
            }, nullptr, 0, nullptr, 0, &t), KWAV_OK);
            // The expected text has "other" before "half", so the close must not return until the
            // thread has logged.
            ASSERT_EQ(KWAV_OS_Thread_Close(t), KWAV_OK);
        }
        KWAV::Debug_Log(KWAV_LOG_INFO, "s", 1, "A::b", "half\n");
    }
    KWAV::Debug_Log(KWAV_LOG_INFO, "s", 1, "A::b", "flat\n");
    EXPECT_EQ(KWAV::Debug_GetIndent(), 0u);
    KWAV::Debug_AddIndent(-4); // unbalanced: stays at 0
    EXPECT_EQ(KWAV::Debug_GetIndent(), 0u);
    // An indent of 100 comes out as 63 spaces.
    KWAV::Debug_SetIndent(100);
    KWAV::Debug_Log(KWAV_LOG_INFO, "s", 1, "A::b", "wide\n");
    // The indent belongs to the thread, and later tests may run on this same one, so it is put
    // back by hand.
    KWAV::Debug_SetIndent(0);
    EXPECT_EQ(text(), "KWAV: A::b                           :         deep\n"
                      "KWAV: A::c                           : other\n"
                      "KWAV: A::b                           :     half\n"
                      "KWAV: A::b                           : flat\n"
                      "KWAV: A::b                           : " + std::string(63, ' ') + "wide\n");
}

TEST_F(DebugLog, MessagesAndLinesAreTruncated)
{
    KWAV_Debug_SetLevel(KWAV_LOG_INFO);
    std::string longText(300, 'a');
    KWAV::Debug_Log(KWAV_LOG_INFO, "s", 1, "A::b", "%s\n", longText.c_str());
    const std::string prefix = "KWAV: A::b                           : ";
    // A line holds at most 255 characters. The prefix takes 39, which leaves 216 of the 300
    // letters, and the newline is cut off as well.
    EXPECT_EQ(text(), prefix + std::string(255 - prefix.size(), 'a'));

    // With the source position first, the part after the 60 columns is cut.
    clear();
    KWAV_Debug_SetLevel(KWAV_LOG_INFO | KWAV_LOG_SHOW_LINE);
    std::string longFile(250, 'f');
    KWAV::Debug_Log(KWAV_LOG_INFO, longFile.c_str(), 1, "A::b", "x\n");
    // 250 letters and "(1)" make 253, so only ": " still fits and the function name is lost.
    EXPECT_EQ(text(), (longFile + "(1): A::b").substr(0, 255));
}

TEST_F(DebugLog, NullNamesAreWrittenAsNull)
{
    KWAV_Debug_SetLevel(KWAV_LOG_INFO | KWAV_LOG_SHOW_LINE);
    KWAV::Debug_Log(KWAV_LOG_INFO, nullptr, 3, nullptr, "m\n");
    EXPECT_EQ(text(), "(null)(3)" + std::string(51, ' ') + ": (null)                         : m\n");
}

// ---- Folding -------------------------------------------------------------

std::string plain(const char *function, const char *message)
{
    // The same 256-byte limit as the log's own lines, so a long message would be cut at the same
    // place.
    char line[256];
    std::snprintf(line, sizeof(line), "KWAV: %-30s : %s", function, message);
    return line;
}

TEST_F(DebugLog, SevenIdenticalMessagesWriteSixLinesThenTheSummary)
{
    KWAV_Debug_SetLevel(KWAV_LOG_INFO | KWAV_LOG_FOLD_REPEATS);
    // The first entry and five repeats are written, and the seventh is only counted. The summary
    // waits for a different message and then counts repeats, not entries: 7 - 1 = 6.
    for (int i = 0; i < 7; ++i)
        KWAV::Debug_Log(KWAV_LOG_INFO, "s", 1, "A::b", "same\n");
    std::string expect;
    for (int i = 0; i < 6; ++i)
        expect += plain("A::b", "same\n");
    EXPECT_EQ(text(), expect);
    KWAV::Debug_Log(KWAV_LOG_INFO, "s", 1, "A::b", "other\n");
    expect += "KWAV: Last message repeated 6 times\n" + plain("A::b", "other\n");
    EXPECT_EQ(text(), expect);
}

TEST_F(DebugLog, AfterAHundredRepeatsTheSummaryAndMessageComeAgain)
{
    KWAV_Debug_SetLevel(KWAV_LOG_INFO | KWAV_LOG_FOLD_REPEATS);
    std::string expect;
    for (int i = 0; i < 6; ++i)
        expect += plain("A::b", "same\n");
    // One original and 100 repeats. Six lines were written, and the other 95 leave no trace until
    // the next repeat brings the summary out.
    for (int i = 0; i < 101; ++i)
        KWAV::Debug_Log(KWAV_LOG_INFO, "s", 1, "A::b", "same\n");
    EXPECT_EQ(text(), expect);
    KWAV::Debug_Log(KWAV_LOG_INFO, "s", 1, "A::b", "same\n"); // the 101st repeat
    expect += "KWAV: Last message repeated 100 times\n" + plain("A::b", "same\n");
    EXPECT_EQ(text(), expect);
}

TEST_F(DebugLog, FoldingComparesTheFormattedMessageOnly)
{
    KWAV_Debug_SetLevel(KWAV_LOG_INFO | KWAV_LOG_FOLD_REPEATS);
    // Seven different functions and source names with the same text still fold as repeats. The
    // last call uses the same format string but gives "n=6", which ends the run.
    const char *functions[] = {"A::a", "B::b", "C::c", "D::d", "E::e", "F::f", "G::g"};
    for (const char *f : functions)
        KWAV::Debug_Log(KWAV_LOG_INFO, f, 1, f, "n=%d\n", 5);
    KWAV::Debug_Log(KWAV_LOG_INFO, "s", 1, "A::a", "n=%d\n", 6);
    std::string expect;
    for (int i = 0; i < 6; ++i)
        expect += plain(functions[i], "n=5\n");
    expect += "KWAV: Last message repeated 6 times\n" + plain("A::a", "n=6\n");
    EXPECT_EQ(text(), expect);
}

TEST_F(DebugLog, FoldedEntriesDoNotMoveThePreviousTime)
{
    KWAV_Debug_SetLevel(KWAV_LOG_INFO | KWAV_LOG_FOLD_REPEATS | KWAV_LOG_SHOW_TIME);
    for (int i = 0; i < 7; ++i)
    {
        mNow = 1000 + 100 * i; // the 7th, at 1600, is folded away
        KWAV::Debug_Log(KWAV_LOG_INFO, "s", 1, "A::b", "same\n");
    }
    clear();
    mNow = 2000;
    KWAV::Debug_Log(KWAV_LOG_INFO, "s", 1, "A::b", "next\n");
    // The delta runs from the last line written, the sixth at 1500, so it is 500. Counting from
    // the folded one at 1600 would give 400.
    EXPECT_EQ(text(), "KWAV: Last message repeated 6 times\n"
                      "KWAV: [    2000 ms delta =  500] A::b                           : next\n");
}

TEST_F(DebugLog, WithoutTheFoldBitEveryRepeatIsWritten)
{
    KWAV_Debug_SetLevel(KWAV_LOG_INFO);
    for (int i = 0; i < 7; ++i)
        KWAV::Debug_Log(KWAV_LOG_INFO, "s", 1, "A::b", "same\n");
    KWAV::Debug_Log(KWAV_LOG_INFO, "s", 1, "A::b", "other\n");
    std::string expect;
    for (int i = 0; i < 7; ++i)
        expect += plain("A::b", "same\n");
    // No summary comes before "other" either, although six repeats went by.
    EXPECT_EQ(text(), expect + plain("A::b", "other\n"));
}

// ---- Exported controls --------------------------------------------------------

TEST_F(DebugLog, LevelAndModeRoundTrip)
{
    unsigned int v = 0;
    EXPECT_EQ(KWAV_Debug_SetLevel(0x1234 | kLayoutBits), KWAV_OK);
    EXPECT_EQ(KWAV_Debug_GetLevel(&v), KWAV_OK);
    EXPECT_EQ(v, 0x1234 | kLayoutBits);
    // An unknown mode is stored and read back as given; it is only treated as debugger output when
    // a line is written.
    EXPECT_EQ(KWAV_Debug_SetMode(7, 0), KWAV_OK);
    EXPECT_EQ(KWAV_Debug_GetMode(&v), KWAV_OK);
    EXPECT_EQ(v, 7u);
    EXPECT_EQ(KWAV_Debug_GetLevel(nullptr), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KWAV_Debug_GetMode(nullptr), KWAV_ERR_BAD_ARGUMENT);

    // An unknown mode is the debugger output.
    KWAV_Debug_SetLevel(KWAV_LOG_INFO);
    KWAV::Debug_Log(KWAV_LOG_INFO, "s", 1, "A::b", "m\n");
    EXPECT_EQ(text(), plain("A::b", "m\n"));
}

// A plain TEST, because the DebugLog fixture calls KWAV_Debug_GetLevel in its SetUp and would
// fetch the global block too early.
TEST(DebugLogProcess, SetModeBeforeTheGlobalBlockIsKnownAnswersMissingObject)
{
    // A fresh process, in which nothing has fetched the global block yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style runs the test binary anew for the child, so blocks fetched by earlier
    // tests don't exist there. The result of SetMode travels out as the exit status, and _Exit
    // leaves without running static destructors.
    EXPECT_EXIT(std::_Exit(KWAV_Debug_SetMode(KWAV_LOG_MODE_FILE, 0)), ::testing::ExitedWithCode(79), "");
    EXPECT_EXIT(
        {
            unsigned int level;
            KWAV_Debug_GetLevel(&level); // fetches it
            std::_Exit(KWAV_Debug_SetMode(KWAV_LOG_MODE_FILE, 0));
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
