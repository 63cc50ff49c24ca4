/*
 * Builds rows of cells from the XML events of one table:table, counting element depth so that each
 * subtree it does not read (annotations, shapes, nested tables) is passed over by a single
 * counter. A table:table-row starts a row, and each cell inside it is parsed from its attributes
 * when it starts and from its paragraphs while it is open. When the cell ends it is queued as
 * Pending entries whose text sits in the shared rowText_. When the row ends, the queued cells get
 * string_views into rowText_ and go to the RowTarget once, with the row's repeat count. Those
 * views and the cells' formula pointers last only until the next row starts, because startRow
 * clears the buffers they point into.
 */
#include "sheets/ods/TableReader.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "sheets/Error.h"
#include "sheets/Messages.h"
#include "sheets/ods/OdsValues.h"
#include "sheets/ods/OpenFormula.h"

namespace sheets::ods {

namespace {

// A repeat count; 1 when absent or not a positive number. Capped at the sheet's size, which
// no repeat that matters can pass.
std::uint32_t repeatOf(const char* value)
{
    if (value == nullptr) {
        return 1;
    }
    // Parses digits only and ignores any trailing text, so "5x" gives 5, while "-3", "abc" and "0"
    // give 1.
    std::uint64_t n = 0;
    const auto res = std::from_chars(value, value + std::strlen(value), n);
    // A count too large for 64 bits is clamped, just as "2000000" becomes 1048576 below.
    if (res.ec == std::errc::result_out_of_range) {
        return TableReader::kMaxRows;
    }
    if (res.ec != std::errc{} || n == 0) {
        return 1;
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, TableReader::kMaxRows));
}

bool is(const char* value, const char* literal)
{
    // Null-safe, so an absent attribute compares unequal to every literal.
    return value != nullptr && std::strcmp(value, literal) == 0;
}

} // namespace

TableReader::TableReader(FormatLookup& formats, Dates dates, RowTarget& target, std::string path)
    : formats_(formats), dates_(dates), target_(target), path_(std::move(path))
{}

const NumberFormat* TableReader::formatOf(const char* style)
{
    if (style == nullptr) {
        return nullptr;
    }
    // Neighbouring cells usually share a style, so the lookup runs only when the style's name
    // differs from the last one asked for.
    if (lastFormat_ == nullptr || lastStyle_ != style) {
        lastStyle_ = style;
        lastFormat_ = formats_.cellFormat(lastStyle_);
    }
    return lastFormat_;
}

const NumberFormat* TableReader::columnFormat(std::uint32_t col) const
{
    // columns_ holds runs sorted by first column, and the run just before the first one that
    // starts after col is the one holding it. With runs {(0,A),(3,B)}, column 2 finds A and column
    // 5 finds B.
    const auto after = std::upper_bound(
        columns_.begin(), columns_.end(), col,
        [](std::uint32_t c, const std::pair<std::uint32_t, const NumberFormat*>& run) {
            return c < run.first;
        });
    if (after == columns_.begin()) {
        return &NumberFormat::general();
    }
    return std::prev(after)->second;
}

