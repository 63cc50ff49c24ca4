// Statistical functions: counts, averages, extremes, order statistics, and the criteria
// functions (COUNTIF, SUMIFS, ...), whose exact-match criteria over large ranges are answered
// from an index of the range built once, so that a column of such formulas is not quadratic.
#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "sheets/calc/Criteria.h"
#include "sheets/calc/Support.h"

namespace sheets::calc {

namespace {

// Numbers always count. Other values count only when typed directly, neither from a reference nor
// inside an array argument: a boolean, or text that textToNumber reads. For example, COUNT(A1:A2,
// TRUE, "5") with A1 = 1 and A2 = "x" gives 3.
Value count(Evaluator& ev, Args a)
{
    double n = 0;
    for (const Value& arg : a) {
        ev.each(arg, [&](const Value& v, bool fromRef) {
            if (v.isNumber()) {
                ++n;
            } else if (!fromRef && !arg.isArray()) {
                if (v.isBoolean() || (v.isText() && textToNumber(v.str()))) {
                    ++n;
                }
            }
        });
    }
    return Value::number(n);
}

// Every visited value counts except an empty one met through a reference. An empty value given
// directly still counts.
Value counta(Evaluator& ev, Args a)
{
    double n = 0;
    for (const Value& arg : a) {
        ev.each(arg, [&](const Value& v, bool fromRef) {
            if (!v.isEmpty() || !fromRef) {
                ++n;
            }
        });
    }
    return Value::number(n);
}

// Needs a reference, else #VALUE!. The result is the areas' cell count minus each visited value
// that is not empty text. For example, a 3x2 area where 4 values are visited, one of them empty
// text, gives 6 - 3 = 3.
Value countblank(Evaluator& ev, Args a)
{
    if (!a[0].isRef()) {
        return fail(ErrorCode::Value);
    }
    double total = 0;
    for (const Area& area : a[0].areas()) {
        total += static_cast<double>(area.rows() * area.cols());
    }
    double filled = 0;
    ev.each(a[0], [&](const Value& v, bool) {
        if (!(v.isText() && v.str().empty())) {
            ++filled;
        }
    });
    return Value::number(total - filled);
}

// Shared driver: gathers the arguments' numbers under the Gather mode and returns gatherNumbers'
// error unchanged. Otherwise it hands the vector to f, which may sort or reorder it.
template <typename F> Value numbers(Evaluator& ev, Args a, Gather how, F f)
{
    std::vector<double> xs;
    Value err;
    if (!gatherNumbers(ev, a, how, xs, err)) {
        return err;
    }
    return f(xs);
}

Value average(Evaluator& ev, Args a)
{
    // No numbers gives #DIV/0!; otherwise the sum is divided by the count, so {2, 4, 9} gives 5.
    return numbers(ev, a, Gather::Numbers, [](std::vector<double>& xs) {
        if (xs.empty()) {
            return fail(ErrorCode::Div0);
        }
        double s = 0;
        for (const double x : xs) {
            s += x;
        }
        return numberResult(s / static_cast<double>(xs.size()));
    });
}

Value averagea(Evaluator& ev, Args a)
{
    // Differs from AVERAGE only in Gather::All; gatherNumbers decides which non-numbers become
    // numbers.
    return numbers(ev, a, Gather::All, [](std::vector<double>& xs) {
        if (xs.empty()) {
            return fail(ErrorCode::Div0);
        }
        double s = 0;
        for (const double x : xs) {
            s += x;
        }
        return numberResult(s / static_cast<double>(xs.size()));
    });
}

Value extreme(Evaluator& ev, Args a, Gather how, bool max)
{
    // An empty list gives 0, not an error, for all four of MAX, MIN, MAXA and MINA.
    return numbers(ev, a, how, [max](std::vector<double>& xs) {
        if (xs.empty()) {
            return Value::number(0);
        }
        return Value::number(max ? *std::max_element(xs.begin(), xs.end())
                                 : *std::min_element(xs.begin(), xs.end()));
    });
}
Value maxF(Evaluator& ev, Args a)
{
    return extreme(ev, a, Gather::Numbers, true);
}
Value minF(Evaluator& ev, Args a)
{
    return extreme(ev, a, Gather::Numbers, false);
}
Value maxa(Evaluator& ev, Args a)
{
    return extreme(ev, a, Gather::All, true);
}
Value mina(Evaluator& ev, Args a)
{
    return extreme(ev, a, Gather::All, false);
}

Value median(Evaluator& ev, Args a)
{
    // The list is sorted. An odd count takes the middle value, and an even count averages the two
    // middle ones: {1, 3, 5, 8} gives (3 + 5) / 2 = 4.
    return numbers(ev, a, Gather::Numbers, [](std::vector<double>& xs) {
        if (xs.empty()) {
            return fail(ErrorCode::Num);
        }
        std::sort(xs.begin(), xs.end());
        const std::size_t n = xs.size();
        return numberResult(n % 2 == 1 ? xs[n / 2] : (xs[n / 2 - 1] + xs[n / 2]) / 2);
    });
}

Value kth(Evaluator& ev, Args a, bool large)
{
    std::vector<double> xs;
    Value err;
    // Only the first argument is gathered as the list; the second is k.
    if (!gatherNumbers(ev, a.subspan(0, 1), Gather::Numbers, xs, err)) {
        return err;
    }
    double k = 0;
    if (!argNumber(ev, a[1], k, err)) {
        return err;
    }
    // k is rounded up, so 1.2 asks for the 2nd value. k outside 1 to n, or an empty list, gives
    // #NUM!.
    k = std::ceil(k);
    if (xs.empty() || k < 1 || k > static_cast<double>(xs.size())) {
        return fail(ErrorCode::Num);
    }
    std::sort(xs.begin(), xs.end());
    // LARGE counts from the end of the ascending sort: with k = 1 it reads index n - 1.
    const auto i = static_cast<std::size_t>(k) - 1;
    return Value::number(large ? xs[xs.size() - 1 - i] : xs[i]);
}
Value large(Evaluator& ev, Args a)
{
    return kth(ev, a, true);
}
Value small(Evaluator& ev, Args a)
{
    return kth(ev, a, false);
}

// --- criteria

// The cells of a criteria range: for a reference, its area clipped to the sheet's cells; for
// an array, itself.
bool readRange(Evaluator& ev, const Value& v, Grid& g, Value& err)
{
    // Only references and arrays are ranges; a single value is #VALUE!. The code that ev.grid
    // reports is what comes back as the error.
    ErrorCode e = ErrorCode::Value;
    if (!v.isRef() && !v.isArray()) {
        err = fail(ErrorCode::Value);
        return false;
    }
    if (!ev.grid(v, g, e)) {
        err = fail(e);
        return false;
    }
    return true;
}

// The value at (r, c) of a range shaped like `shape` that starts where `v` starts: the
// application reads a sum range of another size from its top-left corner.
Value alignedAt(Evaluator& ev, const Value& v, const Grid& g, std::uint32_t r, std::uint32_t c)
{
    // For a reference, the cell is read at the offset from the first area's top-left corner. A
    // target of another size is therefore read as if it had the criteria range's shape. For an
    // array, positions outside it read as empty.
    if (v.isRef()) {
        const Area& a = v.areas()[0];
        return ev.cell(a.sheet, a.r1 + r, a.c1 + c);
    }
    return r < g.rows && c < g.cols ? g.at(r, c) : Value();
}

std::string areaKey(const Area& a)
{
    // The text sheet:r1:c1:r2:c2 names one area, so formulas over the same area share one cached
    // index.
    return std::to_string(a.sheet) + ":" + std::to_string(a.r1) + ":" + std::to_string(a.c1) + ":" +
           std::to_string(a.r2) + ":" + std::to_string(a.c2);
}

// Criteria functions: pairs of (range, criterion), and optionally the range whose cells are
// summed, averaged or compared. kind: 0 count, 1 sum, 2 average, 3 max, 4 min.
// One exact criterion over a range of a sheet, with a target range of the same size: answered
// from the pair's CriteriaIndex. nullopt when the call is not of that kind.
std::optional<Value> indexed(Evaluator& ev, const Value* target,
                             std::vector<std::pair<Value, Value>>& pairs, int kind)
{
    // Only one pair over a single reference area, for count, sum or average, qualifies. MAXIFS,
    // MINIFS and several pairs go on to the next strategy.
    if (pairs.size() != 1 || kind > 2 || !pairs[0].first.isRef() ||
        pairs[0].first.areas().size() != 1) {
        return std::nullopt;
    }
    Value c = pairs[0].second;
    // A criterion given as a reference or array is reduced to a single value before it is parsed.
    if (c.isRef() || c.isArray()) {
        c = ev.scalar(c);
    }
    const Criterion criterion(c);
    // A criterion with no exact key cannot be looked up in the index.
    if (criterion.exactKey().empty()) {
        return std::nullopt;
    }
    const Area& area = pairs[0].first.areas()[0];
    // sum starts as the criteria area itself. Without a target (COUNTIF), the totals are read from
    // the criteria cells.
    Area sum = area;
    if (target != nullptr) {
        if (!target->isRef() || target->areas().size() != 1) {
            return std::nullopt;
        }
        const Area& t = target->areas()[0];
        sum.sheet = sum.lastSheet = t.sheet;
        sum.r1 = t.r1;
        sum.c1 = t.c1;
        // The target keeps its own top-left corner and takes the criteria area's shape. Criteria
        // A1:A10 with target C5:C6 sums C5:C14.
        sum.r2 = t.r1 + (area.r2 - area.r1);
        sum.c2 = t.c1 + (area.c2 - area.c1);
        // A shifted range beyond these bounds, or a target over several sheets, falls back to the
        // general scan.
        if (sum.r2 > 1048575 || sum.c2 > 16383 || t.sheet != t.lastSheet) {
            return std::nullopt;
        }
    }
    if (area.sheet != area.lastSheet) {
        return std::nullopt;
    }
    // Both areas are made ready before the index reads their cells.
    ev.ready({area, sum});
    // The key joins the criteria area with the target's sheet and top-left corner. The target's
    // far corner follows from the criteria shape, so the key fixes both ranges.
    const std::string key = areaKey(area) + "|" + std::to_string(sum.sheet) + ":" +
                            std::to_string(sum.r1) + ":" + std::to_string(sum.c1);
    Model& model = ev.model();
    // model.index builds a CriteriaIndex only for a key it has not cached. A null index sends the
    // call to the other strategies.
    const auto index = model.index(
        model.criteria, key, [&] { return std::make_shared<const CriteriaIndex>(ev, area, sum); });
    if (index == nullptr) {
        return std::nullopt;
    }
    // A null result means no cell holds the key: count 0, sum 0, and #DIV/0! for an average.
    const CriteriaIndex::Totals* t = index->find(criterion.exactKey());
    if (kind == 0) {
        return Value::number(t != nullptr ? t->count : 0);
    }
    // For sum and average, an error among the matching target cells gives the first such error. A
    // count never looks at it.
    if (t != nullptr && t->error) {
        return Value::error(t->firstError);
    }
    if (kind == 1) {
        return numberResult(t != nullptr ? t->sum : 0);
    }
    if (t == nullptr || t->numbers == 0) {
        return fail(ErrorCode::Div0);
    }
    // The average divides by the matching numeric targets, not by the matching cells, so text
    // targets add nothing to either side.
    return numberResult(t->sum / t->numbers);
}

// Several criteria, or one that compares numbers, over ranges of one sheet each and of one
// shape: only the cells that the most selective criterion admits (from the postings of its
// range) are tested against all of them. nullopt when the call is not of that kind.
std::optional<Value> posted(Evaluator& ev, const Value* target,
                            std::vector<std::pair<Value, Value>>& pairs, int kind)
{
    // Each range must be one area on one sheet with the first range's rows and columns; otherwise
    // nullopt.
    std::vector<Area> areas;
    for (const auto& [range, c] : pairs) {
        if (!range.isRef() || range.areas().size() != 1) {
            return std::nullopt;
        }
        const Area& a = range.areas()[0];
        if (a.sheet != a.lastSheet || a.rows() != pairs[0].first.areas()[0].rows() ||
            a.cols() != pairs[0].first.areas()[0].cols()) {
            return std::nullopt;
        }
        areas.push_back(a);
    }
    const Area shape = areas[0];
    Area sum = shape;
    if (target != nullptr) {
        if (!target->isRef() || target->areas().size() != 1) {
            return std::nullopt;
        }
        const Area& t = target->areas()[0];
        sum.sheet = sum.lastSheet = t.sheet;
        sum.r1 = t.r1;
        sum.c1 = t.c1;
        sum.r2 = t.r1 + (shape.r2 - shape.r1);
        sum.c2 = t.c1 + (shape.c2 - shape.c1);
        if (sum.r2 > 1048575 || sum.c2 > 16383 || t.sheet != t.lastSheet) {
            return std::nullopt;
        }
    }
    std::vector<Criterion> crits;
    for (auto& [range, c] : pairs) {
        // As in indexed, reference or array criteria become single values first.
        crits.emplace_back(c.isRef() || c.isArray() ? ev.scalar(c) : c);
    }
    std::vector<Area> needed = areas;
    if (target != nullptr) {
        needed.push_back(sum);
    }
    // The criteria areas and the target are all made ready before any postings are read.
    ev.ready(needed);
    Model& model = ev.model();
    std::shared_ptr<const CriteriaPostings> best;
    std::size_t bestPair = 0;
    std::int64_t bestCount = -1;
    // Each pair's postings, cached by area, tell how many cells its criterion may admit; -1 means
    // they cannot tell. The smallest count wins. With counts 500 and 12, only the second pair's 12
    // candidates are tested.
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const auto index = model.index(model.postings, areaKey(areas[i]), [&] {
            return std::make_shared<const CriteriaPostings>(ev, areas[i]);
        });
        const std::int64_t n = index != nullptr ? index->count(crits[i]) : -1;
        if (n >= 0 && (bestCount < 0 || n < bestCount)) {
            best = index;
            bestPair = i;
            bestCount = n;
        }
    }
    if (best == nullptr) {
        return std::nullopt;
    }
    std::vector<std::uint32_t> cells;
    best->candidates(crits[bestPair], cells);
    // Candidates are positions numbered row by row within the shape, pos = r * width + c. In a
    // 3-wide area, pos 7 is row 2, column 1.
    const std::uint64_t width = shape.cols();
    double total = 0, n = 0;
    double extreme = kind == 3 ? -HUGE_VAL : HUGE_VAL;
    for (const std::uint32_t pos : cells) {
        const auto r = static_cast<std::uint32_t>(pos / width);
        const auto c = static_cast<std::uint32_t>(pos % width);
        bool ok = true;
        // Each candidate is tested against every criterion, including the one that chose it,
        // stopping at the first failure.
        for (std::size_t i = 0; i < pairs.size() && ok; ++i) {
            ok = crits[i].matches(ev.cell(areas[i].sheet, areas[i].r1 + r, areas[i].c1 + c));
        }
        if (!ok) {
            continue;
        }
        if (kind == 0) {
            ++n;
            continue;
        }
        // An error in a matching target cell ends the call with that error. Non-numeric targets
        // are skipped.
        const Value t = ev.cell(sum.sheet, sum.r1 + r, sum.c1 + c);
        if (t.isError()) {
            return t;
        }
        if (t.isNumber()) {
            total += t.num();
            ++n;
            extreme = kind == 3 ? std::max(extreme, t.num()) : std::min(extreme, t.num());
        }
    }
    // MAXIFS and MINIFS give 0 when no numeric target matched. An empty average gives #DIV/0!.
    switch (kind) {
    case 0:
        return Value::number(n);
    case 1:
        return numberResult(total);
    case 2:
        return n == 0 ? fail(ErrorCode::Div0) : numberResult(total / n);
    default:
        return n == 0 ? Value::number(0) : Value::number(extreme);
    }
}

Value criteria(Evaluator& ev, const Value* target, std::vector<std::pair<Value, Value>>& pairs,
               int kind)
{
    // The two indexed strategies are tried first; the grid scan below runs only when both return
    // nullopt.
    if (auto v = indexed(ev, target, pairs, kind)) {
        return *v;
    }
    if (auto v = posted(ev, target, pairs, kind)) {
        return *v;
    }
    std::vector<Grid> grids(pairs.size());
    std::vector<Criterion> crits;
    Value err;
    // Each criteria range is read as a grid. For a reference, the grid is clipped to the sheet's
    // cells, so it may be smaller than its area.
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (!readRange(ev, pairs[i].first, grids[i], err)) {
            return err;
        }
        Value c = pairs[i].second;
        if (c.isRef() || c.isArray()) {
            c = ev.scalar(c);
        }
        crits.emplace_back(c);
    }
    // Every range of the same size as the first (the sum range of SUMIF excepted).
    const std::uint32_t rows = pairs[0].first.isRef()
                                   ? static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                         pairs[0].first.areas()[0].rows(), grids[0].rows))
                                   : grids[0].rows;
    // The scan covers the first grid's columns, and its rows capped at the area's rows.
    const std::uint32_t cols = grids[0].cols;
    // Shapes are compared by the areas a reference names rather than the clipped grids, so
    // clipping alone never gives #VALUE!. The target is not checked here.
    for (std::size_t i = 1; i < pairs.size(); ++i) {
        const Value& v = pairs[i].first;
        const std::uint64_t r = v.isRef() ? v.areas()[0].rows() : grids[i].rows;
        const std::uint64_t c = v.isRef() ? v.areas()[0].cols() : grids[i].cols;
        const std::uint64_t r0 =
            pairs[0].first.isRef() ? pairs[0].first.areas()[0].rows() : grids[0].rows;
        const std::uint64_t c0 =
            pairs[0].first.isRef() ? pairs[0].first.areas()[0].cols() : grids[0].cols;
        if (r != r0 || c != c0) {
            return fail(ErrorCode::Value);
        }
    }
    Grid targetGrid;
    // A referenced target is only made ready and then read cell by cell in alignedAt. An array
    // target is read into targetGrid.
    if (target != nullptr) {
        if (!target->isRef() && !target->isArray()) {
            return fail(ErrorCode::Value);
        }
        if (!target->isRef() && !readRange(ev, *target, targetGrid, err)) {
            return err;
        }
        if (target->isRef()) {
            ev.ready(target->areas());
        }
    }
    double total = 0, n = 0;
    double best = kind == 3 ? -HUGE_VAL : HUGE_VAL;
    for (std::uint32_t r = 0; r < rows; ++r) {
        for (std::uint32_t c = 0; c < cols; ++c) {
            bool ok = true;
            for (std::size_t i = 0; i < pairs.size() && ok; ++i) {
                // A position past a clipped grid's cells reads as an empty value, which the
                // criterion may still match.
                const Value v =
                    r < grids[i].rows && c < grids[i].cols ? grids[i].at(r, c) : Value();
                ok = crits[i].matches(v);
            }
            if (!ok) {
                continue;
            }
            if (kind == 0) {
                ++n;
                continue;
            }
            // The target value is read at the same offset as the criteria cell.
            const Value t = alignedAt(ev, *target, targetGrid, r, c);
            if (t.isError()) {
                return t;
            }
            if (!t.isNumber()) {
                continue;
            }
            total += t.num();
            ++n;
            best = kind == 3 ? std::max(best, t.num()) : std::min(best, t.num());
        }
    }
    // An empty criterion that matches blanks counts the rows beyond the sheet's cells too.
    if (kind == 0 && pairs.size() == 1 && pairs[0].first.isRef()) {
        const Area& a = pairs[0].first.areas()[0];
        // For example, A1:A100 whose grid holds 10 rows, with a criterion that matches empty, adds
        // 90 to the count.
        const std::uint64_t all = a.rows() * a.cols();
        const std::uint64_t seen = std::uint64_t{rows} * cols;
        if (all > seen && crits[0].matchesEmpty()) {
            n += static_cast<double>(all - seen);
        }
    }
    switch (kind) {
    case 0:
        return Value::number(n);
    case 1:
        return numberResult(total);
    case 2:
        return n == 0 ? fail(ErrorCode::Div0) : numberResult(total / n);
    default:
        return n == 0 ? Value::number(0) : Value::number(best);
    }
}

