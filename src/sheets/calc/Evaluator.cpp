// Evaluation of a formula's tree. Operators and functions that take single values are applied
// element by element to arrays (and, in array formulas, to ranges), the way the application
// does; elsewhere a range standing for one value is intersected with the formula's row or
// column.
#include "sheets/calc/Evaluator.h"

#include <algorithm>
#include <cmath>

#include "sheets/calc/Functions.h"

namespace sheets::calc {

namespace {
// The highest zero-based row index makeArea accepts. With kMaxCol it bounds every reference, and
// toArray treats an area ending on either as a whole row or column.
constexpr std::uint32_t kMaxRow = 1048575;
constexpr std::uint32_t kMaxCol = 16383;
// Nesting limit for names defined through other names. Past it evalName answers #REF!, which also
// stops a name defined through itself.
constexpr int kMaxNameDepth = 32;
// Cap on the cells listed in one NeedCells thrown by ready. Any others are found when the formula
// runs again.
constexpr std::size_t kMaxNeeds = 4096;
} // namespace

// The generator starts from the given seed, so the same seed gives the same sequence from
// random().
Evaluator::Evaluator(Model& model, double now, std::uint64_t seed)
    : model_(model), now_(now), random_(seed)
{}

double Evaluator::random()
{
    // A fresh distribution on each call draws from [0, 1) using the shared generator state.
    return std::uniform_real_distribution<double>(0.0, 1.0)(random_);
}

// Sets the host cell and mode for this run and clears locals and cycles left by an earlier run, so
// one Evaluator can be reused cell after cell.
Value Evaluator::run(const Program& program, std::uint32_t sheet, std::uint32_t row,
                     std::uint32_t col, bool arrayMode)
{
    prog_ = &program;
    sheet_ = sheet;
    row_ = row;
    col_ = col;
    arrayMode_ = arrayMode;
    nameDepth_ = 0;
    lazyNode_ = nullptr;
    locals_.clear();
    cycles_.clear();
    // A NeedCells or Unsupported thrown inside the tree passes straight out of run; nothing here
    // catches it.
    Value v = eval(program.root);
    if (v.isRef()) {
        // In array mode only a range of more than one cell is read whole. Otherwise the reference
        // is reduced the way a plain formula reads it: =B1:B10 entered in row 4 gives B4.
        if (arrayMode && !(v.areas().size() == 1 && v.areas()[0].single())) {
            v = toArray(v);
        } else {
            v = scalar(v);
            if (v.isEmpty()) {
                v = Value::number(0); // "=A1" of an empty A1 shows 0
            }
        }
    }
    // Also covers a missing argument at the root or a function that returns an empty value.
    if (v.isEmpty()) {
        v = Value::number(0);
    }
    return v;
}

// Rejects a sheet index outside the model and any coordinate below zero or past the grid, then
// orders the corners, so r1=5, r2=2 becomes rows 2 to 5. The area it builds covers one sheet only.
bool Evaluator::makeArea(std::int64_t sheet, std::int64_t r1, std::int64_t c1, std::int64_t r2,
                         std::int64_t c2, Area& out) const
{
    if (sheet < 0 || sheet >= static_cast<std::int64_t>(model_.sheets.size()) || r1 < 0 || c1 < 0 ||
        r2 < 0 || c2 < 0 || r1 > kMaxRow || r2 > kMaxRow || c1 > kMaxCol || c2 > kMaxCol) {
        return false;
    }
    out.sheet = out.lastSheet = static_cast<std::uint32_t>(sheet);
    out.r1 = static_cast<std::uint32_t>(std::min(r1, r2));
    out.r2 = static_cast<std::uint32_t>(std::max(r1, r2));
    out.c1 = static_cast<std::uint32_t>(std::min(c1, c2));
    out.c2 = static_cast<std::uint32_t>(std::max(c1, c2));
    return true;
}

Value Evaluator::evalRef(const Node& n)
{
    const RefSpec& r = n.ref;
    if (r.bad) {
        return Value::error(ErrorCode::Ref);
    }
    // A relative part is an offset from the host cell: an offset of -1 at row_ 10 gives row 9. One
    // that lands below zero makes makeArea fail, and the reference is #REF!.
    const std::int64_t r1 = r.r1Abs ? r.r1 : std::int64_t{r.r1} + row_;
    const std::int64_t c1 = r.c1Abs ? r.c1 : std::int64_t{r.c1} + col_;
    const std::int64_t r2 = r.r2Abs ? r.r2 : std::int64_t{r.r2} + row_;
    const std::int64_t c2 = r.c2Abs ? r.c2 : std::int64_t{r.c2} + col_;
    Area a;
    // A negative sheet stands for the formula's own sheet.
    const std::int64_t sheet = r.sheet < 0 ? sheet_ : r.sheet;
    if (!makeArea(sheet, r1, c1, r2, c2, a)) {
        return Value::error(ErrorCode::Ref);
    }
    // makeArea set a single sheet; a span of sheets is then widened and ordered low to high, so
    // sheets 3 and 1 read as 1 to 3.
    if (r.lastSheet >= 0 && r.lastSheet != r.sheet) {
        a.sheet = static_cast<std::uint32_t>(std::min(r.sheet, r.lastSheet));
        a.lastSheet = static_cast<std::uint32_t>(std::max(r.sheet, r.lastSheet));
    }
    return Value::ref(a);
}

// Turns a stored cell into the value formulas see. It first decides, from the calculation state,
// whether the cell may be read at all.
Value Evaluator::readRec(std::uint32_t sheet, std::uint32_t row, const CellRec& rec)
{
    switch (rec.state) {
    case CellState::Pending:
        // A part of an array result stores its block's index in program. The block's anchor
        // formula is what must be calculated, so the anchor's key is reported.
        if (rec.arrayPart != 0) {
            const ArrayBlock& b = model_.sheets[sheet].blocks[rec.program];
            throw NeedCells{{CellKey{sheet, b.row, b.col}}};
        }
        throw NeedCells{{CellKey{sheet, row, rec.col}}};
    case CellState::Failed:
        // A failed formula with nothing stored cannot be read. One that does hold a value falls
        // through, and that value is used.
        if (rec.type == CellType::Empty) {
            throw Unsupported{"it depends on a formula that cannot be calculated"};
        }
        break;
    case CellState::Active:
        // A cell still being calculated is read with whatever it holds now and noted as a circular
        // reference; the list stops growing at 1024 entries.
        if (cycles_.size() < 1024) {
            cycles_.push_back(CellKey{sheet, row, rec.col});
        }
        break;
    default:
        break;
    }
    switch (rec.type) {
    case CellType::Number:
        return Value::number(rec.number);
    case CellType::Boolean:
        return Value::boolean(rec.number != 0);
    case CellType::Text:
        return Value::text(std::string(model_.sheets[sheet].textOf(rec)));
    case CellType::Error: {
        // Starts at #VALUE!; errorFromName may replace it from the stored error's text.
        ErrorCode e = ErrorCode::Value;
        errorFromName(model_.sheets[sheet].textOf(rec), e);
        return Value::error(e);
    }
    case CellType::Empty:
        break;
    }
    // Empty cells, and failed or active ones holding nothing, give an empty value, which run turns
    // into 0 at the root.
    return {};
}

Value Evaluator::cell(std::uint32_t sheet, std::uint32_t row, std::uint32_t col)
{
    // A sheet index past the model is #REF!; a cell with no record reads as empty.
    if (sheet >= model_.sheets.size()) {
        return Value::error(ErrorCode::Ref);
    }
    const CellRec* rec = model_.sheets[sheet].find(row, col);
    if (rec == nullptr) {
        return {};
    }
    return readRec(sheet, row, *rec);
}

void Evaluator::ready(const std::vector<Area>& areas)
{
    // Gathers every pending formula in the areas before throwing, so the calculation can calculate
    // them all and rerun this formula once instead of once per cell.
    NeedCells need;
    for (const Area& a : areas) {
        for (std::uint32_t s = a.sheet; s <= a.lastSheet && s < model_.sheets.size(); ++s) {
            SheetStore& store = model_.sheets[s];
            // Columns with nothing pending are skipped without walking their cells.
            if (!store.pendingIn(a.c1, a.c2)) {
                continue;
            }
            store.forEach(a.r1, a.c1, a.r2, a.c2, [&](std::uint32_t row, const CellRec& rec) {
                if (rec.state == CellState::Pending && need.cells.size() < kMaxNeeds) {
                    // Several parts of one array block each push the same anchor, so the list may
                    // repeat keys.
                    if (rec.arrayPart != 0) {
                        const ArrayBlock& b = store.blocks[rec.program];
                        need.cells.push_back(CellKey{s, b.row, b.col});
                    } else {
                        need.cells.push_back(CellKey{s, row, rec.col});
                    }
                }
            });
        }
    }
    if (!need.cells.empty()) {
        throw need;
    }
}

// Cases in order: arrays, then references of several areas or sheets (#VALUE!), then a single
// cell, then a column or row crossing the host cell. B1:B10 read from C4 (row_ 3) gives B4, read
// from C12 it is #VALUE!, and any range wider than one cell both ways is #VALUE!.
Value Evaluator::scalar(const Value& v)
{
    if (v.isArray()) {
        const Matrix& m = v.matrix();
        return m.rows == 0 || m.cols == 0 ? Value::error(ErrorCode::Value) : m.at(0, 0);
    }
    if (!v.isRef()) {
        return v;
    }
    if (v.areas().size() != 1) {
        return Value::error(ErrorCode::Value);
    }
    const Area& a = v.areas()[0];
    if (a.sheet != a.lastSheet) {
        return Value::error(ErrorCode::Value);
    }
    if (a.r1 == a.r2 && a.c1 == a.c2) {
        return cell(a.sheet, a.r1, a.c1);
    }
    if (a.c1 == a.c2 && row_ >= a.r1 && row_ <= a.r2) {
        return cell(a.sheet, row_, a.c1);
    }
    if (a.r1 == a.r2 && col_ >= a.c1 && col_ <= a.c2) {
        return cell(a.sheet, a.r1, col_);
    }
    return Value::error(ErrorCode::Value);
}

void Evaluator::each(const Value& v, const std::function<void(const Value&, bool)>& f)
{
    // ready runs first, so a pending cell throws before f has seen any value, leaving no half-done
    // pass for the caller.
    if (v.isRef()) {
        ready(v.areas());
        for (const Area& a : v.areas()) {
            for (std::uint32_t s = a.sheet; s <= a.lastSheet && s < model_.sheets.size(); ++s) {
                model_.sheets[s].forEach(a.r1, a.c1, a.r2, a.c2,
                                         [&](std::uint32_t row, const CellRec& rec) {
                                             // Empty cells of a reference are skipped. The order
                                             // is area by area, sheet by sheet, then the order
                                             // forEach walks.
                                             if (rec.type != CellType::Empty) {
                                                 f(readRec(s, row, rec), true);
                                             }
                                         });
            }
        }
        return;
    }
    if (v.isArray()) {
        // Every element of an array is passed, empty ones included, with fromRef false.
        for (const Value& e : v.matrix().cells) {
            f(e, false);
        }
        return;
    }
    f(v, false);
}

bool Evaluator::grid(const Value& v, Grid& out, ErrorCode& error)
{
    // error is written only on failure; on success it keeps what the caller gave.
    out = Grid();
    if (v.isArray()) {
        out.rows = v.matrix().rows;
        out.cols = v.matrix().cols;
        out.cells_ = v.matrix().cells;
        return true;
    }
    if (!v.isRef()) {
        out.rows = out.cols = 1;
        out.cells_.push_back(v);
        return true;
    }
    // A grid reads one sheet only.
    if (v.areas().size() != 1 || v.areas()[0].sheet != v.areas()[0].lastSheet) {
        error = ErrorCode::Value;
        return false;
    }
    Area a = v.areas()[0];
    ready(v.areas());
    SheetStore& store = model_.sheets[a.sheet];
    // A whole column or row reads no further than the sheet's last cell.
    const std::int64_t lastRow = store.lastRow();
    const std::int64_t lastCol = store.lastCol();
    // Clips the far corner to the last used row and column but never above the first. For A:A
    // (rows 0 to 1048575) on a sheet whose last row is 99, r2 is 99 and rows is 100. If the last
    // row lies above r1, r2 stays r1 and one row is read. A negative last row counts as 0.
    const std::uint32_t r2 = static_cast<std::uint32_t>(std::max<std::int64_t>(
        a.r1, std::min<std::int64_t>(a.r2, std::max<std::int64_t>(lastRow, 0))));
    const std::uint32_t c2 = static_cast<std::uint32_t>(std::max<std::int64_t>(
        a.c1, std::min<std::int64_t>(a.c2, std::max<std::int64_t>(lastCol, 0))));
    out.isRef = true;
    out.area = a;
    out.area.r2 = r2;
    out.area.c2 = c2;
    out.rows = r2 - a.r1 + 1;
    out.cols = c2 - a.c1 + 1;
    // The product is taken in 64 bits so that a large area cannot overflow before the check.
    if (std::uint64_t{out.rows} * out.cols > kMaxArrayCells) {
        throw Unsupported{"a range is too large to read as an array"};
    }
    out.cells_.assign(std::size_t{out.rows} * out.cols, Value());
    // ready above made sure no cell here is pending, so readRec throws no NeedCells midway. Cells
    // without a record stay empty.
    store.forEach(a.r1, a.c1, r2, c2, [&](std::uint32_t row, const CellRec& rec) {
        // Row and column are made relative to the area's top-left corner. Row 5, column 2 of an
        // area starting at row 3, column 1, four columns wide, lands at index 2*4+1 = 9.
        out.cells_[std::size_t{row - a.r1} * out.cols + (rec.col - a.c1)] =
            readRec(a.sheet, row, rec);
    });
    return true;
}

// Arrays pass through. Anything else goes through grid, so a reference of several areas or sheets
// yields its #VALUE! as an error value.
Value Evaluator::toArray(const Value& v)
{
    if (v.isArray()) {
        return v;
    }
    Grid g;
    ErrorCode e = ErrorCode::Value;
    if (!grid(v, g, e)) {
        return Value::error(e);
    }
    auto m = std::make_shared<Matrix>();
    m->rows = g.rows;
    m->cols = g.cols;
    m->cells = std::move(g.cells_);
    if (v.isRef()) {
        // A reference read whole keeps its full size (a whole column clipped to the sheet's
        // cells is not): empty cells read as empty.
        const Area& a = v.areas()[0];
        if (a.rows() != m->rows || a.cols() != m->cols) {
            // A whole row or column, or an area too large, keeps the clipped size. A1:A10 on a
            // sheet whose last row is 3 reads as 4 rows and is widened back to 10.
            if (a.rows() * a.cols() <= kMaxArrayCells && a.r2 != kMaxRow && a.c2 != kMaxCol) {
                auto full = std::make_shared<Matrix>(static_cast<std::uint32_t>(a.rows()),
                                                     static_cast<std::uint32_t>(a.cols()));
                for (std::uint32_t r = 0; r < m->rows && r < full->rows; ++r) {
                    for (std::uint32_t c = 0; c < m->cols && c < full->cols; ++c) {
                        full->at(r, c) = m->at(r, c);
                    }
                }
                m = full;
            }
        }
    }
    return Value::array(std::move(m));
}

// A single cell is read directly even in array mode, so it gives a plain value rather than a 1x1
// array.
Value Evaluator::operand(const Value& v)
{
    if (!v.isRef()) {
        return v;
    }
    if (v.areas().size() == 1 && v.areas()[0].single()) {
        return cell(v.areas()[0].sheet, v.areas()[0].r1, v.areas()[0].c1);
    }
    return arrayMode_ ? toArray(v) : scalar(v);
}

// Walks the node tree recursively. A node's children are the entries of prog_->kids starting at
// firstKid, each an index into prog_->nodes.
Value Evaluator::eval(std::uint32_t index)
{
    const Node& n = prog_->nodes[index];
    switch (n.kind) {
    case NodeKind::Number:
        return Value::number(n.number);
    case NodeKind::Text:
        return Value::text(prog_->consts[n.index]);
    case NodeKind::Boolean:
        return Value::boolean(n.number != 0);
    case NodeKind::Error:
        return Value::error(static_cast<ErrorCode>(n.op));
    case NodeKind::Missing:
        return {};
    case NodeKind::Array:
        return Value::array(prog_->arrays[n.index]);
    case NodeKind::Ref:
        return evalRef(n);
    case NodeKind::Name:
        return evalName(n);
    case NodeKind::Unary:
        return unaryOp(static_cast<char>(n.op), eval(prog_->kids[n.firstKid]));
    case NodeKind::Binary: {
        const auto op = static_cast<BinaryOp>(n.op);
        // The left side is evaluated first, so a NeedCells from it propagates before the right
        // side is touched.
        Value a = eval(prog_->kids[n.firstKid]);
        Value b = eval(prog_->kids[n.firstKid + 1]);
        // The range and intersection operators work on references, not on the values in them, and
        // use only the first area of each side.
        if (op == BinaryOp::Range || op == BinaryOp::Intersect) {
            if (a.isError()) {
                return a;
            }
            if (b.isError()) {
                return b;
            }
            if (!a.isRef() || !b.isRef()) {
                return Value::error(ErrorCode::Value);
            }
            const Area& x = a.areas()[0];
            const Area& y = b.areas()[0];
            if (x.sheet != y.sheet) {
                return Value::error(ErrorCode::Value);
            }
            Area out = x;
            // Range gives the box around both: A1:B2 with C3 gives A1:C3.
            if (op == BinaryOp::Range) {
                out.r1 = std::min(x.r1, y.r1);
                out.c1 = std::min(x.c1, y.c1);
                out.r2 = std::max(x.r2, y.r2);
                out.c2 = std::max(x.c2, y.c2);
            } else {
                // Intersection keeps the overlap: A1:C3 with B2:D4 gives B2:C3. Areas that do not
                // meet give #NULL!.
                out.r1 = std::max(x.r1, y.r1);
                out.c1 = std::max(x.c1, y.c1);
                out.r2 = std::min(x.r2, y.r2);
                out.c2 = std::min(x.c2, y.c2);
                if (out.r1 > out.r2 || out.c1 > out.c2) {
                    return Value::error(ErrorCode::Null);
                }
            }
            return Value::ref(out);
        }
        return binary(op, std::move(a), std::move(b));
    }
    case NodeKind::Call:
        return evalCall(n);
    // Joins the areas of all operands in order and keeps overlaps, so a cell in two operands
    // appears twice. The first error or non-reference ends it.
    case NodeKind::Union: {
        std::vector<Area> areas;
        for (std::uint32_t i = 0; i < n.argc; ++i) {
            Value v = eval(prog_->kids[n.firstKid + i]);
            if (v.isError()) {
                return v;
            }
            if (!v.isRef()) {
                return Value::error(ErrorCode::Value);
            }
            areas.insert(areas.end(), v.areas().begin(), v.areas().end());
        }
        return Value::refs(std::move(areas));
    }
    // The anchor must hold a formula (program 0 is #REF!). A pending anchor is calculated first so
    // that its block, if any, is known. With a block the reference grows to the block's last row
    // and column; without one it is the anchor alone.
    case NodeKind::Spill: {
        Value anchor = eval(prog_->kids[n.firstKid]);
        if (!anchor.isRef()) {
            return Value::error(ErrorCode::Ref);
        }
        const Area& a = anchor.areas()[0];
        SheetStore& store = model_.sheets[a.sheet];
        const CellRec* rec = store.find(a.r1, a.c1);
        if (rec == nullptr || rec->program == 0) {
            return Value::error(ErrorCode::Ref);
        }
        if (rec->state == CellState::Pending) {
            throw NeedCells{{CellKey{a.sheet, a.r1, a.c1}}};
        }
        if (const ArrayBlock* b = store.blockAt(a.r1, a.c1)) {
            Area out = a;
            out.r2 = b->range.lastRow;
            out.c2 = b->range.lastCol;
            return Value::ref(out);
        }
        return Value::ref(a);
    }
    }
    // Reached only for a node kind none of the cases above handle.
    return Value::error(ErrorCode::Value);
}

// An unqualified name is looked up first among LET's bound values, newest first, so an inner
// binding hides an outer one of the same spelling.
Value Evaluator::evalName(const Node& n)
{
    const std::string& name = prog_->consts[n.index];
    if (n.ref.sheet < 0) {
        for (auto it = locals_.rbegin(); it != locals_.rend(); ++it) {
            if (it->first == name) {
                return it->second;
            }
        }
    }
    const std::uint32_t sheet = n.ref.sheet >= 0 ? static_cast<std::uint32_t>(n.ref.sheet) : sheet_;
    // Otherwise the workbook's names are searched, scoped to the qualifying sheet or the formula's
    // own; number 0 means none was found.
    const std::uint32_t number = model_.findName(name, sheet);
    if (number == 0) {
        return Value::error(ErrorCode::Name);
    }
    // The counter is undone before returning, so it counts only names currently being evaluated.
    if (++nameDepth_ > kMaxNameDepth) {
        --nameDepth_;
        return Value::error(ErrorCode::Ref);
    }
    // The name's program replaces prog_ while its root is evaluated, because node indices belong
    // to one program. The caller's program, lazy-call state and depth are put back on every exit,
    // a thrown NeedCells included.
    const Program* saved = prog_;
    const Node* savedLazy = lazyNode_;
    const std::uint32_t savedArgc = lazyArgc_;
    prog_ = &model_.program(number);
    Value v;
    try {
        v = eval(prog_->root);
    } catch (...) {
        prog_ = saved;
        lazyNode_ = savedLazy;
        lazyArgc_ = savedArgc;
        --nameDepth_;
        throw;
    }
    prog_ = saved;
    lazyNode_ = savedLazy;
    lazyArgc_ = savedArgc;
    --nameDepth_;
    return v;
}

// Looks at the argument's node without evaluating it; a name qualified by a sheet does not count.
std::string Evaluator::argumentName(std::uint32_t i) const
{
    if (lazyNode_ == nullptr || i >= lazyArgc_) {
        return {};
    }
    const Node& n = prog_->nodes[prog_->kids[lazyNode_->firstKid + i]];
    return n.kind == NodeKind::Name && n.ref.sheet < 0 ? prog_->consts[n.index] : std::string();
}

// An index past the call's arguments reads as empty, like a missing argument.
Value Evaluator::argument(std::uint32_t i)
{
    if (lazyNode_ == nullptr || i >= lazyArgc_) {
        return {};
    }
    const Node* saved = lazyNode_;
    const std::uint32_t argc = lazyArgc_;
    // The argument may hold names or lazy calls of its own. lazyNode_ and lazyArgc_ are put back
    // afterwards so the lazy function's later argument() and argCount() calls still see its own
    // call.
    Value v = eval(prog_->kids[saved->firstKid + i]);
    lazyNode_ = saved;
    lazyArgc_ = argc;
    return v;
}

// A lazy function receives no evaluated arguments. It pulls them through argument() while
// lazyNode_ points at its node, which is saved and restored so nested lazy calls each see their
// own.
Value Evaluator::evalCall(const Node& n)
{
    const FunctionDef& def = functionById(n.index);
    if ((def.flags & kLazy) != 0) {
        const Node* saved = lazyNode_;
        const std::uint32_t argc = lazyArgc_;
        lazyNode_ = &n;
        lazyArgc_ = n.argc;
        Value v = def.body(*this, Args());
        lazyNode_ = saved;
        lazyArgc_ = argc;
        return v;
    }
    std::vector<Value> args;
    args.reserve(n.argc);
    // Arguments are evaluated left to right. One whose parameter kind is 'a' is evaluated in array
    // mode, so a range inside it is read whole rather than intersected. The mode is switched back
    // off afterwards, even when evaluation throws, and left alone when it was already on.
    for (std::uint32_t i = 0; i < n.argc; ++i) {
        const char kind = paramKind(def, i);
        if (kind == 'a' && !arrayMode_) {
            arrayMode_ = true;
            try {
                args.push_back(eval(prog_->kids[n.firstKid + i]));
            } catch (...) {
                arrayMode_ = false;
                throw;
            }
            arrayMode_ = false;
        } else {
            args.push_back(eval(prog_->kids[n.firstKid + i]));
        }
    }
    // callLifted receives the arguments as evaluated, with references still unread.
    return callLifted(n.index, args);
}

// Each 'v' argument is read through operand. If any becomes an array, the function runs once per
// cell of a result that has the largest row count and the largest column count among them.
Value Evaluator::callLifted(std::uint32_t id, std::vector<Value>& args)
{
    const FunctionDef& def = functionById(id);
    bool lifted = false;
    std::uint32_t rows = 1, cols = 1;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const char kind = paramKind(def, i);
        if (kind != 'v') {
            continue;
        }
        args[i] = operand(args[i]);
        // Only 'v' arguments lift; the others are passed unchanged to every call.
        if (args[i].isArray()) {
            lifted = true;
            rows = std::max(rows, args[i].matrix().rows);
            cols = std::max(cols, args[i].matrix().cols);
        }
    }
    if (!lifted) {
        Value v = def.body(*this, Args(args));
        return v;
    }
    if (std::uint64_t{rows} * cols > kMaxArrayCells) {
        throw Unsupported{"an array is too large"};
    }
    auto out = std::make_shared<Matrix>(rows, cols);
    std::vector<Value> one(args.size());
    for (std::uint32_t r = 0; r < rows; ++r) {
        for (std::uint32_t c = 0; c < cols; ++c) {
            bool missing = false;
            for (std::size_t i = 0; i < args.size(); ++i) {
                if (args[i].isArray()) {
                    const Matrix& m = args[i].matrix();
                    // A dimension of size 1 repeats. A 3x1 and a 1x4 argument give a 3x4 result,
                    // and cell (2, 3) takes element (2, 0) of the first and (0, 3) of the second.
                    // A 2x1 beside a 3x1 has no element for row 2, which gives #N/A.
                    const std::uint32_t rr = m.rows == 1 ? 0 : r;
                    const std::uint32_t cc = m.cols == 1 ? 0 : c;
                    if (rr >= m.rows || cc >= m.cols) {
                        missing = true;
                        break;
                    }
                    one[i] = m.at(rr, cc);
                } else {
                    one[i] = args[i];
                }
            }
            if (missing) {
                out->at(r, c) = Value::error(ErrorCode::NA);
                continue;
            }
            Value v = def.body(*this, Args(one));
            // An element result that is a reference or an array is reduced to one value by scalar.
            out->at(r, c) = v.isArray() || v.isRef() ? scalar(v) : std::move(v);
        }
    }
    return Value::array(std::move(out));
}

