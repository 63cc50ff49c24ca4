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
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

TEST(FileReplacement, DevicesAreWrittenInPlace)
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
    // Nor this user's own link to it.
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::link("/dev/null", dir.filePath("null.log")));
    WriteTextFile(dir.filePath("null.log"), {"discarded"});
    EXPECT_TRUE(QFileInfo(dir.filePath("null.log")).isSymLink());
}

// A link planted where a file is written (run.log -> /victim/data.txt in a shared folder) must
// not have its target replaced: the link itself becomes the new file.
TEST(FileReplacement, ALinkIsReplacedItselfAndItsTargetIsLeftAlone)
{
    QTemporaryDir dir;
    const QString real = dir.filePath("real.txt");
    WriteBytes(real, "old");
    const QString link = dir.filePath("link.log");
    for (const QString& to : {real, dir.filePath("missing.txt"), dir.filePath("link.log")}) {
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(to, link));
        WriteTextFile(link, {"new"});
        EXPECT_FALSE(QFileInfo(link).isSymLink()) << to.toStdString();
        EXPECT_EQ(ReadBytes(link), "new\r\n");
        EXPECT_EQ(ReadBytes(real), "old");
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing.txt")));
    }
    EXPECT_EQ(Names(dir.path()), QStringList({"link.log", "real.txt"}));
}

// Another user's link to a device is no device the user named: it is replaced like any link.
TEST(FileReplacement, AnotherUsersLinkToADeviceIsReplacedItself)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "planting a link as another user needs root";
    }
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 01777), 0);
    const QString link = dir.filePath("planted.log");
    const std::string plant = "setpriv --reuid=nobody --regid=nogroup --clear-groups ln -s "
                              "/dev/null '" +
                              link.toStdString() + "'";
    ASSERT_EQ(std::system(plant.c_str()), 0);
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(link).constData(), &st), 0);
    ASSERT_NE(st.st_uid, 0U);
    // Root may replace it, sticky folder or not; what matters is that /dev/null is not opened
    // through it and stays a device.
    WriteTextFile(link, {"new"});
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadBytes(link), "new\r\n");
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A named pipe would keep the writer waiting for a reader for ever.
TEST(FileReplacement, ANamedPipeOrAFolderIsRefusedAtOnce)
{
    QTemporaryDir dir;
    const QString pipe = dir.filePath("pipe.log");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.log"));
    for (const QString& path : {pipe, dir.filePath("folder.log")}) {
        try {
            FileReplacement file(path);
            FAIL() << "opened " << path.toStdString();
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Cannot write file \"" + path + "\": it is not a regular file");
        }
    }
    EXPECT_EQ(Names(dir.path()), QStringList({"pipe.log"}));
}
