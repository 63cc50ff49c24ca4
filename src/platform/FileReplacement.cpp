#include "platform/FileReplacement.h"

#include "base/PartFile.h"
#include "platform/Exception.h"
#include "platform/Wording.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

FileReplacement::FileReplacement(const QString& path) : FPath(path)
{
    const QByteArray target = QFile::encodeName(path);
    struct stat named {};
    const bool exists = ::lstat(target.constData(), &named) == 0;
    if (exists && WrittenInPlace(target, named)) {
        // A device (/dev/null, /dev/stdout on a terminal) cannot be replaced, only written to.
        // Opened without waiting, and checked again once open, since the name may have changed.
        FInPlace = true;
        FTemporary = path;
        // A device named as such is opened as such: never through a link put there since.
        const int nofollow = S_ISLNK(named.st_mode) ? 0 : O_NOFOLLOW;
        FFd = ::open(target.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | nofollow);
        if (FFd < 0) {
            Fail(errno);
        }
        struct stat opened {};
        if (::fstat(FFd, &opened) != 0 || !S_ISCHR(opened.st_mode)) {
            Fail(wording::notARegularFile());
        }
        // The device is written as any file is: every byte, waiting where it must.
        const int flags = ::fcntl(FFd, F_GETFL);
        if (flags < 0 || ::fcntl(FFd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            Fail(errno);
        }
        return;
    }
    if (exists && !S_ISREG(named.st_mode) && !S_ISLNK(named.st_mode)) {
        // A named pipe would wait for a reader for ever, and a socket or a folder cannot take
        // a file's content.
        Fail(wording::notARegularFile());
    }
    // A symbolic link is replaced itself, and where it points is never written: a link planted
    // in a shared folder would otherwise have the program replace any file its user may write.
    std::string temporary;
    FFd = base::createPartFile(target.toStdString(), &temporary);
    if (FFd < 0) {
        Fail(errno);
    }
    FTemporary = QFile::decodeName(QByteArray::fromStdString(temporary));
    if (exists && S_ISREG(named.st_mode)) {
        // The new content keeps the old file's permissions, as an edit in place would.
        (void)::fchmod(FFd, named.st_mode & 07777);
    }
}

bool FileReplacement::WrittenInPlace(const QByteArray& target, const struct stat& named)
{
    if (S_ISCHR(named.st_mode)) {
        return true;
    }
    // Through a link only when it is this user's or the system's own (/dev/stdout): a device
    // reached through another user's link is not what the user named.
    struct stat reached {};
    return S_ISLNK(named.st_mode) && (named.st_uid == ::geteuid() || named.st_uid == 0) &&
           ::stat(target.constData(), &reached) == 0 && S_ISCHR(reached.st_mode);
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
    Fail(qt_error_string(error));
}

void FileReplacement::Fail(const QString& reason)
{
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
    throw Exception(wording::cannotWriteFile(FPath, reason));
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
