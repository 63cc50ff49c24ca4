// The dynamic-array functions, whose results spill over the cells below and to the right.
#include <algorithm>
#include <cmath>

#include "sheets/calc/Support.h"

namespace sheets::calc {

namespace {

// SEQUENCE: each of rows, cols, start and step defaults to 1 when left out, and cell i in
// row-major order holds start + step * i; for example rows 2, cols 3, start 10, step 5 fills 10,
// 15, 20 on the first row and 25, 30, 35 on the second.
Value sequence(Evaluator& ev, Args a)
{
    double rows = 1, cols = 1, start = 1, step = 1;
    Value err;
    if (!optNumber(ev, a, 0, 1, rows, err) || !optNumber(ev, a, 1, 1, cols, err) ||
        !optNumber(ev, a, 2, 1, start, err) || !optNumber(ev, a, 3, 1, step, err)) {
        return err;
    }
    // Counts are truncated toward zero before the checks, so 2.9 rows means 2 and 0.5 rows becomes
    // 0 and fails with #VALUE!.
    rows = std::trunc(rows);
    cols = std::trunc(cols);
    if (rows < 1 || cols < 1) {
        return fail(ErrorCode::Value);
    }
    // These limits are checked before the casts below, so the product can't overflow the Matrix
    // and the casts to uint32 stay in range.
    if (rows * cols > 16.0 * 1024 * 1024 || rows > 1048576 || cols > 16384) {
        return fail(ErrorCode::Value);
    }
    auto m = std::make_shared<Matrix>(static_cast<std::uint32_t>(rows),
                                      static_cast<std::uint32_t>(cols));
    for (std::size_t i = 0; i < m->cells.size(); ++i) {
        m->cells[i] = Value::number(start + step * static_cast<double>(i));
    }
    return Value::array(m);
}

// An argument as a block of values: a reference's empty cells become 0 as they do when a
// dynamic array shows them; a single value is a 1 x 1 block.
bool blockOf(Evaluator& ev, const Value& v, std::shared_ptr<Matrix>& out, Value& err,
             bool zeroEmpty = true)
{
    // An error argument is passed on as it is, before any conversion is tried.
    if (v.isError()) {
        err = v;
        return false;
    }
    Value arr = ev.toArray(v);
    if (arr.isError()) {
        err = arr;
        return false;
    }
    out = std::make_shared<Matrix>(arr.matrix());
    // Only references have empties turned into 0; with zeroEmpty false the caller still sees which
    // cells are empty, as the sort functions need.
    if (v.isRef() && zeroEmpty) {
        for (Value& x : out->cells) {
            if (x.isEmpty()) {
                x = Value::number(0);
            }
        }
    }
    return true;
}

// Every reshaping function below returns through here, so an output with no rows or no columns
// becomes #CALC! rather than an empty array.
Value result(std::shared_ptr<Matrix> m)
{
    if (m->rows == 0 || m->cols == 0) {
        return fail(ErrorCode::Calc);
    }
    return Value::array(std::move(m));
}

// Throws Unsupported instead of returning an error value when rows * cols passes
// kMaxFunctionArray; it returns true in every other case, so callers ignore its result.
bool checkSize(double rows, double cols)
{
    if (rows * cols > static_cast<double>(kMaxFunctionArray)) {
        throw Unsupported{"an array is too large"};
    }
    return true;
}

Value transpose(Evaluator& ev, Args a)
{
    std::shared_ptr<Matrix> m;
    Value err;
    if (!blockOf(ev, a[0], m, err)) {
        return err;
    }
    // The output swaps the dimensions, so a 2 x 3 block becomes 3 x 2, with out(c, r) taking m(r,
    // c).
    auto out = std::make_shared<Matrix>(m->cols, m->rows);
    for (std::uint32_t r = 0; r < m->rows; ++r) {
        for (std::uint32_t c = 0; c < m->cols; ++c) {
            out->at(c, r) = m->at(r, c);
        }
    }
    return result(out);
}

// Whether an element of FILTER's include array keeps its row: numbers and Booleans by truth,
// an empty one as false; a text is #VALUE!.
bool keeps(const Value& v, bool& keep, Value& err)
{
    if (v.isError()) {
        err = v;
        return false;
    }
    if (v.isText()) {
        err = fail(ErrorCode::Value);
        return false;
    }
    // Booleans and numbers are both read through num(), so TRUE keeps and 0 or FALSE drops the
    // row.
    keep = !v.isEmpty() && v.num() != 0;
    return true;
}

Value filter(Evaluator& ev, Args a)
{
    std::shared_ptr<Matrix> m, inc;
    Value err;
    if (!blockOf(ev, a[0], m, err) || !blockOf(ev, a[1], inc, err)) {
        return err;
    }
    // The include array must be one column as tall as the data or one row as wide; when both hold,
    // as for a 1 x 1 include on a 1 x 1 array, the row case wins.
    const bool byRows = inc->cols == 1 && inc->rows == m->rows;
    const bool byCols = inc->rows == 1 && inc->cols == m->cols;
    if (!byRows && !byCols) {
        return fail(ErrorCode::Value);
    }
    std::vector<std::uint32_t> kept;
    const std::uint32_t n = byRows ? m->rows : m->cols;
    for (std::uint32_t i = 0; i < n; ++i) {
        bool keep = false;
        // The include array is a single row or column here, so its linear cells index the same way
        // for both directions.
        if (!keeps(inc->cells[i], keep, err)) {
            return err;
        }
        if (keep) {
            kept.push_back(i);
        }
    }
    if (kept.empty()) {
        // With if_empty given and no item kept, that argument is the result: a reference is turned
        // into its array, any other value is returned unchanged.
        if (a.size() > 2) {
            return a[2].isRef() ? ev.toArray(a[2]) : a[2];
        }
        return fail(ErrorCode::Value); // as the application's saved results have it, not #CALC!
    }
    const auto k = static_cast<std::uint32_t>(kept.size());
    // Kept indexes are in ascending order, so the output keeps the data's original order; for 4
    // rows with include 1, 0, 1, 0 the output has rows 0 and 2.
    auto out = byRows ? std::make_shared<Matrix>(k, m->cols) : std::make_shared<Matrix>(m->rows, k);
    for (std::uint32_t i = 0; i < k; ++i) {
        if (byRows) {
            for (std::uint32_t c = 0; c < m->cols; ++c) {
                out->at(i, c) = m->at(kept[i], c);
            }
        } else {
            for (std::uint32_t r = 0; r < m->rows; ++r) {
                out->at(r, i) = m->at(r, kept[i]);
            }
        }
    }
    return result(out);
}

// Sort order of two values as SORT has it: numbers, texts, Booleans, then errors by their
// codes; empty cells go last whichever the direction.
int sortCompare(const Value& x, const Value& y)
{
    // Any error sorts after every non-error, and two errors are ordered by their ErrorCode values;
    // everything else is left to compareValues.
    if (x.isError() || y.isError()) {
        if (x.isError() && y.isError()) {
            return x.err() == y.err() ? 0 : x.err() < y.err() ? -1 : 1;
        }
        return x.isError() ? 1 : -1;
    }
    return compareValues(x, y);
}

// Reorders the rows (or the columns) of m by the keys, each a column (or row) of values and
// an order of 1 or -1; a stable sort.
std::shared_ptr<Matrix> reorder(const Matrix& m, bool byCol,
                                const std::vector<std::pair<std::vector<Value>, int>>& keys)
{
    const std::uint32_t n = byCol ? m.cols : m.rows;
    std::vector<std::uint32_t> order(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        order[i] = i;
    }
    // Indexes are sorted rather than the data itself, so each key only has to be read at i and j;
    // stable_sort keeps ties in their original order.
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t i, std::uint32_t j) {
        for (const auto& [key, dir] : keys) {
            // An empty key sorts last whatever dir is: the comparator returns true only when j
            // alone is empty, and two empties fall through to the next key.
            const bool ei = key[i].isEmpty(), ej = key[j].isEmpty();
            if (ei || ej) {
                if (ei != ej) {
                    return ej;
                }
                continue;
            }
            const int c = sortCompare(key[i], key[j]);
            if (c != 0) {
                // Multiplying by dir flips the comparison for descending keys; a key where the two
                // are equal leaves the decision to the next key.
                return c * dir < 0;
            }
        }
        return false;
    });
    auto out = std::make_shared<Matrix>(m.rows, m.cols);
    // For a column sort (byCol) whole columns move and k walks the rows; for a row sort whole rows
    // move and k walks the columns.
    for (std::uint32_t i = 0; i < n; ++i) {
        for (std::uint32_t k = 0; k < (byCol ? m.rows : m.cols); ++k) {
            if (byCol) {
                out->at(k, i) = m.at(k, order[i]);
            } else {
                out->at(i, k) = m.at(order[i], k);
            }
        }
    }
    // The empty cells of a reference show as 0 once sorted.
    for (Value& v : out->cells) {
        // Callers read their input with zeroEmpty false so that empties can be detected as keys;
        // those empties are turned into 0 only after sorting.
        if (v.isEmpty()) {
            v = Value::number(0);
        }
    }
    return out;
}

