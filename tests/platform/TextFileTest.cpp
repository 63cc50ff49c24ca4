/*
 * Tests the text file layer. SplitLines breaks text on CRLF, LF or CR and drops NUL characters.
 * DecodeFileText lets a UTF-8 or UTF-16 byte order mark choose the encoding and otherwise uses the
 * named charset. EncodeText turns characters the charset lacks into '?'. WriteTextFile and
 * ReadTextFile store lines as unmarked UTF-8, end every line with CRLF, and throw an Exception
 * naming the path when they fail; the local helpers read and write raw bytes with QFile so
 * expectations do not depend on the code under test.
 */
#include "platform/TextFile.h"
#include "platform/Exception.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// Returns a value, so it can only use EXPECT: googletest's ASSERT macros need a function returning
// void.
QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// Returns void so a failed open or short write can stop the test with ASSERT.
void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace

TEST(SplitLines, EveryLineBreakKindAndNul)
{
    struct Case {
        QString text;
        QStringList lines;
    };
    // A final line break adds no empty last line, so "a\r\nb\r\n" gives two lines and "\r\n" alone
    // gives one empty line. A CR pairs only with a following LF, so "\n\r" is two breaks. The NUL
    // cases pass explicit lengths so the embedded NUL does not end the string.
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\n\rb", {"a", "", "b"}}, // LF then CR are two breaks
        {"\r\n", {""}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        // A NUL is left out and the text goes on: one leading NUL once lost every setting.
        {QString::fromUtf16(u"a\nb\0c\nd", 7), {"a", "bc", "d"}},
        {QString::fromUtf16(u"\0a\r\n\0\r\nb", 8), {"a", "", "b"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitLines(c.text), c.lines) << c.text.toStdString();
    }
}

TEST(DecodeFileText, ByteOrderMarksSelectTheEncoding)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QString text;
    };
    const QString expected = QString::fromUtf8("Zoë=1");
    // Each literal holding NULs passes its length, and literals are split after "\0" so the
    // following "1" is not read as part of an octal escape. The last case shows that NULs anywhere
    // in the bytes are removed from the decoded text.
    const Case cases[] = {
        {"utf-8 mark", QByteArray("\xEF\xBB\xBFZo\xC3\xAB=1"), expected},
        {"utf-16le mark",
         QByteArray("\xFF\xFEZ\0o\0\xEB\0=\0"
                    "1\0",
                    12),
         expected},
        {"utf-16be mark",
         QByteArray("\xFE\xFF\0Z\0o\0\xEB\0=\0"
                    "1",
                    12),
         expected},
        {"no mark, utf-8 locale", QByteArray("Zo\xC3\xAB=1"), expected},
        {"a nul is left out",
         QByteArray("\0Zo\xC3\xAB=\0"
                    "1",
                    8),
         expected},
    };
    for (const Case& c : cases) {
        // Every case names UTF-8 as the fallback, so the UTF-16 cases pass only if the mark
        // overrides it.
        EXPECT_EQ(DecodeFileText(c.bytes, "UTF-8"), c.text) << c.name;
    }
}

TEST(DecodeFileText, UnmarkedTextUsesTheNamedCharset)
{
    // ISO-8859-1 and CP1252 differ on byte 0x80, which only CP1252 maps to €. The literal below is
    // split so that "\xFFb" is not read as a single hex escape.
    EXPECT_EQ(DecodeFileText(QByteArray("caf\xE9"), "ISO-8859-1"), QString::fromUtf8("café"));
    EXPECT_EQ(DecodeFileText(QByteArray("\x80"), "CP1252"), QString::fromUtf8("€"));
    // Bytes that are not UTF-8 are shown as replacement characters, never dropped silently.
    EXPECT_EQ(DecodeFileText(QByteArray("a\xFF"
                                        "b"),
                             "UTF-8"),
              QString::fromUtf8("a\uFFFDb"));
}

