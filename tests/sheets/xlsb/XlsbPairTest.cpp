// The same workbook written by SheetJS as .xlsb and as .xlsx must give the same text
// (make_fixtures.js writes the pairs).
#include <gtest/gtest.h>

#include <string>

#include "SheetText.h"
#include "sheets/Workbook.h"

namespace {

using testing_sheets::sheetText;

TEST(XlsbPairs, XlsbAndXlsxOfTheSameWorkbookWriteTheSameText)
{
    const std::string dir = std::string(XLSB_FIXTURES) + "/pairs/";
    // Each stem names a .xlsb and .xlsx pair in the pairs folder; SCOPED_TRACE tags any failure
    // with the stem.
    for (const char* stem : {"types", "types-inline", "formats", "sheets", "merges"}) {
        SCOPED_TRACE(stem);
        auto xlsb = sheets::Workbook::open(dir + stem + ".xlsb");
        auto xlsx = sheets::Workbook::open(dir + stem + ".xlsx");
        // Stops this test on a count mismatch, so the loop below never indexes past the shorter
        // list of sheets.
        ASSERT_EQ(xlsb->sheetCount(), xlsx->sheetCount());
        for (std::size_t i = 0; i < xlsb->sheetCount(); ++i) {
            EXPECT_EQ(xlsb->sheets()[i].name, xlsx->sheets()[i].name);
            EXPECT_EQ(xlsb->sheets()[i].visibility, xlsx->sheets()[i].visibility);
            EXPECT_EQ(xlsb->sheets()[i].kind, xlsx->sheets()[i].kind);
            EXPECT_EQ(sheetText(*xlsb, {i}), sheetText(*xlsx, {i})) << "sheet " << i + 1;
        }
        EXPECT_EQ(xlsb->activeSheet(), xlsx->activeSheet());
        EXPECT_EQ(xlsb->dateSystem(), xlsx->dateSystem());
        // Also compares the text of all visible worksheets together, as sheetText gives it for a
        // list of sheet indexes.
        EXPECT_EQ(sheetText(*xlsb, xlsb->visibleWorksheets()),
                  sheetText(*xlsx, xlsx->visibleWorksheets()));
    }
}

} // namespace
