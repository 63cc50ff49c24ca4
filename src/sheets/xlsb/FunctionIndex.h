#pragma once

#include <cstdint>
#include <string_view>

// The built-in functions of the binary formats by their number (the function table, Ftab, that
// PtgFunc and PtgFuncVar tokens index), with the argument count of those that take a fixed
// number: a PtgFunc token does not say how many arguments it takes, so without the count its
// formula cannot be read back. Only worksheet functions are listed; the numbers of macro-sheet
// commands and of functions no worksheet formula calls are left out, and a formula that uses
// one is one the engine cannot read.
namespace sheets::xlsb {

struct FunctionInfo {
    std::string_view name; // empty: not a worksheet function
    int fixedArgs = -1;    // -1: a variable number (PtgFuncVar gives it)
};

// The function numbered `index`; an empty name for a number the table does not know.
FunctionInfo functionInfo(std::uint32_t index);

// The number that asks for a function named by the preceding name token (an add-in's, or one
// newer than the table: "_xlfn.CONCAT").
constexpr std::uint32_t kUserFunction = 255;

} // namespace sheets::xlsb