TEST(EncodeText, CharactersTheCharsetLacksBecomeQuestionMarks)
{
    // "€" is not in ISO-8859-1, so it becomes '?' while é keeps its single byte.
    EXPECT_EQ(EncodeText(QString::fromUtf8("café €"), "ISO-8859-1"), QByteArray("caf\xE9 ?"));
    EXPECT_EQ(EncodeText(QString::fromUtf8("€"), "CP1252"), QByteArray("\x80"));
    // The emoji is two UTF-16 code units, so it becomes two question marks, not one.
    EXPECT_EQ(EncodeText(QString::fromUtf8("a😀b"), "ISO-8859-1"), QByteArray("a??b"));
    EXPECT_EQ(EncodeText(QString::fromUtf8("é😀"), "UTF-8"), QByteArray("\xC3\xA9\xF0\x9F\x98\x80"));
}

TEST(LocaleCharset, IsNeverPlainAscii)
{
    const QByteArray charset = LocaleCharset();
    EXPECT_FALSE(charset.isEmpty());
    // The C library reports this name for plain ASCII, as under the C locale; the charset must be
    // something wider.
    EXPECT_NE(charset, "ANSI_X3.4-1968");
}

// Each test gets its own temporary folder, and Path joins a file name into it.
class TextFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.filePath(name); }
};

TEST_F(TextFileTest, WritesCrLfAfterEveryLineWithoutMark)
{
    const QString path = Path("p.txt");
    // The empty middle line still gets its own CRLF, and no byte order mark is written.
    WriteTextFile(path, {"Source=/in/*.xls?", "", QString::fromUtf8("Target=/out/é")});
    EXPECT_EQ(ReadBytes(path), QByteArray("Source=/in/*.xls?\r\n\r\nTarget=/out/\xC3\xA9\r\n"));
    EXPECT_EQ(ReadTextFile(path),
              QStringList({"Source=/in/*.xls?", "", QString::fromUtf8("Target=/out/é")}));
}

TEST_F(TextFileTest, ReplacesALongerFileWhole)
{
    const QString path = Path("p.txt");
    // The file starts at 1000 bytes, so the shorter content passes only if the file is truncated.
    // An empty list must leave a zero-byte file.
    WriteBytes(path, QByteArray(1000, 'x'));
    WriteTextFile(path, {"a"});
    EXPECT_EQ(ReadBytes(path), QByteArray("a\r\n"));
    WriteTextFile(path, {});
    EXPECT_EQ(ReadBytes(path), QByteArray());
}

TEST_F(TextFileTest, MarkedFileIsReadAndWrittenBackUnmarked)
{
    const QString path = Path("p.txt");
    // The last line has no line break and is still read; the byte order mark is consumed and not
    // part of the first line.
    WriteBytes(path, QByteArray("\xEF\xBB\xBFSource=\xC3\xA9\r\nSubdir=1"));
    const QStringList lines = ReadTextFile(path);
    EXPECT_EQ(lines, QStringList({QString::fromUtf8("Source=é"), "Subdir=1"}));
    // Written back, the file loses its mark and gains a CRLF after the last line.
    WriteTextFile(path, lines);
    EXPECT_EQ(ReadBytes(path), QByteArray("Source=\xC3\xA9\r\nSubdir=1\r\n"));
}

TEST_F(TextFileTest, FailuresNameTheFile)
{
    // Writing into a folder that does not exist must throw an Exception whose message contains the
    // full path.
    const QString missingFolder = Path("no/such/folder/p.txt");
    try {
        WriteTextFile(missingFolder, {"a"});
        FAIL() << "writing into a missing folder succeeded";
    } catch (const Exception& error) {
        EXPECT_TRUE(error.Message().contains(missingFolder)) << error.Message().toStdString();
    }
    // The failed write must not create any of the missing parent folders.
    EXPECT_FALSE(QDir(Path("no")).exists()) << "the folder must not be created";

    const QString missingFile = Path("missing.txt");
    try {
        ReadTextFile(missingFile);
        FAIL() << "reading a missing file succeeded";
    } catch (const Exception& error) {
        EXPECT_TRUE(error.Message().contains(missingFile)) << error.Message().toStdString();
    }
    // A folder in the place of the file cannot be written either.
    ASSERT_TRUE(QDir().mkpath(Path("folder")));
    // A folder standing where the file should be makes the write throw as well.
    EXPECT_THROW(WriteTextFile(Path("folder"), {"a"}), Exception);
}