bool TableReader::start(Ns ns, std::string_view local, std::span<const Attr> atts)
{
    ++depth_;
    // Inside a passed-over subtree only the depths move, and cellDepth_ rises too so that end()
    // can lower it symmetrically.
    if (skip_ > 0) {
        ++skip_;
        cellDepth_ += inCell_ ? 1 : 0;
        return true;
    }
    if (inCell_) {
        ++cellDepth_;
        // A covered cell's content is never read, but its depth is still counted so that its end
        // can be found.
        if (covered_) {
            return true;
        }
        if (paragraphDepth_ > 0) {
            if (ns == Ns::Text && local == "s") {
                const char* c = attr(atts, Ns::Text, "c");
                const std::uint32_t n = repeatOf(c);
                // The check runs before the spaces are appended, so a huge text:c fails without
                // first allocating the spaces.
                if (rowText_.size() + cellText_.size() + n > kMaxRowText) {
                    throw Error(msg::damaged(path_, "content.xml",
                                             "a row's text passes 64 MiB once its spaces are "
                                             "spread"));
                }
                cellText_.append(n, ' ');
            } else if (ns == Ns::Text && local == "tab") {
                appendText("\t");
            } else if (ns == Ns::Text && local == "line-break") {
                appendText("\n");
            } else if ((ns == Ns::Office && local == "annotation") ||
                       (ns == Ns::Text && (local == "note" || local == "ruby-text"))) {
                skip_ = 1;
            } else if (ns != Ns::Text) {
                skip_ = 1; // frames, shapes: nothing of the cell's text
            }
            return true;
        }
        // Only a text:p or text:h directly under the cell starts its text, and the second
        // paragraph onward is joined to the ones before it with a newline.
        if (cellDepth_ == 1 && ns == Ns::Text && (local == "p" || local == "h")) {
            if (paragraphs_++ > 0) {
                appendText("\n");
            }
            paragraphDepth_ = cellDepth_;
            return true;
        }
        skip_ = 1; // annotations, nested tables, drawings
        return true;
    }
    // Outside cells, every element from other namespaces is skipped with all its children.
    if (ns != Ns::Table) {
        skip_ = 1;
        return true;
    }
    if (local == "table-row") {
        startRow(atts);
    } else if (local == "table-cell" || local == "covered-table-cell") {
        if (inRow_) {
            startCell(atts, local == "covered-table-cell");
        } else {
            skip_ = 1;
        }
    } else if (local == "table-column") {
        const std::uint32_t repeat = repeatOf(attr(atts, Ns::Table, "number-columns-repeated"));
        // Columns past the bounds still move nextColumn_ on, but they add no runs. A new run
        // starts only when the format changes, so three columns with one style make a single run.
        if (nextColumn_ < kMaxCols) {
            const char* style = attr(atts, Ns::Table, "default-cell-style-name");
            const NumberFormat* format =
                style != nullptr ? formatOf(style) : &NumberFormat::general();
            if (columns_.empty() || columns_.back().second != format) {
                columns_.emplace_back(static_cast<std::uint32_t>(nextColumn_), format);
            }
        }
        nextColumn_ += repeat;
    } else if (local == "table-row-group" || local == "table-header-rows" ||
               local == "table-rows" || local == "table-column-group" ||
               local == "table-header-columns" || local == "table-columns") {
        // Containers: their rows and columns count as the table's own.
    } else {
        skip_ = 1; // shapes, named ranges, scenarios
    }
    return true;
}

bool TableReader::end(Ns /*ns*/, std::string_view /*local*/)
{
    // Each element inside the table raises depth_ in start(), so only the end of the table:table
    // itself takes it below zero.
    if (--depth_ < 0) {
        return false; // the table:table itself
    }
    if (skip_ > 0) {
        --skip_;
        if (inCell_) {
            --cellDepth_;
        }
        return true;
    }
    if (inCell_) {
        // A cellDepth_ of zero means that the element ending is the cell itself.
        if (cellDepth_ == 0) {
            endCell();
            return true;
        }
        if (cellDepth_ == paragraphDepth_) {
            paragraphDepth_ = 0;
        }
        --cellDepth_;
        return true;
    }
    // startRow recorded the depth outside the row, so returning to it closes the row, even when
    // the row sits inside a row group.
    if (inRow_ && depth_ == rowDepth()) {
        endRow();
    }
    return true;
}

void TableReader::text(std::string_view text)
{
    // A text from office:string-value takes precedence over the cell's paragraphs, which are then
    // ignored.
    if (inCell_ && skip_ == 0 && paragraphDepth_ > 0 && !covered_ && !hasString_) {
        appendText(text);
    }
}

void TableReader::appendText(std::string_view text)
{
    // The limit counts the row's text so far together with the open cell's text.
    if (rowText_.size() + cellText_.size() + text.size() > kMaxRowText) {
        throw Error(msg::damaged(path_, "content.xml", "a row's text passes 64 MiB"));
    }
    cellText_.append(text);
}

void TableReader::startRow(std::span<const Attr> atts)
{
    inRow_ = true;
    rowDepth_ = depth_ - 1;
    col_ = 0;
    rowRepeat_ = repeatOf(attr(atts, Ns::Table, "number-rows-repeated"));
    const char* style = attr(atts, Ns::Table, "default-cell-style-name");
    // With no row default, cells without a style fall back to their column's format.
    rowFormat_ = style != nullptr ? formatOf(style) : nullptr;
    pending_.clear();
    rowText_.clear();
    rowFormulas_.clear();
    rowFormulaTexts_.clear();
}

