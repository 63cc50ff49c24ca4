#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "sheets/calc/Value.h"

// The first position of each value in one column or row of a sheet, built once per range and
// kept for the rest of the calculation: an exact VLOOKUP or MATCH from every row of a long
// table then costs a hash look-up instead of a scan.
namespace sheets::calc {

class Evaluator;

class LookupIndex {
public:
    // The cells of `line` (one column or one row) must be calculated.
    LookupIndex(Evaluator& ev, const Area& line);
    // 0-based position of the first cell equal to v (texts without regard to case), or -1.
    std::int64_t find(const Value& v) const;
    std::uint64_t bytes() const { return first_.size() * 64; }

private:
    std::unordered_map<std::string, std::uint32_t> first_;
};

} // namespace sheets::calc