Value countif(Evaluator& ev, Args a)
{
    std::vector<std::pair<Value, Value>> pairs{{a[0], a[1]}};
    return criteria(ev, nullptr, pairs, 0);
}

Value sumif(Evaluator& ev, Args a)
{
    std::vector<std::pair<Value, Value>> pairs{{a[0], a[1]}};
    // An omitted or empty third argument sums the criteria range itself.
    const Value target = a.size() > 2 && !a[2].isEmpty() ? a[2] : a[0];
    return criteria(ev, &target, pairs, 1);
}

Value averageif(Evaluator& ev, Args a)
{
    std::vector<std::pair<Value, Value>> pairs{{a[0], a[1]}};
    // As in SUMIF, the criteria range is averaged when no other range is given.
    const Value target = a.size() > 2 && !a[2].isEmpty() ? a[2] : a[0];
    return criteria(ev, &target, pairs, 2);
}

Value countifs(Evaluator& ev, Args a)
{
    // Arguments must come in (range, criterion) pairs: an odd count gives #VALUE!.
    if (a.size() % 2 != 0) {
        return fail(ErrorCode::Value);
    }
    std::vector<std::pair<Value, Value>> pairs;
    for (std::size_t i = 0; i + 1 < a.size(); i += 2) {
        pairs.emplace_back(a[i], a[i + 1]);
    }
    return criteria(ev, nullptr, pairs, 0);
}

