// Lookup and reference functions. An exact look-up in a range of a sheet goes through the
// range's LookupIndex when the value has no wildcards; sorted look-ups search by halves as the
// application does, so both stay fast on long tables.
#include <algorithm>
#include <cmath>

#include "sheets/calc/Criteria.h"
#include "sheets/calc/Support.h"

namespace sheets::calc {

namespace {

// These are zero-based limits; ADDRESS accepts them plus one, which allows rows 1 to 1048576 and
// columns 1 to 16384.
constexpr std::uint32_t kMaxRow = 1048575;
constexpr std::uint32_t kMaxCol = 16383;

// One row or column of a reference or an array, read cell by cell.
class Line {
public:
    // Reads a column of the source when vertical, and a row otherwise. offset picks which column,
    // or which row, within the source. A reference uses only its first area, and a single value
    // acts as a one-cell line.
    Line(Evaluator& ev, const Value& src, bool vertical, std::uint32_t offset = 0)
        : ev_(ev), src_(src), vertical_(vertical), offset_(offset)
    {
        if (src.isRef()) {
            area_ = src.areas()[0];
            // Clip whole columns and rows to the sheet's cells.
            SheetStore& store = ev.model().sheets[area_.sheet];
            // The end of the area is cut to the sheet's last row and column, but never above the
            // area's own start, so a range over empty cells keeps its first cell. Example: if
            // lastRow() is 9, the whole column A:A (r1 = 0) becomes rows 0 to 9, which gives a
            // length of 10.
            const std::int64_t lastRow = std::max<std::int64_t>(store.lastRow(), area_.r1);
            const std::int64_t lastCol = std::max<std::int64_t>(store.lastCol(), area_.c1);
            area_.r2 = static_cast<std::uint32_t>(std::min<std::int64_t>(area_.r2, lastRow));
            area_.c2 = static_cast<std::uint32_t>(std::min<std::int64_t>(area_.c2, lastCol));
            length_ = static_cast<std::uint32_t>(vertical ? area_.rows() : area_.cols());
        } else if (src.isArray()) {
            length_ = vertical ? src.matrix().rows : src.matrix().cols;
        } else {
            length_ = 1;
        }
    }
    std::uint32_t size() const { return length_; }
    Value at(std::uint32_t i) const
    {
        if (src_.isRef()) {
            // Each call reads a cell fresh through ev.cell; i is not checked against size().
            return vertical_ ? ev_.cell(area_.sheet, area_.r1 + i, area_.c1 + offset_)
                             : ev_.cell(area_.sheet, area_.r1 + offset_, area_.c1 + i);
        }
        if (src_.isArray()) {
            const Matrix& m = src_.matrix();
            // The offset is clamped to the array's last row or column, so a one-column array
            // answers any offset from column 0.
            const std::uint32_t r = vertical_ ? i : std::min(offset_, m.rows - 1);
            const std::uint32_t c = vertical_ ? std::min(offset_, m.cols - 1) : i;
            return m.at(r, c);
        }
        // A single value is the same at every position.
        return src_;
    }
    // The line as an area of a sheet (with a reference source).
    bool asArea(Area& out) const
    {
        if (!src_.isRef()) {
            return false;
        }
        out = area_;
        if (vertical_) {
            out.c1 = out.c2 = area_.c1 + offset_;
        } else {
            out.r1 = out.r2 = area_.r1 + offset_;
        }
        return true;
    }
    Evaluator& ev() const { return ev_; }

private:
    Evaluator& ev_;
    Value src_;
    bool vertical_;
    std::uint32_t offset_;
    Area area_;
    std::uint32_t length_ = 0;
};

// Exact position of v in the line, first match; -1 when none.
std::int64_t exactFind(const Line& line, const Value& v, bool wildcards, bool fromEnd = false)
{
    Area area;
    const bool pattern = wildcards && v.isText() && hasWildcards(v.str());
    if (!pattern && !fromEnd && line.asArea(area) && line.size() > 16) {
        line.ev().ready({area});
        // The key is the sheet and both corners. For example, C1:C100 on sheet 0 gives
        // "0:0:2:99:2", so look-ups into the same range share one entry in model.lookups.
        const std::string key = std::to_string(area.sheet) + ":" + std::to_string(area.r1) + ":" +
                                std::to_string(area.c1) + ":" + std::to_string(area.r2) + ":" +
                                std::to_string(area.c2);
        Model& model = line.ev().model();
        // The lambda supplies a LookupIndex for the area whenever model.index asks for one. A
        // nullptr result falls through to the scan below.
        const auto index = model.index(model.lookups, key, [&] {
            return std::make_shared<const LookupIndex>(line.ev(), area);
        });
        if (index != nullptr) {
            return index->find(v);
        }
    }
    const std::uint32_t n = line.size();
    for (std::uint32_t k = 0; k < n; ++k) {
        // Searching from the end reverses the order, so the first hit found is the last match in
        // the line.
        const std::uint32_t i = fromEnd ? n - 1 - k : k;
        const Value c = line.at(i);
        if (pattern) {
            // A wildcard pattern can match only text cells.
            if (c.isText() && wildcardMatch(v.str(), c.str())) {
                return i;
            }
        } else if (c.type() == v.type() || (v.isNumber() && c.isNumber())) {
            if (compareValues(c, v) == 0) {
                return i;
            }
        }
    }
    return -1;
}

// Sorted search: the last position whose value is <= v (ascending) or >= v (descending), among
// values of v's kind, by halves as the application searches.
std::int64_t sortedFind(const Line& line, const Value& v, bool descending)
{
    std::int64_t lo = 0, hi = static_cast<std::int64_t>(line.size()) - 1, best = -1;
    while (lo <= hi) {
        std::int64_t mid = lo + (hi - lo) / 2;
        // Skip cells of another kind (empty ones too) toward the low end.
        std::int64_t probe = mid;
        Value c = line.at(static_cast<std::uint32_t>(probe));
        // Cells are of the same kind when both or neither are text, so numbers and Booleans are
        // compared with each other. Empty and error cells never count.
        while (probe > lo && (c.isEmpty() || (c.isText() != v.isText()) || c.isError())) {
            --probe;
            c = line.at(static_cast<std::uint32_t>(probe));
        }
        // When even the cell at lo is of the wrong kind, everything from lo to mid is passed over
        // and the search goes on above mid.
        if (c.isEmpty() || c.isText() != v.isText() || c.isError()) {
            lo = mid + 1;
            continue;
        }
        const int cmp = compareValues(c, v);
        if ((!descending && cmp <= 0) || (descending && cmp >= 0)) {
            best = probe;
            lo = mid + 1;
        } else {
            // hi drops below probe rather than mid, because the cells from probe + 1 to mid were
            // all skipped.
            hi = probe - 1;
        }
    }
    return best;
}

Value lookupValue(Evaluator& ev, const Value& v)
{
    // A range or array given as the look-up value is read down to one value through ev.scalar.
    return v.isRef() || v.isArray() ? ev.scalar(v) : v;
}

// vertical means VLOOKUP: keys come from the table's first column, and index counts columns;
// otherwise keys come from the first row, and index counts rows. An omitted fourth argument means
// approximate, which is the sorted search.
Value vhlookup(Evaluator& ev, Args a, bool vertical)
{
    const Value x = lookupValue(ev, a[0]);
    if (x.isError()) {
        return x;
    }
    double index = 0;
    bool approx = true;
    Value err;
    if (!argNumber(ev, a[2], index, err) || !optBool(a, 3, true, approx, err)) {
        return err;
    }
    if (!a[1].isRef() && !a[1].isArray()) {
        // a table that is a single value: a text cannot be one, a number finds nothing
        return fail(a[1].isText() ? ErrorCode::Value : ErrorCode::NA);
    }
    if (a[1].isRef() && a[1].areas().size() != 1) {
        return fail(ErrorCode::Value);
    }
    // The index is truncated, so 2.7 becomes 2. Below 1 it is #VALUE!, and above the table's width
    // it is #REF!. The width is measured on the unclipped range.
    index = std::trunc(index);
    if (index < 1) {
        return fail(ErrorCode::Value);
    }
    const std::uint64_t width = a[1].isRef()
                                    ? (vertical ? a[1].areas()[0].cols() : a[1].areas()[0].rows())
                                    : (vertical ? a[1].matrix().cols : a[1].matrix().rows);
    if (index > static_cast<double>(width)) {
        return fail(ErrorCode::Ref);
    }
    const Line keys(ev, a[1], vertical, 0);
    // An exact look-up takes wildcards in text into account.
    const std::int64_t pos = approx ? sortedFind(keys, x, false) : exactFind(keys, x, true);
    if (pos < 0) {
        return fail(ErrorCode::NA);
    }
    // Reads the matching position in the chosen column or row. Example: VLOOKUP(x, A1:C10, 3,
    // FALSE) matching at position 4 reads C5.
    const Line result(ev, a[1], vertical, static_cast<std::uint32_t>(index) - 1);
    return result.at(static_cast<std::uint32_t>(pos));
}
Value vlookup(Evaluator& ev, Args a)
{
    return vhlookup(ev, a, true);
}
Value hlookup(Evaluator& ev, Args a)
{
    return vhlookup(ev, a, false);
}

// A single row of two or more cells is the only shape read horizontally. A single column, any
// shape with several rows, a 1x1 range or a single value all count as columns. For example, 1x5
// gives false and 3x3 gives true.
bool isColumnShaped(const Value& v)
{
    if (v.isRef()) {
        return v.areas()[0].cols() == 1 || v.areas()[0].rows() != 1;
    }
    if (v.isArray()) {
        return v.matrix().cols == 1 || v.matrix().rows != 1;
    }
    return true;
}

Value match(Evaluator& ev, Args a)
{
    const Value x = lookupValue(ev, a[0]);
    if (x.isError()) {
        return x;
    }
    double type = 1;
    Value err;
    // The match type defaults to 1. Only exactly 0 gives an exact search with wildcards. Any other
    // positive value searches sorted ascending, and any negative value searches sorted descending.
    if (!optNumber(ev, a, 2, 1, type, err)) {
        return err;
    }
    if (a[1].isRef()) {
        const Area& area = a[1].areas()[0];
        // A range with more than one row and more than one column is #N/A.
        if (area.rows() != 1 && area.cols() != 1) {
            return fail(ErrorCode::NA);
        }
    } else if (a[1].isArray() && a[1].matrix().rows != 1 && a[1].matrix().cols != 1) {
        return fail(ErrorCode::NA);
    }
    const Line line(ev, a[1], isColumnShaped(a[1]));
    std::int64_t pos = -1;
    if (type == 0) {
        pos = exactFind(line, x, true);
    } else {
        pos = sortedFind(line, x, type < 0);
    }
    if (pos < 0) {
        return fail(ErrorCode::NA);
    }
    // Positions are returned counting from 1.
    return Value::number(static_cast<double>(pos) + 1);
}

// The rows (or columns) of a range or array, a whole column's full height included.
std::uint64_t extentOf(const Value& v, bool rows)
{
    if (v.isRef()) {
        return rows ? v.areas()[0].rows() : v.areas()[0].cols();
    }
    if (v.isArray()) {
        return rows ? v.matrix().rows : v.matrix().cols;
    }
    return 1;
}

// XLOOKUP's search by halves (search mode 2 ascending, -2 descending) over the whole order of
// values (numbers, texts, Booleans): exact, or the neighbour below (-1) or above (1) where the
// value is missing.
std::int64_t halvesFind(const Line& keys, const Value& x, int mode, bool descending)
{
    std::int64_t lo = 0, hi = static_cast<std::int64_t>(keys.size()) - 1, found = -1;
    while (lo <= hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        const Value c = keys.at(static_cast<std::uint32_t>(mid));
        // Empty and error cells count as larger than x in ascending order; in descending order
        // their sign flips along with all the others.
        int s = c.isEmpty() || c.isError() ? 1 : compareValues(c, x);
        if (descending) {
            s = -s;
        }
        if (s == 0) {
            // Among equal values the first one wins ascending, the last one descending.
            found = mid;
            s = descending ? -1 : 1;
        }
        if (s < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    if (found >= 0) {
        return found;
    }
    // Example: ascending [10, 20, 30] with x = 25 ends with hi = 1 and lo = 2. Mode -1 then picks
    // 1 (the 20), and mode 1 picks 2 (the 30).
    const auto n = static_cast<std::int64_t>(keys.size());
    // Here hi + 1 == lo: ascending, hi holds the value below and lo the one above.
    std::int64_t pos = -1;
    if (mode == -1) {
        pos = descending ? lo : hi;
    } else if (mode == 1) {
        pos = descending ? hi : lo;
    }
    // A neighbour outside the line, found when x lies below the first value or above the last,
    // gives -1. Modes 0 and 2 always give -1 here.
    return pos >= 0 && pos < n ? pos : -1;
}

// Where XLOOKUP and XMATCH find x in a row or column: the match modes 0 exact, -1/1 exact or
// the next smaller/larger, 2 wildcards; the search modes 1/-1 from the first/last, 2/-2 by
// halves over ascending/descending values. -1 when nothing matches.
std::int64_t xsearch(Evaluator& ev, const Value& range, bool vertical, const Value& x, double mode,
                     double search)
{
    const Line keys(ev, range, vertical);
    std::int64_t pos = -1;
    const bool fromEnd = search < 0;
    // An empty look-up value is handled before every other mode.
    if (x.isEmpty()) {
        // An empty lookup value finds the first empty cell, past the sheet's last row too.
        for (std::uint32_t i = 0; i < keys.size() && pos < 0; ++i) {
            const std::uint32_t k = fromEnd ? keys.size() - 1 - i : i;
            if (keys.at(k).isEmpty()) {
                pos = k;
            }
        }
        // When every clipped cell is filled but the range reaches further down the sheet, the
        // first cell past the sheet's data counts as empty. Example: A1:A100 with data in rows 1
        // to 10 gives position 10.
        if (pos < 0 && !fromEnd && extentOf(range, vertical) > keys.size()) {
            pos = keys.size();
        }
    } else if (std::fabs(search) == 2) {
        pos = halvesFind(keys, x, static_cast<int>(mode), search < 0);
    } else if (mode == 0 || mode == 2) {
        pos = exactFind(keys, x, mode == 2, fromEnd);
    } else {
        // -1: exact or next smaller; 1: exact or next larger, over the whole order of values
        std::int64_t best = -1;
        Value bestV;
        for (std::uint32_t i = 0; i < keys.size(); ++i) {
            const std::uint32_t k = fromEnd ? keys.size() - 1 - i : i;
            const Value c = keys.at(k);
            if (c.isEmpty() || c.isError()) {
                continue;
            }
            const int cmp = compareValues(c, x);
            if (cmp == 0) {
                best = k;
                break;
            }
            if ((mode < 0 && cmp < 0 && (best < 0 || compareValues(c, bestV) > 0)) ||
                (mode > 0 && cmp > 0 && (best < 0 || compareValues(c, bestV) < 0))) {
                best = k;
                bestV = c;
            }
        }
        pos = best;
    }
    return pos;
}

Value xlookup(Evaluator& ev, Args a)
{
    const Value x = lookupValue(ev, a[0]);
    if (x.isError()) {
        return x;
    }
    double mode = 0, search = 1;
    Value err;
    // Argument 4 is the match mode, default 0, and argument 5 is the search mode, default 1.
    if (!optNumber(ev, a, 4, 0, mode, err) || !optNumber(ev, a, 5, 1, search, err)) {
        return err;
    }
    // Mode 3 throws Unsupported instead of returning an error value.
    if (mode == 3) {
        throw Unsupported{"a look-up by regular expression"};
    }
    // Any other number is #VALUE!, and so is a wildcard match combined with a search by halves.
    if ((mode != -1 && mode != 0 && mode != 1 && mode != 2) ||
        (search != 1 && search != -1 && search != 2 && search != -2) ||
        (mode == 2 && std::fabs(search) == 2)) {
        return fail(ErrorCode::Value);
    }
    const Value& ret = a[2];
    if (!ret.isRef() && !ret.isArray()) {
        return fail(ErrorCode::Value);
    }
    if (a[1].isRef() && a[1].areas().size() != 1) {
        return fail(ErrorCode::Value);
    }
    const bool vertical = isColumnShaped(a[1]);
    // The return range runs along the lookup range: as many rows (or columns).
    if (extentOf(a[1], !vertical) != 1 || extentOf(a[1], vertical) != extentOf(ret, vertical)) {
        return fail(ErrorCode::Value);
    }
    const std::int64_t pos = xsearch(ev, a[1], vertical, x, mode, search);
    if (pos < 0) {
        // A non-empty fourth argument is returned as it is, so it may itself be a reference.
        if (a.size() > 3 && !a[3].isEmpty()) {
            return a[3];
        }
        return fail(ErrorCode::NA);
    }
    // The matching row (or column) of the return range.
    if (ret.isRef()) {
        Area area = ret.areas()[0];
        if (vertical) {
            area.r1 = area.r2 = area.r1 + static_cast<std::uint32_t>(pos);
        } else {
            area.c1 = area.c2 = area.c1 + static_cast<std::uint32_t>(pos);
        }
        // pos may point past the sheet's data, as an empty look-up value can, so the sheet's
        // limits are checked here.
        if (area.r1 > kMaxRow || area.c1 > kMaxCol) {
            return fail(ErrorCode::Ref);
        }
        return Value::ref(area);
    }
    if (ret.isArray()) {
        const Matrix& m = ret.matrix();
        if (vertical) {
            if (static_cast<std::uint32_t>(pos) >= m.rows) {
                return fail(ErrorCode::Value);
            }
            auto out = std::make_shared<Matrix>(1, m.cols);
            for (std::uint32_t c = 0; c < m.cols; ++c) {
                out->at(0, c) = m.at(static_cast<std::uint32_t>(pos), c);
            }
            // A single cell is returned as a value rather than as a 1x1 array.
            return out->cells.size() == 1 ? out->cells[0] : Value::array(out);
        }
        if (static_cast<std::uint32_t>(pos) >= m.cols) {
            return fail(ErrorCode::Value);
        }
        auto out = std::make_shared<Matrix>(m.rows, 1);
        for (std::uint32_t r = 0; r < m.rows; ++r) {
            out->at(r, 0) = m.at(r, static_cast<std::uint32_t>(pos));
        }
        return out->cells.size() == 1 ? out->cells[0] : Value::array(out);
    }
    return ret;
}

Value xmatch(Evaluator& ev, Args a)
{
    // Same mode checks as XLOOKUP, with the modes at arguments 2 and 3. A single value as the
    // range is #N/A here, where XLOOKUP gives #VALUE!.
    const Value x = lookupValue(ev, a[0]);
    if (x.isError()) {
        return x;
    }
    double mode = 0, search = 1;
    Value err;
    if (!optNumber(ev, a, 2, 0, mode, err) || !optNumber(ev, a, 3, 1, search, err)) {
        return err;
    }
    if (mode == 3) {
        throw Unsupported{"a look-up by regular expression"};
    }
    if ((mode != -1 && mode != 0 && mode != 1 && mode != 2) ||
        (search != 1 && search != -1 && search != 2 && search != -2) ||
        (mode == 2 && std::fabs(search) == 2)) {
        return fail(ErrorCode::Value);
    }
    if (!a[1].isRef() && !a[1].isArray()) {
        return fail(ErrorCode::NA);
    }
    if (a[1].isRef() && a[1].areas().size() != 1) {
        return fail(ErrorCode::Value);
    }
    const bool vertical = isColumnShaped(a[1]);
    // A range with more than one row and more than one column is #VALUE! here, while MATCH gives
    // #N/A for it.
    if (extentOf(a[1], !vertical) != 1) {
        return fail(ErrorCode::Value);
    }
    const std::int64_t pos = xsearch(ev, a[1], vertical, x, mode, search);
    if (pos < 0) {
        return fail(ErrorCode::NA);
    }
    return Value::number(static_cast<double>(pos) + 1);
}

Value lookup(Evaluator& ev, Args a)
{
    const Value x = lookupValue(ev, a[0]);
    if (x.isError()) {
        return x;
    }
    // Without a result vector: the last row or column of the lookup range holds the results.
    bool vertical = true;
    std::uint64_t rows = 1, cols = 1;
    if (a[1].isRef()) {
        rows = a[1].areas()[0].rows();
        cols = a[1].areas()[0].cols();
    } else if (a[1].isArray()) {
        rows = a[1].matrix().rows;
        cols = a[1].matrix().cols;
    }
    // A range with more columns than rows is searched along its first row; any other shape along
    // its first column. For example, 2x5 is searched across and 5x5 down.
    vertical = !(cols > rows);
    const Line keys(ev, a[1], vertical, 0);
    // LOOKUP always uses the ascending sorted search.
    const std::int64_t pos = sortedFind(keys, x, false);
    if (pos < 0) {
        return fail(ErrorCode::NA);
    }
    // A result vector has its own orientation. Reading past the end of an array gives #N/A, while
    // a reference result is read at pos from the sheet whatever its size.
    if (a.size() > 2) {
        const Line result(ev, a[2], isColumnShaped(a[2]));
        if (static_cast<std::uint64_t>(pos) >= result.size() && !a[2].isRef()) {
            return fail(ErrorCode::NA);
        }
        return result.at(static_cast<std::uint32_t>(pos));
    }
    // Without a result vector the last column, or the last row, holds the results: A1:C5 is
    // searched down column A and read from column C.
    const Line result(ev, a[1], vertical, static_cast<std::uint32_t>((vertical ? cols : rows) - 1));
    return result.at(static_cast<std::uint32_t>(pos));
}

Value index(Evaluator& ev, Args a)
{
    // Row and column default to 0, which means the whole column or row, and the area defaults to
    // 1. Both are truncated, and a negative value is #VALUE!.
    double row = 0, col = 0, areaNo = 1;
    Value err;
    if (!optNumber(ev, a, 1, 0, row, err) || !optNumber(ev, a, 2, 0, col, err) ||
        !optNumber(ev, a, 3, 1, areaNo, err)) {
        return err;
    }
    row = std::trunc(row);
    col = std::trunc(col);
    if (row < 0 || col < 0) {
        return fail(ErrorCode::Value);
    }
    const Value& src = a[0];
    if (src.isRef()) {
        const auto k = static_cast<std::size_t>(areaNo);
        if (areaNo < 1 || k > src.areas().size()) {
            return fail(ErrorCode::Ref);
        }
        Area area = src.areas()[k - 1];
        // One row or column given with one index: the index runs along it.
        if (a.size() == 2 || (a.size() > 2 && a[2].isEmpty() && area.rows() == 1)) {
            if (area.rows() == 1 && area.cols() > 1) {
                col = row;
                row = 0;
                if (col == 0) {
                    return Value::ref(area);
                }
            }
        }
        // A zero passes this check and keeps the full extent on its side.
        if (row > static_cast<double>(area.rows()) || col > static_cast<double>(area.cols())) {
            return fail(ErrorCode::Ref);
        }
        if (row > 0) {
            area.r1 = area.r2 = area.r1 + static_cast<std::uint32_t>(row) - 1;
        }
        if (col > 0) {
            area.c1 = area.c2 = area.c1 + static_cast<std::uint32_t>(col) - 1;
        }
        return Value::ref(area);
    }
    if (src.isArray()) {
        const Matrix& m = src.matrix();
        // With two arguments, a one-row array takes the index as a column, and a one-column array
        // fixes the column at 1, so a single cell comes back.
        if (a.size() == 2 && m.rows == 1) {
            col = row;
            row = 1;
        } else if (a.size() == 2 && m.cols == 1) {
            col = 1;
        }
        if (row > m.rows || col > m.cols) {
            return fail(ErrorCode::Ref);
        }
        if (row == 0 && col == 0) {
            return src;
        }
        // Row 0 takes the whole column as an Nx1 array.
        if (row == 0) {
            auto out = std::make_shared<Matrix>(m.rows, 1);
            for (std::uint32_t r = 0; r < m.rows; ++r) {
                out->at(r, 0) = m.at(r, static_cast<std::uint32_t>(col) - 1);
            }
            return Value::array(out);
        }
        if (col == 0) {
            // Column 0 on a one-column array gives the single cell rather than a 1x1 array.
            if (m.cols == 1) {
                return m.at(static_cast<std::uint32_t>(row) - 1, 0);
            }
            auto out = std::make_shared<Matrix>(1, m.cols);
            for (std::uint32_t c = 0; c < m.cols; ++c) {
                out->at(0, c) = m.at(static_cast<std::uint32_t>(row) - 1, c);
            }
            return Value::array(out);
        }
        return m.at(static_cast<std::uint32_t>(row) - 1, static_cast<std::uint32_t>(col) - 1);
    }
    // A single value accepts only 0 or 1 as each index.
    if ((row == 0 || row == 1) && (col == 0 || col == 1)) {
        return src;
    }
    return fail(ErrorCode::Ref);
}

Value rowColumn(Evaluator& ev, Args a, bool row)
{
    // Without an argument, or with an empty one, gives the formula cell's own row or column,
    // counted from 1.
    if (a.empty() || a[0].isEmpty()) {
        return Value::number((row ? ev.hostRow() : ev.hostCol()) + 1.0);
    }
    if (a[0].isError()) {
        return a[0];
    }
    if (!a[0].isRef()) {
        return fail(ErrorCode::Value);
    }
    const Area& area = a[0].areas()[0];
    const std::uint64_t n = row ? area.rows() : area.cols();
    const double first = (row ? area.r1 : area.c1) + 1.0;
    // Outside array mode only the first row is given. In array mode, ROW(B3:B5) gives {3;4;5},
    // since r1 = 2 and first = 3.
    if (n == 1 || !ev.arrayMode()) {
        return Value::number(first);
    }
    auto m = std::make_shared<Matrix>(row ? static_cast<std::uint32_t>(n) : 1,
                                      row ? 1 : static_cast<std::uint32_t>(n));
    for (std::uint32_t i = 0; i < n; ++i) {
        m->cells[i] = Value::number(first + i);
    }
    return Value::array(m);
}
Value rowF(Evaluator& ev, Args a)
{
    return rowColumn(ev, a, true);
}
Value columnF(Evaluator& ev, Args a)
{
    return rowColumn(ev, a, false);
}

Value rowsColumns(Evaluator&, Args a, bool rows)
{
    // Uses the reference's own size, not clipped to the sheet's cells. A reference with several
    // areas is #REF!, a single value counts as 1 and an error passes through.
    if (a[0].isRef()) {
        if (a[0].areas().size() != 1) {
            return fail(ErrorCode::Ref);
        }
        return Value::number(
            static_cast<double>(rows ? a[0].areas()[0].rows() : a[0].areas()[0].cols()));
    }
    if (a[0].isArray()) {
        return Value::number(rows ? a[0].matrix().rows : a[0].matrix().cols);
    }
    if (a[0].isError()) {
        return a[0];
    }
    return Value::number(1);
}
Value rowsF(Evaluator& ev, Args a)
{
    return rowsColumns(ev, a, true);
}
Value columnsF(Evaluator& ev, Args a)
{
    return rowsColumns(ev, a, false);
}

Value areas(Evaluator&, Args a)
{
    if (!a[0].isRef()) {
        return fail(ErrorCode::Value);
    }
    // Counts the areas of a reference; any other argument is #VALUE!.
    return Value::number(static_cast<double>(a[0].areas().size()));
}

Value offset(Evaluator& ev, Args a)
{
    if (!a[0].isRef()) {
        return fail(ErrorCode::Value);
    }
    const Area& base = a[0].areas()[0];
    double dr = 0, dc = 0, h = 0, w = 0;
    Value err;
    // Height and width default to the size of the base area, which is the reference's first area.
    if (!argNumber(ev, a[1], dr, err) || !argNumber(ev, a[2], dc, err) ||
        !optNumber(ev, a, 3, static_cast<double>(base.rows()), h, err) ||
        !optNumber(ev, a, 4, static_cast<double>(base.cols()), w, err)) {
        return err;
    }
    dr = std::trunc(dr);
    dc = std::trunc(dc);
    // A size between 0 and 1 is 1; larger ones are cut to whole cells.
    h = h > 0 && h < 1 ? 1 : std::trunc(h);
    w = w > 0 && w < 1 ? 1 : std::trunc(w);
    if (h == 0 || w == 0) {
        return fail(ErrorCode::Ref);
    }
    // Example: base A1 (0, 0) with dr = 2, dc = 1, h = 3 and w = 2 gives rows 2 to 4 and columns 1
    // to 2, which is B3:C5. A negative size reaches up or left, so h = -2 puts r2 one row above
    // r1.
    const double r1 = base.r1 + dr, c1 = base.c1 + dc;
    const double r2 = h > 0 ? r1 + h - 1 : r1 + h + 1;
    const double c2 = w > 0 ? c1 + w - 1 : c1 + w + 1;
    Area out;
    // makeArea decides whether the corners fit the sheet; when they do not, the result is #REF!.
    if (!ev.makeArea(base.sheet, static_cast<std::int64_t>(r1), static_cast<std::int64_t>(c1),
                     static_cast<std::int64_t>(r2), static_cast<std::int64_t>(c2), out)) {
        return fail(ErrorCode::Ref);
    }
    return Value::ref(out);
}

std::string columnLetters(std::uint32_t col)
{
    std::string out;
    // Column numbers are counted from zero in base 26 with no zero digit: col 27 gives c = 28 and
    // the letter B, then c = 1 gives the letter A, so the result is "AB".
    for (std::uint64_t c = std::uint64_t{col} + 1; c > 0; c = (c - 1) / 26) {
        out.insert(out.begin(), static_cast<char>('A' + (c - 1) % 26));
    }
    return out;
}

bool needsQuotes(const std::string& name)
{
    if (name.empty()) {
        return true;
    }
    // A name needs quotes when it is empty, holds any character other than letters, digits, '_',
    // '.' or non-ASCII bytes, or starts with a digit. For example, "Q 1" and "9x" need quotes.
    for (const char c : name) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.' ||
              static_cast<unsigned char>(c) >= 0x80)) {
            return true;
        }
    }
    return std::isdigit(static_cast<unsigned char>(name[0])) != 0;
}

Value address(Evaluator& ev, Args a)
{
    double row = 0, col = 0, abs = 1;
    bool a1 = true;
    Value err;
    if (!argNumber(ev, a[0], row, err) || !argNumber(ev, a[1], col, err) ||
        !optNumber(ev, a, 2, 1, abs, err) || !optBool(a, 3, true, a1, err)) {
        return err;
    }
    row = std::trunc(row);
    col = std::trunc(col);
    abs = std::trunc(abs);
    // Rows must be 1 to 1048576, columns 1 to 16384, and the style 1 to 4, all after truncation.
    if (row < 1 || col < 1 || row > kMaxRow + 1.0 || col > kMaxCol + 1.0 || abs < 1 || abs > 4) {
        return fail(ErrorCode::Value);
    }
    // Style 1 is fully absolute, 2 makes only the row absolute, 3 only the column, and 4 neither.
    // ADDRESS(3, 28, 2) gives "AB$3".
    const bool rowAbs = abs == 1 || abs == 2;
    const bool colAbs = abs == 1 || abs == 3;
    std::string out;
    if (a1) {
        out = (colAbs ? "$" : "") + columnLetters(static_cast<std::uint32_t>(col) - 1) +
              (rowAbs ? "$" : "") + numberText(row);
    } else {
        // In R1C1 form a relative part puts the given number in brackets: style 4 with row 3 and
        // column 2 gives "R[3]C[2]".
        out = "R" + (rowAbs ? numberText(row) : "[" + numberText(row) + "]") + "C" +
              (colAbs ? numberText(col) : "[" + numberText(col) + "]");
    }
    if (a.size() > 4 && !a[4].isEmpty()) {
        std::string sheet;
        if (!argText(a[4], sheet, err)) {
            return err;
        }
        if (needsQuotes(sheet)) {
            // Quoting doubles each apostrophe, so it's becomes 'it''s'.
            std::string q = "'";
            for (const char c : sheet) {
                q += c;
                if (c == '\'') {
                    q += '\'';
                }
            }
            sheet = q + "'";
        }
        out = sheet + "!" + out;
    }
    return Value::text(out);
}

// INDIRECT: an A1 (or R1C1) reference spelled as text, with an optional sheet.
Value indirect(Evaluator& ev, Args a)
{
    std::string text;
    bool a1 = true;
    Value err;
    if (!argText(a[0], text, err) || !optBool(a, 1, true, a1, err)) {
        return err;
    }
    std::uint32_t sheet = ev.hostSheet();
    std::string ref = text;
    // The last '!' separates the sheet from the reference, so a sheet name may itself contain '!'.
    const std::size_t bang = text.rfind('!');
    if (bang != std::string::npos) {
        std::string name = text.substr(0, bang);
        // For a quoted name, the outer quotes are removed and each doubled apostrophe is read as
        // one: 'it''s' becomes it's.
        if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'') {
            name = name.substr(1, name.size() - 2);
            std::string un;
            for (std::size_t i = 0; i < name.size(); ++i) {
                un += name[i];
                if (name[i] == '\'' && i + 1 < name.size() && name[i + 1] == '\'') {
                    ++i;
                }
            }
            name = un;
        }
        const std::int32_t index = ev.model().sheetIndex(name);
        if (index < 0) {
            return fail(ErrorCode::Ref);
        }
        sheet = static_cast<std::uint32_t>(index);
        ref = text.substr(bang + 1);
    }
    // Reads an optional '$', up to 4 letters for the column (A = 1, case-insensitive), another
    // optional '$' and up to 8 digits for the row, then returns both counted from zero. A missing
    // part is -1: "$C$12" gives column 2 and row 11, while "D" gives column 3 and row -1.
    auto parseA1 = [](const std::string& s, std::size_t& i, std::int64_t& row, std::int64_t& col) {
        if (i < s.size() && s[i] == '$') {
            ++i;
        }
        std::int64_t c = 0;
        std::size_t letters = 0;
        while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i])) != 0 && letters < 4) {
            c = c * 26 + (std::toupper(static_cast<unsigned char>(s[i])) - 'A' + 1);
            ++i;
            ++letters;
        }
        if (i < s.size() && s[i] == '$') {
            ++i;
        }
        std::int64_t r = 0;
        std::size_t digits = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) != 0 && digits < 8) {
            r = r * 10 + (s[i] - '0');
            ++i;
            ++digits;
        }
        col = letters > 0 ? c - 1 : -1;
        row = digits > 0 ? r - 1 : -1;
        return letters > 0 || digits > 0;
    };
    Area out;
    if (a1) {
        std::size_t i = 0;
        std::int64_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
        if (!parseA1(ref, i, r1, c1)) {
            // maybe a defined name
            const std::uint32_t number = ev.model().findName(upperText(ref), sheet);
            if (number == 0) {
                return fail(ErrorCode::Ref);
            }
            return fail(ErrorCode::Ref);
        }
        r2 = r1;
        c2 = c1;
        bool range = false;
        if (i < ref.size() && ref[i] == ':') {
            ++i;
            range = true;
            if (!parseA1(ref, i, r2, c2)) {
                return fail(ErrorCode::Ref);
            }
        }
        // Any character left over, as in "A1B", is #REF!.
        if (i != ref.size()) {
            return fail(ErrorCode::Ref);
        }
        // A lone cell needs its column and its row ("h" and "5" are no references); a range
        // has both corners of the same kind ("D:D", "5:5", "A1:B2").
        const bool cell1 = r1 >= 0 && c1 >= 0, cell2 = r2 >= 0 && c2 >= 0;
        // "A1:B" mixes a cell with a column and fails. "A0" reads row -1, so it is no lone cell.
        if ((!range && !cell1) || (range && cell1 != cell2) ||
            (range && !cell1 && ((r1 < 0) != (r2 < 0)))) {
            return fail(ErrorCode::Ref);
        }
        // Whole columns and rows are filled out to the sheet's limits, so "D:D" covers rows 0 to
        // 1048575.
        if (r1 < 0 && r2 < 0) { // columns
            r1 = 0;
            r2 = kMaxRow;
        }
        if (c1 < 0 && c2 < 0) { // rows
            c1 = 0;
            c2 = kMaxCol;
        }
        if (r1 < 0 || c1 < 0 || r2 < 0 || c2 < 0 || !ev.makeArea(sheet, r1, c1, r2, c2, out)) {
            return fail(ErrorCode::Ref);
        }
        return Value::ref(out);
    }
    // R1C1: absolute or [relative] parts.
    auto part = [&](const std::string& s, std::size_t& i, char letter, std::int64_t host,
                    std::int64_t& v) {
        // Reads the letter, then either [n] as an offset from the formula cell, a number counted
        // from 1, or nothing, which means the formula cell's own row or column. With host row 4:
        // "R[-2]" gives 2, "R3" gives 2 and "R" gives 4.
        if (i >= s.size() || std::toupper(static_cast<unsigned char>(s[i])) != letter) {
            return false;
        }
        ++i;
        if (i < s.size() && s[i] == '[') {
            ++i;
            bool neg = false;
            if (i < s.size() && s[i] == '-') {
                neg = true;
                ++i;
            }
            std::int64_t n = 0;
            while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) != 0) {
                n = n * 10 + (s[i++] - '0');
                // A bracketed offset above 2000000 is refused, so n cannot grow without bound.
                if (n > 2000000) {
                    return false;
                }
            }
            if (i >= s.size() || s[i] != ']') {
                return false;
            }
            ++i;
            v = host + (neg ? -n : n);
            return true;
        }
        std::int64_t n = 0;
        std::size_t digits = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) != 0 && digits < 8) {
            n = n * 10 + (s[i++] - '0');
            ++digits;
        }
        v = digits == 0 ? host : n - 1;
        return true;
    };
    std::size_t i = 0;
    std::int64_t r1 = 0, c1 = 0;
    // R must come before C, so "C1R1" is #REF!.
    if (!part(ref, i, 'R', ev.hostRow(), r1) || !part(ref, i, 'C', ev.hostCol(), c1)) {
        return fail(ErrorCode::Ref);
    }
    std::int64_t r2 = r1, c2 = c1;
    if (i < ref.size() && ref[i] == ':') {
        ++i;
        if (!part(ref, i, 'R', ev.hostRow(), r2) || !part(ref, i, 'C', ev.hostCol(), c2)) {
            return fail(ErrorCode::Ref);
        }
    }
    if (i != ref.size() || !ev.makeArea(sheet, r1, c1, r2, c2, out)) {
        return fail(ErrorCode::Ref);
    }
    return Value::ref(out);
}

} // namespace

