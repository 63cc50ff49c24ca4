// TpzMorvel with the spreadsheet engine behind "Excel.Application": what the text files hold,
// how each failure ends up on its item, and what happens to targets and sources.

#include "HttpTestServer.h"
#include "MorvelTestSupport.h"
#include "SmallDisk.h"
#include "platform/FileTime.h"
#include "server/EngineServer.h"

#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace morveltest;

namespace {

// The Morvel fixture converts real fixture workbooks with the engine, and checks the text written
// and the message on each item.
class Morvel : public ::testing::Test {
protected:
    MorvelProcess process;
    TpzBatch batch;

    void SetUp() override { server::RegisterEngineServer(); }

    // Converts `source` to the output folder as the options now set say, and checks its one
    // item: a success whose text, `target` in the output folder, holds `expected`, or a failure
    // whose message is `expected`.
    void ExpectOutcome(const QString& source, const QString& target, const QByteArray& expected,
                       bool success)
    {
        // A fresh batch per call, so Successes and Failures refer to this one conversion.
        TpzBatch run;
        Convert(run, {source}, process.Out());
        TpzNode* item = Item(run, 0);
        if (success) {
            EXPECT_EQ(item->Status, StatusSuccess);
            EXPECT_EQ(item->ResultText, process.Out(target));
            EXPECT_EQ(ReadFile(process.Out(target)), expected);
            EXPECT_EQ(run.Successes(), 1);
        } else {
            EXPECT_EQ(item->Status, StatusFailure);
            // The message is compared as UTF-8 bytes, because the expected value shared with text
            // cases is a QByteArray.
            EXPECT_EQ(item->ResultText.toUtf8(), expected);
            EXPECT_EQ(run.Failures(), 1);
        }
    }
};

} // namespace

TEST_F(Morvel, TheSheetsSaved)
{
    // Sheets One, Two (active), Hidden (hidden), Four; each holds its own name in A1.
    struct Case {
        const char* AllSheets;
        const char* Sheet;
        QByteArray Expected; // text, or the failure message
        bool Success;
    };
    // An empty or true AllSheets saves every visible sheet, each followed by a form-feed line and
    // skipping the hidden one, and Sheet is ignored; otherwise Sheet 3 reaches the hidden sheet,
    // and "-$80000000" read as hexadecimal gives the lowest 32-bit integer.
    const std::vector<Case> cases = {
        {"", "", "one\n\f\ntwo\n\f\nfour\n", true},
        {"1", "3", "one\n\f\ntwo\n\f\nfour\n", true},
        {"0", "", "two\n", true},
        {"0", "0", "two\n", true},
        {"0", "x", "two\n", true},
        {"0", "1", "one\n", true},
        {"0", "3", "hidden\n", true},
        {"0", "5", "Sheet 5 does not exist: the workbook has 4 sheets", false},
        // Below 1 is as wrong as past the last; only 0 (or none) means the active sheet.
        {"0", "-1", "Sheet -1 does not exist: the workbook has 4 sheets", false},
        {"0", "-$80000000", "Sheet -2147483648 does not exist: the workbook has 4 sheets", false},
    };
    const QString source = process.Source("sheets.xlsx", "book.xlsx");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.AllSheets) + "/" + c.Sheet);
        process.Set("AllSheets", c.AllSheets);
        process.Set("Sheet", c.Sheet);
        ExpectOutcome(source, "book.txt", c.Expected, c.Success);
        // The cases run in order, and the last success saves sheet 3, so each failing case must
        // leave "hidden\n".
        if (!c.Success) {
            // A save that fails leaves the text of the run before.
            EXPECT_EQ(ReadFile(process.Out("book.txt")), "hidden\n");
        }
    }
}