Value Evaluator::unaryOp(char op, Value a)
{
    // '@' forces one value even in array mode: a range by implicit intersection, an array by its
    // first element. Other values pass through.
    if (op == '@') {
        return a.isRef() || a.isArray() ? scalar(a) : a;
    }
    a = operand(a);
    // Unary plus returns the operand without converting it, so text stays text.
    if (op == '+') {
        return a;
    }
    auto apply = [op, this](const Value& v) -> Value {
        double x = 0;
        ErrorCode e = ErrorCode::Value;
        if (!number(v, x, e)) {
            return Value::error(e);
        }
        // Any operator other than '-' divides by 100, as percent does: 50 gives 0.5.
        return numberResult(op == '-' ? -x : x / 100);
    };
    // Arrays are handled element by element and keep their shape.
    if (a.isArray()) {
        auto m = std::make_shared<Matrix>(a.matrix().rows, a.matrix().cols);
        for (std::size_t i = 0; i < m->cells.size(); ++i) {
            m->cells[i] = apply(a.matrix().cells[i]);
        }
        return Value::array(std::move(m));
    }
    return apply(a);
}

// Both operands are read through operand first, so ranges become single values or, in array mode,
// arrays.
Value Evaluator::binary(BinaryOp op, Value a, Value b)
{
    a = operand(a);
    b = operand(b);
    if (!a.isArray() && !b.isArray()) {
        return binaryScalar(op, a, b);
    }
    const std::uint32_t ar = a.isArray() ? a.matrix().rows : 1,
                        ac = a.isArray() ? a.matrix().cols : 1;
    const std::uint32_t br = b.isArray() ? b.matrix().rows : 1,
                        bc = b.isArray() ? b.matrix().cols : 1;
    // Shapes broadcast as in callLifted: {1,2,3} + {10,20} gives {11,22,#N/A}, the third column
    // having no element on the right.
    const std::uint32_t rows = std::max(ar, br), cols = std::max(ac, bc);
    if (std::uint64_t{rows} * cols > kMaxArrayCells) {
        throw Unsupported{"an array is too large"};
    }
    auto m = std::make_shared<Matrix>(rows, cols);
    // For a non-array pick returns the value itself. When out of range it sets ok false and
    // returns v, so the returned reference stays valid.
    auto pick = [](const Value& v, std::uint32_t vr, std::uint32_t vc, std::uint32_t r,
                   std::uint32_t c, bool& ok) -> const Value& {
        if (!v.isArray()) {
            return v;
        }
        const std::uint32_t rr = vr == 1 ? 0 : r, cc = vc == 1 ? 0 : c;
        ok = rr < vr && cc < vc;
        return ok ? v.matrix().at(rr, cc) : v;
    };
    for (std::uint32_t r = 0; r < rows; ++r) {
        for (std::uint32_t c = 0; c < cols; ++c) {
            bool okA = true, okB = true;
            const Value& x = pick(a, ar, ac, r, c, okA);
            const Value& y = pick(b, br, bc, r, c, okB);
            m->at(r, c) = okA && okB ? binaryScalar(op, x, y) : Value::error(ErrorCode::NA);
        }
    }
    return Value::array(std::move(m));
}