void addLookupFunctions(std::vector<FunctionDef>& out)
{
    // OFFSET and INDIRECT are the two entries flagged kVolatile; all entries are appended after
    // those already in out.
    const FunctionDef defs[] = {
        {"VLOOKUP", vlookup, 3, 4, "vrvv"},
        {"HLOOKUP", hlookup, 3, 4, "vrvv"},
        {"LOOKUP", lookup, 2, 3, "vrr"},
        {"MATCH", match, 2, 3, "vrv"},
        {"XLOOKUP", xlookup, 3, 6, "vrrrvv", kPrefixed},
        {"XMATCH", xmatch, 2, 4, "vrvv", kPrefixed},
        {"INDEX", index, 2, 4, "rv"},
        {"ROW", rowF, 0, 1, "r"},
        {"COLUMN", columnF, 0, 1, "r"},
        {"ROWS", rowsF, 1, 1, "r"},
        {"COLUMNS", columnsF, 1, 1, "r"},
        {"AREAS", areas, 1, 1, "r"},
        {"OFFSET", offset, 3, 5, "rv", kVolatile},
        {"INDIRECT", indirect, 1, 2, "v", kVolatile},
        {"ADDRESS", address, 2, 5, "v"},
    };
    out.insert(out.end(), std::begin(defs), std::end(defs));
}

} // namespace sheets::calc