// FileFormat picks the application's text format; the CSV formats give ".csv" targets.
TEST_F(Morvel, TheFileFormatSaved)
{
    struct Case {
        const char* FileFormat;
        const char* Target;
        QByteArray Expected; // text, or the failure message
        bool Success;
    };
    // 62 adds a UTF-8 byte-order mark; 42 writes UTF-16 little-endian with its mark, so the length
    // 36 (two bytes for each of 17 characters, plus two for the mark) is given explicitly, since
    // the embedded zero bytes would end a plain C string.
    const std::vector<Case> cases = {
        {"", "book.txt", "one\n\f\ntwo\n\f\nfour\n", true},
        {"-4158", "book.txt", "one\n\f\ntwo\n\f\nfour\n", true},
        {"6", "book.csv", "one\n\f\ntwo\n\f\nfour\n", true},
        {"62", "book.csv", "\xEF\xBB\xBFone\n\f\ntwo\n\f\nfour\n", true},
        {"42", "book.txt",
         QByteArray("\xFF\xFEo\0n\0e\0\n\0\f\0\n\0t\0w\0o\0\n\0\f\0\n\0f\0o\0u\0r\0\n\0", 36),
         true},
        {"51", "book.txt",
         "File format 51 is not supported: only -4158 (text for the current platform), 6 (CSV), "
         "62 (CSV in UTF-8) and 42 (Unicode text) can be saved",
         false},
    };
    const QString source = process.Source("sheets.xlsx", "book.xlsx");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FileFormat);
        process.Set("FileFormat", c.FileFormat);
        ExpectOutcome(source, c.Target, c.Expected, c.Success);
        // The target is removed so that each case starts without an existing text of that name.
        QFile::remove(process.Out(c.Target));
    }
}

TEST_F(Morvel, WorkbooksThatCannotBeOpenedKeepTheOldTarget)
{
    struct Case {
        QString Name;
        QString Fixture; // empty: the file is made here
        QByteArray Content;
        QString Expected; // %1 is the source path
        const char* SkipPassword;
    };
    // missing.xlsx is never written; an empty Expected checks only the "Cannot open" prefix, since
    // the reason given for an empty file is not fixed; the protected workbook fails whether or not
    // SkipPassword is set.
    const std::vector<Case> cases = {
        {"missing.xlsx", "", "", "Cannot open \"%1\": no such file", ""},
        {"notes.xls", "", "just some text\n",
         "Cannot open \"%1\": it is a text file, not a workbook", ""},
        {"empty.xlsx", "", "", "", ""},
        {"secret.xls", "protected.xls", "", "The workbook \"%1\" is protected by a password", "1"},
        {"secret2.xls", "protected.xls", "", "The workbook \"%1\" is protected by a password", ""},
    };
    for (const Case& c : cases) {
        process.Set("SkipPassword", c.SkipPassword);
        QString source = process.In(c.Name);
        if (!c.Fixture.isEmpty()) {
            source = process.Source(c.Fixture, c.Name);
        } else if (c.Name != "missing.xlsx") {
            WriteFile(source, c.Content);
        }
        const QString target = process.Out(QFileInfo(c.Name).completeBaseName() + ".txt");
        // Each case starts with an "old" target, which a failed open must leave untouched.
        WriteFile(target, "old");
        TpzBatch run;
        Convert(run, {source}, process.Out());
        TpzNode* item = Item(run, 0);
        SCOPED_TRACE(c.Name.toStdString());
        EXPECT_EQ(item->Status, StatusFailure);
        if (!c.Expected.isEmpty()) {
            EXPECT_EQ(item->ResultText, c.Expected.arg(source));
        } else {
            EXPECT_TRUE(item->ResultText.startsWith("Cannot open \"" + source + "\""))
                << item->ResultText.toStdString();
        }
        // The item's failure is also the batch's one and only message.
        EXPECT_EQ(run.Messages(), QStringList{item->ResultText});
        EXPECT_EQ(ReadFile(target), "old");
    }
}

TEST_F(Morvel, AFailedSaveKeepsTheOldTextAndLeavesNoPartialOne)
{
    const QString source = process.Source("broken-sheet.xlsx", "broken.xlsx");
    WriteFile(process.Out("broken.txt"), "old");
    process.Set("DeleteSource", "1");
    Convert(batch, {source}, process.Out());
    EXPECT_EQ(Item(batch, 0)->Status, StatusFailure);
    EXPECT_TRUE(Item(batch, 0)->ResultText.contains("is damaged: xl/worksheets/sheet1.xml"));
    // The old text, and neither a partial new one nor the engine's temporary file.
    EXPECT_EQ(Names(process.Out()), QStringList({"broken.txt"}));
    EXPECT_EQ(ReadFile(process.Out("broken.txt")), "old");
    // DeleteSource is set, but a failed item keeps its source.
    EXPECT_TRUE(QFileInfo::exists(source));
}

