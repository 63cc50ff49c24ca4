#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sheets/calc/Value.h"

// Where each value sits in one criteria range, built once per range: the cells equal to a key,
// and the numbers in ascending order. COUNTIFS and SUMIFS with several criteria, and criteria
// that compare (">=" & a date), then visit only the cells their most selective criterion
// admits instead of the whole range on every call.
namespace sheets::calc {

class Criterion;
class Evaluator;

class CriteriaPostings {
public:
    // The cells of `area` (one sheet) must be calculated. Positions count row by row from the
    // area's top-left cell: (row - r1) * width + (col - c1).
    CriteriaPostings(Evaluator& ev, const Area& area);

    // The positions a criterion can match, ascending; false when the criterion is not one this
    // index answers (wildcards, "<>", blanks, errors), and the caller must look at every cell.
    // Every position it matches is among them, not every one of them matches.
    bool candidates(const Criterion& criterion, std::vector<std::uint32_t>& out) const;
    // How many positions candidates() would give, without making them; -1 when it would fail.
    std::int64_t count(const Criterion& criterion) const;

    std::uint64_t bytes() const { return bytes_; }

private:
    std::pair<std::size_t, std::size_t> numberSpan(const Criterion& criterion) const;

    std::unordered_map<std::string, std::vector<std::uint32_t>> exact_;
    std::vector<std::pair<double, std::uint32_t>> numbers_; // ascending by value
    std::uint64_t bytes_ = 0;
};

} // namespace sheets::calc
