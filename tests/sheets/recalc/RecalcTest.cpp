// Workbooks whose formulas need calculating, through the Workbook API as the conversion uses
// it: when the engine calculates (Recalc 0, 1, 2), what it writes, what it cannot calculate,
// and that long chains of cells and large ranges stay within bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "../xlsx/SheetText.h"
#include "../xlsx/StoredZip.h"
#include "sheets/Messages.h"
#include "sheets/Workbook.h"
#include "sheets/calc/CalcBook.h"

namespace {

using testing_sheets::readFile;
using testing_sheets::sheetText;

std::string recalcFixture(const std::string& name)
{
    return std::string(RECALC_FIXTURES) + "/" + name;
}

std::string textOf(const std::string& path, sheets::Recalc recalc,
                   std::vector<std::size_t> sheets = {0},
                   const sheets::calc::CalcReport** report = nullptr)
{
    sheets::OpenOptions options;
    options.recalc = recalc;
    static std::unique_ptr<sheets::Workbook> keep;
    keep = sheets::Workbook::open(path, options);
    const std::string text = sheetText(*keep, sheets);
    if (report != nullptr) {
        *report = keep->calculationReport();
    }
    return text;
}

// A sheet's text as rows of fields.
std::vector<std::vector<std::string>> fields(const std::string& text)
{
    std::vector<std::vector<std::string>> rows;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::vector<std::string> row;
        std::size_t f = start;
        for (;;) {
            const std::size_t tab = text.find('\t', f);
            if (tab == std::string::npos || tab > end) {
                row.push_back(text.substr(f, end - f));
                break;
            }
            row.push_back(text.substr(f, tab - f));
            f = tab + 1;
        }
        rows.push_back(std::move(row));
        start = end + 1;
    }
    return rows;
}

// One sheet part in a minimal package.
std::string package(const std::string& sheetXml, const std::string& workbookExtra = "")
{
    const std::string ns = "http://schemas.openxmlformats.org/";
    return testing_sheets::storedZip({
        {"[Content_Types].xml",
         "<Types xmlns=\"" + ns +
             "package/2006/content-types\"><Default Extension=\"xml\" "
             "ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" "
             "ContentType=\"application/"
             "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
             "</Types>"},
        {"xl/workbook.xml", "<workbook xmlns=\"" + ns + "spreadsheetml/2006/main\" xmlns:r=\"" +
                                ns +
                                "officeDocument/2006/relationships\"><sheets><sheet name=\"S\" "
                                "sheetId=\"1\" r:id=\"rId1\"/></sheets>" +
                                workbookExtra + "</workbook>"},
        {"xl/_rels/workbook.xml.rels", "<Relationships xmlns=\"" + ns +
                                           "package/2006/relationships\"><Relationship Id=\"rId1\" "
                                           "Type=\"" +
                                           ns +
                                           "officeDocument/2006/relationships/worksheet\" "
                                           "Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", sheetXml},
    });
}

std::string writeTemp(const std::string& bytes)
{
    char name[] = "/tmp/tabulix-recalc-XXXXXX.xlsx";
    const int fd = mkstemps(name, 5);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(static_cast<ssize_t>(bytes.size()), ::write(fd, bytes.data(), bytes.size()));
    ::close(fd);
    return name;
}

TEST(Recalc, FormulasThatProgramsWroteWithoutValuesAreCalculated)
{
    // openpyxl stores no value at all; xlsxwriter stores 0 and asks for a full calculation.
    EXPECT_EQ("2\t20\n3\tbig\n5\tx3\n",
              textOf(recalcFixture("openpyxl_basic.xlsx"), sheets::Recalc::AsOnOpen));
    EXPECT_EQ("pear\t3\t1.5\t4.5\t6\t10\n"
              "apple\t5\t0.4\t2\t10\t15\n"
              "fig\t2\t2.25\t4.5\t4\t20\n"
              "\t\t\t\t\t\n"
              "11\t0.4\t2\t1.38\t2024-03-01\t\n",
              textOf(recalcFixture("xlsxwriter_fullcalc.xlsx"), sheets::Recalc::AsOnOpen));
}

