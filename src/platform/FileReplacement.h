#pragma once

#include <QByteArray>
#include <QString>
#include <sys/stat.h>

// Gives a file new content without ever leaving it half written: the bytes go to a temporary
// file beside it, and only when every one of them was written, flushed and closed does the
// temporary take the file's name. A full disk, a write error or a process killed part-way
// leaves the old file as it was.
//
// The temporary is named ".NAME.tabulix.part" (".NAME.tabulix-N.part" while another writer holds
// that one) and is locked (flock) while it is written. One that nobody holds is what a killed
// run left behind: the next writer of the same file removes it. The engine's saved texts
// (sheets::Workbook) get their temporary from the same base::createPartFile, so either sweeps
// the other's leftovers.
namespace platform {

class FileReplacement {
public:
    // Removes unheld temporaries of `path` and opens a new one. A `path` that is a device
    // (/dev/null), or this user's or the system's link to one (/dev/stdout), is written in place,
    // since it cannot be replaced; any other link is replaced itself, and where it points is
    // left alone. A named pipe, a socket or a folder is refused ("it is not a regular file").
    // Throws Exception naming `path` when nothing can be opened.
    explicit FileReplacement(const QString& path);
    // Without Commit the temporary is removed and the file stays as it was.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Appends bytes, all of them or an Exception naming the file (ENOSPC included).
    void Write(const QByteArray& bytes);
    // Flushes to the disk, closes and puts the temporary in the file's place. Throws Exception
    // naming the file on any failure, and then the old file is still there.
    void Commit();

    const QString& Path() const { return FPath; }
    // Where the bytes go until Commit; the file itself when written in place.
    const QString& TemporaryPath() const { return FTemporary; }

private:
    static bool WrittenInPlace(const QByteArray& target, const struct stat& named);
    [[noreturn]] void Fail(int error);
    [[noreturn]] void Fail(const QString& reason);

    QString FPath;
    QString FTemporary;
    int FFd = -1;
    bool FInPlace = false;
    bool FCommitted = false;
};

} // namespace platform
