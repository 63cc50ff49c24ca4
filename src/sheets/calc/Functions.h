#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "sheets/calc/Value.h"

// The table of worksheet functions: each one's name, how many arguments it takes, which of them
// it wants as single values (a range or an array given there is read cell by cell, or
// intersected with the formula's row or column as the application does) and which as whole
// ranges or arrays.
namespace sheets::calc {

class Evaluator;
using Args = std::span<Value>;
using FunctionBody = Value (*)(Evaluator&, Args);

enum FunctionFlags : std::uint8_t {
    kVolatile = 1, // a new value every calculation (NOW, RAND, OFFSET, ...)
    kPrefixed = 2, // stored as _xlfn.NAME; the bare NAME is unknown to the application
    kLazy = 4,     // its arguments are evaluated by the evaluator as it needs them (IF, ...)
};

struct FunctionDef {
    const char* name;
    FunctionBody body;
    std::uint8_t minArgs;
    std::uint8_t maxArgs; // 255: any number
    // One letter per argument, the last one repeated for the rest: 'v' a single value, 'r' a
    // reference, range or array taken whole, 'a' the same with its expression evaluated as an
    // array (as SUMPRODUCT's arguments are, even outside array formulas). Letters after a "|"
    // repeat as a group: "r|rv" is r, r, v, r, v, ...
    const char* params;
    std::uint8_t flags = 0;
};

// The kind of argument i ('v', 'r' or 'a').
char paramKind(const FunctionDef& def, std::size_t i);

// Looks a function up by its name in upper case, without the _xlfn. prefix; nullptr when the
// engine does not know it. Ids are stable within a process.
const FunctionDef* findFunction(std::string_view upperName, std::uint32_t* id = nullptr);
const FunctionDef& functionById(std::uint32_t id);
// Every name, for the documentation and the tests.
std::vector<const FunctionDef*> allFunctions();

// Each category adds its functions.
void addMathFunctions(std::vector<FunctionDef>& out);
void addStatFunctions(std::vector<FunctionDef>& out);
void addLogicFunctions(std::vector<FunctionDef>& out);
void addTextFunctions(std::vector<FunctionDef>& out);
void addDateFunctions(std::vector<FunctionDef>& out);
void addLookupFunctions(std::vector<FunctionDef>& out);
void addInfoFunctions(std::vector<FunctionDef>& out);
void addFinancialFunctions(std::vector<FunctionDef>& out);
void addBondFunctions(std::vector<FunctionDef>& out);
void addArrayFunctions(std::vector<FunctionDef>& out);
void addEngineeringFunctions(std::vector<FunctionDef>& out);
void addComplexFunctions(std::vector<FunctionDef>& out);
void addConvertFunction(std::vector<FunctionDef>& out);
void addDatabaseFunctions(std::vector<FunctionDef>& out);
void addDistributionFunctions(std::vector<FunctionDef>& out);

} // namespace sheets::calc