// Errors win, left before right, so #DIV/0! + #N/A is #DIV/0!.
Value Evaluator::binaryScalar(BinaryOp op, const Value& a, const Value& b)
{
    if (a.isError()) {
        return a;
    }
    if (b.isError()) {
        return b;
    }
    switch (op) {
    case BinaryOp::Concat: {
        std::string x, y;
        ErrorCode e = ErrorCode::Value;
        if (!toText(a, x, e) || !toText(b, y, e)) {
            return Value::error(e);
        }
        // A joined text over 32767 characters is #VALUE!.
        if (x.size() + y.size() > 32767) {
            return Value::error(ErrorCode::Value);
        }
        return Value::text(x + y);
    }
    case BinaryOp::Eq:
    case BinaryOp::Ne:
    case BinaryOp::Lt:
    case BinaryOp::Le:
    case BinaryOp::Gt:
    case BinaryOp::Ge: {
        // compareValues gives a sign that the six comparisons test; errors were already returned
        // above.
        const int c = compareValues(a, b);
        bool r = false;
        switch (op) {
        case BinaryOp::Eq:
            r = c == 0;
            break;
        case BinaryOp::Ne:
            r = c != 0;
            break;
        case BinaryOp::Lt:
            r = c < 0;
            break;
        case BinaryOp::Le:
            r = c <= 0;
            break;
        case BinaryOp::Gt:
            r = c > 0;
            break;
        default:
            r = c >= 0;
            break;
        }
        return Value::boolean(r);
    }
    default:
        break;
    }
    double x = 0, y = 0;
    ErrorCode e = ErrorCode::Value;
    // The remaining operators need numbers. The first operand that fails conversion sets the
    // error.
    if (!number(a, x, e) || !number(b, y, e)) {
        return Value::error(e);
    }
    switch (op) {
    case BinaryOp::Add:
        return numberResult(x + y);
    case BinaryOp::Sub:
        return numberResult(x - y);
    case BinaryOp::Mul:
        return numberResult(x * y);
    case BinaryOp::Div:
        if (y == 0) {
            return Value::error(ErrorCode::Div0);
        }
        return numberResult(x / y);
    case BinaryOp::Pow:
        // 0^0 is #NUM!, and 0 to a negative power is #DIV/0!.
        if (x == 0 && y == 0) {
            return Value::error(ErrorCode::Num);
        }
        if (x == 0 && y < 0) {
            return Value::error(ErrorCode::Div0);
        }
        // (-8)^(1/3) has inv 3, which is odd, and gives -(8^(1/3)) = -2. (-8)^0.5 has inv 2, which
        // is even, and (-8)^(2/3) has inv 1.5, which is not whole; both give #NUM!.
        if (x < 0 && y != std::floor(y)) {
            // Odd roots of negative numbers (1/3, 1/5, ...) are real.
            const double inv = 1 / y;
            if (std::fabs(inv - std::round(inv)) < 1e-12 &&
                static_cast<long long>(std::round(inv)) % 2 != 0) {
                return numberResult(-std::pow(-x, y));
            }
            return Value::error(ErrorCode::Num);
        }
        // Integer exponents of any base and all non-negative bases go straight to std::pow.
        return numberResult(std::pow(x, y));
    default:
        // Reached only for an operator none of the cases above handle.
        return Value::error(ErrorCode::Value);
    }
}

} // namespace sheets::calc
