/*
 * Moves text between files and memory, and reads file times. FileDosTime packs a file's creation
 * or last-write time in DOS form, or returns -1 when no time is found. ReadText and WriteText
 * share one byte layout: with charSize 1, one byte is one character; with any other value, each
 * character is a little-endian 16-bit unit. WriteText creates the folder first, then either
 * replaces the whole content through a FileReplacement or appends at the file's end.
 */
#include "core/TpzFileUtils.h"
#include "platform/TextFile.h"

#include "platform/Exception.h"
#include "platform/FileReplacement.h"
#include "platform/FileTime.h"
#include "platform/Paths.h"
#include "platform/Wording.h"

#include <QFile>
#include <QFileInfo>

int32_t TpzFileUtils::FileDosTime(const QString& path, bool creation, bool keepUtc)
{
    const std::optional<QDateTime> time = platform::FileTime(path, creation);
    if (!time) {
        return -1;
    }
    // With keepUtc the time is packed as it comes; otherwise it is turned into local time first.
    return platform::PackDosDateTime(keepUtc ? *time : time->toLocalTime());
}

QString TpzFileUtils::ReadText(const QString& path, int charSize)
{
    const QByteArray bytes = platform::ReadFileBytes(path);
    if (charSize == 1) {
        return QString::fromLatin1(bytes);
    }
    // Halving the size drops an odd last byte: 5 bytes give 2 characters, and byte 4 is never
    // read.
    QString text(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto low = static_cast<unsigned char>(bytes.at(2 * i));
        const auto high = static_cast<unsigned char>(bytes.at(2 * i + 1));
        // The low byte comes first, so bytes 0x41 0x00 give U+0041.
        text[i] = QChar(static_cast<char16_t>(low | (high << 8)));
    }
    return text;
}

void TpzFileUtils::WriteText(const QString& path, const QString& text, int charSize, bool append)
{
    const bool existed = QFileInfo::exists(path);
    const QString folder = platform::ExtractFilePath(path);
    if (!folder.isEmpty()) {
        platform::ForceDirectories(folder);
    }
    QByteArray bytes;
    if (charSize == 1) {
        bytes.reserve(text.size());
        for (const QChar c : text) {
            // Characters above U+00FF keep only their low byte, so reading them back with charSize
            // 1 gives different characters.
            bytes.append(static_cast<char>(c.unicode() & 0xFF));
        }
    } else {
        bytes.reserve(text.size() * 2);
        for (const QChar c : text) {
            bytes.append(static_cast<char>(c.unicode() & 0xFF));
            bytes.append(static_cast<char>(c.unicode() >> 8));
        }
    }
    if (!append) {
        // A new content goes beside the old one first, so a full disk keeps the old file.
        platform::FileReplacement file(path);
        file.Write(bytes);
        file.Commit();
        return;
    }
    QFile file(path);
    // Whether the file existed is taken before the folder is created. A missing file is opened
    // with NewOnly, so the open fails if the file appears in the meantime.
    const QIODevice::OpenMode mode =
        existed ? QIODevice::ReadWrite : QIODevice::ReadWrite | QIODevice::NewOnly;
    if (!file.open(mode)) {
        throw Exception(wording::cannotOpenFile(path, file.errorString()));
    }
    if (!file.seek(file.size()) || file.write(bytes) != bytes.size() || !file.flush()) {
        throw Exception(wording::cannotWriteFile(path, file.errorString()));
    }
    file.close();
    // Closing can report a failure that the flush did not, so the error is checked again after
    // close.
    if (file.error() != QFileDevice::NoError) {
        throw Exception(wording::cannotWriteFile(path, file.errorString()));
    }
}
