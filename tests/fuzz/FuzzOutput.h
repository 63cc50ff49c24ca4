#pragma once

// The file the fuzz targets write sheets' text to: in memory, emptied for every input.

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace fuzzing {

// A tiny sheet can ask for a huge text (a value in A1 and one in XFD1048576): the output is
// capped by the file-size limit, past which a write fails like a full disk.
inline int outputFile(const char* name)
{
    static const int fd = [name] {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {
            64U << 20, 64U << 20
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        return ::memfd_create(name, 0);
    }();
    ::ftruncate(fd, 0);
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

} // namespace fuzzing
