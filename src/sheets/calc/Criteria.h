#pragma once

#include <string>

#include "sheets/calc/Value.h"

// A criterion of COUNTIF, SUMIF and their kin: "5", ">=10", "<>apple", "a*", "", "<>", or a
// plain value; matched against one cell's value the way those functions match.
namespace sheets::calc {

class Criterion {
public:
    explicit Criterion(const Value& criterion);
    bool matches(const Value& v) const;
    // Whether an empty cell can match: only then must empty cells be visited.
    bool matchesEmpty() const { return matches(Value()); }
    // An exact match of one number, text or Boolean (no operator but "=", no wildcard): the
    // key such a value has in an index of a range; empty when the criterion is not one.
    const std::string& exactKey() const { return exactKey_; }
    static std::string keyOf(const Value& v);
    // A comparison of numbers ("<5", ">=10"): matches numbers only, so an ascending list of
    // a range's numbers answers it. lo/hi bound the span, each inclusive or not.
    bool numberBounds(double& lo, bool& loInclusive, double& hi, bool& hiInclusive) const;

private:
    enum class Op { Eq, Ne, Lt, Le, Gt, Ge };
    enum class Kind { Number, Text, Boolean, Error, Blank };
    Op op_ = Op::Eq;
    Kind kind_ = Kind::Blank;
    double number_ = 0;
    std::string text_;
    bool wildcard_ = false;
    std::string exactKey_;
};

} // namespace sheets::calc