Value targetIfs(Evaluator& ev, Args a, int kind)
{
    // The target comes first and is followed by pairs, so the count must be odd. SUMIFS(C1:C9,
    // A1:A9, "x") has 3.
    if (a.size() % 2 != 1) {
        return fail(ErrorCode::Value);
    }
    std::vector<std::pair<Value, Value>> pairs;
    for (std::size_t i = 1; i + 1 < a.size(); i += 2) {
        pairs.emplace_back(a[i], a[i + 1]);
    }
    return criteria(ev, &a[0], pairs, kind);
}
Value sumifs(Evaluator& ev, Args a)
{
    return targetIfs(ev, a, 1);
}
Value averageifs(Evaluator& ev, Args a)
{
    return targetIfs(ev, a, 2);
}
Value maxifs(Evaluator& ev, Args a)
{
    return targetIfs(ev, a, 3);
}
Value minifs(Evaluator& ev, Args a)
{
    return targetIfs(ev, a, 4);
}

// --- spread and shape

// VAR and STDEV in their forms: the sample (n - 1) or the population (n), square-rooted or not.
Value spread(Evaluator& ev, Args a, Gather how, bool sample, bool root)
{
    return numbers(ev, a, how, [sample, root](std::vector<double>& xs) {
        const std::size_t n = xs.size();
        // The sample form needs two values, the population form one, else #DIV/0!. {1, 3} gives a
        // sample variance of 2 / 1 = 2 and a population variance of 2 / 2 = 1.
        if (n == 0 || (sample && n < 2)) {
            return fail(ErrorCode::Div0);
        }
        const double v = squaredDeviations(xs) / static_cast<double>(sample ? n - 1 : n);
        return numberResult(root ? std::sqrt(v) : v);
    });
}
Value varS(Evaluator& ev, Args a)
{
    return spread(ev, a, Gather::Numbers, true, false);
}
Value varP(Evaluator& ev, Args a)
{
    return spread(ev, a, Gather::Numbers, false, false);
}
Value varA(Evaluator& ev, Args a)
{
    return spread(ev, a, Gather::All, true, false);
}
Value varPA(Evaluator& ev, Args a)
{
    return spread(ev, a, Gather::All, false, false);
}
Value stdevS(Evaluator& ev, Args a)
{
    return spread(ev, a, Gather::Numbers, true, true);
}
Value stdevP(Evaluator& ev, Args a)
{
    return spread(ev, a, Gather::Numbers, false, true);
}
Value stdevA(Evaluator& ev, Args a)
{
    return spread(ev, a, Gather::All, true, true);
}
Value stdevPA(Evaluator& ev, Args a)
{
    return spread(ev, a, Gather::All, false, true);
}

Value devsq(Evaluator& ev, Args a)
{
    // The sum of squared deviations from the mean; an empty list is #NUM!.
    return numbers(ev, a, Gather::Numbers, [](std::vector<double>& xs) {
        return xs.empty() ? fail(ErrorCode::Num) : numberResult(squaredDeviations(xs));
    });
}
Value avedev(Evaluator& ev, Args a)
{
    // The mean of absolute deviations from the mean: {1, 3} gives (1 + 1) / 2 = 1.
    return numbers(ev, a, Gather::Numbers, [](std::vector<double>& xs) {
        if (xs.empty()) {
            return fail(ErrorCode::Num);
        }
        const double m = meanOf(xs);
        double s = 0;
        for (const double x : xs) {
            s += std::fabs(x - m);
        }
        return numberResult(s / static_cast<double>(xs.size()));
    });
}
Value geomean(Evaluator& ev, Args a)
{
    // Exponentiates the mean logarithm instead of taking a root of the product, so a long list
    // does not overflow. Any value of 0 or below gives #NUM!. {2, 8} gives 4.
    return numbers(ev, a, Gather::Numbers, [](std::vector<double>& xs) {
        if (xs.empty()) {
            return fail(ErrorCode::Num);
        }
        double s = 0;
        for (const double x : xs) {
            if (x <= 0) {
                return fail(ErrorCode::Num);
            }
            s += std::log(x);
        }
        return numberResult(std::exp(s / static_cast<double>(xs.size())));
    });
}
Value harmean(Evaluator& ev, Args a)
{
    // The count divided by the sum of reciprocals: {1, 4} gives 2 / 1.25 = 1.6. Any value of 0 or
    // below gives #NUM!.
    return numbers(ev, a, Gather::Numbers, [](std::vector<double>& xs) {
        if (xs.empty()) {
            return fail(ErrorCode::Num);
        }
        double s = 0;
        for (const double x : xs) {
            if (x <= 0) {
                return fail(ErrorCode::Num);
            }
            s += 1 / x;
        }
        return numberResult(static_cast<double>(xs.size()) / s);
    });
}
Value skew(Evaluator& ev, Args a)
{
    // Sums cubed deviations scaled by the sample standard deviation, then adjusts by n / ((n -
    // 1)(n - 2)). This needs three values and a nonzero spread.
    return numbers(ev, a, Gather::Numbers, [](std::vector<double>& xs) {
        const auto n = static_cast<double>(xs.size());
        if (xs.size() < 3) {
            return fail(ErrorCode::Div0);
        }
        const double m = meanOf(xs);
        const double sd = std::sqrt(squaredDeviations(xs) / (n - 1));
        if (sd == 0) {
            return fail(ErrorCode::Div0);
        }
        double s = 0;
        for (const double x : xs) {
            s += std::pow((x - m) / sd, 3);
        }
        return numberResult(n / ((n - 1) * (n - 2)) * s);
    });
}
Value skewP(Evaluator& ev, Args a)
{
    // Uses the population standard deviation and the plain mean of the cubed scaled deviations, so
    // a single nonzero-spread list is enough.
    return numbers(ev, a, Gather::Numbers, [](std::vector<double>& xs) {
        const auto n = static_cast<double>(xs.size());
        if (xs.empty()) {
            return fail(ErrorCode::Div0);
        }
        const double m = meanOf(xs);
        const double sd = std::sqrt(squaredDeviations(xs) / n);
        if (sd == 0) {
            return fail(ErrorCode::Div0);
        }
        double s = 0;
        for (const double x : xs) {
            s += std::pow((x - m) / sd, 3);
        }
        return numberResult(s / n);
    });
}
Value kurt(Evaluator& ev, Args a)
{
    // Excess kurtosis of a sample: the fourth-power sum is scaled, then the bias term 3(n - 1)² /
    // ((n - 2)(n - 3)) is taken off. This needs four values and a nonzero spread.
    return numbers(ev, a, Gather::Numbers, [](std::vector<double>& xs) {
        const auto n = static_cast<double>(xs.size());
        if (xs.size() < 4) {
            return fail(ErrorCode::Div0);
        }
        const double m = meanOf(xs);
        const double sd = std::sqrt(squaredDeviations(xs) / (n - 1));
        if (sd == 0) {
            return fail(ErrorCode::Div0);
        }
        double s = 0;
        for (const double x : xs) {
            s += std::pow((x - m) / sd, 4);
        }
        return numberResult(n * (n + 1) / ((n - 1) * (n - 2) * (n - 3)) * s -
                            3 * (n - 1) * (n - 1) / ((n - 2) * (n - 3)));
    });
}