bool scalarArg(Evaluator& ev, Args a, std::size_t i, double def, double& out, Value& err)
{
    // A missing argument and an empty one both take the default.
    if (i >= a.size() || a[i].isEmpty()) {
        out = def;
        return true;
    }
    // A 1 x 1 array is accepted as a scalar; a larger array would mean several keys, which is not
    // handled, so it throws.
    if (a[i].isArray() && (a[i].matrix().rows != 1 || a[i].matrix().cols != 1)) {
        throw Unsupported{"several sort keys given as an array"};
    }
    return argNumber(ev, ev.scalar(a[i]), out, err);
}

Value sort(Evaluator& ev, Args a)
{
    std::shared_ptr<Matrix> m;
    Value err;
    double index = 1, order = 1, byCol = 0;
    if (!blockOf(ev, a[0], m, err, false) || !scalarArg(ev, a, 1, 1, index, err) ||
        !scalarArg(ev, a, 2, 1, order, err) || !scalarArg(ev, a, 3, 0, byCol, err)) {
        return err;
    }
    // Only index is truncated; order must be exactly 1 or -1, so 1.5 gives #VALUE!.
    index = std::trunc(index);
    const bool cols = byCol != 0;
    // When sorting columns, the key is a row, so the index is checked against the row count; for a
    // 4 x 3 block sorted by rows, index must lie from 1 to 3.
    if ((order != 1 && order != -1) || index < 1 ||
        index > static_cast<double>(cols ? m->rows : m->cols)) {
        return fail(ErrorCode::Value);
    }
    std::vector<Value> key;
    // For index 2 on a row sort, k is 1 and the key is the second column, read as one value per
    // row.
    const auto k = static_cast<std::uint32_t>(index) - 1;
    for (std::uint32_t i = 0; i < (cols ? m->cols : m->rows); ++i) {
        key.push_back(cols ? m->at(k, i) : m->at(i, k));
    }
    return result(reorder(*m, cols, {{key, static_cast<int>(order)}}));
}

