// Information functions: what kind of value an argument is.
#include <string>

#include "sheets/calc/Support.h"

namespace sheets::calc {

namespace {

Value first(Evaluator& ev, const Value& v)
{
    // Bodies registered with 'r' get the reference itself, so a range or array is reduced to a
    // single value here first.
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
    // An empty cell counts as not text.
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
    // Every error except #N/A.
    return Value::boolean(v.isError() && v.err() != ErrorCode::NA);
}
Value isna(Evaluator& ev, Args a)
{
    const Value v = first(ev, a[0]);
    return Value::boolean(v.isError() && v.err() == ErrorCode::NA);
}
Value isref(Evaluator&, Args a)
{
    // Looks at the raw argument, before any reduction.
    return Value::boolean(a[0].isRef());
}
Value evenOdd(Evaluator& ev, Args a, bool even)
{
    double x = 0;
    Value err;
    if (!argNumber(ev, first(ev, a[0]), x, err)) {
        return err;
    }
    // The parity of the integer part of the magnitude: -3.7 counts as 3, which is odd.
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
    // Only the top-left cell of the first area is checked. A cell with no record, or with program
    // 0, is not a formula.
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
    // Numbers and errors pass through, Booleans become 1 or 0, and text or empty gives 0.
    if (v.isNumber() || v.isError()) {
        return v;
    }
    if (v.isBoolean()) {
        return Value::number(v.num());
    }
    return Value::number(0);
}

Value typeOf(Evaluator& ev, Args a)
{
    const Value& raw = a[0];
    // An array, or a reference that is not exactly one single cell, is 64 before any value is
    // read.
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
    // Indexed by the error code's enumerator value, so the entries must follow ErrorCode's order.
    return Value::number(codes[static_cast<int>(v.err())]);
}

Value sheetF(Evaluator& ev, Args a)
{
    if (a.empty()) {
        // Sheet numbers are one-based, and with no argument the host sheet is used.
        return Value::number(ev.hostSheet() + 1.0);
    }
    if (a[0].isRef()) {
        return Value::number(a[0].areas()[0].sheet + 1.0);
    }
    if (a[0].isText()) {
        const std::int32_t i = ev.model().sheetIndex(a[0].str());
        return i < 0 ? fail(ErrorCode::NA) : Value::number(i + 1.0);
    }
    if (a[0].isError()) {
        return a[0];
    }
    // A number or a Boolean names no sheet.
    return fail(a[0].isNumber() || a[0].isBoolean() ? ErrorCode::NA : ErrorCode::Value);
}

Value sheetsF(Evaluator& ev, Args a)
{
    if (a.empty()) {
        return Value::number(static_cast<double>(ev.model().sheets.size()));
    }
    if (a[0].isRef()) {
        const Area& r = a[0].areas()[0];
        // A reference across several sheets counts them inclusively, from sheet to lastSheet.
        return Value::number(r.lastSheet - r.sheet + 1.0);
    }
    return fail(ErrorCode::Value);
}

// CELL for what the engine knows of a cell: its address, row, column, contents and type.
// What needs the file's name, the cell's format or width, or the last cell edited (no
// reference given) is left to the stored value.
Value cellF(Evaluator& ev, Args a)
{
    const Value kind = ev.scalar(a[0]);
    if (!kind.isText()) {
        return fail(ErrorCode::Value);
    }
    // Upper-cased, so the info type is matched without regard to case.
    const std::string what = upperText(kind.str());
    static const char* const kKnown[] = {"ADDRESS",  "COL",    "COLOR",       "CONTENTS",
                                         "FILENAME", "FORMAT", "PARENTHESES", "PREFIX",
                                         "PROTECT",  "ROW",    "TYPE",        "WIDTH"};
    bool known = false;
    for (const char* k : kKnown) {
        known = known || what == k;
    }
    // Names outside the list are #VALUE!, while known ones the engine cannot answer throw
    // Unsupported further on.
    if (!known) {
        return fail(ErrorCode::Value);
    }
    if (a.size() < 2 || a[1].isEmpty()) {
        throw Unsupported{"CELL of the last cell changed"};
    }
    if (a[1].isError()) {
        return a[1];
    }
    if (!a[1].isRef()) {
        return fail(ErrorCode::Value);
    }
    const Area& area = a[1].areas()[0];
    if (what == "ROW") {
        return Value::number(area.r1 + 1.0);
    }
    if (what == "COL") {
        return Value::number(area.c1 + 1.0);
    }
    if (what == "ADDRESS") {
        if (area.sheet != ev.hostSheet()) {
            throw Unsupported{"CELL(\"address\") of another sheet names the file"};
        }
        std::string col;
        // The one-based column number is written in letters. For example, c1 = 27 gives c = 28,
        // which yields 'B' and then c = 1, which yields 'A', so the result is "AB".
        for (std::uint32_t c = area.c1 + 1; c > 0; c = (c - 1) / 26) {
            col.insert(col.begin(), static_cast<char>('A' + (c - 1) % 26));
        }
        return Value::text("$" + col + "$" + std::to_string(area.r1 + 1));
    }
    // Reads the top-left cell of the first area.
    const Value v = ev.cell(area.sheet, area.r1, area.c1);
    if (what == "CONTENTS") {
        return v.isEmpty() ? Value::number(0) : v;
    }
    if (what == "TYPE") {
        // "b" for blank, "l" for text, and "v" for any other value.
        return Value::text(v.isEmpty() ? "b" : v.isText() ? "l" : "v");
    }
    throw Unsupported{"CELL(\"" + kind.str() + "\") needs what the engine does not hold"};
}

// INFO's one answer that comes from the workbook itself; the others describe the machine and
// the application that last calculated it.
Value infoF(Evaluator& ev, Args a)
{
    std::string what;
    Value err;
    if (!argText(a[0], what, err)) {
        return err;
    }
    what = upperText(what);
    if (what == "NUMFILE") {
        // The count of sheets in the model.
        return Value::number(static_cast<double>(ev.model().sheets.size()));
    }
    if (what == "DIRECTORY" || what == "ORIGIN" || what == "OSVERSION" || what == "RECALC" ||
        what == "RELEASE" || what == "SYSTEM" || what == "MEMAVAIL" || what == "MEMUSED" ||
        what == "TOTMEM") {
        throw Unsupported{"INFO(\"" + what + "\") describes the machine that calculated"};
    }
    return fail(ErrorCode::Value);
}

} // namespace

void addInfoFunctions(std::vector<FunctionDef>& out)
{
    // Every entry but NA and INFO takes 'r', so the body sees references unresolved and chooses
    // how to read them. CELL and INFO are volatile.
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
        {"CELL", cellF, 1, 2, "vr", kVolatile},
        {"INFO", infoF, 1, 1, "v", kVolatile},
    };
    out.insert(out.end(), std::begin(defs), std::end(defs));
}

} // namespace sheets::calc
