// Files the program replaces (logs, the history, projects, the usage store): the old content
// survives a full disk and a writer killed part-way, and what a killed writer left is swept.

#include "platform/FileReplacement.h"
#include "platform/Exception.h"
#include "platform/TextFile.h"

#include "SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace platform;

namespace {

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QStringList Names(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

TEST(FileReplacement, AFullDiskKeepsTheOldFileAndSaysWhy)
{
    SmallDisk disk;
    if (!disk.Mounted()) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    const QString folder = QString::fromStdString(disk.Path());
    const QString path = folder + "/job.log";
    WriteBytes(path, "old line\r\n");
    disk.Fill();
    const QStringList lines(200, QStringLiteral("a result line long enough to need a new block"));
    try {
        WriteTextFile(path, lines);
        FAIL() << "the write succeeded on a full disk";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains(path)) << e.what();
        EXPECT_TRUE(e.Message().contains("No space left on device")) << e.what();
    }
    EXPECT_EQ(ReadBytes(path), "old line\r\n");
    EXPECT_EQ(Names(folder), QStringList({".filler", "job.log"})) << "no temporary left";

    // With room again the same write goes through.
    disk.Free();
    WriteTextFile(path, lines);
    EXPECT_EQ(ReadBytes(path).size(), 200 * (lines.first().size() + 2));
}

TEST(FileReplacement, NothingChangesUntilCommit)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("run.log");
    WriteBytes(path, "old\r\n");
    ::chmod(QFile::encodeName(path).constData(), 0640);
    {
        FileReplacement file(path);
        file.Write("first\r\n");
        // What a process killed here leaves: the old file, and the new lines beside it.
        EXPECT_EQ(ReadBytes(path), "old\r\n");
        EXPECT_EQ(file.TemporaryPath(), dir.filePath(".run.log.tabulix.part"));
        EXPECT_EQ(ReadBytes(file.TemporaryPath()), "first\r\n");
        file.Write("second\r\n");
        file.Commit();
    }
    EXPECT_EQ(ReadBytes(path), "first\r\nsecond\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640U) << "the old file's permissions stay";
    {
        FileReplacement abandoned(path);
        abandoned.Write("never committed");
    }
    EXPECT_EQ(ReadBytes(path), "first\r\nsecond\r\n");
    EXPECT_EQ(Names(dir.path()), QStringList({"run.log"}));
}

TEST(FileReplacement, LeftOversOfAKilledWriterGoButAWriterAtWorkKeepsItsFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("run.log");
    const QString leftOver = dir.filePath(".run.log.tabulix.part");
    const QString secondLeftOver = dir.filePath(".run.log.tabulix-1.part");
    WriteBytes(leftOver, "lines of a killed run\r\n");
    WriteBytes(secondLeftOver, "lines of another killed run\r\n");
    WriteBytes(dir.filePath(".other.log.tabulix.part"), "not ours to sweep");

    FileReplacement first(path);
    EXPECT_EQ(first.TemporaryPath(), leftOver);
    EXPECT_EQ(ReadBytes(leftOver), "") << "the left-over was removed, not appended to";
    first.Write("first writer\r\n");
    // A second writer of the same file while the first is at work takes the next name; the
    // first writer's temporary is held, so it stays.
    FileReplacement second(path);
    EXPECT_EQ(second.TemporaryPath(), secondLeftOver);
    EXPECT_EQ(ReadBytes(leftOver), "first writer\r\n");
    second.Write("second writer\r\n");
    second.Commit();
    first.Commit();
    EXPECT_EQ(ReadBytes(path), "first writer\r\n");
    EXPECT_EQ(Names(dir.path()), QStringList({".other.log.tabulix.part", "run.log"}));
}

TEST(FileReplacement, DevicesAndLinksAreWrittenThrough)
{
    // A log sent to /dev/null must not replace the device with a file.
    {
        FileReplacement file(QStringLiteral("/dev/null"));
        file.Write("discarded");
        file.Commit();
    }
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    QTemporaryDir dir;
    const QString real = dir.filePath("real.log");
    WriteBytes(real, "old");
    ASSERT_TRUE(QFile::link(real, dir.filePath("link.log")));
    WriteTextFile(dir.filePath("link.log"), {"new"});
    EXPECT_TRUE(QFileInfo(dir.filePath("link.log")).isSymLink());
    EXPECT_EQ(ReadBytes(real), "new\r\n");
}