Value sortby(Evaluator& ev, Args a)
{
    std::shared_ptr<Matrix> m;
    Value err;
    if (!blockOf(ev, a[0], m, err, false)) {
        return err;
    }
    std::vector<std::pair<std::vector<Value>, int>> keys;
    // The first key decides whether rows or columns are reordered, and each later key must go the
    // same way or the result is #VALUE!.
    int direction = -1; // 0 rows, 1 columns, -1 not known yet
    // Arguments after the first come in pairs, by_array then sort_order; a pair with no order at
    // the end takes order 1 through scalarArg's default.
    for (std::size_t i = 1; i < a.size(); i += 2) {
        std::shared_ptr<Matrix> by;
        if (!blockOf(ev, a[i], by, err, false)) {
            return err;
        }
        double order = 1;
        if (!scalarArg(ev, a, i + 1, 1, order, err)) {
            return err;
        }
        if (order != 1 && order != -1) {
            return fail(ErrorCode::Value);
        }
        int dir = -1;
        // A column key must be as tall as the data and a row key as wide; when a 1 x 1 key fits
        // both, as for a 1 x 1 data block, it sorts rows.
        if (by->cols == 1 && by->rows == m->rows) {
            dir = 0;
        } else if (by->rows == 1 && by->cols == m->cols) {
            dir = 1;
        }
        if (dir < 0 || (direction >= 0 && dir != direction)) {
            return fail(ErrorCode::Value);
        }
        direction = dir;
        // The key's cells are used as a flat list, which is valid because it is a single row or
        // column.
        keys.emplace_back(by->cells, static_cast<int>(order));
    }
    return result(reorder(*m, direction == 1, keys));
}

