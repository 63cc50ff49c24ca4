#include "base/PartFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace base {

namespace {

// A file name is bytes: the target is cut into folder and name at its last '/' and nowhere else.
std::string partName(const std::string& target, unsigned attempt)
{
    const std::size_t slash = target.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    // Cut so that the added 16 bytes still fit the file system's 255 for a name.
    const std::string name =
        (slash == std::string::npos ? target : target.substr(slash + 1)).substr(0, 200);
    return folder + "." + name + ".tabulix" + (attempt > 0 ? "-" + std::to_string(attempt) : "") +
           ".part";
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
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        *temporary = partName(target, attempt);
        for (int tries = 0; tries < 3; ++tries) {
            const int fd =
                ::open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                    return fd;
                }
                ::close(fd); // another process's sweep holds it for a moment; next name
                break;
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
