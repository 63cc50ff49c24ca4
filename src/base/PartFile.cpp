#include "base/PartFile.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace base {

namespace {

// The numbered names tried first: few writers of one file at a time ever need more, and a
// killed one's leftovers under them are swept. Past them, names with a random suffix, which
// nobody can have taken in advance: a folder where others may write can hold links planted
// under every name a writer would try in turn.
constexpr unsigned kNumbered = 10;
constexpr unsigned kAttempts = kNumbered + 64;

// 64 random bits in hexadecimal.
std::string randomSuffix()
{
    std::uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) {
        std::random_device device;
        bits = (std::uint64_t{device()} << 32) ^ device();
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
    return text;
}

// A file name is bytes: the target is cut into folder and name at its last '/' and nowhere else.
std::string partName(const std::string& target, unsigned attempt)
{
    const std::size_t slash = target.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    // Cut so that the added 31 bytes still fit the file system's 255 for a name.
    const std::string name =
        (slash == std::string::npos ? target : target.substr(slash + 1)).substr(0, 200);
    std::string suffix;
    if (attempt >= kNumbered) {
        suffix = "-" + randomSuffix();
    } else if (attempt > 0) {
        suffix = "-" + std::to_string(attempt);
    }
    return folder + "." + name + ".tabulix" + suffix + ".part";
}

// A temporary that is a regular file and that no writer holds locked was left by a process that
// ended before it could finish (killed, or the machine went down): it goes. Answers whether
// the name is free now.
bool removeIfLeftOver(const std::string& temporary)
{
    const int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return errno == ENOENT;
    }
    bool removed = false;
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(temporary.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino) {
        removed = ::unlink(temporary.c_str()) == 0 || errno == ENOENT;
    }
    ::close(fd);
    return removed;
}

} // namespace

int createPartFile(const std::string& target, std::string* temporary)
{
    for (unsigned attempt = 0; attempt < kAttempts; ++attempt) {
        *temporary = partName(target, attempt);
        for (int tries = 0; tries < 3; ++tries) {
            const int fd =
                ::open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                // Between the creation and the lock another writer's sweep may take the new
                // file for a leftover and remove it: a file locked but no longer named so is
                // not ours to write, and the name is tried again.
                struct stat held {};
                struct stat named {};
                if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
                    ::lstat(temporary->c_str(), &named) == 0 && named.st_dev == held.st_dev &&
                    named.st_ino == held.st_ino) {
                    return fd;
                }
                ::close(fd);
                continue;
            }
            if (errno != EEXIST) {
                return -1;
            }
            if (!removeIfLeftOver(*temporary)) {
                break; // another writer's, in use
            }
        }
    }
    errno = EEXIST;
    return -1;
}

} // namespace base