// UNIQUE groups equal rows (or columns with by_col) and keeps the first of each group in input
// order; with exactly_once TRUE it keeps only groups seen once.
Value unique(Evaluator& ev, Args a)
{
    std::shared_ptr<Matrix> m;
    Value err;
    bool byCol = false, once = false;
    if (!blockOf(ev, a[0], m, err, false) || !optBool(a, 1, false, byCol, err) ||
        !optBool(a, 2, false, once, err)) {
        return err;
    }
    const std::uint32_t n = byCol ? m->cols : m->rows;
    const std::uint32_t len = byCol ? m->rows : m->cols;
    auto item = [&](std::uint32_t i, std::uint32_t k) -> const Value& {
        return byCol ? m->at(k, i) : m->at(i, k);
    };
    auto same = [&](std::uint32_t i, std::uint32_t j) {
        for (std::uint32_t k = 0; k < len; ++k) {
            const Value &x = item(i, k), &y = item(j, k);
            // Two lines are the same only when each position has values of equal type; errors
            // compare by code, two empties count as equal, and other values by compareValues.
            if (x.type() != y.type()) {
                return false;
            }
            if (x.isError() ? x.err() != y.err() : !x.isEmpty() && compareValues(x, y) != 0) {
                return false;
            }
        }
        return true;
    };
    // The grouping compares each line with each group found so far, which is quadratic, so more
    // than 10,000 lines throw Unsupported.
    if (std::uint64_t{n} * n > 100ull * 1000 * 1000) {
        throw Unsupported{"UNIQUE of too many rows"};
    }
    std::vector<std::uint32_t> firsts, counts;
    for (std::uint32_t i = 0; i < n; ++i) {
        bool found = false;
        for (std::size_t f = 0; f < firsts.size(); ++f) {
            if (same(firsts[f], i)) {
                ++counts[f];
                found = true;
                break;
            }
        }
        if (!found) {
            firsts.push_back(i);
            counts.push_back(1);
        }
    }
    std::vector<std::uint32_t> kept;
    for (std::size_t f = 0; f < firsts.size(); ++f) {
        // For rows A, B, A the groups are A (first at 0, count 2) and B (first at 1, count 1);
        // without once both are kept, and with once only row 1 is kept.
        if (!once || counts[f] == 1) {
            kept.push_back(firsts[f]);
        }
    }
    // Every line appearing more than once with once TRUE leaves nothing, which is #CALC!.
    if (kept.empty()) {
        return fail(ErrorCode::Calc);
    }
    const auto k = static_cast<std::uint32_t>(kept.size());
    auto out = byCol ? std::make_shared<Matrix>(len, k) : std::make_shared<Matrix>(k, len);
    for (std::uint32_t i = 0; i < k; ++i) {
        for (std::uint32_t j = 0; j < len; ++j) {
            (byCol ? out->at(j, i) : out->at(i, j)) = item(kept[i], j);
        }
    }
    return result(out);
}

