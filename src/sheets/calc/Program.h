#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sheets/calc/Value.h"

// A parsed formula: a tree of nodes in one flat vector, children listed by index. References
// that move with the cell are kept as offsets from the cell that holds the formula, so every
// cell of a column filled with "=B2*10", "=B3*10", ... shares one program, and a shared
// formula's master serves the whole range it covers.
namespace sheets::calc {

enum class NodeKind : std::uint8_t {
    Number,
    Text,    // consts[index]
    Boolean, // number 0 or 1
    Error,   // error code in op
    Missing, // an argument left out: "IF(A1,,2)"
    Array,   // arrays[index]
    Ref,     // ref
    Name,    // consts[index]: a defined name, looked up when evaluated
    Unary,   // op: '-', '+', '%', '@'
    Binary,  // op: BinaryOp
    Call,    // index: function id; kids: arguments
    Union,   // kids: the areas
    Spill,   // kid: the anchor of a spilled range ("A1#")
};

enum class BinaryOp : std::uint8_t {
    Add,
    Sub,
    Mul,
    Div,
    Pow,
    Concat,
    Eq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    Range,
    Intersect
};

// One corner coordinate is absolute ($A$1) or an offset from the formula's cell (A1).
struct RefSpec {
    std::int32_t sheet = -1; // -1: the formula's own sheet
    std::int32_t lastSheet = -1;
    std::int32_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    bool r1Abs = false, c1Abs = false, r2Abs = false, c2Abs = false;
    bool wholeRows = false; // "3:5": columns span the sheet
    bool wholeCols = false; // "B:D": rows span the sheet
    bool bad = false;       // #REF!: a sheet that does not exist
};

struct Node {
    NodeKind kind = NodeKind::Number;
    std::uint8_t op = 0;
    std::uint16_t argc = 0;
    std::uint32_t firstKid = 0; // into Program::kids
    std::uint32_t index = 0;
    double number = 0;
    RefSpec ref;
};

struct Program {
    std::vector<Node> nodes;
    std::vector<std::uint32_t> kids;
    std::vector<std::string> consts;
    std::vector<std::shared_ptr<const Matrix>> arrays;
    std::uint32_t root = 0;
    bool isVolatile = false;
    const Node& kid(const Node& n, std::uint32_t i) const { return nodes[kids[n.firstKid + i]]; }
    // A key equal for equal programs, for sharing them between cells.
    std::string key() const;
};

} // namespace sheets::calc