TEST(Recalc, TheSettingSaysWhichFormulasAreCalculated)
{
    // B1 stores 99 (not what =A1*2 gives), C1 stores nothing, B2:B4 share one formula.
    const std::string path = recalcFixture("stored_and_missing.xlsx");
    EXPECT_EQ("4\t99\n1\t\n2\t\n3\t\n", textOf(path, sheets::Recalc::Never));
    EXPECT_EQ("4\t99\t12\n1\t101\t\n2\t102\t\n3\t103\t\n", textOf(path, sheets::Recalc::AsOnOpen));
    EXPECT_EQ("4\t8\t12\n1\t101\t\n2\t102\t\n3\t103\t\n", textOf(path, sheets::Recalc::Always));
    // Never: the formulas that programs wrote without values stay empty, as before.
    EXPECT_EQ("2\n3\n", textOf(recalcFixture("openpyxl_basic.xlsx"), sheets::Recalc::Never));
}

TEST(Recalc, LanguageAndSemanticsOfTheApplication)
{
    const sheets::calc::CalcReport* report = nullptr;
    const std::string text =
        textOf(recalcFixture("openpyxl_features.xlsx"), sheets::Recalc::AsOnOpen, {0}, &report);
    const auto rows = fields(text);
    auto at = [&](std::size_t row, std::size_t col) {
        return row < rows.size() && col < rows[row].size() ? rows[row][col] : std::string("?");
    };
    const struct {
        const char* cell;
        std::size_t row, col;
        const char* expected;
    } cases[] = {
        {"A2 =Rate*200 (a defined name)", 1, 0, "50"},
        {"A3 3-D SUM over two sheets", 2, 0, "300"},
        {"A4 sheet-qualified, quoted name", 3, 0, "100"},
        {"A5 =1/0", 4, 0, "#DIV/0!"},
        {"A6 IFERROR", 5, 0, "none"},
        {"A7 text functions on UTF-8", 6, 0, "STRAßE|3"},
        {"A8 =-2^2", 7, 0, "4"},
        {"A9 =\"3\"+1", 8, 0, "4"},
        {"A10 =TRUE+1", 9, 0, "2"},
        {"A11 CONCAT without its prefix", 10, 0, "#NAME?"},
        {"A12 _xlfn.CONCAT", 11, 0, "ab"},
        {"A13 an unknown function: nothing invented", 12, 0, ""},
        {"A14 TEXT through the number formats", 13, 0, "1,234.50"},
        {"A15 AND", 14, 0, "TRUE"},
        {"A16 INDEX on another sheet", 15, 0, "100"},
        {"A17 MATCH", 16, 0, "2"},
        {"A18 ROUND on the decimal, not the double", 17, 0, "2.68"},
        {"A19 DATEDIF", 18, 0, "13"},
        {"A20 SUMPRODUCT of a comparison", 19, 0, "1"},
        {"F2 [@Amount] in a table", 1, 5, "20"},
        {"F4 [@Amount] in the last row", 3, 5, "60"},
        {"H1 SUM(Sales[Amount])", 0, 7, "60"},
        {"H2 COUNTA(Sales[Item])", 1, 7, "3"},
        {"J1 circular, iteration off", 0, 9, "0"},
        {"J2 circular, iteration off", 1, 9, "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, at(c.row, c.col)) << c.cell;
    }
    ASSERT_NE(nullptr, report);
    EXPECT_EQ(1U, report->notCalculated);
    EXPECT_EQ(1U, report->leftEmpty);
    EXPECT_EQ("Main!A13", report->firstCell);
    EXPECT_NE(std::string::npos, report->firstReason.find("NOSUCHFUNCTION"));
}

TEST(Recalc, LongChainsOfCellsNeedNoDeepStack)
{
    // A million cells each referring to the one above, and two hundred thousand each referring
    // to the one below (calculated from the bottom up on the engine's own stack).
    for (const bool down : {false, true}) {
#ifdef __SANITIZE_ADDRESS__
        // Under the sanitizers a tenth: still far deeper than a recursive calculation survives.
        const int rows = down ? 20000 : 100000;
#else
        const int rows = down ? 200000 : 1000000;
#endif
        std::string xml =
            "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
            "<sheetData>";
        xml.reserve(static_cast<std::size_t>(rows) * 48);
        for (int r = 1; r <= rows; ++r) {
            xml += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\">";
            if (down) {
                xml += r == rows ? "<v>1</v>" : "<f>A" + std::to_string(r + 1) + "+1</f>";
            } else {
                xml += r == 1 ? "<v>1</v>" : "<f>A" + std::to_string(r - 1) + "+1</f>";
            }
            xml += "</c></row>";
        }
        xml += "</sheetData></worksheet>";
        const std::string path = writeTemp(package(xml));
        const std::string text = textOf(path, sheets::Recalc::AsOnOpen);
        std::remove(path.c_str());
        const std::string first = text.substr(0, text.find('\n'));
        const std::string last = text.substr(text.rfind('\n', text.size() - 2) + 1);
        if (down) {
            EXPECT_EQ(std::to_string(rows), first);
            EXPECT_EQ("1\n", last);
        } else {
            EXPECT_EQ("1", first);
            EXPECT_EQ(std::to_string(rows) + "\n", last);
        }
    }
}

TEST(Recalc, IterationWhenTheWorkbookTurnsItOn)
{
    // A1 = A1/2 + 10 converges on 20; with iterate on, 100 rounds at most, change 0.001.
    const std::string sheet =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
        "<row r=\"1\"><c r=\"A1\"><f>A1/2+10</f></c></row></sheetData></worksheet>";
    const std::string on = writeTemp(
        package(sheet, "<calcPr iterate=\"1\" iterateCount=\"100\" iterateDelta=\"0.001\"/>"));
    const std::string off = writeTemp(package(sheet));
    const std::string iterated = textOf(on, sheets::Recalc::AsOnOpen);
    EXPECT_EQ("0\n", textOf(off, sheets::Recalc::AsOnOpen));
    std::remove(on.c_str());
    std::remove(off.c_str());
    EXPECT_NEAR(20.0, std::stod(iterated), 0.01);
}

TEST(Recalc, MemoryBoundFailsTheWorkbookWithAMessage)
{
    std::string xml =
        "<worksheet "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    for (int r = 1; r <= 20000; ++r) {
        xml += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) +
               "\"><f>ROW()*2</f></c></row>";
    }
    xml += "</sheetData></worksheet>";
    const std::string path = writeTemp(package(xml));
    sheets::OpenOptions options;
    options.calcMemoryLimit = 64 * 1024; // far below what 20,000 cells take
    auto book = sheets::Workbook::open(path, options);
    try {
        (void)sheetText(*book, {0});
        ADD_FAILURE() << "no error";
    } catch (const sheets::Error& e) {
        EXPECT_NE(std::string::npos, std::string(e.what()).find("too large to calculate"))
            << e.what();
    }
    std::remove(path.c_str());
}