Value randarray(Evaluator& ev, Args a)
{
    double rows = 1, cols = 1, lo = 0, hi = 1;
    bool whole = false;
    Value err;
    if (!optNumber(ev, a, 0, 1, rows, err) || !optNumber(ev, a, 1, 1, cols, err) ||
        !optNumber(ev, a, 2, 0, lo, err) || !optNumber(ev, a, 3, 1, hi, err) ||
        !optBool(a, 4, false, whole, err)) {
        return err;
    }
    rows = std::trunc(rows);
    cols = std::trunc(cols);
    // Both counts are truncated first, and lo above hi fails before any size check.
    if (rows < 1 || cols < 1 || lo > hi) {
        return fail(ErrorCode::Value);
    }
    // checkSize throws when the size is too large, so this call has no result to test.
    checkSize(rows, cols);
    if (whole) {
        // For whole numbers the bounds shrink to the integers inside them: lo 1.2 and hi 3.9
        // become 2 and 3; bounds that hold no integer, such as 1.2 and 1.8, fail.
        lo = std::ceil(lo);
        hi = std::floor(hi);
        if (lo > hi) {
            return fail(ErrorCode::Value);
        }
    }
    auto m = std::make_shared<Matrix>(static_cast<std::uint32_t>(rows),
                                      static_cast<std::uint32_t>(cols));
    for (Value& v : m->cells) {
        const double u = ev.random();
        // With whole set, lo + floor(u * (hi - lo + 1)) gives one of hi - lo + 1 integers; for lo
        // 2, hi 3 and a u below 1 it is 2 or 3.
        v = Value::number(whole ? lo + std::floor(u * (hi - lo + 1)) : lo + u * (hi - lo));
    }
    return Value::array(m);
}

// --- reshaping

// TAKE and DROP: a count from the start (positive) or the end (negative), per dimension.
Value takeDrop(Evaluator& ev, Args a, bool take)
{
    std::shared_ptr<Matrix> m;
    Value err;
    if (!blockOf(ev, a[0], m, err)) {
        return err;
    }
    auto span = [&](std::size_t i, std::uint32_t size, std::uint32_t& from,
                    std::uint32_t& count) -> bool {
        from = 0;
        count = size;
        // A missing or empty count keeps the whole dimension: all of it from 0.
        if (i >= a.size() || a[i].isEmpty()) {
            return true;
        }
        double n = 0;
        if (!argNumber(ev, ev.scalar(a[i]), n, err)) {
            return false;
        }
        n = std::trunc(n);
        const double s = size;
        // Counts beyond the size are clamped to it; for size 5, TAKE 2 gives rows 0 and 1, TAKE -2
        // rows 3 and 4, DROP 2 rows 2 to 4, DROP -2 rows 0 to 2.
        const double k = std::min(std::fabs(n), s);
        if (take) {
            count = static_cast<std::uint32_t>(k);
            from = n >= 0 ? 0 : static_cast<std::uint32_t>(s - k);
        } else {
            count = static_cast<std::uint32_t>(s - k);
            from = n >= 0 ? static_cast<std::uint32_t>(k) : 0;
        }
        return true;
    };
    std::uint32_t r0 = 0, rn = 0, c0 = 0, cn = 0;
    if (!span(1, m->rows, r0, rn) || !span(2, m->cols, c0, cn)) {
        return err;
    }
    // TAKE with its row count empty and its column count empty or left out is #VALUE!, even though
    // span has already treated both as the whole array.
    if (take && a.size() > 1 && a[1].isEmpty() && (a.size() < 3 || a[2].isEmpty())) {
        return fail(ErrorCode::Value);
    }
    // Dropping every row or column, or taking 0, leaves nothing and gives #VALUE! here, before
    // result could return #CALC!.
    if (rn == 0 || cn == 0) {
        return fail(ErrorCode::Value); // nothing left to take or after dropping
    }
    auto out = std::make_shared<Matrix>(rn, cn);
    for (std::uint32_t r = 0; r < rn; ++r) {
        for (std::uint32_t c = 0; c < cn; ++c) {
            out->at(r, c) = m->at(r0 + r, c0 + c);
        }
    }
    return result(out);
}
Value take(Evaluator& ev, Args a)
{
    return takeDrop(ev, a, true);
}
Value drop(Evaluator& ev, Args a)
{
    return takeDrop(ev, a, false);
}

