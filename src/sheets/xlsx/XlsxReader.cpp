/*
 * Reads an .xlsx workbook from a zip package, once openPackage has passed packages recognized by
 * xlsb::binaryWorkbookPart or ods::isSpreadsheetType to their own readers. XlsxBook::load finds
 * the workbook part through the root relationships, reads it with WorkbookHandler, resolves
 * sheets, styles and shared strings through PackageBook, and fills book_ with StylesHandler and
 * SharedStringsHandler. readSheet then streams one sheet part through SheetHandler, which turns
 * each <c> into a Cell and passes it through a RowAssembler to the sink. Each handler takes start,
 * end and text events from parsePart or scanPart and keeps flags for the open element; RichText
 * serves both shared and inline strings. Formulas are kept only after setFormulas(true), and table
 * parts are read at the first calcInfo call.
 */
#include "sheets/xlsx/XlsxReader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <deque>
#include <map>
#include <unordered_map>

#include "sheets/Error.h"
#include "sheets/Messages.h"
#include "sheets/ods/OdsReader.h"
#include "sheets/xlsb/XlsbReader.h"
#include "sheets/xlsx/Arena.h"
#include "sheets/xlsx/CellFormats.h"
#include "sheets/xlsx/Package.h"
#include "sheets/xlsx/PackageBook.h"
#include "sheets/xlsx/RowAssembler.h"
#include "sheets/xlsx/StringTable.h"
#include "sheets/xlsx/Values.h"
#include "sheets/xlsx/Xml.h"
#include "sheets/xlsx/XmlScanner.h"
#include "sheets/xlsx/ZipPackage.h"

