// Information functions: what kind of value an argument is.
#include "sheets/calc/Support.h"

namespace sheets::calc {

namespace {

Value first(Evaluator& ev, const Value& v)
{
    return v.isRef() || v.isArray() ? ev.scalar(v) : v;
}

Value isblank(Evaluator& ev, Args a)
{
    return Value::boolean(first(ev, a[0]).isEmpty());
}
Value isnumber(Evaluator& ev, Args a)
{
    return Value::boolean(first(ev, a[0]).isNumber());
}
Value istext(Evaluator& ev, Args a)
{
    return Value::boolean(first(ev, a[0]).isText());
}
Value isnontext(Evaluator& ev, Args a)
{
    return Value::boolean(!first(ev, a[0]).isText());
}
Value islogical(Evaluator& ev, Args a)
{
    return Value::boolean(first(ev, a[0]).isBoolean());
}
Value iserror(Evaluator& ev, Args a)
{
    return Value::boolean(first(ev, a[0]).isError());
}
Value iserr(Evaluator& ev, Args a)
{
    const Value v = first(ev, a[0]);
    return Value::boolean(v.isError() && v.err() != ErrorCode::NA);
}
Value isna(Evaluator& ev, Args a)
{
    const Value v = first(ev, a[0]);
    return Value::boolean(v.isError() && v.err() == ErrorCode::NA);
}
Value isref(Evaluator&, Args a)
{
    return Value::boolean(a[0].isRef());
}
Value evenOdd(Evaluator& ev, Args a, bool even)
{
    double x = 0;
    Value err;
    if (!argNumber(ev, first(ev, a[0]), x, err)) {
        return err;
    }
    const auto n = static_cast<long long>(std::floor(std::fabs(x)));
    return Value::boolean((n % 2 == 0) == even);
}
Value iseven(Evaluator& ev, Args a)
{
    return evenOdd(ev, a, true);
}
Value isodd(Evaluator& ev, Args a)
{
    return evenOdd(ev, a, false);
}
Value isformula(Evaluator& ev, Args a)
{
    if (!a[0].isRef()) {
        return fail(ErrorCode::Value);
    }
    const Area& r = a[0].areas()[0];
    const CellRec* rec = ev.model().sheets[r.sheet].find(r.r1, r.c1);
    return Value::boolean(rec != nullptr && rec->program != 0);
}

Value na(Evaluator&, Args)
{
    return fail(ErrorCode::NA);
}

Value n(Evaluator& ev, Args a)
{
    const Value v = first(ev, a[0]);
    if (v.isNumber() || v.isError()) {
        return v;
    }
    if (v.isBoolean()) {
        return Value::number(v.num());
    }
    return Value::number(0);
}

Value type(Evaluator&, Args a)
{
    const Value& v = a[0];
    if (v.isArray() || (v.isRef() && !(v.areas().size() == 1 && v.areas()[0].single()))) {
        return Value::number(64);
    }
    return Value::number(0); // replaced below for single values
}

Value typeOf(Evaluator& ev, Args a)
{
    const Value& raw = a[0];
    if (raw.isArray() || (raw.isRef() && !(raw.areas().size() == 1 && raw.areas()[0].single()))) {
        return Value::number(64);
    }
    const Value v = first(ev, raw);
    switch (v.type()) {
    case Type::Text:
        return Value::number(2);
    case Type::Boolean:
        return Value::number(4);
    case Type::Error:
        return Value::number(16);
    default:
        return Value::number(1);
    }
}

Value errorType(Evaluator& ev, Args a)
{
    const Value v = first(ev, a[0]);
    if (!v.isError()) {
        return fail(ErrorCode::NA);
    }
    static const int codes[] = {1, 2, 3, 4, 5, 6, 7, 9, 14};
    return Value::number(codes[static_cast<int>(v.err())]);
}

Value sheetF(Evaluator& ev, Args a)
{
    if (a.empty()) {
        return Value::number(ev.hostSheet() + 1.0);
    }
    if (a[0].isRef()) {
        return Value::number(a[0].areas()[0].sheet + 1.0);
    }
    if (a[0].isText()) {
        const std::int32_t i = ev.model().sheetIndex(a[0].str());
        return i < 0 ? fail(ErrorCode::NA) : Value::number(i + 1.0);
    }
    return fail(ErrorCode::Value);
}

Value sheetsF(Evaluator& ev, Args a)
{
    if (a.empty()) {
        return Value::number(static_cast<double>(ev.model().sheets.size()));
    }
    if (a[0].isRef()) {
        const Area& r = a[0].areas()[0];
        return Value::number(r.lastSheet - r.sheet + 1.0);
    }
    return fail(ErrorCode::Value);
}

} // namespace

void addInfoFunctions(std::vector<FunctionDef>& out)
{
    (void)type;
    const FunctionDef defs[] = {
        {"ISBLANK", isblank, 1, 1, "r"},
        {"ISNUMBER", isnumber, 1, 1, "r"},
        {"ISTEXT", istext, 1, 1, "r"},
        {"ISNONTEXT", isnontext, 1, 1, "r"},
        {"ISLOGICAL", islogical, 1, 1, "r"},
        {"ISERROR", iserror, 1, 1, "r"},
        {"ISERR", iserr, 1, 1, "r"},
        {"ISNA", isna, 1, 1, "r"},
        {"ISREF", isref, 1, 1, "r"},
        {"ISEVEN", iseven, 1, 1, "r"},
        {"ISODD", isodd, 1, 1, "r"},
        {"ISFORMULA", isformula, 1, 1, "r", kPrefixed},
        {"NA", na, 0, 0, "v"},
        {"N", n, 1, 1, "r"},
        {"TYPE", typeOf, 1, 1, "r"},
        {"ERROR.TYPE", errorType, 1, 1, "r"},
        {"SHEET", sheetF, 0, 1, "r", kPrefixed},
        {"SHEETS", sheetsF, 0, 1, "r", kPrefixed},
    };
    out.insert(out.end(), std::begin(defs), std::end(defs));
}

} // namespace sheets::calc