Value chooseLines(Evaluator& ev, Args a, bool cols)
{
    std::shared_ptr<Matrix> m;
    Value err;
    if (!blockOf(ev, a[0], m, err)) {
        return err;
    }
    const std::uint32_t size = cols ? m->cols : m->rows;
    std::vector<std::uint32_t> picks;
    // Each index argument may be a single number or an array; every cell of it is an index, in
    // order, and an index may repeat so a line is picked twice.
    for (std::size_t i = 1; i < a.size(); ++i) {
        std::shared_ptr<Matrix> nums;
        if (!blockOf(ev, a[i], nums, err)) {
            return err;
        }
        for (const Value& v : nums->cells) {
            double n = 0;
            if (!argNumber(ev, v, n, err)) {
                return err;
            }
            n = std::trunc(n);
            // Indexes are truncated, and 0 or one past the size in either direction is #VALUE!.
            if (n == 0 || std::fabs(n) > size) {
                return fail(ErrorCode::Value);
            }
            picks.push_back(static_cast<std::uint32_t>(n > 0 ? n - 1 : size + n));
        }
    }
    const auto k = static_cast<std::uint32_t>(picks.size());
    checkSize(k, cols ? m->rows : m->cols);
    auto out = cols ? std::make_shared<Matrix>(m->rows, k) : std::make_shared<Matrix>(k, m->cols);
    for (std::uint32_t i = 0; i < k; ++i) {
        for (std::uint32_t j = 0; j < (cols ? m->rows : m->cols); ++j) {
            (cols ? out->at(j, i) : out->at(i, j)) = cols ? m->at(j, picks[i]) : m->at(picks[i], j);
        }
    }
    return result(out);
}
Value chooseCols(Evaluator& ev, Args a)
{
    return chooseLines(ev, a, true);
}
Value chooseRows(Evaluator& ev, Args a)
{
    return chooseLines(ev, a, false);
}

// VSTACK and HSTACK: the arrays one after the other, the shorter ones padded with #N/A.
Value stack(Evaluator& ev, Args a, bool vertical)
{
    std::vector<std::shared_ptr<Matrix>> parts;
    // Totals are kept in 64 bits so that adding many large parts can't wrap before checkSize sees
    // them.
    std::uint64_t along = 0, across = 0;
    Value err;
    for (const Value& v : a) {
        std::shared_ptr<Matrix> m;
        if (!blockOf(ev, v, m, err)) {
            return err;
        }
        // along is the sum of the lengths in the stacking direction, across the widest part across
        // it; VSTACK of a 2 x 3 and a 1 x 1 gives 3 x 3.
        along += vertical ? m->rows : m->cols;
        across = std::max<std::uint64_t>(across, vertical ? m->cols : m->rows);
        parts.push_back(std::move(m));
    }
    checkSize(static_cast<double>(along), static_cast<double>(across));
    const auto n = static_cast<std::uint32_t>(along), w = static_cast<std::uint32_t>(across);
    auto out = vertical ? std::make_shared<Matrix>(n, w) : std::make_shared<Matrix>(w, n);
    std::uint32_t at = 0;
    for (const auto& m : parts) {
        const std::uint32_t len = vertical ? m->rows : m->cols;
        for (std::uint32_t i = 0; i < len; ++i) {
            for (std::uint32_t j = 0; j < w; ++j) {
                // Each cell starts as #N/A and is overwritten only where the part reaches it, so
                // in that example the last row holds the 1 x 1 value and two #N/A.
                Value v = Value::error(ErrorCode::NA);
                if (vertical && j < m->cols) {
                    v = m->at(i, j);
                } else if (!vertical && j < m->rows) {
                    v = m->at(j, i);
                }
                (vertical ? out->at(at + i, j) : out->at(j, at + i)) = std::move(v);
            }
        }
        // at is the offset where the next part starts along the stacking direction.
        at += len;
    }
    return result(out);
}
Value vstack(Evaluator& ev, Args a)
{
    return stack(ev, a, true);
}
Value hstack(Evaluator& ev, Args a)
{
    return stack(ev, a, false);
}