// --- order: modes, ranks, percentiles

// The modes in the order their first occurrence is met; #N/A when no value repeats.
bool modes(std::vector<double>& xs, std::vector<double>& out)
{
    // best starts at 1, so a list with no repeat returns false. The second pass erases each mode
    // when it is first output, so every mode appears once. {3, 1, 3, 1, 2} gives {3, 1}.
    std::unordered_map<double, std::size_t> counts;
    std::size_t best = 1;
    for (const double x : xs) {
        best = std::max(best, ++counts[x]);
    }
    if (best < 2) {
        return false;
    }
    for (const double x : xs) {
        auto it = counts.find(x);
        if (it != counts.end() && it->second == best) {
            out.push_back(x);
            counts.erase(it);
        }
    }
    return true;
}
Value modeSngl(Evaluator& ev, Args a)
{
    // The single mode is the one met first.
    return numbers(ev, a, Gather::Numbers, [](std::vector<double>& xs) {
        std::vector<double> m;
        return modes(xs, m) ? Value::number(m[0]) : fail(ErrorCode::NA);
    });
}
Value modeMult(Evaluator& ev, Args a)
{
    return numbers(ev, a, Gather::Numbers, [](std::vector<double>& xs) {
        std::vector<double> m;
        if (!modes(xs, m)) {
            return fail(ErrorCode::NA);
        }
        // All modes come back as one column, one row per mode.
        auto out = std::make_shared<Matrix>(static_cast<std::uint32_t>(m.size()), 1);
        for (std::size_t i = 0; i < m.size(); ++i) {
            out->cells[i] = Value::number(m[i]);
        }
        return Value::array(out);
    });
}

Value rankWith(Evaluator& ev, Args a, bool average)
{
    // order defaults to 0, which ranks the largest first; any other value ranks the smallest
    // first.
    double x = 0, order = 0;
    Value err;
    if (!argNumber(ev, a[0], x, err) || !optNumber(ev, a, 2, 0, order, err)) {
        return err;
    }
    if (!a[1].isRef()) {
        return fail(ErrorCode::Value); // the list must be a reference
    }
    std::vector<double> xs;
    if (!gatherNumbers(ev, a.subspan(1, 1), Gather::Numbers, xs, err)) {
        return err;
    }
    // before counts values ranked ahead of x, and same counts ties with x, including x itself. x
    // absent from the list gives #N/A.
    double before = 0, same = 0;
    for (const double y : xs) {
        if (y == x) {
            ++same;
        } else if (order == 0 ? y > x : y < x) {
            ++before;
        }
    }
    if (same == 0) {
        return fail(ErrorCode::NA);
    }
    // With 2 ahead and 3 tied, RANK.EQ gives 3. RANK.AVG gives 2 + 4 / 2 = 4, the mean of
    // positions 3, 4 and 5.
    return Value::number(average ? before + (same + 1) / 2 : before + 1);
}
Value rankEq(Evaluator& ev, Args a)
{
    return rankWith(ev, a, false);
}
Value rankAvg(Evaluator& ev, Args a)
{
    return rankWith(ev, a, true);
}

// The k-th fraction of the sorted numbers, interpolating between neighbours; the inclusive
// form spans the first to the last, the exclusive one leaves 1/(n+1) at each end.
Value percentileWith(Evaluator& ev, const Value& list, double k, bool exclusive)
{
    std::vector<double> xs;
    Value err;
    // The list is wrapped as a one-argument span so gatherNumbers can read it.
    Value one[] = {list};
    if (!gatherNumbers(ev, Args(one), Gather::Numbers, xs, err)) {
        return err;
    }
    const auto n = static_cast<double>(xs.size());
    if (xs.empty() || k < 0 || k > 1 || (exclusive && (k <= 0 || k >= 1))) {
        return fail(ErrorCode::Num);
    }
    // The inclusive position is k(n - 1); the exclusive one is k(n + 1) - 1. With n = 4 and k =
    // 0.5, inclusive gives 1.5. With n = 4 and k = 0.1, exclusive gives -0.5, which is #NUM!.
    const double pos = exclusive ? k * (n + 1) - 1 : k * (n - 1);
    if (pos < 0 || pos > n - 1) {
        return fail(ErrorCode::Num);
    }
    std::sort(xs.begin(), xs.end());
    const double lo = std::floor(pos);
    const auto i = static_cast<std::size_t>(lo);
    const double frac = pos - lo;
    // A whole position, or one on the last element, is read without interpolation. Position 1.5
    // otherwise gives xs[1] + 0.5 × (xs[2] - xs[1]).
    if (frac == 0 || i + 1 >= xs.size()) {
        return Value::number(xs[i]);
    }
    return numberResult(xs[i] + frac * (xs[i + 1] - xs[i]));
}
Value percentileInc(Evaluator& ev, Args a)
{
    double k = 0;
    Value err;
    // k is read before the list, so an error in k is returned first.
    if (!argNumber(ev, a[1], k, err)) {
        return err;
    }
    return percentileWith(ev, a[0], k, false);
}
Value percentileExc(Evaluator& ev, Args a)
{
    double k = 0;
    Value err;
    if (!argNumber(ev, a[1], k, err)) {
        return err;
    }
    return percentileWith(ev, a[0], k, true);
}
Value quartileInc(Evaluator& ev, Args a)
{
    double q = 0;
    Value err;
    if (!argNumber(ev, a[1], q, err)) {
        return err;
    }
    // The quartile is truncated and 0 to 4 maps to k = 0 to 1: 0 gives the minimum and 4 the
    // maximum.
    q = std::trunc(q);
    if (q < 0 || q > 4) {
        return fail(ErrorCode::Num);
    }
    return percentileWith(ev, a[0], q / 4, false);
}
Value quartileExc(Evaluator& ev, Args a)
{
    double q = 0;
    Value err;
    if (!argNumber(ev, a[1], q, err)) {
        return err;
    }
    q = std::trunc(q);
    // The exclusive form allows only quartiles 1 to 3, since k = 0 and k = 1 fail there.
    if (q < 1 || q > 3) {
        return fail(ErrorCode::Num);
    }
    return percentileWith(ev, a[0], q / 4, true);
}

Value trimmean(Evaluator& ev, Args a)
{
    std::vector<double> xs;
    Value err;
    double p = 0;
    if (!gatherNumbers(ev, a.subspan(0, 1), Gather::Numbers, xs, err) ||
        !argNumber(ev, a[1], p, err)) {
        return err;
    }
    // Because p is below 1, cut stays under n / 2, so at least one value is always averaged.
    if (xs.empty() || p < 0 || p >= 1) {
        return fail(ErrorCode::Num);
    }
    // The count cut off is rounded down to an even number, half from each end.
    const auto cut = static_cast<std::size_t>(std::floor(static_cast<double>(xs.size()) * p / 2));
    // With 10 values and p = 0.25, cut is floor(1.25) = 1: one value from each end is dropped and
    // 8 are averaged.
    std::sort(xs.begin(), xs.end());
    double s = 0;
    for (std::size_t i = cut; i < xs.size() - cut; ++i) {
        s += xs[i];
    }
    return numberResult(s / static_cast<double>(xs.size() - 2 * cut));
}

// --- two lists: correlation and the least-squares line

