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
    if (!gatherNumbers(ev, a.subspan(0, 1), Gather::Numbers, xs, err)) {
        return err;
    }
    double k = 0;
    if (!argNumber(ev, a[1], k, err)) {
        return err;
    }
    k = std::ceil(k);
    if (xs.empty() || k < 1 || k > static_cast<double>(xs.size())) {
        return fail(ErrorCode::Num);
    }
    std::sort(xs.begin(), xs.end());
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
struct Range {
    Grid grid;
};

bool readRange(Evaluator& ev, const Value& v, Grid& g, Value& err)
{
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
    if (v.isRef()) {
        const Area& a = v.areas()[0];
        return ev.cell(a.sheet, a.r1 + r, a.c1 + c);
    }
    return r < g.rows && c < g.cols ? g.at(r, c) : Value();
}

// Criteria functions: pairs of (range, criterion), and optionally the range whose cells are
// summed, averaged or compared. kind: 0 count, 1 sum, 2 average, 3 max, 4 min.
// One exact criterion over a range of a sheet, with a target range of the same size: answered
// from the pair's CriteriaIndex. nullopt when the call is not of that kind.
std::optional<Value> indexed(Evaluator& ev, const Value* target,
                             std::vector<std::pair<Value, Value>>& pairs, int kind)
{
    if (pairs.size() != 1 || kind > 2 || !pairs[0].first.isRef() ||
        pairs[0].first.areas().size() != 1) {
        return std::nullopt;
    }
    Value c = pairs[0].second;
    if (c.isRef() || c.isArray()) {
        c = ev.scalar(c);
    }
    const Criterion criterion(c);
    if (criterion.exactKey().empty()) {
        return std::nullopt;
    }
    const Area& area = pairs[0].first.areas()[0];
    Area sum = area;
    if (target != nullptr) {
        if (!target->isRef() || target->areas().size() != 1) {
            return std::nullopt;
        }
        const Area& t = target->areas()[0];
        sum.sheet = sum.lastSheet = t.sheet;
        sum.r1 = t.r1;
        sum.c1 = t.c1;
        sum.r2 = t.r1 + (area.r2 - area.r1);
        sum.c2 = t.c1 + (area.c2 - area.c1);
        if (sum.r2 > 1048575 || sum.c2 > 16383 || t.sheet != t.lastSheet) {
            return std::nullopt;
        }
    }
    if (area.sheet != area.lastSheet) {
        return std::nullopt;
    }
    ev.ready({area, sum});
    const std::string key = std::to_string(area.sheet) + ":" + std::to_string(area.r1) + ":" +
                            std::to_string(area.c1) + ":" + std::to_string(area.r2) + ":" +
                            std::to_string(area.c2) + "|" + std::to_string(sum.sheet) + ":" +
                            std::to_string(sum.r1) + ":" + std::to_string(sum.c1);
    auto& cache = ev.model().criteria;
    auto it = cache.find(key);
    if (it == cache.end()) {
        it = cache.emplace(key, std::make_shared<CriteriaIndex>(ev, area, sum)).first;
    }
    const CriteriaIndex::Totals* t = it->second->find(criterion.exactKey());
    if (kind == 0) {
        return Value::number(t != nullptr ? t->count : 0);
    }
    if (t != nullptr && t->error) {
        return Value::error(t->firstError);
    }
    if (kind == 1) {
        return numberResult(t != nullptr ? t->sum : 0);
    }
    if (t == nullptr || t->numbers == 0) {
        return fail(ErrorCode::Div0);
    }
    return numberResult(t->sum / t->numbers);
}

Value criteria(Evaluator& ev, const Value* target, std::vector<std::pair<Value, Value>>& pairs,
               int kind)
{
    if (auto v = indexed(ev, target, pairs, kind)) {
        return *v;
    }
    std::vector<Grid> grids(pairs.size());
    std::vector<Criterion> crits;
    Value err;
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
    const std::uint32_t cols = grids[0].cols;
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
    const Value target = a.size() > 2 && !a[2].isEmpty() ? a[2] : a[0];
    return criteria(ev, &target, pairs, 1);
}

Value averageif(Evaluator& ev, Args a)
{
    std::vector<std::pair<Value, Value>> pairs{{a[0], a[1]}};
    const Value target = a.size() > 2 && !a[2].isEmpty() ? a[2] : a[0];
    return criteria(ev, &target, pairs, 2);
}

Value countifs(Evaluator& ev, Args a)
{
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

} // namespace

void addStatFunctions(std::vector<FunctionDef>& out)
{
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
    };
    out.insert(out.end(), std::begin(defs), std::end(defs));
}

} // namespace sheets::calc
