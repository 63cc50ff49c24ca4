/*
 * Indexes one area's non-empty cells by position for the criteria functions: exact_ maps each
 * value key to the ascending positions that hold it, and numbers_ holds the number cells sorted by
 * value with their positions. count and candidates answer an exact criterion from exact_ and a
 * one-sided number comparison by binary search of numbers_. For any other criterion they return -1
 * or false, and the caller must test the cells with Criterion::matches.
 */
#include "sheets/calc/CriteriaPostings.h"

#include <algorithm>
#include <cmath>

#include "sheets/calc/Coerce.h"
#include "sheets/calc/Criteria.h"
#include "sheets/calc/Evaluator.h"

namespace sheets::calc {

CriteriaPostings::CriteriaPostings(Evaluator& ev, const Area& area)
{
    const std::uint64_t width = area.cols();
    SheetStore& store = ev.model().sheets[area.sheet];
    store.forEach(area.r1, area.c1, area.r2, area.c2, [&](std::uint32_t row, const CellRec& rec) {
        if (rec.type == CellType::Empty) {
            return;
        }
        // Row-major position within the area: with width 3, the cell one column right of c1 and
        // two rows down is 2 × 3 + 1 = 7.
        const auto pos = static_cast<std::uint32_t>((row - area.r1) * width + (rec.col - area.c1));
        const Value v = ev.cell(area.sheet, row, rec.col);
        exact_[Criterion::keyOf(v)].push_back(pos);
        // A number criterion also matches texts that read as that number.
        if (v.isText()) {
            if (const auto n = textToNumber(v.str())) {
                exact_[Criterion::keyOf(Value::number(*n))].push_back(pos);
            }
        }
        if (v.isNumber()) {
            numbers_.emplace_back(v.num(), pos);
        }
    });
    // The cells come row by row, but a calculation's own cells (spills) come after the others.
    for (auto& [key, list] : exact_) {
        if (!std::is_sorted(list.begin(), list.end())) {
            std::sort(list.begin(), list.end());
        }
        // Keeps a rough estimate of the memory the postings hold.
        bytes_ += key.size() + 64 + list.capacity() * sizeof(std::uint32_t);
    }
    // Sorting the pairs orders them by value and breaks ties by position, which the binary
    // searches in numberSpan rely on.
    std::sort(numbers_.begin(), numbers_.end());
    bytes_ += numbers_.capacity() * sizeof(numbers_[0]);
}

std::pair<std::size_t, std::size_t> CriteriaPostings::numberSpan(const Criterion& criterion) const
{
    double lo = 0, hi = 0;
    bool loIn = true, hiIn = true;
    criterion.numberBounds(lo, loIn, hi, hiIn);
    // An inclusive lower bound starts at the first value ≥ lo and an exclusive one at the first >
    // lo; the end works the other way round, so "<5" ends at the first value ≥ 5.
    const auto first = loIn ? std::lower_bound(numbers_.begin(), numbers_.end(), lo,
                                               [](const auto& e, double x) { return e.first < x; })
                            : std::upper_bound(numbers_.begin(), numbers_.end(), lo,
                                               [](double x, const auto& e) { return x < e.first; });
    const auto last = hiIn ? std::upper_bound(numbers_.begin(), numbers_.end(), hi,
                                              [](double x, const auto& e) { return x < e.first; })
                           : std::lower_bound(numbers_.begin(), numbers_.end(), hi,
                                              [](const auto& e, double x) { return e.first < x; });
    const auto a = static_cast<std::size_t>(first - numbers_.begin());
    const auto b = static_cast<std::size_t>(last - numbers_.begin());
    // The clamp keeps b − a in the callers from wrapping below zero.
    return {a, std::max(a, b)};
}

std::int64_t CriteriaPostings::count(const Criterion& criterion) const
{
    if (!criterion.exactKey().empty()) {
        const auto it = exact_.find(criterion.exactKey());
        return it == exact_.end() ? 0 : static_cast<std::int64_t>(it->second.size());
    }
    double lo = 0, hi = 0;
    bool loIn = true, hiIn = true;
    if (!criterion.numberBounds(lo, loIn, hi, hiIn)) {
        // With neither an exact key nor a number span, -1 tells the caller the count can't come
        // from this index.
        return -1;
    }
    const auto [a, b] = numberSpan(criterion);
    return static_cast<std::int64_t>(b - a);
}

bool CriteriaPostings::candidates(const Criterion& criterion, std::vector<std::uint32_t>& out) const
{
    out.clear();
    if (!criterion.exactKey().empty()) {
        const auto it = exact_.find(criterion.exactKey());
        if (it != exact_.end()) {
            out = it->second;
        }
        return true;
    }
    double lo = 0, hi = 0;
    bool loIn = true, hiIn = true;
    if (!criterion.numberBounds(lo, loIn, hi, hiIn)) {
        return false;
    }
    const auto [a, b] = numberSpan(criterion);
    out.reserve(b - a);
    for (std::size_t i = a; i < b; ++i) {
        out.push_back(numbers_[i].second);
    }
    // numberSpan yields positions in value order; sorting puts them back in row-major order, like
    // the exact lists.
    std::sort(out.begin(), out.end());
    return true;
}

} // namespace sheets::calc