TEST(Recalc, ExactLookupsFromEveryRowOfALongTable)
{
    // 20,000 rows, each looking its key up in the whole table and summing over a whole column:
    // answered from one index per range rather than a pass over the table per row.
    std::string xml =
        "<worksheet "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    const int rows = 20000;
    for (int r = 1; r <= rows; ++r) {
        const std::string n = std::to_string(r);
        xml += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + std::to_string(rows - r) +
               "</v></c><c r=\"B" + n + "\"><v>" + n + "</v></c><c r=\"C" + n + "\"><f>VLOOKUP(" +
               std::to_string(r - 1) + ",$A$1:$B$" + std::to_string(rows) +
               ",2,FALSE)</f></c><c r=\"D" + n + "\"><f>SUMIF(A:A,A" + n + ",B:B)</f></c></row>";
    }
    xml += "</sheetData></worksheet>";
    const std::string path = writeTemp(package(xml));
    const std::string text = textOf(path, sheets::Recalc::AsOnOpen);
    std::remove(path.c_str());
    // Row 1 looks up 0, which sits in the last row (B = 20000); SUMIF finds its own row.
    EXPECT_EQ("19999\t1\t20000\t1\n", text.substr(0, text.find('\n') + 1));
}

TEST(Recalc, SeveralCriteriaAndComparisonsAgreeWithAPassOverTheRange)
{
    // Each row asks COUNTIFS, SUMIFS, MAXIFS and COUNTIF about the whole table with an exact
    // criterion and comparisons. The first call of a range is answered by a pass over it, the
    // later ones from its postings: every row must agree with a count made here.
    const int rows = 600;
    auto category = [](int r) { return r % 3 == 0 ? "Tea" : (r % 3 == 1 ? "tea" : "Coffee"); };
    auto amount = [](int r) { return (r * 37) % 101; };
    std::string xml =
        "<worksheet "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    const std::string a = "$A$1:$A$" + std::to_string(rows);
    const std::string b = "$B$1:$B$" + std::to_string(rows);
    for (int r = 1; r <= rows; ++r) {
        const std::string n = std::to_string(r);
        auto cell = [&](const char* col, const std::string& formula) {
            return "<c r=\"" + std::string(col) + n + "\"><f>" + formula + "</f></c>";
        };
        xml +=
            "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>" + category(r) +
            "</t></is></c><c r=\"B" + n + "\"><v>" + std::to_string(amount(r)) + "</v></c>" +
            cell("C", "COUNTIFS(" + a + ",A" + n + "," + b + ",\"&gt;=\"&amp;B" + n + ")") +
            cell("D", "SUMIFS(" + b + "," + a + ",\"coffee\"," + b + ",\"&lt;\"&amp;B" + n + ")") +
            cell("E", "_xlfn.MAXIFS(" + b + "," + b + ",\"&lt;=\"&amp;B" + n + ")") +
            cell("F", "COUNTIF(" + b + ",\"&gt;\"&amp;B" + n + ")") + "</row>";
    }
    xml += "</sheetData></worksheet>";
    const std::string path = writeTemp(package(xml));
    const auto got = fields(textOf(path, sheets::Recalc::AsOnOpen));
    std::remove(path.c_str());
    ASSERT_EQ(static_cast<std::size_t>(rows), got.size());
    for (int r = 1; r <= rows; ++r) {
        int count = 0, sum = 0, greater = 0, most = 0;
        const bool isTea = std::string(category(r)) != "Coffee";
        for (int k = 1; k <= rows; ++k) {
            const bool sameCategory = (std::string(category(k)) != "Coffee") == isTea;
            count += sameCategory && amount(k) >= amount(r) ? 1 : 0;
            sum += std::string(category(k)) == "Coffee" && amount(k) < amount(r) ? amount(k) : 0;
            greater += amount(k) > amount(r) ? 1 : 0;
            most = amount(k) <= amount(r) ? std::max(most, amount(k)) : most;
        }
        const std::vector<std::string> expected{category(r),           std::to_string(amount(r)),
                                                std::to_string(count), std::to_string(sum),
                                                std::to_string(most),  std::to_string(greater)};
        ASSERT_EQ(expected, got[static_cast<std::size_t>(r - 1)]) << "row " << r;
    }
}

