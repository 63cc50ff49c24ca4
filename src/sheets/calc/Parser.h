#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sheets/calc/Program.h"

// Reads the formula language of .xlsx workbooks (the text of <f>, without "=") into a program:
// A1 references, ranges, whole rows and columns, sheet-qualified and 3-D references, names,
// structured references to tables, array constants, and the operators with the application's
// precedence (negation above "^", so -2^2 is 4). Nesting is bounded, so a hostile formula
// cannot exhaust the stack.
namespace sheets::calc {

class Model;

struct ParseResult {
    std::optional<Program> program;
    std::string problem; // why there is none: "unknown function FOO", "..."
};

// host: the cell holding the formula (0-based), whose position relative references are kept
// from.
ParseResult parseFormula(std::string_view text, const Model& model, std::uint32_t hostSheet,
                         std::uint32_t hostRow, std::uint32_t hostCol);

} // namespace sheets::calc
