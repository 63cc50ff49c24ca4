/*
 * Tests the path helpers on POSIX-style strings: replacing an extension, splitting a folder from a
 * name, adding or removing a trailing slash, and creating nested folders. It then checks that file
 * names map to text and back byte for byte, even when they are not UTF-8. Finally it checks that
 * folders and files made under such names are found on disk under their original bytes.
 */
#include "platform/Paths.h"
#include "platform/FileNames.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

TEST(Paths, ChangeFileExt)
{
    struct Case {
        QString path;
        QString ext;
        QString result;
    };
    // Only the final name's last dot starts an extension: "/opt/a.b.c" becomes "/opt/a.b.pdf". A
    // dot in a folder ("tools.d") or a name's leading dot (".hidden") is not an extension, so the
    // new one is appended.
    const Case cases[] = {
        {"/opt/tools/conv.exe", ".batch-morvel", "/opt/tools/conv.batch-morvel"},
        {"/opt/tools/tabulix", ".ext", "/opt/tools/tabulix.ext"}, // no extension: appended
        {"/opt/tools.d/tabulix", ".ext", "/opt/tools.d/tabulix.ext"},
        {"/opt/a.b.c", ".pdf", "/opt/a.b.pdf"},
        {"/opt/.hidden", ".ext", "/opt/.hidden.ext"},
        {"tabulix", ".ext", "tabulix.ext"},
    };
    for (const Case& c : cases) {
        // The path is streamed into the failure message so a failing case names itself.
        EXPECT_EQ(ChangeFileExt(c.path, c.ext), c.result) << c.path.toStdString();
    }
}

TEST(Paths, FolderAndNameParts)
{
    EXPECT_EQ(ExtractFilePath("/in/sub/a.xls"), "/in/sub/");
    // A bare name has no folder part, so the result is empty rather than "./".
    EXPECT_EQ(ExtractFilePath("a.xls"), "");
    EXPECT_EQ(ExtractFileName("/in/sub/a.xls"), "a.xls");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/out"), "/out/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/out/"), "/out/");
    // An empty path stays empty instead of becoming the root "/".
    EXPECT_EQ(IncludeTrailingPathDelimiter(""), "");
    // Every trailing slash is removed, but a lone root slash is kept so the path still means the
    // root.
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/out//"), "/out");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
}

TEST(Paths, ForceDirectoriesCreatesParents)
{
    QTemporaryDir dir;
    const QString nested = dir.filePath("a/b/c");
    EXPECT_TRUE(ForceDirectories(nested));
    EXPECT_TRUE(QFileInfo(nested).isDir());
    // Calling it again on a folder that already exists still reports success; an empty path
    // reports failure.
    EXPECT_TRUE(ForceDirectories(nested)); // existing: fine
    EXPECT_FALSE(ForceDirectories(""));
}

TEST(FileNames, EveryNameComesBackAsTheSameBytes)
{
    struct Case {
        QByteArray bytes;
        QString text; // as the program carries it
    };
    // Valid UTF-8 decodes normally. Each byte outside a valid sequence becomes U+DC00 plus the
    // byte (0xE9 gives U+DCE9), so encoding gives back the exact bytes. Overlong forms, encoded
    // surrogates and cut-short sequences all fall under this rule, byte by byte.
    const Case cases[] = {
        {"book.xlsx", QStringLiteral("book.xlsx")},
        {"caf\xC3\xA9.xlsx", QStringLiteral("caf\u00E9.xlsx")},
        {"\xF0\x9F\x98\x80", QString::fromUtf8("\xF0\x9F\x98\x80")},
        // Not UTF-8: each stray byte is a lone surrogate of its own.
        {"caf\xE9.xlsx", QStringLiteral("caf") + QChar(0xDCE9) + QStringLiteral(".xlsx")},
        {"\xC0\xAF", QString(QChar(0xDCC0)) + QChar(0xDCAF)},                     // overlong "/"
        {"\xED\xA0\x80", QString(QChar(0xDCED)) + QChar(0xDCA0) + QChar(0xDC80)}, // a surrogate
        {"a\xE2\x82", QStringLiteral("a") + QChar(0xDCE2) + QChar(0xDC82)},       // cut short
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeFileName(c.bytes), c.text) << c.bytes.toHex().toStdString();
        EXPECT_EQ(EncodeFileName(c.text), c.bytes) << c.bytes.toHex().toStdString();
    }
}

TEST(FileNames, AFolderAndAFileWhoseNamesAreNotUtf8AreMadeAndFoundUnderTheirBytes)
{
    QTemporaryDir dir;
    // The folder's name holds the lone surrogate for byte 0xE9, a name that cannot be written as
    // UTF-8.
    const QString folder = dir.path() + QStringLiteral("/caf") + QChar(0xDCE9) + u'/';
    ASSERT_TRUE(ForceDirectories(folder + QStringLiteral("sub")));
    EXPECT_TRUE(IsFolder(folder));
    // The same path is built directly from bytes, so stat proves the folder was created with byte
    // 0xE9 and not some re-encoded form.
    const QByteArray made = QFile::encodeName(dir.path()) + "/caf\xE9/sub";
    struct stat st {};
    ASSERT_EQ(::stat(made.constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    const QString file = folder + QStringLiteral("a.xls");
    ::close(::open(EncodeFileName(file).constData(), O_WRONLY | O_CREAT, 0600));
    ::close(::open(EncodeFileName(file + ".old").constData(), O_WRONLY | O_CREAT, 0600));
    // Renaming onto a file that already exists fails and leaves both files in place; a free target
    // name succeeds.
    EXPECT_FALSE(RenameWithoutReplacing(file, file + QStringLiteral(".old")));
    EXPECT_TRUE(RenameWithoutReplacing(file, file + QStringLiteral(".done")));
    EXPECT_TRUE(RemoveFile(file + QStringLiteral(".done")));
    // Removing a file that no longer exists reports failure.
    EXPECT_FALSE(RemoveFile(file + QStringLiteral(".done")));
}