namespace sheets::xlsx {

namespace {

// A sheet part this big is inflated on a second thread while it is parsed.
constexpr std::uint64_t kBackgroundInflate = 1U << 20;

// substr clamps to the text, so a text shorter than the prefix simply compares unequal.
bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// std::from_chars takes neither a sign nor whitespace, so "+5", " 5", "", "5x" and any value above
// 2^64 − 1 give nullopt.
std::optional<std::uint64_t> parseUnsigned(std::string_view text)
{
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// The same for a NUL-terminated attribute value, without measuring it first.
std::optional<std::uint64_t> parseUnsigned(const char* text)
{
    std::uint64_t value = 0;
    const char* p = text;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // A 20th digit gives nullopt, so value cannot overflow: nineteen 9s stay below 2^64.
        if (p - text >= 19) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    if (p == text || *p != '\0') {
        // Text the loop does not take whole, such as "" or "5x", goes to the string_view overload,
        // whose answer stands.
        return parseUnsigned(std::string_view(text)); // leading "+" or spaces: the slow way
    }
    return value;
}

// ---------------------------------------------------------------------------------------------
// Shared strings

// Gathers the text of a rich string (<si> or <is>): its own <t>, the <t> of its runs, but not
// the phonetic guides (<rPh>) that East Asian workbooks add.
//
// Whitespace at either end of a <t> is dropped unless xml:space="preserve" holds for it, as the
// spreadsheet application shows such text (writers that forget the attribute lose those spaces
// there); a <t> holding nothing but whitespace keeps it, as that application keeps a lone
// space between two runs.
class RichText {
public:
    // Starts a new string with all state cleared; the xml:space of the <si> or <is> itself seeds
    // the stack that nested elements inherit from.
    void begin(const char** atts)
    {
        text_.clear();
        skip_ = 0;
        inT_ = false;
        preserve_.clear();
        preserve_.push_back(preserves(atts, false));
    }
    void start(const char* name, const char** atts)
    {
        // Inside <rPh> every nested start raises skip_ and every end lowers it, so the guide and
        // its <t> are left out and the end of <rPh> itself brings skip_ back to 0.
        if (skip_ > 0 || named(name, "rPh")) {
            ++skip_;
            return;
        }
        // Each open element pushes its own xml:space, or its parent's when it has none; end pops
        // it.
        preserve_.push_back(preserves(atts, preserve_.back()));
        if (named(name, "t")) {
            inT_ = true;
            // tStart_ remembers where this <t>'s text begins in text_, so trimming touches only
            // this run.
            tStart_ = text_.size();
        }
    }
    void end(const char* name)
    {
        if (skip_ > 0) {
            --skip_;
            return;
        }
        if (named(name, "t") && inT_) {
            inT_ = false;
            if (!preserve_.back()) {
                trimFrom(tStart_);
            }
        }
        // The entry pushed by begin is never popped, so preserve_.back() stays valid even when
        // ends outnumber starts.
        if (preserve_.size() > 1) {
            preserve_.pop_back();
        }
    }
    void characters(std::string_view text)
    {
        if (inT_ && skip_ == 0) {
            text_.append(text);
        }
    }
    // The text with _xHHHH_ escapes undone, appended to out.
    void appendTo(std::string& out) const
    {
        // Without "_x" there is no escape to undo, so the text is copied as is.
        if (text_.find("_x") == std::string::npos) {
            out.append(text_);
        } else {
            appendUnescaped(text_, out);
        }
    }

private:
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    static bool preserves(const char** atts, bool inherited)
    {
        // The first xml:space decides: "preserve" turns preservation on, and any other value turns
        // it off even under a preserving parent.
        for (; atts != nullptr && atts[0] != nullptr; atts += 2) {
            if (named(atts[0], "xml:space")) {
                return named(atts[1], "preserve");
            }
        }
        return inherited;
    }

    // Trims only the text from start on. Example: text_ "ab" and then a <t> holding "  c d " gives
    // tStart_ 2, first 4, last 7 and text_ "abc d"; a <t> of "  " alone leaves "ab  ".
    void trimFrom(std::size_t start)
    {
        std::size_t first = start;
        while (first < text_.size() && isSpace(text_[first])) {
            ++first;
        }
        if (first == text_.size()) {
            return; // whitespace only: kept
        }
        std::size_t last = text_.size();
        while (last > first && isSpace(text_[last - 1])) {
            --last;
        }
        // The tail goes first, so start and first still index the same characters for the second
        // erase.
        text_.erase(last);
        text_.erase(start, first - start);
    }

    std::string text_;
    std::vector<bool> preserve_; // xml:space in force, per open element
    std::size_t tStart_ = 0;
    int skip_ = 0;
    bool inT_ = false;
};

class SharedStringsHandler : public XmlHandler {
public:
    SharedStringsHandler(StringTable& table, std::uint64_t partSize)
        : table_(table), partSize_(partSize)
    {}

    // Inside an <si> every element, <r>, <t> and <rPh> included, goes to RichText; outside, only
    // <si> and <sst> matter.
    void startElement(const char* name, const char** atts) override
    {
        if (inSi_) {
            rich_.start(name, atts);
        } else if (named(name, "si")) {
            inSi_ = true;
            rich_.begin(atts);
        } else if (named(name, "sst")) {
            // The declared count only guides the reservation, and cannot make it larger than
            // the part could hold (an <si> takes at least 9 bytes).
            if (const auto count = parseUnsigned(attribute(atts, "uniqueCount") != nullptr
                                                     ? attribute(atts, "uniqueCount")
                                                     : "")) {
                // Example: uniqueCount 1000000 in a part of 90000 bytes reserves min(1000000,
                // 10000) = 10000 offsets and 45000 characters; a missing or unparsable uniqueCount
                // reserves nothing.
                table_.reserve(static_cast<std::size_t>(std::min(*count, partSize_ / 9)),
                               static_cast<std::size_t>(partSize_ / 2));
            }
        }
    }

    void endElement(const char* name) override
    {
        if (!inSi_) {
            return;
        }
        if (named(name, "si")) {
            inSi_ = false;
            // Each </si> closes exactly one table entry, even an empty one, so shared string index
            // i is the i-th <si> of the part.
            rich_.appendTo(table_.data());
            table_.close();
        } else {
            rich_.end(name);
        }
    }

    void characters(std::string_view text) override
    {
        if (inSi_) {
            rich_.characters(text);
        }
    }

private:
    StringTable& table_;
    std::uint64_t partSize_;
    RichText rich_;
    bool inSi_ = false;
};

// ---------------------------------------------------------------------------------------------
// Styles: only what the text needs, the number format of every cell format.

class StylesHandler : public XmlHandler {
public:
    // A numFmtId declared twice keeps the later formatCode.
    std::unordered_map<std::uint32_t, std::string> codes; // numFmtId -> formatCode
    std::vector<std::uint32_t> xfNumFmt;                  // cellXfs, in order

    void startElement(const char* name, const char** atts) override
    {
        // The flags keep <numFmt> and <xf> to their own lists; <xf> also appears under
        // cellStyleXfs, which must not add cell formats.
        if (named(name, "numFmts")) {
            inNumFmts_ = true;
        } else if (named(name, "cellXfs")) {
            inCellXfs_ = true;
        } else if (named(name, "numFmt") && inNumFmts_) {
            const char* id = attribute(atts, "numFmtId");
            const char* code = attribute(atts, "formatCode");
            if (id != nullptr && code != nullptr) {
                // An id of 2^32 or more, or one that does not parse, is dropped.
                if (const auto value = parseUnsigned(id); value && *value <= 0xFFFFFFFFU) {
                    codes[static_cast<std::uint32_t>(*value)] = code;
                }
            }
        } else if (named(name, "xf") && inCellXfs_) {
            const char* id = attribute(atts, "numFmtId");
            const auto value = parseUnsigned(id != nullptr ? id : "0");
            // Every <xf> adds one entry, 0 when its numFmtId is missing or invalid, so entry i
            // stays the cell format that a cell's s="i" names.
            xfNumFmt.push_back(value && *value <= 0xFFFFFFFFU ? static_cast<std::uint32_t>(*value)
                                                              : 0);
        }
    }

    void endElement(const char* name) override
    {
        if (named(name, "numFmts")) {
            inNumFmts_ = false;
        } else if (named(name, "cellXfs")) {
            inCellXfs_ = false;
        }
    }

private:
    bool inNumFmts_ = false;
    bool inCellXfs_ = false;
};

// ---------------------------------------------------------------------------------------------
// The workbook part

class WorkbookHandler : public XmlHandler {
public:
    std::vector<SheetEntry> sheets;
    std::size_t activeTab = 0;
    bool date1904 = false;
    BookCalcInfo calc;

    void startElement(const char* name, const char** atts) override
    {
        if (named(name, "definedName")) {
            inName_ = true;
            // The name gets its entry at the start tag; its formula is the element's text,
            // gathered by characters until the end tag.
            DefinedName& n = calc.names.emplace_back();
            const char* nm = attribute(atts, "name");
            n.name = nm != nullptr ? nm : "";
            if (const char* scope = attribute(atts, "localSheetId")) {
                const auto id = parseUnsigned(scope);
                // A localSheetId that does not parse or is 65536 or more gives scope -2; without
                // the attribute, scope keeps its default.
                n.scope = id && *id < 65536 ? static_cast<std::int32_t>(*id) : -2;
            }
            return;
        }
        if (named(name, "calcPr")) {
            calc.fullCalcOnLoad = xmlTrue(attribute(atts, "fullCalcOnLoad"));
            calc.iterate = xmlTrue(attribute(atts, "iterate"));
            if (const char* count = attribute(atts, "iterateCount")) {
                // An unparsable count gives 100, and any count is capped at 32767.
                calc.iterateCount = static_cast<std::uint32_t>(
                    std::min<std::uint64_t>(parseUnsigned(count).value_or(100), 32767));
            }
            if (const char* delta = attribute(atts, "iterateDelta")) {
                // An unparsable iterateDelta gives 0.001.
                calc.iterateDelta = parseNumber(delta).value_or(0.001);
            }
            return;
        }
        if (named(name, "sheet")) {
            // Sheets keep the order the part lists them in, which is the order of sheet indexes
            // from here on; resolveParts later turns relId into a part.
            SheetEntry entry;
            const char* sheetName = attribute(atts, "name");
            entry.info.name = sheetName != nullptr ? sheetName : "";
            if (const char* state = attribute(atts, "state")) {
                if (named(state, "hidden")) {
                    entry.info.visibility = Visibility::Hidden;
                } else if (named(state, "veryHidden")) {
                    entry.info.visibility = Visibility::VeryHidden;
                }
            }
            const char* id = attribute(atts, "r:id");
            entry.relId = id != nullptr ? id : "";
            sheets.push_back(std::move(entry));
        } else if (named(name, "workbookPr")) {
            date1904 = xmlTrue(attribute(atts, "date1904"));
        } else if (named(name, "workbookView") && !sawView_) {
            sawView_ = true;
            if (const char* tab = attribute(atts, "activeTab")) {
                activeTab = static_cast<std::size_t>(parseUnsigned(tab).value_or(0));
            }
        }
    }
    void endElement(const char* name) override
    {
        if (inName_ && named(name, "definedName")) {
            inName_ = false;
        }
    }
    void characters(std::string_view text) override
    {
        // Appending stops once the formula holds 65536 bytes or more, so the last chunk may carry
        // it past that size.
        if (inName_ && calc.names.back().formula.size() < 65536) {
            calc.names.back().formula.append(text);
        }
    }

private:
    bool sawView_ = false;
    bool inName_ = false;
};

// A table part: its name, range, header and totals rows, and column names.
class TableHandler : public XmlHandler {
public:
    TablePart table;
    bool valid = false;
    void startElement(const char* name, const char** atts) override
    {
        if (named(name, "table")) {
            const char* display = attribute(atts, "displayName");
            const char* nm = attribute(atts, "name");
            // displayName is preferred, then name, then an empty name.
            table.name = display != nullptr ? display : nm != nullptr ? nm : "";
            const char* ref = attribute(atts, "ref");
            if (ref != nullptr) {
                if (const auto range = parseRange(ref)) {
                    table.range = *range;
                    // A table is used only with a parsable ref and a non-empty name.
                    valid = !table.name.empty();
                }
            }
            if (const char* h = attribute(atts, "headerRowCount")) {
                // A nonzero or unparsable headerRowCount means one header row; an unparsable
                // totalsRowCount means none.
                table.headerRows = parseUnsigned(h).value_or(1) != 0 ? 1 : 0;
            }
            if (const char* t = attribute(atts, "totalsRowCount")) {
                table.totalsRows = parseUnsigned(t).value_or(0) != 0 ? 1 : 0;
            }
        } else if (named(name, "tableColumn")) {
            const char* nm = attribute(atts, "name");
            // Columns past 16384 are dropped; a nameless column keeps its place with an empty
            // name.
            if (table.columns.size() < 16384) {
                table.columns.emplace_back(nm != nullptr ? nm : "");
            }
        }
    }
    void endElement(const char* /*name*/) override {}
};

// ---------------------------------------------------------------------------------------------
// Sheets

enum class Kind : unsigned char {
    Number,
    Shared,
    FormulaText,
    Inline,
    Boolean,
    ErrorValue,
    Date,
    Other
};

// Maps a cell's t attribute: none is a number, "s" a shared string, "str" formula text, and
// "inlineStr", "b", "e" and "d" their own kinds; anything else, such as "sx" or "n2", is Other and
// read as text.
Kind kindOf(const char* t)
{
    if (t == nullptr) {
        return Kind::Number;
    }
    switch (t[0]) {
    case 'n':
        return t[1] == '\0' ? Kind::Number : Kind::Other;
    case 's':
        if (t[1] == '\0') {
            return Kind::Shared;
        }
        return named(t, "str") ? Kind::FormulaText : Kind::Other;
    case 'i':
        return named(t, "inlineStr") ? Kind::Inline : Kind::Other;
    case 'b':
        return t[1] == '\0' ? Kind::Boolean : Kind::Other;
    case 'e':
        return t[1] == '\0' ? Kind::ErrorValue : Kind::Other;
    case 'd':
        return t[1] == '\0' ? Kind::Date : Kind::Other;
    default:
        return Kind::Other;
    }
}

class SheetHandler final : public XmlHandler {
public:
    SheetHandler(const BookData& book, SheetSink& sink, bool gatherRows, bool formulas)
        : book_(book), sink_(sink), rows_(sink, gatherRows), formulas_(formulas)
    {
        const NumberFormat& general = NumberFormat::general();
        // Cells without a usable s attribute take cell format 0, or General when the workbook has
        // no cell formats.
        defaultFormat_ = book.xfFormats.empty() ? &general : book.xfFormats[0];
    }

    void startElement(const char* name, const char** atts) override
    {
        // Inside a <c> only <v>, <is> and <f> start anything, and inside <is> every element goes
        // to RichText.
        if (inCell_) {
            if (inIs_) {
                rich_.start(name, atts);
            } else if (named(name, "v")) {
                inV_ = true;
                hasV_ = true;
                v_.clear();
            } else if (named(name, "is")) {
                inIs_ = true;
                hasIs_ = true;
                rich_.begin(atts);
            } else if (named(name, "f")) {
                startFormula(atts);
            }
            return;
        }
        // A <c> counts only inside a <row>, and a <row> only inside <sheetData>.
        if (named(name, "c")) {
            if (inRow_) {
                startCell(atts);
            }
        } else if (named(name, "row")) {
            if (inData_) {
                startRow(atts);
            }
        } else if (named(name, "sheetData")) {
            inData_ = true;
        } else if (named(name, "dimension")) {
            if (const char* ref = attribute(atts, "ref")) {
                if (const auto range = parseRange(ref)) {
                    sink_.dimension(*range);
                }
            }
        } else if (named(name, "mergeCell")) {
            if (const char* ref = attribute(atts, "ref")) {
                if (const auto range = parseRange(ref)) {
                    // A merge of a single cell, such as "B2:B2", is not passed on.
                    if (range->firstRow != range->lastRow || range->firstCol != range->lastCol) {
                        sink_.merge(*range);
                    }
                }
            }
        }
    }

    void endElement(const char* name) override
    {
        if (inCell_) {
            if (inIs_) {
                if (named(name, "is")) {
                    inIs_ = false;
                } else {
                    rich_.end(name);
                }
            } else if (named(name, "v")) {
                inV_ = false;
            } else if (named(name, "f")) {
                inF_ = false;
            } else if (named(name, "c")) {
                endCell();
            }
            return;
        }
        if (named(name, "row")) {
            endRow();
        } else if (named(name, "sheetData")) {
            inData_ = false;
            // The end of <sheetData> hands on the last row, so finish() finds nothing pending for
            // it.
            rows_.deliver();
        }
    }

    void characters(std::string_view text) override
    {
        // Text goes to one buffer by precedence: <v>, then an inline string, then a formula while
        // formulas are kept.
        if (inV_) {
            v_.append(text);
        } else if (inIs_) {
            rich_.characters(text);
        } else if (inF_ && formulas_) {
            f_.append(text);
        }
    }

    // After the whole part: whatever is still held goes out.
    void finish() { rows_.finish(); }

private:
    void startRow(const char** atts)
    {
        inRow_ = true;
        // deferred_ stays set unless r gives a valid row, which then starts at once.
        deferred_ = true;
        if (const char* r = attribute(atts, "r")) {
            const auto value = parseUnsigned(r);
            // r="0" and r="x" are not valid and r="1048577" is beyond the sheet; r="1048576"
            // becomes index 1048575.
            if (!value || *value == 0) {
                fail("row number \"" + std::string(r) + "\" is not valid");
                return;
            }
            if (*value - 1 > kMaxRow) {
                fail("row " + std::string(r) + " is beyond the last row of a sheet (1048576)");
                return;
            }
            deferred_ = false;
            beginRow(static_cast<std::uint32_t>(*value - 1));
        }
        // A <row> without r is the row after the previous one, unless its first cell says
        // otherwise; that is settled at the first cell.
    }

    void endRow()
    {
        inRow_ = false;
        if (deferred_) {
            deferred_ = false;
            // Example: after row index 2, nextRow_ is 3; an empty <row/> makes it 4, so a next
            // unnumbered row whose cells carry no row goes to index 4.
            ++nextRow_; // an empty row without a number still takes its place
        }
    }

    // Makes `index` the row that cells go to. The same row twice in a row is one row.
    void beginRow(std::uint32_t index)
    {
        // RowAssembler::beginRow may throw RowsOutOfOrder, which leaves the parse and reaches
        // readSheet.
        nextRow_ = index + 1;
        rows_.beginRow(index);
    }

    void startFormula(const char** atts)
    {
        // hasF_ is set even with formulas off, since endCell uses it to tell an uncalculated
        // formula.
        hasF_ = true;
        inF_ = true;
        if (!formulas_) {
            return;
        }
        f_.clear();
        // Reset for each <f>, so no kind, si or ref carries over from the previous formula.
        formula_ = FormulaText();
        const char* t = attribute(atts, "t");
        if (t != nullptr) {
            if (named(t, "shared")) {
                formula_.kind = FormulaKind::Shared;
            } else if (named(t, "array")) {
                formula_.kind = FormulaKind::Array;
            } else if (named(t, "dataTable")) {
                formula_.kind = FormulaKind::DataTable;
            }
        }
        if (const char* si = attribute(atts, "si")) {
            // An si that does not parse becomes 0xFFFFFFFF; a larger value keeps its low 32 bits.
            formula_.shared =
                static_cast<std::uint32_t>(parseUnsigned(si).value_or(0xFFFFFFFF) & 0xFFFFFFFF);
        }
        if (const char* ref = attribute(atts, "ref")) {
            if (const auto range = parseRange(ref)) {
                formula_.range = *range;
                formula_.hasRange = true;
            }
        }
    }

    void startCell(const char** atts)
    {
        // All per-cell state is reset before the attributes are read, so nothing carries over from
        // the previous cell.
        inCell_ = true;
        hasV_ = false;
        hasIs_ = false;
        hasF_ = false;
        dynamic_ = false;
        kind_ = Kind::Number;
        format_ = defaultFormat_;
        CellRef ref;
        bool hasRef = false;
        for (const char** a = atts; a[0] != nullptr; a += 2) {
            const char* attr = a[0];
            // Only one-letter attribute names reach the switch; of the others only "cm" counts, so
            // attributes such as "vm" are ignored.
            if (attr[0] == '\0' || attr[1] != '\0') {
                if (attr[0] == 'c' && attr[1] == 'm' && attr[2] == '\0') {
                    dynamic_ = true; // cell metadata: a dynamic array formula
                }
                continue;
            }
            switch (attr[0]) {
            case 'r':
                switch (parseCellRef(a[1], ref)) {
                case RefStatus::Ok:
                    hasRef = true;
                    break;
                case RefStatus::OutOfRange:
                    fail("cell reference \"" + std::string(a[1]) +
                         "\" is beyond the last cell of a sheet (XFD1048576)");
                    return;
                case RefStatus::Malformed:
                    break; // as if it had none: the next column
                }
                break;
            case 's': {
                const auto xf = parseUnsigned(a[1]);
                // An s beyond the cell formats keeps the default format rather than failing.
                if (xf && *xf < book_.xfFormats.size()) {
                    format_ = book_.xfFormats[static_cast<std::size_t>(*xf)];
                }
                break;
            }
            case 't':
                kind_ = kindOf(a[1]);
                break;
            default:
                break;
            }
        }
        if (deferred_) {
            deferred_ = false;
            // An unnumbered row takes its number from the row of its first cell's reference, else
            // from nextRow_.
            beginRow(hasRef && ref.row ? *ref.row : nextRow_);
        }
        // Without a usable reference the cell goes right of the highest column so far: the first
        // cell of a row goes to 0, and after "D1" and then "B1" the next goes to E (4).
        const std::int64_t col = hasRef ? static_cast<std::int64_t>(ref.col) : rows_.lastCol() + 1;
        // A reference beyond XFD has already failed as OutOfRange, so this catches an unreferenced
        // cell after one in XFD.
        if (col > static_cast<std::int64_t>(kMaxCol)) {
            fail("a cell lies beyond the last column of a sheet (XFD)");
            return;
        }
        col_ = static_cast<std::uint32_t>(col);
    }

    void endCell()
    {
        inCell_ = false;
        inV_ = false;
        inF_ = false;
        Cell cell;
        cell.col = col_;
        cell.format = format_;
        cell.type = CellType::Empty;
        switch (kind_) {
        case Kind::Number:
            if (hasV_) {
                // " " or an empty <v/> leaves the cell empty; "abc" or "1e400" becomes #NUM!.
                if (const auto value = parseNumber(v_)) {
                    cell.type = CellType::Number;
                    cell.number = *value;
                } else if (!isBlank(v_)) {
                    // No number a cell can hold ("1e400", "abc"): what a calculation that
                    // cannot give a number shows.
                    setNumError(cell);
                }
            }
            break;
        case Kind::Shared:
            // An empty <v/> is written by some generators for a cell without a string.
            if (hasV_ && !isBlank(v_)) {
                auto index = parseUnsigned(v_);
                if (!index) {
                    // " 3 " or "3.0": still an index, written loosely.
                    const auto loose = parseNumber(v_);
                    if (loose && *loose >= 0 && *loose < 4294967296.0 &&
                        *loose == static_cast<double>(static_cast<std::uint64_t>(*loose))) {
                        index = static_cast<std::uint64_t>(*loose);
                    }
                }
                // The index must name an existing string: with 3 strings, "3" fails.
                if (!index || *index >= book_.strings.size()) {
                    fail("a cell refers to shared string \"" + v_ +
                         "\", but the workbook has only " + std::to_string(book_.strings.size()));
                    return;
                }
                cell.type = CellType::Text;
                // The view points into book_.strings, which outlives the sheet's reading, so no
                // copy goes to the arena.
                cell.text = book_.strings.at(static_cast<std::size_t>(*index));
            }
            break;
        case Kind::FormulaText:
        // A text result and any type not recognized keep <v> as text, with _xHHHH_ escapes undone.
        case Kind::Other:
            if (hasV_) {
                cell.type = CellType::Text;
                cell.text = storeUnescaped(v_);
            }
            break;
        case Kind::Inline:
            // An <is> wins over a <v> in the same cell.
            if (hasIs_) {
                scratch_.clear();
                rich_.appendTo(scratch_);
                cell.type = CellType::Text;
                cell.text = rows_.arena().store(scratch_);
            } else if (hasV_) {
                cell.type = CellType::Text;
                cell.text = storeUnescaped(v_);
            }
            break;
        case Kind::Boolean:
            if (hasV_) {
                // Any number but zero is TRUE, as it is to the application's formulas.
                if (v_ == "true" || v_ == "TRUE") {
                    cell.type = CellType::Boolean;
                    cell.number = 1;
                } else if (v_ == "false" || v_ == "FALSE") {
                    cell.type = CellType::Boolean;
                    cell.number = 0;
                } else if (const auto value = parseNumber(v_)) {
                    cell.type = CellType::Boolean;
                    cell.number = *value != 0 ? 1 : 0;
                } else if (!isBlank(v_)) {
                    setNumError(cell);
                }
            }
            break;
        case Kind::ErrorValue:
            if (hasV_) {
                cell.type = CellType::Error;
                // The error is kept as written, such as "#DIV/0!".
                cell.text = rows_.arena().store(v_);
            }
            break;
        case Kind::Date:
            if (hasV_) {
                if (const auto serial = isoDateToSerial(v_, book_.dates)) {
                    cell.type = CellType::Number;
                    cell.number = *serial;
                } else if (!v_.empty()) {
                    cell.type = CellType::Text;
                    cell.text = rows_.arena().store(v_);
                }
            }
            break;
        }
        if (hasF_) {
            // A formula whose <v> is missing or empty (as openpyxl writes them) has no value
            // yet; an empty <v> of a text result (t="str") is an empty text.
            cell.uncalculated = !hasV_ || (isBlank(v_) && kind_ != Kind::FormulaText &&
                                           kind_ != Kind::Inline && kind_ != Kind::Shared);
            if (cell.uncalculated && cell.type != CellType::Empty) {
                // An uncalculated formula shows no value even where one was read, such as the
                // empty error text of t="e" with <v></v>.
                cell.type = CellType::Empty;
            }
            if (formulas_) {
                // held_ is a deque, so emplace_back leaves earlier entries in place and the
                // pointers already in cells stay valid.
                FormulaText& f = held_.emplace_back(formula_);
                // The formula text lives in the row arena, like the cell's own text.
                f.text = rows_.arena().store(f_);
                f.dynamic = dynamic_;
                cell.formula = &f;
            }
        }
        if (rows_.inRow()) {
            rows_.add(cell);
        }
    }

    static bool isBlank(std::string_view text)
    {
        // An empty text counts as blank.
        return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
    }

    static void setNumError(Cell& cell)
    {
        cell.type = CellType::Error;
        // The literal lives as long as the program, so it needs no arena.
        cell.text = "#NUM!";
    }

    std::string_view storeUnescaped(const std::string& text)
    {
        if (text.find("_x") == std::string::npos) {
            return rows_.arena().store(text);
        }
        scratch_.clear();
        appendUnescaped(text, scratch_);
        return rows_.arena().store(scratch_);
    }

    const BookData& book_;
    SheetSink& sink_;
    RowAssembler rows_;
    const NumberFormat* defaultFormat_ = nullptr;

    bool inData_ = false;
    bool inRow_ = false;
    bool deferred_ = false; // in a <row> without r whose number is not settled yet
    std::uint32_t nextRow_ = 0;

    bool inCell_ = false;
    bool inV_ = false;
    bool inIs_ = false;
    bool hasV_ = false;
    bool hasIs_ = false;
    Kind kind_ = Kind::Number;
    std::uint32_t col_ = 0;
    const NumberFormat* format_ = nullptr;
    std::string v_;
    std::string scratch_;
    RichText rich_;
    const bool formulas_;
    bool inF_ = false;
    bool hasF_ = false;
    bool dynamic_ = false;
    std::string f_;
    FormulaText formula_;
    std::deque<FormulaText> held_; // the formulas handed out, until the sheet is read
};

// ---------------------------------------------------------------------------------------------

bool isSpreadsheetType(std::string_view type)
{
    // spreadsheetml sheet and template; the macro-enabled kinds and add-ins.
    return endsWith(type, ".main+xml") && (type.find("spreadsheetml") != std::string_view::npos ||
                                           startsWith(type, "application/vnd.ms-excel."));
}

// What a zip that is not a workbook holds, for the message; empty when it may be a workbook.
std::string otherDocument(std::string_view mainType)
{
    // An empty type, as when no content type is known for the main part, gives an empty answer, as
    // does a spreadsheet type.
    if (mainType.find("wordprocessingml") != std::string_view::npos ||
        startsWith(mainType, "application/vnd.ms-word.")) {
        return "a Word document";
    }
    if (mainType.find("presentationml") != std::string_view::npos ||
        startsWith(mainType, "application/vnd.ms-powerpoint.")) {
        return "a PowerPoint presentation";
    }
    if (!mainType.empty() && !isSpreadsheetType(mainType)) {
        return "an Office document of another kind";
    }
    return {};
}

class XlsxBook final : public PackageBook {
public:
    XlsxBook(std::unique_ptr<ZipPackage> zip, SheetParser parser) : PackageBook(std::move(zip))
    {
        // Loading in the constructor means any error load raises surfaces when the package is
        // opened, before any sheet is read.
        load(parser);
    }

    void readSheet(std::size_t index, SheetSink& sink) override
    {
        const SheetEntry& sheet = sheetWithPart(index);
        // Starts gathered when an earlier reading of this sheet found rows out of order.
        bool gather = gather_.at(index);
        // kBackgroundInflate is 1U << 20, 1048576 bytes, as ZipPackage::size reports the part.
        const bool background = zip_->size(sheet.part) >= kBackgroundInflate;
        // Each retry turns scannable_ off or gather on, and neither turns back, so a reading takes
        // at most three passes; other exceptions leave the loop.
        for (;;) {
            try {
                // A fresh handler for each pass, and sink.restart() before the next, so nothing
                // from an abandoned pass is held over.
                SheetHandler handler(book_, sink, gather, formulas_);
                if (scannable_.at(index)) {
                    if (scanPart(*zip_, sheet.part, handler, background)) {
                        handler.finish();
                        return;
                    }
                    // Something the scanner leaves to expat: start over with it, and keep to it
                    // for this sheet's later readings.
                    scannable_[index] = false;
                    sink.restart();
                    continue;
                }
                parsePart(*zip_, sheet.part, handler, background);
                handler.finish();
                return;
            } catch (const RowsOutOfOrder&) {
                if (gather) {
                    throw; // cannot happen: gathering never throws it
                }
                gather = true;
                gather_[index] = true;
                sink.restart();
            }
        }
    }

    // Takes effect at the next readSheet, which builds its handler with it.
    void setFormulas(bool on) override { formulas_ = on; }

    const BookCalcInfo* calcInfo() override
    {
        // Tables are read once, at the first call.
        if (!tablesRead_) {
            tablesRead_ = true;
            readTables();
        }
        return &calc_;
    }

private:
    // The table parts of every worksheet, for structured references.
    void readTables()
    {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const std::string& part = entries_[i].part;
            // A sheet without a part or without relationships has no tables.
            if (part.empty() || !zip_->contains(relsPartOf(part))) {
                continue;
            }
            for (const auto& rel : readRelationships(*zip_, part)) {
                // Only table relationships whose target the package holds are read.
                if (relType(rel.type) != "table" || rel.target.empty() ||
                    !zip_->contains(rel.target)) {
                    continue;
                }
                TableHandler handler;
                try {
                    parsePart(*zip_, rel.target, handler);
                } catch (const Error&) {
                    continue; // a damaged table part: its references stay uncalculated
                }
                // Tables past 65536 are dropped; each keeps the index of its sheet.
                if (handler.valid && calc_.tables.size() < 65536) {
                    handler.table.sheet = static_cast<std::uint32_t>(i);
                    calc_.tables.push_back(std::move(handler.table));
                }
            }
        }
    }

    void load(SheetParser parser)
    {
        const std::string& path = zip_->displayPath();
        if (zip_->contains("mimetype") && !zip_->contains("[Content_Types].xml")) {
            // The mimetype is read only when under 256 bytes; a larger one counts as empty.
            const std::string type = zip_->size("mimetype") < 256 ? zip_->read("mimetype") : "";
            if (startsWith(type, "application/vnd.oasis.opendocument.")) {
                throw Error(msg::notAWorkbook(path, "an OpenDocument file"));
            }
        }
        ContentTypes types;
        types.read(*zip_);

        std::string main;
        // The root relationships, "_rels/.rels" from source ""; the first officeDocument
        // relationship with a target names the workbook part.
        for (const auto& rel : readRelationships(*zip_, "")) {
            if (relType(rel.type) == "officeDocument" && !rel.target.empty()) {
                main = rel.target;
                break;
            }
        }
        if (main.empty() && zip_->contains("xl/workbook.xml")) {
            // A package without its root relationships; this is where every writer puts it.
            main = "xl/workbook.xml";
        }
        // Without a workbook part, the usual main parts of other Office documents name what the
        // package holds.
        if (main.empty()) {
            if (zip_->contains("word/document.xml")) {
                throw Error(msg::notAWorkbook(path, "a Word document"));
            }
            if (zip_->contains("ppt/presentation.xml")) {
                throw Error(msg::notAWorkbook(path, "a PowerPoint presentation"));
            }
            throw Error(msg::notAWorkbook(path, "a zip archive"));
        }
        // A binary workbook never comes here: openPackage hands it to the .xlsb reader.
        const std::string other = otherDocument(types.of(main));
        // A main part whose content type is word-processing, presentation or another
        // non-spreadsheet type is refused; a part without a content type passes.
        if (!other.empty()) {
            throw Error(msg::notAWorkbook(path, other));
        }
        if (!zip_->contains(main)) {
            // The relationships named a workbook part that the package does not hold.
            zip_->damaged("", "the workbook part " + main + " is missing");
        }

        WorkbookHandler workbook;
        parsePart(*zip_, main, workbook);
        book_.dates = workbook.date1904 ? DateSystem::D1904 : DateSystem::D1900;
        calc_ = std::move(workbook.calc);

        // resolveParts fills the parts into workbook.sheets, so it must run before keepSheets
        // takes them.
        const Parts parts = resolveParts(main, workbook.sheets, ".xml");
        // A vbaProject content type among the overrides also counts as macros, even without a
        // relationship to it.
        macros_ = macros_ || types.anyPartOfType("application/vnd.ms-office.vbaProject");
        keepSheets(main, std::move(workbook.sheets), workbook.activeTab);
        // Each sheet starts with the scanner only when that parser was chosen.
        scannable_.assign(entries_.size(), parser == SheetParser::Scanner);

        loadStyles(parts.styles);
        // Without a shared strings part the table stays empty, and any t="s" cell with a value
        // reaches fail when its sheet is read.
        if (!parts.strings.empty() && zip_->contains(parts.strings)) {
            SharedStringsHandler handler(book_.strings, zip_->size(parts.strings));
            parsePart(*zip_, parts.strings, handler);
        }
    }

    void loadStyles(const std::string& part)
    {
        // Without styles, xfFormats stays empty and every cell gets General, as SheetHandler's
        // constructor chooses.
        if (part.empty() || !zip_->contains(part)) {
            return;
        }
        StylesHandler styles;
        parsePart(*zip_, part, styles);
        book_.xfFormats = compileCellFormats(styles.codes, styles.xfNumFmt, book_.owned);
    }

    std::vector<bool> scannable_; // the scanner has not given up on the sheet
    bool formulas_ = false;
    bool tablesRead_ = false;
    BookCalcInfo calc_;
};

} // namespace

namespace {

// The order matters: a binary workbook is tried first, then an OpenDocument spreadsheet by its
// mimetype, and anything else goes to XlsxBook, whose load reports what the package is when it is
// no workbook.
std::unique_ptr<BookReader> openPackage(std::unique_ptr<ZipPackage> zip, SheetParser parser)
{
    // A binary workbook (.xlsb) comes in the same package; only its parts differ.
    if (const auto workbook = xlsb::binaryWorkbookPart(*zip)) {
        return xlsb::openPackage(std::move(zip), *workbook);
    }
    // So does an OpenDocument spreadsheet, whose uncompressed first entry names its kind.
    if (zip->contains("mimetype") && zip->size("mimetype") < 256 &&
        ods::isSpreadsheetType(zip->read("mimetype"))) {
        return ods::openPackage(std::move(zip));
    }
    return std::make_unique<XlsxBook>(std::move(zip), parser);
}

} // namespace

std::unique_ptr<BookReader> openFile(const std::string& path, const OpenOptions& /*options*/,
                                     SheetParser parser)
{
    // A password given for a package that is not encrypted is ignored, as the spreadsheet
    // application does; encrypted packages are compound files and go to the xls reader.
    return openPackage(ZipPackage::openFile(path), parser);
}

std::unique_ptr<BookReader> openMemory(const void* data, std::size_t size,
                                       const std::string& displayPath,
                                       const OpenOptions& /*options*/, SheetParser parser)
{
    // displayPath names the data in messages, since load takes the path it reports from
    // zip_->displayPath().
    return openPackage(ZipPackage::openMemory(data, size, displayPath), parser);
}

} // namespace sheets::xlsx