void TableReader::endRow()
{
    inRow_ = false;
    // An empty row sends nothing, but row_ still advances by its repeat count. The count is
    // clipped to the bounds: at row 1048570, a repeat of 10 sends 6 rows.
    if (!pending_.empty() && row_ < kMaxRows) {
        cells_.clear();
        for (const Pending& p : pending_) {
            Cell cell = p.cell;
            cell.text = std::string_view(rowText_).substr(p.offset, p.size);
            cells_.push_back(cell);
        }
        const std::uint64_t count = std::min<std::uint64_t>(rowRepeat_, kMaxRows - row_);
        target_.rows(static_cast<std::uint32_t>(row_), static_cast<std::uint32_t>(count), cells_);
    }
    row_ += rowRepeat_;
}

void TableReader::startCell(std::span<const Attr> atts, bool covered)
{
    inCell_ = true;
    covered_ = covered;
    cellDepth_ = 0;
    paragraphDepth_ = 0;
    paragraphs_ = 0;
    cellText_.clear();
    // A covered cell keeps only its repeat, so that it still advances col_.
    cellRepeat_ = repeatOf(attr(atts, Ns::Table, "number-columns-repeated"));
    cellRepeat_ = std::min(cellRepeat_, kMaxCols);
    cell_ = Cell{};
    hasString_ = false;
    error_ = false;
    formula_ = false;
    valueText_ = false;
    if (covered) {
        return;
    }
    spanCols_ = std::min(repeatOf(attr(atts, Ns::Table, "number-columns-spanned")), kMaxCols);
    spanRows_ = repeatOf(attr(atts, Ns::Table, "number-rows-spanned"));
    const NumberFormat* format = formatOf(attr(atts, Ns::Table, "style-name"));
    // Only a cell with neither a style of its own nor a row default takes its format from its
    // columns, and only then do its repeated copies differ.
    byColumn_ = format == nullptr && rowFormat_ == nullptr;
    if (format == nullptr) {
        format =
            rowFormat_ != nullptr
                ? rowFormat_
                : columnFormat(static_cast<std::uint32_t>(std::min<std::uint64_t>(col_, kMaxCols)));
    }
    cell_.format = format;
    const char* type = attr(atts, Ns::Office, "value-type");
    const char* formulaAttr = attr(atts, Ns::Table, "formula");
    const bool formula = formulaAttr != nullptr;
    formula_ = formula;
    formulaText_.clear();
    if (formula && formulas_) {
        formulaText_ = translateFormula(formulaAttr);
        if (formulaText_.empty()) {
            // Left as the file spells it: the calculation names it among those it could not
            // calculate.
            std::string_view raw = formulaAttr;
            // When there is no "=", npos + 1 wraps to 0 and nothing is removed, so
            // "of:=[.A1]~[.B1]" is kept as "[.A1]~[.B1]".
            raw.remove_prefix(std::min(raw.find('=') + 1, raw.size()));
            formulaText_.assign(raw);
        }
    }
    // An error cell takes its paragraphs, such as "#DIV/0!", as its text.
    if (is(attr(atts, Ns::Calcext, "value-type"), "error")) {
        error_ = true;
        valueText_ = true;
        return;
    }
    std::optional<double> number;
    if (type == nullptr) {
        // A formula the writer did not calculate: no value-type, no value.
        cell_.uncalculated = formula;
        return;
    }
    if (is(type, "float") || is(type, "percentage") || is(type, "currency")) {
        if (const char* v = attr(atts, Ns::Office, "value")) {
            number = parseNumber(v);
            // The null-date offset moves only numbers that a date format shows.
            if (number && dates_.offset != 0 && format->isDate()) {
                *number += dates_.offset;
            }
        }
    } else if (is(type, "date")) {
        if (const char* v = attr(atts, Ns::Office, "date-value")) {
            number = parseDate(v);
            // Outside the 1904 system, serials from 1 to 60 drop by one, so 60 becomes 59 while 61
            // and above are left as they are.
            if (number && dates_.system == DateSystem::D1904) {
                *number -= 1462;
            } else if (number && *number < 61 && *number >= 1) {
                // The application's 1900 calendar has a 29 February: serials below it are a day
                // behind the days counted from 1899-12-30.
                *number -= 1;
            }
        }
    } else if (is(type, "time")) {
        if (const char* v = attr(atts, Ns::Office, "time-value")) {
            number = parseDuration(v);
        }
    } else if (is(type, "boolean")) {
        const char* v = attr(atts, Ns::Office, "boolean-value");
        if (v != nullptr) {
            cell_.type = CellType::Boolean;
            // Either "true" or "1" counts as true, and every other value counts as false.
            cell_.number = is(v, "true") || is(v, "1") ? 1 : 0;
            return;
        }
    } else if (is(type, "string")) {
        if (const char* s = attr(atts, Ns::Office, "string-value")) {
            cellText_ = s;
            hasString_ = true;
        }
        valueText_ = true;
        return;
    }
    if (number) {
        cell_.type = CellType::Number;
        cell_.number = *number;
    } else {
        // A value the writer spelt some other way: its shown text is all there is.
        valueText_ = true;
    }
}

