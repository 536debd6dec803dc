// A disk file of the test's own, open for reading and writing and gone once
// closed, made in the working folder: unit.sh gives each run a folder of its own.
//
// Not tmpfile(): on Windows it is msvcrt's, and Wine's names the file in the
// prefix's one Temp folder after the low 16 bits of the millisecond clock
// (GetTempFileName), makes it to claim the name, deletes it, and then opens the
// name again without exclusive creation. Two processes that come to it in the
// same millisecond, as unit.sh's cases side by side do, can get the same name:
// one then writes into the other's file, or finds it about to be deleted and
// gets no file at all.
#pragma once

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <cstdio>
#else
#include <cstdlib>

#include <unistd.h>
#endif

// The file's descriptor, or -1 where it could not be made.
inline int temporary_file()
{
#ifdef _WIN32
    // No two live processes of a Wine prefix (or of Windows) share an id, and
    // exclusive creation makes any clash fail rather than share; the system
    // removes the file when it is closed, even when the test dies.
    static unsigned made = 0;
    char name[48];
    std::snprintf(name, sizeof name, "temporary-%d-%u.tmp", _getpid(), made++);
    return _open(name, _O_RDWR | _O_BINARY | _O_CREAT | _O_EXCL | _O_TEMPORARY, _S_IREAD | _S_IWRITE);
#else
    // mkstemp creates exclusively under a name of its own; unlinked at once,
    // the file lives as long as its descriptor.
    char name[] = "temporary-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0)
        unlink(name);
    return fd;
#endif
}
