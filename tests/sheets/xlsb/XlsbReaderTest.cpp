// The .xlsb reader: every cell record and its value, shared and rich strings, number formats
// and both date systems, sheets and their visibility, rows and cells out of order, merges, and
// damaged record streams, on workbooks built record by record (XlsbParts.h); and the real
// workbooks of fixtures/samples against the text LibreOffice writes for them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SheetText.h"
#include "XlsbParts.h"
#include "sheets/BookReader.h"
#include "sheets/Workbook.h"
#include "sheets/xlsx/XlsxReader.h"

namespace {

using namespace testing_xlsb;
using testing_sheets::errorOf;
using testing_sheets::readFile;
using testing_sheets::writtenText;

// Opens the bytes in memory under the name "book.xlsb", which every damage message below quotes.
// The reader borrows the bytes, so the caller keeps the string alive while the book is read.
std::unique_ptr<sheets::BookReader> open(const std::string& bytes)
{
    return sheets::xlsx::openMemory(bytes.data(), bytes.size(), "book.xlsb", {});
}

// The text of the first sheet of a one-sheet workbook with these sheet data records.
std::string textOf(const std::string& data, const std::string& afterData = {},
                   const std::string& styles = {}, const std::string& workbook = {})
{
    // The shared strings "shared" and "two" sit at indices 0 and 1, so a shared-string cell that
    // refers to 1 writes "two". bytes stays alive until writtenText returns, as the borrowing
    // reader requires.
    const std::string bytes = package({{"S", sheetPart(data, afterData)}}, styles,
                                      sharedStringsPart({"shared", "two"}), workbook);
    auto book = open(bytes);
    return writtenText(*book, 0);
}

TEST(XlsbReader, EveryCellRecordGivesItsValue)
{
    struct Case {
        const char* what;
        std::string records; // after a header for row 1
        const char* text;
    };
    // An RK value's low two bits are flags. With bit 1 set, the top 30 bits hold an integer, and
    // bit 0 divides it by 100, so (1234 << 2) | 3 writes 12.34. With neither bit set, the top 30
    // bits are the top bits of a double.
    const Case cases[] = {
        {"RK integer", record(2, cell(0) + u32((1234U << 2) | 2)), "1234\n"},
        {"RK negative integer", record(2, cell(0) + u32((static_cast<std::uint32_t>(-5) << 2) | 2)),
         "-5\n"},
        {"RK integer / 100", record(2, cell(0) + u32((1234U << 2) | 3)), "12.34\n"},
        // 2.5 is 0x4004000000000000: its top 30 bits hold it exactly.
        {"RK double", record(2, cell(0) + u32(0x40040000U)), "2.5\n"},
        {"Xnum", record(5, cell(0) + f64(0.1 + 0.2)), "0.3\n"},
        {"Boolean", record(4, cell(0) + '\1') + record(4, cell(1) + '\0'), "TRUE\tFALSE\n"},
        {"Boolean not 0 or 1", record(4, cell(0) + '\7'), "TRUE\n"},
        {"errors",
         record(3, cell(0) + '\x07') + record(3, cell(1) + '\x2A') + record(3, cell(2) + '\x24') +
             record(3, cell(3) + '\x1D'),
         "#DIV/0!\t#N/A\t#NUM!\t#NAME?\n"},
        {"shared string", record(7, cell(0) + u32(1)), "two\n"},
        {"inline string", record(6, cell(0) + wide(u"caf\u00e9 \U0001F600")),
         "caf\u00e9 \U0001F600\n"},
        {"rich string, runs left out", record(62, cell(0) + '\1' + wide("bold") + u32(1) + u32(0)),
         "bold\n"},
        {"formula results",
         record(9, cell(0) + f64(42) + u16(0) + u32(0)) +
             record(8, cell(1) + wide("x") + u16(0) + u32(0)) +
             record(10, cell(2) + '\1' + u16(0) + u32(0)) +
             record(11, cell(3) + '\x0F' + u16(0) + u32(0)),
         "42\tx\tTRUE\t#VALUE!\n"},
        {"blank cell", record(1, cell(3)) + record(2, cell(0) + u32((1U << 2) | 2)), "1\n"},
        {"cells out of column order",
         record(2, cell(2) + u32((3U << 2) | 2)) + record(2, cell(0) + u32((1U << 2) | 2)),
         "1\t\t3\n"},
        {"a half surrogate", record(6, cell(0) + wide(u"a\xD800z")), "a\uFFFDz\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case follows rowHeader(0), so its cells lie in row 1. A blank record at D1 holds no
        // value and does not widen the line. Cells sent right to left still land by column: C1
        // before A1 gives "1\t\t3".
        EXPECT_EQ(textOf(rowHeader(0) + c.records), c.text);
    }
}

TEST(XlsbReader, RowsComeInOrderWhateverTheirOrderInThePart)
{
    // n(v) packs v as an RK integer, (v << 2) | 2.
    const auto n = [](std::uint32_t v) { return u32((v << 2) | 2); };
    // The rows come as 2, 0, 2. Both parts of row 2 join on one line (A3=3, B3=4), and row 0 comes
    // first. The missing row 1 becomes a line of one tab, because the sheet is two columns wide.
    EXPECT_EQ(textOf(rowHeader(2) + record(2, cell(0) + n(3)) + rowHeader(0) +
                     record(2, cell(1) + n(1)) + rowHeader(2) + record(2, cell(1) + n(4))),
              "\t1\n\t\n3\t4\n");
    // Cells before any row header belong to the first row.
    EXPECT_EQ(textOf(record(2, cell(1) + n(7)) + rowHeader(1) + record(2, cell(0) + n(8))),
              "\t7\n8\t\n");
}

TEST(XlsbReader, NumberFormatsAndDateSystems)
{
    // The styles define custom formats 164 and 165 and the cell formats {0, 164, 165, 14, 10}.
    // cell(col, n) picks cell format n, so columns A to D use 164, 165, 14 and 10.
    const std::string styles =
        stylesPart({{164, "yyyy-mm-dd hh:mm"}, {165, "0.000"}}, {0, 164, 165, 14, 10});
    const std::string data = rowHeader(0) + record(5, cell(0, 1) + f64(44197.5)) +
                             record(5, cell(1, 2) + f64(2)) + record(5, cell(2, 3) + f64(1)) +
                             record(5, cell(3, 4) + f64(0.25)) +
                             // A cell format the styles lack: the first one, General.
                             record(5, cell(4, 99) + f64(1.5));
    // In the 1900 system, 44197.5 is noon on 2021-01-01, 1 is 1/1/1900, and 0.25 writes as 25.00%.
    // Format 99 lies past the five cell formats and falls back to General, so 1.5 stays 1.5.
    EXPECT_EQ(textOf(data, {}, styles), "2021-01-01 12:00\t2.000\t1/1/1900\t25.00%\t1.5\n");
    // The true argument selects the 1904 system, whose serials count from 1462 days later. 44197.5
    // moves to 2025-01-02 12:00 and 1 to 1/2/1904, while the non-date columns do not change.
    const std::string workbook1904 = workbookPart({{"S", ""}}, true);
    EXPECT_EQ(textOf(data, {}, styles, workbook1904),
              "2025-01-02 12:00\t2.000\t1/2/1904\t25.00%\t1.5\n");
}

TEST(XlsbReader, MergedRangesShowOnlyTheirFirstCell)
{
    const auto n = [](std::uint32_t v) { return u32((v << 2) | 2); };
    // One merge range whose four bounds are 0, 1, 0, 1 covers A1:B2. A1's 1 stays, B1's 2 and B2's
    // 4 vanish, and C2's 5 lies outside the range and still shows. The merges are passed as
    // afterData, following the sheet data.
    const std::string merges =
        record(177, u32(1)) + record(176, u32(0) + u32(1) + u32(0) + u32(1)) + record(178);
    EXPECT_EQ(textOf(rowHeader(0) + record(2, cell(0) + n(1)) + record(2, cell(1) + n(2)) +
                         rowHeader(1) + record(2, cell(1) + n(4)) + record(2, cell(2) + n(5)),
                     merges),
              "1\t\t\n\t\t5\n");
}

TEST(XlsbReader, SheetsTheirKindVisibilityAndTheActiveOne)
{
    // One empty sheet part serves the three worksheets that differ only in visibility.
    const std::string empty = sheetPart("");
    // The third field gives visibility 0, 1 or 2, and the fourth gives the part's kind. The
    // chart's bytes are not records at all, yet writing that sheet gives one empty line and no
    // damage error.
    std::vector<Sheet> sheets = {
        {"Shown", empty, 0},
        {"Hidden", empty, 1},
        {"Very", empty, 2},
        {"Chart", "not records at all", 0, "chartsheet"},
        {"Macro", sheetPart(rowHeader(0) + record(6, cell(0) + wide("m"))), 0, "xlMacrosheet"}};
    // The reader borrows the bytes: they must outlive the book.
    const std::string bytes = package(sheets, {}, {}, workbookPart(sheets, false, 4));
    auto book = open(bytes);
    ASSERT_EQ(book->sheets().size(), 5U);
    using sheets::SheetKind;
    using sheets::Visibility;
    const std::vector<std::pair<Visibility, SheetKind>> expected = {
        {Visibility::Visible, SheetKind::Worksheet},
        {Visibility::Hidden, SheetKind::Worksheet},
        {Visibility::VeryHidden, SheetKind::Worksheet},
        {Visibility::Visible, SheetKind::Chart},
        {Visibility::Visible, SheetKind::Macro}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(book->sheets()[i].name, sheets[i].name);
        EXPECT_EQ(book->sheets()[i].visibility, expected[i].first) << i;
        EXPECT_EQ(book->sheets()[i].kind, expected[i].second) << i;
    }
    EXPECT_EQ(book->activeSheet(), 4U);
    EXPECT_EQ(writtenText(*book, 3), "\n");
    // The macro sheet's records are read like a worksheet's, so its inline string writes "m".
    EXPECT_EQ(writtenText(*book, 4), "m\n");
}

TEST(XlsbReader, WithoutTheWorkbooksRelationshipsThePartsEveryWriterUses)
{
    // The package holds only a content types entry and the parts at their usual paths: there is no
    // _rels/.rels and no workbook relationships. The shared-string cell refers to index 0, so it
    // writes "found".
    const std::string bytes = testing_sheets::storedZip({
        {"[Content_Types].xml",
         "<Types><Default Extension=\"bin\" "
         "ContentType=\"application/vnd.ms-excel.sheet.binary.macroEnabled.main\"/></Types>"},
        {"xl/workbook.bin", workbookPart({{"S", ""}})},
        {"xl/worksheets/sheet1.bin", sheetPart(rowHeader(0) + record(7, cell(0) + u32(0)))},
        {"xl/sharedStrings.bin", sharedStringsPart({"found"})},
    });
    EXPECT_EQ(writtenText(*open(bytes), 0), "found\n");
}

TEST(XlsbReader, SheetTextIsBoundedByItsRecords)
{
    // Values at A1 and XFD1048576 in a few dozen bytes of records would make 17 GB of tabs.
    const std::string bytes =
        package({{"S", sheetPart(rowHeader(0) + record(2, cell(0) + u32(6)) + rowHeader(1048575) +
                                 record(2, cell(16383) + u32(6)))}});
    // u32(6) is (1 << 2) | 2, the RK integer 1. It is placed at A1 and at XFD1048576, which is row
    // 1048575 and column 16383 counting from 0.
    const std::string message = errorOf([&] { writtenText(*open(bytes), 0); });
    EXPECT_NE(message.find("The sheet \"S\" of "), std::string::npos) << message;
    EXPECT_NE(message.find(" is too large to write as text: its used range A1:XFD1048576"),
              std::string::npos)
        << message;
}

TEST(XlsbReader, DamagedPartsSayWhatAndWhere)
{
    struct Case {
        const char* what;
        std::string sheet; // the sheet part's bytes
        const char* message;
    };
    // Every message names the workbook and then the damaged part. "at byte N" counts from the
    // start of that part.
    const std::string where = "The workbook \"book.xlsb\" is damaged: xl/worksheets/sheet1.bin: ";
    const std::string begin = record(129) + record(145); // 6 bytes
    // A size is stored seven bits per byte, with the top bit saying more follows, so FF FF FF 7F
    // is 2^28 - 1 = 268435455. A size may take at most four bytes and a type at most two.
    // record(129) takes 3 bytes and rowHeader 19, so a record right after begin + rowHeader(0)
    // starts at byte 25. Shared strings count from 0, so index 2 is past "a" and "b". The type 12
    // record carries no column and lands one past XFD, after the cell at 16383.
    const Case cases[] = {
        {"record cut short", record(129) + record(6, cell(0) + wide("abc")).substr(0, 9),
         "a record of 18 bytes reaches past the end of the part (at byte 3)"},
        {"size past the part", record(129) + "\x06\xFF\xFF\xFF\x7F",
         "a record of 268435455 bytes reaches past the end of the part (at byte 3)"},
        {"size of five bytes", "\x06\xFF\xFF\xFF\xFF\x01",
         "a record's size takes more than four bytes (at byte 0)"},
        {"type of three bytes", "\x86\x86\x01\x00",
         "a record's type takes more than two bytes "
         "(at byte 0)"},
        {"string longer than its record",
         begin + rowHeader(0) + record(6, cell(0) + u32(0x7FFFFFFF) + "ab"),
         "a string of 2147483647 characters is longer than its record (at byte 25)"},
        {"cell record too short", begin + rowHeader(0) + record(5, cell(0) + "1234"),
         "a record of type 5 is too short (at byte 25)"},
        {"shared string out of range", begin + rowHeader(0) + record(7, cell(0) + u32(2)),
         "a cell refers to shared string 2, but the workbook has only 2 (at byte 25)"},
        {"row past the last", begin + rowHeader(1048576),
         "row 1048577 is beyond the last row of a sheet (1048576) (at byte 6)"},
        {"column past the last", begin + rowHeader(4) + record(1, cell(16384)),
         "a cell in row 5 lies beyond the last column of a sheet (XFD) (at byte 25)"},
        {"short cell past the last column",
         begin + rowHeader(0) + record(1, cell(16383)) + record(12, u32(0)),
         "a cell in row 1 lies beyond the last column of a sheet (XFD) (at byte 35)"},
    };
    // Each case's sheet bytes go into a package whose shared strings are "a" and "b".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = package({{"S", c.sheet}}, {}, sharedStringsPart({"a", "b"}));
        EXPECT_EQ(errorOf([&] { writtenText(*open(bytes), 0); }), where + c.message);
    }
}

TEST(XlsbReader, DamagedWorkbookParts)
{
    // Each case below damages only the workbook part, passed as the fourth argument.
    const std::string sheet = sheetPart("");
    // A workbook part made of one record with no sheet entries fails in open, before any sheet is
    // read.
    EXPECT_EQ(errorOf([&] {
                  open(package({{"S", sheet}}, {}, {}, record(131)));
              }),
              "The workbook \"book.xlsb\" is damaged: xl/workbook.bin: the workbook lists no "
              "sheets");
    // Here the type 156 record ends in a count of 9 with no characters after it. With only u32(0),
    // the record is too short to hold its fields at all.
    EXPECT_EQ(errorOf([&] {
                  open(package({{"S", sheet}}, {}, {}, record(156, u32(0) + u32(1) + u32(9))));
              }),
              "The workbook \"book.xlsb\" is damaged: xl/workbook.bin: a string of 9 characters "
              "is longer than its record (at byte 0)");
    EXPECT_EQ(errorOf([&] {
                  open(package({{"S", sheet}}, {}, {}, record(156, u32(0))));
              }),
              "The workbook \"book.xlsb\" is damaged: xl/workbook.bin: a record of type 156 is "
              "too short (at byte 0)");
}

// The text without the tabs at the end of a line and the empty lines at the end: LibreOffice
// pads to cells that are only formatted, which the engine leaves out.
std::vector<std::string> trimmedLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        // When no newline is left, end is npos, and substr takes the rest of the text.
        std::string line = text.substr(at, end - at);
        // For a line of only tabs, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
        // whole line is erased.
        line.erase(line.find_last_not_of('\t') + 1);
        lines.push_back(line);
        // Text that ends in a newline stops with at == size, so no empty line is added after it.
        at = end == std::string::npos ? text.size() : end + 1;
    }
    while (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

// The real workbooks against LibreOffice's text of each sheet, cell by cell. Where the two
// differ, the stored value is what the application shows (fixtures/samples/README.md).
TEST(XlsbReader, RealWorkbooksWriteLibreOfficesText)
{
    // theirs must equal LibreOffice's trimmed line exactly before ours replaces it. A stale
    // difference therefore fails instead of hiding a change in the expected text.
    struct Difference {
        std::size_t sheet, line; // 1-based
        std::string theirs, ours;
    };
    struct Sample {
        const char* file;
        std::size_t active; // 1-based
        std::vector<Difference> differences = {};
    };
    const Sample samples[] = {
        {"calamine-any_sheets.xlsb", 1},
        {"calamine-date.xlsb", 1},
        {"calamine-date_1904.xlsb", 1},
        // LibreOffice recalculates formulas: a Boolean result shows as 0 and a call of a
        // function it lacks as Err:520, where the file holds FALSE and 0. Its .xlsb import
        // takes the first sheet as active, where the workbook's view says the third.
        {"calamine-issues.xlsb",
         3,
         {{1, 4, "0", "FALSE"}, {3, 2, "Err:520", "0"}, {5, 4, "0", "FALSE"}}},
        {"poi-62815.xlsb", 1},
        {"poi-sample.xlsb", 1},
        // General shows 16 digits where the engine's General turns to scientific past 15;
        // LibreOffice recalculates a formula whose stored result is #NAME?.
        {"poi-testVarious.xlsb",
         1,
         {{1, 8, "longer int\t1234567890123450", "longer int\t1.23456789012345E+15"},
          {1, 14, "formulaErr\tErr:520", "formulaErr\t#NAME?"}}},
    };
    const std::string dir = std::string(XLSB_FIXTURES) + "/samples/";
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.file);
        auto book = sheets::openBook(dir + s.file, {});
        const std::string expected = dir + "expected/" + s.file + "/";
        // activeSheet() counts from 0, while active counts from 1.
        EXPECT_EQ(book->activeSheet() + 1, s.active);
        std::string list = "index\tstate\tkind\tname\n";
        for (std::size_t i = 0; i < book->sheets().size(); ++i) {
            const sheets::SheetInfo& info = book->sheets()[i];
            // Each line has the index from 1, the state, the kind and the name, separated by tabs,
            // as in sheets.tsv. Any kind other than Chart, macro sheets included, prints as
            // "worksheet".
            list += std::to_string(i + 1) + "\t" +
                    (info.visibility == sheets::Visibility::Visible  ? "visible"
                     : info.visibility == sheets::Visibility::Hidden ? "hidden"
                                                                     : "veryHidden") +
                    "\t" + (info.kind == sheets::SheetKind::Chart ? "chart" : "worksheet") + "\t" +
                    info.name + "\n";
            // Sheet i's expected text is in file i + 1.txt, and both sides are trimmed the same
            // way.
            auto theirs = trimmedLines(readFile(expected + std::to_string(i + 1) + ".txt"));
            for (const Difference& d : s.differences) {
                if (d.sheet == i + 1) {
                    // ASSERT ends the test before indexing if a difference names a line past the
                    // end.
                    ASSERT_LE(d.line, theirs.size());
                    EXPECT_EQ(theirs[d.line - 1], d.theirs);
                    theirs[d.line - 1] = d.ours;
                }
            }
            EXPECT_EQ(trimmedLines(writtenText(*book, i)), theirs) << "sheet " << i + 1;
        }
        // The sheet list is compared once per workbook, after all its sheets are checked.
        EXPECT_EQ(list, readFile(expected + "sheets.tsv"));
    }
}

} // namespace