void TableReader::endCell()
{
    // col_ moves on for covered and out-of-bounds cells too, so that later cells land in their
    // right columns.
    inCell_ = false;
    const std::uint64_t first = col_;
    col_ += cellRepeat_;
    if (covered_ || first >= kMaxCols) {
        return;
    }
    // Copies that would pass the last column are dropped: at column 16380, a repeat of 10 keeps 4.
    const std::uint32_t repeat =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(cellRepeat_, kMaxCols - first));
    if (valueText_) {
        // A string or error cell with no text stays Empty and is dropped below.
        if (hasString_ || !cellText_.empty()) {
            cell_.type = error_ ? CellType::Error : CellType::Text;
        }
    }
    if (spanCols_ > 1 || spanRows_ > 1) {
        // Each repeated copy gets a merge of its own, spaced spanCols_ apart: from column 2 with a
        // span of 2 and a repeat of 3, the merges start at columns 2, 4 and 6, and each is clipped
        // to the bounds.
        for (std::uint32_t k = 0; k < repeat && row_ < kMaxRows; ++k) {
            const std::uint64_t c = first + std::uint64_t{k} * spanCols_;
            if (c >= kMaxCols) {
                break;
            }
            target_.merge({static_cast<std::uint32_t>(row_), static_cast<std::uint32_t>(c),
                           static_cast<std::uint32_t>(
                               std::min<std::uint64_t>(row_ + spanRows_ - 1, kMaxRows - 1)),
                           static_cast<std::uint32_t>(
                               std::min<std::uint64_t>(c + spanCols_ - 1, kMaxCols - 1))});
        }
    }
    if (cell_.type == CellType::Number && formula_ &&
        ((cell_.number == 1 && cellText_ == "TRUE") ||
         (cell_.number == 0 && cellText_ == "FALSE"))) {
        // A logical result: the writer stores it as a number and shows TRUE or FALSE.
        cell_.type = CellType::Boolean;
    }
    if (cell_.type == CellType::Empty && !cell_.uncalculated) {
        return;
    }
    // The deques keep f and its string in place as later cells add more, so cell_.formula stays
    // valid until the row ends.
    if (formula_ && formulas_) {
        FormulaText& f = rowFormulas_.emplace_back();
        f.text = rowFormulaTexts_.emplace_back(std::move(formulaText_));
        cell_.formula = &f;
    }
    // The text is stored once, and all repeated copies share the same offset and size.
    const std::size_t offset = rowText_.size();
    if (cell_.type == CellType::Text || cell_.type == CellType::Error) {
        rowText_.append(cellText_);
    }
    for (std::uint32_t k = 0; k < repeat; ++k) {
        Pending p;
        p.cell = cell_;
        p.cell.col = static_cast<std::uint32_t>(first + k);
        // The first copy already has the format of its own column from startCell.
        if (byColumn_ && k > 0) {
            // A repeated cell without a style of its own takes each column's.
            p.cell.format = columnFormat(p.cell.col);
        }
        p.offset = offset;
        p.size = rowText_.size() - offset;
        pending_.push_back(p);
    }
}

} // namespace sheets::ods
