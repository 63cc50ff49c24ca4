// The spreadsheet engine's automation server: the members the conversion uses and nothing
// else, the text it saves, its failures and the download of web workbooks.

#include "server/EngineServer.h"
#include "HttpTestServer.h"
#include "platform/Paths.h"
#include "platform/ProcessInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>
#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <new>

using namespace automation;

// Memory that runs out, on demand: while gRefuseAbove is set, an allocation larger than it fails
// as an exhausted heap would make it fail. Replaces the global allocation functions of this
// test program only.
static std::atomic<std::size_t> gRefuseAbove{0};

// With gRefuseAbove set to a nonzero limit, every request larger than it throws bad_alloc before
// any memory is taken. A limit of 0 turns the refusal off.
void* operator new(std::size_t size)
{
    const std::size_t limit = gRefuseAbove.load(std::memory_order_relaxed);
    if (limit != 0 && size > limit) {
        throw std::bad_alloc();
    }
    // malloc(0) may return null, so a zero-size request asks for one byte and still gets a unique
    // pointer.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

// The replaced new takes memory from malloc, so deletion gives it back with free.
void operator delete(void* p) noexcept
{
    std::free(p);
}

// The sized form releases memory the same way; the size is not needed by free.
void operator delete(void* p, std::size_t /*size*/) noexcept
{
    std::free(p);
}

namespace {

// The macro must be a string literal, since it is joined with "/" by literal concatenation.
const QString Fixtures = QStringLiteral(TABULIX_CONVERT_FIXTURES "/");
// The 16-bit -4158 that most SaveAs calls pass; the format list in a later test calls it text for
// the current platform.
const Variant TextFormat(int16_t{-4158});

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as the marker text, which makes it distinguishable from
    // an empty file in the failure output.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// Runs fn and returns the message of any Exception it throws, or "(no error)" when it returns
// normally. Other exception types are not caught here.
QString Message(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("(no error)");
}

// The temporary files of downloads whose address ended in name.
QStringList Downloads(const QString& name)
{
    // Matches downloads in the system temporary folder by the "tabulix-*-" prefix and the
    // address's last part. Since the web tests use a UUID name, only their own copies match.
    return QDir(QDir::tempPath()).entryList({QStringLiteral("tabulix-*-") + name}, QDir::Files);
}

class EngineServer : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Declared after dir, so the application is released before the temporary folder is deleted.
    Variant app{server::CreateEngineApplication()};

    QString Out(const QString& name) const { return dir.filePath(name); }
    // Opens through Workbooks.Open with only the file name, the call most tests need.
    Variant Open(const QString& path) const
    {
        return app.Get("Workbooks").Call("Open", {Variant(path)});
    }
    // The names in the output folder: a failed save must leave nothing, not even a part file.
    QStringList Files() const
    {
        // Hidden files are listed too, so a leftover dot-named part file would show up.
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

} // namespace

TEST_F(EngineServer, ApplicationMembers)
{
    EXPECT_EQ(app.Get("Version").ToString(), QString::fromLatin1(server::EngineVersion));
    // The folder of the running executable without its trailing slash: an executable
    // "/opt/tools/conv" gives "/opt/tools".
    EXPECT_EQ(app.Get("PATH").ToString(),
              platform::ExcludeTrailingPathDelimiter(
                  platform::ExtractFilePath(platform::ExecutablePath())));
    EXPECT_NO_THROW(app.Put("DisplayAlerts", Variant(false)));
    EXPECT_TRUE(app.Get("Workbooks").IsObject());
}

TEST_F(EngineServer, AnswersNothingElse)
{
    const Variant book = Open(Fixtures + "sheets.xlsx");
    const Variant sheet = book.Get("Sheets", {Variant(1)});
    const Variant books = app.Get("Workbooks");
    struct Case {
        const Variant* Target;
        const char* Name;
    };
    // Each name is called as a method on an object the server does serve. Each must give the same
    // "not supported" sentence with that name, so nothing beyond the used members is answered.
    for (const Case& c : {Case{&app, "Visible"}, Case{&app, "Calculate"}, Case{&books, "Add"},
                          Case{&books, "Count"}, Case{&book, "Save"}, Case{&book, "Worksheets"},
                          Case{&sheet, "Name"}, Case{&sheet, "Cells"}}) {
        EXPECT_EQ(Message([&] { c.Target->Call(c.Name); }),
                  QStringLiteral("Method '%1' not supported by automation object").arg(c.Name));
    }
    // Known members used the wrong way.
    EXPECT_EQ(Message([&] { app.Get("DisplayAlerts"); }).left(17), "Member not found:");
    // 17 is the length of "Member not found:", so only that prefix is compared and the rest of the
    // message may vary. Writing a read-only property and writing to a method both give it.
    EXPECT_EQ(Message([&] { app.Put("Version", Variant("2")); }).left(17), "Member not found:");
    EXPECT_EQ(Message([&] { book.Put("SaveAs", Variant("x")); }).left(17), "Member not found:");
}

// Saver picks the object SaveAs is called on, the workbook or one of its sheets; Expected is the
// exact file content.
struct SaveCase {
    const char* Name;
    std::function<Variant(const Variant& book)> Saver; // what SaveAs is called on
    QByteArray Expected;
};

// Saving the whole workbook writes each visible sheet, with a line holding a form feed between
// them, and leaves out the hidden one. The hidden sheet can still be saved alone by its number.
// Numbers count from 1 over all four sheets, hidden ones included, and may come as 32- or 16-bit
// integers or as a double through Call.
TEST_F(EngineServer, SavesTheWorkbookOrOneSheetAsText)
{
    // Sheets One, Two (active), Hidden (hidden), Four; each holds its own name in A1.
    const std::vector<SaveCase> cases = {
        {"workbook", [](const Variant& b) { return b; }, "one\n\f\ntwo\n\f\nfour\n"},
        {"active sheet", [](const Variant& b) { return b.Get("ActiveSheet"); }, "two\n"},
        {"sheet 1", [](const Variant& b) { return b.Get("Sheets", {Variant(1)}); }, "one\n"},
        {"hidden sheet 3", [](const Variant& b) { return b.Get("Sheets", {Variant(3)}); },
         "hidden\n"},
        {"sheet 4 as a 16-bit number",
         [](const Variant& b) { return b.Get("Sheets", {Variant(int16_t{4})}); }, "four\n"},
        {"sheet 2 called as a method", [](const Variant& b) { return b.Call("Sheets", {2.0}); },
         "two\n"},
    };
    // One opened workbook serves every case, so saving one object must not disturb the next save.
    const Variant book = Open(Fixtures + "sheets.xlsx");
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString target = Out(QString::fromLatin1(c.Name) + ".txt");
        c.Saver(book).Call("SaveAs", {Variant(target), TextFormat});
        EXPECT_EQ(ReadAll(target), c.Expected);
    }
    // The plain workbook reports no macro project, while the macro-enabled fixture reports one.
    EXPECT_FALSE(book.Get("HasVBProject").ToBool());
    EXPECT_TRUE(Open(Fixtures + "macros.xlsm").Get("HasVBProject").ToBool());
}

// A format is accepted as a 16- or 32-bit integer or a whole double. -4158.5 is rejected and
// echoed as written. A missing format and a text value get their own sentences. Every rejected
// save must leave no file behind.
TEST_F(EngineServer, OnlyTheTextFormatsAreSaved)
{
    const Variant book = Open(Fixtures + "sheets.xlsx");
    const Variant sheet = book.Get("Sheets", {Variant(1)});
    const QString formats = QStringLiteral("-4158 (text for the current platform), 6 (CSV), 62 "
                                           "(CSV in UTF-8) and 42 (Unicode text)");
    const QString notSupported =
        QStringLiteral("File format %1 is not supported: only %2 can be saved");
    struct Case {
        Variant Format;
        QString Expected; // empty: saved
    };
    const std::vector<Case> cases = {
        {Variant(int16_t{-4158}), {}},
        {Variant(-4158), {}},
        {Variant(-4158.0), {}},
        {Variant(int16_t{6}), {}},
        {Variant(42), {}},
        {Variant(62.0), {}},
        {Variant(51), notSupported.arg(51).arg(formats)},
        {Variant(int16_t{-4143}), notSupported.arg(-4143).arg(formats)},
        {Variant(-4158.5), notSupported.arg("-4158.5").arg(formats)},
        {Variant::Missing(), "SaveAs needs the file format: only " + formats + " can be saved"},
        {Variant("text"), "SaveAs needs the file format as a number, not a value of type String"},
    };
    // n gives every attempt its own path, format0 to format21 for 11 cases times 2 targets. A file
    // written by one attempt cannot then satisfy another attempt's existence check.
    int n = 0;
    for (const Case& c : cases) {
        for (const Variant* target : {&book, &sheet}) {
            const QString path = Out(QStringLiteral("format%1.txt").arg(n++));
            const QString message = Message([&] {
                target->Call("SaveAs", {Variant(path), c.Format});
            });
            if (c.Expected.isEmpty()) {
                EXPECT_EQ(message, "(no error)");
                EXPECT_TRUE(QFileInfo::exists(path));
            } else {
                EXPECT_EQ(message, c.Expected);
                EXPECT_FALSE(QFileInfo::exists(path));
            }
        }
    }
    // The format asked for is the one written.
    const QString csv = Out(QStringLiteral("book.csv"));
    book.Call("SaveAs", {Variant(csv), Variant(int16_t{62})});
    // Format 62 writes the UTF-8 byte order mark, then the same text the platform text format
    // gives.
    EXPECT_EQ(ReadAll(csv), "\xEF\xBB\xBFone\n\f\ntwo\n\f\nfour\n");
    EXPECT_EQ(Message([&] { book.Call("SaveAs"); }), "SaveAs needs the target file name");
    EXPECT_EQ(Message([&] {
                  // The file name arrives as an integer, and the message names its type.
                  book.Call("SaveAs", {Variant(7), TextFormat});
              }),
              "SaveAs needs the target file name as text, not a value of type Integer");
}

// Zero, negative and too-large numbers all give the same sentence with the sheet count, which
// includes the hidden sheet. The expected text shows 1e300 reported as 1000000000000000. A
// fractional number, text and a missing argument each get their own sentence.
TEST_F(EngineServer, SheetNumbersOutOfRangeSayHowManyThereAre)
{
    const Variant book = Open(Fixtures + "sheets.xlsx");
    struct Case {
        Variant Index;
        QString Expected;
    };
    const std::vector<Case> cases = {
        {Variant(5), "Sheet 5 does not exist: the workbook has 4 sheets"},
        {Variant(0), "Sheet 0 does not exist: the workbook has 4 sheets"},
        {Variant(-1), "Sheet -1 does not exist: the workbook has 4 sheets"},
        {Variant(1e300), "Sheet 1000000000000000 does not exist: the workbook has 4 sheets"},
        {Variant(2.5), "Sheets needs a whole sheet number, not 2.5"},
        {Variant("One"), "Sheets needs the sheet's number, not a value of type String"},
        {Variant::Missing(), "Sheets needs the sheet's number, counted from 1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Message([&] { book.Get("Sheets", {c.Index}); }), c.Expected);
    }
    // Leaving the index out entirely gives the same sentence as passing Missing.
    EXPECT_EQ(Message([&] { book.Get("Sheets"); }),
              "Sheets needs the sheet's number, counted from 1");
}

// Each failure must give the engine's own sentence, naming the path and saying why: no such file,
// a folder, no file name, or a third argument that cannot become a Boolean.
TEST_F(EngineServer, OpenFailuresAreTheEnginesMessages)
{
    const QString missing = Out("missing.xlsx");
    EXPECT_EQ(Message([&] { Open(missing); }),
              QStringLiteral("Cannot open \"%1\": no such file").arg(missing));
    EXPECT_EQ(Message([&] { Open(dir.path()); }),
              QStringLiteral("Cannot open \"%1\": it is a folder").arg(dir.path()));
    EXPECT_EQ(Message([&] { app.Get("Workbooks").Call("Open"); }),
              "Open needs the workbook's file name");
    EXPECT_EQ(Message([&] {
                  app.Get("Workbooks")
                      .Call("Open", {Variant(missing), Variant::Missing(), Variant("maybe")});
              }),
              "Cannot convert a value of type String to Boolean");
    // An open failure reaches the caller with the automation code DISP_E_EXCEPTION.
    try {
        Open(missing);
        FAIL();
    } catch (const AutomationError& e) {
        EXPECT_EQ(e.Code(), DISP_E_EXCEPTION);
    }
}

TEST_F(EngineServer, MemoryThatRunsOutSaysTheProgramsSentence)
{
    // The item's failure line says the same whether memory ran out in the engine or elsewhere;
    // the automation code stays the one the application's server gives.
    const Variant sheet = Open(Fixtures + "sheets.xlsx").Get("Sheets", {Variant(1)});
    int32_t code = 0;
    QString message;
    // The sheet is already open, so only SaveAs runs under the limit. Any allocation over 4096
    // bytes then fails.
    gRefuseAbove.store(4096);
    try {
        sheet.Call("SaveAs", {Variant(Out("a.txt")), TextFormat});
    } catch (const AutomationError& e) {
        code = e.Code();
        message = e.Message();
    }
    // The limit is lifted before any EXPECT, since googletest allocates while reporting failures.
    gRefuseAbove.store(0);
    EXPECT_EQ(code, E_OUTOFMEMORY);
    EXPECT_EQ(message, "Not enough memory to finish this file") << message.toStdString();
}

TEST_F(EngineServer, ThePasswordArgumentReachesTheEngine)
{
    // protected.xls is encrypted with the password "secret".
    const QString path = Fixtures + "protected.xls";
    const Variant books = app.Get("Workbooks");
    const QString protectedMessage =
        QStringLiteral("The workbook \"%1\" is protected by a password").arg(path);
    EXPECT_EQ(Message([&] { books.Call("Open", {Variant(path)}); }), protectedMessage);
    // The password is the fifth argument. An integer there is treated like no password, giving the
    // same protected message.
    EXPECT_EQ(Message([&] {
                  books.Call("Open", {Variant(path), Variant::Missing(), Variant(true),
                                      Variant::Missing(), Variant(73)});
              }),
              protectedMessage);
    // With the right password the workbook opens and its text can be saved.
    const Variant book = books.Call("Open", {Variant(path), Variant::Missing(), Variant(true),
                                             Variant::Missing(), Variant("secret")});
    book.Call("SaveAs", {Variant(Out("secret.txt")), TextFormat});
    EXPECT_FALSE(ReadAll(Out("secret.txt")).isEmpty());
}

TEST_F(EngineServer, AFailedSaveLeavesNoFile)
{
    // The workbook opens; its sheet is damaged near the end of its rows.
    const Variant book = Open(Fixtures + "broken-sheet.xlsx");
    const QString target = Out("broken.txt");
    const QString message = Message([&] { book.Call("SaveAs", {Variant(target), TextFormat}); });
    // The message names the damaged part inside the workbook's archive.
    EXPECT_TRUE(message.contains("is damaged: xl/worksheets/sheet1.xml")) << message.toStdString();
    // The save failed partway, and the output folder must hold nothing: no target and no part
    // file.
    EXPECT_EQ(Files(), QStringList());
}

TEST_F(EngineServer, NeverWritesTheWorkbookItReads)
{
    const QString copy = Out("book.xlsx");
    ASSERT_TRUE(QFile::copy(Fixtures + "sheets.xlsx", copy));
    const QByteArray before = ReadAll(copy);
    const Variant book = Open(copy);
    // SaveAs onto the file being read is refused, and the file keeps its bytes.
    const QString message = Message([&] { book.Call("SaveAs", {Variant(copy), TextFormat}); });
    EXPECT_TRUE(message.contains("it is the workbook being converted")) << message.toStdString();
    EXPECT_EQ(ReadAll(copy), before);
    // Closing with saving asked for does not throw and does not rewrite the file.
    EXPECT_NO_THROW(book.Call("Close", {Variant(true)})); // nothing to save: nothing changed
    EXPECT_EQ(ReadAll(copy), before);
}

TEST_F(EngineServer, ClosedWorkbooksAndAQuitApplicationAnswerNoMore)
{
    const Variant book = Open(Fixtures + "sheets.xlsx");
    const Variant sheet = book.Get("ActiveSheet");
    book.Call("Close", {Variant(false)});
    // Closing twice does not throw.
    EXPECT_NO_THROW(book.Call("Close", {Variant(false)}));
    const QString closed =
        QStringLiteral("The workbook \"%1\" has been closed").arg(Fixtures + "sheets.xlsx");
    // A closed workbook and a sheet taken from it before closing both report the closure, naming
    // the path, and write nothing.
    EXPECT_EQ(Message([&] { book.Call("SaveAs", {Variant(Out("a.txt")), TextFormat}); }), closed);
    EXPECT_EQ(Message([&] { sheet.Call("SaveAs", {Variant(Out("a.txt")), TextFormat}); }), closed);
    EXPECT_EQ(Files(), QStringList());

    const Variant other = Open(Fixtures + "sheets.xlsx");
    // After Quit, the application and a workbook still held from it both answer with the
    // disconnection message.
    app.Call("Quit");
    const QString gone = "The object invoked has disconnected from its clients.";
    EXPECT_EQ(Message([&] { app.Get("Version"); }), gone);
    EXPECT_EQ(Message([&] { other.Get("ActiveSheet"); }), gone);
}

// --- web workbooks --------------------------------------------------------------------------

class WebWorkbook : public EngineServer {
protected:
    // Each test gets its own local HTTP server, whose addresses come from Url.
    HttpTestServer http;
    // A name of its own per test, so the temporary copies can be found.
    QString name = QUuid::createUuid().toString(QUuid::Id128) + ".xlsx";

    // The download timeout and limits are set through free functions outside the fixture.
    // Restoring the defaults here keeps a value one test sets out of later tests.
    void TearDown() override
    {
        const server::DownloadLimits defaults;
        server::SetDownloadTimeout(defaults.Idle);
        server::SetDownloadLimits(defaults.MaxBytes, defaults.Total);
    }
};

TEST_F(WebWorkbook, IsDownloadedAndTheCopyRemovedOnClose)
{
    http.Serve("/files/" + name, {200, "OK", ReadAll(Fixtures + "sheets.xlsx"), false});
    const Variant book = Open(http.Url("/files/" + name));
    // While the workbook is open, exactly one temporary copy of it exists.
    EXPECT_EQ(Downloads(name).size(), 1);
    book.Get("Sheets", {Variant(4)}).Call("SaveAs", {Variant(Out("web.txt")), TextFormat});
    EXPECT_EQ(ReadAll(Out("web.txt")), "four\n");
    // Closing the workbook deletes its copy.
    book.Call("Close", {Variant(false)});
    EXPECT_EQ(Downloads(name), QStringList());

    // Quitting closes what is still open, copies included; so does letting go of a workbook.
    const Variant open = Open(http.Url("/files/" + name));
    EXPECT_EQ(Downloads(name).size(), 1);
    // The Variant named open still exists, yet Quit removes its copy.
    app.Call("Quit");
    EXPECT_EQ(Downloads(name), QStringList());
}

TEST_F(WebWorkbook, TheCopyGoesWhenTheLastReferenceGoes)
{
    http.Serve("/files/" + name, {200, "OK", ReadAll(Fixtures + "sheets.xlsx"), false});
    {
        const Variant book = Open(http.Url("/files/" + name));
        EXPECT_EQ(Downloads(name).size(), 1);
    }
    // The block's end released the only reference, and that alone removed the copy.
    EXPECT_EQ(Downloads(name), QStringList());
}

TEST_F(WebWorkbook, FailuresNameTheAddressAndLeaveNoCopy)
{
    http.Serve("/page/" + name, {200, "OK", "<!DOCTYPE html><html><body>Hi</body></html>", false});
    http.Serve("/gone/" + name, {410, "Gone", "", false});
    http.Serve("/hang/" + name, {200, "OK", "", true});
    server::SetDownloadTimeout(std::chrono::milliseconds(300));

    // Listening and then closing gives a port on which nothing listens, so connecting is refused.
    QTcpServer closed; // a port that nobody listens on any more
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString refused =
        QStringLiteral("http://127.0.0.1:%1/%2").arg(closed.serverPort()).arg(name);
    closed.close();

    struct Case {
        QString Url;
        QString Expected;
    };
    // The /none/ address was never served, so it gets 404. The hanging address is given up on
    // after the 300 ms idle timeout, shown as 0.3 seconds.
    const std::vector<Case> cases = {
        {http.Url("/none/" + name), "the server answered 404 Not Found"},
        {http.Url("/gone/" + name), "the server answered 410 Gone"},
        {refused, "Connection refused"},
        {http.Url("/hang/" + name), "the server sent nothing for 0.3 seconds"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Message([&] { Open(c.Url); }),
                  QStringLiteral("Cannot download \"%1\": %2").arg(c.Url, c.Expected));
    }
    // Downloaded but not a workbook: the engine's message names the address, not the copy.
    const QString page = http.Url("/page/" + name);
    EXPECT_EQ(Message([&] { Open(page); }),
              QStringLiteral("Cannot open \"%1\": it is an HTML page, not a workbook").arg(page));
    // No failure, whether in download or in open, leaves a temporary copy.
    EXPECT_EQ(Downloads(name), QStringList());
}

TEST_F(WebWorkbook, AServerThatNeverStopsSendingIsGivenUpOnByItsLimits)
{
    http.Serve("/endless/" + name, {200, "OK", "", false, true});
    http.Serve("/trickle/" + name, {200, "OK", "", false, false, 100});
    http.Serve("/huge/" + name, {200, "OK", QByteArray(3 << 20, 'x'), false});
    // 1 << 20 bytes is the 1 MB cap, and 1.5 s is the whole download's time limit. The 3 MiB body
    // and the endless body break the size cap; the trickling body breaks the time limit.
    server::SetDownloadLimits(int64_t{1} << 20, std::chrono::milliseconds(1500));
    struct Case {
        QString Url;
        QString Expected;
    };
    const std::vector<Case> cases = {
        {http.Url("/endless/" + name),
         "the workbook is larger than the download limit of 1 MB (DownloadMaxMB)"},
        {http.Url("/huge/" + name),
         "the workbook is larger than the download limit of 1 MB (DownloadMaxMB)"},
        {http.Url("/trickle/" + name),
         "the download took longer than its limit of 1.5 seconds (DownloadMaxSeconds)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Message([&] { Open(c.Url); }),
                  QStringLiteral("Cannot download \"%1\": %2").arg(c.Url, c.Expected));
    }
    EXPECT_EQ(Downloads(name), QStringList());
}

TEST_F(WebWorkbook, ADeadlinePastWhatATimerHoldsIsKeptAndNeverWrapsRound)
{
    // Sent in ten pieces 100 ms apart: a deadline wrapped round to a few hundred milliseconds
    // (4294968 s) ends it before the last piece; one wrapped to a negative count (2147484 s)
    // never started a timer at all.
    const QByteArray workbook = ReadAll(Fixtures + "sheets.xlsx");
    http.Serve("/slow/" + name, {200, "OK", workbook, false, false, 0, {}, 10});
    // In milliseconds, 2147483 s is 2147483000, still below INT_MAX. 2147484 s is 2147484000,
    // which would go negative in 32 bits. 4294968 s is 4294968000, which would wrap to 704 ms,
    // shorter than the ten 100 ms pieces. Each deadline must let the whole workbook arrive.
    for (const int seconds : {2147483, 2147484, 4294968, std::numeric_limits<int>::max()}) {
        server::SetDownloadLimits(int64_t{1} << 20, std::chrono::seconds(seconds));
        const Variant book = Open(http.Url("/slow/" + name));
        book.Get("Sheets", {Variant(4)}).Call("SaveAs", {Variant(Out("slow.txt")), TextFormat});
        EXPECT_EQ(ReadAll(Out("slow.txt")), "four\n") << seconds;
        book.Call("Close", {Variant(false)});
    }
    EXPECT_EQ(Downloads(name), QStringList());
}

// A body in the HTTP content codings: "deflate" is a zlib stream (qCompress without its
// length), "gzip" the same deflate data in gzip's frame.
QByteArray Encoded(const QByteArray& body, const QByteArray& coding)
{
    // Level 9 is zlib's strongest compression, which keeps the 64 MiB of zeros small.
    const QByteArray zlib = qCompress(body, 9).mid(4);
    if (coding == "deflate") {
        return zlib;
    }
    // Computes the CRC-32 of the uncompressed body that gzip's trailer carries, one bit at a time
    // with the reflected polynomial.
    uint32_t crc = 0xFFFFFFFFu;
    for (const char c : body) {
        crc ^= static_cast<unsigned char>(c);
        for (int k = 0; k < 8; ++k) {
            // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is XORed in only then, with no branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    crc = ~crc;
    // A fixed ten-byte header, given an explicit length because it holds NUL bytes.
    QByteArray gzip("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10);
    // A zlib stream adds a two-byte header and a four-byte Adler-32 trailer. Cutting both leaves
    // the raw deflate data that gzip wraps.
    gzip += zlib.mid(2, zlib.size() - 6); // the raw deflate data
    // The trailer is the CRC, then the body's length, each as four bytes with the lowest first; 64
    // MiB fits in 32 bits.
    for (const uint32_t word : {crc, static_cast<uint32_t>(body.size())}) {
        for (int i = 0; i < 4; ++i) {
            gzip += static_cast<char>((word >> (8 * i)) & 0xFF);
        }
    }
    return gzip;
}

TEST_F(WebWorkbook, ABodyThatInflatesPastTheLimitIsGivenUpOnByIt)
{
    // 64 MiB of zeros in 64 KB: the limit is on what the body becomes, and says so.
    const QByteArray zeros(64 << 20, '\0');
    const QByteArray workbook = ReadAll(Fixtures + "sheets.xlsx");
    // The 60 s time limit is long enough that only the 1 MiB size limit can stop the inflating
    // body.
    server::SetDownloadLimits(int64_t{1} << 20, std::chrono::seconds(60));
    // Both codings are served under the same two paths in turn, and each must stop the bomb yet
    // open the compressed workbook.
    for (const QByteArray& coding : {QByteArray("gzip"), QByteArray("deflate")}) {
        http.Serve("/bomb/" + name, {200, "OK", Encoded(zeros, coding), false, false, 0, coding});
        http.Serve("/packed/" + name,
                   {200, "OK", Encoded(workbook, coding), false, false, 0, coding});
        const QString url = http.Url("/bomb/" + name);
        const QString message = Message([&] { Open(url); });
        EXPECT_EQ(message, QStringLiteral("Cannot download \"%1\": the workbook is larger than the "
                                          "download limit of 1 MB (DownloadMaxMB)")
                               .arg(url))
            << message.toStdString();
        // A body sent compressed within the limit is read as it was meant.
        const Variant book = Open(http.Url("/packed/" + name));
        // Sheet 4 saved from the inflated workbook must match the uncompressed fixture's text.
        book.Get("Sheets", {Variant(4)}).Call("SaveAs", {Variant(Out("packed.txt")), TextFormat});
        EXPECT_EQ(ReadAll(Out("packed.txt")), "four\n") << coding.toStdString();
        book.Call("Close", {Variant(false)});
    }
    EXPECT_EQ(Downloads(name), QStringList());
}