TEST(Recalc, DynamicArraysSpillWhereTheyFitAndSayWhenBlocked)
{
    // The stored ranges are stale on purpose: A's SEQUENCE now needs three cells and meets a
    // value in A3; C's needs two of the five it had, and the rest are emptied; E's grows.
    const std::string xml =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<sheetData>"
        "<row r=\"1\"><c r=\"A1\" cm=\"1\"><f t=\"array\" ref=\"A1\">_xlfn.SEQUENCE(3)</f>"
        "<v>1</v></c><c r=\"C1\" cm=\"1\"><f t=\"array\" ref=\"C1:C5\">_xlfn.SEQUENCE(2)</f>"
        "<v>1</v></c><c r=\"E1\" cm=\"1\"><f t=\"array\" ref=\"E1\">_xlfn.SEQUENCE(4)</f>"
        "<v>1</v></c></row>"
        "<row r=\"2\"><c r=\"C2\"><v>2</v></c></row>"
        "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>in the way</t></is></c>"
        "<c r=\"C3\"><v>3</v></c></row>"
        "<row r=\"4\"><c r=\"C4\"><v>4</v></c></row>"
        "<row r=\"5\"><c r=\"C5\"><v>5</v></c></row>"
        "</sheetData></worksheet>";
    const std::string path = writeTemp(package(xml));
    const std::string text = textOf(path, sheets::Recalc::Always);
    std::remove(path.c_str());
    EXPECT_EQ("#SPILL!\t\t1\t\t1\n"
              "\t\t2\t\t2\n"
              "in the way\t\t\t\t3\n"
              "\t\t\t\t4\n",
              text);
}

} // namespace