// TOCOL and TOROW: ignore 0 keeps all, 1 drops blanks, 2 errors, 3 both.
Value toLine(Evaluator& ev, Args a, bool column)
{
    Value err;
    double ignore = 0;
    bool byCol = false;
    // ignore and scan_by_column are read before the array, so an error in them is returned even
    // when the array is also an error.
    if (!scalarArg(ev, a, 1, 0, ignore, err) || !optBool(a, 2, false, byCol, err)) {
        return err;
    }
    if (a[0].isError()) {
        return a[0];
    }
    // toArray is used here instead of blockOf, so a reference's empty cells stay empty and ignore
    // can drop them.
    Value arr = ev.toArray(a[0]);
    if (arr.isError()) {
        return arr;
    }
    const Matrix& m = arr.matrix();
    const int ig = static_cast<int>(ignore);
    // Only the whole numbers 0 to 3 are accepted: the cast then compare rejects 1.5, and bit 1
    // drops empties while bit 2 drops errors.
    if (ig < 0 || ig > 3 || ignore != ig) {
        return fail(ErrorCode::Value);
    }
    std::vector<Value> items;
    const std::uint32_t outer = byCol ? m.cols : m.rows, inner = byCol ? m.rows : m.cols;
    // With scan_by_column the cells are read column by column; empties that are kept become 0.
    for (std::uint32_t i = 0; i < outer; ++i) {
        for (std::uint32_t j = 0; j < inner; ++j) {
            Value v = byCol ? m.at(j, i) : m.at(i, j);
            if ((v.isEmpty() && (ig & 1)) || (v.isError() && (ig & 2))) {
                continue;
            }
            if (v.isEmpty()) {
                v = Value::number(0);
            }
            items.push_back(std::move(v));
        }
    }
    const auto n = static_cast<std::uint32_t>(items.size());
    // When every cell is ignored, n is 0 and result turns the empty line into #CALC!.
    auto out = column ? std::make_shared<Matrix>(n, 1) : std::make_shared<Matrix>(1, n);
    out->cells = std::move(items);
    return result(out);
}
Value tocol(Evaluator& ev, Args a)
{
    return toLine(ev, a, true);
}
Value torow(Evaluator& ev, Args a)
{
    return toLine(ev, a, false);
}

// WRAPROWS and WRAPCOLS: a row or column cut into lines of `count`, the last padded.
Value wrap(Evaluator& ev, Args a, bool rows)
{
    std::shared_ptr<Matrix> m;
    Value err;
    double count = 0;
    if (!blockOf(ev, a[0], m, err) || !argNumber(ev, ev.scalar(a[1]), count, err)) {
        return err;
    }
    // The source must be a single row or column, so its linear cells are in order either way.
    if (m->rows != 1 && m->cols != 1) {
        return fail(ErrorCode::Value);
    }
    count = std::trunc(count);
    if (count < 1) {
        return fail(ErrorCode::Num);
    }
    // The pad defaults to #N/A, also when the argument is given empty.
    Value pad = a.size() > 2 && !a[2].isEmpty() ? ev.scalar(a[2]) : Value::error(ErrorCode::NA);
    const auto n = static_cast<double>(m->cells.size());
    // A line is never longer than the items: 5 items with count 2 give 3 lines of 2 and one pad
    // cell, with count 10 one line of 5.
    const double w = std::min(count, n);
    const double lines = std::ceil(n / count);
    checkSize(w, lines);
    const auto W = static_cast<std::uint32_t>(w), L = static_cast<std::uint32_t>(lines);
    auto out = rows ? std::make_shared<Matrix>(L, W) : std::make_shared<Matrix>(W, L);
    for (std::uint32_t i = 0; i < L; ++i) {
        for (std::uint32_t j = 0; j < W; ++j) {
            // Item k = i * W + j fills line i at position j; past the last item the pad is used.
            const std::size_t k = std::size_t{i} * W + j;
            (rows ? out->at(i, j) : out->at(j, i)) = k < m->cells.size() ? m->cells[k] : pad;
        }
    }
    return result(out);
}
Value wraprows(Evaluator& ev, Args a)
{
    return wrap(ev, a, true);
}
Value wrapcols(Evaluator& ev, Args a)
{
    return wrap(ev, a, false);
}

