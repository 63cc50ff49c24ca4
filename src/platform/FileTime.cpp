/*
 * Reads a file's times with statx on the name's encoded bytes as UTC QDateTime values, and packs a
 * time into the 32-bit DOS date-time form.
 */
#include "platform/FileTime.h"

#include "platform/FileNames.h"

#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

namespace {

QDateTime FromTimestamp(int64_t seconds, uint32_t nanoseconds)
{
    // Nanoseconds are cut to whole milliseconds: 5 s and 999,999,999 ns give 5,999 ms.
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + nanoseconds / 1000000, Qt::UTC);
}

} // namespace

std::optional<QDateTime> FileTime(const QString& path, bool creation)
{
    if (path.isEmpty()) {
        return std::nullopt;
    }
    const QByteArray name = EncodeFileName(path);
    struct statx info {};
    const unsigned mask = STATX_BTIME | STATX_CTIME | STATX_MTIME;
    // A missing or unreadable file gives an empty result; stx_mask then tells which of the
    // requested times the file system filled in.
    if (statx(AT_FDCWD, name.constData(), 0, mask, &info) != 0) {
        return std::nullopt;
    }
    if (!creation) {
        return FromTimestamp(info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec);
    }
    // Not every file system keeps a birth time; the last status change is the nearest stand-in.
    if ((info.stx_mask & STATX_BTIME) != 0) {
        return FromTimestamp(info.stx_btime.tv_sec, info.stx_btime.tv_nsec);
    }
    return FromTimestamp(info.stx_ctime.tv_sec, info.stx_ctime.tv_nsec);
}

std::optional<QDateTime> BirthTime(const QString& path)
{
    if (path.isEmpty()) {
        return std::nullopt;
    }
    const QByteArray name = EncodeFileName(path);
    struct statx info {};
    // Also empty when statx succeeds but leaves STATX_BTIME out of stx_mask.
    if (statx(AT_FDCWD, name.constData(), 0, STATX_BTIME, &info) != 0 ||
        (info.stx_mask & STATX_BTIME) == 0) {
        return std::nullopt;
    }
    return FromTimestamp(info.stx_btime.tv_sec, info.stx_btime.tv_nsec);
}

int32_t PackDosDateTime(const QDateTime& time)
{
    if (!time.isValid()) {
        return -1;
    }
    const QDate date = time.date();
    const QTime clock = time.time();
    // The DOS year field holds 0 to 127 counted from 1980, so only 1980 to 2107 fit; -1 marks
    // anything else.
    if (date.year() < 1980 || date.year() > 2107) {
        return -1;
    }
    const auto dosDate =
        static_cast<uint32_t>(((date.year() - 1980) << 9) | (date.month() << 5) | date.day());
    const auto dosTime =
        static_cast<uint32_t>((clock.hour() << 11) | (clock.minute() << 5) | (clock.second() / 2));
    return static_cast<int32_t>((dosDate << 16) | dosTime);
}

} // namespace platform
