#include "platform/FileReplacement.h"

#include "platform/Exception.h"
#include "platform/Wording.h"

#include <QFile>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The file's folder (with its "/") and name, as bytes: a file name need not be UTF-8.
void SplitPath(const QByteArray& path, QByteArray* folder, QByteArray* name)
{
    const qsizetype slash = path.lastIndexOf('/');
    *folder = slash < 0 ? QByteArray() : path.left(slash + 1);
    *name = slash < 0 ? path : path.mid(slash + 1);
}

QByteArray TemporaryName(const QByteArray& folder, const QByteArray& name, int attempt)
{
    // Cut so that the added 16 bytes still fit the file system's 255 for a name.
    QByteArray temporary = folder + '.' + name.left(200) + ".tabulix";
    if (attempt > 0) {
        temporary += '-' + QByteArray::number(attempt);
    }
    return temporary + ".part";
}

// A temporary that is a regular file and that no writer holds locked was left by a process that
// ended before it could finish: it goes. Answers whether the name is free now.
bool RemoveIfLeftOver(const QByteArray& temporary)
{
    const int fd = ::open(temporary.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return errno == ENOENT;
    }
    bool removed = false;
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(temporary.constData(), &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino) {
        removed = ::unlink(temporary.constData()) == 0 || errno == ENOENT;
    }
    ::close(fd);
    return removed;
}

} // namespace

FileReplacement::FileReplacement(const QString& path) : FPath(path)
{
    QByteArray target = QFile::encodeName(path);
    struct stat existing {};
    const bool exists = ::stat(target.constData(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        // A device or a pipe (/dev/stdout as a log) cannot be replaced, only written to.
        FInPlace = true;
        FTemporary = path;
        FFd = ::open(target.constData(), O_WRONLY | O_CLOEXEC);
        if (FFd < 0) {
            Fail(errno);
        }
        return;
    }
    // A symbolic link keeps pointing where it did: its target gets the new content.
    char resolved[PATH_MAX];
    struct stat link {};
    if (::lstat(target.constData(), &link) == 0 && S_ISLNK(link.st_mode) &&
        ::realpath(target.constData(), resolved) != nullptr) {
        target = QByteArray(resolved);
    }
    QByteArray folder;
    QByteArray name;
    SplitPath(target, &folder, &name);
    for (int attempt = 0; attempt < 100 && FFd < 0; ++attempt) {
        const QByteArray temporary = TemporaryName(folder, name, attempt);
        for (int tries = 0; tries < 3 && FFd < 0; ++tries) {
            const int fd =
                ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                    FFd = fd;
                    FTemporary = QFile::decodeName(temporary);
                } else {
                    ::close(fd); // a sweeper of another process has it; take the next name
                }
                break;
            }
            if (errno != EEXIST) {
                Fail(errno);
            }
            if (!RemoveIfLeftOver(temporary)) {
                break; // another writer's, in use
            }
        }
    }
    if (FFd < 0) {
        Fail(EEXIST);
    }
    FPath = QFile::decodeName(target);
    if (exists) {
        // The new content keeps the old file's permissions, as an edit in place would.
        (void)::fchmod(FFd, existing.st_mode & 07777);
    }
}

FileReplacement::~FileReplacement()
{
    if (FFd >= 0) {
        ::close(FFd);
    }
    if (!FCommitted && !FInPlace && !FTemporary.isEmpty()) {
        ::unlink(QFile::encodeName(FTemporary).constData());
    }
}

void FileReplacement::Fail(int error)
{
    throw Exception(wording::cannotWriteFile(FPath, qt_error_string(error)));
}

void FileReplacement::Write(const QByteArray& bytes)
{
    if (FFd < 0) {
        Fail(EBADF);
    }
    const char* data = bytes.constData();
    size_t left = static_cast<size_t>(bytes.size());
    while (left > 0) {
        const ssize_t n = ::write(FFd, data, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail(errno);
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
}

void FileReplacement::Commit()
{
    if (FFd < 0) {
        Fail(EBADF);
    }
    // The data must be on the disk before the name moves to it, or a crash right after the
    // rename could leave an empty file where the old one was.
    if (::fsync(FFd) != 0 && !(FInPlace && (errno == EINVAL || errno == EROFS))) {
        Fail(errno);
    }
    if (!FInPlace && ::rename(QFile::encodeName(FTemporary).constData(),
                              QFile::encodeName(FPath).constData()) != 0) {
        Fail(errno);
    }
    FCommitted = true;
    // Closed only now: until the rename the lock tells a sweeping writer that the temporary is
    // in use. The data is on the disk already, so the close has nothing left to fail on.
    const int fd = FFd;
    FFd = -1;
    if (::close(fd) != 0 && FInPlace) {
        Fail(errno);
    }
}

} // namespace platform
