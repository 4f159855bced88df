/* The source tag of log lines and allocations: the source's bare name (no
 * folder, no extension) and a line, as the log shows it ("kwav_file(569)")
 * and as the host's allocation callback receives it.
 *
 * One rule everywhere: a call takes KWAV_HERE (this file's bare name and
 * __LINE__), or a file's KWAV_SOURCE / SOURCE name with __LINE__. A typed-in
 * number in a tag is only ever one of the system's own fixed lines, kept
 * because hosts and log readers know them; nothing else types a number.
 *
 * The build maps the source root away (-ffile-prefix-map), so __FILE__ is a
 * relative path and no build path ends up in a library; the bare name is cut
 * out of it at compile time. */
#ifndef KWAV_SOURCE_H
#define KWAV_SOURCE_H

#include <cstddef>

namespace KWAV
{

/* The bare name of a path: what follows the last '/', up to the last '.'. */
template <size_t N> struct SourceName
{
    char text[N] = {};
    constexpr explicit SourceName(const char (&path)[N])
    {
        size_t start = 0;
        for (size_t i = 0; i + 1 < N; i++)
            if (path[i] == '/')
                start = i + 1;
        size_t end = N - 1;
        for (size_t i = N - 1; i > start; i--)
            if (path[i] == '.')
            {
                end = i;
                break;
            }
        for (size_t i = start; i < end; i++)
            text[i - start] = path[i];
    }
};

} // namespace KWAV

/* This file's bare name, a constant string. */
#define KWAV_FILE_SOURCE                                                                            \
    ([]() -> const char * {                                                                         \
        static constexpr ::KWAV::SourceName<sizeof(__FILE__)> kwavSourceName(__FILE__);            \
        return kwavSourceName.text;                                                                 \
    }())
/* Source and line arguments of a log or allocation call made here. */
#define KWAV_HERE KWAV_FILE_SOURCE, __LINE__

#endif
