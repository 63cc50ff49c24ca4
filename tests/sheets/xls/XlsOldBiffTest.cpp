// Excel 2.x-4.x worksheets (bare BIFF2, BIFF3 and BIFF4 streams) read into the same model as
// .xls workbooks: every kind of cell record of each version, formats from FORMAT and XF records
// or from the cells themselves, code pages, 1904 dates; an Excel 4.0 workbook and a worksheet
// with a password are refused. Fixtures: make_fixtures.py old.
#include <gtest/gtest.h>

#include <string>

#include "SheetText.h"
#include "XlsTestSupport.h"
#include "sheets/BookReader.h"

namespace {

using xlstest::fixture;

TEST(XlsOldBiff, WorksheetsOfEachVersionReadAsTheApplicationShowsThem)
{
    struct Case {
        const char* file;
        const char* text;
    };
    const Case cases[] = {
        // LABEL (code page 1252), INTEGER, NUMBER through XF formats, BOOLERR, FORMULA with a
        // number, a string (STRING after it) and a Boolean, a formatted BLANK, IXFE
        {"old-biff2.xls", "café\t42\t3.14\t14-Mar-24\n"
                          "TRUE\t#DIV/0!\t84\tformula text\n"
                          "FALSE\t\t\t£1,234\n"},
        // No XF records: formats named by the cells; Mac Roman; 1904 dates
        {"old-biff2-mac.xls", "café\t2.50\t1-Jan-1904\n"},
        // BIFF5-like cells with BIFF3's FORMAT and XF records, RK numbers, FORMULA 0x0206
        {"old-biff3.xls", "biff3\t12.5%\t2024-03-14\t1.23\n"
                          "TRUE\tthree\t7.5\t\n"},
        // BIFF4's FORMAT and XF records, FORMULA 0x0406, 1904 dates
        {"old-biff4.xls", "biff4\t18:00\t1,234.50\n"
                          "#N/A\tTRUE\t-7\n"
                          "1/2/1904\t\t\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto book = sheets::openBook(fixture(c.file), {});
        ASSERT_EQ(book->sheets().size(), 1u);
        // The application names the one sheet after the file.
        const std::string stem(c.file, std::string(c.file).find('.'));
        EXPECT_EQ(book->sheets()[0].name, stem);
        EXPECT_EQ(book->sheets()[0].kind, sheets::SheetKind::Worksheet);
        EXPECT_EQ(testing_sheets::writtenText(*book, 0), c.text);
    }
}

TEST(XlsOldBiff, WorkbooksAndPasswordsAreRefused)
{
    const std::string workbook = fixture("old-biff4-workbook.xlw");
    const std::string password = fixture("old-biff3-password.xls");
    EXPECT_EQ(xlstest::errorOf([&] { sheets::openBook(workbook, {}); }),
              "Cannot open \"" + workbook +
                  "\": it is an Excel 4.0 workbook (several sheets in one file), a format this "
                  "converter does not read");
    EXPECT_EQ(xlstest::errorOf([&] { sheets::openBook(password, {}); }),
              "The workbook \"" + password + "\" is protected by a password");
}

} // namespace