// The pairs of two lists of the same size where both hold numbers; a list given as a value
// is read the same way. #N/A when the sizes differ.
bool pairsOf(Evaluator& ev, const Value& ya, const Value& xa, std::vector<double>& ys,
             std::vector<double>& xs, Value& err)
{
    std::vector<Value> yv, xv;
    // Each list is turned into an array by ev.toArray and flattened in visiting order.
    ev.each(ev.toArray(ya), [&](const Value& v, bool) { yv.push_back(v); });
    ev.each(ev.toArray(xa), [&](const Value& v, bool) { xv.push_back(v); });
    // A list that flattens to a single error is that error.
    if (yv.size() == 1 && yv[0].isError()) {
        err = yv[0];
        return false;
    }
    if (xv.size() == 1 && xv[0].isError()) {
        err = xv[0];
        return false;
    }
    // Sizes are compared before any element is checked, so mismatched lists give #N/A even when
    // they hold errors.
    if (yv.size() != xv.size()) {
        err = fail(ErrorCode::NA);
        return false;
    }
    for (std::size_t i = 0; i < yv.size(); ++i) {
        if (yv[i].isError()) {
            err = yv[i];
            return false;
        }
        if (xv[i].isError()) {
            err = xv[i];
            return false;
        }
        // Only positions where both values are numbers form a pair; text or blanks at either end
        // drop the pair.
        if (yv[i].isNumber() && xv[i].isNumber()) {
            ys.push_back(yv[i].num());
            xs.push_back(xv[i].num());
        }
    }
    return true;
}
struct Moments {
    // The pair count, the means, and the centred sums of squares and cross-products.
    double n = 0, mx = 0, my = 0, sxx = 0, syy = 0, sxy = 0;
};
Moments momentsOf(const std::vector<double>& ys, const std::vector<double>& xs)
{
    Moments m;
    m.n = static_cast<double>(xs.size());
    // An empty list gives all zeros with n = 0, and each caller's n check then picks the error.
    if (xs.empty()) {
        return m;
    }
    m.mx = meanOf(xs);
    m.my = meanOf(ys);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        m.sxx += (xs[i] - m.mx) * (xs[i] - m.mx);
        m.syy += (ys[i] - m.my) * (ys[i] - m.my);
        m.sxy += (xs[i] - m.mx) * (ys[i] - m.my);
    }
    return m;
}
// kind: 0 CORREL/PEARSON, 1 RSQ, 2 SLOPE, 3 INTERCEPT, 4 STEYX, 5 COVARIANCE.P, 6 .S
Value twoLists(Evaluator& ev, const Value& ya, const Value& xa, int kind)
{
    std::vector<double> ys, xs;
    Value err;
    if (!pairsOf(ev, ya, xa, ys, xs, err)) {
        return err;
    }
    const Moments m = momentsOf(ys, xs);
    switch (kind) {
    case 0:
    case 1: {
        if (m.n < 2 || m.sxx == 0 || m.syy == 0) {
            return fail(ErrorCode::Div0);
        }
        // r = sxy / sqrt(sxx × syy), and RSQ squares it. Constant x or y gives #DIV/0!.
        const double r = m.sxy / std::sqrt(m.sxx * m.syy);
        return numberResult(kind == 0 ? r : r * r);
    }
    case 2:
    case 3:
        if (m.n < 1 || m.sxx == 0) {
            return fail(ErrorCode::Div0);
        }
        // For xs {1, 2, 3} and ys {2, 4, 6}: mx = 2, my = 4, sxx = 2, sxy = 4. That gives a slope
        // of 2 and an intercept of 4 - 2 × 2 = 0.
        return numberResult(kind == 2 ? m.sxy / m.sxx : m.my - m.sxy / m.sxx * m.mx);
    case 4:
        if (m.n < 3 || m.sxx == 0) {
            return fail(ErrorCode::Div0);
        }
        // The residual sum of squares, syy - sxy² / sxx, over n - 2 degrees of freedom,
        // square-rooted; this needs three pairs.
        return numberResult(std::sqrt((m.syy - m.sxy * m.sxy / m.sxx) / (m.n - 2)));
    case 5:
        // The population covariance divides by n. The sample form below divides by n - 1 and needs
        // two pairs.
        return m.n < 1 ? fail(ErrorCode::Div0) : numberResult(m.sxy / m.n);
    default:
        return m.n < 2 ? fail(ErrorCode::Div0) : numberResult(m.sxy / (m.n - 1));
    }
}
Value correl(Evaluator& ev, Args a)
{
    return twoLists(ev, a[0], a[1], 0);
}
Value rsq(Evaluator& ev, Args a)
{
    return twoLists(ev, a[0], a[1], 1);
}
Value slope(Evaluator& ev, Args a)
{
    return twoLists(ev, a[0], a[1], 2);
}
Value intercept(Evaluator& ev, Args a)
{
    return twoLists(ev, a[0], a[1], 3);
}
Value steyx(Evaluator& ev, Args a)
{
    return twoLists(ev, a[0], a[1], 4);
}
Value covarP(Evaluator& ev, Args a)
{
    return twoLists(ev, a[0], a[1], 5);
}
Value covarS(Evaluator& ev, Args a)
{
    return twoLists(ev, a[0], a[1], 6);
}
Value forecast(Evaluator& ev, Args a)
{
    double x = 0;
    Value err;
    if (!argNumber(ev, a[0], x, err)) {
        return err;
    }
    std::vector<double> ys, xs;
    // The second argument is the y list and the third is the x list, as in SLOPE.
    if (!pairsOf(ev, a[1], a[2], ys, xs, err)) {
        return err;
    }
    const Moments m = momentsOf(ys, xs);
    if (m.n < 1 || m.sxx == 0) {
        return fail(ErrorCode::Div0);
    }
    const double b = m.sxy / m.sxx;
    // The least-squares line evaluated at x: intercept my - b·mx plus b·x.
    return numberResult(m.my - b * m.mx + b * x);
}

// --- the normal distribution and its kin

constexpr double kSqrt2 = 1.41421356237309504880;
constexpr double kSqrt2Pi = 2.50662827463100050242;

double normalCdf(double z)
{
    // Written with erfc of -z, so the far lower tail keeps its relative precision rather than
    // cancelling against 1.
    return 0.5 * std::erfc(-z / kSqrt2);
}
double normalPdf(double z)
{
    return std::exp(-0.5 * z * z) / kSqrt2Pi;
}
// The inverse of the standard normal distribution, by bisection on the distribution computed
// from erfc, which keeps full relative accuracy in both tails.
double normalInverse(double p)
{
    // Bisects between -40 and 40. It stops after 200 steps, or once the midpoint equals an end,
    // which means lo and hi are adjacent doubles. Callers pass only p strictly between 0 and 1.
    double lo = -40, hi = 40;
    for (int i = 0; i < 200 && lo < hi; ++i) {
        const double mid = (lo + hi) / 2;
        if (mid == lo || mid == hi) {
            break;
        }
        const double y = normalCdf(mid);
        if (y == p) {
            return mid;
        }
        if (y < p) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return (lo + hi) / 2;
}
Value normDist(Evaluator& ev, Args a)
{
    double x = 0, mean = 0, sd = 0;
    bool cumulative = false;
    Value err;
    if (!argNumber(ev, a[0], x, err) || !argNumber(ev, a[1], mean, err) ||
        !argNumber(ev, a[2], sd, err) || !argBool(a[3], cumulative, err)) {
        return err;
    }
    if (sd <= 0) {
        return fail(ErrorCode::Num);
    }
    const double z = (x - mean) / sd;
    // The density of the standard variable is divided by sd to rescale it to x's units.
    return numberResult(cumulative ? normalCdf(z) : normalPdf(z) / sd);
}
Value normSDist(Evaluator& ev, Args a)
{
    double z = 0;
    bool cumulative = true;
    Value err;
    // cumulative is optional and defaults to true, which lets NORMSDIST share this with its single
    // argument.
    if (!argNumber(ev, a[0], z, err) || !optBool(a, 1, true, cumulative, err)) {
        return err;
    }
    return numberResult(cumulative ? normalCdf(z) : normalPdf(z));
}
Value normInv(Evaluator& ev, Args a)
{
    double p = 0, mean = 0, sd = 0;
    Value err;
    if (!argNumber(ev, a[0], p, err) || !argNumber(ev, a[1], mean, err) ||
        !argNumber(ev, a[2], sd, err)) {
        return err;
    }
    // p must lie strictly between 0 and 1, the range normalInverse is searched over.
    if (p <= 0 || p >= 1 || sd <= 0) {
        return fail(ErrorCode::Num);
    }
    return numberResult(mean + sd * normalInverse(p));
}
Value normSInv(Evaluator& ev, Args a)
{
    double p = 0;
    Value err;
    if (!argNumber(ev, a[0], p, err)) {
        return err;
    }
    if (p <= 0 || p >= 1) {
        return fail(ErrorCode::Num);
    }
    return numberResult(normalInverse(p));
}
Value standardize(Evaluator& ev, Args a)
{
    double x = 0, mean = 0, sd = 0;
    Value err;
    if (!argNumber(ev, a[0], x, err) || !argNumber(ev, a[1], mean, err) ||
        !argNumber(ev, a[2], sd, err)) {
        return err;
    }
    if (sd <= 0) {
        return fail(ErrorCode::Num);
    }
    return numberResult((x - mean) / sd);
}
Value phi(Evaluator& ev, Args a)
{
    double z = 0;
    Value err;
    if (!argNumber(ev, a[0], z, err)) {
        return err;
    }
    return numberResult(normalPdf(z));
}
Value gauss(Evaluator& ev, Args a)
{
    double z = 0;
    Value err;
    if (!argNumber(ev, a[0], z, err)) {
        return err;
    }
    // The standard distribution less one half, so GAUSS(0) is 0.
    return numberResult(normalCdf(z) - 0.5);
}
Value fisher(Evaluator& ev, Args a)
{
    double x = 0;
    Value err;
    if (!argNumber(ev, a[0], x, err)) {
        return err;
    }
    if (x <= -1 || x >= 1) {
        return fail(ErrorCode::Num);
    }
    // The inverse hyperbolic tangent; x must lie strictly inside (-1, 1).
    return numberResult(0.5 * std::log((1 + x) / (1 - x)));
}
Value fisherInv(Evaluator& ev, Args a)
{
    double y = 0;
    Value err;
    if (!argNumber(ev, a[0], y, err)) {
        return err;
    }
    return numberResult(std::tanh(y));
}
Value exponDist(Evaluator& ev, Args a)
{
    double x = 0, lambda = 0;
    bool cumulative = false;
    Value err;
    if (!argNumber(ev, a[0], x, err) || !argNumber(ev, a[1], lambda, err) ||
        !argBool(a[2], cumulative, err)) {
        return err;
    }
    if (x < 0 || lambda <= 0) {
        return fail(ErrorCode::Num);
    }
    // expm1 keeps the cumulative value accurate when λx is tiny, where 1 - exp would round to 0.
    return numberResult(cumulative ? -std::expm1(-lambda * x) : lambda * std::exp(-lambda * x));
}
Value gammaLn(Evaluator& ev, Args a)
{
    double x = 0;
    Value err;
    if (!argNumber(ev, a[0], x, err)) {
        return err;
    }
    if (x <= 0) {
        return fail(ErrorCode::Num);
    }
    return numberResult(std::lgamma(x));
}
Value gammaF(Evaluator& ev, Args a)
{
    double x = 0;
    Value err;
    if (!argNumber(ev, a[0], x, err)) {
        return err;
    }
    // Zero and the negative integers are poles of the gamma function and give #NUM!. Negative
    // non-integers are allowed.
    if (x == std::floor(x) && x <= 0) {
        return fail(ErrorCode::Num);
    }
    return numberResult(std::tgamma(x));
}
Value confidenceNorm(Evaluator& ev, Args a)
{
    double alpha = 0, sd = 0, n = 0;
    Value err;
    if (!argNumber(ev, a[0], alpha, err) || !argNumber(ev, a[1], sd, err) ||
        !argNumber(ev, a[2], n, err)) {
        return err;
    }
    n = std::trunc(n);
    if (alpha <= 0 || alpha >= 1 || sd <= 0 || n < 1) {
        return fail(ErrorCode::Num);
    }
    // -normalInverse(α / 2) is the upper critical value: α = 0.05 gives about 1.96. With sd = 1
    // and n = 4, the result is about 0.98.
    return numberResult(-normalInverse(alpha / 2) * sd / std::sqrt(n));
}

// --- frequencies, percent ranks and discrete distributions

Value frequency(Evaluator& ev, Args a)
{
    std::vector<double> data, bins;
    Value err;
    if (!gatherNumbers(ev, a.subspan(0, 1), Gather::Numbers, data, err) ||
        !gatherNumbers(ev, a.subspan(1, 1), Gather::Numbers, bins, err)) {
        return err;
    }
    // Counts per bin in the bins' sorted order, handed back in the order they were given;
    // the last one counts what lies above every bin.
    std::vector<std::size_t> order(bins.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t x, std::size_t y) { return bins[x] < bins[y]; });
    std::sort(data.begin(), data.end());
    auto out = std::make_shared<Matrix>(static_cast<std::uint32_t>(bins.size() + 1), 1);
    std::size_t taken = 0;
    for (const std::size_t i : order) {
        const auto upto = static_cast<std::size_t>(
            std::upper_bound(data.begin(), data.end(), bins[i]) - data.begin());
        // upper_bound counts the data at or below the bin. Each bin keeps only what lies above the
        // previous bin, so a repeated bin gets 0. Data {1, 2, 2, 5, 9} with bins {4, 2} gives {0,
        // 3, 2}.
        const std::size_t n = upto > taken ? upto - taken : 0;
        out->cells[i] = Value::number(static_cast<double>(n));
        taken = std::max(taken, upto);
    }
    out->cells[bins.size()] = Value::number(static_cast<double>(data.size() - taken));
    return Value::array(out);
}

