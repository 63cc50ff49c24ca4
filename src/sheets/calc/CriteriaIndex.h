#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "sheets/calc/Value.h"

// The sums and counts of a range grouped by the value of a criteria range beside it, built
// once per pair of ranges: SUMIF(A:A, A2, B:B) down a column of a hundred thousand rows then
// costs a hash look-up per row instead of a pass over the whole column.
namespace sheets::calc {

class Evaluator;

class CriteriaIndex {
public:
    struct Totals {
        double sum = 0;
        double count = 0; // cells matched (COUNTIF), or numbers summed (AVERAGEIF)
        double numbers = 0;
        bool error = false; // a summed cell holds an error
        ErrorCode firstError = ErrorCode::Value;
    };
    // criteria and target: single areas of the same size on sheets whose cells are calculated;
    // target may equal criteria.
    CriteriaIndex(Evaluator& ev, const Area& criteria, const Area& target);
    // The totals of the cells whose criteria cell matches an exact criterion with this key
    // (Criterion::exactKey()).
    const Totals* find(const std::string& key) const;
    std::uint64_t bytes() const { return groups_.size() * 128; }

private:
    std::unordered_map<std::string, Totals> groups_;
};

} // namespace sheets::calc
