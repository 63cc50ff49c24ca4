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
    for (qsizetype end = path.indexOf('/', 1); end >= 0; end = path.indexOf('/', end + 1)) {
        ::mkdir(path.left(end).constData(), 0777);
    }
    ::mkdir(path.constData(), 0777);
    return IsFolder(folder);
}

bool CanCreateFileIn(const QString& folder)
{
    if (folder.isEmpty()) {
        return false;
    }
    QByteArray probe = QFile::encodeName(IncludeTrailingPathDelimiter(folder) +
                                         QStringLiteral(".write-probe-XXXXXX"));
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
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // A file system without the no-replace rename: a new link fails when the name is taken.
    return ::link(a.constData(), b.constData()) == 0 && ::unlink(a.constData()) == 0;
}

} // namespace platform