Value percentRank(Evaluator& ev, Args a, bool exclusive)
{
    std::vector<double> xs;
    Value err;
    double x = 0, digits = 3;
    if (!gatherNumbers(ev, a.subspan(0, 1), Gather::Numbers, xs, err) ||
        !argNumber(ev, a[1], x, err) || !optNumber(ev, a, 2, 3, digits, err)) {
        return err;
    }
    // digits defaults to 3 and is truncated; below 1 is #NUM!. An x outside the data's range gives
    // #N/A.
    digits = std::trunc(digits);
    if (xs.empty() || digits < 1) {
        return fail(ErrorCode::Num);
    }
    std::sort(xs.begin(), xs.end());
    const auto n = static_cast<double>(xs.size());
    if (x < xs.front() || x > xs.back()) {
        return fail(ErrorCode::NA);
    }
    // A single value ranks 1 in the inclusive form, which would otherwise divide by n - 1 = 0.
    if (xs.size() == 1 && !exclusive) {
        return Value::number(1);
    }
    // Below x: a whole count, and between two neighbours the share of the gap.
    const auto less = static_cast<double>(std::lower_bound(xs.begin(), xs.end(), x) - xs.begin());
    double position = less;
    // less is 0 only when x equals the first value, so less - 1 is a valid index on this branch.
    // For xs {1, 2, 4, 8} and x = 3, position = 1.5: inclusive 1.5 / 3 = 0.5, exclusive 2.5 / 5 =
    // 0.5.
    if (xs[static_cast<std::size_t>(less)] != x) {
        const double lo = xs[static_cast<std::size_t>(less) - 1];
        const double hi = xs[static_cast<std::size_t>(less)];
        position = less - 1 + (x - lo) / (hi - lo);
    }
    const double rank = exclusive ? (position + 1) / (n + 1) : position / (n - 1);
    // At most 15 digits are kept.
    return numberResult(roundDecimal(rank, static_cast<int>(std::min(digits, 15.0)), -1));
}
Value percentRankInc(Evaluator& ev, Args a)
{
    return percentRank(ev, a, false);
}
Value percentRankExc(Evaluator& ev, Args a)
{
    return percentRank(ev, a, true);
}

double binomialPmf(double k, double n, double p)
{
    const double logC = std::lgamma(n + 1) - std::lgamma(k + 1) - std::lgamma(n - k + 1);
    // p of 0 or 1 is answered before any logarithm of p or 1 - p is taken.
    if (p == 0) {
        return k == 0 ? 1 : 0;
    }
    if (p == 1) {
        return k == n ? 1 : 0;
    }
    // The coefficient by products where it is small enough to hold (to the last digit, where
    // logarithms would lose three or four), else in logarithms.
    const double small = std::min(k, n - k);
    const double powers = std::pow(p, k) * std::pow(1 - p, n - k);
    // Here logC < 700 keeps the coefficient inside the double range. The loop builds C(n - small +
    // i, i) step by step: n = 5, k = 2 gives 4, then 4 × 5 / 2 = 10.
    if (small <= 1000 && logC < 700 && powers > 1e-300) {
        double c = 1;
        for (double i = 1; i <= small; ++i) {
            c = c * (n - small + i) / i;
        }
        return c * powers;
    }
    return std::exp(logC + k * std::log(p) + (n - k) * std::log1p(-p));
}

Value binomDist(Evaluator& ev, Args a)
{
    double k = 0, n = 0, p = 0;
    bool cumulative = false;
    Value err;
    if (!argNumber(ev, a[0], k, err) || !argNumber(ev, a[1], n, err) ||
        !argNumber(ev, a[2], p, err) || !argBool(a[3], cumulative, err)) {
        return err;
    }
    // k and n are truncated; k must lie between 0 and n, and p between 0 and 1.
    k = std::trunc(k);
    n = std::trunc(n);
    if (k < 0 || k > n || p < 0 || p > 1) {
        return fail(ErrorCode::Num);
    }
    // Very large trial counts throw Unsupported instead of running the term-by-term sum.
    if (n > 1e7) {
        throw Unsupported{"a binomial distribution of too many trials"};
    }
    if (!cumulative) {
        return numberResult(binomialPmf(k, n, p));
    }
    double s = 0;
    for (double i = 0; i <= k; ++i) {
        s += binomialPmf(i, n, p);
    }
    // The sum of terms 0 to k is capped at 1 so rounding cannot push it over.
    return numberResult(std::min(s, 1.0));
}

// BINOM.INV(trials, p, alpha): the least number of successes whose cumulative probability
// reaches alpha.
Value binomInv(Evaluator& ev, Args a)
{
    double n = 0, p = 0, alpha = 0;
    Value err;
    if (!argNumber(ev, a[0], n, err) || !argNumber(ev, a[1], p, err) ||
        !argNumber(ev, a[2], alpha, err)) {
        return err;
    }
    n = std::trunc(n);
    if (n < 0 || p <= 0 || p >= 1 || alpha <= 0 || alpha >= 1) {
        return fail(ErrorCode::Num);
    }
    if (n > 1e7) {
        throw Unsupported{"a binomial distribution of too many trials"};
    }
    double s = 0;
    for (double k = 0; k <= n; ++k) {
        s += binomialPmf(k, n, p);
        // Walks k upward summing terms and stops at the first running total within a relative
        // 1e-15 of α, so rounding in the sum does not add a step. If none qualifies, the result is
        // n.
        if (s >= alpha * (1 - 1e-15)) {
            return Value::number(k);
        }
    }
    return Value::number(n);
}

