#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sheets/BookReader.h"
#include "sheets/ods/OdsXml.h"

// One table:table of a spreadsheet's body, element by element, as rows of cells. OpenDocument
// writers pad every sheet to the application's full size with repeated rows and cells, so
// repeats are kept as counts: a run of empty rows costs nothing, and a run of rows holding
// values goes out as one row and its count.
namespace sheets::ods {

// What the cell styles of the workbook say of number formats.
class FormatLookup {
public:
    virtual ~FormatLookup() = default;
    // The number format of a cell style (through its parents); General when it has none.
    virtual const NumberFormat* cellFormat(std::string_view cellStyle) = 0;
};

// Where the rows go.
class RowTarget {
public:
    virtual ~RowTarget() = default;
    // The same cells in `count` rows from `first` on; cells sorted by column, at least one.
    virtual void rows(std::uint32_t first, std::uint32_t count, std::span<const Cell> cells) = 0;
    virtual void merge(const CellRange& range) = 0;
};

// How the table's numbers become the engine's serial numbers.
struct Dates {
    DateSystem system = DateSystem::D1900;
    // Days from the file's null date to 1899-12-30's (or 1904-01-01's): added to a number that
    // a date format shows.
    double offset = 0;
};

class TableReader {
public:
    // The sheet's bounds, as the application has them: cells beyond are left out.
    static constexpr std::uint32_t kMaxRows = 1U << 20;
    static constexpr std::uint32_t kMaxCols = 1U << 14;
    // The text of one row's cells, once <text:s text:c="..."/> has spread it: beyond this the
    // table is damaged.
    static constexpr std::size_t kMaxRowText = std::size_t{64} << 20;

    TableReader(FormatLookup& formats, Dates dates, RowTarget& target, std::string path);

    // Formula cells hand out their formula (Cell::formula), in the application's syntax.
    void handOutFormulas(bool on) { formulas_ = on; }

    // Every element inside the table:table, after its start; false once its end has come.
    bool start(Ns ns, std::string_view local, std::span<const Attr> atts);
    bool end(Ns ns, std::string_view local);
    void text(std::string_view text);

private:
    struct Pending {
        Cell cell;
        std::size_t offset = 0, size = 0; // its text in rowText_
    };

    void startRow(std::span<const Attr> atts);
    void endRow();
    void startCell(std::span<const Attr> atts, bool covered);
    void endCell();
    void appendText(std::string_view text);
    const NumberFormat* formatOf(const char* style);
    const NumberFormat* columnFormat(std::uint32_t col) const;

    FormatLookup& formats_;
    Dates dates_;
    RowTarget& target_;
    std::string path_;

    int depth_ = 0; // inside the table:table
    int skip_ = 0;  // inside an element left out, its depth
    std::uint64_t row_ = 0, col_ = 0;
    std::uint32_t rowRepeat_ = 1;
    const NumberFormat* rowFormat_ = nullptr;
    bool inRow_ = false;
    int rowDepth_ = 0; // depth_ outside the open table:table-row
    int rowDepth() const { return rowDepth_; }
    std::vector<std::pair<std::uint32_t, const NumberFormat*>> columns_; // first column, format
    std::uint64_t nextColumn_ = 0;

    // The cell being read.
    bool inCell_ = false;
    bool covered_ = false;
    int cellDepth_ = 0;
    int paragraphDepth_ = 0; // depth of the open text:p, 0 when none
    int paragraphs_ = 0;
    std::uint32_t cellRepeat_ = 1;
    std::uint32_t spanCols_ = 1, spanRows_ = 1;
    Cell cell_;
    bool byColumn_ = false; // its format is its column's default
    bool formula_ = false;
    bool hasString_ = false; // office:string-value gave the text
    bool error_ = false;     // calcext:value-type="error"
    bool valueText_ = false; // the cell's paragraphs are its value
    std::string cellText_;

    std::vector<Pending> pending_;
    bool formulas_ = false;
    std::string formulaText_; // the cell's, translated
    // The row's formulas: a deque, so that the cells' pointers stay put as it grows.
    std::deque<std::string> rowFormulaTexts_;
    std::deque<FormulaText> rowFormulas_;
    std::string rowText_;
    std::vector<Cell> cells_;
    std::string lastStyle_;
    const NumberFormat* lastFormat_ = nullptr;
};

} // namespace sheets::ods
