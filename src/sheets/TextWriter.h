#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sheets/BookReader.h"
#include "sheets/MergeCover.h"
#include "sheets/TextOutput.h"

// Delimited text of a sheet, row by row as the reader streams it; fields are set apart by tabs
// or, for CSV, by commas:
// - line n is row n and field k is column k, from A1 on; every line has as many fields as the
//   last column that holds a value anywhere in the sheet; an empty row inside the range is a
//   line of tabs; nothing follows the last row that holds a value; an empty sheet is one empty
//   line; formatted cells without a value count for nothing;
// - each cell as it shows (its number format applied), a merged range only in its top-left
//   cell; a field holding the separator, a double quote, CR, LF or a form feed is enclosed in
//   double quotes with the quotes inside doubled; NUL characters are left out;
// - LF after every line.
// - A sheet's text is bounded: a few cells at the far corners of a sheet would otherwise make
//   gigabytes of tabs out of a file of a few kilobytes. The bound, 64 times the sheet's size in
//   the workbook plus 64 MiB, is far beyond what any sheet's own values make.
// - So is the text of a whole workbook's save: many sheets may name one small part, each of
//   them within its own bound, and 30 of them made 2 GB of a 1.5 KB file. A workbook's sheets
//   together make at most 64 times the file's size on disk plus 64 MiB, or what its largest
//   sheet may make on its own, whichever is more: no workbook that a sheet's bound lets through
//   is refused for having one sheet, and distinct large sheets are large parts of the file.
namespace sheets {

// The most text a sheet of this size in the workbook (BookReader::sheetSize) may make.
std::uint64_t sheetTextLimit(std::uint64_t sheetSize);

// What the sheets of one save have made so far of what the workbook may make.
struct BookTextBudget {
    std::uint64_t fileSize = 0; // the workbook's size on disk
    std::uint64_t limit = ~std::uint64_t{0};
    std::uint64_t used = 0;
};

// The budget of a save of these sheets of the reader's workbook, whose file is bookPath.
BookTextBudget bookTextBudget(const BookReader& reader, std::span<const std::size_t> indices,
                              const std::string& bookPath);

// What a pass over a sheet knows before it starts.
struct SheetPlan {
    bool widthKnown = false;
    std::uint32_t width = 0;  // fields per line
    bool mergesKnown = false; // every merge of the sheet is in `merges`
    std::vector<CellRange> merges;
    std::int64_t lastRow = -1;               // with widthKnown: the last row holding a value
    std::uint64_t limit = ~std::uint64_t{0}; // bytes of text the sheet may make
    // A formula without a stored value throws NeedsCalculation instead of being written empty.
    bool stopAtUncalculated = false;
};

// The sink for one pass. The width of the lines must be known before the first line goes out,
// and it only comes from the cells themselves, the merges (which xlsx and xls both keep after
// the cells) included. So a pass trusts the width the file claims and writes straight away;
// when the claim or a late merge proves it wrong, it says so and the sheet is read again with
// what this pass learnt. A file that tells the truth is read once.
class SheetTextWriter final : public SheetSink {
public:
    // separator: '\t' or ','.
    SheetTextWriter(TextOutput& out, DateSystem dates, SheetPlan plan, char separator = '\t');

    void dimension(const CellRange& claimed) override;
    void row(std::uint32_t row, std::span<const Cell> cells) override;
    void merge(const CellRange& range) override;
    void restart() override;
    bool saturated() const override { return tooLarge_ || !writing_; }

    // Ends the pass: true when the sheet's text is complete; false when it must be read again
    // with nextPlan() (the caller rewinds the output first).
    bool finish();
    SheetPlan nextPlan() const;
    // The text would pass the plan's limit: nothing more goes out, and finish() is false.
    bool tooLarge() const { return tooLarge_; }
    // Bytes of text this pass has let out.
    std::uint64_t textSize() const { return size_; }
    // A1 to the last column and row holding a value, as far as this pass has read.
    CellRange usedRange() const;

private:
    void activateMerges(std::uint32_t row);
    void writeRow(std::uint32_t row, std::span<const Cell> cells);
    void appendField(const Cell& cell, std::string& line);
    bool fits(std::uint64_t more);

    TextOutput& out_;
    DateSystem dates_;
    char separator_;
    const std::array<unsigned char, 256>& classes_; // what each byte of a field asks for
    SheetPlan plan_;
    std::uint64_t start_;

    bool writing_ = false;   // lines go out (the width is trusted)
    bool wrong_ = false;     // what went out is wrong: the pass must be redone
    bool tooLarge_ = false;  // the text would pass the limit
    std::uint64_t size_ = 0; // bytes of text gone out in this pass
    std::uint32_t width_ = 0;
    std::int64_t maxCol_ = -1;   // last column holding a value, as far as this pass knows
    std::int64_t maxRow_ = -1;   // last row holding a value, likewise
    std::uint32_t nextLine_ = 0; // the row the next line stands for
    bool anyLine_ = false;
    bool anyRow_ = false;
    std::uint32_t lastRow_ = 0;

    std::vector<CellRange> known_;   // merges learnt before the rows they cover
    std::vector<CellRange> pending_; // those of them not reached yet: a heap by first row
    MergeCover cover_;               // those spanning the current row
    std::vector<CellRange> late_;    // merges learnt after rows they cover were handled
};

// Writes one sheet of the reader to out, reading it as often as it takes (once for most
// files). Throws sheets::Error; one whose text would pass sheetTextLimit() names the sheet of
// the workbook bookPath and its used range, and leaves out as it was. With a budget, the text
// also stays within what is left of it (or the error names the workbook's bound), and what the
// sheet made is taken from it. With stopAtUncalculated, a formula without a stored value throws
// NeedsCalculation.
void writeSheetText(BookReader& reader, std::size_t index, TextOutput& out,
                    std::string_view bookPath = {}, char separator = '\t',
                    BookTextBudget* budget = nullptr, bool stopAtUncalculated = false);

} // namespace sheets
