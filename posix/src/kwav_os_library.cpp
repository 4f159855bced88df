// Loading a library only when nobody but this user (or root) can have put
// code into it: the path is resolved, the file and every folder above it are
// checked, and the file that was checked is the one mapped (through its open
// descriptor, so a rename between check and load changes nothing).
#define KWAV_SOURCE "kwav_os_library"

#include "kwav_os.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kwav_debug.h"

namespace
{

bool ownedByUsOrRoot(const struct stat &st)
{
    return st.st_uid == geteuid() || st.st_uid == 0;
}

// A folder others can write is safe only when sticky: then they cannot
// rename or remove what this user or root owns in it (the entries below are
// checked for their owner in turn).
bool folderIsSafe(const struct stat &st)
{
    if (!S_ISDIR(st.st_mode) || !ownedByUsOrRoot(st))
        return false;
    return !(st.st_mode & (S_IWGRP | S_IWOTH)) || (st.st_mode & S_ISVTX);
}

bool fileIsSafe(const struct stat &st)
{
    return S_ISREG(st.st_mode) && ownedByUsOrRoot(st) && !(st.st_mode & (S_IWGRP | S_IWOTH));
}

// Every folder from the resolved file's own up to "/"; the first that
// others could change, or null when none.
const char *unsafeFolder(const char *resolved, char *folder, size_t size)
{
    size_t length = strlen(resolved);
    if (length >= size)
        return resolved;
    memcpy(folder, resolved, length + 1);
    for (char *slash = strrchr(folder, '/'); slash; slash = strrchr(folder, '/'))
    {
        if (slash == folder)
            slash[1] = 0; // the root folder itself
        else
            *slash = 0;
        struct stat st;
        if (stat(folder, &st) != 0 || !folderIsSafe(st))
            return folder;
        if (slash == folder)
            break;
    }
    return nullptr;
}

// The loader knows a library by the name it was opened under: a library
// opened earlier through a descriptor of the same number (now closed) would
// be handed back for this one. A name already known is passed over by
// taking another descriptor of the same file. Closes every descriptor.
void *openByDescriptor(int fd)
{
    int held[8];
    int count = 0;
    char name[64];
    for (;;)
    {
        snprintf(name, sizeof(name), "/proc/self/fd/%d", fd);
        void *known = count < 8 ? dlopen(name, RTLD_LAZY | RTLD_NOLOAD) : nullptr;
        if (!known)
            break;
        dlclose(known);
        int other = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (other < 0)
            break;
        held[count++] = fd;
        fd = other;
    }
    void *lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    close(fd);
    while (count > 0)
        close(held[--count]);
    return lib;
}

} // namespace

KWAV_RESULT KWAV_OS_Library_LoadTrusted(const char *name, KWAV_OS_LIBRARY *handle)
{
    if (!name || !handle)
        return KWAV_ERR_BAD_ARGUMENT;
    *handle = nullptr;
    char path[PATH_MAX];
    if (KWAV_OS_FixPath(name, path, sizeof(path)) != KWAV_OK)
        return KWAV_ERR_NOT_FOUND;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return KWAV_ERR_NOT_FOUND;
    char resolved[PATH_MAX];
    char folder[PATH_MAX];
    struct stat opened, named;
    const char *refused = nullptr;
    if (fstat(fd, &opened) != 0 || !realpath(path, resolved) || stat(resolved, &named) != 0 ||
        named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
        refused = path; // moved while it was looked at
    else if (!fileIsSafe(opened))
        refused = resolved;
    else
        refused = unsafeFolder(resolved, folder, sizeof(folder));
    if (refused)
    {
        KWAV_LOG(KWAV_LOG_ERROR, "KWAV_OS_Library_LoadTrusted", "not loading \"%s\": others may change \"%s\"\n", path,
                 refused);
        close(fd);
        return KWAV_ERR_UNWANTED_ACCESS;
    }
    void *lib = openByDescriptor(fd);
    if (!lib)
        return KWAV_ERR_UNKNOWN_FORMAT;
    *handle = lib;
    return KWAV_OK;
}
