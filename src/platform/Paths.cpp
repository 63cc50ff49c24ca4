/*
 * Splits, extends and trims path texts around "/", and creates folders, probes for write access,
 * removes and renames files on the names' encoded bytes. ForceDirectoriesBelow walks from a base
 * one descriptor at a time and checks each link's owner before following it. The URL helpers tell
 * web addresses and other schemes from plain paths.
 */
#include "platform/Paths.h"

#include "platform/FileNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

QString ExtractFilePath(const QString& path)
{
    // lastIndexOf gives -1 when there is no delimiter, so "a.txt" yields empty and "/x/a.txt"
    // yields "/x/".
    return path.left(path.lastIndexOf(PathDelimiter) + 1);
}

QString ExtractFileName(const QString& path)
{
    return path.mid(path.lastIndexOf(PathDelimiter) + 1);
}

QString ChangeFileExt(const QString& path, const QString& ext)
{
    const qsizetype nameStart = path.lastIndexOf(PathDelimiter) + 1;
    const qsizetype dot = path.lastIndexOf(u'.');
    // The dot must come after the name's first character: "/x/.profile" and "/a.b/c" get ext
    // appended, while "/x/a.tar.gz" with ".zip" gives "/x/a.tar.zip".
    if (dot > nameStart) {
        return path.left(dot) + ext;
    }
    return path + ext;
}

QString IncludeTrailingPathDelimiter(const QString& path)
{
    if (path.isEmpty() || path.endsWith(PathDelimiter)) {
        return path;
    }
    return path + PathDelimiter;
}

QString ExcludeTrailingPathDelimiter(const QString& path)
{
    QString result = path;
    // The size check keeps the root: "//" becomes "/", and "a//" becomes "a".
    while (result.size() > 1 && result.endsWith(PathDelimiter)) {
        result.chop(1);
    }
    return result;
}

bool ForceDirectories(const QString& folder)
{
    if (folder.isEmpty()) {
        return false;
    }
    if (IsFolder(folder)) {
        return true;
    }
    // Made on the name's own bytes, parent by parent, so that a folder whose name is not
    // UTF-8 is made under that name.
    const QByteArray path = EncodeFileName(folder);
    // Starting at index 1 skips the root's slash. Each mkdir may fail because the folder is
    // already there, so only the final IsFolder decides. For "/a/b" it tries "/a", then "/a/b".
    for (qsizetype end = path.indexOf('/', 1); end >= 0; end = path.indexOf('/', end + 1)) {
        ::mkdir(path.left(end).constData(), 0777);
    }
    ::mkdir(path.constData(), 0777);
    return IsFolder(folder);
}

namespace {

// A link that this user or the system made is one the user chose to follow.
bool TrustedLinkOwner(uid_t owner)
{
    return owner == ::geteuid() || owner == 0;
}

} // namespace

bool ForceDirectoriesBelow(const QString& base, const QString& folder, QString* foreignLink)
{
    // foreignLink must not be null; it is cleared, so a false return that leaves it empty means no
    // link was the cause.
    foreignLink->clear();
    const QString top = ExcludeTrailingPathDelimiter(base);
    const QString below = ExcludeTrailingPathDelimiter(folder);
    QString rest;
    if (below == top) {
        rest.clear();
    } else if (!top.isEmpty() && below.startsWith(IncludeTrailingPathDelimiter(top))) {
        rest = below.mid(IncludeTrailingPathDelimiter(top).size());
    } else {
        // A folder that is not below base gets no link checks.
        return ForceDirectories(folder);
    }
    const QByteArray topName = EncodeFileName(top);
    struct stat st {};
    if (::lstat(topName.constData(), &st) == 0 && S_ISLNK(st.st_mode) &&
        !TrustedLinkOwner(st.st_uid)) {
        *foreignLink = top;
        return false;
    }
    if (!ForceDirectories(top)) {
        return false;
    }
    int fd = ::open(topName.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    QString reached = top;
    for (const QString& part : rest.split(PathDelimiter, Qt::SkipEmptyParts)) {
        const QByteArray name = EncodeFileName(part);
        reached += PathDelimiter + part;
        // EEXIST is accepted because the part may already be a folder or a link, which the fstatat
        // below tells apart.
        if (::mkdirat(fd, name.constData(), 0777) != 0 && errno != EEXIST) {
            ::close(fd);
            return false;
        }
        int flags = O_PATH | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;
        if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
            if (!TrustedLinkOwner(st.st_uid)) {
                ::close(fd);
                *foreignLink = reached;
                return false;
            }
            // Only a trusted link is followed; every other part is opened with O_NOFOLLOW. For
            // base "/t" and folder "/t/x/y", x is opened from /t's descriptor, then y from x's.
            flags &= ~O_NOFOLLOW;
        }
        const int next = ::openat(fd, name.constData(), flags);
        if (next < 0) {
            // A link put there since it was looked at is not followed (O_NOFOLLOW with
            // O_DIRECTORY fails on it); it is named like one found at first sight.
            if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode)) {
                *foreignLink = reached;
            }
            ::close(fd);
            return false;
        }
        ::close(fd);
        // Each opened folder replaces the one above it, so one descriptor is held at a time and
        // every return closes it.
        fd = next;
    }
    ::close(fd);
    return true;
}

bool CanCreateFileIn(const QString& folder)
{
    if (folder.isEmpty()) {
        return false;
    }
    QByteArray probe = QFile::encodeName(IncludeTrailingPathDelimiter(folder) +
                                         QStringLiteral(".write-probe-XXXXXX"));
    // mkstemp puts a unique suffix in place of XXXXXX and creates the file exclusively, so no
    // existing file is touched.
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    ::unlink(probe.constData());
    return true;
}

bool IsWebAddress(const QString& text)
{
    static const QRegularExpression web(QStringLiteral("^https?://"),
                                        QRegularExpression::CaseInsensitiveOption);
    return web.match(text).hasMatch();
}

QString UrlScheme(const QString& text)
{
    // Two letters at least, so that a drive letter ("C://") is not taken for a scheme.
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]+)://"));
    const QRegularExpressionMatch match = scheme.match(text);
    if (!match.hasMatch() || IsWebAddress(text)) {
        return {};
    }
    const QString name = match.captured(1);
    return name.compare(QLatin1String("file"), Qt::CaseInsensitive) == 0 ? QString() : name;
}

bool IsFolder(const QString& path)
{
    struct stat st {};
    // An empty path is refused before stat; stat follows links, so a link to a folder counts.
    return !path.isEmpty() && ::stat(EncodeFileName(path).constData(), &st) == 0 &&
           S_ISDIR(st.st_mode);
}

bool RemoveFile(const QString& path)
{
    return ::unlink(EncodeFileName(path).constData()) == 0;
}

bool RenameWithoutReplacing(const QString& from, const QString& to)
{
    const QByteArray a = EncodeFileName(from);
    const QByteArray b = EncodeFileName(to);
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // EINVAL or ENOSYS means the no-replace flag is unsupported; any other error, EEXIST for a
    // taken name included, is a failure.
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // A file system without the no-replace rename: a new link fails when the name is taken.
    return ::link(a.constData(), b.constData()) == 0 && ::unlink(a.constData()) == 0;
}

} // namespace platform