// BINOM.DIST.RANGE(trials, p, s, [s2]): the probability of s to s2 successes (s alone when s2
// is left out).
Value binomDistRange(Evaluator& ev, Args a)
{
    double n = 0, p = 0, lo = 0, hi = 0;
    Value err;
    if (!argNumber(ev, a[0], n, err) || !argNumber(ev, a[1], p, err) ||
        !argNumber(ev, a[2], lo, err)) {
        return err;
    }
    // An empty cell given as s2 is 0, not left out.
    if (a.size() > 3) {
        // When a fourth argument is present it is always read as a number, so an empty one is 0.
        if (!argNumber(ev, a[3], hi, err)) {
            return err;
        }
    } else {
        hi = lo;
    }
    n = std::trunc(n);
    lo = std::trunc(lo);
    hi = std::trunc(hi);
    // Both bounds are truncated and must satisfy 0 ≤ lo ≤ hi ≤ n.
    if (n < 0 || p < 0 || p > 1 || lo < 0 || lo > n || hi < lo || hi > n) {
        return fail(ErrorCode::Num);
    }
    if (n > 1e7) {
        throw Unsupported{"a binomial distribution of too many trials"};
    }
    double sum = 0;
    for (double k = lo; k <= hi; ++k) {
        sum += binomialPmf(k, n, p);
    }
    return numberResult(std::min(sum, 1.0));
}

// NEGBINOM.DIST(failures, successes, p, cumulative): failures before the successes-th success.
Value negbinom(Evaluator& ev, Args a, bool cumulative)
{
    double f = 0, k = 0, p = 0;
    Value err;
    if (!argNumber(ev, a[0], f, err) || !argNumber(ev, a[1], k, err) ||
        !argNumber(ev, a[2], p, err)) {
        return err;
    }
    f = std::trunc(f);
    k = std::trunc(k);
    // failures must be 0 or more, successes at least 1, and p strictly between 0 and 1.
    if (f < 0 || k < 1 || p <= 0 || p >= 1) {
        return fail(ErrorCode::Num);
    }
    if (f + k > 1e7) {
        throw Unsupported{"a negative binomial distribution of too many trials"};
    }
    // P(f) = C(f + k - 1, f) p^k (1 - p)^f: the binomial term of f failures in f + k - 1
    // trials, times the last success.
    auto pmf = [&](double x) { return binomialPmf(x, x + k - 1, 1 - p) * p; };
    // With f = 0, pmf gives binomialPmf(0, k - 1, 1 - p) × p = p^(k - 1) × p = p^k.
    if (!cumulative) {
        return numberResult(pmf(f));
    }
    double s = 0;
    for (double x = 0; x <= f; ++x) {
        s += pmf(x);
    }
    return numberResult(std::min(s, 1.0));
}

// HYPGEOM.DIST(sample_s, number_sample, population_s, number_pop, [cumulative])
double logChoose(double n, double k)
{
    // The logarithm of n choose k, through lgamma so large arguments do not overflow.
    return std::lgamma(n + 1) - std::lgamma(k + 1) - std::lgamma(n - k + 1);
}
Value hypgeom(Evaluator& ev, Args a, bool cumulative)
{
    double x = 0, n = 0, m = 0, total = 0;
    Value err;
    if (!argNumber(ev, a[0], x, err) || !argNumber(ev, a[1], n, err) ||
        !argNumber(ev, a[2], m, err) || !argNumber(ev, a[3], total, err)) {
        return err;
    }
    x = std::trunc(x);
    n = std::trunc(n);
    m = std::trunc(m);
    total = std::trunc(total);
    // All counts are truncated. x must lie between max(0, n - (total - m)) and min(n, m), and the
    // sample and successes must not exceed the population.
    if (x < 0 || x > n || x > m || n <= 0 || n > total || m <= 0 || m > total || total <= 0 ||
        x < n - total + m) {
        return fail(ErrorCode::Num);
    }
    if (total > 1e7) {
        throw Unsupported{"a hypergeometric distribution of too large a population"};
    }
    auto pmf = [&](double k) {
        // Ways to pick k successes and n - k failures over all ways to pick n, in logarithms.
        return std::exp(logChoose(m, k) + logChoose(total - m, n - k) - logChoose(total, n));
    };
    if (!cumulative) {
        return numberResult(pmf(x));
    }
    double s = 0;
    // The cumulative sum starts at the least number of successes a sample of n can hold.
    for (double k = std::max(0.0, n - total + m); k <= x; ++k) {
        s += pmf(k);
    }
    return numberResult(std::min(s, 1.0));
}

// The distributions whose argument `At` says cumulative or not; their older forms, without it,
// give the probability of the one value.
template <Value (*F)(Evaluator&, Args, bool), std::size_t At>
Value withCumulative(Evaluator& ev, Args a)
{
    bool cumulative = false;
    Value err;
    // The flag's position differs per function: 3 for NEGBINOM.DIST, 4 for HYPGEOM.DIST.
    if (!argBool(a[At], cumulative, err)) {
        return err;
    }
    return F(ev, a, cumulative);
}
template <Value (*F)(Evaluator&, Args, bool)> Value pointOnly(Evaluator& ev, Args a)
{
    // The older forms have no flag and always give the probability of the single value.
    return F(ev, a, false);
}

// PROB(x_range, prob_range, lower, [upper]): the probabilities of the values between the limits
// (equal to lower when upper is left out); they must add up to 1.
Value prob(Evaluator& ev, Args a)
{
    Grid xs, ps;
    ErrorCode e = ErrorCode::Value;
    // Non-range arguments give #N/A here, not #VALUE!.
    if (!(a[0].isRef() || a[0].isArray()) || !(a[1].isRef() || a[1].isArray())) {
        return fail(ErrorCode::NA);
    }
    if (!ev.grid(a[0], xs, e) || !ev.grid(a[1], ps, e)) {
        return fail(e);
    }
    // Ranges are compared by cell count, not shape, and values are paired by row-major index. A
    // 2x1 list and a 1x2 list therefore pair element by element.
    if (xs.rows * std::uint64_t{xs.cols} != ps.rows * std::uint64_t{ps.cols}) {
        return fail(ErrorCode::NA);
    }
    double lo = 0, hi = 0;
    Value err;
    if (!argNumber(ev, a[2], lo, err)) {
        return err;
    }
    if (a.size() > 3 && !a[3].isEmpty()) {
        if (!argNumber(ev, a[3], hi, err)) {
            return err;
        }
    } else {
        hi = lo;
    }
    double total = 0, in = 0;
    for (std::uint32_t i = 0; i < xs.rows * xs.cols; ++i) {
        const Value& x = xs.at(i / xs.cols, i % xs.cols);
        const Value& p = ps.at(i / ps.cols, i % ps.cols);
        if (x.isError()) {
            return x;
        }
        if (p.isError()) {
            return p;
        }
        // Non-numeric probabilities are skipped. A number outside 0 to 1 is #NUM!, and an error in
        // either list is returned as it stands.
        if (!p.isNumber()) {
            continue;
        }
        if (p.num() < 0 || p.num() > 1) {
            return fail(ErrorCode::Num);
        }
        total += p.num();
        if (x.isNumber() && x.num() >= lo && x.num() <= hi) {
            in += p.num();
        }
    }
    if (total == 0) {
        return fail(ErrorCode::Div0);
    }
    // The probabilities must add up to 1 within 1e-7; a total of 0 is #DIV/0!.
    if (std::fabs(total - 1) > 1e-7) {
        return fail(ErrorCode::Num);
    }
    return numberResult(in);
}

Value poissonDist(Evaluator& ev, Args a)
{
    double x = 0, mean = 0;
    bool cumulative = false;
    Value err;
    if (!argNumber(ev, a[0], x, err) || !argNumber(ev, a[1], mean, err) ||
        !argBool(a[2], cumulative, err)) {
        return err;
    }
    x = std::trunc(x);
    if (x < 0 || mean < 0) {
        return fail(ErrorCode::Num);
    }
    if (x > 1e7) {
        throw Unsupported{"a Poisson distribution too far out"};
    }
    // Each term is computed in logarithms so large means and counts do not overflow.
    auto pmf = [mean](double i) {
        return std::exp(i * std::log(mean) - mean - std::lgamma(i + 1));
    };
    // A mean of 0 is handled before log(0) is taken: every cumulative value is 1, and the point
    // value is 1 only at x = 0.
    if (mean == 0) {
        return Value::number(cumulative || x == 0 ? 1 : 0);
    }
    if (!cumulative) {
        return numberResult(pmf(x));
    }
    double s = 0;
    for (double i = 0; i <= x; ++i) {
        s += pmf(i);
    }
    return numberResult(std::min(s, 1.0));
}

Value weibullDist(Evaluator& ev, Args a)
{
    double x = 0, alpha = 0, beta = 0;
    bool cumulative = false;
    Value err;
    if (!argNumber(ev, a[0], x, err) || !argNumber(ev, a[1], alpha, err) ||
        !argNumber(ev, a[2], beta, err) || !argBool(a[3], cumulative, err)) {
        return err;
    }
    if (x < 0 || alpha <= 0 || beta <= 0) {
        return fail(ErrorCode::Num);
    }
    // t = (x / β)^α; the distribution is 1 - e^(-t), through expm1 for small t.
    const double t = std::pow(x / beta, alpha);
    if (cumulative) {
        return numberResult(-std::expm1(-t));
    }
    return numberResult(alpha / std::pow(beta, alpha) * std::pow(x, alpha - 1) * std::exp(-t));
}

