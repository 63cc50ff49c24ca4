// The OpenDocument reader: what each sheet of the fixtures shows, what it refuses and why, and
// the same workbook as .xlsx and .ods giving the same text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingSink.h"
#include "SheetText.h"
#include "sheets/Messages.h"
#include "sheets/ods/OdsBook.h"
#include "sheets/ods/OpenFormula.h"

namespace {

using namespace testing_sheets;

std::string allVisible(const std::string& name)
{
    auto book = sheets::Workbook::open(fixture(name));
    return sheetText(*book, book->visibleWorksheets());
}

TEST(OdsReader, ShowsEachValueTypeAndTextAsTheApplication)
{
    struct Case {
        const char* file;
        const char* text;
    };
    const std::vector<Case> cases = {
        // Number styles, dates, times past 24 hours, booleans, spaces, tabs, paragraphs and
        // line breaks, a value in the attribute, errors, a formula without a value (calculated),
        // links, annotations left out.
        {"types.ods", "1234.5\t-1,234.50\t1,234.50\t\t\n"
                      "12.5%\t\xE2\x82\xAC"
                      "3.50\t 3/4\t1.23E+04\t\n"
                      "2021-01-01\tThursday, February 29 2024\t"
                      "\xE4\xBB\xA4\xE5\x92\x8C"
                      "3\xE5\xB9\xB4"
                      "1\xE6\x9C\x88"
                      "1\xE6\x97\xA5"
                      "\t36:30\t1:05 PM\n"
                      "TRUE\tFALSE\t\"a   b\tc\"\t\"line 1\nline 2\n3\"\tfrom the attribute\n"
                      "#DIV/0!\t2469\tlink text\t2\t\n"},
        // Repeated cells and rows, a column's default style, the padding to the sheet's end.
        {"repeats.ods", "1\t1\t100.0%\t\n\t\t\t\n\t\t\t\n\t\t\t\n\t\tx\tx\n\t\tx\tx\n"},
        // A merged range shows in its first cell; covered cells show nothing.
        {"spans.ods", "wide\t\t3\n\t\t4\n"},
        // Hidden tables (by attribute, by style) are not written with the workbook.
        {"hidden.ods", "first\n\f\nthird\n"},
        {"template.ots", "template\n"},
        {"comment.ods", "x\n"},
        {"nulldate1904.ods", "1904-01-01\t2021-01-01\n"},
        {"flat.fods", "flat\n\f\n-2.00\t1999-12-31\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(allVisible(c.file), c.text) << c.file;
    }
}

TEST(OdsReader, ListsTablesWithTheirVisibilityAndTheActiveOne)
{
    auto book = sheets::openBook(fixture("hidden.ods"), {});
    const auto& sheets = book->sheets();
    ASSERT_EQ(sheets.size(), 4U);
    EXPECT_EQ(sheets[1].name, "Styled hidden");
    EXPECT_EQ(sheets::openBook(fixture("comment.ods"), {})->sheets()[0].name, "A & B");
    const std::vector<sheets::Visibility> expected = {
        sheets::Visibility::Visible, sheets::Visibility::Hidden, sheets::Visibility::Visible,
        sheets::Visibility::Hidden};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(sheets[i].visibility, expected[i]) << i;
    }
    EXPECT_EQ(book->activeSheet(), 2U);
    EXPECT_EQ(sheets::openBook(fixture("flat.fods"), {})->activeSheet(), 1U);
    EXPECT_EQ(sheets::openBook(fixture("nulldate1904.ods"), {})->dateSystem(),
              sheets::DateSystem::D1904);
}

TEST(OdsReader, SpellsDataStylesAsFormatCodes)
{
    auto book = sheets::openBook(fixture("types.ods"), {});
    auto* ods = dynamic_cast<sheets::ods::OdsBook*>(book.get());
    ASSERT_NE(ods, nullptr);
    struct Case {
        const char* style;
        const char* code;
    };
    const std::vector<Case> cases = {
        {"N2", "#,##0.00;\"-\"#,##0.00"},
        {"P1", "0.0%"},
        {"C1", "\"\xE2\x82\xAC\"#,##0.00"},
        {"D1", "yyyy\"-\"mm\"-\"dd"},
        {"D2", "dddd\", \"mmmm\" \"d\" \"yyyy"},
        {"DJ", "[$-411]ggge\"\xE5\xB9\xB4\"m\"\xE6\x9C\x88\"d\"\xE6\x97\xA5\""},
        {"T1", "[h]\":\"mm"},
        {"T2", "h\":\"mm\" \"AM/PM"},
        {"F1", "# ?/?"},
        {"E1", "0.00E+00"},
        {"B1", "\"TRUE\";\"TRUE\";\"FALSE\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ods->styleCode(c.style), c.code) << c.style;
    }
}

TEST(OdsReader, MarksAFormulaWithoutAValueUncalculated)
{
    auto book = sheets::openBook(fixture("types.ods"), {});
    struct Sink : sheets::SheetSink {
        int uncalculated = 0;
        void row(std::uint32_t /*row*/, std::span<const sheets::Cell> cells) override
        {
            for (const auto& cell : cells) {
                uncalculated += cell.uncalculated && cell.type == sheets::CellType::Empty;
            }
        }
    } sink;
    book->readSheet(0, sink);
    EXPECT_EQ(sink.uncalculated, 1);
}

TEST(OdsReader, TranslatesOpenFormulaToTheApplicationsSyntax)
{
    struct Case {
        const char* openFormula;
        const char* formula;
    };
    const std::vector<Case> cases = {
        {"of:=[.A1]*2", "A1*2"},
        {"of:=SUM([.A1:.B2];[Sheet2.C3])", "SUM(A1:B2,Sheet2!C3)"},
        {"of:=[$'My sheet'.$A$1:.$B$2]", "'My sheet'!$A$1:$B$2"},
        {"of:=IF([.A1]>0;\"a;b\"\"[x]\";\"\")", "IF(A1>0,\"a;b\"\"[x]\",\"\")"},
        {"oooc:=SUM({1;2|3;4})", "SUM({1,2;3,4})"},
        {"=1+1", "1+1"},
        // No counterpart: left for the calculation to report.
        {"of:=SUM([Sheet1.A1:Sheet2.A1])", ""},
        {"of:=SUM([.A1]~[.B1])", ""},
        {"of:=[.#REF!]", ""},
        {"of:=\"open", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sheets::ods::translateFormula(c.openFormula), c.formula) << c.openFormula;
    }
}

TEST(OdsReader, SendsRepeatsAndSpansWithoutMaterialisingThem)
{
    auto book = sheets::openBook(fixture("spans.ods"), {});
    RecordingSink sink;
    book->readSheet(0, sink);
    EXPECT_EQ(sink.log(), "dim 0,0:1,2\n"
                          "merge 0,0:1,1\n"
                          "row 0: 0/2/0/wide 2/1/3/\n"
                          "row 1: 2/1/4/\n");
}

TEST(OdsReader, ClaimsTheRangeItsCellsTake)
{
    // The first reading looks only at tags; the range it claims must be the one the cells
    // make, or every sheet would be read twice.
    struct Sink : sheets::SheetSink {
        sheets::CellRange claimed{};
        bool any = false;
        std::uint32_t lastRow = 0, lastCol = 0;
        void dimension(const sheets::CellRange& range) override { claimed = range; }
        void row(std::uint32_t row, std::span<const sheets::Cell> cells) override
        {
            for (const auto& cell : cells) {
                if (cell.type != sheets::CellType::Empty) {
                    any = true;
                    lastRow = std::max(lastRow, row);
                    lastCol = std::max(lastCol, cell.col);
                }
            }
        }
    };
    for (const char* file :
         {"pairs.ods", "types.ods", "repeats.ods", "spans.ods", "hidden.ods", "flat.fods"}) {
        auto book = sheets::openBook(fixture(file), {});
        for (std::size_t i = 0; i < book->sheets().size(); ++i) {
            Sink sink;
            book->readSheet(i, sink);
            ASSERT_TRUE(sink.any) << file << " " << i;
            EXPECT_EQ(sink.claimed.lastRow, sink.lastRow) << file << " " << i;
            EXPECT_EQ(sink.claimed.lastCol, sink.lastCol) << file << " " << i;
        }
    }
}

TEST(OdsReader, RefusesWhatItCannotRead)
{
    struct Case {
        const char* file;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"encrypted.ods", sheets::msg::passwordProtected(fixture("encrypted.ods"))},
        {"text.odt", sheets::msg::notAWorkbook(fixture("text.odt"), "an OpenDocument file")},
        {"deep.ods", sheets::msg::damagedAt(fixture("deep.ods"), "content.xml", 2,
                                            "elements are nested more than 1000 deep")},
        {"attributes.ods", sheets::msg::damagedAt(fixture("attributes.ods"), "content.xml", 2,
                                                  sheets::msg::tooManyAttributes(256))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf([&] { allVisible(c.file); }), c.message) << c.file;
    }
}

TEST(OdsReader, AValueRepeatedOverTheWholeSheetMeetsTheTextBound)
{
    // 16,384 columns by 1,048,576 rows of one cell: refused by the sheet's text bound after
    // a few thousand rows, the rest of the run never spelt out.
    const std::string message = errorOf([] { allVisible("everywhere.ods"); });
    EXPECT_NE(message.find("is too large to write as text: its used range A1:XFD1048576"),
              std::string::npos)
        << message;
}

TEST(OdsReader, TheSameWorkbookAsXlsxAndAsOdsGivesTheSameText)
{
    // LibreOffice's .ods of an .xlsx: every visible sheet alike.
    EXPECT_EQ(allVisible("pairs.ods"), allVisible("pairs.xlsx"));
}

TEST(OdsReader, ShowsWhatLibreOfficeShowsOfItsOwnFile)
{
    // Where the application and LibreOffice differ the engine follows the application: dates
    // before 1900-03-01 (the application's 1900 calendar and its 29 February) and seconds,
    // which the application rounds and LibreOffice cuts.
    std::string expected = readFile(fixture("pairs.lo.txt"));
    const std::vector<std::pair<std::string, std::string>> differences = {
        {"13:37:37", "13:37:38"},
        {"1899-12-29 12:00:00\t12:00 PM\t-12:00", "-0.5\t-0.5\t-0.5"},
        {"1899-12-29", "-0.5"},
        {"Dec 29, 1899\tFriday", "-0.5\t-0.5"},
        {"1899-12-30 00:00:00", "1900-01-00 00:00:00"},
        {"1899-12-30 00:01:46", "1900-01-00 00:01:47"},
        {"1899-12-30", "1900-01-00"},
        {"Dec 30, 1899", "Jan 0, 1900"},
    };
    for (const auto& [lo, engine] : differences) {
        for (std::size_t at = expected.find(lo); at != std::string::npos;
             at = expected.find(lo, at + engine.size())) {
            expected.replace(at, lo.size(), engine);
        }
    }
    auto book = sheets::Workbook::open(fixture("pairs.ods"));
    EXPECT_EQ(sheetText(*book, {0}), expected);
}

} // namespace
