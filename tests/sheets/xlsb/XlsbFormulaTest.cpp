// Binary workbooks whose formulas are calculated, through the Workbook API as a conversion uses
// it: the fixtures of make_formula_fixtures.py store wrong values, so the text shows whether a
// formula was calculated (Recalc 0, 1, 2; a full calculation asked for on load, or one cell
// flagged to be calculated on open), with 3-D references, a name, shared and array formulas and
// a structured reference to a table part; and a formula with a token the engine does not read
// keeps its stored value and is reported.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SheetText.h"
#include "sheets/Workbook.h"
#include "sheets/calc/CalcBook.h"

namespace {

const char* const kStored = "99\t0\t0\tx\t\t0\n"
                            "0\t\t\t\t\t\n"
                            "0\t\t\t\t\t\n"
                            "\t0\t\t\t\t\n"
                            "\t\t\t\t7\t\n";
const char* const kCalculated = "20\t9\t6\tbig\t\t9\n"
                                "21\t\t\t\t\t\n"
                                "22\t\t\t\t\t\n"
                                "\t40\t\t\t\t\n"
                                "\t\t\t\t7\t\n";

struct Result {
    std::string text;
    std::uint64_t notCalculated = 0;
    std::string firstCell;
};

Result convert(const char* name, sheets::Recalc recalc)
{
    sheets::OpenOptions options;
    options.recalc = recalc;
    auto book = sheets::Workbook::open(std::string(XLSB_FIXTURES) + "/formulas/" + name, options);
    Result result;
    result.text = testing_sheets::sheetText(*book, {1});
    if (const sheets::calc::CalcReport* report = book->calculationReport()) {
        result.notCalculated = report->notCalculated;
        result.firstCell = report->firstCell;
    }
    return result;
}

TEST(XlsbFormulas, FullCalculationOnLoadCalculatesEveryFormula)
{
    EXPECT_EQ(kStored, convert("fullcalc.xlsb", sheets::Recalc::Never).text);
    for (const auto recalc : {sheets::Recalc::AsOnOpen, sheets::Recalc::Always}) {
        const Result r = convert("fullcalc.xlsb", recalc);
        EXPECT_EQ(kCalculated, r.text);
        EXPECT_EQ(1U, r.notCalculated);
        EXPECT_EQ("Calc!E5", r.firstCell);
    }
}

TEST(XlsbFormulas, ACellFlaggedToBeCalculatedOnOpenIsCalculatedAlone)
{
    EXPECT_EQ(kStored, convert("alwayscalc.xlsb", sheets::Recalc::Never).text);
    EXPECT_EQ("20\t0\t0\tx\t\t0\n0\t\t\t\t\t\n0\t\t\t\t\t\n\t0\t\t\t\t\n\t\t\t\t7\t\n",
              convert("alwayscalc.xlsb", sheets::Recalc::AsOnOpen).text);
    EXPECT_EQ(kCalculated, convert("alwayscalc.xlsb", sheets::Recalc::Always).text);
}

} // namespace
