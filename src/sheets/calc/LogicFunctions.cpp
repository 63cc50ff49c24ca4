// Logical functions. IF, IFS, IFERROR, IFNA, SWITCH and CHOOSE read only the arguments their
// choice needs, as the application does: the branch not taken may hold an error or a circular
// reference without harm.
#include "sheets/calc/Support.h"

namespace sheets::calc {

namespace {

// The condition's truth, or the error it gives.
bool condition(Evaluator& ev, const Value& raw, bool& out, Value& err)
{
    // A reference is first read down to one value, so a cell holding the text TRUE counts the same
    // as the text TRUE given directly.
    const Value v = raw.isRef() ? ev.scalar(raw) : raw;
    // Text counts only by its uppercase spelling: "true", "True" and "TRUE" all give true. Any
    // other text, a number spelled as text such as "1" included, is #VALUE! here and never reaches
    // argBool.
    if (v.isText()) {
        const std::string up = upperText(v.str());
        if (up == "TRUE" || up == "FALSE") {
            out = up == "TRUE";
            return true;
        }
        err = fail(ErrorCode::Value);
        return false;
    }
    // Numbers, Booleans, empties and errors go to argBool, which fills either out or err; the
    // returned flag tells the caller which of the two it filled.
    return argBool(v, out, err);
}

// Gives the i-th cell of a broadcast result, with cells counted row by row across shape's columns.
// A non-array value is the same at every position. A single-row or single-column array repeats
// along its short side. A position past a smaller array gives #N/A.
Value element(const Value& v, std::size_t i, const Matrix& shape)
{
    if (!v.isArray()) {
        return v;
    }
    const Matrix& m = v.matrix();
    const std::uint32_t r = static_cast<std::uint32_t>(i / shape.cols),
                        c = static_cast<std::uint32_t>(i % shape.cols);
    // Example: shape 3x2 and i = 5 give r = 2, c = 1. A 3x1 array then reads (2, 0), while a 2x2
    // array gives #N/A.
    const std::uint32_t rr = m.rows == 1 ? 0 : r, cc = m.cols == 1 ? 0 : c;
    return rr < m.rows && cc < m.cols ? m.at(rr, cc) : Value::error(ErrorCode::NA);
}

// The matrix arrays combined element by element make: as many rows and columns as the
// largest of them (a single row or column stretches; elsewhere a smaller one gives #N/A).
std::shared_ptr<Matrix> broadcast(std::initializer_list<const Value*> values)
{
    // Starting from 1x1 means that scalars alone make one cell, and an array can only enlarge the
    // shape.
    std::uint32_t rows = 1, cols = 1;
    for (const Value* v : values) {
        if (v->isArray()) {
            rows = std::max(rows, v->matrix().rows);
            cols = std::max(cols, v->matrix().cols);
        }
    }
    // The product is taken in 64 bits so that two large 32-bit sizes cannot wrap around before the
    // check. A nullptr result makes callers throw Unsupported.
    if (std::uint64_t{rows} * cols > kMaxFunctionArray) {
        return nullptr;
    }
    return std::make_shared<Matrix>(rows, cols);
}

// The array path is taken when the condition is an array constant or, in array evaluation, a
// reference to anything other than one single cell. Otherwise only the branch the condition picks
// is ever evaluated.
Value ifF(Evaluator& ev, Args)
{
    Value c = ev.argument(0);
    const bool wantArray = c.isArray() || (c.isRef() && ev.arrayMode() &&
                                           !(c.areas().size() == 1 && c.areas()[0].single()));
    if (wantArray) {
        // Both branches are evaluated here, because each cell may pick either one. A missing third
        // argument acts as FALSE.
        Value t = ev.argument(1);
        Value f = ev.argCount() > 2 ? ev.argument(2) : Value::boolean(false);
        if (t.isRef()) {
            t = ev.toArray(t);
        }
        if (f.isRef()) {
            f = ev.toArray(f);
        }
        const Value cond = c.isRef() ? ev.toArray(c) : c;
        // A condition that did not become an array, such as an error from toArray, is returned as
        // it is.
        if (!cond.isArray()) {
            return cond;
        }
        auto m = broadcast({&cond, &t, &f});
        if (m == nullptr) {
            throw Unsupported{"an array is too large"};
        }
        for (std::size_t i = 0; i < m->cells.size(); ++i) {
            bool b = false;
            Value err;
            // A condition error goes into its own cell only, so one bad cell does not spoil the
            // rest of the result.
            if (!condition(ev, element(cond, i, *m), b, err)) {
                m->cells[i] = err;
                continue;
            }
            Value out = element(b ? t : f, i, *m);
            // An empty chosen element becomes 0, as an empty direct argument does in the
            // single-value path below.
            m->cells[i] = out.isEmpty() && ev.argCount() > 1 ? Value::number(0) : out;
        }
        return Value::array(std::move(m));
    }
    bool b = false;
    Value err;
    if (!condition(ev, c, b, err)) {
        return err;
    }
    if (b) {
        Value v = ev.argument(1);
        // An empty argument written directly, as in IF(A1,), gives 0. A reference, even to an
        // empty cell, is returned as the reference itself.
        return v.isEmpty() && !v.isRef() ? Value::number(0) : v;
    }
    // With no third argument, a false condition gives FALSE, so IF(FALSE, 1) is FALSE.
    if (ev.argCount() < 3) {
        return Value::boolean(false);
    }
    Value v = ev.argument(2);
    return v.isEmpty() && !v.isRef() ? Value::number(0) : v;
}

// Arguments come as condition/value pairs, and an odd count is #N/A before any condition is read.
// Conditions are evaluated left to right and stop at the first true one, so later conditions and
// all other values are never evaluated. The first condition that fails returns its error, even
// when a later condition would be true.
Value ifs(Evaluator& ev, Args)
{
    if (ev.argCount() % 2 != 0) {
        return fail(ErrorCode::NA);
    }
    for (std::uint32_t i = 0; i + 1 < ev.argCount(); i += 2) {
        bool b = false;
        Value err;
        if (!condition(ev, ev.argument(i), b, err)) {
            return err;
        }
        if (b) {
            return ev.argument(i + 1);
        }
    }
    return fail(ErrorCode::NA);
}

// Reads the first argument as an array in array mode, and otherwise as one value. A non-error
// reference comes back as the reference itself.
Value ifError(Evaluator& ev, Args)
{
    Value v = ev.argument(0);
    const Value s = v.isRef() ? (ev.arrayMode() ? ev.toArray(v) : ev.scalar(v)) : v;
    // In the array path the alternative is evaluated once, even if no element turns out to be an
    // error. Each error element is replaced by the alternative's element at the same position, and
    // empty results become 0.
    if (s.isArray()) {
        Value alt = ev.argument(1);
        if (alt.isRef()) {
            alt = ev.arrayMode() ? ev.toArray(alt) : ev.scalar(alt);
        }
        auto m = broadcast({&s, &alt});
        if (m == nullptr) {
            throw Unsupported{"an array is too large"};
        }
        for (std::size_t i = 0; i < m->cells.size(); ++i) {
            const Value e = element(s, i, *m);
            m->cells[i] = e.isError() ? element(alt, i, *m) : e;
            if (m->cells[i].isEmpty()) {
                m->cells[i] = Value::number(0);
            }
        }
        return Value::array(std::move(m));
    }
    // In the single-value path the alternative is evaluated only when the value is an error.
    if (s.isError()) {
        Value alt = ev.argument(1);
        return alt.isEmpty() && !alt.isRef() ? Value::number(0) : alt;
    }
    return v.isEmpty() ? Value::number(0) : v;
}

// Only #N/A calls for the alternative. Any other error, and any ordinary value, passes through as
// the original argument, so a reference stays a reference. The first argument is always read down
// to one value, so there is no array path.
Value ifNa(Evaluator& ev, Args)
{
    Value v = ev.argument(0);
    const Value s = v.isRef() ? ev.scalar(v) : v;
    if (s.isError() && s.err() == ErrorCode::NA) {
        Value alt = ev.argument(1);
        return alt.isEmpty() && !alt.isRef() ? Value::number(0) : alt;
    }
    return v;
}

Value switchF(Evaluator& ev, Args)
{
    // The subject is read down to one value, and an error in it is returned at once, before any
    // candidate is read.
    const Value subject = ev.scalar(ev.argument(0));
    if (subject.isError()) {
        return subject;
    }
    const std::uint32_t n = ev.argCount();
    std::uint32_t i = 1;
    // Candidates are read one at a time. Example: SWITCH(2, 1, "a", 2, "b", "z") has n = 6; i = 1
    // compares 1, then i = 3 matches 2 and returns argument 4, "b". With subject 3 the loop ends
    // at i = 5, and 5 < 6 returns "z". An error in a candidate ends the search, even if a later
    // candidate would match.
    for (; i + 1 < n; i += 2) {
        const Value candidate = ev.scalar(ev.argument(i));
        if (candidate.isError()) {
            return candidate;
        }
        // Values of different types are compared only when one of them is empty, so the number 1
        // never matches the text "1" or TRUE. The text test that follows keeps an empty value from
        // matching an empty text.
        if (candidate.type() == subject.type() || (candidate.isEmpty() || subject.isEmpty())) {
            if (compareValues(subject, candidate) == 0 &&
                (subject.isText() == candidate.isText())) {
                return ev.argument(i + 1);
            }
        }
    }
    if (i < n) {
        return ev.argument(i); // the default
    }
    return fail(ErrorCode::NA);
}

// The index is truncated toward zero, and it must lie between 1 and the number of choices.
// CHOOSE(2.9, "a", "b", "c") gives n = 2 and returns "b"; CHOOSE(4, "a", "b", "c") is #VALUE!.
Value choose(Evaluator& ev, Args)
{
    Value idx = ev.argument(0);
    if (idx.isRef()) {
        idx = ev.arrayMode() ? ev.toArray(idx) : ev.scalar(idx);
    }
    // An array index gives an array of the same shape. Each cell holds its chosen argument read
    // down to one value, and that argument is evaluated again for every cell that picks it.
    if (idx.isArray()) {
        auto m = std::make_shared<Matrix>(idx.matrix().rows, idx.matrix().cols);
        for (std::size_t i = 0; i < m->cells.size(); ++i) {
            double k = 0;
            Value err;
            if (!argNumber(ev, idx.matrix().cells[i], k, err)) {
                m->cells[i] = err;
                continue;
            }
            const auto n = static_cast<std::int64_t>(k);
            if (n < 1 || n >= ev.argCount()) {
                m->cells[i] = fail(ErrorCode::Value);
                continue;
            }
            m->cells[i] = ev.scalar(ev.argument(static_cast<std::uint32_t>(n)));
        }
        return Value::array(std::move(m));
    }
    double k = 0;
    Value err;
    if (!argNumber(ev, idx, k, err)) {
        return err;
    }
    const auto n = static_cast<std::int64_t>(k);
    if (n < 1 || n >= ev.argCount()) {
        return fail(ErrorCode::Value);
    }
    // In the single-value path the chosen argument is returned unreduced, so a chosen reference
    // stays a reference.
    return ev.argument(static_cast<std::uint32_t>(n));
}

// AND, OR, XOR: Booleans and numbers of every argument; texts in ranges are skipped, a text
// given directly is #VALUE!; nothing to judge at all is #VALUE!.
Value junction(Evaluator& ev, Args a, int kind)
{
    // kind 0 is AND, 1 is OR and 2 is XOR. any records whether anything was judged. result starts
    // true for AND and false for OR. XOR counts the true values and is TRUE when that count is
    // odd.
    bool any = false;
    bool result = kind == 0;
    int trues = 0;
    Value error;
    for (const Value& arg : a) {
        ev.each(arg, [&](const Value& v, bool fromRef) {
            // Only the first error is kept; ev.each still visits the later values, but they are
            // ignored.
            if (error.isError()) {
                return;
            }
            bool b = false;
            if (v.isError()) {
                error = v;
                return;
            }
            if (v.isText()) {
                // Text read from a range, or from inside an array argument, is skipped.
                if (fromRef || arg.isArray()) {
                    return;
                }
                // A text given directly counts when it reads TRUE or FALSE; any other is
                // passed over, so OR("", TRUE) is TRUE and OR("0") alone has no values.
                Value err;
                if (!argBool(v, b, err)) {
                    return;
                }
            } else if (v.isEmpty()) {
                // An empty cell in a range is skipped, but an empty argument written directly
                // counts as FALSE, so AND(TRUE,) is FALSE.
                if (fromRef) {
                    return;
                }
                b = false;
            } else {
                // Any other value counts by its number, and every nonzero number is true.
                b = v.num() != 0;
            }
            any = true;
            if (b) {
                ++trues;
            }
            if (kind == 0) {
                result = result && b;
            } else if (kind == 1) {
                result = result || b;
            }
        });
    }
    if (error.isError()) {
        return error;
    }
    // Example: AND(A1:A3) over cells that hold only text has nothing to judge and gives #VALUE!.
    if (!any) {
        return fail(ErrorCode::Value);
    }
    return Value::boolean(kind == 2 ? trues % 2 == 1 : result);
}
Value andF(Evaluator& ev, Args a)
{
    return junction(ev, a, 0);
}
Value orF(Evaluator& ev, Args a)
{
    return junction(ev, a, 1);
}
Value xorF(Evaluator& ev, Args a)
{
    return junction(ev, a, 2);
}

Value notF(Evaluator& ev, Args a)
{
    bool b = false;
    Value err;
    // NOT reads its argument as IF reads a condition: the text "true" gives FALSE, and the text
    // "x" gives #VALUE!.
    if (!condition(ev, a[0], b, err)) {
        return err;
    }
    return Value::boolean(!b);
}

// LET(name1, value1, [name2, value2, ...], calculation): each value may use the names bound
// before it, and the calculation all of them. The names are unbound however the calculation
// ends (a cell not yet calculated ends it with an exception, and it runs again later).
Value let(Evaluator& ev, Args)
{
    const std::uint32_t n = ev.argCount();
    // The count must be odd and at least 3, meaning name/value pairs plus the final calculation.
    // LET(x, 1, x + 1) has n = 3.
    if (n < 3 || n % 2 == 0) {
        return fail(ErrorCode::Value);
    }
    // Scope records how many names were bound on entry. Its destructor unbinds whatever was added
    // since then, whether the function returns normally, returns an error early or exits by an
    // exception.
    struct Scope {
        Evaluator& ev;
        std::size_t before;
        ~Scope() { ev.unbind(ev.bound() - before); }
    } scope{ev, ev.bound()};
    for (std::uint32_t i = 0; i + 1 < n; i += 2) {
        std::string name = ev.argumentName(i);
        // An argument that yields no name is #VALUE!; Scope still removes the names bound before
        // it.
        if (name.empty()) {
            return fail(ErrorCode::Value);
        }
        // Each value is evaluated before its own name is bound, so it sees only the names bound
        // earlier.
        Value v = ev.argument(i + 1);
        ev.bind(std::move(name), std::move(v));
    }
    // The calculation's value is complete before Scope unbinds the names on return.
    return ev.argument(n - 1);
}

Value trueF(Evaluator&, Args)
{
    return Value::boolean(true);
}
Value falseF(Evaluator&, Args)
{
    return Value::boolean(false);
}

} // namespace

void addLogicFunctions(std::vector<FunctionDef>& out)
{
    const FunctionDef defs[] = {
        {"IF", ifF, 1, 3, "v", kLazy},
        {"IFS", ifs, 2, 254, "v", kLazy | kPrefixed},
        {"IFERROR", ifError, 2, 2, "v", kLazy},
        {"IFNA", ifNa, 2, 2, "v", kLazy | kPrefixed},
        {"SWITCH", switchF, 3, 254, "v", kLazy | kPrefixed},
        {"CHOOSE", choose, 2, 255, "v", kLazy},
        {"LET", let, 3, 253, "v", kLazy | kPrefixed},
        {"AND", andF, 1, 255, "r"},
        {"OR", orF, 1, 255, "r"},
        {"XOR", xorF, 1, 255, "r", kPrefixed},
        {"NOT", notF, 1, 1, "v"},
        {"TRUE", trueF, 0, 0, "v"},
        {"FALSE", falseF, 0, 0, "v"},
    };
    out.insert(out.end(), std::begin(defs), std::end(defs));
}

} // namespace sheets::calc
