#include "sheets/TextWriter.h"

#include <algorithm>
#include <array>

#include <sys/stat.h>

#include "sheets/Error.h"
#include "sheets/Messages.h"

namespace sheets {

namespace {

bool holdsValue(const Cell& cell)
{
    return cell.type != CellType::Empty;
}

// The order of the heap of merges not reached yet: the one that starts first on top.
bool startsLater(const CellRange& a, const CellRange& b)
{
    return a.firstRow > b.firstRow;
}

// What a character of a field asks of the writer. A form feed is quoted because a line holding
// one alone separates two sheets; a NUL is left out, since text tools take it for the end of
// the text (the application's own "_x0000_" is the way a cell comes to hold one).
enum : unsigned char { kPlain = 0, kQuote = 1, kDrop = 2 };

using FieldClasses = std::array<unsigned char, 256>;

constexpr FieldClasses fieldClasses(char separator)
{
    FieldClasses t{};
    t[static_cast<unsigned char>(separator)] = t['"'] = t['\n'] = t['\r'] = t['\f'] = kQuote;
    t[0] = kDrop;
    return t;
}

constexpr FieldClasses kTabClasses = fieldClasses('\t');
constexpr FieldClasses kCommaClasses = fieldClasses(',');

unsigned char fieldClass(const char* text, std::size_t size, const FieldClasses& classes)
{
    unsigned char found = kPlain;
    for (std::size_t i = 0; i < size; ++i) {
        found |= classes[static_cast<unsigned char>(text[i])];
    }
    return found;
}

// "A1", "XFD1048576": a cell's name as users read it.
std::string cellName(std::uint32_t row, std::uint32_t col)
{
    std::string letters;
    for (std::uint32_t c = col + 1; c > 0; c = (c - 1) / 26) {
        letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    }
    return letters + std::to_string(std::uint64_t{row} + 1);
}

} // namespace

std::uint64_t sheetTextLimit(std::uint64_t sheetSize)
{
    constexpr std::uint64_t kBase = std::uint64_t{64} << 20;
    constexpr std::uint64_t kFactor = 64;
    if (sheetSize > (~std::uint64_t{0} - kBase) / kFactor) {
        return ~std::uint64_t{0};
    }
    return sheetSize * kFactor + kBase;
}

BookTextBudget bookTextBudget(const BookReader& reader, std::span<const std::size_t> indices,
                              const std::string& bookPath)
{
    BookTextBudget budget;
    struct stat st {};
    if (::stat(bookPath.c_str(), &st) == 0 && st.st_size > 0) {
        budget.fileSize = static_cast<std::uint64_t>(st.st_size);
    }
    budget.limit = sheetTextLimit(budget.fileSize);
    for (const std::size_t index : indices) {
        const std::uint64_t size = reader.sheetSize(index);
        if (size == BookReader::kUnknownSize) {
            // A sheet whose size nobody knows has no bound of its own; the file's holds.
            continue;
        }
        budget.limit = std::max(budget.limit, sheetTextLimit(size));
    }
    return budget;
}

SheetTextWriter::SheetTextWriter(TextOutput& out, DateSystem dates, SheetPlan plan, char separator)
    : out_(out), dates_(dates), separator_(separator),
      classes_(separator == ',' ? kCommaClasses : kTabClasses), plan_(std::move(plan)),
      start_(out.position())
{
    restart();
}

void SheetTextWriter::restart()
{
    out_.rewind(start_);
    writing_ = plan_.widthKnown;
    width_ = plan_.width;
    wrong_ = false;
    tooLarge_ = false;
    size_ = 0;
    maxCol_ = -1;
    maxRow_ = -1;
    nextLine_ = 0;
    anyLine_ = false;
    anyRow_ = false;
    lastRow_ = 0;
    known_ = plan_.merges;
    pending_ = plan_.merges;
    std::make_heap(pending_.begin(), pending_.end(), startsLater);
    cover_.clear();
    late_.clear();
    // Every line is as wide as the widest: a plan that knows both ends knows the least the text
    // takes before a line of it goes out.
    if (plan_.widthKnown && plan_.lastRow >= 0 &&
        (static_cast<std::uint64_t>(plan_.lastRow) + 1) * std::max<std::uint32_t>(width_, 1) >
            plan_.limit) {
        tooLarge_ = true;
        writing_ = false;
    }
}

bool SheetTextWriter::fits(std::uint64_t more)
{
    if (more > plan_.limit - std::min(size_, plan_.limit)) {
        tooLarge_ = true;
        writing_ = false;
        return false;
    }
    size_ += more;
    return true;
}

void SheetTextWriter::dimension(const CellRange& claimed)
{
    // Some writers claim whole rows (A1:XFD...). Trusting that would write 16,384 fields for
    // every line before finding out, so a claim that wide is only a reason to look first.
    constexpr std::uint32_t kTrustedWidth = 1024;
    if (!plan_.widthKnown && !anyRow_ && claimed.lastCol < kTrustedWidth) {
        writing_ = true;
        width_ = claimed.lastCol + 1;
    }
}

void SheetTextWriter::merge(const CellRange& range)
{
    if (plan_.mergesKnown) {
        return; // the same merges again, every one of them known from the start
    }
    if (anyRow_ && range.firstRow <= lastRow_) {
        // Rows it covers have been handled without it.
        late_.push_back(range);
        return;
    }
    // Still ahead of the rows: it can be applied as they come.
    known_.push_back(range);
    pending_.push_back(range);
    std::push_heap(pending_.begin(), pending_.end(), startsLater);
}

void SheetTextWriter::activateMerges(std::uint32_t row)
{
    cover_.advance(row);
    while (!pending_.empty() && pending_.front().firstRow <= row) {
        std::pop_heap(pending_.begin(), pending_.end(), startsLater);
        if (pending_.back().lastRow >= row) {
            cover_.add(pending_.back());
        }
        pending_.pop_back();
    }
}

void SheetTextWriter::row(std::uint32_t row, std::span<const Cell> cells)
{
    anyRow_ = true;
    lastRow_ = row;
    activateMerges(row);
    const bool checkMerges = !cover_.empty();

    std::int64_t last = -1;
    for (const Cell& cell : cells) {
        if (cell.uncalculated && plan_.stopAtUncalculated) {
            throw NeedsCalculation{};
        }
        if (holdsValue(cell) && (!checkMerges || !cover_.covered(cell.col))) {
            last = cell.col;
        }
    }
    if (last < 0) {
        return; // an empty row: a line of tabs if a later row holds a value
    }
    maxCol_ = std::max(maxCol_, last);
    maxRow_ = row;
    if (!writing_) {
        return;
    }
    if (last >= static_cast<std::int64_t>(width_)) {
        // Wider than claimed: the lines written so far are too short. Only learn from here on.
        writing_ = false;
        wrong_ = true;
        return;
    }
    writeRow(row, cells);
}

void SheetTextWriter::writeRow(std::uint32_t row, std::span<const Cell> cells)
{
    std::string& line = out_.buffer();
    const std::size_t tabs = width_ > 0 ? width_ - 1 : 0;
    if (!fits(std::uint64_t{row - nextLine_} * (tabs + 1))) {
        return;
    }
    for (; nextLine_ < row; ++nextLine_) {
        line.append(tabs, separator_);
        line += '\n';
        out_.lineDone();
    }
    const std::size_t lineStart = line.size();
    const bool checkMerges = !cover_.empty();
    std::uint32_t cursor = 0; // the field the line is at
    for (const Cell& cell : cells) {
        if (!holdsValue(cell) || (checkMerges && cover_.covered(cell.col))) {
            continue;
        }
        line.append(cell.col - cursor, separator_);
        cursor = cell.col;
        appendField(cell, line);
    }
    line.append(tabs - cursor, separator_);
    line += '\n';
    if (!fits(line.size() - lineStart)) {
        line.resize(lineStart);
        return;
    }
    nextLine_ = row + 1;
    anyLine_ = true;
    out_.lineDone();
}

void SheetTextWriter::appendField(const Cell& cell, std::string& line)
{
    const std::size_t at = line.size();
    switch (cell.type) {
    case CellType::Number:
        cell.format->formatNumber(cell.number, dates_, line);
        break;
    case CellType::Text:
        if (cell.format == &NumberFormat::general()) {
            line.append(cell.text);
        } else {
            cell.format->formatText(cell.text, line);
        }
        break;
    case CellType::Boolean:
        line.append(cell.number != 0 ? "TRUE" : "FALSE");
        break;
    case CellType::Error:
        line.append(cell.text);
        break;
    case CellType::Empty:
        break;
    }
    const unsigned char found = fieldClass(line.data() + at, line.size() - at, classes_);
    if (found == kPlain) {
        return;
    }
    const std::string field = line.substr(at);
    line.resize(at);
    const bool quote = (found & kQuote) != 0;
    if (quote) {
        line += '"';
    }
    for (const char c : field) {
        if (c == '\0') {
            continue;
        }
        if (c == '"') {
            line += '"';
        }
        line += c;
    }
    if (quote) {
        line += '"';
    }
}

bool SheetTextWriter::finish()
{
    if (!late_.empty() && anyLine_) {
        wrong_ = true; // a covered cell may have gone out with its value
    }
    if (maxCol_ < 0) {
        // No value anywhere: whatever width was assumed, nothing has gone out yet.
        out_.buffer() += '\n';
        out_.lineDone();
        return true;
    }
    return writing_ && !wrong_ && maxCol_ + 1 == static_cast<std::int64_t>(width_);
}

SheetPlan SheetTextWriter::nextPlan() const
{
    SheetPlan next;
    next.widthKnown = true;
    next.width = static_cast<std::uint32_t>(maxCol_ + 1);
    next.mergesKnown = true;
    next.merges = known_;
    next.merges.insert(next.merges.end(), late_.begin(), late_.end());
    next.lastRow = maxRow_;
    next.limit = plan_.limit;
    next.stopAtUncalculated = plan_.stopAtUncalculated;
    return next;
}

CellRange SheetTextWriter::usedRange() const
{
    return {0, 0, static_cast<std::uint32_t>(std::max<std::int64_t>(maxRow_, 0)),
            static_cast<std::uint32_t>(std::max<std::int64_t>(maxCol_, 0))};
}

void writeSheetText(BookReader& reader, std::size_t index, TextOutput& out,
                    std::string_view bookPath, char separator, BookTextBudget* budget,
                    bool stopAtUncalculated)
{
    // At most three passes: the claimed width, then the width and merges learnt (the width may
    // still shrink where a late merge hid the rightmost value), then the exact width.
    const std::uint64_t start = out.position();
    SheetPlan plan;
    const std::uint64_t size = reader.sheetSize(index);
    if (size != BookReader::kUnknownSize) {
        plan.limit = sheetTextLimit(size);
    }
    plan.stopAtUncalculated = stopAtUncalculated;
    const std::uint64_t limit = plan.limit;
    // What the workbook has left binds first where it is the smaller.
    const std::uint64_t bookLeft = budget != nullptr
                                       ? budget->limit - std::min(budget->used, budget->limit)
                                       : ~std::uint64_t{0};
    const bool bookBinds = bookLeft < limit;
    plan.limit = std::min(limit, bookLeft);
    for (int pass = 0; pass < 4; ++pass) {
        SheetTextWriter writer(out, reader.dateSystem(), std::move(plan), separator);
        reader.readSheet(index, writer);
        const bool done = writer.finish();
        if (writer.tooLarge()) {
            // Read to its end all the same, so that the message names the whole used range.
            out.rewind(start);
            const CellRange used = writer.usedRange();
            const auto& sheets = reader.sheets();
            const std::string name = index < sheets.size() ? sheets[index].name : std::string();
            if (bookBinds) {
                throw Error(msg::bookTooLarge(bookPath, name, budget->fileSize, budget->limit));
            }
            throw Error(msg::sheetTooLarge(
                bookPath, name, "A1:" + cellName(used.lastRow, used.lastCol), size, limit));
        }
        if (done) {
            if (budget != nullptr) {
                budget->used += writer.textSize();
            }
            return;
        }
        plan = writer.nextPlan();
        out.rewind(start);
    }
    throw Error("The sheet's text could not be laid out: its reader gives different cells on "
                "every reading");
}

} // namespace sheets