TEST_F(Morvel, AFullDiskFailsTheItemAndKeepsTheOldText)
{
    SmallDisk disk;
    if (!disk.Mounted()) {
        // Without root the small disk cannot be mounted, so the test is skipped rather than
        // failed.
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    const QString out = QString::fromStdString(disk.Path()) + "/";
    const QString source = process.Source("sheets.xlsx", "book.xlsx");
    WriteFile(out + "book.txt", "old");
    // The disk is filled after the old text is written, so saving the new text runs out of space.
    disk.Fill();
    process.Set("DeleteSource", "1");
    Convert(batch, {source}, out);
    EXPECT_EQ(Item(batch, 0)->Status, StatusFailure);
    EXPECT_TRUE(Item(batch, 0)->ResultText.contains("no space left on device", Qt::CaseInsensitive))
        << Item(batch, 0)->ResultText.toStdString();
    EXPECT_EQ(ReadFile(out + "book.txt"), "old");
    // Only the file the fill created and the old text remain: no partial text and no temporary
    // file.
    EXPECT_EQ(Names(out), QStringList({".filler", "book.txt"}));
    EXPECT_TRUE(QFileInfo::exists(source)) << "a failed item keeps its source";
}

TEST_F(Morvel, WhatAKilledSaveLeftBesideTheTargetIsSwept)
{
    const QString source = process.Source("sheets.xlsx", "book.xlsx");
    QDir().mkpath(process.Out());
    // Part files are named ".<target>.tabulix.part"; only the one belonging to this item's target
    // is swept, and the other target's part file stays.
    WriteFile(process.Out(".book.txt.tabulix.part"), "half a text");
    WriteFile(process.Out(".other.txt.tabulix.part"), "another target's");
    Convert(batch, {source}, process.Out());
    EXPECT_EQ(Item(batch, 0)->Status, StatusSuccess);
    EXPECT_EQ(Names(process.Out()), QStringList({".other.txt.tabulix.part", "book.txt"}));
}

TEST_F(Morvel, ATargetThatIsTheSourceNeverDestroysIt)
{
    // A workbook that already carries the target extension, converted into its own folder.
    const QString source = process.Source("sheets.xlsx", "book.txt");
    const QByteArray before = ReadFile(source);
    struct Case {
        const char* Overwrite;
        int32_t Status;
        QString Result;
    };
    // "1" fails with the message shown, "skip" succeeds with an empty result, and "0" writes
    // beside the source under the second name "-morvel-book.txt"; in every case the source's bytes
    // are unchanged.
    const std::vector<Case> cases = {
        {"1", StatusFailure,
         "The target file is the source file itself, so it is not converted: " + source},
        {"skip", StatusSuccess, ""},
        {"0", StatusSuccess, process.In("-morvel-book.txt")}, // beside it, under the second name
    };
    for (const Case& c : cases) {
        process.Set("IsOverwrite", c.Overwrite);
        TpzBatch run;
        // The output folder is the source folder itself, so the target book.txt is the source.
        Convert(run, {source}, process.In(QString()));
        EXPECT_EQ(Item(run, 0)->Status, c.Status) << c.Overwrite;
        EXPECT_EQ(Item(run, 0)->ResultText, c.Result) << c.Overwrite;
        EXPECT_EQ(ReadFile(source), before) << c.Overwrite;
    }
    // Through a symbolic link in the target folder too; the failure leaves the source alone.
    process.Set("IsOverwrite", "1");
    process.Set("DeleteSource", "1");
    // The target in the output folder is a symbolic link to the source, so only resolving the link
    // shows that the two are the same file.
    const QString link = process.Out("book.txt");
    QDir().mkpath(process.Out());
    ASSERT_TRUE(QFile::link(source, link));
    TpzBatch run;
    Convert(run, {source}, process.Out());
    EXPECT_EQ(Item(run, 0)->Status, StatusFailure);
    EXPECT_EQ(ReadFile(source), before);
}

TEST_F(Morvel, AfterTheConversion)
{
    process.Set("KeepFileTime", "1");
    process.Set("RenameSource", ".done");
    const QString source = process.Source("sheets.xlsx", "book.xlsx");
    // utimensat takes the access time first and the modification time second; KeepFileTime must
    // carry over the modification time, 1100000000.
    struct timespec old[2] = {{1000000000, 0}, {1100000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(source).constData(), old, 0), 0);
    Convert(batch, {source}, process.Out());
    ASSERT_EQ(Item(batch, 0)->Status, StatusSuccess);
    struct stat target {};
    ASSERT_EQ(::stat(QFile::encodeName(process.Out("book.txt")).constData(), &target), 0);
    EXPECT_EQ(target.st_mtim.tv_sec, 1100000000);
    EXPECT_FALSE(QFileInfo::exists(source));
    // RenameSource appends ".done" to the source's name once the conversion succeeds.
    EXPECT_TRUE(QFileInfo::exists(source + ".done"));

    // A taken first name: the result is the second one.
    process.Set("IsOverwrite", "0");
    process.Set("RenameSource", "");
    const QString again = process.Source("sheets.xlsx", "book.xlsx");
    TpzBatch second;
    Convert(second, {again}, process.Out());
    // book.txt already exists and IsOverwrite is "0", so the text goes to the second name.
    EXPECT_EQ(Item(second, 0)->ResultText, process.Out("-morvel-book.txt"));
    EXPECT_EQ(ReadFile(process.Out("-morvel-book.txt")), "one\n\f\ntwo\n\f\nfour\n");
}

TEST_F(Morvel, SeveralWorkersConvertEveryWorkbook)
{
    process.Set("ThreadsCount", "3");
    process.Set("AllSheets", "0");
    // Sheet 4 holds "four" in each copy of sheets.xlsx; macros.xlsm has only one sheet, so it
    // fails with the singular "1 sheet".
    process.Set("Sheet", "4");
    for (int i = 0; i < 12; ++i) {
        process.Source("sheets.xlsx", QStringLiteral("book%1.xlsx").arg(i));
    }
    process.Source("macros.xlsm", "macros.xlsm"); // one sheet: fails
    // "*.xls?" matches both the .xlsx copies and macros.xlsm, giving 13 items.
    batch.Search(process.In("*.xls?"), process.Out(), false, testsupport::ProjectSearchOptions());
    RunChain(batch, process.Out());
    EXPECT_EQ(batch.Count(), 13);
    EXPECT_EQ(batch.Successes(), 12);
    EXPECT_EQ(batch.Failures(), 1);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(ReadFile(process.Out(QStringLiteral("book%1.txt").arg(i))), "four\n");
    }
    EXPECT_EQ(batch.Messages(), QStringList{"Sheet 4 does not exist: the workbook has 1 sheet"});
}

