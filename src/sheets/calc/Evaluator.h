#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "sheets/calc/Coerce.h"
#include "sheets/calc/Model.h"
#include "sheets/calc/Program.h"
#include "sheets/calc/Value.h"

// Runs one formula's program at its cell. Cells are read only once they are calculated: meeting
// a formula that is not yet, the evaluator throws NeedCells and the calculation calculates those
// first, then runs this formula again. So the depth of the C++ stack follows the nesting of one
// formula (bounded by the parser), never the chain of cells that refer to each other.
namespace sheets::calc {

struct CellKey {
    std::uint32_t sheet, row, col;
};
struct NeedCells {
    std::vector<CellKey> cells;
};
// A formula the engine cannot calculate after all (a construct it does not follow).
struct Unsupported {
    std::string why;
};

// A rectangular view of a reference's single area or of an array, cell by cell.
class Grid {
public:
    std::uint32_t rows = 0, cols = 0;
    const Value& at(std::uint32_t r, std::uint32_t c) const
    {
        return cells_[std::size_t{r} * cols + c];
    }
    bool isRef = false;
    Area area; // with isRef
private:
    friend class Evaluator;
    std::vector<Value> cells_;
};

class Evaluator {
public:
    Evaluator(Model& model, double now, std::uint64_t seed);

    // The value of the program at the cell; a reference is read (its single cell, or the
    // intersection with the cell's row or column; all of it with arrayMode).
    Value run(const Program& program, std::uint32_t sheet, std::uint32_t row, std::uint32_t col,
              bool arrayMode);

    // The cells being calculated that this run read before they were done: a circular
    // reference. Cleared by run().
    const std::vector<CellKey>& cycles() const { return cycles_; }

    // --- for functions
    Model& model() { return model_; }
    DateSystem dates() const { return model_.dates; }
    double now() const { return now_; }
    double random();
    std::uint32_t hostSheet() const { return sheet_; }
    std::uint32_t hostRow() const { return row_; }
    std::uint32_t hostCol() const { return col_; }
    bool arrayMode() const { return arrayMode_; }

    // One value: a reference's cell (intersected with the formula's row or column when it
    // spans several), an array's first element.
    Value scalar(const Value& v);
    // The value a cell shows to formulas; throws NeedCells for one not yet calculated.
    Value cell(std::uint32_t sheet, std::uint32_t row, std::uint32_t col);
    // Every value of a reference (the cells that hold something, row by row), an array or a
    // single value; fromRef tells which, since functions such as SUM skip texts found in
    // references but read those given directly.
    void each(const Value& v, const std::function<void(const Value&, bool fromRef)>& f);
    // All the values, empty cells included, as a grid; a reference of several areas is #VALUE!.
    bool grid(const Value& v, Grid& out, ErrorCode& error);
    // A reference or array as an array value.
    Value toArray(const Value& v);
    // Checks that every formula in the areas is calculated, or throws NeedCells.
    void ready(const std::vector<Area>& areas);

    // The number of a single value, or false with the error in `error`.
    bool number(const Value& v, double& out, ErrorCode& error)
    {
        return toNumber(v, out, error, model_.dates);
    }
    // Evaluates a function's argument node on demand (for the lazy functions).
    Value argument(std::uint32_t i);
    std::uint32_t argCount() const { return lazyArgc_; }
    // The name an argument spells, in capitals, when it is a bare name (LET's variables);
    // empty otherwise.
    std::string argumentName(std::uint32_t i) const;
    // LET's variables: a name bound here hides the workbook's names of the same spelling
    // until it is unbound, innermost first.
    void bind(std::string upperName, Value v) { locals_.emplace_back(std::move(upperName), v); }
    void unbind(std::size_t count)
    {
        locals_.resize(locals_.size() - std::min(count, locals_.size()));
    }
    std::size_t bound() const { return locals_.size(); }

    // A reference from a sheet index and coordinates, clipped to the sheet: #REF! when outside.
    bool makeArea(std::int64_t sheet, std::int64_t r1, std::int64_t c1, std::int64_t r2,
                  std::int64_t c2, Area& out) const;

private:
    Value eval(std::uint32_t node);
    Value evalCall(const Node& n);
    Value evalName(const Node& n);
    Value evalRef(const Node& n);
    Value binary(BinaryOp op, Value a, Value b);
    Value binaryScalar(BinaryOp op, const Value& a, const Value& b);
    Value unaryOp(char op, Value a);
    Value callLifted(std::uint32_t id, std::vector<Value>& args);
    Value readRec(std::uint32_t sheet, std::uint32_t row, const CellRec& rec);
    Value operand(const Value& v); // a reference as operators read it

    Model& model_;
    double now_;
    std::mt19937_64 random_;
    const Program* prog_ = nullptr;
    std::uint32_t sheet_ = 0, row_ = 0, col_ = 0;
    bool arrayMode_ = false;
    int nameDepth_ = 0;
    std::vector<CellKey> cycles_;
    const Node* lazyNode_ = nullptr;
    std::uint32_t lazyArgc_ = 0;
    std::vector<std::pair<std::string, Value>> locals_;
};

} // namespace sheets::calc
