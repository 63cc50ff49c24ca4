// The dynamic-array functions, whose results spill over the cells below and to the right.
#include <algorithm>
#include <cmath>

#include "sheets/calc/Support.h"

namespace sheets::calc {

namespace {

Value sequence(Evaluator& ev, Args a)
{
    double rows = 1, cols = 1, start = 1, step = 1;
    Value err;
    if (!argNumber(ev, a[0], rows, err) || !optNumber(ev, a, 1, 1, cols, err) ||
        !optNumber(ev, a, 2, 1, start, err) || !optNumber(ev, a, 3, 1, step, err)) {
        return err;
    }
    rows = std::trunc(rows);
    cols = std::trunc(cols);
    if (rows < 1 || cols < 1) {
        return fail(ErrorCode::Calc);
    }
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

} // namespace

void addArrayFunctions(std::vector<FunctionDef>& out)
{
    const FunctionDef defs[] = {
        {"SEQUENCE", sequence, 1, 4, "v", kPrefixed},
    };
    out.insert(out.end(), std::begin(defs), std::end(defs));
}

} // namespace sheets::calc