namespace {

TEST(Recalc, VolatileFunctionsTakeTheMomentOfConversion)
{
    // C3 holds =NOW() without a value; shared and array formulas keep their stored values.
    const std::string text =
        textOf(testing_sheets::fixture("formulas.xlsx"), sheets::Recalc::AsOnOpen);
    const std::string row3 = text.substr(text.find("3\t6\t"));
    const double now = std::stod(row3.substr(4));
    EXPECT_NEAR(sheets::calc::CalcBook::nowSerial(sheets::DateSystem::D1900), now, 1.0 / 24);
    EXPECT_EQ("1\t2\t10\t\t\n2\t4\t20\t\t\n", text.substr(0, text.find("3\t6\t")));
}

TEST(Recalc, TextMatchesLibreOfficeOutsideItsDocumentedDifferences)
{
    // Each fixture's text as LibreOffice shows it with calculation forced (make_fixtures.py).
    // Where the spreadsheet application behaves otherwise, the engine follows the application:
    const std::vector<std::pair<std::string, std::string>> differences = {
        // LibreOffice 7.4 reads neither the quoted 3-D reference nor openpyxl's table in
        // formulas (#NAME?), and shows Err:522 for a circular reference where the application
        // shows 0 with iteration off.
        {"openpyxl_features", "A3 F2 F3 F4 J1 J2"},
        // An unknown function: LibreOffice shows #NAME?; the engine invents nothing and leaves
        // the cell empty (with a notice).
        {"openpyxl_features", "A13"},
        // LibreOffice upper-cases ß to ẞ; the application leaves it.
        {"openpyxl_features", "A7"},
        // SEQUENCE is missing from LibreOffice 7.4 (#NAME?).
        {"xlsxwriter_fullcalc", "F1 F2 F3"},
    };
    for (const char* name :
         {"openpyxl_basic", "openpyxl_features", "stored_and_missing", "xlsxwriter_fullcalc"}) {
        const std::string ours =
            textOf(recalcFixture(std::string(name) + ".xlsx"), sheets::Recalc::Always);
        const std::string theirs = readFile(recalcFixture(std::string(name) + ".lo.txt"));
        std::string allowed = " ";
        for (const auto& [file, cells] : differences) {
            if (file == name) {
                allowed += cells + " ";
            }
        }
        // Cell by cell, each named like A1.
        const auto a = fields(ours);
        const auto b = fields(theirs);
        for (std::size_t r = 0; r < std::max(a.size(), b.size()); ++r) {
            const std::size_t cols =
                std::max(r < a.size() ? a[r].size() : 0, r < b.size() ? b[r].size() : 0);
            for (std::size_t c = 0; c < cols; ++c) {
                const std::string x = r < a.size() && c < a[r].size() ? a[r][c] : "";
                const std::string y = r < b.size() && c < b[r].size() ? b[r][c] : "";
                const std::string cell =
                    std::string(1, static_cast<char>('A' + c)) + std::to_string(r + 1);
                if (x != y && allowed.find(" " + cell + " ") == std::string::npos) {
                    ADD_FAILURE() << name << " " << cell << ": engine \"" << x
                                  << "\", LibreOffice \"" << y << "\"";
                }
            }
        }
    }
}

} // namespace