Value lognormDist(Evaluator& ev, Args a)
{
    double x = 0, mean = 0, sd = 0;
    bool cumulative = true;
    Value err;
    // cumulative defaults to true, so the three-argument LOGNORMDIST is always cumulative.
    if (!argNumber(ev, a[0], x, err) || !argNumber(ev, a[1], mean, err) ||
        !argNumber(ev, a[2], sd, err) || !optBool(a, 3, true, cumulative, err)) {
        return err;
    }
    if (x <= 0 || sd <= 0) {
        return fail(ErrorCode::Num);
    }
    const double z = (std::log(x) - mean) / sd;
    // The standard normal at z = (ln x - mean) / sd. The density is divided by x × sd for the
    // change of variable.
    return numberResult(cumulative ? normalCdf(z) : normalPdf(z) / (x * sd));
}

Value lognormInv(Evaluator& ev, Args a)
{
    double p = 0, mean = 0, sd = 0;
    Value err;
    if (!argNumber(ev, a[0], p, err) || !argNumber(ev, a[1], mean, err) ||
        !argNumber(ev, a[2], sd, err)) {
        return err;
    }
    if (p <= 0 || p >= 1 || sd <= 0) {
        return fail(ErrorCode::Num);
    }
    // The inverse normal in the log scale, exponentiated back.
    return numberResult(std::exp(mean + sd * normalInverse(p)));
}

} // namespace

void addStatFunctions(std::vector<FunctionDef>& out)
{
    // Each entry holds a name, its function, and the least and most argument counts, plus a letter
    // string and sometimes kPrefixed. Old and new names share one function, as VAR and VAR.S share
    // varS, while their argument counts may differ: NORM.S.DIST takes 2 and NORMSDIST takes 1.
    const FunctionDef defs[] = {
        {"COUNT", count, 1, 255, "r"},
        {"COUNTA", counta, 1, 255, "r"},
        {"COUNTBLANK", countblank, 1, 1, "r"},
        {"AVERAGE", average, 1, 255, "r"},
        {"AVERAGEA", averagea, 1, 255, "r"},
        {"MAX", maxF, 1, 255, "r"},
        {"MIN", minF, 1, 255, "r"},
        {"MAXA", maxa, 1, 255, "r"},
        {"MINA", mina, 1, 255, "r"},
        {"MEDIAN", median, 1, 255, "r"},
        {"LARGE", large, 2, 2, "rv"},
        {"SMALL", small, 2, 2, "rv"},
        {"COUNTIF", countif, 2, 2, "rv"},
        {"SUMIF", sumif, 2, 3, "rvr"},
        {"AVERAGEIF", averageif, 2, 3, "rvr"},
        {"COUNTIFS", countifs, 2, 254, "|rv"},
        {"SUMIFS", sumifs, 3, 255, "r|rv"},
        {"AVERAGEIFS", averageifs, 3, 255, "r|rv"},
        {"MAXIFS", maxifs, 3, 255, "r|rv", kPrefixed},
        {"MINIFS", minifs, 3, 255, "r|rv", kPrefixed},
        {"VAR", varS, 1, 255, "r"},
        {"VAR.S", varS, 1, 255, "r", kPrefixed},
        {"VARA", varA, 1, 255, "r"},
        {"VARP", varP, 1, 255, "r"},
        {"VAR.P", varP, 1, 255, "r", kPrefixed},
        {"VARPA", varPA, 1, 255, "r"},
        {"STDEV", stdevS, 1, 255, "r"},
        {"STDEV.S", stdevS, 1, 255, "r", kPrefixed},
        {"STDEVA", stdevA, 1, 255, "r"},
        {"STDEVP", stdevP, 1, 255, "r"},
        {"STDEV.P", stdevP, 1, 255, "r", kPrefixed},
        {"STDEVPA", stdevPA, 1, 255, "r"},
        {"DEVSQ", devsq, 1, 255, "r"},
        {"AVEDEV", avedev, 1, 255, "r"},
        {"GEOMEAN", geomean, 1, 255, "r"},
        {"HARMEAN", harmean, 1, 255, "r"},
        {"SKEW", skew, 1, 255, "r"},
        {"SKEW.P", skewP, 1, 255, "r", kPrefixed},
        {"KURT", kurt, 1, 255, "r"},
        {"MODE", modeSngl, 1, 255, "r"},
        {"MODE.SNGL", modeSngl, 1, 255, "r", kPrefixed},
        {"MODE.MULT", modeMult, 1, 255, "r", kPrefixed},
        {"RANK", rankEq, 2, 3, "vrv"},
        {"RANK.EQ", rankEq, 2, 3, "vrv", kPrefixed},
        {"RANK.AVG", rankAvg, 2, 3, "vrv", kPrefixed},
        {"PERCENTILE", percentileInc, 2, 2, "rv"},
        {"PERCENTILE.INC", percentileInc, 2, 2, "rv", kPrefixed},
        {"PERCENTILE.EXC", percentileExc, 2, 2, "rv", kPrefixed},
        {"QUARTILE", quartileInc, 2, 2, "rv"},
        {"QUARTILE.INC", quartileInc, 2, 2, "rv", kPrefixed},
        {"QUARTILE.EXC", quartileExc, 2, 2, "rv", kPrefixed},
        {"TRIMMEAN", trimmean, 2, 2, "rv"},
        {"CORREL", correl, 2, 2, "r"},
        {"PEARSON", correl, 2, 2, "r"},
        {"RSQ", rsq, 2, 2, "r"},
        {"SLOPE", slope, 2, 2, "r"},
        {"INTERCEPT", intercept, 2, 2, "r"},
        {"STEYX", steyx, 2, 2, "r"},
        {"COVAR", covarP, 2, 2, "r"},
        {"COVARIANCE.P", covarP, 2, 2, "r", kPrefixed},
        {"COVARIANCE.S", covarS, 2, 2, "r", kPrefixed},
        {"FORECAST", forecast, 3, 3, "vr"},
        {"FORECAST.LINEAR", forecast, 3, 3, "vr", kPrefixed},
        {"NORM.DIST", normDist, 4, 4, "v", kPrefixed},
        {"NORMDIST", normDist, 4, 4, "v"},
        {"NORM.S.DIST", normSDist, 2, 2, "v", kPrefixed},
        {"NORMSDIST", normSDist, 1, 1, "v"},
        {"NORM.INV", normInv, 3, 3, "v", kPrefixed},
        {"NORMINV", normInv, 3, 3, "v"},
        {"NORM.S.INV", normSInv, 1, 1, "v", kPrefixed},
        {"NORMSINV", normSInv, 1, 1, "v"},
        {"STANDARDIZE", standardize, 3, 3, "v"},
        {"PHI", phi, 1, 1, "v", kPrefixed},
        {"GAUSS", gauss, 1, 1, "v", kPrefixed},
        {"FISHER", fisher, 1, 1, "v"},
        {"FISHERINV", fisherInv, 1, 1, "v"},
        {"EXPON.DIST", exponDist, 3, 3, "v", kPrefixed},
        {"EXPONDIST", exponDist, 3, 3, "v"},
        {"GAMMALN", gammaLn, 1, 1, "v"},
        {"GAMMALN.PRECISE", gammaLn, 1, 1, "v", kPrefixed},
        {"GAMMA", gammaF, 1, 1, "v", kPrefixed},
        {"CONFIDENCE", confidenceNorm, 3, 3, "v"},
        {"CONFIDENCE.NORM", confidenceNorm, 3, 3, "v", kPrefixed},
        {"FREQUENCY", frequency, 2, 2, "r"},
        {"PERCENTRANK", percentRankInc, 2, 3, "rv"},
        {"PERCENTRANK.INC", percentRankInc, 2, 3, "rv", kPrefixed},
        {"PERCENTRANK.EXC", percentRankExc, 2, 3, "rv", kPrefixed},
        {"BINOMDIST", binomDist, 4, 4, "v"},
        {"BINOM.DIST", binomDist, 4, 4, "v", kPrefixed},
        {"BINOM.INV", binomInv, 3, 3, "v", kPrefixed},
        {"CRITBINOM", binomInv, 3, 3, "v"},
        {"BINOM.DIST.RANGE", binomDistRange, 3, 4, "v", kPrefixed},
        {"NEGBINOM.DIST", withCumulative<negbinom, 3>, 4, 4, "v", kPrefixed},
        {"NEGBINOMDIST", pointOnly<negbinom>, 3, 3, "v"},
        {"HYPGEOM.DIST", withCumulative<hypgeom, 4>, 5, 5, "v", kPrefixed},
        {"HYPGEOMDIST", pointOnly<hypgeom>, 4, 4, "v"},
        {"PROB", prob, 3, 4, "rrv"},
        {"POISSON", poissonDist, 3, 3, "v"},
        {"POISSON.DIST", poissonDist, 3, 3, "v", kPrefixed},
        {"WEIBULL", weibullDist, 4, 4, "v"},
        {"WEIBULL.DIST", weibullDist, 4, 4, "v", kPrefixed},
        {"LOGNORMDIST", lognormDist, 3, 3, "v"},
        {"LOGNORM.DIST", lognormDist, 4, 4, "v", kPrefixed},
        {"LOGINV", lognormInv, 3, 3, "v"},
        {"LOGNORM.INV", lognormInv, 3, 3, "v", kPrefixed},
    };
    // Appended after whatever out already holds.
    out.insert(out.end(), std::begin(defs), std::end(defs));
}

} // namespace sheets::calc