Value expand(Evaluator& ev, Args a)
{
    std::shared_ptr<Matrix> m;
    Value err;
    if (!blockOf(ev, a[0], m, err)) {
        return err;
    }
    // Missing or empty sizes keep the source's own, and sizes are truncated before the comparison.
    double rows = m->rows, cols = m->cols;
    if (a.size() > 1 && !a[1].isEmpty() && !argNumber(ev, ev.scalar(a[1]), rows, err)) {
        return err;
    }
    if (a.size() > 2 && !a[2].isEmpty() && !argNumber(ev, ev.scalar(a[2]), cols, err)) {
        return err;
    }
    rows = std::trunc(rows);
    cols = std::trunc(cols);
    // EXPAND only grows: a size smaller than the source is #VALUE!.
    if (rows < m->rows || cols < m->cols) {
        return fail(ErrorCode::Value);
    }
    checkSize(rows, cols);
    // With a fourth argument, that value read as a scalar is the pad; otherwise the new cells hold
    // #N/A.
    Value pad = a.size() > 3 ? ev.scalar(a[3]) : Value::error(ErrorCode::NA);
    auto out = std::make_shared<Matrix>(static_cast<std::uint32_t>(rows),
                                        static_cast<std::uint32_t>(cols));
    for (std::uint32_t r = 0; r < out->rows; ++r) {
        for (std::uint32_t c = 0; c < out->cols; ++c) {
            // The source is placed at the top left; for a 2 x 2 expanded to 3 x 3, row 2 and
            // column 2 are pad.
            out->at(r, c) = r < m->rows && c < m->cols ? m->at(r, c) : pad;
        }
    }
    return result(out);
}

} // namespace

void addArrayFunctions(std::vector<FunctionDef>& out)
{
    // Each entry binds a function name to one of the functions above; RANDARRAY is the only one
    // flagged kVolatile.
    const FunctionDef defs[] = {
        {"SEQUENCE", sequence, 1, 4, "v", kPrefixed},
        {"TRANSPOSE", transpose, 1, 1, "r"},
        {"FILTER", filter, 2, 3, "rar", kPrefixed},
        {"SORT", sort, 1, 4, "r", kPrefixed},
        {"SORTBY", sortby, 2, 255, "r|ar", kPrefixed},
        {"UNIQUE", unique, 1, 3, "rv", kPrefixed},
        {"RANDARRAY", randarray, 0, 5, "v", kPrefixed | kVolatile},
        {"TAKE", take, 2, 3, "r", kPrefixed},
        {"DROP", drop, 2, 3, "r", kPrefixed},
        {"CHOOSECOLS", chooseCols, 2, 255, "r", kPrefixed},
        {"CHOOSEROWS", chooseRows, 2, 255, "r", kPrefixed},
        {"VSTACK", vstack, 1, 255, "r", kPrefixed},
        {"HSTACK", hstack, 1, 255, "r", kPrefixed},
        {"TOCOL", tocol, 1, 3, "rrv", kPrefixed},
        {"TOROW", torow, 1, 3, "rrv", kPrefixed},
        {"WRAPROWS", wraprows, 2, 3, "r", kPrefixed},
        {"WRAPCOLS", wrapcols, 2, 3, "r", kPrefixed},
        {"EXPAND", expand, 2, 4, "r", kPrefixed},
    };
    // The entries are appended after whatever out already holds; nothing already in it is
    // replaced.
    out.insert(out.end(), std::begin(defs), std::end(defs));
}

} // namespace sheets::calc
