#include "platform/FileReplacement.h"

#include "base/PartFile.h"
#include "platform/Exception.h"
#include "platform/Wording.h"

#include <QFile>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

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
    std::string temporary;
    FFd = base::createPartFile(target.toStdString(), &temporary);
    if (FFd < 0) {
        Fail(errno);
    }
    FTemporary = QFile::decodeName(QByteArray::fromStdString(temporary));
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