TEST_F(Morvel, AWebWorkbookIsDownloadedByItsWorker)
{
    HttpTestServer http;
    // Only report.xlsx is served; the other address gets a 404 answer.
    http.Serve("/share/report.xlsx", {200, "OK", ReadFile(Fixtures + "sheets.xlsx"), false});
    const QString address = http.Url("/share/report.xlsx");
    const QString missing = http.Url("/share/gone.xlsx");
    // copies lists the downloaded workbooks in the temporary folder that match this report's name
    // pattern.
    const auto copies = [] {
        return QDir(QDir::tempPath()).entryList({"tabulix-*-report.xlsx"}, QDir::Files);
    };
    const QStringList before = copies();
    Convert(batch, {address, missing}, process.Out());
    EXPECT_EQ(Item(batch, 0)->Status, StatusSuccess);
    EXPECT_EQ(Item(batch, 0)->ResultText, process.Out("report.txt"));
    EXPECT_EQ(ReadFile(process.Out("report.txt")), "one\n\f\ntwo\n\f\nfour\n");
    EXPECT_EQ(
        Item(batch, 1)->ResultText,
        QStringLiteral("Cannot download \"%1\": the server answered 404 Not Found").arg(missing));
    // The same list as before the run: the downloaded copy is removed after its conversion.
    EXPECT_EQ(copies(), before);
}
