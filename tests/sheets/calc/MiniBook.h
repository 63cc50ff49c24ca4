#pragma once

#include <string>
#include <string_view>

#include "sheets/calc/Model.h"

// A one-sheet workbook held in memory with a few fixed cells, where a formula is parsed and
// calculated as the engine does for a workbook's cell, and its result written as text. The
// function tests use it so that each case is one line: formula in, text out.
//
// The cells (Sheet1):
//   A1:A6  1, 2, 3, 4, 5, 10.5        B1:B5  "apple", "Banana", "cherry", "apple", (empty)
//   C1:C2  TRUE, FALSE                D1     #N/A
//   E1     "3" (a text)               F1:F3  45292 (2024-01-01), 45306, 45323
namespace tabulix_test {

class MiniBook {
public:
    MiniBook();
    // The formula's result at Z100 (without "="): numbers as General shows them, TRUE/FALSE,
    // error names, texts as they are, arrays as {a,b;c,d}; "UNSUPPORTED" when the engine
    // declines, "PARSE: why" when it cannot read the formula.
    std::string eval(std::string_view formula);

private:
    sheets::calc::Model model_;
};

} // namespace tabulix_test
