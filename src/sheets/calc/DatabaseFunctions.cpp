// The database functions (DSUM, DCOUNT, DGET, ...): a table whose first row names its
// columns, a field, and a criteria range whose first row names columns too. Each criteria row
// is a set of conditions that must all hold; a record counts when any row holds.
#include <cmath>
#include <memory>
#include <optional>

#include "sheets/calc/Criteria.h"
#include "sheets/calc/Support.h"

namespace sheets::calc {

namespace {

// The field's column in the table: a header's text (without regard to case) or a 1-based
// number; nullopt for none (#VALUE!).
std::optional<std::uint32_t> fieldColumn(Evaluator& ev, const Grid& table, const Value& field)
{
    if (field.isText()) {
        for (std::uint32_t c = 0; c < table.cols; ++c) {
            std::string name;
            ErrorCode e = ErrorCode::Value;
            if (toText(table.at(0, c), name, e) && textEqualNoCase(name, field.str())) {
                return c;
            }
        }
        return std::nullopt;
    }
    double n = 0;
    ErrorCode e = ErrorCode::Value;
    if (!ev.number(field, n, e)) {
        return std::nullopt;
    }
    n = std::trunc(n);
    if (n < 1 || n > table.cols) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(n) - 1;
}

// A criteria cell as a criterion: a plain text matches the texts that begin with it, as the
// database functions read their criteria; "=text" and operators as COUNTIF has them.
Criterion criterionOf(const Value& v)
{
    if (v.isText() && !v.str().empty()) {
        const char first = v.str()[0];
        if (first != '=' && first != '<' && first != '>') {
            return Criterion(Value::text(v.str() + "*"));
        }
    }
    return Criterion(v);
}

// The values of the field in the records that meet the criteria, or the error to return.
bool matchingValues(Evaluator& ev, Args a, bool fieldOptional, std::vector<Value>& out, Value& err)
{
    Grid table, crit;
    ErrorCode e = ErrorCode::Value;
    const Value& critArg = a[a.size() - 1];
    if (!a[0].isRef() || !critArg.isRef() || !ev.grid(a[0], table, e) ||
        !ev.grid(critArg, crit, e)) {
        err = fail(e);
        return false;
    }
    std::optional<std::uint32_t> column;
    const bool hasField = a.size() == 3 && !(fieldOptional && a[1].isEmpty());
    if (hasField) {
        column = fieldColumn(ev, table, ev.scalar(a[1]));
        if (!column) {
            err = fail(ErrorCode::Value);
            return false;
        }
    }
    if (crit.rows < 2 || table.rows < 2) { // a table of its header alone has no records
        err = fail(ErrorCode::Value);
        return false;
    }
    // Each criteria column's table column.
    std::vector<std::optional<std::uint32_t>> critColumn(crit.cols);
    for (std::uint32_t c = 0; c < crit.cols; ++c) {
        const Value& head = crit.at(0, c);
        if (head.isEmpty()) {
            continue;
        }
        critColumn[c] = fieldColumn(ev, table, head.isText() ? head : Value::text([&] {
                                        std::string s;
                                        ErrorCode ignored = ErrorCode::Value;
                                        toText(head, s, ignored);
                                        return s;
                                    }()));
    }
    std::vector<std::vector<std::pair<std::uint32_t, Criterion>>> rows;
    for (std::uint32_t r = 1; r < crit.rows; ++r) {
        std::vector<std::pair<std::uint32_t, Criterion>> conds;
        bool impossible = false;
        for (std::uint32_t c = 0; c < crit.cols; ++c) {
            const Value& cell = crit.at(r, c);
            if (cell.isEmpty()) {
                continue;
            }
            if (crit.at(0, c).isEmpty()) {
                throw Unsupported{"a database criterion computed by a formula"};
            }
            if (!critColumn[c]) {
                impossible = true; // a column the table does not have
                continue;
            }
            conds.emplace_back(*critColumn[c], criterionOf(cell));
        }
        if (!impossible) {
            rows.push_back(std::move(conds));
        }
    }
    for (std::uint32_t r = 1; r < table.rows; ++r) {
        bool any = false;
        for (const auto& conds : rows) {
            bool all = true;
            for (const auto& [col, criterion] : conds) {
                if (!criterion.matches(table.at(r, col))) {
                    all = false;
                    break;
                }
            }
            if (all) {
                any = true;
                break;
            }
        }
        if (any) {
            out.push_back(column ? table.at(r, *column) : Value::number(1));
        }
    }
    return true;
}

// The aggregate named `name` over the numbers among the values.
Value overNumbers(Evaluator& ev, const std::vector<Value>& values, const char* name)
{
    auto m = std::make_shared<Matrix>();
    for (const Value& v : values) {
        if (v.isNumber()) {
            m->cells.push_back(v);
        }
    }
    m->rows = static_cast<std::uint32_t>(m->cells.size());
    m->cols = m->rows == 0 ? 0 : 1;
    Value arg[] = {Value::array(m)};
    return findFunction(name)->body(ev, Args(arg));
}

template <int Kind> Value database(Evaluator& ev, Args a)
{
    static const char* const kNames[] = {"SUM",   "AVERAGE", "MAX", "MIN",  "PRODUCT",
                                         "STDEV", "STDEVP",  "VAR", "VARP", "COUNT"};
    std::vector<Value> values;
    Value err;
    if (!matchingValues(ev, a, Kind == 9, values, err)) {
        return err;
    }
    if (Kind == 0 || Kind == 4) {
        // an empty SUM or PRODUCT of no record is 0
        bool anyNumber = false;
        for (const Value& v : values) {
            anyNumber = anyNumber || v.isNumber();
        }
        if (!anyNumber) {
            return Value::number(0);
        }
    }
    return overNumbers(ev, values, kNames[Kind]);
}

Value dcounta(Evaluator& ev, Args a)
{
    std::vector<Value> values;
    Value err;
    if (!matchingValues(ev, a, true, values, err)) {
        return err;
    }
    double n = 0;
    for (const Value& v : values) {
        n += v.isEmpty() ? 0 : 1;
    }
    return Value::number(n);
}

Value dget(Evaluator& ev, Args a)
{
    std::vector<Value> values;
    Value err;
    if (!matchingValues(ev, a, false, values, err)) {
        return err;
    }
    if (values.empty()) {
        return fail(ErrorCode::Value);
    }
    if (values.size() > 1) {
        return fail(ErrorCode::Num);
    }
    return values[0].isEmpty() ? Value::number(0) : values[0];
}

} // namespace

void addDatabaseFunctions(std::vector<FunctionDef>& out)
{
    const FunctionDef defs[] = {
        {"DSUM", database<0>, 3, 3, "r"},     {"DAVERAGE", database<1>, 3, 3, "r"},
        {"DMAX", database<2>, 3, 3, "r"},     {"DMIN", database<3>, 3, 3, "r"},
        {"DPRODUCT", database<4>, 3, 3, "r"}, {"DSTDEV", database<5>, 3, 3, "r"},
        {"DSTDEVP", database<6>, 3, 3, "r"},  {"DVAR", database<7>, 3, 3, "r"},
        {"DVARP", database<8>, 3, 3, "r"},    {"DCOUNT", database<9>, 2, 3, "r"},
        {"DCOUNTA", dcounta, 2, 3, "r"},      {"DGET", dget, 3, 3, "r"},
    };
    out.insert(out.end(), std::begin(defs), std::end(defs));
}

} // namespace sheets::calc
