#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "sheets/calc/Coerce.h"
#include "sheets/calc/Evaluator.h"
#include "sheets/calc/Functions.h"

// Small helpers the function categories share: reading arguments as numbers, texts and truth
// values with the application's coercions, and gathering the numbers of ranges for the
// aggregates.
namespace sheets::calc {

// The most cells an array a function builds may hold (as many as the evaluator's own arrays),
// so a workbook's numbers cannot make a function allocate without bound.
constexpr std::uint64_t kMaxFunctionArray = kMaxArrayCells;

inline Value fail(ErrorCode e)
{
    return Value::error(e);
}

// The argument as a number; on failure `err` holds the error to return.
inline bool argNumber(Evaluator& ev, const Value& v, double& out, Value& err)
{
    ErrorCode e = ErrorCode::Value;
    if (!ev.number(v, out, e)) {
        err = Value::error(e);
        return false;
    }
    return true;
}
inline bool argText(const Value& v, std::string& out, Value& err)
{
    ErrorCode e = ErrorCode::Value;
    if (!toText(v, out, e)) {
        err = Value::error(e);
        return false;
    }
    return true;
}
inline bool argBool(const Value& v, bool& out, Value& err)
{
    ErrorCode e = ErrorCode::Value;
    if (!toBool(v, out, e)) {
        err = Value::error(e);
        return false;
    }
    return true;
}
// An optional argument: absent or left out gives the default.
inline bool optNumber(Evaluator& ev, Args a, std::size_t i, double def, double& out, Value& err)
{
    if (i >= a.size() || a[i].isEmpty()) {
        out = def;
        return true;
    }
    return argNumber(ev, a[i], out, err);
}
inline bool optBool(Args a, std::size_t i, bool def, bool& out, Value& err)
{
    if (i >= a.size() || a[i].isEmpty()) {
        out = def;
        return true;
    }
    return argBool(a[i], out, err);
}

// How an aggregate treats what it meets.
enum class Gather {
    Numbers, // SUM, AVERAGE, MAX: numbers in ranges; given directly, texts and Booleans count
    All,     // AVERAGEA, MAXA: texts in ranges as 0, Booleans as 0 or 1
};

// The numbers of every argument; false with `err` at the first error met.
bool gatherNumbers(Evaluator& ev, Args args, Gather how, std::vector<double>& out, Value& err);

double meanOf(const std::vector<double>& xs);
// The sum of squared deviations from the mean, in two passes for accuracy.
double squaredDeviations(const std::vector<double>& xs);

// Round half away from zero at `digits` decimals (negative: tens, hundreds...), on the value's
// 15-digit decimal form as the application rounds. mode 0 nearest, 1 away from zero, -1 toward.
double roundDecimal(double x, int digits, int mode = 0);

// A wildcard pattern as the criteria and lookup functions read it: "*" any run, "?" one
// character, "~" makes the next one literal; without regard to case.
bool wildcardMatch(std::string_view pattern, std::string_view text);
bool hasWildcards(std::string_view pattern);

} // namespace sheets::calc
